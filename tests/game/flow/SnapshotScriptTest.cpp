// The script block of the snapshot frame through the real script host: a module that
// declares "void OnWriteSnapshot(qBitDelta@ msg)" writes its bytes between the mode block
// and the walls, its reader gets the frame at the same place; a module without the
// functions adds nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "game/flow/Snapshot.h"
#include "game/level/Level.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/SnapshotTestSupport.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

using qenGameTest::BufferBytes;
using qenGameTest::FRAME_HEAD_SIZE;
using qenGameTest::FrameHead;

class SnapshotScriptTest : public qenTest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    qenSkarnLevel::Clear();
    ResetPlayerMgr();
  }
  void TearDown() override {
    ResetPlayerMgr();
    ScriptTest::TearDown();
  }
};

// Eight absent players and no mode, each block led by its length, then the script's.
std::vector<uint8_t> EmptyWorldFrame(std::vector<uint8_t> script) {
  std::vector<uint8_t> bytes = FrameHead(0, 0, qenSkarnLevel::g_mapCRC, qenSkarnGame::g_levelLoad);
  for (int player = 0; player < 8; player++) {
    qenGameTest::PutBigEndian(bytes, 2, 4);
    qenGameTest::PutBigEndian(bytes, 0xFFFF, 2);
  }
  qenGameTest::PutBigEndian(bytes, 0, 4);
  qenGameTest::PutBigEndian(bytes, static_cast<uint32_t>(script.size()), 4);
  bytes.insert(bytes.end(), script.begin(), script.end());
  bytes.insert(bytes.end(), 6, 0);  // no walls, no sectors, no slots
  return bytes;
}

TEST_F(SnapshotScriptTest, TheModulesSnapshotFunctionsWriteAndReadTheirBlock) {
  Mount({{"scripts/main.txt",
          "int g_read = 0;\n"
          "void OnWriteSnapshot(qBitDelta@ msg) { msg.WriteByte(0x5A); msg.WriteByte(3); }\n"
          "void OnReadSnapshot(qBitDelta@ msg) { g_read = msg.ReadByte() * 256 + msg.ReadByte(); }\n"
          "int Read() { return g_read; }\n"
          "void main() {}\n"}});
  qen::cScriptManager->Init();
  qenBitDeltaBuffer frame;
  qenSkarnGame::BuildNetworkFrame(frame);
  EXPECT_EQ(BufferBytes(frame), EmptyWorldFrame({0x5A, 3}));

  frame.GetData()[FRAME_HEAD_SIZE + 8 * 6 + 4 + 4 + 1] = 9;
  frame.SetPosition(0);
  EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
  EXPECT_EQ(RunInt("int Read()"), 0x5A09);
  EXPECT_EQ(frame.GetPosition(), frame.GetSize());
}

// The script's block is read whole by the script, or the frame is damaged.
TEST_F(SnapshotScriptTest, AScriptBlockItsReaderDoesNotReadWholeIsAnIntegrityFailure) {
  Mount({{"scripts/main.txt",
          "void OnWriteSnapshot(qBitDelta@ msg) { msg.WriteByte(1); msg.WriteByte(2); }\n"
          "void OnReadSnapshot(qBitDelta@ msg) { msg.ReadByte(); }\n"
          "void main() {}\n"}});
  qen::cScriptManager->Init();
  qenBitDeltaBuffer frame;
  qenSkarnGame::BuildNetworkFrame(frame);
  frame.SetPosition(0);
  qenTest::ScriptPrinted().clear();
  EXPECT_FALSE(qenSkarnGame::ApplyNetworkFrame(frame));
  std::string text;
  for (const qenTest::scriptPrinted_t& line : qenTest::ScriptPrinted()) {
    text += line.text;
  }
  EXPECT_EQ(text, "qenSkarnGame::ReadNetworkFrame: Delta frame integrity failure (deltaFrame->Error())\n");
}

TEST_F(SnapshotScriptTest, AModuleWithoutTheFunctionsAddsNothing) {
  Mount({{"scripts/main.txt",
          "void OnWriteSnapshot(int other) {}\n"
          "void main() {}\n"}});
  qen::cScriptManager->Init();
  qenBitDeltaBuffer frame;
  qenSkarnGame::BuildNetworkFrame(frame);
  EXPECT_EQ(BufferBytes(frame), EmptyWorldFrame({}));
  frame.SetPosition(0);
  EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
}

}  // namespace
