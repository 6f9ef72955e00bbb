#pragma once
// Level music: a standard MIDI file from the RFF archives, named by the episode INI's
// section of the level ("Song"), rendered by the FluidSynth synthesiser with a General
// MIDI SoundFont and streamed into the sound system as 16-bit stereo PCM on one held
// voice. No FluidSynth audio driver is made: the audio thread pulls the samples through
// qenStreamedAudioSeq::Read, which renders with the synthesiser's own write call.
//
// Threading: set-up, playing and stopping run on the game thread, Read on the audio
// thread; one lock of ours keeps a player from being stopped or deleted while the
// synthesiser renders.

#include <cstdint>

#include "engine/audio/AudioData.h"

class qenCvar;

class qenStreamedAudioSeq final : public qenStreamedAudio {
 public:
  // Renders byteCount bytes (whole stereo frames) of the synthesiser's next output;
  // true when it delivered them.
  bool Read(void* destination, uint64_t byteCount) override;
  void Seek(float seconds) override { (void)seconds; }
  void ReadAll(void* destination) override { (void)destination; }
  uint64_t GetTotalBytes() override { return 0; }
  bool IsEndless() override { return true; }
};

// Start-up: synthesiser, SoundFont, stream voice, gain and an idle player. False when the
// SoundFont cannot be loaded (no song plays for the run).
bool Midi_InitFluidsynth();
// Stops what plays, then plays the song of the INI section (looping); nothing while the
// level being played belongs to no episode.
void Midi_PlaySong(const char* section);

// Stops the music (level end): the player stopped, joined and deleted, the synthesiser
// reset.
void Midi_StopSong();
// Applies snd_musicvolume x 0.125 as the synthesiser's gain when the cvar changed.
void Midi_UpdateGain();
// The synthesiser's gain now (kept for a synthesiser started later).
void Midi_SetGain(float gain);
// Frees the player, the stream voice, the synthesiser and the settings (program end).
void Midi_Shutdown();

// What tests look at.
bool Midi_IsPlaying();
int32_t Midi_StreamChunkBytes();
int32_t Midi_StreamVoice();
float Midi_Gain();
// Plays from this MIDI image directly (tests of the rendering path).
bool Midi_PlayImageForTests(const void* image, uint32_t size);


extern qenCvar cvarSoundFontFile;  // snd_soundfontfile
