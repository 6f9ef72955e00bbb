#pragma once
// The music player: streams one track at a time from a compressed file through one held
// streaming voice of the sound system. Used from the game thread; the audio thread
// reads its stream and buffers through the held source under the audio mutex.

#include <cstdint>

class qenMusic {
 public:
  // Clears the buffer slots.
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  // Starts a track; the same name while it plays changes nothing and returns true.
  virtual bool Play(const char* name, bool loop) = 0;
  virtual void FadeOut(int32_t milliseconds) = 0;
  virtual bool IsFading() = 0;
  // Advances a fade by the elapsed seconds.
  virtual void Update(float seconds) = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual bool IsPlaying() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual bool IsPaused() = 0;
  virtual float GetVolume() = 0;

 protected:
  ~qenMusic() = default;
};

namespace qen {
// The music player; null until the sound system starts.
extern qenMusic* cMusic;
}  // namespace qen

// The one streaming music player, built on first use.
qenMusic* Music_Streaming();
