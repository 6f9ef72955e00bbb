// The program's own start on the generated sample set, and what it binds. A child process
// (this test program again, on "StartupChild") takes the path the program takes: the
// engine's Init with its window on SDL's offscreen driver, renderer, console and null
// audio, then the main loop's start (the game's Init ran inside the engine's, its Start
// in the loop's), and the game's own new game of the sample episode played through the
// main loop's passes with the game thread. Then it checks, place by place, that where one
// part of the program calls another, the owner answers: each check prints "ok <name>" or
// "FAIL <name>: <what happened>", and the parent fails on any FAIL or missing check.
//
// The hook tables the program compiles with its owners' calls must be as compiled; the
// entries the game's composition root binds must be bound; and each behaviour that used to
// hang on a stand-in is seen through the live wiring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/framework/MemoryPool.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialSignIn.h"
#include "engine/tactile/Vibration.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/flow/FlowMenuHooks.h"
#include "game/core/PlayState.h"
#include "game/definitions/DefinitionHooks.h"
#include "game/gameMode/ModeFlowHooks.h"
#include "game/level/LevelInfo.h"
#include "game/world/SFX.h"
#include "game/world/WorldHooks.h"
#include "game/flow/Snapshot.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/hudWidgets/HudHooks.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/menu/Menu.h"
#include "game/definitions/ActorInfo.h"
#include "game/player/GameCommands.h"
#include "game/core/InputCommand.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Voxel.h"
#include "game/view/SceneSprites.h"
#include "game/view/Viewport.h"
#include "game/world/Collision.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/SampleProgramChild.h"
#include "tests/fixtures/SampleActors.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

// ---------------------------------------------------------------------------------------
// The child.

using namespace qenTest::childReport;

// Entry by entry, a live table against the one compiled.
template <class T>
void CheckTable(const char* name, const T& live, const T& compiled) {
  // The comparison treats a table as a plain run of function pointers. A data member or padding
  // that left a remainder would stop the build here; a member of exactly pointer size would pass
  // and be compared as if it were an entry.
  static_assert(sizeof(T) % sizeof(void (*)()) == 0, "a table of function pointers");
  constexpr size_t COUNT = sizeof(T) / sizeof(void (*)());
  // The tables are copied as bytes because their member types differ from one table to the next;
  // void (*)() serves only as a common type for comparing, and no entry is called through it.
  void (*liveEntries[COUNT])();
  void (*compiledEntries[COUNT])();
  std::memcpy(liveEntries, &live, sizeof(T));
  std::memcpy(compiledEntries, &compiled, sizeof(T));
  std::string wrong;
  for (size_t i = 0; i < COUNT; i++) {
    if (liveEntries[i] != compiledEntries[i]) {
      // Positions count from 0 in declaration order: with entries 2 and 5 of 12 differing, the
      // failure text reads "entries 2 (replaced), 5 (replaced) of 12".
      wrong += (wrong.empty() ? "" : ", ") + std::to_string(i) + " (replaced)";
    }
  }
  const std::string check = std::string("table ") + name;
  Check(check.c_str(), wrong.empty(), "entries " + wrong + " of " + std::to_string(COUNT));
}

// A sign-in service that knows a single user, ID 77. For other IDs it returns false and leaves the
// output string untouched, so "Faraway" can only reach a player whose social ID is 77.
class remoteNames_t : public qenSocialSignIn {
 public:
  bool GetRemoteUserName(uint64_t userID, qenStr& out) override {
    if (userID != 77) {
      return false;
    }
    out = "Faraway";
    return true;
  }
};

// A vibration player that plays nothing and reports every channel idle. Its one effect is to count
// Update calls, which shows whether a frame reaches the registered players.
class countingVibration_t : public qenVibrationPlayer {
 public:
  int32_t Play(const char*, int32_t) override { return -1; }
  bool IsPlaying(int32_t, const char*) override { return false; }
  bool IsChannelActive(int32_t) override { return false; }
  void SetPaused(bool) override {}
  void StopChannel(int32_t) override {}
  void StopAll() override {}
  void Update() override { updates++; }
  int updates = 0;
};

// A monster here is a sprite in the dude list whose object has no player attached, so player
// bodies are passed over. The first one in sprite order is returned, or null when the level has
// none.
qenSkarnObject* FirstMonster() {
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr) {
      return sprite->object;
    }
  }
  return nullptr;
}

// Written into the player actor's effect field for the bleeding check and then searched for by
// sprite type, so both uses must keep the same number.
constexpr int BLEEDING_SPRAY_TYPE = 17;

int SpritesOfType(int type) {
  int n = 0;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    // The && binds tighter than the ?:, so a sprite adds 1 only when it is both in use and of the
    // wanted type. Free slots are left out whatever type they hold.
    n += sprite->statnum != STAT_FREE && sprite->type == type ? 1 : 0;
  }
  return n;
}

// Uses the same condition as FirstMonster, so deleting the monster that function returned lowers
// this count by exactly one.
int LiveMonsters() {
  int n = 0;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    n += sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr ? 1 : 0;
  }
  return n;
}

// Runs after a new game has been started and played for some passes, so an entry replaced at any
// point up to then shows as a difference, not just one replaced during Init.
void CheckTables() {
  CheckTable("HudHooks", HudHooks(), DefaultHudHooks());
  CheckTable("ViewportHooks", ViewportHooks(), DefaultViewportHooks());
  CheckTable("PlayerHudHooks", PlayerHudHooks(), DefaultPlayerHudHooks());
  CheckTable("PlayerModeHooks", PlayerModeHooks(), DefaultPlayerModeHooks());
  CheckTable("PlayerFlowHooks", PlayerFlowHooks(), DefaultPlayerFlowHooks());
  CheckTable("PlayerViewHooks", PlayerViewHooks(), DefaultPlayerViewHooks());
  // Compared by address: it has to be the same session object, not one with equal contents.
  Check("game session", &qenNetwork::GameSession() == &qenNetwork::Session(),
        "the game plays through a network session other than the process-wide one");
  CheckTable("LevelObjectHooks", LevelObjectHooks(), DefaultLevelObjectHooks());
  CheckTable("LevelInfoSeams", LevelInfoSeams(), DefaultLevelInfoSeams());
  CheckTable("DefinitionHooks", DefinitionHooks(), DefaultDefinitionHooks());
  CheckTable("WorldHooks", WorldHooks(), DefaultWorldHooks());
  CheckTable("FlowMenuHooks", FlowMenuHooks(), DefaultFlowMenuHooks());
  CheckTable("ModeFlowHooks", ModeFlowHooks(), DefaultModeFlowHooks());
  CheckTable("SFXWorld", SFX_World(), DefaultSFXWorld());
}

// Each behaviour that hung on a stand-in, through the live wiring. The game thread is idle
// between passes.
void CheckBehaviours(qenEngineLocal& engine) {
  qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
  qenSkarnObject* body = player != nullptr ? player->m_pObject : nullptr;
  qenSkarnObject* monster = FirstMonster();
  if (body == nullptr || body->m_pSpriteOwner == nullptr || monster == nullptr) {
    // Leaving here skips every check below. The parent notices that twice: through this failure
    // and through the names it then misses in the report.
    Check("sample level", false, "no player body or no monster after the new game");
    return;
  }

  Check("stand and crouch tiles",
        player->m_wStandTile == qenFixtures::SAMPLE_STAND_TILE &&
            player->m_wCrouchTile == qenFixtures::SAMPLE_CROUCH_TILE &&
            player->m_fCrouchHalfHeight < player->m_fStandHalfHeight,
        Text("stand tile %g, crouch tile %g", player->m_wStandTile, player->m_wCrouchTile));

  {
    // The global service pointer refers to this local object, so it must be put back before the
    // block ends. The name is copied into a std::string first, so restoring the old ID cannot
    // affect what is compared.
    remoteNames_t names;
    qenSocialSignIn* saved = qen::cSocialSignIn;
    qen::cSocialSignIn = &names;
    qenSkarnPlayer* other = PlayerMgr()->GetPlayer(1);
    const uint64_t savedID = other->m_socialUserID;
    other->m_socialUserID = 77;
    const std::string name = other->GetName().c_str();
    other->m_socialUserID = savedID;
    qen::cSocialSignIn = saved;
    Check("remote user names", name == "Faraway", "a signed-in remote user is named \"" + name + "\"");
  }

  {
    const float view = player->m_fViewHeight;
    const float weapon = player->m_fWeaponHeight;
    // Both heights must move by exactly the 16 units passed in. The opposite call after the check
    // takes the shift back, so the later checks start from the original eye and weapon heights.
    WorldHooks().passedLink(player, 16.0f);
    Check("eye follows a sector link", player->m_fViewHeight == view + 16.0f && player->m_fWeaponHeight == weapon + 16.0f,
          Text("view height moved by %g, weapon height by %g", player->m_fViewHeight - view,
               player->m_fWeaponHeight - weapon));
    WorldHooks().passedLink(player, -16.0f);
  }

  {
    const float expected = player->m_pPosture->viewHeight + body->GetOrigin().z;
    // Moved 100 units off on purpose: had the height already been right, a teleport hook that did
    // nothing would pass.
    player->m_fViewHeight = expected + 100.0f;
    WorldHooks().playerTeleported(player, qenVec3());
    Check("teleported eye", player->m_fViewHeight == expected,
          Text("view height %g after the teleport, expected %g", player->m_fViewHeight, expected));
    player->m_fViewHeight = expected;
  }

  {
    // The body one unit in front of its sector's first wall.
    const qenVec3 saved = body->GetOrigin();
    sector_s& sector = qenSkarnLevel::g_nSectors[static_cast<uint32_t>(body->m_pSpriteOwner->sectnum)];
    wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(sector.wallptr)];
    const qenLine& line = wall.GetLine();
    // The wall's midpoint, stepped one unit along its normal, puts the body closer to the wall
    // than its own radius, so the push has something to correct.
    const float mx = (line.start.x + line.end.x) * 0.5f, my = (line.start.y + line.end.y) * 0.5f;
    body->SetOriginXY(mx + line.unitNormal.x, my + line.unitNormal.y);
    Collision()->PushOutOfWalls(body);
    // Distance from the wall's line, as the dot product of the normal with the vector from the
    // wall's start to the body. It is signed: a body pushed out on the wrong side gives a negative
    // value and fails.
    const float distance = (body->GetOrigin().x - line.start.x) * line.unitNormal.x +
                           (body->GetOrigin().y - line.start.y) * line.unitNormal.y;
    // A clipdist of 32, for example, gives (128 * 0.125 + 8) / 1.25 = 19.2 units. The comparison
    // below allows 0.01 for rounding.
    const float radius = ((body->m_pSpriteOwner->clipdist * 4) * 0.125f + 8.0f) / 1.25f;
    Check("moving sectors push dudes out of walls", distance >= radius - 0.01f,
          Text("the dude ends %g from the wall, its radius is %g", distance, radius));
    body->SetOrigin(saved);
  }

  {
    // The sample's player actor sprays nothing: for this check its spray is a bare
    // decoration, counted as it appears while the body bleeds for at least eight tics.
    skarnActorInfo_s* actor = body->m_pActorInfo;
    // The effect is changed in the actor record rather than on the body, so it must be restored.
    // Health is saved too, so that what the bleeding costs does not carry over into the later
    // checks.
    const int16_t savedFx = actor->skarnFx;
    const auto savedHealth = body->GetXSprite()->health;
    actor->skarnFx = BLEEDING_SPRAY_TYPE;
    player->m_flags |= PF_BLEEDING;
    const uint32_t tics = qenSkarnGame::g_levelTics;
    // A pass need not advance the level clock, so the loop watches the tic counter and waits for
    // nine steps, which leaves at least eight full tics. The limit of 120 passes ends it if the
    // clock stands still.
    for (int i = 0; i < 120 && qenSkarnGame::g_levelTics < tics + 9; i++) {
      engine.RunPass();
    }
    player->m_flags &= ~PF_BLEEDING;
    actor->skarnFx = savedFx;
    body->GetXSprite()->health = savedHealth;
    const int sprays = SpritesOfType(BLEEDING_SPRAY_TYPE);
    Check("bleeding spray", sprays >= 1, Text("%g sprays in %g tics of bleeding", sprays, qenSkarnGame::g_levelTics - tics));
  }

  {
    for (int i = 0; i < 2; i++) {
      inputCommand_s& cmd = PlayerMgr()->LocalCommand(0);
      // Set to a non-zero value before each of the two passes, so a zero afterwards must have been
      // written during the last pass and cannot be left over from the start.
      cmd.stickTurn = cmd.stickLook = cmd.stickForward = cmd.stickSide = 9;
      engine.RunPass();
    }
    const inputCommand_s& cmd = PlayerMgr()->LocalCommand(0);
    Check("controller sticks zeroed per frame",
          cmd.stickTurn == 0 && cmd.stickLook == 0 && cmd.stickForward == 0 && cmd.stickSide == 0,
          Text("turn %g forward %g after a frame", cmd.stickTurn, cmd.stickForward));
  }

  {
    const int32_t users = PlayerMgr()->GetNumLocalPlayers();
    qenSkarnPlayer* other = PlayerMgr()->GetPlayer(1);
    const bool savedActive = other->m_bActive;
    // Marks a second player record as in use just long enough to count. The local user count was
    // read before this and must be 1, while the count of players in use must come to 2.
    other->m_bActive = true;
    const int32_t players = PlayerMgr()->GetNumPlayers();
    other->m_bActive = savedActive;
    Check("local users, players in use", users == 1 && players == 2,
          Text("%g local users, %g players in use with two records active", users, players));
  }

  {
    sceneObjectView_t view;
    SceneObjectView(body, view);
    // Compared for exact equality, which holds only because no pass runs between building the view
    // and reading the interpolant.
    const qenVec3 drawn = body->m_originInterpolant.Get();
    Check("objects drawn at their interpolated position with their heights",
          view.hasHeights && view.floorZ == body->m_fFloorHeight && view.ceilingZ == body->m_fCeilingHeight &&
              view.position == drawn,
          Text("heights %g, floor %g", view.hasHeights ? 1 : 0, view.floorZ));
  }

  {
    // Read before the switch is touched, so this also relies on voxel sprites being on by default.
    // The switch is left at 1 for the checks that follow.
    const bool on = SceneIsVoxel(qenFixtures::SAMPLE_VOXEL_TILE);
    cvarRenderVoxelSprites.Set("0");
    const bool off = SceneIsVoxel(qenFixtures::SAMPLE_VOXEL_TILE);
    cvarRenderVoxelSprites.Set("1");
    Check("voxel sprites", on && !off, Text("voxel with the switch on %g, off %g", on, off));
  }

  {
    qenStack<sprite_s> sprites(8);
    SceneAddObjectEffects(monster, sprites);
    // The length is tested first, so the first element is read only when an effect sprite was
    // added.
    Check("sprite effects", sprites.Length() >= 1 && sprites[0].pal == 5,
          Text("%g effect sprites for a monster", static_cast<double>(sprites.Length())));
  }

  {
    const int mode = qenSkarnGame::g_eGameMode;
    // The mode global is overwritten directly, with no pass run in between, so the game never
    // plays a frame in the borrowed mode.
    qenSkarnGame::g_eGameMode = GAMEMODE_TEAM;
    const bool team = SceneTeamPlay();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    const bool single = SceneTeamPlay();
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(mode);
    Check("team colours", team && !single, Text("team play in team mode %g, in single player %g", team, single));
  }

  // The second condition rules out a false match in which both clocks still stand at 0.
  Check("memory pool clock", qenMemoryPool::GetTicCount() == engine.m_nTicCount && engine.m_nTicCount > 0,
        Text("pool clock %g, engine tics %g", qenMemoryPool::GetTicCount(), engine.m_nTicCount));

  {
    countingVibration_t counter;
    // The list is given the address of a local object, so it must be removed before the block
    // ends, or a later pass would call into a dead one.
    qenVibration::Players().Append(&counter);
    engine.RunPass();
    qenVibration::Players().Remove(&counter);
    Check("vibration update in the game frame", counter.updates >= 1, "the vibration players were not updated");
  }

  {
    const qenInputHooks_t& hooks = qenPlatform::cInput->GetHooks();
    const bool all = hooks.isCursorShown && hooks.onWindowMinimized && hooks.onWindowRestored &&
                     hooks.setWindowedMode && hooks.attachVibration && hooks.detachVibration;
    // The && keeps an unbound cursor query from being called, and the message tells the two
    // failures apart: a missing hook, or a query that disagrees with the engine.
    Check("input layer hooks", all && hooks.isCursorShown() == engine.m_bCursorVisible,
          all ? "the cursor query does not follow the engine" : "an input hook is unbound");
  }

  {
    // Last: a body removed as a leaving player's is (queued as free). It is queued for
    // deletion and flagged; the next level tic's status changes delete it.
    const int before = LiveMonsters();
    const uint32_t queuedBefore = StatusChanges().Length();
    monster->Postpone(STAT_FREE);
    const uint32_t queuedAfter = StatusChanges().Length();
    // The length test comes first and guarantees at least one entry, so the index queuedAfter - 1
    // cannot wrap around. The new entry must be the last one and name this monster with STAT_FREE.
    const bool queued = queuedAfter == queuedBefore + 1 && StatusChanges()[queuedAfter - 1].object == monster &&
                        StatusChanges()[queuedAfter - 1].status == STAT_FREE && monster->IsPost();
    const uint32_t tics = qenSkarnGame::g_levelTics;
    // Runs until the level clock has moved once, at most 60 passes. The monster may be deleted in
    // there, so its pointer is not used after this loop; checks that need it belong above.
    for (int i = 0; i < 60 && qenSkarnGame::g_levelTics == tics; i++) {
      engine.RunPass();
    }
    const int after = LiveMonsters();
    Check("a disconnected player's body is removed", queued && after == before - 1,
          Text("queued %g, %g bodies left", queued, after) + " of " + std::to_string(before));
  }
}

TEST(StartupChild, RealStart) {
  // Output to a pipe is normally held back in blocks. Line buffering sends each result out as it
  // is printed, so the results before a crash, or before the _Exit calls below, still reach the
  // parent.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qenTest::sampleProgramChild_t program;
  if (!program.Start()) {
    Check("start", false, "the main loop did not begin");
    // Ends without the closing Done report, which the parent treats as a start-up that never
    // finished.
    std::_Exit(1);
  }
  qenEngineLocal& engine = qen::EngineLocal();
  const auto passUntil = &qenTest::sampleProgramChild_t::PassUntil;
  Check("title screen", passUntil(GAMESTATE_TITLESCREEN, 600), "the title screen never came");
  Check("play loop", program.StartNewGame(), "the sample level never started");
  // Taken once play has begun, so the comparison after the 30 passes measures only tics of the
  // running level.
  const uint32_t startTics = qenSkarnGame::g_levelTics;
  for (int i = 0; i < 30; i++) {
    engine.RunPass();
  }
  Check("the level runs", qenSkarnGame::g_levelTics > startTics, "no level tic in 30 passes");

  CheckTables();
  CheckBehaviours(engine);
  // Must come after all checks: the parent takes this mark as proof that the child got to the end.
  qenTest::childReport::Done();
  // The parent reads what was printed; the engine is not taken down here.
  std::_Exit(0);
}

// ---------------------------------------------------------------------------------------
// The parent.

TEST(StartupTest, TheProgramStartsWithEveryCallBoundToItsOwner) {
  const qenTest::childReport_t report = qenTest::RunChildReport("StartupChild.RealStart");
  const std::string& out = report.out;
  // Asserted first, because a report cut short could show no failures simply for having stopped
  // early.
  ASSERT_TRUE(report.Done()) << "the start-up did not finish (status " << report.status << "):\n" << out;
  EXPECT_EQ(report.failed, "") << "stand-ins or unbound calls in the running program";
  // Catches checks that never ran, which an empty failure list cannot show. The names must match
  // those passed to Check character for character. The table, title screen, play loop and game
  // session checks are not listed, so they count only when they fail.
  for (const char* name : {"stand and crouch tiles", "remote user names", "eye follows a sector link",
                           "teleported eye", "moving sectors push dudes out of walls", "bleeding spray",
                           "controller sticks zeroed per frame", "local users, players in use",
                           "objects drawn at their interpolated position with their heights", "voxel sprites",
                           "sprite effects", "team colours", "memory pool clock", "vibration update in the game frame",
                           "input layer hooks", "a disconnected player's body is removed", "the level runs"}) {
    EXPECT_TRUE(report.Held(name)) << name << " was not seen to hold";
  }
  // The child exits with 0 after its Done report, so another status here means it went wrong
  // between that report and its end.
  EXPECT_EQ(report.status, 0) << out;
}

}  // namespace
