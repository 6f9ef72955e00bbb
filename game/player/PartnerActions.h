#pragma once
// What a machine counted of a player's actions, and on a network client the replay of a
// partner's: the host's frames carry its counts (fires, jumps, landings) and its weapon
// choice; the partner's copy keeps them with the host tic of each frame and shows them
// when that tic is shown (the tic its body is shown at), each action once, whichever
// frames were lost or came late.
//
// Threading: game thread only.

#include <cstdint>
#include <optional>

class qenBitDeltaBuffer;

// What a machine counted of a player's actions, each count wrapping: the weapon's fires
// and alternate fires decided, the jumps taken, the landings heard.
struct actionCounts_s {
  uint8_t fires = 0;
  uint8_t altFires = 0;
  uint8_t jumps = 0;
  uint8_t landings = 0;
};

// The sounds of a landing: its surface's (-1: none) and whether it was hard.
struct landingSounds_s {
  int16_t surface = -1;
  bool hard = false;
};

// The weapon a player has in hand and the one it has chosen (-1: none chosen).
struct weaponChoice_s {
  int16_t current = -1;
  int16_t pending = -1;
};

// What the host's frame of one tic says of a partner.
struct hostActions_s {
  actionCounts_s counts;
  landingSounds_s lastLanding;
  weaponChoice_s weapon;
};

// The frame's record of a player's actions: the counts, then the last landing's sounds.
void WriteActions(qenBitDeltaBuffer& msg, const actionCounts_s& counts, const landingSounds_s& lastLanding);
void ReadActions(qenBitDeltaBuffer& msg, hostActions_s& host);

class qenSkarnPartnerActions {
 public:
  // A copy catches up on this many of one kind of the host's actions at most; further
  // behind (a stall, counts of a body it never saw), or ahead, it takes the host's count.
  static constexpr int LATE_ACTIONS = 8;

  // How many of the host's actions of one kind the copy has still to show, 0 when none;
  // a count that cannot catch up is set to the host's.
  static int ToShow(uint8_t& own, uint8_t host);
  // Whether the host's counts hold fires the copy has not shown.
  static bool FiresToShow(const actionCounts_s& own, const actionCounts_s& host);

  // Nothing kept: a level start, or a new body, which shows nothing counted before it.
  void Clear() { *this = qenSkarnPartnerActions(); }
  // The host's frame of `tic`; a frame not newer than the newest kept is not kept.
  void Keep(uint32_t tic, const hostActions_s& host);
  // Once a client tic: the newest frame kept at or before the shown tic is what the copy
  // shows from now on.
  void ShowAt(uint32_t shownTic);

  // The jump and the landing the copy has still to be heard, each given once.
  bool TakeJump(actionCounts_s& own);
  std::optional<landingSounds_s> TakeLanding(actionCounts_s& own);
  // The weapon choice of the frame shown, given once no fire before it waits.
  std::optional<weaponChoice_s> TakeWeaponChoice(actionCounts_s& own);
  // The attack the copy's weapon is given this tic: one fire at a time until it has
  // fired what the host had fired (its fire decision counts each), else none (0).
  uint32_t Attack(actionCounts_s& own);

 private:
  static constexpr uint32_t KEPT = 32;
  struct frame_t {
    uint32_t tic = 0;
    hostActions_s host;
  };

  frame_t m_kept[KEPT];
  uint32_t m_count = 0;  // frames kept, the newest at (m_count - 1) % KEPT
  std::optional<frame_t> m_shown;
  bool m_bWeaponToTake = false;
};
