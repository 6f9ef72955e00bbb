#pragma once
// Weapon objects: every player keeps one per weapon definition, the index in the
// player's array being the weapon id. Each is the first-person animation of that weapon
// (a QAV object) and the owner of a script instance of the class its definition names.
// The native side runs a six-state machine from the owner's held buttons and calls the
// class's hooks; the script does the weapon's work (animations, firing, ammunition).
// Only the player's current weapon ticks.
//
// Ids from scripts and peers are checked wherever they are used: a pending id outside the
// array is dropped with a warning, a current id outside it ticks and draws nothing.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/framework/Interpolation.h"
#include "engine/math/Vector.h"
#include "game/definitions/AmmoInfo.h"
#include "game/definitions/WeaponInfo.h"
#include "game/resources/QAV.h"
#include "game/core/ScriptObject.h"

class qenArchive;
class qenBufferStream;
class qenBitDeltaBuffer;
class qenSkarnObject;
class qenSkarnPlayer;
class qenSkarnWeaponObject;

enum EnumWeaponState : int32_t {
  WEAPON_STATE_IDLE = 0,
  WEAPON_STATE_RAISE = 1,
  WEAPON_STATE_LOWER = 2,
  WEAPON_STATE_FIRE = 3,
  WEAPON_STATE_ALTFIRE = 4,
  WEAPON_STATE_HOLDSTER = 5,
};

// The script side of a weapon: the base's tick hook plus thirteen weapon hooks, bound
// through the factory "<class> @<class>(skarnWeapon@)".
class qenSkarnScriptObjectWeapon : public qenSkarnScriptObject {
 public:
  enum weaponHook_e : int32_t {
    HOOK_ONIDLE,
    HOOK_ONPROCESS,
    HOOK_ONPOSTANIM,
    HOOK_ONBEGINFIRE,
    HOOK_ONBEGINALTFIRE,
    HOOK_ONLOWER,
    HOOK_ONRAISE,
    HOOK_ONHOLDSTER,
    HOOK_ONTRIGGER,
    HOOK_ONCHECKWEAPON,
    HOOK_ONRESET,
    HOOK_ONWRITESNAPSHOT,
    HOOK_ONREADSNAPSHOT,
    NUM_WEAPON_HOOKS,
    HOOK_ONTICK = NUM_WEAPON_HOOKS,  // the base hook "void OnTick()"
  };

  explicit qenSkarnScriptObjectWeapon(qenSkarnWeaponObject* owner);

  // The tick hook, then the weapon hooks by declaration in HOOK_LOOKUP_ORDER.
  void LookupHooks() override;

  // Runs a hook (OnTrigger takes `argument`); false when it was skipped (no handle or no
  // instance) or did not finish. `result` (may be null) gets a bool hook's answer.
  virtual bool RunHook(int32_t hook, int32_t argument, bool* result);

  // The declarations of the hooks, by hook index.
  static const char* const HOOK_DECLARATIONS[NUM_WEAPON_HOOKS];
  // Lookup order of LookupHooks, as hook indices.
  static const int32_t HOOK_LOOKUP_ORDER[NUM_WEAPON_HOOKS];

  AngelScript::asIScriptFunction* m_hooks[NUM_WEAPON_HOOKS] = {};
  // The frame buffer OnWriteSnapshot and OnReadSnapshot receive while they run.
  qenBitDeltaBuffer* m_pSnapshotBuffer = nullptr;

 protected:
  const char* FactoryParameters() const override { return "(skarnWeapon@)"; }
};

// How a weapon makes its script object; tests put a recording fake here.
using qenSkarnWeaponScriptFactoryFn_t = qenSkarnScriptObjectWeapon* (*)(qenSkarnWeaponObject* weapon);
qenSkarnWeaponScriptFactoryFn_t& WeaponScriptFactory();
qenSkarnWeaponScriptFactoryFn_t DefaultWeaponScriptFactory();

class qenSkarnWeaponObject : public qenSkarnQAVObject {
 public:
  // Buttons whose hold cuts the idle animation short: attack, alt attack, next and
  // previous weapon.
  static constexpr uint32_t IDLE_CUT_BUTTONS = 0x603;

  qenSkarnWeaponObject();
  ~qenSkarnWeaponObject() override;
  qenSkarnWeaponObject(const qenSkarnWeaponObject&) = delete;
  qenSkarnWeaponObject& operator=(const qenSkarnWeaponObject&) = delete;

  void OnTrigger(int32_t id) override;
  void OnSound(int32_t sound, int32_t channel) override;

  // Binds the slot to its definition, ammunition and a new script object (an earlier
  // one is released first).
  void Init(qenSkarnPlayer* player);
  // One tic of the state machine (the player's current weapon only).
  void Tick();
  void ResetToIdle();
  // Becomes the weapon in hand, taking over the offset of the one still current.
  void Raise();
  void Holdster();
  // Whether the script lets the weapon be used; false without OnCheckWeapon.
  bool CheckWeapon();
  void ReleaseScriptObject();

  // The save record (WeaponSave.cpp): the current layout and the older block form (the
  // archive's next block). A damaged record is reported ("qenSkarnWeaponObject::<method>:
  // damaged <what>") and false returned.
  void WriteArchive(qenBufferStream& out) const;
  bool ReadArchive(qenBufferStream& in);
  bool ReadArchiveLegacy(qenArchive& archive);
  // Enters a state and runs its entry hook; counts nothing.
  void SetState(int32_t state);
  // The fire decision of a ready weapon whose owner holds attack (alternate: alt attack):
  // a weapon the script lets fire enters its fire state, and the owner's count of that fire
  // goes up by one, here only; one it does not hands the owner its fallback weapon. A
  // partner's copy on a client replays each of the host's fires through this decision,
  // its tick given the attack the host's counts still owe.
  void Fire(bool alternate);

  // The script's own part of the player's snapshot record (only with a script object);
  // the script must read exactly what it wrote.
  void WriteSnapshot(qenBitDeltaBuffer& msg);
  void ReadSnapshot(qenBitDeltaBuffer& msg);

  // Hook calls: a skipped bool hook counts as true.
  void RunHook(int32_t hook, int32_t argument = 0);
  bool RunBoolHook(int32_t hook);

  // What scripts call on "skarnWeapon".
  void ScriptPlayQAV(int32_t id, bool loop);
  void StopQAV() { m_remaining = 0.0f; }
  bool CheckAmmo(int32_t amount) const;
  int32_t AmmoCount() const;
  qenSkarnObject* ObjectOwner() const;
  qenSkarnPlayer* Owner() const { return m_pPlayerOwner; }
  int32_t PlayingQAV() const { return m_id; }
  float Duration() const { return m_remaining; }
  bool IsHidden() const { return m_bHidden; }
  void ToggleHidden(bool hidden) { m_bHidden = hidden; }
  qenSkarnScriptObjectWeapon* ScriptObject() const { return m_pScriptObject; }

  // This object's weapon id (its index in the owner's array).
  int32_t GetSlot() const { return m_nSlot; }
  void SetSlot(int32_t slot) { m_nSlot = slot; }

  int32_t m_nState = WEAPON_STATE_IDLE;
  qenSkarnScriptObjectWeapon* m_pScriptObject = nullptr;
  qenSkarnPlayer* m_pPlayerOwner = nullptr;
  bool m_bOwned = false;
  const qenSkarnWeaponInfo::data_s* m_pWeaponInfo = nullptr;
  const qenSkarnAmmoInfo::data_s* m_pAmmoInfo = nullptr;
  int32_t* m_pAmmoCount = nullptr;
  qenVec2 m_vOffset;
  qenInterpolant<qenVec2> m_offsetInterpolant;
  bool m_bHidden = false;

 private:
  // Step 7 of Tick: a looping animation held or ended.
  void TickLoop();
  bool ResolveSaved(const char* method, int32_t owner, int32_t weapon, int32_t ammo);

  int32_t m_nSlot = -1;
};

// The script API of "skarnWeapon" (and the player's "GetWeaponObject"), registered with
// the script host at each of its starts.
void RegisterWeaponScriptAPI(AngelScript::asIScriptEngine* engine);
// Every weapon slot of the 8 players bound (game start and script restart).
void InitWeaponSlots();
// Every weapon's script object released (before the script engine goes).
void ReleaseWeaponScripts();
