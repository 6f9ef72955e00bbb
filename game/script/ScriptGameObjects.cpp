// Game objects, actors, players and weapons in scripts: the clip result `clipInfo`, the
// methods of `skarnObject` and `skarnAI`, the player type `skarnPlayer` with its view bob
// records, and the weapon type (registered by the weapons' own registration).
//
// Methods whose declaration returns a reference hand the script the native field itself.
// Handle arguments a native would follow are checked first ("<type>::<method>: null
// argument <n>"); arguments whose null has a meaning (a damage source, the object a trace
// ignores) pass through.

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/script/ScriptBinding.h"
#include "game/definitions/ActorInfo.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"
#include "game/script/ScriptChecks.h"
#include "game/script/ScriptRegistrar.h"
#include "game/script/ScriptingLoader.h"
#include "game/view/Viewport.h"
#include "game/world/AI.h"
#include "game/world/Object.h"

using namespace AngelScript;
using qenScript::ScriptRef;
using qenSkarnScript::ArgumentGiven;
using qenSkarnScript::RaiseException;
using qenSkarnScript::ValueInRange;

namespace {

// A field of the record behind a handle, in place.
template <auto Member, class Record>
auto& Field(Record* record) {
  // The declared `auto&` keeps the result a reference to the member itself, so a script that
  // writes `o.FloorHeight() = 5` changes the native record. The reference points into the record
  // and is good only as long as that record lives.
  return record->*Member;
}
template <auto Member, class Record>
auto FieldValue(const Record* record) {
  // Plain `auto` drops the reference, so the script gets a copy and cannot write the field through
  // it. For a pointer member such as m_pObject the copy is the pointer, which the declaration then
  // presents as a handle.
  return record->*Member;
}
template <auto Member, class Record>
auto* FieldAddress(Record* record) {
  // Used for records embedded in another record: a script handle needs an address, and the member
  // sits inside the owner. The result is not null for a real record, and it goes stale together
  // with the owner.
  return &(record->*Member);
}

// The player record behind an object's control part (null for no player's).
qenSkarnPlayer* ObjectPlayer(const qenSkarnObject* object) { return PlayerOf(object->m_pPlayer); }

// ---- clipInfo

// The script's clipInfo may start at a 4-byte boundary: natives build the record in
// aligned storage and copy it over.
void ClipInfoConstruct(void* memory) {
  // A local has the alignment the compiler wants for clipInfo, which holds pointers. Constructing
  // straight into `memory` would break that rule on a 64-bit build when the script's address is,
  // say, 4 past a multiple of 8.
  clipInfo fresh;
  // The clearing has to come before the constructor runs; the other way round it would wipe the
  // default values the constructor sets.
  std::memset(static_cast<void*>(&fresh), 0, sizeof(fresh));  // hidden bytes and padding too
  new (&fresh) clipInfo();
  // A byte copy has no alignment demand, so it works at whichever address the script engine chose.
  // It also carries the zeroed padding along, which a member-by-member copy would not promise.
  std::memcpy(memory, static_cast<const void*>(&fresh), sizeof(fresh));
}

// ---- skarnObject

sector_s* ObjectGetSector(qenSkarnObject* o) {
  // This test comes first because the range check below reads sectnum through the sprite pointer.
  // Raising the exception does not leave the native function, so each failed check needs its own
  // return.
  if (o->m_pSpriteOwner == nullptr) {
    RaiseException("skarnObject::GetSector: the object has no sprite");
    return nullptr;
  }
  // A sectnum of -1 is let through to GetSector, and the highest number allowed is the last
  // sector. With 300 sectors the range is -1 to 299, and 300 raises the exception. Widening to 64
  // bits before subtracting keeps an empty level right: 0 - 1 gives -1, not a huge unsigned
  // number, so then just -1 passes.
  if (!ValueInRange(o->m_pSpriteOwner->sectnum, -1,
                    static_cast<int64_t>(qenSkarnLevel::g_nSectors.Length()) - 1, "skarnObject::GetSector",
                    "sectnum")) {
    return nullptr;
  }
  return o->GetSector();
}
xsprite_s* ObjectGetXSprite(const qenSkarnObject* o) {
  const sprite_s* s = o->m_pSpriteOwner;
  // `||` binds tighter than `?:`, so this reads as (no sprite, or valid extra) ? GetXSprite :
  // null. An object without a sprite skips the check, which would follow the null pointer, and
  // raises no exception here, unlike in ObjectGetSector.
  return s == nullptr || qenSkarnScript::SpriteExtraValid(s, "skarnObject::GetXSprite") ? o->GetXSprite()
                                                                                        : nullptr;
}
bool ObjectPicnumValid(const qenSkarnObject* o, const char* method) {
  // An object without a sprite counts as valid, because there is no picnum to check; the short
  // circuit also keeps the null pointer away from SpritePicnumValid. The three size wrappers below
  // share this test and pass their own name for the exception text.
  return o->m_pSpriteOwner == nullptr || qenSkarnScript::SpritePicnumValid(o->m_pSpriteOwner, method);
}
void ObjectGetSpriteExtents(const qenSkarnObject* o, float& top, float& bottom) {
  // The outputs are set before the check so that they hold defined values when it fails and the
  // real call is skipped. The same order is kept in the next two wrappers.
  top = bottom = 0.0f;
  if (ObjectPicnumValid(o, "skarnObject::GetSpriteExtents")) {
    o->GetSpriteExtents(top, bottom);
  }
}
void ObjectGetSpriteDimentions(const qenSkarnObject* o, int& width, int& height) {
  width = height = 0;
  if (ObjectPicnumValid(o, "skarnObject::GetSpriteDimentions")) {
    o->GetSpriteDimentions(width, height);
  }
}
void ObjectGetSpriteWidthExtent(const qenSkarnObject* o, float& o1, float& o2, float& o3, float& o4) {
  o1 = o2 = o3 = o4 = 0.0f;
  if (ObjectPicnumValid(o, "skarnObject::GetSpriteWidthExtent")) {
    o->GetSpriteWidthExtent(o1, o2, o3, o4);
  }
}
void ObjectPostpone(qenSkarnObject* o, int status) {
  // Status numbers count from 0, so MAX_STATUS_LISTS itself is already refused. On failure the
  // object stays as it was, since Postpone is not reached.
  if (ValueInRange(status, 0, MAX_STATUS_LISTS - 1, "skarnObject::Postpone", "status")) {
    o->Postpone(status);
  }
}
bool ObjectCheckProximitySector(qenSkarnObject* o, const qenVec3& position, int range, sector_s* sector,
                                int zRange) {
  // The 3 is the place of `sector` in the script's argument list: position, range, sector. The
  // object the method is called on is not counted. With a null sector the `&&` stops before the
  // native call and the method yields false.
  return ArgumentGiven(sector, "skarnObject::CheckProximity", 3) &&
         o->CheckProximity(position, range, sector, zRange);
}
bool ObjectCheckProximityIndex(qenSkarnObject* o, const qenVec3& position, int range, int sector,
                               int zRange) {
  // The int argument selects the native overload that takes a sector number. The two wrappers
  // carry different names, so asFUNCTION can take the address of each without a cast to settle
  // which one is meant.
  return o->CheckProximity(position, range, sector, zRange);
}
int ObjectEyeHeight(const qenSkarnObject* o) {
  // The actor info pointer may be null, and the height is then 0 with no exception.
  // ObjectAimHeight follows the same rule, so a script cannot tell a missing record from a height
  // that really is 0.
  return o->m_pActorInfo != nullptr ? o->m_pActorInfo->eyeHeight : 0;
}
int ObjectAimHeight(const qenSkarnObject* o) {
  return o->m_pActorInfo != nullptr ? o->m_pActorInfo->aimHeight : 0;
}
bool ObjectHitScan(qenSkarnObject* o, void* out, const qenVec3& direction, float side, float height,
                   float length, bool masked, uint32_t wallMask, uint32_t spriteMask) {
  // The scan writes into an aligned local rather than into `out`, for the reason given at
  // ClipInfoConstruct: the script's record may lie at a 4-byte boundary.
  clipInfo result;
  const bool hit = o->HitScan(result, direction, side, height, length, masked, wallMask, spriteMask);
  // The copy is made on a miss as well as on a hit, so the script's record is overwritten either
  // way and must not be expected to keep an earlier result. The return value is what tells the two
  // cases apart.
  std::memcpy(out, static_cast<const void*>(&result), sizeof(result));
  return hit;
}

// ---- skarnAI

void AISetNewState(qenSkarnAI* ai, ScriptRef<const qenStr> name) { ai->SetNewState(name->c_str()); }
bool AIIsStateSet(const qenSkarnAI* ai, ScriptRef<const qenStr> name) {
  return ai->IsStateSet(name->c_str());
}
void AISetTarget(qenSkarnAI* ai, qenSkarnObject* target) {
  // A null target raises an exception and leaves the current target in place. A script that wants
  // to drop the target calls ClearTarget, which is registered as a method of its own.
  if (ArgumentGiven(target, "skarnAI::SetTarget", 1)) {
    ai->SetTarget(target);
  }
}

// ---- skarnPlayer

uint16_t PlayerButtons(const qenSkarnPlayer* p) { return p->m_cmd.Buttons(); }
uint32_t PlayerButtonHeldTime(const qenSkarnPlayer* p, int n) {
  // `n` indexes the heldTime array directly, so the check must stay ahead of the read. The highest
  // accepted value is INPUT_ACTION_COUNT - 1; for others the script ends and the 0 returned is
  // just a filler.
  if (!ValueInRange(n, 0, INPUT_ACTION_COUNT - 1, "skarnPlayer::ButtonHeldTime", "action")) {
    return 0;
  }
  return static_cast<uint32_t>(p->m_cmd.heldTime[n]);
}
bool PlayerIsActuallyRunning(const qenSkarnPlayer*) { return false; }
void PlayerAddMessage(qenSkarnPlayer* p, ScriptRef<const qenStr> text, bool levelMessage) {
  p->AddMessage(text->c_str(), levelMessage);
}
void PlayerKillMessage(qenSkarnPlayer* p, ScriptRef<const qenStr> text, bool flag) {
  p->KillMessage(text->c_str(), flag);
}
void PlayerToggleBeastVision(qenSkarnPlayer* p, bool on) {
  // The flag is set to the given value and not flipped: two calls with true leave it on.
  p->m_bBeastVision = on;
}

// The script's ninth argument is the tile, its tenth the flags.
template <bool Front>
void PlayerAddHudPicnum(qenSkarnPlayer* p, int id, float x, float y, float scaleX, float scaleY, int8_t shade,
                        int palette, float angle, int picnum, uint8_t flags, float u, float v) {
  // `Front` is fixed at compile time, so one body serves two script methods: the false instance
  // backs AddUserHudPicnum, the true one AddFrontUserHudPicnum. The parameters must keep the order
  // and widths of the declaration text in RegisterPlayerMethods, because the script engine passes
  // arguments by that text and not by this signature.
  qenSkarnPlayerHud::AddPicnum(*p, Front, id, x, y, scaleX, scaleY, shade, palette, angle, picnum, flags, u, v);
}
template <bool Front>
void PlayerAddHudQAV(qenSkarnPlayer* p, int id, float x, float y, int8_t shade, int qav, bool loop) {
  // Same split by `Front` as above. `loop` has no default in the script declaration, so a script
  // has to pass it.
  qenSkarnPlayerHud::AddQAV(*p, Front, id, x, y, shade, qav, loop);
}
template <bool Front>
void PlayerRemoveHudObject(qenSkarnPlayer* p, int id) {
  // An id is looked up together with `Front`, so a removal has to use the same variant, front or
  // not, that added the object.
  qenSkarnPlayerHud::RemoveObject(*p, Front, id);
}
template <bool Front>
bool PlayerHudObjectExists(const qenSkarnPlayer* p, int id) {
  return qenSkarnPlayerHud::ObjectExists(*p, Front, id);
}

// Method binds a real member function through asMETHOD, while ObjFirstMethod binds a free function
// that takes the object as its first parameter. The declaration strings are the contract with
// scripts: the macros erase the native types, so a string that disagrees with the native
// parameters or return type compiles here and fails only when a script calls it.
void RegisterObjectMethods(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnObject";
  using O = qenSkarnObject;
  reg.ObjFirstMethod(t, "sector@ GetSector()", asFUNCTION(ObjectGetSector));
  reg.ObjFirstMethod(t, "xsprite@ GetXSprite() const", asFUNCTION(ObjectGetXSprite));
  // For an `&out` parameter the engine hands the native a reference to a temporary and copies it
  // to the script's variable after the call. Values the script had stored there beforehand are
  // therefore not visible to the wrapper.
  reg.ObjFirstMethod(t, "void GetSpriteExtents(float&out, float&out) const",
                     asFUNCTION(ObjectGetSpriteExtents));
  reg.ObjFirstMethod(t, "void GetSpriteDimentions(int&out, int&out) const",
                     asFUNCTION(ObjectGetSpriteDimentions));
  reg.ObjFirstMethod(t, "void GetSpriteWidthExtent(float&out, float&out, float&out, float&out) const",
                     asFUNCTION(ObjectGetSpriteWidthExtent));
  reg.Method(t, "const int GetFloorSurfaceType()", asMETHOD(O, GetFloorSurfaceType));
  reg.Method(t, "const int GetCeilingSurfaceType()", asMETHOD(O, GetCeilingSurfaceType));
  reg.Method(t, "const int GetSpriteSurfaceType() const", asMETHOD(O, GetSpriteSurfaceType));
  reg.ObjFirstMethod(t, "void Postpone(const int)", asFUNCTION(ObjectPostpone));
  // The two CheckProximity methods differ in the third parameter, which is how the script compiler
  // picks one. CheckProximity(pos, 100, 5) goes to the index version, with zRange filled in as 0;
  // passing a sector handle goes to this one.
  reg.ObjFirstMethod(t, "bool CheckProximity(const qVec3&in, const int, sector@, const int = 0)",
                     asFUNCTION(ObjectCheckProximitySector));
  reg.ObjFirstMethod(t, "bool CheckProximity(const qVec3&in, const int, const int, const int = 0)",
                     asFUNCTION(ObjectCheckProximityIndex));
  reg.Method(t, "void PlaySFX(const int, const int = 0, const int = 0)", asMETHOD(O, PlaySFX));
  reg.Method(t, "void StopSFX(const int = -1, const int = -1)", asMETHOD(O, StopSFX));
  reg.Method(t, "void PlaySEQ(const int)", asMETHOD(O, PlaySEQ));
  reg.Method(t, "bool IsPost() const", asMETHOD(O, IsPost));
  reg.Method(t, "bool IsFalling() const", asMETHOD(O, IsFalling));
  reg.Method(t, "bool IsSwimming() const", asMETHOD(O, IsSwimming));
  reg.Method(t, "bool IsGravity() const", asMETHOD(O, IsGravity));
  reg.Method(t, "bool IsRespawn() const", asMETHOD(O, IsRespawn));
  reg.Method(t, "bool IsAutoTargeted() const", asMETHOD(O, IsAutoTargeted));
  reg.Method(t, "bool IsConcuss() const", asMETHOD(O, IsConcuss));
  reg.Method(t, "void RemoveFromEventQueue()", asMETHOD(O, RemoveFromEventQueue));
  reg.Method(t, "void PostDestroy()", asMETHOD(O, PostDestroy));
  reg.Method(t, "void Destroy()", asMETHOD(O, Destroy));
  reg.Method(t, "void KillSEQ()", asMETHOD(O, KillSEQ));
  reg.Method(t, "const int GetSEQ() const", asMETHOD(O, GetSEQ));
  reg.Method(t, "qVec3& Origin()", asMETHOD(O, ScriptOrigin));
  reg.Method(t, "qAngle& Yaw()", asMETHOD(O, Yaw));
  reg.Method(t, "qAngle& Pitch()", asMETHOD(O, Pitch));
  reg.Method(t, "qVec3& Velocity()", asMETHOD(O, ScriptVelocity));
  reg.Method(t, "sprite@ SpriteOwner()", asMETHOD(O, SpriteOwner));
  // The inner parentheses are needed: the preprocessor would otherwise split the template argument
  // list at its comma and see two macro arguments. The same holds for the other Field, FieldValue
  // and FieldAddress lines.
  reg.ObjFirstMethod(t, "float& FloorHeight()", asFUNCTION((Field<&O::m_fFloorHeight, O>)));
  reg.ObjFirstMethod(t, "float& CeilingHeight()", asFUNCTION((Field<&O::m_fCeilingHeight, O>)));
  reg.Method(t, "const clipInfo& ClipInfo() const", asMETHOD(O, ClipInfo));
  reg.Method(t, "void FireVector(const qVec3&in, const float, const float, const int, const float = 0)",
             asMETHOD(O, FireVector));
  reg.Method(t, "uint16& Flags()", asMETHOD(O, Flags));
  reg.Method(t, "const uint GameTicks() const", asMETHOD(O, GameTicks));
  // The script name differs from the native one: a script's OnDamage call runs ApplyDamage.
  reg.Method(t, "void OnDamage(const skarnObject@, const int, const int)", asMETHOD(O, ApplyDamage));
  reg.Method(t, "void Kill(const skarnObject@, const int, const int)", asMETHOD(O, Kill));
  reg.Method(t, "void Burn(const skarnObject@, const int)", asMETHOD(O, Burn));
  reg.Method(t, "const int GetDamageShift(const int) const", asMETHOD(O, GetDamageShift));
  reg.Method(t, "void SetBonusDamageShift(const int, const int)", asMETHOD(O, SetBonusDamageShift));
  reg.Method(
      t,
      "void Explode(const int, const int, const int, const int, const int16, const bool, const bool, const "
      "bool, const int)",
      asMETHOD(O, Explode));
  reg.Method(t, "bool OnGround(const bool = false)", asMETHOD(O, OnGround));
  reg.Method(t, "void ChangeType(const int)", asMETHOD(O, ChangeType));
  reg.Method(t, "void ChangeDefinition(const int)", asMETHOD(O, ChangeDefinition));
  // AIObject is overloaded on const, so asMETHODPR spells out the signature to pick one; plain
  // asMETHOD would be ambiguous. The const version hands out a const handle, so a script holding a
  // const skarnObject cannot reach the non-const methods of its AI.
  reg.Method(t, "skarnAI@ AIObject(void)", asMETHODPR(O, AIObject, (), qenSkarnAI*));
  reg.Method(t, "const skarnAI@ AIObject(void) const", asMETHODPR(O, AIObject, () const, const qenSkarnAI*));
  reg.ObjFirstMethod(t, "const int EyeHeight(void) const", asFUNCTION(ObjectEyeHeight));
  reg.ObjFirstMethod(t, "const int AimHeight(void) const", asFUNCTION(ObjectAimHeight));
  reg.Method(t, "qVec3 GetEyeOrigin(void) const", asMETHOD(O, GetEyeOrigin));
  reg.Method(t, "qVec3 GetAimOrigin(void) const", asMETHOD(O, GetAimOrigin));
  reg.Method(t, "bool Heal(const int, const int)", asMETHOD(O, Heal));
  reg.Method(t, "void SpawnSkarn(const qVec3&in)", asMETHOD(O, SpawnSkarn));
  reg.Method(t, "void DropItem(const int)", asMETHOD(O, DropItem));
  // The default for both masks is 4294967295, which is 0xFFFFFFFF with all 32 bits set. The
  // defaults live in this string alone; the wrapper itself has none. Its `void*` first parameter
  // receives the address behind `clipInfo&out`.
  reg.ObjFirstMethod(
      t,
      "bool HitScan(clipInfo&out, const qVec3&in, const float, const float, const float, const bool, "
      "const uint = 4294967295, const uint = 4294967295)",
      asFUNCTION(ObjectHitScan));
  // The result is a reference, so a script both reads and assigns the callback number through this
  // one method.
  reg.Method(t, "int& SeqCallback(void)", asMETHOD(O, SeqCallback));
  reg.Method(t, "bool IsSEQPlaying(const int) const", asMETHOD(O, IsSEQPlaying));
  reg.Method(t, "bool IsRelativeSEQPlaying(const int) const", asMETHOD(O, IsRelativeSEQPlaying));
  reg.Method(t, "bool IsCurrentSEQ(const int) const", asMETHOD(O, IsCurrentSEQ));
  reg.Method(t, "bool IsCurrentRelativeSEQ(const int) const", asMETHOD(O, IsCurrentRelativeSEQ));
  reg.Method(t, "int16& ProximityRange(void)", asMETHOD(O, ProximityRange));
  reg.Method(t, "void Shockwave(const int, const int, const int)", asMETHOD(O, Shockwave));
}

// The skarnAI type must be known to the engine before this runs, as must skarnObject, which
// several declarations name. Most entries bind member functions directly; the three wrappers exist
// to unpack a string or to check a handle.
void RegisterAIMethods(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnAI";
  using A = qenSkarnAI;
  reg.ObjFirstMethod(t, "void SetNewState(const qStr&in)", asFUNCTION(AISetNewState));
  reg.Method(t, "void ChooseDirection(const float)", asMETHOD(A, ChooseDirection));
  reg.Method(t, "void FindTarget(void)", asMETHOD(A, FindTarget));
  reg.Method(t, "void MoveForward(void)", asMETHOD(A, MoveForward));
  reg.Method(t, "void MoveTurn(void)", asMETHOD(A, MoveTurn));
  reg.Method(t, "void MoveDodge(void)", asMETHOD(A, MoveDodge));
  reg.ObjFirstMethod(t, "void SetTarget(skarnObject@)", asFUNCTION(AISetTarget));
  reg.Method(t, "void SetTargetPos(const qVec3&in)", asMETHOD(A, SetTargetPos));
  // Here two arguments are required and the third defaults to 1, whereas PlaySFX on skarnObject
  // needs just one and defaults the others to 0. Calls cannot be moved from one type to the other
  // unchanged.
  reg.Method(t, "void PlaySFX(const int, const int, const int = 1)", asMETHOD(A, PlaySFX));
  reg.Method(t, "qVec3 GetTargetOrigin(void) const", asMETHOD(A, GetTargetOrigin));
  // One native function backs both declarations. The const-ness exists on the script side only: a
  // const skarnAI yields a const owner handle, a non-const one a handle that allows changes.
  reg.Method(t, "skarnObject@ Owner(void)", asMETHOD(A, Owner));
  reg.Method(t, "const skarnObject@ Owner(void) const", asMETHOD(A, Owner));
  reg.Method(t, "skarnObject@ GetTarget(void)", asMETHOD(A, GetTarget));
  reg.Method(t, "bool ThinkActive(void) const", asMETHOD(A, ThinkActive));
  reg.Method(t, "const bool HasTarget(void) const", asMETHOD(A, HasTarget));
  reg.Method(t, "const int FrontSpeed(void) const", asMETHOD(A, FrontSpeed));
  reg.Method(t, "const int SideSpeed(void) const", asMETHOD(A, SideSpeed));
  reg.Method(t, "const int BackSpeed(void) const", asMETHOD(A, BackSpeed));
  reg.Method(t, "const int TurnSpeed(void) const", asMETHOD(A, TurnSpeed));
  reg.Method(t, "const int SeeDist(void) const", asMETHOD(A, SeeDist));
  reg.Method(t, "const int HearDist(void) const", asMETHOD(A, HearDist));
  reg.Method(t, "const int Periphery(void) const", asMETHOD(A, Periphery));
  reg.Method(t, "const int AimSlope(void) const", asMETHOD(A, AimSlope));
  reg.Method(t, "const int BurnThreshold(void) const", asMETHOD(A, BurnThreshold));
  reg.Method(t, "void ClearTarget(void)", asMETHOD(A, ClearTarget));
  reg.Method(t, "const float GetLookAtYaw(const qVec3&in)", asMETHOD(A, GetLookAtYaw));
  reg.Method(t, "const float GetLOSAngle(const qVec3&in)", asMETHOD(A, GetLOSAngle));
  reg.Method(t, "void SetAimSlope(const qVec3&in, const int)", asMETHOD(A, SetAimSlope));
  reg.Method(t, "bool ProcessTurn(void)", asMETHOD(A, ProcessTurn));
  reg.Method(t, "void GetMoveDirection(float&out, float&out)", asMETHOD(A, GetMoveDirection));
  reg.Method(t, "void SetMoveDirection(const float, const float)", asMETHOD(A, SetMoveDirection));
  reg.ObjFirstMethod(t, "bool IsStateSet(const qStr&in) const", asFUNCTION(AIIsStateSet));
  reg.Method(t, "void Activate(void)", asMETHOD(A, Activate));
}

// Fields reach scripts in three ways: FieldValue for read-only copies, Field for references the
// script may write, and FieldAddress for embedded records given out as handles. Changing the
// native type of such a field means changing the declaration too, for instance int16 for the m_w
// fields, or the script would read or write the wrong width.
void RegisterPlayerMethods(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnPlayer";
  using P = qenSkarnPlayer;
  reg.Method(t, "void ConsumeAmmo(const int)", asMETHOD(P, ConsumeAmmo));
  reg.Method(t, "const int GetAmmo(const int) const", asMETHOD(P, GetAmmo));
  reg.Method(t, "const bool CheckAmmo(const int)", asMETHOD(P, CheckAmmo));
  reg.Method(t, "const bool HasAmmo(const int) const", asMETHOD(P, HasAmmo));
  reg.Method(t, "bool GiveAmmo(const int, const int)", asMETHOD(P, GiveAmmo));
  reg.Method(t, "const bool HasWeapon(const int) const", asMETHOD(P, HasWeapon));
  reg.Method(t, "void ChangeWeapon(const int16) const", asMETHOD(P, ChangeWeapon));
  reg.ObjFirstMethod(t, "const uint16 Buttons(void) const", asFUNCTION(PlayerButtons));
  reg.ObjFirstMethod(t, "const uint ButtonHeldTime(const int) const", asFUNCTION(PlayerButtonHeldTime));
  // The current and pending weapon are copies, so a script cannot switch weapons by assigning to
  // them; it calls ChangeWeapon instead.
  reg.ObjFirstMethod(t, "const int16 CurrentWeapon(void) const",
                     asFUNCTION((FieldValue<&P::m_wCurrentWeapon, P>)));
  reg.ObjFirstMethod(t, "const int16 PendingWeapon(void) const",
                     asFUNCTION((FieldValue<&P::m_wPendingWeapon, P>)));
  reg.ObjFirstMethod(t, "float &WeaponHeight(void)", asFUNCTION((Field<&P::m_fWeaponHeight, P>)));
  reg.ObjFirstMethod(t, "float &ViewHeight(void)", asFUNCTION((Field<&P::m_fViewHeight, P>)));
  reg.ObjFirstMethod(t, "float &AimHeight(void)", asFUNCTION((Field<&P::m_fAimHeight, P>)));
  reg.Method(t, "const int16 CheckPowerup(const int)", asMETHOD(P, CheckPowerup));
  reg.Method(t, "void RemovePowerupTime(const int, const int)", asMETHOD(P, RemovePowerupTime));
  reg.Method(t, "bool PortablePowerupIsActive(const int) const", asMETHOD(P, PortablePowerupIsActive));
  reg.ObjFirstMethod(t, "qVec3 &RecoilVector(void)", asFUNCTION((Field<&P::m_vRecoil, P>)));
  reg.Method(t, "bool GivePowerup(const int, const int)", asMETHOD(P, GivePowerup));
  reg.ObjFirstMethod(t, "int16& DamageFlash(void)", asFUNCTION((Field<&P::m_wDamageFlash, P>)));
  reg.ObjFirstMethod(t, "int16& PickupFlash(void)", asFUNCTION((Field<&P::m_wPickupFlash, P>)));
  reg.ObjFirstMethod(t, "int16& SubtractFlash(void)", asFUNCTION((Field<&P::m_wSubtractFlash, P>)));
  reg.ObjFirstMethod(t, "int16& ExtraVisibility(void)", asFUNCTION((Field<&P::m_wExtraVisibility, P>)));
  reg.ObjFirstMethod(t, "qVec3& AimVector(void)", asFUNCTION((Field<&P::m_vAimVector, P>)));
  reg.ObjFirstMethod(t, "qVec3& ViewOffset(void)", asFUNCTION((Field<&P::m_vViewOffset, P>)));
  reg.ObjFirstMethod(t, "const int PlayerNumber(void) const", asFUNCTION((FieldValue<&P::m_nPlayerNum, P>)));
  reg.ObjFirstMethod(t, "const int Team(void) const", asFUNCTION((FieldValue<&P::m_nTeam, P>)));
  reg.ObjFirstMethod(t, "const int GetAimTarget(void) const", asFUNCTION((FieldValue<&P::m_nAimTarget, P>)));
  // The viewBob type has to be registered before this declaration is parsed, which is why
  // RegisterPlayersAndWeapons sets up that type first. The handle points into the player record,
  // so writes to its phase, width or height take effect there at once.
  reg.ObjFirstMethod(t, "viewBob@ MoveBob(void)", asFUNCTION((FieldAddress<&P::m_moveBob, P>)));
  reg.ObjFirstMethod(t, "viewBob@ SwayBob(void)", asFUNCTION((FieldAddress<&P::m_swayBob, P>)));
  reg.Method(t, "bool IsSubmerged(void) const", asMETHOD(P, IsSubmerged));
  reg.Method(t, "void UsePowerup(const int)", asMETHOD(P, UsePowerup));
  reg.Method(t, "void CyclePrevWeapon(void)", asMETHOD(P, CyclePrevWeapon));
  reg.Method(t, "void CycleNextWeapon(void)", asMETHOD(P, CycleNextWeapon));
  reg.Method(t, "void FallbackWeapon(void)", asMETHOD(P, FallbackWeapon));
  reg.ObjFirstMethod(t, "int& AirTime(void)", asFUNCTION((Field<&P::m_nAirTime, P>)));
  reg.ObjFirstMethod(t, "float &QuakeMagnitude(void)", asFUNCTION((Field<&P::m_fQuakeMagnitude, P>)));
  reg.ObjFirstMethod(t, "uint8& OverridePalette(void)", asFUNCTION((Field<&P::m_overridePalette, P>)));
  // This parameter list is shared by the normal and the front method, so the two cannot drift
  // apart. The last two numbers default to 0.999, which lets a script stop after the flags, its
  // tenth argument.
  const char* picnum =
      "(const int, const float, const float, const float, const float, const int8, const int, const float, "
      "const "
      "int, const uint8, const float = 0.999f, const float = 0.999f)";
  const char* qav = "(const int, const float, const float, const int8, const int, bool)";
  // Each declaration is the method name joined to its parameter list. The strings are named
  // locals, so the pointers from c_str() stay valid until the registration calls below have used
  // them.
  const qenStr addPicnum = qenStr("void AddUserHudPicnum") + picnum;
  const qenStr addQAV = qenStr("void AddUserHudQAV") + qav;
  const qenStr addFrontPicnum = qenStr("void AddFrontUserHudPicnum") + picnum;
  const qenStr addFrontQAV = qenStr("void AddFrontUserHudQAV") + qav;
  reg.ObjFirstMethod(t, addPicnum.c_str(), asFUNCTION(PlayerAddHudPicnum<false>));
  reg.ObjFirstMethod(t, addQAV.c_str(), asFUNCTION(PlayerAddHudQAV<false>));
  reg.ObjFirstMethod(t, "void RemoveUserHudObject(const int)", asFUNCTION(PlayerRemoveHudObject<false>));
  reg.ObjFirstMethod(t, "bool UserHudObjectExists(const int) const",
                     asFUNCTION(PlayerHudObjectExists<false>));
  reg.ObjFirstMethod(t, addFrontPicnum.c_str(), asFUNCTION(PlayerAddHudPicnum<true>));
  reg.ObjFirstMethod(t, addFrontQAV.c_str(), asFUNCTION(PlayerAddHudQAV<true>));
  reg.ObjFirstMethod(t, "void RemoveFrontUserHudObject(const int)", asFUNCTION(PlayerRemoveHudObject<true>));
  reg.ObjFirstMethod(t, "bool FrontUserHudObjectExists(const int) const",
                     asFUNCTION(PlayerHudObjectExists<true>));
  // Object and ObjectOwner return the same pointer. Object can be called on a const player and
  // gives a const handle; ObjectOwner needs a non-const player and gives a handle through which
  // the object can be changed.
  reg.ObjFirstMethod(t, "const skarnObject@ Object() const", asFUNCTION((FieldValue<&P::m_pObject, P>)));
  reg.ObjFirstMethod(t, "skarnObject@ ObjectOwner()", asFUNCTION((FieldValue<&P::m_pObject, P>)));
  reg.ObjFirstMethod(t, "const int32 FraggerID(void) const",
                     asFUNCTION((FieldValue<&P::m_nFraggerSprite, P>)));
  // The flag defaults to false, so a script that passes just the text sends `levelMessage` as
  // false. KillMessage follows the same pattern.
  reg.ObjFirstMethod(t, "void AddMessage(const qStr&in, const bool = false)", asFUNCTION(PlayerAddMessage));
  reg.ObjFirstMethod(t, "void KillMessage(const qStr&in, const bool = false)", asFUNCTION(PlayerKillMessage));
  reg.ObjFirstMethod(t, "void ToggleBeastVision(const bool)", asFUNCTION(PlayerToggleBeastVision));
  reg.ObjFirstMethod(t, "int8& MuzzleFlashTime(void)", asFUNCTION((Field<&P::m_muzzleFlashTime, P>)));
  reg.ObjFirstMethod(t, "const bool IsActuallyRunning() const", asFUNCTION(PlayerIsActuallyRunning));
  reg.Method(t, "void RemoveWeapon(const int)", asMETHOD(P, RemoveWeapon));
}

}  // namespace

// Order matters here, since the engine resolves type names as each declaration is registered.
// clipInfo comes first because the object methods ClipInfo and HitScan name it, while skarnObject,
// skarnAI and qVec3 must already exist when this is called.
void qenSkarnScript::RegisterObjectsAndActors(qenSkarnScriptRegistrar& reg) {
  // The script constants take their values from the native ones, so a changed native value reaches
  // scripts without an edit here.
  reg.EnumValues("EnumClipResult", {{"CRF_NOCOLLISION", CRF_NOCOLLISION},
                                    {"CRF_FLOOR", CRF_FLOOR},
                                    {"CRF_CEILING", CRF_CEILING},
                                    {"CRF_WALL", CRF_WALL},
                                    {"CRF_OBJECT", CRF_OBJECT}});
  const char* c = "clipInfo";
  // The script reserves exactly the native size. ClipInfoConstruct and ObjectHitScan copy
  // sizeof(clipInfo) bytes into that storage, so the size registered here must remain the native
  // one.
  reg.ValueType(c, sizeof(clipInfo));
  reg.Constructor(c, "void f()", asFUNCTION(ClipInfoConstruct));
  // The properties are read and written in place inside the script's own copy of the record.
  // Changing them does not touch the clip result kept by the object the copy came from.
  SKARN_PROPERTY(reg, c, clipInfo, "skarnObject @pContactObject", pContactObject);
  SKARN_PROPERTY(reg, c, clipInfo, "skarnObject @pSteppedObject", pSteppedObject);
  SKARN_PROPERTY(reg, c, clipInfo, "skarnObject @pUndersideObject", pUndersideObject);
  SKARN_PROPERTY(reg, c, clipInfo, "int contactSector", contactSector);
  SKARN_PROPERTY(reg, c, clipInfo, "int contactWall", contactWall);
  SKARN_PROPERTY(reg, c, clipInfo, "qVec3 vInterceptVector", vInterceptVector);
  SKARN_PROPERTY(reg, c, clipInfo, "qVec3 vContactNormal", vContactNormal);
  SKARN_PROPERTY(reg, c, clipInfo, "float fraction", fraction);
  SKARN_PROPERTY(reg, c, clipInfo, "uint clipResult", clipResult);
  SKARN_PROPERTY(reg, c, clipInfo, "bool bContactWallPoint", bContactWallPoint);
  RegisterObjectMethods(reg);
  RegisterAIMethods(reg);
}

// Call this after RegisterObjectsAndActors' types are known: player methods return skarnObject
// handles, and a method is added to skarnObject below. Within the function, viewBob and
// skarnPlayer are registered before the methods that name them.
void qenSkarnScript::RegisterPlayersAndWeapons(qenSkarnScriptRegistrar& reg) {
  const char* bob = "viewBob";
  // A handle type, not a value type: scripts get at a viewBob through MoveBob and SwayBob, which
  // point into a player.
  reg.HandleType(bob);
  SKARN_PROPERTY(reg, bob, viewBob_s, "float phase", phase);
  SKARN_PROPERTY(reg, bob, viewBob_s, "float width", width);
  SKARN_PROPERTY(reg, bob, viewBob_s, "float height", height);
  // NUMTEAMTYPES is the count and not a team: valid teams are 0 and 1, so a script loop runs while
  // the team is below 2.
  reg.EnumValues("EnumTeamType", {{"TEAM_BLUE", 0}, {"TEAM_RED", 1}, {"NUMTEAMTYPES", 2}});
  reg.HandleType("skarnPlayer");
  RegisterPlayerMethods(reg);
  // PlayerObj belongs to skarnObject but is added here, because its declaration names skarnPlayer,
  // a type that does not exist yet when RegisterObjectMethods runs. It yields null for an object
  // that is not a player's, so scripts have to test the handle.
  reg.ObjFirstMethod("skarnObject", "skarnPlayer@ PlayerObj()", asFUNCTION(ObjectPlayer));
  // The weapon type, its methods, the weapon interface, the weapon's script object type
  // and the player's GetWeaponObject: the weapons' own registration.
  RegisterWeaponScriptAPI(reg.Engine());
}
