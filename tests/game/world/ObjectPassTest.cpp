/*
 * Checks what happens to sprites' objects in a tic: the order in which their lists are walked, and
 * what a walk does to things, missiles, explosions, dudes, effects, attached objects and respawn
 * markers. The tests drive the code at three depths. PlayTic runs the whole tic, with the busy
 * list, the level tick callback, the status changes and the tic counter; RunObjectPass runs the
 * object walks alone; Think and ProcessEffect step one object. Deletion takes two steps, so a
 * posted object stays readable until the status changes run. What ran is read back from HookCalls
 * and ScriptCalls, shared logs that a test clears just before the step it measures.
 */
#include "game/world/ObjectPass.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "game/world/AIStates.h"
#include "game/world/Busy.h"
#include "tests/game/ObjectTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenGameTest::ScriptCalls;
using qenGameTest::SpriteOf;

// Gives the tests a small level of two adjoining sectors and one tile. Heights passed to Bound are
// in map units, which run downward at 128 to the world unit, so the default of -1280 is world
// height 10. Map x and y run at 8 to the unit, with y negated: (32, 32) is world (4, -4).
class ObjectPassTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    qenFixtures::BuildPortalPair(64);  // sector 0: x 0..8 world, floor 0; sector 1 beside it
    AddTile(100, 16, 8);
  }
  // A bound object of the type (no definition unless loaded) on the list, at map (x, y, z).
  static qenSkarnObject* Bound(int status, uint16_t type = 999, int32_t x = 32, int32_t y = 32, int32_t z = -1280) {
    sprite_s* sprite = AddSprite(0, x, y, z, type, status);
    sprite->picnum = 100;
    sprite->object->Init(sprite, nullptr);
    return sprite->object;
  }
  std::vector<hookCall_t> Calls(const std::string& what) const {
    std::vector<hookCall_t> found;
    for (const hookCall_t& call : HookCalls()) {
      if (call.what == what) {
        found.push_back(call);
      }
    }
    return found;
  }
};

// Sprite numbers follow the order of creation, and the expected list relies on it: 0 is the thing,
// 1 the missile, 2 the explosion and 3 the dude. Adding a sprite earlier in the test would shift
// them.
TEST_F(ObjectPassTest, ListsAreWalkedInTheirOrderInsideThePlayTic) {
  // Each walk shows itself through a script callback of the object it steps: a burning
  // thing's and dude's damage callback, a missile's impact callback, the dude's AI state's
  // move callback. The explosion (without its definition) is posted by its own walk.
  DefineCallbacks({2, 1, 1});
  // Static so that the callbacks below can read it without capturing it; it is assigned after they
  // are registered, but before the tic that runs them.
  static qenSkarnObject* s_explosion;
  for (const auto& [id, decl, what] : {std::tuple{0, "void F0(2)", "burn"}, std::tuple{1, "void F1(1)", "missile"},
                                       std::tuple{2, "void F2(1)", "ai think"}}) {
    const std::string name = what;
    const int params = id == 0 ? 2 : 1;
    m_scripts.Add(decl, params).onCall = [name] {
      // The call being made is already the last entry of the log, so its first argument names the
      // object being stepped. An AI callback receives the AI instead, and the object is reached
      // through its owner pointer.
      const qenSkarnScriptArg& first = ScriptCalls().back().args[0];
      const qenSkarnObject* object = first.kind == qenSkarnScriptArg::KIND_AI ? first.ai->m_pObjectOwner : first.object;
      HookCalls().push_back({name, SpriteOf(object), s_explosion->IsPost() ? 1 : 0});
    };
  }
  // The callbacks are loaded first, then the AI states and the actors, which refer to them by
  // number: state.onMove 2 is F2, and actor 201 in turn names aiMove as its spawn state.
  LoadCallbackDefinitions();
  WriteDef("defs/aiStates/test.txt", "aiMove { \"state.onMove\" 2 }\n");
  AIStates().OnGameStart();
  LoadActors(
      "Actor 401 { actor.callback.onDamage 0 }\n"
      "Actor 301 { missile.callback.impact 1 }\n"
      "Actor 201 { actor.callback.onDamage 0 ai.spawnState aiMove ai.hinderDamage 100 }\n");
  // A burning thing, a missile falling through the floor, an explosion and a burning dude.
  const auto burning = [](qenSkarnObject* o) {
    qenSkarnLevel::AllocXSprite(o->m_pSpriteOwner->index);
    xsprite_s* x = o->GetXSprite();
    x->health = 1600;
    x->burnTime = 10;
    // The burning object is its own burn target, so no further sprite is needed as the source of
    // the damage.
    x->burnTargetIdx = static_cast<int32_t>(o->m_pSpriteOwner->index);
  };
  qenSkarnObject* thing = Bound(STAT_THING, 401);
  burning(thing);
  // Map z 64 is world height -0.5, already under the floor at 0, and the downward speed keeps it
  // going that way, so the impact comes in the first tic.
  qenSkarnObject* missile = Bound(STAT_MISSILE, 301, 32, 32, 64);
  qenSkarnLevel::AllocXSprite(missile->m_pSpriteOwner->index);
  missile->SetVelocity(qenVec3(0.0f, 0.0f, -1.0f));
  s_explosion = Bound(STAT_EXPLOSIONS);
  // Built by hand because Bound calls Init before the caller can add an xsprite; here the xsprite
  // exists when Init runs.
  sprite_s* dudeSprite = AddSprite(0, 32, 32, -1280, 201, STAT_DUDE);
  dudeSprite->picnum = 100;
  qenSkarnLevel::AllocXSprite(dudeSprite->index);
  qenSkarnObject* dude = dudeSprite->object;
  dude->Init(dudeSprite, nullptr);
  burning(dude);
  ASSERT_NE(dude->m_pAI, nullptr);
  // A motion on the busy list, stepped once: the busy list runs before the object lists.
  AddBusy(0, 1, [](int32_t, int32_t) -> int32_t {
    HookCalls().push_back({"busy", -1, 0});
    return BUSY_FINISHED;
  });
  HookCalls().clear();
  PlayTic();
  // The value: 1 once the explosion walk has run (and posted the explosion).
  EXPECT_EQ(HookCalls(), (std::vector<hookCall_t>{{"busy", -1, 0},
                                                  {"burn", 0, 0},
                                                  {"stop", 1, -1},  // the missile's sounds at its impact
                                                  {"missile", 1, 0},
                                                  {"burn", 3, 1},
                                                  {"ai think", 3, 1},
                                                  {"OnLevelTick", -1, 0}}));
  EXPECT_EQ(qenSkarnGame::g_levelTics, 1u);

  // In the order of the objectPassTimer_e values, since the loop casts its index to that type. A
  // new timer needs a name here too, or the loop reads past the array.
  const char* names[] = {"Sprite.Thing Time", "Sprite.Missile Time", "Sprite.Exp Time",
                         "Sprite.Dude Time",  "AI Time",             "Sprite.Fx Time"};
  for (int i = 0; i < OBJECT_PASS_TIMERS; i++) {
    EXPECT_STREQ(ObjectPassTimer(static_cast<objectPassTimer_e>(i)).GetName().c_str(), names[i]);
  }
}

// Compares seeds rather than counting calls: three draws from seed 5 must leave the same seed as
// 33 tics do. Anything else drawing a random number during those tics would break the match.
TEST_F(ObjectPassTest, TheSeedAdvancesOnEvery16thTic) {
  SetRandomSeed(5);
  for (int i = 0; i < 3; i++) {  // tics 0, 16 and 32
    Random();
  }
  const uint32_t expected = GetRandomSeed();
  SetRandomSeed(5);
  qenSkarnGame::g_levelTics = 0;
  // Runs tics 0 to 32. One tic fewer would stop at 31 and give two draws, at 0 and 16.
  for (int tic = 0; tic < 33; tic++) {
    PlayTic();
  }
  EXPECT_EQ(GetRandomSeed(), expected);
}

TEST_F(ObjectPassTest, AnEffectSpawnedDuringTheMissileWalkWaitsAndAPostedDudeIsSkipped) {
  static qenSkarnFxInfo::data_s s_fx;
  s_fx = qenSkarnFxInfo::data_s();
  s_fx.sprite.SetDefaults();
  static qenSkarnObject* s_effect;
  static qenSkarnObject* s_dude;
  // Statics outlive the test, so a repeated run would find the old effect here and the callback
  // would skip its work.
  s_effect = nullptr;
  // The missile's tick callback, inside the missile walk, spawns the effect and posts the dude.
  DefineCallbacks({1});
  m_scripts.Add("void F0(1)", 1).onCall = [] {
    // The missile is still alive in the later PlayTic and its callback runs again; this guard
    // keeps the spawn and the post to the first call.
    if (s_effect == nullptr) {
      sprite_s* sprite = AddSprite(0, 32, 32, -1280, 0, STAT_FX);
      s_effect = sprite->object;
      s_effect->InitFx(sprite, &s_fx);
      s_dude->PostDestroy();
    }
  };
  LoadCallbackDefinitions();
  LoadActors("Actor 301 { actor.callback.onTick 0 actor.processOnTickPerFrame 1 }\n");
  Bound(STAT_MISSILE, 301);
  s_dude = Bound(STAT_DUDE);
  qenSkarnLevel::AllocXSprite(s_dude->m_pSpriteOwner->index);
  s_dude->GetXSprite()->burnTime = 10;
  // The pass alone, not PlayTic, so that the posted dude has not been deleted yet and its burn
  // time can still be read.
  RunObjectPass();
  ASSERT_NE(s_effect, nullptr);
  EXPECT_EQ(s_effect->m_gameTicks, 0u) << "the effect list's head was read before";
  EXPECT_EQ(s_dude->GetXSprite()->burnTime, 10) << "the posted dude is skipped: its burn is not stepped";
  ProcessStatusChanges();
  EXPECT_EQ(s_dude->m_pSpriteOwner->statnum, STAT_FREE) << "deleted once the status changes run";
  PlayTic();
  EXPECT_EQ(s_effect->m_gameTicks, 1u);
}

TEST_F(ObjectPassTest, ThinkRunsOnTickEverySecondTicDecaysDamageAndResectors) {
  DefineCallbacks();
  LoadActors("Actor 401 { actor.callback.onTick 0 }\nActor 402 { actor.callback.onTick 0 actor.processOnTickPerFrame 1 }\n");
  qenSkarnObject* every2 = Bound(STAT_DECORATION, 401);
  qenSkarnObject* every1 = Bound(STAT_DECORATION, 402);
  std::vector<int> runs[2];
  for (int tic = 0; tic < 5; tic++) {
    ScriptCalls().clear();
    every2->Think();
    every1->Think();
    for (const auto& call : ScriptCalls()) {
      runs[call.args[0].object == every2 ? 0 : 1].push_back(tic);
    }
  }
  EXPECT_EQ(runs[0], (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(runs[1], (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(every2->m_gameTicks, 5u);

  // The third value is what remains, and a Think takes 50 from it: 120 goes to 70, then 20, then 0
  // rather than -30. The array is emptied as a whole, by the first Think that finds nothing
  // positive in it. That is the one after the count reaches 0, so both entries are still there
  // after the third Think.
  every2->m_accumulativeDamage.Append({1, 100, 120, 0});
  every2->m_accumulativeDamage.Append({1, 30, 0, 0});
  every2->m_sectorDamage.Append({1, 7, 0, 0});
  every2->Think();
  EXPECT_EQ(every2->m_accumulativeDamage[0].remaining, 70);
  EXPECT_EQ(every2->m_sectorDamage.Length(), 0u) << "nothing positive: emptied";
  every2->Think();
  every2->Think();
  EXPECT_EQ(every2->m_accumulativeDamage[0].remaining, 0);
  EXPECT_EQ(every2->m_accumulativeDamage.Length(), 2u);
  every2->Think();
  EXPECT_EQ(every2->m_accumulativeDamage.Length(), 0u);

  every2->SetOriginXY(12.0f, every2->GetOrigin().y);  // in sector 1
  every2->Think();
  EXPECT_EQ(every2->m_pSpriteOwner->sectnum, 0) << "only with the flag";
  // The flag is a one-time request: the Think that moves the sprite to its new sector also clears
  // it.
  every2->m_flags |= AF_RESECTOR;
  every2->Think();
  EXPECT_EQ(every2->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(every2->m_flags & AF_RESECTOR, 0);
}

TEST_F(ObjectPassTest, ProximityThingsFireForEveryDudeInRange) {
  // The things and the receiver of channel 7 report the commands that reach them.
  RecordCommands();
  LoadActors("Actor 998 { actor.callback.command 0 }\n");
  qenSkarnObject* dudes[] = {Bound(STAT_DUDE, 999, 30, 30), Bound(STAT_DUDE, 999, 34, 34),
                             Bound(STAT_DUDE, 999, 36, 36)};
  for (qenSkarnObject* dude : dudes) {
    qenSkarnLevel::AllocXSprite(dude->m_pSpriteOwner->index)->health = 16;
  }
  dudes[2]->GetXSprite()->health = 0;  // dead: ignored
  qenSkarnObject* receiver = Bound(STAT_DECORATION, 998, 8, 8);
  qenSkarnLevel::AllocXSprite(receiver->m_pSpriteOwner->index)->rxID = 7;
  // Must follow the setting of rxID, so that a send on channel 7 finds the receiver.
  Trigger().BuildRxBuckets();
  const struct {
    const char* what;
    bool oneShot, decoupled;
    int tx;
    std::vector<std::string> calls;
  } cases[] = {{"operated per dude", false, false, 0, {"operate sprite", "operate sprite"}},
               {"one shot", true, false, 0, {"operate sprite"}},
               {"decoupled sends", false, true, 7, {"send 7", "send 7"}},
               {"decoupled without channel", false, true, 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qenSkarnObject* thing = Bound(STAT_THING, 998);
    xsprite_s* x = qenSkarnLevel::AllocXSprite(thing->m_pSpriteOwner->index);
    x->triggerFlags = 0x40;
    x->b1Shot = c.oneShot;
    x->bDecoupled = c.decoupled;
    x->txID = static_cast<int16_t>(c.tx);
    x->cmd = 3;
    // A pass takes 2 from the timer and stops at 0, so 3 becomes 1 and then 0. The lock is lifted
    // when the timer runs out, which takes the second pass.
    x->stateTimer = 3;
    x->bLocked = true;
    HookCalls().clear();
    RunObjectPass();
    EXPECT_EQ(x->stateTimer, 1);
    EXPECT_TRUE(x->bLocked) << "still timed";
    RunObjectPass();
    EXPECT_EQ(x->stateTimer, 0);
    EXPECT_FALSE(x->bLocked);
    // The log is not cleared between the two passes, so the expected calls are the total of both:
    // two for the two living dudes, one for a one-shot thing.
    std::vector<std::string> calls;
    // A command on the thing is its operation; one on the receiver came on channel 7.
    for (const hookCall_t& call : Calls("command")) {
      const bool operated = call.sprite == SpriteOf(thing);
      EXPECT_TRUE(operated || call.sprite == SpriteOf(receiver)) << call.sprite;
      calls.push_back(operated ? "operate sprite" : "send 7");
      // The value confirms the route: a send carries the thing's own cmd of 3, while an operation
      // arrives as 35.
      EXPECT_EQ(call.value, operated ? 35 : 3);
    }
    EXPECT_EQ(calls, c.calls);
    // Every living dude in range takes the owner in turn; the dead one never.
    const int owner = thing->m_pSpriteOwner->owner;
    EXPECT_TRUE(owner == SpriteOf(dudes[0]) || owner == SpriteOf(dudes[1])) << owner;
    // Takes the thing off its list before the next case, where its commands would otherwise mix
    // with those of the new thing.
    thing->PostDestroy();
    ProcessStatusChanges();
  }
}

// A marker changes its look if it has the respawn flag, is visible and is at stage 1 to 3: the
// tile is then 2274 + 2 * (stage - 1), so stage 3 gives 2278, and xrepeat becomes 64. The last
// three cases each miss one condition and keep tile 100 and the xrepeat of 10.
TEST_F(ObjectPassTest, RespawnMarkersShowTheirStageAndTilesAreStamped) {
  const struct {
    uint8_t stage;
    bool respawn, invisible;
    int tile;
  } cases[] = {{1, true, false, 2274}, {2, true, false, 2276}, {3, true, false, 2278},
               {0, true, false, 100},  {2, false, false, 100}, {2, true, true, 100}};
  std::vector<qenSkarnObject*> markers;
  for (const auto& c : cases) {
    qenSkarnObject* marker = Bound(STAT_INACTIVE);
    marker->m_pSpriteOwner->xrepeat = 10;
    xsprite_s* x = qenSkarnLevel::AllocXSprite(marker->m_pSpriteOwner->index);
    x->eRespawnStatus = c.stage;
    marker->m_flags = c.respawn ? AF_RESPAWN : 0;
    marker->m_pSpriteOwner->cstat = c.invisible ? SPRF_INVISIBLE : 0;
    markers.push_back(marker);
  }
  RunObjectPass();
  for (size_t i = 0; i < markers.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(markers[i]->m_pSpriteOwner->picnum, cases[i].tile);
    EXPECT_EQ(markers[i]->m_pSpriteOwner->xrepeat, cases[i].tile == 100 ? 10 : 64);
    EXPECT_EQ(markers[i]->m_gameTicks, 0u) << "no Think";
  }

  qenSkarnObject* decoration = Bound(STAT_DECORATION);
  // The tic is set by hand because RunObjectPass does not advance it. A stamp records the tic at
  // which the tile last changed: 40 at first, still 40 at tic 45 with the same tile, then 45 once
  // the tile is 101.
  qenSkarnGame::g_levelTics = 40;
  RunObjectPass();
  EXPECT_EQ(decoration->m_pSpriteOwner->lastPicnum, 100);
  EXPECT_EQ(decoration->m_lastPicnum, 100);
  EXPECT_EQ(decoration->m_pSpriteOwner->spawnTic, 40);
  qenSkarnGame::g_levelTics = 45;
  RunObjectPass();
  EXPECT_EQ(decoration->m_pSpriteOwner->spawnTic, 40) << "unchanged tile";
  decoration->m_pSpriteOwner->picnum = 101;
  RunObjectPass();
  EXPECT_EQ(decoration->m_lastPicnum, 101);
  EXPECT_EQ(decoration->m_pSpriteOwner->spawnTic, 45);
}

TEST_F(ObjectPassTest, EffectsFallLeaveTheLevelOrLackASector) {
  qenSkarnFxInfo::data_s fx;
  fx.sprite.SetDefaults();
  fx.velocity_z = 0.25f;
  sprite_s* sprite = AddSprite(0, 32, 32, -1280, 0, STAT_FX);
  qenSkarnObject* effect = sprite->object;
  effect->InitFx(sprite, &fx);
  // The effect starts with half of velocity_z, downward. A step moves it by the speed it has and
  // then adds another half: it drops 0.125 to 9.875, and the speed goes from -0.125 to -0.25.
  EXPECT_EQ(effect->GetVelocity().z, -0.125f);
  effect->ProcessEffect();
  EXPECT_EQ(effect->GetOrigin().z, 10.0f - 0.125f);
  EXPECT_EQ(effect->GetVelocity().z, -0.25f);
  EXPECT_FALSE(effect->IsPost());

  effect->SetVelocity(qenVec3(100.0f, 0.0f, 0.0f));
  PlayTic();
  EXPECT_EQ(sprite->statnum, STAT_FREE) << "moved out of every sector: deleted after the tic";

  sprite_s* lost = AddSprite(0, 32, 32, -1280, 0, STAT_FX);
  lost->object->InitFx(lost, &fx);
  // Leaves the sprite on the effect list but in no sector, the state in which ProcessEffect warns
  // and posts the object instead of moving it.
  lost->RemoveFromSector();
  qenGameTest::Printed().clear();
  lost->object->ProcessEffect();
  EXPECT_TRUE(lost->object->IsPost());
  EXPECT_NE(Warnings().find("qenSkarnObject::ProcessEffect: Found sprite effect without a secnum\n"), std::string::npos);
}

TEST_F(ObjectPassTest, AttachedObjectsFollowTheirTargetUntilItDies) {
  DefineCallbacks();
  LoadActors("Actor 402 { actor.callback.explode 0 }\n");
  qenSkarnObject* target = Bound(STAT_DUDE, 999, 16, 16);
  target->m_pSpriteOwner->clipdist = 4;
  target->m_yaw = 0.0f;
  qenSkarnLevel::AllocXSprite(target->m_pSpriteOwner->index)->health = 10;
  qenSkarnObject* attached = Bound(STAT_ATTACH);
  xsprite_s* x = qenSkarnLevel::AllocXSprite(attached->m_pSpriteOwner->index);
  x->targetIdx = static_cast<int32_t>(target->m_pSpriteOwner->index);
  x->goalAngle = 0.0f;
  x->vTargetPos = qenVec3(0.0f, 0.0f, 1.5f);
  attached->SetVelocity(qenVec3(1.0f, 1.0f, 1.0f));
  RunObjectPass();
  // The target stands at (2, -2, 10). Yaw 0 points along +y, so half of clip distance 4 adds 2 to
  // y, and the z of vTargetPos is subtracted from the height.
  EXPECT_EQ(attached->GetOrigin(), qenVec3(2.0f, -2.0f + 2.0f, 10.0f - 1.5f))
      << "half the clip distance along the yaw";
  EXPECT_EQ(attached->GetVelocity(), qenVec3());

  // Dead target: the explode callback each tic, or deletion without one.
  target->GetXSprite()->health = 0;
  // The object was bound without a definition; swapping the pointer tests both outcomes on one
  // object. With an explode callback it is not posted, so the callback runs again in the next
  // pass.
  attached->m_pActorInfo = ActorInfoDef().GetInfo(402);
  ScriptCalls().clear();
  RunObjectPass();
  RunObjectPass();
  EXPECT_EQ(ScriptCalls().size(), 2u);
  EXPECT_FALSE(attached->IsPost());
  attached->m_pActorInfo = nullptr;
  x->targetIdx = 5000;  // outside the sprites: dead
  RunObjectPass();
  EXPECT_TRUE(attached->IsPost());
}

}  // namespace
