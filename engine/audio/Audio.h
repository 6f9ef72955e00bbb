#pragma once
// The sound system and the movie player as the engine sees them: started once during
// engine start-up, updated once per game frame, stopped and shut down at shutdown.
//
// Until the OpenAL sound system and the Theora movie player exist, StartAudioSystem
// installs a silent audio system and the movie player has nothing to stop.

class qenAudioSystem {
 public:
  virtual ~qenAudioSystem() = default;
  virtual bool Init() { return true; }
  // Shuts the device and the audio thread down.
  virtual void Shutdown() {}
  // Once per game frame, on the game thread, after drawing.
  virtual void Update() {}
};

class qenMoviePlayer {
 public:
  virtual ~qenMoviePlayer() = default;
  // Stops any playing movie and its sound.
  virtual void Stop() {}
};

namespace qen {
// The running audio system; null until StartAudioSystem.
extern qenAudioSystem* cAudio;
// The movie player; never null.
extern qenMoviePlayer* cMoviePlayer;
}  // namespace qen

// Points qen::cAudio at the audio system and initialises it (engine start-up, once).
void StartAudioSystem();
// Tests: qen::cAudio back to null.
void ResetAudioSystem();
