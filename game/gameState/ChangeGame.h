#pragma once
// State 11: the game switches to the add-on whose folder is already in the game path. The
// "RELOADING GAME" screen shows for eight ticks, the ninth reloads the game (a missing
// folder falls back to the base game with the notice "Content mismatch" and the network
// game ended), the tenth asks for the title screen unless another state is pending.
//
// Threading: the thread that runs the tics; the reload blocks it for its whole length.

#include "game/flow/GameState.h"

class qenSkarnChangeGame : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenSkarnChangeGame)
 public:
  static constexpr int32_t BACKGROUND_TILE = 2046;
  static constexpr int32_t BANNER_TILE = 2038;
  static constexpr uint32_t WAIT_TICKS = 8;

  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;

  bool m_bDone = false;
  uint32_t m_nTicks = 0;
};
