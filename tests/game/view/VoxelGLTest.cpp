// A voxel model in the world on OpenGL (SDL's offscreen driver, llvmpipe), drawn through
// the base package's voxel program: its palette index comes out through the shade tables
// and the palette as a tile of that index would, where the sprite's flat picture shows
// with models off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/view/Voxel.h"
#include "tests/fixtures/KvxWriter.h"
#include "tests/game/view/ScenePixelSupport.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

class VoxelGLTest : public qenScenePixels::ScenePixelTest<qenGLTest::GLDeviceTest> {
 protected:
  int WindowWidth() const override { return PixelWidth(); }
  int WindowHeight() const override { return PixelHeight(); }
  bool FirstStart() const override { return false; }
  void ServeFile(const std::string& name, const std::string& text) override { m_pak.Set(name, text); }
  void TearDown() override {
    Cvar_Set("r_rendervoxelsprites", "1");
    KVMManager().ResetForTests();
    ScenePixelTest::TearDown();
  }
};

TEST_F(VoxelGLTest, AModelShowsItsColourThroughTheShadeTablesWhereThePictureShowsWithModelsOff) {
  using namespace qenScenePixels;
  // An 8-voxel cube of the side walls' palette index, model 7 for the picture's tile.
  const uint8_t index = static_cast<uint8_t>(215 - kSideWall * 7);
  qenFixture::kvxLevelSpec_t cube;
  cube.xsiz = cube.ysiz = cube.zsiz = 8;
  cube.xpivot = cube.ypivot = cube.zpivot = 4 * 256;
  qenFixture::kvxSlabSpec_t slab;
  slab.colors.assign(8, index);
  cube.columns.assign(8 * 8, {slab});
  m_base.Write("VOX.RFF", qenFixture::BuildRff({qenFixture::RffLump("V7", "KVX", qenFixture::MakeKvx({cube}), 7)}));
  g_cRFF.AddFile("VOX.RFF");
  std::vector<int16_t> table(kPicture + 1, -1);
  table[kPicture] = 7;
  m_base.Write("voxel.dat", qenFixture::VoxelDat(table));
  KVMManager().OnGameStart();

  Room(0);
  PlayerMgr()->InitLocalPlayers(1);
  Body(0, 0.0f);
  // Straight ahead at eye height, 32 units away (the object takes its sprite's place).
  sprite_s* sprite = Picture(512, 256, 64, qenVec3(64.0f, -32.0f, 32.0f));
  ASSERT_NE(sprite, nullptr);
  sprite->z = -4096;
  const int x = kWidth / 2;
  const int y = kHeight / 2;

  Cvar_Set("r_rendervoxelsprites", "0");
  const std::vector<uint8_t> flat = DrawFrame();
  ASSERT_EQ(g_spriteVertices.size(), 4u);
  qenVec3 centre;
  for (const qenSkarnPoolVertex& v : g_spriteVertices) {
    centre = centre + qenVec3(v.x, v.y, v.z) * 0.25f;
  }
  const qenVec3 at = OnScreen(centre.x, centre.y, centre.z);
  EXPECT_TRUE(Near(flat, static_cast<int>(at.x), static_cast<int>(at.y), TileColor(kPicture, 0)))
      << "the picture without models";

  Cvar_Set("r_rendervoxelsprites", "1");
  const std::vector<uint8_t> model = DrawFrame();
  EXPECT_TRUE(Near(model, x, y, TileColor(kSideWall, 0))) << "the model's colour";
  // The cube is about 13 units wide: the far wall shows beside it.
  EXPECT_TRUE(Near(model, kWidth / 8, y, TileColor(kNorthWall, 0)));
}

}  // namespace
