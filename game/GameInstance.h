#pragma once
// The game instance: the game's one object implementing the engine's game loop. Init and
// Start bring the game up in a fixed order (packages, the game-state loop, the game path,
// "OnGameInit", input actions, configuration files, achievements; then "OnGameStart", the
// script host, the logo movies, the episode INI, "OnPostGameStart" and the network
// layer). Each tic runs "OnTick", a pending state change (which ends the tic), the
// current state, the menus and the sound update; each frame draws the state, the
// brightness pass and the menus. Stop writes the users' configuration, stops the state
// and fires "OnShutdown".

#include <cstdint>

#include "engine/framework/root/Engine.h"
#include "game/core/PlayState.h"
#include "game/player/Achievements.h"

class qenCvar;

class qenSkarnGameInstance : public qenGameLoop {
 public:
  void Init() override;
  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;
  bool ProcessInput(const qenInputEvent_t& event) override;

  // Tests: the cached music volumes back to 1.0.
  void ResetForTests();

 private:
  void UpdateSound();

  float m_lastMusicVolume = 1.0f;
  float m_lastSynthVolume = 1.0f;
};

// The game's one instance (bound to the engine before main).
qenSkarnGameInstance& SkarnGameInstance();

// Fires a game event; a qenException from a subscriber is caught and ignored (the
// subscriber has reported it).
void FireGameEventCatching(const char* name);
// Fires "OnProcessInput" with the event: only its one-argument (void*) delegates run.
void FireOnProcessInput(const qenInputEvent_t* event);

// One record of the game's achievement table.
struct qenSkarnAchievement_t {
  const char* key;
  int32_t number;
  const char* title;
  const char* description;
};
constexpr int QEN_NUM_ACHIEVEMENTS = 20;
extern const qenSkarnAchievement_t g_skarnAchievements[QEN_NUM_ACHIEVEMENTS];

// The logo movies Start plays, in order.
constexpr int QEN_NUM_LOGO_MOVIES = 5;
extern const char* const g_logoMovies[QEN_NUM_LOGO_MOVIES];

namespace qenSkarnGame {
// The brightness pass (renderer): the frame's colour multiplied by 1 + b, b from 0 to 2,
// then the default depth and stencil state back. With `skipUnchanged` a quad that would
// multiply by 1 (b below 1/255) is left out; its state is set all the same.
void DrawBrightnessPass(float brightness, bool skipUnchanged = false);
// Sets the variable to the value brought into its range when it clamps (raised to the
// minimum, then lowered to the maximum, both truncated), formatted with "%i".
void SetIntInRange(qenCvar& cvar, int value);
}  // namespace qenSkarnGame

// The game instance's variables.
extern qenCvar cvarShowIntroMovie;    // g_showintromovie
extern qenCvar cvarShowVirtualVram;   // r_showvirtualvram
extern qenCvar cvarBrightness;        // r_brightness
