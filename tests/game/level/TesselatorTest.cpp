#include "game/level/Tesselator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct TesselatorDeleter {
  void operator()(TESStesselator* tess) const { tessDeleteTess(tess); }
};

int Tesselate(TESStesselator* tess, const std::vector<float>& points) {
  tessAddContour(tess, 3, points.data(), 12, static_cast<int>(points.size() / 3));
  return tessTesselate(tess, TESS_WINDING_POSITIVE, TESS_POLYGONS, 3, 3, nullptr);
}

const std::vector<float> SQUARE = {0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 8, 0};

}  // namespace

// A point out of GLU's range (infinite: GLU's own error report) or not a number (refused
// before GLU sees it) fails the call; the failure leaves nothing behind for the next one.
TEST(TesselatorTest, PointsOutOfRangeFailAndTheNextCallStartsClean) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  const float NOT_A_NUMBER = std::nanf("");
  const struct {
    const char* name;
    int index;  // float replaced in the square
    float value;
    int expected;
  } cases[] = {
      {"x infinite", 3, INF, 0},
      {"y minus infinite", 7, -INF, 0},
      {"z infinite", 2, INF, 0},
      {"x not a number", 6, NOT_A_NUMBER, 0},
      {"the largest float", 3, std::numeric_limits<float>::max(), 1},
  };
  std::unique_ptr<TESStesselator, TesselatorDeleter> tess(tessNewTess(nullptr));
  ASSERT_NE(tess, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> points = SQUARE;
    points[static_cast<size_t>(c.index)] = c.value;
    EXPECT_EQ(Tesselate(tess.get(), points), c.expected);
    ASSERT_EQ(Tesselate(tess.get(), SQUARE), 1);
    EXPECT_EQ(tessGetVertexCount(tess.get()), 4);
    EXPECT_EQ(tessGetElementCount(tess.get()), 2);
    for (int i = 0; i < tessGetVertexCount(tess.get()) * 3; i++) {
      EXPECT_TRUE(std::isfinite(tessGetVertices(tess.get())[i]));
    }
  }
}
