// Explosions: direct damage to the first object reached, push and push damage, fading,
// burning, the view shake, the wall rules and the end of an explosion; Explode and
// Shockwave.

#include <gtest/gtest.h>

#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::ScriptCalls;
using qenGameTest::hookCall_t;
using qenGameTest::SpriteOf;

// The damage hook logs the type as part of its name, so damage dealt with this value is looked for
// as "damage 3".
constexpr int DAMAGE_EXPLODE = 3;

// Fixture for explosions built from small text definitions. Tests place targets, create an
// explosion with Explosion(), run one step by hand and compare the damage that the watched objects
// logged. Positions are in world units, of which one equals 8 map units.
class ExplosionTest : public qenGameTest::FactoryTestBase {
 protected:
  void SetUp() override {
    FactoryTestBase::SetUp();
    // The expected falloff in the Explode test is computed with TableSqrt, which reads these
    // tables.
    g_cCosineLoader.BuildSqrtTables();
    ResetPlayerMgr();
    // Defines callback 0, the one that the "fire" explosion names as its burnCallback.
    DefineCallbacks({1});
    LoadFx("FX 6 { \"sprite.picnum\" 100 }\n");
    // One instance of the gib means one sprite on the effects list when the glass breaks, and
    // sound 3 is the one expected in the log as "point sound 3".
    LoadGibs("bit { \"gibfx.fx\" 6 \"gibfx.chance\" 65536 \"gibfx.instances\" 1 }\n",
             "GibInfo 1 { \"gib.fxDef_1\" bit \"gib.sfx\" 3 }\n");
    // Each definition isolates one behaviour: plain damage with timers, impulse without direct
    // damage, damage that fades with distance, and burning. Numbers in the tests such as 10, 20 or
    // the radius 40 come from here.
    LoadExplosions(
        "blast { \"damage\" 10 \"blastRadius\" 40 \"ticks\" 6 \"overallTime\" 6 }\n"
        "push { \"impulse\" 1000 \"blastRadius\" 40 \"ticks\" 6 }\n"
        "fade { \"damage\" 10 \"fadeDamage\" 1 \"fadeDamageFactor\" 20 \"blastRadius\" 60 \"damageType\" 2 }\n"
        "fire { \"burnTime\" 5 \"burnCallback\" 0 \"blastRadius\" 40 }\n");
    // 250 is the ordinary target, 251 is reached but takes no damage, and 252 is not affected by
    // explosions. 420 and 421 differ in mass, 0.5 against 1, to probe the lower limit used by the
    // push.
    LoadActors(
        "Actor 250 { actor.damagedbyexplosions 1 actor.mass 100 }\n"
        "Actor 251 { actor.damagedbyexplosions 1 actor.nodamage 1 }\n"
        "Actor 252 { }\n"
        "Actor 420 { actor.damagedbyexplosions 1 actor.mass 0.5 }\n"
        "Actor 421 { actor.damagedbyexplosions 1 actor.mass 1 }\n");
  }
  void TearDown() override {
    ResetPlayerMgr();
    FactoryTestBase::TearDown();
  }
  // An explosion object at the point, on its list.
  qenSkarnObject* Explosion(const char* name, const qenVec3& at) {
    // Spawned on the thing list first; the move to the explosion list is queued and takes effect
    // in ProcessStatusChanges. The log is cleared last so that a test sees what its own
    // ProcessExplosion call caused and nothing from the creation.
    qenSkarnObject* object = Spawn(at, 0, STAT_THING);
    ActorFactory()->SpawnExplosion(object, name);
    ProcessStatusChanges();
    HookCalls().clear();
    return object;
  }
};

TEST_F(ExplosionTest, OnlyTheFirstObjectReachedTakesTheDirectDamageButAllArePushed) {
  qenSkarnObject* near = Spawn({68.0f, -60.0f, 20.0f}, 250, STAT_DUDE);
  qenSkarnObject* far = Spawn({76.0f, -60.0f, 20.0f}, 250, STAT_DUDE);
  qenSkarnObject* immune = Spawn({60.0f, -52.0f, 20.0f}, 251, STAT_DUDE);  // takes no damage
  qenSkarnObject* proof = Spawn({60.0f, -68.0f, 20.0f}, 252, STAT_DUDE);   // not damaged by explosions
  for (qenSkarnObject* o : {near, far, immune, proof}) {
    m_damage.Watch(o);
  }
  qenSkarnObject* blast = Explosion("blast", {60.0f, -60.0f, 20.0f});
  blast->ProcessExplosion();
  const std::vector<hookCall_t> direct = m_damage.Taken();
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].what, "damage 0");
  // The damage of 10 from the definition arrives multiplied by 16.
  EXPECT_EQ(direct[0].value, 160);
  // After the hit targetIdx is 1, and the second step, with the same objects still in reach, deals
  // no more direct damage.
  EXPECT_EQ(blast->GetXSprite()->targetIdx, 1);
  blast->ProcessExplosion();
  EXPECT_TRUE(m_damage.Taken().empty());  // still only once

  HookCalls().clear();
  qenSkarnObject* push = Explosion("push", {60.0f, -60.0f, 20.0f});
  push->ProcessExplosion();
  // h = 1000 x 262144 / (d^2 + 262144) in map units, half of it as damage.
  const int nearPush = static_cast<int>(1000LL * 262144 / (64 * 64 + 262144) * 256 / 512);
  const int farPush = static_cast<int>(1000LL * 262144 / (128 * 128 + 262144) * 256 / 512);
  std::vector<hookCall_t> pushes = m_damage.Taken();
  // The order in which the explosion visits its targets is not part of the test, so the hits are
  // sorted by sprite number; near was spawned before far and comes first.
  std::sort(pushes.begin(), pushes.end(), [](const hookCall_t& a, const hookCall_t& b) { return a.sprite < b.sprite; });
  EXPECT_EQ(pushes, (std::vector<hookCall_t>{{"damage 3", SpriteOf(near), nearPush}, {"damage 3", SpriteOf(far), farPush}}));
  // Concussion pushes them away from the centre, along x only.
  EXPECT_GT(near->GetVelocity().x, 0.0f);
  EXPECT_GT(far->GetVelocity().x, 0.0f);
  // Target and centre share the same y, so any sideways speed would mean a wrong direction.
  EXPECT_EQ(near->GetVelocity().y, 0.0f);
}

TEST_F(ExplosionTest, APushTreatsAMassBelowOneAsOneAndMovesTheAI) {
  // Both things stand at the same point and get the same push, so mass is the one difference
  // between them. Equal velocities mean that 0.5 was raised to 1; dividing by it directly would
  // have doubled the speed.
  qenSkarnObject* light = Spawn({68.0f, -60.0f, 20.0f}, 420, STAT_THING);
  qenSkarnObject* unit = Spawn({68.0f, -60.0f, 20.0f}, 421, STAT_THING);
  qenSkarnObject* dude = Spawn({60.0f, -68.0f, 20.0f}, 250, STAT_DUDE);
  qenSkarnAI ai;
  // The AI is a local of this test, so the pointer has to be taken back before the object outlives
  // it. While attached, its move direction must follow the velocity the push produced, or the AI
  // would go on steering the old way.
  dude->m_pAI = &ai;
  qenSkarnObject* push = Explosion("push", {60.0f, -60.0f, 20.0f});
  light->ApplyExplosionPush(push, 1000);
  unit->ApplyExplosionPush(push, 1000);
  dude->ApplyExplosionPush(push, 1000);
  EXPECT_GT(light->GetVelocity().x, 0.0f);
  EXPECT_EQ(light->GetVelocity(), unit->GetVelocity());
  EXPECT_LT(dude->GetVelocity().y, 0.0f);  // pushed toward -y, away from the centre
  EXPECT_EQ(ai.m_vMoveDir[0], dude->GetVelocity().x);
  EXPECT_EQ(ai.m_vMoveDir[1], dude->GetVelocity().y);
  dude->m_pAI = nullptr;
  // Without concussion only the damage.
  push->m_flags = static_cast<uint16_t>(push->m_flags & ~AF_CONCUSS);
  // The velocity left by the first push is the baseline: with the flag cleared a second push must
  // add nothing to it.
  const qenVec3 before = unit->GetVelocity();
  unit->ApplyExplosionPush(push, 1000);
  EXPECT_EQ(unit->GetVelocity(), before);
}

TEST_F(ExplosionTest, FadingDamageFallsWithDistanceToItsFloor) {
  struct fadeCase_t {
    float distance;  // world units along x
    int expected;
  };
  // amount = max(F, 2F - d + damage) with F 20, damage 10.
  const fadeCase_t cases[] = {{8.0f, (40 - 8 + 10) * 16}, {24.0f, (40 - 24 + 10) * 16}, {60.0f, 20 * 16}};
  for (const fadeCase_t& c : cases) {
    SCOPED_TRACE(c.distance);
    qenSkarnObject* target = Spawn({10.0f + c.distance, -60.0f, 20.0f}, 250, STAT_DUDE);
    m_damage.Watch(target);
    qenSkarnObject* fade = Explosion("fade", {10.0f, -60.0f, 20.0f});
    fade->ProcessExplosion();
    EXPECT_EQ(m_damage.Taken(), (std::vector<hookCall_t>{{"damage 2", SpriteOf(target), c.expected}}));
    m_damage.Clear();
    // Both objects must be gone before the next row, or its explosion could reach the previous
    // target as well. PostDestroy only queues the removal; ProcessStatusChanges carries it out.
    target->PostDestroy();
    fade->PostDestroy();
    ProcessStatusChanges();
  }
}

TEST_F(ExplosionTest, BurningExplosionsLightWhatTheyReach) {
  qenSkarnObject* target = Spawn({68.0f, -60.0f, 20.0f}, 250, STAT_DUDE);
  qenSkarnObject* dead = Spawn({60.0f, -68.0f, 20.0f}, 250, STAT_DUDE);
  dead->m_flags |= AF_DEAD;
  qenSkarnObject* fire = Explosion("fire", {60.0f, -60.0f, 20.0f});
  fire->ProcessExplosion();
  // The burnTime of 5 is stored doubled, as 10. The dead target is set alight in the same way, but
  // the callback, queued with the values 5 and 0 of the definition, goes to the living one alone.
  EXPECT_EQ(target->GetXSprite()->burnTime, 10);
  EXPECT_EQ(dead->GetXSprite()->burnTime, 10);
  EXPECT_EQ(PendingCallbacks(SpriteOf(target)), (std::vector<std::pair<int32_t, int32_t>>{{5, 0}}));
  EXPECT_TRUE(PendingCallbacks(SpriteOf(dead)).empty());
}

// One step takes 2 off the timers without going below zero, and the explosion ends when all three
// are used up and the sequence is not playing. The row with data4 at 3 keeps 1 and lives on, the
// row with the sequence playing lives on in spite of empty timers.
TEST_F(ExplosionTest, AnExplosionEndsWhenItsTimersRunOutAndItsSequenceStopped) {
  struct endCase_t {
    uint16_t data1, data2, data4;
    bool playing;
    bool ends;
  };
  const endCase_t cases[] = {{1, 1, 1, false, true}, {0, 0, 3, false, false}, {2, 0, 0, true, false},
                             {0, 2, 0, false, true}};
  for (const endCase_t& c : cases) {
    qenSkarnObject* blast = Explosion("blast", {20.0f, -20.0f, 20.0f});
    xsprite_s* x = blast->GetXSprite();
    // Overwrites the timers that the "blast" definition set when the explosion was created, so
    // that each row starts from its own values.
    x->data1 = c.data1;
    x->data2 = c.data2;
    x->data4 = c.data4;
    blast->m_seqState.bPlaying = c.playing;
    blast->ProcessExplosion();
    EXPECT_EQ(blast->IsPost(), c.ends);
    EXPECT_EQ(x->data4, c.data4 > 2 ? c.data4 - 2 : 0);
    blast->PostDestroy();
    ProcessStatusChanges();
  }
  // An explosion object without a definition goes at once.
  qenSkarnObject* bare = Spawn({20.0f, -20.0f, 20.0f}, 0, STAT_EXPLOSIONS);
  bare->ProcessExplosion();
  EXPECT_TRUE(bare->IsPost());
}

TEST_F(ExplosionTest, LocalPlayersViewsShakeByDistanceWithoutOverflow) {
  qenSkarnPlayerMgr* players = PlayerMgr();
  // Ties local user 0 to player 2, since the shake is meant for players viewed on this machine.
  // The user and player numbers differ on purpose of the mapping: using one for the other would
  // pick the wrong player.
  players->SetLocalUserActive(0, true);
  players->SetClientPlayerID(0, 2);
  qenSkarnPlayer* player = players->GetPlayer(2);
  struct shakeCase_t {
    float dx;
    uint16_t shake;
  };
  // 65535 x 65536 is 4294901760, more than a signed 32-bit number holds, so the product needs 64
  // bits. The second body stands 100 units away, beyond the blast radius of 40, and its view
  // shakes all the same.
  const shakeCase_t cases[] = {{0.0f, 65535}, {100.0f, 65535}, {30.0f, 100}};
  for (const shakeCase_t& c : cases) {
    SCOPED_TRACE(c.dx);
    qenSkarnObject* body = Spawn({10.0f + c.dx, -60.0f, 20.0f}, 252, STAT_DUDE);
    player->m_pObject = body;
    player->m_fShake = 0.0f;
    qenSkarnObject* blast = Explosion("blast", {10.0f, -60.0f, 20.0f});
    // data2 carries the strength of the shake, and is replaced here to give the row its value.
    blast->GetXSprite()->data2 = c.shake;
    blast->ProcessExplosion();
    // World units become map units times 8 and are then divided by 16: 30 gives 15, so a shake of
    // 100 yields 6553600 / 262369 = 24 after truncation.
    const int64_t d = static_cast<int64_t>(c.dx * 8.0f) >> 4;
    EXPECT_EQ(player->m_fShake, static_cast<float>(static_cast<int64_t>(c.shake) * 65536 / (d * d + 262144)));
    EXPECT_GT(player->m_fShake, 0.0f);
  }
  // The player belongs to the manager and would otherwise keep pointing at a body of this test.
  player->m_pObject = nullptr;
}

TEST_F(ExplosionTest, GlassInReachShattersOnceAndComesBackWhileTheExplosionLasts) {
  // Two receivers of channel 10, one off and one on: a toggle turns both round. Their
  // records come first, so that the glass and the decoupled wall's do not move after.
  qenFixtures::AttachXWall(0);
  qenFixtures::AttachXWall(3);
  xwall_s& x = MakeGlassWall();
  wall_s& glass = qenSkarnLevel::g_nWalls[1];
  wall_s& back = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(glass.nextwall)];
  xwall_s& decoupled = qenFixtures::AttachXWall(2);
  decoupled.triggerFlags = 2;
  decoupled.bDecoupled = true;
  decoupled.txID = 10;
  // The command is a toggle, so with one receiver off and one on, a single transmission flips
  // both, and neither a plain on nor a plain off could produce that result.
  decoupled.cmd = 3;
  decoupled.b1Shot = true;
  xwall_s& offReceiver = *qenSkarnLevel::g_nWalls[0].GetXWall();
  xwall_s& onReceiver = *qenSkarnLevel::g_nWalls[3].GetXWall();
  offReceiver.rxID = onReceiver.rxID = 10;
  onReceiver.bState = true;
  // Has to follow the rxID assignments above, since the buckets are built from them.
  Trigger().BuildRxBuckets();

  SetAuthority(false);
  SetAuthority(false);
  qenSkarnObject* blast = Explosion("blast", {120.0f, -120.0f, 20.0f});
  blast->ProcessExplosion();
  // A step without authority leaves the glass standing, flags unchanged; the same explosion breaks
  // it once authority is back.
  EXPECT_EQ(glass.cstat, WF_BLOCKING | WF_MASKED | WF_HITSCAN);
  SetAuthority(true);
  SetAuthority(true);

  blast->ProcessExplosion();
  EXPECT_TRUE(x.bState);
  EXPECT_EQ(glass.cstat & (WF_BLOCKING | WF_MASKED | WF_HITSCAN), 0);
  // The opening has two sides, and both must lose the blocking flags, or the gap would still stop
  // movement or shots from the other room.
  EXPECT_EQ(back.cstat & (WF_BLOCKING | WF_MASKED | WF_HITSCAN), 0);
  EXPECT_EQ(glass.dirtyFlags, WDF_ALL);
  EXPECT_EQ(Calls("point sound"), (std::vector<hookCall_t>{{"point sound 3", 128, 32}}));
  EXPECT_EQ(OnList(STAT_FX).size(), 1u);
  EXPECT_TRUE(offReceiver.bState) << "the decoupled wall sent its toggle on 10";
  EXPECT_FALSE(onReceiver.bState);
  EXPECT_TRUE(decoupled.bIsTriggered);
  // The decoupled wall transmits without changing its own state; bIsTriggered records that its one
  // shot has been used.
  EXPECT_FALSE(decoupled.bState);

  HookCalls().clear();
  blast->ProcessExplosion();  // already on: the glass is made whole again
  EXPECT_EQ(glass.cstat & (WF_BLOCKING | WF_MASKED | WF_HITSCAN), WF_BLOCKING | WF_MASKED | WF_HITSCAN);
  EXPECT_EQ(back.cstat & (WF_BLOCKING | WF_MASKED | WF_HITSCAN), WF_BLOCKING | WF_MASKED | WF_HITSCAN);
  // A second toggle would have turned this receiver off again, so the unchanged state proves that
  // the channel stayed quiet.
  EXPECT_TRUE(offReceiver.bState);  // one shot: nothing sent
  EXPECT_FALSE(onReceiver.bState);
}

TEST_F(ExplosionTest, ExplodeHurtsByTheTargetRulesAndFallsOffWithDistance) {
  qenSkarnObject* owner = Spawn({30.0f, -60.0f, 20.0f}, 250, STAT_DUDE);
  qenSkarnObject* bystander = Spawn({20.0f, -62.0f, 20.0f}, 250, STAT_DUDE);
  qenSkarnObject* locked = Spawn({20.0f, -58.0f, 20.0f}, 420, STAT_THING);
  locked->GetXSprite()->bLocked = true;
  qenSkarnObject* hidden = Spawn({22.0f, -60.0f, 20.0f}, 250, STAT_DUDE);
  hidden->m_pSpriteOwner->cstat |= SPRF_INVISIBLE;
  qenSkarnObject* barrel = Spawn({20.0f, -60.0f, 20.0f}, 421, STAT_THING);
  // Makes the dude the barrel's owner. The source flag of Explode decides whether that owner may
  // be hurt: the first row spares it, the second includes it.
  barrel->m_pSpriteOwner->owner = static_cast<int16_t>(SpriteOf(owner));
  for (qenSkarnObject* o : {owner, bystander, hidden, barrel}) {
    m_damage.Watch(o);
  }
  struct ruleCase_t {
    bool things, dudes, source;
    std::vector<int> hurt;
  };
  const ruleCase_t cases[] = {
      {false, true, false, {SpriteOf(bystander)}},
      {false, true, true, {SpriteOf(owner), SpriteOf(bystander)}},
      {true, false, false, {SpriteOf(barrel)}},  // the source thing itself; the locked one is spared
      {true, true, true, {SpriteOf(owner), SpriteOf(bystander), SpriteOf(barrel)}},
  };
  for (const ruleCase_t& c : cases) {
    HookCalls().clear();
    // The radius is 40 world units, 20 is the part that fades with distance and 5 the part that
    // does not. The three flags select things, dudes and the source's owner. The invisible dude
    // stands well within reach and appears in no row.
    barrel->Explode(40, DAMAGE_EXPLODE, 20, 5, 0, c.things, c.dudes, c.source, -1);
    std::vector<int> hurt;
    for (const hookCall_t& call : m_damage.Taken("damage 3")) {
      hurt.push_back(call.sprite);
    }
    std::sort(hurt.begin(), hurt.end());
    std::vector<int> expected = c.hurt;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hurt, expected) << c.things << c.dudes << c.source;
  }

  // An object queued for a status change is left out.
  HookCalls().clear();
  // The list named is the one it is already on, so nothing but the pending change can be the
  // reason it is left out.
  bystander->Postpone(STAT_DUDE);
  barrel->Explode(40, DAMAGE_EXPLODE, 20, 5, 0, false, true, true, -1);
  std::vector<int> hurtWhilePosted;
  for (const hookCall_t& call : m_damage.Taken("damage 3")) {
    hurtWhilePosted.push_back(call.sprite);
  }
  EXPECT_EQ(hurtWhilePosted, std::vector<int>{SpriteOf(owner)});
  // Completes the pending change so that the bystander counts as a target again in the player part
  // below.
  ProcessStatusChanges();

  // Within 32 map units a monster takes the whole falloff, a player a little less.
  // The player's body takes its damage through its player record.
  HookCalls().clear();
  qenSkarnPlayer player;
  bystander->m_pPlayer = &player;
  player.m_pObject = bystander;
  barrel->Explode(40, DAMAGE_EXPLODE, 20, 5, 0, false, true, false, -1);
  const std::vector<hookCall_t> toPlayer = m_damage.Taken("damage 3");
  ASSERT_EQ(toPlayer.size(), 1u);
  const int64_t m = TableSqrt(16 * 16);  // 2 world units in y
  // The radius of 40 is 640 map units. With m at 16 the fading part is 20 x 624 / 640 = 19 after
  // truncation, and (5 + 19) x 16 = 384, against 400 for a monster at the same spot.
  EXPECT_EQ(toPlayer[0].value, static_cast<int>((5 + 20 * (640 - m) / 640) * 16));
  // The player is a local variable, so both links are cut before it goes away; the same body is
  // then measured again as an ordinary monster.
  bystander->m_pPlayer = nullptr;
  player.m_pObject = nullptr;
  HookCalls().clear();
  barrel->Explode(40, DAMAGE_EXPLODE, 20, 5, 0, false, true, false, -1);
  EXPECT_EQ(m_damage.Taken("damage 3")[0].value, (5 + 20) * 16);

  qenGameTest::Printed().clear();
  // With all three target flags off the call is made for its warning, which has to name the
  // source's actor type, list and sprite number.
  barrel->Explode(5000, DAMAGE_EXPLODE, 0, 0, 0, false, false, false, -1);
  EXPECT_NE(Warnings().find("qenSkarnObject::Explode: Detected a very large radius (radius: 5000, type: 421, statnum: 4, "
                            "index: " + std::to_string(SpriteOf(barrel)) + ", org: "),
            std::string::npos)
      << Warnings();
}

TEST_F(ExplosionTest, ShockwavesScaleByDistanceAndHalveForTheOwner) {
  qenSkarnObject* source = Spawn({4.0f, -60.0f, 20.0f}, 421, STAT_THING);
  // 120 world units are 960 map units, and dividing by 16 gives the 60 used in the formula.
  qenSkarnObject* dude = Spawn({124.0f, -60.0f, 20.0f}, 250, STAT_DUDE);        // 60 away in map units / 16
  qenSkarnObject* ownerDude = Spawn({124.0f, -62.0f, 20.0f}, 250, STAT_DUDE);
  qenSkarnObject* thing = Spawn({124.0f, -58.0f, 20.0f}, 420, STAT_THING);
  qenSkarnObject* locked = Spawn({124.0f, -64.0f, 20.0f}, 420, STAT_THING);
  // Unlike a free thing at nearly the same distance, a locked one must not appear among the hits;
  // it is watched below so that damage to it would show up.
  locked->GetXSprite()->bLocked = true;
  source->m_pSpriteOwner->owner = static_cast<int16_t>(SpriteOf(ownerDude));
  for (qenSkarnObject* o : {source, dude, ownerDude, thing, locked}) {
    m_damage.Watch(o);
  }
  source->Shockwave(100, DAMAGE_EXPLODE, 10);
  std::vector<hookCall_t> hits = m_damage.Taken("damage 3");
  std::sort(hits.begin(), hits.end(), [](const hookCall_t& a, const hookCall_t& b) { return a.sprite < b.sprite; });
  // f = 100 + 10 - 60 = 50 (the owner's dude and the thing are a hair further: still 60).
  EXPECT_EQ(hits, (std::vector<hookCall_t>{{"damage 3", SpriteOf(source), 16 * 110},
                                           {"damage 3", SpriteOf(dude), 25 * 16},
                                           {"damage 3", SpriteOf(ownerDude), 200},
                                           {"damage 3", SpriteOf(thing), 16 * 50}}));
}

}  // namespace
