#pragma once
// Menu pages over the generated sample set on OpenGL (SDL's offscreen driver, llvmpipe) in
// windows of 4:3, 16:9 and 21:9: the game instance's own frame read back with row 0 at the
// top, the boxes of the page's row labels and scroll arrows in window pixels (from the
// menus' draw records), and pixel comparisons within them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "game/menu/Menu.h"
#include "game/resources/ArtFont.h"
#include "tests/game/gameState/SampleGameGLTest.h"

namespace qenMenuGLTest {

struct windowShape_t {
  const char* name;
  int width;
  int height;
};
inline void PrintTo(const windowShape_t& shape, std::ostream* out) { *out << shape.name; }

inline auto WindowShapes() {
  return ::testing::Values(windowShape_t{"4x3", 640, 480}, windowShape_t{"16x9", 640, 360},
                           windowShape_t{"21x9", 840, 360});
}
inline std::string ShapeName(const ::testing::TestParamInfo<windowShape_t>& info) { return info.param.name; }

// A box of window pixels, row 0 at the top.
struct pixelBox_t {
  std::string what;
  int left, top, right, bottom;  // right and bottom excluded
};

class MenuPagesGLTest : public qenGameTest::SampleGameGLTest, public ::testing::WithParamInterface<windowShape_t> {
 protected:
  int WindowWidth() const override { return GetParam().width; }
  int WindowHeight() const override { return GetParam().height; }

  void SetUp() override {
    SampleGameGLTest::SetUp();
    Menu_ResetForTests();
    MenuDrawObserver() = Record;
  }

  void TearDown() override {
    MenuDrawObserver() = nullptr;
    Menu_ResetForTests();
    SampleGameGLTest::TearDown();
  }

  static std::vector<menuDrawRecord_t>& Recorded() {
    static std::vector<menuDrawRecord_t> s_records;
    return s_records;
  }
  static void Record(const menuDrawRecord_t& record) { Recorded().push_back(record); }

  // The game instance's frame, read back with row 0 at the top.
  std::vector<uint8_t> DrawFrame() {
    Recorded().clear();
    return TopDown(DrawGameFrame());
  }

  // A frame read back bottom row first, with row 0 at the top.
  std::vector<uint8_t> TopDown(const std::vector<uint8_t>& bottomUp) const {
    const int width = GetParam().width;
    const int height = GetParam().height;
    std::vector<uint8_t> pixels(bottomUp.size());
    for (int y = 0; y < height; y++) {
      std::copy_n(&bottomUp[static_cast<size_t>((height - 1 - y) * width * 4)], width * 4,
                  &pixels[static_cast<size_t>(y * width * 4)]);
    }
    return pixels;
  }

  // A point of the menus' 320 x 200 layout (stretched to 240) in window pixels: the
  // 320 x 240 screen is centred in the window at the largest scale that fits.
  float Scale() const {
    return std::min(static_cast<float>(GetParam().width) / 320.0f, static_cast<float>(GetParam().height) / 240.0f);
  }
  float WindowX(float x) const { return (static_cast<float>(GetParam().width) - 320.0f * Scale()) / 2.0f + x * Scale(); }
  float WindowY(float y) const {
    return (static_cast<float>(GetParam().height) - 240.0f * Scale()) / 2.0f + y * 1.2f * Scale();
  }
  pixelBox_t Box(const std::string& what, float left, float top, float right, float bottom) const {
    return {what, static_cast<int>(std::floor(WindowX(left))), static_cast<int>(std::floor(WindowY(top))),
            static_cast<int>(std::ceil(WindowX(right))), static_cast<int>(std::ceil(WindowY(bottom)))};
  }

  // The box of a drawn piece: a text's letters and shadow (a unit round) as its font measures
  // them at its scale and alignment, a tile's drawn rectangle.
  pixelBox_t PieceBox(const menuDrawRecord_t& record) const {
    if (record.text.Length() == 0) {
      return Box(record.piece, record.x, record.y, record.x + record.width, record.y + record.height);
    }
    // The small font's glyphs begin at tile 4384, the big font's at 4192.
    qenFont* font = ArtTileFont(record.tile == 4384 ? 7 : 4).GetFont();
    if (font == nullptr) {
      ADD_FAILURE() << "no font for " << record.text.c_str();
      return {record.text.c_str(), 0, 0, 0, 0};
    }
    float width = 0.0f;
    float height = 0.0f;
    font->MeasureString(width, height, record.text.c_str(), font->GetScale() * record.scale, record.text.Length());
    float left = record.x;
    if (record.alignment == TEXT_ALIGN_CENTER) {
      left -= width / 2.0f;
    } else if (record.alignment == TEXT_ALIGN_RIGHT) {
      left -= width;
    }
    return Box(record.text.c_str(), left - 1.0f, record.y - 1.0f, left + width + 2.0f, record.y + height + 2.0f);
  }

  // The boxes of the frame's pieces of the given kinds, in drawing order.
  std::vector<pixelBox_t> PieceBoxes(const std::vector<std::string>& pieces) const {
    std::vector<pixelBox_t> boxes;
    for (const menuDrawRecord_t& record : Recorded()) {
      if (std::find(pieces.begin(), pieces.end(), record.piece) != pieces.end()) {
        boxes.push_back(PieceBox(record));
      }
    }
    return boxes;
  }

  // The boxes of the frame's row labels and its scroll arrows.
  std::vector<pixelBox_t> LabelBoxes() const { return PieceBoxes({"item label", "arrow up", "arrow down"}); }

  const uint8_t* Pixel(const std::vector<uint8_t>& pixels, int x, int y) const {
    return &pixels[static_cast<size_t>((y * GetParam().width + x) * 4)];
  }

  // The pixels of a box that differ between two frames.
  int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const pixelBox_t& box) const {
    const int width = GetParam().width;
    const int height = GetParam().height;
    int count = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, height); y++) {
      for (int x = std::max(box.left, 0); x < std::min(box.right, width); x++) {
        count += std::equal(Pixel(a, x, y), Pixel(a, x, y) + 3, Pixel(b, x, y)) ? 0 : 1;
      }
    }
    return count;
  }

  static void Open(menu_s& page) {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    g_pNextMenu = &page;
    Menu_Tick();
  }
  static void Press(uint32_t action) {
    g_nMenuActions.fetch_or(action);
    Menu_Tick();
  }
};

}  // namespace qenMenuGLTest
