#pragma once
// The game instance: the game's one object implementing the engine's game loop. For now
// it does the engine-facing part of the game's start and stop: mounting the packages,
// setting the game path, opening the episode INI, firing the game's life-cycle events ("OnGameInit",
// "OnGameStart", "OnPostGameStart", "OnShutdown") for the game resources, registering the
// input actions, running the configuration files and writing each local user's
// configuration when the game stops.

#include "engine/framework/Engine.h"

class qenSkarnGameInstance : public qenGameLoop {
 public:
  void Init() override;
  // Second-stage start-up when the main loop begins: the game's tables load and the
  // script host starts here.
  void Start() override;
  void Stop() override;
};

// The game's one instance (bound to the engine before main).
qenSkarnGameInstance& SkarnGameInstance();

// Fires a game event; a qenException from a subscriber is caught and ignored (the
// subscriber has reported it).
void FireGameEventCatching(const char* name);
