// Demo recording and playback on the game's side: the record and stoprecord commands, the
// first record, the record pair of every stored tic, playback at the title screen and in
// the play loop (frames rebuilt from their XOR records, the end of the file), a recording
// made while a demo of any form plays back, records that wait behind an unfinished one,
// playdemo from a running game, and the play loop's automatic demos that keep each other.

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetDemo.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/flow/Demo.h"
#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/flow/Snapshot.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/DemoWriter.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/ObjectTestSupport.h"
#include "tests/game/SnapshotTestSupport.h"
#include "tests/game/flow/NetworkTestSupport.h"
#include "tests/game/flow/PakKeyTestSupport.h"
#include "game/core/GamePath.h"

namespace {

namespace fs = std::filesystem;
using bytes_t = std::vector<uint8_t>;
using qenNetGameTest::msg_t;

using qenFixture::DemoRecords;

bytes_t Bytes(const qenNetBufferBase& buffer) {
  return bytes_t(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// The record of frame b formed against frame a.
bytes_t Xor(const bytes_t& a, const bytes_t& b) { return qenFixture::FrameRecord(a, b); }

class DemoTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    // Demos go to a private user folder of this test, never the real one, which other test
    // processes share.
    SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
    ResetPlayerMgr();
    NetworkMessages();
    m_pak = std::make_unique<qenTest::keyedPakFile_t>("abc");
    g_demoStore = qenSkarnDemoStore();
    ResetDemoPlayback();
    qenSkarnGame::ResetLevelFrames();
    fs::remove_all(Folder());
    cvarDemCompress.Set("0");
    qenFixtures::BuildPortalPair(1024);
    SetState(GAMESTATE_PLAYLOOP);
  }
  void TearDown() override {
    g_demoStore = qenSkarnDemoStore();
    ResetDemoPlayback();
    qenSkarnGame::ResetLevelFrames();
    fs::remove_all(Folder());
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    ResetPlayerMgr();
    m_pak.reset();
    ObjectTestBase::TearDown();
  }
  qenTest::TempDir m_user;
  std::unique_ptr<qenTest::keyedPakFile_t> m_pak;
  static fs::path Folder() { return fs::path(qenNetDemo::GetDemoFolder().c_str()); }
  static void SetState(int32_t current, int32_t pending = GAMESTATE_NONE) {
    qenSkarnGame::g_currentGameState = current;
    qenSkarnGame::g_pendingGameState = pending;
  }
  static std::string Console() {
    std::string text;
    for (const auto& line : qenGameTest::Printed()) {
      text += line.text;
    }
    return text;
  }
  // A bound object with a network id.
  static qenSkarnObject* Thing(uint16_t type) {
    sprite_s* sprite = qenFixtures::AddXSprite(0, 100, 100, 0, type, STAT_THING);
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
    sprite->picnum = 5;
    sprite->object->Init(sprite, nullptr);
    return sprite->object;
  }
  // Records `tics` tics of a world whose first wall moves by one unit a tic; returns each
  // tic's frame.
  static std::vector<bytes_t> RecordTics(int tics) {
    std::vector<bytes_t> frames;
    for (int tic = 0; tic < tics; tic++) {
      qenSkarnLevel::g_nWalls[0].shade = static_cast<int8_t>(tic);
      qenSkarnGame::WriteNetworkFrame();
      frames.push_back(Bytes(qenSkarnGame::BuildFrame()));
    }
    return frames;
  }
  static void WriteDemo(const std::string& name, const std::vector<bytes_t>& records) {
    fs::create_directories(Folder());
    std::ofstream out(Folder() / name, std::ios::binary);
    for (const bytes_t& r : records) {
      out << qenFixture::DemoRecord(std::string(r.begin(), r.end()), false);
    }
  }
};

TEST_F(DemoTest, RecordAndStoprecordFollowTheirRules) {
  struct row_t {
    const char* line;
    bool recordingBefore;
    const char* printed;
    bool recordingAfter;
  } rows[] = {
      {"record", false, "record <filename>\n", false},
      {"record a b", false, "record <filename>\n", false},
      {"stoprecord", false, "", false},
      {"record first", false, "", true},
      {"record second", true, "", true},
      {"stoprecord", true, "", false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.line);
    ASSERT_EQ(static_cast<bool>(g_demoStore.bRecording), row.recordingBefore);
    qenGameTest::Printed().clear();
    Cmd_Execute(row.line, 0);
    EXPECT_EQ(Console(), row.printed);
    EXPECT_EQ(static_cast<bool>(g_demoStore.bRecording), row.recordingAfter);
  }
  // Recording did not restart under the second name, and nothing was written at the stop.
  EXPECT_TRUE(fs::exists(Folder() / "first.qdem"));
  EXPECT_FALSE(fs::exists(Folder() / "second.qdem"));
  EXPECT_EQ(DemoRecords(Folder() / "first.qdem").size(), 1u);
}

// The first record: the assignment of the local users up to the first inactive one, one
// command 0 per replicated variable, and the level's commands only in the play loop.
TEST_F(DemoTest, TheFirstRecordAssignsTheLocalUsersAndTheLevelOnlyInThePlayLoop) {
  int replicated = 0;
  for (qenCvar* cvar = Cvar_GetFirst(); cvar != nullptr; cvar = cvar->GetNext()) {
    replicated += (cvar->GetFlags() & CVF_SERVERSYNC) != 0 ? 1 : 0;
  }
  ASSERT_GT(replicated, 0);
  struct row_t {
    const char* name;
    bool user1, user2;
    int32_t state;
    bytes_t ids;
  } rows[] = {
      {"one user at the title", false, false, GAMESTATE_TITLESCREEN, {0}},
      {"users 0 and 1 in play", true, false, GAMESTATE_PLAYLOOP, {0, 3}},
      {"user 1 inactive, user 2 active", false, true, GAMESTATE_PLAYLOOP, {0}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    ResetPlayerMgr();
    PlayerMgr()->SetLocalUserActive(0, true);
    PlayerMgr()->SetClientPlayerID(1, 3);
    PlayerMgr()->SetLocalUserActive(1, row.user1);
    PlayerMgr()->SetClientPlayerID(2, 5);
    PlayerMgr()->SetLocalUserActive(2, row.user2);
    SetState(row.state);
    // In a network game a recording's start is heard by the demo only.
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    std::vector<std::string> toPeers;
    {
      qenGameTest::NetSessionRecorder session;
      StartDemoRecording("first");
      StopDemoRecording();
      for (const qenGameTest::sessionSent_t& sent : session.Record().sent) {
        if (sent.route != "demo") {
          toPeers.push_back(sent.route + " " + std::to_string(sent.node));
        }
      }
    }
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    EXPECT_TRUE(toPeers.empty()) << toPeers.front();

    const std::vector<bytes_t> records = DemoRecords(Folder() / "first.qdem");
    ASSERT_EQ(records.size(), 1u);
    const bytes_t& r = records[0];
    msg_t assign;
    assign.u8(5).u8(static_cast<uint32_t>(row.ids.size()));
    for (uint8_t id : row.ids) {
      assign.u8(id);
    }
    for (uint32_t id = 0; id < 8; id++) {
      qenSkarnPlayer* p = PlayerMgr()->GetPlayer(id);
      assign.u8(p->m_bActive ? 1 : 0).be64(p->m_socialUserID).str(p->GetName().c_str());
    }
    ASSERT_GE(r.size(), assign.b.size());
    EXPECT_EQ(bytes_t(r.begin(), r.begin() + static_cast<long>(assign.b.size())), assign.b);
    size_t at = assign.b.size();
    for (qenCvar* cvar = Cvar_GetFirst(); cvar != nullptr; cvar = cvar->GetNext()) {
      if ((cvar->GetFlags() & CVF_SERVERSYNC) == 0) {
        continue;
      }
      msg_t command;
      command.u8(0).str(cvar->GetName()).str(cvar->GetString());
      ASSERT_LE(at + command.b.size(), r.size());
      EXPECT_EQ(
          bytes_t(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at + command.b.size())),
          command.b);
      at += command.b.size();
    }
    if (row.state == GAMESTATE_PLAYLOOP) {
      ASSERT_LT(at, r.size());
      EXPECT_EQ(r[at], NETCMD_LEVEL_LOAD);
      msg_t level;
      level.u8(17).be32(qenSkarnGame::g_levelLoad).u8(6).str(qenSkarnGame::g_gamePath.c_str()).u8(7).str("abc");
      EXPECT_EQ(
          bytes_t(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at + level.b.size())),
          level.b);
    } else {
      EXPECT_EQ(at, r.size());
    }
    fs::remove_all(Folder());
  }
}

// Each stored tic: a command record (a tic without commands is the single byte 0), then the
// frame XORed with the frame before; the first after a level start, or after a new
// recording in the same level, is the frame itself. "Frame Count" counts the tics.
TEST_F(DemoTest, EveryStoredTicWritesACommandRecordThenAFrameRecordAgainstThePreviousFrame) {
  for (int recording = 0; recording < 2; recording++) {
    SCOPED_TRACE(recording);
    // The second recording follows a stop within the same level.
    const std::string name = "tics" + std::to_string(recording);
    StartDemoRecording(name.c_str());
    qenNetDemo::FrameCount().Set(0);
    NetworkMessages().SendPlayerMessage(0, "hello", false);
    const std::vector<bytes_t> frames = RecordTics(3);
    StopDemoRecording();
    EXPECT_EQ(qenNetDemo::FrameCount().Get(), 3);

    const std::vector<bytes_t> records = DemoRecords(Folder() / (name + ".qdem"));
    ASSERT_EQ(records.size(), 7u);
    msg_t message;
    message.u8(11).u8(0).u8(0).str("hello");
    EXPECT_EQ(records[1], message.b);
    EXPECT_EQ(records[2], frames[0]);
    EXPECT_TRUE(records[3].empty());
    EXPECT_EQ(records[4], Xor(frames[0], frames[1]));
    EXPECT_TRUE(records[5].empty());
    EXPECT_EQ(records[6], Xor(frames[1], frames[2]));
    EXPECT_NE(frames[1], frames[2]);
  }
}

TEST_F(DemoTest, DemosMadeWithAndWithoutCompressionReadBackTheSame) {
  std::vector<bytes_t> read[2];
  for (int compress = 0; compress < 2; compress++) {
    cvarDemCompress.Set(compress != 0 ? "1" : "0");
    const std::string name = "c" + std::to_string(compress);
    StartDemoRecording(name.c_str());
    RecordTics(4);
    StopDemoRecording();
    read[compress] = DemoRecords(Folder() / (name + ".qdem"));
  }
  EXPECT_EQ(read[0], read[1]);
  EXPECT_LT(fs::file_size(Folder() / "c1.qdem"), fs::file_size(Folder() / "c0.qdem"));
}

// Playback rebuilds every recorded frame from its XOR record, runs the command records
// through the dispatcher as node 0, has no authority, and goes back to the title screen
// at the end of the file.
TEST_F(DemoTest, PlaybackRebuildsEveryRecordedFrameAndEndsAtTheTitleScreen) {
  Thing(401);
  SetState(GAMESTATE_PLAYLOOP);
  StartDemoRecording("play");
  const std::vector<bytes_t> frames = RecordTics(5);
  StopDemoRecording();
  for (int cut = 0; cut < 2; cut++) {
    SCOPED_TRACE(cut != 0 ? "ends after a command record" : "ends after a frame record");
    if (cut != 0) {
      std::vector<bytes_t> records = DemoRecords(Folder() / "play.qdem");
      records.pop_back();  // the last frame record
      WriteDemo("play.qdem", records);
    }
    qenSkarnLevel::g_nWalls[0].shade = 99;
    SetState(GAMESTATE_TITLESCREEN);
    PlayDemo("play.qdem");
    ASSERT_TRUE(g_demoStore.bPlaying);
    EXPECT_FALSE(HasAuthority());
    qenSkarnGame::ReadNetworkFrame();  // the first record, at the title screen
    SetState(GAMESTATE_PLAYLOOP);
    qenSkarnGame::ResetLevelFrames();
    const size_t played = cut != 0 ? 4 : 5;
    for (size_t tic = 0; tic < played; tic++) {
      SCOPED_TRACE(tic);
      qenSkarnGame::ReadNetworkFrame();
      EXPECT_EQ(Bytes(qenSkarnGame::g_prevFrame), frames[tic]);
      EXPECT_EQ(qenSkarnLevel::g_nWalls[0].shade, static_cast<int8_t>(tic));
      EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE);
      EXPECT_FALSE(HasAuthority());
    }
    EXPECT_TRUE(g_demoStore.bPlaying);
    qenSkarnGame::ReadNetworkFrame();
    EXPECT_FALSE(g_demoStore.bPlaying);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
    EXPECT_TRUE(HasAuthority());
  }
}

// A demo recorded before the frames named their level's load (form 3), or before they led
// their blocks with lengths and named their map (form 2), plays as it did: every frame read
// whole and applied, and the playback ends at the title.
TEST_F(DemoTest, ADemoOfAnEarlierFrameFormStillPlays) {
  Thing(401);
  for (const int form : {3, 2}) {
    SCOPED_TRACE(form);
    SetState(GAMESTATE_PLAYLOOP);
    StartDemoRecording("old");
    const std::vector<bytes_t> frames = RecordTics(5);
    StopDemoRecording();
    const std::vector<bytes_t> recorded = DemoRecords(Folder() / "old.qdem");
    ASSERT_EQ(recorded.size(), 11u);
    std::vector<bytes_t> records = {recorded[0]};
    std::vector<bytes_t> older;
    for (size_t tic = 0; tic < frames.size(); tic++) {
      qenBitDeltaBuffer frame;
      frame.WriteBytes(frames[tic].data(), frames[tic].size());
      older.push_back(Bytes(qenGameTest::OlderFormFrame(frame, form)));
      records.push_back(recorded[1 + 2 * tic]);
      records.push_back(tic == 0 ? older[0] : Xor(older[tic - 1], older[tic]));
    }
    ASSERT_EQ(older[0][0], 0xFF);
    ASSERT_EQ(older[0][1], 0x100 - form);
    WriteDemo("old.qdem", records);
    qenSkarnLevel::g_nWalls[0].shade = 99;
    SetState(GAMESTATE_TITLESCREEN);
    PlayDemo("old.qdem");
    ASSERT_TRUE(g_demoStore.bPlaying);
    qenSkarnGame::ReadNetworkFrame();
    SetState(GAMESTATE_PLAYLOOP);
    qenSkarnGame::ResetLevelFrames();
    // Such a demo tells no load: its frames are taken whatever load this machine had.
    qenSkarnGame::g_levelLoad += 7;
    qenGameTest::Printed().clear();
    for (size_t tic = 0; tic < frames.size(); tic++) {
      SCOPED_TRACE(tic);
      qenSkarnGame::ReadNetworkFrame();
      EXPECT_EQ(Bytes(qenSkarnGame::g_prevFrame), older[tic]);
      EXPECT_EQ(qenSkarnLevel::g_nWalls[0].shade, static_cast<int8_t>(tic));
      EXPECT_TRUE(g_demoStore.bPlaying);
    }
    EXPECT_EQ(Console(), "");
    qenSkarnGame::ReadNetworkFrame();
    EXPECT_FALSE(g_demoStore.bPlaying);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
  }
}

// A demo of each frame form played back while `record` writes another: the recording holds
// the played command records as they were read (the first, run at the title screen, with the
// first tic's) and, for every played tic, the frame of the world the playback showed in the
// current form, naming the load the played demo told (an older demo tells none: load 0) and
// the attacker of a struck object, though no blow landed on the playing machine.
TEST_F(DemoTest, ADemoRecordedWhileAnotherPlaysBackHoldsItsRecordsAndItsWorldInTheCurrentForm) {
  qenSkarnObject* struck = Thing(401);
  struck->m_pLastAttacker = Thing(401);
  SetState(GAMESTATE_PLAYLOOP);
  constexpr uint32_t LOAD = 3;
  qenSkarnGame::g_levelLoad = LOAD;
  StartDemoRecording("made");
  NetworkMessages().SendPlayerMessage(0, "hello", false);
  const std::vector<bytes_t> frames = RecordTics(5);
  StopDemoRecording();
  struck->m_pLastAttacker = nullptr;
  const std::vector<bytes_t> made = DemoRecords(Folder() / "made.qdem");
  ASSERT_EQ(made.size(), 11u);
  ASSERT_GT(made[1].size(), 1u);
  // An older demo's first record: the level's load left out.
  msg_t load;
  load.u8(NETCMD_LEVEL_LOAD).be32(LOAD);
  bytes_t untold = made[0];
  const auto told = std::search(untold.begin(), untold.end(), load.b.begin(), load.b.end());
  ASSERT_NE(told, untold.end());
  untold.erase(told, told + static_cast<long>(load.b.size()));
  for (const int form : {qenNetwork::WORLD_FRAME_FORM + 0, 3, 2, 1}) {
    SCOPED_TRACE(form);
    const bool current = form == qenNetwork::WORLD_FRAME_FORM;
    std::vector<bytes_t> played;
    std::vector<bytes_t> expected = frames;
    std::vector<bytes_t> records = {current ? made[0] : untold};
    for (size_t tic = 0; tic < frames.size(); tic++) {
      qenBitDeltaBuffer frame;
      frame.WriteBytes(frames[tic].data(), frames[tic].size());
      played.push_back(current ? frames[tic] : Bytes(qenGameTest::OlderFormFrame(frame, form)));
      records.push_back(made[1 + 2 * tic]);
      records.push_back(Xor(tic == 0 ? bytes_t() : played[tic - 1], played[tic]));
      if (!current) {
        std::fill(expected[tic].begin() + 14, expected[tic].begin() + 18, uint8_t{0});
      }
    }
    WriteDemo("played.qdem", records);
    SetState(GAMESTATE_TITLESCREEN);
    Cmd_Execute("record again", 0);
    Cmd_Execute("playdemo played.qdem", 0);
    ASSERT_TRUE(g_demoStore.bPlaying);
    ASSERT_TRUE(g_demoStore.bRecording);
    qenSkarnGame::ReadNetworkFrame();  // the first record, at the title screen
    SetState(GAMESTATE_PLAYLOOP);
    qenSkarnGame::ResetLevelFrames();
    qenSkarnLevel::g_nWalls[0].shade = 99;
    qenGameTest::Printed().clear();
    for (size_t tic = 0; tic < frames.size(); tic++) {
      SCOPED_TRACE(tic);
      qenSkarnGame::ReadNetworkFrame();
      EXPECT_EQ(Bytes(qenSkarnGame::g_prevFrame), played[tic]);
      EXPECT_EQ(qenSkarnLevel::g_nWalls[0].shade, static_cast<int8_t>(tic));
      qenSkarnGame::WriteNetworkFrame();
    }
    qenSkarnGame::ReadNetworkFrame();
    EXPECT_FALSE(g_demoStore.bPlaying);
    EXPECT_EQ(Console(), "");
    StopDemoRecording();
    const std::vector<bytes_t> again = DemoRecords(Folder() / "again.qdem");
    ASSERT_EQ(again.size(), 11u);
    bytes_t first = records[0];
    first.insert(first.end(), made[1].begin(), made[1].end());
    EXPECT_EQ(again[1], first);
    for (size_t tic = 1; tic < frames.size(); tic++) {
      EXPECT_EQ(again[1 + 2 * tic], made[1 + 2 * tic]) << "tic " << tic;
    }
    EXPECT_EQ(qenFixture::DemoFrames(again), expected);
    fs::remove_all(Folder());
  }
}

// A command record that stops early for a state change keeps the records read after it
// waiting behind it: both replicated values arrive, in order.
TEST_F(DemoTest, ARecordReadWhileAnotherIsUnfinishedRunsAfterIt) {
  msg_t first;
  first.u8(9).u8(0).str("net_testsync").str("first");
  msg_t second;
  second.u8(0).str("net_testsync").str("second");
  msg_t third;
  third.u8(0).str("net_testsync").str("third");
  WriteDemo("queued.qdem", {first.b, second.b, third.b});
  SetState(GAMESTATE_TITLESCREEN);
  PlayDemo("queued.qdem");
  qenSkarnGame::ReadNetworkFrame();
  // The return to the title screen stopped the record; its change happens.
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
  EXPECT_STRNE(Cvar_Find("net_testsync")->GetString(), "first");
  SetState(GAMESTATE_TITLESCREEN);
  qenSkarnGame::ReadNetworkFrame();
  EXPECT_STREQ(Cvar_Find("net_testsync")->GetString(), "second");
  qenSkarnGame::ReadNetworkFrame();
  EXPECT_STREQ(Cvar_Find("net_testsync")->GetString(), "third");
  Cvar_Find("net_testsync")->ResetToDefault();
}

// playdemo in a running game stops it first and opens the demo once the title screen
// has started, so the first record runs at the title screen.
TEST_F(DemoTest, PlaydemoInARunningGameOpensTheDemoAtTheTitleScreen) {
  msg_t first;
  first.u8(0).str("net_testsync").str("played");
  WriteDemo("later.qdem", {first.b});
  SetState(GAMESTATE_PLAYLOOP);
  Cmd_Execute("playdemo later.qdem", 0);
  EXPECT_FALSE(g_demoStore.bPlaying);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
  qenSkarnGame::ReadNetworkFrame();  // still changing: nothing read
  EXPECT_FALSE(g_demoStore.bPlaying);
  SetState(GAMESTATE_TITLESCREEN);
  qenSkarnGame::ReadNetworkFrame();
  EXPECT_TRUE(g_demoStore.bPlaying);
  EXPECT_STREQ(Cvar_Find("net_testsync")->GetString(), "played");
  Cvar_Find("net_testsync")->ResetToDefault();
}

TEST_F(DemoTest, EachLevelStartsAutomaticDemoTakesTheFirstFreeName) {
  for (int level = 0; level < 3; level++) {
    StartAutoDemoRecording("AutoDemo");
    ASSERT_TRUE(g_demoStore.bRecording);
    RecordTics(1);
    StopDemoRecording();
  }
  for (const char* name : {"AutoDemo1.qdem", "AutoDemo2.qdem", "AutoDemo3.qdem"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DemoRecords(Folder() / name).size(), 3u);
  }
}

// The demo folder is "demos" inside the per-user folder, whether or not -userpath ends with
// a separator: record, the automatic demo and playdemo all use it.
TEST_F(DemoTest, DemoCommandsUseTheDemosFolderInsideTheUserFolder) {
  for (const char* closing : {"", "/"}) {
    SCOPED_TRACE(std::string("-userpath ending with \"") + closing + "\"");
    SetArgs({"-userpath", m_user.Str() + closing});
    qenPlatform::cApp->ParseUserPathArg();
    const fs::path demos = fs::path(m_user.Str()) / "demos";
    SetState(GAMESTATE_PLAYLOOP);
    Cmd_Execute("record byname", 0);
    RecordTics(1);
    Cmd_Execute("stoprecord", 0);
    StartAutoDemoRecording("AutoDemo");
    RecordTics(1);
    StopDemoRecording();
    EXPECT_EQ(DemoRecords(demos / "byname.qdem").size(), 3u);
    EXPECT_EQ(DemoRecords(demos / "AutoDemo1.qdem").size(), 3u);
    EXPECT_FALSE(fs::exists(m_user.Str() + "demos"));

    SetState(GAMESTATE_TITLESCREEN);
    Cmd_Execute("playdemo byname.qdem", 0);
    EXPECT_TRUE(g_demoStore.bPlaying);
    g_demoStore = qenSkarnDemoStore();
    ResetDemoPlayback();
    fs::remove_all(demos);
  }
}

}  // namespace
