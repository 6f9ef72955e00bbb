/*
 * Checks the post-process anti-aliasing on a real device by uploading a black and white staircase
 * edge, applying one mode of the console variable in place, and comparing the texels read back
 * with those uploaded. The filtering modes must shade the edge and keep flat areas, and the other
 * modes must change nothing. The anti-aliasing object is shared between tests and remembers
 * whether it is multisampled, so the sample count has to be asked for between setting a mode and
 * calling Apply. The SMAA lookup tables are checked both as raw data and as registered textures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/AntiAliasing.h"
#include "tests/rendering/PostFxTestSupport.h"

namespace {

constexpr int32_t kW = 32;
constexpr int32_t kH = 32;

// White below a shallow line, black above: a staircase edge with long flat steps.
std::vector<uint8_t> Staircase() {
  std::vector<uint8_t> texels(kW * kH * 4);
  for (int32_t y = 0; y < kH; y++) {
    for (int32_t x = 0; x < kW; x++) {
      // The boundary moves one row every three columns. At x = 0 rows 0 to 6 are white (18 < 20,
      // but 21 is not), at x = 31 rows 0 to 16 are, so the edge crosses the full width without
      // touching the top or bottom.
      const uint8_t v = y * 3 < x + 20 ? 255 : 0;
      uint8_t* p = &texels[static_cast<size_t>((y * kW + x) * 4)];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return texels;
}

// Distance in pixels from (x, y) to the nearest texel of the other colour.
int32_t DistanceToEdge(const std::vector<uint8_t>& texels, int32_t x, int32_t y) {
  // Larger than any distance in a 32 by 32 picture, so a picture of one colour would count as flat
  // everywhere.
  int32_t best = 1000;
  const uint8_t own = texels[static_cast<size_t>((y * kW + x) * 4)];
  for (int32_t v = 0; v < kH; v++) {
    for (int32_t u = 0; u < kW; u++) {
      if (texels[static_cast<size_t>((v * kW + u) * 4)] != own) {
        // The larger of the two axis distances, so a diagonal neighbour is at distance 1 just like
        // a direct one.
        const int32_t d = std::max(std::abs(u - x), std::abs(v - y));
        best = std::min(best, d);
      }
    }
  }
  return best;
}

class qenRenderPostProcessAATest : public qenPostFxTest::PostFxDeviceTest {
 protected:
  void TearDown() override {
    cvarAntialiasing.ResetToDefault();
    // Asking for the sample count makes the shared object take up the reset variable; otherwise
    // the multisampled state left by one test would reach the next.
    qen::cPostProcessAA->GetMSAASamples();
    qenSMAA::DestroyTexturesForTests();
    PostFxDeviceTest::TearDown();
  }

  // Runs Apply under the mode on the staircase; returns the texels before and after.
  void RunMode(const char* mode, std::vector<uint8_t>& before, std::vector<uint8_t>& after) {
    before = Staircase();
    qenRefCountPtr<qenRHI2DTexture> scene = MakeTexture(before, kW, kH);
    ASSERT_TRUE(scene);
    qenRHI2DTexture* identity = scene.Get();
    cvarAntialiasing.Set(mode);
    // Besides checking the count, this call refreshes the multisampled state. Without it Apply
    // could still skip the filter because of an earlier mode.
    EXPECT_EQ(qen::cPostProcessAA->GetMSAASamples(), 0);
    state().SetViewport(0, 0, kW, kH);
    qen::cPostProcessAA->Apply(scene.Get());
    EXPECT_EQ(scene.Get(), identity);
    EXPECT_EQ(scene->Width(), kW);
    EXPECT_EQ(scene->Height(), kH);
    after = Read(scene.Get());

  }

  // Flat areas stay exactly as they were; the edge gets in-between shades.
  static void ExpectEdgeSoftened(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    int32_t softened = 0;
    for (int32_t y = 0; y < kH; y++) {
      for (int32_t x = 0; x < kW; x++) {
        const size_t at = static_cast<size_t>((y * kW + x) * 4);
        // Texels up to 2 pixels from the edge may change; from distance 3 on they must match
        // exactly.
        if (DistanceToEdge(before, x, y) > 2) {
          ASSERT_EQ(after[at], before[at]) << x << "," << y;
        }
        if (after[at] > 8 && after[at] < 247) {
          softened++;
        }
        EXPECT_EQ(after[at + 3], 255);
      }
    }
    EXPECT_GE(softened, 8);
  }
};

TEST_P(qenRenderPostProcessAATest, FXAASoftensTheEdgeAndLeavesFlatAreas) {
  for (const char* mode : {"5", "6"}) {
    SCOPED_TRACE(mode);
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    RunMode(mode, before, after);
    ExpectEdgeSoftened(before, after);
  }
}

TEST_P(qenRenderPostProcessAATest, SMAASoftensTheEdgeWithItsLookupTextures) {
  // The lookup textures have to exist before RunMode applies the filter; TearDown destroys them.
  qenSMAA::CreateTexturesForTests();
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
  RunMode("7", before, after);
  ExpectEdgeSoftened(before, after);
}

TEST_P(qenRenderPostProcessAATest, MultisamplingAndOtherModesLeaveTheTexture) {
  for (const char* mode : {"0", "8", "-1"}) {
    SCOPED_TRACE(mode);
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    RunMode(mode, before, after);
    EXPECT_EQ(after, before);
  }
  // From 3 to 5 without asking for the sample count: still multisampled, no filter.
  std::vector<uint8_t> texels = Staircase();
  qenRefCountPtr<qenRHI2DTexture> scene = MakeTexture(texels, kW, kH);
  // RunMode would ask for the sample count after its Set and so refresh the state, which is why
  // the steps are written out here.
  cvarAntialiasing.Set("3");
  EXPECT_EQ(qen::cPostProcessAA->GetMSAASamples(), 8);
  cvarAntialiasing.Set("5");
  state().SetViewport(0, 0, kW, kH);
  qen::cPostProcessAA->Apply(scene.Get());
  EXPECT_EQ(Read(scene.Get()), texels);
}

TEST(qenSMAATextures, LookupDataHasThePublishedShape) {
  const uint8_t* area = qenSMAA::AreaTexData();
  const uint8_t* search = qenSMAA::SearchTexData();
  ASSERT_NE(area, nullptr);
  ASSERT_NE(search, nullptr);
  const auto areaAt = [area](int32_t x, int32_t y, int32_t c) {
    // Two bytes per texel, row by row: (48, 0) channel 1 is byte 97.
    return area[static_cast<size_t>((y * SMAA_AREATEX_WIDTH + x) * 2 + c)];
  };
  // No crossing edges (pattern 0) and crossings at both ends on both sides (pattern 15)
  // blend nothing; an L shape (pattern 1, block (48, 0)) does, on one side only.
  int32_t patternOne = 0;
  for (int32_t y = 0; y < 16; y++) {
    for (int32_t x = 0; x < 16; x++) {
      EXPECT_EQ(areaAt(x, y, 0) | areaAt(x, y, 1), 0);
      EXPECT_EQ(areaAt(64 + x, 64 + y, 0) | areaAt(64 + x, 64 + y, 1), 0);
      patternOne += areaAt(48 + x, y, 0) + areaAt(48 + x, y, 1);
    }
  }
  EXPECT_GT(patternOne, 0);
  // The rows of the diagonal half beyond its five offsets are empty.
  for (int32_t y = 400; y < SMAA_AREATEX_HEIGHT; y++) {
    EXPECT_EQ(areaAt(80, y, 0) | areaAt(159, y, 1), 0);
  }
  int32_t nonZero = 0;
  for (int32_t i = 0; i < SMAA_SEARCHTEX_WIDTH * SMAA_SEARCHTEX_HEIGHT; i++) {
    EXPECT_TRUE(search[i] == 0 || search[i] == 127 || search[i] == 254) << i;
    nonZero += search[i] != 0 ? 1 : 0;
  }
  // Without this a table of zeros would pass the loop above.
  EXPECT_GT(nonZero, 0);
}

TEST_P(qenRenderPostProcessAATest, LookupTexturesAreRegisteredWithTheirSizesAndFormats) {
  qenSMAA::CreateTexturesForTests();
  struct row_t {
    qenTextureRenderResource* texture;
    const char* name;
    int32_t width;
    int32_t height;
    int32_t format;
  };
  const row_t rows[] = {{qenSMAA::AreaTexture(), "_AREATEX", 160, 560, PF_RG8},
                        {qenSMAA::SearchTexture(), "_SEARCHTEX", 64, 16, PF_R8}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.texture, nullptr);
    EXPECT_STREQ(row.texture->GetName().c_str(), row.name);
    ASSERT_NE(row.texture->GetRHITexture(), nullptr);
    EXPECT_EQ(row.texture->GetRHITexture()->Width(), row.width);
    EXPECT_EQ(row.texture->GetRHITexture()->Height(), row.height);
    EXPECT_EQ(row.texture->GetRHITexture()->GetPixelFormat(), row.format);
    EXPECT_EQ(row.texture->GetRHITexture()->GetWrapMode(), RTW_CLAMP_TO_EDGE);
    EXPECT_EQ(qen::cTextureManager->LoadTexture(row.name, 0, 0), row.texture);
  }
  const std::vector<uint8_t> area = Read(qenSMAA::AreaTexture()->GetRHITexture());
  // The size is asserted first because memcmp reads that many bytes from both sides.
  ASSERT_EQ(area.size(), 160u * 560u * 2u);
  EXPECT_EQ(std::memcmp(area.data(), qenSMAA::AreaTexData(), area.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, qenRenderPostProcessAATest, qenFamilyTest::Families(),
                         qenFamilyTest::FamilyName);

}  // namespace
