#pragma once
// The player manager: the eight player records of a game and the mapping of this
// machine's local users (0..7, each with its own bindings, settings and view) onto player
// ids (0..7, local or remote). It hands out and frees records as players join and leave,
// samples each active local user's input into a per-tic command and copies it into the
// user's player, and routes raw input events to the bindings or into the commands.
//
// One process-wide instance, reached through PlayerMgr(); ResetPlayerMgr builds it anew
// (tests, a fresh process state).
//
// What the manager reaches on the floors above it (network messages, the game mode's join
// hooks, HUD messages) goes through the player floor's tables (game/player/PlayerHooks.h),
// bound at the game's composition root.
//
// Threading: OnInputEvent runs on the main thread while the game thread is idle;
// everything else on the game thread.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/math/Vector.h"
#include "game/player/PlayerMgrSave.h"

class qenSkarnObject;
class qenSkarnPlayer;
struct inputCommand_s;
struct qenInputEvent_t;

class qenSkarnPlayerMgr {
 public:
  virtual ~qenSkarnPlayerMgr() = default;

  virtual qenSkarnPlayer* SetClientPlayerID(uint32_t localnum, uint32_t id) = 0;
  virtual void SetAssignedPlayerID(uint32_t localnum, uint32_t id) = 0;
  virtual void SetLocalUserActive(uint32_t localnum, bool active) = 0;
  virtual bool IsLocalUserActive(uint32_t localnum) const = 0;
  virtual int GetNumLocalPlayers() const = 0;
  virtual int GetLocalNumForPlayer(const qenSkarnPlayer* player) const = 0;
  // -1 keeps the current count; the count is clamped to 1..8.
  virtual void InitLocalPlayers(int count) = 0;
  // One player id per local user, negative for none. Ids come from the network: one
  // outside 0..7 refuses the whole list with a warning.
  virtual void AssignLocalPlayers(const qenArray<int32_t>& ids) = 0;
  // Null with a warning for a local user outside 0..7 (scripts call it).
  virtual qenSkarnPlayer* GetLocalPlayer(uint32_t localnum) = 0;
  virtual uint8_t GetClientPlayerID(uint32_t localnum) const = 0;
  virtual bool IsLocalPlayer(const qenSkarnPlayer* player) const = 0;
  virtual bool IsLocalPlayerSprite(int32_t sprite) const = 0;
  virtual bool IsLocalPlayerID(int32_t id) const = 0;
  virtual bool HasFreePlayerSlots(int n) const = 0;
  // Null with a warning for an id outside 0..7 (scripts call it).
  virtual qenSkarnPlayer* GetPlayer(uint32_t id) = 0;
  virtual void SetPlayerActiveInGame(uint32_t id) = 0;
  virtual bool RequestTitleScreen(bool request) = 0;
  virtual void BroadcastMessage(const qenStr& text) = 0;
  virtual bool CanChangeLocalPlayers() const = 0;
  virtual int AddLocalPlayer() = 0;
  virtual int RemoveLocalPlayer() = 0;
  virtual int AllocPlayer(uint64_t userID) = 0;
  virtual void PlayerConnected(uint32_t id) = 0;
  virtual void PlayerDisconnected(uint32_t id, const char* reason) = 0;
  // Ids come from the network: one outside 0..7 refuses the swap with a warning.
  virtual void SwapPlayers(uint32_t a, uint32_t b) = 0;
  virtual int GetNumPlayers() const = 0;
  // The active local user's player with a body whose eye (asked of eyeOf, which may have
  // none) is closest to point, the lower user on a tie; its eye goes to out. Null, and
  // out = point, when there is none.
  using eyeFn_t = bool (*)(const qenSkarnPlayer& player, qenVec3& eye);
  virtual qenSkarnPlayer* GetClosestLocalPlayer(const qenVec3& point, qenVec3& out, eyeFn_t eyeOf) = 0;
  virtual void BuildLocalCommands() = 0;
  // After the tic: the local users' commands are emptied; on a host, the impulses of the
  // other players' commands (a client's presses) have been read and go.
  virtual void EndTickCommands() = 0;
  virtual void ClearGamepadAxes() = 0;
  virtual void OnInputEvent(const qenInputEvent_t& event) = 0;
  // The records and the local users' tables that the save's player block writes and
  // restores (game/flow/SavePlayers.h).
  virtual playerMgrTables_t SaveTables() = 0;

  // The command being built for a local user (tests, the demo writer).
  virtual inputCommand_s& LocalCommand(uint32_t localnum) = 0;
};

qenSkarnPlayerMgr* PlayerMgr();
// Why no player may join the game now, or null. A single-player game in play has none
// join: its mode plays local user 0 alone and restarts the level to respawn, so a player
// taken in would cost the game in progress and never play. A split-screen player and a
// network client are both turned away with it.
const char* PlayerJoinRefusal();
// Builds the manager anew: eight fresh records, user 0 on player 0.
void ResetPlayerMgr();

// The script functions "skarnPlayer@ GetPlayer(const int)" and "skarnPlayer@
// GetLocalPlayer(const int)".
qenSkarnPlayer* GetPlayer(int32_t id);
qenSkarnPlayer* GetLocalPlayer(int32_t localUser);
