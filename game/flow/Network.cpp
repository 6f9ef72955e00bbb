// The interface object, HasAuthority, the lobby's server information,
// the chat line display and the statistics of the game network.
#include "game/flow/Network.h"

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/Stats.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GamePath.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/NetworkLocal.h"
#include "game/flow/Snapshot.h"
#include "game/core/PlayState.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/level/LevelInfo.h"
#include "game/core/MenuState.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"

// A reference to the session's own buffer, not a copy: what is written here is written there.
qenNetBuffer& g_commandMessage = qenNetwork::Session().CommandMessage();

namespace {

constexpr int32_t CHAT_SOUND = 778;
constexpr int LOBBY_IN_LOBBY = 3;

int SessionState() { return qenNetwork::GetSessionState(); }

// A line on the HUD of every local player of this machine.
void TellLocalPlayers(const char* text) {
  qenSkarnPlayerMgr* manager = PlayerMgr();
  for (uint32_t user = 0; user < 8; user++) {
    // Two separate tests: a user who is not active is passed over, and so is an active one who has
    // no player yet.
    if (!manager->IsLocalUserActive(user)) {
      continue;
    }
    if (qenSkarnPlayer* player = manager->GetLocalPlayer(user)) {
      QEN_ASSERT(player->m_nPlayerNum < qenSkarnGame::MAX_PLAYERS);
      player->AddMessage(text, false);
    }
  }
}

// Present from start-up, like every statistics group.
[[maybe_unused]] const bool s_bStatsTouched =
    (NetworkStatGroup(), FrameCreateTimeStat(), FrameWriteTimeStat(), FrameReadTimeStat(), FrameSizeStat(), true);

}  // namespace

// ---------------------------------------------------------------------------------------
// The interface.

bool qenNetSkarnInterface::ReadyToConnect(bool returnToTitle) {
  using namespace qenSkarnGame;
  // A caller in a level gets its connection by asking repeatedly. The first call with
  // returnToTitle requests the title screen and gives false, further calls give false while that
  // request is pending, and once Change has switched the answer is true.
  if (g_pendingGameState != GAMESTATE_NONE) {
    return false;
  }
  if (g_currentGameState == GAMESTATE_TITLESCREEN) {
    return true;
  }
  if (returnToTitle) {
    g_pendingGameState = GAMESTATE_TITLESCREEN;
  }
  return false;
}

bool qenNetSkarnInterface::IsBusy() { return qenSkarnNet::GameIsBusy(); }

void qenNetSkarnInterface::SetNetworkMessage(const char* line1, const char* line2) {
  // Null lines become empty strings before they reach the menu.
  Menu_ShowError(line1 != nullptr ? line1 : "", line2 != nullptr ? line2 : "");
}

void qenNetSkarnInterface::OnNetworkShutdown() {
  PlayerMgr()->InitLocalPlayers(1);
  // Replaces any request already pending, so a level change asked for in the same tic is lost.
  qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
}

bool qenNetSkarnInterface::IsLocalUserActive(unsigned localnum) {
  QEN_ASSERT(localnum < QEN_MAX_USERS);
  // The range is tested again in the result, so a number out of range gives false even where the
  // assertion does not stop the program.
  return localnum < QEN_MAX_USERS && PlayerMgr()->IsLocalUserActive(localnum);
}

// Clients may join at the title screen or during play; an intermission, an intro movie or any
// pending switch turns them away.
bool qenNetSkarnInterface::CanAcceptClients() {
  using namespace qenSkarnGame;
  return g_pendingGameState == GAMESTATE_NONE &&
         (g_currentGameState == GAMESTATE_TITLESCREEN || g_currentGameState == GAMESTATE_PLAYLOOP);
}

bool qenNetSkarnInterface::HasFreePlayerSlots(int count) { return PlayerMgr()->HasFreePlayerSlots(count); }

bool qenNetSkarnInterface::AcceptsFrame(qenBitDeltaBuffer& frame) { return qenSkarnGame::AcceptsWorldFrame(frame); }

const char* qenNetSkarnInterface::JoinRefusal() {
  // The client is told why, and so is the host's player: in the log and the console, and on
  // the HUD's message line. The session asks on the game thread, between the tics.
  const char* refusal = PlayerJoinRefusal();
  // Null means the player may join, and nothing is reported. The text is passed as an argument to
  // "%s", so a percent sign in it is printed as it is.
  if (refusal != nullptr) {
    qenSkarnDeveloperMessages::Warning("%s\n", refusal);
    TellLocalPlayers(refusal);
  }
  return refusal;
}

int qenNetSkarnInterface::AllocPlayer(uint64_t userId) { return PlayerMgr()->AllocPlayer(userId); }

void qenNetSkarnInterface::PlayerDisconnected(unsigned id, const char* reason) {
  // A negative number converted to unsigned becomes very large, so this one comparison rejects it
  // as well.
  if (id >= static_cast<unsigned>(qenSkarnGame::MAX_PLAYERS)) {
    return;
  }
  const char* why = reason != nullptr ? reason : "";
  // The host's log says who left and why (a client that went silent among them); the body
  // goes with the record at once.
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
  // Only the log line depends on an active player; the manager is told of the disconnect in either
  // case.
  if (player != nullptr && player->m_bActive) {
    qenPlatform::cApp->Printf("Player %u (%s) disconnected: %s\n", id, player->GetName().c_str(), why);
  }
  PlayerMgr()->PlayerDisconnected(id, why);
}

void qenNetSkarnInterface::SendJoinData(int node, const qenArray<int>& playerIds) {
  NetworkMessages().ForgetPresses(node, playerIds);
  NetworkMessages().SendAssignPlayers(node, playerIds);
}

bool qenNetSkarnInterface::ReadInput(int node, qenNetBufferBase& message, uint8_t type) {
  // False leaves the message unread, so the caller can still treat it as something else. Only the
  // host takes player input.
  if (type != NETMSG_PLAYER_INPUT || SessionState() != qenNetwork::STATE_HOSTING) {
    return false;
  }
  NetworkMessages().ReadLocalInput(node, message);
  return true;
}

void qenNetSkarnInterface::DoCommand(int node, qenNetBufferBase& message) { NetworkMessages().DoCommand(node, message); }

void qenNetSkarnInterface::ReplicateCvar(const char* name, const char* value) {
  NetworkMessages().SendCvar(name, value);
}

// Later calls return the same object. The hook sends console variable changes through the same
// SendCvar that ReplicateCvar uses.
qenNetGameInterface* CreateSkarnNetInterface() {
  // Kept for the process, as the network layer keeps the pointer.
  static qenNetSkarnInterface* s_interface = new qenNetSkarnInterface;
  // The lobby events find their handlers from the start.
  NetworkMessages();
  Cvar_SetSendCvarHook([](const char* name, const char* value) { NetworkMessages().SendCvar(name, value); });
  return s_interface;
}

// ---------------------------------------------------------------------------------------
// The messages object, the lobby and the chat line.

qenNetworkMessages::qenNetworkMessages() {
  // The delegates hold this object's address, which stays valid because the one instance is the
  // static in NetworkMessages. The server information is refreshed when a lobby appears and again
  // on "OnStateChange", which the state loop fires after the new state's Start, when the game mode
  // and level are already the new ones.
  AddDelegate(SocialEvents(), qenMakeDelegate(this, &qenNetworkMessages::OnLobbyChatMsg, "OnLobbyChatMsg"));
  AddDelegate(SocialEvents(), qenMakeDelegate(this, &qenNetworkMessages::UpdateServerInfo, "OnLobbyCreated"));
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenNetworkMessages::UpdateServerInfo, "OnStateChange"));
}

// The first call constructs the object and thereby subscribes its handlers, so an event fired
// before that call would not reach them.
qenNetworkMessages& NetworkMessages() {
  static qenNetworkMessages s_messages;
  return s_messages;
}

// Does nothing unless this machine is hosting. All values are gathered first and then published
// one by one.
void qenNetworkMessages::UpdateServerInfo() {
  if (SessionState() != qenNetwork::STATE_HOSTING) {
    return;
  }
  // Formatted once, on the first call while hosting, as "1.9.10".
  static const qenStr s_version(qenStr::Format("%d.%d.%d", 1, 9, 10));
  const char* mode = "Singleplayer";
  switch (qenSkarnGame::g_eGameMode) {
    case GAMEMODE_COOPERATIVE:
      mode = "Co-op";
      break;
    case GAMEMODE_SKARNBATH:
      mode = "SkarnBath";
      break;
    case GAMEMODE_TEAM:
      mode = "Team";
      break;
    // A mode not named above is published as "Singleplayer".
    default:
      break;
  }
  const qenStr level = qenSkarnGame::g_pLevelInfo != nullptr ? qenSkarnGame::g_pLevelInfo->m_mapFile : qenStr();
  // The base game's path "/" is published as an empty add-on name.
  const qenStr addon = qenSkarnGame::g_gamePath == "/" ? qenStr() : qenSkarnGame::g_gamePath;
  const int32_t players = PlayerMgr()->GetNumPlayers();
  const qenCvar* maxPlayers = Cvar_Find("sv_maxplayers");
  // Without the variable the published maximum is 0.
  const int32_t maximum = maxPlayers != nullptr ? static_cast<int32_t>(maxPlayers->GetUInt()) : 0;

  // Hosting may end, or the lobby close (or go), between any two values.
  auto publishing = [] {
    // The lobby pointer is tested before GetState is called on it. As the test is repeated for
    // each value, a lobby that closes midway keeps the values already set and gets no more.
    return SessionState() == qenNetwork::STATE_HOSTING && qen::cSocialLobby != nullptr &&
           qen::cSocialLobby->GetState() == LOBBY_IN_LOBBY;
  };
  if (publishing()) {
    qen::cSocialLobby->setGameStatus("kPlayers", players);
  }
  if (publishing()) {
    qen::cSocialLobby->setGameStatus("kMaxPlayers", maximum);
  }
  if (publishing()) {
    qen::cSocialLobby->setGameStatus("kVersion", s_version.c_str());
  }
  if (publishing()) {
    qen::cSocialLobby->setGameStatus("level", level.c_str());
  }
  if (publishing()) {
    qen::cSocialLobby->setGameStatus("gamemode", mode);
  }
  if (publishing()) {
    qen::cSocialLobby->setGameStatus("addon", addon.c_str());
  }
}

void qenNetworkMessages::ShowChatLine(const qenStr& name, const qenStr& text) {
  // A name "Ann" and a text "hi" give "Ann : hi".
  const qenStr line(qenStr::Format("%s : %s", name.c_str(), text.c_str()));
  TellLocalPlayers(line.c_str());
  // Outside the loop over local players, so the sound is started once however many of them share
  // the machine.
  qenSkarnNet::PlaySample(CHAT_SOUND, 255);
}

// ---------------------------------------------------------------------------------------
// Statistics.

qenStatGroup* NetworkStatGroup() {
  // Created by whichever statistic asks first. Its construction finishes before that of any
  // statistic made with it, and statics are destroyed in reverse order, so the group outlives its
  // members.
  static qenStatGroup s_group("Skarn Network Info", "skarn.network");
  return &s_group;
}

qenStatPerformanceTimer& FrameCreateTimeStat() {
  static qenStatPerformanceTimer s_stat("Frame Create Time", NetworkStatGroup());
  return s_stat;
}

qenStatPerformanceTimer& FrameWriteTimeStat() {
  static qenStatPerformanceTimer s_stat("Frame Write Time", NetworkStatGroup());
  return s_stat;
}

qenStatPerformanceTimer& FrameReadTimeStat() {
  static qenStatPerformanceTimer s_stat("Frame Read Time", NetworkStatGroup());
  return s_stat;
}

// Like the timers above, created once on first use; later calls return the same counter, so sizes
// recorded from different places end up together.
qenStatMemoryCounter& FrameSizeStat() {
  static qenStatMemoryCounter s_stat("Frame Size", NetworkStatGroup());
  return s_stat;
}
