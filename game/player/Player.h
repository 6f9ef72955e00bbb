#pragma once
// The record of one player slot: this and the previous tic's input, view and weapon
// heights with their springs, inventory, view effects, death bookkeeping and the body
// object. The eight records live in
// the player manager for the whole run (PlayerMgr.h); they are reset between levels and
// lives, never rebuilt. The view, the automap and the HUD keep their own state for each
// record (PlayerSlots.h).
//
// The player actor is actor type 231 of the actor definitions. What the record asks of
// the rooms above it (the automap's switches, the game mode, the network messages) goes
// through the player floor's tables (PlayerHooks.h), bound to those owners' calls at the game's
// composition root (game/PlayerBindings.cpp).
//
// Threading: game thread only.

#include <cstdint>
#include <optional>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/math/Vector.h"
#include "game/core/InputCommand.h"
#include "game/player/clientTics/ClientTicStream.h"
#include "game/player/clientTics/HostClock.h"
#include "game/world/BodyControl.h"
#include "game/player/PartnerActions.h"
#include "game/player/WeaponArray.h"
#include "game/definitions/AmmoInfo.h"

class qenArchive;
class qenBufferStream;
class qenBitDeltaBuffer;
class qenSkarnObject;
class qenSkarnPlayer;
class qenSkarnWeaponObject;
struct skarnPosture_s;
struct sprite_s;
struct powerupInfo_s;
struct sector_s;
template <typename T>
class qenStack;

// A spring that moves a height towards its target.
struct heightSpring_s {
  float gain;       // coupling to the body's vertical velocity
  float stiffUp;    // while the target is at or above the position
  float stiffDown;  // while below
  float velocity;
  float position;
};

struct viewBob_s {
  float phase = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// One powerup slot per type id (PlayerPowerups.h).
struct playerPowerup_s {
  const powerupInfo_s* pInfo = nullptr;  // null when no block has this id
  int16_t power = 0;
  bool bActive = false;
};

// The last safe positions of the body.
struct playerHistory_s {
  static constexpr uint32_t SIZE = 512;
  static constexpr uint32_t MASK = 511;
  struct entry_s {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t sector = 0;
    bool bValid = false;
  };
  entry_s entries[SIZE];
  uint32_t writeCounter = 0;
};

// The body-control part (BodyControl.h) holds what the world reads and writes.
class qenSkarnPlayer : public qenSkarnBodyControl {
 public:
  static constexpr int16_t NEW_GAME_HEALTH = 1600;
  static constexpr int32_t FULL_AIR = 1200;
  // Friction when the player actor has no definition: the key's default.
  static constexpr float DEFAULT_FRICTION = 0.1640625f;
  // Longest remote display name kept, in bytes.
  static constexpr uint32_t MAX_NAME = 63;
  // m_nPlayerState of a player placed in the level.
  static constexpr int32_t STATE_IN_LEVEL = 3;

  // Unique to this record among all records made in the process: what the floors above
  // key their per-player state to (PlayerSlots.h).
  uint32_t RecordId() const { return m_recordId; }

  qenSkarnPlayer();
  ~qenSkarnPlayer();
  qenSkarnPlayer(const qenSkarnPlayer&) = delete;
  qenSkarnPlayer& operator=(const qenSkarnPlayer&) = delete;

  // Per-life reset: cleared flashes, effects, springs and flags, pending weapon -1, full
  // air, standing posture; the ring refilled and the eye height taken from the body.
  void Reset();
  // Reset plus new-game inventory: health 1600, no ammo, weapon 0 in hand and none
  // pending, armour sized to the player actor's slots; keys kept only in multiplayer with
  // sv_keepkeys.
  void ResetForNewGame();
  // After the body has been placed: stand and crouch tile heights, the stand SEQ, the
  // body lifted onto the floor (the eye height and the ring of safe places with it).
  void SetupBody();
  // A level start's spawn: SetupBody, Reset, and the health written into the xsprite.
  void SetupSpawn();
  // Eye and weapon heights from the posture and the body; returns the body's sector.
  int32_t UpdateEyeHeight();
  // The display name; refreshed from the social layer for a remote user while signed in.
  const qenStr& GetName();

  // The per-tic update (PlayerThink.cpp): effects decay, movement, weapons, heights,
  // drowning and the position history. Nothing without a body. Its callers (the game
  // modes) tick the player's automap just before, while it has a body.
  void Think();
  // Whether the view is under water: the eye sector is water (or PF_SUBMERGED) and the
  // body swims.
  bool IsSubmerged() const;

  // Movement (PlayerMove.cpp): the input of the tic turned into view angles and body
  // velocity, then the springs of the view and weapon heights and the bob.
  void ProcessInput();
  void UpdateView();
  void UpdateCrouch();
  void CheckCrawlSpace();
  void Walk();
  // A jump press on the ground: the jump's sound, and with `impulse` the body's rise (a
  // body its client places rises by the client's places).
  // onGround: whether the body may jump from where it is (the local player's own body:
  // whether it stands on the ground).
  void TakeJump(uint32_t buttons, bool impulse, bool onGround);
  void Swim();
  void Fly();
  void UpdateViewHeight();
  void UpdateWeaponHeight();
  void UpdateBob();
  // The body landed on the sector with the impact (the dude movement calls it).
  void OnLand(sector_s* sector, int impact);

  // The use action (PlayerUse.cpp): traces along the view and pushes what it meets.
  void Use();
  // True when the lock or a missing key refuses the player (who is told so).
  bool CheckLocked(bool locked, int key);

  // Damage to the body (PlayerDamage.cpp), from the object's damage path with flags 0 or
  // from a client's snapshot with the host's player flags: god modes, the friendly-fire
  // rules, armour, pain, death with its killer and the kneeling fatality, the suicide
  // statistic. Amounts in 1/16 points.
  void Damage(qenSkarnObject* source, int damageType, int amount, uint32_t flags = 0);
  // The kneeling state: PF_FATALITY on the body's player, a death sound of the kind, the
  // killer as the body's target, the enter-fatality callback.
  void EnterFatality(int deathKind, qenSkarnObject* body, int32_t killer);
  // Death and drowning (PlayerDamage.cpp): the dead player's tic in place of movement,
  // the air under water, and the taunt after an explosive kill.
  void DeadThink();
  void UpdateDrowning();
  void PlayKillTaunt();

  // Powerups (Powerups.cpp). Types index m_powerups; a type outside it gives false, 0 or
  // nothing (with a developer warning where scripts and cheats give or take).
  bool GivePowerup(int type, int amount);
  void RemovePowerupTime(int type, int amount);
  void UsePowerup(int type);
  int16_t CheckPowerup(int type) const;
  bool PortablePowerupIsActive(int type) const;
  // The next (or previous) portable powerup with power becomes the selection; -1 when none.
  void SelectPowerup(bool backwards);
  // The per-tic run-down of timed powerups and the end of spent ones.
  void UpdatePowerups();

  // A line on the player's HUD, through the player manager's message entry
  // (PlayerHudHooks().addMessage), which lands in the HUD's qenSkarnPlayerHud::QueueMessage.
  void AddMessage(const char* text, bool levelMessage = false);

  // Only with authority: "$1" and "$2" of a text with a "$" become the names of the other
  // player (the last victim, else the fragger) and of this one; with neither, "$1" becomes
  // this player's name. The result goes to every player in the game and to the network
  // (PlayerMessages.cpp).
  void KillMessage(const char* text, bool flag = false);

  // The position ring.
  void PushHistory();
  void RefillHistory();
  // Moves the body back to the newest safe place when it left its sector; false when it
  // was inside.
  bool RestoreHistory();

  // Weapons (Weapon.cpp, WeaponChoice.cpp). Ids outside the weapon array give null.
  qenSkarnWeaponObject* GetWeaponObject(int32_t id) const;
  // The weapon in hand; null when the current id lies outside the array.
  qenSkarnWeaponObject* CurrentWeapon() const;
  // The weapon hand-off of one tic: the dead player's holster, the holster button, the
  // raise of a pending weapon once the current one is down, else the weapon's tic.
  void UpdateWeapon();
  // The choice of the next pending weapon.
  void CycleNextWeapon();
  void CyclePrevWeapon();
  // The weapon keys among a tic's buttons, as the tic's think takes them: previous, then next.
  void CycleByWeaponKeys(uint32_t buttons);
  void FallbackWeapon();
  void SelectWeapon(int32_t id);
  // Makes a weapon pending; an id outside -1 and the array is refused with a warning.
  void ChangeWeapon(int16_t id);
  // A pending id the array does not hold becomes -1 with a warning; false then.
  bool CheckPendingWeapon();
  // One step of the cycling: `step` +1 or -1, skipping "bNoAutoSwitch" weapons on request.
  void CycleWeapon(int32_t step, bool skipNoAutoSwitch, bool forward);

  // Auto-aim (AutoAim.cpp), once per tic before movement.
  struct aimSearch_s;
  // The aim of the weapon in hand from the body's facing, or from the facing a client's tic
  // began at.
  void UpdateAutoAim();
  void UpdateAutoAim(float yaw, float pitch);
  void TestAimTarget(qenSkarnObject* target, aimSearch_s& search);

  // Inventory (Inventory.cpp). Lists are in whole points.
  bool GiveArmor(const qenArray<int16_t>& give, const qenArray<int16_t>& max);
  bool AddAmmo(const qenSkarnAmmoInfo::data_s* ammo, int32_t amount);
  bool GiveAmmo(int32_t weapon, int32_t amount);
  void ConsumeAmmo(int32_t amount);
  bool CheckAmmo(int32_t amount) const;
  bool HasAmmo(int32_t weapon) const;
  int32_t GetAmmo(int32_t weapon) const;
  bool GiveWeapon(int32_t weapon, int32_t amount);
  bool HasWeapon(int32_t weapon) const;
  void RemoveWeapon(int32_t weapon);

  // Items within reach and sight of the body are offered to it (Pickup.cpp).
  void CheckPickups();
  // The player touches the item: it is given by its pickup class and, when taken,
  // announced, triggered and removed, hidden or left for its respawn.
  void PickUp(qenSkarnObject* item);

  // The save record (PlayerSave.cpp): the current layout and the older block layout
  // (values from the archive's next blocks), each in two parts, the body and the tail (the
  // posture), with the automap's record between them and the HUD widgets' records after
  // them, only while SavesHudWidgets: in the game and an active local user's player (the
  // save manager's player block). A damaged record is reported
  // ("qenSkarnPlayer::<method>: damaged <what>", which SaveDamaged prints for the parts
  // between) and false returned.
  bool SavesHudWidgets() const;
  void WriteArchive(qenBufferStream& out);
  void WriteArchiveTail(qenBufferStream& out);
  bool ReadArchive(qenBufferStream& in);
  bool ReadArchiveTail(qenBufferStream& in);
  bool ReadArchiveLegacy(qenArchive& archive);
  bool ReadArchiveLegacyTail(qenArchive& archive);
  static bool SaveDamaged(const char* method, const char* what);
  // Network snapshot record (PlayerSnapshot.cpp): written whole every frame, big-endian;
  // an absent player writes FF FF. A reader keeps what a local player predicts (buttons,
  // some flags, recently spent ammo, its weapon choice); the apply step runs once every
  // object of the frame has been read. Values from the peer that index the weapons are
  // range-checked; a frame cut short reads zeros.
  // A record that carries the actions (a frame of the current form) also brings what the
  // host counted of the player's actions.
  void WriteSnapshot(qenBitDeltaBuffer& msg, bool withActions = true);
  // `withHeard`: the frame's form tells which of a client's tics the host has.
  void ReadSnapshot(qenBitDeltaBuffer& msg, bool withActions = true, bool withHeard = true);
  void ApplySnapshot();

  // What this machine counted of the player's actions, and the sounds of its last landing;
  // the host's travel with its frames, so that on a client whose frames place a partner's
  // body each of them happens once, whichever frames it missed.
  actionCounts_s m_actions;
  landingSounds_s m_lastLanding;
  // On a client, a partner's copy's record of the host's actions by the frames' tics.
  qenSkarnPartnerActions m_partnerActions;
  // On a client, a partner's copy: the host's actions by the frames' tics, shown when the
  // body is shown at that tic (the jumps and landings heard, the weapon choice taken once
  // no fire before it waits).
  void ShowHostActions(uint32_t shownTic);
  // A partner's weapon step on a client, given the attack of the host's next fire to show.
  void UpdateWeaponByHostShots();

 private:
  uint32_t m_recordId;

  void PlayPainSound(int damageType, int amount);
  // The death of Damage: killer bookkeeping, death kind, fatality, death callback and frag.
  void Death(qenSkarnObject* source, int damageType, int amount, int overkill, uint32_t flags);
  void FindKiller(const qenSkarnObject* source);
  // The source is this body, or carries this player's number, or is owned by the body.
  bool IsOwnDoing(const qenSkarnObject* source) const;
  bool PowerupTypeValid(int type, const char* method) const;
  // A powerup callback with the body and the type; nothing for -1 or without a body.
  void RunPowerupCallback(int16_t callback, int type) const;
  // Power 0, inactive, the selection moved back for a portable one, the deactivation callback.
  void DeactivatePowerup(int type);

 public:
  inputCommand_s m_prevCmd;

  // On a host, a client's player takes the client's blocks as they arrive between the
  // host's tics (PlayerPresses.cpp). Every press the client made acts in one of the host's
  // tics, as on the client: a press stands in m_cmd until a tic has read it, and a further
  // press of the same action waits for a tic that can show it (after a tic without it).
  // The block's buttons and the presses new with it (counted by the client, or read from
  // the block alone).
  void TakeClientBlock(uint32_t buttons, const inputPresses_s& presses);
  // The presses a block shows by itself: an impulse set in it that does not stand in
  // m_cmd, a counted held action set in it and not in the client's block before.
  inputPresses_s BlockPresses(uint32_t buttons) const;
  // Whether a press of one of these counted held actions stands in m_cmd unread.
  bool ClientPressUnread(uint32_t buttons) const { return (m_unreadHeld & buttons) != 0; }
  // The unread presses came in a block that also changed the weapon: the client's own tic
  // lowered its gun for the change and fired nothing. Holds until a tic has read them.
  void MarkClientPressesWithChange() { m_bUnreadWithChange = m_unreadHeld != 0; }
  bool ClientPressesCameWithChange() const { return m_bUnreadWithChange; }
  // The host's tic has read m_cmd.
  void EndClientTic();
  // A client joined with this player: nothing of an earlier one stands or waits.
  void ForgetClientPresses();

  // A client that sends its tics: its weapon and its body play them on the host by their
  // numbers, each once, on the host's clock, whatever the link did to their datagrams
  // (clientTics/PlayerTics.cpp). The tics `first` onward of a message whose block names `body` (the
  // net id of the player's live body, or -1 when the block is not live: its tics are passed
  // over and none of them plays later), the place of the block's newest tic (null when
  // it has none the host takes), and the client's counts of its held actions' presses
  // through the newest tic (INPUT_HELD_PRESS_COUNT of them; null: none counted), by which
  // each press acts once, also one whose tics never came; `arrival`, the host tic the
  // message's datagram reached the machine by, counted from the coming tic (0: the coming
  // tic; qen::EngineTicsFromComing).
  void TakeClientTics(uint32_t first, uint32_t count, const inputTic_s* tics, int16_t body,
                      const bodyPlace_s* place, const uint8_t* presses, int64_t arrival);
  // The client's records of its presses older than a message's tics (each acts on the host
  // with its own tic's aim and footing should its tic never come), and the tic through which
  // its messages have now brought every press.
  void TakeClientPressRecords(const inputPressRecord_s* records, uint32_t count, uint32_t through);
  // A client: whether the host's frames said through which of this player's tics it has
  // every press (the records older than it need not go again).
  bool HostHeardTics(uint32_t& tic) const {
    tic = m_hostHeard;
    return m_bHostHeard;
  }
  // Whether this player's weapon follows a client's tics.
  bool PlaysClientTics() const { return m_bClientTics; }
  // The think's weapon step for such a player: the tics the intake says are due, in their
  // order (ClientTicIntake.h).
  void PlayClientTics();
  // The client's tic stream ends whole: nothing of its tics waits, no body is placed by
  // them (the host moves the body), and the next live block begins them afresh (a new
  // life, a death).
  void DropClientTics();
  // The body becomes the player's (null: none) and takes its role on this machine. The body
  // it had before may be gone with its level; one left behind in play took its role when it
  // stopped being the live body (the death, or on a client the frame naming the new body).
  void TakeBody(qenSkarnObject* body);
  // The body's role derived again (qenSkarnObject::UpdateRole) after a fact of this player's
  // changed: a death or a new life, the local players, a client's place taken or its tics
  // dropped, a load.
  void UpdateBodyRole();
  // On a host, the client places this player's body: its tic stream's places move the body
  // the player has and the newest of them has seen every move the host made of it.
  bool ClientPlacesBody() const {
    return m_pObject != nullptr && m_clientStream.placed == m_pObject && m_clientStream.placeMoves == m_wTeleportCount;
  }
  // The client sends no tics (a client of an earlier version): the weapon steps by m_cmd,
  // and the host moves the body.
  void EndClientTics() {
    DropClientTics();
    m_bClientTics = false;
  }
  // The tics a client may play beyond the host's time that passed: a stall of the client's
  // of four seconds plays whole when it comes.
  static constexpr int32_t CLIENT_TIC_CATCH_UP = qenSkarnClientTicBudget::CATCH_UP;
  // The weapon a client had in hand or pending, taken as pending only when the player owns
  // it: whatever a message says, the player raises no weapon it does not have.
  void TakeClientWeapon(int16_t current, int16_t pending);

 private:
  // One tic of the client, with what it said: the steps the presses before it need and the
  // buttons it plays with (ClientTicPresses.h), the body where the client had it (a place
  // the tic has), its jump, then the weapon it had, its weapon keys, the weapon's step.
  // `between`: the place is one between two the client sent (its own was lost); `late`:
  // the tic comes after later ones played (its place was bridged or passed over).
  void PlayClientTic(const qenSkarnClientTicIntake::said_s& said, const bodyPlace_s* place, uint32_t number,
                     bool between, bool late);
  // One step of the client's player for one of its tics, as the client's own think ran it,
  // whatever number of them a host tic plays: the aim from the facing the tic began at
  // (null: the body's), the jump (when `takeJump`; acting only where `canJump`), the weapon
  // with `buttons`. Returns whether a jump acted.
  bool StepClientTic(uint32_t buttons, bool takeJump, bool canJump, const inputTic_s* facing);
  // The jump of a step's buttons for a body the client places, acting only where `canJump`;
  // returns whether it acted.
  bool TakeClientJump(uint32_t buttons, bool canJump);
  // The weapon's step with the buttons: the weapon keys, then the weapon.
  void StepClientWeapon(uint32_t buttons);
  // What the presses ask of this player (ClientTicPresses.h).
  class clientPressSteps_t;
  // The body to a place of the client's: its facing always, its position when the client
  // had seen every move the host made of it; what it reaches there it picks up.
  void PlaceClientBody(const bodyPlace_s& place, uint32_t number, bool between);
  // Tics begin at `newest`, the newest of a block naming `body`; nothing earlier plays.
  void BeginClientTics(uint32_t newest, int16_t body);
  // The place of a tic whose own was lost or never sent: between the body's (the place
  // before) and the next place held, when that is a short way in the body's reach.
  std::optional<bodyPlace_s> PlaceBetween(uint32_t number) const;
  // At most one warning a second about a client's tics.
  bool ClientTicWarningDue();
  // The host's time its clock is given: the main loop's count of the tics it dropped.
  static uint32_t HostDropped();
  // A read of the host's socket since the last the clock has: when it began.
  void HearHostRead();
  static constexpr uint32_t CLIENT_TIC_WINDOW = clientTicStream_s::WINDOW;
  clientTicStream_s m_clientStream;
  // What the host's time lets the client's tics play: kept whatever its stream does, so no
  // numbering of tics begins a fresh catch-up.
  qenSkarnClientTicBudget m_clientTicBudget;
  bool m_bClientTics = false;
  // The host's time as the client's tics play by it, and the times the host read its
  // socket: the count of its reads by the last one the clock has.
  qenSkarnHostClock m_clientClock;
  bool m_bClientRead = false;
  uint32_t m_clientReads = 0;
  uint32_t m_clientLoggedButtons = 0;  // the acting buttons of the last step the log showed
  uint32_t m_clientTicWarned = 0;  // the level tic of the last warning, plus one (0: none yet)
  // A host: the client's tic through which its messages brought every press, told in the
  // frames. A client: what the host's frames told of it.
  bool m_bClientHeard = false;
  uint32_t m_clientHeard = 0;
  bool m_bHostHeard = false;
  uint32_t m_hostHeard = 0;

  // Each impulse not set in m_cmd takes one of its waiting presses; each counted held
  // action takes one when nothing unread stands and the last tic did not have it, and is
  // down while a press is unread or while the client holds it with nothing waiting.
  void PlaceClientPresses();
  uint8_t m_waitingImpulses[INPUT_IMPULSE_COUNT] = {};
  uint8_t m_waitingHeld[INPUT_HELD_PRESS_COUNT] = {};
  uint32_t m_unreadHeld = 0;     // counted held actions placed in m_cmd that no tic has read
  bool m_bUnreadWithChange = false;
  uint32_t m_clientButtons = 0;  // the client's latest block

 public:
  int32_t m_nPlayerState = 0;  // 0 built, 1 in the game, 3 placed in the level
  int16_t m_wHealth = 0;
  qenArray<int16_t> m_armor;
  qenArray<playerPowerup_s> m_powerups;
  int16_t m_wSelectedPowerup = -1;
  uint8_t m_keys = 0;
  float m_fViewHeight = 0.0f;
  float m_fWeaponHeight = 0.0f;
  float m_fBobAmplitude = 0.0f;
  viewBob_s m_moveBob;
  viewBob_s m_swayBob;
  float m_fAimHeight = 0.0f;
  float m_fLandingDip = 0.0f;
  qenVec3 m_vRecoil;
  heightSpring_s m_viewSpring{0.21875f, 0.046875f, 0.3125f, 0.0f, 0.0f};
  heightSpring_s m_weaponSpring{0.15625f, 0.0234375f, 0.25f, 0.0f, 0.0f};
  uint8_t m_nSectorLinkType = 0;
  uint8_t m_overridePalette = 0;
  // The view's beast vision (set by scripts) and the underwater palette it last took from
  // m_overridePalette; a new life clears both.
  bool m_bBeastVision = false;
  uint8_t m_underwaterOverride = 0;
  int16_t m_wDamageFlash = 0;
  int16_t m_wPickupFlash = 0;
  int16_t m_wSubtractFlash = 0;
  int16_t m_wDrownCounter = 0;
  int16_t m_wExtraVisibility = 0;
  qenArray<int32_t> m_ammo;
  // The rounds this machine has seen the player spend, for the state log: a client's own
  // count of its shots, which the host's frames never correct.
  int32_t m_nRoundsSpent = 0;
  const skarnPosture_s* m_pPosture = nullptr;
  int32_t m_nAirTime = FULL_AIR;
  int32_t m_nEyeSector = -1;
  qenSkarnWeaponArray m_nWeapons;
  int16_t m_wCurrentWeapon = 0;
  int16_t m_wPendingWeapon = -1;
  qenVec3 m_vAimVector;
  float m_aim[6] = {};
  qenVec3 m_vViewOffset;
  int16_t m_wStandTile = -1;
  int16_t m_wCrouchTile = -1;
  float m_fStandHalfHeight = 0.0f;
  float m_fCrouchHalfHeight = 0.0f;
  int32_t m_nTauntCooldown = 0;
  float m_fFriction = DEFAULT_FRICTION;
  float m_fHorizon = 0.0f;
  float m_fLookPitch = 0.0f;
  int32_t m_nAimTarget = -1;
  int32_t m_nDeathTicks = 0;
  int32_t m_nFraggerSprite = -1;
  int32_t m_nFraggerPlayer = -1;
  int32_t m_nLastVictim = -1;
  float m_fSlopeTilt = 0.0f;
  float m_fTurnAround = 0.0f;
  int8_t m_turnTicks = 0;
  bool m_bFull3DPitch = false;
  bool m_bWalkDefault = false;
  int32_t m_nTeam = 0;
  qenStr m_name;
  int8_t m_muzzleFlashTime = 0;
  playerHistory_s* m_history = nullptr;
  int32_t m_nFrags = 0;
  uint64_t m_socialUserID = 0;
  float m_fAmmoUseTime = 0.0f;
  int16_t m_nSnapshotNetID = -1;
  uint32_t m_netFlags = 0;
  // What the frame being read says of this player's actions.
  hostActions_s m_hostFrame;
  void TakeHostWeapon(const weaponChoice_s& host);
  // The parts of the snapshot record that set the powerups and the weapons owned.
  void ReadPowerupsSnapshot(qenBitDeltaBuffer& msg);
  void ReadWeaponsSnapshot(qenBitDeltaBuffer& msg);
  void PlayJumpSound();
  void PlayLandingSounds(const landingSounds_s& landing);
  // A client's copy of another machine's player: the host's frames place its body.
  bool FollowsHostFrames() const;
  // This machine predicts the player: a client's own player, whose live body it moves
  // itself (a dead one goes where the host's frames put it).
  bool PredictsPlayer() const;
};

// The player record of a body's control part (each one is a player record's); null stays null.
inline qenSkarnPlayer* PlayerOf(qenSkarnBodyControl* control) {
  return static_cast<qenSkarnPlayer*>(control);
}
inline const qenSkarnPlayer* PlayerOf(const qenSkarnBodyControl* control) {
  return static_cast<const qenSkarnPlayer*>(control);
}

#include "game/player/PlayerMgr.h"
