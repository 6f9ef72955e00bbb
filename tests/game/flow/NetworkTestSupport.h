#pragma once
// Shared set-up of the game network tests: the player tests' base (fresh player records,
// world and hooks), a recording network session at the edge (what the senders hand on,
// with the command message's bytes at that moment, and a node table of the test's), the
// sounds with no source at the audio edge, a social lobby that records the values
// published to it, the packages' key of the test's, a byte builder for crafted commands
// and a runner that feeds bytes to the dispatcher as a node's message.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/flow/PakKeyTestSupport.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace qenNetGameTest {

using bytes_t = std::vector<uint8_t>;

// Big-endian fields and variable-length texts, as the game's commands carry them.
struct msg_t {
  bytes_t b;
  msg_t& u8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  msg_t& be16(int32_t v) { return u8(static_cast<uint32_t>(v) >> 8).u8(static_cast<uint32_t>(v)); }
  msg_t& be32(int64_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return u8(u >> 24).u8(u >> 16).u8(u >> 8).u8(u);
  }
  msg_t& be64(uint64_t v) { return be32(static_cast<int64_t>(v >> 32)).be32(static_cast<int64_t>(v & 0xffffffffu)); }
  msg_t& f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return be32(u);
  }
  msg_t& varint(uint64_t v) {
    while (v > 127) {
      u8((v & 0x7f) | 0x80);
      v >>= 7;
    }
    return u8(static_cast<uint32_t>(v));
  }
  msg_t& str(const std::string& s) {
    varint(s.size());
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  msg_t& raw(const bytes_t& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

using sent_t = qenGameTest::sessionSent_t;

// What the session was handed (the recording session's record), every node connected by
// default, and the lobby's state; the sounds with no source go to `calls` too.
struct netRecord_t : qenGameTest::sessionRecord_t {
  netRecord_t() {
    for (bool& c : connected) {
      c = true;
    }
  }
  int lobbyState = 3;
  size_t lobbyClosesAfter = 0;  // the lobby closes once this many values were published (0: never)
};

inline netRecord_t& Net() {
  static netRecord_t s_record;
  return s_record;
}

inline bytes_t Bytes(const qenNetBufferBase& buffer) {
  return bytes_t(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// The lobby of a hosted game: in the state the test gives, recording what is published.
class recordingLobby_t final : public qenSocialLobby {
 public:
  int32_t GetState() const override { return Net().lobbyState; }
  void setGameStatus(const char* key, int32_t value) override { Published(std::string(key) + "=" + std::to_string(value)); }
  void setGameStatus(const char* key, const char* value) override { Published(std::string(key) + "=" + value); }

 private:
  static void Published(const std::string& entry) {
    Net().calls.push_back(entry);
    if (Net().calls.size() == Net().lobbyClosesAfter) {
      Net().lobbyState = 0;
    }
  }
};

// Puts the network role, the game state and the demo flags in place.
inline void SetMode(int mode) { qenNetwork::SetSessionState(mode); }
inline void SetState(int32_t current, int32_t pending = 0) {
  qenSkarnGame::g_currentGameState = current;
  qenSkarnGame::g_pendingGameState = pending;
}

// Feeds bytes to the dispatcher as node's queued message; returns the buffer (its read
// position shows how far the dispatcher went).
inline qenNetBuffer& RunCommands(int node, const bytes_t& bytes) {
  static qenNetBuffer s_buffer(qenNetBuffer::MESSAGE_CAPACITY);
  s_buffer.Reset();
  s_buffer.WriteBytes(bytes.data(), bytes.size());
  s_buffer.SetPosition(0);
  NetworkMessages().DoCommand(node, s_buffer);
  return s_buffer;
}

// A datagram's message (its type byte first) handed by the host's network layer to the
// game, as node 2's.
inline void ArrivesAtTheHost(const bytes_t& bytes) {
  qenNetBuffer message;
  message.WriteBytes(bytes.data(), bytes.size());
  message.SetPosition(1);
  qenNetSkarnInterface game;
  EXPECT_TRUE(game.ReadInput(2, message, bytes[0]));
}

// Every sent message's bytes, in order.
inline std::vector<bytes_t> SentBytes() {
  std::vector<bytes_t> out;
  for (const sent_t& s : Net().sent) {
    out.push_back(s.bytes);
  }
  return out;
}

// Network tests on any player-test base: recording hooks, the recording lobby, the
// packages' key "abc123", offline at the title screen, no demo, a game-state machine for
// the level changes.
template <class Base>
class NetworkTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // As at the game's start: the messages object and its event subscriptions exist.
    NetworkMessages();
    Net() = netRecord_t();
    Sfx().sample = [](int32_t sound, int32_t volume, bool) {
      Net().calls.push_back("sample " + std::to_string(sound) + " " + std::to_string(volume));
    };
    m_savedLobby = qen::cSocialLobby;
    qen::cSocialLobby = &m_lobby;
    m_pak = std::make_unique<qenTest::keyedPakFile_t>("abc123");
    SetMode(qenNetwork::STATE_OFFLINE);
    g_demoStore = qenSkarnDemoStore();
    delete qenSkarnGame::g_pGameStateLoop;
    qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
    SetState(GAMESTATE_TITLESCREEN);
    m_savedPath = qenSkarnGame::g_gamePath;
    g_bMenuErrorPending = false;
  }
  void TearDown() override {
    m_pak.reset();
    qen::cSocialLobby = m_savedLobby;
    SetMode(qenNetwork::STATE_OFFLINE);
    g_demoStore = qenSkarnDemoStore();
    delete qenSkarnGame::g_pGameStateLoop;
    qenSkarnGame::g_pGameStateLoop = nullptr;
    delete qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = nullptr;
    qenSkarnGame::g_gamePath = m_savedPath;
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::g_bNewGame = false;
    g_bMenuErrorPending = false;
    Base::TearDown();
  }
  qenStr m_savedPath;
  // The edges: the network session and the sound manager (the base's, when it has one).
  qenGameTest::SfxRecorder& Sfx() {
    if constexpr (requires { this->m_sfx; }) {
      return this->m_sfx;
    } else {
      if (!m_ownSfx) {
        m_ownSfx.emplace();
      }
      return *m_ownSfx;
    }
  }
  qenGameTest::NetSessionRecorder m_session{Net()};
  std::optional<qenGameTest::SfxRecorder> m_ownSfx;
  recordingLobby_t m_lobby;
  qenSocialLobby* m_savedLobby = nullptr;
  std::unique_ptr<qenTest::keyedPakFile_t> m_pak;
};

}  // namespace qenNetGameTest
