#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/base/TaggedMemory.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/GameTestSupport.h"

namespace {

using RFFThreadTest = qenGameTest::GameTest;

// Lookups, cache fills and streams from several threads at once: each thread streams
// lumps (which frees their blocks and empties the cache entries) while the others look
// the same lumps up by name and by type and id.
TEST_F(RFFThreadTest, LumpsCanBeReadFromSeveralThreadsAtOnce) {
  std::vector<qenRFFWriterLump_t> lumps;
  for (int i = 0; i < 8; i++) {
    lumps.push_back(qenFixture::RffLump("L" + std::to_string(i), "SFX", std::string(300 + i, static_cast<char>('a' + i)), i));
  }
  for (const char* name : {"GUI.RFF", "SOUNDS.RFF"}) {
    m_base.Write(name, qenFixture::BuildRff({qenFixture::RffLump("X", "DAT", "x")}));
  }
  m_base.Write("SKARN.RFF", qenFixture::BuildRff(lumps));
  SetArgs({});
  InvokeDelegate(GameEvents(), "OnGameInit");

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&wrong, t] {
      for (int n = 0; n < 200; n++) {
        const int i = (n + t) % 8;
        const std::string name = "L" + std::to_string(i) + ".SFX";
        if (t % 2 == 0) {
          qenBufferStreamRFFLump stream;
          g_cRFF.OpenFileFromNameSpace(stream, i, qenSkarnRFF::RFF_SFX);
          wrong += stream.GetSize() != static_cast<uint64_t>(300 + i) || stream.ReadByte() != 'a' + i;
        } else {
          qenBufferStreamRFFLump stream;
          g_cRFF.OpenFileFromName(stream, name.c_str());
          wrong += stream.GetSize() != static_cast<uint64_t>(300 + i) || stream.GetBuffer()[299] != 'a' + i;
          wrong += g_cRFF.GetLumpInfoFromNameSpace(i, qenSkarnRFF::RFF_SFX) == nullptr;
          wrong += g_cRFF.FileLength(name.c_str()) != static_cast<uint32_t>(300 + i);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
