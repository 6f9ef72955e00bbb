#pragma once
// The game instance: the game's one object implementing the engine's game loop. For now
// it does the engine-facing part of the game's start and stop: mounting the packages,
// registering the input actions, running the configuration files and writing each
// local user's configuration when the game stops.

#include "engine/framework/Engine.h"

class qenSkarnGameInstance : public qenGameLoop {
 public:
  void Init() override;
  // Second-stage start-up when the main loop begins: the script host starts here.
  void Start() override;
  void Stop() override;
};

// The game's one instance (bound to the engine before main).
qenSkarnGameInstance& SkarnGameInstance();

// The add-on step: unmounts the add-on packages mounted before, restarts the archive
// key, mounts the packages of the add-on folder (none is set yet) and finishes the key.
void LoadAddonQPKFiles();
