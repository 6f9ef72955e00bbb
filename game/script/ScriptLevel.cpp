// Level records in scripts: sectors with their planes, walls, sprites and their extra
// records as handle types over the live arrays, their methods, the flag enumerations and
// the accessors of namespace SkarnGame.
//
// Scripts come from packages and add-ons and may write any value into a record, index
// fields included. Every method that follows an index field checks it first and ends the
// script with an exception naming method and field; accessors do the same for their index.

#include <cstdint>
#include <limits>

#include "game/level/Level.h"
#include "game/script/ScriptChecks.h"
#include "game/script/ScriptRegistrar.h"
#include "game/script/ScriptingLoader.h"
#include "game/world/SectorSprites.h"

using namespace AngelScript;
using qenSkarnScript::RaiseException;

namespace {

// One more than 32767, the largest signed 16-bit value, so SpritePicnumValid can prove at compile
// time that no picnum is too high. Apart from that proof it only supplies the tile count in the
// exception text.
inline constexpr int32_t kMaxTiles = 32768;

// The length is read again on each call instead of being cached, so the limits used by the checks
// follow the arrays of the level that is loaded now.
uint32_t SectorCount() { return qenSkarnLevel::g_nSectors.Length(); }
uint32_t WallCount() { return qenSkarnLevel::g_nWalls.Length(); }

// value in [low, count), else an exception "method: field value outside the level's count what".
bool FieldInRange(const char* method, const char* field, int32_t value, int32_t low, uint32_t count,
                  const char* what) {
  // low is inclusive and count exclusive. The value < 0 test lets a permitted -1 through before
  // the cast, which would otherwise turn it into 4294967295 and fail it. With low -1 and count
  // 100, the values -1 and 99 pass while -2 and 100 raise. With low 0 and count 0 nothing passes.
  if (value >= low && (value < 0 || static_cast<uint32_t>(value) < count)) {
    return true;
  }
  // A wallptr of 120 in a level of 100 walls reads "sector::Inside: wallptr 120 outside the
  // level's 100 walls". The call comes back here, so this function and its callers still have to
  // return a defined value afterwards.
  RaiseException("%s: %s %d outside the level's %u %s", method, field, value, count, what);
  return false;
}

// The walls a sector's wallptr and wallnum name, and each one's point2.
bool SectorWallsValid(const sector_s* s, const char* method) {
  // wallptr must pass before the sum below, because a negative one cast to unsigned would become a
  // huge number. A sector without walls still needs a wallptr that names an existing wall, so in a
  // level with no walls this check always fails.
  if (!FieldInRange(method, "wallptr", s->wallptr, 0, WallCount(), "walls")) {
    return false;
  }
  // The sum is the index one past the sector's last wall, so it may equal the wall count. With 100
  // walls and wallptr 90, a wallnum of 10 gives 100 and passes, while 11 gives 101 and raises.
  // Both operands are non-negative here, so the unsigned sum cannot wrap.
  if (s->wallnum < 0 || static_cast<uint32_t>(s->wallptr) + static_cast<uint32_t>(s->wallnum) > WallCount()) {
    RaiseException("%s: wallnum %d outside the level's %u walls", method, s->wallnum, WallCount());
    return false;
  }
  // The range is known to lie inside the array, so the indexing needs no further test. Each point2
  // is tested because it may name a wall outside the sector's own run. The loop stops at the first
  // bad one, so a call raises one exception at most, and its cost grows with wallnum.
  for (int i = 0; i < s->wallnum; i++) {
    const wall_s& w = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(s->wallptr + i)];
    if (!FieldInRange(method, "point2", w.point2, 0, WallCount(), "walls")) {
      return false;
    }
  }
  return true;
}

// ---- sector

bool SectorInside(const sector_s* s, float x, float y) {
  // The && keeps the native Inside from running on bad indices, and the script call then yields
  // false along with the exception. The wrappers below follow the same pattern with 0, null or a
  // spare object as the result.
  return SectorWallsValid(s, "sector::Inside") && s->Inside(x, y);
}
bool SectorCheckLink(const sector_s* s, qenVec3& p, int& sector, int& markerType) {
  return CheckSectorLink(*s, p, sector, markerType);
}
float SectorFloorZ(sector_s* s, const qenVec3& p) {
  // The whole wall run is validated on each height query, not only the first wall. A script that
  // asks for many heights in a loop therefore pays for a pass over the sector's walls every time.
  return SectorWallsValid(s, "sector::GetZOfFloorPlane") ? s->GetZOfFloorPlane(p) : 0.0f;
}
float SectorCeilingZ(sector_s* s, const qenVec3& p) {
  return SectorWallsValid(s, "sector::GetZOfCeilingPlane") ? s->GetZOfCeilingPlane(p) : 0.0f;
}
// After an exception the script reads nothing; the reference must still be valid memory.
qenPlane s_noPlane;
// A reference cannot be null, so the failing branch needs a real object to bind to.
// SectorCeilingPlane shares the same one, which means its contents carry no meaning and must not
// be relied on.
qenPlane& SectorFloorPlane(sector_s* s) {
  return SectorWallsValid(s, "sector::FloorPlane") ? s->FloorPlane() : s_noPlane;
}
qenPlane& SectorCeilingPlane(sector_s* s) {
  return SectorWallsValid(s, "sector::CeilingPlane") ? s->CeilingPlane() : s_noPlane;
}
xsector_s* SectorGetXSector(const sector_s* s) {
  // An extra of 0 or below means that the sector has no extra record. That is an ordinary answer
  // for a script to test for, so it gives null without an exception. Only an extra at or beyond
  // the array's length raises.
  if (s->extra < 1) {
    return nullptr;
  }
  const uint32_t count = qenSkarnLevel::g_nXSectors.Length();
  // With 5 xsectors, extra 1 to 4 reach the native lookup and 5 raises. The low bound of 1 repeats
  // what the early return already ensured, so the upper bound is what decides here.
  return FieldInRange("sector::GetXSector", "extra", s->extra, 1, count, "xsectors") ? s->GetXSector() : nullptr;
}
qenVec3 SectorFloorReflect(const sector_s* s, const qenVec3& velocity, int elasticity, int& remainder) {
  // The result and remainder get their zeros before the check, so both are defined when the walls
  // are invalid and the native call is skipped. Move these lines below the check and the script's
  // out argument could receive an indeterminate value.
  qenVec3 out(0.0f, 0.0f, 0.0f);
  remainder = 0;
  if (SectorWallsValid(s, "sector::FloorReflectVector")) {
    s->FloorReflectVector(out, velocity, elasticity, remainder);
  }
  return out;
}

// ---- wall

bool WallPoint2Valid(const wall_s* w, const char* method) {
  // 0 is the lowest value allowed, unlike nextwall and nextsector, where -1 passes: a wall without
  // a valid point2 has no second end to work with. Only this wall's own link is tested, so a
  // method that walks further needs checks of its own.
  return FieldInRange(method, "point2", w->point2, 0, WallCount(), "walls");
}
xwall_s* WallGetXWall(const wall_s* w) {
  // The same rule as for sectors: 0 and negative values give null quietly, and index 0 is never
  // reached through a wall. Sprites differ, since an extra of 0 is a usable index there.
  if (w->extra < 1) {
    return nullptr;
  }
  return FieldInRange("wall::GetXWall", "extra", w->extra, 1, qenSkarnLevel::g_nXWalls.Length(), "xwalls")
             ? w->GetXWall()
             : nullptr;
}
bool WallCanHaveDecals(const wall_s* w) {
  // A nextsector of -1 is accepted and passed on, so a wall with no sector behind it is left for
  // the native method to judge. Values below -1, or at or above the sector count, raise and give
  // false.
  return FieldInRange("wall::CanHaveDecals", "nextsector", w->nextsector, -1, SectorCount(), "sectors") &&
         w->CanHaveDecals();
}
// An angle of 0 is also a legitimate result, so the value alone does not reveal a failure; the
// exception does.
int32_t WallGetAngle(const wall_s* w) { return WallPoint2Valid(w, "wall::GetAngle") ? w->GetAngle() : 0; }
void WallGetNormal(const wall_s* w, int32_t& nx, int32_t& ny) {
  // Both outputs are cleared first so that they hold zeros if point2 is rejected. The native
  // method overwrites them only after the check has passed.
  nx = ny = 0;
  if (WallPoint2Valid(w, "wall::GetNormal")) {
    w->GetNormal(nx, ny);
  }
}
wall_s* WallLastWall(const wall_s* w) {
  return WallPoint2Valid(w, "wall::LastWall") ? w->LastWall() : nullptr;
}
void WallMoveWallPoint(wall_s* w, int32_t x, int32_t y) {
  const char* m = "wall::MoveWallPoint";
  // This wall's three links are tested first, which is cheap and reports the caller's own bad
  // field before any other wall's. -1 is accepted for nextwall and prevPoint but not for point2.
  if (WallPoint2Valid(w, m) && FieldInRange(m, "nextwall", w->nextwall, -1, WallCount(), "walls") &&
      FieldInRange(m, "prevPoint", w->prevPoint, -1, WallCount(), "walls")) {
    // The walk follows the neighbours' links too.
    for (uint32_t i = 0; i < WallCount(); i++) {
      // The set of walls reached depends on the links themselves, so every wall in the level is
      // checked and not just the near ones. A single bad link anywhere stops the move, even if
      // that wall is far from this one. The cost grows with the level's wall count on each call.
      const wall_s& other = qenSkarnLevel::g_nWalls[i];
      if (!FieldInRange(m, "point2", other.point2, 0, WallCount(), "walls") ||
          !FieldInRange(m, "nextwall", other.nextwall, -1, WallCount(), "walls")) {
        return;
      }
    }
    // Reached only after the full pass, so a rejected call leaves all walls where they were.
    // Checking during the move instead could end the script with some points moved and others not.
    w->MoveWallPoint(x, y);
  }
}
bool WallRadiusInRange(wall_s* w, float x, float y, float radius) {
  return WallPoint2Valid(w, "wall::RadiusInRange") && w->RadiusInRange(x, y, radius);
}

// ---- sprite

using qenSkarnScript::SpriteExtraValid;
using qenSkarnScript::SpritePicnumValid;
// These are the values stored in the sprite before the operation, which a script may have
// overwritten through the sectnum and statnum properties. Both accept -1. The upper ends are
// exclusive, so a statnum equal to MAX_STATUS_LISTS raises. The sector test comes first, and the
// && means at most one of the two raises.
bool SpriteListsValid(const sprite_s* s, const char* method) {
  return FieldInRange(method, "sectnum", s->sectnum, -1, SectorCount(), "sectors") &&
         FieldInRange(method, "statnum", s->statnum, -1, MAX_STATUS_LISTS, "status lists");
}
xsprite_s* SpriteGetXSprite(const sprite_s* s) {
  // SpriteExtraValid accepts negative values, so the >= 0 test is what turns a sprite without an
  // extra record into null. Because it comes first, such a sprite raises nothing. An extra of 0
  // goes on to the lookup, provided the array is not empty.
  return s->extra >= 0 && SpriteExtraValid(s, "sprite::GetXSprite") ? s->GetXSprite() : nullptr;
}
void SpriteGetExtents(const sprite_s* s, float& top, float& bottom) {
  // The outputs are zeroed ahead of the picnum check so the script receives defined numbers either
  // way. The three size methods that follow rely on the same order, and a new one with out
  // parameters should keep it.
  top = bottom = 0.0f;
  if (SpritePicnumValid(s, "sprite::GetExtents")) {
    s->GetExtents(top, bottom);
  }
}
void SpriteGetExtentsEX(const sprite_s* s, float& top, float& bottom) {
  top = bottom = 0.0f;
  if (SpritePicnumValid(s, "sprite::GetExtentsEX")) {
    s->GetExtentsEX(top, bottom);
  }
}
void SpriteGetDimentions(const sprite_s* s, int& width, int& height) {
  width = height = 0;
  if (SpritePicnumValid(s, "sprite::GetDimentions")) {
    s->GetDimentions(width, height);
  }
}
// angle is passed through as given; only picnum is checked. All four outputs share the zero
// default, so a script that handles the results as a group never sees a mixture of set and unset
// values.
void SpriteGetWidthExtent(const sprite_s* s, float angle, float& o1, float& o2, float& o3, float& o4) {
  o1 = o2 = o3 = o4 = 0.0f;
  if (SpritePicnumValid(s, "sprite::GetWidthExtent")) {
    s->GetWidthExtent(angle, o1, o2, o3, o4);
  }
}
void SpriteChangeSector(sprite_s* s, int sector) {
  // The check has to precede the native call, because that call replaces the stored values which
  // are being checked. The same holds for ChangeStat and Delete.
  if (SpriteListsValid(s, "sprite::ChangeSector")) {
    s->ChangeSector(sector);
  }
}
void SpriteChangeStat(sprite_s* s, int16_t status) {
  if (SpriteListsValid(s, "sprite::ChangeStat")) {
    s->ChangeStat(status);
  }
}
void SpriteDelete(sprite_s* s) {
  // Deleting needs the list fields and the extra index to be good, and both are confirmed before
  // anything is removed. If either fails, the sprite stays as it was. A negative extra is fine
  // here, so sprites without an extra record can be deleted.
  if (SpriteListsValid(s, "sprite::Delete") && SpriteExtraValid(s, "sprite::Delete")) {
    s->Delete();
  }
}
bool SpriteValidGameMode(const sprite_s* s) {
  // A sprite with a negative extra passes the check and the native method decides the answer. An
  // extra beyond the array gives false with an exception.
  return SpriteExtraValid(s, "sprite::ValidGameMode") && s->ValidGameMode();
}

// ---- accessors

template <class T>
T* Element(qenArray<T>& array, int n, const char* function, const char* what) {
  // One comparison covers both ends: -1 becomes 4294967295 as unsigned and fails against the
  // length just as a too large index does. The original signed n goes into the message, so the
  // script author sees -1 and not the converted number.
  if (static_cast<uint32_t>(n) >= array.Length()) {
    RaiseException("SkarnGame::%s: index %d outside the level's %u %s", function, n, array.Length(), what);
    return nullptr;
  }
  // This is the address of the live element and not a copy, so what a script writes through the
  // handle changes the level itself.
  return &array[static_cast<uint32_t>(n)];
}
template <class T>
T* Held(qenArray<T*>& array, int n, const char* function, const char* what) {
  // These arrays store pointers, so Element yields the address of a slot, not of a record. It is
  // null only when the index was out of range, and must be tested before it is followed.
  T** held = Element(array, n, function, what);
  // A slot inside the range may itself hold null. That comes back as a null handle without an
  // exception, so scripts that loop over such an array have to test each result.
  return held != nullptr ? *held : nullptr;
}

// Sectors, walls and their extra records are stored by value and go through Element. Sprites and
// xsprites are stored as pointers and go through Held, so picking the wrong helper for an array
// does not compile.
sector_s* GetSector(int n) { return Element(qenSkarnLevel::g_nSectors, n, "GetSector", "sectors"); }
wall_s* GetWall(int n) { return Element(qenSkarnLevel::g_nWalls, n, "GetWall", "walls"); }
sprite_s* GetSprite(int n) { return Held(qenSkarnLevel::g_nSprites, n, "GetSprite", "sprites"); }
// Index 0 is accepted here, although sector::GetXSector treats an extra of 0 as no record. The two
// agree from 1 upwards; GetXWall and wall::GetXWall differ in the same way.
xsector_s* GetXSector(int n) { return Element(qenSkarnLevel::g_nXSectors, n, "GetXSector", "xsectors"); }
xwall_s* GetXWall(int n) { return Element(qenSkarnLevel::g_nXWalls, n, "GetXWall", "xwalls"); }
xsprite_s* GetXSprite(int n) { return Held(qenSkarnLevel::g_nXSprites, n, "GetXSprite", "xsprites"); }

// ---- registration

using plane_t = sector_s::planeInfo_s;
using busyStep_t = xsector_s::busyStep_s;
using lighting_t = decltype(xsector_s::lighting);
using motionFx_t = decltype(xsector_s::motionFx);
using contMotion_t = decltype(xsector_s::contMotion);

// The fields are named once and resolved in each record type X, so xsector, xwall and xsprite may
// lay them out differently. A field listed here must exist in all three, and one that only some
// have belongs in the individual functions. t is the script type name, which must be declared
// before this runs.
template <class X>
void RegisterCommonPart(qenSkarnScriptRegistrar& reg, const char* t) {
  SKARN_PROPERTY(reg, t, X, "int16 index", index);
  SKARN_PROPERTY(reg, t, X, "bool bState", bState);
  SKARN_PROPERTY(reg, t, X, "int32 busy", busy);
  SKARN_PROPERTY(reg, t, X, "int16 rxID", rxID);
  SKARN_PROPERTY(reg, t, X, "int16 txID", txID);
  SKARN_PROPERTY(reg, t, X, "uint8 cmd", cmd);
  SKARN_PROPERTY(reg, t, X, "bool bTriggerOn", bTriggerOn);
  SKARN_PROPERTY(reg, t, X, "bool bTriggerOff", bTriggerOff);
  SKARN_PROPERTY(reg, t, X, "bool bInterruptable", bInterruptable);
  SKARN_PROPERTY(reg, t, X, "bool bDecoupled", bDecoupled);
  SKARN_PROPERTY(reg, t, X, "bool b1Shot", b1Shot);
  SKARN_PROPERTY(reg, t, X, "bool bIsTriggered", bIsTriggered);
  SKARN_PROPERTY(reg, t, X, "bool bLocked", bLocked);
  SKARN_PROPERTY(reg, t, X, "bool bDudeLockout", bDudeLockout);
  SKARN_PROPERTY(reg, t, X, "int16 busyTime", busyTime);
  SKARN_PROPERTY(reg, t, X, "int16 waitTime", waitTime);
  SKARN_PROPERTY(reg, t, X, "uint8 key", key);
  SKARN_PROPERTY(reg, t, X, "uint16 data1", data1);
  SKARN_PROPERTY(reg, t, X, "uint16 data2", data2);
  SKARN_PROPERTY(reg, t, X, "uint16 data3", data3);
  SKARN_PROPERTY(reg, t, X, "uint16 data4", data4);
}

void RegisterPlane(qenSkarnScriptRegistrar& reg) {
  const char* t = "sectorPlane";
  // The type has to be declared before its properties can be attached to it. This function
  // declares its own name, whereas those for sectors, walls and sprites leave that to
  // RegisterLevelRecords, because their signatures refer to each other.
  reg.HandleType(t);
  SKARN_PROPERTY(reg, t, plane_t, "int32 z", z);
  SKARN_PROPERTY(reg, t, plane_t, "uint16 cstat", cstat);
  SKARN_PROPERTY(reg, t, plane_t, "int16 picnum", picnum);
  SKARN_PROPERTY(reg, t, plane_t, "int32 slope", slope);
  SKARN_PROPERTY(reg, t, plane_t, "int8 shade", shade);
  SKARN_PROPERTY(reg, t, plane_t, "uint8 pal", pal);
  SKARN_PROPERTY(reg, t, plane_t, "uint8 xpanning", xpanning);
  SKARN_PROPERTY(reg, t, plane_t, "uint8 ypanning", ypanning);
  SKARN_PROPERTY(reg, t, plane_t, "int32 baseZ", baseZ);
  SKARN_PROPERTY(reg, t, plane_t, "int8 baseShade", baseShade);
  SKARN_PROPERTY(reg, t, plane_t, "float fVelocity", fVelocity);
}

// Expects sector, xsector and sectorPlane to be declared already, along with the qVec3 and qPlane
// types that the signatures use. AngelScript parses each declaration when it is registered, so an
// unknown type name fails at that moment.
void RegisterSector(qenSkarnScriptRegistrar& reg) {
  const char* t = "sector";
  SKARN_PROPERTY(reg, t, sector_s, "int16 wallptr", wallptr);
  SKARN_PROPERTY(reg, t, sector_s, "int16 wallnum", wallnum);
  // Both planes are exposed as parts of the sector and not as handles, so a script writes
  // sector.floor.z and changes the live record. They share the one sectorPlane type.
  SKARN_PROPERTY(reg, t, sector_s, "sectorPlane ceiling", ceiling);
  SKARN_PROPERTY(reg, t, sector_s, "sectorPlane floor", floor);
  SKARN_PROPERTY(reg, t, sector_s, "int8 visibility", visibility);
  SKARN_PROPERTY(reg, t, sector_s, "int8 filler", filler);
  SKARN_PROPERTY(reg, t, sector_s, "int16 type", type);
  SKARN_PROPERTY(reg, t, sector_s, "int16 hitag", hitag);
  SKARN_PROPERTY(reg, t, sector_s, "int16 extra", extra);
  SKARN_PROPERTY(reg, t, sector_s, "uint32 index", index);
  SKARN_PROPERTY(reg, t, sector_s, "uint8 dirtyFlags", dirtyFlags);
  // ObjFirstMethod binds a free function that takes the record as its first parameter. The script
  // signature leaves that parameter out, and the rest must match the C++ function in order and
  // type, because the asFUNCTION pointer carries no type information for the engine to check
  // against.
  reg.ObjFirstMethod(t, "const bool Inside(const float, const float)", asFUNCTION(SectorInside));
  reg.ObjFirstMethod(t, "const float GetZOfFloorPlane(const qVec3&in)", asFUNCTION(SectorFloorZ));
  reg.ObjFirstMethod(t, "const float GetZOfCeilingPlane(const qVec3&in)", asFUNCTION(SectorCeilingZ));
  reg.Method(t, "const bool HasCeilingLink() const", asMETHOD(sector_s, HasCeilingLink));
  reg.Method(t, "const bool HasFloorLink() const", asMETHOD(sector_s, HasFloorLink));
  reg.Method(t, "sector@ GetLinkedSector() const", asMETHOD(sector_s, GetLinkedSector));
  reg.ObjFirstMethod(t, "qPlane& FloorPlane()", asFUNCTION(SectorFloorPlane));
  reg.ObjFirstMethod(t, "qPlane& CeilingPlane()", asFUNCTION(SectorCeilingPlane));
  reg.ObjFirstMethod(t, "const bool CheckLink(qVec3&in, int&out, int&out)", asFUNCTION(SectorCheckLink));
  reg.ObjFirstMethod(t, "xsector@ GetXSector() const", asFUNCTION(SectorGetXSector));
  // velocity comes in by reference and elasticity by value, while remainder is an out reference
  // that SectorFloorReflect sets on every path. The reflected vector is the return value.
  reg.ObjFirstMethod(t, "qVec3 FloorReflectVector(const qVec3&in, const int, int&out) const",
                     asFUNCTION(SectorFloorReflect));
  // Values come from the C++ enumerators, so renumbering them there carries over to scripts. The
  // quoted names are what scripts compile against, and changing one breaks any script that uses
  // it.
  reg.EnumValues("EnumSectorFlags", {{"SF_NONE", SF_NONE},
                                     {"SF_PARALLAX", SF_PARALLAX},
                                     {"SF_SLOPED", SF_SLOPED},
                                     {"SF_SWAPXY", SF_SWAPXY},
                                     {"SF_EXPAND", SF_EXPAND},
                                     {"SF_FLIPX", SF_FLIPX},
                                     {"SF_FLIPY", SF_FLIPY},
                                     {"SF_FLIPMASK", SF_FLIPMASK},
                                     {"SF_ALIGN", SF_ALIGN},
                                     {"SF_FLOORSHADE", SF_FLOORSHADE}});
  reg.EnumValues("EnumSectorDirtyFlags", {{"SDF_NONE", SDF_NONE},
                                          {"SDF_FLOORPLANE", SDF_FLOORPLANE},
                                          {"SDF_CEILINGPLANE", SDF_CEILINGPLANE},
                                          {"SDF_BOUNDS", SDF_BOUNDS},
                                          {"SDF_MESH", SDF_MESH},
                                          {"SDF_MESH_Z_ONLY", SDF_MESH_Z_ONLY},
                                          {"SDF_MESH_ANY", SDF_MESH_ANY},
                                          {"SDF_ALL_Z_ONLY", SDF_ALL_Z_ONLY},
                                          {"SDF_ALL", SDF_ALL}});
}

void RegisterXSector(qenSkarnScriptRegistrar& reg) {
  // offToOn and onToOff are two script types over the same C++ struct. They are kept apart so that
  // the one field bSend can appear as bSendOn in the first and bSendOff in the second; a field
  // added to the struct has to be registered in both.
  const char* on = "offToOn";
  reg.HandleType(on);
  SKARN_PROPERTY(reg, on, busyStep_t, "bool bSendOn", bSend);
  SKARN_PROPERTY(reg, on, busyStep_t, "bool bWaitTime", bWaitTime);
  SKARN_PROPERTY(reg, on, busyStep_t, "int16 busyTime", busyTime);
  SKARN_PROPERTY(reg, on, busyStep_t, "int16 waitTime", waitTime);
  SKARN_PROPERTY(reg, on, busyStep_t, "int waveType", waveType);
  const char* off = "onToOff";
  reg.HandleType(off);
  SKARN_PROPERTY(reg, off, busyStep_t, "bool bSendOff", bSend);
  SKARN_PROPERTY(reg, off, busyStep_t, "bool bWaitTime", bWaitTime);
  SKARN_PROPERTY(reg, off, busyStep_t, "int16 busyTime", busyTime);
  SKARN_PROPERTY(reg, off, busyStep_t, "int16 waitTime", waitTime);
  SKARN_PROPERTY(reg, off, busyStep_t, "int waveType", waveType);
  const char* l = "lighting";
  reg.HandleType(l);
  // waveType is 8 bits wide here but a full int in the two busy steps above. The declared width
  // must match the C++ field, so the two declarations cannot be made uniform.
  SKARN_PROPERTY(reg, l, lighting_t, "uint8 waveType", waveType);
  SKARN_PROPERTY(reg, l, lighting_t, "int8 amplitude", amplitude);
  SKARN_PROPERTY(reg, l, lighting_t, "uint8 freq", freq);
  SKARN_PROPERTY(reg, l, lighting_t, "uint8 phase", phase);
  SKARN_PROPERTY(reg, l, lighting_t, "uint8 ceilPal", ceilPal);
  SKARN_PROPERTY(reg, l, lighting_t, "uint8 florPal", florPal);
  const char* m = "motionFx";
  reg.HandleType(m);
  SKARN_PROPERTY(reg, m, motionFx_t, "uint16 speed", speed);
  SKARN_PROPERTY(reg, m, motionFx_t, "uint16 angle", angle);
  SKARN_PROPERTY(reg, m, motionFx_t, "uint16 windVel", windVel);
  SKARN_PROPERTY(reg, m, motionFx_t, "uint16 windAngle", windAngle);
  const char* c = "contMotion";
  reg.HandleType(c);
  SKARN_PROPERTY(reg, c, contMotion_t, "uint16 zRange", zRange);
  SKARN_PROPERTY(reg, c, contMotion_t, "uint16 theta", theta);
  SKARN_PROPERTY(reg, c, contMotion_t, "uint16 speed", speed);

  // The nested types above come first because the properties below name them as their types. Only
  // then can the xsector itself be filled in; its own name was declared by the caller.
  const char* t = "xsector";
  RegisterCommonPart<xsector_s>(reg, t);
  SKARN_PROPERTY(reg, t, xsector_s, "bool bDrag", bDrag);
  SKARN_PROPERTY(reg, t, xsector_s, "bool bUnderwater", bUnderwater);
  SKARN_PROPERTY(reg, t, xsector_s, "uint16 triggerFlags", triggerFlags);
  SKARN_PROPERTY(reg, t, xsector_s, "uint16 phaseFlags", phaseFlags);
  SKARN_PROPERTY(reg, t, xsector_s, "uint16 panFlags", panFlags);
  SKARN_PROPERTY(reg, t, xsector_s, "uint16 motionFlags", motionFlags);
  SKARN_PROPERTY(reg, t, xsector_s, "uint8 depth", depth);
  SKARN_PROPERTY(reg, t, xsector_s, "int shade", shade);
  SKARN_PROPERTY(reg, t, xsector_s, "bool bColoredLighting", bColoredLighting);
  SKARN_PROPERTY(reg, t, xsector_s, "bool bCrush", bCrush);
  SKARN_PROPERTY(reg, t, xsector_s, "bool bAlwaysWindy", bAlwaysWindy);
  SKARN_PROPERTY(reg, t, xsector_s, "bool bStoppedOn", bStoppedOn);
  SKARN_PROPERTY(reg, t, xsector_s, "bool bStoppedOff", bStoppedOff);
  SKARN_PROPERTY(reg, t, xsector_s, "int16 marker1", marker1);
  SKARN_PROPERTY(reg, t, xsector_s, "int16 marker2", marker2);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 onCeilingZ", onCeilingZ);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 onFloorZ", onFloorZ);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 offCeilingZ", offCeilingZ);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 offFloorZ", offFloorZ);
  // The first word is the script type and the second the property name, which happen to be the
  // same for these five. Each is stored inside the xsector, so writing to a member changes the
  // live record directly.
  SKARN_PROPERTY(reg, t, xsector_s, "offToOn offToOn", offToOn);
  SKARN_PROPERTY(reg, t, xsector_s, "onToOff onToOff", onToOff);
  SKARN_PROPERTY(reg, t, xsector_s, "lighting lighting", lighting);
  SKARN_PROPERTY(reg, t, xsector_s, "motionFx motionFx", motionFx);
  SKARN_PROPERTY(reg, t, xsector_s, "contMotion contMotion", contMotion);
  SKARN_PROPERTY(reg, t, xsector_s, "uint8 damageType", damageType);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 xFloorPan", xFloorPan);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 yFloorPan", yFloorPan);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 xCeilPan", xCeilPan);
  SKARN_PROPERTY(reg, t, xsector_s, "int32 yCeilPan", yCeilPan);
}

// point2, nextwall, nextsector, prevPoint and extra are plain writable properties with no check at
// the time of writing. This is why the wall methods registered below test the links at the time of
// use.
void RegisterWall(qenSkarnScriptRegistrar& reg) {
  const char* t = "wall";
  SKARN_PROPERTY(reg, t, wall_s, "int32 x", x);
  SKARN_PROPERTY(reg, t, wall_s, "int32 y", y);
  SKARN_PROPERTY(reg, t, wall_s, "int16 point2", point2);
  SKARN_PROPERTY(reg, t, wall_s, "int16 nextwall", nextwall);
  SKARN_PROPERTY(reg, t, wall_s, "int16 nextsector", nextsector);
  SKARN_PROPERTY(reg, t, wall_s, "uint16 cstat", cstat);
  SKARN_PROPERTY(reg, t, wall_s, "int16 picnum", picnum);
  SKARN_PROPERTY(reg, t, wall_s, "int16 overpicnum", overpicnum);
  SKARN_PROPERTY(reg, t, wall_s, "int8 shade", shade);
  SKARN_PROPERTY(reg, t, wall_s, "uint8 pal", pal);
  SKARN_PROPERTY(reg, t, wall_s, "uint8 xrepeat", xrepeat);
  SKARN_PROPERTY(reg, t, wall_s, "uint8 yrepeat", yrepeat);
  SKARN_PROPERTY(reg, t, wall_s, "uint8 xpanning", xpanning);
  SKARN_PROPERTY(reg, t, wall_s, "uint8 ypanning", ypanning);
  SKARN_PROPERTY(reg, t, wall_s, "uint16 type", type);
  SKARN_PROPERTY(reg, t, wall_s, "int16 hitag", hitag);
  SKARN_PROPERTY(reg, t, wall_s, "int16 extra", extra);
  SKARN_PROPERTY(reg, t, wall_s, "uint index", index);
  SKARN_PROPERTY(reg, t, wall_s, "int16 prevPoint", prevPoint);
  SKARN_PROPERTY(reg, t, wall_s, "int sectorOwner", sectorOwner);
  SKARN_PROPERTY(reg, t, wall_s, "int32 baseX", baseX);
  SKARN_PROPERTY(reg, t, wall_s, "int32 baseY", baseY);
  SKARN_PROPERTY(reg, t, wall_s, "int8 baseShade", baseShade);
  SKARN_PROPERTY(reg, t, wall_s, "uint8 dirtyFlags", dirtyFlags);
  // Expects xwall to be declared before the wall's members are registered, although the xwall's
  // own properties are only added afterwards by RegisterXWall. A handle in a signature needs just
  // the name.
  reg.ObjFirstMethod(t, "xwall@ GetXWall() const", asFUNCTION(WallGetXWall));
  reg.ObjFirstMethod(t, "bool CanHaveDecals() const", asFUNCTION(WallCanHaveDecals));
  reg.ObjFirstMethod(t, "int32 GetAngle() const", asFUNCTION(WallGetAngle));
  reg.ObjFirstMethod(t, "void GetNormal(int32&out, int32&out) const", asFUNCTION(WallGetNormal));
  reg.ObjFirstMethod(t, "wall@ LastWall() const", asFUNCTION(WallLastWall));
  reg.ObjFirstMethod(t, "void MoveWallPoint(const int32, const int32)", asFUNCTION(WallMoveWallPoint));
  reg.ObjFirstMethod(t, "bool RadiusInRange(const float, const float, const float)", asFUNCTION(WallRadiusInRange));
  reg.EnumValues("EnumWallFlags", {{"WF_BLOCKING", WF_BLOCKING},
                                   {"WF_BOTTOMSWAP", WF_BOTTOMSWAP},
                                   {"WF_BOTTOMORG", WF_BOTTOMORG},
                                   {"WF_FLIPX", WF_FLIPX},
                                   {"WF_MASKED", WF_MASKED},
                                   {"WF_ONEWAY", WF_ONEWAY},
                                   {"WF_HITSCAN", WF_HITSCAN},
                                   {"WF_TRANSPARENT1", WF_TRANSPARENT1},
                                   {"WF_FLIPY", WF_FLIPY},
                                   {"WF_TRANSPARENT2", WF_TRANSPARENT2},
                                   {"WF_MAPSECRET", WF_MAPSECRET},
                                   {"WF_MAPNEVER", WF_MAPNEVER},
                                   {"WF_MAPALWAYS", WF_MAPALWAYS},
                                   {"WF_MOVEMASK", WF_MOVEMASK},
                                   {"WF_MOVEFORWARD", WF_MOVEFORWARD},
                                   {"WF_MOVEBACKWARD", WF_MOVEBACKWARD}});
  reg.EnumValues("EnumWallDirtyFlags", {{"WDF_NONE", WDF_NONE},
                                        {"WDF_LINE", WDF_LINE},
                                        {"WDF_FACE_N", WDF_FACE_N},
                                        {"WDF_FACE_U", WDF_FACE_U},
                                        {"WDF_FACE_L", WDF_FACE_L},
                                        {"WDF_FACE_P", WDF_FACE_P},
                                        {"WDF_VERTICES", WDF_VERTICES},
                                        {"WDF_BOUNDS", WDF_BOUNDS},
                                        {"WDF_GEOMETRY", WDF_GEOMETRY},
                                        {"WDF_ALL", WDF_ALL}});
}

// Only what walls have beyond the shared fields is listed here. triggerFlags is repeated in the
// xsector, xwall and xsprite functions and is not part of RegisterCommonPart, so a change to its
// declaration must be made in all three places.
void RegisterXWall(qenSkarnScriptRegistrar& reg) {
  const char* t = "xwall";
  RegisterCommonPart<xwall_s>(reg, t);
  SKARN_PROPERTY(reg, t, xwall_s, "bool bPanAlways", bPanAlways);
  SKARN_PROPERTY(reg, t, xwall_s, "bool bRestState", bRestState);
  SKARN_PROPERTY(reg, t, xwall_s, "uint16 triggerFlags", triggerFlags);
  SKARN_PROPERTY(reg, t, xwall_s, "int8 panX", panX);
  SKARN_PROPERTY(reg, t, xwall_s, "int8 panY", panY);
  SKARN_PROPERTY(reg, t, xwall_s, "int32 xPanFrac", xPanFrac);
  SKARN_PROPERTY(reg, t, xwall_s, "int32 yPanFrac", yPanFrac);
}

// sectnum, statnum, picnum and extra can be set to any 16-bit value from a script, without moving
// the sprite between lists or loading anything. ChangeSector and ChangeStat are the calls that
// pass through the native code, and they check the stored values first.
void RegisterSprite(qenSkarnScriptRegistrar& reg) {
  const char* t = "sprite";
  SKARN_PROPERTY(reg, t, sprite_s, "int32 x", x);
  SKARN_PROPERTY(reg, t, sprite_s, "int32 y", y);
  SKARN_PROPERTY(reg, t, sprite_s, "int32 z", z);
  SKARN_PROPERTY(reg, t, sprite_s, "uint16 cstat", cstat);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 picnum", picnum);
  SKARN_PROPERTY(reg, t, sprite_s, "int8 shade", shade);
  SKARN_PROPERTY(reg, t, sprite_s, "uint8 pal", pal);
  SKARN_PROPERTY(reg, t, sprite_s, "uint8 clipdist", clipdist);
  SKARN_PROPERTY(reg, t, sprite_s, "uint8 filler", filler);
  SKARN_PROPERTY(reg, t, sprite_s, "uint8 xrepeat", xrepeat);
  SKARN_PROPERTY(reg, t, sprite_s, "uint8 yrepeat", yrepeat);
  SKARN_PROPERTY(reg, t, sprite_s, "int8 xoffset", xoffset);
  SKARN_PROPERTY(reg, t, sprite_s, "int8 yoffset", yoffset);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 sectnum", sectnum);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 statnum", statnum);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 ang", ang);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 owner", owner);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 xvel", xvel);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 yvel", yvel);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 zvel", zvel);
  SKARN_PROPERTY(reg, t, sprite_s, "uint16 type", type);
  SKARN_PROPERTY(reg, t, sprite_s, "uint16 flags", flags);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 extra", extra);
  SKARN_PROPERTY(reg, t, sprite_s, "uint index", index);
  SKARN_PROPERTY(reg, t, sprite_s, "int32 baseX", baseX);
  SKARN_PROPERTY(reg, t, sprite_s, "int32 baseY", baseY);
  SKARN_PROPERTY(reg, t, sprite_s, "int32 baseZ", baseZ);
  SKARN_PROPERTY(reg, t, sprite_s, "int16 baseAng", baseAng);
  // A handle and not an embedded object, so only the name skarnObject has to be known at this
  // point. RegisterLevelRecords declares it before calling this function.
  SKARN_PROPERTY(reg, t, sprite_s, "skarnObject@ object", object);
  reg.ObjFirstMethod(t, "xsprite@ GetXSprite() const", asFUNCTION(SpriteGetXSprite));
  reg.ObjFirstMethod(t, "void GetExtents(float&out, float&out) const", asFUNCTION(SpriteGetExtents));
  reg.ObjFirstMethod(t, "void GetExtentsEX(float&out, float&out) const", asFUNCTION(SpriteGetExtentsEX));
  reg.ObjFirstMethod(t, "void GetDimentions(int&out, int&out) const", asFUNCTION(SpriteGetDimentions));
  reg.ObjFirstMethod(t, "void GetWidthExtent(const float, float&out, float&out, float&out, float&out) const",
                     asFUNCTION(SpriteGetWidthExtent));
  reg.ObjFirstMethod(t, "void ChangeSector(const int)", asFUNCTION(SpriteChangeSector));
  reg.ObjFirstMethod(t, "void ChangeStat(const int16)", asFUNCTION(SpriteChangeStat));
  reg.ObjFirstMethod(t, "void Delete()", asFUNCTION(SpriteDelete));
  reg.Method(t, "bool ValidStat() const", asMETHOD(sprite_s, ValidStat));
  reg.ObjFirstMethod(t, "bool ValidGameMode() const", asFUNCTION(SpriteValidGameMode));
}

// goalAngle and vTargetPos use the script types qAngle and qVec3, which nothing here declares, so
// both must be registered before the level records are.
void RegisterXSprite(qenSkarnScriptRegistrar& reg) {
  const char* t = "xsprite";
  RegisterCommonPart<xsprite_s>(reg, t);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint refIndex", refIndex);
  SKARN_PROPERTY(reg, t, xsprite_s, "int waveType", waveType);
  SKARN_PROPERTY(reg, t, xsprite_s, "bool bRestState", bRestState);
  SKARN_PROPERTY(reg, t, xsprite_s, "bool bSinglePlayer", bSinglePlayer);
  SKARN_PROPERTY(reg, t, xsprite_s, "bool bCooperative", bCooperative);
  SKARN_PROPERTY(reg, t, xsprite_s, "bool bSkarnBath", bSkarnBath);
  SKARN_PROPERTY(reg, t, xsprite_s, "bool bTeamDeathmatch", bTeamDeathmatch);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint8 lockMessage", lockMessage);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint16 triggerFlags", triggerFlags);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint16 launchMask", launchMask);
  SKARN_PROPERTY(reg, t, xsprite_s, "qAngle goalAngle", goalAngle);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 dodgeDir", dodgeDir);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint8 palette", palette);
  // 16 bits like the record: respawn types above 255 survive a script's write.
  SKARN_PROPERTY(reg, t, xsprite_s, "uint16 respawnType", respawnType);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint32 moveState", moveState);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 health", health);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint8 dropItem", dropItem);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint16 dudeFlags", dudeFlags);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 targetIdx", targetIdx);
  SKARN_PROPERTY(reg, t, xsprite_s, "qVec3 vTargetPos", vTargetPos);
  SKARN_PROPERTY(reg, t, xsprite_s, "int16 burnTime", burnTime);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 burnTargetIdx", burnTargetIdx);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 distToFloor", distToFloor);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 stateTimer", stateTimer);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 redFlagTarget", redFlagTarget);
  SKARN_PROPERTY(reg, t, xsprite_s, "int32 blueFlagTarget", blueFlagTarget);
  SKARN_PROPERTY(reg, t, xsprite_s, "uint8 eRespawnStatus", eRespawnStatus);
}

}  // namespace

bool qenSkarnScript::SpriteExtraValid(const sprite_s* s, const char* method) {
  // A negative extra means no record and counts as valid, so this answers whether the field can be
  // used without harm and not whether a record exists. A caller that goes on to index with it must
  // test for a negative value itself, as SpriteGetXSprite does. With 10 xsprites, -1 and 9 pass
  // and 10 raises.
  return s->extra < 0 ||
         FieldInRange(method, "extra", s->extra, 0, qenSkarnLevel::g_nXSprites.Length(), "xsprites");
}

bool qenSkarnScript::SpritePicnumValid(const sprite_s* s, const char* method) {
  // A 16-bit picnum never reaches the tile count: only a negative one is outside.
  static_assert(std::numeric_limits<decltype(sprite_s::picnum)>::max() < kMaxTiles);
  // The assertion above rules out the upper end, since 32767 < 32768, and leaves the sign as the
  // only thing to test at run time. Should picnum become a wider type, the build stops there and
  // an upper check has to be added here.
  if (s->picnum >= 0) {
    return true;
  }
  RaiseException("%s: picnum %d outside the %d tiles", method, s->picnum, kMaxTiles);
  return false;
}

bool qenSkarnScript::ArgumentGiven(const void* handle, const char* method, int n) {
  // For native functions that take a script handle and would follow it. n tells the script author
  // which argument was null, so each caller has to pass the right number for the parameter it
  // tests.
  if (handle != nullptr) {
    return true;
  }
  RaiseException("%s: null argument %d", method, n);
  return false;
}

bool qenSkarnScript::ValueInRange(int64_t value, int64_t low, int64_t high, const char* method, const char* what) {
  // Both ends are inclusive, unlike FieldInRange with its exclusive count: for 0 to 255, the value
  // 255 passes and 256 raises. The 64-bit parameters let a caller test any 32-bit value, signed or
  // unsigned, without it changing in the conversion.
  if (value >= low && value <= high) {
    return true;
  }
  // int64_t may be long or long long depending on the platform, while %lld expects long long, so
  // the casts keep the variable arguments in agreement with the format.
  RaiseException("%s: %s %lld outside %lld..%lld", method, what, static_cast<long long>(value),
                 static_cast<long long>(low), static_cast<long long>(high));
  return false;
}

void qenSkarnScript::RegisterLevelRecords(qenSkarnScriptRegistrar& reg) {
  // Must come before RegisterSector, whose ceiling and floor properties are of type sectorPlane.
  RegisterPlane(reg);
  // Both names are declared before either gets its members, because sector has a method that
  // returns an xsector handle. The wall and sprite pairs below are handled in the same order for
  // the same reason.
  reg.HandleType("sector");
  reg.HandleType("xsector");
  RegisterSector(reg);
  RegisterXSector(reg);
  reg.HandleType("wall");
  reg.HandleType("xwall");
  RegisterWall(reg);
  RegisterXWall(reg);
  reg.HandleType("sprite");
  reg.HandleType("xsprite");
  // skarnObject is needed by the sprite's object property, so it cannot wait until
  // RegisterObjectsAndActors runs. skarnAI is declared next to it, which makes both names
  // available to everything registered from here on.
  reg.HandleType("skarnObject");
  reg.HandleType("skarnAI");
  RegisterSprite(reg);
  RegisterXSprite(reg);
  reg.EnumValues("EnumSpriteFlags", {{"SPRF_NONE", SPRF_NONE},
                                     {"SPRF_BLOCKING", SPRF_BLOCKING},
                                     {"SPRF_TRANSLUCENT", SPRF_TRANSLUCENT},
                                     {"SPRF_FLIPX", SPRF_FLIPX},
                                     {"SPRF_FLIPY", SPRF_FLIPY},
                                     {"SPRF_FACE", SPRF_FACE},
                                     {"SPRF_WALL", SPRF_WALL},
                                     {"SPRF_FLOOR", SPRF_FLOOR},
                                     {"SPRF_SPIN", SPRF_SPIN},
                                     {"SPRF_RMASK", SPRF_RMASK},
                                     {"SPRF_ONESIDED", SPRF_ONESIDED},
                                     {"SPRF_ORIGINALIGN", SPRF_ORIGINALIGN},
                                     {"SPRF_HITSCAN", SPRF_HITSCAN},
                                     {"SPRF_TRANSLUCENT_R", SPRF_TRANSLUCENT_R},
                                     {"SPRF_MAPSECRET", SPRF_MAPSECRET},
                                     {"SPRF_MAPNEVER", SPRF_MAPNEVER},
                                     {"SPRF_MAPALWAYS", SPRF_MAPALWAYS},
                                     {"SPRF_MOVEMASK", SPRF_MOVEMASK},
                                     {"SPRF_MOVENONE", SPRF_MOVENONE},
                                     {"SPRF_MOVEFORWARD", SPRF_MOVEFORWARD},
                                     {"SPRF_MOVEFLOOR", SPRF_MOVEFLOOR},
                                     {"SPRF_MOVEREVERSE", SPRF_MOVEREVERSE},
                                     {"SPRF_MOVECEILING", SPRF_MOVECEILING},
                                     {"SPRF_INVISIBLE", SPRF_INVISIBLE}});
  // These values are written as numbers and not taken from C++ enumerators like the sprite flags
  // above, so a change to the native bits has to be repeated here by hand. Each is a separate bit
  // and they combine with |: XTOF_PUSH with XTOF_TOUCH gives 1 + 16 = 17.
  reg.EnumValues("EnumXSpriteTriggerFlags", {{"XTOF_PUSH", 1},
                                             {"XTOF_VECTOR", 2},
                                             {"XTOF_IMPACT", 4},
                                             {"XTOF_PICKUP", 8},
                                             {"XTOF_TOUCH", 16},
                                             {"XTOF_SIGHT", 32},
                                             {"XTOF_PROXIMITY", 64}});
  // Consecutive numbers and not bits, so a script compares them with == and must not combine them.
  // They are literals too and need the same care when the native values change.
  reg.EnumValues(
      "EnumXSpriteRespawnStatus",
      {{"XSRS_NONE", 0}, {"XSRS_DELAY_STAGE1", 1}, {"XSRS_DELAY_STAGE2", 2}, {"XSRS_DELAY_STAGE3", 3}});
  // Comes last, when all the record types of this function are declared and filled in, so its
  // signatures can refer to any of them.
  RegisterObjectsAndActors(reg);
}

// Has to run after RegisterLevelRecords, since each signature returns a handle to a type declared
// there. An accessor added here also needs its own name passed to Element or Held, because the
// exception text is built from that string and not from this registration.
void qenSkarnScript::RegisterLevelAccessors(qenSkarnScriptRegistrar& reg) {
  reg.Function("sector@ GetSector(const int)", asFUNCTION(GetSector));
  reg.Function("wall@ GetWall(const int)", asFUNCTION(GetWall));
  reg.Function("sprite@ GetSprite(const int)", asFUNCTION(GetSprite));
  reg.Function("xsector@ GetXSector(const int)", asFUNCTION(GetXSector));
  reg.Function("xwall@ GetXWall(const int)", asFUNCTION(GetXWall));
  reg.Function("xsprite@ GetXSprite(const int)", asFUNCTION(GetXSprite));
}
