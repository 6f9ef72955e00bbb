// The command channel: the dispatcher and the game-setup commands 0 to 9 and 17 (replicated
// console variables, players joining, leaving, swapped and assigned, the add-on, the
// level with the content check, the scores, the return to the title and the level's load).
#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/NetworkLocal.h"
#include "game/flow/Snapshot.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/LevelInfo.h"
#include "game/core/MenuState.h"
#include "game/flow/FlowMenuHooks.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/core/GameSettings.h"
#include "game/core/GamePath.h"

using namespace qenSkarnNet;

namespace {

// Largest player count ReadAssignPlayers accepts for one node. The count comes from the wire as a
// byte, so it could claim up to 255.
constexpr int MAX_LOCAL_USERS = 8;
// SendScores and ReadScores both loop to this bound and the message carries no count of teams, so
// changing it changes the wire form on both ends.
constexpr int TEAM_COUNT = 2;

}  // namespace

// ---------------------------------------------------------------------------------------
// Senders.

void qenNetworkMessages::SendCvar(const char* name, const char* value) {
  // With no demo being recorded and no network game there is no one to tell, so the shared command
  // message is left untouched.
  if (!Recording() && !InNetworkGame()) {
    return;
  }
  StartMessage(NETCMD_CVAR);
  Msg().WriteString(name, std::strlen(name));
  Msg().WriteString(value, std::strlen(value));
  Broadcast();
}

// The name and social id are taken from the player as it stands now, so both must be set before
// this is called. An id that is not a valid player sends nothing.
void qenNetworkMessages::SendPlayerConnected(uint32_t id) {
  if ((!Recording() && !InNetworkGame()) || !ValidPlayer(id)) {
    return;
  }
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
  StartMessage(NETCMD_PLAYER_CONNECTED);
  // ValidPlayer has passed above, so the narrowing to a byte loses nothing.
  Msg().WriteByte(static_cast<uint8_t>(id));
  Msg().WriteLongLong(static_cast<int64_t>(player->m_socialUserID));
  Msg().WriteString(player->GetName());
  Broadcast();
}

void qenNetworkMessages::SendPlayerDisconnected(uint32_t id, const char* reason) {
  if ((!Recording() && !InNetworkGame()) || !ValidPlayer(id)) {
    return;
  }
  StartMessage(NETCMD_PLAYER_DISCONNECTED);
  Msg().WriteByte(static_cast<uint8_t>(id));
  Msg().WriteString(reason, std::strlen(reason));
  Broadcast();
}

void qenNetworkMessages::SendSwapPlayers(uint32_t a, uint32_t b) {
  if ((!Recording() && !InNetworkGame()) || !ValidPlayer(a) || !ValidPlayer(b)) {
    return;
  }
  StartMessage(NETCMD_SWAP_PLAYERS);
  Msg().WriteByte(static_cast<uint8_t>(a));
  Msg().WriteByte(static_cast<uint8_t>(b));
  Broadcast();
}

// Brings one node up to date in a fixed order: which players are its own and the whole player
// table, then the replicated cvars, then the running level if there is one. Each part is handed to
// ToNode before the next StartMessage, because they are all built in the one shared message.
void qenNetworkMessages::SendAssignPlayers(int node, const qenArray<int>& playerIds) {
  if (!Recording() && !InNetworkGame()) {
    return;
  }
  qenSkarnPlayerMgr* manager = PlayerMgr();
  StartMessage(NETCMD_ASSIGN_PLAYERS);
  // The ids are preceded by their count: players 2 and 3 go as the bytes 2, 2, 3. The table after
  // them has no count, since both ends loop to MAX_PLAYERS.
  Msg().WriteByte(static_cast<uint8_t>(playerIds.Length()));
  for (uint32_t i = 0; i < playerIds.Length(); i++) {
    Msg().WriteByte(static_cast<uint8_t>(playerIds[i]));
  }
  for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    qenSkarnPlayer* player = manager->GetPlayer(id);
    // Inactive slots go too, because the reader overwrites its whole table and takes a record's
    // place in the message as its player id.
    Msg().WriteByte(player->m_bActive ? 1 : 0);
    Msg().WriteLongLong(static_cast<int64_t>(player->m_socialUserID));
    Msg().WriteString(player->GetName());
  }
  // The second argument is false only when the call got here through recording alone, outside a
  // network game.
  ToNode(node, InNetworkGame());

  for (qenCvar* cvar = Cvar_GetFirst(); cvar != nullptr; cvar = cvar->GetNext()) {
    // ReadCvar applies only cvars with this flag, so sending others would have no effect.
    if ((cvar->GetFlags() & CVF_SERVERSYNC) == 0) {
      continue;
    }
    // A virtual cvar's text is what its read callback gives.
    const char* value = cvar->GetString();
    StartMessage(NETCMD_CVAR);
    Msg().WriteString(cvar->GetName(), std::strlen(cvar->GetName()));
    Msg().WriteString(value, std::strlen(value));
    ToNode(node, InNetworkGame());
  }

  // A node that joins during play also needs the level. Passing the node rather than -1 keeps
  // SendLevelInfo from counting a new load for a level that is already running.
  if (qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP) {
    SendLevelInfo(qenSkarnGame::g_pLevelInfo, node);
  }
}

// Packs three commands into one message: the load, the add-on and the level, which DoCommand on
// the other side runs in that order. A client never sends it, even while recording. A null level
// info goes as an empty map name with episode and map 0.
void qenNetworkMessages::SendLevelInfo(const qenSkarnLevelInfo* levelInfo, int node) {
  if ((!Recording() && !IsHost()) || IsClient()) {
    return;
  }
  // A playback follows the level changes of its demo, under the load the demo told.
  if (node == -1 && !g_demoStore.bPlaying) {
    // With the load at 4, a level start sends 5, and a client joining that level later is sent 5
    // as well. A second increment for the joiner would make the host's load differ from the one
    // its other clients were told.
    qenSkarnGame::g_levelLoad++;
  }
  StartMessage(NETCMD_LEVEL_LOAD);
  Msg().WriteULong(qenSkarnGame::g_levelLoad);
  // The id is written by hand, as StartMessage would begin a new message. If the game is busy once
  // the add-on has run, DoCommand leaves the level command unread at its position for a later
  // call.
  Msg().WriteByte(NETCMD_ADDON);
  Msg().WriteString(qenSkarnGame::g_gamePath);
  Msg().WriteByte(NETCMD_LEVEL);
  Msg().WriteString(ContentKey());
  Msg().WriteString(levelInfo != nullptr ? levelInfo->m_mapFile : qenStr());
  Msg().WriteLong(levelInfo != nullptr ? levelInfo->m_episode : 0);
  Msg().WriteLong(levelInfo != nullptr ? levelInfo->m_map : 0);
  Msg().WriteByte(static_cast<uint8_t>(qenSkarnGame::g_eGameMode));
  // One byte per scale, so only values from 0 to 255 arrive unchanged. ReadLevel reads
  // NUMSKILLTYPES of them without a count.
  for (int32_t scale : qenSkarnGame::g_difficultyScales) {
    Msg().WriteByte(static_cast<uint8_t>(scale));
  }
  if (node == -1) {
    HostBroadcast();
  } else {
    ToNode(node, IsHost());
  }
}

// Sending the scores also ends the level for the clients: ReadScores moves them to the
// intermission.
void qenNetworkMessages::SendScores() {
  if ((!Recording() && !IsHost()) || IsClient()) {
    return;
  }
  qenSkarnPlayerMgr* manager = PlayerMgr();
  StartMessage(NETCMD_SCORES);
  for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    // Frags can be negative. A value of -3 is sign-extended to 64 bits, and the reader's cast to
    // int32_t gives -3 again.
    Msg().WriteSignedVarint(manager->GetPlayer(id)->m_nFrags);
  }
  const bool team = qenSkarnGame::g_eGameMode == GAMEMODE_TEAM;
  for (int t = 0; t < TEAM_COUNT; t++) {
    // Outside team play zeros are written instead of leaving the fields out, so the message has
    // the same fields in every mode.
    const int32_t score = team ? TeamScore(t) : 0;
    Msg().WriteSignedVarint(score);
  }
  Broadcast();
}

void qenNetworkMessages::SendReturnToTitle() {
  if ((!Recording() && !IsHost()) || IsClient()) {
    return;
  }
  StartMessage(NETCMD_RETURN_TO_TITLE);
  Broadcast();
}

// ---------------------------------------------------------------------------------------
// The dispatcher.

void qenNetworkMessages::DoCommand(int node, qenNetBufferBase& message) {
  // The loop tests for the end only after a command, so a message with nothing left must be caught
  // before the first id is read.
  if (message.GetPosition() >= message.GetSize()) {
    return;
  }
  for (;;) {
    if (GameIsBusy()) {
      // Kept at its position: the rest runs once the game takes commands again.
      return;
    }
    // Tested again before each command, since the one just run may have ended the session, as
    // ReadLevel does on a content mismatch. Node 0 passes without a connection during playback
    // because the commands then come from the demo.
    if (!qenNetwork::GameSession().IsNodeConnected(node) && !(node == 0 && g_demoStore.bPlaying)) {
      return;
    }
    const uint8_t id = message.ReadByte();
    // Commands carry no length, so after an unknown id there is no telling where the next one
    // starts and the rest is given up. A client leaves the session, a host drops only the sending
    // node, and otherwise the line is just printed.
    if (id >= NETCMD_COUNT) {
      const qenStr text(qenStr::Format("qenNetworkMessages::DoCommand: bad command %i from %i", id, node));
      qenPlatform::cApp->Printf("%s\n", text.c_str());
      if (IsClient()) {
        qenNetwork::Shutdown(false);
      } else if (IsHost()) {
        qenNetwork::GameSession().DisconnectNodeByIndex(node, text.c_str());
      }
      return;
    }
    RunCommand(id, node, message);
    // A command cut short leaves nothing readable behind it.
    if (message.HasError() || message.GetPosition() >= message.GetSize()) {
      return;
    }
  }
}

// A handler must read exactly the fields its sender wrote, even when it then refuses them, because
// the next command's id is taken from wherever it stops.
void qenNetworkMessages::RunCommand(uint8_t id, int node, qenNetBufferBase& message) {
  switch (id) {
    case NETCMD_CVAR:
      ReadCvar(node, message);
      break;
    case NETCMD_PLAYER_CONNECTED:
      ReadPlayerConnected(node, message);
      break;
    case NETCMD_PLAYER_DISCONNECTED:
      ReadPlayerDisconnected(node, message);
      break;
    // Has no fields: its id byte is already read, so the dispatcher simply goes on with the next
    // command.
    case NETCMD_NONE:
      break;
    case NETCMD_SWAP_PLAYERS:
      ReadSwapPlayers(node, message);
      break;
    case NETCMD_ASSIGN_PLAYERS:
      ReadAssignPlayers(node, message);
      break;
    case NETCMD_ADDON:
      ReadAddon(node, message);
      break;
    case NETCMD_LEVEL:
      ReadLevel(node, message);
      break;
    case NETCMD_SCORES:
      ReadScores(node, message);
      break;
    case NETCMD_RETURN_TO_TITLE:
      ReadReturnToTitle(node);
      break;
    case NETCMD_CHAT:
      ReadChat(node, message);
      break;
    case NETCMD_PLAYER_MESSAGE:
      ReadPlayerMessage(node, message);
      break;
    case NETCMD_PLAYER_SOUND:
      ReadPlayerSound(node, message);
      break;
    case NETCMD_PLAY_SOUND:
      ReadPlaySound(node, message);
      break;
    case NETCMD_STOP_SOUND:
      ReadStopSound(node, message);
      break;
    case NETCMD_PLAYER_DAMAGE:
      ReadPlayerDamage(node, message);
      break;
    case NETCMD_USE_POWERUP:
      ReadUsePowerup(node, message);
      break;
    case NETCMD_LEVEL_LOAD:
      ReadLevelLoad(node, message);
      break;
    // DoCommand stops at ids from NETCMD_COUNT up, and the ids below it each have a case. A new
    // command needs its case here, or its fields would be read as further commands.
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Handlers of the setup commands. Each reads its fields whole, then decides.

void qenNetworkMessages::ReadCvar(int node, qenNetBufferBase& message) {
  const qenStr name = message.ReadString();
  const qenStr value = message.ReadString();
  if (message.HasError()) {
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadCvar", qenStr::Format("cvar %s", name.c_str()), node);
    return;
  }
  qenCvar* cvar = Cvar_Find(name.c_str());
  // The flag is tested on this machine's own cvar, so the server can change only what is
  // replicated here. An unknown name or a cvar without the flag is passed over silently.
  if (cvar != nullptr && (cvar->GetFlags() & CVF_SERVERSYNC) != 0) {
    cvar->Set(value.c_str(), false, true);
  }
}

void qenNetworkMessages::ReadPlayerConnected(int node, qenNetBufferBase& message) {
  const uint8_t id = message.ReadByte();
  const uint64_t userId = static_cast<uint64_t>(message.ReadLongLong());
  const qenStr name = message.ReadString();
  if (message.HasError()) {
    return;
  }
  if (!FromServer(node) || !ValidPlayer(id)) {
    Refuse("ReadPlayerConnected", qenStr::Format("player %d", id), node);
    return;
  }
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
  // For a player already active the command only refreshes the id and name; PlayerConnected does
  // not run a second time.
  if (!player->m_bActive) {
    PlayerMgr()->PlayerConnected(id);
  }
  player->m_socialUserID = userId;
  player->m_name = name;
}

void qenNetworkMessages::ReadPlayerDisconnected(int node, qenNetBufferBase& message) {
  const uint8_t id = message.ReadByte();
  const qenStr reason = message.ReadString();
  if (message.HasError()) {
    return;
  }
  if (!FromServer(node) || !ValidPlayer(id)) {
    Refuse("ReadPlayerDisconnected", qenStr::Format("player %d", id), node);
    return;
  }
  PlayerMgr()->PlayerDisconnected(id, reason.c_str());
}

void qenNetworkMessages::ReadSwapPlayers(int node, qenNetBufferBase& message) {
  const uint8_t a = message.ReadByte();
  const uint8_t b = message.ReadByte();
  if (message.HasError()) {
    return;
  }
  if (!FromServer(node) || !ValidPlayer(a) || !ValidPlayer(b)) {
    Refuse("ReadSwapPlayers", qenStr::Format("a swap of players %d and %d", a, b), node);
    return;
  }
  qenSkarnPlayerHud::SwapPlayers(a, b);
}

void qenNetworkMessages::ReadAssignPlayers(int node, qenNetBufferBase& message) {
  const uint8_t count = message.ReadByte();
  qenArray<int32_t> ids;
  // A count of 9 fails here, yet its 9 ids and the table are still read, so the refusal below
  // leaves the read position at the next command.
  bool idsValid = count <= MAX_LOCAL_USERS;
  for (uint32_t i = 0; i < count && !message.HasError(); i++) {
    const uint8_t id = message.ReadByte();
    idsValid = idsValid && ValidPlayer(id);
    ids.Append(static_cast<int32_t>(id));
  }
  // The table is gathered here first, so that a message cut short or refused changes no player.
  struct record_t {
    bool inUse;
    uint64_t userId;
    qenStr name;
  } records[qenSkarnGame::MAX_PLAYERS];
  for (record_t& record : records) {
    record.inUse = message.ReadByte() != 0;
    record.userId = static_cast<uint64_t>(message.ReadLongLong());
    record.name = message.ReadString();
  }
  if (message.HasError()) {
    return;
  }
  if (!FromServer(node) || !idsValid) {
    Refuse("ReadAssignPlayers", "a player assignment", node);
    return;
  }
  qenSkarnPlayerMgr* manager = PlayerMgr();
  for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    qenSkarnPlayer* player = manager->GetPlayer(id);
    player->m_bActive = records[id].inUse;
    player->m_socialUserID = records[id].userId;
    player->m_name = records[id].name;
  }
  // Runs once the table is stored, so the players being assigned already have their active state,
  // id and name from the host.
  manager->AssignLocalPlayers(ids);
}

void qenNetworkMessages::ReadAddon(int node, qenNetBufferBase& message) {
  const qenStr path = message.ReadString();
  if (message.HasError()) {
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadAddon", "a game path", node);
    return;
  }
  if (!(path == qenSkarnGame::g_gamePath)) {
    const qenStr previous = qenSkarnGame::g_gamePath;
    // Only "/" or a folder below the base folder; a refused path changes nothing.
    if (!qenSkarnGame::SetGamePath(path.c_str())) {
      return;
    }
    // The comparison is with the path as SetGamePath left it, so the game change is asked for only
    // when the stored path really differs from before.
    if (!(qenSkarnGame::g_gamePath == previous)) {
      qenSkarnGame::g_pendingGameState = GAMESTATE_CHANGEGAME;
    }
  }
  FlowMenuHooks().closeMenus();
}

void qenNetworkMessages::ReadLevel(int node, qenNetBufferBase& message) {
  const qenStr hash = message.ReadString();
  const qenStr mapFile = message.ReadString();
  const int32_t episode = message.ReadLong();
  const int32_t map = message.ReadLong();
  const uint8_t mode = message.ReadByte();
  uint8_t skills[qenSkarnGame::NUMSKILLTYPES];
  for (uint8_t& skill : skills) {
    skill = message.ReadByte();
  }
  // A host chooses its own level, so it ignores the command without a refusal message.
  if (message.HasError() || IsHost()) {
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadLevel", "a level change", node);
    return;
  }
  const qenStr local = ContentKey();
  // A mode outside the table is content this machine does not have.
  if (!(hash == local) || mode >= QEN_NUM_GAME_MODES) {
    const qenStr text(
        qenStr::Format("Client files differ from server\nServer:%s\nClient:%s", hash.c_str(), local.c_str()));
    qenPlatform::cApp->Printf("%s\n", text.c_str());
    qenNetwork::Shutdown(false);
    Menu_ShowError("Content mismatch", text.c_str());
    return;
  }
  // The name comes from the wire and goes on to ChangeLevelByName, so one that is not confined is
  // refused before the game mode or the scales are touched.
  if (!qenSkarnGame::IsConfinedName(mapFile.c_str())) {
    Refuse("ReadLevel", qenStr::Format("map name %s", mapFile.c_str()), node);
    return;
  }
  qenSkarnGame::g_bNewGame = true;
  // The cast is within the table because a mode of QEN_NUM_GAME_MODES or more has returned above.
  // Mode and scales are set before ChangeLevelByName so that they are in place when it runs.
  qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(mode);
  for (int i = 0; i < qenSkarnGame::NUMSKILLTYPES; i++) {
    qenSkarnGame::g_difficultyScales[i] = skills[i];
  }
  qenSkarnGame::ChangeLevelByName(mapFile.c_str());
  // Episode and map are written after the change, into the level info that stands then. With none
  // there, the two numbers are dropped.
  if (qenSkarnGame::g_pLevelInfo != nullptr) {
    qenSkarnGame::g_pLevelInfo->m_episode = episode;
    qenSkarnGame::g_pLevelInfo->m_map = map;
  }
}

// Comes ahead of the add-on and the level in SendLevelInfo's message, so the new load is in place
// before the level change runs. A host keeps its own count.
void qenNetworkMessages::ReadLevelLoad(int node, qenNetBufferBase& message) {
  const uint32_t load = message.ReadULong();
  if (message.HasError() || IsHost()) {
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadLevelLoad", "a level's load", node);
    return;
  }
  // From here the frames of the level the host announces are the ones used; a frame from
  // before it started, even of the same map, is not.
  qenSkarnGame::g_levelLoad = load;
}

void qenNetworkMessages::ReadScores(int node, qenNetBufferBase& message) {
  int32_t frags[qenSkarnGame::MAX_PLAYERS];
  for (int32_t& f : frags) {
    f = static_cast<int32_t>(message.ReadVarint());
  }
  int32_t teams[TEAM_COUNT];
  for (int32_t& t : teams) {
    t = static_cast<int32_t>(message.ReadVarint());
  }
  // Tested before the read error, unlike in the other handlers, because even a cut message has an
  // effect here and must first be known to come from the server.
  if (!FromServer(node)) {
    Refuse("ReadScores", "scores", node);
    return;
  }
  // A cut message stores nothing, but the client still follows the host to the
  // intermission.
  if (!message.HasError()) {
    for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      PlayerMgr()->GetPlayer(id)->m_nFrags = frags[id];
    }
    // Outside team play the two values are the sender's zeros, so they are read but not stored.
    if (qenSkarnGame::g_eGameMode == GAMEMODE_TEAM) {
      for (int t = 0; t < TEAM_COUNT; t++) {
        SetTeamScore(t, teams[t]);
      }
    }
  }
  qenSkarnGame::g_pendingGameState = GAMESTATE_INTERMISSION;
}

// Takes no message, as the command has no fields. A host ignores it silently.
void qenNetworkMessages::ReadReturnToTitle(int node) {
  if (IsHost()) {
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadReturnToTitle", "a return to the title", node);
    return;
  }
  qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
}
