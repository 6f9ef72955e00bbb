/*
 * Keeps the game's fixed set of player records and decides which of them the local users of this
 * machine play. Joining, leaving, assignment by the host and swapping all work by changing flags
 * and ids in a few parallel tables, while the records themselves stay where they are. Around each
 * tic, input events gather in one command per local user, BuildLocalCommands copies these into the
 * players' records, and EndTickCommands keeps them as the previous commands and clears the per-tic
 * values. HUD, mode and network effects go out through the hook tables, the network announcements
 * only on the host side. One replaceable instance is reached through PlayerMgr, and two console
 * commands add and remove local users.
 */
#include "game/player/PlayerMgr.h"
#include "game/player/PlayerMgrSave.h"

#include <algorithm>
#include <memory>

#include "engine/common/Assert.h"
#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/Input.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialSignIn.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/core/MenuState.h"
#include "game/player/Player.h"
#include "game/world/Object.h"
#include "game/core/GameSettings.h"
#include "game/player/PlayerHooks.h"


namespace {

constexpr uint32_t MAX_PLAYERS = qenSkarnGame::MAX_PLAYERS;
constexpr uint32_t MAX_USERS = QEN_MAX_USERS;
constexpr int32_t GAMESTATE_LOCKED = 7;
// A record taken by a local user is set to the first state; SetPlayerActiveInGame raises it to the
// second once the player has a body in the level.
constexpr int32_t PLAYER_IN_GAME = 1;
constexpr int32_t PLAYER_IN_LEVEL = 3;

// Input event kinds.
enum : int32_t {
  // These values are matched against the event's type and also passed on to Key_ProcessEvent. The
  // order is not uniform: down comes before up for keys and mouse buttons, but up (7) comes before
  // down (8) for the gamepad.
  EVENT_KEY_DOWN = 0,
  EVENT_KEY_REPEAT = 1,
  EVENT_KEY_UP = 2,
  EVENT_MOUSE_MOTION = 3,
  EVENT_MOUSE_DOWN = 4,
  EVENT_MOUSE_UP = 5,
  EVENT_GAMEPAD_AXES = 6,
  EVENT_GAMEPAD_UP = 7,
  EVENT_GAMEPAD_DOWN = 8,
};


// An offline game counts as its own host, so host-only branches also run without a network. A
// connected client gets false.
bool HostSide() {
  const int state = qenNetwork::GetSessionState();
  return state == qenNetwork::STATE_OFFLINE || state == qenNetwork::STATE_HOSTING;
}

// Users count from 0 but names from 1: without a sign-in, user 0 becomes "Player(1)" with id 0.
void SignInName(int localUser, qenStr& name, uint64_t& id) {
  if (qen::cSocialSignIn) {
    qen::cSocialSignIn->GetUserName(name, localUser);
    id = qen::cSocialSignIn->GetUserID(localUser);
  } else {
    name = qenStr::Format("Player(%d)", localUser + 1);
    id = 0;
  }
}

// Three tables are indexed by local user and describe one link: m_clientPlayerID[j] holds the
// record's id, m_localPlayers[j] points at the same record, and m_localUserActive[j] tells whether
// the link counts. The id and the pointer must change together, which SetClientPlayerID does. An
// inactive user keeps its old link, so code that walks the users has to test the active flag
// first.
class qenSkarnPlayerMgrLocal final : public qenSkarnPlayerMgr {
 public:
  // User 0 is linked to record 0 from the start, but no local user is active and the local count
  // is 0 until InitLocalPlayers, AssignLocalPlayers or AddLocalPlayer runs.
  qenSkarnPlayerMgrLocal() {
    for (uint32_t i = 0; i < MAX_PLAYERS; i++) {
      m_players[i].m_nPlayerNum = static_cast<int32_t>(i);
      m_localCmds[i].Reset();
    }
    m_clientPlayerID[0] = 0;
    m_assignedPlayerID[0] = 0;
    m_localPlayers[0] = &m_players[0];
    m_players[0].m_nPlayerState = PLAYER_IN_GAME;
  }

  qenSkarnPlayer* SetClientPlayerID(uint32_t localnum, uint32_t id) override {
    if (!CheckUser(localnum, "SetClientPlayerID") || !CheckId(id, "SetClientPlayerID")) {
      return nullptr;
    }
    // Taken before the tables change, because the record being left needs its body role worked out
    // again as well as the one being taken. It is null for a user who never had a record.
    qenSkarnPlayer* before = m_localPlayers[localnum];
    m_clientPlayerID[localnum] = static_cast<uint8_t>(id);
    m_localPlayers[localnum] = &m_players[id];
    // Which bodies this machine predicts follows which players it plays.
    if (before != nullptr) {
      before->UpdateBodyRole();
    }
    m_players[id].UpdateBodyRole();
    return &m_players[id];
  }
  // The class itself only writes this table; it is read from outside through SaveTables.
  void SetAssignedPlayerID(uint32_t localnum, uint32_t id) override {
    if (CheckUser(localnum, "SetAssignedPlayerID") && CheckId(id, "SetAssignedPlayerID")) {
      m_assignedPlayerID[localnum] = static_cast<uint8_t>(id);
    }
  }
  // Only the flag and the body role follow; m_numLocalPlayers is left to the caller.
  void SetLocalUserActive(uint32_t localnum, bool active) override {
    if (CheckUser(localnum, "SetLocalUserActive")) {
      m_localUserActive[localnum] = active;
      m_players[m_clientPlayerID[localnum]].UpdateBodyRole();
    }
  }
  bool IsLocalUserActive(uint32_t localnum) const override {
    return localnum < MAX_USERS && m_localUserActive[localnum];
  }
  int GetNumLocalPlayers() const override { return m_numLocalPlayers; }
  // Compares addresses within m_players, so a null player matches nothing and gives -1. If two
  // active users share a record, the lower user is returned.
  int GetLocalNumForPlayer(const qenSkarnPlayer* player) const override {
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      if (m_localUserActive[j] && &m_players[m_clientPlayerID[j]] == player) {
        return static_cast<int>(j);
      }
    }
    return -1;
  }

  // Starts the local users over: every record goes inactive without any network message, then user
  // j takes record j. A count of -1 keeps the current number, and the result is held between 1 and
  // MAX_USERS. With a count of 2, users 0 and 1 take records 0 and 1 and the other users go
  // inactive.
  void InitLocalPlayers(int count) override {
    for (qenSkarnPlayer& player : m_players) {
      player.m_bActive = false;
    }
    if (count == -1) {
      count = m_numLocalPlayers;
    }
    m_numLocalPlayers = std::clamp(count, 1, static_cast<int>(MAX_USERS));
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      if (static_cast<int>(j) < m_numLocalPlayers) {
        TakePlayer(j, j);
      } else {
        m_localUserActive[j] = false;
      }
    }
  }

  // Entry j is the player id of local user j, and a negative entry leaves that user inactive. The
  // list {2, -1, 1} gives a count of 2, with user 0 on player 2 and user 2 on player 1. Unlike
  // InitLocalPlayers, the other records keep their active flags.
  void AssignLocalPlayers(const qenArray<int32_t>& ids) override {
    // The list comes from the host: refused whole when any id is out of range.
    for (uint32_t j = 0; j < ids.Length(); j++) {
      // The limit is cast to signed so that negative ids pass this test; an unsigned comparison
      // would turn -1 into a huge number and refuse the list.
      if (ids[j] >= static_cast<int32_t>(MAX_PLAYERS)) {
        qenSkarnDeveloperMessages::Warning(
            "qenSkarnPlayerMgrLocal::AssignLocalPlayers: Refused an assignment with player id %d\n", ids[j]);
        return;
      }
    }
    int count = 0;
    for (uint32_t j = 0; j < ids.Length(); j++) {
      count += ids[j] >= 0 ? 1 : 0;
    }
    m_numLocalPlayers = std::clamp(count, 1, static_cast<int>(MAX_USERS));
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      if (j < ids.Length() && ids[j] >= 0) {
        TakePlayer(j, static_cast<uint32_t>(ids[j]));
      } else {
        m_localUserActive[j] = false;
      }
    }
  }

  // Goes by the id table, so a valid user number gives a record even when that user is inactive; a
  // user who was never linked gives record 0. Callers who care must ask IsLocalUserActive.
  qenSkarnPlayer* GetLocalPlayer(uint32_t localnum) override {
    if (localnum >= MAX_USERS) {
      qenSkarnDeveloperMessages::Warning("qenSkarnPlayerMgrLocal::GetLocalPlayer: No local user %u\n", localnum);
      return nullptr;
    }
    return &m_players[m_clientPlayerID[localnum]];
  }
  uint8_t GetClientPlayerID(uint32_t localnum) const override {
    QEN_ASSERT(localnum < MAX_USERS);
    return localnum < MAX_USERS ? m_clientPlayerID[localnum] : 0;
  }
  bool IsLocalPlayer(const qenSkarnPlayer* player) const override { return GetLocalNumForPlayer(player) >= 0; }
  // The sprite number is compared with the index of the body's sprite; users whose player has no
  // body or no sprite are passed over.
  bool IsLocalPlayerSprite(int32_t sprite) const override {
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      const qenSkarnObject* body = m_localUserActive[j] ? m_players[m_clientPlayerID[j]].m_pObject : nullptr;
      if (body && body->m_pSpriteOwner && static_cast<int32_t>(body->m_pSpriteOwner->index) == sprite) {
        return true;
      }
    }
    return false;
  }
  bool IsLocalPlayerID(int32_t id) const override {
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      if (m_localUserActive[j] && m_clientPlayerID[j] == id) {
        return true;
      }
    }
    return false;
  }
  bool HasFreePlayerSlots(int n) const override {
    const uint32_t value = cvarSvMaxPlayers.GetUInt(0);
    // Values 0 to 8 are the limit itself, and anything larger means MAX_PLAYERS. With a limit of 4
    // and records 0 and 1 active, two slots are free: asking for 2 succeeds and for 3 fails.
    const uint32_t limit = value < 9 ? value : MAX_PLAYERS;
    if (limit == 0) {
      return n <= 0;
    }
    int free = 0;
    for (uint32_t i = 0; i < limit; i++) {
      free += m_players[i].m_bActive ? 0 : 1;
    }
    return free >= n;
  }
  qenSkarnPlayer* GetPlayer(uint32_t id) override {
    if (id >= MAX_PLAYERS) {
      qenSkarnDeveloperMessages::Warning("qenSkarnPlayerMgrLocal::GetPlayer: No player %u\n", id);
      return nullptr;
    }
    return &m_players[id];
  }
  // To be called once the player's body exists; a record without one is reported as an error.
  void SetPlayerActiveInGame(uint32_t id) override {
    if (!CheckId(id, "SetPlayerActiveInGame")) {
      return;
    }
    if (!m_players[id].m_pObject) {
      qenSkarnDeveloperMessages::Error(
          "qenSkarnPlayerMgrLocal::SetPlayerActiveInGame: No player present for (%i) in level\n", id);
    }
    m_players[id].m_nPlayerState = PLAYER_IN_LEVEL;
  }
  // Returns true only when the title screen is already up and no change is pending. A call with
  // request set posts the change and still returns false, so the caller has to ask again later. An
  // already pending change is not overwritten.
  bool RequestTitleScreen(bool request) override {
    using namespace qenSkarnGame;
    if (g_currentGameState == GAMESTATE_LOCKED || g_pendingGameState != 0) {
      return false;
    }
    if (g_currentGameState == GAMESTATE_TITLESCREEN) {
      return true;
    }
    if (request) {
      g_pendingGameState = GAMESTATE_TITLESCREEN;
    }
    return false;
  }
  // Each active player gets the text twice over: on this machine's HUD and as a network message
  // for its own machine. Clients and demo playback send nothing.
  void BroadcastMessage(const qenStr& text) override {
    if (!HostSide() || g_demoStore.bPlaying) {
      return;
    }
    for (qenSkarnPlayer& player : m_players) {
      if (player.m_bActive) {
        PlayerHudHooks().addMessage(&player, text.c_str(), false);
        PlayerFlowHooks().sendMessage(static_cast<uint32_t>(player.m_nPlayerNum), text.c_str(), false);
      }
    }
  }
  // The add and remove methods don't test this themselves; the console commands ask it first.
  bool CanChangeLocalPlayers() const override {
    using namespace qenSkarnGame;
    return (g_currentGameState == GAMESTATE_TITLESCREEN || g_currentGameState == GAMESTATE_PLAYLOOP) &&
           g_pendingGameState == 0;
  }
  // Joins the lowest inactive local user and returns its number, or -1 when the slots or the users
  // are used up.
  int AddLocalPlayer() override {
    if (!HasFreePlayerSlots(1)) {
      return -1;
    }
    uint32_t j = 0;
    while (j < MAX_USERS && m_localUserActive[j]) {
      j++;
    }
    if (j == MAX_USERS) {
      return -1;
    }
    qenStr name;
    uint64_t userID = 0;
    // The user id is needed before AllocPlayer, which connects the player at once. The name is not
    // used here; TakePlayer asks for it again and stores it.
    SignInName(static_cast<int>(j), name, userID);
    const int id = AllocPlayer(userID);
    QEN_ASSERT(id != -1);
    if (id < 0) {
      return -1;
    }
    // Joining the play loop, the mode has just put the player's body in the level: taking
    // the record must leave it there, or the new view would never follow the body; and
    // the level's start, which builds the HUD of each local user, has gone by.
    const bool inLevel = qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP &&
                         m_players[id].m_nPlayerState == PLAYER_IN_LEVEL;
    TakePlayer(j, static_cast<uint32_t>(id));
    if (inLevel) {
      m_players[id].m_nPlayerState = PLAYER_IN_LEVEL;
      PlayerHudHooks().buildUserHud(j, &m_players[id]);
    }
    // TakePlayer leaves the count alone, as its other callers set it for all users at once.
    m_numLocalPlayers++;
    return static_cast<int>(j);
  }
  int RemoveLocalPlayer() override {
    // Searches from the highest user down and stops at 1, so user 0 is never removed. With users
    // 0, 1 and 3 active, user 3 leaves; with user 0 alone the result is -1.
    for (uint32_t n = MAX_USERS - 1; n >= 1; n--) {
      if (m_localUserActive[n]) {
        PlayerDisconnected(m_clientPlayerID[n], "Splitscreen player left session");
        m_localUserActive[n] = false;
        m_numLocalPlayers--;
        return static_cast<int>(n);
      }
    }
    return -1;
  }
  // Takes the lowest inactive record and doesn't look at the server's player limit; AddLocalPlayer
  // has asked HasFreePlayerSlots before. The user id is stored first, so that the hooks called by
  // PlayerConnected find it in the record.
  int AllocPlayer(uint64_t userID) override {
    for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
      if (!m_players[id].m_bActive) {
        m_players[id].m_socialUserID = userID;
        PlayerConnected(id);
        return static_cast<int>(id);
      }
    }
    return -1;
  }
  // An already active record returns early, so a player is not announced or respawned twice. The
  // active flag is set before the hooks run, which lets them count the newcomer among the players.
  void PlayerConnected(uint32_t id) override {
    if (!CheckId(id, "PlayerConnected") || m_players[id].m_bActive) {
      return;
    }
    m_players[id].m_bActive = true;
    if (HostSide()) {
      PlayerFlowHooks().sendPlayerConnected(id);
      PlayerFlowHooks().republishServerInfo();
    }
    if (qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP) {
      // The respawn has to come before the activation, since SetPlayerActiveInGame expects a body.
      PlayerModeHooks().onPlayerDeath(&m_players[id]);
      PlayerModeHooks().onPlayerJoined(id);
    }
  }
  // Clears the record's side only. The local user's flag and the local count stay as they are, and
  // RemoveLocalPlayer updates them after this call.
  void PlayerDisconnected(uint32_t id, const char* reason) override {
    if (!CheckId(id, "PlayerDisconnected")) {
      return;
    }
    qenSkarnPlayer& player = m_players[id];
    if (player.m_bActive) {
      player.m_bActive = false;
      // No tic of a player who left plays or places its body.
      player.DropClientTics();
      if (qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP && HostSide() && player.m_pObject) {
        // The body leaves at the end of the tic (the status change deletes its sprite).
        player.m_pObject->Postpone(STAT_FREE);
      }
    }
    if (HostSide()) {
      PlayerFlowHooks().sendPlayerDisconnected(id, reason);
      PlayerFlowHooks().republishServerInfo();
    }
  }
  // The records keep their places, bodies and states; the social id, name and active flag change
  // sides. A local user who plays a is relinked to b, so with user 1 on player 2, a swap of 2 and
  // 5 leaves user 1 on player 5 under its own name.
  void SwapPlayers(uint32_t a, uint32_t b) override {
    if (a >= MAX_PLAYERS || b >= MAX_PLAYERS) {
      qenSkarnDeveloperMessages::Warning("qenSkarnPlayerMgrLocal::SwapPlayers: Refused a swap of players %u and %u\n",
                                         a, b);
      return;
    }
    const int localnum = GetLocalNumForPlayer(&m_players[a]);
    if (localnum >= 0) {
      SetClientPlayerID(static_cast<uint32_t>(localnum), b);
      SetAssignedPlayerID(static_cast<uint32_t>(localnum), b);
    }
    qenSkarnPlayer& pa = m_players[a];
    qenSkarnPlayer& pb = m_players[b];
    // Both names are copied out before either record is written, so neither read can pick up a
    // name that was just exchanged.
    const qenStr nameA = pa.GetName();
    const qenStr nameB = pb.GetName();
    std::swap(pa.m_socialUserID, pb.m_socialUserID);
    pa.m_name = nameB;
    pb.m_name = nameA;
    std::swap(pa.m_bActive, pb.m_bActive);
    qenNetwork::Session().SwapNodePlayers(static_cast<int>(a), static_cast<int>(b));
    if (HostSide()) {
      PlayerFlowHooks().sendSwapPlayers(a, b);
    }
  }
  int GetNumPlayers() const override {
    int n = 0;
    for (const qenSkarnPlayer& player : m_players) {
      n += player.m_bActive ? 1 : 0;
    }
    return n;
  }
  // Without a usable eye the result is null and out stays at the given point. Users without a
  // body, or for whom eyeOf returns false, are skipped.
  qenSkarnPlayer* GetClosestLocalPlayer(const qenVec3& point, qenVec3& out, eyeFn_t eyeOf) override {
    out = point;
    float best = 1e30f;
    qenSkarnPlayer* closest = nullptr;
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      qenSkarnPlayer* player = m_localUserActive[j] ? m_localPlayers[j] : nullptr;
      qenVec3 eye;
      if (!player || !player->m_pObject || !eyeOf(*player, eye)) {
        continue;
      }
      const qenVec3 d = eye - point;
      // Squared distances sort the same way as real ones and need no square root: eyes 3 and 4
      // units away compare as 9 and 16. At equal distance the lower user stays, because the test
      // below is strict.
      const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
      if (distance < best) {
        best = distance;
        out = eye;
        closest = player;
      }
    }
    return closest;
  }
  // Belongs at the start of a tic, with EndTickCommands at its end. During demo playback it
  // returns at once, leaving the players' commands untouched.
  void BuildLocalCommands() override {
    if (g_demoStore.bPlaying) {
      return;
    }
    const bool captured = Menu_IsOpen();
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      if (!m_localUserActive[j]) {
        continue;
      }
      inputCommand_s& cmd = m_localCmds[j];
      // With a menu open nothing is sampled or shaped, but the command still gets its tic number
      // and goes to the player. Its buttons and movement are then the zeros left by
      // EndTickCommands.
      if (!captured) {
        cmd.SampleButtons(static_cast<int>(j));
        cmd.ShapeMouse(static_cast<int>(j));
        cmd.ShapeGamepad(static_cast<int>(j));
      }
      cmd.tic = Action_GetTicCount();
      if (m_localPlayers[j]) {
        m_localPlayers[j]->m_cmd = cmd;
      }
    }
    if (qenNetwork::GetSessionState() == qenNetwork::STATE_CONNECTED) {
      // The whole array is handed over, inactive users included, so an entry's position tells its
      // local user.
      PlayerFlowHooks().takeInput(m_localCmds, static_cast<int>(MAX_USERS));
    }
  }
  void EndTickCommands() override {
    for (uint32_t j = 0; j < MAX_USERS; j++) {
      qenSkarnPlayer& player = m_players[m_clientPlayerID[j]];
      // Runs for inactive users too. Several of them may point at the same record, but repeating
      // the copy changes nothing.
      player.m_prevCmd = player.m_cmd;
    }
    if (qenNetwork::GetSessionState() == qenNetwork::STATE_HOSTING) {
      // A client's press stands in its player's command over the client's later blocks
      // until a tic has read it; read once, it goes, and a press that waited for that
      // tic takes its place.
      for (qenSkarnPlayer& player : m_players) {
        if (!IsLocalPlayer(&player)) {
          player.EndClientTic();
        }
      }
    }
    if (g_demoStore.bPlaying) {
      return;
    }
    for (inputCommand_s& cmd : m_localCmds) {
      // Only values that belong to one tic are cleared. The stick values stay, because axis events
      // set a position rather than add to it: a stick held still must keep acting without a new
      // event. ClearGamepadAxes is the way to drop them.
      cmd.buttons = 0;
      cmd.yaw = cmd.pitch = cmd.forwardMove = cmd.sideMove = 0.0f;
      cmd.mouseX = cmd.mouseY = 0;
    }
  }
  void ClearGamepadAxes() override {
    for (inputCommand_s& cmd : m_localCmds) {
      cmd.stickTurn = cmd.stickLook = cmd.stickForward = cmd.stickSide = 0;
    }
  }
  void OnInputEvent(const qenInputEvent_t& event) override {
    // An event with an index outside the local users, such as -1, counts as user 0's.
    const int32_t user = event.index >= 0 && event.index < static_cast<int32_t>(MAX_USERS) ? event.index : 0;
    inputCommand_s& cmd = m_localCmds[user];
    const int32_t code = event.data[0];
    switch (event.type) {
      case EVENT_KEY_DOWN:
      case EVENT_MOUSE_DOWN:
      case EVENT_GAMEPAD_DOWN:
        Key_ProcessEvent(code, false, event.type, user);
        break;
      case EVENT_KEY_UP:
      case EVENT_MOUSE_UP:
      case EVENT_GAMEPAD_UP:
        Key_ProcessEvent(code, true, event.type, user);
        break;
      case EVENT_MOUSE_MOTION:
        // Motion adds up until EndTickCommands clears it: two events of 3 and 5 within a tic give
        // 8.
        cmd.mouseX += event.data[0];
        cmd.mouseY += event.data[1];
        break;
      case EVENT_GAMEPAD_AXES:
        // Swapping exchanges the two sticks' roles and flips the sign of both look and forward.
        // For the data {10, 20, 30, 40} the normal layout gives turn 30, look 40, forward 10 and
        // side 20; the swapped one gives turn 20, look -10, forward -40 and side 30.
        if (cvarSwapJoysticks.GetBool(user)) {
          cmd.stickTurn = event.data[1];
          cmd.stickLook = -event.data[0];
          cmd.stickForward = -event.data[3];
          cmd.stickSide = event.data[2];
        } else {
          cmd.stickTurn = event.data[2];
          cmd.stickLook = event.data[3];
          cmd.stickForward = event.data[0];
          cmd.stickSide = event.data[1];
        }
        break;
      default:  // key repeats, text and unknown kinds
        break;
    }
  }
  playerMgrTables_t SaveTables() override { return Tables(); }
  // Returns a reference and so cannot report failure with null; past the assertion, a bad number
  // falls back to user 0's command.
  inputCommand_s& LocalCommand(uint32_t localnum) override {
    QEN_ASSERT(localnum < MAX_USERS);
    return m_localCmds[localnum < MAX_USERS ? localnum : 0];
  }

 private:
  bool CheckUser(uint32_t localnum, const char* method) const {
    if (localnum < MAX_USERS) {
      return true;
    }
    qenSkarnDeveloperMessages::Warning("qenSkarnPlayerMgrLocal::%s: No local user %u\n", method, localnum);
    return false;
  }
  bool CheckId(uint32_t id, const char* method) const {
    if (id < MAX_PLAYERS) {
      return true;
    }
    qenSkarnDeveloperMessages::Warning("qenSkarnPlayerMgrLocal::%s: No player %u\n", method, id);
    return false;
  }
  // Local user j becomes active on player id, named by the sign-in.
  void TakePlayer(uint32_t j, uint32_t id) {
    // Set before SetClientPlayerID, which updates the body role and must already find this user
    // active.
    m_localUserActive[j] = true;
    SetClientPlayerID(j, id);
    m_assignedPlayerID[j] = static_cast<uint8_t>(id);
    qenSkarnPlayer& player = m_players[id];
    // Resets the state even for a player already in the level, which is why AddLocalPlayer puts it
    // back afterwards.
    player.m_nPlayerState = PLAYER_IN_GAME;
    player.m_bActive = true;
    SignInName(static_cast<int>(j), player.m_name, player.m_socialUserID);
  }

  playerMgrTables_t Tables() {
    // The values are matched to the struct's fields by position. The two id tables have the same
    // type, so exchanging them would still compile. Code that writes through these tables must
    // keep each local player pointer in step with its id.
    return {m_players, m_localPlayers, m_clientPlayerID, m_assignedPlayerID, m_localUserActive, &m_numLocalPlayers};
  }

  // Points into m_players and is null until the user is first linked, whereas the id table starts
  // at 0 for everyone.
  qenSkarnPlayer* m_localPlayers[MAX_USERS] = {};
  qenSkarnPlayer m_players[MAX_PLAYERS];
  uint8_t m_clientPlayerID[MAX_USERS] = {};
  uint8_t m_assignedPlayerID[MAX_USERS] = {};
  bool m_localUserActive[MAX_USERS] = {};
  int32_t m_numLocalPlayers = 0;
  // Indexed by local user, not by player id.
  inputCommand_s m_localCmds[MAX_USERS];
};

// Built on first use, so it works whatever the order in which other static objects start. The
// owning pointer is returned by reference to let ResetPlayerMgr replace the manager.
std::unique_ptr<qenSkarnPlayerMgrLocal>& Instance() {
  static std::unique_ptr<qenSkarnPlayerMgrLocal> s_manager = std::make_unique<qenSkarnPlayerMgrLocal>();
  return s_manager;
}

// The checks run from the general to the specific, so the warning names the first reason that
// applies; AddLocalPlayer tests neither the game state nor the mode.
void AddLocalPlayer_f() {
  qenSkarnPlayerMgr* manager = PlayerMgr();
  if (!manager->CanChangeLocalPlayers()) {
    qenSkarnDeveloperMessages::Warning("Cannot add any players in this state\n");
  } else if (const char* refusal = PlayerJoinRefusal()) {
    qenSkarnDeveloperMessages::Warning("%s\n", refusal);
  } else if (!manager->HasFreePlayerSlots(1)) {
    qenSkarnDeveloperMessages::Warning("Cannot add any more players, game full\n");
  } else if (const int user = manager->AddLocalPlayer(); user < 0) {
    qenSkarnDeveloperMessages::Warning("Failed to add new local player\n");
  } else {
    qenSkarnDeveloperMessages::Warning("Player %d added\n", user);
  }
}

void RemoveLocalPlayer_f() {
  qenSkarnPlayerMgr* manager = PlayerMgr();
  if (!manager->CanChangeLocalPlayers()) {
    qenSkarnDeveloperMessages::Warning("Cannot remove any players in this state\n");
  } else if (const int user = manager->RemoveLocalPlayer(); user < 0) {
    qenSkarnDeveloperMessages::Warning("Failed to remove local player\n");
  } else {
    qenSkarnDeveloperMessages::Warning("Player %d removed\n", user);
  }
}

qenCmd cmdAddLocalPlayer("addlocalplayer", AddLocalPlayer_f);
qenCmd cmdRemoveLocalPlayer("removelocalplayer", RemoveLocalPlayer_f);

}  // namespace


qenSkarnPlayerMgr* PlayerMgr() { return Instance().get(); }

// Null means that joining is allowed. The mode is asked only in the play loop, so players can
// still be added at the title screen.
const char* PlayerJoinRefusal() {
  if (qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP && PlayerModeHooks().modeSinglePlayer()) {
    return "Cannot add players to a single-player game in progress";
  }
  return nullptr;
}

// The old manager is destroyed along with its records, so any pointer from PlayerMgr, GetPlayer or
// SaveTables taken earlier is invalid afterwards.
void ResetPlayerMgr() { Instance() = std::make_unique<qenSkarnPlayerMgrLocal>(); }

qenSkarnPlayer* GetPlayer(int32_t id) {
  // Caught before the cast, which would turn -1 into 4294967295 and put that number in the
  // warning.
  if (id < 0) {
    qenSkarnDeveloperMessages::Warning("GetPlayer: No player %d\n", id);
    return nullptr;
  }
  return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
}

qenSkarnPlayer* GetLocalPlayer(int32_t localUser) {
  if (localUser < 0) {
    qenSkarnDeveloperMessages::Warning("GetLocalPlayer: No local user %d\n", localUser);
    return nullptr;
  }
  return PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(localUser));
}
