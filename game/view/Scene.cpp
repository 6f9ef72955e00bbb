/*
 * Turns the sectors a portal flood listed into the vertex and index arrays of one view and hands
 * them to the drawing hook. Build records the sky mask first, then walks the sectors twice:
 * AddWall and AddPlane add up the room they need, the arrays are allocated, and the same calls
 * write through shared cursors. A last walk over the deferred list appends the translucent items
 * behind the opaque ones. A per-face mask, cleared before each walk, keeps a face from being taken
 * twice, and m_pCurrentSector supplies the link offset, so it has to be set before walls or planes
 * are added. The flood's face flags and sector offsets are read throughout and must still be those
 * of this view.
 */
#include "game/view/Scene.h"

#include <cmath>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderView.h"
#include "game/level/Level.h"
#include "game/resources/ArtTiles.h"
#include "game/player/Player.h"
#include "game/view/SceneDraw.h"
#include "game/view/SceneSprites.h"
#include "game/view/Sky.h"
#include "game/view/ViewportMirror.h"
#include "game/world/Object.h"

using namespace qenSkarnLevel;

// A negative value switches the limit off, while 0 draws no sector at all. Build applies it in
// both passes, so the counted and the written sectors stay the same.
qenCvar cvarMaxSectorDraw("r_maxsectordraw", "-1", "Limits the number of sectors being drawn (debugging)", CVF_INT,
                          -1.0f, 1e9f, false);
qenCvar cvarShowWireframe("r_showwireframe", "0", "Render the scene as wireframe (debugging)", CVF_BOOL);

namespace {

constexpr int16_t LINK_TILE = 504;
constexpr uint8_t ALPHA_OPAQUE = 255;
constexpr uint8_t ALPHA_TRANSLUCENT = 87;
constexpr uint8_t ALPHA_REVERSE = 168;
constexpr float SKY_TOP = 32768.0f;
constexpr int32_t STENCIL_KEEP = 1;
constexpr int32_t STENCIL_REPLACE = 0;
constexpr int32_t STENCIL_INCR = 2;
constexpr int32_t STENCIL_DECR = 3;

int32_t PlayerViewPalette(const qenSkarnPlayer* player) {
  if (player == nullptr) {
    return 0;
  }
  return player->m_overridePalette != 0 ? player->m_overridePalette : player->m_nSectorLinkType;
}

// All three conditions are needed: a plane with the link tile but without a link sprite or target
// is drawn like an ordinary one.
bool IsLinkedPlane(const sector_s& sector, bool floor) {
  return floor ? sector.floor.picnum == LINK_TILE && sector.floorLinkSprite >= 0 && sector.floorLinkTarget >= 0
               : sector.ceiling.picnum == LINK_TILE && sector.ceilingLinkSprite >= 0 && sector.ceilingLinkTarget >= 0;
}

// Width goes in the upper 16 bits and height in the lower 16, so 64 by 128 becomes 0x00400080.
// Height is masked so that it cannot spill into the width.
int32_t PackSize(uint32_t width, uint32_t height) { return static_cast<int32_t>((width << 16) | (height & 0xFFFF)); }

// The sky mask of one (shade, palette) group of sky sectors, in world units.
struct skyGroup_t {
  std::vector<qenVec3> points;
  std::vector<uint32_t> indices;
  int32_t shade = 0;
  int32_t palette = 0;
};

// Raises the edge from a to b into an upright quad that ends at SKY_TOP. The points go in as top
// a, top b, b, a, and `first` shifts the indices past the points the group already holds.
void AddSkyQuad(skyGroup_t& group, const qenVec3& a, const qenVec3& b) {
  const uint32_t first = static_cast<uint32_t>(group.points.size());
  group.points.push_back({a.x, a.y, SKY_TOP});
  group.points.push_back({b.x, b.y, SKY_TOP});
  group.points.push_back(b);
  group.points.push_back(a);
  for (uint32_t i : {3u, 1u, 0u, 2u, 1u, 3u}) {
    group.indices.push_back(first + i);
  }
}

// Marks the group's pixels with stencil 2 and paints the sky there. In the main scene the
// first group finds the stencil as the frame left it and later ones clear it first. In a
// special scene a clear would wipe the masks of every special view, so the mark passes
// only inside them (1 becomes 2) and is taken back to 1 once the group's sky is painted.
void DrawSkyGroup(const skyGroup_t& group, bool clearStencil, bool special, const qenRenderView& view,
                  int32_t paletteNumber) {
  qenSkarnSkyRenderResource* sky = qenSkarnSkyResource::GetCurrent();
  const qenVec3 eye = view.m_origin;
  const qenMatrix modelView = view.m_modelView;
  const float zNear = view.m_fZNear, zFar = view.m_fZFar;
  // The command can run after this function has returned, so the group, the eye and the matrix are
  // captured as copies. The sky is captured as a pointer and has to live until the command has
  // run.
  EnqueueRenderCommand([group, clearStencil, special, eye, modelView, zNear, zFar, paletteNumber, sky] {
    qenRHIState* state = qenRHI::cState;
    if (state == nullptr) {
      return;
    }
    state->SetDepthFunc(RCF_LEQUAL);
    state->SetDepthTest(true);
    state->SetDepthMask(1);
    state->SetStencilTest(true);
    state->SetStencilMask(0xFF);
    if (special) {
      state->SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_INCR, STENCIL_KEEP,
                              STENCIL_KEEP, STENCIL_INCR);
    } else {
      state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 2, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_REPLACE,
                              STENCIL_KEEP, STENCIL_KEEP, STENCIL_REPLACE);
    }
    state->SetBlend(false);
    state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
    // The mask geometry must leave no colour of its own; colour writes come back on before the sky
    // is painted over the marked pixels.
    state->SetColorMask(0);
    // The mask marks its pixels whichever way its quads turn.
    state->SetCull(false);
    if (qenRHI::cShaders != nullptr) {
      qenRHI::cShaders->BindDefaultShader();
    }
    if (clearStencil && !special) {
      // This has to come before the group's triangles are drawn, or it would wipe their marks too.
      // It removes the marks of the previous group, whose pixels would otherwise be painted again
      // with this group's shade and palette.
      state->Clear(RCLEAR_STENCIL);
    }
    for (const qenVec3& p : group.points) {
      qenBatchedVertices::AddVertex(p.x, p.y, p.z, 0.0f, 0.0f, qenColor_t{255, 255, 255, 255});
    }
    for (size_t i = 0; i + 2 < group.indices.size(); i += 3) {
      qenBatchedVertices::AddTriangle(group.indices[i], group.indices[i + 1], group.indices[i + 2]);
    }
    qenBatchedVertices::DrawTriangles();
    state->SetColorMask(1);
    if (sky != nullptr) {
      sky->Draw(modelView, eye.x, eye.y, eye.z, group.shade, group.palette, paletteNumber);
    }
    // Depth and colour writes are off, so the window-filling quad changes nothing but the stencil,
    // taking 2 back to 1. The state and the shader are set again because the sky was drawn in
    // between.
    if (special) {
      state->SetDepthTest(false);
      state->SetDepthMask(0);
      state->SetColorMask(0);
      state->SetStencilTest(true);
      state->SetStencilMask(0xFF);
      state->SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 2, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_DECR, STENCIL_KEEP,
                              STENCIL_KEEP, STENCIL_DECR);
      if (qenRHI::cShaders != nullptr) {
        qenRHI::cShaders->BindDefaultShader();
      }
      qenSkarnMirrorMask::DrawFarWindowQuad(zNear, zFar, modelView);
      state->SetColorMask(1);
    }
  });
}

}  // namespace

// Returns a reference to the stored pointer, so assigning to the result of the call replaces the
// drawing of later builds.
sceneDrawFn_t& SceneDrawHook() {
  static sceneDrawFn_t s_hook = qenSkarnSceneDraw::RecordSceneDraws;
  return s_hook;
}

scenePaletteFn_t& ScenePaletteHook() {
  static scenePaletteFn_t s_hook = PlayerViewPalette;
  return s_hook;
}

qenStatGroup& qenSkarnScene::StatGroup() {
  static qenStatGroup s_group("SkarnEX Scene", "skarn.scene");
  return s_group;
}
// Asking for the group while the timer is being constructed makes sure the group exists first,
// whichever statistic is used first. The counters below do the same.
qenStatPerformanceTimer& qenSkarnScene::StatPrepTime() {
  static qenStatPerformanceTimer s_timer("Scene Prep Time", &StatGroup());
  return s_timer;
}
qenStatSimpleCounter& qenSkarnScene::StatVisibleSectors() {
  static qenStatSimpleCounter s_counter("Visible Sectors", &StatGroup());
  return s_counter;
}
qenStatSimpleCounter& qenSkarnScene::StatVisibleSprites() {
  static qenStatSimpleCounter s_counter("Visible Sprites", &StatGroup());
  return s_counter;
}

qenSkarnScene::qenSkarnScene() : m_tempSprites(128), m_voxels(128), m_deferred(128) {}

// Sums from -128 to 127 map to 0 to 255, with a neutral 0 at 128; larger sums are held at 255.
// Shade 10 under tint -20 gives -10 and so 118.
uint8_t qenSkarnScene::ShadeCode(int32_t itemShade, int32_t tintShade) {
  const int32_t s = itemShade + tintShade;
  if (s >= 127) {
    return 255;
  }
  // Darker than the darkest code stays the darkest, never a wrapped bright one.
  if (s < -128) {
    return 0;
  }
  return static_cast<uint8_t>(s + 128);
}

// The offset the flood left in the current sector, zero when no sector is set. Adding it to a
// position moves geometry seen through a link into the viewer's space.
qenVec3 qenSkarnScene::LinkOffset() const {
  return m_pCurrentSector ? qenVec3(m_pCurrentSector->viewBlock[0], m_pCurrentSector->viewBlock[1],
                                    m_pCurrentSector->viewBlock[2])
                          : qenVec3();
}

// A face index outside the mask reads as not yet taken, and FaceMaskSet ignores it, so neither
// call can touch memory beyond the mask.
bool qenSkarnScene::FaceMaskTest(int face) const {
  return face >= 0 && static_cast<size_t>(face) < m_faceMask.size() && m_faceMask[static_cast<size_t>(face)] != 0;
}

void qenSkarnScene::FaceMaskSet(int face) {
  if (face >= 0 && static_cast<size_t>(face) < m_faceMask.size()) {
    m_faceMask[static_cast<size_t>(face)] = 1;
  }
}

// Checks the room without moving the cursors. PutVertex and PutIndex test nothing themselves, so
// whoever writes must reserve first and give up on false. Null cursors count as no room.
bool qenSkarnScene::Reserve(uint32_t vertices, uint32_t indices) {
  const bool fits = m_pVertexCursor != nullptr && m_pIndexCursor != nullptr &&
                    static_cast<uint64_t>(m_pVertexEnd - m_pVertexCursor) >= vertices &&
                    static_cast<uint64_t>(m_pIndexEnd - m_pIndexCursor) >= indices;
  QEN_ASSERT(fits);
  return fits;
}

// Serves three walks: counting adds up sizes, the writing pass emits the opaque faces, and the
// deferred pass emits the translucent middle faces. The tests before the counting step must give
// the same answer in each walk, or the writes would not match the reserved room.
void qenSkarnScene::AddWall(int wallIndex, bool counting, bool deferredPass) {
  if (wallIndex < 0 || static_cast<uint32_t>(wallIndex) >= g_nWalls.Length()) {
    return;
  }
  wall_s& wall = g_nWalls[static_cast<uint32_t>(wallIndex)];
  const bool translucent = (wall.cstat & (WF_TRANSPARENT1 | WF_TRANSPARENT2)) != 0;
  if (wall.picnum == LINK_TILE) {
    return;
  }
  // Without a sector behind it such a wall draws nothing. With one, its middle faces are left out
  // in the loop below while its other faces are still drawn.
  const bool wallPortal = wall.extra > 0 && wall.type == 501 && wall.overpicnum == LINK_TILE;
  if (wallPortal && wall.nextsector < 0) {
    return;
  }
  // Counting and writing calls both push, so the list can hold a wall more than once. The face
  // mask lets the first entry handled in the deferred pass write the faces and makes a repeated
  // one do nothing.
  if (translucent && !deferredPass) {
    m_deferred.Push(sceneDeferred_t{nullptr, nullptr, &wall, m_pCurrentSector});
  }
  const qenVec3 offset = LinkOffset();
  for (int f = wall.faceStart; f < wall.faceEnd; f++) {
    if (FaceMaskTest(f)) {
      continue;
    }
    wallFace_s* face = GetWallFace(static_cast<uint32_t>(f));
    if (!face || (face->flags & (wallFace_s::FLAG_CULLED | wallFace_s::FLAG_EMPTY))) {
      continue;
    }
    const bool portal = face->kind == wallFace_s::KIND_MIDDLE;
    // An open middle face shows the sector behind it, so it gets a quad only on a masked or
    // one-way wall.
    if (portal && (wallPortal || !(wall.cstat & (WF_MASKED | WF_ONEWAY)))) {
      continue;
    }
    // The face is marked before the later tests, even when this pass then leaves it for the
    // deferred one. That is why Build has to clear the mask again before it handles the deferred
    // list.
    FaceMaskSet(f);
    if (counting) {
      // Two triangles share four corners. The tile has not been looked up yet, so a face whose
      // tile turns out to be missing is counted too; the totals are an upper bound for what gets
      // written.
      m_numVertices += 4;
      m_numIndices += 6;
      continue;
    }
    // A translucent wall is split between the passes: its upper and lower faces are written as
    // opaque in the normal pass, its middle faces in the deferred one.
    if (translucent && portal != deferredPass) {
      continue;
    }
    // If both translucency flags are set, the reverse code wins.
    const uint8_t alpha =
        translucent && portal ? ((wall.cstat & WF_TRANSPARENT2) ? ALPHA_REVERSE : ALPHA_TRANSLUCENT) : ALPHA_OPAQUE;
    artTile_t* tile = nullptr;
    const tilePageEntry_t entry =
        ArtTiles() ? ArtTiles()->GetTileTexture(wall.GetFacePicnum(*face), true, &tile, 0) : tilePageEntry_t{};
    if (entry.block == nullptr || tile == nullptr) {
      continue;
    }
    // With the bottom-swap flag a lower face takes its shade and palette from the wall on the
    // other side; the upper and middle faces keep their own wall's.
    const wall_s* shadeWall = &wall;
    if (face->kind == wallFace_s::KIND_LOWER && (wall.cstat & WF_BOTTOMSWAP) && wall.nextwall >= 0 &&
        static_cast<uint32_t>(wall.nextwall) < g_nWalls.Length()) {
      shadeWall = &g_nWalls[static_cast<uint32_t>(wall.nextwall)];
    }
    if (!Reserve(4, 6)) {
      return;
    }
    // The texture is shifted by 1/size when a page size is not a multiple of 16: a width of 40
    // gives 0.025, a width of 64 gives 0. All four corners move alike, so the texture slides but
    // is not scaled.
    const float du = (entry.width % 16) != 0 && entry.width != 0 ? 1.0f / static_cast<float>(entry.width) : 0.0f;
    const float dv = (entry.height % 16) != 0 && entry.height != 0 ? 1.0f / static_cast<float>(entry.height) : 0.0f;
    qenSkarnPoolVertex vertex{};
    vertex.color[0] = ShadeCode(shadeWall->shade, m_tintShade);
    vertex.color[1] = alpha;
    vertex.color[2] = m_tintPalette != 0 ? m_tintPalette : shadeWall->pal;
    vertex.color[3] = 0;
    vertex.tile[0] = static_cast<int32_t>(entry.offset);
    vertex.tile[1] = PackSize(entry.width, entry.height);
    vertex.tile[2] = PackSize(tile->width, entry.height);
    for (int i = 0; i < 4; i++) {
      vertex.x = face->corners[i].x + offset.x;
      vertex.y = face->corners[i].y + offset.y;
      vertex.z = face->corners[i].z + offset.z;
      vertex.u = face->uv[i][0] - du;
      vertex.v = face->uv[i][1] - dv;
      PutVertex(vertex);
    }
    // The indices count from the first of the four vertices just written, so m_nextVertex may move
    // on only afterwards. With m_nextVertex at 8 they are 11, 9, 8 and 10, 9, 11.
    for (uint32_t i : {3u, 1u, 0u, 2u, 1u, 3u}) {
      PutIndex(m_nextVertex + i);
    }
    m_nextVertex += 4;
  }
}

void qenSkarnScene::AddPlane(sector_s& sector, bool floor, bool counting) {
  const sector_s::planeInfo_s& plane = floor ? sector.floor : sector.ceiling;
  // A linked plane shows the sector behind it and a parallax plane shows the sky, so neither gets
  // triangles. Leaving before the counting step keeps them out of the totals as well.
  if (IsLinkedPlane(sector, floor) || (plane.cstat & SF_PARALLAX)) {
    return;
  }
  const qenSkarnSectorMesh& mesh = sector.GetMesh();
  const qenArray<qenVec3>& points = floor ? mesh.m_floorVertices : mesh.m_ceilingVertices;
  const uint32_t numPoints = points.Length();
  const uint32_t numIndices = mesh.m_indices.Length();
  if (counting) {
    m_numVertices += numPoints;
    m_numIndices += numIndices;
    return;
  }
  artTile_t* pArtTile = nullptr;
  const tilePageEntry_t entry = ArtTiles() ? ArtTiles()->GetTileTexture(plane.picnum, false, &pArtTile, 0) : tilePageEntry_t{};
  QEN_ASSERT(pArtTile);
  // The size tests also guard the divisions by the tile size in the texture coordinates below.
  if (pArtTile == nullptr || entry.block == nullptr || pArtTile->width == 0 || pArtTile->height == 0) {
    return;
  }
  if (!Reserve(numPoints, numIndices)) {
    return;
  }
  const float tileWidth = static_cast<float>(pArtTile->width);
  const float tileHeight = static_cast<float>(pArtTile->height);
  // A plain plane repeats its tile every two tile widths, an expanded one every single width: a
  // tile 64 wide repeats after 128 or after 64 units.
  const float scale = (plane.cstat & SF_EXPAND) ? 2.0f : 1.0f;
  const bool align = (plane.cstat & SF_ALIGN) != 0;
  const bool swap = (plane.cstat & SF_SWAPXY) != 0;
  float angle = 0.0f, stretch = 1.0f, x0 = 0.0f, y0 = 0.0f;
  // An aligned plane takes its texture axes from the sector's first wall, with the origin at that
  // wall's first corner. The angle is measured from the y axis, so a wall running along +y gives 0
  // and one along +x gives 90 degrees.
  if (align && sector.HasValidWalls()) {
    const qenVec3* corners = g_nWalls[static_cast<uint32_t>(sector.wallptr)].GetVertices();
    x0 = corners[0].x;
    y0 = corners[0].y;
    angle = std::atan2(corners[1].x - x0, corners[1].y - y0);
    const sector_s::planeInfo_s* live = floor ? sector.interpolatedFloor : sector.interpolatedCeiling;
    // A slope of 4096 rises one unit per unit. The stretch is the length along the slope of one
    // horizontal unit: 3072 gives 0.75 and so 1.25. While the sector is interpolating, the moving
    // plane's slope is used so that the texture follows it.
    const float slope = static_cast<float>(sector.IsInterpolating() && live ? live->slope : plane.slope) / 4096.0f;
    stretch = std::sqrt(1.0f + slope * slope);
  }
  const float cosA = std::cos(angle), sinA = std::sin(angle);
  const qenVec3 offset = LinkOffset();
  qenSkarnPoolVertex vertex{};
  vertex.color[0] = ShadeCode(plane.shade, m_tintShade);
  vertex.color[1] = ALPHA_OPAQUE;
  vertex.color[2] = m_tintPalette != 0 ? m_tintPalette : plane.pal;
  vertex.color[3] = 0;
  vertex.tile[0] = static_cast<int32_t>(entry.offset);
  vertex.tile[1] = PackSize(entry.width, entry.height);
  vertex.tile[2] = PackSize(pArtTile->width, pArtTile->height);
  for (const qenVec3& point : points) {
    float p = point.y, q = point.x;
    if (align) {
      // After the rotation q is the distance along the first wall and p the distance across it; a
      // point on that wall has p = 0.
      p = cosA * (point.x - x0) - sinA * (point.y - y0);
      q = cosA * (point.y - y0) + sinA * (point.x - x0);
      (swap ? q : p) *= stretch;
    }
    float uSource = swap ? p : q;
    float vSource = swap ? q : p;
    if (plane.cstat & SF_FLIPX) {
      uSource = -uSource;
    }
    if (plane.cstat & SF_FLIPY) {
      vSource = -vSource;
    }
    // The link offset moves the position alone. The texture coordinates come from the point in its
    // own sector, so the texture does not slide when the sector is seen through a link.
    vertex.x = point.x + offset.x;
    vertex.y = point.y + offset.y;
    vertex.z = point.z + offset.z;
    // The tile width cancels out of the panning term, leaving xpanning / 256 of the texture. For a
    // tile 64 wide, x = 128 and a panning of 64 without expansion, u is (128 + 32) / 128 = 1.25.
    vertex.u = (scale * uSource + static_cast<float>(plane.xpanning) * tileWidth / 128.0f) / (2.0f * tileWidth);
    vertex.v = (scale * vSource + static_cast<float>(plane.ypanning) * tileHeight / 128.0f) / (2.0f * tileHeight);
    PutVertex(vertex);
  }
  for (uint32_t i = 0; i < numIndices; i++) {
    // Floor and ceiling share one index list. The floor reads it from the end, which turns 0, 1, 2
    // into 2, 1, 0 and so makes its triangles face the opposite way.
    const int32_t index = mesh.m_indices[floor ? numIndices - 1 - i : i];
    PutIndex(m_nextVertex + static_cast<uint32_t>(index));
  }
  m_nextVertex += numPoints;
}

void qenSkarnScene::DrawSkyMask(const qenRenderView& view, const qenStack<sector_s*>& visibleSectors,
                                int32_t paletteNumber) {
  if (cvarShowWireframe.GetBool() || qenSkarnSkyResource::GetCurrent() == nullptr) {
    return;
  }
  skyGroup_t group;
  bool any = false;
  bool clearStencil = false;
  for (sector_s* sector : visibleSectors) {
    if (!(sector->ceiling.cstat & SF_PARALLAX)) {
      continue;
    }
    // Groups are runs of neighbours in the list, not all sectors with equal values: shades 0, 0,
    // 5, 0 with one palette make three draws. The last run is drawn after the loop.
    if (any && (sector->ceiling.shade != group.shade || sector->ceiling.pal != group.palette)) {
      DrawSkyGroup(group, clearStencil, m_bMirror, view, paletteNumber);
      clearStencil = true;
      group = skyGroup_t();
    }
    any = true;
    group.shade = sector->ceiling.shade;
    group.palette = sector->ceiling.pal;
    const qenVec3 offset(sector->viewBlock[0], sector->viewBlock[1], sector->viewBlock[2]);
    const qenSkarnSectorMesh& mesh = sector->GetMesh();
    const uint32_t first = static_cast<uint32_t>(group.points.size());
    for (const qenVec3& p : mesh.m_ceilingVertices) {
      // The ceiling outline is laid flat at SKY_TOP instead of its own height, so it meets the top
      // edges of the wall quads added below and closes the mask above.
      group.points.push_back({p.x + offset.x, p.y + offset.y, SKY_TOP});
    }
    for (int32_t index : mesh.m_indices) {
      group.indices.push_back(first + static_cast<uint32_t>(index));
    }
    if (!sector->HasValidWalls()) {
      continue;
    }
    for (int w = sector->wallptr; w < sector->wallptr + sector->wallnum; w++) {
      wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
      const sector_s* next = wall.nextsector >= 0 && static_cast<uint32_t>(wall.nextsector) < g_nSectors.Length()
                                 ? &g_nSectors[static_cast<uint32_t>(wall.nextsector)]
                                 : nullptr;
      // Where a visited neighbour has a sky too, its own mask carries on across this wall, so no
      // quad is needed. A neighbour the flood did not reach adds no mask, and the edge is closed
      // here.
      if (next && next->bViewVisited && (next->ceiling.cstat & SF_PARALLAX)) {
        continue;
      }
      const qenVec3* corners = wall.GetVertices();
      AddSkyQuad(group, corners[0] + offset, corners[1] + offset);
    }
  }
  if (any) {
    DrawSkyGroup(group, clearStencil, m_bMirror, view, paletteNumber);
  }
}

void qenSkarnScene::Build(const qenSkarnPlayer* player, qenSkarnObject* object, const qenRenderView& view,
                          const qenStack<sector_s*>& visibleSectors, bool mirror, bool chaseCamera, bool beastVision,
                          bool flip) {
  m_pViewerObject = object;
  m_bMirror = mirror;
  m_bChaseCamera = chaseCamera;
  m_bBeastVision = beastVision;
  m_sectorMask.assign(g_nSectors.Length(), 0);
  m_tempSprites.Clear();
  m_voxels.Clear();
  m_deferred.Clear();
  m_numVertices = m_numIndices = m_nextVertex = 0;
  m_flash = 0;
  m_pVertexCursor = m_pVertexEnd = nullptr;
  m_pIndexCursor = m_pIndexEnd = nullptr;
  // The mirror flag has to be set by now, as it selects how the stencil is marked. Recording the
  // mask before the geometry puts the sky ahead of the scene's draws.
  DrawSkyMask(view, visibleSectors, ScenePaletteHook()(player));

  StatPrepTime().Start();
  m_faceMask.assign(g_wallFaces.Length(), 0);
  // The lowest bit of the command list index picks one of two pointer slots, so the arrays of two
  // successive lists are kept apart.
  const int32_t buffer = qenRenderCommandList::GetCurrentIndex() & 1;
  bool haveArrays = true;
  for (int pass = 0; pass < 2 && haveArrays; pass++) {
    const bool counting = pass == 0;
    // Clearing both masks makes the writing pass take the same faces and sprites as the counting
    // pass. Marks left from counting would make it skip them.
    std::fill(m_faceMask.begin(), m_faceMask.end(), 0);
    std::fill(m_sectorMask.begin(), m_sectorMask.end(), 0);
    const int32_t limit = cvarMaxSectorDraw.GetInt();
    int32_t used = 0;
    for (sector_s* sector : visibleSectors) {
      if (limit >= 0 && used >= limit) {
        break;
      }
      used++;
      m_pCurrentSector = sector;
      if (sector->HasValidWalls()) {
        for (int w = sector->wallptr; w < sector->wallptr + sector->wallnum; w++) {
          AddWall(w, counting, false);
        }
      }
      AddPlane(*sector, true, counting);
      AddPlane(*sector, false, counting);
      const uint32_t s = sector->index;
      // Walls are kept single by the face mask, sprites by this sector mask: a sector listed again
      // does not add its sprites a second time.
      if (s < m_sectorMask.size() && m_sectorMask[s] == 0) {
        sector->flags &= ~1u;
        AddSectorSprites(view, *sector, counting);
        m_sectorMask[s] = 1;
        // Counted in the writing pass only, so it shows the number of visible sectors.
        if (!counting) {
          StatVisibleSectors().Add(1);
        }
      }
    }
    if (counting) {
      auto* vertices = static_cast<qenSkarnPoolVertex*>(qenRenderCommandList::AllocateFromFrameData(
          static_cast<uint32_t>(m_numVertices * sizeof(qenSkarnPoolVertex))));
      auto* indices = static_cast<uint32_t*>(
          qenRenderCommandList::AllocateFromFrameData(static_cast<uint32_t>(m_numIndices * sizeof(uint32_t))));
      // Frame memory exhausted: nothing is written or drawn this frame.
      haveArrays = (vertices != nullptr || m_numVertices == 0) && (indices != nullptr || m_numIndices == 0);
      m_pVertices[buffer] = vertices;
      m_pIndices[buffer] = indices;
      // The cursors start at the arrays and the ends lie at the counted sizes, which is what
      // Reserve measures against. With nothing counted a null array is no failure, and the cursors
      // may then stay null.
      m_pVertexCursor = vertices;
      m_pVertexEnd = vertices ? vertices + m_numVertices : nullptr;
      m_pIndexCursor = indices;
      m_pIndexEnd = indices ? indices + m_numIndices : nullptr;
    }
  }
  // The sky mask has already been recorded, but the drawing hook is not called. The timer has to
  // be stopped on this way out as well.
  if (!haveArrays) {
    StatPrepTime().Stop();
    return;
  }
  // The writing pass has marked the translucent middle faces it left out; without this clear
  // AddWall would skip them again.
  std::fill(m_faceMask.begin(), m_faceMask.end(), 0);
  sceneDrawLists_t lists;
  lists.vertices = m_pVertices[buffer];
  lists.indices = m_pIndices[buffer];
  // The opaque totals must be taken before the deferred items are appended, because both parts
  // share the same arrays and these numbers are the boundary between them.
  lists.opaqueVertices = m_nextVertex;
  lists.opaqueIndices = m_pIndexCursor ? static_cast<uint32_t>(m_pIndexCursor - m_pIndices[buffer]) : 0;
  // The list was filled in flood order, which starts at the eye, so reading it from the end writes
  // the farther sectors first. The test before the decrement lets the unsigned index stop at 0 and
  // copes with an empty list.
  for (uint32_t i = m_deferred.Length(); i-- > 0;) {
    const sceneDeferred_t entry = m_deferred[i];
    // The sector stored with the entry is made current again, because the link offset is read from
    // it.
    m_pCurrentSector = entry.sector;
    if (entry.wall) {
      AddWall(static_cast<int>(entry.wall->index), false, true);
    } else if (entry.sprite) {
      // An entry whose object names no owner sprite, or that has no object, is treated as its own
      // owner.
      sprite_s* owner = entry.object && entry.object->m_pSpriteOwner ? entry.object->m_pSpriteOwner : entry.sprite;
      AddSpriteByRules(view, owner, entry.sprite, false, true);
    }
  }
  StatPrepTime().Stop();
  // The final sizes come from what was really written, not from the counted totals, which can be
  // larger when a tile was missing.
  lists.numVertices = m_nextVertex;
  lists.numIndices = m_pIndexCursor ? static_cast<uint32_t>(m_pIndexCursor - m_pIndices[buffer]) : 0;
  // An empty stack has no first element to point at, hence null. The pointer leads into this
  // scene's own stack, which the next Build clears, so the drawing must read or copy the voxels
  // before then.
  lists.voxels = m_voxels.Length() ? &m_voxels[0] : nullptr;
  lists.numVoxels = m_voxels.Length();
  lists.mirror = mirror;
  lists.flip = flip;
  lists.player = player;
  lists.flash = m_flash;
  SceneDrawHook()(lists);
}
