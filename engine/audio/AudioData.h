#pragma once
// Audio data and decoder streams. A qenAudioData describes a sample format and either
// holds the samples (WAV) or opens streams that decode 16-bit signed little-endian PCM
// on demand (Ogg Vorbis, FLAC). Loaders are chosen by the lower-cased file extension
// from two registries (files, memory images); every good load is cached by its name as
// the caller wrote it (case-sensitive) and lives until the sound system shuts down.
//
// Threading: loading runs on the caller's thread (the game thread). A stream is read by
// the audio thread inside the streaming pass and created and destroyed by its owner
// while no source reads it.

#include <cstdint>
#include <cstdio>

#include "engine/audio/Audio.h"
#include "engine/common/Str.h"

class qenFileHandle;

class qenStreamedAudio {
 public:
  virtual ~qenStreamedAudio() = default;
  // Fills exactly byteCount bytes; at the end or on a decoder error the rest is zeros
  // and the result false.
  virtual bool Read(void* destination, uint64_t byteCount) {
    (void)destination;
    (void)byteCount;
    return false;
  }
  virtual void Seek(float seconds) { (void)seconds; }
  virtual void ReadAll(void* destination) { (void)destination; }
  virtual uint64_t GetTotalBytes() { return 0; }
  virtual bool IsEndless() { return false; }

  // When set, the end of the stream rewinds to its start.
  bool m_bLoop = false;
};

class qenAudioData {
 public:
  virtual ~qenAudioData() = default;
  // A new stream owned by the caller; null for data that holds its samples.
  virtual qenStreamedAudio* CreateStream() { return nullptr; }
  virtual void* GetSamples() { return nullptr; }

  uint16_t m_formatTag = 0;
  uint16_t m_channels = 0;
  uint32_t m_sampleRate = 0;
  uint32_t m_byteRate = 0;
  uint16_t m_blockAlign = 0;
  uint16_t m_bitsPerSample = 0;
  uint32_t m_size = 0;  // WAV: sample bytes; Vorbis: PCM bytes; FLAC: frames x channels
  bool m_bFromDisk = false;
  bool m_bStreamed = false;
  uint32_t m_bufferId = 0;  // 0 until uploaded
  void* m_pData = nullptr;  // WAV samples or the file image of a memory-backed stream
};

class qenAudioDataWave : public qenAudioData {
 public:
  void* GetSamples() override { return m_pData; }
  // Parses a RIFF/WAVE image into this data. A bad image is a warning and false; the
  // samples are copied into the "sound" heap.
  bool GetRawWavData(const char* path, const uint8_t* image, uint64_t size);
};

class qenAudioDataVorbis : public qenAudioData {
 public:
  ~qenAudioDataVorbis() override;
  qenStreamedAudio* CreateStream() override;

  qenFileHandle* m_pFile = nullptr;  // the probe's file, closed once probed
  uint64_t m_imageSize = 0;
  qenStr m_fullPath;
};

class qenAudioDataFlac : public qenAudioData {
 public:
  qenStreamedAudio* CreateStream() override;

  uint64_t m_imageSize = 0;
  qenStr m_fullPath;
};

// The cache by name.
qenAudioData* AudioData_FindCached(const char* name);
void AudioData_AddCached(const char* name, qenAudioData* data);
// Destroys every cached data (shutdown).
void AudioData_DestroyAll();
// The registries' lookup: GetAudioData and GetAudioDataFromMemory of the sound system.
qenAudioData* AudioData_Load(const char* path);
qenAudioData* AudioData_LoadFromMemory(const char* path, const void* image, uint64_t size);

// The full name of a loose file under qf_basepath: the base and the name joined with one
// separator of the platform between folders (JoinPath). Names holding "..", absolute names and drive names are refused (false).
bool AudioData_LooseFilePath(const char* path, qenStr& out);

// Loaders of the built-in formats (also reachable through the registries).
qenAudioData* AudioData_LoadWave(const char* path);
qenAudioData* AudioData_LoadWaveFromMemory(const char* path, const void* image, uint64_t size);
qenAudioData* AudioData_LoadVorbis(const char* path);
qenAudioData* AudioData_LoadVorbisFromMemory(const char* path, const void* image, uint64_t size);
qenAudioData* AudioData_LoadFlac(const char* path);
qenAudioData* AudioData_LoadFlacFromMemory(const char* path, const void* image, uint64_t size);
