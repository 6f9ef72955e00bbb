/*
 * Tests the parsing of vibration files and the players that turn their frames into motor
 * strengths, without real time, files or hardware. The fixture points the timer, the vibration
 * environment and the haptic opener at one world_t, which a test edits to set the volume, files or
 * device features. Attach opens a fake device, Play starts a file on a channel, and Step moves the
 * clock and updates the players; the fake records the calls it gets, and the checks read them
 * back. Device settings must be in place before Attach, while volume and files may change later.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/platform/Timer.h"
#include "engine/tactile/FakeHapticDevice.h"
#include "engine/tactile/Vibration.h"
#include "tests/fixtures/BnvibWriter.h"
#include "tests/support/QenTest.h"

namespace {

using qenFixtures::BnvibFrames;
using qenFixtures::bnvibLayout_t;
using qenFixtures::BuildBnvib;

// The outside world of the players: clock, tic count, console variables, files, devices.
struct world_t {
  // In nanoseconds, as Clock hands it out; Step(20) adds 20,000,000.
  int64_t nowNs = 0;
  int64_t tic = 0;
  bool enabled = true;
  float volume = 0.5f;
  bool buttonsUsed = true;
  std::map<std::string, std::string> files;
  qenFakeHapticDevice prototype;  // settings copied into every opened device
  std::vector<qenFakeHapticDevice*> opened;
  bool haptics = true;
};
// Clock, OpenFake and ReadFile have no context argument, so they find the running test's world
// through this pointer. It is null outside a RumbleTest, and they don't check it.
world_t* g_world = nullptr;

int64_t Clock() { return g_world->nowNs; }

// The player owns the device it is given and destroys it on detach, so a pointer in opened is good
// only while that player is attached. A refused open records nothing: opened[0] is the first
// device really made.
qenHapticDevice* OpenFake(const qenRumbleController_t&) {
  if (!g_world->haptics) {
    return nullptr;
  }
  auto* device = new qenFakeHapticDevice();
  // Just these three settings are taken over, at the moment of opening; a later change to the
  // prototype reaches only devices opened after it.
  device->queryBits = g_world->prototype.queryBits;
  device->rumbleSupported = g_world->prototype.rumbleSupported;
  device->nextEffect = g_world->prototype.nextEffect;
  g_world->opened.push_back(device);
  return device;
}

// Returns -1 for a missing file and 0 for an empty one, leaving *bytes untouched in both cases.
// Otherwise the caller receives a new[] array and the size.
int64_t ReadFile(const char* name, uint8_t** bytes) {
  auto it = g_world->files.find(name);
  if (it == g_world->files.end() || it->second.empty()) {
    return it == g_world->files.end() ? -1 : 0;
  }
  *bytes = new uint8_t[it->second.size()];
  std::memcpy(*bytes, it->second.data(), it->second.size());
  return static_cast<int64_t>(it->second.size());
}

class RumbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the hooks are installed: Timer_Milliseconds below already reads the time
    // through Clock.
    g_world = &m_world;
    m_oldClock = Timer_SetClockSource(Clock);
    Timer_ResetClocks();
    Timer_Milliseconds();  // the clocks count from now
    qenVibration::environment_t env;
    env.vibrationEnabled = [] { return g_world->enabled; };
    env.vibrationVolume = [] { return g_world->volume; };
    // Answers yes for a mask of exactly 2, so a player that asked with another mask would start
    // nothing and the tests would fail.
    env.isGameControllerActive = [](int32_t, int32_t mask) { return mask == 2 && g_world->buttonsUsed; };
    env.ticCount = [] { return g_world->tic; };
    env.readFile = ReadFile;
    m_oldEnvironment = qenVibration::SetEnvironment(env);
    m_oldOpener = qenVibration::SetHapticOpener(OpenFake);
    // The cache outlives a single test; without this, a file of the same name from an earlier test
    // could be served.
    qenVibration::ClearFileCache();

    bnvibLayout_t layout;
    layout.frames = BnvibFrames(200, 162, 12);  // 3072 on each motor at volume 0.5
    m_world.files["rumble/shot.bnvib"] = BuildBnvib(layout);
  }
  // Players go first, while the fake hooks still work, then the saved hooks return. g_world is
  // cleared last because the hooks dereference it.
  void TearDown() override {
    for (qenVibrationPlayer* player : m_players) {
      qenVibration::DetachController(player);
    }
    qenVibration::ClearFileCache();
    qenVibration::SetHapticOpener(m_oldOpener);
    qenVibration::SetEnvironment(m_oldEnvironment);
    Timer_SetClockSource(m_oldClock);
    Timer_ResetClocks();
    g_world = nullptr;
  }

  // Each index gives a distinct controller: index 1 has instance id 101. Only players that were
  // really made are remembered for TearDown to detach.
  qenVibrationPlayer* Attach(int32_t index = 0) {
    qenRumbleController_t controller;
    controller.instanceId = 100 + index;
    controller.controllerIndex = index;
    qenVibrationPlayer* player = qenVibration::AttachController(controller);
    if (player) {
      m_players.push_back(player);
    }
    return player;
  }
  // Moves the clock and the tic count on, then updates every player.
  void Step(int64_t milliseconds) {
    m_world.nowNs += milliseconds * 1000000;
    // An update at an unchanged tic is ignored, so the tic must move even when no time passes;
    // Step(0) makes the players catch up with a clock that was moved by hand.
    m_world.tic++;
    qenVibration::UpdateAllPlayers();
  }

  world_t m_world;
  std::vector<qenVibrationPlayer*> m_players;
  timerClockSource_t m_oldClock = nullptr;
  qenVibration::environment_t m_oldEnvironment;
  qenVibration::hapticOpenFn_t m_oldOpener = nullptr;
};

// Each row changes one thing in an otherwise valid file of four frames, so a failure points to a
// single rule. The valid rows also check the last frame, which would be wrong if the data were
// read from the wrong offset after a longer header.
TEST(BnvibDataTest, ParseChecksEveryRule) {
  struct row_t {
    const char* what;
    bnvibLayout_t layout;
    bool valid;
  };
  auto with = [](auto change) {
    bnvibLayout_t layout;
    layout.frames = BnvibFrames(4, 10, 20);
    change(layout);
    return layout;
  };
  const row_t rows[] = {
      {"plain", with([](bnvibLayout_t&) {}), true},
      {"header 8", with([](bnvibLayout_t& s) { s.headerSize = 8; }), false},
      {"format 2", with([](bnvibLayout_t& s) { s.format = 2; }), false},
      {"rate 100", with([](bnvibLayout_t& s) { s.sampleRate = 100; }), false},
      {"data 0", with([](bnvibLayout_t& s) { s.dataSize = 0; }), false},
      {"data 6", with([](bnvibLayout_t& s) { s.dataSize = 6; }), false},
      {"data past the end", with([](bnvibLayout_t& s) { s.dataSize = 20; }), false},
      {"shorter than 12", with([](bnvibLayout_t& s) { s.truncateTo = 11; }), false},
      {"header 12", with([](bnvibLayout_t& s) { s.headerSize = 12; }), true},
      {"header 16", with([](bnvibLayout_t& s) {
         s.headerSize = 16;
         s.loopStart = 1;
         s.loopEnd = 3;
         s.loopWait = 7;
       }),
       true},
      // A huge header size must not read behind a short file.
      {"header 16 cut", with([](bnvibLayout_t& s) {
         s.headerSize = 16;
         s.truncateTo = 14;
       }),
       false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::string file = BuildBnvib(row.layout);
    qenTactileBNVIBData data;
    data.Parse(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_EQ(data.valid, row.valid);
    if (row.valid) {
      ASSERT_EQ(data.frames.Length(), 4u);
      EXPECT_EQ(data.frames[3].lowAmplitude, 10);
      EXPECT_EQ(data.frames[3].highAmplitude, 20);
    }
  }
  // Index 9 is the "header 16" row, the one with loop values. A row added or removed above it
  // shifts the index, and this part would then test another layout.
  std::string file = BuildBnvib(rows[9].layout);
  qenTactileBNVIBData data;
  data.Parse(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  EXPECT_TRUE(data.hasLoop);
  EXPECT_TRUE(data.hasLoopWait);
  EXPECT_EQ(data.loopStart, 1u);
  EXPECT_EQ(data.loopEnd, 3u);
  EXPECT_EQ(data.loopWait, 7u);
}

TEST_F(RumbleTest, AFileOf200FramesPlaysForAboutOneSecondThenTheMotorsStop) {
  qenVibrationPlayer* player = Attach();
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(m_world.opened.size(), 1u);
  qenFakeHapticDevice& device = *m_world.opened[0];
  // The effect is created and started on attach, before anything plays, and has no end; playing
  // only updates its strengths.
  ASSERT_NE(device.Last("NewEffect"), nullptr);
  EXPECT_EQ(device.Last("NewEffect")->length, qenHapticDevice::HAPTIC_INFINITY);
  EXPECT_NE(device.Last("RunEffect"), nullptr);

  EXPECT_EQ(player->Play("rumble/shot.bnvib", CHANNEL_WEAPON), CHANNEL_WEAPON);
  EXPECT_TRUE(player->IsPlaying(CHANNEL_WEAPON, "rumble/shot.bnvib"));
  EXPECT_FALSE(player->IsPlaying(CHANNEL_WEAPON, "rumble/SHOT.bnvib"));
  // 200 frames in one second are 5 ms each. 49 steps of 20 ms reach 980 ms, just short of the end;
  // the three further steps below reach 1040 ms, just past it.
  for (int i = 0; i < 49; i++) {
    Step(20);
  }
  ASSERT_TRUE(player->IsChannelActive(CHANNEL_WEAPON));
  const qenFakeHapticDevice::call_t* update = device.Last("UpdateEffect");
  ASSERT_NE(update, nullptr);
  // 162/648 of 24576 is 6144, and the volume of 0.5 halves it to 3072.
  EXPECT_EQ(update->large, 3072);
  EXPECT_EQ(update->small, 3072);
  for (int i = 0; i < 3; i++) {
    Step(20);
  }
  EXPECT_FALSE(player->IsChannelActive(CHANNEL_WEAPON));
  // Looked up again, since the earlier pointer stands for an older call.
  update = device.Last("UpdateEffect");
  EXPECT_EQ(update->large, 0);
  EXPECT_EQ(update->small, 0);
}

TEST_F(RumbleTest, VolumeScalesTheMotorsAndTwoChannelsAdd) {
  bnvibLayout_t loud;
  loud.frames = BnvibFrames(200, 255, 255);
  m_world.files["loud"] = BuildBnvib(loud);
  qenVibrationPlayer* player = Attach();
  qenFakeHapticDevice& device = *m_world.opened[0];

  m_world.volume = 0.0f;
  player->Play("rumble/shot.bnvib", 0);
  Step(50);
  EXPECT_EQ(device.Last("UpdateEffect")->large, 0);
  EXPECT_EQ(device.Last("UpdateEffect")->small, 0);

  // Two channels sum; the high band is clamped to 32767.
  m_world.volume = 1.0f;
  player->Play("loud", 1);
  // Volume is applied at each update, not fixed by Play: channel 0 was started at volume 0 and
  // still adds its full 6144 here.
  Step(50);
  EXPECT_EQ(device.Last("UpdateEffect")->large, 6144 + 9671);  // 162/648 and 255/648 of 24576
  EXPECT_EQ(device.Last("UpdateEffect")->small, 32767);
}

TEST_F(RumbleTest, UpdatesAtTheSameTicAdvanceNothingAndEveryControllerAdvances) {
  qenVibrationPlayer* first = Attach(0);
  qenVibrationPlayer* second = Attach(1);
  ASSERT_EQ(m_world.opened.size(), 2u);
  first->Play("rumble/shot.bnvib", 0);
  second->Play("rumble/shot.bnvib", 2);
  Step(50);
  // The number of recorded calls serves as the measure: if it stays the same, the update sent
  // nothing to the device.
  size_t calls0 = m_world.opened[0]->calls.size();
  size_t calls1 = m_world.opened[1]->calls.size();
  EXPECT_GT(calls0, 0u);
  // Time passes, but the tic count does not.
  m_world.nowNs += 2000 * 1000000ll;
  qenVibration::UpdateAllPlayers();
  EXPECT_EQ(m_world.opened[0]->calls.size(), calls0);
  EXPECT_EQ(m_world.opened[1]->calls.size(), calls1);
  EXPECT_TRUE(first->IsChannelActive(0));
  // Only the tic moves here, yet the 2000 ms from above now count, which takes both one-second
  // files past their end on either controller.
  Step(0);
  EXPECT_FALSE(first->IsChannelActive(0));
  EXPECT_FALSE(second->IsChannelActive(2));
}

TEST_F(RumbleTest, PausedTimeIsNotPlayed) {
  m_world.prototype.queryBits = qenHapticDevice::HAPTIC_LEFTRIGHT | qenHapticDevice::HAPTIC_PAUSE;
  qenVibrationPlayer* player = Attach();
  qenFakeHapticDevice& device = *m_world.opened[0];
  player->Play("rumble/shot.bnvib", 0);
  // Played time is 500 ms before the pause and 400 ms after it, 900 in all, so the channel is
  // still active. The last 200 ms make 1100 and end it. Were the 2000 ms of pause counted, it
  // would have ended at once.
  Step(500);
  player->SetPaused(true);
  EXPECT_NE(device.Last("Pause"), nullptr);
  Step(2000);
  EXPECT_TRUE(player->IsChannelActive(0));
  player->SetPaused(false);
  EXPECT_NE(device.Last("Unpause"), nullptr);
  Step(400);
  EXPECT_TRUE(player->IsChannelActive(0));
  Step(200);
  EXPECT_FALSE(player->IsChannelActive(0));
}

TEST_F(RumbleTest, PlayStartsNothingWhenItMayNot) {
  qenVibrationPlayer* player = Attach();
  m_world.enabled = false;
  EXPECT_EQ(player->Play("rumble/shot.bnvib", 0), -1);
  m_world.enabled = true;
  m_world.buttonsUsed = false;
  EXPECT_EQ(player->Play("rumble/shot.bnvib", 0), -1);
  m_world.buttonsUsed = true;
  EXPECT_EQ(player->Play("missing.bnvib", 0), -1);
  {
    qenTest::AssertionCapture capture;
    // CHANNEL_MAX is the first value out of range. The assertion is captured and compared as text,
    // so rewording the condition in Play breaks this check.
    EXPECT_EQ(player->Play("rumble/shot.bnvib", CHANNEL_MAX), -1);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Conditions()[0], "channel >= CHANNEL_WEAPON && channel < CHANNEL_MAX");
  }
  // An invalid file names the channel but leaves it idle.
  bnvibLayout_t bad;
  bad.format = 2;
  bad.frames = BnvibFrames(4, 1, 1);
  m_world.files["bad"] = BuildBnvib(bad);
  EXPECT_EQ(player->Play("bad", 3), 3);
  EXPECT_FALSE(player->IsChannelActive(3));
  EXPECT_FALSE(player->IsChannelActive(0));

  // A controller without haptics, or whose effect cannot be made, never rumbles.
  m_world.haptics = false;
  // Attach still returns a player when no device opens; it is Play that refuses with -1.
  EXPECT_EQ(Attach(1)->Play("rumble/shot.bnvib", 0), -1);
  m_world.haptics = true;
  m_world.prototype.nextEffect = -1;
  EXPECT_EQ(Attach(2)->Play("rumble/shot.bnvib", 0), -1);
}

TEST_F(RumbleTest, SimpleRumbleSendsOneCombinedStrength) {
  // Without the left/right feature the player falls back to simple rumble, which takes a single
  // strength in place of two motor values.
  m_world.prototype.queryBits = 0;
  qenVibrationPlayer* player = Attach();
  qenFakeHapticDevice& device = *m_world.opened[0];
  EXPECT_NE(device.Last("RumbleInit"), nullptr);
  EXPECT_EQ(device.Last("NewEffect"), nullptr);
  player->Play("rumble/shot.bnvib", 0);
  Step(50);
  const qenFakeHapticDevice::call_t* play = device.Last("RumblePlay");
  ASSERT_NE(play, nullptr);
  // Both motors stand at 3072; their sum of 6144 over 65536 gives 0.09375.
  EXPECT_FLOAT_EQ(play->strength, 6144.0f / 65536.0f);
  EXPECT_EQ(play->length, 5u);
  player->StopAll();
  play = device.Last("RumblePlay");
  // StopAll silences the motor at once with a zero strength; the stop call itself follows at the
  // next update.
  EXPECT_EQ(play->strength, 0.0f);
  EXPECT_EQ(play->length, qenHapticDevice::HAPTIC_INFINITY);
  Step(50);
  EXPECT_EQ(device.calls.back().name, "RumbleStop");
}

TEST_F(RumbleTest, DetachClosesTheDevice) {
  bool destroyed = false;
  qenVibrationPlayer* player = Attach();
  m_world.opened[0]->destroyed = &destroyed;
  ASSERT_EQ(qenVibration::Players().Length(), 1u);
  qenVibration::DetachController(player);
  // The player is already detached, so TearDown must not detach it a second time.
  m_players.clear();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(qenVibration::Players().Length(), 0u);
}

}  // namespace
