/*
 * Holds trigger commands and callbacks until they are due and then runs them. The two Post methods
 * fill a record from AllocEvent. Process ages the records once per tic, frees a due one, and
 * passes a copy either to the trigger message handler or to Callback. The Callback overloads pack
 * their arguments and meet in Run, which separates built-in actions from script functions. The
 * free-slot hint (first free, free count, known flag) is shared by AllocEvent, Process, CountFree
 * and Clear, and must stay in step with the bFree flags.
 */
#include "game/world/EventQueue.h"

#include <algorithm>
#include <cstdint>

#include "game/definitions/Callbacks.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"

namespace {

// The bound object of a sprite number; null outside the pool.
qenSkarnObject* BoundSpriteObject(int32_t index) {
  // The sign is tested before the cast, since a negative number would turn into a huge unsigned
  // one.
  if (index < 0 || static_cast<uint32_t>(index) >= qenSkarnLevel::g_nObjects.Length()) {
    return nullptr;
  }
  qenSkarnObject* object = qenSkarnLevel::g_nObjects[static_cast<uint32_t>(index)];
  // An object in the pool without a sprite counts as unbound, so callers may use m_pSpriteOwner of
  // a non-null result.
  return object != nullptr && object->m_pSpriteOwner != nullptr ? object : nullptr;
}

}  // namespace

qenSkarnTrigger& Trigger() {
  static qenSkarnTrigger s_trigger;
  return s_trigger;
}

// Rebuilds the hint from the bFree flags. With five slots of which 1 and 3 are free, it gives
// first free 1 and count 2; with none free, first free is the array length.
void qenSkarnEventQueue::CountFree() {
  m_dwFirstFree = m_events.Length();
  m_dwFreeCount = 0;
  for (uint32_t slot = 0; slot < m_events.Length(); slot++) {
    if (m_events[slot].bFree) {
      m_dwFirstFree = std::min(m_dwFirstFree, slot);
      m_dwFreeCount++;
    }
  }
  m_bFreeKnown = true;
}

// A reused record still holds the fields of its last event, so the caller must set all of them
// except bFree and id. Use the reference before the next allocation, because an append may move
// the array.
qenSkarnEvent& qenSkarnEventQueue::AllocEvent() {
  if (!m_bFreeKnown) {
    CountFree();
  }
  if (m_dwFreeCount > 0) {
    for (uint32_t slot = m_dwFirstFree; slot < m_events.Length(); slot++) {
      qenSkarnEvent& event = m_events[slot];
      if (event.bFree) {
        event.bFree = false;
        // This is a lower bound for the next search, not necessarily a free slot.
        m_dwFirstFree = slot + 1;
        m_dwFreeCount--;
        return event;
      }
    }
  }
  // Set before the append, so it equals the length afterwards: with 4 records it becomes 5, one
  // past the new slot 4.
  m_dwFirstFree = m_events.Length() + 1;
  m_dwFreeCount = 0;
  qenSkarnEvent& event = m_events.AppendNew();
  event.bFree = false;
  // The length already includes the new record, so slot 0 gets id 1.
  event.id = static_cast<int32_t>(m_events.Length());
  return event;
}

void qenSkarnEventQueue::PostCommand(int32_t index, int32_t command, int32_t type, int32_t delay) {
  if (command == EV_CMD_STATE || command == EV_CMD_NOTSTATE) {
    // The state when posted, not when the event fires.
    const bool on = GetObjectState(index, type);
    // EV_CMD_STATE copies the state and EV_CMD_NOTSTATE inverts it: for a target that is off,
    // EV_CMD_NOTSTATE is queued as EV_CMD_ON.
    command = (on == (command == EV_CMD_STATE)) ? EV_CMD_ON : EV_CMD_OFF;
  }
  qenSkarnEvent& event = AllocEvent();
  event.delay = delay < 0 ? 0 : delay;
  event.index = index;
  event.command = command;
  event.type = type;
  event.callbackID = 0;
}

void qenSkarnEventQueue::PostCallback(int32_t index, int32_t delay, int32_t callbackID) {
  if (delay < 1) {
    Callback(index, callbackID);
    return;
  }
  qenSkarnEvent& event = AllocEvent();
  event.delay = delay;
  event.index = index;
  event.command = EV_CMD_USER_CALLBACK;
  event.type = EV_PRIORITY_TYPE_SPRITE;
  event.callbackID = callbackID;
}

void qenSkarnEventQueue::RunBuiltIn(int32_t index, int32_t callbackID) {
  if (callbackID < EV_CALLBACK_TEAM_FLAG) {
    return;
  }
  // Outside team mode the flag callback is dropped before the object lookup, so it gives no
  // warning.
  if (callbackID == EV_CALLBACK_TEAM_FLAG && qenSkarnGame::g_eGameMode != GAMEMODE_TEAM) {
    return;
  }
  // The sprite number comes from data and scripts.
  qenSkarnObject* object = BoundSpriteObject(index);
  if (object == nullptr) {
    qenSkarnDeveloperMessages::Warning("qenSkarnEventQueue::Callback: Sprite %d has no object for built-in callback %d\n",
                                       index, callbackID);
    return;
  }
  switch (callbackID) {
    case EV_CALLBACK_DESTROY:
      object->Destroy();
      break;
    case EV_CALLBACK_RESPAWN:
      object->Respawn();
      break;
    // Only EV_CALLBACK_TEAM_FLAG gets here, as lower ids returned at the top.
    default:
      WorldHooks().returnTeamFlag(object);
      break;
  }
}

int32_t qenSkarnEventQueue::Run(int32_t index, int32_t callbackID, const qenSkarnScriptArg* extra, int count) {
  if (callbackID < 0) {
    RunBuiltIn(index, callbackID);
    return 0;
  }
  if (static_cast<uint32_t>(callbackID) >= nCallbacks.Length()) {
    qenSkarnDeveloperMessages::Warning("qenSkarnEventQueue::Callback: Callback #%02d is outside the callback table\n",
                                       callbackID);
    return 0;
  }
  qenSkarnScriptFunction* function = nCallbacks[static_cast<uint32_t>(callbackID)];
  if (function == nullptr) {
    qenSkarnDeveloperMessages::Warning("qenSkarnEventQueue::Callback: Callback #%02d is not defined\n", callbackID);
    return 0;
  }
  // The sprite's object takes the first parameter, so two extra integers need a script function of
  // three.
  if (function->GetParamCount() != count + 1) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnEventQueue::Callback: Callback #%02d has invalid number of params\n", callbackID);
    return 0;
  }
  qenSkarnScriptArg args[qenSkarnScriptFunction::MAX_ARGS];
  // May hold a null object when the sprite is unbound; the script function is invoked all the
  // same.
  args[0] = qenSkarnScriptArg::Object(BoundSpriteObject(index));
  for (int i = 0; i < count; i++) {
    args[i + 1] = extra[i];
  }
  int32_t result = 0;
  function->Invoke(args, count + 1, &result);
  return result;
}

void qenSkarnEventQueue::Callback(int32_t index, int32_t callbackID) { Run(index, callbackID, nullptr, 0); }

void qenSkarnEventQueue::Callback(int32_t index, int32_t a, int32_t callbackID) {
  const qenSkarnScriptArg extra[] = {qenSkarnScriptArg::Int(a)};
  Run(index, callbackID, extra, 1);
}

void qenSkarnEventQueue::Callback(int32_t index, int32_t a, int32_t b, int32_t callbackID) {
  const qenSkarnScriptArg extra[] = {qenSkarnScriptArg::Int(a), qenSkarnScriptArg::Int(b)};
  Run(index, callbackID, extra, 2);
}

void qenSkarnEventQueue::Callback(int32_t index, qenSkarnObject* o, int32_t callbackID) {
  const qenSkarnScriptArg extra[] = {qenSkarnScriptArg::Object(o)};
  Run(index, callbackID, extra, 1);
}

int32_t qenSkarnEventQueue::Callback(int32_t index, int32_t a, int32_t b, qenSkarnObject* o, int32_t callbackID) {
  const qenSkarnScriptArg extra[] = {qenSkarnScriptArg::Int(a), qenSkarnScriptArg::Int(b),
                                     qenSkarnScriptArg::Object(o)};
  return Run(index, callbackID, extra, 3);
}

void qenSkarnEventQueue::Process() {
  uint32_t deliveries = 0;
  // The length is read again after every record: records appended by a handler are
  // visited in this walk.
  for (uint32_t slot = 0; slot < m_events.Length(); slot++) {
    qenSkarnEvent& event = m_events[slot];
    if (event.bFree) {
      continue;
    }
    // Tested before the countdown, so the records behind the limit keep their delay unchanged
    // until the next tic.
    if (deliveries == MAX_DELIVERIES) {
      qenSkarnDeveloperMessages::Warning(
          "qenSkarnEventQueue::Process: %u events were delivered in one tic; the rest wait for the next\n",
          MAX_DELIVERIES);
      return;
    }
    // A record filled by hand may hold any delay; it is due, never wrapped.
    event.delay = event.delay > INT32_MIN + 2 ? event.delay - 2 : INT32_MIN;
    // A delay of 3 goes to 1 and then to -1, so it fires on the second pass.
    if (event.delay > 0) {
      continue;
    }
    // Freed before delivery, so a handler's post may take this very slot. The walk has already
    // passed it, and such a record is first counted down in the next Process.
    event.bFree = true;
    // While the hint is unknown there is nothing to keep up; the next AllocEvent recounts.
    if (m_bFreeKnown) {
      m_dwFirstFree = std::min(m_dwFirstFree, slot);
      m_dwFreeCount++;
    }
    deliveries++;
    // A copy: the handler may post events and so move the array.
    const qenSkarnEventMessage message = {event.index, event.command, event.type, event.callbackID};
    // The command decides before the type. A record with another command and an unlisted type is
    // freed without any delivery.
    if (message.command == EV_CMD_USER_CALLBACK) {
      Callback(message.index, message.callbackID);
    } else if (message.type == EV_PRIORITY_TYPE_WALL || message.type == EV_PRIORITY_TYPE_SPRITE ||
               message.type == EV_PRIORITY_TYPE_SECTOR) {
      DeliverTriggerMessage(message);
    }
  }
}

void qenSkarnEventQueue::Clear() {
  m_events.Clear();
  m_dwFirstFree = 0;
  m_dwFreeCount = 0;
  // An empty array needs no recount: first free and count are both exactly 0.
  m_bFreeKnown = true;
}
