// Game services in scripts: the sound-effect manager, the actor factory, the collision
// service, the trigger system and its event queue as handle types over the game's one
// object of each; the game's enumerations; the accessors and game-state functions of
// namespace SkarnGame and SkarnNetwork::GetLocal.
//
// The sound manager's and the factory's methods call their virtual operations, so a
// replaced manager sees the scripts' calls. Handle arguments a native would follow are
// checked first ("<type>::<method>: null argument <n>").

#include <cstdint>
#include <cstring>

#include "engine/script/ScriptBinding.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/PlayerMgr.h"
#include "game/world/SFX.h"
#include "game/script/ScriptChecks.h"
#include "game/script/ScriptRegistrar.h"
#include "game/script/ScriptingLoader.h"
#include "game/world/ActorFactory.h"
#include "game/world/Collision.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"

using namespace AngelScript;
using qenScript::ScriptRef;
using qenSkarnScript::ArgumentGiven;

namespace {

// ---- skarnSFX

int SfxPlay3DSound(qenSkarnSFX* sfx, qenSkarnObject* object, int id, int channel, int flags) {
  // A missing object yields -1 without reaching the manager, while Kill3DSound below yields 0 in
  // the same case. A change to either value is visible to scripts.
  return ArgumentGiven(object, "skarnSFX::Play3DSound", 1) ? sfx->Play3DSound(object, id, channel, flags)
                                                           : -1;
}
int SfxCreate3DSound(qenSkarnSFX* sfx, const qenVec3& position, int id) {
  return sfx->Create3DSound(position, id);
}
int SfxStartSample(qenSkarnSFX* sfx, int id, int volume, bool loop) {
  return sfx->StartSample(id, volume, loop);
}
int SfxKill3DSound(qenSkarnSFX* sfx, qenSkarnObject* object, int id, int channel) {
  return ArgumentGiven(object, "skarnSFX::Kill3DSound", 1) ? sfx->Kill3DSound(object, id, channel) : 0;
}
void SfxSetReverbEffect(qenSkarnSFX* sfx, ScriptRef<const qenStr> name) {
  // The characters belong to the script's string, so the pointer is good only as long as that
  // string lives.
  sfx->SetReverbEffect(name->c_str());
}
void SfxClearReverbEffect(qenSkarnSFX* sfx) { sfx->ClearReverbEffect(); }

// ---- skarnActorFactory

qenSkarnObject* FactorySpawnFxActor(qenSkarnActorFactory* f, int type, const qenVec3& position, int sector) {
  // No handle among the arguments, so there is nothing to check before the call.
  return f->SpawnFxActor(type, position, sector);
}
qenSkarnObject* FactorySpawnMissile(qenSkarnActorFactory* f, qenSkarnObject* shooter, int type,
                                    const qenVec3& direction, float side, float height) {
  // The check comes before the virtual call; a missing shooter gives the script a null handle, the
  // same type of result it has to test for anyway.
  return ArgumentGiven(shooter, "skarnActorFactory::SpawnMissile", 1)
             ? f->SpawnMissile(shooter, type, direction, side, height)
             : nullptr;
}
// The int16_t status matches "const int16" in the registered declaration. Both sides have to
// change together, because the registration does not compare the native signature with the text.
qenSkarnObject* FactorySpawnActor(qenSkarnActorFactory* f, sprite_s* source, const qenVec3& position,
                                  int type, int16_t status, bool withXSprite) {
  return ArgumentGiven(source, "skarnActorFactory::SpawnActor", 1)
             ? f->SpawnActor(source, position, type, status, withXSprite)
             : nullptr;
}
qenSkarnObject* FactoryFireActor(qenSkarnActorFactory* f, qenSkarnObject* thrower, int type, float side,
                                 float height, float speed, float slope) {
  return ArgumentGiven(thrower, "skarnActorFactory::FireActor", 1)
             ? f->FireActor(thrower, type, side, height, speed, slope)
             : nullptr;
}
// Two differently named wrappers serve the two script overloads of GibObject. asFUNCTION needs a
// name that refers to one function, so the overload is chosen here, by the arguments passed on,
// and not at registration.
void FactoryGibObjectThrown(qenSkarnActorFactory* f, qenSkarnObject* object, int type,
                            const qenVec3& position, const qenVec3& velocity) {
  if (ArgumentGiven(object, "skarnActorFactory::GibObject", 1)) {
    f->GibObject(object, type, position, velocity);
  }
}
void FactoryGibObject(qenSkarnActorFactory* f, qenSkarnObject* object, int type) {
  if (ArgumentGiven(object, "skarnActorFactory::GibObject", 1)) {
    f->GibObject(object, type);
  }
}
// Takes the effect by name: the script string is read only after the object check has passed, so a
// call with a null object does nothing further.
void FactorySpawnExplosion(qenSkarnActorFactory* f, qenSkarnObject* object, ScriptRef<const qenStr> name) {
  if (ArgumentGiven(object, "skarnActorFactory::SpawnExplosion", 1)) {
    f->SpawnExplosion(object, name->c_str());
  }
}

// ---- skarnCollision: the script's clipInfo may start at a 4-byte boundary, so traces
// fill aligned storage that is copied over.

bool CollisionHitScanFromSector(qenSkarnCollision* c, void* out, const qenVec3& start, const qenVec3& end,
                                int sector, bool masked, uint32_t wallMask, uint32_t spriteMask) {
  // The native trace writes to a properly aligned local, never straight to the script's memory
  // behind out. That is why out is a plain void pointer: a clipInfo reference would promise an
  // alignment the script's variable may not have.
  clipInfo result;
  const bool hit = c->HitScanFromSector(result, start, end, sector, masked, wallMask, spriteMask);
  // Copied on a miss as well as on a hit, so the script's record is overwritten either way and the
  // returned bool has to be tested first. The size is the native one, so the script type must be
  // registered with the same size and clipInfo must stay copyable byte by byte.
  std::memcpy(out, static_cast<const void*>(&result), sizeof(result));
  return hit;
}
bool CollisionHitScanFromObject(qenSkarnCollision* c, void* out, qenSkarnObject* object, const qenVec3& start,
                                const qenVec3& end, bool masked, uint32_t wallMask, uint32_t spriteMask) {
  // Same aligned detour as in CollisionHitScanFromSector; here the trace is given an object in
  // place of a sector number.
  clipInfo result;
  const bool hit = c->HitScanFromObject(result, object, start, end, masked, wallMask, spriteMask);
  std::memcpy(out, static_cast<const void*>(&result), sizeof(result));
  return hit;
}

// ---- skarnTrigger

qenSkarnEventQueue* TriggerEventQueue(qenSkarnTrigger* t) { return &t->EventQueue(); }
// A void call has no value to report a missing handle with, so the trigger is simply not fired.
// The command is a plain int and goes through unchecked against EnumTriggerCommand.
void TriggerTriggerSector(qenSkarnTrigger* t, sector_s* sector, int command) {
  if (ArgumentGiven(sector, "skarnTrigger::TriggerSector", 1)) {
    t->TriggerSector(sector, command);
  }
}
void TriggerTriggerWall(qenSkarnTrigger* t, wall_s* wall, int command) {
  if (ArgumentGiven(wall, "skarnTrigger::TriggerWall", 1)) {
    t->TriggerWall(wall, command);
  }
}
void TriggerTriggerSprite(qenSkarnTrigger* t, qenSkarnObject* object, int command) {
  if (ArgumentGiven(object, "skarnTrigger::TriggerSprite", 1)) {
    t->TriggerSprite(object, command);
  }
}
// The trigger parameter is unnamed and unused: the work is done by a free function, and the
// parameter is there only because the object-first convention passes the object. The && stops at a
// null sector, so the result is false and SetSectorState is not called.
bool TriggerSetSectorState(qenSkarnTrigger*, sector_s* sector, bool state) {
  return ArgumentGiven(sector, "skarnTrigger::SetSectorState", 1) && SetSectorState(sector, state);
}
bool TriggerSetWallState(qenSkarnTrigger*, wall_s* wall, bool state) {
  return ArgumentGiven(wall, "skarnTrigger::SetWallState", 1) && SetWallState(wall, state);
}
bool TriggerSetSpriteState(qenSkarnTrigger*, qenSkarnObject* object, bool state) {
  return ArgumentGiven(object, "skarnTrigger::SetSpriteState", 1) && SetSpriteState(object, state);
}

// ---- SkarnGame and SkarnNetwork

qenSkarnTrigger* TriggerService() { return &Trigger(); }
// The index comes straight from a script, so it is limited to 0 through NUMSKILLTYPES - 1 before
// use. Outside that range the result is 0, which a script cannot tell from a real 0 by the value
// alone.
int GameGetDifficulty(uint32_t n) {
  if (!qenSkarnScript::ValueInRange(n, 0, qenSkarnGame::NUMSKILLTYPES - 1, "SkarnGame::GetDifficulty",
                                    "index")) {
    return 0;
  }
  return qenSkarnGame::GetDifficulty(n);
}
// Returned as int; scripts compare it with EnumGameModeTypes, whose values are taken from the same
// native constants.
int ActiveGameMode() { return qenSkarnGame::g_eGameMode; }
bool IsLocalPlayer(int id) { return PlayerMgr()->IsLocalPlayerID(id); }
// Reports HasAuthority(), so a true result means this side holds authority, not that the session
// has no network.
bool NetworkGetLocal() { return HasAuthority(); }

// Every method goes through a wrapper with the object first, so each declaration lists one
// parameter fewer than its function: Play3DSound shows four, SfxPlay3DSound takes five.
void RegisterSFX(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnSFX";
  reg.HandleType(t);
  reg.ObjFirstMethod(t, "int Play3DSound(skarnObject@, const int, const int, const int)",
                     asFUNCTION(SfxPlay3DSound));
  reg.ObjFirstMethod(t, "int Create3DSound(const qVec3&in, const int)", asFUNCTION(SfxCreate3DSound));
  reg.ObjFirstMethod(t, "int StartSample(const int, const int, const bool)", asFUNCTION(SfxStartSample));
  // The defaults belong to the script declaration, and the wrapper receives all arguments every
  // time. Kill3DSound(obj) arrives as id -1 and channel -1, Kill3DSound(obj, 7) as id 7 and
  // channel -1.
  reg.ObjFirstMethod(t, "int Kill3DSound(skarnObject@, const int = -1, const int = -1)",
                     asFUNCTION(SfxKill3DSound));
  reg.ObjFirstMethod(t, "void SetReverbEffect(const qStr&in)", asFUNCTION(SfxSetReverbEffect));
  reg.ObjFirstMethod(t, "void ClearReverbEffect(void)", asFUNCTION(SfxClearReverbEffect));
}

// The declarations mention skarnObject, sprite, qVec3 and qStr, so those types have to be
// registered before this runs; otherwise the library refuses the declaration and the start ends.
void RegisterActorFactory(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnActorFactory";
  reg.HandleType(t);
  reg.ObjFirstMethod(t, "skarnObject @SpawnFxActor(const int, const qVec3&in, const int)",
                     asFUNCTION(FactorySpawnFxActor));
  reg.ObjFirstMethod(
      t, "skarnObject @SpawnMissile(skarnObject@, const int, const qVec3&in, const float, const float)",
      asFUNCTION(FactorySpawnMissile));
  reg.ObjFirstMethod(t, "skarnObject @SpawnActor(sprite@, const qVec3&in, const int, const int16, bool)",
                     asFUNCTION(FactorySpawnActor));
  // Four floats in a row follow the type: side, height, speed and slope. Swapping two of them in
  // the wrapper would pass every check, so the order has to be kept by hand.
  reg.ObjFirstMethod(
      t,
      "skarnObject @FireActor(skarnObject@, const int, const float, const float, const float, const float)",
      asFUNCTION(FactoryFireActor));
  // Both overloads share a script name and are told apart by their parameter lists; the longer one
  // adds a position and a velocity.
  reg.ObjFirstMethod(t, "void GibObject(skarnObject@, const int, const qVec3&in, const qVec3&in)",
                     asFUNCTION(FactoryGibObjectThrown));
  reg.ObjFirstMethod(t, "void GibObject(skarnObject@, const int)", asFUNCTION(FactoryGibObject));
  reg.ObjFirstMethod(t, "void SpawnExplosion(skarnObject@, const qStr&in)",
                     asFUNCTION(FactorySpawnExplosion));
}

void RegisterCollision(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnCollision";
  reg.HandleType(t);
  // The script name differs from the native one: GetZRange runs GetZRangeInSector. It is bound as
  // a member directly, so the native parameters must follow the declaration one for one, with the
  // four float&out values written through references or pointers.
  reg.Method(
      t,
      "void GetZRange(skarnObject@, const int, const qVec3&in, float&out, float&out, float&out, float&out, "
      "const uint = 4294967295, const uint = 4294967295)",
      asMETHOD(qenSkarnCollision, GetZRangeInSector));
  // 4294967295 is 0xFFFFFFFF, a mask with all 32 bits set. A script that leaves out both masks
  // therefore filters nothing out by wall or sprite bits.
  reg.ObjFirstMethod(
      t,
      "bool HitScan(clipInfo&out, const qVec3&in, const qVec3&in, const int, const bool, const uint = "
      "4294967295, const uint = 4294967295)",
      asFUNCTION(CollisionHitScanFromSector));
  // The overloads part at the second argument: a vector there selects the trace from a sector, a
  // skarnObject handle the trace from an object. A script that passes the sector gives it after
  // both points.
  reg.ObjFirstMethod(
      t,
      "bool HitScan(clipInfo&out, skarnObject@, const qVec3&in, const qVec3&in, const bool, const "
      "uint = 4294967295, const uint = 4294967295)",
      asFUNCTION(CollisionHitScanFromObject));
  // The last parameter defaults to 0 here, unlike the all-ones masks of the traces above.
  reg.Method(t, "bool CanSee(const qVec3&in, const qVec3&in, const int, const int, uint = 0)",
             asMETHOD(qenSkarnCollision, CanSee));
}

// The queue's methods take only numbers, with no handle to check, so they are bound as members
// without wrappers.
void RegisterEventQueue(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnEventQueue";
  reg.HandleType(t);
  reg.Method(t, "void PostCallback(const int, const int, const int)",
             asMETHOD(qenSkarnEventQueue, PostCallback));
  // asMETHODPR spells out the parameter list, which picks the two-argument Callback even when the
  // class has other overloads; plain asMETHOD would then be ambiguous.
  reg.Method(t, "void Callback(const int, const int)",
             asMETHODPR(qenSkarnEventQueue, Callback, (int32_t, int32_t), void));
  reg.Method(t, "void PostCommand(const int, int, const int, const int)",
             asMETHOD(qenSkarnEventQueue, PostCommand));
}

void RegisterTrigger(qenSkarnScriptRegistrar& reg) {
  const char* t = "skarnTrigger";
  reg.HandleType(t);
  // Names skarnEventQueue in its return type, so RegisterEventQueue has to run before this
  // function.
  reg.ObjFirstMethod(t, "skarnEventQueue@ EventQueue()", asFUNCTION(TriggerEventQueue));
  reg.ObjFirstMethod(t, "void TriggerSector(sector@, int)", asFUNCTION(TriggerTriggerSector));
  reg.ObjFirstMethod(t, "void TriggerWall(wall@, int)", asFUNCTION(TriggerTriggerWall));
  reg.ObjFirstMethod(t, "void TriggerSprite(skarnObject@, int)", asFUNCTION(TriggerTriggerSprite));
  reg.ObjFirstMethod(t, "bool SetSectorState(sector@, bool)", asFUNCTION(TriggerSetSectorState));
  reg.ObjFirstMethod(t, "bool SetWallState(wall@, bool)", asFUNCTION(TriggerSetWallState));
  reg.ObjFirstMethod(t, "bool SetSpriteState(skarnObject@, bool)", asFUNCTION(TriggerSetSpriteState));
  // The one trigger method bound directly: its four arguments are plain numbers, so no wrapper has
  // to check a handle.
  reg.Method(t, "void SendEvent(const int, const int, const int, const int)",
             asMETHOD(qenSkarnTrigger, SendEvent));
}

}  // namespace

// Registers the service types first and the enumerations after them. RegisterTrigger follows
// RegisterEventQueue because it uses that type; the enumerations could move freely, as no
// declaration here names one. RegisterGameState returns handles to these types, so it has to run
// later than this.
void qenSkarnScript::RegisterServices(qenSkarnScriptRegistrar& reg) {
  RegisterSFX(reg);
  RegisterActorFactory(reg);
  RegisterCollision(reg);
  RegisterEventQueue(reg);
  RegisterTrigger(reg);
  // Written as literals, so nothing ties them to the native command numbers at compile time. The
  // numbering has gaps, for example from 11 to 20 and from 33 to 35, so a new entry needs its
  // number stated and cannot be counted from its place in the list.
  reg.EnumValues("EnumTriggerCommand", {{"EV_CMD_OFF", 0},
                                        {"EV_CMD_ON", 1},
                                        {"EV_CMD_STATE", 2},
                                        {"EV_CMD_TOGGLE", 3},
                                        {"EV_CMD_NOTSTATE", 4},
                                        {"EV_CMD_LINK", 5},
                                        {"EV_CMD_LOCK", 6},
                                        {"EV_CMD_UNLOCK", 7},
                                        {"EV_CMD_TOGGLELOCK", 8},
                                        {"EV_CMD_STOPOFF", 9},
                                        {"EV_CMD_STOPON", 10},
                                        {"EV_CMD_STOPNEXT", 11},
                                        {"EV_CMD_USER_CALLBACK", 20},
                                        {"EV_CMD_GENERATE", 21},
                                        {"EV_CMD_PUSH", 30},
                                        {"EV_CMD_VECTOR", 31},
                                        {"EV_CMD_PICKUP", 32},
                                        {"EV_CMD_TOUCH", 33},
                                        {"EV_CMD_PROXIMITY", 35},
                                        {"EV_CMD_SECTORPUSH", 40},
                                        {"EV_CMD_ENTERED", 42},
                                        {"EV_CMD_EXITED", 43},
                                        {"EV_CMD_WALLTRIGGER", 50},
                                        {"EV_CMD_WALLSPECIAL", 51},
                                        {"EV_CMD_SECRET", 64},
                                        {"EV_CMD_SUPERSECRET", 65}});
  // Steps of three: wall 0, sprite 3, sector 6. They are not consecutive indexes, so a script must
  // use the names.
  reg.EnumValues(
      "EnumQueueType",
      {{"EV_PRIORITY_TYPE_WALL", 0}, {"EV_PRIORITY_TYPE_SPRITE", 3}, {"EV_PRIORITY_TYPE_SECTOR", 6}});
  // The eight remote-player entries run from 90 to 97, so player n has 89 + n: player 3 gives 92.
  // Their number matches MAX_PLAYERS in EnumGlobalValues, and raising one means looking at the
  // other.
  reg.EnumValues("EnumTransmitType", {{"ETX_NONE", 0},
                                      {"ETX_SECRET", 1},
                                      {"ETX_SECRET_COUNTER", 2},
                                      {"ETX_TEXTOVER", 3},
                                      {"ETX_ENDLEVEL1", 4},
                                      {"ETX_ENDLEVEL2", 5},
                                      {"ETX_CAPTUREBLUE", 80},
                                      {"ETX_CAPTURERED", 81},
                                      {"ETX_PLAYER_REMOTE1", 90},
                                      {"ETX_PLAYER_REMOTE2", 91},
                                      {"ETX_PLAYER_REMOTE3", 92},
                                      {"ETX_PLAYER_REMOTE4", 93},
                                      {"ETX_PLAYER_REMOTE5", 94},
                                      {"ETX_PLAYER_REMOTE6", 95},
                                      {"ETX_PLAYER_REMOTE7", 96},
                                      {"ETX_PLAYER_REMOTE8", 97},
                                      {"ETX_USERCALL", 100}});
  // Unbroken from 0 to 25. Inserting an action in the middle would shift the numbers after it,
  // which scripts receive through these names and native code may hold as literals.
  reg.EnumValues(
      "EnumInputActions",
      {{"INPUT_ACTION_ATTACK", 0},      {"INPUT_ACTION_ALTATTACK", 1},   {"INPUT_ACTION_USE", 2},
       {"INPUT_ACTION_JUMP", 3},        {"INPUT_ACTION_FORWARD", 4},     {"INPUT_ACTION_BACKWARD", 5},
       {"INPUT_ACTION_STRAFELEFT", 6},  {"INPUT_ACTION_STRAFERIGHT", 7}, {"INPUT_ACTION_CROUCH", 8},
       {"INPUT_ACTION_WEAPNEXT", 9},    {"INPUT_ACTION_WEAPPREV", 10},   {"INPUT_ACTION_MAPZOOMIN", 11},
       {"INPUT_ACTION_MAPZOOMOUT", 12}, {"INPUT_ACTION_INV_LEFT", 13},   {"INPUT_ACTION_INV_RIGHT", 14},
       {"INPUT_ACTION_INV_USE", 15},    {"INPUT_ACTION_CHAT", 16},       {"INPUT_ACTION_HOLDSTER", 17},
       {"INPUT_ACTION_TURNAROUND", 18}, {"INPUT_ACTION_TURNLEFT", 19},   {"INPUT_ACTION_TURNRIGHT", 20},
       {"INPUT_ACTION_LOOKUP", 21},     {"INPUT_ACTION_LOOKDOWN", 22},   {"INPUT_ACTION_LOOKCENTER", 23},
       {"INPUT_ACTION_RUN", 24},        {"INPUT_ACTION_AUTORUN", 25}});
  // Five levels, 0 to 4. GameGetDifficulty takes its limit from NUMSKILLTYPES and not from this
  // list, so the two have to be kept in step.
  reg.EnumValues("EnumDifficulty", {{"GAME_SKILL_VERY_EASY", 0},
                                    {"GAME_SKILL_EASY", 1},
                                    {"GAME_SKILL_MEDIUM", 2},
                                    {"GAME_SKILL_HARD", 3},
                                    {"GAME_SKILL_VERYHARD", 4}});
  // Taken from the native flags themselves, so a changed bit reaches scripts with the next build.
  // A flag that is added natively still needs its own line here.
  reg.EnumValues("EnumInputSkarnObjectFlags", {{"AF_NONE", AF_NONE},
                                               {"AF_CONCUSS", AF_CONCUSS},
                                               {"AF_GRAVITY", AF_GRAVITY},
                                               {"AF_FALLING", AF_FALLING},
                                               {"AF_AUTOTARGET", AF_AUTOTARGET},
                                               {"AF_RESPAWN", AF_RESPAWN},
                                               {"AF_POST", AF_POST},
                                               {"AF_SMOKEEFFECT", AF_SMOKEEFFECT},
                                               {"AF_SWIMMING", AF_SWIMMING},
                                               {"AF_NOBURN", AF_NOBURN},
                                               {"AF_DEAD", AF_DEAD},
                                               {"AF_INVISIBLE", AF_INVISIBLE},
                                               {"AF_NOTARGET", AF_NOTARGET},
                                               {"AF_DISABLEALLEFFECTS", AF_DISABLEALLEFFECTS}});
  // STAT_NULL is -1, which fits the signed int16 status SpawnActor takes. STAT_FREE is the only
  // value read from the native constant; the rest are literals. Mind that the digit in
  // STAT_UNKNOWN8 is not its value, which is 9.
  reg.EnumValues("EnumSpriteStat", {{"STAT_NULL", -1},
                                    {"STAT_DECORATION", 0},
                                    {"STAT_FX", 1},
                                    {"STAT_EXPLOSIONS", 2},
                                    {"STAT_PICKUP", 3},
                                    {"STAT_THING", 4},
                                    {"STAT_MISSILE", 5},
                                    {"STAT_DUDE", 6},
                                    {"STAT_ACTIVE", 7},
                                    {"STAT_INACTIVE", 8},
                                    {"STAT_UNKNOWN8", 9},
                                    {"STAT_MARKER", 10},
                                    {"STAT_TRAPS", 11},
                                    {"STAT_AMBIENCE", 12},
                                    {"STAT_INVISIBLE", 13},
                                    {"STAT_ATTACH", 14},
                                    {"STAT_DEBRIS", 15},
                                    {"STAT_PATHMARKERS", 16},
                                    {"STAT_FREE", STAT_FREE}});
}

// Registers only enumerations and refers to no other type, so it does not depend on the services
// being registered first.
void qenSkarnScript::RegisterGameEnums(qenSkarnScriptRegistrar& reg) {
  reg.EnumValues("EnumDamageType", {{"DAMAGE_TYPE_PUMMEL", 0},
                                    {"DAMAGE_TYPE_FIRE", 1},
                                    {"DAMAGE_TYPE_HITSCAN", 2},
                                    {"DAMAGE_TYPE_EXPLODE", 3},
                                    {"DAMAGE_TYPE_CHOKE", 4},
                                    {"DAMAGE_TYPE_SPIRIT", 5},
                                    {"DAMAGE_TYPE_ELECTROCUTE", 6},
                                    {"DAMAGE_TYPE_DROWN", 7}});
  reg.EnumValues("EnumSurfaceTypes", {{"SURF_NONE", 0},
                                      {"SURF_STONE", 1},
                                      {"SURF_METAL", 2},
                                      {"SURF_WOOD", 3},
                                      {"SURF_FLESH", 4},
                                      {"SURF_WATER", 5},
                                      {"SURF_DIRT", 6},
                                      {"SURF_CLAY", 7},
                                      {"SURF_SNOW", 8},
                                      {"SURF_ICE", 9},
                                      {"SURF_LEAVES", 10},
                                      {"SURF_CLOTH", 11},
                                      {"SURF_PLANT", 12},
                                      {"SURF_GOO", 13},
                                      {"SURF_LAVA", 14}});
  reg.EnumValues(
      "EnumPaletteTypes",
      {{"PAL_NORMAL", 0}, {"PAL_WATER", 1}, {"PAL_BEAST", 2}, {"PAL_SEWER", 3}, {"PAL_INVULN1", 4}});
  // An enumeration with a single value serves as a compile-time constant for scripts, with no
  // native variable behind it as Constant() would need.
  reg.EnumValues("EnumGlobalValues", {{"MAX_PLAYERS", 8}});
  // The script names are shorter than the native ones, but the values come from the native
  // constants, so ActiveGameMode() can be compared with them directly.
  reg.EnumValues("EnumGameModeTypes", {{"GM_SINGLEPLAYER", GAMEMODE_SINGLEPLAYER},
                                       {"GM_COOPERATIVE", GAMEMODE_COOPERATIVE},
                                       {"GM_SKARNBATH", GAMEMODE_SKARNBATH},
                                       {"GM_TEAM", GAMEMODE_TEAM}});
}

// The handle types named here, skarnPlayer among them, must already be registered. No namespace is
// set in this function, so the functions land in the one the caller has selected with Namespace().
void qenSkarnScript::RegisterGameState(qenSkarnScriptRegistrar& reg) {
  reg.Function("skarnSFX@ SFX()", asFUNCTION(SFX));
  reg.Function("skarnActorFactory@ ActorFactory()", asFUNCTION(ActorFactory));
  reg.Function("skarnCollision@ Collision()", asFUNCTION(Collision));
  reg.Function("skarnTrigger@ Trigger()", asFUNCTION(TriggerService));
  // Declared with uint32 to match the wrapper's parameter; the range check happens inside the
  // wrapper on each call.
  reg.Function("int GetDifficulty(const uint32)", asFUNCTION(GameGetDifficulty));
  reg.Function("int ActiveGameMode()", asFUNCTION(ActiveGameMode));
  reg.Function("skarnPlayer@ GetLocalPlayer(const int)", asFUNCTION(GetLocalPlayer));
  reg.Function("skarnPlayer@ GetPlayer(const int)", asFUNCTION(GetPlayer));
  reg.Function("bool IsLocalPlayer(const int)", asFUNCTION(IsLocalPlayer));
}

// Also relies on the caller's namespace. The name GetLocal says little on its own, so a wrong
// namespace at this point would put it where scripts do not look for it.
void qenSkarnScript::RegisterNetwork(qenSkarnScriptRegistrar& reg) {
  reg.Function("bool GetLocal()", asFUNCTION(NetworkGetLocal));
}
