#pragma once
// State 4: the statistics screen between two levels. In single player it shows the
// level's kills and secrets; in every other mode the frags (team scores first in team
// play). A press continues once the state has ticked 32 times: to the next map of the
// episode (through the intro, outside a network game), or after the episode's last map to
// the outro (one local game with fewer than two players) or the title screen. Network
// clients never continue by themselves; they follow the host's next level change.
//
// Threading: the thread that runs the tics; Draw records one command holding copies of
// the lists, so players and the level info may change after it.

#include <cstdint>
#include <vector>

#include "engine/common/Str.h"
#include "game/gameState/ClassicScreen.h"
#include "game/flow/GameState.h"

struct qenInputEvent_t;

// True for the events that count as a press on the game-state screens: a key press (not a
// repeat), a mouse button press or wheel step, a gamepad button press.
bool IsGameStatePress(const qenInputEvent_t& event);

class qenSkarnIntermission : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenSkarnIntermission)
 public:
  static constexpr int32_t BACKGROUND_TILE = 2049;
  static constexpr int32_t BANNER_TILE = 2038;
  static constexpr int32_t SOUND_TICK = 4;
  static constexpr int32_t CONTINUE_TICK = 32;
  static constexpr int32_t SOUND = 268;
  static constexpr int32_t SOUND_VOLUME = 128;

  // One row of the frag list.
  struct fragEntry_t {
    qenStr name;
    int32_t frags = 0;
  };
  // What the screen shows, copied on the game thread.
  struct screen_t {
    int32_t totalSecrets = 0;
    int32_t secrets = 0;
    int32_t totalKills = 0;
    int32_t kills = 0;
    uint32_t superSecrets = 0;
    bool bFragScreen = false;
    std::vector<fragEntry_t> frags;  // best first
    std::vector<qenStr> teamNames;
    std::vector<int32_t> teamScores;
    bool bCheated = false;  // the achievements' cheats-used flag
    uint32_t ticCount = 0;  // the engine's game-tic counter: the prompt blinks on bit 4
  };

  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;
  bool ProcessInput(const qenInputEvent_t& event) override;

  // The screen of the current level info, game mode and players.
  static screen_t BuildScreen();
  // The texts of a screen in drawing order, on the 320 x 200 canvas.
  static std::vector<qenSkarnClassicScreen::text_t> Texts(const screen_t& screen);

  int32_t m_nTicks = 0;
  bool m_bCanContinue = false;
};
