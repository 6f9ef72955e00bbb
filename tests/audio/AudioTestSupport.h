#pragma once
// The sound-system fixture: a base folder with a package of test sounds, console capture,
// the sound system started without its audio thread (OpenAL Soft's null back end, or the
// loopback device, whose rendered output the tests read), and everything put back
// afterwards.

#include <gtest/gtest.h>

#include <AL/al.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/AudioData.h"
#include "engine/audio/openAL/AudioOAL.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/music/Music.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/fixtures/AudioWriters.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/support/QenTest.h"

namespace qenTest {

struct audioPrinted_t {
  qenColor_t color;
  std::string text;
};

inline std::vector<audioPrinted_t>& AudioPrinted() {
  static std::vector<audioPrinted_t> s_printed;
  return s_printed;
}

class AudioTest : public ::testing::Test {
 protected:
  // Sounds of the package "sounds.qpk" (name -> bytes); tests add to it before StartAudio.
  void SetUp() override {
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    qenPlatform::cApp->SetLogStream(m_log);
    qenPlatform::SetConsoleSink([](const qenColor_t& color, const char* text) {
      AudioPrinted().push_back({color, text});
    });
    AudioPrinted().clear();
    Cvar_ResetAll();
    OAL_ResetTestHooks();
    m_base = m_dir.Str();
    m_args = std::make_unique<args_t>(std::vector<std::string>{"SkarnEX", "-basepath", m_base});
    qenPlatform::cApp->SetArgs(m_args->argc(), m_args->argv.data());
  }

  void TearDown() override {
    if (qen::cAudio != nullptr) {
      qen::cAudio->Shutdown();
      qen::cAudio = nullptr;
    }
    qen::ResetPakFile();
    OAL_ResetTestHooks();
    Cvar_ResetAll();
    qenPlatform::ResetApp();
    std::fclose(m_log);
  }

  // Mounts the package of m_files, then starts the sound system without its thread.
  void StartAudio(bool loopback = false) {
    MountSounds();
    OAL_TestHooks().bUseLoopback = loopback;
    StartAudioSystemWithoutThread();
    AudioPrinted().clear();
  }
  // Mounts the package of m_files.
  void MountSounds() {
    qen::ResetPakFile();
    qen::cPakFile->Init();
    qenFixture::ZipWriter zip;
    zip.AddStored("readme.txt", "test sounds");  // an archive without entries is refused
    for (const auto& [name, bytes] : m_files) {
      zip.AddStored(name, bytes);
    }
    m_dir.Write("sounds.qpk", zip.Build());
    qen::cPakFile->LoadZipFile("sounds.qpk", false, true);
  }

  static qenAudioOAL& Audio() { return AudioOAL(); }

  static std::string AllText() {
    std::string all;
    for (const audioPrinted_t& p : AudioPrinted()) {
      all += p.text;
    }
    return all;
  }
  static bool Printed(const std::string& text) { return AllText().find(text) != std::string::npos; }

  static ALint State(const qenAudioSourceOAL* source) {
    ALint state = 0;
    alGetSourcei(source->m_source, AL_SOURCE_STATE, &state);
    return state;
  }
  static ALint Queued(const qenAudioSourceOAL* source) {
    ALint n = 0;
    alGetSourcei(source->m_source, AL_BUFFERS_QUEUED, &n);
    return n;
  }
  // Renders frames of the loopback device: what it plays, stereo float.
  static std::vector<float> Render(int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(OAL_RenderLoopback(out.data(), frames));
    return out;
  }
  // What the loopback device plays of a buffer on a fresh source of its own, alone; the
  // source is set like `like` (gain, place, distances) or, without one, relative at the
  // listener.
  static std::vector<float> RenderAlone(ALuint buffer, int32_t frames, ALuint like = 0) {
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    if (like != 0) {
      for (const ALenum property : {AL_GAIN, AL_MIN_GAIN, AL_PITCH, AL_ROLLOFF_FACTOR, AL_REFERENCE_DISTANCE,
                                    AL_MAX_DISTANCE}) {
        ALfloat value = 0;
        alGetSourcef(like, property, &value);
        alSourcef(source, property, value);
      }
      ALint relative = 0;
      alGetSourcei(like, AL_SOURCE_RELATIVE, &relative);
      alSourcei(source, AL_SOURCE_RELATIVE, relative);
      ALfloat position[3] = {};
      alGetSourcefv(like, AL_POSITION, position);
      alSourcefv(source, AL_POSITION, position);
    }
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(source);
    std::vector<float> out = Render(frames);
    alSourceStop(source);
    alDeleteSources(1, &source);
    return out;
  }
  // The same for bytes handed straight to OpenAL.
  static std::vector<float> RenderBytes(ALenum format, ALsizei rate, const std::string& bytes, int32_t frames,
                                        ALuint like = 0) {
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, format, bytes.data(), static_cast<ALsizei>(bytes.size()), rate);
    std::vector<float> out = RenderAlone(buffer, frames, like);
    alDeleteBuffers(1, &buffer);
    return out;
  }
  // Rendered frames back as the 16-bit samples they came from (for stereo sounds at the
  // mixing rate and unit gain, which the device passes through unchanged).
  static std::string Pcm16(const std::vector<float>& rendered) {
    std::string bytes;
    for (const float value : rendered) {
      const int32_t sample = static_cast<int32_t>(std::lround(value * 32768.0f));
      const int16_t clamped = static_cast<int16_t>(sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample));
      bytes.push_back(static_cast<char>(clamped & 0xFF));
      bytes.push_back(static_cast<char>((clamped >> 8) & 0xFF));
    }
    return bytes;
  }
  // What the device plays of a sound started on the pool's source `index`, alone; the
  // source is stopped again afterwards.
  static std::vector<float> PlayedOn(int32_t index, qenAudioData* data, int32_t frames) {
    qenAudioSourceOAL* source = qen::cAudio->GetSource(index);
    qenAudioBufferOAL* list[1] = {qen::cAudio->GetBuffer(data)};
    source->m_ppBuffers.store(list);
    source->Play();
    source->m_ppBuffers.store(nullptr);
    std::vector<float> out = Render(frames);
    source->Stop();
    return out;
  }
  static ALuint SourceName(int32_t index) { return qen::cAudio->GetSource(index)->m_source; }
  // The bytes a buffer holds, as OpenAL reports it.
  static ALint BufferSize(ALuint buffer) {
    ALint size = -1;
    alGetBufferi(buffer, AL_SIZE, &size);
    return size;
  }

  std::map<std::string, std::string> m_files;
  TempDir m_dir;
  std::string m_base;
  std::unique_ptr<args_t> m_args;
  FILE* m_log = nullptr;
};

}  // namespace qenTest
