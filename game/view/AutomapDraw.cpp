// The automap's picture: mapped floors and floor sprites through the vertex pool, outline
// walls and sprite markers as lines, and the title and mode lines in the corner.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/common/Color.h"
#include "engine/math/Quat.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/view/Automap.h"
#include "game/view/Scene.h"
#include "game/view/SceneDraw.h"
#include "game/view/SceneSprites.h"
#include "game/core/VertexPool.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"

using namespace qenSkarnLevel;

namespace {

constexpr int16_t LINK_TILE = 504;
constexpr float PI_F = 3.14159265358979f;
constexpr float FOV = 45.0f;
constexpr float Z_NEAR = 768.0f;
constexpr float Z_FAR = 98305.0f;
constexpr int32_t CULL_BACK = 2;
constexpr uint8_t ALPHA_OPAQUE = 255;
constexpr uint8_t ALPHA_TRANSLUCENT = 87;
constexpr uint32_t OBJECT_TRANSLUCENT = 0x800;
constexpr uint8_t TRANSLUCENT_PALETTE = 5;
constexpr int32_t PLAYER_PALETTES = 11;
constexpr int32_t OVERLAY_FONT = 7;  // tiles 4384, shade table 0
constexpr uint32_t OVERLAY_COLOR = 0xFFC0C0C0u;

// Red sits in the lowest byte and alpha in the highest, the layout that Pack builds.
// OVERLAY_COLOR, 0xFFC0C0C0, comes out as 192, 192, 192 with alpha 255.
qenColor_t Unpack(uint32_t packed) {
  return {static_cast<uint8_t>(packed & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
          static_cast<uint8_t>((packed >> 16) & 0xFF), static_cast<uint8_t>(packed >> 24)};
}
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (uint32_t{b} << 16) | (uint32_t{g} << 8) | r; }
// Width goes in the upper 16 bits and height in the lower 16: a 64 by 128 tile gives 64 * 65536 +
// 128 = 4194432.
int32_t PackSize(uint32_t width, uint32_t height) { return static_cast<int32_t>((width << 16) | (height & 0xFFFF)); }

// Vertices and triangles of one pool batch, corners counted from the batch's first vertex.
struct poolBatch_t {
  std::vector<qenSkarnPoolVertex> vertices;
  std::vector<uint32_t> indices;
};

struct mapLine_t {
  float x0, y0, x1, y1;
  uint32_t color;
};

// The map is drawn flat at z = 0, so the box is flattened before the frustum test; otherwise a
// room would be judged by its real height. The box comes in by value, so the caller's bounds stay
// as they are.
bool InView(const qenRenderView& view, qenBBox box) {
  box.mins.z = box.maxs.z = 0.0f;
  return view.BoxInFrustum(box);
}

bool IsLinkedFloor(const sector_s& sector) {
  return sector.floor.picnum == LINK_TILE && sector.floorLinkSprite >= 0 && sector.floorLinkTarget >= 0;
}

sector_s* SectorOf(const sprite_s& sprite) {
  if (sprite.sectnum < 0 || static_cast<uint32_t>(sprite.sectnum) >= g_nSectors.Length()) {
    return nullptr;
  }
  return &g_nSectors[static_cast<uint32_t>(sprite.sectnum)];
}

// The tile's record and page entry in the vertex's tile words; false without either.
bool TileWords(int32_t picnum, int32_t seed, artTile_t*& tile, qenSkarnPoolVertex& vertex) {
  tile = nullptr;
  if (ArtTiles() == nullptr) {
    return false;
  }
  const tilePageEntry_t entry = ArtTiles()->GetTileTexture(picnum, false, &tile, seed);
  // Zero sizes are refused here because AddFloor divides by the tile's width and height when it
  // makes texture coordinates.
  if (tile == nullptr || entry.block == nullptr || tile->width == 0 || tile->height == 0) {
    return false;
  }
  vertex.tile[0] = static_cast<int32_t>(entry.offset);
  vertex.tile[1] = PackSize(entry.width, entry.height);
  vertex.tile[2] = PackSize(tile->width, tile->height);
  return true;
}

// Appends the sector's floor mesh to the batch at z = 0, with texture coordinates worked out from
// the map position. The vertex is filled once with tile, shade and palette and then reused, so the
// loop changes just its position and u, v. Without a usable tile the batch stays untouched.
void AddFloor(sector_s& sector, poolBatch_t& batch) {
  const sector_s::planeInfo_s& plane = sector.floor;
  qenSkarnPoolVertex vertex{};
  artTile_t* tile = nullptr;
  if (!TileWords(plane.picnum, 0, tile, vertex)) {
    return;
  }
  const float W = static_cast<float>(tile->width), H = static_cast<float>(tile->height);
  const float k = (plane.cstat & SF_EXPAND) ? 2.0f : 1.0f;
  // Panning counts in 128ths of the tile size: xpanning 64 on a tile 32 wide gives px = 16. With k
  // = 1, a point at first = 16 then has u = (16 + 16) / 64 = 0.5.
  const float px = static_cast<float>(plane.xpanning) * W / 128.0f;
  const float py = static_cast<float>(plane.ypanning) * H / 128.0f;
  const bool align = (plane.cstat & SF_ALIGN) != 0 && sector.HasValidWalls();
  float cosA = 1.0f, sinA = 0.0f, x0 = 0.0f, y0 = 0.0f;
  if (align) {
    const qenLine& line = g_nWalls[static_cast<uint32_t>(sector.wallptr)].GetLine();
    // With x passed first, the angle is measured from the y axis, so sinA and cosA are the x and y
    // parts of the wall's unit direction. In the loop, first becomes the distance along the
    // sector's first wall from its start and second the distance across it. A wall running along
    // +y gives a = 0, first = dy and second = dx.
    const float a = std::atan2(line.direction.x, line.direction.y);
    cosA = std::cos(a);
    sinA = std::sin(a);
    x0 = line.start.x;
    y0 = line.start.y;
  }
  vertex.color[0] = static_cast<uint8_t>(plane.shade + 128);
  vertex.color[1] = ALPHA_OPAQUE;
  vertex.color[2] = plane.pal;
  vertex.color[3] = 0;
  const qenSkarnSectorMesh& mesh = sector.GetMesh();
  // Mesh indices count from the sector's own first vertex, so the number of vertices already in
  // the batch is added to each. It has to be read before the loop pushes more.
  const uint32_t base = static_cast<uint32_t>(batch.vertices.size());
  for (const qenVec3& point : mesh.m_floorVertices) {
    float first = point.x, second = point.y;
    if (align) {
      const float dx = point.x - x0, dy = point.y - y0;
      first = cosA * dy + sinA * dx;
      second = cosA * dx - sinA * dy;
    }
    // The swap comes before the flips, so SF_FLIPX acts on the value that ends up in u, not on the
    // one that started there.
    if (plane.cstat & SF_SWAPXY) {
      std::swap(first, second);
    }
    if (plane.cstat & SF_FLIPX) {
      first = -first;
    }
    if (plane.cstat & SF_FLIPY) {
      second = -second;
    }
    vertex.x = point.x;
    vertex.y = point.y;
    vertex.z = 0.0f;
    vertex.u = (k * first + px) / (2.0f * W);
    vertex.v = (k * second + py) / (2.0f * H);
    batch.vertices.push_back(vertex);
  }
  const uint32_t numIndices = mesh.m_indices.Length();
  for (uint32_t i = 0; i + 2 < numIndices; i += 3) {
    // The corners go in backwards, which reverses the mesh's winding. SetMapState culls back
    // faces, so this order decides whether the floors show at all.
    for (uint32_t corner : {i + 2, i + 1, i}) {
      batch.indices.push_back(base + static_cast<uint32_t>(mesh.m_indices[corner]));
    }
  }
}

sceneObjectView_t ViewOf(const qenSkarnObject* object) {
  sceneObjectView_t view;
  SceneObjectView(object, view);
  return view;
}

// Players by team in team play, else by number; translucent objects 5; else the sprite's.
uint8_t QuadPalette(const sprite_s& sprite, const sceneObjectView_t& view) {
  if (view.flags & OBJECT_TRANSLUCENT) {
    return TRANSLUCENT_PALETTE;
  }
  if (view.playerNumber >= 0) {
    const int32_t n = SceneTeamPlay() ? view.team : view.playerNumber;
    // The double remainder keeps the result within 0 to 3 even for a negative team: -1 gives (-1 +
    // 4) % 4 = 3, palette 14, while player 5 gives 1, palette 12.
    return static_cast<uint8_t>(PLAYER_PALETTES + ((n % 4) + 4) % 4);
  }
  return sprite.pal;
}

// Adds one rotated and scaled rectangle for a sprite. Position and angle are parameters because
// Draw passes the object's own for floor sprites but the smoothed camera values for the followed
// player. The object must not be null; a sprite without a valid sector or tile adds nothing.
void AddSpriteQuad(const sprite_s& sprite, qenSkarnObject* object, const qenVec3& position, float angle, float zoom,
                   poolBatch_t& batch) {
  const sector_s* sector = SectorOf(sprite);
  if (sector == nullptr) {
    return;
  }
  qenSkarnPoolVertex vertex{};
  artTile_t* tile = nullptr;
  if (!TileWords(sprite.picnum, static_cast<int32_t>(sprite.index), tile, vertex)) {
    return;
  }
  const sceneObjectView_t view = ViewOf(object);
  const bool aligned = (sprite.cstat & SPRF_RMASK) != 0;
  float f = 1.0f;
  // Upright sprites grow with the height of their top above the floor, up to a limit set by the
  // zoom. With zoom 4096 and a top 80 above the floor, f = min(2.048, 1.0) + 1.5 = 2.5; a top
  // level with the floor gives 1.5.
  if (!aligned) {
    float top = 0.0f, bottom = 0.0f;
    sprite.GetExtents(top, bottom);
    qenVec3 origin = object->GetOrigin();
    const float floorZ = view.hasHeights ? view.floorZ : const_cast<sector_s*>(sector)->GetZOfFloorPlane(origin);
    f = std::min(zoom * 0.0005f, std::max(0.0f, (top + origin.z - floorZ) * 0.0125f)) + 1.5f;
  }
  const float W = static_cast<float>(tile->width), H = static_cast<float>(tile->height);
  const bool flipX = (sprite.cstat & SPRF_FLIPX) != 0, flipY = (sprite.cstat & SPRF_FLIPY) != 0;
  const float sx = static_cast<float>(sprite.xrepeat) / 64.0f * f;
  const float sy = static_cast<float>(sprite.yrepeat) / 64.0f * f * (aligned ? 1.0f : 1.2f);
  const float m = aligned ? 2.0f : 1.0f;
  const float halfW = W / 2.0f, halfH = H / 2.0f;
  // The half minus its floor is 0.5 for an odd tile size and 0 for an even one: width 33 with
  // xOffset 4 gives 0.5 - 4 = -3.5 before scaling. A flip reverses the sign along with the
  // picture.
  const float offsetX = (flipX ? -1.0f : 1.0f) * sx * (halfW - std::floor(halfW) - static_cast<float>(tile->xOffset));
  const float offsetY = (flipY ? -1.0f : 1.0f) * sy * (halfH - std::floor(halfH) - static_cast<float>(tile->yOffset));
  const float turn = PI_F - angle;
  const float c = std::cos(turn), s = std::sin(turn);
  // Floor sprites are mirrored by default, so for them a set flip flag cancels the mirroring
  // instead of adding it.
  const bool mirrorU = flipX != ((sprite.cstat & SPRF_FLOOR) != 0);
  const float shadeSum = static_cast<float>(sprite.shade) +
                         static_cast<float>((sector->ceiling.cstat & SF_PARALLAX) ? sector->ceiling.shade : sector->floor.shade);
  // The clamp keeps the sum inside a byte once 128 is added: 100 + 60 becomes 127 and is stored as
  // 255, where 160 + 128 would wrap round to 32.
  vertex.color[0] = static_cast<uint8_t>(static_cast<int32_t>(std::clamp(shadeSum, -128.0f, 127.0f)) + 128);
  uint8_t alpha = ((sprite.cstat & SPRF_TRANSLUCENT) || (view.flags & OBJECT_TRANSLUCENT)) ? ALPHA_TRANSLUCENT : ALPHA_OPAQUE;
  if (sprite.cstat & SPRF_TRANSLUCENT_R) {
    alpha = static_cast<uint8_t>(255 - alpha);
  }
  vertex.color[1] = alpha;
  vertex.color[2] = QuadPalette(sprite, view);
  vertex.color[3] = 0;
  // Corners b .. b + 3: (left, top), (right, top), (right, bottom), (left, bottom).
  const float corners[4][2] = {{-halfW, -halfH}, {W - halfW, -halfH}, {W - halfW, H - halfH}, {-halfW, H - halfH}};
  const float uv[4][2] = {{0.0f, 0.0f}, {0.999f, 0.0f}, {0.999f, 0.999f}, {0.0f, 0.999f}};
  const uint32_t b = static_cast<uint32_t>(batch.vertices.size());
  for (int i = 0; i < 4; i++) {
    const float lx = corners[i][0] * m * sx, ly = corners[i][1] * m * sy;
    vertex.x = c * lx - s * ly + offsetX + position.x;
    vertex.y = s * lx + c * ly + offsetY + position.y;
    vertex.z = 0.0f;
    vertex.u = mirrorU ? 0.999f - uv[i][0] : uv[i][0];
    vertex.v = flipY ? 0.999f - uv[i][1] : uv[i][1];
    batch.vertices.push_back(vertex);
  }
  for (uint32_t corner : {b, b + 1, b + 3, b + 3, b + 1, b + 2}) {
    batch.indices.push_back(corner);
  }
}

// A sprite the map may show: in use and with a game object.
qenSkarnObject* LiveObject(const sprite_s* sprite) {
  if (sprite == nullptr || sprite->statnum == STAT_FREE) {
    return nullptr;
  }
  return sprite->object;
}

// Back faces culled, filled, alpha blended, the 2D depth and stencil state.
void SetMapState(qenRHIState& rhi) {
  rhi.SetCull(true);
  rhi.SetCullMode(CULL_BACK);
  rhi.SetPolygonMode(0);
  rhi.SetBlend(true);
  rhi.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
  qenRenderUtils::ResetDepthStencilState();
}

// What depends on the player is read here, before the command is queued, and the batch is moved
// into the command. When the command runs later, it touches neither the player nor Draw's locals.
// A null owner simply gets no extra visibility.
void DrawPool(const qenSkarnPlayer* owner, poolBatch_t&& batch) {
  sceneDrawState_t state = qenSkarnSceneDraw::MakeDrawState(owner, 0, false, false);
  // The map's own brightening: extra visibility counts 16 here.
  state.visibility = qenSkarnLevel::g_visibility - (owner ? owner->m_wExtraVisibility * 16 : 0);
  state.drown = 0;
  EnqueueRenderCommand([state, batch = std::move(batch)] {
    qenRHIState* rhi = qenRHI::cState;
    if (rhi == nullptr) {
      return;
    }
    g_cColormaps.BindColormapTexture();
    g_cPalettes.BindPaletteTexture(state.palette);
    // The order of the five values must match the fields of the shader's uniform block, since
    // Update receives them as one run of raw integers.
    const int32_t values[5] = {state.visibility, state.damage, state.pickup, state.subtract, state.drown};
    if (qenRHIUniformBuffer* block = ColorPaletteUniformBuffer().uniformBuffer.Get()) {
      block->Update(values, 0, sizeof(values));
    }
    SetMapState(*rhi);
    WorldShaderNoFog().Bind();
    rhi->SetTextureUnit(0);
    if (ArtTiles() != nullptr) {
      ArtTiles()->GetRenderVirtualVRAM().UpdateTexture();
    }
    qenSkarnVertexPoolLocal& pool = VertexPool();
    for (const qenSkarnPoolVertex& vertex : batch.vertices) {
      pool.AddVertex(vertex);
    }
    for (size_t i = 0; i + 2 < batch.indices.size(); i += 3) {
      pool.AddTriangle(batch.indices[i], batch.indices[i + 1], batch.indices[i + 2]);
    }
    pool.Flush();
  });
}

// Line state: the default program on the white texture.
void SetLineState() {
  qenRHIState* rhi = qenRHI::cState;
  if (rhi == nullptr) {
    return;
  }
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
  if (qenTextureRenderResource* white = qenTextures::White()) {
    white->Bind();
  }
  SetMapState(*rhi);
}

}  // namespace

namespace qenSkarnAutomapDraw {

// Returns 0 for a wall that gets no line. A wall leading to a seen sector is left out, and so is
// an opening, where the floors are level and the back ceiling's z is smaller than this floor's:
// floors at 0 and a back ceiling at -1024 give 0. The remaining walls are white in a seen sector
// and grey in one known from the map alone.
uint32_t WallColor(const sector_s& sector, const wall_s& wall, bool hasMap) {
  if (!sector.bSeen && !hasMap) {
    return 0;
  }
  if (wall.nextsector >= 0) {
    if (static_cast<uint32_t>(wall.nextsector) >= g_nSectors.Length()) {
      return 0;
    }
    const sector_s& back = g_nSectors[static_cast<uint32_t>(wall.nextsector)];
    const bool opening = back.ceiling.z < sector.floor.z && back.floor.z == sector.floor.z;
    if (back.bSeen || opening) {
      return 0;
    }
  }
  return sector.bSeen ? WHITE : GREY;
}

// Listed status numbers get their own colour at full size, others are white at half size: statnum
// 4 gives green and 1.0, statnum 7 white and 0.5. The colour is written in both cases.
float MarkerStyle(int32_t statnum, uint32_t& color) {
  struct style_t {
    int32_t statnum;
    uint8_t r, g, b;
  };
  static constexpr style_t STYLES[] = {{1, 255, 128, 0}, {2, 255, 0, 255}, {3, 0, 255, 255},  {4, 0, 255, 0},
                                       {5, 255, 96, 128}, {6, 255, 0, 0},  {12, 255, 255, 0}, {1024, 64, 64, 64}};
  for (const style_t& style : STYLES) {
    if (style.statnum == statnum) {
      color = Pack(style.r, style.g, style.b);
      return 1.0f;
    }
  }
  color = WHITE;
  return 0.5f;
}

qenStr Title(const qenSkarnLevelInfo& info) {
  if (info.m_episode != 0 && info.m_map != 0) {
    char text[256];
    qenStr::SNPrintf(text, sizeof(text), "E%iM%i: %s", info.m_episode, info.m_map, info.m_title.c_str());
    return qenStr(text);
  }
  return info.m_mapFile;
}

}  // namespace qenSkarnAutomapDraw

// Places an eye above the flat map and builds the view that Draw and DrawMarkers cull against, so
// it has to run before either adds anything. The player's view must exist; Draw checks that first.
void qenSkarnAutomapLocal::SetupCamera() {
  const int32_t* rect = PlayerView(m_pOwner)->GetRect();
  qenRenderView& view = m_renderView;
  view.m_fFov = FOV;
  view.m_fTanHalfFov = std::tan(FOV * PI_F / 360.0f);
  view.m_fWidth = static_cast<float>(rect[2]);
  view.m_fHeight = static_cast<float>(rect[3]);
  view.m_fAspect = rect[3] > 0 ? view.m_fWidth / view.m_fHeight : 1.0f;
  view.m_fTanFovY = view.m_fTanHalfFov;
  view.m_fTanFovX = view.m_fTanHalfFov * view.m_fAspect;
  view.m_fZNear = Z_NEAR;
  view.m_fZFar = Z_FAR;
  const qenVec3& position = m_positionLerp.Get();
  // The zoom is the eye's height over the plane z = 0. The map can be seen only while that height
  // lies between Z_NEAR and Z_FAR, 768 and 98305.
  view.m_origin = qenVec3(position.x, position.y, m_zoomLerp.Get());
  const float half = m_angleLerp.Get().Value() * 0.5f;
  const float s45 = std::sin(PI_F / 4.0f), c45 = std::cos(PI_F / 4.0f);
  // A quarter turn about x, which tips the view onto the map, combined with a turn about z by the
  // smoothed angle. Its length is 1 by construction; normalizing removes rounding error.
  qenQuat q(s45 * std::cos(half), -s45 * std::sin(half), c45 * std::sin(half), c45 * std::cos(half));
  q.NormalizeExact();
  view.m_rotationQuat = q;
  view.SetupProjection();
  view.SetupModelView();
  view.BuildFrustumPlanes();
  view.SetupView();
  EnqueueRenderCommand([x = rect[0], y = rect[1], w = rect[2], h = rect[3]] {
    if (qenRHIState* state = qenRHI::cState) {
      state->SetViewport(x, y, w, h);
      state->SetScissor(true);
      state->SetScissorRect(x, y, w, h);
    }
  });
}

// Works in layers, later over earlier: floors, floor sprites and the followed player share one
// pool batch, then come wall lines, markers and text. All the map geometry lies at z = 0, so the
// order of the commands, and of the quads within the batch, decides what covers what.
void qenSkarnAutomapLocal::Draw() {
  if (m_pOwner == nullptr || PlayerView(m_pOwner) == nullptr) {
    return;
  }
  SetupCamera();
  const qenRenderView& view = m_renderView;
  const float zoom = m_zoomLerp.Get();

  poolBatch_t batch;
  for (sector_s& sector : g_nSectors) {
    if (!sector.bSeen || IsLinkedFloor(sector) || (sector.floor.cstat & SF_PARALLAX) ||
        !InView(view, sector.GetBounds())) {
      continue;
    }
    AddFloor(sector, batch);
  }
  for (sprite_s* sprite : g_nSprites) {
    qenSkarnObject* object = LiveObject(sprite);
    const sector_s* sector = object ? SectorOf(*sprite) : nullptr;
    if (sector != nullptr && (sprite->cstat & SPRF_FLOOR) && sector->bSeen) {
      AddSpriteQuad(*sprite, object, object->GetOrigin(), object->Yaw().Value(), zoom, batch);
    }
  }
  qenSkarnObject* own = m_pOwner->m_pObject;
  // In follow mode the player's own sprite takes the same smoothed position as the camera, so it
  // stays in the middle of the view. Scroll mode leaves this quad out.
  if (m_bFollow && own != nullptr && LiveObject(own->m_pSpriteOwner) != nullptr) {
    AddSpriteQuad(*own->m_pSpriteOwner, own, m_positionLerp.Get(), m_angleLerp.Get().Value(), zoom, batch);
  }
  DrawPool(m_pOwner, std::move(batch));

  std::vector<mapLine_t> lines;
  for (sector_s& sector : g_nSectors) {
    // Owning the map lets unseen sectors through here, while the floor and sprite loops above
    // still require bSeen.
    if ((!sector.bSeen && !m_bHasMap) || !sector.HasValidWalls() || !InView(view, sector.GetBounds())) {
      continue;
    }
    for (int32_t w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
      const uint32_t color = qenSkarnAutomapDraw::WallColor(sector, wall, m_bHasMap);
      if (color == 0 || !InView(view, wall.GetBounds())) {
        continue;
      }
      const qenLine& line = wall.GetLine();
      lines.push_back({line.start.x, line.start.y, line.end.x, line.end.y, color});
    }
  }
  if (!lines.empty()) {
    EnqueueRenderCommand([lines = std::move(lines)] {
      SetLineState();
      for (const mapLine_t& line : lines) {
        const qenColor_t color = Unpack(line.color);
        qenBatchedVertices::AddLine(line.x0, line.y0, 0.0f, line.x1, line.y1, 0.0f, color, color);
      }
      qenBatchedVertices::DrawLines();
    });
  }
  if (m_bMarkers) {
    DrawMarkers();
  }
  DrawOverlay();
}

void qenSkarnAutomapLocal::DrawMarkers() {
  // Two sets of buffers take turns by the low bit of the command list's index, because the queued
  // command reads these stacks through pointers. Clearing or refilling a set before its command
  // has run would change the lines that command draws.
  const uint32_t frame = qenRenderCommandList::GetCurrentIndex() & 1u;
  qenStack<float>& points = m_markerLines[frame];
  qenStack<uint32_t>& colors = m_markerColors[frame];
  points.Clear();
  colors.Clear();
  static constexpr float ARROW[3][4] = {{0.0f, -0.5f, 0.0f, 0.5f}, {0.0f, 0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.5f, 0.0f}};
  for (sprite_s* sprite : g_nSprites) {
    qenSkarnObject* object = LiveObject(sprite);
    if (object == nullptr) {
      continue;
    }
    uint32_t color = 0;
    const float size = qenSkarnAutomapDraw::MarkerStyle(sprite->statnum, color);
    // Small clip distances share a minimum of 32, so the size grows from there: a clipdist of 40
    // makes 80, or 40 at half size. The arrow reaches S / 2 from its origin, so the box of S each
    // way surely holds it.
    const float S = (sprite->clipdist < 17 ? 32.0f : 2.0f * static_cast<float>(sprite->clipdist)) * size;
    const qenVec3& origin = object->GetOrigin();
    if (!InView(m_renderView, qenBBox(origin - qenVec3(S, S, 0.0f), origin + qenVec3(S, S, 0.0f)))) {
      continue;
    }
    // Negated so that yaw turns the arrow clockwise from +y: at a quarter turn the tip moves from
    // (0, 0.5) to (0.5, 0), times S.
    const float a = -object->Yaw().Value();
    const float c = std::cos(a), s = std::sin(a);
    for (const auto& segment : ARROW) {
      for (int p = 0; p < 4; p += 2) {
        points.Push(origin.x + S * (c * segment[p] - s * segment[p + 1]));
        points.Push(origin.y + S * (s * segment[p] + c * segment[p + 1]));
      }
      colors.Push(color);
    }
  }
  if (colors.Length() == 0) {
    return;
  }
  EnqueueRenderCommand([lines = &points, lineColors = &colors] {
    SetLineState();
    for (uint32_t i = 0; i < lineColors->Length(); i++) {
      const qenColor_t color = Unpack((*lineColors)[i]);
      const float* p = &(*lines)[i * 4];
      qenBatchedVertices::AddLine(p[0], p[1], 0.0f, p[2], p[3], 0.0f, color, color);
    }
    qenBatchedVertices::DrawLines();
  });
}

void qenSkarnAutomapLocal::DrawOverlay() {
  if (!LevelInfo().m_bValid) {
    return;
  }
  qenSkarnViewport::Setup2D(PlayerView(m_pOwner)->GetRect(), true, false);
  qenStr title = qenSkarnAutomapDraw::Title(LevelInfo());
  qenStr mode(m_bFollow ? "Map Follow Mode" : "Map Scroll Mode");
  EnqueueRenderCommand([title = std::move(title), mode = std::move(mode)] {
    qenFont* font = ArtTileFont(OVERLAY_FONT).GetFont();
    if (font == nullptr) {
      return;
    }
    const qenColor_t color = Unpack(OVERLAY_COLOR);
    const float scale = font->GetScale();
    // The title goes at y = 48 and the mode at 56, both ending at x = 315: a text 100 wide starts
    // at 215. y advances even when the title is empty, so the mode line keeps its place.
    float y = 48.0f;
    for (const qenStr* text : {&title, &mode}) {
      if (!text->IsEmpty()) {
        float width = 0.0f, height = 0.0f;
        font->MeasureString(width, height, text->c_str(), scale, ~0ull);
        font->DrawStringGradient(text->c_str(), 315.0f - width, y, scale, false, color, color);
      }
      y += 8.0f;
    }
  });
}
