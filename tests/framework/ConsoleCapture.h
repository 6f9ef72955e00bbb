#pragma once
// Console capture for the cvar and command tests: every printed text with its colour,
// the log going to a scratch file, and the cvar and command state put back afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/common/Str.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"

namespace qenTest {

struct printed_t {
  qenColor_t color;
  std::string text;
};

inline std::vector<printed_t>& Printed() {
  static std::vector<printed_t> s_printed;
  return s_printed;
}

inline void RecordPrinted(const qenColor_t& color, const char* text) { Printed().push_back({color, text}); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    ASSERT_NE(m_log, nullptr);
    qenPlatform::cApp->SetLogStream(m_log);
    qenPlatform::SetConsoleSink(RecordPrinted);
    Printed().clear();
    Cvar_ResetAll();
    Cmd_ClearArgs(0);
  }
  void TearDown() override {
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    Cvar_SetElapsedMsSource(nullptr);
    Cvar_SetSendCvarHook(nullptr);
    Cmd_SetActionQuery(nullptr);
    Cmd_RemoveAllocatedCommands();
    Cvar_ResetAll();
    Cmd_ClearArgs(0);
    SetBasePathSource(nullptr);
    qenPlatform::ResetApp();
    std::fclose(m_log);
  }

  // The printed texts joined.
  static std::string AllText() {
    std::string all;
    for (const printed_t& p : Printed()) {
      all += p.text;
    }
    return all;
  }

  FILE* m_log = nullptr;
};

}  // namespace qenTest
