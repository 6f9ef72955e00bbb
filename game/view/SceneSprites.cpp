/*
 * Turns the sprites of a visible sector into textured quads for the scene's vertex and index
 * lists, or into entries of its voxel list. A counting pass builds the effect sprites, gathers the
 * voxels and totals the vertices and indices; a later pass over the same path writes them.
 * AddSectorSprites feeds AddSprite, which carries one sceneSpriteDraw_t through placing, frame
 * choice, shape, orientation and output, where later steps read what earlier ones stored.
 * Translucent sprites are set aside in m_deferred and written when AddSprite is called for them as
 * deferred.
 */
#include "game/view/SceneSprites.h"

#include <cmath>
#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/math/Matrix.h"
#include "engine/rendering/RenderView.h"
#include "game/core/GameSettings.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/ArtTiles.h"
#include "game/view/Voxel.h"
#include "game/view/Scene.h"
#include "game/view/SpriteEffects.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"

using namespace qenSkarnLevel;

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr uint8_t ALPHA_OPAQUE = 255;
constexpr uint8_t ALPHA_TRANSLUCENT = 87;
constexpr uint8_t ALPHA_REVERSE = 168;
constexpr uint32_t OBJECT_FALLING = 0x4;
constexpr uint32_t OBJECT_TRANSLUCENT = 0x800;
constexpr uint32_t OBJECT_NO_VOXEL = 0x8000;

uint32_t g_visualSeed = 1;

float WrapAngle(float a) {
  while (a > PI) {
    a -= TWO_PI;
  }
  while (a < -PI) {
    a += TWO_PI;
  }
  return a;
}

int32_t ClampShade(int32_t shade) { return shade < -128 ? -128 : (shade > 127 ? 127 : shade); }

// A signed remainder as C++ gives it, as the palette rules want.
int32_t PlayerPalette(int32_t number) { return 11 + number % 4; }

}  // namespace

// Gathers what drawing needs from an object into `out`. The reset comes first, so a null object,
// or one without actor info or a player, leaves the defaults in place. SpritePalette takes a
// playerNumber of 0 or more as a player.
void SceneObjectView(const qenSkarnObject* object, sceneObjectView_t& out) {
  out = sceneObjectView_t();
  if (!object) {
    return;
  }
  out.position = object->m_originInterpolant.Get();
  out.hasHeights = true;
  out.floorZ = object->m_fFloorHeight;
  out.ceilingZ = object->m_fCeilingHeight;
  out.yaw = object->m_yaw.Value();
  out.pitch = object->m_pitch.Value();
  out.velocity = object->GetVelocity();
  out.flags = object->m_flags;
  if (const skarnActorInfo_s* info = object->m_pActorInfo) {
    out.brightening = info->missile.brightVis;
    out.faceViewer = info->missile.floorFaceShooter;
  }
  if (const qenSkarnPlayer* player = PlayerOf(object->m_pPlayer)) {
    out.playerNumber = player->m_nPlayerNum;
    out.team = player->m_nTeam;
  }
}

bool SceneIsVoxel(int picnum) {
  if (!cvarRenderVoxelSprites.GetBool()) {
    return false;
  }
  const kvxVoxel_s* model = KVMManager().GetVoxel(nullptr, picnum);
  return model != nullptr && (!model->user || cvarRenderUserVoxelSprites.GetBool());
}

void SceneAddObjectEffects(qenSkarnObject* object, qenStack<sprite_s>& sprites) {
  sprite_s* sprite = object->m_pSpriteOwner;
  if (sprite == nullptr) {
    return;
  }
  sector_s* sector = sprite->sectnum >= 0 && static_cast<uint32_t>(sprite->sectnum) < g_nSectors.Length()
                         ? &g_nSectors[static_cast<uint32_t>(sprite->sectnum)]
                         : nullptr;
  AddSpriteEffects(object->m_originInterpolant.Get(), sprites, *sprite, sector);
}

bool SceneTeamPlay() { return qenSkarnGame::g_eGameMode == GAMEMODE_TEAM; }

// A linear congruential generator whose unsigned arithmetic wraps at 32 bits. The result is bits
// 16 to 30, thus 0 to 32767: a seed of 1 becomes 1103527590 and gives 16838.
int32_t SceneVisualRandom() {
  g_visualSeed = g_visualSeed * 1103515245u + 12345u;
  return static_cast<int32_t>((g_visualSeed >> 16) & 0x7FFF);
}
void SetSceneVisualSeed(uint32_t seed) { g_visualSeed = seed; }

// Runs for a sector in both passes. The counting pass has to come first, because it creates the
// effect sprites that the drawing pass finds again through effectIndex and effectCount.
void qenSkarnScene::AddSectorSprites(const qenRenderView& view, sector_s& sector, bool counting) {
  const int s = static_cast<int>(sector.index);
  if (s < 0 || s >= g_sectorSpriteList.ListCount()) {
    return;
  }
  const qenVec3 offset = LinkOffset();
  for (int i = g_sectorSpriteList.Head(s); i >= 0; i = g_sectorSpriteList.Next(i)) {
    if (static_cast<uint32_t>(i) >= g_nSprites.Length()) {
      break;
    }
    sprite_s* sprite = g_nSprites[static_cast<uint32_t>(i)];
    qenSkarnObject* object = sprite->object;
    if (!object) {
      continue;
    }
    // In a first-person view the camera sits inside this body, so it is left out; mirrors and the
    // chase camera show it.
    if (object == m_pViewerObject && !m_bMirror && !m_bChaseCamera) {
      continue;
    }
    // Done before the near-plane test, so the range stored in the sprite is fresh even if the
    // sprite is then skipped. Effects go on the end of m_tempSprites: with 10 there and 3 added,
    // the sprite keeps index 10 and count 3.
    if (counting) {
      sprite->effectIndex = static_cast<int32_t>(m_tempSprites.Length());
      SceneAddObjectEffects(object, m_tempSprites);
      sprite->effectCount = static_cast<int32_t>(m_tempSprites.Length()) - sprite->effectIndex;
    }
    sceneObjectView_t state;
    SceneObjectView(object, state);
    // The margin of 128 units keeps a sprite whose centre is past the near plane but whose quad
    // may still reach into view. A skipped sprite takes its effects with it.
    if (view.PlaneValue(FRUSTUM_NEAR, state.position + offset) <= -128.0f) {
      continue;
    }
    AddSpriteByRules(view, sprite, sprite, counting, false);
    for (int32_t k = 0; k < sprite->effectCount; k++) {
      const uint32_t slot = static_cast<uint32_t>(sprite->effectIndex + k);
      if (slot < m_tempSprites.Length()) {
        // This address can end up in m_deferred, so m_tempSprites must not grow, and thereby move,
        // until the deferred sprites have been drawn.
        AddSpriteByRules(view, sprite, &m_tempSprites[slot], counting, false);
      }
    }
  }
}

void qenSkarnScene::AddSpriteByRules(const qenRenderView& view, sprite_s* owner, sprite_s* sprite,
                                     bool counting, bool deferredPass) {
  const bool ownBody = !m_bMirror && sprite->object != nullptr && sprite->object == m_pViewerObject;
  const bool beast = m_bBeastVision && sprite->statnum == STAT_DUDE;
  AddSprite(view, owner, sprite, counting, deferredPass, ownBody, beast);
}

// One sprite on its way to a quad: what AddSprite's steps work out, in their order.
struct sceneSpriteDraw_t {
  sprite_s* owner = nullptr;
  sprite_s* sprite = nullptr;
  qenSkarnObject* object = nullptr;  // the sprite's own object (none for display-only sprites)
  sceneObjectView_t state;           // the object's interpolated view, when it has one
  sector_s* sector = nullptr;
  // The kind, with the own body's reverse translucency.
  uint16_t cstat = 0;
  bool wallSprite = false, floorSprite = false, faceSprite = false, twoSided = false, translucent = false;
  // Placement, the link offset included.
  qenVec3 offset;
  qenVec3 position;
  float angle = 0.0f;
  float floorZ = 0.0f, ceilingZ = 0.0f;
  float sinA = 0.0f, cosA = 0.0f;
  // The rotation frame and its page entry.
  int32_t picnum = 0;
  bool mirrored = false;
  artTile_t* frame = nullptr;
  tilePageEntry_t entry{};
  // The quad's corners in the sprite's own frame and its texture coordinates, and the
  // sprite's own x and up axes in the world.
  float own[4][2] = {};
  float uv[4][2] = {};
  qenVec3 right, up;
};

// Both passes take the same early exits, so what is drawn was counted before; a missing frame or
// lack of room can only make it less. For effects `sprite` differs from `owner`, and they are then
// placed by their own map coordinates, not by an object.
void qenSkarnScene::AddSprite(const qenRenderView& view, sprite_s* owner, sprite_s* sprite, bool counting,
                              bool deferredPass, bool ownBody, bool beastVision) {
  // 1. Something to draw.
  const artTile_t* tile =
      ArtTiles() ? ArtTiles()->GetTile(sprite->picnum, false, static_cast<int32_t>(sprite->index)) : nullptr;
  if (!tile || tile->width == 0 || tile->height == 0 || (sprite->cstat & SPRF_INVISIBLE) ||
      sprite->sectnum < 0 || static_cast<uint32_t>(sprite->sectnum) >= g_nSectors.Length()) {
    return;
  }
  sceneSpriteDraw_t d;
  d.owner = owner;
  d.sprite = sprite;
  d.object = sprite == owner ? sprite->object : nullptr;
  if (d.object) {
    SceneObjectView(d.object, d.state);
  }
  // 2. Voxel models.
  if (d.object && !(d.state.flags & OBJECT_NO_VOXEL) && SceneIsVoxel(sprite->picnum)) {
    // Listed in the counting pass and passed over in the other, so a model is entered once and
    // gets no quad.
    if (counting) {
      m_voxels.Push(sceneVoxel_t{sprite, m_pCurrentSector});
    }
    return;
  }
  // 3-4. Translucency and counts.
  ClassifySprite(d, ownBody);
  if (counting) {
    // Four corners and two triangles, or four triangles when both sides show; these totals must
    // match what PutSpriteVertices and PutSpriteIndices write.
    m_numVertices += 4;
    m_numIndices += d.twoSided ? 12 : 6;
    return;
  }
  // 5. Translucent sprites wait for the deferred pass.
  if (d.translucent && !deferredPass) {
    m_deferred.Push(sceneDeferred_t{owner->object, sprite, nullptr, m_pCurrentSector});
    return;
  }
  d.sector = &g_nSectors[static_cast<uint32_t>(sprite->sectnum)];
  PlaceSprite(d);
  const qenVec3& eye = view.m_origin;
  if (d.floorSprite) {
    LiftFloorSprite(d);
  }
  d.sinA = std::sin(d.angle);
  d.cosA = std::cos(d.angle);
  if (d.wallSprite && d.sector->HasValidWalls()) {
    PullWallSpriteOffWall(d, eye);
  }
  PickRotationFrame(d, *tile, eye);
  // The last step that can refuse. After it the room is reserved, and the calls below fill exactly
  // 4 vertices and 6 or 12 indices.
  if (!ReserveSpriteFrame(d)) {
    return;
  }
  BuildSpriteQuad(d);
  OrientSprite(d, view);
  PlaceDecoration(d, view);
  PutSpriteVertices(d, SpritePalette(d), beastVision);
  PutSpriteIndices(d.twoSided);
}

// Works on a copy of cstat, so the translucency added for the viewer's own body never reaches the
// game's sprite.
void qenSkarnScene::ClassifySprite(sceneSpriteDraw_t& d, bool ownBody) {
  d.cstat = static_cast<uint16_t>(d.sprite->cstat | (ownBody ? SPRF_TRANSLUCENT_R : 0));
  const uint16_t kind = d.cstat & SPRF_RMASK;
  d.wallSprite = (d.cstat & SPRF_WALL) != 0;
  d.floorSprite = kind == SPRF_FLOOR;
  d.faceSprite = !d.wallSprite && !d.floorSprite;
  d.twoSided = !d.faceSprite && !(d.cstat & SPRF_ONESIDED);
  d.translucent =
      (d.cstat & (SPRF_TRANSLUCENT | SPRF_TRANSLUCENT_R)) || (d.state.flags & OBJECT_TRANSLUCENT);
}

// 6. Position and angle.
void qenSkarnScene::PlaceSprite(sceneSpriteDraw_t& d) {
  sprite_s* sprite = d.sprite;
  sector_s& sector = *d.sector;
  const sceneObjectView_t& state = d.state;
  if (d.object) {
    d.position = state.position;
    d.angle = state.yaw;
    if (state.hasHeights) {
      d.floorZ = state.floorZ;
      d.ceilingZ = state.ceilingZ;
    } else {
      sector.GetCeilingFloorZ(d.position.x, d.position.y, &d.ceilingZ, &d.floorZ);
    }
    const xsprite_s* x = sprite->GetXSprite();
    // This isn't reached while counting or when a sprite is being set aside, so a light isn't
    // added again for those passes. An explosion with data4 of 3 adds 96; MakeDrawState later
    // subtracts the flash from visibility.
    if (sprite->statnum == STAT_EXPLOSIONS && x) {
      m_flash += 32 * x->data4;
    } else if (sprite->statnum == STAT_MISSILE && state.brightening) {
      m_flash += 256;
    }
  } else {
    // Map units become world units: x and y are divided by 8, z by 128, with y and z negated. A
    // sprite at (800, 160, -1280) lands at (100, -20, 10).
    d.position.Set(static_cast<float>(sprite->x) / 8.0f, -static_cast<float>(sprite->y) / 8.0f,
                   -static_cast<float>(sprite->z) / 128.0f);
    // A full turn is 2048 steps, offset here by a quarter: ang 0 becomes 512 steps or PI/2, and
    // ang 1536 wraps to 0.
    d.angle = static_cast<float>((sprite->ang + 512) & 2047) * TWO_PI / 2048.0f;
    float top = 0.0f, bottom = 0.0f;
    sprite->GetExtents(top, bottom);
    sector.GetCeilingFloorZ(d.position.x, d.position.y, &d.ceilingZ, &d.floorZ);
    d.floorZ -= bottom;
  }
  // Added last because the floor and ceiling lookups above work in the sector's own coordinates.
  d.offset = LinkOffset();
  d.position += d.offset;
  d.floorZ += d.offset.z;
  d.ceilingZ += d.offset.z;
}

// 7. Floor sprites lifted off the plane they lie on, each by its own small amount.
void qenSkarnScene::LiftFloorSprite(sceneSpriteDraw_t& d) {
  // Runs from 0.5 to 0.96875 by the low four bits of the index, so overlapping sprites mostly get
  // different heights and don't flicker against each other. Index 5 gives 0.65625.
  const float lift = 0.5f + static_cast<float>(d.sprite->index & 15) / 32.0f;
  if (d.position.z - d.floorZ <= 1.0f) {
    d.position.z = d.floorZ + lift;
  } else if (d.ceilingZ - d.position.z <= 1.0f) {
    d.position.z = d.ceilingZ - lift;
  }
}

// 8. Wall sprites touching a wall move toward the viewer with distance.
void qenSkarnScene::PullWallSpriteOffWall(sceneSpriteDraw_t& d, const qenVec3& eye) {
  const sector_s& sector = *d.sector;
  const qenVec3& offset = d.offset;
  qenVec3& position = d.position;
  const float sinA = d.sinA, cosA = d.cosA;
  // Finds the first wall the sprite lies along and moves the sprite once for it; the break keeps a
  // corner's second wall from moving it again.
  for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
    const qenLine& line = g_nWalls[static_cast<uint32_t>(w)].GetLine();
    // Walls are in the sector's own coordinates, so the link offset is taken off the position
    // again. The two products then show whether the sprite lies between the wall's ends.
    const float ax = position.x - offset.x - line.start.x, ay = position.y - offset.y - line.start.y;
    const float bx = line.end.x - (position.x - offset.x), by = line.end.y - (position.y - offset.y);
    if (ax * line.direction.x + ay * line.direction.y < 0.0f ||
        bx * line.direction.x + by * line.direction.y < 0.0f) {
      continue;
    }
    const float length =
        std::sqrt(line.direction.x * line.direction.x + line.direction.y * line.direction.y);
    // Zero length is tested first because it would be the divisor. Touching means within 4 units
    // of the wall's line, which relies on `normal` being as long as `direction`.
    if (length == 0.0f || std::fabs(ax * line.normal.x + ay * line.normal.y) / length > 4.0f) {
      continue;
    }
    const qenVec3 toSprite = position - eye;
    // One unit of shift per 512 units of distance, at most 8, since depth precision falls with
    // distance: 1024 away moves the sprite by 2, and 4096 or more by 8.
    float dist =
        std::sqrt(toSprite.x * toSprite.x + toSprite.y * toSprite.y + toSprite.z * toSprite.z) / 512.0f;
    dist = dist > 8.0f ? 8.0f : (dist < 0.0f ? 0.0f : dist);
    // The shift runs along (sinA, cosA), so its sign turns when the eye is on the other side.
    if ((eye.x - position.x) * sinA + (eye.y - position.y) * cosA < 0.0f) {
      dist = -dist;
    }
    position.x += dist * sinA;
    position.y += dist * cosA;
    break;
  }
}

// 9. Rotation frames.
void qenSkarnScene::PickRotationFrame(sceneSpriteDraw_t& d, const artTile_t& tile, const qenVec3& eye) {
  d.picnum = d.sprite->picnum;
  d.mirrored = false;
  const int32_t viewType = tile.extraBits;
  if (d.faceSprite && (viewType == 1 || viewType == 9 || viewType == 10)) {
    float a = WrapAngle(d.angle - std::atan2(d.position.x - eye.x, d.position.y - eye.y));
    if (a <= 0.0f) {
      a += TWO_PI;
    }
    // Eight sectors of 45 degrees. A sprite facing the viewer has a = 180 degrees, where 378 / 45
    // gives 8 and the mask makes it 0; seen from behind it is 360 degrees, where 558 / 45 gives 12
    // and so 4.
    int32_t k = static_cast<int32_t>((a * 360.0f / TWO_PI + 198.0f) / 45.0f) & 7;
    // Type 10 has a frame for each of the eight directions, stored in the opposite turn: k = 1
    // takes +7 and k = 7 takes +1.
    if (viewType == 10) {
      d.picnum += k == 0 ? 0 : 8 - k;
    } else {
      // Five frames serve eight directions: k = 1 and k = 7 both take +1, and the first is shown
      // mirrored.
      d.picnum += k < 4 ? k : 8 - k;
      d.mirrored = k >= 1 && k <= 3;
    }
  } else if (d.object && viewType == 3) {
    const qenVec3& velocity = d.state.velocity;
    const float speed = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    d.picnum += speed >= 8.0f ? 1 : ((d.state.flags & OBJECT_FALLING) ? 1 : 0);
  }
}

// 10. The frame's page entry, and room for the quad.
bool qenSkarnScene::ReserveSpriteFrame(sceneSpriteDraw_t& d) {
  d.entry = ArtTiles()->GetTileTexture(d.picnum, false, &d.frame, static_cast<int32_t>(d.sprite->index));
  // The rotated picnum may name a tile that is absent even though AddSprite found the base one.
  if (d.entry.block == nullptr || d.frame == nullptr || d.frame->width == 0 || d.frame->height == 0) {
    return false;
  }
  if (!Reserve(4, d.twoSided ? 12 : 6)) {
    return false;
  }
  StatVisibleSprites().Add(1);
  return true;
}

// 11. The quad in the sprite's own frame.
void qenSkarnScene::BuildSpriteQuad(sceneSpriteDraw_t& d) {
  const sprite_s* sprite = d.sprite;
  const artTile_t* frame = d.frame;
  const float w = frame->width, h = frame->height;
  // The two flips cancel: a sprite already flipped shows its plain picture from a mirrored side.
  const bool flipX = ((d.cstat & SPRF_FLIPX) != 0) != d.mirrored;
  const bool flipY = (d.cstat & SPRF_FLIPY) != 0;
  // A wall sprite 32 wide and 64 tall with both repeats at 64 becomes 64 by 128 units: xs is 2,
  // while ys is 1 and the corners below run from -height to +height.
  const float xs = (d.faceSprite ? 1.6666666f : 2.0f) * static_cast<float>(sprite->xrepeat) / 64.0f;
  const float ys = static_cast<float>(sprite->yrepeat) / 64.0f;
  // An odd size has its centre in the middle of a pixel, hence the half pixel.
  float m = static_cast<float>(frame->xOffset + sprite->xoffset) - ((frame->width & 1) ? 0.5f : 0.0f);
  float o = static_cast<float>(frame->yOffset + sprite->yoffset) - ((frame->height & 1) ? 0.5f : 0.0f);
  float height = h;
  if (flipX) {
    m = -m;
  }
  if (d.wallSprite && flipY) {
    o = -o;
  }
  if (d.floorSprite) {
    m = -m;
    o = -o;
    if (flipY) {
      height = -h;
    }
  }
  const float own[4][2] = {{xs * (m - w / 2), ys * (2 * o - height)},
                           {xs * (m + w / 2), ys * (2 * o - height)},
                           {xs * (m + w / 2), ys * (2 * o + height)},
                           {xs * (m - w / 2), ys * (2 * o + height)}};
  std::memcpy(d.own, own, sizeof(d.own));
  if (d.floorSprite) {
    const float base[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::memcpy(d.uv, base, sizeof(d.uv));
  } else {
    const float base[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    std::memcpy(d.uv, base, sizeof(d.uv));
  }
  for (auto& pair : d.uv) {
    if (flipX) {
      pair[0] = 1.0f - pair[0];
    }
    if (flipY) {
      pair[1] = 1.0f - pair[1];
    }
  }
}

// 12. Orientation: the sprite's own x axis and up axis in the world.
void qenSkarnScene::OrientSprite(sceneSpriteDraw_t& d, const qenRenderView& view) {
  const float sinA = d.sinA, cosA = d.cosA;
  qenVec3& right = d.right;
  qenVec3& up = d.up;
  if (d.wallSprite) {
    right.Set(cosA, -sinA, 0.0f);
    up.Set(0.0f, 0.0f, 1.0f);
  } else if (d.floorSprite) {
    // Own x and up axes through the matrix, in the math library's (row-vector) order.
    qenMatrix orientation;
    if (d.object && d.state.faceViewer && d.sprite->owner >= 0) {
      // Tilted toward the eye; never quite level, where the tilt would turn it edge-on.
      const qenVec3 toObject = d.position - view.m_origin;
      float p = toObject.ToPitch();
      if (p > -0.125f && p < 0.0f) {
        p = -0.125f;
      } else if (p > 0.0f && p < 0.125f) {
        p = 0.125f;
      }
      orientation.RotateX(PI / 2.0f - p);
      orientation.RotateZ(toObject.x == 0.0f && toObject.y == 0.0f ? 0.0f
                                                                   : -std::atan2(toObject.x, toObject.y));
      right = orientation.TransformVector(qenVec3(1.0f, 0.0f, 0.0f));
      up = orientation.TransformVector(qenVec3(0.0f, 0.0f, 1.0f));
    } else {
      right.Set(cosA, -sinA, 0.0f);
      up.Set(sinA, cosA, 0.0f);
      if (d.object) {
        // Then about the y axis by the object's pitch, so a tilted object tilts its sprite.
        orientation.RotateY(-WrapAngle(d.state.pitch));
        right = orientation.TransformVector(right);
        up = orientation.TransformVector(up);
      }
    }
  } else {
    // The billboard turns the sprite's own x axis to the viewer's left, so that a face
    // sprite winds like a wall facing the viewer (and is not culled as a back face).
    const qenMatrix rotation(view.m_rotationQuat);
    const int32_t statnum = d.sprite->statnum;
    if (statnum == STAT_FX || statnum == STAT_PICKUP || statnum == STAT_MISSILE) {
      // These kinds take the camera's own axes and tilt with it when it looks up or down. The
      // other branch keeps sprites upright by using the forward direction flattened to the ground.
      right.Set(-rotation.m[0], -rotation.m[1], -rotation.m[2]);
      up.Set(rotation.m[8], rotation.m[9], rotation.m[10]);
    } else {
      float fx = rotation.m[4], fy = rotation.m[5];
      const float length = std::sqrt(fx * fx + fy * fy);
      // Looking straight up or down leaves nothing of the flattened direction, so +y stands in and
      // the division by zero is avoided.
      fx = length > 0.0f ? fx / length : 0.0f;
      fy = length > 0.0f ? fy / length : 1.0f;
      right.Set(-fy, fx, 0.0f);
      up.Set(0.0f, 0.0f, 1.0f);
    }
  }
}

// 13. Decorations sit just in front of what they decorate.
void qenSkarnScene::PlaceDecoration(sceneSpriteDraw_t& d, const qenRenderView& view) {
  const sprite_s* sprite = d.sprite;
  if (!sprite->object && sprite->type == 0 && sprite->flags == 1) {
    const qenPlane& near = view.m_frustumPlanes[FRUSTUM_NEAR];
    d.position.x += 2.0f * near.normal.x;
    d.position.y += 2.0f * near.normal.y;
    d.position.z += 2.0f * near.normal.z;
  }
}

// 14. Palette.
int32_t qenSkarnScene::SpritePalette(const sceneSpriteDraw_t& d) {
  const sprite_s* sprite = d.sprite;
  const sceneObjectView_t& state = d.state;
  // The rules run in rising priority, later ones overwriting earlier ones: the sprite's own
  // palette, translucency, player or team colour, then the sector's lighting. A nonzero
  // m_tintPalette, applied in PutSpriteVertices, beats them all.
  int32_t palette = sprite->pal;
  if (d.object && (state.flags & OBJECT_TRANSLUCENT)) {
    palette = 5;
  }
  if (d.object && state.playerNumber >= 0) {
    palette = SceneTeamPlay() ? PlayerPalette(state.team) : PlayerPalette(state.playerNumber);
  }
  if (sprite->object || sprite->type != 0 || sprite->flags != 1) {
    const sector_s& sector = *d.sector;
    const xsector_s* x = sector.GetXSector();
    if (sector.floor.pal != sector.floor.basePal) {
      palette = sector.floor.pal;
    } else if (x && x->bColoredLighting && !(x->phaseFlags & 2)) {
      palette = x->lighting.florPal;
    }
  }
  return palette;
}

// 15. Shade, burning flicker from the scene's own generator, and the four vertices.
void qenSkarnScene::PutSpriteVertices(const sceneSpriteDraw_t& d, int32_t palette, bool beastVision) {
  const sprite_s* owner = d.owner;
  int32_t shade = ClampShade(d.sprite->GetShade());
  // Burning is looked up through the owner's object, so effects attached to a burning object
  // flicker too.
  const sprite_s* objectSprite = owner->object && owner->object->m_pSpriteOwner
                                     ? owner->object->m_pSpriteOwner
                                     : (owner->object ? owner : nullptr);
  const xsprite_s* burning = objectSprite ? objectSprite->GetXSprite() : nullptr;
  if (burning && burning->burnTime > 0) {
    // The shift leaves 0 to 7, so the shade drops by 16 to 23, drawn anew for each burning sprite:
    // 0 becomes something from -16 to -23.
    shade = ClampShade(shade - (16 + (SceneVisualRandom() >> 12)));
  }
  if (beastVision) {
    shade = -128;
  }
  const artTile_t* frame = d.frame;
  qenSkarnPoolVertex vertex{};
  vertex.color[0] = ShadeCode(shade, m_tintShade);
  vertex.color[1] =
      d.translucent ? ((d.cstat & SPRF_TRANSLUCENT_R) ? ALPHA_REVERSE : ALPHA_TRANSLUCENT) : ALPHA_OPAQUE;
  vertex.color[2] = static_cast<uint8_t>(m_tintPalette != 0 ? m_tintPalette : palette);
  vertex.color[3] = 255;
  vertex.tile[0] = static_cast<int32_t>(d.entry.offset);
  // Width goes in the upper 16 bits and height in the lower: 64 by 128 is 0x00400080.
  vertex.tile[1] = static_cast<int32_t>((d.entry.width << 16) | (d.entry.height & 0xFFFF));
  vertex.tile[2] = static_cast<int32_t>((static_cast<uint32_t>(frame->width) << 16) | frame->height);
  const qenVec3& position = d.position;
  const qenVec3& right = d.right;
  const qenVec3& up = d.up;
  for (int i = 0; i < 4; i++) {
    vertex.x = position.x + right.x * d.own[i][0] + up.x * d.own[i][1];
    vertex.y = position.y + right.y * d.own[i][0] + up.y * d.own[i][1];
    vertex.z = position.z + right.z * d.own[i][0] + up.z * d.own[i][1];
    vertex.u = d.uv[i][0];
    vertex.v = d.uv[i][1];
    PutVertex(vertex);
  }
}

// 16. Indices; two-sided wall and floor sprites show from both sides.
void qenSkarnScene::PutSpriteIndices(bool twoSided) {
  // The second half of bothSides equals oneSided, and the first half is the same two triangles
  // wound the other way. With culling on, a viewer on either side sees just one of the pairs.
  static const uint32_t oneSided[6] = {3, 1, 0, 2, 1, 3};
  static const uint32_t bothSides[12] = {0, 1, 3, 3, 1, 2, 3, 1, 0, 2, 1, 3};
  const uint32_t* order = twoSided ? bothSides : oneSided;
  for (uint32_t i = 0; i < (twoSided ? 12u : 6u); i++) {
    PutIndex(m_nextVertex + order[i]);
  }
  // Moved on after the loop, since the indices count from the first of the four vertices just put.
  m_nextVertex += 4;
}
