/*
 * Checks how objects take damage, burn, heal and die, by hitting bound sprites and reading their
 * state afterwards. The fixture routes the world's outward calls (player damage, taunts, kill
 * counts, drops) into one shared call log, so a test can compare both what was called and in which
 * order. Health and damage run in sixteenths of a point: 1600 is the full 100 points. Sprites are
 * numbered in the order a test binds them, and the expected strings and indices rely on that
 * order. Changed globals are put back in TearDown, which also runs when an assertion ends a test
 * early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/PlayState.h"
#include "game/player/Player.h"
#include "game/resources/Tables.h"
#include "game/world/AIStates.h"
#include "game/world/EventQueue.h"
#include "tests/game/ObjectTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenGameTest::SpriteOf;

// Damage types count from 0 while the definition keys count from 1, so FIRE is tuned by
// damageShift_2 and HITSCAN by damageShift_3.
constexpr int FIRE = 1;
constexpr int HITSCAN = 2;
constexpr int EXPLODE = 3;

// Each test loads its own actor definitions and then calls Bound for its objects. Both difficulty
// settings start at scale 2, where an undefined shift stays 256 and damage passes through
// unchanged, so most tests can expect the amount they dealt.
class DamageTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    qenFixtures::BuildPortalPair(64);
    AddTile(100, 16, 8);
    // The player records and the achievements stand above the world: these are its ways up.
    WorldHooks().damage = [](qenSkarnBodyControl* p, qenSkarnObject*, int type, int amount, uint32_t) {
      // The hook only records: a player's body therefore loses no health here, and the amount
      // logged is the one after scaling.
      HookCalls().push_back({"player damage " + std::to_string(type), p->m_nPlayerNum, amount});
    };
    WorldHooks().killTaunt = [](qenSkarnBodyControl* p) {
      HookCalls().push_back({"taunt", p->m_nPlayerNum, 0});
    };
    WorldHooks().countKill = [](qenSkarnObject* o, qenSkarnObject*) { HookCalls().push_back({"kill", SpriteOf(o), 0}); };
    DropItemHook() = [](qenSkarnObject* o, int type) { HookCalls().push_back({"drop", SpriteOf(o), type}); };
    SetAuthority(true);
    SetDifficulty(0, 2);
    SetDifficulty(1, 2);
    m_savedMonsters = cvarSvMonsterSettings.GetString();
    m_savedSurfaces = g_cSurfaceManager.m_pSurfaceData;
    m_savedSurfaceLength = g_cSurfaceManager.m_dwSurfaceDataLength;
    m_surfaces.assign(128, 0);
    // The surface table is swapped for a zeroed one owned by the fixture. Its 128 entries must
    // cover tile 100, which Bound gives to every sprite.
    g_cSurfaceManager.m_pSurfaceData = m_surfaces.data();
    g_cSurfaceManager.m_dwSurfaceDataLength = static_cast<uint32_t>(m_surfaces.size());
  }
  void TearDown() override {
    // The global pointer must leave m_surfaces before the fixture, and the vector with it, is
    // destroyed.
    g_cSurfaceManager.m_pSurfaceData = m_savedSurfaces;
    g_cSurfaceManager.m_dwSurfaceDataLength = m_savedSurfaceLength;
    WorldHooks() = DefaultWorldHooks();
    cvarSvMonsterSettings.Set(m_savedMonsters.c_str());
    DropItemHook() = DefaultDropItemHook();
    SetDifficulty(0, 2);
    SetDifficulty(1, 2);
    ObjectTestBase::TearDown();
  }
  // The calls whose name starts with the prefix.
  static std::vector<hookCall_t> Calls(const std::string& prefix) {
    std::vector<hookCall_t> found;
    for (const hookCall_t& call : HookCalls()) {
      if (call.what.rfind(prefix, 0) == 0) {
        found.push_back(call);
      }
    }
    return found;
  }
  // What the victim took since its health was last full (1600), read back from its state:
  // "<last damage type> from <last attacker's sprite>", its sprite and the health lost;
  // its health is made full again. Appended to the log when it took anything.
  static void Took(qenSkarnObject* victim, std::vector<hookCall_t>& log) {
    // Call this after each hit: hits between two calls would merge into one entry carrying the
    // summed loss and only the last type and attacker. The object needs a last attacker once its
    // health has changed, since its sprite is looked up for the text.
    xsprite_s* x = victim->GetXSprite();
    if (x->health != 1600) {
      log.push_back({std::to_string(victim->m_lastDamageType) + " from " + std::to_string(SpriteOf(victim->m_pLastAttacker)),
                     SpriteOf(victim), 1600 - x->health});
      x->health = 1600;
    }
  }
  // The live sprites of an actor type (the skarn sprays of a gibbed body).
  static int LiveOfType(uint16_t type) {
    // Pool slots can be null or hold freed sprites, so both are skipped. Sprays of earlier deaths
    // still count, which is why callers compare the number before and after.
    int count = 0;
    for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      count += sprite != nullptr && sprite->type == type && sprite->statnum != STAT_FREE ? 1 : 0;
    }
    return count;
  }
  std::string m_savedMonsters;
  std::vector<uint8_t> m_surfaces;
  uint8_t* m_savedSurfaces = nullptr;
  uint32_t m_savedSurfaceLength = 0;
  // A bound object with an xsprite (health 100 points) on the list; the calls recorded so far are dropped.
  static qenSkarnObject* Bound(int status, uint16_t type) {
    // The sprite index returned by the pool is what later shows up as owner, burn target and
    // logged sprite. Since the log is emptied at the end, binding another object in the middle of
    // a test also discards calls not yet checked.
    sprite_s* sprite = AddSprite(0, 32, 32, -1280, type, status);
    sprite->picnum = 100;
    qenSkarnLevel::AllocXSprite(sprite->index);
    sprite->object->Init(sprite, nullptr);
    sprite->GetXSprite()->health = 1600;
    HookCalls().clear();  // the binding's AI request
    return sprite->object;
  }
};

TEST_F(DamageTest, TheShiftIsScaledForDudesByTheirDifficultyTable) {
  LoadActors("Actor 201 { actor.damageShift_3 128 }\nActor 202 { }\n");
  struct shiftCase_t {
    int status;
    uint16_t type;
    bool player;
    int32_t scale;
    int bonus;
    int expected;
  };
  // The bonus is added before the difficulty factor: (128 + 64) x 512 / 256 = 384 for type 201 at
  // scale 0. With -200 the sum is negative and the result stops at 0. Scales outside 0 to 4 act as
  // the nearest end, so 9 gives the 160 of scale 4 and -5 the 144 of scale 0.
  const shiftCase_t cases[] = {
      {STAT_DUDE, 202, false, 0, 0, 512},  {STAT_DUDE, 202, false, 1, 0, 384},
      {STAT_DUDE, 202, false, 2, 0, 256},  {STAT_DUDE, 202, false, 3, 0, 208},
      {STAT_DUDE, 202, false, 4, 0, 160},  {STAT_DUDE, 202, true, 0, 0, 144},
      {STAT_DUDE, 202, true, 1, 0, 208},   {STAT_DUDE, 202, true, 2, 0, 256},
      {STAT_DUDE, 202, true, 3, 0, 304},   {STAT_DUDE, 202, true, 4, 0, 368},
      {STAT_DUDE, 201, false, 2, 0, 128},  {STAT_DUDE, 201, false, 0, 64, 384},
      {STAT_DUDE, 201, false, 0, -200, 0},  // never below immunity
      {STAT_THING, 202, false, 0, 0, 256},  // things ignore the difficulty
      {STAT_DUDE, 202, false, 9, 0, 160},  {STAT_DUDE, 202, true, -5, 0, 144},  // scales from a save or a peer
  };
  qenSkarnPlayer player;
  for (const shiftCase_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " scale " + std::to_string(c.scale) + (c.player ? " player" : ""));
    qenSkarnObject* o = Bound(c.status, c.type);
    o->m_pPlayer = c.player ? &player : nullptr;
    // Slot 0 holds the scale for player bodies and slot 1 the one for other dudes; the two run in
    // opposite directions, monsters taking less and players more as the scale rises.
    SetDifficulty(c.player ? 0 : 1, c.scale);
    o->SetBonusDamageShift(HITSCAN, c.bonus);
    EXPECT_EQ(o->GetDamageShift(HITSCAN), c.expected);
    // The player is a local of this test, so the object must not keep pointing at it.
    o->m_pPlayer = nullptr;
  }
}

TEST_F(DamageTest, DamageTypesOutsideTheTableAreRefusedWithAWarning) {
  LoadActors("Actor 202 { }\n");
  qenSkarnObject* o = Bound(STAT_DUDE, 202);
  // The types just below and just above the valid range 0 to 7, and one far outside it.
  for (int type : {-1, 8, 1000}) {
    EXPECT_EQ(o->GetDamageShift(type), 0);
    o->ApplyDamage(o, type, 16);
    o->SetBonusDamageShift(type, 5);
  }
  EXPECT_TRUE(HookCalls().empty());
  EXPECT_EQ(o->GetXSprite()->health, 1600) << "nothing taken";
  for (const char* method : {"GetDamageShift", "ApplyDamage", "SetBonusDamageShift"}) {
    EXPECT_NE(Warnings().find(std::string("qenSkarnObject::") + method + ": Damage type 1000 is out of range"),
              std::string::npos)
        << method;
  }
  // An actor type without a definition gets shift 0, which makes it immune instead of giving it
  // the default 256.
  EXPECT_EQ(Bound(STAT_DUDE, 999)->GetDamageShift(HITSCAN), 0);  // no definition
}

TEST_F(DamageTest, ApplyDamageRunsOnlyWithAuthorityAndRemembersTheAttacker) {
  LoadActors("Actor 202 { }\n");
  qenSkarnObject* victim = Bound(STAT_DUDE, 202);
  qenSkarnObject* attacker = Bound(STAT_DUDE, 202);
  std::vector<hookCall_t> hits;
  SetAuthority(false);
  victim->ApplyDamage(attacker, HITSCAN, 40);
  Took(victim, hits);
  EXPECT_TRUE(hits.empty());
  // Without authority the hit is dropped whole: not even the attacker is remembered.
  EXPECT_EQ(victim->m_pLastAttacker, nullptr);
  SetAuthority(true);
  victim->ApplyDamage(attacker, HITSCAN, 40);
  Took(victim, hits);
  EXPECT_EQ(hits, (std::vector<hookCall_t>{{"2 from 1", 0, 40}}));
  EXPECT_EQ(victim->m_pLastAttacker, attacker);
  EXPECT_EQ(victim->m_lastDamageType, HITSCAN);
}

TEST_F(DamageTest, OneAttackerHurtsThroughAnArrayOnlyOnceItsLastHitHasRunOut) {
  LoadActors("Actor 202 { }\n");
  qenSkarnObject* victim = Bound(STAT_DUDE, 202);
  qenSkarnObject* a = Bound(STAT_DUDE, 202);
  qenSkarnObject* b = Bound(STAT_DUDE, 202);
  // Each entry belongs to one attacker and holds back that attacker's further hits while its
  // remaining count is above zero. Other attackers get entries of their own, so b's hit lands
  // while a's is still running.
  qenArray<skarnDamageEntry_s>& entries = victim->m_accumulativeDamage;
  std::vector<hookCall_t> hits;
  victim->DamageAccumulated(entries, nullptr, 16, FIRE);  // nobody to rate-limit: nothing
  Took(victim, hits);
  victim->DamageAccumulated(entries, a, 16, FIRE);
  Took(victim, hits);
  victim->DamageAccumulated(entries, a, 16, FIRE);  // still remaining: ignored
  Took(victim, hits);
  victim->DamageAccumulated(entries, b, 8, HITSCAN);
  Took(victim, hits);
  ASSERT_EQ(entries.Length(), 2u);
  // Running out is forced by hand here; the next hit from a then overwrites its old entry with the
  // new amount and type, and the array stays at two entries.
  entries[0].remaining = 0;
  victim->DamageAccumulated(entries, a, 24, HITSCAN);  // the run-out entry is reused
  Took(victim, hits);
  ASSERT_EQ(entries.Length(), 2u);
  EXPECT_EQ(entries[0].amount, 24);
  EXPECT_EQ(entries[0].remaining, 24);
  EXPECT_EQ(entries[0].damageType, HITSCAN);
  EXPECT_EQ(hits, (std::vector<hookCall_t>{{"1 from 1", 0, 16}, {"2 from 2", 0, 8}, {"2 from 1", 0, 24}}));

  hits.clear();
  SetAuthority(false);  // a client keeps the bookkeeping but deals nothing
  // A second array starts with no entry for a, so the limit is kept per array and not per victim.
  victim->DamageAccumulated(victim->m_sectorDamage, a, 16, FIRE);
  Took(victim, hits);
  EXPECT_EQ(victim->m_sectorDamage.Length(), 1u);
  EXPECT_TRUE(hits.empty());
}

TEST_F(DamageTest, BurningForTenDealsFourOnFourTicsOnBehalfOfTheSource) {
  LoadActors("Actor 202 { actor.maxBurn 10 }\nActor 203 { actor.damageShift_2 0 }\n");
  qenSkarnObject* victim = Bound(STAT_DUDE, 202);
  qenSkarnObject* source = Bound(STAT_DUDE, 202);
  // Burn time adds up: 7 + 7 would be 14, and maxBurn holds it at 10.
  victim->Burn(source, 7);
  victim->Burn(source, 7);  // capped at the definition's maximum
  EXPECT_EQ(victim->GetXSprite()->burnTime, 10);
  EXPECT_EQ(victim->GetXSprite()->burnTargetIdx, 1);
  std::vector<hookCall_t> hits;
  // The tics go on past the end of the fire to show that it stops by itself. Took runs on each tic
  // so that every burn hit becomes its own entry; a tic without damage adds none.
  for (int tic = 0; tic < 7; tic++) {
    victim->ProcessBurn();
    Took(victim, hits);
  }
  EXPECT_EQ(victim->GetXSprite()->burnTime, 0);
  EXPECT_EQ(hits, (std::vector<hookCall_t>(4, {"1 from 1", 0, 4})));

  hits.clear();
  qenSkarnObject* immune = Bound(STAT_DUDE, 203);
  // A fire shift of 0 means the actor cannot be set alight at all, so no burn time is stored.
  immune->Burn(nullptr, 100);
  EXPECT_EQ(immune->GetXSprite()->burnTime, 0);
  victim->Burn(nullptr, 6);  // no source: its own sprite
  EXPECT_EQ(victim->GetXSprite()->burnTargetIdx, 0);
  // The flag suppresses the damage but not the clock: one tic still takes the burn time from 6 to
  // 4.
  victim->Flags() |= AF_NOBURN;
  victim->ProcessBurn();
  Took(victim, hits);
  Took(immune, hits);
  EXPECT_EQ(victim->GetXSprite()->burnTime, 4);
  EXPECT_TRUE(hits.empty());
}

TEST_F(DamageTest, HealRaisesHealthUpToTheMaximum) {
  LoadActors("Actor 202 { }\n");
  qenSkarnObject* o = Bound(STAT_DUDE, 202);
  struct healCase_t {
    int32_t health;
    int amount;
    int maximum;
    bool healed;
    int32_t after;
  };
  // Amount and maximum are in points, health in sixteenths: 1590 + 25 x 16 = 1990 is cut to 1600,
  // and 10 points on an empty body give 160. Health already above the maximum is left alone rather
  // than lowered, and the result is false when nothing was gained.
  const healCase_t cases[] = {{1590, 25, 100, true, 1600}, {1600, 25, 100, false, 1600},
                              {0, 10, 100, true, 160},     {1700, 5, 100, false, 1700}};
  for (const healCase_t& c : cases) {
    o->GetXSprite()->health = c.health;
    EXPECT_EQ(o->Heal(c.amount, c.maximum), c.healed) << c.health;
    EXPECT_EQ(o->GetXSprite()->health, c.after) << c.health;
  }
}

TEST_F(DamageTest, OnDamageScalesLowersHealthAndHandsPlayersBodiesToTheirRecord) {
  LoadActors("Actor 201 { actor.damageShift_3 128 }\nActor 202 { actor.nodamage 1 }\nActor 203 { }\n");
  qenSkarnObject* monster = Bound(STAT_DUDE, 201);
  qenSkarnAI ai;
  ai.m_pObjectOwner = monster;
  monster->m_pAI = &ai;
  // The shift of 128 halves the hit: 100 x 128 / 256 = 50, leaving 1550. The AI receives the
  // scaled amount, not the one dealt.
  monster->OnDamage(nullptr, HITSCAN, 100);
  EXPECT_EQ(monster->GetXSprite()->health, 1550);
  EXPECT_EQ(ai.m_wDamage, 50) << "the AI is told of the damage";
  EXPECT_TRUE(HookCalls().empty());
  monster->m_pAI = nullptr;

  HookCalls().clear();
  qenSkarnObject* immune = Bound(STAT_DUDE, 202);
  immune->OnDamage(nullptr, HITSCAN, 100);
  qenSkarnObject* locked = Bound(STAT_DUDE, 203);
  // A locked object refuses damage through its state, where the one before it does so through the
  // nodamage key of its definition.
  locked->GetXSprite()->bLocked = true;
  locked->OnDamage(nullptr, HITSCAN, 100);
  EXPECT_EQ(immune->GetXSprite()->health, 1600);
  EXPECT_EQ(locked->GetXSprite()->health, 1600);
  EXPECT_TRUE(HookCalls().empty());

  qenSkarnPlayer player;
  player.m_nPlayerNum = 3;
  qenSkarnObject* body = Bound(STAT_DUDE, 203);
  body->m_pPlayer = &player;
  player.m_pObject = body;
  SetDifficulty(0, 0);  // 144 / 256
  // 256 x 144 / 256 = 144 goes to the player hook in place of the health; the 512 of the fatality
  // hit below becomes 288 in the same way.
  body->OnDamage(nullptr, HITSCAN, 256);
  body->GetXSprite()->health = 0;
  body->OnDamage(nullptr, HITSCAN, 256);  // a dead body takes nothing more...
  player.m_flags |= PF_FATALITY;
  body->OnDamage(nullptr, HITSCAN, 512);  // ...unless its player is in a fatality
  EXPECT_EQ(HookCalls(), (std::vector<hookCall_t>{{"player damage 2", 3, 144}, {"player damage 2", 3, 288}}));
  EXPECT_EQ(body->GetXSprite()->health, 0);
  body->m_pPlayer = nullptr;
}

TEST_F(DamageTest, FireScaledToNothingPutsTheFireOut) {
  LoadActors("Actor 401 { actor.damageShift_2 1 }\n");
  qenSkarnObject* thing = Bound(STAT_THING, 401);
  thing->m_burning = 1;
  thing->GetXSprite()->burnTime = 600;
  thing->GetXSprite()->burnTargetIdx = 0;
  // 4 x 1 / 256 rounds down to 0, and fire damage of nothing clears the burning state as well. The
  // burn target must end at -1 because 0 is a valid sprite index.
  thing->OnDamage(nullptr, FIRE, 4);
  EXPECT_EQ(thing->m_burning, 0);
  EXPECT_EQ(thing->GetXSprite()->burnTime, 0);
  EXPECT_EQ(thing->GetXSprite()->burnTargetIdx, -1);
  EXPECT_EQ(thing->GetXSprite()->health, 1600);
}

TEST_F(DamageTest, ExplosionsGibOnlyWithEnoughForceOnFlesh) {
  MountLoopingSeqs({11, 12, 13, 40}, 100);  // the flesh tile
  // Gibbing sprays four skarn effects (421) over the body.
  LoadActors(
      "Actor 201 { actor.spawnSeq 10 actor.skarnFx 421 }\n"
      "Actor 202 { actor.deathSeq 40 actor.spawnSeq 10 actor.skarnFx 421 }\nActor 421 { }\n");
  m_surfaces[100] = 4;  // flesh
  struct deathCase_t {
    uint16_t type;
    int damageType;
    int amount;
    bool concussive;
    int seq;
    bool gibbed;
  };
  // A plain explosion gibs at 160 but not at 150; a concussive attacker needs only 80, and 79 is
  // still too little. Death sequences are offsets from spawnSeq 10: 11 plain, 12 gibbed, 13 burnt.
  // A deathSeq replaces the choice, so type 202 plays 40 even though it is gibbed.
  const deathCase_t cases[] = {
      {201, EXPLODE, 150, false, 11, false}, {201, EXPLODE, 160, false, 12, true},
      {201, EXPLODE, 80, true, 12, true},    {201, EXPLODE, 79, true, 11, false},
      {201, FIRE, 200, false, 13, false},    {201, HITSCAN, 200, false, 11, false},
      {202, EXPLODE, 500, false, 40, true},
  };
  // Every object is bound before the first spray is spawned (binding resizes the pool).
  std::vector<std::pair<qenSkarnObject*, qenSkarnObject*>> pairs;
  for (const deathCase_t& c : cases) {
    qenSkarnObject* victim = Bound(STAT_DUDE, c.type);
    pairs.emplace_back(victim, Bound(STAT_EXPLOSIONS, 999));
  }
  qenSkarnObject* fleshless = Bound(STAT_DUDE, 201);
  for (size_t i = 0; i < std::size(cases); i++) {
    const deathCase_t& c = cases[i];
    SCOPED_TRACE(std::to_string(c.damageType) + " of " + std::to_string(c.amount));
    HookCalls().clear();
    auto [victim, attacker] = pairs[i];
    attacker->Flags() = c.concussive ? AF_CONCUSS : 0;
    // One point of health, so that each amount in the table kills and only the manner of death
    // differs.
    victim->GetXSprite()->health = 16;
    // A value other than -1, so that the check below proves the death cleared it.
    victim->SeqCallback() = 5;
    const int sprays = LiveOfType(421);
    victim->OnDamage(attacker, c.damageType, c.amount);
    EXPECT_EQ(victim->GetSEQ(), c.seq);
    EXPECT_EQ(victim->SeqCallback(), -1);
    EXPECT_EQ(LiveOfType(421) - sprays, c.gibbed ? 4 : 0);
    EXPECT_TRUE(victim->IsGravity());
    EXPECT_NE(victim->Flags() & AF_DEAD, 0);
  }
  m_surfaces[100] = 0;  // no flesh: never gibbed
  HookCalls().clear();
  const int sprays = LiveOfType(421);
  fleshless->Kill(nullptr, EXPLODE, 0);
  EXPECT_EQ(LiveOfType(421), sprays);
}

TEST_F(DamageTest, DieRunsItsStepsOnceAndDropsKeysAndItems) {
  RecordCommands();  // the death event reaches the command callback
  LoadActors(
      "Actor 401 { actor.deathSfx_1 21 actor.deathSfx_2 22 actor.playerReaction 1 actor.callback.command 0 }\n"
      "Actor 402 { actor.nodeathevent 1 actor.nodropkeys 1 actor.respawnTime 30 actor.callback.command 0 }\n");
  qenSkarnObject* thing = Bound(STAT_THING, 401);
  qenSkarnObject* attacker = Bound(STAT_DUDE, 999);
  qenSkarnPlayer player;
  player.m_nPlayerNum = 2;
  attacker->m_pPlayer = &player;
  thing->GetXSprite()->key = 3;
  thing->GetXSprite()->dropItem = 7;
  // The thing has the default shift of 256, so the full 5000 arrives and OnDamage itself leads
  // into the death steps.
  thing->OnDamage(attacker, EXPLODE, 5000);
  thing->Die(attacker, EXPLODE, 0);  // already dead: nothing
  // Released before the assertion below, which leaves the test on failure and would otherwise keep
  // a pointer to the destroyed player.
  attacker->m_pPlayer = nullptr;

  // The order is part of what is checked: the kill is counted and taunted first, then the off
  // command is sent, then the old sound stops before a death sound starts, and the drops come
  // last. Seven calls also prove that the second Die added nothing.
  ASSERT_EQ(HookCalls().size(), 7u);
  EXPECT_EQ(HookCalls()[0], (hookCall_t{"kill", 0, 0}));
  EXPECT_EQ(HookCalls()[1], (hookCall_t{"taunt", 2, 0}));
  EXPECT_EQ(HookCalls()[2], (hookCall_t{"command", 0, EV_CMD_OFF}));
  EXPECT_EQ(HookCalls()[3].what, "stop");
  EXPECT_EQ(HookCalls()[4].what, "sound");
  // Either of the two defined death sounds may be picked, so both are accepted.
  EXPECT_TRUE(HookCalls()[4].value == 21 || HookCalls()[4].value == 22);
  // Key 3 is turned into drop type 102, while dropItem 7 is passed on as it is. Both fields are
  // cleared afterwards.
  EXPECT_EQ(HookCalls()[5], (hookCall_t{"drop", 0, 102}));
  EXPECT_EQ(HookCalls()[6], (hookCall_t{"drop", 0, 7}));
  EXPECT_EQ(thing->m_pSpriteOwner->owner, 1);
  EXPECT_EQ(thing->m_pSpriteOwner->playerOwner, 2);
  EXPECT_EQ(thing->GetXSprite()->key, 0);
  EXPECT_EQ(thing->GetXSprite()->dropItem, 0);
  EXPECT_FALSE(thing->IsGravity());  // only dudes fall when dead

  HookCalls().clear();
  // The opposite case: nodeathevent leaves out the command and nodropkeys leaves the key on the
  // body, so the kill count is the only call left.
  qenSkarnObject* quiet = Bound(STAT_DUDE, 402);
  qenSkarnAI ai;
  ai.m_pObjectOwner = quiet;
  quiet->m_pAI = &ai;
  quiet->GetXSprite()->key = 3;
  quiet->GetXSprite()->targetIdx = 1;
  skarnAIState_s death{-1, 0, 0, -1, -1, -1, nullptr, "death"};
  ai.m_pDeathState = &death;
  cvarSvMonsterSettings.Set("2");  // monsters respawn
  quiet->Kill(nullptr, HITSCAN, 0);
  quiet->m_pAI = nullptr;
  EXPECT_EQ(HookCalls(), (std::vector<hookCall_t>{{"kill", 2, 0}}));
  bool respawnPosted = false;
  for (const qenSkarnEvent& event : Trigger().Events()) {
    // Freed events remain in the list, so only a live one for sprite 2 counts.
    respawnPosted = respawnPosted || (!event.bFree && event.index == 2 && event.callbackID == EV_CALLBACK_RESPAWN);
  }
  EXPECT_TRUE(respawnPosted) << "the dead monster's respawn is scheduled";
  EXPECT_NE(quiet->Flags() & AF_RESPAWN, 0);
  EXPECT_EQ(ai.m_pState, &death) << "the AI enters its death state";
  EXPECT_EQ(quiet->GetXSprite()->key, 3);
  EXPECT_EQ(quiet->GetXSprite()->targetIdx, -1);
}

TEST_F(DamageTest, AZeroHealthHitscanTargetLeftAliveIsKilledWithAWarning) {
  LoadActors("Actor 401 { }\n");
  qenSkarnObject* thing = Bound(STAT_THING, 401);
  // An object at zero health without the dead flag, a state that a normal death does not leave
  // behind. The first hit leaves it so; once the sprite is a hitscan target, the next hit finishes
  // the death and warns.
  thing->GetXSprite()->health = 0;
  thing->OnDamage(nullptr, HITSCAN, 16);
  EXPECT_EQ(thing->Flags() & AF_DEAD, 0);  // not a hitscan target
  thing->m_pSpriteOwner->cstat |= SPRF_HITSCAN;
  thing->OnDamage(nullptr, HITSCAN, 16);
  EXPECT_NE(thing->Flags() & AF_DEAD, 0);
  EXPECT_NE(Warnings().find("qenSkarnObject::OnDamage: pXSprite->health was zero, but wasn't flagged as dead (sprite 0)"),
            std::string::npos);
}

}  // namespace
