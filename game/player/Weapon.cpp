/*
 * Drives a player's first-person weapon: each tic turns held buttons, the pending weapon and the
 * running animation into one of six states, and entering a state calls the matching script hook.
 * Hook calls pass from the weapon object to its script object, which prepares the method, sets its
 * argument, executes it and hands back the answer. Weapons live in a per-player array whose index
 * is the weapon id. An object must be bound by Init before Tick does anything, and the script
 * objects must be released while the script engine still exists.
 */
#include "game/player/Weapon.h"

#include <new>

#include "engine/common/Assert.h"
#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptManager.h"
#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"
#include "game/world/SFX.h"
#include "game/core/MenuState.h"
#include "game/player/Player.h"
#include "game/world/Object.h"
#include "game/core/GameSettings.h"

namespace {

qenSkarnScriptObjectWeapon* MakeScriptObject(qenSkarnWeaponObject* weapon) {
  return new qenSkarnScriptObjectWeapon(weapon);
}

// The entry hook of each state, in state order.
constexpr int32_t STATE_HOOKS[] = {
    qenSkarnScriptObjectWeapon::HOOK_ONIDLE,      qenSkarnScriptObjectWeapon::HOOK_ONRAISE,
    qenSkarnScriptObjectWeapon::HOOK_ONLOWER,     qenSkarnScriptObjectWeapon::HOOK_ONBEGINFIRE,
    qenSkarnScriptObjectWeapon::HOOK_ONBEGINALTFIRE, qenSkarnScriptObjectWeapon::HOOK_ONHOLDSTER};

bool Held(const qenSkarnPlayer* player, int action) { return (player->m_cmd.buttons & (1u << action)) != 0; }

// An open menu holds the game, except in a network game as host or client.
bool MenuPaused() {
  const int state = qenNetwork::GetSessionState();
  return state != qenNetwork::STATE_HOSTING && state != qenNetwork::STATE_CONNECTED && Menu_IsOpen();
}

}  // namespace

// The script side

const char* const qenSkarnScriptObjectWeapon::HOOK_DECLARATIONS[NUM_WEAPON_HOOKS] = {
    "void OnIdle()",     "bool OnProcess()",          "bool OnPostAnim()",    "void OnBeginFire()",
    "void OnBeginAltFire()", "void OnLower()",         "void OnRaise()",       "void OnHoldster()",
    "void OnTrigger(const int)", "bool OnCheckWeapon()", "void OnReset()",
    "void OnWriteSnapshot(qBitDelta@ msg)", "void OnReadSnapshot(qBitDelta@ msg)"};

// Results are stored by hook index, not by position here, so this order affects only the sequence
// of lookups. Every hook must appear once, or its entry in m_hooks stays null.
const int32_t qenSkarnScriptObjectWeapon::HOOK_LOOKUP_ORDER[NUM_WEAPON_HOOKS] = {
    HOOK_ONIDLE,     HOOK_ONBEGINFIRE, HOOK_ONPROCESS,     HOOK_ONBEGINALTFIRE, HOOK_ONPOSTANIM,
    HOOK_ONLOWER,    HOOK_ONRAISE,     HOOK_ONHOLDSTER,    HOOK_ONCHECKWEAPON,  HOOK_ONRESET,
    HOOK_ONTRIGGER,  HOOK_ONWRITESNAPSHOT, HOOK_ONREADSNAPSHOT};

qenSkarnScriptObjectWeapon::qenSkarnScriptObjectWeapon(qenSkarnWeaponObject* owner) : qenSkarnScriptObject(owner) {}

void qenSkarnScriptObjectWeapon::LookupHooks() {
  qenSkarnScriptObject::LookupHooks();
  for (int32_t hook : HOOK_LOOKUP_ORDER) {
    m_hooks[hook] = FindMethod(HOOK_DECLARATIONS[hook]);
  }
}

// When the method cannot be prepared, `result` is left untouched, so the caller's starting value
// decides what a skipped hook means: RunBoolHook starts from true, CheckWeapon from false.
bool qenSkarnScriptObjectWeapon::RunHook(int32_t hook, int32_t argument, bool* result) {
  AngelScript::asIScriptFunction* method = nullptr;
  if (hook == HOOK_ONTICK) {
    method = TickHook();
  } else if (hook >= 0 && hook < NUM_WEAPON_HOOKS) {
    method = m_hooks[hook];
  }
  const int state = PrepareMethod(method);
  if (state < 0) {
    return false;
  }
  // Arguments belong to a prepared call, so they are set between PrepareMethod and ExecuteMethod.
  if (hook == HOOK_ONTRIGGER) {
    qen::cScriptManager->GetContext()->SetArgDWord(0, static_cast<AngelScript::asDWORD>(argument));
  } else if (hook == HOOK_ONWRITESNAPSHOT || hook == HOOK_ONREADSNAPSHOT) {
    qen::cScriptManager->GetContext()->SetArgObject(0, m_pSnapshotBuffer);
  }
  // Starts as true and is replaced only for a method that returns bool, so a void hook reports
  // true. The return type is asked first because the return byte means nothing for a void method.
  bool answer = true;
  const bool finished = ExecuteMethod(
      state,
      [](AngelScript::asIScriptContext* context, void* out) {
        if (context->GetFunction()->GetReturnTypeId() == AngelScript::asTYPEID_BOOL) {
          *static_cast<bool*>(out) = context->GetReturnByte() != 0;
        }
      },
      &answer);
  if (result != nullptr) {
    *result = answer;
  }
  return finished;
}

// Returns a reference to the one static pointer, so assigning through it changes the factory for
// every script object made afterwards; those already made stay as they are.
qenSkarnWeaponScriptFactoryFn_t& WeaponScriptFactory() {
  static qenSkarnWeaponScriptFactoryFn_t s_factory = MakeScriptObject;
  return s_factory;
}

qenSkarnWeaponScriptFactoryFn_t DefaultWeaponScriptFactory() { return MakeScriptObject; }

// The array

qenSkarnWeaponArray::~qenSkarnWeaponArray() { Rebuild(0); }

// The storage is raw memory, so destructors and constructors are run by hand. Pointer and length
// are cleared before the early return, which leaves a valid empty array for a count of 0. Any
// pointer to an old element is dead after this call.
void qenSkarnWeaponArray::Rebuild(uint32_t count) {
  for (uint32_t i = 0; i < m_dwLength; i++) {
    m_pData[i].~qenSkarnWeaponObject();
  }
  ::operator delete(static_cast<void*>(m_pData));
  m_pData = nullptr;
  m_dwLength = 0;
  if (count == 0) {
    return;
  }
  m_pData = static_cast<qenSkarnWeaponObject*>(::operator new(sizeof(qenSkarnWeaponObject) * count));
  for (uint32_t i = 0; i < count; i++) {
    new (&m_pData[i]) qenSkarnWeaponObject();
    // The slot must be known before Init, which looks the definition up by it.
    m_pData[i].SetSlot(static_cast<int32_t>(i));
  }
  m_dwLength = count;
}

// The sign is tested before the cast, so -1, the id for no weapon, gives null instead of a huge
// index.
qenSkarnWeaponObject* qenSkarnWeaponArray::Get(int32_t id) const {
  return id >= 0 && static_cast<uint32_t>(id) < m_dwLength ? &m_pData[id] : nullptr;
}

qenSkarnWeaponObject& qenSkarnWeaponArray::operator[](uint32_t index) const {
  QEN_ASSERT(index < m_dwLength);
  return m_pData[index];
}

// The weapon object

qenSkarnWeaponObject::qenSkarnWeaponObject() : m_offsetInterpolant(&m_vOffset) { m_id = -1; }

qenSkarnWeaponObject::~qenSkarnWeaponObject() { ReleaseScriptObject(); }

// Clearing the pointer makes a second call harmless, and a null script object is what makes Tick
// return early.
void qenSkarnWeaponObject::ReleaseScriptObject() {
  delete m_pScriptObject;
  m_pScriptObject = nullptr;
}

// Old ammunition pointers and the old script object go first, so a slot without a definition ends
// up with neither and Tick ignores it.
void qenSkarnWeaponObject::Init(qenSkarnPlayer* player) {
  m_pPlayerOwner = player;
  m_pWeaponInfo = WeaponInfo().Find(m_nSlot);
  m_pAmmoInfo = nullptr;
  m_pAmmoCount = nullptr;
  ReleaseScriptObject();
  if (m_pWeaponInfo == nullptr) {
    qenPlatform::cApp->Warning("qenSkarnWeaponObject::Init: No definition exists for weapon slot %i\n", m_nSlot);
    return;
  }
  m_bOwned = m_pWeaponInfo->owned;
  // Only requests the weapon; UpdateWeapon raises it later. If several definitions are marked as
  // default, the one initialised last wins.
  if (m_pWeaponInfo->defaultWeapon && player != nullptr) {
    player->m_wPendingWeapon = static_cast<int16_t>(m_nSlot);
  }
  if (const qenSkarnAmmoInfo::data_s* ammo = AmmoInfo().Find(m_pWeaponInfo->ammo)) {
    if (player != nullptr && ammo->id >= 0 && static_cast<uint32_t>(ammo->id) < player->m_ammo.Length()) {
      m_pAmmoInfo = ammo;
      // Points into the player's own ammo array, so the weapon must be bound again if that storage
      // is ever replaced.
      m_pAmmoCount = &player->m_ammo[static_cast<uint32_t>(ammo->id)];
    } else {
      qenSkarnDeveloperMessages::Warning("qenSkarnWeaponObject::Init: ammo %i of weapon slot %i has no count\n", ammo->id,
                                        m_nSlot);
    }
  }
  // Has to come before ResetToIdle below, which does nothing without a script object.
  m_pScriptObject = WeaponScriptFactory()(this);
  m_pScriptObject->Bind(m_pWeaponInfo->scriptClass.c_str());
  m_remaining = 0.0f;
  m_bHidden = false;
  m_nState = WEAPON_STATE_IDLE;
  if (m_pWeaponInfo->defaultWeapon) {
    ResetToIdle();
  } else {
    m_pQAV = qenSkarnQAV::GetQAV(m_pWeaponInfo->initialQAV);
  }
}

void qenSkarnWeaponObject::WriteSnapshot(qenBitDeltaBuffer& msg) {
  if (m_pScriptObject != nullptr) {
    // The buffer is lent for this one call and cleared afterwards, so no pointer to the caller's
    // message outlives it.
    m_pScriptObject->m_pSnapshotBuffer = &msg;
    RunHook(qenSkarnScriptObjectWeapon::HOOK_ONWRITESNAPSHOT);
    m_pScriptObject->m_pSnapshotBuffer = nullptr;
  }
}

void qenSkarnWeaponObject::ReadSnapshot(qenBitDeltaBuffer& msg) {
  if (m_pScriptObject != nullptr) {
    m_pScriptObject->m_pSnapshotBuffer = &msg;
    RunHook(qenSkarnScriptObjectWeapon::HOOK_ONREADSNAPSHOT);
    m_pScriptObject->m_pSnapshotBuffer = nullptr;
  }
}

void qenSkarnWeaponObject::RunHook(int32_t hook, int32_t argument) {
  if (m_pScriptObject != nullptr) {
    m_pScriptObject->RunHook(hook, argument, nullptr);
  }
}

// False comes back only from a hook that ran to its end and answered false; a missing or failed
// hook lets the tic go on.
bool qenSkarnWeaponObject::RunBoolHook(int32_t hook) {
  bool result = true;
  if (m_pScriptObject == nullptr || !m_pScriptObject->RunHook(hook, 0, &result)) {
    return true;
  }
  return result;
}

// The state is stored before the hook runs, so a state change made by the hook itself is the one
// that lasts. Entering the same state again runs its hook again, which is how held attack fires
// repeatedly.
void qenSkarnWeaponObject::SetState(int32_t state) {
  QEN_ASSERT(state >= WEAPON_STATE_IDLE && state <= WEAPON_STATE_HOLDSTER);
  m_nState = state;
  RunHook(STATE_HOOKS[state]);
}

void qenSkarnWeaponObject::Fire(bool alternate) {
  qenSkarnPlayer* owner = m_pPlayerOwner;
  if (!CheckWeapon()) {
    if (owner != nullptr) {
      owner->FallbackWeapon();
    }
    return;
  }
  // Counted before the fire's hook runs, which may change the state again.
  if (owner != nullptr) {
    uint8_t& count = alternate ? owner->m_actions.altFires : owner->m_actions.fires;
    count++;
  }
  SetState(alternate ? WEAPON_STATE_ALTFIRE : WEAPON_STATE_FIRE);
}

// Unlike RunBoolHook, a hook that is absent or does not finish means no here. Only a weapon
// without any script object passes unasked.
bool qenSkarnWeaponObject::CheckWeapon() {
  if (m_pScriptObject == nullptr) {
    return true;
  }
  bool result = false;
  return m_pScriptObject->RunHook(qenSkarnScriptObjectWeapon::HOOK_ONCHECKWEAPON, 0, &result) && result;
}

void qenSkarnWeaponObject::Tick() {
  if (m_pWeaponInfo == nullptr || m_pScriptObject == nullptr) {
    return;
  }
  QEN_ASSERT(m_pPlayerOwner);
  qenSkarnPlayer* owner = m_pPlayerOwner;
  if (owner == nullptr || owner->m_pObject == nullptr) {
    return;
  }
  // Must precede the test below, which takes any pending value other than -1 for a real weapon.
  owner->CheckPendingWeapon();
  // A switch requested during the idle animation starts at once. During any other animation it
  // waits for the pending test further down, after that animation has run out.
  if (owner->m_wPendingWeapon != -1 && m_id == m_pWeaponInfo->initialQAV) {
    m_remaining = 0.0f;
    if (m_nState != WEAPON_STATE_LOWER) {
      SetState(WEAPON_STATE_LOWER);
    }
    return;
  }
  m_vOffset.x = owner->m_swayBob.width;
  m_vOffset.y = owner->m_fViewHeight - owner->m_fWeaponHeight - owner->m_swayBob.height;
  qenSkarnQAVObject::Tick();
  const xsprite_s* body = owner->m_pObject->GetXSprite();
  // A dead or holstered owner's weapon runs no more hooks; its last animation plays out and then
  // it is hidden. A body without an extra sprite record counts as alive.
  if ((body != nullptr && body->health == 0) || m_nState == WEAPON_STATE_HOLDSTER) {
    m_bLooping = false;
    if (m_remaining <= 0.0f) {
      m_bHidden = true;
    }
    return;
  }
  // Loops are handled before the clamp below because TickLoop needs the negative overshoot to keep
  // its timing.
  if (m_bLooping) {
    TickLoop();
    return;
  }
  if (m_remaining < 0.0f) {
    m_remaining = 0.0f;
  }
  RunHook(qenSkarnScriptObjectWeapon::HOOK_ONTICK);
  if (!RunBoolHook(qenSkarnScriptObjectWeapon::HOOK_ONPROCESS)) {
    return;
  }
  // Zeroing the time lets the button act in this same tic instead of after the idle animation. The
  // mask 0x603 is bits 0, 1, 9 and 10.
  if (m_id == m_pWeaponInfo->initialQAV && m_nState == WEAPON_STATE_IDLE &&
      (owner->m_cmd.buttons & IDLE_CUT_BUTTONS) != 0) {
    m_remaining = 0.0f;
  }
  if (m_remaining > 0.0f) {
    return;
  }
  if (!RunBoolHook(qenSkarnScriptObjectWeapon::HOOK_ONPOSTANIM)) {
    return;
  }
  // The state guard keeps the lowering hook from running again each tic while UpdateWeapon has yet
  // to make the hand-off.
  if (owner->m_wPendingWeapon >= 0) {
    if (m_nState != WEAPON_STATE_LOWER) {
      SetState(WEAPON_STATE_LOWER);
    }
    return;
  }
  // Attack wins when both buttons are held. An open menu that pauses the game blocks both, so the
  // weapon goes idle.
  const bool paused = MenuPaused();
  if (!paused && Held(owner, INPUT_ACTION_ATTACK)) {
    Fire(false);
  } else if (!paused && Held(owner, INPUT_ACTION_ALTATTACK)) {
    Fire(true);
  } else {
    SetState(WEAPON_STATE_IDLE);
  }
}

// While attack is held with ammunition left and no switch pending, the loop is prolonged by whole
// animation lengths. With 10 frames of 4 ticks the length is 40, so a remaining time of -3 becomes
// 37 and the overshoot is not lost.
void qenSkarnWeaponObject::TickLoop() {
  const qenSkarnPlayer* owner = m_pPlayerOwner;
  if (Held(owner, INPUT_ACTION_ATTACK) && m_pAmmoCount != nullptr && *m_pAmmoCount != 0 &&
      owner->m_wPendingWeapon < 0) {
    if (m_remaining > 0.0f) {
      return;
    }
    // Widened before multiplying, so large frame counts cannot overflow 32 bits.
    const int64_t length = m_pQAV ? static_cast<int64_t>(m_pQAV->dwFrames) * m_pQAV->ticksPerFrame : 0;
    if (length <= 0) {
      // An animation without length could never be extended: the loop ends.
      m_remaining = 0.0f;
      m_bLooping = false;
      return;
    }
    while (m_remaining <= 0.0f) {
      m_remaining += static_cast<float>(length);
    }
    return;
  }
  // On release a longer animation still at frame 0 keeps looping until a later tic finds it past
  // that frame; a single-frame one ends at once, since it never leaves frame 0.
  if (m_pQAV == nullptr || m_pQAV->dwFrames == 1 || m_dwCurFrame != 0) {
    m_remaining = 0.0f;
    m_bLooping = false;
  }
}

void qenSkarnWeaponObject::ResetToIdle() {
  if (m_pWeaponInfo == nullptr || m_pScriptObject == nullptr) {
    return;
  }
  m_remaining = 0.0f;
  m_bHidden = false;
  // Set directly rather than through SetState, because the idle hook must run after PlayQAV for
  // the script to be able to replace that animation.
  m_nState = WEAPON_STATE_IDLE;
  PlayQAV(m_pWeaponInfo->initialQAV, false);
  RunHook(qenSkarnScriptObjectWeapon::HOOK_ONIDLE);
}

void qenSkarnWeaponObject::Raise() {
  m_bHidden = false;
  if (m_pPlayerOwner != nullptr) {
    // Works only while the owner's current id still names the outgoing weapon, so UpdateWeapon
    // calls Raise before changing it.
    if (const qenSkarnWeaponObject* current = m_pPlayerOwner->CurrentWeapon()) {
      m_vOffset = current->m_vOffset;
    }
  }
  // Follows the offset jump so that drawing does not blend from this weapon's stale position.
  m_offsetInterpolant.Reset();
  SetState(WEAPON_STATE_RAISE);
}

void qenSkarnWeaponObject::Holdster() { SetState(WEAPON_STATE_HOLDSTER); }

void qenSkarnWeaponObject::OnTrigger(int32_t id) { RunHook(qenSkarnScriptObjectWeapon::HOOK_ONTRIGGER, id); }

void qenSkarnWeaponObject::OnSound(int32_t sound, int32_t channel) {
  if (qenSkarnObject* body = m_pPlayerOwner ? m_pPlayerOwner->m_pObject : nullptr) {
    body->m_soundChannel = SFX()->Play3DSound(body, sound, channel, 6);
  }
}

void qenSkarnWeaponObject::ScriptPlayQAV(int32_t id, bool loop) { PlayQAV(id, loop); }

// The 64-bit subtraction keeps a very negative amount from a script from overflowing. With 5
// rounds, asking for 5 passes and asking for 6 fails; a weapon without a counter always fails.
bool qenSkarnWeaponObject::CheckAmmo(int32_t amount) const {
  return m_pAmmoCount != nullptr && static_cast<int64_t>(*m_pAmmoCount) - amount >= 0;
}

int32_t qenSkarnWeaponObject::AmmoCount() const { return m_pAmmoCount ? *m_pAmmoCount : 0; }

qenSkarnObject* qenSkarnWeaponObject::ObjectOwner() const {
  QEN_ASSERT(m_pPlayerOwner);
  return m_pPlayerOwner ? m_pPlayerOwner->m_pObject : nullptr;
}

void InitWeaponSlots() {
  for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(i));
    if (player == nullptr) {
      continue;
    }
    for (uint32_t slot = 0; slot < player->m_nWeapons.Length(); slot++) {
      player->m_nWeapons[slot].Init(player);
    }
  }
}

// Slots stay allocated but inert, since Tick returns without a script object, until
// InitWeaponSlots binds them again.
void ReleaseWeaponScripts() {
  for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(i));
    for (uint32_t slot = 0; player != nullptr && slot < player->m_nWeapons.Length(); slot++) {
      player->m_nWeapons[slot].ReleaseScriptObject();
    }
  }
}
