/*
 * Builds one record per actor type from the "Actor" definitions and copies a record's sprite
 * settings onto sprites. OnGameStart loads the definitions, resets or adds the record of each type
 * found, and runs ApplyDict on its dictionaries in their stored order, so a later dictionary
 * overrides the keys it names and mostly leaves the rest. Health values are scaled once after the
 * last dictionary. GetInfo hands out the finished records, and ApplySpriteDefaults takes one to
 * fill in a sprite.
 */
#include "game/definitions/ActorInfo.h"

#include <algorithm>
#include <cstdlib>

#include "engine/framework/DefManager.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/StartupScreen.h"

namespace {

// Readers of one dictionary: a present key sets the field, a missing one leaves it.
// Integers are decimal text up to the first other character, cut to the field's width.
class fieldReader_t {
 public:
  // Keeps only a reference, so the dictionary must outlive the reader; ApplyDict makes one on its
  // stack for each dictionary.
  explicit fieldReader_t(const qenDict& dict) : m_dict(dict) {}

  template <typename T>
  void Int(const char* key, T& field) const {
    // A present key without a leading number still writes, since atoi then gives 0: "12abc" stores
    // 12 and "abc" stores 0.
    if (const qenDict::entry_t* entry = m_dict.Find(key)) {
      field = static_cast<T>(std::atoi(entry->value.c_str()));
    }
  }
  void Short(const char* key, int16_t& field) const {
    if (const qenDict::entry_t* entry = m_dict.Find(key)) {
      // A value beyond 16 bits wraps: "40000" is stored as -25536.
      field = static_cast<int16_t>(std::atoi(entry->value.c_str()));
    }
  }
  void Bool(const char* key, bool& field) const {
    if (const qenDict::entry_t* entry = m_dict.Find(key)) {
      // Only a non-zero number means true. Words such as "true" or "yes" read as 0 and give false.
      field = std::atoi(entry->value.c_str()) != 0;
    }
  }
  void Float(const char* key, float& field) const {
    if (const qenDict::entry_t* entry = m_dict.Find(key)) {
      // atof also accepts "nan" and "inf", which is why HoldAirDrag has to cope with both.
      field = static_cast<float>(std::atof(entry->value.c_str()));
    }
  }
  void String(const char* key, qenStr& field) const { m_dict.GetString(key, field); }
  void List(const char* key, qenArray<int16_t>& list) const { m_dict.GetShortList(key, list); }
  void Flag(const char* key, uint32_t bit, uint32_t& flags) const {
    if (const qenDict::entry_t* entry = m_dict.Find(key)) {
      // A value of 0 clears the bit, so a later dictionary can take back a flag that an earlier
      // one set. The other bits are kept.
      flags = std::atoi(entry->value.c_str()) != 0 ? flags | bit : flags & ~bit;
    }
  }

 private:
  const qenDict& m_dict;
};

// The position in this table is the bit number in skarnActorInfo_s::flags: "actor.nodamage" is bit
// 0 (value 1), "actor.moveable" bit 7 (128), "actor.nodropkeys" bit 23. Moving or inserting an
// entry shifts the meaning of the bits after it for any code that tests them.
constexpr const char* FLAG_KEYS[] = {
    "actor.nodamage",         "actor.semisolid",          "actor.invoketouch",      "actor.cantouch",
    "actor.invokeproximity",  "actor.touchburn",          "actor.damagedbyexplosions", "actor.moveable",
    "actor.hasgravity",       "actor.falling",            "actor.playerReaction",   "actor.wallBounceDamage",
    "actor.collideSkyCeiling", "actor.nodeathevent",      "actor.canbeautoaimed",   "actor.disliked",
    "actor.cannotbestompedon", "actor.nocountkill",       "actor.maintainvelocity", "actor.processOnTickPerFrame",
    "actor.forceShadow",      "actor.nofacemovement",     "actor.nodropitems",      "actor.nodropkeys",
};
// ReadHead loops over a literal 24, so a key added or removed here must stop the build until that
// loop is changed too.
static_assert(sizeof(FLAG_KEYS) / sizeof(FLAG_KEYS[0]) == 24);

// The position is the index into landSFX. Too many keys fail to compile, but too few would leave
// null pointers at the end, so a new surface type needs its key here.
constexpr const char* LAND_SFX_KEYS[skarnPlayerInfo_s::SURFACE_TYPES] = {
    "player.landSFX.none",   "player.landSFX.stone", "player.landSFX.metal", "player.landSFX.wood",
    "player.landSFX.flesh",  "player.landSFX.water", "player.landSFX.dirt",  "player.landSFX.clay",
    "player.landSFX.snow",   "player.landSFX.ice",   "player.landSFX.leaves", "player.landSFX.cloth",
    "player.landSFX.plant",  "player.landSFX.goo",   "player.landSFX.lava"};

// The position is the index into postures, and the word becomes the middle part of the key, as in
// "posture.standing.bobspeed".
constexpr const char* POSTURE_NAMES[skarnPlayerInfo_s::POSTURES] = {"standing", "crouching", "swimming"};

constexpr const char* EFFECT_KEYS[skarnActorInfo_s::EFFECTS] = {
    "actor.spriteEffect.normal", "actor.spriteEffect.ceiling", "actor.spriteEffect.floor"};

// The air drag held to what the movement can use, with a warning naming the actor.
void HoldAirDrag(skarnActorInfo_s& info) {
  const float read = info.airDrag;
  const float held = read >= 0.0f ? std::min(read, skarnActorInfo_s::MAX_AIR_DRAG) : 0.0f;  // NaN gives 0
  // For a value in range both sides are equal and nothing is said. -0.5 is held to 0 and reported;
  // NaN equals nothing, so it is reported and replaced as well.
  if (!(held == read)) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnActorInfoDef::OnGameStart: actor %d: air drag %g held to %g (0..%g)\n", info.id,
        static_cast<double>(read), static_cast<double>(held),
        static_cast<double>(skarnActorInfo_s::MAX_AIR_DRAG));
    info.airDrag = held;
  }
}

void ReadHead(const fieldReader_t& r, const qenDict& dict, skarnActorInfo_s& info) {
  r.Int("actor.callback.seq", info.seqCallback);
  r.Int("actor.callback.spawn", info.spawnCallback);
  r.Int("actor.callback.contact", info.contactCallback);
  r.Int("actor.callback.hitground", info.hitGroundCallback);
  r.Int("actor.callback.hitceiling", info.hitCeilingCallback);
  r.Int("actor.callback.hitUndersideObject", info.hitUndersideObjectCallback);
  r.Int("actor.callback.hitSteppedObject", info.hitSteppedObjectCallback);
  r.Int("actor.callback.command", info.commandCallback);
  r.Int("actor.callback.touchObject", info.touchObjectCallback);
  r.Int("actor.callback.onTick", info.onTickCallback);
  r.Int("actor.callback.onDeath", info.onDeathCallback);
  r.Int("actor.callback.burn", info.burnCallback);
  r.Int("actor.callback.explode", info.explodeCallback);
  r.Int("actor.callback.onDamage", info.onDamageCallback);
  r.Int("actor.callback.onRespawn", info.onRespawnCallback);
  r.Int("actor.callback.onVectorDamage", info.onVectorDamageCallback);
  r.Short("actor.spawnSeq", info.spawnSeq);
  r.Bool("actor.lockout", info.lockout);
  r.Short("actor.deathSeq", info.deathSeq);
  const skarnActorInfo_s defaults;
  // Friction, gravity and air drag go back to their defaults before each dictionary, unlike the
  // other fields here. When a first dictionary sets the gravity and a second one for the same
  // actor lacks the key, the actor ends with the default gravity.
  info.friction = defaults.friction;
  r.Float("actor.friction", info.friction);
  info.gravity = defaults.gravity;
  r.Float("actor.gravity", info.gravity);
  info.airDrag = defaults.airDrag;
  r.Float("actor.airDrag", info.airDrag);
  // Has to follow the read above, so that the field never leaves this function with a negative,
  // NaN or too large value.
  HoldAirDrag(info);
  r.Float("actor.mass", info.mass);
  r.Float("actor.bounceFactor", info.bounceFactor);
  r.Int("actor.bounceDamage", info.bounceDamage);
  r.Float("actor.dragHeight", info.dragHeight);
  if (const qenDict::entry_t* entry = dict.Find("actor.health")) {
    // Cut to 16 bits before OnGameStart multiplies it: "100" stays 100 here, while "70000" becomes
    // 4464.
    info.health = static_cast<int16_t>(std::atoi(entry->value.c_str()));
  }
  r.Short("actor.bounceSFX", info.bounceSFX);
  r.Int("actor.eyeHeight", info.eyeHeight);
  r.Int("actor.aimHeight", info.aimHeight);
  r.Short("actor.skarnFx", info.skarnFx);
  r.Int("actor.skarnFxCallback", info.skarnFxCallback);
  r.Int("actor.callback.enterWater", info.enterWaterCallback);
  r.Int("actor.callback.exitWater", info.exitWaterCallback);
  r.Short("actor.maxBurn", info.maxBurn);
  for (uint32_t i = 0; i < 24; i++) {
    r.Flag(FLAG_KEYS[i], 1u << i, info.flags);
  }
  r.Short("actor.respawnTime", info.respawnTime);
}

// Runs for every actor, missile or not; without missile keys the block keeps what the record
// already held.
void ReadMissile(const fieldReader_t& r, skarnMissileInfo_s& m) {
  r.Float("missile.angleOfs", m.angleOfs);
  r.Float("missile.velocity", m.velocity);
  r.Int("missile.sfx", m.sfx);
  r.Int("missile.impactseq", m.impactSeq);
  r.Int("missile.callback.impact", m.impactCallback);
  r.Bool("missile.noremoval", m.noRemoval);
  r.Bool("missile.brightVis", m.brightVis);
  r.Bool("missile.floorFaceShooter", m.floorFaceShooter);
  r.String("missile.explosiondef", m.explosionDef);
  r.Int("missile.impactsfx", m.impactSfx);
  r.Int("missile.splashdamage", m.splashDamage);
  r.Int("missile.damage.type", m.damageType);
  r.Float("missile.damage.amount", m.damageAmount);
  r.Int("missile.damage.factor", m.damageFactor);
  r.Int("missile.burnTime", m.burnTime);
  r.Int("missile.burnCallback", m.burnCallback);
  r.Int("missile.gibfx.object", m.gibFxObject);
  r.Int("missile.gibfx.wall", m.gibFxWall);
  r.Int("missile.fx.wall", m.fxWall);
  r.Int("missile.gibfx.sector", m.gibFxSector);
}

// The two armor slot lists of the pickup block are not read here but by ApplyDict, through List.
void ReadPickup(const fieldReader_t& r, skarnPickupInfo_s& p) {
  r.Int("pickup.pickupClass", p.pickupClass);
  r.Short("pickup.pickupSound", p.pickupSound);
  r.Bool("pickup.bSpins", p.bSpins);
  r.Bool("pickup.multiplayerOnly", p.multiplayerOnly);
  r.String("pickup.pickupMessage", p.pickupMessage);
  r.Int("pickup.ammo.definition", p.ammoDefinition);
  r.Int("pickup.ammo.amount", p.ammoAmount);
  r.Int("pickup.health.amount", p.healthAmount);
  r.Int("pickup.health.max", p.healthMax);
  r.Int("pickup.weapon.definition", p.weaponDefinition);
  r.Int("pickup.weapon.giveAmmo", p.weaponGiveAmmo);
  r.Int("pickup.key.type", p.keyType);
  r.Int("pickup.powerup.type", p.powerupType);
  r.Int("pickup.powerup.addPower", p.powerupAddPower);
}

// fleeHealth is stored here as written in the definition; OnGameStart brings it to the scale of
// health afterwards. The recoilSfx list is read by ApplyDict.
void ReadAI(const fieldReader_t& r, skarnAIInfo_s& a) {
  r.Int("ai.callback.activate", a.activateCallback);
  r.Int("ai.frontSpeed", a.frontSpeed);
  r.Int("ai.sideSpeed", a.sideSpeed);
  r.Int("ai.backSpeed", a.backSpeed);
  r.Int("ai.turnSpeed", a.turnSpeed);
  r.Int("ai.hearDist", a.hearDist);
  r.Int("ai.seeDist", a.seeDist);
  r.Int("ai.periphery", a.periphery);
  r.Int("ai.meleeDist", a.meleeDist);
  r.Int("ai.fleeHealth", a.fleeHealth);
  r.Int("ai.hinderDamage", a.hinderDamage);
  r.Int("ai.changeTarget", a.changeTarget);
  r.Int("ai.changeTargetKin", a.changeTargetKin);
  r.Int("ai.alertChance", a.alertChance);
  r.Bool("ai.bIgnoreHeights", a.bIgnoreHeights);
  r.Bool("ai.bIgnoreLiquids", a.bIgnoreLiquids);
  r.Bool("ai.bIgnoreCrushers", a.bIgnoreCrushers);
  r.Bool("ai.bIgnoreDepths", a.bIgnoreDepths);
  r.Bool("ai.bIgnoreUnderwater", a.bIgnoreUnderwater);
  r.Bool("ai.bStayInWater", a.bStayInWater);
  r.Bool("ai.bCheckClipRadius", a.bCheckClipRadius);
  r.Bool("ai.bTargetDisliked", a.bTargetDisliked);
  r.String("ai.spawnState", a.spawnState);
  r.String("ai.recoilState", a.recoilState);
  r.String("ai.deathState", a.deathState);
  r.String("ai.shockState", a.shockState);
  r.String("ai.alertFindState", a.alertFindState);
  r.Float("ai.maxDropOffHeight", a.maxDropOffHeight);
}

// Covers the single values only. ApplyDict reads the taunt list, the postures and the armor lists
// of the same block separately.
void ReadPlayer(const fieldReader_t& r, skarnPlayerInfo_s& p) {
  for (int i = 0; i < skarnPlayerInfo_s::SURFACE_TYPES; i++) {
    r.Short(LAND_SFX_KEYS[i], p.landSFX[i]);
  }
  r.Short("player.jumpSFX", p.jumpSFX);
  r.Float("player.useDistance", p.useDistance);
  r.Short("player.crouchSeq", p.crouchSeq);
  r.Short("player.runningSeq", p.runningSeq);
  r.Short("player.swimmingSeq", p.swimmingSeq);
  // This one field of the player block is read from a key with the "actor." prefix.
  r.Short("actor.standSeq", p.standSeq);
  r.Int("player.landImpact", p.landImpact);
  r.Float("player.jumpHeight", p.jumpHeight);
  r.Float("player.deathFallVelocity", p.deathFallVelocity);
  // Definitions have to spell the key this way too, or the field is left as it was.
  r.Float("player.swimAcentVelocity", p.swimAcentVelocity);
  r.Int("player.callback.fatality", p.fatalityCallback);
  r.Int("player.callback.enterFatality", p.enterFatalityCallback);
}

void ReadPosture(const fieldReader_t& r, const char* name, skarnPosture_s& p) {
  const struct {
    const char* suffix;
    float* field;
  } floats[] = {{".frontspeed", &p.frontSpeed}, {".backspeed", &p.backSpeed},     {".sidespeed", &p.sideSpeed},
                {".bobspeed", &p.bobSpeed},     {".bobspeed_run", &p.bobSpeedRun}, {".bob_h", &p.bobH},
                {".bob_v", &p.bobV},            {".sway_h", &p.swayH},             {".sway_v", &p.swayV},
                {".viewHeight", &p.viewHeight}, {".weaponHeight", &p.weaponHeight}};
  // Each key is put together from three parts: "crouching" with ".bobspeed_run" reads
  // "posture.crouching.bobspeed_run" into bobSpeedRun. A new float needs only a row in the table.
  for (const auto& entry : floats) {
    r.Float(qenStr::Format("posture.%s%s", name, entry.suffix), *entry.field);
  }
  // Read apart from the loop because the table holds float pointers and this field goes through
  // Int.
  r.Int(qenStr::Format("posture.%s.muzzleOffset", name), p.muzzleOffset);
}

void ReadArmorLists(const qenDict& dict, skarnPlayerInfo_s& p) {
  int slots = 0;
  // A missing, zero or negative count leaves the lists of an earlier dictionary in place.
  if (!dict.GetInt("player.armor.numSlots", slots) || slots <= 0) {
    return;
  }
  // A definition is outside input: its count sizes an allocation.
  constexpr int MAX_SLOTS = 256;
  // A count of 1000 is cut to 256, and keys for slots above that are not read.
  if (slots > MAX_SLOTS) {
    slots = MAX_SLOTS;
  }
  // Emptied before it is sized, so that a slot this dictionary does not name cannot keep the list
  // of an earlier one.
  p.armorProtection.Clear();
  p.armorProtection.SetLength(static_cast<uint32_t>(slots));
  for (int i = 1; i <= slots; i++) {
    // Keys count from 1 and the array from 0: "player.armor.protectSlot3" fills element 2.
    dict.GetShortList(qenStr::Format("player.armor.protectSlot%i", i),
                      p.armorProtection[static_cast<uint32_t>(i - 1)]);
  }
}

// Lays one dictionary over the record. It may run several times for the same actor, so a reader
// added here should leave its field alone when the key is missing. No reader depends on the kind
// of actor: each block is read for each dictionary.
void ApplyDict(const qenDict& dict, skarnActorInfo_s& info) {
  const fieldReader_t r(dict);
  info.sprite.SetFromDict(&dict);
  ReadHead(r, dict, info);
  for (int i = 0; i < skarnActorInfo_s::DAMAGE_TYPES; i++) {
    // Keys count from 1 here as well: "actor.damageShift_1" sets damageShift[0].
    r.Int(qenStr::Format("actor.damageShift_%i", i + 1), info.damageShift[i]);
  }
  r.List("actor.deathSfx", info.deathSfx);
  r.List("actor.gibParts", info.gibParts);
  r.List("pickup.armor.giveSlot", info.pickup.armorGiveSlot);
  r.List("pickup.armor.maxSlot", info.pickup.armorMaxSlot);
  r.List("player.explodeTauntSFX", info.player.explodeTauntSFX);
  r.List("ai.recoilSfx", info.ai.recoilSfx);
  for (int i = 0; i < skarnActorInfo_s::EFFECTS; i++) {
    // Assigned whether or not the key is present, so for an actor with several dictionaries the
    // lookup in the last one decides. The sprite effects must be loaded by now, which OnGameStart
    // sees to.
    info.spriteEffects[i] = qenSkarnSpriteEffectInfo::GetFromDict(dict, EFFECT_KEYS[i]);
  }
  ReadMissile(r, info.missile);
  ReadPickup(r, info.pickup);
  ReadAI(r, info.ai);
  ReadPlayer(r, info.player);
  for (int i = 0; i < skarnPlayerInfo_s::POSTURES; i++) {
    ReadPosture(r, POSTURE_NAMES[i], info.player.postures[i]);
  }
  ReadArmorLists(dict, info.player);
}

}  // namespace

// OnGameStart counts on this when it assigns a fresh record to reset an old one.
skarnActorInfo_s::skarnActorInfo_s() { sprite.SetDefaults(); }

qenSkarnActorInfoDef::qenSkarnActorInfoDef() : qenSkarnReloadableResource(ORDER_ACTOR_INFO) {}

qenSkarnActorInfoDef::~qenSkarnActorInfoDef() { Clear(); }

void qenSkarnActorInfoDef::Clear() { m_actors.Clear(); }

// Null for a type without a definition. Otherwise the pointer leads into the map's own node, so
// the map keeps ownership and the pointer must not be used after Clear.
skarnActorInfo_s* qenSkarnActorInfoDef::GetInfo(int32_t type) const {
  actorMap_t::node_t* node = m_actors.Find(type);
  return node != nullptr ? &node->value : nullptr;
}

// May run again with records present: types found in the definitions are rebuilt from scratch, and
// types no longer found keep their old record.
void qenSkarnActorInfoDef::OnGameStart() {
  // Actor records point to sprite-effect records.
  qenSkarnSpriteEffectInfo::Load();
  qenSkarnStartupScreen::Printf("...Parsing actor definitions\n");

  qenIndexedDefManager manager;
  manager.Load("Actor", "defs/actors/");
  const qenIndexedDefManager::indexMap_t* map = manager.GetMap();
  // Without a map the existing records stay as they are.
  if (map == nullptr) {
    return;
  }
  for (const auto& node : *map) {
    skarnActorInfo_s* info = GetInfo(node.key);
    // A known type is overwritten in its node instead of being removed and added, and the reset
    // keeps values of the previous load from showing through where a key is now missing.
    if (info == nullptr) {
      info = &m_actors.Add(node.key, skarnActorInfo_s())->value;
    } else {
      *info = skarnActorInfo_s();
    }
    // Set after the reset, which would wipe it, and before ApplyDict, because the air drag warning
    // prints it.
    info->id = node.key;
    for (const qenIndexedDefManager::indexedDefEntry_s& entry : node.value) {
      if (entry.def) {
        ApplyDict(*entry.def, *info);
      }
    }
    // Scaled after the loop so that it happens once however many dictionaries the actor has: a
    // health of 100 becomes 1600, where scaling inside the loop could multiply it again for each
    // dictionary.
    info->health *= 16;
    // Multiplied as unsigned because signed overflow is undefined: 25 gives 400, -1 gives -16, and
    // 200000000 wraps to -1094967296.
    info->ai.fleeHealth = static_cast<int32_t>(static_cast<uint32_t>(info->ai.fleeHealth) * 16u);
  }
}

// Writes only what the definition really gives. For most fields 0 stands for "not given", so a
// definition cannot force a sprite's shade or palette back to 0. The picture number uses negative
// values for that instead, which leaves 0 usable as a picture.
void qenSkarnActorInfoDef::ApplySpriteDefaults(const skarnActorInfo_s& info, sprite_s& sprite) {
  const sprite_s& t = info.sprite;
  if (t.picnum >= 0) {
    sprite.picnum = t.picnum;
  }
  // Bits are added and none is removed: a sprite with 0x1 and a definition with 0x100 end at
  // 0x101.
  sprite.SetCstat(sprite.cstat | t.cstat);
  if (t.shade != 0) {
    sprite.shade = t.shade;
  }
  if (t.pal != 0) {
    sprite.pal = t.pal;
  }
  if (t.clipdist != 0) {
    sprite.SetClipdist(t.clipdist);
  }
  if (t.xrepeat != 0) {
    sprite.xrepeat = t.xrepeat;
  }
  if (t.yrepeat != 0) {
    sprite.yrepeat = t.yrepeat;
  }
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnActorInfoDef g_actorInfoDef;

// Returns a plain global rather than a function-local static, so static initialisers in other
// files must not count on it being constructed yet.
qenSkarnActorInfoDef& ActorInfoDef() { return g_actorInfoDef; }
