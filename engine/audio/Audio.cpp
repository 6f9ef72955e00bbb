#include "engine/audio/Audio.h"

#include "engine/framework/interface/Cvar.h"
#include "engine/music/Music.h"

namespace qen {
qenAudio* cAudio = nullptr;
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
