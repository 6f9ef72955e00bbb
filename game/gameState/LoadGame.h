#pragma once
// State 5: a saved game is being loaded. The save manager asked for it with a pending slot;
// Start closes and disables the menus and takes the slot's description, the first Tick
// loads the save and goes on to the play loop (with the level information sent to the
// clients of a hosted game or a recording demo), later ticks do nothing. A load that fails
// shows the menus' notice "Load failed" with the reason and returns to the title screen
// with the pending load dropped, so no play loop starts without a level. The screen is
// the classic loading screen drawn straight onto the screen.
//
// Threading: the thread that runs the tics; Draw records a command holding copies.

#include <vector>

#include "engine/common/Str.h"
#include "game/gameState/ClassicScreen.h"
#include "game/flow/GameState.h"

class qenSkarnLoadGame : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenSkarnLoadGame)
 public:
  static constexpr int32_t BACKGROUND_TILE = 2046;
  static constexpr int32_t BANNER_TILE = 2038;

  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;
  // What Draw writes over the backdrop: "LOADING", "LOADING SAVED GAME", the description
  // (when not empty) and "PLEASE WAIT", each a copy.
  std::vector<qenSkarnClassicScreen::text_t> ScreenTexts() const;

  qenStr m_slotDescription;
  bool m_bLoaded = false;
};
