/*
 * Writes small definition files, loads them into a private state table and compares the states
 * found by name with the expected numbers and links. The files have to be written before
 * OnGameStart, which reads them; writing again and starting again acts as a reload. The built-in
 * idle and recoil states come from static calls and need no loading. The program's own table is
 * used only to check its order and its subscription to game events.
 */
#include "game/world/AIStates.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/game/WorldTestSupport.h"

namespace {

class AIStatesTest : public qenGameTest::WorldTest {
 protected:
  // A table of its own, so that the program's stays as it is.
  qenAIStates m_states;
};

// The numbers are in the order seqID, seqCallback, ticks, onEnter, onMove, onThink. A field that
// was not given reads -1, except seqID, which reads 0. The null check comes first because the
// other lines read through the pointer.
void ExpectNumbers(const skarnAIState_s* state, std::array<int, 6> numbers, const char* name) {
  ASSERT_NE(state, nullptr) << name;
  EXPECT_EQ(state->seqID, numbers[0]) << name;
  EXPECT_EQ(state->seqCallback, numbers[1]) << name;
  EXPECT_EQ(state->ticks, numbers[2]) << name;
  EXPECT_EQ(state->onEnter, numbers[3]) << name;
  EXPECT_EQ(state->onMove, numbers[4]) << name;
  EXPECT_EQ(state->onThink, numbers[5]) << name;
}

TEST_F(AIStatesTest, BuiltInStates) {
  const skarnAIState_s& idle = qenAIStates::IdleState();
  ExpectNumbers(&idle, {0, -1, -1, -1, -1, -1}, "idle");
  EXPECT_EQ(idle.nextState, nullptr);
  const skarnAIState_s& recoil = qenAIStates::RecoilState();
  ExpectNumbers(&recoil, {5, -1, 20, -1, -1, -1}, "recoil");
  // Recoil leads back to idle, and idle has no next state, so a monster without states of its own
  // comes to rest there.
  EXPECT_EQ(recoil.nextState, &idle);
  EXPECT_TRUE(idle.name.IsEmpty());
  EXPECT_TRUE(recoil.name.IsEmpty());
}

TEST_F(AIStatesTest, LoadsNumbersAndLinksForwardReferencesAndLoops) {
  // A link may name a state that is read later, as walk does with run, or form a loop, as ping and
  // pong do. Links can therefore be settled only once the names are known.
  WriteDef("defs/aiStates/a.txt",
           "walk { \"state.seqID\" 3 \"state.ticks\" 60 \"state.onEnter\" 7 \"state.nextState\" run }\n"
           "ping { \"state.nextState\" pong \"state.onThink\" x12 }\n"
           "pong { \"state.nextState\" ping \"state.seqCallback\" \" -4\" }\n"
           "wrap { \"state.seqID\" 70000 \"state.onMove\" -70000 \"state.nextState\" Walk }\n");
  WriteDef("defs/aiStates/b.txt", "run { \"state.seqID\" 4 \"state.onMove\" 9 }\n");
  // Only the .txt files are taken, so FindState("skip") has to return null below.
  WriteDef("defs/aiStates/c.def", "skip { \"state.seqID\" 1 }\n");
  m_states.OnGameStart();

  skarnAIState_s* walk = m_states.FindState("walk");
  ExpectNumbers(walk, {3, -1, 60, 7, -1, -1}, "walk");
  EXPECT_EQ(walk->name, qenStr("walk"));
  EXPECT_EQ(walk->nextState, m_states.FindState("run"));  // defined in a later file
  ExpectNumbers(m_states.FindState("run"), {4, -1, -1, -1, 9, -1}, "run");
  skarnAIState_s* ping = m_states.FindState("ping");
  skarnAIState_s* pong = m_states.FindState("pong");
  ExpectNumbers(ping, {0, -1, -1, -1, -1, 0}, "ping");  // not a number: 0
  // The blank before -4 is skipped, so the text still counts as a number.
  ExpectNumbers(pong, {0, -4, -1, -1, -1, -1}, "pong");
  EXPECT_EQ(ping->nextState, pong);
  EXPECT_EQ(pong->nextState, ping);
  skarnAIState_s* wrap = m_states.FindState("wrap");
  // 70000 - 65536 = 4464, and -70000 + 65536 = -4464.
  ExpectNumbers(wrap, {4464, -1, -1, -1, -4464, -1}, "wrap");  // low 16 bits
  EXPECT_EQ(wrap->nextState, nullptr);                          // names are case-sensitive
  EXPECT_EQ(m_states.FindState("WALK"), nullptr);
  EXPECT_EQ(m_states.FindState("skip"), nullptr);
  EXPECT_EQ(m_states.FindState(""), nullptr);
}

TEST_F(AIStatesTest, AReloadRewritesInPlaceKeepingLostNumbersButNotLostLinks) {
  WriteDef("defs/aiStates/a.txt",
           "walk { \"state.ticks\" 60 \"state.seqID\" 2 \"state.nextState\" stand }\n"
           "stand { \"state.ticks\" 10 }\n");
  m_states.OnGameStart();
  skarnAIState_s* walk = m_states.FindState("walk");
  skarnAIState_s* stand = m_states.FindState("stand");
  ASSERT_EQ(walk->nextState, stand);

  // The new text leaves out ticks and nextState: ticks keeps its 60, while the link is cleared to
  // null.
  WriteDef("defs/aiStates/a.txt", "walk { \"state.seqID\" 8 }\n");
  m_states.OnGameStart();
  // The address has to stay the same, because monsters hold pointers to their states across a
  // reload.
  EXPECT_EQ(m_states.FindState("walk"), walk);
  ExpectNumbers(walk, {8, -1, 60, -1, -1, -1}, "walk");
  EXPECT_EQ(walk->nextState, nullptr);
  EXPECT_EQ(m_states.FindState("stand"), stand);  // gone from the files: kept as it was
  EXPECT_EQ(stand->ticks, 10);

  // A restart with unchanged files leaves the numbers as they were.
  m_states.OnGameRestart();
  ExpectNumbers(m_states.FindState("walk"), {8, -1, 60, -1, -1, -1}, "walk again");
}

TEST_F(AIStatesTest, TheProgramsTableIsListedForTheGameEvents) {
  EXPECT_EQ(AIStates().GetOrder(), qenSkarnReloadableResource::ORDER_AI_STATES);
  qenSkarnReloadableResource::SubscribeAll();
  EXPECT_TRUE(AIStates().IsSubscribed());
  // Undoes SubscribeAll, so the resources do not stay subscribed after this test.
  qenSkarnReloadableResource::UnsubscribeAll();
}

}  // namespace
