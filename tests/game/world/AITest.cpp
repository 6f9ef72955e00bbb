// The AI record's state machine: records and reuse, binding, states, the per-tic step,
// callbacks, damage, recoil and sound priorities.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/platform/Timer.h"
#include "game/core/GameUnits.h"
#include "tests/game/world/AITestSupport.h"

namespace {

using qenGameTest::hookCall_t;
using qenGameTest::HookCalls;

class AITest : public qenGameTest::AITestBase {
 protected:
  void SetUp() override {
    AITestBase::SetUp();
    qenFixtures::BuildSquare(2048);
    LoadActors(qenGameTest::AI_TEST_ACTORS);
    HookCalls().clear();
    qenGameTest::ScriptCalls().clear();
    qenGameTest::Printed().clear();
  }
};

TEST_F(AITest, RecordsAreListedReusedAndBoundWithTheSpawnState) {
  qenSkarnAI* a = Monster(256, 256);
  qenSkarnAI* b = Monster(512, 256);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m_nIndex, 0);
  EXPECT_EQ(b->m_nIndex, 1);
  EXPECT_EQ(AIRecords().Granularity(), 64u);
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwTotalKills, 2);

  // Binding entered the spawn state and ran its onEnter with the record.
  EXPECT_EQ(a->m_pState, State("aiWalk"));
  EXPECT_EQ(CallsOf(0), (std::vector<qenSkarnAI*>{a, b}));
  EXPECT_EQ(X(a).targetIdx, -1);
  EXPECT_FLOAT_EQ(X(a).goalAngle, Math::pi * 0.5f);
  EXPECT_EQ(X(a).stateTimer, 60);
  EXPECT_EQ(a->m_nSoundPriority, 0);
  EXPECT_EQ(a->m_pAIInfo, &a->m_pObjectOwner->m_pActorInfo->ai);
  EXPECT_EQ(a->m_pDeathState, State("aiDead"));

  // Deleting gives the record back; the next monster takes it and counts again.
  a->m_pObjectOwner->m_pSpriteOwner->Delete();
  EXPECT_EQ(FreeAIStack().Length(), 1u);
  EXPECT_EQ(FreeAIStack().Allocated(), 128u);
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwTotalKills, 1);
  qenSkarnAI* c = Monster(768, 256);
  EXPECT_EQ(c, a);
  EXPECT_EQ(FreeAIStack().Length(), 0u);
  EXPECT_EQ(AIRecords().Length(), 2u);
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwTotalKills, 2);

  // No kill for "actor.nocountkill", none for a type change; without a spawn state the
  // built-in idle state.
  qenSkarnAI* quiet = Monster(1024, 256, 202);
  qenSkarnAI* plain = Monster(1280, 256, 203);
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwTotalKills, 3);
  EXPECT_EQ(quiet->m_pState, State("aiStay"));
  EXPECT_EQ(plain->m_pState, &qenAIStates::IdleState());
  plain->m_pObjectOwner->ChangeType(201);
  EXPECT_EQ(plain->m_pState, State("aiWalk"));
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwTotalKills, 3);

  // A new record is zeroed with sound priority -1 (binding to no definition keeps it).
  qenSkarnObject unbound;
  qenSkarnAI* fresh = CreateAI(&unbound);
  EXPECT_EQ(fresh->m_nSoundPriority, -1);
  EXPECT_EQ(fresh->m_pState, nullptr);
  unbound.m_pAI = nullptr;

  // The level's end frees every record with the objects.
  qenSkarnLevel::Clear();
  EXPECT_EQ(AIRecords().Length(), 0u);
  EXPECT_EQ(FreeAIStack().Length(), 0u);
}

TEST_F(AITest, EnteringAStateSetsTimerAnimationAndSequenceCallback) {
  // The spawn sequence's frame sizes the sprite; the state's leaves the size alone, so
  // the size shows the spawn sequence ran before the state's replaced it.
  qenFixture::seqSpec_t spawn = SeqOfTiles({0}, 1, qenSkarnSEQ::END_LOOP);
  spawn.frames[0].xrepeat = 17;
  MountSeqs({{10, spawn},
             {11, SeqOfTiles({0}, 1, qenSkarnSEQ::END_LOOP)},
             {12, SeqOfTiles({0}, 1, qenSkarnSEQ::END_LOOP)},
             {13, SeqOfTiles({0}, 1, qenSkarnSEQ::END_LOOP)}});
  qenSkarnAI* ai = Monster(256, 256);
  qenSkarnObject* owner = ai->m_pObjectOwner;
  EXPECT_EQ(owner->m_pSpriteOwner->xrepeat, 17);
  EXPECT_EQ(PlayingSeq(owner), 11);
  EXPECT_EQ(owner->m_seqCallback, 4);

  struct stateCase_t {
    const char* state;
    int timer;
    int seqCallback;
    int playing;     // the sequence playing after
    bool restarted;  // whether this state (re)started it
  };
  const stateCase_t cases[] = {
      {"aiStay", -1, -1, 11, false},  // ticks -1 sign-extended; 10 - 20 starts nothing
      {"aiHurt", 20, -1, 13, true},
      {"aiHurt", 20, -1, 13, false},  // already playing: not restarted
      {"aiRun", 0, -1, 12, true},
  };
  // A frame timer no start leaves: a start resets it to the sequence's 1.
  constexpr int32_t UNTOUCHED = 99;
  for (const stateCase_t& c : cases) {
    owner->m_seqState.frameTimer = UNTOUCHED;
    ai->SetNewState(c.state);
    EXPECT_TRUE(ai->IsStateSet(c.state)) << c.state;
    EXPECT_EQ(X(ai).stateTimer, c.timer) << c.state;
    EXPECT_EQ(owner->m_seqCallback, c.seqCallback) << c.state;
    EXPECT_EQ(PlayingSeq(owner), c.playing) << c.state;
    EXPECT_EQ(owner->m_seqState.frameTimer != UNTOUCHED, c.restarted) << c.state;
  }
  ai->SetNewState("noSuchState");
  EXPECT_TRUE(ai->IsStateSet("aiRun"));
  EXPECT_FALSE(ai->IsStateSet("noSuchState"));
}

TEST_F(AITest, StatesEndByTimerOrAnimationAndTimersStartOnTheNextTic) {
  MountLoopingSeqs({10, 11, 12});
  qenSkarnAI* ai = Monster(256, 256);
  int tics = 0;
  while (ai->m_pState == State("aiWalk") && tics < 100) {
    ThinkTic();
    tics++;
  }
  EXPECT_EQ(tics, 30) << "ticks 60 count down by 2 per tic";
  EXPECT_EQ(ai->m_pState, State("aiRun"));

  // Ticks 0: the state lasts while the animation plays, and ends at the first tic after.
  for (int i = 0; i < 50; i++) {
    ThinkTic();
  }
  EXPECT_EQ(ai->m_pState, State("aiRun"));
  ai->m_pObjectOwner->m_seqState.bPlaying = false;
  ThinkTic();
  EXPECT_EQ(ai->m_pState, State("aiWalk"));

  // Without a next state nothing ends; a dead monster does nothing but drop its damage.
  ai->SetNewState("aiStay");
  for (int i = 0; i < 100; i++) {
    ThinkTic();
  }
  EXPECT_TRUE(ai->IsStateSet("aiStay"));
  qenGameTest::ScriptCalls().clear();
  X(ai).health = 0;
  ai->m_wDamage = 500;
  ThinkTic();
  EXPECT_TRUE(qenGameTest::ScriptCalls().empty());
  EXPECT_EQ(ai->m_wDamage, 0);
}

TEST_F(AITest, MonstersThinkEveryEighthTicInAPhaseOfTheirSpriteNumber) {
  std::vector<qenSkarnAI*> monsters;
  for (int i = 0; i < 9; i++) {
    monsters.push_back(Monster(128 + i * 128, 256));
    monsters.back()->SetNewState("aiStay");
  }
  qenSkarnGame::g_levelTics = 16;
  for (int tic = 0; tic < 8; tic++) {
    qenGameTest::ScriptCalls().clear();
    ThinkTic();
    std::vector<qenSkarnAI*> expected = {monsters[static_cast<size_t>(tic)]};
    if (tic == 0) {
      expected.push_back(monsters[8]);  // sprites 8 apart think together
    }
    EXPECT_EQ(CallsOf(2), expected) << "tic " << tic;
    EXPECT_EQ(CallsOf(1).size(), 9u) << "onMove runs every tic";
    EXPECT_TRUE(monsters[static_cast<size_t>(tic)]->ThinkActive());
    EXPECT_FALSE(monsters[static_cast<size_t>((tic + 1) % 8)]->ThinkActive());
  }
}

TEST_F(AITest, DamageOfATicAtTheHinderAmountRecoils) {
  MountLoopingSeqs({13});  // the recoil state's
  struct recoilCase_t {
    const char* name;
    uint16_t type;
    std::vector<int> hits;
    int damageType;
    const skarnAIState_s* expected;  // null: unchanged
    bool shockedAfter;
  };
  const skarnAIState_s* builtIn = &qenAIStates::RecoilState();
  const recoilCase_t cases[] = {
      {"exactly 5 x 16", 201, {80}, 2, State("aiHurt"), false},
      {"one short", 201, {79}, 2, nullptr, false},
      {"two hits add up", 201, {40, 40}, 2, State("aiHurt"), false},
      {"shock with a shock state", 201, {80}, 6, State("aiShock"), false},
      {"shock without one", 203, {16}, 6, builtIn, true},
      {"no hinder amount, no damage", 203, {}, 2, nullptr, false},
  };
  for (const recoilCase_t& c : cases) {
    qenSkarnAI* ai = Monster(256, 256, c.type);
    ai->SetNewState("aiStay");
    const skarnAIState_s* before = ai->m_pState;
    HookCalls().clear();
    for (int hit : c.hits) {
      ai->OnDamage(nullptr, c.damageType, hit);
    }
    ThinkTic();
    EXPECT_EQ(ai->m_pState, c.expected != nullptr ? c.expected : before) << c.name;
    EXPECT_EQ(ai->m_bShocked, c.shockedAfter) << c.name;
    EXPECT_EQ(ai->m_wDamage, 0) << c.name;
    if (c.expected != nullptr) {
      int total = 0;
      for (int hit : c.hits) {
        total += hit;
      }
      EXPECT_EQ(X(ai).data3, total) << c.name;
    }
    ai->m_pObjectOwner->m_pSpriteOwner->Delete();
  }
  // The built-in recoil plays animation 5 for 20 ticks; the recoil sound goes first.
  // The sound's recorder notes the sequence playing when it starts.
  m_sfx.play = [](qenSkarnObject* o, int id, int, int) {
    HookCalls().push_back({"sound", qenGameTest::SpriteOf(o), id});
    HookCalls().push_back({"playing", qenGameTest::SpriteOf(o), PlayingSeq(o)});
    return 70 + id;
  };
  qenSkarnAI* ai = Monster(256, 256, 201);
  HookCalls().clear();
  ai->OnDamage(nullptr, 2, 80);
  ThinkTic();
  const int sprite = SpriteNum(ai);
  EXPECT_EQ(HookCalls(),
            (std::vector<hookCall_t>{{"stop", sprite, -1}, {"sound", sprite, 7}, {"playing", sprite, -1}}));
  EXPECT_EQ(PlayingSeq(ai->m_pObjectOwner), 13);
  EXPECT_EQ(builtIn->seqID, 5);
  EXPECT_EQ(builtIn->ticks, 20);
}

// The millisecond clock behind the game clock.
int64_t g_nowNs = 0;
int64_t TestClock() { return g_nowNs; }

TEST_F(AITest, SoundsWithPriorityAreRefusedForOneSecondUnlessHigher) {
  timerClockSource_t previous = Timer_SetClockSource(TestClock);
  g_nowNs = 1'000'000'000;
  Timer_ResetClocks();
  ResetGameClock();
  struct played_t {
    int id, channel, flags;
    bool operator==(const played_t&) const = default;
  };
  static std::vector<played_t> s_played;
  s_played.clear();
  m_sfx.play = [](qenSkarnObject*, int id, int channel, int flags) {
    s_played.push_back({id, channel, flags});
    return 40 + id;
  };
  m_sfx.stop = [](qenSkarnObject*, int id, int channel) { s_played.push_back({-9, id, channel}); };
  qenSkarnAI* ai = Monster(256, 256);

  struct soundCase_t {
    int64_t advanceMs;
    int id, priority;
    std::vector<played_t> expected;
  };
  const soundCase_t cases[] = {
      {0, 10, 2, {{-9, -1, -1}, {10, 0, 0}}},
      {500, 11, 1, {}},                          // half a second later, lower: refused
      {0, 12, 2, {}},                            // equal: refused
      {0, 13, 3, {{-9, -1, -1}, {13, 0, 0}}},    // higher: replaces the owner's sounds
      {1001, 14, 1, {{-9, -1, -1}, {14, 0, 0}}}, // a second after: anything plays
      {0, 15, 0, {{15, 0, 2}}},                  // priority 0: no bookkeeping
      {0, 16, 1, {}},
  };
  for (const soundCase_t& c : cases) {
    g_nowNs += c.advanceMs * 1'000'000;
    s_played.clear();
    ai->PlaySFX(c.id, 0, c.priority);
    EXPECT_EQ(s_played, c.expected) << "sound " << c.id;
  }
  EXPECT_EQ(ai->m_pObjectOwner->m_soundChannel, 55);
  EXPECT_EQ(ai->m_nSoundPriority, 1);
  Timer_SetClockSource(previous);
  Timer_ResetClocks();
  ResetGameClock();
}

TEST_F(AITest, CallbacksRunWithTheRecordAndRefuseBadIdsQuietlyOrWithAMessage) {
  qenSkarnAI* ai = Monster(256, 256);
  qenGameTest::ScriptCalls().clear();
  for (int id : {-1, -32768, 0x8000 | 1}) {
    ai->StateCallback(static_cast<int16_t>(id));
  }
  EXPECT_TRUE(qenGameTest::ScriptCalls().empty());
  EXPECT_EQ(Warnings(), "");
  ai->StateCallback(5);
  EXPECT_NE(Warnings().find("qenSkarnAI::StateCallback: Callback #05 has invalid number of params\n"),
            std::string::npos);
  ai->StateCallback(64);
  EXPECT_NE(Warnings().find("Callback #64 is outside the callback table"), std::string::npos);
  EXPECT_TRUE(qenGameTest::ScriptCalls().empty());
  ai->StateCallback(1);
  EXPECT_EQ(CallsOf(1), std::vector<qenSkarnAI*>{ai});
}

TEST_F(AITest, DamageTargetsTheShooterWithTheChancesOfItsKind) {
  qenSkarnAI* ai = Monster(256, 256);
  qenSkarnAI* kin = Monster(512, 256);
  qenSkarnAI* other = Monster(768, 256, 203);
  qenSkarnObject* rival = qenFixtures::AddXSprite(0, 1024, 256, -256, 204, STAT_DUDE)->object;
  // A missile of the rival: not a dude, so its owner sprite is the source.
  sprite_s* missile = qenFixtures::AddXSprite(0, 1024, 512, -256, 204, STAT_MISSILE);
  missile->owner = static_cast<int16_t>(rival->m_pSpriteOwner->index);
  // A thing whose owner is none: dropped.
  sprite_s* orphan = qenFixtures::AddXSprite(0, 1024, 768, -256, 204, STAT_THING);
  orphan->owner = -1;

  ai->OnDamage(orphan->object, 2, 1);
  EXPECT_EQ(X(ai).targetIdx, -1);
  EXPECT_FALSE(X(ai).bState);

  ai->OnDamage(missile->object, 2, 1);
  EXPECT_EQ(X(ai).targetIdx, static_cast<int>(rival->m_pSpriteOwner->index));
  EXPECT_TRUE(X(ai).bState);
  EXPECT_TRUE(ai->m_bActivated);
  EXPECT_EQ(CallsOf(3), std::vector<qenSkarnAI*>{ai}) << "the activate callback";

  // The same kind never takes over (changeTargetKin 0), another kind always (65536).
  for (int i = 0; i < 20; i++) {
    ai->OnDamage(kin->m_pObjectOwner, 2, 1);
  }
  EXPECT_EQ(X(ai).targetIdx, static_cast<int>(rival->m_pSpriteOwner->index));
  ai->OnDamage(other->m_pObjectOwner, 6, 1);
  EXPECT_EQ(X(ai).targetIdx, SpriteNum(other));
  EXPECT_TRUE(ai->m_bShocked);

  // Its own damage counts, but changes nothing else.
  ai->OnDamage(ai->m_pObjectOwner, 2, 1);
  EXPECT_TRUE(ai->m_bShocked);
  EXPECT_EQ(ai->m_wDamage, 24);
  ai->OnDamage(nullptr, 2, 65535);
  EXPECT_EQ(ai->m_wDamage, 23) << "16-bit sum";
}

TEST_F(AITest, DeathForgetsTheTargetAndEntersTheDeathState) {
  qenSkarnAI* ai = Monster(256, 256);
  qenSkarnObject* rival = qenFixtures::AddXSprite(0, 1024, 256, -256, 204, STAT_DUDE)->object;
  ai->SetTarget(rival);
  ai->m_pObjectOwner->Kill(rival, 2, 0);
  EXPECT_EQ(X(ai).targetIdx, -1);
  EXPECT_EQ(ai->m_pState, State("aiDead"));
  qenGameTest::ScriptCalls().clear();
  for (int i = 0; i < 40; i++) {
    ThinkTic();
  }
  EXPECT_EQ(ai->m_pState, State("aiDead"));
  EXPECT_TRUE(qenGameTest::ScriptCalls().empty());
}

TEST_F(AITest, ScriptWalkersSkipObjectsQueuedForRemoval) {
  qenSkarnAI* a = Monster(256, 256);
  qenSkarnAI* b = Monster(512, 256);
  qenSkarnAI* c = Monster(768, 256);
  b->m_pObjectOwner->m_flags |= AF_POST;
  qenSkarnStatusIterator dudes(STAT_DUDE);
  std::vector<qenSkarnObject*> seen;
  while (qenSkarnObject* o = dudes.Get()) {
    seen.push_back(o);
  }
  std::sort(seen.begin(), seen.end());
  std::vector<qenSkarnObject*> expected = {a->m_pObjectOwner, c->m_pObjectOwner};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  qenSkarnStatusIterator effects(STAT_FX);
  EXPECT_EQ(effects.Get(), nullptr);
  qenSkarnStatusIterator outside(5000);
  EXPECT_EQ(outside.Get(), nullptr);
}

}  // namespace
