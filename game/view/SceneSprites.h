#pragma once
// What the scene's sprite half reads of the world below it: the game object's drawing
// state (its interpolated position and heights), whether a tile is drawn as a voxel
// model, the objects' display-only effect sprites and whether team play is running. The
// voxel entries a build lists are drawn by the scene's drawing.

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

// Where the object is drawn this frame: between its last two tics, with the heights its
// last move found, its actor definition's drawing flags and its player's number and team.
void SceneObjectView(const qenSkarnObject* object, sceneObjectView_t& out);
// Whether the tile is drawn as a voxel model now (the voxel table and its switches).
bool SceneIsVoxel(int picnum);
// Pushes the object's display-only sprites (SpriteEffects.h).
void SceneAddObjectEffects(qenSkarnObject* object, qenStack<sprite_s>& sprites);
// Team play now: players are coloured by team.
bool SceneTeamPlay();

// The scene's own generator for visual flicker (the game's formula, never the game's seed).
int32_t SceneVisualRandom();
void SetSceneVisualSeed(uint32_t seed);
