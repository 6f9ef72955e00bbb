#pragma once
// The movie player: shows a movie full-screen with its sound inside one blocking call on
// the thread that drives the renderer, until the movie ends or the user skips it. The
// engine stops it first thing at shutdown.

#include <cstdint>

class qenMoviePlayer {
 public:
  // For this long after a movie starts the skip keys do not skip it: a key still being
  // pressed for the one before.
  static constexpr float SKIP_DELAY_SECONDS = 0.5f;

  virtual ~qenMoviePlayer() = default;
  // Ends a running movie and frees its resources.
  virtual void Stop() {}
  // Plays a movie to its end; any extension of the name is replaced by ".ogv".
  virtual void StartVideoStream(const char* name) { (void)name; }
  // The next 4096 bytes of the movie's sound (audio thread); end tells that the sound is
  // over. The base has none.
  virtual const uint8_t* Update(bool& end) {
    end = true;
    return nullptr;
  }
};

namespace qen {
// The movie player; never null.
extern qenMoviePlayer* cMoviePlayer;
}  // namespace qen
