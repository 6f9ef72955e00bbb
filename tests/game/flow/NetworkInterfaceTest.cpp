// The game's network interface: its answers by game state, HasAuthority, the lobby's
// server information, the chat line display and the statistics group.
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/common/Delegate.h"
#include "engine/framework/base/Stats.h"
#include "game/level/LevelInfo.h"
#include "tests/game/flow/NetworkTestSupport.h"
#include "game/core/GameSettings.h"
#include "game/core/GamePath.h"
#include "game/player/PlayerHooks.h"

namespace {

using namespace qenNetGameTest;

// GoogleTest builds a new fixture object for each test, so m_interface starts fresh every time.
// The game state, player table and settings the tests change are globals outside it.
class NetworkInterfaceTest : public NetworkTestOn<qenPlayerTest::PlayerTest> {
 protected:
  qenNetSkarnInterface m_interface;
};

TEST_F(NetworkInterfaceTest, AnswersByCurrentAndPendingState) {
  struct row_t {
    int32_t current, pending;
    bool returnToTitle;
    bool ready, busy, accepts;
    // The value g_pendingGameState must hold after ReadyToConnect has run, since that call can
    // itself request a state change.
    int32_t pendingAfterReady;
  };
  // ReadyToConnect succeeds here only on the title screen with nothing pending. Elsewhere,
  // returnToTitle decides whether it also requests the title: PLAYLOOP with false leaves pending
  // at 0, with true it still answers false but sets TITLESCREEN. A change already pending is kept,
  // so PLAYLOOP waiting for INTERMISSION stays that way.
  const row_t rows[] = {
      {GAMESTATE_TITLESCREEN, 0, false, true, false, true, 0},
      {GAMESTATE_TITLESCREEN, 0, true, true, false, true, 0},
      {GAMESTATE_PLAYLOOP, 0, false, false, false, true, 0},
      {GAMESTATE_PLAYLOOP, 0, true, false, false, true, GAMESTATE_TITLESCREEN},
      {GAMESTATE_INTERMISSION, 0, true, false, false, false, GAMESTATE_TITLESCREEN},
      {GAMESTATE_CHANGELEVEL, 0, false, false, true, false, 0},
      {GAMESTATE_CHANGEGAME, 0, true, false, true, false, GAMESTATE_TITLESCREEN},
      {GAMESTATE_TITLESCREEN, GAMESTATE_PLAYLOOP, true, false, true, false, GAMESTATE_PLAYLOOP},
      {GAMESTATE_PLAYLOOP, GAMESTATE_INTERMISSION, true, false, true, false, GAMESTATE_INTERMISSION},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.current) + "/" + std::to_string(r.pending) + (r.returnToTitle ? " to title" : ""));
    SetState(r.current, r.pending);
    // IsBusy and CanAcceptClients must be checked before ReadyToConnect. That call may set a
    // pending state, and a pending state makes the interface busy and closed to clients, as the
    // last two rows show.
    EXPECT_EQ(m_interface.IsBusy(), r.busy);
    EXPECT_EQ(m_interface.CanAcceptClients(), r.accepts);
    EXPECT_EQ(m_interface.ReadyToConnect(r.returnToTitle), r.ready);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, r.pendingAfterReady);
  }
  // Once the title screen is current the connect may go ahead.
  SetState(GAMESTATE_TITLESCREEN);
  EXPECT_TRUE(m_interface.ReadyToConnect(true));
}

TEST_F(NetworkInterfaceTest, HasAuthorityOnlyOfflineOrHostingWithoutPlayback) {
  // Without playback only modes 0 and 4 have authority. The second half repeats the same modes
  // with a demo playing, which takes authority away from those two as well.
  const struct {
    int mode;
    bool playing;
    bool authority;
  } rows[] = {{0, false, true}, {2, false, false}, {3, false, false}, {4, false, true}, {5, false, false},
              {0, true, false}, {2, true, false},  {3, true, false},  {4, true, false}, {5, true, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + (r.playing ? " playing" : ""));
    SetMode(r.mode);
    g_demoStore.bPlaying = r.playing;
    EXPECT_EQ(HasAuthority(), r.authority);
  }
}

TEST_F(NetworkInterfaceTest, ShutdownLeavesOneLocalUserAndAsksForTheTitle) {
  // Starting with three local players makes the later count of one show that the shutdown really
  // dropped the others.
  PlayerMgr()->InitLocalPlayers(3);
  SetState(GAMESTATE_PLAYLOOP);
  m_interface.OnNetworkShutdown();
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 1);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);

  m_interface.SetNetworkMessage("Server timed out", "");
  EXPECT_TRUE(g_bMenuErrorPending);
  EXPECT_STREQ(g_szMenuErrorLine1.c_str(), "Server timed out");
}

TEST_F(NetworkInterfaceTest, PlayerOperationsForwardAndIgnoreIdsAboveSeven) {
  const int id = m_interface.AllocPlayer(0x1234);
  // The id is used as an index below, so a negative result has to end the test here.
  ASSERT_GE(id, 0);
  EXPECT_TRUE(PlayerMgr()->GetPlayer(id)->m_bActive);
  EXPECT_EQ(PlayerMgr()->GetPlayer(id)->m_socialUserID, 0x1234u);
  // Valid ids run from 0 to 7, so 8 is the first one out of range. 0xffffffff is what -1 becomes
  // as an unsigned value. Neither may disturb the active player.
  m_interface.PlayerDisconnected(8, "gone");
  m_interface.PlayerDisconnected(0xffffffffu, "gone");
  EXPECT_TRUE(PlayerMgr()->GetPlayer(id)->m_bActive);
  PlayerMgr()->GetPlayer(id)->m_name = "Kestrel";
  // Emptying the captured log here means the count below covers only the two disconnects that
  // follow.
  qenGameTest::Printed().clear();
  m_interface.PlayerDisconnected(static_cast<unsigned>(id), "Ping timeout");
  EXPECT_FALSE(PlayerMgr()->GetPlayer(id)->m_bActive);
  // The log says who left and why, once: a record already free says nothing more.
  m_interface.PlayerDisconnected(static_cast<unsigned>(id), "Ping timeout");
  ASSERT_EQ(qenGameTest::Printed().size(), 1u);
  EXPECT_EQ(qenGameTest::Printed()[0].text,
            "Player " + std::to_string(id) + " (Kestrel) disconnected: Ping timeout\n");
}

TEST_F(NetworkInterfaceTest, ReadInputTakesOnlyTypeSevenOnTheHost) {
  qenNetBuffer message;
  message.WriteBytes("\x01\x02\x03", 3);
  message.SetPosition(0);
  const struct {
    int mode;
    uint8_t type;
    bool taken;
  } rows[] = {{5, 7, false}, {0, 7, false}, {4, 6, false}, {4, 8, false}, {4, 7, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + " type " + std::to_string(r.type));
    SetMode(r.mode);
    message.SetPosition(0);
    EXPECT_EQ(m_interface.ReadInput(1, message, r.type), r.taken);
    // A refused message must be left unread, with its position still at 0. How far an accepted one
    // is read is not checked.
    if (!r.taken) {
      EXPECT_EQ(message.GetPosition(), 0u);
    }
  }
}

TEST_F(NetworkInterfaceTest, ServerInformationOnlyWhileHostingInTheLobby) {
  qenSkarnGame::g_gamePath = "/";
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  NetworkMessages().UpdateServerInfo();
  // Nothing may be published before the mode is set to hosting.
  EXPECT_TRUE(Net().calls.empty());

  Cvar_Find("sv_maxplayers")->Set("6");
  SetMode(qenNetwork::STATE_HOSTING);
  qenSkarnGame::g_pLevelInfo = new qenSkarnLevelInfo;
  qenSkarnGame::g_pLevelInfo->m_mapFile = "sample1";
  NetworkMessages().UpdateServerInfo();
  const int players = PlayerMgr()->GetNumPlayers();
  // The vector comparison fixes the order of the values as well as their content. The game path
  // "/" is published as an empty addon.
  EXPECT_EQ(Net().calls, (std::vector<std::string>{"kPlayers=" + std::to_string(players), "kMaxPlayers=6",
                                                   "kVersion=1.9.10", "level=sample1", "gamemode=Singleplayer",
                                                   "addon="}));

  const struct {
    int mode;
    const char* text;
  } modes[] = {{1, "Co-op"}, {2, "SkarnBath"}, {3, "Team"}, {7, "Singleplayer"}};
  qenSkarnGame::g_gamePath = "addons\\x\\";
  for (const auto& m : modes) {
    Net().calls.clear();
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(m.mode);
    NetworkMessages().UpdateServerInfo();
    // Entries 4 and 5 are indexed next, so a shorter list must stop the test first.
    ASSERT_EQ(Net().calls.size(), 6u);
    EXPECT_EQ(Net().calls[4], std::string("gamemode=") + m.text);
    EXPECT_EQ(Net().calls[5], "addon=addons\\x\\");
  }

  // The lobby closing part-way stops the rest.
  Net().calls.clear();
  // With the lobby closing after two calls, the update has to notice between values and stop at 2
  // instead of sending all six.
  Net().lobbyClosesAfter = 2;
  NetworkMessages().UpdateServerInfo();
  EXPECT_EQ(Net().calls.size(), 2u);
}

TEST_F(NetworkInterfaceTest, ChatLineReachesEveryActiveLocalUserWithOneSound) {
  // A static local can be used by the hook lambda without a capture. It outlives a single run of
  // the test, hence the clear.
  static std::vector<std::string> s_lines;
  s_lines.clear();
  PlayerHudHooks().addMessage = [](qenSkarnPlayer* p, const char* text, bool) {
    // The player number in front lets the checks below tell which user received the line.
    s_lines.push_back(std::to_string(p->m_nPlayerNum) + " " + text);
  };
  PlayerMgr()->InitLocalPlayers(2);
  qenStr name("Ana");
  qenStr text("hello");
  // Raising the event by name also covers the handler's registration, not just its body.
  InvokeDelegate<qenStr&, qenStr&>(SocialEvents(), "OnLobbyChatMsg", name, text);
  ASSERT_EQ(s_lines.size(), 2u);
  EXPECT_NE(s_lines[0].find("Ana : hello"), std::string::npos);
  EXPECT_NE(s_lines[1].find("Ana : hello"), std::string::npos);
  // The first character is the player number, so this shows two different users got the line
  // without assuming their order.
  EXPECT_NE(s_lines[0].substr(0, 1), s_lines[1].substr(0, 1));
  // Two users received the line, yet only one sound call may be recorded.
  EXPECT_EQ(Net().calls, (std::vector<std::string>{"sample 778 255"}));
}

TEST_F(NetworkInterfaceTest, StatisticsGroupHoldsItsFourStatistics) {
  EXPECT_STREQ(NetworkStatGroup()->GetName(), "Skarn Network Info");
  EXPECT_STREQ(NetworkStatGroup()->GetKey(), "skarn.network");
  std::vector<std::string> names;
  for (uint32_t i = 0; i < NetworkStatGroup()->GetStats().Length(); i++) {
    names.push_back(NetworkStatGroup()->GetStats()[i]->GetName().c_str());
  }
  // Comparing whole lists pins the number of statistics and their order in the group.
  EXPECT_EQ(names, (std::vector<std::string>{"Frame Create Time", "Frame Write Time", "Frame Read Time", "Frame Size"}));
}

}  // namespace
