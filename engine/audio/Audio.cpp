#include "engine/audio/Audio.h"

#include "engine/framework/Cvar.h"
#include "engine/music/Music.h"

namespace {
qenMoviePlayer g_idleMoviePlayer;
}  // namespace

namespace qen {
qenAudio* cAudio = nullptr;
qenMoviePlayer* cMoviePlayer = &g_idleMoviePlayer;
}  // namespace qen

void UpdateAudioFrame() {
  if (qen::cAudio == nullptr) {
    return;
  }
  qen::cAudio->Update();
  // The music voice follows snd_musicvolume, checked once per frame.
  if (qen::cMusic != nullptr) {
    const float volume = cvarSndMusicVolume.GetFloat();
    if (volume != qen::cMusic->GetVolume()) {
      qen::cMusic->SetVolume(volume);
    }
  }
}
