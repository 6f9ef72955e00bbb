#include "engine/audio/Audio.h"

namespace {
qenAudioSystem g_silentAudio;
qenMoviePlayer g_idleMoviePlayer;
}  // namespace

namespace qen {
qenAudioSystem* cAudio = nullptr;
qenMoviePlayer* cMoviePlayer = &g_idleMoviePlayer;
}  // namespace qen

void StartAudioSystem() {
  qen::cAudio = &g_silentAudio;
  qen::cAudio->Init();
}

void ResetAudioSystem() { qen::cAudio = nullptr; }
