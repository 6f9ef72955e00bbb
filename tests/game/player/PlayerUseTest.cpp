// The use action on harness levels: walls, sectors through their walls, the floor under
// the player, sprites with their lock messages, shoved monsters, and the lock and key
// test.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/world/Object.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenPlayerTest::HudMessages;
using qenPlayerTest::PlayerBodyTest;

class PlayerUseTest : public PlayerBodyTest {
 protected:
  void SetUp() override {
    PlayerBodyTest::SetUp();
    AddTile(0, 64, 64);  // the walls' picture
  }
  // Two rooms of 1024 map units side by side along x, prepared for traces, the body in
  // the first at x 900 facing the second; the wall between them stops traces.
  qenSkarnObject* TwoRooms() {
    qenFixtures::BuildRoomRow(1024, {{0, -65536}, {0, -65536}});
    qenSkarnLevel::g_nWalls[static_cast<uint32_t>(SharedWall())].cstat |= 64 | WF_BLOCKING;
    qenSkarnLevel::PrepareLevel();
    return Spawn(0, 900, 512);
  }
  // The wall of room 0 at x = 1024.
  static int SharedWall() {
    for (int w = 0; w < 4; w++) {
      const wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
      if (wall.x == 1024 && qenSkarnLevel::g_nWalls[static_cast<uint32_t>(wall.point2)].x == 1024) {
        return w;
      }
    }
    return -1;
  }
  // A sprite hit by use traces, at the player's aim height, x map units ahead.
  sprite_s* Ahead(int32_t x, uint16_t type, int status) {
    const int32_t z =
        static_cast<int32_t>((m_player->m_pObject->GetOrigin().z + m_player->m_fAimHeight) * -128.0f);
    sprite_s* sprite = qenFixtures::AddXSprite(0, 900 + x, 512, z, type, status);
    sprite->picnum = STAND_TILE;
    sprite->cstat = 4096;
    return sprite;
  }
  void Use() {
    HookCalls().clear();
    HudMessages().clear();
    m_player->Use();
  }
};

TEST_F(PlayerUseTest, CheckLockedRefusesLocksAndMissingKeys) {
  TwoRooms();
  const struct {
    bool locked;
    int key;
    uint8_t keys;
    bool refused;
    const char* message;
    int sound;
  } cases[] = {
      {true, 0, 0, true, "It's locked", 3062},
      {true, 3, 0x04, true, "It's locked", 3062},  // even holding the key
      {false, 0, 0, false, nullptr, 0},
      {false, 3, 0x00, true, "That requires a key.", 3063},
      {false, 3, 0x04, false, nullptr, 0},
      {false, 8, 0x80, false, nullptr, 0},
      {false, 9, 0xff, true, "That requires a key.", 3063},  // no key above 8 can be held
      {false, 255, 0xff, true, "That requires a key.", 3063},
      {false, -2, 0, false, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locked << " key " << c.key);
    m_player->m_keys = c.keys;
    HookCalls().clear();
    HudMessages().clear();
    EXPECT_EQ(m_player->CheckLocked(c.locked, c.key), c.refused);
    if (c.message != nullptr) {
      EXPECT_EQ(HudMessages(), std::vector<std::string>{c.message});
      EXPECT_EQ(Calls("sound"), (std::vector<hookCall_t>{{"sound", 0, c.sound}}));
    } else {
      EXPECT_TRUE(HudMessages().empty());
      EXPECT_TRUE(Calls("sound").empty());
    }
  }
}

TEST_F(PlayerUseTest, UsingAWallPushesItOrTheSectorBehindIt) {
  TwoRooms();
  const int wall = SharedWall();
  ASSERT_GE(wall, 0);
  xwall_s& xw = qenFixtures::AttachXWall(wall);
  xsector_s& behind = qenFixtures::AttachXSector(1);
  const struct {
    uint16_t wallFlags;
    bool wallLocked;
    uint16_t behindFlags;
    bool wallPushed, sectorPushed;  // switched on by the push
    std::vector<std::string> messages;
  } cases[] = {
      {1, false, 0x20, true, false, {}},
      {1, true, 0x20, false, false, {"It's locked"}},
      {0, false, 0x20, false, true, {}},
      {0, false, 0, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wallFlags << c.wallLocked << c.behindFlags);
    xw.triggerFlags = c.wallFlags;
    xw.bLocked = c.wallLocked;
    behind.triggerFlags = c.behindFlags;
    xw.bState = behind.bState = false;
    Use();
    EXPECT_EQ(xw.bState, c.wallPushed);
    EXPECT_EQ(behind.bState, c.sectorPushed);
    EXPECT_EQ(HudMessages(), c.messages);
  }
  // Out of reach (useDistance 64: a distance of 32 or more) only the own sector counts.
  xw.triggerFlags = 1;
  xw.bLocked = false;
  xw.bState = behind.bState = false;
  m_player->m_pObject->SetOriginXY(12.5f, m_player->m_pObject->GetOrigin().y);  // 924 map units away
  Use();
  EXPECT_FALSE(xw.bState);
  EXPECT_FALSE(behind.bState);
}

TEST_F(PlayerUseTest, TheFloorUnderTheViewIsPushedOnce) {
  qenFixtures::BuildSquare(1024, 0, -65536);
  qenSkarnLevel::PrepareLevel();
  Spawn(0, 900, 512);
  xsector_s& own = qenFixtures::AttachXSector(0);
  own.triggerFlags = 1;
  // Each push switches the sector round: pushed twice in one use it would stay as it was.
  m_player->m_fHorizon = 180.0f;  // looking down: the trace ends on the floor close by
  Use();
  EXPECT_TRUE(own.bState);
  // Looking ahead the wall is met; the own sector is still pushed, once.
  m_player->m_fHorizon = 0.0f;
  Use();
  EXPECT_FALSE(own.bState);
  own.bLocked = true;
  Use();
  EXPECT_FALSE(own.bState);
  EXPECT_EQ(HudMessages(), std::vector<std::string>{"It's locked"});
}

TEST_F(PlayerUseTest, SpritesArePushedWithThePlayerAsOwnerAndMonstersAreShoved) {
  qenSkarnObject* body = TwoRooms();
  // The button's commands reach its command callback, which reads its owners then.
  RecordCommands();
  LoadActors(std::string(PLAYER_ACTOR) +
             "Actor 20 { actor.callback.command 0 }\nActor 210 { actor.mass 100 }\nActor 211 { actor.mass 0.5 }\n");
  body->m_pActorInfo = ActorInfoDef().GetInfo(231);
  sprite_s* button = Ahead(40, 20, 0);
  xsprite_s* bx = button->GetXSprite();
  bx->triggerFlags = 1;
  static int s_owner = 0, s_playerOwner = 0;
  static_cast<qenGameTest::FakeScriptFunction*>(m_scripts.Find("void F0(2)"))->onCall = [] {
    const qenGameTest::scriptCall_t& call = qenGameTest::ScriptCalls().back();
    HookCalls().push_back({"command", qenGameTest::SpriteOf(call.args[0].object), call.args[1].value});
    s_owner = call.args[0].object->m_pSpriteOwner->owner;
    s_playerOwner = call.args[0].object->m_pSpriteOwner->playerOwner;
  };
  Use();
  EXPECT_EQ(Calls("command"), (std::vector<hookCall_t>{{"command", static_cast<int>(button->index), EV_CMD_PUSH}}));
  EXPECT_EQ(s_owner, static_cast<int>(body->m_pSpriteOwner->index));
  EXPECT_EQ(s_playerOwner, 0);
  EXPECT_EQ(button->owner, -1);
  EXPECT_EQ(button->playerOwner, -1);
  // A key it needs refuses the push.
  bx->key = 2;
  Use();
  EXPECT_TRUE(Calls("command").empty());
  EXPECT_EQ(HudMessages(), std::vector<std::string>{"That requires a key."});

  // Monsters are shoved along the player's facing by 214748160 / mass; a mass below 1
  // truncates to 0 and shoves nothing.
  button->cstat = 0;
  const struct {
    uint16_t type;
    bool shoved;
  } monsters[] = {{210, true}, {211, false}};
  for (const auto& m : monsters) {
    SCOPED_TRACE(m.type);
    sprite_s* dude = Ahead(60, m.type, STAT_DUDE);
    dude->object->GetXSprite()->triggerFlags = 0;
    Use();
    const qenVec3 v = dude->object->GetVelocity();
    if (m.shoved) {
      // Facing angle 0: s(0) = 0, s(-512) = -2^14; m = 2147481.
      const int64_t mass = 214748160 / 100;
      EXPECT_EQ(v.x, 0.0f);
      EXPECT_EQ(v.y, -static_cast<float>((-16384 * mass) >> 16) / 65536.0f * 0.5f);
      EXPECT_NE(v.z, 0.0f);
    } else {
      EXPECT_EQ(v, qenVec3());
    }
    dude->cstat = 0;
  }
}

TEST_F(PlayerUseTest, ALockedSpriteShowsItsLevelMessageBeforeTheKeyTest) {
  qenSkarnObject* body = TwoRooms();
  RecordCommands();  // the gate's
  LoadActors(std::string(PLAYER_ACTOR) + "Actor 20 { actor.callback.command 0 }\n");
  body->m_pActorInfo = ActorInfoDef().GetInfo(231);
  qenSkarnLevelInfo& info = qenSkarnLevel::LevelInfo();
  info.Clear();
  info.m_bValid = true;
  info.m_messages[3] = "The crypt is sealed";
  sprite_s* gate = Ahead(40, 20, 0);
  xsprite_s* gx = gate->GetXSprite();
  gx->triggerFlags = 1;
  const int gateSprite = static_cast<int>(gate->index);
  // The sprite's own lock only picks the message: the push is made unless a key is
  // missing, and the trigger code drops it while the sprite is locked.
  const struct {
    bool locked;
    int message, key;
    std::vector<std::string> shown;
    bool pushed;  // the push reached the sprite
  } cases[] = {
      {true, 3, 0, {"The crypt is sealed"}, false},
      {true, 3, 2, {"The crypt is sealed", "That requires a key."}, false},
      {false, 3, 0, {}, true},
      {false, 3, 2, {"That requires a key."}, false},
      {true, 0, 0, {}, false},
      {true, 5, 0, {}, false},  // a message number without text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locked << " message " << c.message << " key " << c.key);
    gx->bLocked = c.locked;
    gx->lockMessage = static_cast<uint8_t>(c.message);
    gx->key = static_cast<uint8_t>(c.key);
    Use();
    EXPECT_EQ(HudMessages(), c.shown);
    const std::vector<hookCall_t> pushes =
        c.pushed ? std::vector<hookCall_t>{{"command", gateSprite, EV_CMD_PUSH}} : std::vector<hookCall_t>{};
    EXPECT_EQ(Calls("command"), pushes);
  }
  info.Clear();
}

}  // namespace
