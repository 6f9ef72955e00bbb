#pragma once
// What the command senders and handlers share: starting a message, the three routings,
// the machine's role and the trust rules for a command's sender.

#include <cstdint>

#include "engine/framework/interface/PakFile.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameSettings.h"
#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/world/SFX.h"

namespace qenSkarnNet {

inline int Mode() { return qenNetwork::GetSessionState(); }
inline bool IsHost() { return Mode() == qenNetwork::STATE_HOSTING; }
inline bool IsClient() { return Mode() == qenNetwork::STATE_CONNECTED; }
inline bool InNetworkGame() { return IsHost() || IsClient(); }
inline bool Recording() { return g_demoStore.bRecording; }
// Whether what this machine's game sends goes into the recording. Not while a demo plays
// back: a recording of the playback holds the played records as they were read
// (game/flow/Demo.cpp), which the handlers running them would echo (a level change sends
// its level message). A recording's start is its own (DEMO_ONLY_NODE) and always goes in.
inline bool ToDemo() { return Recording() && !g_demoStore.bPlaying; }
// No game commands run while a state change is pending or outside the title screen, the
// play loop and the intermission.
inline bool GameIsBusy() {
  using namespace qenSkarnGame;
  return g_pendingGameState != GAMESTATE_NONE ||
         (g_currentGameState != GAMESTATE_TITLESCREEN && g_currentGameState != GAMESTATE_PLAYLOOP &&
          g_currentGameState != GAMESTATE_INTERMISSION);
}
// The play loop is current with no change pending.
inline bool InPlay() {
  return qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP && qenSkarnGame::g_pendingGameState == GAMESTATE_NONE;
}

// The writers of the command message. Once a field has not fit, every later write of
// the message is refused, so a message is never a cut field followed by whole ones.
class commandWriter_t {
 public:
  bool WriteByte(uint8_t v) { return Ok() && g_commandMessage.WriteByte(v); }
  bool WriteShort(int16_t v) { return Ok() && g_commandMessage.WriteShort(v); }
  bool WriteUShort(uint16_t v) { return Ok() && g_commandMessage.WriteUShort(v); }
  bool WriteLong(int32_t v) { return Ok() && g_commandMessage.WriteLong(v); }
  bool WriteULong(uint32_t v) { return Ok() && g_commandMessage.WriteULong(v); }
  bool WriteLongLong(int64_t v) { return Ok() && g_commandMessage.WriteLongLong(v); }
  bool WriteFloat(float v) { return Ok() && g_commandMessage.WriteFloat(v); }
  bool WriteVector(const qenVec3& v) { return Ok() && g_commandMessage.WriteVector(v); }
  bool WriteZeros(uint64_t n) { return Ok() && g_commandMessage.WriteZeros(n); }
  bool WriteVarint(uint64_t v) { return Ok() && g_commandMessage.WriteVarint(v); }
  // A negative number sign-extended to 64 bits (ten bytes).
  bool WriteSignedVarint(int32_t v) { return WriteVarint(static_cast<uint64_t>(static_cast<int64_t>(v))); }
  bool WriteString(const char* text, uint64_t length) { return Ok() && g_commandMessage.WriteString(text, length); }
  bool WriteString(const qenStr& text) { return WriteString(text.c_str(), text.Length()); }

 private:
  static bool Ok() { return !g_commandMessage.HasError(); }
};
inline commandWriter_t Msg() { return commandWriter_t(); }

// The mounted packages' key: a level message carries the host's, and a client refuses a
// level whose key differs from its own.
inline qenStr ContentKey() { return qen::cPakFile != nullptr ? qen::cPakFile->GetArchiveKey() : qenStr(); }

// Empties the command message and writes the id byte.
inline void StartMessage(uint8_t id) {
  g_commandMessage.Reset();
  Msg().WriteByte(id);
}

// Into the demo when recording (ToDemo); to the peers in modes 4 and 5.
inline void Broadcast() {
  if (ToDemo()) {
    qenNetwork::GameSession().AppendDemoCommand();
  }
  if (InNetworkGame()) {
    qenNetwork::GameSession().SendCommand();
  }
}

// Into the demo when recording (ToDemo); to every client when hosting.
inline void HostBroadcast() {
  if (ToDemo()) {
    qenNetwork::GameSession().AppendDemoCommand();
  }
  if (IsHost()) {
    qenNetwork::GameSession().SendCommand();
  }
}

// Into the demo for node 0 (ToDemo) and DEMO_ONLY_NODE when recording; to that node's tic
// commands when the mode allows and the node is in the table.
inline void ToNode(int node, bool modeAllows) {
  if ((node == 0 && ToDemo()) || (node == DEMO_ONLY_NODE && Recording())) {
    qenNetwork::GameSession().AppendDemoCommand();
  }
  if (modeAllows && node >= 0 && node < qenNetworkSession::MAX_NODES) {
    qenNetwork::GameSession().AddCommandToNode(node);
  }
}

// A sound with no source, at this machine's sound manager.
inline void PlaySample(int32_t sound, int32_t volume) {
  if (qenSkarnSFX* sfx = SFX()) {
    sfx->StartSample(sound, volume, false);
  }
}

// A command or block from a peer that is not taken, named by the method that read it.
inline void Refuse(const char* method, const char* what, int node) {
  qenPlatform::cApp->Warning("qenNetworkMessages::%s: refused %s from node %d\n", method, what, node);
}

inline bool ValidPlayer(int64_t id) { return id >= 0 && id < qenSkarnGame::MAX_PLAYERS; }

// True when the node's player list holds the id (negative entries never match).
inline bool NodeOwns(int node, int64_t id) {
  if (id < 0) {
    return false;
  }
  const qenArray<int>& players = qenNetwork::GameSession().GetNodePlayers(node);
  for (uint32_t i = 0; i < players.Length(); i++) {
    if (players[i] == id) {
      return true;
    }
  }
  return false;
}

// A command a client takes only from its server (or from node 0 while a demo plays
// back); the host takes none of them.
inline bool FromServer(int node) {
  if (IsHost()) {
    return false;
  }
  return node == static_cast<int>(qenNetwork::GameSession().GetServerNode()) || (node == 0 && g_demoStore.bPlaying);
}

}  // namespace qenSkarnNet
