// Demos of a scripted game on the sample episode's level: 600 recorded tics played back
// give every recorded frame again and a world that hashes the same tic for tic, whether
// the recording started in the play loop or at the title screen, and whether playback
// started at the title screen or from a running game; recording the same input twice
// gives the same file, compressed or not; a playback recorded while it plays is a demo of
// what it showed.

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetDemo.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/flow/Demo.h"
#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/flow/Snapshot.h"
#include "tests/fixtures/DemoWriter.h"
#include "tests/game/gameState/SampleGame.h"
#include "tests/game/flow/PakKeyTestSupport.h"

namespace {

namespace fs = std::filesystem;
using bytes_t = std::vector<uint8_t>;

constexpr int TICS = 600;

// FNV-1a over the fields the world shows and every object's state, floats included.
struct hash_t {
  uint64_t value = 1469598103934665603ull;
  void Add(int64_t v) {
    for (int i = 0; i < 8; i++) {
      value = (value ^ static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i))) * 1099511628211ull;
    }
  }
  void AddBytes(const uint8_t* bytes, uint64_t size) {
    for (uint64_t i = 0; i < size; i++) {
      value = (value ^ bytes[i]) * 1099511628211ull;
    }
  }
};

uint64_t WorldHash() {
  using namespace qenSkarnLevel;
  hash_t h;
  for (const sprite_s* s : g_nSprites) {
    if (s->statnum == STAT_FREE) {
      continue;
    }
    for (int64_t v : {int64_t{s->x}, int64_t{s->y}, int64_t{s->z}, int64_t{s->ang}, int64_t{s->sectnum},
                      int64_t{s->statnum}, int64_t{s->picnum}, int64_t{s->cstat}, int64_t{s->type}}) {
      h.Add(v);
    }
  }
  for (const sector_s& s : g_nSectors) {
    for (int64_t v :
         {int64_t{s.floor.z}, int64_t{s.ceiling.z}, int64_t{s.floor.shade}, int64_t{s.ceiling.shade}}) {
      h.Add(v);
    }
  }
  for (const wall_s& w : g_nWalls) {
    for (int64_t v : {int64_t{w.x}, int64_t{w.y}, int64_t{w.cstat}, int64_t{w.shade}}) {
      h.Add(v);
    }
  }
  // Every object's whole save record: positions, velocities, heights and the other floats.
  for (const qenSkarnObject* object : g_nObjects) {
    if (object == nullptr || object->m_pSpriteOwner == nullptr || object->m_pSpriteOwner->statnum == STAT_FREE) {
      continue;
    }
    qenBufferStreamGrowable record;
    object->WriteArchive(record);
    // Without the record's last float: the angle a voxel model is drawn at, from the
    // system generator, different in every process and read by drawing alone.
    h.AddBytes(record.GetBuffer(), record.GetOffset() - sizeof(float));
  }
  for (uint32_t id = 0; id < 8; id++) {
    const qenSkarnPlayer* p = PlayerMgr()->GetPlayer(id);
    for (int64_t v : {int64_t{p->m_bActive}, int64_t{p->m_nFrags}, int64_t{p->m_flags}, int64_t{p->m_keys},
                      int64_t{p->m_wCurrentWeapon}}) {
      h.Add(v);
    }
    const sprite_s* body = p->m_pObject != nullptr ? p->m_pObject->m_pSpriteOwner : nullptr;
    h.Add(body != nullptr ? body->index : -1);
  }
  return h.value;
}

// The scripted player: walks, turns, strafes and fires in a fixed pattern.
uint32_t Buttons(int tic) {
  uint32_t buttons = 0;
  if (tic % 200 < 120) {
    buttons |= 1u << INPUT_ACTION_FORWARD;
  }
  if (tic % 90 >= 60) {
    buttons |= 1u << INPUT_ACTION_TURNLEFT;
  }
  if (tic % 150 >= 130) {
    buttons |= 1u << INPUT_ACTION_STRAFERIGHT;
  }
  if (tic % 50 == 10) {
    buttons |= 1u << INPUT_ACTION_ATTACK;
  }
  return buttons;
}

class DemoDeterminismTest : public qenGameTest::SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    // Demos go to a private user folder of this test, never the real one, which other test
    // processes share.
    SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
    m_pak = std::make_unique<qenTest::keyedPakFile_t>("sample-content");
    qenGameTest::TurnMenusOff();
    g_demoStore = qenSkarnDemoStore();
    ResetDemoPlayback();
    fs::remove_all(Folder());
  }
  void TearDown() override {
    g_demoStore = qenSkarnDemoStore();
    ResetDemoPlayback();
    fs::remove_all(Folder());
    cvarDemCompress.ResetToDefault();
    cvarDemRecord.ResetToDefault();
    m_pak.reset();
    SampleGameTest::TearDown();
  }
  qenTest::TempDir m_user;
  std::unique_ptr<qenTest::keyedPakFile_t> m_pak;
  static fs::path Folder() { return fs::path(qenNetDemo::GetDemoFolder().c_str()); }
  static std::string FileBytes(const std::string& name) {
    std::ifstream in(Folder() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The frames with their level's load cleared (its four bytes after the map's CRC).
  static std::vector<bytes_t> LoadCleared(std::vector<bytes_t> frames) {
    for (bytes_t& frame : frames) {
      if (frame.size() >= 18) {
        std::fill(frame.begin() + 14, frame.begin() + 18, uint8_t{0});
      }
    }
    return frames;
  }
  void ToTitle() {
    m_machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
    Tic();
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_TITLESCREEN);
  }

  // A new game from fixed seeds and `tics` scripted tics recorded under name, the recording
  // started in the play loop or at the title screen; with no name, by the play loop's start
  // under `dem_record 1` ("AutoDemo1"). Returns every tic's frame.
  std::vector<bytes_t> Record(const char* name, bool fromTitle, int tics = TICS) {
    // As in a fresh program: player records of no earlier game, the game start's one local
    // user in use, the same seeds.
    ResetPlayerMgr();
    PlayerMgr()->InitLocalPlayers(1);
    SeedRandom(4242, 99, 7);
    std::vector<bytes_t> frames;
    if (fromTitle) {
      m_machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
      Tic();
      StartDemoRecording(name);
    }
    if (name == nullptr) {
      Cmd_Execute("dem_record 1", 0);
    }
    StartNewGame();
    EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    if (!fromTitle && name != nullptr) {
      StartDemoRecording(name);
    }
    EXPECT_TRUE(g_demoStore.bRecording);
    for (int tic = 0; tic < tics; tic++) {
      Hold(Buttons(tic));
      Tic();
      frames.push_back(bytes_t(qenSkarnGame::BuildFrame().GetData(),
                               qenSkarnGame::BuildFrame().GetData() + qenSkarnGame::BuildFrame().GetSize()));
    }
    StopDemoRecording();
    ToTitle();
    return frames;
  }

  // Plays name back with `playdemo` (from the title screen, or from a running game) until
  // the demo ends, `record recordAs` typed first when given; checks each play tic's frame
  // against the recorded one and that none failed, and returns the world's hashes.
  std::vector<uint64_t> Play(const char* name, const std::vector<bytes_t>& frames, bool fromGame,
                             const char* recordAs = nullptr) {
    // As in a fresh program: player records of no earlier game.
    ResetPlayerMgr();
    PlayerMgr()->InitLocalPlayers(1);
    SeedRandom(1, 2, 3);
    if (fromGame) {
      StartNewGame();
      EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
      for (int tic = 0; tic < 10; tic++) {
        Tic();
      }
    }
    if (recordAs != nullptr) {
      Cmd_Execute(("record " + std::string(recordAs)).c_str(), 0);
      EXPECT_TRUE(g_demoStore.bRecording);
    }
    qenGameTest::Printed().clear();
    Cmd_Execute(("playdemo " + std::string(name)).c_str(), 0);
    std::vector<uint64_t> hashes;
    for (int tic = 0; tic < TICS + 100 && (g_demoStore.bPlaying || tic < 5); tic++) {
      // A tic of the play loop itself (not the one that switches to it) reads a frame.
      const bool playTic = m_machine.m_currentGameState == GAMESTATE_PLAYLOOP &&
                           m_machine.m_pendingGameState == GAMESTATE_NONE;
      Tic();
      EXPECT_FALSE(HasAuthority() && g_demoStore.bPlaying);
      if (playTic && g_demoStore.bPlaying) {
        const size_t at = hashes.size();
        EXPECT_LT(at, frames.size());
        if (at < frames.size()) {
          const bytes_t played(qenSkarnGame::g_prevFrame.GetData(),
                               qenSkarnGame::g_prevFrame.GetData() + qenSkarnGame::g_prevFrame.GetSize());
          EXPECT_EQ(played, frames[at]) << "tic " << at;
        }
        hashes.push_back(WorldHash());
      }
    }
    EXPECT_FALSE(g_demoStore.bPlaying);
    Tic();
    EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_TITLESCREEN);
    for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
      EXPECT_EQ(line.text.find("integrity"), std::string::npos) << line.text;
    }
    return hashes;
  }
};

TEST_F(DemoDeterminismTest, PlaybackGivesEveryRecordedFrameAndTheSameWorldFromTitleOrRunningGame) {
  cvarDemCompress.Set("1");
  const std::vector<bytes_t> frames = Record("scripted", false);
  ASSERT_EQ(frames.size(), static_cast<size_t>(TICS));
  const std::vector<uint64_t> fromTitle = Play("scripted.qdem", frames, false);
  EXPECT_EQ(fromTitle.size(), static_cast<size_t>(TICS));
  const std::vector<uint64_t> again = Play("scripted.qdem", frames, false);
  EXPECT_EQ(again, fromTitle);
  const std::vector<uint64_t> fromGame = Play("scripted.qdem", frames, true);
  EXPECT_EQ(fromGame, fromTitle);
  // The figure to compare between the debug and release builds' logs.
  hash_t all;
  for (uint64_t h : fromTitle) {
    all.Add(static_cast<int64_t>(h));
  }
  std::printf("played-back world hash over %d tics: %016" PRIx64 "\n", TICS, all.value);
}

TEST_F(DemoDeterminismTest, ARecordingStartedAtTheTitleScreenPlaysBackInStep) {
  const std::vector<bytes_t> inPlay = Record("inplay", false);
  const std::vector<bytes_t> atTitle = Record("attitle", true);
  // The same frames; the recording made at the title screen announced the level it started
  // as a new load of it.
  EXPECT_EQ(LoadCleared(atTitle), LoadCleared(inPlay));
  const std::vector<uint64_t> a = Play("inplay.qdem", inPlay, false);
  const std::vector<uint64_t> b = Play("attitle.qdem", atTitle, false);
  EXPECT_EQ(a.size(), static_cast<size_t>(TICS));
  EXPECT_EQ(b, a);
}

TEST_F(DemoDeterminismTest, TheSameScriptedInputRecordsTheSameFile) {
  for (const char* compress : {"0", "1"}) {
    SCOPED_TRACE(compress);
    cvarDemCompress.Set(compress);
    Record("first", false);
    Record("second", false);
    const std::string first = FileBytes("first.qdem");
    EXPECT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == FileBytes("second.qdem"));
    fs::remove_all(Folder());
  }
}

// A demo recorded with dem_record 1, played back while `record` writes another, as a player
// would make a copy of it: the playback shows what a plain one shows and no frame of it
// fails; two such recordings are one file; the recording holds a frame of the current form
// for every played tic, naming the played demo's map, load and tallies, and plays back to
// the same world tic for tic.
TEST_F(DemoDeterminismTest, APlaybackRecordedWhileItPlaysIsADemoOfWhatItShowed) {
  constexpr int RECORDED_TICS = 300;
  const std::vector<bytes_t> frames = Record(nullptr, false, RECORDED_TICS);
  ASSERT_EQ(frames.size(), static_cast<size_t>(RECORDED_TICS));
  ASSERT_TRUE(fs::exists(Folder() / "AutoDemo1.qdem"));
  const std::vector<uint64_t> shown = Play("AutoDemo1.qdem", frames, false);
  ASSERT_EQ(shown.size(), frames.size());
  for (const char* copy : {"copy1", "copy2"}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(Play("AutoDemo1.qdem", frames, false, copy), shown);
    // The level's end closed the recording.
    EXPECT_FALSE(g_demoStore.bRecording);
  }
  const std::string copy = FileBytes("copy1.qdem");
  EXPECT_GT(copy.size(), 1000u);
  EXPECT_TRUE(copy == FileBytes("copy2.qdem"));
  const std::vector<bytes_t> copied =
      qenFixture::DemoFrames(qenFixture::DemoRecords(Folder() / "copy1.qdem"));
  ASSERT_EQ(copied.size(), frames.size());
  constexpr size_t HEAD = 18;  // form, tallies, map, load
  for (size_t tic = 0; tic < frames.size(); tic++) {
    ASSERT_GE(copied[tic].size(), HEAD);
    EXPECT_EQ(bytes_t(copied[tic].begin(), copied[tic].begin() + HEAD),
              bytes_t(frames[tic].begin(), frames[tic].begin() + HEAD))
        << "tic " << tic;
  }
  EXPECT_EQ(Play("copy1.qdem", copied, false), shown);
}

}  // namespace
