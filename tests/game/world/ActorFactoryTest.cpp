// The actor factory: sprites in the sector holding the point, actors, effects and their
// cap, explosions made from objects, missiles from the muzzle trace and thrown things.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::ScriptCalls;
using qenGameTest::hookCall_t;
using qenGameTest::SpriteOf;

// Calls the factory through ActorFactory() and reads the outcome from the live level: status
// lists, sprite and xsprite fields, queued status changes and the recorded hook and script calls.
// The level has two sectors, numbered 0 and 1, which meet at x 128. Removal is deferred: a posted
// object stays on its list until ProcessStatusChanges runs, so list sizes include objects already
// on their way out. The call records accumulate, so a test that compares them clears them after
// its set-up and just before the call it examines.
class ActorFactoryTest : public qenGameTest::FactoryTestBase {};

TEST_F(ActorFactoryTest, ScriptDeclarationsFollowTheSlots) {
  // The position in this table is the slot number, so entries must stay in order. A null marks a
  // slot that has no script declaration, and the factory's table must be null there too.
  const char* const expected[qenSkarnActorFactory::SLOTS] = {
      nullptr,
      "skarnObject @SpawnActor(sprite@, const qVec3&in, const int, const int16, bool)",
      "skarnObject @SpawnFxActor(const int, const qVec3&in, const int)",
      nullptr,
      "void GibObject(skarnObject@, const int)",
      "void GibObject(skarnObject@, const int, const qVec3&in, const qVec3&in)",
      nullptr,
      "skarnObject @SpawnMissile(skarnObject@, const int, const qVec3&in, const float, const float)",
      "skarnObject @FireActor(skarnObject@, const int, const float, const float, const float, const float)",
      "void SpawnExplosion(skarnObject@, const qStr&in)",
  };
  for (int i = 0; i < qenSkarnActorFactory::SLOTS; i++) {
    const char* got = qenSkarnActorFactory::SCRIPT_DECLARATIONS[i];
    // Two nulls match through the pointer comparison. strcmp is reached only when both sides are
    // non-null, so a slot declared on one side alone fails the check instead of crashing.
    EXPECT_TRUE(got == expected[i] || (got != nullptr && expected[i] != nullptr && std::strcmp(got, expected[i]) == 0))
        << "slot " << i;
  }
}

TEST_F(ActorFactoryTest, SpritesGoToTheFirstSectorHoldingThePointOrNowhere) {
  struct spriteCase_t {
    const char* name;
    int sector;
    qenVec3 at;
    int expectedSector;  // -1: none
  };
  // Rooms span x 0..128 and 128..256 with ceilings at 64. The first case gives sector 1 for a
  // point at x 10, which lies in sector 0, so a search would return 0 and show up. Sector 5 does
  // not exist and therefore falls back to the search, while z 80 and x 300 lie in neither room.
  const spriteCase_t cases[] = {
      {"given sector kept", 1, {10.0f, -10.0f, 5.0f}, 1},  // a valid sector is used as given
      {"searched", -1, {200.0f, -10.0f, 5.0f}, 1},
      {"outside the level", 5, {200.0f, -10.0f, 5.0f}, 1},
      {"above every ceiling", -1, {10.0f, -10.0f, 80.0f}, -1},
      {"beside the level", -1, {300.0f, -10.0f, 5.0f}, -1},
  };
  for (const spriteCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = qenSkarnLevel::g_nSprites.Length();
    // The free list is counted as well as the array, because a sprite could be taken from or
    // returned to that list without the array changing length.
    const size_t free = OnList(STAT_FREE).size();
    sprite_s* sprite = ActorFactory()->SpawnSprite(c.sector, c.at, STAT_THING, true);
    if (c.expectedSector < 0) {
      // Nothing inserted: no sectorless sprite, xsprite or object is left behind.
      EXPECT_EQ(sprite, nullptr);
      EXPECT_EQ(qenSkarnLevel::g_nSprites.Length(), before);
      EXPECT_EQ(OnList(STAT_FREE).size(), free);
      continue;
    }
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->sectnum, c.expectedSector);
    EXPECT_EQ(sprite->statnum, STAT_THING);
    EXPECT_NE(sprite->GetXSprite(), nullptr);
    ASSERT_NE(sprite->object, nullptr);
    EXPECT_EQ(sprite->object->m_pSpriteOwner, sprite);
    EXPECT_EQ(sprite->object->GetOrigin(), c.at);
    // World units become build units with y and z turned over: (200, -10, 5) is stored as x 1600,
    // y 80, z -640.
    EXPECT_EQ(sprite->x, TruncToInt(c.at.x * 8.0f));
    EXPECT_EQ(sprite->y, TruncToInt(c.at.y * -8.0f));
    EXPECT_EQ(sprite->z, TruncToInt(c.at.z * -128.0f));
  }
}

TEST_F(ActorFactoryTest, ActorsAreBoundToTheirTypeInTheSourceSectorAndDudesUnlocked) {
  LoadActors("Actor 420 { sprite.xrepeat 20 }\nActor 250 { actor.health 30 }\n");
  // At x 200 the source lies in sector 1. SpawnActor receives no sector number, only this sprite,
  // and the new actor is expected in the same sector.
  qenSkarnObject* source = Spawn({200.0f, -20.0f, 0.0f}, 0, STAT_DECORATION);
  qenSkarnObject* thing = ActorFactory()->SpawnActor(source->m_pSpriteOwner, {210.0f, -20.0f, 4.0f}, 420,
                                                     STAT_THING, false);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(thing->m_pSpriteOwner->type, 420);
  EXPECT_EQ(thing->m_pSpriteOwner->xrepeat, 20);
  EXPECT_EQ(thing->m_pActorInfo, ActorInfoDef().GetInfo(420));
  // The last argument was false, so no xsprite is attached. The dude below passes true and gets
  // one.
  EXPECT_EQ(thing->GetXSprite(), nullptr);

  qenSkarnObject* dude = ActorFactory()->SpawnActor(source->m_pSpriteOwner, {220.0f, -20.0f, 4.0f}, 250,
                                                    STAT_DUDE, true);
  ASSERT_NE(dude, nullptr);
  const xsprite_s* x = dude->GetXSprite();
  ASSERT_NE(x, nullptr);
  EXPECT_FALSE(x->bLocked);
  EXPECT_EQ(x->rxID, 0);
  EXPECT_EQ(x->txID, 0);
  // The xsprite holds health in sixteenths of the defined value: 30 becomes 480.
  EXPECT_EQ(x->health, 30 * 16);
  EXPECT_EQ(dude->m_pSpriteOwner->statnum, STAT_DUDE);
}

TEST_F(ActorFactoryTest, EffectsNeedADefinitionAndASectorNumberInsideTheLevel) {
  LoadFx("FX 3 { \"sprite.picnum\" 100 \"sprite.xrepeat\" 12 }\n");
  const qenVec3 at(200.0f, -20.0f, 10.0f);
  // SpawnFxActor does not search: its sector number must be 0 or 1 here, so both -1 and 2 give
  // null. SpawnFx takes a sector pointer instead, and a null pointer makes it look for the sector
  // itself.
  EXPECT_EQ(ActorFactory()->SpawnFxActor(3, at, -1), nullptr);  // even though sector 1 holds the point
  EXPECT_EQ(ActorFactory()->SpawnFxActor(3, at, 2), nullptr);
  EXPECT_EQ(ActorFactory()->SpawnFx(4, at, nullptr), nullptr);  // no such effect
  EXPECT_TRUE(OnList(STAT_FX).empty());

  qenSkarnObject* found = ActorFactory()->SpawnFx(3, at, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(found->m_pSpriteOwner->statnum, STAT_FX);
  EXPECT_EQ(found->m_pFxInfo, FxInfo().Find(3));
  EXPECT_EQ(found->m_pSpriteOwner->xrepeat, 12);
  // A given sector that does not hold the point is replaced by the one that does.
  qenSkarnObject* moved = ActorFactory()->SpawnFx(3, at, &qenSkarnLevel::g_nSectors[0]);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(ActorFactory()->SpawnFxActor(3, at, 1)->m_pSpriteOwner->sectnum, 1);
}

TEST_F(ActorFactoryTest, BeyondFiveHundredTenEffectsTheOldestLiveOneGivesWayAtTheEndOfTheFrame) {
  LoadFx("FX 3 { \"sprite.picnum\" 100 }\n");
  const qenVec3 at(20.0f, -20.0f, 10.0f);
  std::vector<qenSkarnObject*> effects;
  // 511 effects are spawned because the cap is tested against those already on the list: the 511th
  // still finds 510, and only the next one finds more than that.
  for (int i = 0; i < 511; i++) {
    effects.push_back(ActorFactory()->SpawnFx(3, at, nullptr));
  }
  EXPECT_TRUE(StatusChanges().Length() == 0);  // 510 and the 511th: nothing gives way yet
  effects[0]->PostDestroy();                   // already leaving: the next live one goes
  ActorFactory()->SpawnFx(3, at, nullptr);
  EXPECT_TRUE(effects[1]->IsPost());
  EXPECT_FALSE(effects[2]->IsPost());
  EXPECT_EQ(effects[1]->m_pSpriteOwner->statnum, STAT_FX);  // both exist until the end of the frame
  EXPECT_EQ(OnList(STAT_FX).size(), 512u);
  ProcessStatusChanges();
  // 512 sprites less the two posted ones, effects[0] by the test and effects[1] by the cap, leaves
  // 510.
  EXPECT_EQ(OnList(STAT_FX).size(), 510u);
}

TEST_F(ActorFactoryTest, AnUndefinedExplosionLeavesTheObjectUnchanged) {
  LoadExplosions("small { \"damage\" 10 }\n");
  LoadActors("Actor 420 { }\n");
  qenSkarnObject* barrel = Spawn({20.0f, -20.0f, 0.0f}, 420, STAT_THING);
  barrel->SetVelocity(qenVec3(1.0f, 2.0f, 3.0f));
  // A pending event is planted because a successful explosion cancels the object's events. Finding
  // it still queued afterwards shows that the lookup of the definition comes before any change to
  // the object.
  Trigger().PostCallback(static_cast<int32_t>(barrel->m_pSpriteOwner->index), 50, 0);
  const uint16_t cstat = barrel->m_pSpriteOwner->cstat;
  const uint16_t flags = barrel->m_flags;
  HookCalls().clear();
  ActorFactory()->SpawnExplosion(barrel, "large");
  // A null name must be handled like an unknown one, so the checks below cover both calls
  // together.
  ActorFactory()->SpawnExplosion(barrel, nullptr);
  EXPECT_EQ(barrel->m_flags, flags);
  EXPECT_EQ(barrel->m_pSpriteOwner->cstat, cstat);
  EXPECT_EQ(barrel->GetVelocity(), qenVec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(barrel->m_pExpInfo, nullptr);
  EXPECT_EQ(StatusChanges().Length(), 0u);
  EXPECT_EQ(PendingCallbacks(static_cast<int>(barrel->m_pSpriteOwner->index)).size(), 1u);
  EXPECT_TRUE(HookCalls().empty());
}

TEST_F(ActorFactoryTest, AnExplosionTakesOverTheObject) {
  DefineCallbacks({1, 1});
  // The sound recorders note the sequence playing as the sounds stop and start.
  MountLoopingSeqs({12}, 100);
  // Each hook records the sequence playing at that moment next to its own call, which makes the
  // order of sequence and sound visible. The returned channel is 70 plus the sound id, so sound 5
  // must leave 75 in m_soundChannel.
  m_sfx.play = [](qenSkarnObject* o, int id, int, int) {
    HookCalls().push_back({"sound", SpriteOf(o), id});
    HookCalls().push_back({"playing", SpriteOf(o), PlayingSeq(o)});
    return 70 + id;
  };
  m_sfx.stop = [](qenSkarnObject* o, int id, int) {
    HookCalls().push_back({"stop", SpriteOf(o), id});
    HookCalls().push_back({"playing", SpriteOf(o), PlayingSeq(o)});
  };
  LoadFx("FX 3 { \"sprite.picnum\" 100 }\n");
  LoadGibs("dust { \"gibfx.fx\" 3 \"gibfx.chance\" 65536 \"gibfx.instances\" 2 }\n",
           "GibInfo 9 { \"gib.fxDef_1\" dust }\n");
  LoadExplosions(
      "boom { \"ticks\" 20 \"shakeSize\" 30 \"overallTime\" 40 \"repeatxy\" 48 \"randomSpriteFlip\" 1 \"seq\" 12"
      " \"sfx\" 5 \"gibFx\" 9 \"seqCallback\" 1 }\n");
  LoadActors("Actor 420 { actor.callback.explode 0 }\n");
  // The seeds cover both outcomes of the random flip: the first draws are 16838, 908, 17747 and
  // 1817, and only those up to 16384 flip, so seeds 2 and 4 do and seeds 1 and 3 do not. They must
  // also run 1, 2, 3, 4, since the effect count at the end of the loop uses the seed as the number
  // of rounds so far.
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    qenSkarnObject* barrel = Spawn({20.0f, -20.0f, 8.0f}, 420, STAT_THING);
    sprite_s* sprite = barrel->m_pSpriteOwner;
    const int index = static_cast<int>(sprite->index);
    sprite->cstat = SPRF_BLOCKING | SPRF_HITSCAN | SPRF_FLIPY;
    barrel->SetVelocity(qenVec3(1.0f, 2.0f, 3.0f));
    Trigger().PostCallback(index, 50, 1);
    HookCalls().clear();
    ScriptCalls().clear();
    // The queue is dropped, not processed, so the previous round's barrel never changes lists and
    // the check for a single queued change sees this round alone.
    StatusChanges().Clear();
    SetRandomSeed(seed);
    // The replay predicts only the first draw after seeding, so this expectation holds as long as
    // the flip is drawn before anything else, such as the gibs.
    const bool flip = qenGameTest::GameDraws(seed).Next() <= 16384;
    ActorFactory()->SpawnExplosion(barrel, "boom");

    EXPECT_TRUE(PendingCallbacks(index).empty());  // pending events cancelled
    ASSERT_EQ(ScriptCalls().size(), 1u);            // the explode callback
    EXPECT_EQ(ScriptCalls()[0].declaration, "void F0(1)");
    ASSERT_EQ(StatusChanges().Length(), 1u);
    EXPECT_EQ(StatusChanges()[0].status, STAT_EXPLOSIONS);
    EXPECT_EQ(barrel->GetVelocity(), qenVec3());
    EXPECT_EQ(barrel->m_flags & (AF_POST | AF_DISABLEALLEFFECTS | AF_CONCUSS),
              AF_POST | AF_DISABLEALLEFFECTS | AF_CONCUSS);
    EXPECT_EQ(barrel->m_pExpInfo, ExpInfo().GetExplosion("boom"));
    const xsprite_s* x = barrel->GetXSprite();
    EXPECT_EQ(x->data1, 20);
    EXPECT_EQ(x->data2, 30);
    EXPECT_EQ(x->data4, 40);
    EXPECT_EQ(x->targetIdx, 0);
    // The blocking and hitscan bits are gone, so the explosion no longer obstructs movement or
    // shots. The vertical flip set above survives, and the horizontal one follows the predicted
    // draw.
    EXPECT_EQ(sprite->cstat, SPRF_FLIPY | (flip ? SPRF_FLIPX : 0));
    EXPECT_EQ(sprite->xrepeat, 48);
    EXPECT_EQ(sprite->yrepeat, 48);
    EXPECT_EQ(barrel->m_seqCallback, 1);
    // Sounds stopped, then the SEQ, the sound and the gib effects in that order.
    ASSERT_GE(HookCalls().size(), 4u);
    EXPECT_EQ(HookCalls()[0], (hookCall_t{"stop", index, -1}));
    // No sequence is playing yet when the old sounds stop, while 12 is already running when the
    // new sound starts.
    EXPECT_EQ(HookCalls()[1], (hookCall_t{"playing", index, -1}));
    EXPECT_EQ(HookCalls()[2], (hookCall_t{"sound", index, 5}));
    EXPECT_EQ(HookCalls()[3], (hookCall_t{"playing", index, 12}));
    EXPECT_EQ(barrel->m_soundChannel, 75);
    // Effects of earlier rounds stay on the list: two instances per explosion give 2, 4, 6 and 8.
    EXPECT_EQ(OnList(STAT_FX).size(), 2u * (seed));
  }
}

// A shooter facing world +y (yaw 0) at (64, y) in room 0, its muzzle 8 ahead.
class MissileSpawnTest : public ActorFactoryTest {
 protected:
  void SetUp() override {
    ActorFactoryTest::SetUp();
    // Type 300 has an angle offset of 90, which leaves the missile's yaw along its flight. Type
    // 301 has 180 and ends a quarter turn further round.
    LoadActors(
        "Actor 300 { missile.velocity 4 missile.angleOfs 90 missile.sfx 7 sprite.clipdist 4 }\n"
        "Actor 301 { missile.angleOfs 180 }\n"
        "Actor 420 { }\n");
  }
  // The clipdist of 12 feeds the muzzle distance, and a playerOwner of -5 differs from the -1
  // expected on the missile, so a plain copy would be noticed. The hook records are cleared here,
  // so calling this again in a test discards what was recorded before.
  qenSkarnObject* Shooter(float y) {
    qenSkarnObject* shooter = Spawn({64.0f, y, 20.0f}, 0, STAT_DUDE, 12);
    shooter->m_pSpriteOwner->cstat = SPRF_BLOCKING | SPRF_HITSCAN;
    shooter->m_pSpriteOwner->playerOwner = -5;
    HookCalls().clear();
    return shooter;
  }
};

TEST_F(MissileSpawnTest, AMissileStartsAtTheMuzzleAndFlies) {
  qenSkarnObject* shooter = Shooter(-100.0f);
  const qenVec3 direction(0.0f, 1.0f, 0.0f);
  qenSkarnObject* missile = ActorFactory()->SpawnMissile(shooter, 300, direction, 0.0f, 2.0f);
  ASSERT_NE(missile, nullptr);
  sprite_s* sprite = missile->m_pSpriteOwner;
  // r = (4 + 12) x 0.125 x 4 = 8 ahead; 2 up.
  EXPECT_NEAR(missile->GetOrigin().x, 64.0f, 0.125f);
  // From y -100, 8 ahead is -92. The distance uses the missile's defined clipdist of 4; the sprite
  // ends up with the halved value checked below.
  EXPECT_NEAR(missile->GetOrigin().y, -92.0f, 0.125f);
  EXPECT_NEAR(missile->GetOrigin().z, 22.0f, 0.01f);
  EXPECT_EQ(sprite->statnum, STAT_MISSILE);
  EXPECT_EQ(sprite->type, 300);
  EXPECT_EQ(sprite->owner, static_cast<int16_t>(shooter->m_pSpriteOwner->index));
  EXPECT_EQ(sprite->playerOwner, -1);
  EXPECT_EQ(sprite->clipdist, 2);  // halved
  EXPECT_EQ(sprite->GetXSprite()->targetIdx, -1);
  EXPECT_FLOAT_EQ(missile->m_yaw, 0.0f);
  // The direction is scaled by the defined velocity of 4. The shooter stands still here, so this
  // says nothing about inherited speed.
  EXPECT_EQ(missile->GetVelocity(), qenVec3(0.0f, 4.0f, 0.0f));
  EXPECT_TRUE(missile->IsConcuss());
  EXPECT_FALSE(missile->IsPost()) << "no impact";
  EXPECT_EQ(Calls("sound"), (std::vector<hookCall_t>{{"sound", static_cast<int>(sprite->index), 7}}));
  // The shooter's sprite is back as it was after the trace.
  EXPECT_EQ(shooter->m_pSpriteOwner->cstat, SPRF_BLOCKING | SPRF_HITSCAN);
  EXPECT_EQ(shooter->m_pSpriteOwner->clipdist, 12);

  qenSkarnObject* turned = ActorFactory()->SpawnMissile(shooter, 301, direction, 0.0f, 0.0f);
  ASSERT_NE(turned, nullptr);
  EXPECT_NEAR(turned->m_yaw, 1.5707963f, 1e-5f);
}

TEST_F(MissileSpawnTest, AMuzzleInsideTheWallHitsAtOnceAndNothingIsReturned) {
  qenSkarnObject* shooter = Shooter(-4.0f);  // the wall at y 0 is 4 ahead, the muzzle 8
  const size_t before = OnList(STAT_MISSILE).size();
  // The null result does not mean that no sprite was made: the missile exists, has already hit and
  // waits on its list for removal. A caller must not take null as proof that nothing happened.
  EXPECT_EQ(ActorFactory()->SpawnMissile(shooter, 300, qenVec3(0.0f, 1.0f, 0.0f), 0.0f, 0.0f), nullptr);
  ASSERT_EQ(OnList(STAT_MISSILE).size(), before + 1);
  qenSkarnObject* missile = OnList(STAT_MISSILE).front()->object;
  // The impact ran at once: the missile's sounds stopped and its removal queued.
  EXPECT_TRUE(missile->IsPost());
  EXPECT_EQ(Calls("stop"), (std::vector<hookCall_t>{{"stop", static_cast<int>(missile->m_pSpriteOwner->index), -1}}));
  EXPECT_EQ(missile->m_clipInfo.clipResult, static_cast<uint32_t>(CRF_WALL));
  EXPECT_NEAR(missile->GetOrigin().y, -2.0f, 0.125f);  // the hit less 2 along the yaw
  // The flight sound of type 300 is not started when the missile hits at the muzzle.
  EXPECT_TRUE(Calls("sound").empty());
  EXPECT_EQ(shooter->m_pSpriteOwner->cstat, SPRF_BLOCKING | SPRF_HITSCAN);
}

TEST_F(MissileSpawnTest, AMuzzleBeyondTheOpeningIsPulledBackAndFlies) {
  // Facing +x through the opening at x 128: the trace crosses it and reaches the muzzle
  // in room 1 without hitting anything.
  qenSkarnObject* shooter = Shooter(-60.0f);
  // Four units before the opening, so the muzzle 8 ahead lands at x 132, inside room 1.
  shooter->SetOriginXY(124.0f, shooter->GetOrigin().y);
  shooter->m_yaw = 1.5707963f;
  qenSkarnObject* missile = ActorFactory()->SpawnMissile(shooter, 300, qenVec3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f);
  ASSERT_NE(missile, nullptr);
  EXPECT_EQ(missile->m_pSpriteOwner->sectnum, 1);
  EXPECT_NEAR(missile->GetOrigin().x, 132.0f, 0.125f);
  // A floor ahead of the muzzle: the missile starts pulled back from the floor hit.
  shooter->m_yaw = 0.0f;
  // The offset of -30 from height 20 would put the muzzle at z -10, under the floor at 0. Unlike
  // the wall hit above, this floor hit is no impact, and the missile is returned alive.
  qenSkarnObject* low = ActorFactory()->SpawnMissile(shooter, 300, qenVec3(0.0f, 1.0f, 0.0f), 0.0f, -30.0f);
  ASSERT_NE(low, nullptr);
  EXPECT_FALSE(missile->IsPost()) << "no impact";
  EXPECT_FALSE(low->IsPost()) << "no impact";
}

TEST_F(MissileSpawnTest, NothingIsSpawnedWithoutAuthorityOrDefinition) {
  qenSkarnObject* shooter = Shooter(-100.0f);
  EXPECT_EQ(ActorFactory()->SpawnMissile(shooter, 399, qenVec3(0.0f, 1.0f, 0.0f), 0.0f, 0.0f), nullptr);
  // Authority stays off for the rest of the test; the fixture's SetUp turns it on again for the
  // next one. Types 300 and 420 are both defined, so only the missing authority can explain the
  // nulls below.
  SetAuthority(false);
  EXPECT_EQ(ActorFactory()->SpawnMissile(shooter, 300, qenVec3(0.0f, 1.0f, 0.0f), 0.0f, 0.0f), nullptr);
  EXPECT_EQ(ActorFactory()->FireActor(shooter, 420, 0.0f, 0.0f, 2.0f, 0.0f), nullptr);
  EXPECT_TRUE(OnList(STAT_MISSILE).empty());
  EXPECT_EQ(OnList(STAT_THING).size(), 0u);
}

TEST_F(MissileSpawnTest, AThrownThingTakesHalfTheThrowersVelocity) {
  qenSkarnObject* thrower = Shooter(-100.0f);
  thrower->SetVelocity(qenVec3(2.0f, 4.0f, -6.0f));
  qenSkarnObject* thing = ActorFactory()->FireActor(thrower, 420, 0.0f, 3.0f, 10.0f, 0.0f);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->m_pSpriteOwner->statnum, STAT_THING);
  EXPECT_NEAR(thing->GetOrigin().y, -94.0f, 0.125f);  // r = 12 x 0.5 ahead
  EXPECT_FLOAT_EQ(thing->m_yaw, 0.0f);
  // Looking level with slope 0: the vertical speed is half the thrower's.
  EXPECT_FLOAT_EQ(thing->GetVelocity().x, 1.0f);
  // The throw speed of 10 plus half of the thrower's 4 gives 12. Sideways it is half of 2, and
  // vertically half of -6.
  EXPECT_FLOAT_EQ(thing->GetVelocity().y, 12.0f);
  EXPECT_FLOAT_EQ(thing->GetVelocity().z, -3.0f);
  qenSkarnObject* lobbed = ActorFactory()->FireActor(thrower, 420, 0.0f, 3.0f, 10.0f, 0.5f);
  // A slope of 0.5 adds half the throw speed to the inherited part: 10 x 0.5 - 3 = 2.
  EXPECT_FLOAT_EQ(lobbed->GetVelocity().z, 2.0f);

  // Thrown against the wall 2 ahead: pulled back by 2r from the hit, 12 behind it.
  qenSkarnObject* close = Shooter(-2.0f);
  // The start point 6 ahead would be at y 4, past the wall at 0. The thing moves back to -12 and
  // is still returned, where a missile in the same position would have hit and given null.
  qenSkarnObject* blocked = ActorFactory()->FireActor(close, 420, 0.0f, 0.0f, 1.0f, 0.0f);
  ASSERT_NE(blocked, nullptr);
  EXPECT_NEAR(blocked->GetOrigin().y, -12.0f, 0.125f);
}

}  // namespace
