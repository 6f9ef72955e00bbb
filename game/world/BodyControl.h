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
#include <optional>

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

// A client's tics on its host (the player's TakeClientTics and PlayClientTics) with the
// body their places move: one record, begun afresh by a block naming a new body and dropped
// whole in one assignment (a death, a spawn, a client that stops sending tics). The body is
// placed by the client only while the record names it.
struct clientTicStream_s {
  static constexpr uint32_t WINDOW = 256;  // four seconds
  // A tic not yet played, with where the client had its body at it when a block said so.
  // An empty slot is a default one.
  struct slot_s {
    inputTic_s tic;
    std::optional<bodyPlace_s> place;
    bool waits = false;
  };
  slot_s slots[WINDOW];  // tic n in slot n % WINDOW
  int16_t body = -1;     // the net id of the body the tics play on; -1: begin afresh
  uint32_t last = 0;     // the last tic played or passed over
  uint32_t newest = 0;   // the newest tic of a block taken
  int32_t unplaced = 0;  // tics played since the body last went to a place, this one's included
  int32_t gapWait = 0;   // host tics the next tic has been missing with later ones waiting
  int32_t spare = 0;     // host tics in a row that played a tic with another waiting behind it
  uint32_t gapRead = 0;  // the host's reads when the next tic was found missing
  // The body the client's places move, from the first block of the stream that brought a
  // place, and the count of the host's moves of it the client's newest place had seen.
  const qenSkarnObject* placed = nullptr;
  uint16_t placeMoves = 0;
};

class qenSkarnBodyControl {
 public:
  // The jump button of this tic's command.
  bool JumpPressed() const { return (m_cmd.buttons & (1u << INPUT_ACTION_JUMP)) != 0; }
  // On a host: a client moves this player's live body itself, to the places its tics
  // report, as long as it has seen every move the host made of it (a teleport, a lift).
  // The host's own movement of that body (walking, jumping, drag, gravity, friction) then
  // stands still: the object pass and the player's walk leave it to the places its tics
  // play. It is the body the client's tic stream names: a corpse left behind, or a body that
  // is no longer the player's, is moved by the host as on one machine.
  bool ClientPlacesBody() const { return ClientPlaces(m_pObject); }
  bool ClientPlaces(const qenSkarnObject* body) const {
    return body != nullptr && body == m_clientStream.placed && body == m_pObject &&
           m_clientStream.placeMoves == m_wTeleportCount;
  }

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

 protected:
  clientTicStream_s m_clientStream;
};
