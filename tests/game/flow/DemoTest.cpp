// Demo recording and playback on the game's side: the record and stoprecord commands, the
// first record, the record pair of every stored tic, playback at the title screen and in
// the play loop (frames rebuilt from their XOR records, the end of the file), records that
// wait behind an unfinished one, playdemo from a running game, and the play loop's
// automatic demos that keep each other.

#include <gtest/gtest.h>

#include <memory>
#include <zlib.h>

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

// The records of a demo file, inflated.
std::vector<bytes_t> Records(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<bytes_t> records;
  size_t at = 0;
  auto varint = [&]() {
    uint64_t value = 0;
    for (int shift = 0; at < file.size(); shift += 7) {
      const uint8_t b = static_cast<uint8_t>(file[at++]);
      value |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        break;
      }
    }
    return value;
  };
  while (at < file.size()) {
    const uint64_t raw = varint();
    if (raw == 0) {
      records.emplace_back();
      continue;
    }
    const uint64_t stored = varint();
    bytes_t data(raw);
    if (stored == 0) {
      std::memcpy(data.data(), file.data() + at, raw);
      at += raw;
    } else {
      uLongf length = raw;
      EXPECT_EQ(uncompress(data.data(), &length, reinterpret_cast<const Bytef*>(file.data() + at), stored),
                Z_OK);
      at += stored;
    }
    records.push_back(data);
  }
  return records;
}

bytes_t Bytes(const qenNetBufferBase& buffer) {
  return bytes_t(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

bytes_t Xor(const bytes_t& a, const bytes_t& b) {
  bytes_t out = b;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
  }
  return out;
}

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
  EXPECT_EQ(Records(Folder() / "first.qdem").size(), 1u);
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

    const std::vector<bytes_t> records = Records(Folder() / "first.qdem");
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

    const std::vector<bytes_t> records = Records(Folder() / (name + ".qdem"));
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
    read[compress] = Records(Folder() / (name + ".qdem"));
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
      std::vector<bytes_t> records = Records(Folder() / "play.qdem");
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
    const std::vector<bytes_t> recorded = Records(Folder() / "old.qdem");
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
    EXPECT_EQ(Records(Folder() / name).size(), 3u);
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
    EXPECT_EQ(Records(demos / "byname.qdem").size(), 3u);
    EXPECT_EQ(Records(demos / "AutoDemo1.qdem").size(), 3u);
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
