#pragma once
// Shared set-up of the game network tests: the player tests' base (fresh player records,
// world and hooks), a recording network session at the edge (what the senders hand on,
// with the command message's bytes at that moment, and a node table of the test's), the
// sounds with no source at the audio edge, a social lobby that records the values
// published to it, the packages' key of the test's, a byte builder for crafted commands,
// a runner that feeds bytes to the dispatcher as a node's message and the host's frames as
// the engine runs them; and the fixture of a client's body on the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/Interpolation.h"
#include "engine/framework/WorkThread.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkObjectPool.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/core/GamePath.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/gameMode/GameMode.h"
#include "game/level/Level.h"
#include "game/menu/Menu.h"
#include "game/player/clientTics/ClientTicIntake.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/flow/BodyPathSupport.h"
#include "tests/game/flow/PakKeyTestSupport.h"
#include "tests/game/player/PlayerBodyTestSupport.h"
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
// `arrival`: the stamp a real datagram carries (the microsecond clock), 0 for none.
inline void ArrivesAtTheHost(const bytes_t& bytes, int64_t arrival = 0) {
  qenNetBuffer message;
  message.WriteBytes(bytes.data(), bytes.size());
  message.SetPosition(1);
  message.SetArrival(arrival);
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
    // As at the game's start: the messages object and its event subscriptions exist; and as
    // at a level's start, a client's input names the level's load.
    NetworkMessages().StartLevelInput();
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

// The host's frames as the engine runs them (qenGameThread::Run, inline as the main loop
// runs it): one read of the wire, which hands the game every datagram that has come, then
// the frame's tics back to back.
class hostFrames_t final : public qenGameThreadHost {
 public:
  explicit hostFrames_t(std::function<void()> tic) : m_tic(std::move(tic)) { m_thread.SetHost(this); }
  ~hostFrames_t() override { qen::cInterpolantManager->ResetTiming(); }
  hostFrames_t(const hostFrames_t&) = delete;
  hostFrames_t& operator=(const hostFrames_t&) = delete;
  // A frame of `tics` tics whose read finds `arrived` on the wire. `after`, when given: each
  // message came that many tics after the frame's first tic fell due (before it, less than
  // 0), stamped as a real datagram is, the frame's pass timed as the main loop times it;
  // `readAt`, when given, the read began that many tics after it (a pass whose read is late,
  // or the last tic of a catch-up, which all fell due before it).
  void Frame(int32_t tics, const std::vector<bytes_t>& arrived = {}, const std::vector<double>& after = {},
             double readAt = 0.0) {
    m_arrived = arrived;
    m_stamps.clear();
    Net().readTime = 0;
    qenEngineLocal& engine = qen::EngineLocal();
    if (!after.empty() || readAt != 0.0) {
      constexpr int64_t DUE = int64_t{1} << 40;
      engine.m_passLastTic = int64_t{engine.m_nTicCount} + engine.m_nDroppedTics + 1;
      engine.m_passLastDue = DUE;
      engine.m_bPassTimed = true;
      double second = 0.0;
      qen::EngineTicsAt(DUE + 1000000, second);
      const double rate = second - static_cast<double>(engine.m_passLastTic);
      for (const double tics : after) {
        m_stamps.push_back(DUE + std::llround(tics * 1e6 / rate));
      }
      Net().readTime = DUE + std::llround(readAt * 1e6 / rate);
    }
    m_thread.SetTicCount(tics);
    m_thread.Run();
    engine.m_bPassTimed = false;
    ASSERT_FALSE(m_thread.HasException()) << m_thread.GetExceptionText().c_str();
  }
  void ReceiveNetwork(double) override {
    Net().reads++;
    for (size_t k = 0; k < m_arrived.size(); k++) {
      ArrivesAtTheHost(m_arrived[k], k < m_stamps.size() ? m_stamps[k] : 0);
    }
    m_arrived.clear();
  }
  void TickGame(int64_t) override { m_tic(); }

 private:
  std::function<void()> m_tic;
  std::vector<bytes_t> m_arrived;
  std::vector<int64_t> m_stamps;
  qenGameThread m_thread;
};

// A client's body on the host. The client's own game plays first, through its real input
// path (key events, the action update, the command sampling and the real sender) with its
// body moved by its own world; its messages and where its body was at each of its tics are
// recorded. Then the same level is built again, the host takes the messages in the order
// and timing a link gives them, and where the host has the body is recorded at each host
// tic.
//
// The level: a room (sector 0) whose leaving says so, east of it a strip (sector 1) whose
// entering says so, then a lift (sector 2) that rises when a player steps on it, then a
// room beyond (sector 3); south of the first room a room 32 units lower (sector 4); south
// of the room beyond an opening (sector 5) whose floor is linked to the ceiling of a low
// room far east (sector 6), which both say so on entering and leaving; further east a tall
// room (sector 7) whose ceiling is linked to the floor of a room above (sector 8). The sectors say so
// on channel 10 to a listener: 100 + their number. The body's landings are recorded as
// "hitground" calls (its actor's hit-ground callback) and as its landing sound, 710.
class NetworkBodyTest : public NetworkTestOn<qenPlayerTest::PlayerBodyTest> {
 protected:
  static constexpr int32_t WALK_KEY = 'w';
  static constexpr int32_t JUMP_KEY = ' ';
  static constexpr int32_t TURN_KEY = 'a';
  static constexpr int16_t KEY_ITEM = 102;
  static constexpr int LISTENER = 998;
  // Map units: 8 to a world unit across, 128 up.
  static constexpr int32_t ROOM = 16384, STRIP = 2048, LEDGE = 32 * 128, LIFT_RISE = 64 * 128;
  // The opening south of the room beyond; the low room's floor, 64 units down, with its
  // ceiling 32 units above it.
  static constexpr int32_t OPENING = 2048, OPENING_X = ROOM + 2 * STRIP, LOW = 64 * 128, LOW_X = 3 * ROOM;
  static constexpr int32_t LOW_CEILING = LOW - 32 * 128;
  // The tall room, 128 units high, and the room above it (apart, as a link's rooms are).
  static constexpr int32_t TALL = 4096, TALL_X = 4 * ROOM + TALL, TALL_CEILING = -128 * 128,
                           ABOVE_X = TALL_X + 2 * TALL;
  static constexpr int16_t CRATE = 420;
  static constexpr int CRATE_TILE = 302;  // 10 high
  static constexpr int LANDING_SOUND = 710;
  using path_t = bodyPath_t;

  void SetUp() override {
    NetworkTestOn::SetUp();
    AddTile(0, 64, 64);
    AddTile(100, 16, 32);
    AddTile(CRATE_TILE, 32, 10);
    // Callback 0 records the sectors' commands, callback 1 the body's landings.
    DefineCallbacks({2, 2});
    for (const char* name : {"command", "hitground"}) {
      const std::string decl = std::string("void F") + (name[0] == 'c' ? "0" : "1") + "(2)";
      static_cast<qenGameTest::FakeScriptFunction*>(m_scripts.Find(decl.c_str()))->onCall = [name] {
        const qenGameTest::scriptCall_t& call = qenGameTest::ScriptCalls().back();
        qenGameTest::HookCalls().push_back({name, qenGameTest::SpriteOf(call.args[0].object), call.args[1].value});
      };
    }
    // Every landing of these falls is heard.
    LoadActors(PlayerActor(6, 20));
    // The player's own landing: its sound on the floors' stone.
    WorldHooks().land = DefaultWorldHooks().land;
    m_ownSurfaces = g_cSurfaceManager.m_pSurfaceData;
    m_ownSurfacesLength = g_cSurfaceManager.m_dwSurfaceDataLength;
    g_cSurfaceManager.m_pSurfaceData = s_stone;
    g_cSurfaceManager.m_dwSurfaceDataLength = sizeof(s_stone);
    m_player = PlayerMgr()->GetPlayer(1);
    Net().players[2].Append(1);
    SetState(GAMESTATE_PLAYLOOP);
    PlayerFlowHooks().takeInput = DefaultPlayerFlowHooks().takeInput;
    Key_Bind(WALK_KEY, "forward", 0);
    Key_Bind(JUMP_KEY, "jump", 0);
    Key_Bind(TURN_KEY, "turn_left", 0);
  }
  void TearDown() override {
    Key_Unbind(WALK_KEY, "forward", 0);
    Key_Unbind(JUMP_KEY, "jump", 0);
    Key_Unbind(TURN_KEY, "turn_left", 0);
    PlayerMgr()->SetClientPlayerID(0, 0);
    g_cSurfaceManager.m_pSurfaceData = m_ownSurfaces;
    g_cSurfaceManager.m_dwSurfaceDataLength = m_ownSurfacesLength;
    NetworkTestOn::TearDown();
  }
  // The actors: the player's body, jumping at `jumpHeight` and heard landing above
  // `landImpact`, whose landings call back; the sectors' listener; the key item.
  static std::string PlayerActor(float jumpHeight, int landImpact) {
    std::string player = PLAYER_ACTOR;
    player.insert(player.find('{') + 1, " actor.callback.hitground 1");
    player.replace(player.find("player.jumpHeight 6"), 19, "player.jumpHeight " + std::to_string(jumpHeight));
    player.replace(player.find("player.landImpact 240"), 21, "player.landImpact " + std::to_string(landImpact));
    return player + "Actor 998 { actor.callback.command 0 }\n" + "Actor 102 { pickup.pickupClass 5 pickup.key.type 3 }\n";
  }
  static inline uint8_t s_stone[4] = {1, 1, 1, 1};
  uint8_t* m_ownSurfaces = nullptr;
  uint32_t m_ownSurfacesLength = 0;

  static std::vector<qenFixtures::levelPoint_t> Rect(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
  }

  // Where the body starts (map units), facing the map angle; where the key item and the
  // crate lie, when their x is not negative; how far above its floor the body starts (world
  // units: a drop).
  struct start_t {
    int32_t x, y;
    int16_t angle = 0;
    int32_t itemX = -1, itemY = 0;
    int32_t crateX = -1, crateY = 0;
    float drop = 0.0f;
  };

  // The level afresh with the body, the item and the crate where the start says.
  void BuildWorld(const start_t& start) {
    const int32_t x = start.x, y = start.y;
    Trigger().ClearLevel();
    StatusChanges().Clear();
    NetworkObjectPool().ResetForTest();
    qenFixtures::LevelBuilder builder;
    constexpr int32_t ceiling = -65536;
    // The first room's east edge meets the strip, its south edge the lower room.
    builder.AddSector({{0, 0}, {ROOM, 0}, {ROOM, ROOM}, {0, ROOM}}, 0, ceiling);
    builder.AddSector(Rect(ROOM, 0, STRIP, ROOM), 0, ceiling);
    builder.AddSector(Rect(ROOM + STRIP, 0, STRIP, ROOM), 0, ceiling, 600);
    builder.AddSector(Rect(ROOM + 2 * STRIP, 0, ROOM, ROOM), 0, ceiling);
    builder.AddSector(Rect(0, ROOM, ROOM, ROOM), LEDGE, ceiling);
    builder.AddSector(Rect(OPENING_X, ROOM, ROOM, OPENING), 0, ceiling);
    builder.AddSector(Rect(LOW_X, 0, ROOM, ROOM), LOW, LOW_CEILING);
    builder.AddSector(Rect(TALL_X, 0, TALL, TALL), 0, TALL_CEILING);
    builder.AddSector(Rect(ABOVE_X, 0, TALL, TALL), TALL_CEILING, TALL_CEILING + ceiling);
    builder.Commit();
    // The opening's floor marker and the low room's ceiling marker, at their middles; the
    // tall room's ceiling marker and the floor marker above it.
    const int32_t markers[4][6] = {{5, OPENING_X + ROOM / 2, ROOM + OPENING / 2, 0, 7, 5},
                                   {6, LOW_X + ROOM / 2, ROOM / 2, LOW_CEILING, 6, 5},
                                   {7, TALL_X + TALL / 2, TALL / 2, TALL_CEILING, 6, 6},
                                   {8, ABOVE_X + TALL / 2, TALL / 2, TALL_CEILING, 7, 6}};
    for (const auto& [sector, mx, my, mz, type, link] : markers) {
      sprite_s* marker =
          qenFixtures::LevelBuilder::AddSprite(sector, mx, my, mz, static_cast<uint16_t>(type));
      qenSkarnLevel::AllocXSprite(marker->index)->data1 = link;
    }
    qenSkarnLevel::PrepareLevel();
    for (int sector = 0; sector < 3; sector++) {
      xsector_s& x = qenFixtures::AttachXSector(sector);
      x.txID = 10;
      x.cmd = static_cast<uint8_t>(100 + sector);
      x.bTriggerOn = true;
    }
    qenSkarnLevel::g_nXSectors[1].triggerFlags = 0x10;  // sector 0: leaving
    qenSkarnLevel::g_nXSectors[2].triggerFlags = 0x8;   // sector 1: entering
    xsector_s& lift = qenSkarnLevel::g_nXSectors[3];
    lift.triggerFlags = 0x8;
    lift.onFloorZ = -LIFT_RISE;
    lift.offFloorZ = 0;
    lift.onCeilingZ = lift.offCeilingZ = ceiling;
    lift.offToOn.busyTime = 12;
    lift.onToOff.busyTime = 12;
    lift.waitTime = 0;
    for (int sector : {5, 6}) {
      xsector_s& sx = qenFixtures::AttachXSector(sector);
      sx.txID = 10;
      sx.cmd = static_cast<uint8_t>(100 + sector);
      sx.bTriggerOn = true;
      sx.triggerFlags = 0x18;  // entering and leaving
    }
    const int sector = x >= TALL_X                   ? 7
                       : x >= LOW_X                  ? 6
                       : x >= OPENING_X && y >= ROOM ? 5
                       : x >= ROOM                   ? (x >= ROOM + STRIP ? (x >= OPENING_X ? 3 : 2) : 1)
                       : y >= ROOM                   ? 4
                                                     : 0;
    m_body = Spawn(sector, x, y, start.angle);
    if (sector == 6) {
      // On the low room's floor.
      float top = 0.0f, bottom = 0.0f;
      m_body->m_pSpriteOwner->GetExtents(top, bottom);
      m_body->SetOriginZ(-static_cast<float>(LOW) / 128.0f - bottom);
      m_body->UpdateSprite();
    }
    if (start.drop > 0.0f) {
      m_body->SetOriginZ(m_body->GetOrigin().z + start.drop);
      m_body->UpdateSprite();
    }
    // The body first, on both sides: its id is the same.
    NetworkObjectPool().NetObjAssignID(m_body);
    m_body->m_netID = m_body->GetNetID();
    sprite_s* listener = qenFixtures::AddXSprite(3, ROOM + 3 * STRIP, 64, 0, LISTENER, STAT_DECORATION);
    listener->object->Init(listener, nullptr);
    listener->object->GetXSprite()->rxID = 10;
    if (start.itemX >= 0) {
      sprite_s* item = AddSprite(0, start.itemX, start.itemY, 0, KEY_ITEM, STAT_PICKUP);
      item->picnum = 100;
      qenFixtures::AttachXSprite(item);
      item->object->Init(item, nullptr);
    }
    if (start.crateX >= 0) {
      sprite_s* crate = AddSprite(5, start.crateX, start.crateY, 0, CRATE, STAT_DECORATION);
      crate->picnum = CRATE_TILE;
      crate->cstat |= SPRF_BLOCKING;
      crate->clipdist = 32;
      qenFixtures::AttachXSprite(crate);
      crate->object->Init(crate, nullptr);
    }
    Trigger().BuildRxBuckets();
    m_player->m_keys = 0;
    m_player->m_wTeleportCount = 0;
    qenGameTest::HookCalls().clear();
  }

  // The client's own game: one tic per entry of key events ('w'/'W' walk down/up, 'j'/'J'
  // jump down/up, 'l'/'L' turn left down/up); the messages it sent and where its body was
  // after each of its tics (the place before the first tic first).
  void PlayClient(const std::vector<std::string>& tics, const start_t& start, int mode = qenNetwork::STATE_CONNECTED) {
    SetMode(mode);
    m_player->EndClientTics();
    PlayerMgr()->SetClientPlayerID(0, 1);
    BuildWorld(start);
    m_messages.clear();
    m_commands.clear();
    m_client = {Place()};
    for (const std::string& events : tics) {
      for (char e : events) {
        const int32_t key = e == 'w' || e == 'W' ? WALK_KEY : e == 'l' || e == 'L' ? TURN_KEY : JUMP_KEY;
        const bool down = e == 'w' || e == 'j' || e == 'l';
        PlayerMgr()->OnInputEvent(Event(down ? IE_KEY_DOWN : IE_KEY_UP, 0, {key}));
      }
      ++qenPlayerTest::TestTic();
      Action_Update();
      Net().sent.clear();
      PlayerMgr()->BuildLocalCommands();
      m_player->Think();
      PlayTic();
      NetworkMessages().SendLocalInput();
      PlayerMgr()->EndTickCommands();
      m_client.push_back(Place());
      // The tic's input message, sent as it ended with the place it left the body in, and
      // what the tic told the host on the command channel (the harm of a landing).
      m_commands.emplace_back();
      for (const sent_t& sent : Net().sent) {
        if (sent.route == "command") {
          m_commands.back().push_back(sent.bytes);
        } else if (mode == qenNetwork::STATE_CONNECTED && sent.bytes.at(0) == NETMSG_PLAYER_INPUT) {
          m_messages.push_back(sent.bytes);
        }
      }
      if (mode == qenNetwork::STATE_CONNECTED) {
        ASSERT_EQ(m_messages.size(), m_commands.size()) << "one input message a tic";
      }
    }
    if (mode == qenNetwork::STATE_CONNECTED) {
      EXPECT_EQ(Commands(100) + Commands(101) + Commands(102), 0) << "the client's world triggers nothing itself";
    }
    PlayerMgr()->SetClientPlayerID(0, 0);
  }

  // A link's steps: a message's number, that message arrives; TIC, a host tic.
  static constexpr int TIC = -1;
  using link_t = std::vector<int>;

  // The host: the same level, the node joined, then the link's steps. Each host tic
  // records where the host has the body and the newest message that had come.
  void PlayHost(const link_t& link, const start_t& start) {
    SetMode(qenNetwork::STATE_HOSTING);
    BuildWorld(start);
    qenNetSkarnInterface().SendJoinData(2, Net().players[2]);
    m_host.clear();
    m_hostNewest.clear();
    int newest = -1;
    for (int step : link) {
      if (step == TIC) {
        HostTic();
        m_host.push_back(Place());
        m_hostNewest.push_back(newest);
        continue;
      }
      ArrivesAtTheHost(m_messages.at(static_cast<size_t>(step)));
      // The command channel is reliable and in order: the commands of the tics up to this
      // message's have come by now.
      for (int tic = newest + 1; tic <= step; tic++) {
        for (const bytes_t& command : m_commands.at(static_cast<size_t>(tic))) {
          RunCommands(2, command);
        }
      }
      newest = std::max(newest, step);
    }
  }
  void HostTic() {
    m_player->Think();
    PlayTic();
    PlayerMgr()->EndTickCommands();
  }
  qenVec3 Place() const { return m_body->GetOrigin(); }

  // The links: every message in order, in a pattern of host tics, then twenty host tics.
  static link_t Ended(link_t link) {
    link.insert(link.end(), 20, TIC);
    return link;
  }
  static link_t OneATic(size_t messages, size_t) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      link.insert(link.end(), {static_cast<int>(i), TIC});
    }
    return Ended(link);
  }
  static link_t NoneThenTwo(size_t messages, size_t) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      link.push_back(static_cast<int>(i));
      if (i % 2 == 1) {
        link.insert(link.end(), {TIC, TIC});
      }
    }
    return Ended(link);
  }
  // One a host tic until message `from`; then six host tics bring nothing, and the six
  // messages held back come together.
  static link_t Stall(size_t messages, size_t from) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      if (i == from) {
        link.insert(link.end(), 6, TIC);
      }
      link.push_back(static_cast<int>(i));
      if (i < from || i >= from + 5) {
        link.push_back(TIC);
      }
    }
    return Ended(link);
  }
  // One a host tic, but every third message (not the last) is lost.
  static link_t EveryThirdLost(size_t messages, size_t) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      if (i % 3 != 1 || i + 1 == messages) {
        link.push_back(static_cast<int>(i));
      }
      link.push_back(TIC);
    }
    return Ended(link);
  }
  // One a host tic, but a run of `run` messages in every twelve (never the last) is lost.
  static link_t RunsLost(size_t messages, size_t run) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      if (i % 12 < 12 - run || i + 1 == messages) {
        link.push_back(static_cast<int>(i));
      }
      link.push_back(TIC);
    }
    return Ended(link);
  }
  // Each message late by 0 to 2 host tics, by a fixed sequence: those due at one host tic
  // come in the order they were sent.
  static link_t Delayed(size_t messages, size_t seed) {
    std::vector<size_t> due(messages);
    uint32_t r = static_cast<uint32_t>(seed);
    for (size_t i = 0; i < messages; i++) {
      r = r * 1103515245u + 12345u;
      due[i] = i + (r >> 16) % 3;
    }
    link_t link;
    for (size_t tic = 0; tic < messages + 2; tic++) {
      for (size_t i = 0; i < messages; i++) {
        if (due[i] == tic) {
          link.push_back(static_cast<int>(i));
        }
      }
      link.push_back(TIC);
    }
    return Ended(link);
  }
  // 0 to 2 messages a host tic, one on average, by a fixed sequence.
  static link_t Jittered(size_t messages, size_t seed) {
    link_t link;
    size_t sent = 0;
    uint32_t r = static_cast<uint32_t>(seed);
    while (sent < messages) {
      r = r * 1103515245u + 12345u;
      const size_t take = std::min<size_t>((r >> 16) % 3, messages - sent);
      for (size_t k = 0; k < take; k++) {
        link.push_back(static_cast<int>(sent++));
      }
      link.push_back(TIC);
    }
    return Ended(link);
  }

  // The host's body at each host tic lies within two units of the client's way over the
  // tics the host may hold before the newest message that had come: where the client had it
  // at one of them, or on the way between two of them a tic or two apart (a tic whose place
  // was lost goes between the places around it).
  void ExpectOnTheClientsPath() const {
    constexpr int HELD_MOST = qenSkarnClientTicIntake::HOLD_MOST + qenSkarnClientTicIntake::MARGIN;
    for (size_t t = 0; t < m_host.size(); t++) {
      const int newest = m_hostNewest[t];
      float nearest = 1e9f;
      const qenVec3& h = m_host[t];
      // Message n carries the place after the client's tic n, which m_client[n + 1] holds
      // (m_client[0], the start).
      for (int k = std::max(newest - HELD_MOST, 0); k <= newest + 1; k++) {
        const qenVec3& c = m_client[static_cast<size_t>(k)];
        nearest = std::min(nearest, std::hypot(c.x - h.x, c.y - h.y, c.z - h.z));
        for (int before = std::max(k - 2, 0); before < k; before++) {
          // The nearest point of the way from one of the two tics before (over a lost place).
          const qenVec3& b = m_client[static_cast<size_t>(before)];
          const qenVec3 step = c - b;
          const float length = step.x * step.x + step.y * step.y + step.z * step.z;
          if (length > 0.0f) {
            const qenVec3 off = h - b;
            const float along = std::clamp((off.x * step.x + off.y * step.y + off.z * step.z) / length, 0.0f, 1.0f);
            const qenVec3 p = b + step * along;
            nearest = std::min(nearest, std::hypot(p.x - h.x, p.y - h.y, p.z - h.z));
          }
        }
      }
      ASSERT_LE(nearest, 2.0f) << "host tic " << t << " (newest message " << newest << ") at " << m_host[t].x << ", "
                               << m_host[t].y << ", " << m_host[t].z;
    }
  }
  int Commands(int value) const {
    return static_cast<int>(std::count_if(qenGameTest::HookCalls().begin(), qenGameTest::HookCalls().end(),
                                             [&](const qenGameTest::hookCall_t& call) {
      return call.what == "command" && call.value == value;
    }));
  }

  // What the body met since the level was built: its landings (hit-ground calls and the
  // landing sounds) and the commands each sector sent, as one line.
  std::string Met() const {
    const auto count = [](const char* what, int sprite, int value) {
      return std::count_if(qenGameTest::HookCalls().begin(), qenGameTest::HookCalls().end(),
                           [&](const qenGameTest::hookCall_t& call) {
                             return call.what == what && (sprite < 0 || call.sprite == sprite) &&
                                    (value < 0 || call.value == value);
                           });
    };
    const int body = m_body->m_pSpriteOwner->index;
    std::string met = "landings " + std::to_string(count("hitground", body, -1)) + ", landing sounds " +
                      std::to_string(count("sound", body, LANDING_SOUND)) + ", sectors' commands";
    for (int sector = 0; sector <= 6; sector++) {
      met += " " + std::to_string(count("command", -1, 100 + sector));
    }
    return met;
  }

  struct delivery_t {
    const char* name;
    link_t (*link)(size_t messages, size_t arg);
    size_t arg;
  };
  static std::vector<delivery_t> Deliveries(size_t stallAt) {
    return {
        {"one a host tic", OneATic, 0},
        {"none then two", NoneThenTwo, 0},
        {"a six-tic stall then its burst", Stall, stallAt},
        {"every third lost", EveryThirdLost, 0},
        {"0 to 2 a host tic (1)", Jittered, 7},
        {"0 to 2 a host tic (2)", Jittered, 1234},
        {"0 to 2 a host tic (3)", Jittered, 99},
    };
  }

  // A client tic's key events, repeated.
  static std::vector<std::string> Tics(std::initializer_list<std::pair<const char*, int>> runs) {
    std::vector<std::string> tics;
    for (const auto& [events, count] : runs) {
      tics.push_back(events);
      for (int k = 1; k < count; k++) {
        tics.push_back("");
      }
    }
    return tics;
  }

  qenSkarnObject* m_body = nullptr;
  std::vector<bytes_t> m_messages;
  std::vector<std::vector<bytes_t>> m_commands;  // each client tic's commands
  path_t m_client, m_host;
  std::vector<int> m_hostNewest;
};

}  // namespace qenNetGameTest
