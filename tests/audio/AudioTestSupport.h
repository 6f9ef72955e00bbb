#pragma once
// The sound-system fixture: a base folder with a package of test sounds, console capture,
// the sound system started without its audio thread (OpenAL Soft's null back end, or the
// loopback device for exact rendering), and everything put back afterwards.

#include <gtest/gtest.h>

#include <AL/al.h>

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

// Every upload into a buffer, in order.
struct upload_t {
  uint32_t buffer;
  std::string bytes;
};
inline std::vector<upload_t>& Uploads() {
  static std::vector<upload_t> s_uploads;
  return s_uploads;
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
    Uploads().clear();
    Cvar_ResetAll();
    OAL_ResetTestHooks();
    OAL_TestHooks().onBufferData = [](uint32_t buffer, const void* data, uint64_t size, void*) {
      Uploads().push_back({buffer, std::string(static_cast<const char*>(data), size)});
    };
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
    qen::ResetPakFile();
    qen::cPakFile->Init();
    qenFixture::ZipWriter zip;
    zip.AddStored("readme.txt", "test sounds");  // an archive without entries is refused
    for (const auto& [name, bytes] : m_files) {
      zip.AddStored(name, bytes);
    }
    m_dir.Write("sounds.qpk", zip.Build());
    qen::cPakFile->LoadZipFile("sounds.qpk", false, true);
    OAL_TestHooks().bUseLoopback = loopback;
    StartAudioSystemWithoutThread();
    AudioPrinted().clear();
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
  // Renders frames of the loopback device (stereo 16-bit).
  static void Render(int32_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    ASSERT_TRUE(OAL_RenderLoopback(out.data(), frames));
  }

  std::map<std::string, std::string> m_files;
  TempDir m_dir;
  std::string m_base;
  std::unique_ptr<args_t> m_args;
  FILE* m_log = nullptr;
};

}  // namespace qenTest
