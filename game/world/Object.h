#pragma once
// The game object of one sprite: the live state the world simulation, the players and
// the scripts work on. This is the least of it that the game resources and the level
// information use (position, angles, velocity, the owner sprite, the flags word, the
// sequence callback, the player and AI records); the world simulation completes it.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Angle.h"
#include "engine/math/Vector.h"

struct sprite_s;
struct skarnActorInfo_s;
class qenSkarnPlayer;
class qenSkarnAI;
class qenSkarnObject;

// Bits of the object's flags word.
enum EnumInputSkarnObjectFlags : uint16_t {
  OBJF_FALLING = 0x4,
  OBJF_POST = 0x20,        // queued for removal at the end of the frame
  OBJF_SWIMMING = 0x40,
  OBJF_KILL_COUNTED = 0x80,  // its kill was counted by the level information
  OBJF_KILL_EXEMPT = 0x400,  // never taken off the kill tallies
};

// The sound system and the network messages the networked sound calls reach. Each starts
// as a stand-in that does nothing and is replaced by its owner; tests record them.
struct qenSkarnObjectSoundHooks_t {
  int (*play3DSound)(qenSkarnObject* object, int soundId);  // handle of the started sound
  void (*stopAll3DSounds)(qenSkarnObject* object);
  void (*sendPlaySound)(int netId, int soundId, int parameter);
  void (*sendStopSound)(int netId);
};
qenSkarnObjectSoundHooks_t& ObjectSoundHooks();
const qenSkarnObjectSoundHooks_t& DefaultObjectSoundHooks();

// Calls into the pickups and the actor definitions. Stand-ins: no item, no definition.
using qenSkarnDropItemFn_t = void (*)(qenSkarnObject* object, int type);
qenSkarnDropItemFn_t& DropItemHook();
qenSkarnDropItemFn_t DefaultDropItemHook();
using qenSkarnActorInfoFn_t = skarnActorInfo_s* (*)(int spriteType);
qenSkarnActorInfoFn_t& ActorInfoHook();
qenSkarnActorInfoFn_t DefaultActorInfoHook();

class qenSkarnObject {
 public:
  qenSkarnObject() = default;
  qenSkarnObject(const qenSkarnObject&) = delete;
  qenSkarnObject& operator=(const qenSkarnObject&) = delete;

  // Binds the object to the sprite and an actor definition (the given one, else the one
  // of the sprite's type) and resets its state from the sprite.
  void Init(sprite_s* sprite, skarnActorInfo_s* info);
  // Spawns an item of the type on the floor at the object's position.
  void DropItem(int type);

  // Networked sounds: on the authoritative side only, start a 3-D sound on the object
  // (its handle kept in the sound channel), or stop all of them, and tell the clients
  // when the object has a network id.
  void NetPlaySFX(int soundId);
  void NetStopAllSFX();

  // The accessors the scripts see on "skarnObject".
  bool IsPost() const { return (m_flags & OBJF_POST) != 0; }
  bool IsSwimming() const { return (m_flags & OBJF_SWIMMING) != 0; }
  qenAngle& Yaw() { return m_yaw; }
  qenVec3& Velocity() { return m_vVelocity; }
  sprite_s* SpriteOwner() const { return m_pSpriteOwner; }
  uint16_t& Flags() { return m_flags; }
  int& SeqCallback() { return m_seqCallback; }
  qenSkarnAI* AIObject() { return m_pAI; }
  const qenSkarnAI* AIObject() const { return m_pAI; }

  qenVec3 m_vOrigin;
  qenAngle m_yaw;
  qenAngle m_pitch;
  qenVec3 m_vVelocity;
  sprite_s* m_pSpriteOwner = nullptr;
  skarnActorInfo_s* m_pActorInfo = nullptr;  // null when the sprite's type has none
  uint16_t m_flags = 0;                      // EnumInputSkarnObjectFlags
  qenSkarnPlayer* m_pPlayer = nullptr;       // null for objects that are no player's
  int m_seqCallback = -1;                    // negative when none
  qenSkarnAI* m_pAI = nullptr;               // null for objects that are no actor
  int16_t m_netID = -1;                      // negative when none
  int m_soundChannel = 0;
};
