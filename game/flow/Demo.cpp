// Demo recording and playback on the game's side, and the record and stoprecord commands.
#include "game/flow/Demo.h"

#include <cstdio>
#include <cstring>

#include "engine/common/Array.h"
#include "engine/common/Assert.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/base/Stats.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetDemo.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameSettings.h"
#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/flow/Snapshot.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"

namespace {

// Playback's bookkeeping.
struct playback_t {
  // Records read since the demo opened.
  uint32_t recordsRead = 0;
  // The first play tic runs the rest of the title screen's record instead of a new one.
  bool bSkipCommandRecord = false;
  // A demo waiting for the title screen to start.
  bool bOpenPending = false;
  char pendingName[256] = {};
};
playback_t s_playback;

qenBitDeltaBuffer& DeltaBuffer() {
  static qenBitDeltaBuffer s_delta(qenBitDeltaBuffer::DEFAULT_CAPACITY);
  return s_delta;
}

qenBitDeltaBuffer& ReconstructionBuffer() {
  static qenBitDeltaBuffer s_frame(qenBitDeltaBuffer::DEFAULT_CAPACITY);
  return s_frame;
}

// The last frame a recording stored, which its next frame record is formed against. A
// playback keeps its own (g_prevFrame): a demo may be recorded while another plays back.
qenBitDeltaBuffer& RecordedFrame() {
  static qenBitDeltaBuffer s_frame(qenBitDeltaBuffer::DEFAULT_CAPACITY);
  return s_frame;
}

// The playback's queue of command records: the one being run and any read behind it. The
// session's demo store is the recording's.
qenNetBuffer& PlaybackCommands() {
  static qenNetBuffer s_commands(qenNetBuffer::MESSAGE_CAPACITY);
  return s_commands;
}

// previous becomes a copy of the frame, keeping its storage when the capacity matches.
void KeepAsPrevious(qenBitDeltaBuffer& previous, const qenBitDeltaBuffer& frame) {
  if (previous.GetCapacity() != frame.GetCapacity() || previous.GetData() == nullptr) {
    previous.Resize(frame.GetCapacity());
  }
  previous.Reset();
  if (frame.GetSize() != 0) {
    previous.WriteBytes(frame.GetData(), frame.GetSize());
  }
  previous.SetPosition(0);
}

// Appends a record behind what is left of the queue's current record.
void QueueRecord(const uint8_t* bytes, uint64_t length) {
  qenNetBuffer& store = PlaybackCommands();
  uint64_t left = store.HasError() ? 0 : store.BytesLeft();
  if (left != 0) {
    std::memmove(store.GetData(), store.GetData() + store.GetPosition(), left);
  }
  const uint64_t needed = left + length;
  if (needed > store.GetCapacity()) {
    uint64_t capacity = 1;
    while (capacity < needed) {
      capacity *= 2;
    }
    store.Resize(capacity);
  }
  store.Reset();
  if (store.GetCapacity() < needed) {
    // No memory for the record: it is lost, the demo goes on.
    qenPlatform::cApp->Warning("qenNetworkMessages::RunDemoCommands: no room for a record of %llu bytes\n",
                               static_cast<unsigned long long>(length));
    return;
  }
  store.SetSize(needed);
  if (length != 0) {
    std::memcpy(store.GetData() + left, bytes, length);
  }
  store.SetPosition(0);
}

// One command record read (unless told not to) and the queue run from its position. A
// recording made during the playback takes the record as it was read: the demo's commands,
// sounds and messages, in their tics. What the handlers that run them send again (a level
// change's own level message) stays out of it (qenSkarnNet::ToDemo).
void RunCommandRecord(bool readRecord) {
  qenNetBuffer& store = PlaybackCommands();
  if (readRecord && g_demoStore.bPlaying) {
    const uint8_t* bytes = nullptr;
    const uint64_t length = NetDemo().ReadRecord(bytes);
    s_playback.recordsRead++;
    if (length != 0) {
      qenNetwork::Session().AppendDemoBytes(bytes, length);
      QueueRecord(bytes, length);
    }
  }
  if (!store.HasError() && store.BytesLeft() != 0) {
    NetworkMessages().DoCommand(0, store);
  }
}

// A playback's frames are of the loads its demo names before each level; one that names
// none (an older demo) plays as load 0, whatever this machine played before, so that a
// recording of it names the same load however often it is made.
void OpenPlayback(const char* name) {
  qenSkarnGame::g_levelLoad = 0;
  NetDemo().OpenDemo(name);
}

// The play loop's automatic demo name: base with the first number whose file is free.
bool FreeDemoName(const char* base, char* out, size_t size) {
  const qenStr folder = qenNetDemo::GetDemoFolder();
  for (int n = 1; n < 100000; n++) {
    std::snprintf(out, size, "%s%d", base, n);
    const qenStr path = folder + "/" + out + ".qdem";
    if (!qenPlatform::cFile->FileExists(path.c_str())) {
      return true;
    }
  }
  return false;
}

void Cmd_Record_f() {
  if (g_demoStore.bRecording) {
    return;
  }
  if (Cmd_Argc() != 2) {
    qenPlatform::cApp->Printf("record <filename>\n");
    return;
  }
  StartDemoRecording(Cmd_Argv(1));
}

void Cmd_StopRecord_f() { StopDemoRecording(); }

}  // namespace

QEN_COMMAND(record, Cmd_Record_f);
QEN_COMMAND(stoprecord, Cmd_StopRecord_f);


void StartDemoRecording(const char* name) {
  qenNetDemo& demo = NetDemo();
  demo.RecordNewDemo(name);
  if (!demo.IsRecording()) {
    return;
  }
  RecordedFrame().Reset();
  qenNetBuffer& store = DemoCommandStore();
  store.Reset();
  qenSkarnPlayerMgr* manager = PlayerMgr();
  qenArray<int> ids;
  for (uint32_t user = 0; user < qenSkarnGame::MAX_PLAYERS && manager->IsLocalUserActive(user); user++) {
    const qenSkarnPlayer* player = manager->GetLocalPlayer(user);
    const int id = player != nullptr ? player->m_nPlayerNum : -1;
    QEN_ASSERT(id < qenSkarnGame::MAX_PLAYERS);
    ids.Append(id);
  }
  // Only the demo hears a recording's start, never a peer.
  NetworkMessages().SendAssignPlayers(DEMO_ONLY_NODE, ids);
  QEN_ASSERT(!store.HasError());
  demo.WriteRecord(store.GetData(), store.GetSize());
  store.Reset();
}

void StartAutoDemoRecording(const char* base) {
  char name[64];
  if (!FreeDemoName(base, name, sizeof(name))) {
    qenPlatform::cApp->Warning("StartAutoDemoRecording: no free demo name for %s\n", base);
    return;
  }
  StartDemoRecording(name);
}

void StopDemoRecording() {
  if (g_demoStore.bRecording) {
    NetDemo().StopRecording();
  }
}

void PlayDemo(const char* name) {
  using namespace qenSkarnGame;
  ResetDemoPlayback();
  if (g_currentGameState == GAMESTATE_TITLESCREEN && g_pendingGameState == GAMESTATE_NONE) {
    OpenPlayback(name);
    return;
  }
  std::snprintf(s_playback.pendingName, sizeof(s_playback.pendingName), "%s", name);
  s_playback.bOpenPending = true;
  NetDemo().StopPlayback();
  g_pendingGameState = GAMESTATE_TITLESCREEN;
}

void OpenPendingDemo() {
  if (s_playback.bOpenPending) {
    s_playback.bOpenPending = false;
    OpenPlayback(s_playback.pendingName);
  }
}

void StoreDemoFrame(const qenBitDeltaBuffer& frame) {
  qenNetDemo& demo = NetDemo();
  qenBitDeltaBuffer& delta = DeltaBuffer();
  delta.Reset();
  delta.XorDelta(RecordedFrame(), frame.GetData(), frame.GetSize(), 3);
  KeepAsPrevious(RecordedFrame(), frame);
  qenNetBuffer& store = DemoCommandStore();
  QEN_ASSERT(!store.HasError());
  demo.WriteRecord(store.GetData(), store.GetSize());
  store.Reset();
  demo.WriteRecord(delta.GetData(), delta.GetSize());
  if (demo.IsRecording()) {
    qenNetDemo::FrameCount().Add(1);
    qenNetDemo::ByteCount().Set(static_cast<int32_t>(demo.GetRecordedLength()));
  }
}

qenBitDeltaBuffer* ReadDemoFrame() {
  qenBitDeltaBuffer& frame = ReconstructionBuffer();
  frame.Reset();
  const bool skip = s_playback.bSkipCommandRecord;
  s_playback.bSkipCommandRecord = false;
  RunCommandRecord(!skip);
  const uint8_t* bytes = nullptr;
  const uint64_t length = g_demoStore.bPlaying ? NetDemo().ReadRecord(bytes) : 0;
  if (!g_demoStore.bPlaying) {
    qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
    return nullptr;
  }
  s_playback.recordsRead++;
  if (length != 0) {
    frame.XorDelta(qenSkarnGame::g_prevFrame, bytes, length, 3);
  }
  frame.SetPosition(0);
  KeepAsPrevious(qenSkarnGame::g_prevFrame, frame);
  FrameSizeStat().Set(static_cast<int32_t>(frame.GetSize()));
  return &frame;
}

void RunDemoTitleTic() {
  using namespace qenSkarnGame;
  if (!g_demoStore.bPlaying) {
    return;
  }
  const uint32_t record = s_playback.recordsRead;
  NetworkMessages().RunDemoCommands();
  // A level started by a later record than the first: that record was the first play
  // tic's command record.
  if (record != 0 && g_pendingGameState == GAMESTATE_CHANGELEVEL) {
    s_playback.bSkipCommandRecord = true;
  }
}

void ResetDemoPlayback() {
  s_playback = playback_t();
  PlaybackCommands().Reset();
}

void ResetDemoFrames() {
  qenSkarnGame::g_prevFrame.Reset();
  RecordedFrame().Reset();
}

void qenNetworkMessages::RunDemoCommands() { RunCommandRecord(true); }
