#pragma once
// The world of the scene tests on a started device, whatever its family: generated
// single-colour tiles, the palette and shade tables, the renderer, rooms built with the
// level builder and the local players' bodies in them.

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderUtils.h"
#include "game/flow/Game.h"
#include "game/flow/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "game/view/SceneDraw.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/support/QenTest.h"

namespace qenSceneTest {

// Single-colour tiles: 1 walls facing +y, 2 walls facing -y, 3 other walls, 4 floor,
// 5 ceiling, 6 a picture; each of its own palette index.
constexpr int16_t kNorthWall = 1, kSouthWall = 2, kSideWall = 3, kFloor = 4, kCeiling = 5, kPicture = 6;

// The sprite vertices of the last scene (byte 3 is 255 for sprites), before they are drawn.
inline std::vector<qenSkarnPoolVertex>& SpriteVertices() {
  static std::vector<qenSkarnPoolVertex> s_vertices;
  return s_vertices;
}
inline void RecordSpritesAndDraw(const sceneDrawLists_t& lists) {
  SpriteVertices().clear();
  for (uint32_t i = 0; i < lists.numVertices; i++) {
    if (lists.vertices[i].color[3] == 255) {
      SpriteVertices().push_back(lists.vertices[i]);
    }
  }
  qenSkarnSceneDraw::RecordSceneDraws(lists);
}

inline std::string& BaseFolder() {
  static std::string s_base;
  return s_base;
}

class World {
 public:
  // After the device started: the renderer, the tiles and the tables.
  void Start() {
    cvarGameThreadRenderCommands.Set("0");
    qenRenderCommandList::RefreshCachedFlag();
    Renderer_Init();
    BaseFolder() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(BaseFolder().c_str()); });
    qenSkarnGame::g_gamePath = "/";
    qenSkarnGame::g_levelTics = 0;
    ArtTiles()->PurgeForTests();
    std::vector<qenFixture::artTileSpec_t> tiles;
    for (int t = 0; t <= kPicture; t++) {
      const uint8_t index = static_cast<uint8_t>(215 - t * 7);  // bright colours of the test palette
      const uint16_t size = t == kPicture ? 16 : 64;
      tiles.push_back(qenFixture::ArtTile(size, size, [index](uint32_t, uint32_t) { return index; }));
    }
    m_base.Write("tiles000.art", qenFixture::MakeArt(0, tiles));
    ArtTiles()->OnGameInit();
    std::vector<qenRFFWriterLump_t> lumps;
    const auto add = [&lumps](const std::string& file, const std::string& data) {
      lumps.push_back(qenFixture::RffLump(file.substr(0, file.find('.')), file.substr(file.find('.') + 1), data));
    };
    for (size_t n = 0; n < qenFixture::PaletteLumpNames().size(); n++) {
      add(qenFixture::PaletteLumpNames()[n], qenFixture::PaletteData(static_cast<int>(n)));
    }
    for (size_t n = 0; n < qenFixture::ShadeTableLumpNames().size(); n++) {
      add(qenFixture::ShadeTableLumpNames()[n], qenFixture::ShadeTableData(static_cast<int>(n)));
    }
    m_base.Write("TABLES.RFF", qenFixture::BuildRff(lumps));
    g_cRFF.AddFile("TABLES.RFF");
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ArtTiles()->GetPageSet(0).OnRestart();
    ArtTiles()->GetPageSet(1).OnRestart();
    ResetPlayerMgr();
    // The pool may hold buffers of an earlier test's device.
    VertexPool().ResetForTests();
    m_visibility = qenSkarnLevel::g_visibility;
    qenSkarnLevel::g_visibility = 0;
    m_bStarted = true;
  }

  // Before the device goes.
  void Stop() {
    if (!m_bStarted) {
      return;
    }
    qenSkarnLevel::g_visibility = m_visibility;
    Cvar_Set("r_ambientOcclusion", "0");
    Cvar_Set("r_visualizeAO", "0");
    for (qenSkarnObject& body : m_bodies) {
      body.m_pSpriteOwner = nullptr;
    }
    m_sprite.m_pSpriteOwner = nullptr;
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    ResetPlayerMgr();
    SceneDrawHook() = qenSkarnSceneDraw::RecordSceneDraws;
    qenSkarnSceneDraw::ReleaseSceneTarget();
    VertexPool().ResetForTests();
    qenSkarnLevel::Clear();
    ArtTiles()->PurgeForTests();
    g_cRFF.OnShutdown();
    SetBasePathSource(nullptr);
    cvarBasePath.ResetToDefault();
    Renderer_Shutdown();
    // The 2D batch and the screen quad hold buffers of this device.
    qenRenderUtils::ResetFullscreenQuadForTests();
    qenBatchedVertices::Init();
    cvarGameThreadRenderCommands.ResetToDefault();
    qenRenderCommandList::RefreshCachedFlag();
    m_bStarted = false;
  }

  // One room of 128 x 128 world units, floor 0, ceiling 64; walls facing +y and -y carry
  // their own tiles.
  static void Room(int8_t wallShade) {
    qenFixtures::BuildSquare(1024);
    for (wall_s& wall : qenSkarnLevel::g_nWalls) {
      const wall_s& next = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(wall.point2)];
      // Map y 0 is world y 0, the far end when looking along +y.
      wall.picnum = wall.y == next.y ? (wall.y == 0 ? kNorthWall : kSouthWall) : kSideWall;
      wall.shade = wallShade;
    }
    qenSkarnLevel::g_nSectors[0].floor.picnum = kFloor;
    qenSkarnLevel::g_nSectors[0].ceiling.picnum = kCeiling;
    qenSkarnLevel::PrepareLevel();
  }

  // Player n's body at the centre of the room, eye at mid-height, turned by yaw.
  void Body(uint32_t n, float yaw) {
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, 512, 512, 0);
    sprite->cstat |= SPRF_INVISIBLE;
    qenSkarnObject& body = m_bodies[n];
    body.m_pSpriteOwner = sprite;
    body.m_vOrigin = qenVec3(64.0f, -64.0f, 32.0f);
    body.m_yaw = yaw;
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(n);
    player->m_pObject = &body;
    player->m_fViewHeight = 32.0f;
    player->m_pView->m_fFovOverride = 90.0f;
    player->m_pView->UpdateFromPlayer(true, qenVec3());
  }

  // A picture sprite in sector 0 with its object at `origin`; the scenes record its vertices.
  sprite_s* Picture(int32_t x, int32_t y, int32_t z, uint8_t repeat, qenVec3 origin) {
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, x, y, z);
    sprite->picnum = kPicture;
    sprite->xrepeat = sprite->yrepeat = repeat;
    sprite->object = &m_sprite;
    m_sprite.m_pSpriteOwner = sprite;
    m_sprite.m_vOrigin = origin;
    SceneDrawHook() = RecordSpritesAndDraw;
    return sprite;
  }

  // Where player 0's view puts a world point in the window.
  static qenVec3 OnScreen(const qenVec3& point) {
    return PlayerMgr()->GetPlayer(0)->m_pView->GetRenderView().ProjectToWindow(point);
  }
  // The centre of the last scene's sprite.
  static qenVec3 SpriteCentre() {
    qenVec3 centre;
    for (const qenSkarnPoolVertex& v : SpriteVertices()) {
      centre = centre + qenVec3(v.x, v.y, v.z) * 0.25f;
    }
    return centre;
  }
  // The colour the art tiles give for a tile at a shade (palette 0, shade table 0).
  static std::vector<int> TileColor(int16_t tile, int32_t shade) {
    std::unique_ptr<uint8_t[]> rgba = ArtTiles()->GetTileRGBA(tile, 0, 0, shade);
    return rgba ? std::vector<int>{rgba[0], rgba[1], rgba[2]} : std::vector<int>{};
  }

 private:
  qenTest::TempDir m_base;
  qenSkarnObject m_bodies[2];
  qenSkarnObject m_sprite;
  int32_t m_visibility = 0;
  bool m_bStarted = false;
};

}  // namespace qenSceneTest
