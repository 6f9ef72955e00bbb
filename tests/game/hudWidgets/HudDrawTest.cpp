/*
 * Checks the two ways the HUD draws pictures, on the null back end. DrawHudTile puts a quad of
 * four vertices and six indices into the vertex pool, and FlushArtTileQuads draws what has
 * gathered there. The number drawers put their digits into qenBatchedVertices instead, where
 * Pictures() reads them back as text. Tiles must be written before anything is drawn, and the
 * batch is reset before each check so that it holds that check's pictures alone.
 */
#include "game/hudWidgets/HudDraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rendering/BatchedVertices.h"
#include "tests/game/hudWidgets/HudTestSupport.h"

namespace {

using qenHudTest::HudTest;
using qenHudTest::kDigitHeight;
using qenHudTest::kDigitWidth;

// Handed to DrawHudTile as its last two arguments, it comes back as u and v on the tile's far
// edges; the near edges get 0.
constexpr float kEdge = 0.999f;

class HudDrawTest : public HudTest {
 protected:
  // Tiles 10 (4 x 2), 11 (3 x 5, picture offsets x 2, y -1) and 12 (no pixels).
  void WriteQuads() {
    auto plain = [](uint32_t, uint32_t) { return 9; };
    // The x offset goes into bits 8-15 and the y offset into bits 16-23, each as a signed byte: 2
    // and -1 give 0xFF0200. Without the cast to uint8_t the -1 would fill the bits above 23 as
    // well.
    const uint32_t offsets = (2u << 8) | (static_cast<uint32_t>(static_cast<uint8_t>(-1)) << 16);
    WriteSheet(0, qenFixture::MakeArt(10, {qenFixture::ArtTile(4, 2, plain), qenFixture::ArtTile(3, 5, plain, offsets),
                                           qenFixture::ArtTile(0, 0, plain)}));
    ArtTiles()->OnGameInit();
  }
};

TEST_F(HudDrawTest, TileQuadCornersFlipsRotationAndBytes) {
  WriteQuads();
  // Corners run top left, top right, bottom right, bottom left as they lie before any rotation; us
  // and vs follow the same order.
  struct row_t {
    int32_t tile;
    float angle, x, y, sx, sy;
    bool flipX, flipY, translucent;
    float corners[4][2];
    float us[4], vs[4];
    uint8_t alpha;
  };
  const float pi = 3.14159265358979f;
  // In the second row the left edge is 100 - (1 + 2) x 2 = 94: half of 3 rounded down, plus the
  // offset, times the scale. The top is 50 - (2 - 1) = 49. Flipping swaps texture coordinates and
  // leaves the corners alone. In the third, the corner at (-2, -1) from the centre turns to (-1,
  // 2), which is (99, 52).
  const row_t rows[] = {
      // An even tile is centred on the point.
      {10, 0.0f, 100, 50, 1, 1, false, false, false,
       {{98, 49}, {102, 49}, {102, 51}, {98, 51}}, {0, kEdge, kEdge, 0}, {0, 0, kEdge, kEdge}, 255},
      // An odd tile keeps the half pixel; the offsets move it left and (y -1) down, scaled.
      {11, 0.0f, 100, 50, 2, 1, true, false, false,
       {{94, 49}, {100, 49}, {100, 54}, {94, 54}}, {kEdge, 0, 0, kEdge}, {0, 0, kEdge, kEdge}, 255},
      // A quarter turn about the centre.
      {10, pi / 2, 100, 50, 1, 1, false, true, true,
       {{99, 52}, {99, 48}, {101, 48}, {101, 52}}, {0, kEdge, kEdge, 0}, {kEdge, kEdge, 0, 0}, 64},
  };
  // Passed to each call and moved on by four for each quad, so it gives the next quad its first
  // index.
  int32_t vertexNum = 0;
  for (const row_t& row : rows) {
    DrawHudTile(row.tile, row.angle, row.x, row.y, row.sx, row.sy, -3, 5, vertexNum, row.flipX, row.flipY,
                row.translucent, kEdge, kEdge);
  }
  EXPECT_EQ(vertexNum, 12);
  // No record (tile 50) and no page entry (tile 12): no quad, no vertex number taken.
  DrawHudTile(50, 0, 0, 0, 1, 1, 0, 0, vertexNum, false, false, false, kEdge, kEdge);
  DrawHudTile(12, 0, 0, 0, 1, 1, 0, 0, vertexNum, false, false, false, kEdge, kEdge);
  EXPECT_EQ(vertexNum, 12);

  const qenSkarnVertexPoolLocal& pool = VertexPool();
  ASSERT_EQ(pool.GetVertexCount(), 12u);
  ASSERT_EQ(pool.GetIndexCount(), 18u);
  for (uint32_t q = 0; q < 3; q++) {
    SCOPED_TRACE(q);
    const row_t& row = rows[q];
    // Two triangles sharing the diagonal from corner 1 to corner 3; the second quad has 4, 5, 7
    // and 7, 5, 6.
    const uint32_t expected[6] = {4 * q, 4 * q + 1, 4 * q + 3, 4 * q + 3, 4 * q + 1, 4 * q + 2};
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(pool.GetIndices()[6 * q + i], expected[i]);
    }
    artTile_t* tile = nullptr;
    const tilePageEntry_t entry = ArtTiles()->GetTileTexture(row.tile, false, &tile, 0);
    ASSERT_NE(tile, nullptr);
    for (int k = 0; k < 4; k++) {
      SCOPED_TRACE(k);
      const qenSkarnPoolVertex& v = pool.GetVertices()[4 * q + k];
      // A tolerance for the rotated row, where the float cosine of pi / 2 isn't exactly 0. The
      // texture coordinates are passed through, so they are compared exactly.
      EXPECT_NEAR(v.x, row.corners[k][0], 1e-4);
      EXPECT_NEAR(v.y, row.corners[k][1], 1e-4);
      EXPECT_EQ(v.z, 0.0f);
      EXPECT_EQ(v.u, row.us[k]);
      EXPECT_EQ(v.v, row.vs[k]);
      EXPECT_EQ(v.color[0], 125);  // shade -3 + 128
      EXPECT_EQ(v.color[1], row.alpha);
      EXPECT_EQ(v.color[2], 5);
      EXPECT_EQ(v.color[3], 0);
      EXPECT_EQ(static_cast<uint32_t>(v.tile[0]), static_cast<uint32_t>(entry.offset));
      EXPECT_EQ(v.tile[1], static_cast<int32_t>((entry.width << 16) | entry.height));
      EXPECT_EQ(v.tile[2], (tile->width << 16) | tile->height);
    }
  }
  qenRHINull::ClearCallLog();
  FlushArtTileQuads();
  EXPECT_EQ(ArgsOf("BindShader"), (std::vector<std::string>{"progs/skarnShaderNoFog", "progs/skarnShaderRGBANoFog"}));
  // One draw covers all 18 indices, the translucent quad included.
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 6, 18, 0"});
}

// The first corner of each picture the batch holds, and its colour.
std::vector<std::string> Pictures() {
  std::vector<std::string> seen;
  // Adding 3 to n, rather than taking 3 from the unsigned count, keeps an empty batch from
  // wrapping round to a huge limit.
  for (uint32_t n = 0; n + 3 < qenBatchedVertices::m_numVertices; n += 4) {
    const batchedVertex_t& v = qenBatchedVertices::m_pVertices[n];
    const batchedVertex_t& far = qenBatchedVertices::m_pVertices[n + 3];
    char text[96];
    std::snprintf(text, sizeof(text), "%g,%g-%g,%g %d %d %d %d", v.x, v.y, far.x, far.y, v.r, v.g, v.b, v.a);
    seen.push_back(text);
  }
  return seen;
}

// From x = 10, a 7 follows two blanks and lands at 10 + 2 x 6 = 22. 1000 is wider than the field
// and runs on to 28 instead of being cut, and the minus of -5 leaves no picture.
TEST_F(HudDrawTest, DigitsAreLaidOutAsThreeWideFields) {
  WriteHudTiles();
  // Cleared once for the whole test, so the single BindShader expected at the end covers every
  // number drawn.
  qenRHINull::ClearCallLog();
  struct row_t {
    int32_t value;
    std::vector<std::pair<float, int>> digits;  // x and digit (its tile's height tells it)
  };
  // Each character, blank or digit, advances by the digit width + 1 (6).
  const row_t rows[] = {
      {7, {{22, 7}}}, {57, {{16, 5}, {22, 7}}}, {1000, {{10, 1}, {16, 0}, {22, 0}, {28, 0}}}, {-5, {{22, 5}}}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.value);
    ResetBatch();
    DrawSmallNumber(row.value, 10.0f, 20.0f, 3, 4);
    std::vector<std::string> expected;
    for (const auto& [x, digit] : row.digits) {
      char text[96];
      std::snprintf(text, sizeof(text), "%g,%g-%g,%g 3 255 4 255", x, 20.0f, x + kDigitWidth,
                    20.0f + kDigitHeight + static_cast<float>(digit));
      expected.push_back(text);
    }
    EXPECT_EQ(Pictures(), expected);
  }
  // The other drawers: their own first tiles and colours.
  ResetBatch();
  // One digit again sits at 2 x 6 = 12 and ends at 17; its height is 7 plus the digit, so 1 ends
  // at y 8 and 2, from y 10, at 19.
  DrawBigAmmoNumber(1, 0.0f, 0.0f, 16);
  DrawHealthNumber(2, 0.0f, 10.0f);
  EXPECT_EQ(Pictures(), (std::vector<std::string>{"12,0-17,8 16 255 0 255", "12,10-17,19 0 255 0 255"}));
  EXPECT_EQ(ArgsOf("BindShader"), std::vector<std::string>{"progs/skarnShaderRGBANoFog"}) << "bound again only when changed";
}

// The sheet written here has tiles 10 to 12 and no digits, so each drawer must leave out the whole
// number.
TEST_F(HudDrawTest, NoDigitsWithoutTheFirstDigitTile) {
  WriteQuads();
  ResetBatch();
  DrawHealthNumber(123, 0.0f, 0.0f);
  DrawPopupPercent(45, 0.0f, 0.0f);
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 0u);
}

}  // namespace
