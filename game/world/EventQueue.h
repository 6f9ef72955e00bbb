#pragma once
// The event queue: trigger commands and script callbacks that happen later. Each record
// counts clock ticks (120 a second) down by 2 per game tic; due records fire in slot
// order. A command goes to the message handler of its wall, sprite or sector; a callback
// runs a script function of the callback table, or one of the built-in actions (-1
// destroy, -2 respawn, -3 return a team flag).
//
// The queue is the state of the one trigger object (Trigger(), also EventQueue()). Its
// records are reused: a free slot keeps its 1-based id. The array grows by 64 records and
// never shrinks while a level runs.
//
// A due command goes to the trigger code's message handlers (Trigger.h); the built-in
// callbacks act on the sprite's object, and the team flag goes up through WorldHooks().
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"

class qenSkarnObject;
class qenSkarnTrigger;
struct qenSkarnScriptArg;

enum EnumTriggerCommand : int32_t {
  EV_CMD_OFF = 0,
  EV_CMD_ON = 1,
  EV_CMD_STATE = 2,
  EV_CMD_TOGGLE = 3,
  EV_CMD_NOTSTATE = 4,
  EV_CMD_LINK = 5,
  EV_CMD_LOCK = 6,
  EV_CMD_UNLOCK = 7,
  EV_CMD_TOGGLELOCK = 8,
  EV_CMD_STOPOFF = 9,
  EV_CMD_STOPON = 10,
  EV_CMD_STOPNEXT = 11,
  EV_CMD_USER_CALLBACK = 20,
  EV_CMD_GENERATE = 21,
  EV_CMD_PUSH = 30,
  EV_CMD_VECTOR = 31,
  EV_CMD_PICKUP = 32,
  EV_CMD_TOUCH = 33,
  EV_CMD_PROXIMITY = 35,
  EV_CMD_SECTORPUSH = 40,
  EV_CMD_ENTERED = 42,
  EV_CMD_EXITED = 43,
  EV_CMD_WALLTRIGGER = 50,
  EV_CMD_WALLSPECIAL = 51,
  EV_CMD_SECRET = 64,
  EV_CMD_SUPERSECRET = 65,
};

enum EnumQueueType : int32_t {
  EV_PRIORITY_TYPE_WALL = 0,
  EV_PRIORITY_TYPE_SPRITE = 3,
  EV_PRIORITY_TYPE_SECTOR = 6,
};

// Built-in callback ids.
inline constexpr int32_t EV_CALLBACK_DESTROY = -1;
inline constexpr int32_t EV_CALLBACK_RESPAWN = -2;
inline constexpr int32_t EV_CALLBACK_TEAM_FLAG = -3;

struct qenSkarnEvent {
  int32_t delay;  // clock ticks left
  int32_t index;  // wall, sprite or sector number, by type
  int32_t command;
  int32_t type;
  int32_t callbackID;
  bool bFree;
  int32_t id;  // 1-based slot number
};

// What a due event hands to a message handler.
struct qenSkarnEventMessage {
  int32_t index;
  int32_t command;
  int32_t type;
  int32_t callbackID;
};

class qenSkarnEventQueue {
 public:
  static constexpr uint32_t GRANULARITY = 64;
  // Deliveries of one Process at most; a handler that keeps posting due events would
  // otherwise never let the tic end.
  static constexpr uint32_t MAX_DELIVERIES = 65536;

  qenSkarnEventQueue() = default;
  qenSkarnEventQueue(const qenSkarnEventQueue&) = delete;
  qenSkarnEventQueue& operator=(const qenSkarnEventQueue&) = delete;

  qenSkarnEventQueue& EventQueue() { return *this; }

  // A record for the caller to fill (delay and message): the first free slot with its
  // old id, else a new slot at the end.
  qenSkarnEvent& AllocEvent();

  // EV_CMD_STATE and EV_CMD_NOTSTATE take the target's state now; a negative delay is 0.
  void PostCommand(int32_t index, int32_t command, int32_t type, int32_t delay);
  // Runs at once for a delay below 1, else queues a callback on sprite index.
  void PostCallback(int32_t index, int32_t delay, int32_t callbackID);

  // Run a callback now, the sprite's object first. Script functions must take exactly
  // as many parameters as passed (1, 2, 3, 2, 4).
  void Callback(int32_t index, int32_t callbackID);
  void Callback(int32_t index, int32_t a, int32_t callbackID);
  void Callback(int32_t index, int32_t a, int32_t b, int32_t callbackID);
  void Callback(int32_t index, qenSkarnObject* o, int32_t callbackID);
  // The script function's 32-bit result; 0 when nothing ran.
  int32_t Callback(int32_t index, int32_t a, int32_t b, qenSkarnObject* o, int32_t callbackID);

  // One game tic: counts every pending record down by 2 and delivers the due ones in
  // slot order, records appended meanwhile included (at most MAX_DELIVERIES).
  void Process();

  // Frees the array (level end, tests).
  void Clear();

  // Writable records (a save's records, cancelling): the free-slot count is taken anew.
  qenArray<qenSkarnEvent>& Events() {
    m_bFreeKnown = false;
    return m_events;
  }
  const qenArray<qenSkarnEvent>& Events() const { return m_events; }

 private:
  int32_t Run(int32_t index, int32_t callbackID, const qenSkarnScriptArg* extra, int count);
  void RunBuiltIn(int32_t index, int32_t callbackID);

  qenArray<qenSkarnEvent> m_events{GRANULARITY};
  // No slot below m_dwFirstFree is free and m_dwFreeCount are free, while m_bFreeKnown:
  // AllocEvent finds the first free slot without walking the pending ones.
  void CountFree();
  uint32_t m_dwFirstFree = 0;
  uint32_t m_dwFreeCount = 0;
  bool m_bFreeKnown = true;
};

// The one trigger object; its state is the event queue, its operations are the trigger
// code's (Trigger.h, included below so that every user of the queue sees the whole class).
qenSkarnTrigger& Trigger();

#include "game/world/Trigger.h"
