#pragma once
// The part of a player record that the world reads and writes as it moves, damages and
// teleports the player's body: who the player is (number, in the game), the body, this
// tic's command, the flag bits, the view's shake and quake, the teleport and idle counts.
// The player record is one (qenSkarnPlayer derives from it, game/player/Player.h) and
// keeps these fields up to date; the world knows a player only by this part, so it reads
// and writes the fields directly, and hands the record to the player's own calls
// (WorldHooks) when it needs more.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"
#include "game/core/InputCommand.h"

class qenSkarnObject;

// Where a client had its body when it sampled one of its tics, as its input block says:
// the body's origin, sector and facing, and the count of the host's own moves of the body
// the client had seen.
struct bodyPlace_s {
  qenVec3 origin;
  float yaw = 0.0f;
  float pitch = 0.0f;
  int16_t sector = -1;
  uint16_t forcedMoves = 0;
};

enum EnumPlayerFlags : uint32_t {
  PF_NOCLIP = 0x1,
  PF_FLY = 0x2,
  PF_DEAD = 0x4,
  PF_GOD = 0x8,
  PF_JUMPHELD = 0x10,
  PF_CROUCHING = 0x20,
  PF_RUNANIM = 0x40,
  PF_FORCECROUCH = 0x100,
  PF_FALLSCREAM = 0x200,
  PF_NOCONTROL = 0x800,
  PF_DEMIGOD = 0x1000,
  PF_CROUCHTOGGLED = 0x2000,
  PF_FATALITY = 0x4000,
  PF_INFINITEAMMO = 0x8000,
  PF_REDFLAG = 0x10000,
  PF_BLUEFLAG = 0x20000,
  PF_TURNAROUND = 0x40000,
  PF_LOOKCENTER = 0x80000,
  PF_BLEEDING = 0x100000,
  PF_SUBMERGED = 0x200000,
};

class qenSkarnBodyControl {
 public:
  // The jump button of this tic's command.
  bool JumpPressed() const { return (m_cmd.buttons & (1u << INPUT_ACTION_JUMP)) != 0; }
  // On a host: a client moves this player's live body itself, to the places its tics
  // report, as long as it has seen every move the host made of it (a teleport, a lift).
  // The host's own movement of that body (walking, jumping, drag, gravity, friction) then
  // stands still: the object pass and the player's walk leave it to the places its tics
  // play. It is the body the mode began with: a corpse left behind, or a body that is no
  // longer the player's, is moved by the host as on one machine.
  bool ClientPlacesBody() const { return ClientPlaces(m_pObject); }
  bool ClientPlaces(const qenSkarnObject* body) const {
    return body != nullptr && body == m_pClientPlaced && m_pObject == body && m_clientPlaceMoves == m_wTeleportCount;
  }
  // The mode begins with a block that brings a place of the body (the player's
  // TakeClientTics), which also says how many of the host's moves the client has seen. It
  // ends when the body dies, when a body spawns (the player's Reset), when the client's
  // blocks begin their tics afresh (a new body named, a count started over) and when the
  // client stops sending tics: until the next place, the host moves the body.
  void BeginClientPlaces(uint16_t movesSeen) {
    m_pClientPlaced = m_pObject;
    m_clientPlaceMoves = movesSeen;
  }
  void EndClientPlaces() { m_pClientPlaced = nullptr; }

  inputCommand_s m_cmd;
  int32_t m_nPlayerNum = 0;             // 0 to 7
  bool m_bActive = false;               // in the game
  qenSkarnObject* m_pObject = nullptr;  // the body, set by the player body spawn
  uint32_t m_flags = 0;                 // EnumPlayerFlags
  float m_fShake = 0.0f;                // added to by explosions
  float m_fQuakeMagnitude = 0.0f;       // added to by earthquake sprites
  int32_t m_nIdleTicks = 0;             // cleared by a player sound sprite
  uint16_t m_wTeleportCount = 0;        // raised each time the level moves the body
  bool m_bTeleported = false;           // this tic's frame moved the body

 private:
  const qenSkarnObject* m_pClientPlaced = nullptr;  // the body a client reports the places of
  uint16_t m_clientPlaceMoves = 0;  // the host's moves seen by the client's newest place
};
