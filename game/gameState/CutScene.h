#pragma once
// States 9 and 10: the cut scenes an episode names in its INI. The intro plays the
// section "Episode<n>"'s "CutSceneA" before the map "CutSceneALevel" names (map 1 when the
// key is missing), then hands over to the level change (state 3); the outro plays
// "CutSceneB" after the episode's last map, then hands over to the credits (state 8).
// Nothing plays while g_showcinematics is off, outside an episode or without a loaded
// INI; the next state is then asked for at once.
//
// The movie plays inside one render command on the thread that executes them; a fence
// behind it tells the game thread when it is over (or failed to open). The states draw
// nothing and take no input.
//
// Threading: the thread that runs the tics; the movie on the render-command thread.

#include <cstdint>

#include "engine/common/Str.h"
#include "engine/rendering/RenderCommands.h"
#include "game/flow/GameState.h"

class qenCvar;

// g_showcinematics: the level's cut scenes play (1) or are skipped.
extern qenCvar cvarShowCinematics;

class qenSkarnCutScene : public qenGameState {
 public:
  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;

  // The file the key of the current episode names, as the game path of a ".ogv" movie (its
  // separators, '/' or '\' as the INI writes them, those of the platform), the extension
  // replaced. Empty when nothing is to be played
  // (cinematics off, no episode, no INI, no such key, the wrong map for the intro, a
  // name that would leave the game's folders).
  static qenStr MoviePath(const char* key, bool introLevelTest);

  qenRenderCommandFence m_fence;

 protected:
  qenSkarnCutScene(const char* key, bool introLevelTest, int32_t next)
      : m_pszKey(key), m_bIntroLevelTest(introLevelTest), m_next(next) {}

 private:
  const char* m_pszKey;
  bool m_bIntroLevelTest;
  int32_t m_next;
};

class qenSkarnGameStateIntroMovie : public qenSkarnCutScene {
  QEN_DECLARE_RUNTIME_CLASS(qenSkarnGameStateIntroMovie)
 public:
  qenSkarnGameStateIntroMovie() : qenSkarnCutScene("CutSceneA", true, GAMESTATE_CHANGELEVEL) {}
};

class qenSkarnGameStateOutroMovie : public qenSkarnCutScene {
  QEN_DECLARE_RUNTIME_CLASS(qenSkarnGameStateOutroMovie)
 public:
  qenSkarnGameStateOutroMovie() : qenSkarnCutScene("CutSceneB", false, GAMESTATE_CREDITS) {}
};
