#pragma once
// State 3: a new level was chosen (qenSkarnGame::g_pLevelInfo describes it). The map loads
// on the fourth tick, after the "LOADING LEVEL" screen has shown for three, and only then;
// success goes on to the play loop, failure (a missing or refused map, a damaged one's error
// among them) back to the title screen with the notice "Content load failure" and the
// reason under it, and the network game ended. The classic loading screen goes
// through a 426 x 240 target.
//
// Threading: the thread that runs the tics; Draw records a command holding copies.

#include "game/flow/GameState.h"

class qenSkarnChangeLevel : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenSkarnChangeLevel)
 public:
  static constexpr int32_t BACKGROUND_TILE = 2049;
  static constexpr int32_t BANNER_TILE = 2038;
  static constexpr int32_t LOAD_TICK = 4;

  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;

  int32_t m_nTicks = 0;
};
