// The gameplay commands that act on bodies and sounds, and the player-input message:
// what a client sends every tic and what the host takes from it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/ByteOrder.h"
#include "engine/framework/Action.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/flow/Snapshot.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/NetMessageWriter.h"
#include "tests/game/flow/NetworkTestSupport.h"
#include "tests/game/player/PlayerBodyTestSupport.h"
#include "tests/game/player/WeaponTestSupport.h"
#include "tests/support/ByteMutator.h"

namespace {

using namespace qenNetGameTest;

constexpr int INPUT_HOST = qenNetwork::STATE_HOSTING;
// The held keys of the test's blocks: no click of fire, which would hold a weapon change
// back until a tic has read it.
constexpr uint32_t BLOCK_KEYS = (1u << INPUT_ACTION_FORWARD) | (1u << INPUT_ACTION_STRAFERIGHT);
constexpr int INPUT_CLIENT = qenNetwork::STATE_CONNECTED;

// A client's tic: its commands taken as it begins, its message sent as it ends.
void SendTic(const inputCommand_s* commands) {
  NetworkMessages().TakeLocalInput(commands);
  NetworkMessages().SendLocalInput();
}

class NetworkInputTest : public NetworkTestOn<qenPlayerTest::PlayerBodyTest> {
 protected:
  void SetUp() override {
    NetworkTestOn::SetUp();
    qenFixtures::BuildPortalPair(4096);
    m_body = Spawn(0, 1024, 1024);
    if (m_body->m_netID < 0) {
      NetworkObjectPool().NetObjAssignID(m_body);
      m_body->m_netID = m_body->GetNetID();
    }
    ASSERT_GE(m_body->m_netID, 0);
    Net().players[2].Append(0);
    Net().players[2].Append(1);
    // As the node's join does: the host counts the node's presses afresh (an earlier test
    // of the process may have left counts of its own node 2).
    NetworkMessages().ForgetPresses(2, Net().players[2]);
    SetState(GAMESTATE_PLAYLOOP);
    // The weapon the test's blocks choose is one the player owns.
    m_player->m_nWeapons.Rebuild(OWNED_WEAPON + 1);
    m_player->m_nWeapons[OWNED_WEAPON].m_bOwned = true;
  }
  void TearDown() override {
    m_player->m_nWeapons.Rebuild(0);
    NetworkTestOn::TearDown();
  }
  static constexpr int16_t OWNED_WEAPON = 5;

  // One input block as a client writes it: the test's buttons and moves, object 0 in
  // sector 0.
  struct block_t : qenFixture::inputBlock_t {
    block_t() {
      buttons = BLOCK_KEYS;
      analogue[0] = 0.25f;
      analogue[1] = -0.5f;
      analogue[2] = 1.0f;
      analogue[3] = -1.0f;
      objectId = 0;
      sector = 0;
    }
  };
  static msg_t Block(const block_t& b) { return msg_t().raw(qenFixture::InputBlock(b)); }
  // A block that moves player 0's body to (x, y, z) in sector 1.
  block_t MoveBlock() const {
    block_t b;
    b.objectId = m_body->m_netID;
    b.forcedMoves = m_player->m_wTeleportCount;
    b.x = m_body->GetOrigin().x + 16.0f;
    b.y = m_body->GetOrigin().y;
    b.z = m_body->GetOrigin().z;
    b.sector = 1;
    b.yaw = 1.0f;
    b.pitch = 4.0f;
    return b;
  }
  // The host's tic on the body: the player's think, the world's tic, the tic's end.
  void HostTicOnBody() {
    m_player->Think();
    PlayTic();
    PlayerMgr()->EndTickCommands();
  }
  // The body back at rest where it began, in sector 0.
  void PutBodyBack(const qenVec3& origin) {
    if (m_body->m_pSpriteOwner->sectnum != 0) {
      m_body->m_pSpriteOwner->ChangeSector(0);
    }
    m_body->SetOrigin(origin);
    m_body->SetVelocity(qenVec3());
    m_body->UpdateSprite();
  }
  void Read(const bytes_t& bytes, int node = 2) {
    qenNetBuffer message;
    message.WriteBytes(bytes.data(), bytes.size());
    message.SetPosition(0);
    NetworkMessages().ReadLocalInput(node, message);
  }

  qenSkarnObject* m_body = nullptr;
};

TEST_F(NetworkInputTest, ClientSendsOneBlockPerActiveLocalUserAndActsOnIt) {
  SetMode(INPUT_CLIENT);
  Net().serverNode = 0;
  PlayerMgr()->InitLocalPlayers(2);
  m_player->m_flags |= PF_CROUCHING;
  m_player->m_wCurrentWeapon = 3;
  m_player->m_wPendingWeapon = 4;
  m_player->m_wTeleportCount = 9;
  inputCommand_s commands[8];
  commands[0].buttons = 0x5;
  commands[0].yaw = 0.125f;
  commands[1].buttons = 0x2;
  const float startYaw = m_body->m_yaw;
  NetworkMessages().TakeLocalInput(commands);
  EXPECT_TRUE(Net().sent.empty()) << "the message waits for the tic to run";
  // The tic runs: the weapon goes up, the body walks. The block says the weapon the tic
  // began with and the place the tic left the body in.
  m_player->m_wCurrentWeapon = 4;
  m_player->m_wPendingWeapon = -1;
  m_body->SetOrigin(m_body->GetOrigin() + qenVec3(16.0f, 8.0f, 0.0f));
  m_body->UpdateSprite();
  m_body->m_yaw = 0.5f;
  NetworkMessages().SendLocalInput();
  ASSERT_EQ(Net().sent.size(), 1u);
  const sent_t& s = Net().sent[0];
  EXPECT_EQ(s.route, "datagram");
  EXPECT_EQ(s.node, 0);
  // Two blocks, then the press counts: the tag, the number of blocks, the level's load,
  // two entries of a user, ten impulse counts, four held actions' counts, the user's last
  // tics (one so far), the tic through which it sent every press and no press records.
  ASSERT_EQ(s.bytes.size(), 101u + 2 + INPUT_LOAD_SIZE + 2 * (INPUT_RECORD_ENTRY_LEAST + INPUT_RECORD_TIC_SIZE));
  EXPECT_EQ(s.bytes[0], 7);

  block_t mine;
  mine.buttons = 0x105;
  mine.analogue[0] = 0.125f;
  mine.analogue[1] = mine.analogue[2] = mine.analogue[3] = 0.0f;
  mine.current = 3;
  mine.pending = 4;
  mine.objectId = m_body->m_netID;
  mine.forcedMoves = 9;
  mine.x = m_body->GetOrigin().x;
  mine.y = m_body->GetOrigin().y;
  mine.z = m_body->GetOrigin().z;
  mine.sector = m_body->m_pSpriteOwner->sectnum;
  mine.yaw = m_body->m_yaw;
  mine.pitch = m_body->m_pitch;
  EXPECT_EQ(bytes_t(s.bytes.begin() + 1, s.bytes.begin() + 51), Block(mine).b);
  // The second user's player has no body: zeros and -1.
  const bytes_t tail(s.bytes.begin() + 51 + 24, s.bytes.begin() + 101);
  EXPECT_EQ(tail, msg_t().be16(-1).be16(0).be32(0).be32(0).be32(0).be16(-1).be32(0).be32(0).b);
  EXPECT_EQ(m_player->m_cmd.buttons, 0x5u);
  EXPECT_EQ(PlayerMgr()->GetLocalPlayer(1)->m_cmd.buttons, 0x2u);
  const bytes_t trailer(s.bytes.begin() + 101, s.bytes.end());
  EXPECT_EQ(trailer[0], INPUT_RECORD_TAG);
  EXPECT_EQ(trailer[1], 2);
  EXPECT_EQ(LoadBE32(&trailer[2]), qenSkarnGame::g_levelLoad);
  EXPECT_EQ(trailer[6], 0);
  EXPECT_EQ(trailer[6 + INPUT_RECORD_ENTRY_LEAST + INPUT_RECORD_TIC_SIZE], 1);
  // A user's counts, and its tics: the first one's number, how many, then the slots, the
  // tic through which every press went and the records.
  auto entry = [](size_t message, size_t user) {
    const bytes_t& bytes = Net().sent.at(message).bytes;
    size_t at = 107;
    for (size_t u = 0;; u++) {
      const size_t records = at + INPUT_HELD_PRESS_ENTRY_SIZE + 5 + bytes.at(at + INPUT_HELD_PRESS_ENTRY_SIZE + 4) * INPUT_RECORD_TIC_SIZE;
      const size_t end = records + 5 + bytes.at(records + 4) * INPUT_PRESS_RECORD_SIZE;
      if (u == user) {
        return bytes_t(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
      }
      at = end;
    }
  };
  auto counts = [&entry](size_t message) {
    const bytes_t e = entry(message, 0);
    return bytes_t(e.begin() + 1, e.begin() + INPUT_HELD_PRESS_ENTRY_SIZE);
  };
  const bytes_t first = counts(0);
  // The next message counts user 0's second press of use (the first impulse); attack, alt
  // attack and the crouch held on are no new presses.
  SendTic(commands);
  bytes_t expected = first;
  expected[0]++;
  EXPECT_EQ(counts(1), expected);
  // Attack let go for a tic, then pressed again: one press of attack (the first held
  // action) beside two more of use.
  commands[0].buttons = 0x4;
  SendTic(commands);
  commands[0].buttons = 0x5;
  SendTic(commands);
  expected[0] = static_cast<uint8_t>(expected[0] + 2);
  expected[INPUT_IMPULSE_COUNT]++;
  EXPECT_EQ(counts(3), expected);
  // Each message repeats the user's last tics, oldest first, each with the buttons sent and
  // the weapons in hand and pending as it began (the first tic raised weapon 4): the fourth
  // ends with the four of these messages, and its newest is three after the first
  // message's.
  auto tics = [&entry](size_t message) {
    const bytes_t e = entry(message, 0);
    return bytes_t(e.begin() + INPUT_HELD_PRESS_ENTRY_SIZE, e.end());
  };
  auto newest = [](const bytes_t& t) {
    return static_cast<uint32_t>(t[0] << 24 | t[1] << 16 | t[2] << 8 | t[3]) + t[4] - 1;
  };
  const bytes_t last = tics(3);
  ASSERT_GE(last[4], 4);
  ASSERT_LE(last[4], INPUT_TICS_SENT);
  EXPECT_EQ(newest(last), newest(tics(0)) + 3);
  // Each slot goes on with whether the body stood as the tic began and the facing it
  // aimed with: the first tic's before the body turned, the others' after.
  msg_t want;
  const float began[] = {startYaw, 0.5f, 0.5f, 0.5f};
  int slot = 0;
  for (uint32_t buttons : {0x105u, 0x105u, 0x104u, 0x105u}) {
    want.be32(static_cast<int32_t>(buttons)).be16(slot == 0 ? 3 : 4).be16(slot == 0 ? 4 : -1);
    want.b.push_back(m_body->OnGround() ? 1 : 0);
    want.be32(static_cast<int32_t>(std::bit_cast<uint32_t>(began[slot++])));
    want.be32(static_cast<int32_t>(std::bit_cast<uint32_t>(static_cast<float>(m_body->m_pitch))));
  }
  const auto slots = last.begin() + 5 + (last[4] - 4) * INPUT_RECORD_TIC_SIZE;
  EXPECT_EQ(bytes_t(slots, slots + 4 * INPUT_RECORD_TIC_SIZE), want.b);
  // Every press is in the tics: the newest tic is through, and no records.
  bytes_t through = msg_t().be32(static_cast<int32_t>(newest(last))).b;
  through.push_back(0);
  EXPECT_EQ(bytes_t(last.begin() + 5 + last[4] * INPUT_RECORD_TIC_SIZE, last.end()), through);

  // Nothing outside the play loop, nor while the server node is gone.
  Net().sent.clear();
  SetState(GAMESTATE_PLAYLOOP, GAMESTATE_INTERMISSION);
  SendTic(commands);
  SetState(GAMESTATE_PLAYLOOP);
  Net().connected[0] = false;
  SendTic(commands);
  EXPECT_TRUE(Net().sent.empty());
}

// A click goes as a record of its own once its tic is older than the tics a message
// repeats, with its tic and the facing the tic aimed with, in every message until the
// host's frames say the host has that tic; a frame from before it heard the client, or one
// naming a tic the client never sent, forgets nothing.
TEST_F(NetworkInputTest, AnOlderPressGoesAsARecordUntilTheHostsFramesSayItHasItsTic) {
  SetMode(INPUT_CLIENT);
  Net().serverNode = 0;
  PlayerMgr()->InitLocalPlayers(1);
  // The level starts: no press of an earlier one goes.
  NetworkMessages().StartLevelInput();
  inputCommand_s commands[8];
  const auto records = [](const bytes_t& message) {
    qenNetBuffer buffer;
    buffer.WriteBytes(message.data() + 1, message.size() - 1);
    buffer.SetPosition(0);
    qenNetworkMessages::pressCounts_t counts;
    EXPECT_TRUE(qenNetworkMessages::PeekPressCounts(buffer, counts));
    EXPECT_TRUE(counts.records);
    return std::vector<inputPressRecord_s>(counts.record[0], counts.record[0] + counts.recordCount[0]);
  };
  // A tic with nothing held, then the click's, facing 0.75.
  SendTic(commands);
  m_body->m_yaw = 0.75f;
  commands[0].buttons = 1u << INPUT_ACTION_ATTACK;
  Net().sent.clear();
  SendTic(commands);
  qenNetworkMessages::pressCounts_t first;
  {
    qenNetBuffer buffer;
    buffer.WriteBytes(Net().sent[0].bytes.data() + 1, Net().sent[0].bytes.size() - 1);
    buffer.SetPosition(0);
    ASSERT_TRUE(qenNetworkMessages::PeekPressCounts(buffer, first));
  }
  const uint32_t clickTic = first.firstTic[0] + first.ticCount[0] - 1;
  commands[0].buttons = 0;
  m_body->m_yaw = 0.0f;
  for (uint32_t t = 1; t < INPUT_TICS_SENT; t++) {
    Net().sent.clear();
    SendTic(commands);
    EXPECT_TRUE(records(Net().sent.at(0).bytes).empty()) << "the click is among the tics, tic " << t;
  }
  // Now older than the tics repeated: a record, again and again.
  for (int again = 0; again < 3; again++) {
    Net().sent.clear();
    SendTic(commands);
    const std::vector<inputPressRecord_s> sent = records(Net().sent.at(0).bytes);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].action, 0);
    EXPECT_EQ(sent[0].tic, clickTic);
    EXPECT_EQ(sent[0].yaw, 0.75f);
    EXPECT_TRUE(sent[0].stood);
  }
  // The host's frames name a tic: what they say of the client's tics reaches its player.
  const auto frameSays = [&](uint32_t through) {
    m_player->TakeClientPressRecords(nullptr, 0, through);
    qenBitDeltaBuffer frame;
    m_player->WriteSnapshot(frame);
    frame.SetPosition(0);
    m_player->ReadSnapshot(frame);
    Net().sent.clear();
    SendTic(commands);
    return records(Net().sent.at(0).bytes).size();
  };
  EXPECT_EQ(frameSays(clickTic + 1000), 1u) << "a tic never sent";
  m_player->ForgetClientPresses();
  EXPECT_EQ(frameSays(clickTic - 1), 1u) << "the tic before the click's";
  EXPECT_EQ(frameSays(clickTic), 0u) << "the click's tic";
}

TEST_F(NetworkInputTest, ATicTakenBeforeALevelStartsIsNeverSent) {
  SetMode(INPUT_CLIENT);
  Net().serverNode = 0;
  PlayerMgr()->InitLocalPlayers(1);
  const uint32_t load = qenSkarnGame::g_levelLoad;
  inputCommand_s commands[8];
  commands[0].buttons = 0x1;
  SendTic(commands);
  // The host's next level starts while a tic is running: that tic is of the level before.
  NetworkMessages().TakeLocalInput(commands);
  qenSkarnGame::g_levelLoad = load + 1;
  NetworkMessages().StartLevelInput();
  Net().sent.clear();
  NetworkMessages().SendLocalInput();
  EXPECT_TRUE(Net().sent.empty());
  // The new level's first message names its load and carries its one tic alone.
  commands[0].buttons = 0x4;
  SendTic(commands);
  qenSkarnGame::g_levelLoad = load;
  NetworkMessages().StartLevelInput();
  ASSERT_EQ(Net().sent.size(), 1u);
  const bytes_t& bytes = Net().sent[0].bytes;
  const size_t trailer = 1 + INPUT_BLOCK_SIZE;
  ASSERT_EQ(bytes.size(), trailer + 2 + INPUT_LOAD_SIZE + INPUT_RECORD_ENTRY_LEAST + INPUT_RECORD_TIC_SIZE);
  EXPECT_EQ(LoadBE32(&bytes[trailer + 2]), load + 1);
  const size_t tics = trailer + 2 + INPUT_LOAD_SIZE + INPUT_HELD_PRESS_ENTRY_SIZE;
  EXPECT_EQ(bytes[tics + 4], 1) << "tics of the load";
  EXPECT_EQ(bytes_t(bytes.begin() + static_cast<std::ptrdiff_t>(tics + 5),
                    bytes.begin() + static_cast<std::ptrdiff_t>(tics + 5 + INPUT_TIC_SIZE)),
            msg_t().be32(0x4).be16(m_player->m_wCurrentWeapon).be16(m_player->m_wPendingWeapon).b);
}

TEST_F(NetworkInputTest, HostAppliesABlockByItsRules) {
  SetMode(INPUT_HOST);
  const float pi = 3.1415927f;
  struct row_t {
    const char* name;
    std::function<void(block_t&)> change;
    std::function<void()> before;
    bool moves, turns, weapons;
  };
  const row_t rows[] = {
      {"matching", [](block_t&) {}, [] {}, true, true, true},
      {"behind the host's move", [](block_t& b) { b.forcedMoves++; }, [] {}, false, true, true},
      {"another object", [](block_t& b) { b.objectId++; }, [] {}, false, false, false},
      {"no object id", [](block_t& b) { b.objectId = -1; }, [] {}, false, false, false},
      {"negative sector", [](block_t& b) { b.sector = -1; }, [] {}, false, false, false},
      {"sector past the level", [](block_t& b) { b.sector = 2; }, [] {}, false, false, true},
      {"position not a number", [](block_t& b) { b.y = std::nanf(""); }, [] {}, false, false, true},
      {"infinite yaw", [](block_t& b) { b.yaw = INFINITY; }, [] {}, false, false, true},
      {"dead", [](block_t&) {}, [this] { m_player->m_flags |= PF_DEAD; }, false, false, false},
      {"not in play", [](block_t&) {}, [] { SetState(GAMESTATE_INTERMISSION); }, false, false, false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    m_player->m_flags &= ~PF_DEAD;
    SetState(GAMESTATE_PLAYLOOP);
    m_player->m_wPendingWeapon = -1;
    m_player->m_wCurrentWeapon = 0;
    const qenVec3 origin = m_body->GetOrigin();
    const int16_t sector = m_body->m_pSpriteOwner->sectnum;
    m_body->m_yaw = 0.0f;
    m_body->m_pitch = 0.0f;
    block_t b = MoveBlock();
    b.pending = OWNED_WEAPON;
    r.change(b);
    r.before();
    Read(Block(b).b);
    // The command always reaches the player.
    EXPECT_EQ(m_player->m_cmd.buttons, BLOCK_KEYS);
    EXPECT_EQ(m_player->m_cmd.sideMove, -1.0f);
    EXPECT_EQ(m_player->m_wPendingWeapon, r.weapons ? OWNED_WEAPON : -1);
    if (r.moves) {
      EXPECT_EQ(m_body->GetOrigin().x, b.x);
      EXPECT_EQ(m_body->m_pSpriteOwner->sectnum, 1);
    } else {
      EXPECT_EQ(m_body->GetOrigin().x, origin.x);
      EXPECT_EQ(m_body->m_pSpriteOwner->sectnum, sector);
    }
    if (r.turns) {
      EXPECT_EQ(static_cast<float>(m_body->m_yaw), 1.0f);
      EXPECT_EQ(static_cast<float>(m_body->m_pitch), 4.0f - 6.2831855f);
      EXPECT_LE(static_cast<float>(m_body->m_pitch), pi);
    } else {
      EXPECT_EQ(static_cast<float>(m_body->m_yaw), 0.0f);
    }
    PutBodyBack(origin);
  }
}

// A block that would put the client's body where map units cannot hold it loses its
// position alone: the body stays where it was, the buttons, moves and weapon of the block
// count, and the host's next tic runs on it (an overflow there fails the sanitizers'
// build). A short move and a position at the map's limit are taken.
TEST_F(NetworkInputTest, AFarPositionIsRefusedAndTheRestOfTheBlockCounts) {
  SetMode(INPUT_HOST);
  const float limitXY = qenSkarnObject::MAX_MAP_COORDINATE / 8.0f;
  const float limitZ = qenSkarnObject::MAX_MAP_COORDINATE / 128.0f;
  const struct {
    const char* name;
    std::function<void(block_t&)> place;
    bool taken;
  } rows[] = {
      {"z far up", [](block_t& b) { b.z = 1e30f; }, false},
      {"z far down", [](block_t& b) { b.z = -1e30f; }, false},
      {"z past 32-bit map units up", [](block_t& b) { b.z = 2e7f; }, false},
      {"z past 32-bit map units down", [](block_t& b) { b.z = -2e7f; }, false},
      {"x far east", [](block_t& b) { b.x = 1e12f; }, false},
      {"x far west", [](block_t& b) { b.x = -1e12f; }, false},
      {"y far north", [](block_t& b) { b.y = 1e12f; }, false},
      {"y far south", [](block_t& b) { b.y = -1e12f; }, false},
      {"z just past the limit", [&](block_t& b) { b.z = limitZ * 1.01f; }, false},
      {"a 16-unit move", [](block_t&) {}, true},
      {"x at the limit", [&](block_t& b) { b.x = limitXY; }, true},
      {"y at the limit", [&](block_t& b) { b.y = -limitXY; }, true},
      {"z at the limit", [&](block_t& b) { b.z = -limitZ; }, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const qenVec3 origin = m_body->GetOrigin();
    m_player->m_wPendingWeapon = -1;
    m_body->m_yaw = 0.0f;
    block_t b = MoveBlock();
    b.pending = OWNED_WEAPON;
    r.place(b);
    qenGameTest::Printed().clear();
    ArrivesAtTheHost(msg_t().u8(NETMSG_PLAYER_INPUT).raw(Block(b).b).b);
    EXPECT_EQ(m_player->m_cmd.buttons, BLOCK_KEYS);
    EXPECT_EQ(m_player->m_cmd.forwardMove, 1.0f);
    EXPECT_EQ(m_player->m_wPendingWeapon, OWNED_WEAPON);
    if (r.taken) {
      EXPECT_EQ(m_body->GetOrigin(), qenVec3(b.x, b.y, b.z));
      EXPECT_EQ(m_body->m_pSpriteOwner->sectnum, 1);
      EXPECT_EQ(Warnings().find("beyond the map"), std::string::npos) << Warnings();
    } else {
      EXPECT_EQ(m_body->GetOrigin(), origin);
      EXPECT_EQ(m_body->m_pSpriteOwner->sectnum, 0);
      EXPECT_NE(Warnings().find("qenNetworkMessages::ReadLocalInput: refused a position ("),
                std::string::npos);
      EXPECT_NE(Warnings().find(") beyond the map for player 0 from node 2"), std::string::npos)
          << Warnings();
    }
    // The host's tic on the body, as it stands.
    HostTicOnBody();
    const sprite_s* sprite = m_body->m_pSpriteOwner;
    for (int32_t coordinate : {sprite->x, sprite->y, sprite->z}) {
      EXPECT_LE(std::abs(static_cast<int64_t>(coordinate)), int64_t{1} << 28);
    }
    PutBodyBack(origin);
  }
}

// Input messages of the node's client, cut, grown and with bytes changed (a fixed seed and
// count), reach the host's reader through its network interface between the host's tics:
// whatever the bytes, the body stays within the map's range and the sanitizers' build finds
// nothing.
TEST_F(NetworkInputTest, MutatedInputMessagesKeepTheBodyWithinTheMap) {
  SetMode(INPUT_HOST);
  block_t far = MoveBlock();
  far.z = -1e30f;
  block_t jump = MoveBlock();
  jump.buttons = B(INPUT_ACTION_JUMP) | B(INPUT_ACTION_ATTACK) | B(INPUT_ACTION_USE);
  qenFixture::inputCounts_t counts[2];
  counts[1].user = 1;
  counts[1].held[2] = 3;
  const std::vector<bytes_t> seeds = {
      qenFixture::PlayerInput({MoveBlock()}, {counts[0]}),
      qenFixture::PlayerInput({far}, {counts[0]}),
      qenFixture::PlayerInput({jump, MoveBlock()}, {counts[0], counts[1]}),
      qenFixture::PlayerInput({MoveBlock(), far}),
  };
  const qenVec3 origin = m_body->GetOrigin();
  std::mt19937 rng(125);
  for (int i = 0; i < 4000; i++) {
    bytes_t message = seeds[rng() % seeds.size()];
    qenTest::MutateBytes(message, rng, 1);
    ArrivesAtTheHost(message);
    ASSERT_TRUE(qenSkarnObject::OriginFitsTheMap(m_body->GetOrigin())) << "message " << i;
    if (i % 4 == 3) {
      HostTicOnBody();
    }
    if (i % 64 == 63) {
      // Back on the floor, for the next messages to move.
      PutBodyBack(origin);
    }
  }
}

TEST_F(NetworkInputTest, HostReadsBlocksInTheNodesPlayerOrderAndStopsAtACutBlock) {
  SetMode(INPUT_HOST);
  block_t first = MoveBlock();
  block_t second;
  second.buttons = 0x40;
  second.objectId = -1;
  Read(msg_t().raw(Block(first).b).raw(Block(second).b).b);
  EXPECT_EQ(m_player->m_cmd.buttons, BLOCK_KEYS);
  EXPECT_EQ(PlayerMgr()->GetPlayer(1)->m_cmd.buttons, 0x40u);

  // A block cut inside its analogue values leaves the player's command alone.
  PlayerMgr()->GetPlayer(1)->m_cmd.buttons = 0;
  const bytes_t whole = msg_t().raw(Block(first).b).raw(Block(second).b).b;
  Read(bytes_t(whole.begin(), whole.begin() + 50 + 10));
  EXPECT_EQ(PlayerMgr()->GetPlayer(1)->m_cmd.buttons, 0u);

  // A node list naming a player past the table takes nothing.
  Net().players[4].Append(9);
  m_player->m_cmd.buttons = 0;
  Read(Block(first).b, 4);
  EXPECT_NE(Warnings().find("refused input for player 9 from node 4"), std::string::npos);
  EXPECT_EQ(m_player->m_cmd.buttons, 0u);

  // Non-finite turns and moves are taken as none.
  block_t odd = MoveBlock();
  odd.analogue[0] = std::nanf("");
  odd.analogue[2] = -INFINITY;
  Read(Block(odd).b);
  EXPECT_EQ(m_player->m_cmd.yaw, 0.0f);
  EXPECT_EQ(m_player->m_cmd.forwardMove, 0.0f);
}

TEST_F(NetworkInputTest, ClientInputArrivesOnTheHostThroughTheInterface) {
  SetMode(INPUT_CLIENT);
  inputCommand_s commands[8];
  commands[0].buttons = 0x8;
  SendTic(commands);
  ASSERT_EQ(Net().sent.size(), 1u);
  const bytes_t sent = Net().sent[0].bytes;

  m_player->m_cmd.buttons = 0;
  SetMode(INPUT_HOST);
  qenNetBuffer message;
  message.WriteBytes(sent.data(), sent.size());
  message.SetPosition(1);
  qenNetSkarnInterface game;
  EXPECT_TRUE(game.ReadInput(2, message, sent[0]));
  EXPECT_EQ(m_player->m_cmd.buttons, 0x8u);
}

// A client's presses on the host: the client's messages as its writer makes them reach
// the host's network interface in the order a link gives them, between the host's tics
// (the player's think, then the end of the tic's commands). The client's player stands on
// a floor that use switches round at once, so each switch is one act of a press.
class NetworkPressTest : public NetworkTestOn<qenPlayerTest::PlayerBodyTest> {
 protected:
  static constexpr uint32_t USE = B(INPUT_ACTION_USE);
  static constexpr uint32_t FORWARD = B(INPUT_ACTION_FORWARD);

  void SetUp() override {
    NetworkTestOn::SetUp();
    AddTile(0, 64, 64);
    qenFixtures::BuildSquare(1024, 0, -65536);
    qenSkarnLevel::PrepareLevel();
    // The host's own user plays player 0; node 2's client plays player 1.
    m_player = PlayerMgr()->GetPlayer(1);
    Spawn(0, 512, 512);
    m_player->m_fHorizon = 180.0f;  // looking down: use meets the floor close by
    m_floor = &qenFixtures::AttachXSector(0);
    m_floor->triggerFlags = 1;
    Net().players[2].Append(1);
    SetState(GAMESTATE_PLAYLOOP);
    SetMode(INPUT_HOST);
  }
  // The client's node joins with its player, as the network layer tells the game; then
  // a first message without a press arrives and a tic runs.
  void Join() {
    qenNetSkarnInterface().SendJoinData(2, Net().players[2]);
    Arrives(Sent(0));
    HostTic();
  }
  // The client's message of one tic with these buttons, as its writer sends it.
  static bytes_t Sent(uint32_t buttons) {
    SetMode(INPUT_CLIENT);
    inputCommand_s commands[8];
    commands[0].buttons = buttons;
    Net().sent.clear();
    SendTic(commands);
    SetMode(INPUT_HOST);
    return Net().sent.at(0).bytes;
  }
  static void Arrives(const bytes_t& bytes) { ArrivesAtTheHost(bytes); }
  // One tic of the host; true when the client's use acted in it.
  bool HostTic() {
    const bool before = m_floor->bState;
    m_player->Think();
    PlayTic();
    PlayerMgr()->EndTickCommands();
    return m_floor->bState != before;
  }

  xsector_s* m_floor = nullptr;
};

TEST_F(NetworkPressTest, EachPressActsInExactlyOneHostTic) {
  struct row_t {
    const char* name;
    std::vector<uint32_t> sent;  // the client's buttons, one message a tic
    const char* link;            // a digit: that message arrives; 't': a host tic
    int acts;
    bool counted = true;  // false: a client that sends blocks without press counts
  };
  const row_t rows[] = {
      {"a press alone", {USE}, "0ttt", 1},
      {"a press, then the next tic's block before the host's tic", {USE, 0}, "01ttt", 1},
      {"a press, then a held key's block", {USE, FORWARD}, "01ttt", 1},
      {"a press, then two blocks", {USE, 0, 0}, "012ttt", 1},
      {"a press held on, then let go", {USE | FORWARD, FORWARD, 0}, "0t1t2t", 1},
      {"two presses a tic apart", {USE, 0, USE}, "0t1t2tt", 2},
      {"no press", {0, FORWARD, 0}, "0t12tt", 0},
      // What the link does to datagrams.
      {"a press whose datagram is lost", {USE, 0}, "1ttt", 1},
      {"a press whose datagram comes again after a tic", {USE, 0}, "0t01tt", 1},
      {"a press overtaken by the next block", {USE, 0}, "10ttt", 1},
      {"two presses in blocks before one tic", {USE, 0, USE}, "012tttt", 2},
      {"two presses whose datagrams are both lost", {USE, USE, 0}, "2tttt", 2},
      // Without counts a block brings its own press alone.
      {"without counts: a press, then the next block", {USE, 0}, "01ttt", 1, false},
      {"without counts: a press whose datagram is lost", {USE, 0}, "1ttt", 0, false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    Join();
    std::vector<bytes_t> messages;
    for (uint32_t buttons : r.sent) {
      messages.push_back(Sent(buttons));
      if (!r.counted) {
        messages.back().resize(1 + INPUT_BLOCK_SIZE);
      }
    }
    int acts = 0;
    uint32_t held = 0;
    for (const char* step = r.link; *step != '\0'; step++) {
      if (*step == 't') {
        acts += HostTic() ? 1 : 0;
      } else {
        const size_t i = static_cast<size_t>(*step - '0');
        Arrives(messages.at(i));
        held = r.sent[i] & ~USE;
      }
    }
    EXPECT_EQ(acts, r.acts);
    // The held keys of the last block stand; no press is left over.
    EXPECT_EQ(m_player->m_cmd.buttons, held);
  }
}

// A client's clicks of a held action on the host: the client's key events go through its
// own input path (the manager's input routing, the engine's action update, the command
// sampling and the real sender) into its messages; they reach the host's network
// interface in the order a link gives them, between the host's tics. The client's player
// holds a gun that spends a round on each shot and stands on the floor, where a jump plays
// its sound.
class NetworkHeldPressTest : public NetworkPressTest {
 protected:
  static constexpr int32_t KEY = 'k';
  static constexpr int32_t CHANGE_KEY = 'c';
  static constexpr int JUMP_SOUND = 700;
  static constexpr int32_t ROUNDS = 40;

  void SetUp() override {
    NetworkPressTest::SetUp();
    using namespace qenWeaponTest;
    qenSkarnQAV::ClearCacheForTests();
    MakeQAV(10, 2, 4, 8);   // at rest
    MakeQAV(20, 3, 4, 12);  // a shot: six tics
    FakeClasses().clear();
    fakeClass_t gun = FullClass();
    gun.onHook = [](qenSkarnWeaponObject& weapon, int32_t hook) {
      if (hook == qenSkarnScriptObjectWeapon::HOOK_ONIDLE ||
          hook == qenSkarnScriptObjectWeapon::HOOK_ONRAISE) {
        weapon.PlayQAV(10);
      } else if (hook == qenSkarnScriptObjectWeapon::HOOK_ONBEGINFIRE) {
        weapon.PlayQAV(20);
        weapon.Owner()->ConsumeAmmo(1);
      }
    };
    FakeClasses()["Gun"] = gun;
    m_previousFactory = WeaponScriptFactory();
    WeaponScriptFactory() = [](qenSkarnWeaponObject* w) -> qenSkarnScriptObjectWeapon* {
      return new FakeWeaponScript(w);
    };
    WriteDef("defs/weapons.txt",
             "Ammo 0 { max 50 }\nWeapon 0 { defaultWeapon 1 owned 1 initialQAV 10 ammo 0 scriptClass Gun }\n"
             "Weapon 1 { owned 1 initialQAV 10 scriptClass Gun }\n");
    AmmoInfo().OnGameStart();
    WeaponInfo().OnGameStart();
    for (uint32_t i = 0; i < m_player->m_nWeapons.Length(); i++) {
      m_player->m_nWeapons[i].Init(m_player);
    }
    // The client's sampled commands go out through the real sender.
    PlayerFlowHooks().takeInput = DefaultPlayerFlowHooks().takeInput;
  }
  void TearDown() override {
    ResetPlayerMgr();
    WeaponScriptFactory() = m_previousFactory;
    AmmoInfo().Clear();
    WeaponInfo().Clear();
    qenSkarnQAV::ClearCacheForTests();
    NetworkPressTest::TearDown();
  }

  // One tic of the client: its key events ('d' down, 'u' up; 'D' and 'U' for the change
  // key) for the key, the action update, the commands sampled and sent, and the tic's end
  // of its own commands.
  bytes_t ClientTic(const std::string& events) {
    for (char e : events) {
      const bool down = e == 'd' || e == 'D';
      PlayerMgr()->OnInputEvent(
          Event(down ? IE_KEY_DOWN : IE_KEY_UP, 0, {e == 'd' || e == 'u' ? KEY : CHANGE_KEY}));
    }
    SetMode(INPUT_CLIENT);
    ++qenPlayerTest::TestTic();
    Action_Update();
    Net().sent.clear();
    // The client's blocks name the client's player's body: its user plays the player for
    // the sampling, whose command on the host's side stays as it was.
    const uint32_t local = static_cast<uint32_t>(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum);
    const inputCommand_s hostCommand = m_player->m_cmd;
    PlayerMgr()->SetClientPlayerID(0, static_cast<uint32_t>(m_player->m_nPlayerNum));
    PlayerMgr()->BuildLocalCommands();
    NetworkMessages().SendLocalInput();  // no tic runs between
    PlayerMgr()->SetClientPlayerID(0, local);
    if (PlayerMgr()->GetLocalPlayer(0) != m_player) {
      m_player->m_cmd = hostCommand;
    }
    PlayerMgr()->LocalCommand(0).buttons = 0;
    SetMode(INPUT_HOST);
    return Net().sent.at(0).bytes;
  }
  // What the host's tics showed of the action.
  struct seen_t {
    int presses = 0;  // tics that had it after one that had not
    int down = 0;     // tics that had it
    int shots = 0;    // rounds spent
    int jumps = 0;    // jump sounds played
  };
  // One host tic; the action as the tic read it goes into `seen`.
  void HostTicSeeing(uint32_t action, seen_t& seen) {
    const bool down = (m_player->m_cmd.buttons & action) != 0;
    seen.presses += down && !m_wasDown ? 1 : 0;
    seen.down += down ? 1 : 0;
    m_wasDown = down;
    const int32_t rounds = m_player->m_ammo[0];
    qenGameTest::HookCalls().clear();
    HostTic();
    seen.shots += rounds - m_player->m_ammo[0];
    for (const qenGameTest::hookCall_t& call : qenGameTest::HookCalls()) {
      seen.jumps += call.what == "sound" && call.value == JUMP_SOUND ? 1 : 0;
    }
  }
  // The link's steps: a letter, that message arrives (A first); '.', a host tic; '_', forty
  // host tics. The action as the host's tics read it goes into `seen`.
  void PlayLink(const char* link, const std::vector<bytes_t>& messages, uint32_t action, seen_t& seen) {
    for (const char* step = link; *step != '\0'; step++) {
      if (*step == '.' || *step == '_') {
        for (int tic = 0; tic < (*step == '.' ? 1 : 40); tic++) {
          HostTicSeeing(action, seen);
        }
      } else {
        Arrives(messages.at(static_cast<size_t>(*step - 'A')));
      }
    }
  }
  // The node joins, a first message without a press arrives (a tic of the client's, or the
  // one given), and the host's tics run until the gun is up, the body on the floor and the
  // shots and jumps of a row before are over.
  // A message given was made before: the blocks alone of it (a client of an earlier
  // version, whose weapon steps by its blocks) stand for the tics that came before it.
  void JoinAndSettle(const bytes_t& first = {}) {
    qenNetSkarnInterface().SendJoinData(2, Net().players[2]);
    m_player->m_ammo[0] = ROUNDS;
    const bytes_t blocks =
        first.empty() ? bytes_t() : bytes_t(first.begin(), first.begin() + 1 + INPUT_BLOCK_SIZE);
    for (int tic = 0; tic < 60; tic++) {
      Arrives(first.empty() ? ClientTic("") : blocks);
      HostTic();
    }
    if (!first.empty()) {
      Arrives(first);
      for (int tic = 0; tic < 60; tic++) {
        HostTic();
      }
    }
    m_wasDown = false;
  }

  // The first gun in hand again, nothing pending, as the fixture began.
  void RearmAtRest() {
    m_player->m_wCurrentWeapon = 0;
    m_player->m_wPendingWeapon = -1;
    for (uint32_t i = 0; i < m_player->m_nWeapons.Length(); i++) {
      m_player->m_nWeapons[i].Init(m_player);
    }
  }

  // The tics of a message of one block: where its first tic's number stands, and the
  // message with its tics numbered to end at `newest`, as a client that counts as it likes
  // sends them.
  static constexpr size_t FIRST_TIC_AT = 1 + INPUT_BLOCK_SIZE + 2 + INPUT_LOAD_SIZE + INPUT_HELD_PRESS_ENTRY_SIZE;
  static uint32_t NewestTic(const bytes_t& message) {
    return LoadBE32(&message.at(FIRST_TIC_AT)) + message.at(FIRST_TIC_AT + 4) - 1;
  }
  static bytes_t Renumbered(bytes_t message, uint32_t newest) {
    const uint32_t first = newest - message.at(FIRST_TIC_AT + 4) + 1;
    for (size_t k = 0; k < 4; k++) {
      message.at(FIRST_TIC_AT + k) = static_cast<uint8_t>(first >> (24 - 8 * k));
    }
    return message;
  }
  // A block naming the client's body where the host has it.
  qenFixture::inputBlock_t BodyBlock(uint32_t buttons) const {
    qenFixture::inputBlock_t block;
    block.buttons = buttons;
    block.objectId = m_player->m_pObject->m_netID;
    block.forcedMoves = m_player->m_wTeleportCount;
    const qenVec3 origin = m_player->m_pObject->GetOrigin();
    block.x = origin.x;
    block.y = origin.y;
    block.z = origin.z;
    block.sector = m_player->m_pObject->m_pSpriteOwner->sectnum;
    return block;
  }
  // One host tic with rounds enough; the rounds it spent.
  int32_t HostTicShots() {
    m_player->m_ammo[0] = ROUNDS;
    HostTic();
    return ROUNDS - m_player->m_ammo[0];
  }

  bool m_wasDown = false;
  qenSkarnWeaponScriptFactoryFn_t m_previousFactory = nullptr;
};

TEST_F(NetworkHeldPressTest, EachClickOfAttackOrJumpActsInOneHostTicAndAHeldOneActsHeld) {
  struct row_t {
    const char* name;
    std::vector<std::string> client;  // key events of each client tic ('d' down, 'u' up)
    const char* link;                 // a letter: that tic's message arrives (A first); '.': a host tic;
                                      // '_': forty host tics
    int presses, down, shots, jumps;
    bool counted = true;  // false: a client that sends blocks without press counts
    // Client tics whose body was in the air as they began, as a real client's is after a
    // jump (this fixture's client body stays on the floor).
    std::set<size_t> airborne = {};
  };
  const std::vector<std::string> held = {"d", "", "", "", "", "", "", "", "", "", "", "", "", "u", ""};
  const row_t rows[] = {
      {"a press alone", {"d", "u"}, "A.B._", 1, 1, 1, 1},
      {"a press whose release arrives before the host's tic", {"d", "u"}, "AB._", 1, 1, 1, 1},
      {"a press and release inside one tic of the client", {"du", ""}, "AB._", 1, 1, 1, 1},
      {"a press whose datagram is lost", {"d", "u"}, "B._", 1, 1, 1, 1},
      {"a press overtaken by its release", {"d", "u", ""}, "BAC._", 1, 1, 1, 1},
      // A block that comes again stands as the latest until the next: a tic more held.
      {"a press whose datagram comes again after its release", {"d", "u"}, "A.BA.B_", 1, 2, 1, 1},
      {"a button held over many blocks", held, "A.B.C.D.E.F.G.H.I.J.K.L.M.N.O._", 1, 13, 3, 1},
      {"no press", {"", "", ""}, "A.B.C._", 0, 0, 0, 0},
      // A second press waits for a released tic, as the client's own tics had one. The
      // client's blocks here keep its body on the floor (its own world does not move it),
      // and the host's body stays where they put it: the second click jumps again.
      {"two clicks before one host tic", {"du", "", "du", ""}, "ABCD._", 2, 2, 1, 2},
      // The client's body is in the air two tics after a jump, as its tics say: the second
      // jumps nowhere.
      {"two clicks whose datagrams are both lost", {"du", "", "du", ""}, "D._", 2, 2, 1, 1, true, {1, 2, 3}},
      {"let go and pressed again between two host tics",
       {"d", "", "u", "d", "", "u"},
       "A.B.CD.E.F._",
       2,
       3,
       1,
       2},
      {"let go and clicked between two host tics", {"d", "", "u", "du", ""}, "A.B.CDE._", 2, 3, 1, 2},
      // Without counts a block brings its own press alone.
      {"without counts: a press whose release arrives first", {"d", "u"}, "AB._", 1, 1, 1, 1, false},
      {"without counts: a press whose datagram is lost", {"d", "u"}, "B._", 0, 0, 0, 0, false},
  };
  for (const auto& [binding, action] :
       {std::pair{"attack", B(INPUT_ACTION_ATTACK)}, std::pair{"jump", B(INPUT_ACTION_JUMP)}}) {
    Key_Bind(KEY, binding, 0);
    for (const row_t& r : rows) {
      SCOPED_TRACE(std::string(binding) + ": " + r.name);
      JoinAndSettle();
      std::vector<bytes_t> messages;
      for (const std::string& events : r.client) {
        messages.push_back(ClientTic(events));
        if (!r.counted) {
          messages.back().resize(1 + INPUT_BLOCK_SIZE);
        }
      }
      for (bytes_t& message : messages) {
        if (message.size() <= FIRST_TIC_AT + 4) {
          continue;  // blocks alone
        }
        const uint32_t first = LoadBE32(&message.at(FIRST_TIC_AT));
        for (size_t slot = 0; slot < message.at(FIRST_TIC_AT + 4); slot++) {
          if (r.airborne.count(first + slot - NewestTic(messages.front())) != 0) {
            message.at(FIRST_TIC_AT + 5 + slot * INPUT_RECORD_TIC_SIZE + 8) &= 0xfe;
          }
        }
      }
      seen_t seen;
      PlayLink(r.link, messages, action, seen);
      EXPECT_EQ(seen.presses, r.presses);
      EXPECT_EQ(seen.down, r.down);
      if (action == B(INPUT_ACTION_ATTACK)) {
        EXPECT_EQ(seen.shots, r.shots);
      } else {
        EXPECT_EQ(seen.jumps, r.jumps);
      }
      EXPECT_EQ(m_player->m_cmd.buttons & action, 0u) << "nothing stands or waits";
    }
    Key_Unbind(KEY, binding, 0);
  }
}

// A client whose click spends its last round puts another weapon in hand in its next tic;
// on the host the click acts first, even when the change's block arrives before the host's
// tic or the click's datagram is lost: the shot, then the change.
TEST_F(NetworkHeldPressTest, AClickActsBeforeTheWeaponChangeThatFollowsIt) {
  // The client's message of a tic: its body where the host has it, the buttons, the weapon
  // it asks for and its count of attack presses.
  auto input = [this](uint32_t buttons, int16_t pending, uint8_t attacks) {
    qenFixture::inputBlock_t block = BodyBlock(buttons);
    block.pending = pending;
    qenFixture::inputCounts_t counts;
    counts.held[0] = attacks;
    return qenFixture::PlayerInput({block}, {counts});
  };
  for (const char* link : {"AB.C_", "B.C_"}) {
    SCOPED_TRACE(link);
    JoinAndSettle(input(0, 0, 0));
    ASSERT_EQ(m_player->m_wCurrentWeapon, 0);
    m_player->m_ammo[0] = 1;
    const std::vector<bytes_t> messages = {input(B(INPUT_ACTION_ATTACK), -1, 1), input(0, 1, 1),
                                           input(0, 1, 1)};
    seen_t seen;
    PlayLink(link, messages, B(INPUT_ACTION_ATTACK), seen);
    EXPECT_EQ(seen.shots, 1);
    EXPECT_EQ(m_player->m_wCurrentWeapon, 1) << "the change follows";
  }
}

// A click and a weapon change in one tic of the client (a mouse-wheel flick with the click,
// or a key bound to a weapon's number): the client's own tic takes the change first, and
// its pending weapon lowers the idle gun with no shot. The host fires nothing either,
// whether the next tic's block, which brings the weapon the client chose, arrives before
// the host's tic or after it; the change follows on both sides.
TEST_F(NetworkHeldPressTest, AClickAndAWeaponChangeInOneClientTicFireNothingOnEitherSide) {
  struct row_t {
    const char* name;
    const char* change;  // the change key's binding
    const char* link;    // as in the held-press table
  };
  const row_t rows[] = {
      {"a weapon key, both blocks before one host tic", "+weapprev", "AB._"},
      {"a weapon key, a host tic between the blocks", "+weapnext", "A.B._"},
      {"a weapon key whose block is lost", "+weapprev", "B._"},
      {"a weapon's number, both blocks before one host tic", "weapon 1", "AB._"},
      {"a weapon's number, a host tic between the blocks", "weapon 1", "A.B._"},
  };
  Key_Bind(KEY, "attack", 0);
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    Key_Bind(CHANGE_KEY, r.change, 0);
    JoinAndSettle();
    // The client's own game: its player is the local user's, its tics read what it sent.
    PlayerMgr()->SetClientPlayerID(0, 1);
    const bytes_t first = ClientTic("");
    std::vector<bytes_t> messages;
    const int32_t rounds = m_player->m_ammo[0];
    for (int tic = 0; tic < 40; tic++) {
      const bytes_t sent = ClientTic(tic == 0 ? "dDuU" : "");
      if (tic < 2) {
        messages.push_back(sent);
      }
      SetMode(INPUT_CLIENT);
      m_player->Think();
      PlayTic();
      PlayerMgr()->EndTickCommands();
      SetMode(INPUT_HOST);
    }
    EXPECT_EQ(m_player->m_ammo[0], rounds) << "the client fired";
    EXPECT_EQ(m_player->m_wCurrentWeapon, 1) << "the client's change";

    // The host from the same start.
    PlayerMgr()->SetClientPlayerID(0, 0);
    RearmAtRest();
    JoinAndSettle(first);
    seen_t seen;
    PlayLink(r.link, messages, B(INPUT_ACTION_ATTACK), seen);
    EXPECT_EQ(seen.shots, 0);
    EXPECT_EQ(m_player->m_wCurrentWeapon, 1) << "the change follows";
    RearmAtRest();
    Key_Unbind(CHANGE_KEY, r.change, 0);
  }
  Key_Unbind(KEY, "attack", 0);
}

// The host plays a client's tics in the client's order, each once, whatever the link does:
// a click of fire or alternate fire with a weapon change made by a key, a weapon's number
// or the gun itself (its last round spent), in the click's tic, a tic before or after, or
// while fire is held. The client's own game plays each row through its real input path and
// records its messages; the host then takes them in order, with one lost, overtaken or
// repeated, all bunched before one tic, or in stalls of twelve tics. After every delivery
// the host has spent the rounds the client spent and holds the weapon the client holds.
TEST_F(NetworkHeldPressTest, TheHostSpendsWhatTheClientSpentInItsOrderWhateverTheLinkDoes) {
  struct row_t {
    std::string name;
    const char* fire;    // the key's binding
    const char* change;  // the change key's
    int32_t rounds;
    std::vector<std::string> client;  // key events of each client tic, as in the held-press table
    bool silences = false;            // also delivered with the client silent at each tic of a shot
  };
  std::vector<row_t> rows = {
      {"a click with a weapon key in its tic", "attack", "+weapprev", ROUNDS, {"", "dDuU"}},
      {"a weapon key a tic after the click", "attack", "+weapprev", ROUNDS, {"", "du", "DU"}},
      {"a weapon key a tic before the click", "attack", "+weapnext", ROUNDS, {"", "DU", "du"}},
      {"a click held two tics, a weapon key inside it", "attack", "+weapnext", ROUNDS, {"", "d", "DU", "u"}},
      {"a weapon's number in the click's tic", "attack", "weapon 1", ROUNDS, {"", "dDuU"}},
      {"a weapon's number a tic before the click", "attack", "weapon 1", ROUNDS, {"", "DU", "du"}},
      {"a weapon's number a tic after the click", "attack", "weapon 1", ROUNDS, {"", "du", "DU"}},
      {"the last round, a click of no length", "attack", "+weapprev", 1, {"", "du"}},
      {"the last round, a click held a tic", "attack", "+weapprev", 1, {"", "d", "u"}},
      {"the last round, a click held two tics", "attack", "+weapprev", 1, {"", "d", "", "u"}},
      {"alternate fire with a weapon key in its tic", "altattack", "+weapnext", ROUNDS, {"", "dDuU"}},
      {"alternate fire, a weapon key a tic after", "altattack", "+weapnext", ROUNDS, {"", "du", "DU"}},
      {"two clicks eight tics apart",
       "attack",
       "+weapprev",
       ROUNDS,
       {"", "du", "", "", "", "", "", "", "", "du"}},
  };
  // Fire held over several shots, the client's tics stopping at each tic of the first.
  row_t firing{"fire held twenty tics", "attack", "+weapnext", ROUNDS, {"", "d"}, true};
  firing.client.insert(firing.client.end(), 18, "");
  firing.client.push_back("u");
  rows.push_back(firing);
  // Fire held over a weapon key, the key at each tic of a shot.
  for (int phase = 1; phase <= 6; phase++) {
    row_t held{"fire held, a weapon key after " + std::to_string(phase) + " tics",
               "attack",
               "+weapnext",
               ROUNDS,
               {"", "d"}};
    for (int tic = 1; tic < 10; tic++) {
      held.client.push_back(tic == phase ? "DU" : "");
    }
    held.client.push_back("u");
    rows.push_back(held);
  }
  // The gun puts itself away once its last round is gone; alternate fire spends a round too.
  qenWeaponTest::fakeClass_t& gun = qenWeaponTest::FakeClasses()["Gun"];
  const auto shoot = gun.onHook;
  gun.onHook = [shoot](qenSkarnWeaponObject& weapon, int32_t hook) {
    if (hook == qenSkarnScriptObjectWeapon::HOOK_ONBEGINALTFIRE) {
      weapon.PlayQAV(20);
      weapon.Owner()->ConsumeAmmo(1);
    } else if (hook == qenSkarnScriptObjectWeapon::HOOK_ONPOSTANIM && weapon.GetSlot() == 0 &&
               weapon.Owner()->m_ammo[0] == 0 && weapon.Owner()->m_wPendingWeapon < 0) {
      weapon.Owner()->FallbackWeapon();
    }
    shoot(weapon, hook);
  };
  constexpr int TAIL = 40;  // quiet tics after a row's events
  constexpr int HOST_TIC = -1;
  for (const row_t& r : rows) {
    Key_Bind(KEY, r.fire, 0);
    Key_Bind(CHANGE_KEY, r.change, 0);
    JoinAndSettle();
    // The client's own game.
    PlayerMgr()->SetClientPlayerID(0, 1);
    const bytes_t first = ClientTic("");
    m_player->m_ammo[0] = r.rounds;
    std::vector<bytes_t> messages;
    for (size_t tic = 0; tic < r.client.size() + TAIL; tic++) {
      messages.push_back(ClientTic(tic < r.client.size() ? r.client[tic] : ""));
      SetMode(INPUT_CLIENT);
      m_player->Think();
      PlayTic();
      PlayerMgr()->EndTickCommands();
      SetMode(INPUT_HOST);
    }
    const int32_t spent = r.rounds - m_player->m_ammo[0];
    const int16_t weapon = m_player->m_wCurrentWeapon;
    PlayerMgr()->SetClientPlayerID(0, 0);
    if (r.name.find("last round") != std::string::npos) {
      EXPECT_EQ(weapon, 1) << r.name << ": the client's gun put itself away";
    }

    // The deliveries: a message's index, or a host tic.
    const int count = static_cast<int>(messages.size());
    const int window = static_cast<int>(r.client.size());
    std::vector<std::pair<std::string, std::vector<int>>> deliveries;
    auto inOrder = [&](int from, std::vector<int> steps) {
      for (int i = from; i < count; i++) {
        steps.push_back(i);
        steps.push_back(HOST_TIC);
      }
      return steps;
    };
    deliveries.emplace_back("in order", inOrder(0, {}));
    std::vector<int> bunched, stalled;
    for (int i = 0; i < window; i++) {
      bunched.push_back(i);
    }
    bunched.push_back(HOST_TIC);
    deliveries.emplace_back("bunched", inOrder(window, bunched));
    for (int i = 0; i < count; i++) {
      stalled.push_back(i);
      if (i % 12 == 11 || i == count - 1) {
        stalled.push_back(HOST_TIC);
      }
    }
    deliveries.emplace_back("stalls of twelve tics", stalled);
    // A stall's messages arriving together, newest first or shuffled, before one host tic or
    // across two.
    auto burst = [&](std::vector<int> order, size_t split) {
      std::vector<int> steps;
      for (size_t k = 0; k < order.size(); k++) {
        if (k == split) {
          steps.push_back(HOST_TIC);
        }
        steps.push_back(order[k]);
      }
      steps.push_back(HOST_TIC);
      return inOrder(static_cast<int>(order.size()), steps);
    };
    auto newestFirst = [](int length) {
      std::vector<int> order;
      for (int i = length - 1; i >= 0; i--) {
        order.push_back(i);
      }
      return order;
    };
    deliveries.emplace_back("a burst of 16 newest first", burst(newestFirst(16), 16));
    deliveries.emplace_back("a burst of 24 newest first", burst(newestFirst(24), 24));
    deliveries.emplace_back("a burst of 16 newest first across two host tics", burst(newestFirst(16), 8));
    for (unsigned seed : {1u, 2u, 3u}) {
      std::vector<int> order = newestFirst(24);
      std::shuffle(order.begin(), order.end(), std::mt19937(seed));
      deliveries.emplace_back("a burst of 24 in order " + std::to_string(seed), burst(order, 24));
      deliveries.emplace_back("a burst of 24 in order " + std::to_string(seed) + " across two host tics",
                              burst(order, 12));
    }
    // The client's process stops for a while: nothing comes, then its tics go on.
    for (int silence : {40, 90, 300}) {
      for (int k = 1; r.silences && k <= 6; k++) {
        std::vector<int> steps;
        for (int i = 0; i < count; i++) {
          steps.insert(steps.end(), {i, HOST_TIC});
          if (i == k) {
            steps.insert(steps.end(), static_cast<size_t>(silence), HOST_TIC);
          }
        }
        deliveries.emplace_back(
            "silent " + std::to_string(silence) + " host tics after message " + std::to_string(k), steps);
      }
    }
    for (int k = 0; k < window; k++) {
      std::vector<int> lost, overtaken, repeated;
      for (int i = 0; i < count; i++) {
        if (i != k) {
          lost.insert(lost.end(), {i, HOST_TIC});
        }
        if (i == k) {
          overtaken.insert(overtaken.end(), {k + 1, HOST_TIC, k, HOST_TIC});
        } else if (i != k + 1) {
          overtaken.insert(overtaken.end(), {i, HOST_TIC});
        }
        repeated.insert(repeated.end(), {i, HOST_TIC});
        if (i == k + 1) {
          repeated.insert(repeated.end(), {k, HOST_TIC});
        }
      }
      deliveries.emplace_back("message " + std::to_string(k) + " lost", lost);
      deliveries.emplace_back("message " + std::to_string(k) + " overtaken", overtaken);
      deliveries.emplace_back("message " + std::to_string(k) + " repeated", repeated);
    }

    for (const auto& [how, steps] : deliveries) {
      SCOPED_TRACE(r.name + ", " + how);
      RearmAtRest();
      JoinAndSettle(first);
      m_player->m_ammo[0] = r.rounds;
      for (int step : steps) {
        if (step == HOST_TIC) {
          HostTic();
        } else {
          Arrives(messages.at(static_cast<size_t>(step)));
        }
      }
      EXPECT_EQ(r.rounds - m_player->m_ammo[0], spent) << "rounds spent";
      EXPECT_EQ(m_player->m_wCurrentWeapon, weapon) << "weapon in hand";
      EXPECT_EQ(m_player->m_wPendingWeapon, -1);
    }
    RearmAtRest();
    Key_Unbind(CHANGE_KEY, r.change, 0);
    Key_Unbind(KEY, r.fire, 0);
  }
  gun.onHook = shoot;
}

// The host takes from a client's message only a weapon the player owns, whatever the
// message's form, whether the client names it as chosen or as in hand; and a message that
// says more tics than it has slots is read as blocks alone.
TEST_F(NetworkHeldPressTest, AClientsMessageOfAnyFormTakesNoWeaponThePlayerDoesNotOwn) {
  const struct {
    const char* name;
    bool inHand;  // the client names the weapon as in hand, not as chosen
  } claims[] = {{"chosen", false}, {"in hand", true}};
  const char* const forms[] = {"tics", "held counts", "impulse counts", "blocks alone"};
  for (const auto& claim : claims) {
    for (const std::string form : forms) {
      SCOPED_TRACE(form + ", " + claim.name);
      JoinAndSettle();
      m_player->m_nWeapons[1].m_bOwned = false;
      bytes_t message;
      if (form == "tics") {
        (claim.inHand ? m_player->m_wCurrentWeapon : m_player->m_wPendingWeapon) = 1;
        message = ClientTic("");
        m_player->m_wCurrentWeapon = 0;
        m_player->m_wPendingWeapon = -1;
      } else {
        qenFixture::inputBlock_t block = BodyBlock(0);
        (claim.inHand ? block.current : block.pending) = 1;
        message = form == "blocks alone" ? qenFixture::PlayerInput({block})
                                         : qenFixture::PlayerInput({block}, {qenFixture::inputCounts_t()},
                                                                   form == "held counts");
      }
      Arrives(message);
      for (int tic = 0; tic < 60; tic++) {
        HostTic();
      }
      EXPECT_EQ(m_player->m_wCurrentWeapon, 0);
      EXPECT_EQ(m_player->m_wPendingWeapon, -1);
      m_player->m_nWeapons[1].m_bOwned = true;
      RearmAtRest();
    }
  }

  JoinAndSettle();
  bytes_t overfull = ClientTic("");
  ASSERT_EQ(overfull.at(1 + INPUT_BLOCK_SIZE), INPUT_RECORD_TAG);
  overfull.at(FIRST_TIC_AT + 4) = INPUT_TICS_SENT + 1;
  Arrives(overfull);
  HostTic();
  EXPECT_FALSE(m_player->PlaysClientTics()) << "read as a client without tics";
}

// A client that claims more tics than time gives it: eight new tics in every message,
// eight messages in every host tic, or tic numbers that leap far ahead and back. With fire
// held over 600 host tics the host fires no more for it than for a client that held fire
// as many tics as the host's tics and the catch-up allow, and once the client sends as it
// should, its click fires again.
TEST_F(NetworkHeldPressTest, AClientFiresNoFasterThanTheHostsClockWhateverTicsItClaims) {
  Key_Bind(KEY, "attack", 0);
  const struct {
    const char* name;
    int perHostTic;  // messages in each host tic
    uint32_t step;   // new tics in each message
    bool leaps;      // every other message far ahead
    bool uncounted = false;  // every other message a block without counts, which ends the tics
    bool behaves = true;     // then the client's own messages: a click acts once
  } rows[] = {
      {"eight new tics in every message", 1, 8, false},
      {"eight messages a host tic", 8, 1, false},
      {"tic numbers far ahead and then back", 1, 1, true},
      // Each begins the client's tics afresh: none refills what the host's time allows.
      {"tic numbers far back in every message", 1, 0u - 4096u, false, false, false},
      {"tic numbers across their wrap in every message", 1, 0x80000000u, false, false, false},
      {"every other message without counts", 1, 8, false, true},
  };
  constexpr int TICS = 600;
  // What fire held over the allowed tics spends: a tic a message, a message a host tic.
  JoinAndSettle();
  int32_t allowed = 0;
  for (int tic = 0; tic < TICS + qenSkarnPlayer::CLIENT_TIC_CATCH_UP; tic++) {
    Arrives(ClientTic(tic == 0 ? "d" : ""));
    allowed += HostTicShots();
  }
  Arrives(ClientTic("u"));
  RearmAtRest();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    JoinAndSettle();
    // A real message whose eight tics all hold fire, sent again under other numbers.
    ClientTic("d");
    for (uint32_t t = 1; t < INPUT_TICS_SENT; t++) {
      ClientTic("");
    }
    const bytes_t held = ClientTic("");
    uint32_t newest = NewestTic(held);
    int32_t shots = 0;
    for (int tic = 0; tic < TICS; tic++) {
      for (int m = 0; m < r.perHostTic; m++) {
        newest += r.step;
        bytes_t message = Renumbered(held, r.leaps && tic % 2 == 1 ? newest + (1u << 30) : newest);
        if (r.uncounted && tic % 2 == 1) {
          message.resize(1 + INPUT_BLOCK_SIZE);
        }
        Arrives(message);
      }
      shots += HostTicShots();
    }
    EXPECT_LE(shots, allowed + 1);
    EXPECT_GT(shots, 0);
    // The client behaves: it lets go, then clicks. (Numbered on from far back, its repeats
    // would bring the tics before it let go, which fire as they did on the client.)
    if (!r.behaves) {
      RearmAtRest();
      continue;
    }
    shots = 0;
    for (const char* events : {"u", "", "", "", "", "", "", "", "", "", "", "", "du"}) {
      Arrives(ClientTic(events));
      shots += HostTicShots();
    }
    for (int tic = 0; tic < 20; tic++) {
      Arrives(ClientTic(""));
      shots += HostTicShots();
    }
    EXPECT_EQ(shots, 1) << "the click after";
    RearmAtRest();
  }
  Key_Unbind(KEY, "attack", 0);
}

// The host's own stall at the end of a hold of the link: the link held a second of the
// client's messages, a click of fire among them, and the host's process stood still for
// the hold's last 0.4 s. The link lets go just before the host goes on, so the host's
// first frame runs 16 tics (the most a late frame runs) after one read of the wire that
// finds only the later half of the backlog; the earlier half comes with the next frame's
// read. Nothing is passed over: the click fires once and no tic is logged as never come.
TEST_F(NetworkHeldPressTest, TicsThatComeJustAfterTheHostsOwnStallStillPlay) {
  Key_Bind(KEY, "attack", 0);
  hostFrames_t frames([this] { HostTic(); });
  constexpr int HOLD = 60;       // the link's hold, in the client's tics
  constexpr int STALL = 24;      // the host's stall at its end
  constexpr int LATE_TICS = 16;  // the frame after the stall
  constexpr int CLICK = 20;      // in the earlier half of the backlog only
  JoinAndSettle();
  m_player->m_ammo[0] = ROUNDS;
  std::vector<bytes_t> sent;
  for (int tic = 0; tic < HOLD + 60; tic++) {
    sent.push_back(ClientTic(tic == CLICK ? "du" : ""));
  }
  for (int frame = 0; frame < HOLD - STALL; frame++) {
    frames.Frame(1);
  }
  std::vector<bytes_t> earlier(sent.begin(), sent.begin() + HOLD / 2);
  std::vector<bytes_t> later(sent.begin() + HOLD / 2, sent.begin() + HOLD);
  std::shuffle(earlier.begin(), earlier.end(), std::mt19937(1));
  std::shuffle(later.begin(), later.end(), std::mt19937(2));
  frames.Frame(LATE_TICS, later);
  frames.Frame(1, earlier);
  for (int tic = HOLD; tic < HOLD + 60; tic++) {
    frames.Frame(1, {sent[static_cast<size_t>(tic)]});
  }
  EXPECT_EQ(ROUNDS - m_player->m_ammo[0], 1) << "the click";
  EXPECT_EQ(Warnings().find("never came"), std::string::npos) << Warnings();
  Key_Unbind(KEY, "attack", 0);
}

// A tic whose eight datagrams are all lost, on hosts whose frames run one tic, four (a
// slow host) or sixteen after each read of the wire; the client, at its own full rate, has
// as many messages in each read. Messages 10 to 19 are lost, so tics 10 to 12 are in none
// of the others. Nothing waits for them: they are bridged or passed over when due, and
// logged once as never come when the read that brings message 20 shows that no later
// message can bring them. The click after the gap fires, also when the client falls
// silent after that read.
TEST_F(NetworkHeldPressTest, ALostTicIsPassedOverAtOnceAndLoggedOnce) {
  Key_Bind(KEY, "attack", 0);
  const struct {
    int32_t ticsAFrame;
    bool silent;  // nothing comes after the read that brings message 20
  } rows[] = {{1, false}, {4, false}, {16, false}, {1, true}, {4, true}, {16, true}};
  constexpr int MESSAGES = 64;
  constexpr int CLICK = 18;  // a tic that message 20 brings
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.ticsAFrame) + " tics a frame" + (r.silent ? ", then silent" : ""));
    JoinAndSettle();
    qenGameTest::Printed().clear();
    m_player->m_ammo[0] = ROUNDS;
    std::vector<bytes_t> sent;
    for (int tic = 0; tic < MESSAGES; tic++) {
      sent.push_back(ClientTic(tic == CLICK ? "du" : ""));
    }
    int hostTic = 0;
    int firedAt = -1;
    hostFrames_t frames([&] {
      HostTic();
      if (firedAt < 0 && m_player->m_ammo[0] < ROUNDS) {
        firedAt = hostTic;
      }
      hostTic++;
    });
    const int found = 20 / r.ticsAFrame * r.ticsAFrame;
    for (int first = 0; first < MESSAGES; first += r.ticsAFrame) {
      std::vector<bytes_t> arrived;
      for (int m = first; m < first + r.ticsAFrame; m++) {
        if ((m < 10 || m >= 20) && (!r.silent || first <= found)) {
          arrived.push_back(sent[static_cast<size_t>(m)]);
        }
      }
      frames.Frame(r.ticsAFrame, arrived);
    }
    const std::string warnings = Warnings();
    EXPECT_NE(warnings.find("qenSkarnPlayer::PlayClientTics: 3 tics of player " +
                            std::to_string(m_player->m_nPlayerNum) + " never came\n"),
              std::string::npos)
        << warnings;
    EXPECT_EQ(warnings.find("never came"), warnings.rfind("never came")) << "logged once";
    EXPECT_EQ(ROUNDS - m_player->m_ammo[0], 1) << "the click after the gap";
    // The click's tic plays within a frame and the hold of coming: no wait for the gap.
    EXPECT_LE(firedAt - found, r.ticsAFrame + 4) << "fired at host tic " << firedAt;
  }
  Key_Unbind(KEY, "attack", 0);
}

// A tic sent for an old body never plays on the new one. The player dies and the host
// gives it a new body; the client's messages name the old one until it learns of it, and
// it clicks in its last tic before then. That tic's datagram is lost, and the next, which
// names the new body, repeats the click's tic. The click fires on neither side; the next
// one fires on the new body.
TEST_F(NetworkHeldPressTest, ATicSentForAnOldBodyNeverPlaysOnTheNewOne) {
  Key_Bind(KEY, "attack", 0);
  JoinAndSettle();
  qenSkarnObject* oldBody = m_player->m_pObject;
  m_player->m_flags |= PF_DEAD;
  for (int tic = 0; tic < 10; tic++) {
    Arrives(ClientTic(""));
    HostTic();
  }
  Spawn(0, 700, 700);
  qenSkarnObject* newBody = m_player->m_pObject;
  ASSERT_NE(newBody->m_netID, oldBody->m_netID);
  ASSERT_GE(newBody->m_netID, 0);
  RearmAtRest();
  // The client's tics, naming the old body.
  auto sentForOldBody = [&](const char* events) {
    m_player->m_pObject = oldBody;
    bytes_t message = ClientTic(events);
    m_player->m_pObject = newBody;
    return message;
  };
  for (int tic = 0; tic < 40; tic++) {
    Arrives(sentForOldBody(""));
    HostTic();
  }
  sentForOldBody("du");  // its datagram is lost
  int32_t shots = 0;
  for (int tic = 0; tic < 40; tic++) {
    Arrives(ClientTic(""));
    shots += HostTicShots();
  }
  EXPECT_EQ(shots, 0) << "the click of the lost datagram, sent for the old body";
  Arrives(ClientTic("du"));
  for (int tic = 0; tic < 20; tic++) {
    Arrives(ClientTic(""));
    shots += HostTicShots();
  }
  EXPECT_EQ(shots, 1) << "a click on the new body";
  Key_Unbind(KEY, "attack", 0);
}

// A block that is not live (it names another body than the player's, or it comes while
// the host is not in play) brings no tic that plays later: its click of fire does not
// come back to play with the next live block, whose tics repeat it.
TEST_F(NetworkHeldPressTest, ATicOfABlockThatIsNotLiveNeverPlays) {
  Key_Bind(KEY, "attack", 0);
  constexpr size_t OBJECT_ID_AT = 1 + 4 + 16 + 2 + 2;
  for (const bool otherBody : {true, false}) {
    SCOPED_TRACE(otherBody ? "another body's id" : "the play loop not current");
    JoinAndSettle();
    bytes_t click = ClientTic("du");
    if (otherBody) {
      const int16_t other = static_cast<int16_t>(m_player->m_pObject->m_netID + 1);
      click.at(OBJECT_ID_AT) = static_cast<uint8_t>(other >> 8);
      click.at(OBJECT_ID_AT + 1) = static_cast<uint8_t>(other);
    } else {
      SetState(GAMESTATE_INTERMISSION);
    }
    Arrives(click);
    SetState(GAMESTATE_PLAYLOOP);
    int32_t shots = 0;
    for (int tic = 0; tic < 40; tic++) {
      Arrives(ClientTic(""));
      shots += HostTicShots();
    }
    EXPECT_EQ(shots, 0);
    EXPECT_EQ(Warnings().find("never came"), std::string::npos);
    Arrives(ClientTic("du"));
    for (int tic = 0; tic < 20; tic++) {
      Arrives(ClientTic(""));
      shots += HostTicShots();
    }
    EXPECT_EQ(shots, 1) << "a click of the player's own body in play";
  }
  Key_Unbind(KEY, "attack", 0);
}

// Only the newest block moves the client's body: an older one that arrives after it (a
// datagram the link held back) never puts the body at its place; the body goes from where
// it was to where the newer one put it, a third of the way with each of the three tics
// that block brought, once each has played through the host's wait.
TEST_F(NetworkHeldPressTest, AnOlderBlockArrivingLateLeavesTheBody) {
  JoinAndSettle();
  qenSkarnObject* body = m_player->m_pObject;
  const qenVec3 origin = body->GetOrigin();
  // The client walks east, unevenly: its places are none of the thirds of the way.
  std::vector<bytes_t> messages;
  for (const float step : {10.0f, 30.0f, 48.0f}) {
    body->SetOrigin(origin + qenVec3(step, 0.0f, 0.0f));
    messages.push_back(ClientTic(""));
  }
  body->SetOrigin(origin);
  float before = 0.0f;
  for (int i : {2, 0, 1}) {
    Arrives(messages[static_cast<size_t>(i)]);
    HostTic();
    const float x = body->GetOrigin().x - origin.x;
    const float third = std::round(x / 16.0f) * 16.0f;
    EXPECT_NEAR(x, third, 0.01f) << "after message " << i;
    EXPECT_GE(x, before) << "after message " << i;
    before = x;
  }
  EXPECT_EQ(body->GetOrigin().x, origin.x + 48.0f);
}

// A client of an earlier version counts the presses of its impulses alone: its Use press
// whose datagram the link loses still acts once, and its clicks of attack act by its
// blocks alone (one lost with its datagram, one whose release came first acting once).
TEST_F(NetworkHeldPressTest, TheImpulseCountsOfAnEarlierClientAreStillRead) {
  auto sent = [](uint32_t buttons, uint8_t uses) {
    qenFixture::inputBlock_t block;
    block.buttons = buttons;
    qenFixture::inputCounts_t counts;
    counts.impulse[0] = uses;  // use, the first impulse
    return qenFixture::PlayerInput({block}, {counts}, false);
  };
  const uint32_t attack = B(INPUT_ACTION_ATTACK);
  JoinAndSettle(sent(0, 0));
  int uses = 0;
  seen_t seen;
  auto tics = [&](int count) {
    for (int tic = 0; tic < count; tic++) {
      const bool before = m_floor->bState;
      HostTicSeeing(attack, seen);
      uses += m_floor->bState != before ? 1 : 0;
    }
  };
  // Use and attack in a lost datagram; the next block brings the use's count.
  Arrives(sent(0, 1));
  tics(40);
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(seen.down, 0);
  // Attack, its release arriving before the host's tic.
  Arrives(sent(attack, 1));
  Arrives(sent(0, 1));
  tics(40);
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(seen.presses, 1);
  EXPECT_EQ(seen.down, 1);
  EXPECT_EQ(seen.shots, 1);
}

TEST_F(NetworkInputTest, PickupSoundAndStopCommandsActInPlayOnly) {
  SetMode(INPUT_CLIENT);
  const int16_t id = m_body->m_netID;
  const int sprite = qenGameTest::SpriteOf(m_body);
  const struct {
    const char* name;
    msg_t m;
    int32_t state;
    std::vector<qenGameTest::hookCall_t> calls;
    std::vector<std::string> net;
    int16_t flash;
  } rows[] = {
      {"pickup without sound", msg_t().u8(12).u8(0).be16(-1).be16(id), GAMESTATE_PLAYLOOP, {}, {}, 30},
      {"pickup on own body", msg_t().u8(12).u8(0).be16(40).be16(-1), GAMESTATE_PLAYLOOP, {{"sound", sprite, 40}}, {},
       30},
      {"pickup on a missing object", msg_t().u8(12).u8(0).be16(40).be16(999), GAMESTATE_PLAYLOOP, {}, {}, 30},
      {"pickup outside play", msg_t().u8(12).u8(0).be16(40).be16(-1), GAMESTATE_TITLESCREEN, {}, {}, 0},
      {"sound without source", msg_t().u8(13).be16(-1).be32(50).be32(200).be32(0), GAMESTATE_PLAYLOOP, {},
       {"sample 50 200"}, 0},
      {"sound on object", msg_t().u8(13).be16(id).be32(50).be32(0).be32(0), GAMESTATE_PLAYLOOP,
       {{"sound", sprite, 50}}, {}, 0},
      {"sound on a missing object", msg_t().u8(13).be16(999).be32(50).be32(0).be32(0), GAMESTATE_PLAYLOOP, {}, {}, 0},
      {"negative sound", msg_t().u8(13).be16(-1).be32(-1).be32(0).be32(0), GAMESTATE_PLAYLOOP, {}, {}, 0},
      {"stop", msg_t().u8(14).be16(id).be32(-1).be32(-1), GAMESTATE_PLAYLOOP, {{"stop", sprite, -1}}, {}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SetState(r.state);
    m_player->m_wPickupFlash = 0;
    qenGameTest::HookCalls().clear();
    Net().calls.clear();
    RunCommands(0, r.m.b);
    std::vector<qenGameTest::hookCall_t> sounds;
    for (const qenGameTest::hookCall_t& c : qenGameTest::HookCalls()) {
      if (c.what == "sound" || c.what == "stop") {
        sounds.push_back(c);
      }
    }
    EXPECT_EQ(sounds, r.calls);
    EXPECT_EQ(Net().calls, r.net);
    EXPECT_EQ(m_player->m_wPickupFlash, r.flash);
  }
}

TEST_F(NetworkInputTest, HostTakesDamageAndPowerupsOnlyForTheSendersOwnPlayers) {
  SetMode(INPUT_HOST);
  const struct {
    const char* name;
    int node;
    msg_t m;
    bool damaged;
  } rows[] = {
      {"own player", 2, msg_t().u8(15).u8(0).be32(0).be32(25), true},
      {"another node's player", 3, msg_t().u8(15).u8(0).be32(0).be32(25), false},
      {"no damage", 2, msg_t().u8(15).u8(0).be32(0).be32(0), false},
      {"damage type past the table", 2, msg_t().u8(15).u8(0).be32(99).be32(25), false},
      {"player past the table", 2, msg_t().u8(15).u8(8).be32(0).be32(25), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    m_body->GetXSprite()->health = 1600;
    m_body->m_lastDamageType = -1;
    RunCommands(r.node, r.m.b);
    const bool damaged = m_body->GetXSprite()->health == 1600 - 25 && m_body->m_lastDamageType == 0;
    EXPECT_EQ(damaged, r.damaged) << m_body->GetXSprite()->health;
    EXPECT_EQ(m_body->GetXSprite()->health == 1600, !r.damaged);
  }
  // A client ignores both.
  SetMode(INPUT_CLIENT);
  qenGameTest::HookCalls().clear();
  m_body->GetXSprite()->health = 1600;
  RunCommands(0, msg_t().u8(15).u8(0).be32(0).be32(25).u8(16).u8(0).be32(0).b);
  EXPECT_TRUE(qenGameTest::HookCalls().empty());
  EXPECT_EQ(m_body->GetXSprite()->health, 1600);

  // A powerup index outside the player's slots is refused by name.
  SetMode(INPUT_HOST);
  const int32_t slots = static_cast<int32_t>(m_player->m_powerups.Length());
  RunCommands(2, msg_t().u8(16).u8(0).be32(slots).b);
  EXPECT_NE(Warnings().find("refused powerup " + std::to_string(slots) + " from node 2"), std::string::npos);
}

TEST_F(NetworkInputTest, ChatRelaysOnlyLinesOfTheSendersPlayers) {
  PlayerMgr()->GetPlayer(0)->m_name = "Ann";
  static std::vector<std::string> s_lines;
  s_lines.clear();
  PlayerHudHooks().addMessage = [](qenSkarnPlayer*, const char* text, bool) { s_lines.push_back(text); };
  SetMode(INPUT_HOST);
  RunCommands(3, msg_t().u8(10).u8(0).str("not mine").b);
  EXPECT_TRUE(Net().sent.empty());
  EXPECT_TRUE(s_lines.empty());
  RunCommands(2, msg_t().u8(10).u8(0).str("hello").b);
  EXPECT_EQ(SentBytes(), (std::vector<bytes_t>{msg_t().u8(10).u8(0).str("hello").b}));
  EXPECT_EQ(s_lines, (std::vector<std::string>{"Ann : hello"}));

  // A client shows a line only when the host's copy comes back.
  Net().sent.clear();
  s_lines.clear();
  SetMode(INPUT_CLIENT);
  NetworkMessages().SendChatMessage(0, "typed", 5);
  EXPECT_EQ(Net().sent.size(), 1u);
  EXPECT_TRUE(s_lines.empty());
  RunCommands(0, Net().sent[0].bytes);
  EXPECT_EQ(s_lines, (std::vector<std::string>{"Ann : typed"}));
}

}  // namespace
