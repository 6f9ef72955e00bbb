/*
 * Keeps the named AI states and fills them from the definition files each time the game starts.
 * One pass creates or updates the states and a second links them by name. The two built-in states
 * live outside the map, so FindState does not return them. Other code holds plain pointers to
 * states, which is why entries are rewritten and not replaced.
 */
#include "game/world/AIStates.h"

#include <cstdlib>

namespace {

// Also the starting value for each new state, so keys missing from its definition keep these
// numbers. The object is const: pointers to it lose the const for the links' sake, but nothing may
// write through them.
const skarnAIState_s s_idleState = {0, -1, -1, -1, -1, -1, nullptr, qenStr()};
const skarnAIState_s s_recoilState = {5, -1, 20, -1, -1, -1, const_cast<skarnAIState_s*>(&s_idleState), qenStr()};

// Decimal text up to the first other character (no digits: 0), kept to its low 16 bits.
void ReadShort(const qenDict& def, const char* key, int16_t& field) {
  // A missing key leaves the field alone, so on a reload the earlier value stays. Of present
  // values, "65535" gives -1 and "70000" gives 4464.
  qenDict::entry_t* entry = def.Find(key);
  if (entry == nullptr) {
    return;
  }
  const long long value = std::strtoll(entry->value.c_str(), nullptr, 10);
  field = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(value)));
}

}  // namespace

qenAIStates::qenAIStates() : qenSkarnReloadableResource(ORDER_AI_STATES) {}

const skarnAIState_s& qenAIStates::IdleState() { return s_idleState; }
const skarnAIState_s& qenAIStates::RecoilState() { return s_recoilState; }

skarnAIState_s* qenAIStates::FindState(const char* name) const {
  if (name == nullptr) {
    return nullptr;
  }
  stateMap_t::node_t* node = m_states.Find(name);
  return node != nullptr ? &node->value : nullptr;
}

void qenAIStates::OnGameStart() {
  qenDefManager defs;
  defs.LoadAIStateDefs();

  for (const qenStr& name : defs.GetNames()) {
    qenSharedPtr<qenDict> def = defs.FindDef(name.c_str());
    if (!def) {
      continue;
    }
    skarnAIState_s* state = FindState(name.c_str());
    if (state == nullptr) {
      // Added only when the name is new; an existing state is updated in place so that pointers to
      // it hold.
      state = &m_states.Add(name, s_idleState)->value;
    }
    state->name = name;
    ReadShort(*def, "state.seqID", state->seqID);
    ReadShort(*def, "state.seqCallback", state->seqCallback);
    ReadShort(*def, "state.onEnter", state->onEnter);
    ReadShort(*def, "state.onMove", state->onMove);
    ReadShort(*def, "state.onThink", state->onThink);
    ReadShort(*def, "state.ticks", state->ticks);
    // Unlike the numbers, the link does not outlive a reload: it stays null unless the second pass
    // finds the key and a state of that name.
    state->nextState = nullptr;
  }

  for (const qenStr& name : defs.GetNames()) {
    qenSharedPtr<qenDict> def = defs.FindDef(name.c_str());
    skarnAIState_s* state = FindState(name.c_str());
    qenStr next;
    if (def && state != nullptr && def->GetString("state.nextState", next)) {
      state->nextState = FindState(next.c_str());
    }
  }
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenAIStates g_aiStates;

qenAIStates& AIStates() { return g_aiStates; }
