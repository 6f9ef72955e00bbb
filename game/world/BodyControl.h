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

#include "game/core/InputCommand.h"

class qenSkarnObject;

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
  // The level moved the body itself (a teleport, a lift): counted, so that a client that
  // places the body knows when it has seen the move. Until a place of the client's has, the
  // host moves the body as any other.
  void CountForcedMove();

  inputCommand_s m_cmd;
  int32_t m_nPlayerNum = 0;             // 0 to 7
  bool m_bActive = false;               // in the game
  qenSkarnObject* m_pObject = nullptr;  // the body, set by the player body spawn
  uint32_t m_flags = 0;                 // EnumPlayerFlags
  float m_fShake = 0.0f;                // added to by explosions
  float m_fQuakeMagnitude = 0.0f;       // added to by earthquake sprites
  int32_t m_nIdleTicks = 0;             // cleared by a player sound sprite
  uint16_t m_wTeleportCount = 0;        // raised each time the level moves the body (CountForcedMove)
  bool m_bTeleported = false;           // this tic's frame moved the body
  // On a host: a client's tics place the body, their newest place having seen every move
  // the host made of it. The player sets it when that changes; a forced move clears it.
  bool m_bClientPlaces = false;
};
