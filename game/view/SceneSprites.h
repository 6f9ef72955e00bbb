#pragma once
// What the scene's sprite half reads of other subsystems, through one set of named hooks:
// the game object's drawing state (its interpolated position and heights), the voxel
// models, the objects' display-only effect sprites and whether team play is running. The
// voxel entries a build lists are drawn by the scene's drawing. The first three are their
// owners' calls by default; team play belongs to the game mode above this room and is
// bound by the game's composition root. Tests record any of them and restore the defaults.

#include <cstdint>

#include "engine/common/Stack.h"
#include "engine/math/Vector.h"

class qenSkarnObject;
struct sprite_s;

// The drawing state of one game object, in world units.
struct sceneObjectView_t {
  qenVec3 position;  // interpolated draw position
  float yaw = 0.0f;
  float pitch = 0.0f;
  qenVec3 velocity;
  bool hasHeights = false;  // floor and ceiling below: else the sector's at the position
  float floorZ = 0.0f;
  float ceilingZ = 0.0f;
  uint32_t flags = 0;  // bit 2 falling, bit 11 translucent, bit 15 never a voxel
  bool brightening = false;  // the actor definition lights the view up (missiles)
  bool faceViewer = false;   // the actor definition turns floor sprites toward the eye
  int32_t playerNumber = -1;  // -1: no player record
  int32_t team = 0;
};

struct qenSkarnSceneSpriteHooks_t {
  void (*objectView)(const qenSkarnObject* object, sceneObjectView_t& out);
  // Whether the tile is drawn as a voxel model now (the voxel table and its switches).
  bool (*isVoxel)(int picnum);
  // Pushes the object's display-only sprites.
  void (*addSpriteEffects)(qenSkarnObject* object, qenStack<sprite_s>& sprites);
  bool (*isTeamPlay)();  // null: not bound (no team play)
};
qenSkarnSceneSpriteHooks_t& SceneSpriteHooks();
const qenSkarnSceneSpriteHooks_t& DefaultSceneSpriteHooks();
// Team play now, as the bound entry says (false when none is bound).
bool SceneTeamPlay();

// The scene's own generator for visual flicker (the game's formula, never the game's seed).
int32_t SceneVisualRandom();
void SetSceneVisualSeed(uint32_t seed);
