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

int32_t SceneVisualRandom() {
  g_visualSeed = g_visualSeed * 1103515245u + 12345u;
  return static_cast<int32_t>((g_visualSeed >> 16) & 0x7FFF);
}
void SetSceneVisualSeed(uint32_t seed) { g_visualSeed = seed; }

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
    if (object == m_pViewerObject && !m_bMirror && !m_bChaseCamera) {
      continue;
    }
    if (counting) {
      sprite->effectIndex = static_cast<int32_t>(m_tempSprites.Length());
      SceneAddObjectEffects(object, m_tempSprites);
      sprite->effectCount = static_cast<int32_t>(m_tempSprites.Length()) - sprite->effectIndex;
    }
    sceneObjectView_t state;
    SceneObjectView(object, state);
    if (view.PlaneValue(FRUSTUM_NEAR, state.position + offset) <= -128.0f) {
      continue;
    }
    AddSpriteByRules(view, sprite, sprite, counting, false);
    for (int32_t k = 0; k < sprite->effectCount; k++) {
      const uint32_t slot = static_cast<uint32_t>(sprite->effectIndex + k);
      if (slot < m_tempSprites.Length()) {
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

void qenSkarnScene::AddSprite(const qenRenderView& view, sprite_s* owner, sprite_s* sprite, bool counting,
                              bool deferredPass, bool ownBody, bool beastVision) {
  // 1. Something to draw.
  const artTile_t* tile =
      ArtTiles() ? ArtTiles()->GetTile(sprite->picnum, false, static_cast<int32_t>(sprite->index)) : nullptr;
  if (!tile || tile->width == 0 || tile->height == 0 || (sprite->cstat & SPRF_INVISIBLE) ||
      sprite->sectnum < 0 || static_cast<uint32_t>(sprite->sectnum) >= g_nSectors.Length()) {
    return;
  }
  qenSkarnObject* object = sprite == owner ? sprite->object : nullptr;
  sceneObjectView_t state;
  if (object) {
    SceneObjectView(object, state);
  }
  // 2. Voxel models.
  if (object && !(state.flags & OBJECT_NO_VOXEL) && SceneIsVoxel(sprite->picnum)) {
    if (counting) {
      m_voxels.Push(sceneVoxel_t{sprite, m_pCurrentSector});
    }
    return;
  }
  // 3-4. Translucency and counts.
  const uint16_t cstat = static_cast<uint16_t>(sprite->cstat | (ownBody ? SPRF_TRANSLUCENT_R : 0));
  const uint16_t kind = cstat & SPRF_RMASK;
  const bool wallSprite = (cstat & SPRF_WALL) != 0;
  const bool floorSprite = kind == SPRF_FLOOR;
  const bool faceSprite = !wallSprite && !floorSprite;
  const bool twoSided = !faceSprite && !(cstat & SPRF_ONESIDED);
  const bool translucent =
      (cstat & (SPRF_TRANSLUCENT | SPRF_TRANSLUCENT_R)) || (state.flags & OBJECT_TRANSLUCENT);
  if (counting) {
    m_numVertices += 4;
    m_numIndices += twoSided ? 12 : 6;
    return;
  }
  // 5. Translucent sprites wait for the deferred pass.
  if (translucent && !deferredPass) {
    m_deferred.Push(sceneDeferred_t{owner->object, sprite, nullptr, m_pCurrentSector});
    return;
  }
  sector_s& sector = g_nSectors[static_cast<uint32_t>(sprite->sectnum)];

  // 6. Position and angle.
  qenVec3 position;
  float angle = 0.0f;
  float floorZ = 0.0f, ceilingZ = 0.0f;
  if (object) {
    position = state.position;
    angle = state.yaw;
    if (state.hasHeights) {
      floorZ = state.floorZ;
      ceilingZ = state.ceilingZ;
    } else {
      sector.GetCeilingFloorZ(position.x, position.y, &ceilingZ, &floorZ);
    }
    const xsprite_s* x = sprite->GetXSprite();
    if (sprite->statnum == STAT_EXPLOSIONS && x) {
      m_flash += 32 * x->data4;
    } else if (sprite->statnum == STAT_MISSILE && state.brightening) {
      m_flash += 256;
    }
  } else {
    position.Set(static_cast<float>(sprite->x) / 8.0f, -static_cast<float>(sprite->y) / 8.0f,
                 -static_cast<float>(sprite->z) / 128.0f);
    angle = static_cast<float>((sprite->ang + 512) & 2047) * TWO_PI / 2048.0f;
    float top = 0.0f, bottom = 0.0f;
    sprite->GetExtents(top, bottom);
    sector.GetCeilingFloorZ(position.x, position.y, &ceilingZ, &floorZ);
    floorZ -= bottom;
  }
  const qenVec3 offset = LinkOffset();
  position += offset;
  floorZ += offset.z;
  ceilingZ += offset.z;
  const qenVec3& eye = view.m_origin;

  // 7. Floor sprites lifted off the plane they lie on, each by its own small amount.
  if (floorSprite) {
    const float lift = 0.5f + static_cast<float>(sprite->index & 15) / 32.0f;
    if (position.z - floorZ <= 1.0f) {
      position.z = floorZ + lift;
    } else if (ceilingZ - position.z <= 1.0f) {
      position.z = ceilingZ - lift;
    }
  }
  const float sinA = std::sin(angle), cosA = std::cos(angle);

  // 8. Wall sprites touching a wall move toward the viewer with distance.
  if (wallSprite && sector.HasValidWalls()) {
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      const qenLine& line = g_nWalls[static_cast<uint32_t>(w)].GetLine();
      const float ax = position.x - offset.x - line.start.x, ay = position.y - offset.y - line.start.y;
      const float bx = line.end.x - (position.x - offset.x), by = line.end.y - (position.y - offset.y);
      if (ax * line.direction.x + ay * line.direction.y < 0.0f ||
          bx * line.direction.x + by * line.direction.y < 0.0f) {
        continue;
      }
      const float length =
          std::sqrt(line.direction.x * line.direction.x + line.direction.y * line.direction.y);
      if (length == 0.0f || std::fabs(ax * line.normal.x + ay * line.normal.y) / length > 4.0f) {
        continue;
      }
      const qenVec3 toSprite = position - eye;
      float d =
          std::sqrt(toSprite.x * toSprite.x + toSprite.y * toSprite.y + toSprite.z * toSprite.z) / 512.0f;
      d = d > 8.0f ? 8.0f : (d < 0.0f ? 0.0f : d);
      if ((eye.x - position.x) * sinA + (eye.y - position.y) * cosA < 0.0f) {
        d = -d;
      }
      position.x += d * sinA;
      position.y += d * cosA;
      break;
    }
  }

  // 9. Rotation frames.
  int32_t picnum = sprite->picnum;
  bool mirrored = false;
  const int32_t viewType = tile->extraBits;
  if (faceSprite && (viewType == 1 || viewType == 9 || viewType == 10)) {
    float a = WrapAngle(angle - std::atan2(position.x - eye.x, position.y - eye.y));
    if (a <= 0.0f) {
      a += TWO_PI;
    }
    int32_t k = static_cast<int32_t>((a * 360.0f / TWO_PI + 198.0f) / 45.0f) & 7;
    if (viewType == 10) {
      picnum += k == 0 ? 0 : 8 - k;
    } else {
      picnum += k < 4 ? k : 8 - k;
      mirrored = k >= 1 && k <= 3;
    }
  } else if (object && viewType == 3) {
    const float speed = state.velocity.x * state.velocity.x + state.velocity.y * state.velocity.y +
                        state.velocity.z * state.velocity.z;
    picnum += speed >= 8.0f ? 1 : ((state.flags & OBJECT_FALLING) ? 1 : 0);
  }

  // 10. The frame's page entry.
  artTile_t* frame = nullptr;
  const tilePageEntry_t entry =
      ArtTiles()->GetTileTexture(picnum, false, &frame, static_cast<int32_t>(sprite->index));
  if (entry.block == nullptr || frame == nullptr || frame->width == 0 || frame->height == 0) {
    return;
  }
  if (!Reserve(4, twoSided ? 12 : 6)) {
    return;
  }
  StatVisibleSprites().Add(1);

  // 11. The quad in the sprite's own frame.
  const float w = frame->width, h = frame->height;
  const bool flipX = ((cstat & SPRF_FLIPX) != 0) != mirrored;
  const bool flipY = (cstat & SPRF_FLIPY) != 0;
  const float xs = (faceSprite ? 1.6666666f : 2.0f) * static_cast<float>(sprite->xrepeat) / 64.0f;
  const float ys = static_cast<float>(sprite->yrepeat) / 64.0f;
  float m = static_cast<float>(frame->xOffset + sprite->xoffset) - ((frame->width & 1) ? 0.5f : 0.0f);
  float o = static_cast<float>(frame->yOffset + sprite->yoffset) - ((frame->height & 1) ? 0.5f : 0.0f);
  float height = h;
  if (flipX) {
    m = -m;
  }
  if (wallSprite && flipY) {
    o = -o;
  }
  if (floorSprite) {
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
  float uv[4][2];
  if (floorSprite) {
    const float base[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::memcpy(uv, base, sizeof(uv));
  } else {
    const float base[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    std::memcpy(uv, base, sizeof(uv));
  }
  for (auto& pair : uv) {
    if (flipX) {
      pair[0] = 1.0f - pair[0];
    }
    if (flipY) {
      pair[1] = 1.0f - pair[1];
    }
  }

  // 12. Orientation: the sprite's own x axis and up axis in the world.
  qenVec3 right, up;
  if (wallSprite) {
    right.Set(cosA, -sinA, 0.0f);
    up.Set(0.0f, 0.0f, 1.0f);
  } else if (floorSprite) {
    // Own x and up axes through the matrix, in the math library's (row-vector) order.
    qenMatrix orientation;
    if (object && state.faceViewer && sprite->owner >= 0) {
      // Tilted toward the eye; never quite level, where the tilt would turn it edge-on.
      const qenVec3 toObject = position - eye;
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
      if (object) {
        // Then about the y axis by the object's pitch, so a tilted object tilts its sprite.
        orientation.RotateY(-WrapAngle(state.pitch));
        right = orientation.TransformVector(right);
        up = orientation.TransformVector(up);
      }
    }
  } else {
    // The billboard turns the sprite's own x axis to the viewer's left, so that a face
    // sprite winds like a wall facing the viewer (and is not culled as a back face).
    const qenMatrix rotation(view.m_rotationQuat);
    if (sprite->statnum == STAT_FX || sprite->statnum == STAT_PICKUP || sprite->statnum == STAT_MISSILE) {
      right.Set(-rotation.m[0], -rotation.m[1], -rotation.m[2]);
      up.Set(rotation.m[8], rotation.m[9], rotation.m[10]);
    } else {
      float fx = rotation.m[4], fy = rotation.m[5];
      const float length = std::sqrt(fx * fx + fy * fy);
      fx = length > 0.0f ? fx / length : 0.0f;
      fy = length > 0.0f ? fy / length : 1.0f;
      right.Set(-fy, fx, 0.0f);
      up.Set(0.0f, 0.0f, 1.0f);
    }
  }

  // 13. Decorations sit just in front of what they decorate.
  if (!sprite->object && sprite->type == 0 && sprite->flags == 1) {
    const qenPlane& near = view.m_frustumPlanes[FRUSTUM_NEAR];
    position.x += 2.0f * near.normal.x;
    position.y += 2.0f * near.normal.y;
    position.z += 2.0f * near.normal.z;
  }

  // 14. Palette.
  int32_t palette = sprite->pal;
  if (object && (state.flags & OBJECT_TRANSLUCENT)) {
    palette = 5;
  }
  if (object && state.playerNumber >= 0) {
    palette = SceneTeamPlay() ? PlayerPalette(state.team) : PlayerPalette(state.playerNumber);
  }
  if (sprite->object || sprite->type != 0 || sprite->flags != 1) {
    const xsector_s* x = sector.GetXSector();
    if (sector.floor.pal != sector.floor.basePal) {
      palette = sector.floor.pal;
    } else if (x && x->bColoredLighting && !(x->phaseFlags & 2)) {
      palette = x->lighting.florPal;
    }
  }

  // 15. Shade, burning flicker from the scene's own generator.
  int32_t shade = ClampShade(sprite->GetShade());
  const sprite_s* objectSprite = owner->object && owner->object->m_pSpriteOwner
                                     ? owner->object->m_pSpriteOwner
                                     : (owner->object ? owner : nullptr);
  const xsprite_s* burning = objectSprite ? objectSprite->GetXSprite() : nullptr;
  if (burning && burning->burnTime > 0) {
    shade = ClampShade(shade - (16 + (SceneVisualRandom() >> 12)));
  }
  if (beastVision) {
    shade = -128;
  }
  qenSkarnPoolVertex vertex{};
  vertex.color[0] = ShadeCode(shade, m_tintShade);
  vertex.color[1] =
      translucent ? ((cstat & SPRF_TRANSLUCENT_R) ? ALPHA_REVERSE : ALPHA_TRANSLUCENT) : ALPHA_OPAQUE;
  vertex.color[2] = static_cast<uint8_t>(m_tintPalette != 0 ? m_tintPalette : palette);
  vertex.color[3] = 255;
  vertex.tile[0] = static_cast<int32_t>(entry.offset);
  vertex.tile[1] = static_cast<int32_t>((entry.width << 16) | (entry.height & 0xFFFF));
  vertex.tile[2] = static_cast<int32_t>((static_cast<uint32_t>(frame->width) << 16) | frame->height);
  for (int i = 0; i < 4; i++) {
    vertex.x = position.x + right.x * own[i][0] + up.x * own[i][1];
    vertex.y = position.y + right.y * own[i][0] + up.y * own[i][1];
    vertex.z = position.z + right.z * own[i][0] + up.z * own[i][1];
    vertex.u = uv[i][0];
    vertex.v = uv[i][1];
    PutVertex(vertex);
  }

  // 16. Indices; two-sided wall and floor sprites show from both sides.
  static const uint32_t oneSided[6] = {3, 1, 0, 2, 1, 3};
  static const uint32_t bothSides[12] = {0, 1, 3, 3, 1, 2, 3, 1, 0, 2, 1, 3};
  const uint32_t* order = twoSided ? bothSides : oneSided;
  for (uint32_t i = 0; i < (twoSided ? 12u : 6u); i++) {
    PutIndex(m_nextVertex + order[i]);
  }
  m_nextVertex += 4;
}
