#pragma once
// The scene of one view: from the sectors a portal flood found, in flood order, every
// visible wall face, floor and ceiling as textured quads and triangles of the pool's
// 36-byte vertex, counted in one pass and written in a second into arrays of exactly that
// size from the frame's render-command memory. Translucent walls are kept apart and
// written last, back to front; the pixels where the parallax sky shows are marked in the
// stencil before anything else and the sky is painted there.
//
// The result is handed to the scene's drawing through SceneDrawHook (SceneDraw.h by
// default; tests record the lists there).
//
// Threading: Build runs on the game thread; everything that touches the RHI is recorded
// as render commands (or runs at once when they are off).

#include <cstdint>
#include <vector>

#include "engine/common/Stack.h"
#include "engine/math/Vector.h"
#include "game/core/VertexPool.h"

class qenCvar;
class qenRenderView;
class qenSkarnObject;
class qenSkarnPlayer;
class qenStatGroup;
class qenStatPerformanceTimer;
class qenStatSimpleCounter;
struct artTile_t;
struct sceneSpriteDraw_t;
struct sector_s;
struct sprite_s;
struct wall_s;

extern qenCvar cvarMaxSectorDraw;  // r_maxsectordraw
extern qenCvar cvarShowWireframe;  // r_showwireframe

struct sceneDeferred_t {
  qenSkarnObject* object;
  sprite_s* sprite;
  wall_s* wall;
  sector_s* sector;
};

struct sceneVoxel_t {
  sprite_s* sprite;
  sector_s* sector;
};

// What one build hands to its drawing: the opaque part is indices [0, opaqueIndices), the
// deferred part [opaqueIndices, numIndices).
struct sceneDrawLists_t {
  const qenSkarnPoolVertex* vertices = nullptr;
  const uint32_t* indices = nullptr;
  uint32_t opaqueVertices = 0;
  uint32_t opaqueIndices = 0;
  uint32_t numVertices = 0;
  uint32_t numIndices = 0;
  const sceneVoxel_t* voxels = nullptr;
  uint32_t numVoxels = 0;
  bool mirror = false;
  bool flip = false;
  const qenSkarnPlayer* player = nullptr;  // whose view: palette, visibility and flashes
  int32_t flash = 0;                       // brightness the build's explosions add
};
using sceneDrawFn_t = void (*)(const sceneDrawLists_t& lists);
// The drawing of a built scene; the default records the scene's draws
// (qenSkarnSceneDraw::RecordSceneDraws).
sceneDrawFn_t& SceneDrawHook();
// The palette number of a player's view (the underwater-view override, else its type);
// the default reads the player record.
using scenePaletteFn_t = int32_t (*)(const qenSkarnPlayer* player);
scenePaletteFn_t& ScenePaletteHook();

class qenSkarnScene {
 public:
  qenSkarnScene();

  void Build(const qenSkarnPlayer* player, qenSkarnObject* object, const qenRenderView& view,
             const qenStack<sector_s*>& visibleSectors, bool mirror, bool chaseCamera, bool beastVision, bool flip);
  void AddWall(int wallIndex, bool counting, bool deferredPass);
  void AddPlane(sector_s& sector, bool floor, bool counting);
  // One sprite (the level sprite `owner` itself or one of its display-only sprites) as a
  // quad or a voxel entry. `ownBody` draws it with reverse translucency; `beastVision`
  // draws dudes at full brightness.
  void AddSprite(const qenRenderView& view, sprite_s* owner, sprite_s* sprite, bool counting, bool deferredPass,
                 bool ownBody = false, bool beastVision = false);
  void DrawSkyMask(const qenRenderView& view, const qenStack<sector_s*>& visibleSectors, int32_t paletteNumber);

  // Portal views: the target wall's palette (0 = none) and shade.
  void SetTint(uint8_t palette, int8_t shade) {
    m_tintPalette = palette;
    m_tintShade = shade;
  }

  uint8_t GetTintPalette() const { return m_tintPalette; }
  int8_t GetTintShade() const { return m_tintShade; }

  // The byte a vertex carries for an item's shade under the tint shade.
  static uint8_t ShadeCode(int32_t itemShade, int32_t tintShade);

  uint32_t GetVertexCount() const { return m_numVertices; }
  uint32_t GetIndexCount() const { return m_numIndices; }
  uint32_t GetNextVertex() const { return m_nextVertex; }
  const qenStack<sceneDeferred_t>& GetDeferred() const { return m_deferred; }
  const qenStack<sceneVoxel_t>& GetVoxels() const { return m_voxels; }
  const qenStack<sprite_s>& GetTempSprites() const { return m_tempSprites; }
  // Brightness added by explosions and burning missiles in the last build.
  int32_t GetFlash() const { return m_flash; }

  static qenStatGroup& StatGroup();
  static qenStatPerformanceTimer& StatPrepTime();
  static qenStatSimpleCounter& StatVisibleSectors();
  static qenStatSimpleCounter& StatVisibleSprites();

 private:
  // Room for `vertices` and `indices` more; false (asserted) past the counted arrays.
  bool Reserve(uint32_t vertices, uint32_t indices);
  void PutVertex(const qenSkarnPoolVertex& vertex) { *m_pVertexCursor++ = vertex; }
  void PutIndex(uint32_t index) { *m_pIndexCursor++ = index; }
  qenVec3 LinkOffset() const;
  bool FaceMaskTest(int face) const;
  // The sprites of the current sector with their effect sprites.
  void AddSectorSprites(const qenRenderView& view, sector_s& sector, bool counting);
  // AddSprite with the own-body and beast-vision rules of this build.
  void AddSpriteByRules(const qenRenderView& view, sprite_s* owner, sprite_s* sprite, bool counting,
                        bool deferredPass);
  // AddSprite's steps after the early outs, in their order (game/view/SceneSprites.cpp):
  // the kind and translucency; the position, angle and plane heights (and the flash of
  // explosions and burning missiles); floor sprites lifted off their plane; wall sprites
  // pulled off the wall they touch; the rotation frame; its page entry and room for the
  // quad (false: nothing drawn); the quad's corners and texture coordinates; its axes in
  // the world; decorations moved in front of what they decorate; the palette; the
  // vertices with the shade; the indices.
  static void ClassifySprite(sceneSpriteDraw_t& d, bool ownBody);
  void PlaceSprite(sceneSpriteDraw_t& d);
  static void LiftFloorSprite(sceneSpriteDraw_t& d);
  static void PullWallSpriteOffWall(sceneSpriteDraw_t& d, const qenVec3& eye);
  static void PickRotationFrame(sceneSpriteDraw_t& d, const artTile_t& tile, const qenVec3& eye);
  bool ReserveSpriteFrame(sceneSpriteDraw_t& d);
  static void BuildSpriteQuad(sceneSpriteDraw_t& d);
  static void OrientSprite(sceneSpriteDraw_t& d, const qenRenderView& view);
  static void PlaceDecoration(sceneSpriteDraw_t& d, const qenRenderView& view);
  static int32_t SpritePalette(const sceneSpriteDraw_t& d);
  void PutSpriteVertices(const sceneSpriteDraw_t& d, int32_t palette, bool beastVision);
  void PutSpriteIndices(bool twoSided);
  void FaceMaskSet(int face);

  qenSkarnPoolVertex* m_pVertices[2] = {nullptr, nullptr};
  uint32_t* m_pIndices[2] = {nullptr, nullptr};
  uint32_t m_numVertices = 0;
  uint32_t m_numIndices = 0;
  uint32_t m_nextVertex = 0;
  uint8_t m_tintPalette = 0;
  int8_t m_tintShade = 0;
  int32_t m_flash = 0;
  qenSkarnPoolVertex* m_pVertexCursor = nullptr;
  uint32_t* m_pIndexCursor = nullptr;
  qenSkarnPoolVertex* m_pVertexEnd = nullptr;
  uint32_t* m_pIndexEnd = nullptr;
  sector_s* m_pCurrentSector = nullptr;
  std::vector<uint8_t> m_faceMask;
  std::vector<uint8_t> m_sectorMask;
  qenStack<sprite_s> m_tempSprites;
  qenStack<sceneVoxel_t> m_voxels;
  qenStack<sceneDeferred_t> m_deferred;
  qenSkarnObject* m_pViewerObject = nullptr;
  bool m_bMirror = false;
  bool m_bChaseCamera = false;
  bool m_bBeastVision = false;
};
