// Game services in scripts: the accessors hand out the game's one object of each service,
// the sound manager is reached through its virtual operations (a spy stands in), the
// event queue is the triggers' own, and the game-state functions follow the player
// manager, the authority switch and the difficulty table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/world/ActorFactory.h"
#include "game/world/Collision.h"
#include "tests/game/script/ScriptGameTestSupport.h"

namespace {

using namespace qenScriptGameTest;

// Addresses are compared, not contents, so a script that received a copy of a service would fail.
TEST_F(ScriptGameTest, AccessorsHandOutTheGamesServices) {
  Start(
      "skarnSFX@ S() { return SkarnGame::SFX(); }\n"
      "skarnActorFactory@ F() { return SkarnGame::ActorFactory(); }\n"
      "skarnCollision@ C() { return SkarnGame::Collision(); }\n"
      "skarnTrigger@ T() { return SkarnGame::Trigger(); }\n"
      "skarnEventQueue@ Q() { return SkarnGame::Trigger().EventQueue(); }\n");
  // The object is read from the context at once, because the next call reuses that context.
  const auto handle = [](const char* declaration) { return Call(declaration)->GetReturnObject(); };
  EXPECT_EQ(handle("skarnSFX@ S()"), SFX());
  EXPECT_EQ(handle("skarnActorFactory@ F()"), ActorFactory());
  EXPECT_EQ(handle("skarnCollision@ C()"), Collision());
  EXPECT_EQ(handle("skarnTrigger@ T()"), &Trigger());
  // The queue is a base of the trigger object, and a base may lie at another address than the
  // whole. The cast yields the queue's own address, which a plain conversion to void* would not
  // do.
  EXPECT_EQ(handle("skarnEventQueue@ Q()"), static_cast<qenSkarnEventQueue*>(&Trigger()));
}

// The script adds up every return value: 5 + 6 + 7 and three kills at 8 make 42. The log then
// checks arguments and order.
TEST_F(ScriptGameTest, SoundCallsGoThroughTheManagersVirtualOperations) {
  qenSkarnObject* monster = Dude();
  Start(
      "int Sounds(skarnSFX@ sfx, skarnObject@ o) {\n"
      "  int r = sfx.Play3DSound(o, 12, 3, 1) + sfx.Create3DSound(qVec3(9, 0, 0), 13) + sfx.StartSample(14, "
      "200, true);\n"
      "  r += sfx.Kill3DSound(o) + sfx.Kill3DSound(o, 12) + sfx.Kill3DSound(o, 12, 3);\n"
      "  sfx.SetReverbEffect(\"cave\"); sfx.ClearReverbEffect(); return r; }\n");
  // The spy is passed as the script's argument and is not installed as the game's sound manager,
  // so it need only outlive the call.
  SpySFX spy;
  EXPECT_EQ(CallInt("int Sounds(skarnSFX@, skarnObject@)", {&spy, monster}), 5 + 6 + 7 + 8 * 3);
  const std::string sprite = std::to_string(qenGameTest::SpriteOf(monster));
  // Arguments left out of Kill3DSound arrive as -1, first for both the id and the channel, then
  // for the channel alone. The -1 after "create" and "sample" means that no object was involved.
  EXPECT_EQ(spy.calls,
            (std::vector<std::string>{"play " + sprite + " 12 3 1", "create -1 13 9 0", "sample -1 14 200 1",
                                      "kill " + sprite + " -1 -1 0", "kill " + sprite + " 12 -1 0",
                                      "kill " + sprite + " 12 3 0", "reverb cave", "clear reverb"}));
}

// Three rules are checked: a callback without delay runs at once, a delayed one waits in the
// queue, and a state command is turned into on or off when it is posted.
TEST_F(ScriptGameTest, PostedCallbacksAndCommandsFollowTheQueueRules) {
  qenSkarnObject* monster = Dude();
  const int sprite = qenGameTest::SpriteOf(monster);
  xsector_s& xsector = qenFixtures::AttachXSector(1);
  // The state is on while both commands are posted, so the first should become ON and its negation
  // OFF.
  xsector.bState = true;
  Start(
      "void Now(int s) { SkarnGame::Trigger().EventQueue().PostCallback(s, 0, 2); }\n"
      "void Later(int s) { SkarnGame::Trigger().EventQueue().PostCallback(s, 5, 2); }\n"
      "void State(int c) { SkarnGame::Trigger().EventQueue().PostCommand(1, c, EV_PRIORITY_TYPE_SECTOR, -4); "
      "}\n");
  // Counts are taken relative to this length, so events already in the queue do not disturb the
  // checks.
  const uint32_t before = Trigger().Events().Length();
  // Drops whatever building the level and the monster may have recorded, so the single call
  // expected below must come from the script.
  qenGameTest::ScriptCalls().clear();
  CallWith("void Now(int)", sprite);
  ASSERT_EQ(qenGameTest::ScriptCalls().size(), 1u);  // ran before returning
  EXPECT_EQ(qenGameTest::ScriptCalls()[0].declaration, "void F2(1)");
  EXPECT_EQ(Trigger().Events().Length(), before);  // and queued nothing
  CallWith("void Later(int)", sprite);
  EXPECT_EQ(qenGameTest::ScriptCalls().size(), 1u);
  ASSERT_EQ(Trigger().Events().Length(), before + 1);
  // The first free index before posting is where the new event lands; the commands that follow
  // take the next two, in posting order and not by delay.
  EXPECT_EQ(Trigger().Events()[before].command, EV_CMD_USER_CALLBACK);
  EXPECT_EQ(Trigger().Events()[before].type, EV_PRIORITY_TYPE_SPRITE);

  // EV_CMD_STATE and EV_CMD_NOTSTATE take the state at posting.
  CallWith("void State(int)", EV_CMD_STATE);
  CallWith("void State(int)", EV_CMD_NOTSTATE);
  // The state is switched off before the events are examined. Had they kept a reference to the
  // sector instead of a fixed command, the results would be swapped.
  xsector.bState = false;
  ASSERT_EQ(Trigger().Events().Length(), before + 3);
  EXPECT_EQ(Trigger().Events()[before + 1].command, EV_CMD_ON);
  EXPECT_EQ(Trigger().Events()[before + 2].command, EV_CMD_OFF);
  // The script asked for a delay of -4; negative delays are stored as 0.
  EXPECT_EQ(Trigger().Events()[before + 1].delay, 0);
}

// The script functions turn booleans into 1 or 0 and a null player into -1, so one integer helper
// can check them all.
TEST_F(ScriptGameTest, GameStateFollowsPlayersAuthorityModeAndDifficulty) {
  Start(
      "int Local(int n) { return SkarnGame::IsLocalPlayer(n) ? 1 : 0; }\n"
      "int Player(int n) { skarnPlayer@ p = SkarnGame::GetPlayer(n); return p is null ? -1 : "
      "p.PlayerNumber(); }\n"
      "int LocalPlayer(int n) { skarnPlayer@ p = SkarnGame::GetLocalPlayer(n); return p is null ? -1 : "
      "p.PlayerNumber(); }\n"
      "int Authority(int) { return SkarnNetwork::GetLocal() ? 1 : 0; }\n"
      "int Mode(int) { return SkarnGame::ActiveGameMode(); }\n"
      "int Difficulty(int n) { return SkarnGame::GetDifficulty(n); }\n");
  // Player 3 is tied to local slot 1 while that slot is off, so it must not count as local yet.
  // Switching the slot on is the only change before the second check.
  PlayerMgr()->SetClientPlayerID(1, 3);  // an inactive slot naming player 3
  PlayerMgr()->SetLocalUserActive(1, false);
  EXPECT_EQ(CallWith("int Local(int)", 0), 1);
  EXPECT_EQ(CallWith("int Local(int)", 3), 0);
  PlayerMgr()->SetLocalUserActive(1, true);
  EXPECT_EQ(CallWith("int Local(int)", 3), 1);
  // Player numbers run from 0 to 7, so 7 is the last valid one, while 8 and -1 give a null handle.
  // GetLocalPlayer takes a slot instead: slot 1 leads to player 3.
  struct {
    const char* declaration;
    int n;
    int expected;
  } players[] = {{"int Player(int)", 7, 7},       {"int Player(int)", 8, -1},
                 {"int Player(int)", -1, -1},     {"int LocalPlayer(int)", 1, 3},
                 {"int LocalPlayer(int)", 8, -1}, {"int LocalPlayer(int)", -2, -1}};
  for (const auto& row : players) {
    EXPECT_EQ(CallWith(row.declaration, row.n), row.expected) << row.declaration << " " << row.n;
  }

  EXPECT_EQ(CallWith("int Authority(int)", 0), 1);
  SetAuthority(false);  // a network client
  EXPECT_EQ(CallWith("int Authority(int)", 0), 0);
  // Authority is given back before the demo flag is set, so the next 0 can come only from demo
  // playback.
  SetAuthority(true);
  g_demoStore.bPlaying = true;
  EXPECT_EQ(CallWith("int Authority(int)", 0), 0);
  // The demo flag is a global, so it is cleared again rather than left for whatever runs next.
  g_demoStore.bPlaying = false;

  SetGameMode(3);
  EXPECT_EQ(CallWith("int Mode(int)", 0), 3);
  // Only entry 15 is written; entry 0 still reads 2, which shows that the index is honoured.
  SetDifficulty(15, 9);
  EXPECT_EQ(CallWith("int Difficulty(int)", 15), 9);
  EXPECT_EQ(CallWith("int Difficulty(int)", 0), 2);
}

}  // namespace

namespace {

using namespace qenScriptGameTest;

// The same trace runs once in C++ and once in a script, and the results are compared field by
// field. The script copies its local clipInfo into a global, because the small reader functions
// run as separate calls after the trace has returned.
TEST_F(ScriptGameTest, TracesFillTheScriptsClipInfo) {
  qenSkarnObject* monster = Dude(0, 512, 512);
  Start(
      "clipInfo g_clip;\n"
      "int FromObject(skarnObject@ o) { clipInfo c; bool hit = o.HitScan(c, qVec3(1, 0, 0), 0, 0, 9000, "
      "false);\n"
      "  g_clip = c; return hit ? 1 : 0; }\n"
      "int FromSector(skarnObject@ o) { clipInfo c;\n"
      "  bool hit = SkarnGame::Collision().HitScan(c, o.Origin(), o.Origin() + qVec3(0, 9000, 0), 0, "
      "false);\n"
      "  g_clip = c; return hit ? 1 : 0; }\n"
      "int Wall() { return g_clip.contactWall; }\n"
      "int Sector() { return g_clip.contactSector; }\n"
      "int Result() { return g_clip.clipResult; }\n"
      "float Fraction() { return g_clip.fraction; }\n");
  // Fractions are compared exactly, with no tolerance, since both sides should have run the same
  // native trace on the same input.
  const auto fieldsMatch = [](const clipInfo& native) {
    EXPECT_EQ(CallInt("int Wall()"), native.contactWall);
    EXPECT_EQ(CallInt("int Sector()"), native.contactSector);
    EXPECT_EQ(CallInt("int Result()"), static_cast<int>(native.clipResult));
    EXPECT_EQ(Call("float Fraction()")->GetReturnFloat(), native.fraction);
  };
  clipInfo native;
  const bool hit = monster->HitScan(native, qenVec3(1, 0, 0), 0, 0, 9000, false);
  EXPECT_EQ(CallInt("int FromObject(skarnObject@)", {monster}), hit ? 1 : 0);
  // Makes sure that the trace really struck a wall; otherwise two untouched results could match
  // and prove nothing.
  EXPECT_GE(native.contactWall, 0);
  fieldsMatch(native);

  // The object's trace takes a direction and a range of 9000, while this one takes a start and an
  // end point. The script calls it HitScan, and its native counterpart is HitScanFromSector.
  clipInfo fromSector;
  const qenVec3 start = monster->GetOrigin();
  const bool sectorHit =
      Collision()->HitScanFromSector(fromSector, start, start + qenVec3(0, 9000, 0), 0, false);
  EXPECT_EQ(CallInt("int FromSector(skarnObject@)", {monster}), sectorHit ? 1 : 0);
  fieldsMatch(fromSector);
}

}  // namespace
