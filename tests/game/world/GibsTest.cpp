// Debris and gibs: kept instances, where pieces start, how fast they are thrown, thing
// pieces only with authority, glass walls, skarn sprays and the flesh of a blown-up
// actor.

#include <gtest/gtest.h>

#include <cmath>

#include "game/resources/Tables.h"
#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

using qenGameTest::GameDraws;
using qenGameTest::HookCalls;
using qenGameTest::ScriptCalls;
using qenGameTest::hookCall_t;

// Definitions shared by the tests: effect 3 is what the effect pieces name as gibfx.fx, actor 420
// is the body that breaks apart, and 421 serves as thing piece, wall sprite or spray. Tests load
// their own gib definitions on top.
class GibsTest : public qenGameTest::FactoryTestBase {
 protected:
  void SetUp() override {
    FactoryTestBase::SetUp();
    LoadFx("FX 3 { \"sprite.picnum\" 100 }\n");
    LoadActors("Actor 420 { }\nActor 421 { }\n");
  }
};

TEST_F(GibsTest, InstanceCountsKeepEachPieceByItsChance) {
  struct countCase_t {
    int chance;
    int n;
  };
  // A chance of 0x10000 or more keeps every piece. 0xffff is the highest that still draws, with a
  // threshold of 32767. Chance 0 keeps a piece only on a draw of 0. The counts 0 and -2 check that
  // a count below 1 comes back unchanged.
  const countCase_t cases[] = {{0x10000, 5}, {0x20000, 3}, {0xffff, 4}, {0x8000, 6}, {0, 3}, {100, 1},
                               {0x8000, 0}, {0x8000, -2}};
  for (const countCase_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.chance) + " of " + std::to_string(c.n));
    SetRandomSeed(12345);
    // The expected count from the generator replayed: one draw per instance, a piece
    // lost when half the chance is below the draw, none left as soon as all are lost.
    GameDraws draws(12345);
    int expected = c.n;
    int used = 0;
    // Outside this condition nothing is drawn and the count passes through, so used stays 0 and
    // the generator must not have moved.
    if (c.chance <= 0xffff && c.n >= 1) {
      for (int i = 0; i < c.n && expected > 0; i++, used++) {
        if (c.chance / 2 < draws.Next()) {
          expected--;
        }
      }
    }
    EXPECT_EQ(GibInstanceCount(c.chance, c.n), expected);
    // A second replay skips the draws counted above. The next game number must then match, which
    // catches a function that returns the right count but draws too many or too few numbers and so
    // shifts all later random results.
    GameDraws after(12345);
    for (int i = 0; i < used; i++) {
      after.Next();
    }
    EXPECT_EQ(Random(), after.Next()) << "draws used";
  }
}

TEST_F(GibsTest, PiecesWithoutAGivenPointSpreadOverAHalfCircleOfTheSprite) {
  // 65536 is 0x10000, the chance that keeps every instance without a draw, so exactly 12 pieces
  // can be expected.
  LoadGibs("chunk { \"gibfx.fx\" 3 \"gibfx.chance\" 65536 \"gibfx.instances\" 12 }\n",
           "GibInfo 1 { \"gib.fxDef_1\" chunk }\n");
  qenSkarnObject* body = Spawn({60.0f, -60.0f, 20.0f}, 420, STAT_THING, 8);
  float top = 0.0f, bottom = 0.0f;
  body->m_pSpriteOwner->GetExtents(top, bottom);
  ActorFactory()->GibObject(body, 1);
  const std::vector<sprite_s*> pieces = OnList(STAT_FX);
  ASSERT_EQ(pieces.size(), 12u);
  for (sprite_s* piece : pieces) {
    // Sprite coordinates keep eighths in x and y and 128ths in z.
    const qenVec3& at = piece->object->GetOrigin();
    const float dx = at.x - 60.0f;
    const float dy = at.y + 60.0f;
    // Rounding to eighths can move each axis by up to 0.125, together about 0.177, hence the
    // tolerance of 0.2 around the radius of 8.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 8.0f, 0.2f);
    EXPECT_GE(dx, -0.2f);  // angles 0 to pi: never behind the object's x
    EXPECT_GE(at.z, 20.0f + bottom - 0.01f);
    EXPECT_LE(at.z, 20.0f + top + 0.01f);
  }

  // A wall sprite's pieces start at its origin.
  qenSkarnObject* wallSprite = Spawn({30.0f, -30.0f, 20.0f}, 421, STAT_THING, 8);
  wallSprite->m_pSpriteOwner->cstat |= SPRF_WALL;
  ActorFactory()->GibObject(wallSprite, 1);
  const std::vector<sprite_s*> more = OnList(STAT_FX);
  ASSERT_EQ(more.size(), 24u);
  // The first 12 entries are the pieces of the first body; this loop relies on new sprites being
  // listed after the old ones.
  for (size_t i = 12; i < more.size(); i++) {
    EXPECT_NEAR(more[i]->object->GetOrigin().x, 30.0f, 0.01f);
    EXPECT_NEAR(more[i]->object->GetOrigin().y, -30.0f, 0.01f);
  }
}

TEST_F(GibsTest, TheLaunchSpeedFollowsTheRoomAroundThePiece) {
  LoadGibs("chunk { \"gibfx.fx\" 3 \"gibfx.chance\" 65536 \"gibfx.instances\" 16 \"gibfx.velocity_z\" 65536 }\n",
           "GibInfo 1 { \"gib.fxDef_1\" chunk }\n");
  qenSkarnObject* body = Spawn({60.0f, -60.0f, 20.0f}, 420, STAT_THING, 8);
  struct launchCase_t {
    const char* name;
    float z;
    bool wallSprite;
    // Any sign other than 0 also requires at least one moving piece.
    int sign;  // 0: every piece still; 1: none thrown down; -1: some thrown down
  };
  const launchCase_t cases[] = {
      {"little headroom, nearer the ceiling", 50.0f, false, 0},
      {"near the floor", 10.0f, false, 1},
      {"in the middle", 32.0f, false, -1},  // f >= h
      {"a wall sprite", 50.0f, true, -1},
  };
  for (const launchCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole cstat is assigned, so the wall bit never carries over from one case to another.
    body->m_pSpriteOwner->cstat = c.wallSprite ? SPRF_WALL : 0;
    // Pieces of earlier cases stay in the list, so the old size is also the index of this case's
    // first piece.
    const size_t before = OnList(STAT_FX).size();
    // The body stays at z 20 throughout; only the given point moves, so the results show that the
    // room is measured at the piece and not at the body.
    ActorFactory()->GibObject(body, 1, qenVec3(70.0f, -70.0f, c.z), qenVec3());
    const std::vector<sprite_s*> pieces = OnList(STAT_FX);
    ASSERT_EQ(pieces.size(), before + 16);
    bool down = false, still = true;
    for (size_t i = before; i < pieces.size(); i++) {
      const float vz = pieces[i]->object->GetVelocity().z;
      down = down || vz < 0.0f;
      still = still && vz == 0.0f;
      // The horizontal spread draws from velocity_xy 0: none.
      EXPECT_EQ(pieces[i]->object->GetVelocity().x, 0.0f);
    }
    if (c.sign == 0) {
      EXPECT_TRUE(still);
    } else {
      EXPECT_EQ(down, c.sign < 0);
      EXPECT_FALSE(still);
    }
  }
}

TEST_F(GibsTest, ThingPiecesNeedAuthorityEffectPiecesDoNot) {
  LoadGibs(
      "spark { \"gibfx.fx\" 3 \"gibfx.chance\" 65536 \"gibfx.instances\" 2 \"gibfx.velocity_xy\" 65536 }\n"
      "limb { \"gibthing.type\" 421 \"gibthing.picnum\" 77 \"gibthing.chance\" 65536"
      " \"gibthing.velocity_z\" 65536 }\n",
      "GibInfo 2 { \"gib.fxDef_1\" spark \"gib.thingDef_1\" limb \"gib.thingDef_2\" limb }\n");
  qenSkarnObject* body = Spawn({60.0f, -60.0f, 20.0f}, 420, STAT_THING, 8);
  body->m_yaw = 0.75f;
  // The body is a thing itself, so it is part of this count and has to be skipped when the pieces
  // are checked below.
  const size_t things = OnList(STAT_THING).size();
  const qenVec3 velocity(2.0f, -4.0f, 1.0f);
  SetAuthority(false);
  ActorFactory()->GibObject(body, 2, qenVec3(50.0f, -50.0f, 20.0f), velocity);
  EXPECT_EQ(OnList(STAT_FX).size(), 2u);
  EXPECT_EQ(OnList(STAT_THING).size(), things);
  for (sprite_s* spark : OnList(STAT_FX)) {
    // Given velocity: half of it plus a spread of at most one unit.
    EXPECT_NEAR(spark->object->GetVelocity().x, 1.0f, 1.0f);
    EXPECT_NEAR(spark->object->GetVelocity().y, -2.0f, 1.0f);
  }

  SetAuthority(true);
  ActorFactory()->GibObject(body, 2, qenVec3(50.0f, -50.0f, 20.0f), velocity);
  const std::vector<sprite_s*> all = OnList(STAT_THING);
  ASSERT_EQ(all.size(), things + 2);
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i] == body->m_pSpriteOwner) {
      continue;
    }
    EXPECT_EQ(all[i]->type, 421);
    EXPECT_EQ(all[i]->picnum, 77);
    EXPECT_NE(all[i]->GetXSprite(), nullptr);
    EXPECT_FLOAT_EQ(all[i]->object->m_yaw, 0.75f);
    // Thing pieces take the given velocity in full, 2 here, where the effect pieces above start
    // from half of it, 1.
    EXPECT_FLOAT_EQ(all[i]->object->GetVelocity().x, 2.0f);  // velocity_xy 0: no spread
    EXPECT_GE(all[i]->object->GetVelocity().z, 1.0f);        // RandomMul15 of velocity_z: [0, 1)
    EXPECT_LT(all[i]->object->GetVelocity().z, 2.0f);
  }
  // Authority is still on here, so it is the unknown definition and the null object that keep
  // pieces from appearing.
  ActorFactory()->GibObject(body, 99);  // no such definition
  ActorFactory()->GibObject(nullptr, 2);
  EXPECT_EQ(OnList(STAT_THING).size(), things + 2);
}

TEST_F(GibsTest, GlassWallsShatterAboutTheMiddleOfTheirOpening) {
  LoadGibs("shard { \"gibfx.fx\" 3 \"gibfx.chance\" 65536 \"gibfx.instances\" 6 }\n",
           "GibInfo 4 { \"gib.fxDef_1\" shard \"gib.sfx\" 21 }\n");
  struct wallCase_t {
    const char* name;
    int32_t floor1, ceiling1;  // map z of room 1
    int middleZ;
    // Half the opening's height, negative when the openings do not meet. Map z grows downwards at
    // 128 per unit: -2048 is 16, so the opening 16 to 64 has middle 40 and half 24. With floor 128
    // and ceiling 64 the middle is 96 and half is -32.
    float half;
  };
  // Room 0: floor 0, ceiling 64. The opening is the higher floor to the lower ceiling.
  const wallCase_t cases[] = {
      {"same rooms", 0, -8192, 32, 32.0f},
      {"raised floor beyond", -2048, -8192, 40, 24.0f},  // 16 .. 64
      {"openings apart", -16384, -24576, 96, -32.0f},    // the floor 128 above the ceiling 64
  };
  for (const wallCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilding the level for each case leaves no shards of the last one, so the count of 6 below
    // is exact.
    qenSkarnLevel::Clear();
    qenFixtures::BuildRoomRow(1024, {{0, -8192}, {c.floor1, c.ceiling1}});
    qenSkarnLevel::PrepareLevel();
    HookCalls().clear();
    xwall_s& x = qenFixtures::AttachXWall(1);
    x.data1 = 4;
    ActorFactory()->GibWall(&qenSkarnLevel::g_nWalls[1], &x);
    EXPECT_EQ(Calls("point sound"), (std::vector<hookCall_t>{{"point sound 21", 128, c.middleZ}}));
    const std::vector<sprite_s*> shards = OnList(STAT_FX);
    EXPECT_EQ(shards.size(), 6u);
    for (sprite_s* shard : shards) {
      EXPECT_EQ(shard->sectnum, 0);
      const qenVec3& at = shard->object->GetOrigin();
      EXPECT_NEAR(at.x, 128.0f, 0.2f);  // the wall runs along y: no spread in x
      EXPECT_NEAR(at.y, -64.0f, 64.1f);
      // The absolute value is needed for the openings that lie apart: their shards still spread up
      // to 32 either side of the middle.
      EXPECT_LE(std::fabs(at.z - static_cast<float>(c.middleZ)), std::fabs(c.half) + 0.02f);
      EXPECT_GE(shard->object->GetVelocity().z, 0.0f);
    }
  }
  // One-sided walls never shatter; an xwall naming no definition gives nothing either.
  HookCalls().clear();
  xwall_s& solid = qenFixtures::AttachXWall(0);
  // Definition 4 exists, so only the missing room behind wall 0 can stop this one.
  solid.data1 = 4;
  ActorFactory()->GibWall(&qenSkarnLevel::g_nWalls[0], &solid);
  xwall_s& unnamed = qenFixtures::AttachXWall(1);
  unnamed.data1 = 5;
  const size_t before = OnList(STAT_FX).size();
  ActorFactory()->GibWall(&qenSkarnLevel::g_nWalls[1], &unnamed);
  EXPECT_TRUE(Calls("point sound").empty());
  EXPECT_EQ(OnList(STAT_FX).size(), before);
}

TEST_F(GibsTest, SkarnSpraysDrawThreeGameNumbersAndPostTheirCallback) {
  DefineCallbacks({1});
  LoadActors("Actor 250 { actor.skarnFx 421 actor.skarnFxCallback 0 }\nActor 421 { }\nActor 251 { }\n");
  qenSkarnObject* dude = Spawn({60.0f, -60.0f, 20.0f}, 250, STAT_DUDE);
  // Seeded after the spawn, so that the spray's draws are the first from this seed and line up
  // with the replay.
  SetRandomSeed(4242);
  GameDraws draws(4242);
  dude->SpawnSkarn(qenVec3(1.0f, 2.0f, 3.0f));
  std::vector<sprite_s*> things = OnList(STAT_THING);
  ASSERT_EQ(things.size(), 1u);
  qenSkarnObject* spray = things[0]->object;
  EXPECT_EQ(things[0]->type, 421);
  EXPECT_EQ(things[0]->sectnum, 0);
  EXPECT_NEAR(spray->GetOrigin().x, 61.0f, 0.125f);
  EXPECT_NEAR(spray->GetOrigin().y, -58.0f, 0.125f);
  EXPECT_NEAR(spray->m_yaw, -1.5707963f, 1e-6f);
  // Drawn in the order x, y, z. The 64-bit type matters: multiplied by 436906, a draw above 4915
  // no longer fits in 32 signed bits.
  const int64_t r1 = draws.Next(), r2 = draws.Next(), r3 = draws.Next();
  // Centred on zero: a draw of 0 gives about -6.67 and a draw of 16384 gives 0.
  EXPECT_EQ(spray->GetVelocity().x, static_cast<float>(((r1 * 436906) >> 14) - 436906) / 32768.0f * 0.5f);
  EXPECT_EQ(spray->GetVelocity().y, static_cast<float>(((r2 * 436906) >> 14) - 436906) / 32768.0f * 0.5f);
  // Always upwards: the added 100 keeps even a draw of 0 slightly above zero, and a draw of 16384
  // gives about 8.33.
  EXPECT_EQ(spray->GetVelocity().z, static_cast<float>(((r3 * 1092266) >> 15) + 100) / 32768.0f * 0.5f);
  EXPECT_EQ(PendingCallbacks(static_cast<int>(things[0]->index)),
            (std::vector<std::pair<int32_t, int32_t>>{{8, 0}}));

  // No spray type, or no sector holding the object: nothing.
  Spawn({60.0f, -60.0f, 20.0f}, 251, STAT_DUDE)->SpawnSkarn(qenVec3());
  // This actor does have a spray type, so only the lack of a sector stops it.
  dude->SetOriginZ(90.0f);  // above the ceiling
  dude->SpawnSkarn(qenVec3());
  EXPECT_EQ(OnList(STAT_THING).size(), 1u);
}

TEST_F(GibsTest, AnActorBlownApartSpraysItsGibPartsAndFourSprays) {
  std::vector<uint8_t> surfaces(128, 0);
  surfaces[TILE] = 4;  // flesh
  uint8_t* savedSurfaces = g_cSurfaceManager.m_pSurfaceData;
  const uint32_t savedLength = g_cSurfaceManager.m_dwSurfaceDataLength;
  // The global now points into a local vector, so it must be restored before the test returns. The
  // checks below are therefore EXPECT: a failing ASSERT would return early and leave the pointer
  // dangling.
  g_cSurfaceManager.m_pSurfaceData = surfaces.data();
  g_cSurfaceManager.m_dwSurfaceDataLength = static_cast<uint32_t>(surfaces.size());
  LoadGibs("chunk { \"gibfx.fx\" 3 \"gibfx.chance\" 65536 \"gibfx.instances\" 3 }\n",
           "GibInfo 1 { \"gib.fxDef_1\" chunk }\nGibInfo 2 { \"gib.fxDef_1\" chunk }\n");
  LoadActors("Actor 250 { actor.skarnFx 421 actor.gibParts_1 1 actor.gibParts_2 2 }\nActor 421 { }\n");
  qenSkarnObject* dude = Spawn({60.0f, -60.0f, 20.0f}, 250, STAT_DUDE);
  dude->m_pSpriteOwner->picnum = TILE;
  dude->OnDamage(nullptr, 3, 4000);
  EXPECT_TRUE(dude->m_flags & AF_DEAD);
  // Two gib parts of 3 instances each.
  EXPECT_EQ(OnList(STAT_FX).size(), 6u);
  // Neither gib definition has thing pieces, so the things counted here are the sprays.
  EXPECT_EQ(OnList(STAT_THING).size(), 4u);
  g_cSurfaceManager.m_pSurfaceData = savedSurfaces;
  g_cSurfaceManager.m_dwSurfaceDataLength = savedLength;
}

}  // namespace
