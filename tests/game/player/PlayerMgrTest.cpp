/*
 * Drives the player manager through its public calls and checks its local users, eight player
 * records, join and swap rules, input sampling and refusals of bad ids. Tests build on a shared
 * fixture that supplies the manager, the tic, captured warnings and a log of outgoing messages as
 * short strings. Several tests keep one manager through a run of steps, so a later expectation can
 * rest on an earlier step. Input flows from an event into a user's local command, then through
 * Action_Update and BuildLocalCommands into the player's m_cmd, and EndTickCommands closes the
 * tic.
 */
#include "game/player/PlayerMgr.h"

#include <gtest/gtest.h>

#include "engine/framework/interface/Cmd.h"
#include "engine/network/Network.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialSignIn.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace {

using qenPlayerTest::ManagerCalls;
using qenPlayerTest::PlayerTest;
using qenPlayerTest::TestTic;

// Adds shorthands to the fixture. Mgr() dereferences the manager pointer without a check, so the
// manager has to exist before a helper is called.
class PlayerMgrTest : public PlayerTest {
 protected:
  static qenSkarnPlayerMgr& Mgr() { return *PlayerMgr(); }
  static qenArray<int32_t> Ids(std::initializer_list<int32_t> ids) {
    qenArray<int32_t> out;
    for (int32_t id : ids) {
      out.Append(id);
    }
    return out;
  }
  // Works out the name a local user should get, with or without a sign-in service. Without one the
  // number shown is one higher than the index, so user 2 becomes "Player(3)".
  static qenStr SignInName(int localUser) {
    qenStr name;
    if (qen::cSocialSignIn) {
      qen::cSocialSignIn->GetUserName(name, localUser);
    } else {
      name = qenStr::Format("Player(%d)", localUser + 1);
    }
    return name;
  }
  // Probes users 0 to 7 in rising order, so the result can be compared directly with a sorted
  // list, gaps included.
  static std::vector<int> ActiveUsers() {
    std::vector<int> users;
    for (uint32_t j = 0; j < 8; j++) {
      if (Mgr().IsLocalUserActive(j)) {
        users.push_back(static_cast<int>(j));
      }
    }
    return users;
  }
};

// User 0 is mapped to player 0 before anyone is active: the record's state is already 1, while
// both counts are still 0.
TEST_F(PlayerMgrTest, StartsWithUserZeroOnPlayerZero) {
  EXPECT_EQ(Mgr().GetNumLocalPlayers(), 0);
  EXPECT_TRUE(ActiveUsers().empty());
  EXPECT_EQ(Mgr().GetClientPlayerID(0), 0);
  EXPECT_EQ(Mgr().GetLocalPlayer(0), Mgr().GetPlayer(0));
  EXPECT_EQ(Mgr().GetPlayer(0)->m_nPlayerState, 1);
  EXPECT_EQ(Mgr().GetPlayer(1)->m_nPlayerState, 0);
  for (uint32_t id = 0; id < 8; id++) {
    EXPECT_EQ(Mgr().GetPlayer(id)->m_nPlayerNum, static_cast<int32_t>(id));
  }
  EXPECT_EQ(Mgr().GetNumPlayers(), 0);
}

TEST_F(PlayerMgrTest, LocalUsersAreSetUpByCountOrByTheHostsAssignment) {
  struct row_t {
    int count;
    int expected;
  };
  // The rows share one manager and their order matters: 0 is raised to 1, 20 is cut to 8, and -1
  // expects the 3 users of the row before it.
  for (const row_t& row : {row_t{0, 1}, row_t{20, 8}, row_t{3, 3}, row_t{-1, 3}}) {
    SCOPED_TRACE(row.count);
    Mgr().InitLocalPlayers(row.count);
    EXPECT_EQ(Mgr().GetNumLocalPlayers(), row.expected);
    EXPECT_EQ(Mgr().GetNumPlayers(), row.expected);
    EXPECT_EQ(static_cast<int>(ActiveUsers().size()), row.expected);
  }
  EXPECT_STREQ(Mgr().GetPlayer(2)->m_name.c_str(), SignInName(2).c_str()) << "named by the sign-in";
  EXPECT_TRUE(ManagerCalls().empty()) << "no connect messages";

  // The position is the local user and the value the player id, with -1 leaving that user
  // inactive. User 0 therefore gets player 2, user 1 nothing and user 2 player 5.
  Mgr().AssignLocalPlayers(Ids({2, -1, 5}));
  EXPECT_EQ(ActiveUsers(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Mgr().GetNumLocalPlayers(), 2);
  EXPECT_EQ(Mgr().GetLocalPlayer(0), Mgr().GetPlayer(2));
  EXPECT_EQ(Mgr().GetLocalPlayer(2), Mgr().GetPlayer(5));
  EXPECT_EQ(Mgr().GetLocalNumForPlayer(Mgr().GetPlayer(5)), 2);
  EXPECT_TRUE(Mgr().IsLocalPlayerID(5));
  EXPECT_FALSE(Mgr().IsLocalPlayerID(1));

  // Player ids from the network are checked before anything changes.
  Mgr().AssignLocalPlayers(Ids({1, 9}));
  // The 1 in the refused list is valid and comes first, yet user 0 still has player 2, so nothing
  // was applied before the 9 was found.
  EXPECT_EQ(ActiveUsers(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Mgr().GetLocalPlayer(0), Mgr().GetPlayer(2));
  EXPECT_EQ(Warnings(), "qenSkarnPlayerMgrLocal::AssignLocalPlayers: Refused an assignment with player id 9\n");
}

TEST_F(PlayerMgrTest, FreeSlotsCountUpToTheMaximumPlayers) {
  struct row_t {
    const char* maxPlayers;
    int active;
    int n;
    bool free;
  };
  // A row is free when active plus n fits the maximum, which acts as if held to 1..8. With "0", 1
  // + 0 fits into 1 but 1 + 1 does not; with "12", 7 + 1 fits into 8 but 8 + 1 does not.
  const row_t rows[] = {{"8", 1, 7, true},  {"8", 1, 8, false}, {"2", 1, 1, true}, {"2", 2, 1, false},
                        {"0", 1, 1, false}, {"0", 1, 0, true},  {"9", 1, 7, true}, {"12", 7, 1, true},
                        {"12", 8, 1, false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.maxPlayers << " with " << row.active);
    Cvar_Find("sv_maxplayers")->Set(row.maxPlayers);
    Mgr().InitLocalPlayers(row.active);
    EXPECT_EQ(Mgr().HasFreePlayerSlots(row.n), row.free);
  }
  // A join over the network is not held to the limit.
  Cvar_Find("sv_maxplayers")->Set("1");
  Mgr().InitLocalPlayers(1);
  // Player 0 belongs to the local user, so the join takes record 1, and the id passed in ends up
  // in that record.
  EXPECT_EQ(Mgr().AllocPlayer(77), 1);
  EXPECT_EQ(Mgr().GetPlayer(1)->m_socialUserID, 77u);
}

TEST_F(PlayerMgrTest, AddingAndRemovingLocalPlayersFromTheConsole) {
  Mgr().InitLocalPlayers(1);
  Cvar_Find("sv_maxplayers")->Set("2");
  struct step_t {
    const char* command;
    int32_t state, pending;
    const char* message;
  };
  // The steps build on each other. States 1 and 2 pass the state check, but a pending state of 1
  // blocks a change even in state 2. The fourth step fills the second of two slots, so the fifth
  // finds the game full; the sixth empties it again, leaving the last with nobody to remove.
  const step_t steps[] = {
      {"addlocalplayer", 4, 0, "Cannot add any players in this state"},
      {"addlocalplayer", 2, 1, "Cannot add any players in this state"},
      {"removelocalplayer", 4, 0, "Cannot remove any players in this state"},
      {"addlocalplayer", 2, 0, "Player 1 added"},
      {"addlocalplayer", 1, 0, "Cannot add any more players, game full"},
      {"removelocalplayer", 2, 0, "Player 1 removed"},
      {"removelocalplayer", 2, 0, "Failed to remove local player"},
  };
  for (const step_t& step : steps) {
    SCOPED_TRACE(step.message);
    qenSkarnGame::g_currentGameState = step.state;
    qenSkarnGame::g_pendingGameState = step.pending;
    // Cleared for each command, because the check compares the whole warning text and not just its
    // end.
    qenGameTest::Printed().clear();
    Cmd_Execute(step.command);
    EXPECT_EQ(Warnings(), std::string(step.message) + "\n") << "one whole line";
  }
  // The refused commands leave no trace here: one add and one removal each give a message followed
  // by a server info update.
  EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"connected 1", "info",
                                                      "disconnected 1 Splitscreen player left session", "info"}));

  // The highest user goes first; user 0 never.
  qenSkarnGame::g_pendingGameState = 0;
  Cvar_Find("sv_maxplayers")->Set("8");
  Mgr().InitLocalPlayers(3);
  EXPECT_EQ(Mgr().AddLocalPlayer(), 3);
  EXPECT_EQ(Mgr().GetNumLocalPlayers(), 4);
  // Leaves users 0, 1 and 3, so the removals return 3, then 1 across the gap, then -1 when user 0
  // is alone.
  Mgr().SetLocalUserActive(2, false);
  EXPECT_EQ(Mgr().RemoveLocalPlayer(), 3);
  EXPECT_EQ(Mgr().RemoveLocalPlayer(), 1);
  EXPECT_EQ(Mgr().RemoveLocalPlayer(), -1);
}

TEST_F(PlayerMgrTest, ConnectionsAnnounceThemselvesOnTheHostOnly) {
  Mgr().PlayerDisconnected(4, "gone");
  EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"disconnected 4 gone", "info"})) << "even for a free record";
  ManagerCalls().clear();
  Mgr().PlayerConnected(4);
  // A repeated connect for an active record must stay silent, so the log holds one "connected 4".
  Mgr().PlayerConnected(4);
  EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"connected 4", "info"}));
  EXPECT_TRUE(Mgr().GetPlayer(4)->m_bActive);

  ManagerCalls().clear();
  // As a client the manager still updates the active flags below but sends nothing.
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  Mgr().PlayerDisconnected(4, "gone");
  Mgr().PlayerConnected(5);
  EXPECT_TRUE(ManagerCalls().empty());
  EXPECT_FALSE(Mgr().GetPlayer(4)->m_bActive);
  EXPECT_TRUE(Mgr().GetPlayer(5)->m_bActive);
}

TEST_F(PlayerMgrTest, SwappingPlayersMovesTheLocalUser) {
  Mgr().InitLocalPlayers(1);
  // Taken as a copy, since the swap overwrites the name in record 0.
  const qenStr localName = Mgr().GetPlayer(0)->m_name;
  Mgr().GetPlayer(3)->m_name = "Remote";
  Mgr().GetPlayer(3)->m_socialUserID = 33;
  Mgr().SwapPlayers(0, 3);
  EXPECT_EQ(Mgr().GetLocalPlayer(0), Mgr().GetPlayer(3));
  EXPECT_STREQ(Mgr().GetPlayer(3)->m_name.c_str(), localName.c_str());
  EXPECT_STREQ(Mgr().GetPlayer(0)->m_name.c_str(), "Remote");
  EXPECT_EQ(Mgr().GetPlayer(0)->m_socialUserID, 33u);
  // The active flag moves along with the name and social id. Record 3 was filled in by hand but
  // never made active, so record 0 ends up inactive.
  EXPECT_TRUE(Mgr().GetPlayer(3)->m_bActive);
  EXPECT_FALSE(Mgr().GetPlayer(0)->m_bActive);
  EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"swap 0 3"}));

  // Ids from the network are checked.
  ManagerCalls().clear();
  // Player 3 is valid and 8 is one past the last id; a single bad id refuses the whole swap, with
  // no message sent.
  Mgr().SwapPlayers(3, 8);
  EXPECT_EQ(Mgr().GetLocalPlayer(0), Mgr().GetPlayer(3));
  EXPECT_TRUE(ManagerCalls().empty());
  EXPECT_EQ(Warnings(), "qenSkarnPlayerMgrLocal::SwapPlayers: Refused a swap of players 3 and 8\n");
}

TEST_F(PlayerMgrTest, ScriptLookupsOutsideTheEightGiveNull) {
  struct row_t {
    qenSkarnPlayer* (*lookup)(int32_t);
    int32_t value;
    const char* warning;
  };
  // The prefix tells which layer refused: negative values stop in the script function itself,
  // while 8 is passed on and refused by the manager.
  const row_t rows[] = {{GetPlayer, 8, "qenSkarnPlayerMgrLocal::GetPlayer: No player 8\n"},
                        {GetPlayer, -1, "GetPlayer: No player -1\n"},
                        {GetLocalPlayer, 8, "qenSkarnPlayerMgrLocal::GetLocalPlayer: No local user 8\n"},
                        {GetLocalPlayer, -3, "GetLocalPlayer: No local user -3\n"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.warning);
    qenGameTest::Printed().clear();
    EXPECT_EQ(row.lookup(row.value), nullptr);
    EXPECT_EQ(Warnings(), row.warning);
  }
  EXPECT_EQ(GetPlayer(7), Mgr().GetPlayer(7));
  EXPECT_EQ(GetLocalPlayer(0), Mgr().GetPlayer(0));
}

TEST_F(PlayerMgrTest, TheClosestLocalPlayerHasABodyAndAnEye) {
  // Eyes by player: 0 and 1 at the same distance, 2 far away.
  const auto eyes = [](const qenSkarnPlayer& player, qenVec3& eye) {
    // Measured from the origin these lie 10, 10 and 100 away, which sets up the tie between
    // players 0 and 1. The modulo keeps the index inside the array for higher player numbers.
    const qenVec3 at[] = {qenVec3(10, 0, 0), qenVec3(-10, 0, 0), qenVec3(100, 0, 0)};
    eye = at[player.m_nPlayerNum % 3];
    return true;
  };
  // Starts at a value unlike the query point, to show that out is written even when no player is
  // found: it then receives the query point.
  qenVec3 out(1, 1, 1);
  EXPECT_EQ(Mgr().GetClosestLocalPlayer(qenVec3(5, 5, 5), out, eyes), nullptr);
  EXPECT_EQ(out, qenVec3(5, 5, 5));

  Mgr().InitLocalPlayers(3);
  qenSkarnObject bodies[3];
  for (uint32_t i = 0; i < 3; i++) {
    Mgr().GetPlayer(i)->m_pObject = &bodies[i];
  }
  EXPECT_EQ(Mgr().GetClosestLocalPlayer(qenVec3(), out, eyes), Mgr().GetPlayer(0)) << "the lower user wins a tie";
  EXPECT_EQ(out, qenVec3(10, 0, 0));
  // The bodies live on this test's stack, so the records must let go of them before they are
  // destroyed.
  for (uint32_t i = 0; i < 3; i++) {
    Mgr().GetPlayer(i)->m_pObject = nullptr;
  }
}

TEST_F(PlayerMgrTest, InputEventsReachTheirUsersCommands) {
  Mgr().InitLocalPlayers(2);
  Key_Bind('w', "forward", 1);
  // The button events below carry 1 and 0, not 1785 and 1793. The attack and jump bits expected
  // later show that the manager turns button numbers into these key codes.
  Key_Bind(1785, "attack", 0);
  Key_Bind(1793, "jump", 1);
  Mgr().OnInputEvent(Event(IE_KEY_DOWN, 1, {'w'}));
  Mgr().OnInputEvent(Event(IE_MOUSE_DOWN, -1, {1}));
  Mgr().OnInputEvent(Event(IE_GAMEPAD_DOWN, 1, {0}));
  // Mouse motion adds up within a tic: 3 + 5 gives mouseX 8 and -4 + 6 gives mouseY 2, once user 9
  // has been taken as user 0.
  Mgr().OnInputEvent(Event(IE_MOUSE_MOTION, 9, {3, -4}));
  Mgr().OnInputEvent(Event(IE_MOUSE_MOTION, 0, {5, 6}));
  Mgr().OnInputEvent(Event(IE_GAMEPAD_STICKS, 1, {100, 200, 300, 400}));
  Mgr().OnInputEvent(Event(IE_TEXT, 0, {'x'}));
  Mgr().OnInputEvent(Event(12, 0, {1}));
  EXPECT_EQ(Mgr().LocalCommand(0).mouseX, 8) << "a user outside 0..7 is user 0";
  EXPECT_EQ(Mgr().LocalCommand(0).mouseY, 2);
  // A reference to the live command, so the checks after later events see the new values.
  const inputCommand_s& one = Mgr().LocalCommand(1);
  EXPECT_EQ(one.stickForward, 100);
  EXPECT_EQ(one.stickSide, 200);
  EXPECT_EQ(one.stickTurn, 300);
  EXPECT_EQ(one.stickLook, 400);
  // Swapped, the first pair drives turn and look and the second drives side and forward, with look
  // and forward negated: 100 becomes look -100 and 400 becomes forward -400. Stick values replace
  // the old ones instead of adding up.
  cvarSwapJoysticks.Set("1", false, false, 1);
  Mgr().OnInputEvent(Event(IE_GAMEPAD_STICKS, 1, {100, 200, 300, 400}));
  EXPECT_EQ(one.stickTurn, 200);
  EXPECT_EQ(one.stickLook, -100);
  EXPECT_EQ(one.stickForward, -400);
  EXPECT_EQ(one.stickSide, 300);
  Mgr().ClearGamepadAxes();
  EXPECT_EQ(one.stickTurn, 0);

  // One tic: user 1 holds forward and jump, user 0 attacks; the players get the commands.
  ++TestTic();
  Action_Update();
  Mgr().BuildLocalCommands();
  // Also references: p0 and p1 follow the players' commands through the later tics.
  const inputCommand_s& p0 = Mgr().GetPlayer(0)->m_cmd;
  const inputCommand_s& p1 = Mgr().GetPlayer(1)->m_cmd;
  EXPECT_EQ(p0.buttons, 1u << INPUT_ACTION_ATTACK);
  EXPECT_EQ(p1.buttons, (1u << INPUT_ACTION_FORWARD) | (1u << INPUT_ACTION_JUMP));
  EXPECT_EQ(p1.tic, 101);
  // The 8 is the summed mouseX, so the yaw is 40 / 2048 = 0.01953125.
  EXPECT_FLOAT_EQ(p0.yaw, 5.0f * 8.0f / 2048.0f);
  // Keeps the finished command as m_prevCmd and empties the local one, so motion is not counted
  // twice in the next tic.
  Mgr().EndTickCommands();
  EXPECT_EQ(Mgr().GetPlayer(1)->m_prevCmd.buttons, p1.buttons);
  EXPECT_EQ(Mgr().LocalCommand(1).buttons, 0u);
  EXPECT_EQ(Mgr().LocalCommand(0).mouseX, 0);

  // Releases in every modifier layer; the held time counts the samples.
  ++TestTic();
  Action_Update();
  Mgr().BuildLocalCommands();
  // No new key event came in, yet this is the second sample in a row with the key down, so the
  // count goes from 1 to 2.
  EXPECT_EQ(p1.heldTime[INPUT_ACTION_FORWARD], 2);
  // The repeat just before the release must not keep the key held: the next sample has no forward
  // bit and a held time of 0.
  Mgr().OnInputEvent(Event(IE_KEY_REPEAT, 1, {'w'}));
  Mgr().OnInputEvent(Event(IE_KEY_UP, 1, {'w'}));
  Mgr().EndTickCommands();
  ++TestTic();
  Action_Update();
  Mgr().BuildLocalCommands();
  EXPECT_EQ(p1.buttons & (1u << INPUT_ACTION_FORWARD), 0u);
  EXPECT_EQ(p1.heldTime[INPUT_ACTION_FORWARD], 0);
  EXPECT_EQ(p1.tic, 103);
}

TEST_F(PlayerMgrTest, SamplingStopsForDemosMenusAndReportsToTheHost) {
  Mgr().InitLocalPlayers(1);
  Key_Bind('w', "forward", 0);
  Mgr().OnInputEvent(Event(IE_KEY_DOWN, 0, {'w'}));
  MenuCaptures() = true;
  Mgr().BuildLocalCommands();
  EXPECT_EQ(Mgr().GetPlayer(0)->m_cmd.buttons, 0u) << "a menu page takes the input";
  EXPECT_EQ(Mgr().GetPlayer(0)->m_cmd.tic, 100) << "the tic is stamped all the same";
  MenuCaptures() = false;

  g_demoStore.bPlaying = true;
  // Moved well away from 100, so a stamp made during the demo would show. Neither the build nor
  // the end of the tic may touch the commands here, though EndTickCommands normally clears mouseX.
  TestTic() = 200;
  Mgr().LocalCommand(0).mouseX = 40;
  Mgr().BuildLocalCommands();
  Mgr().EndTickCommands();
  EXPECT_EQ(Mgr().GetPlayer(0)->m_cmd.tic, 100);
  EXPECT_EQ(Mgr().LocalCommand(0).mouseX, 40) << "a demo keeps the local command";
  g_demoStore.bPlaying = false;

  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  // The key pressed at the start was never released, so a fresh update brings forward back. The
  // client reports its input once and still fills its own player's command.
  Action_Update();
  Mgr().BuildLocalCommands();
  EXPECT_EQ(ManagerCalls(), std::vector<std::string>{"input 8"});
  EXPECT_EQ(Mgr().GetPlayer(0)->m_cmd.buttons, 1u << INPUT_ACTION_FORWARD);
}

}  // namespace
