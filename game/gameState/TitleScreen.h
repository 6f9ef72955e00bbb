#pragma once
// State 1: the title screen, the front end. Start opens the main menu on its first row
// (unless a page is open already; back from the credits chosen on it, on the row that
// chose them), Draw shows the title picture (art tile 2046, stretched to the 320 x 240
// screen) behind the menus and, in a network game or with more than one player, the
// scoreboard; every tic reads the network or demo frame. The menus take the input
// through the game instance.
//
// Threading: the thread that runs the tics; Draw records render commands.

#include "game/flow/GameState.h"

class qenTitleScreen : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenTitleScreen)
 public:
  static constexpr int32_t TITLE_TILE = 2046;

  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;
};
