#pragma once
// The game instance: the game's one object implementing the engine's game loop. Init and
// Start bring the game up in a fixed order (packages, the game-state loop, the game path,
// "OnGameInit", input actions, configuration files, achievements; then "OnGameStart", the
// script host, the logo movies, the episode INI, "OnPostGameStart" and the network
// layer). Each tic runs "OnTick", a pending state change (which ends the tic), the
// current state, the menus and the sound update; each frame draws the state, the
// brightness pass and the menus. Stop writes the users' configuration, stops the state
// and fires "OnShutdown".

#include <atomic>
#include <cstdint>

#include "engine/framework/root/Engine.h"
#include "game/core/PlayState.h"
#include "game/player/Achievements.h"

class qenCvar;

// What the player presses over the logo movies' end is still meant for them. A player
// skipping the movies presses on until a picture after them shows, and reacts to it no
// sooner than a movie takes a skip key after it starts; every event the main loop reads
// until then (while the start ends, with the pass that puts the first frame on screen, and
// for the movies' skip delay after that) is dropped, as everything pressed while a movie
// plays is. Otherwise the Escape that skipped the last movie, pressed again, closes the
// title menu as it opens (and Enter picks its first row).
class qenSkarnMovieInputHold {
 public:
  // Frames the game draws before the first of them is on screen and read by the player:
  // drawn in one pass, shown when the next begins, whose input was pressed before.
  static constexpr int32_t FRAMES = 2;

  // After the movies (the main thread, before the main loop).
  void Start() {
    m_untilUs.store(0);
    m_frames.store(FRAMES);
  }
  // Each frame the game draws (the game thread), at the clock's time.
  void FrameDrawn(int64_t nowUs);
  // Whether the main loop's input read at the clock's time is still the movies'.
  bool Holds(int64_t nowUs) const { return m_frames.load() > 0 || nowUs < m_untilUs.load(); }
  void Clear() {
    m_frames.store(0);
    m_untilUs.store(0);
  }

 private:
  std::atomic<int32_t> m_frames{0};
  std::atomic<int64_t> m_untilUs{0};
};

class qenSkarnGameInstance : public qenGameLoop {
 public:
  void Init() override;
  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;
  bool ProcessInput(const qenInputEvent_t& event) override;

  // Tests: the cached music volumes back to 1.0, input the game's at once.
  void ResetForTests();

 private:
  void UpdateSound();

  float m_lastMusicVolume = 1.0f;
  float m_lastSynthVolume = 1.0f;
  qenSkarnMovieInputHold m_movieInput;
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
