#pragma once
// The AI states: named records read from the definition blocks under "defs/aiStates/"
// (each block one state), and the two built-in states with an empty name, idle and
// recoil. States are made on the first load and rewritten in place by every later one,
// so pointers to them stay valid for the whole run; a state gone from the files keeps its
// last values.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "engine/framework/DefManager.h"
#include "game/resources/ReloadableResource.h"

// One state (the AI record's state_s).
struct skarnAIState_s {
  int16_t seqID;        // relative to the actor's base sequence; negative: none started
  int16_t seqCallback;  // SEQ frame callback; 0 or below: none
  int16_t ticks;        // clock ticks; 0 or below: until the sequence ends
  int16_t onEnter;      // callback ids; negative: none
  int16_t onMove;
  int16_t onThink;
  skarnAIState_s* nextState;
  qenStr name;
};

class qenAIStates final : public qenSkarnReloadableResource {
 public:
  using stateMap_t = qenTMap<skarnAIState_s, qenStr, const char*>;

  qenAIStates();

  // Reads the files: every state's numbers in a first pass, the next-state links in a
  // second, so that forward references and loops link.
  void OnGameStart() override;

  // The state of exactly that name, or null.
  skarnAIState_s* FindState(const char* name) const;

  static const skarnAIState_s& IdleState();
  static const skarnAIState_s& RecoilState();

  const stateMap_t& GetStates() const { return m_states; }

 private:
  stateMap_t m_states;
};

extern qenAIStates g_aiStates;
qenAIStates& AIStates();
