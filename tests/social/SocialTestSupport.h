#pragma once
// What the social tests share: the stand-in SDK reset, the platform's services put back
// to their state before Init, the environment settings of each mode, a private output
// folder for the social log and a record of everything printed. SocialSession alone serves
// tests of other folders that run the platform's services behind their own fixture.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLog.h"
#include "engine/social/galaxy/GalaxySdkTest.h"
#include "engine/social/galaxy/SocialAchievementsGalaxy.h"
#include "engine/social/galaxy/SocialGalaxyRichPresence.h"
#include "engine/social/galaxy/SocialGalaxyUser.h"
#include "engine/social/galaxy/SocialLobbyGalaxy.h"
#include "engine/social/galaxy/SocialLobbyMgrGalaxy.h"
#include "engine/social/galaxy/SocialManagerGalaxy.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace qenSocialTest {

inline std::string& Printed() {
  static std::string s_printed;
  return s_printed;
}

// The environment variables the social layer reads, cleared for each test and put back.
inline const std::vector<std::string>& SocialVariables() {
  static const std::vector<std::string> s_names = {"QEN_SOCIAL_MODE",      "QEN_SOCIAL_REGISTRY",
                                                   "QEN_SOCIAL_USER",      "QEN_SOCIAL_CLIENT_ID",
                                                   "QEN_SOCIAL_CLIENT_SECRET", "TMPDIR",
                                                   "TEMP",                 "USERNAME",
                                                   "USER"};
  return s_names;
}

// The social layer's settings cleared for a test and put back after it, the platform's
// services reset on both sides, and a private registry folder for the simulated mode.
class SocialSession {
 public:
  void BeginSession() {
    for (const std::string& name : SocialVariables()) {
      const char* value = getenv(name.c_str());
      m_savedEnv.push_back({name, value ? value : "", value != nullptr});
      unsetenv(name.c_str());
    }
    ResetSocial();
  }
  void EndSession() {
    ResetSocial();
    for (const savedEnv_t& saved : m_savedEnv) {
      if (saved.set) {
        setenv(saved.name.c_str(), saved.value.c_str(), 1);
      } else {
        unsetenv(saved.name.c_str());
      }
    }
    m_savedEnv.clear();
  }

  static void ResetSocial() {
    g_socialManagerGalaxy.Shutdown();
    g_socialManagerGalaxy.Reset();
    g_socialAchievementsGalaxy.Reset();
    g_socialLobbyGalaxy.Reset();
    g_socialLobbyMgrGalaxy.Reset();
    g_socialLobbyJoinListenerGalaxy.Reset();
    g_galaxyRichPresence.Reset();
    galaxy::api::standin::Reset();
    qenGalaxyUser::ResetCaches();
    SocialLogReset();
  }

  // Starts the platform's manager in simulated mode as the given user.
  bool StartSimulated(const char* user = "7:Tester") {
    setenv("QEN_SOCIAL_MODE", "simulated", 1);
    setenv("QEN_SOCIAL_REGISTRY", m_registry.Str().c_str(), 1);
    setenv("QEN_SOCIAL_USER", user, 1);
    return g_socialManagerGalaxy.Init();
  }
  bool StartOffline() {
    unsetenv("QEN_SOCIAL_MODE");
    return g_socialManagerGalaxy.Init();
  }
  // One turn of the main loop: every queued callback arrives.
  static void Pump() { g_socialManagerGalaxy.Update(); }

  // The states in which the user's achievements are not known: offline, where they never
  // arrive, and signed in, where they arrive one turn after the sign-in.
  struct undelivered_t {
    const char* name;
    bool simulated;
  };
  static constexpr undelivered_t UNDELIVERED[] = {{"offline", false}, {"signed in, not yet delivered", true}};
  // Starts the platform afresh in that state, with the achievement table; a Pump more
  // delivers them in the simulated mode.
  bool StartUndelivered(const undelivered_t& state, const qenSocialAchievementDef* table, int count) {
    ResetSocial();
    if (!(state.simulated ? StartSimulated() : StartOffline()) ||
        !g_socialAchievementsGalaxy.Init(table, count, 1)) {
      return false;
    }
    for (int turn = 0; turn < (state.simulated ? 1 : 3); turn++) {
      Pump();
    }
    return true;
  }

  qenTest::TempDir m_registry;

 private:
  struct savedEnv_t {
    std::string name;
    std::string value;
    bool set;
  };
  std::vector<savedEnv_t> m_savedEnv;
};

class SocialTest : public ::testing::Test, protected SocialSession {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    m_app.SetOutputPath(m_out.Str().c_str());
    Printed().clear();
    m_previousSink =
        qenPlatform::SetConsoleSink([](const qenColor_t&, const char* text) { Printed() += text; });
    BeginSession();
  }
  void TearDown() override {
    EndSession();
    qenPlatform::SetConsoleSink(m_previousSink);
    qenPlatform::ResetApp();
  }

  std::string LogText() const { return qenTest::ReadFileText(m_out.Path() / "qenGalaxy.log"); }
  static bool HasCall(const std::string& call) {
    for (const std::string& c : galaxy::api::standin::Calls()) {
      if (c == call) {
        return true;
      }
    }
    return false;
  }

  qenTest::ThrowingApp m_app;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  qenTest::TempDir m_out;
};

}  // namespace qenSocialTest
