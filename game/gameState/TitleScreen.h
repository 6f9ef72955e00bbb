#pragma once
// State 1: the title screen with the front-end menus. Bare for now: the menus and the
// title picture come with the title screen's own work.

#include "game/gameState/GameState.h"

class qenTitleScreen : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenTitleScreen)
};
