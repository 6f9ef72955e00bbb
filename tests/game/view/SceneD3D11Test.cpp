// The world on the Direct3D 11 stand-in's reference device. That device draws no pixels,
// so the recorded draws are what is checked: the scene's draws bind the world program of
// the build's Direct3D archive and carry the "ColorPalette" block its draw state wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/rhi/d3d11/D3D11RHI.h"
#include "tests/game/view/ScenePixelSupport.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"

namespace {

// The reference device started with the programs of the build's Direct3D archive.
class D3D11ProgramsDevice : public qenD3D11Test::D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    Start();
    const std::filesystem::path archive =
        std::filesystem::path(std::getenv("QEN_TEST_BINARY_DIR")) / "dxshaders" / "progs" / "dxShaders.bin";
    const std::string bytes = qenTest::ReadFileText(archive);
    ASSERT_FALSE(bytes.empty()) << archive;
    shaders().LoadShaderArchiveFrom(bytes.data(), bytes.size());
    ASSERT_NE(shaders().m_pDefaultShader, nullptr);
  }
  void TearDown() override {
    shaders().Shutdown();
    D3D11Test::TearDown();
  }
  static qenRHIShaderManagerD3D11& shaders() { return qenRHID3D11::Shaders(); }
};

class SceneD3D11Test : public qenScenePixels::ScenePixelTest<D3D11ProgramsDevice> {
 protected:
  // The programs come from the archive, not from package files.
  void ServeFile(const std::string&, const std::string&) override {}
};

TEST_F(SceneD3D11Test, SceneDrawsBindTheWorldProgramWithTheColourPaletteBlock) {
  Room(0);
  PlayerMgr()->InitLocalPlayers(1);
  Body(0, 0.0f);
  qenSkarnLevel::g_visibility = 100;
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  player->m_wDamageFlash = 3;
  player->m_wPickupFlash = 4;
  player->m_wSubtractFlash = 5;
  player->m_wDrownCounter = 6;
  qenD3D11Stand::ClearDraws();
  DrawLocalPlayerViews();

  auto* world = static_cast<qenRHIShaderD3D11*>(WorldShaderMRT().program);
  ASSERT_NE(world, nullptr);
  ASSERT_NE(world, shaders().m_pDefaultShader);
  ASSERT_NE(world->m_pPixelShader, nullptr);
  // Visibility, then the damage, pickup, subtract and drown amounts.
  const int32_t block[5] = {100, 3, 4, 5, 6};
  int worldDraws = 0;
  int withBlock = 0;
  for (const qenD3D11Stand::drawRecord_t& draw : qenD3D11Stand::Draws()) {
    if (draw.pixelShader != world->m_pPixelShader) {
      continue;
    }
    worldDraws++;
    for (const std::vector<uint8_t>& constants : draw.psConstants) {
      if (constants.size() >= sizeof(block) && std::memcmp(constants.data(), block, sizeof(block)) == 0) {
        withBlock++;
        break;
      }
    }
  }
  EXPECT_GT(worldDraws, 0);
  EXPECT_EQ(withBlock, worldDraws);
}

}  // namespace
