// Mirrors, wall-to-wall portals and linked planes on the recording null back end: the
// views the special scenes are built with (read from the render-view block each scene's
// drawing finds), the mask's recorded state and shapes, and broken portal targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderView.h"
#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/view/Scene.h"
#include "game/view/SceneDraw.h"
#include "game/view/Sky.h"
#include "game/view/Viewport.h"
#include "game/view/ViewportMirror.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/resources/ArtTestSupport.h"
#include "tests/game/view/SkyTestSupport.h"

namespace {

using namespace qenSkarnLevel;
using qenFixture::ArtTile;
using qenFixture::MakeArt;
using qenFixtures::LevelBuilder;
using qenFixtures::SquareLoop;

constexpr float kPi = 3.14159265f;
constexpr int16_t kLinkTile = 504;

// What one scene's drawing was handed, with the render-view block in force at the time.
struct drawnScene_t {
  bool mirror = false;
  bool flip = false;
  uint32_t numVertices = 0;
  cUniformBufferRenderView block;
};
std::vector<drawnScene_t> g_scenes;

void RecordScene(const sceneDrawLists_t& lists) {
  drawnScene_t scene;
  scene.mirror = lists.mirror;
  scene.flip = lists.flip;
  scene.numVertices = lists.numVertices;
  qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
  if (block != nullptr && block->GetShadowCopy() != nullptr) {
    std::memcpy(&scene.block, block->GetShadowCopy(), sizeof(scene.block));
  }
  g_scenes.push_back(scene);
  qenSkarnSceneDraw::RecordSceneDraws(lists);
}

float AngleGap(float a, float b) { return std::fabs(qenAngle(a).Diff(b)); }

class ViewportMirrorTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    m_window.SetWindow(640, 480);
    qenRHINull::State().SetBackBufferSize(640, 480);
    qenRHINull::State().ResetViewport();
    auto plain = [](uint32_t x, uint32_t y) { return (x + y) % 200; };
    WriteSheet(0, MakeArt(0, {ArtTile(64, 64, plain), ArtTile(64, 64, plain)}));
    WriteSheet(1, MakeArt(kLinkTile, {ArtTile(64, 64, plain)}));
    MountTables();
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ResetPlayerMgr();
    ArtTiles()->OnGameInit();
    PlayerMgr()->InitLocalPlayers(1);
    SceneDrawHook() = RecordScene;
    g_scenes.clear();
    qenSkarnDeveloperMessages::Clear();
  }
  void TearDown() override {
    SceneDrawHook() = qenSkarnSceneDraw::RecordSceneDraws;
    m_body.m_pSpriteOwner = nullptr;
    PlayerMgr()->GetPlayer(0)->m_pObject = nullptr;
    qenRenderCommandList::FlushCommands();
    qenSkarnSceneDraw::ReleaseSceneTarget();
    VertexPool().ResetForTests();
    qenSkarnDeveloperMessages::Clear();
    qenSkarnLevel::Clear();
    g_mapName = "";
    ResetPlayerMgr();
    ArtTest::TearDown();
  }

  // One room of 128 x 128 world units (x 0 to 128, y 0 to -128), floor 0, ceiling 64;
  // walls 0 north (y 0), 1 east, 2 south, 3 west, each facing into the room.
  static void Room() { qenFixtures::BuildSquare(1024); }

  // Room A (sector 0, walls 0-3) as in Room; room B (sector 1, walls 4-7) north of it
  // through A's wall 0, its floor 64 units lower; room C (sector 2, walls 8-11) apart at
  // x 512 to 640.
  static void ThreeRooms() {
    LevelBuilder builder;
    builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
    builder.AddSector(SquareLoop(0, -1024, 1024), 8192, -8192);
    builder.AddSector(SquareLoop(4096, 0, 1024), 0, -8192);
    builder.Commit();
  }

  static void MakePortal(int wall, int target) {
    qenFixtures::AttachXWall(wall);
    g_nWalls[static_cast<uint32_t>(wall)].type = 501;
    g_nWalls[static_cast<uint32_t>(wall)].overpicnum = kLinkTile;
    g_nWalls[static_cast<uint32_t>(wall)].hitag = static_cast<int16_t>(target);
  }

  // Player 0's eye at (64, -64, 32) in sector 0, turned by yaw and rolled.
  qenSkarnViewport& Eye(float yaw, float roll = 0.0f) {
    sprite_s* sprite = LevelBuilder::AddSprite(0, 512, 512, 0);
    sprite->cstat |= SPRF_INVISIBLE;
    m_body.m_pSpriteOwner = sprite;
    m_body.SetOrigin(qenVec3(64.0f, -64.0f, 32.0f));
    m_body.m_yaw = yaw;
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    player->m_pObject = &m_body;
    player->m_fViewHeight = 32.0f;
    player->m_vViewOffset = qenVec3(0.0f, roll, 0.0f);
    qenSkarnViewport& view = *PlayerView(player);
    view.m_fFovOverride = 90.0f;
    view.UpdateFromPlayer(true, qenVec3());
    view.ComputeRect(0, 0);
    return view;
  }

  // "name(args)" of each logged call from entry `from` on.
  static std::vector<std::string> Calls(uint32_t from = 0) {
    std::vector<std::string> calls;
    const qenArray<rhiNullCall_t>& log = qenRHINull::CallLog();
    for (uint32_t i = from; i < log.Length(); i++) {
      calls.push_back(std::string(log[i].name.c_str()) + "(" + log[i].args.c_str() + ")");
    }
    return calls;
  }
  // Whether `expected` appears within `calls` in order (other calls may lie between).
  static ::testing::AssertionResult InOrder(const std::vector<std::string>& calls,
                                            const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& want : expected) {
      while (at < calls.size() && calls[at] != want) {
        at++;
      }
      if (at == calls.size()) {
        std::string all;
        for (const std::string& call : calls) {
          all += call + "\n";
        }
        return ::testing::AssertionFailure() << "missing or out of order: " << want << " in\n" << all;
      }
      at++;
    }
    return ::testing::AssertionSuccess();
  }

  qenSkarnObject m_body;
};

TEST_F(ViewportMirrorTest, EachSpecialViewMovesTurnsAndFlipsItsCopyOfTheView) {
  struct row_t {
    const char* what;
    bool threeRooms;
    int mirror;       // wall made a mirror, or -1
    int portal;       // wall made a portal, or -1
    int target;       // its target
    bool zeroTarget;  // the target wall shrunk to a point
    float yaw, roll;
    qenVec3 eye;  // expected
    float viewYaw, viewRoll;
    bool mirrored;  // negative aspect and front faces culled
    uint8_t tintPalette;
    int8_t tintShade;
  };
  const row_t rows[] = {
      // A normal along y reflects y only; the view looks back into the room.
      {"north mirror", false, 0, -1, 0, false, 0.0f, 0.0f, {64, 64, 32}, kPi, 0.0f, true, 0, 0},
      // Along x only x; turned right, the reflection turns left; the roll is negated.
      {"east mirror", false, 1, -1, 0, false, 0.3f, 0.2f, {192, -64, 32}, -0.3f, -0.2f, true, 0, 0},
      // Through A's wall 0 into B 64 units lower: the eye moves by C's east wall start
      // minus the portal's end and rises by 64; yaw = -yaw - 2 (target angle - forward).
      {"portal with next sector", true, -1, 0, 9, false, 0.0f, 0.1f, {576, -64, 96}, kPi, 0.1f, false, 3, 12},
      {"portal without next sector",
       true,
       -1,
       1,
       9,
       false,
       0.3f,
       0.0f,
       {576, 64, 32},
       kPi + 0.3f,
       0.0f,
       false,
       3,
       12},
      // A target without a normal counts as angle 0.
      {"zero-length target", true, -1, 0, 9, true, 0.3f, 0.0f, {576, -192, 96}, 0.3f, 0.0f, false, 3, 12},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    qenSkarnLevel::Clear();
    if (row.threeRooms) {
      ThreeRooms();
    } else {
      Room();
    }
    if (row.mirror >= 0) {
      g_nWalls[static_cast<uint32_t>(row.mirror)].picnum = kLinkTile;
    }
    if (row.portal >= 0) {
      MakePortal(row.portal, row.target);
      g_nWalls[static_cast<uint32_t>(row.target)].pal = 3;
      g_nWalls[static_cast<uint32_t>(row.target)].shade = 12;
    }
    PrepareLevel();
    if (row.zeroTarget) {
      // Wall 9 runs from wall 10's point to itself.
      g_nWalls[9].x = g_nWalls[10].x;
      g_nWalls[9].y = g_nWalls[10].y;
      g_nWalls[8].dirtyFlags |= WDF_LINE;
      g_nWalls[9].dirtyFlags |= WDF_LINE;
    }
    qenSkarnViewport& view = Eye(row.yaw, row.roll);
    g_scenes.clear();
    view.Draw();
    ASSERT_EQ(view.GetMainScanner().SpecialWalls().Length(), 1u);
    ASSERT_EQ(g_scenes.size(), 2u);
    EXPECT_FALSE(g_scenes[0].mirror);
    const drawnScene_t& scene = g_scenes[1];
    EXPECT_TRUE(scene.mirror);
    EXPECT_EQ(scene.flip, row.mirrored);
    EXPECT_EQ(scene.block.uProjectionMatrix.m[0] < 0.0f, row.mirrored);
    const qenVec3& eye = scene.block.uViewOrigin;
    EXPECT_NEAR(eye.x, row.eye.x, 1e-3f);
    EXPECT_NEAR(eye.y, row.eye.y, 1e-3f);
    EXPECT_NEAR(eye.z, row.eye.z, 1e-3f);
    // The whole model-view: the expected eye turned by the expected angles.
    qenRenderView expected = view.GetRenderView();
    expected.m_origin = row.eye;
    qenSkarnViewport::OrientView(expected, row.viewYaw, 0.0f, row.viewRoll);
    for (int i = 0; i < 16; i++) {
      EXPECT_NEAR(scene.block.uModelViewMatrix.m[i], expected.m_modelView.m[i], 2e-3f) << i;
    }
    EXPECT_LT(AngleGap(qenSkarnViewport::ForwardAngle(expected), row.viewYaw), 1e-4f);
    // The main view's pitch shear stays in the special view's projection.
    EXPECT_EQ(scene.block.uProjectionMatrix.m[9], view.GetRenderView().m_projection.m[9]);
    const qenSkarnScene& special = *view.GetMirrorScenes()[0];
    EXPECT_EQ(special.GetTintPalette(), row.tintPalette);
    EXPECT_EQ(special.GetTintShade(), row.tintShade);
    EXPECT_EQ(view.GetMainScene().GetTintPalette(), 0);
  }
}

TEST_F(ViewportMirrorTest, TheMaskMarksTheShapesPushesTheirDepthBackAndEndsWithTheStencilOff) {
  Room();
  g_nWalls[0].picnum = kLinkTile;
  PrepareLevel();
  qenSkarnViewport& view = Eye(0.0f);
  qenRHINull::ClearCallLog();
  view.Draw();
  std::vector<std::string> calls = Calls();
  const std::string maskOp = "SetStencilFuncOp(6, 6, 1, 255, 1, 1, 0, 1, 1, 0)";
  const std::string insideOp = "SetStencilFuncOp(2, 2, 1, 255, 1, 1, 1, 1, 1, 1)";
  // The null back end logs changes of state only; the main scene left depth test on,
  // compare less-or-equal and stencil write mask 255.
  EXPECT_TRUE(InOrder(calls, {"Clear(4)", "SetDepthMask(0)", "SetColorMask(0)", "SetStencilTest(1)", maskOp,
                              // The shapes: one quad.
                              "DrawIndexedGeometry(0, 3, 6, 0)",
                              // The depth reset inside the mask.
                              "SetDepthFunc(6)", "SetDepthMask(1)", "SetStencilMask(0)", insideOp,
                              "UpdateUniformBuffer(RenderView, 64, 64)", "DrawIndexedGeometry(0, 3, 6, 6)",
                              "UpdateUniformBuffer(RenderView, 64, 64)", "SetColorMask(1)", "SetDepthFunc(0)",
                              "SetDepthMask(0)", "SetStencilMask(255)", maskOp,
                              // The special view's block, its scene inside the mask, then the stencil off.
                              "UpdateUniformBuffer(RenderView, 0, 944)", insideOp, "SetStencilTest(0)"}));
  EXPECT_TRUE(qenRHINull::State().m_bDepthTest);
  EXPECT_EQ(calls.back(), "SetStencilTest(0)");
  // The mask's quad: the wall's corners, numbered from the batch's start.
  const qenVec3* corners = g_nWalls[0].GetVertices();
  for (uint32_t i = 0; i < 4; i++) {
    const batchedVertex_t& v = qenBatchedVertices::m_pVertices[i];
    EXPECT_EQ(qenVec3(v.x, v.y, v.z), corners[i]) << i;
    EXPECT_EQ(v.r & v.g & v.b & v.a, 255);
  }
  EXPECT_EQ(std::vector<uint32_t>(qenBatchedVertices::m_pIndices, qenBatchedVertices::m_pIndices + 6),
            (std::vector<uint32_t>{3, 1, 0, 2, 1, 3}));
  // The reset's quad covers the window's two corners.
  EXPECT_EQ(qenBatchedVertices::m_pVertices[4].x, 0.0f);
  EXPECT_EQ(qenBatchedVertices::m_pVertices[7].x, 640.0f);
  EXPECT_EQ(qenBatchedVertices::m_pVertices[7].y, 480.0f);
}

TEST_F(ViewportMirrorTest, TheResetQuadLiesBeyondEveryWindowEdgeJustBeforeTheFarPlane) {
  struct row_t {
    float aspect, fov, zNear, zFar, shear;
  };
  for (const row_t& row :
       {row_t{4.0f / 3.0f, 90.0f, 0.1f, 32768.0f, 0.0f}, row_t{-4.0f / 3.0f, 90.0f, 0.1f, 32768.0f, 0.0f},
        row_t{16.0f / 9.0f, 8.0f, 0.1f, 32768.0f, 0.4f}, row_t{1.0f, 120.0f, 0.1f, 1000.0f, -0.3f}}) {
    SCOPED_TRACE(row.aspect);
    qenMatrix projection = qenMatrix::Perspective(row.aspect, row.fov, row.zNear, row.zFar);
    projection.m[9] -= row.shear;
    const qenMatrix m = qenSkarnMirrorMask::FarQuadMatrix(row.zNear, row.zFar) * projection;
    auto ndc = [&m](float x, float y) {
      float c[4];
      for (int j = 0; j < 4; j++) {
        c[j] = x * m.m[j] + y * m.m[4 + j] + m.m[12 + j];
      }
      return qenVec3(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
    };
    const qenVec3 topLeft = ndc(0.0f, 0.0f);
    const qenVec3 bottomRight = ndc(640.0f, 480.0f);
    // Opposite sides of the window in x and in y, whichever way the aspect turns x.
    EXPECT_GT(std::fabs(topLeft.x), 1.0f);
    EXPECT_GT(std::fabs(bottomRight.x), 1.0f);
    EXPECT_LT(topLeft.x * bottomRight.x, 0.0f);
    EXPECT_GT(topLeft.y, 1.0f);
    EXPECT_LT(bottomRight.y, -1.0f);
    for (const qenVec3& p : {topLeft, bottomRight}) {
      EXPECT_LT(p.z, 1.0f);
      EXPECT_GT(p.z, 0.99f);
    }
  }
}

TEST_F(ViewportMirrorTest, ShapesGoIntoOneBatchWithOneRunningBase) {
  ThreeRooms();
  MakePortal(0, 9);  // with a next sector: its opening
  MakePortal(1, 9);  // without
  g_nWalls[2].picnum = kLinkTile;
  // Sector 2's ceiling and floor both linked and steep enough to count as seen planes.
  sector_s& linked = g_nSectors[2];
  for (sector_s::planeInfo_s* plane : {&linked.ceiling, &linked.floor}) {
    plane->picnum = kLinkTile;
    plane->cstat |= SF_SLOPED;
    plane->slope = 40960;
  }
  PrepareLevel();
  // Markers for both links.
  LevelBuilder::AddSprite(2, 4608, 512, 0);
  linked.ceilingLinkSprite = linked.ceilingLinkTarget = 0;
  linked.floorLinkSprite = linked.floorLinkTarget = 0;
  linked.viewBlock[0] = 10.0f;
  linked.viewBlock[1] = -20.0f;
  linked.viewBlock[2] = 5.0f;
  wall_s& first = g_nWalls[static_cast<uint32_t>(linked.wallptr)];
  ASSERT_TRUE(first.HasVisibleLinkedPlane());
  const qenSkarnSectorMesh& mesh = linked.GetMesh();
  ASSERT_GT(mesh.m_indices.Length(), 0u);
  const uint32_t n = mesh.m_ceilingVertices.Length();
  const qenVec3 offset(10.0f, -20.0f, 5.0f);

  struct row_t {
    const char* what;
    std::vector<wall_s*> walls;
    qenVec3 eye;
    bool ceiling, floor;  // which planes of sector 2 come after the three quads
  };
  // Far above both planes sees the ceiling's far side, far below the floor's.
  const row_t rows[] = {
      {"from above", {&g_nWalls[0], &g_nWalls[1], &g_nWalls[2], &first}, {0, 0, 1e6f}, true, false},
      {"from below", {&g_nWalls[0], &g_nWalls[1], &g_nWalls[2], &first}, {0, 0, -1e6f}, false, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    qenStack<wall_s*> walls(8);
    for (wall_s* wall : row.walls) {
      walls.Push(wall);
    }
    qenSkarnMirrorMask::shapes_t shapes;
    qenSkarnMirrorMask::BuildSpecialShapes(walls, row.eye, shapes);
    ASSERT_EQ(shapes.linkOffsets.size(), 4u);
    EXPECT_EQ(shapes.linkOffsets[3], offset);
    std::vector<qenVec3> points;
    std::vector<uint32_t> indices;
    auto quad = [&](const qenVec3* corners) {
      const uint32_t b = static_cast<uint32_t>(points.size());
      points.insert(points.end(), corners, corners + 4);
      indices.insert(indices.end(), {b + 3, b + 1, b, b + 2, b + 1, b + 3});
    };
    quad(g_wallFaces[static_cast<uint32_t>(g_nWalls[0].faceStart + 2)].corners);
    quad(g_nWalls[1].GetVertices());
    quad(g_nWalls[2].GetVertices());
    const uint32_t count = mesh.m_indices.Length();
    if (row.ceiling) {
      const uint32_t b = static_cast<uint32_t>(points.size());
      for (const qenVec3& v : mesh.m_ceilingVertices) {
        points.push_back(v + offset);
      }
      for (uint32_t t = 0; t < count; t += 3) {
        for (uint32_t k : {2u, 1u, 0u}) {
          indices.push_back(b + static_cast<uint32_t>(mesh.m_indices[t + k]));
        }
      }
    }
    if (row.floor) {
      const uint32_t b = static_cast<uint32_t>(points.size());
      for (const qenVec3& v : mesh.m_floorVertices) {
        points.push_back(v + offset);
      }
      for (uint32_t i = count; i-- > 0;) {
        indices.push_back(b + static_cast<uint32_t>(mesh.m_indices[i]));
      }
    }
    EXPECT_EQ(shapes.points, points);
    EXPECT_EQ(shapes.indices, indices);
    EXPECT_EQ(shapes.points.size(), 12u + n);
  }

  // One link only: that plane, whatever the eye.
  linked.floor.picnum = 0;
  qenStack<wall_s*> walls(1);
  walls.Push(&first);
  qenSkarnMirrorMask::shapes_t shapes;
  qenSkarnMirrorMask::BuildSpecialShapes(walls, qenVec3(0, 0, -1e6f), shapes);
  ASSERT_EQ(shapes.points.size(), n);
  EXPECT_EQ(shapes.points[0], mesh.m_ceilingVertices[0] + offset);
}

TEST_F(ViewportMirrorTest, WithoutAShapeThereIsNoDepthResetButTheViewsAreBuilt) {
  // The first wall of a sector with a steep linked ceiling whose mesh is empty: listed,
  // with no shape. The list comes from a flood that saw the wall as a mirror.
  Room();
  g_nWalls[0].picnum = kLinkTile;
  PrepareLevel();
  qenSkarnViewport& view = Eye(0.0f);
  view.Draw();
  ASSERT_EQ(view.GetMainScanner().SpecialWalls().Length(), 1u);
  sector_s& sector = g_nSectors[0];
  sector.ceiling.picnum = kLinkTile;
  sector.ceiling.cstat |= SF_SLOPED;
  sector.ceiling.slope = 40960;
  sector.ceilingLinkSprite = sector.ceilingLinkTarget = 0;  // the body's sprite
  sector.dirtyFlags = 0xFF;
  for (int w = 0; w < 4; w++) {
    g_nWalls[static_cast<uint32_t>(w)].dirtyFlags = 0xFF;
  }
  ASSERT_TRUE(g_nWalls[0].HasVisibleLinkedPlane());
  sector.GetMesh().Free();
  sector.dirtyFlags = 0;
  qenStack<wall_s*> walls(1);
  walls.Push(&g_nWalls[0]);
  qenSkarnMirrorMask::shapes_t shapes;
  qenSkarnMirrorMask::BuildSpecialShapes(walls, qenVec3(64, -64, 32), shapes);
  EXPECT_TRUE(shapes.points.empty());
  EXPECT_TRUE(shapes.indices.empty());

  // Through the viewport: the mirror list of the last flood, redrawn with the empty mesh.
  g_scenes.clear();
  qenRHINull::ClearCallLog();
  view.DrawSpecialViews();
  EXPECT_EQ(g_scenes.size(), 1u) << "the view is still built";
  for (const std::string& args : ArgsOf("SetDepthFunc")) {
    EXPECT_NE(args, "6") << "no depth reset";
  }
  EXPECT_EQ(ArgsOf("SetStencilTest").back(), "0");
}

TEST_F(ViewportMirrorTest, APortalTargetOutsideTheLevelGetsNoViewAndOneWarningPerLevel) {
  for (int target : {-1, 12, 30000}) {
    SCOPED_TRACE(target);
    qenSkarnLevel::Clear();
    qenSkarnDeveloperMessages::Clear();
    ThreeRooms();
    g_mapName = ("broken" + std::to_string(target)).c_str();
    MakePortal(0, 0);
    g_nWalls[0].hitag = static_cast<int16_t>(target);
    g_nWalls[1].picnum = kLinkTile;  // a mirror beside it still draws
    PrepareLevel();
    qenSkarnViewport& view = Eye(0.4f);
    for (int frame = 0; frame < 2; frame++) {
      g_scenes.clear();
      qenTest::AssertionCapture capture;
      view.Draw();
      ASSERT_EQ(view.GetMainScanner().SpecialWalls().Length(), 2u);
      ASSERT_EQ(capture.Count(), 1u);
      EXPECT_NE(capture.Conditions()[0].find("pMirrorWall->hitag"), std::string::npos);
      ASSERT_EQ(g_scenes.size(), 3u);
      // List order: the portal first (its scene is empty), then the mirror.
      EXPECT_EQ(view.GetMainScanner().SpecialWalls()[0], &g_nWalls[0]);
      EXPECT_EQ(g_scenes[1].numVertices, 0u);
      EXPECT_GT(g_scenes[2].numVertices, 0u);
      EXPECT_TRUE(g_scenes[2].flip);
    }
    const std::vector<qenSkarnDeveloperMessages::line_t> lines = qenSkarnDeveloperMessages::Lines();
    ASSERT_EQ(lines.size(), 1u) << "once per level";
    EXPECT_NE(std::string(lines[0].text).find("qenSkarnViewport::DrawPortalView: wall 0"), std::string::npos)
        << lines[0].text;
  }
}

TEST_F(ViewportMirrorTest, OnlyTheMainFloodsSpecialWallsGetViews) {
  // The north wall and the north face of a pillar between it and the eye are mirrors
  // facing each other: the mirror view of the wall sees the pillar's mirror, which gets
  // no view of its own.
  LevelBuilder builder;
  builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddLoop({{384, 128}, {384, 320}, {640, 320}, {640, 128}});
  builder.Commit();
  g_nWalls[0].picnum = kLinkTile;
  g_nWalls[7].picnum = kLinkTile;
  PrepareLevel();
  qenSkarnViewport& view = Eye(0.0f);
  view.Draw();
  ASSERT_EQ(view.GetMainScanner().SpecialWalls().Length(), 1u);
  const qenStack<wall_s*>& seen = view.GetMirrorScanner().SpecialWalls();
  ASSERT_FALSE(seen.IsEmpty());
  for (wall_s* wall : seen) {
    EXPECT_EQ(wall, &g_nWalls[7]);
  }
  EXPECT_EQ(g_scenes.size(), 2u);
}

TEST_F(ViewportMirrorTest, AMirrorOrPortalFacingTheEyeButOffTheScreenGetsNoView) {
  // Room A's walls 0 (north) and 2 (south) face into the room; the eye looks north or
  // south. The scanner lists the wall either way; only one on the screen gets a view.
  struct row_t {
    const char* what;
    int wall;
    bool portal;
    float yaw;
    size_t scenes;
  };
  const row_t rows[] = {
      {"mirror ahead", 0, false, 0.0f, 2},
      {"mirror behind", 2, false, 0.0f, 1},
      {"mirror behind, turned round", 2, false, kPi, 2},
      {"portal ahead", 0, true, 0.0f, 2},
      {"portal behind", 2, true, 0.0f, 1},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    ThreeRooms();
    if (row.portal) {
      MakePortal(row.wall, 9);
    } else {
      g_nWalls[static_cast<uint32_t>(row.wall)].picnum = kLinkTile;
    }
    PrepareLevel();
    g_scenes.clear();
    qenSkarnViewport& view = Eye(row.yaw);
    view.Draw();
    qenRenderCommandList::FlushCommands();
    ASSERT_EQ(view.GetMainScanner().SpecialWalls().Length(), 1u);
    EXPECT_EQ(g_scenes.size(), row.scenes);
    m_body.m_pSpriteOwner = nullptr;
    PlayerMgr()->GetPlayer(0)->m_pObject = nullptr;
    qenSkarnLevel::Clear();
  }
}

TEST_F(ViewportMirrorTest, SkyGroupsInsideSpecialScenesLeaveEveryMaskInPlace) {
  WriteSheet(2, qenSkyTest::SkySheet());
  ArtTiles()->OnGameInit();
  // Room A (sector 0) with its north side in two mirrors; room S (sector 1) south of it
  // through A's wall 3, its sky of another shade. Only the reflected views see S.
  LevelBuilder builder;
  builder.AddSector({{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 0, -8192);
  builder.AddSector(SquareLoop(0, 1024, 1024), 0, -8192);
  builder.Commit();
  g_nWalls[0].picnum = kLinkTile;
  g_nWalls[1].picnum = kLinkTile;
  ASSERT_TRUE(qenSkyTest::TwoShadeSkies());
  qenSkarnViewport& view = Eye(0.0f);
  qenRHINull::ClearCallLog();
  view.Draw();
  ASSERT_EQ(view.GetMainScanner().SpecialWalls().Length(), 2u);
  ASSERT_EQ(g_scenes.size(), 3u);
  EXPECT_GT(g_scenes[1].numVertices, 0u);
  EXPECT_GT(g_scenes[2].numVertices, 0u) << "the second mirror still draws";
  // After the mask's own clear, no clear of the stencil; each special scene marks and
  // takes back its two sky groups, each painted.
  const std::vector<std::string> calls = Calls();
  size_t mask = 0;
  int clearsAfter = 0, marks = 0, unmarks = 0, domes = 0;
  for (size_t i = 0; i < calls.size(); i++) {
    if (calls[i] == "SetStencilFuncOp(6, 6, 1, 255, 1, 1, 0, 1, 1, 0)" && mask == 0) {
      mask = i;
    }
    if (mask == 0) {
      continue;
    }
    clearsAfter += calls[i] == "Clear(4)" ? 1 : 0;
    marks += calls[i] == "SetStencilFuncOp(2, 2, 1, 255, 1, 1, 2, 1, 1, 2)" ? 1 : 0;
    unmarks += calls[i] == "SetStencilFuncOp(2, 2, 2, 255, 1, 1, 3, 1, 1, 3)" ? 1 : 0;
    domes += calls[i].find(", 768, 0)") != std::string::npos ? 1 : 0;
  }
  ASSERT_GT(mask, 0u);
  EXPECT_EQ(clearsAfter, 0);
  EXPECT_EQ(marks, 4);
  EXPECT_EQ(unmarks, 4);
  EXPECT_EQ(domes, 4);
  qenSkarnSkyResource::ReleaseCurrent();
}

TEST_F(ViewportMirrorTest, ALinkedPlaneViewDiffersFromTheMainViewByItsLinkOffsetAlone) {
  // The first wall of a sector with a steep linked ceiling, on the list of the last flood,
  // which left the sector a link offset.
  Room();
  g_nWalls[0].picnum = kLinkTile;
  PrepareLevel();
  qenSkarnViewport& view = Eye(0.2f, 0.15f);
  view.Draw();
  ASSERT_EQ(view.GetMainScanner().SpecialWalls().Length(), 1u);
  sector_s& sector = g_nSectors[0];
  sector.ceiling.picnum = kLinkTile;
  sector.ceiling.cstat |= SF_SLOPED;
  sector.ceiling.slope = 40960;
  sector.ceilingLinkSprite = sector.ceilingLinkTarget = 0;  // the body's sprite
  sector.dirtyFlags = 0xFF;
  for (int w = 0; w < 4; w++) {
    g_nWalls[static_cast<uint32_t>(w)].dirtyFlags = 0xFF;
  }
  g_nWalls[0].picnum = 0;
  ASSERT_TRUE(g_nWalls[0].HasVisibleLinkedPlane());
  const qenVec3 offset(3.0f, -5.0f, 40.0f);
  sector.viewBlock[0] = offset.x;
  sector.viewBlock[1] = offset.y;
  sector.viewBlock[2] = offset.z;
  const qenRenderView& main = view.GetRenderView();
  g_scenes.clear();
  view.DrawSpecialViews();
  ASSERT_EQ(g_scenes.size(), 1u);
  qenRenderView expected = main;
  expected.m_origin = main.m_origin - offset;
  qenSkarnViewport::OrientView(expected, view.GetYaw(), view.GetPitch(), view.GetRoll());
  for (const drawnScene_t& scene : g_scenes) {
    EXPECT_TRUE(scene.mirror);
    EXPECT_FALSE(scene.flip);
    EXPECT_GT(scene.block.uProjectionMatrix.m[0], 0.0f);
    EXPECT_EQ(scene.block.uViewOrigin, expected.m_origin);
    for (int i = 0; i < 16; i++) {
      EXPECT_NEAR(scene.block.uModelViewMatrix.m[i], expected.m_modelView.m[i], 1e-4f) << i;
      EXPECT_EQ(scene.block.uProjectionMatrix.m[i], main.m_projection.m[i]) << i;
    }
  }
  EXPECT_EQ(view.GetMirrorScenes()[0]->GetTintPalette(), 0);
  EXPECT_EQ(view.GetMirrorScenes()[0]->GetTintShade(), 0);
}

}  // namespace
