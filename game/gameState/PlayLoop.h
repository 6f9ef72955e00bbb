#pragma once
// State 2: a level being played. Start is the level start (after the change-level state
// loaded the map, or after a save was restored: then the spawning, triggers, new game,
// tic reset and "void OnLevelStart()" are skipped, since the save brings them), Stop the
// level end, Tick one play tic of the whole world in a fixed order, Draw every local
// user's view with the first-person weapon and the HUD, ProcessInput the HUD's.
//
// The world stands still while a menu page is open in a local game with the menus
// enabled (the game mode still ticks); under freezeobjects only local user 0's body
// moves.
//
// Threading: the thread that runs the tics; Draw records render commands.

#include "engine/common/Str.h"
#include "game/flow/GameState.h"

class qenCvar;
class qenSkarnPlayer;

class qenPlayLoop : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenPlayLoop)
 public:
  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;
  bool ProcessInput(const qenInputEvent_t& event) override;

  // The player's current weapon over the view: lit and tinted like the floor the player
  // stands on, translucent with the body, shaken by the player's shake (the engine's
  // generator, never the game's). Nothing for a hidden weapon, a player without a body
  // or a body whose sector is outside the level.
  static void DrawPlayerWeapon(qenSkarnPlayer* player);

  // The file of the current level's CD track ("skarn%02d.ogg" from the "Track" key of the
  // map's section, read with its base); false when the level has none.
  static bool GetLevelTrack(qenStr& file);
};

// g_cdmusic: the level's CD track in place of its MIDI song.
extern qenCvar cvarCDMusic;
