// Scripted scenes of many tics through the real object pass, collision, damage, gibs,
// respawn, missiles, explosions and hitscan attacks, each run twice from the same seeds:
// the objects, sprites and generator states must come out bit for bit the same.

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "game/definitions/VectorInfo.h"
#include "game/resources/ArtTiles.h"
#include "game/gameMode/GameMode.h"
#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::ScriptCalls;

// Run plays a scene on a newly built level and returns its Digest; each test calls it twice and
// compares the two lists. Checks on what happened in a scene belong between the calls, since the
// next Run clears the level and its objects.
class WorldSceneTest : public qenGameTest::FactoryTestBase {
 protected:
  void SetUp() override {
    FactoryTestBase::SetUp();
    // The surface manager is global, so its pointer and length are kept here and put back in
    // TearDown.
    m_savedSurfaces = g_cSurfaceManager.m_pSurfaceData;
    m_savedSurfaceLength = g_cSurfaceManager.m_dwSurfaceDataLength;
    m_surfaces.assign(128, 0);
    m_surfaces[TILE] = 4;  // flesh
    // The manager borrows the vector's memory. m_surfaces must not be resized while a test runs,
    // or the pointer would dangle.
    g_cSurfaceManager.m_pSurfaceData = m_surfaces.data();
    g_cSurfaceManager.m_dwSurfaceDataLength = static_cast<uint32_t>(m_surfaces.size());
    g_cCosineLoader.BuildSqrtTables();
    // Everything real but the sounds.
  }
  void TearDown() override {
    // Put back before the fixture and its vector are destroyed, so the global manager is not left
    // pointing at freed memory.
    g_cSurfaceManager.m_pSurfaceData = m_savedSurfaces;
    g_cSurfaceManager.m_dwSurfaceDataLength = m_savedSurfaceLength;
    // One of the scenes sets this to 2, and the value would otherwise carry over into later tests.
    cvarSvItemOptions.Set("1");
    FactoryTestBase::TearDown();
  }

  // Runs the scene from a fresh level and the same seeds: `events` runs before each tic.
  std::vector<int64_t> Run(int tics, const std::function<void()>& setup, const std::function<void(int)>& events) {
    // Whatever the previous run left in the level, the event queue, the status changes or the
    // object pool would make the second run start differently, so all four are emptied before the
    // room is built.
    qenSkarnLevel::Clear();
    Trigger().Clear();
    StatusChanges().Clear();
    NetworkObjectPool().ResetForTest();
    qenFixtures::BuildRoomRow(1024, {{0, -8192}, {0, -8192}});
    qenSkarnLevel::PrepareLevel();
    // Seeds and tic count are set before setup, so that random draws made while spawning repeat
    // too.
    SeedRandom(1234, 5678, 91011);
    SetLevelTics(0);
    setup();
    for (int tic = 0; tic < tics; tic++) {
      // Events see the world as the previous tic left it, and what they start is played in the
      // same tic.
      events(tic);
      PlayTic();
      HookCalls().clear();
      ScriptCalls().clear();
    }
    return Digest();
  }

  // Floats are compared by their bits, not by value: 0.0f gives 0 and -0.0f gives 2147483648, so
  // even a changed sign of zero fails the comparison.
  static void Put(std::vector<int64_t>& d, float f) { d.push_back(std::bit_cast<uint32_t>(f)); }

  // Every live sprite's record, extra record and object, and the two generators.
  static std::vector<int64_t> Digest() {
    // The generator states come first: a run that made one draw more or less differs here even if
    // the objects ended up alike.
    std::vector<int64_t> d{GetRandomSeed(), static_cast<int64_t>(Math::GetRandomState())};
    for (uint32_t i = 0; i < qenSkarnLevel::g_nSprites.Length(); i++) {
      const sprite_s& s = *qenSkarnLevel::g_nSprites[i];
      // The status goes in for free slots as well, so a sprite that landed in another slot changes
      // the digest.
      d.push_back(s.statnum);
      if (s.statnum == STAT_FREE) {
        continue;
      }
      d.insert(d.end(), {s.x, s.y, s.z, s.cstat, s.picnum, s.sectnum, s.type, s.owner, s.xrepeat, s.yrepeat, s.flags,
                         s.ang, s.clipdist, s.playerOwner});
      if (const xsprite_s* x = s.GetXSprite()) {
        d.insert(d.end(), {x->health, x->burnTime, x->burnTargetIdx, x->data1, x->data2, x->data4, x->targetIdx,
                           x->eRespawnStatus, x->respawnDelay, x->bState});
      }
      if (const qenSkarnObject* o = s.object) {
        for (float f : {o->GetOrigin().x, o->GetOrigin().y, o->GetOrigin().z, o->GetVelocity().x,
                        o->GetVelocity().y, o->GetVelocity().z, static_cast<float>(o->m_yaw)}) {
          Put(d, f);
        }
        d.push_back(o->m_flags);
      }
    }
    return d;
  }
  // A negative type counts every sprite on the list.
  static int Count(int status, int type = -1) {
    int n = 0;
    for (sprite_s* s : OnList(status)) {
      n += type < 0 || s->type == type ? 1 : 0;
    }
    return n;
  }

  // Backs the global surface table while a test runs.
  std::vector<uint8_t> m_surfaces;
  uint8_t* m_savedSurfaces = nullptr;
  uint32_t m_savedSurfaceLength = 0;
};

TEST_F(WorldSceneTest, BurningGibbingAndRespawningRepeatBitForBit) {
  LoadFx("FX 6 { \"sprite.picnum\" 100 \"fx.velocity_z\" 0.5 }\n");
  LoadGibs(
      "chunk { \"gibfx.fx\" 6 \"gibfx.chance\" 40000 \"gibfx.instances\" 4 \"gibfx.velocity_xy\" 131072"
      " \"gibfx.velocity_z\" 65536 }\n"
      "limb { \"gibthing.type\" 421 \"gibthing.picnum\" 100 \"gibthing.chance\" 50000 \"gibthing.velocity_xy\" 65536"
      " \"gibthing.velocity_z\" 65536 }\n",
      "GibInfo 1 { \"gib.fxDef_1\" chunk \"gib.thingDef_1\" limb }\n");
  LoadExplosions(
      "big { \"damage\" 300 \"randomFactor\" 100 \"blastRadius\" 60 \"impulse\" 400 \"burnTime\" 10 \"ticks\" 10"
      " \"overallTime\" 20 \"shakeSize\" 50 \"gibFx\" 1 }\n");
  LoadActors(
      "Actor 250 { actor.damagedbyexplosions 1 actor.skarnFx 421 actor.gibParts_1 1 actor.health 40 actor.maxBurn 2400"
      " actor.hasgravity 1 sprite.picnum 100 }\n"
      "Actor 421 { actor.hasgravity 1 sprite.picnum 100 }\n"
      "Actor 101 { pickup.pickupClass 2 actor.respawnTime 16 sprite.picnum 100 }\n"
      "Actor 430 { sprite.picnum 100 }\n");
  SetGameMode(1);
  cvarSvItemOptions.Set("2");
  std::vector<qenSkarnObject*> monsters, items;
  qenSkarnObject* barrel = nullptr;
  const auto setup = [&] {
    // Each run spawns new objects and overwrites the captured pointers, because the old ones went
    // with the cleared level.
    monsters = {Spawn({50.0f, -60.0f, 8.0f}, 250, STAT_DUDE), Spawn({70.0f, -50.0f, 8.0f}, 250, STAT_DUDE),
                Spawn({60.0f, -75.0f, 8.0f}, 250, STAT_DUDE)};
    items = {Spawn({20.0f, -20.0f, 0.0f}, 101, STAT_PICKUP), Spawn({200.0f, -20.0f, 0.0f}, 101, STAT_PICKUP)};
    for (qenSkarnObject* item : items) {
      sprite_s* s = item->m_pSpriteOwner;
      s->baseX = s->x, s->baseY = s->y, s->baseZ = s->z, s->baseAng = s->ang;
    }
    barrel = Spawn({60.0f, -62.0f, 4.0f}, 430, STAT_THING);
  };
  int taken = 0;
  const auto events = [&](int tic) {
    if (tic == 0) {
      // Monster 0 burns with monster 1 as the source and monster 2 with none. Monster 1 is not set
      // alight here; the blast at tic 40 goes off about 16 units from its starting place.
      monsters[0]->Burn(monsters[1], 200);
      monsters[2]->Burn(nullptr, 60);
    }
    if (tic == 10 || tic == 14) {
      // Takes item 0 at tic 10 and item 1 at tic 14.
      qenSkarnObject* item = items[static_cast<size_t>(taken++)];
      EXPECT_TRUE(item->ScheduleRespawn());
    }
    if (tic == 40) {
      ActorFactory()->SpawnExplosion(barrel, "big");
    }
  };
  const std::vector<int64_t> first = Run(300, setup, events);
  // The scene did what it is about: every monster dead, sprays and limbs about, the items
  // back where they were.
  for (qenSkarnObject* monster : monsters) {
    // These are still the objects of the first run, so the checks have to come before the second.
    EXPECT_TRUE(monster->m_flags & AF_DEAD);
  }
  EXPECT_GE(Count(STAT_THING, 421), 4);
  for (qenSkarnObject* item : items) {
    EXPECT_EQ(item->m_pSpriteOwner->statnum, STAT_PICKUP);
    EXPECT_FALSE(item->IsRespawn());
  }
  // Without this the second run would ask for items[2], past the end of the list.
  taken = 0;
  const std::vector<int64_t> second = Run(300, setup, events);
  EXPECT_EQ(first, second);
}

TEST_F(WorldSceneTest, AFightWithShotsRocketsAndABarrelChainRepeatsBitForBit) {
  LoadFx("FX 6 { \"sprite.picnum\" 100 }\n");
  WriteDef("defs/impactDef.txt", "meat { \"effect_1\" 6 \"sfx\" 31 }\nplain { \"effect_1\" 6 }\n");
  WriteDef("defs/vectors.txt",
           "Vector 1 { \"damageType\" 2 \"damageValue\" 4 \"maxDist\" 1 \"thrust\" 1 \"skarnCount\" 1"
           " \"skarnChance\" 65535 \"impactDef_none\" plain \"impactDef_flesh\" meat }\n");
  VectorInfo().OnGameStart();
  LoadExplosions(
      "rocket { \"damage\" 50 \"blastRadius\" 30 \"impulse\" 300 \"ticks\" 6 \"overallTime\" 8 }\n"
      "barrel { \"damage\" 40 \"randomFactor\" 50 \"blastRadius\" 40 \"impulse\" 300 \"ticks\" 6 \"overallTime\" 8"
      " \"burnTime\" 4 }\n");
  WriteDef("defs/callbacks.txt", "Callback 0 { decl \"void Boom(3)\" }\n");
  // The last recorded call is the one being served, and its first argument is the object the
  // callback was raised for. The new explosion starts from that object.
  m_scripts.Add("void Boom(3)", 3).onCall = [] {
    ActorFactory()->SpawnExplosion(ScriptCalls().back().args[0].object, "barrel");
  };
  LoadCallbackDefinitions();
  // Actor 431 names callback 0 for its death, and that callback runs Boom. A barrel that dies
  // therefore explodes and can kill the next one.
  LoadActors(
      "Actor 240 { sprite.picnum 100 }\n"
      "Actor 250 { actor.damagedbyexplosions 1 actor.skarnFx 421 actor.health 30 sprite.picnum 100 }\n"
      "Actor 421 { sprite.picnum 100 }\n"
      "Actor 300 { missile.velocity 6 missile.explosiondef rocket sprite.clipdist 4 actor.airDrag 0"
      " sprite.picnum 100 }\n"
      "Actor 431 { actor.damagedbyexplosions 1 actor.health 5 actor.callback.onDeath 0 sprite.picnum 100 }\n");
  qenSkarnObject* shooter = nullptr;
  qenSkarnObject* monster = nullptr;
  std::vector<qenSkarnObject*> barrels;
  const auto setup = [&] {
    shooter = Spawn({20.0f, -64.0f, 16.0f}, 240, STAT_DUDE);
    shooter->m_yaw = 1.5707963f;
    monster = Spawn({60.0f, -100.0f, 16.0f}, 250, STAT_DUDE);
    // The barrels stand about 18 and 17 units apart, against a blastRadius of 40 in their
    // explosion, so the chain can run down the row.
    barrels = {Spawn({90.0f, -64.0f, 16.0f}, 431, STAT_THING), Spawn({108.0f, -64.0f, 16.0f}, 431, STAT_THING),
               Spawn({124.0f, -70.0f, 16.0f}, 431, STAT_THING)};
    for (qenSkarnObject* o : {monster, barrels[0], barrels[1], barrels[2]}) {
      // The flags let the shots and the missile hit these objects.
      o->m_pSpriteOwner->cstat |= SPRF_BLOCKING | SPRF_HITSCAN;
    }
  };
  int exploded = 0;
  const auto events = [&](int tic) {
    // Fires six shots, at tics 5, 15, 25, 35, 45 and 55.
    if (tic % 10 == 5 && tic < 60) {
      // The direction is worked out anew for each shot, since hits can push the monster, and is
      // scaled to length 1. From the spawn points it is (40, -36, 0) divided by about 53.8, or
      // roughly (0.74, -0.67, 0). The two must not share a position, or this would divide by zero.
      const qenVec3 toMonster = monster->GetOrigin() - shooter->GetOrigin();
      shooter->FireVector(toMonster * (1.0f / std::sqrt(toMonster.Dot(toMonster))), 0.0f, 0.0f, 1);
    }
    if (tic == 70) {
      // The missile flies along x from the shooter at x 20. The first barrel was placed on that
      // line, at x 90 with the same y and z.
      EXPECT_NE(ActorFactory()->SpawnMissile(shooter, 300, qenVec3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f), nullptr);
    }
    for (qenSkarnObject* b : barrels) {
      // Counts a barrel again in each tic it spends exploding, so the total is not a number of
      // barrels; the test asks just whether it is above zero. A barrel without a sprite is passed
      // over.
      exploded += b->m_pSpriteOwner != nullptr && b->m_pSpriteOwner->statnum == STAT_EXPLOSIONS ? 1 : 0;
    }
  };
  const std::vector<int64_t> first = Run(200, setup, events);
  EXPECT_TRUE(monster->m_flags & AF_DEAD);
  EXPECT_GT(exploded, 0);
  exploded = 0;
  const std::vector<int64_t> second = Run(200, setup, events);
  EXPECT_EQ(first, second);
}

}  // namespace
