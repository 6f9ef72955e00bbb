#pragma once
// Input actions: named, numbered input states ("forward", "+use") that key bindings set
// and the game reads once per tic. An action whose name begins with '+' is an impulse,
// delivered once per press; any other is held, true while its key is down. Every local
// user has one state per action. A press is kept until the game reads it, so a tap shorter
// than a tic still acts once.
//
// Threading: registration, Key_ProcessEvent and Action_Update run on the main thread;
// the game reads the states on the game thread between two input passes, so states are
// never written and read at the same time.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cvar.h"

constexpr int32_t QEN_ACTION_NO_PENDING = 2147483647;

struct qenAction {
  int32_t id = 0;  // the state index
  qenStr name;
};

struct qenActionState {
  int32_t value = 0;  // 1 held, 0 not held, -1 an impulse waiting to be read
  int32_t tic = 0;    // tic count at the last change
  int32_t pending = QEN_ACTION_NO_PENDING;  // applied once the tic count has moved on
  int32_t unread = 0;  // 1: a press of a held action the game has not read yet
};

// Appends {id, name} and one fresh state per local user. Ids are given in registration
// order from 0.
void Action_Register(int32_t id, const char* name);
// The id of the first action named exactly text, or -1.
int32_t Action_FindByName(const char* text);
// A held state as it stands, or 1 for a press released before any read (read once); a
// waiting impulse is reset and read as 1.
int32_t Action_ConsumeState(int32_t id, int32_t localUser);
// Every state of every user back to {0, 0, none}.
void Action_ClearStates();
// Applies pending values once the tic count differs from the state's tic.
void Action_Update();

// The registered actions, in registration order.
const qenArray<qenAction>& Action_GetList();
// The state of one action of one user; null for an id or user out of range.
qenActionState* Action_GetState(int32_t id, int32_t localUser);

// The game's 27 actions, ids 0 to 26 in this order: attack, altattack, +use, jump,
// forward, backward, strafeleft, straferight, crouch, +weapnext, +weapprev, mapzoomin,
// mapzoomout, +inventory_left, +inventory_right, +inventory_use, +chat, +holdster,
// turnaround, turn_left, turn_right, look_up, look_down, look_center, run, +autorun,
// +mapfollowmode.
constexpr int32_t QEN_NUM_GAME_ACTIONS = 27;
void Action_RegisterGameActions();

// The engine's tic count, which times the held states. Until a source is set it reads
// 0; null restores that. Returns the previous source.
using qenTicCountFn_t = int32_t (*)();
qenTicCountFn_t Action_SetTicCountSource(qenTicCountFn_t source);
int32_t Action_GetTicCount();

// Tests and shutdown: removes every binding, every action and every state.
void Action_Reset();
