/*
 * Keeps one table of registered actions and, for each local user, a table of input states that
 * runs parallel to it, so an action's id is its index in both. Registration appends to all of them
 * together and needs ids in the order 0, 1, 2. Action_Update moves delayed values into place, and
 * Action_ConsumeState is the read that also uses up a press. After Action_Reset, registration
 * starts again from id 0.
 */
#include "engine/framework/Action.h"

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/KeyInput.h"

namespace {

qenArray<qenAction>& Actions() {
  static qenArray<qenAction> actions(64);
  return actions;
}

// The index is not checked here: Action_GetState tests it first, and the loops over users stay
// below QEN_MAX_USERS.
qenArray<qenActionState>& States(int32_t localUser) {
  static qenArray<qenActionState> states[QEN_MAX_USERS] = {
      qenArray<qenActionState>(64), qenArray<qenActionState>(64), qenArray<qenActionState>(64),
      qenArray<qenActionState>(64), qenArray<qenActionState>(64), qenArray<qenActionState>(64),
      qenArray<qenActionState>(64), qenArray<qenActionState>(64)};
  return states[localUser];
}

int32_t ZeroTicCount() { return 0; }

constinit qenTicCountFn_t g_ticCountSource = nullptr;

bool IsActionName(const char* name) { return Action_FindByName(name) >= 0; }

constexpr const char* kGameActions[QEN_NUM_GAME_ACTIONS] = {
    "attack",       "altattack",        "+use",          "jump",        "forward",    "backward",
    "strafeleft",   "straferight",      "crouch",        "+weapnext",   "+weapprev",  "mapzoomin",
    "mapzoomout",   "+inventory_left",  "+inventory_right", "+inventory_use", "+chat", "+holdster",
    "turnaround",   "turn_left",        "turn_right",    "look_up",     "look_down",  "look_center",
    "run",          "+autorun",         "+mapfollowmode"};

}  // namespace

qenTicCountFn_t Action_SetTicCountSource(qenTicCountFn_t source) {
  const qenTicCountFn_t previous = g_ticCountSource;
  g_ticCountSource = source;
  return previous;
}

int32_t Action_GetTicCount() { return (g_ticCountSource ? g_ticCountSource : ZeroTicCount)(); }

void Action_Register(int32_t id, const char* name) {
  // Names of actions may not become command names.
  Cmd_SetActionQuery(IsActionName);
  // The id must equal the current length, because Action_FindByName returns a position and
  // Action_GetState uses the id as an index.
  QEN_ASSERT(id == int32_t(Actions().Length()));
  qenAction& action = Actions().AppendNew();
  action.id = id;
  action.name = name;
  for (int32_t user = 0; user < QEN_MAX_USERS; ++user) {
    States(user).AppendNew() = qenActionState{};
  }
}

void Action_RegisterGameActions() {
  for (int32_t id = 0; id < QEN_NUM_GAME_ACTIONS; ++id) {
    Action_Register(id, kGameActions[id]);
  }
}

int32_t Action_FindByName(const char* text) {
  if (!text) {
    return -1;
  }
  const qenArray<qenAction>& actions = Actions();
  for (uint32_t i = 0; i < actions.Length(); ++i) {
    if (std::strcmp(actions[i].name.c_str(), text) == 0) {
      return int32_t(i);
    }
  }
  return -1;
}

const qenArray<qenAction>& Action_GetList() { return Actions(); }

qenActionState* Action_GetState(int32_t id, int32_t localUser) {
  if (localUser < 0 || localUser >= QEN_MAX_USERS) {
    return nullptr;
  }
  qenArray<qenActionState>& states = States(localUser);
  if (id < 0 || uint32_t(id) >= states.Length()) {
    return nullptr;
  }
  return &states[uint32_t(id)];
}

int32_t Action_ConsumeState(int32_t id, int32_t localUser) {
  QEN_ASSERT(localUser >= 0 && localUser < QEN_MAX_USERS);
  qenActionState* state = Action_GetState(id, localUser);
  if (!state) {
    return 0;
  }
  if (state->value >= 0) {
    // A tap that went down and up between two reads leaves value 0 and unread 1: this read gives
    // 1, the next gives 0. A key still down keeps giving 1.
    const int32_t value = state->unread != 0 ? 1 : state->value;
    state->unread = 0;
    return value;
  }
  // A waiting impulse holds -1 and is returned as 1. Resetting the whole state also drops a
  // pending value, so the next read gives 0.
  const int32_t value = state->value;
  *state = qenActionState{};
  return -value;
}

void Action_ClearStates() {
  for (int32_t user = 0; user < QEN_MAX_USERS; ++user) {
    for (qenActionState& state : States(user)) {
      state = qenActionState{};
    }
  }
}

void Action_Update() {
  const int32_t now = Action_GetTicCount();
  for (int32_t user = 0; user < QEN_MAX_USERS; ++user) {
    for (qenActionState& state : States(user)) {
      // The test is for a different tic, not a later one, so a count that restarts lower still
      // releases the pending value.
      if (state.pending != QEN_ACTION_NO_PENDING && state.tic != now) {
        state.value = state.pending;
        state.pending = QEN_ACTION_NO_PENDING;
      }
    }
  }
}

void Action_Reset() {
  Key_Shutdown();
  Actions().Clear();
  // The states go together with the actions; leftovers would put the next registration's states at
  // the wrong index.
  for (int32_t user = 0; user < QEN_MAX_USERS; ++user) {
    States(user).Clear();
  }
}
