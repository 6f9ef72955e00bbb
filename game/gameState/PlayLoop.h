#pragma once
// State 2: a level being played. Bare for now: the level's tics, drawing and input come
// with the play loop's own work.

#include "game/gameState/GameState.h"

class qenPlayLoop : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenPlayLoop)
 public:
  // Play tics since the level started.
  static int32_t GetTicCounter();
  static void SetTicCounter(int32_t tics);
};
