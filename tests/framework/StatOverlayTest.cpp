/*
 * Draws the statistics overlay onto a recording back end and compares the result, as lists of
 * readable strings, with the exact layout expected. The fixture turns recorded batches back into
 * events: Events sorts each draw by its texture, and Text recovers a string and its pen position
 * from glyph quads. The tests hand their own group map to DrawStatOverlay or draw a single memory
 * block directly. Draws pile up until ResetDraws, so a test that draws repeatedly resets in
 * between to see just the latest output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/Console.h"
#include "engine/framework/overlay/StatOverlay.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/TextureManager.h"
#include "tests/rendering/BatchDrawsSupport.h"
#include "tests/rendering/FontTestSupport.h"

namespace {

std::string Rgba(const qenColor_t& c) {
  char text[32];
  std::snprintf(text, sizeof(text), "%i,%i,%i,%i", c.r, c.g, c.b, c.a);
  return text;
}

// A counter whose ticks are milliseconds.
class FakeTimer : public qenPlatformTimer {
 public:
  int32_t Init() override { return 0; }
  void Sleep(uint32_t) override {}
  int64_t GetMilliseconds() override { return 0; }
  double GetSeconds() override { return 0.0; }
  uint64_t GetPerformanceCounter() override { return counter; }
  uint64_t GetPerformanceFrequency() override { return 1000; }
  double CounterToMilliseconds(uint64_t count) override { return static_cast<double>(count); }
  uint64_t counter = 0;
};

// The overlay on the recording back end, a 1000 unit wide window, with the engine's
// console (and so its font) started; what it drew read back as events: a string as
// "'text' x,y colour" (the position and colour it was asked to draw at, whitespace not
// drawn), the quads of one draw as "quad x,y wxh colour" then "batch", after "white" when
// they are drawn with the white texture.
class StatOverlayTest : public qenFontTest::FontTestBase {
 protected:
  void SetUp() override {
    FontTestBase::SetUp();
    m_window.SetWindow(1000, 600);
    m_previousSink = qenPlatform::SetConsoleSink(nullptr);
    qen::cConsole->Init();
    ASSERT_NE(qen::cConsole->GetFont(), nullptr);
  }
  void TearDown() override {
    qen::cConsole->DropFont();
    qenPlatform::SetConsoleSink(m_previousSink);
    FontTestBase::TearDown();
  }

  std::vector<std::string> Events() {
    qenFont* font = qen::cConsole->GetFont();
    const uint32_t fontPage = PageHandle(font, 0);
    const qenTextureRenderResource* white = qenTextures::White();
    const uint32_t whiteHandle = white != nullptr && white->GetRHITexture() != nullptr
                                     ? white->GetRHITexture()->GetNativeHandle()
                                     : 0;
    std::vector<std::string> events;
    for (const qenBatchDraws::draw_t& draw : Draws()) {
      const std::vector<qenBatchDraws::vertex_t> topLeft = draw.QuadCorners(0);
      const std::vector<qenBatchDraws::vertex_t> topRight = draw.QuadCorners(1);
      const std::vector<qenBatchDraws::vertex_t> bottomLeft = draw.QuadCorners(2);
      // A draw that uses the font's first page becomes one text event, so the expected lists rely
      // on each string being a draw of its own.
      if (draw.texture == fontPage && !topLeft.empty()) {
        events.push_back(Text(font, topLeft, bottomLeft));
        continue;
      }
      if (draw.texture == whiteHandle) {
        events.push_back("white");
      }
      // The corner lists run in parallel, index i being the same quad in each, so width and height
      // are differences between corners.
      for (size_t i = 0; i < topLeft.size(); i++) {
        char text[96];
        std::snprintf(text, sizeof(text), "quad %g,%g %gx%g ", topLeft[i].x, topLeft[i].y,
                      topRight[i].x - topLeft[i].x, bottomLeft[i].y - topLeft[i].y);
        events.push_back(text + Rgba(topLeft[i].color));
      }
      events.push_back("batch");
    }
    return events;
  }

 private:
  // The characters of one string's glyph quads, found by their place in the atlas; the
  // pen position and colour the string was drawn with, from its first glyph.
  static std::string Text(qenFont* font, const std::vector<qenBatchDraws::vertex_t>& topLeft,
                          const std::vector<qenBatchDraws::vertex_t>& bottomLeft) {
    std::string text;
    const qenGlyphInfo_t* first = nullptr;
    for (size_t i = 0; i < topLeft.size(); i++) {
      char found = '?';
      // Codes 33 to 126 are the visible ASCII characters; a quad that matches none of them stays
      // '?'.
      for (uint32_t c = 33; c < 127; c++) {
        const qenGlyphInfo_t* glyph = font->GetGlyph(c);
        // Texture coordinates are scaled by the page size of 512 and rounded by adding 0.5 before
        // truncation: a glyph at column 37 has u = 37/512, which gives 37.5 and so 37. The top
        // left corner in the atlas then identifies the character.
        if (glyph != nullptr && glyph->page == 0 && glyph->atlasX0 == static_cast<int>(topLeft[i].u * 512.0f + 0.5f) &&
            glyph->atlasY0 == static_cast<int>(topLeft[i].v * 512.0f + 0.5f)) {
          found = static_cast<char>(c);
          first = first != nullptr ? first : glyph;
          break;
        }
      }
      text += found;
      // One colour from top to bottom.
      EXPECT_EQ(topLeft[i].color, bottomLeft[i].color);
      EXPECT_EQ(topLeft[i].color, topLeft[0].color);
    }
    // Without a recognised glyph there are no offsets to undo, so only the text is returned.
    if (first == nullptr) {
      return "'" + text + "'";
    }
    // A glyph quad starts at the pen plus the glyph's own offsets; subtracting them gives back the
    // position that was passed to the draw call.
    const float x = topLeft[0].x - static_cast<float>(first->bearing + first->quadX0);
    const float y = topLeft[0].y - static_cast<float>(first->quadY0 + font->m_descender + font->m_lineHeight);
    char head[64];
    std::snprintf(head, sizeof(head), " %g,%g ", x, y);
    return "'" + text + "'" + head + Rgba(topLeft[0].color);
  }

  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
};

TEST_F(StatOverlayTest, DrawsEnabledGroupsAsStripedRows) {
  static qenStatGroup s_shown("Overlay", "overlayshown");
  static qenStatGroup s_hidden("Hidden", "overlayhidden");
  static qenStatSimpleCounter s_frames("Frames", &s_shown);
  static qenStatSimpleFloatCounter s_skipped("Skipped", &s_shown);
  static qenStatSimpleVector s_position("Position", &s_frames);
  static qenStatSimpleCounter s_unseen("Unseen", &s_hidden);
  s_frames.Set(7);
  s_position.Set(0.5f, -1.0f, 2.25f);
  s_unseen.Set(3);
  SetEnabled(&s_shown, true);
  SetEnabled(&s_hidden, false);
  // Has to follow SetEnabled on the group, which switches on every stat in it; the cleared flag
  // then keeps Skipped out of the rows.
  s_skipped.SetEnabledFlag(false);

  qenStatGroupMap registry;
  registry.Add(qenStr("overlayhidden"), &s_hidden);
  registry.Add(qenStr("overlayshown"), &s_shown);
  DrawStatOverlay(registry);

  // Rows are 20 high, text sits 2 above its row's top (58 for the row at 60), each nesting level
  // indents by 16 (32, 48, 64) and values start at 350. The vector's pieces add their own offsets:
  // X: is at 350 + 0, its number at 350 + 32 and Y: at 350 + 128. The two rows differ in stripe
  // colour.
  const std::vector<std::string> expected = {
      "'Overlay' 32,38 255,128,0,255",
      "white",
      "quad 32,60 750x20 0,0,0,192",
      "batch",
      "'Frames' 48,58 0,255,0,255",
      "'7' 350,58 255,255,0,255",
      "white",
      "quad 32,80 750x20 16,16,16,192",
      "batch",
      "'Position' 64,78 0,255,0,255",
      "'X:' 350,78 0,255,0,255",
      "'0.50000' 382,78 255,255,0,255",
      "'Y:' 478,78 0,255,0,255",
      "'-1.00000' 510,78 255,255,0,255",
      "'Z:' 606,78 0,255,0,255",
      "'2.25000' 638,78 255,255,0,255",
  };
  EXPECT_EQ(Events(), expected);

  // A disabled group draws nothing at all.
  ResetDraws();
  SetEnabled(&s_shown, false);
  DrawStatOverlay(registry);
  EXPECT_TRUE(Events().empty());
}

TEST_F(StatOverlayTest, TimerAverageRestartsEvery100Frames) {
  FakeTimer timer;
  qenPlatformTimer* previous = qenPlatform::cTimer;
  qenPlatform::cTimer = &timer;
  static qenStatGroup s_group("Timing", "overlaytiming");
  static qenStatPerformanceTimer s_timer("Tick", &s_group);
  SetEnabled(&s_group, true);
  qenStatGroupMap registry;
  registry.Add(qenStr("overlaytiming"), &s_group);

  // Frame k measures k milliseconds.
  const struct {
    int frame;
    const char* frameText;
    // Frame 99 averages (1 + ... + 99) / 99 = 4950 / 99 = 50. Frame 100 starts over with its own
    // 100, and frame 101 gives (100 + 101) / 2 = 100.5.
    const char* averageText;
  } rows[] = {{1, "1.000000ms", "1.000000ms"},
              {2, "2.000000ms", "1.500000ms"},
              {99, "99.000000ms", "50.000000ms"},
              {100, "100.000000ms", "100.000000ms"},
              {101, "101.000000ms", "100.500000ms"}};
  int frame = 0;
  for (const auto& row : rows) {
    // Every frame is drawn, not just the listed ones, because drawing takes the sample and feeds
    // the average; the reset leaves only the last frame's events to compare.
    while (frame < row.frame) {
      ++frame;
      s_timer.Start();
      timer.counter += static_cast<uint64_t>(frame);
      s_timer.Stop();
      ResetDraws();
      DrawStatOverlay(registry);
    }
    SCOPED_TRACE(row.frame);
    const std::vector<std::string> expected = {
        "'Timing' 32,38 255,128,0,255",
        "white",
        "quad 32,60 750x20 0,0,0,192",
        "batch",
        "'Tick' 48,58 0,255,0,255",
        "'Frame:' 350,58 0,255,0,255",
        std::string("'") + row.frameText + "' 414,58 255,255,0,255",
        "'Avg:' 526,58 0,255,0,255",
        std::string("'") + row.averageText + "' 590,58 255,255,0,255",
    };
    EXPECT_EQ(Events(), expected);
  }
  SetEnabled(&s_group, false);
  // timer is a local, so the global pointer must let go of it before the test returns.
  qenPlatform::cTimer = previous;
}

TEST_F(StatOverlayTest, MemoryBlockDrawsBarAndBlocks) {
  const struct {
    uint64_t total;
    std::vector<std::string> events;
  } rows[] = {
      {0, {"white", "quad 32,120 750x40 128,128,128,192", "batch"}},
      {1000,
       {"white", "quad 32,120 750x40 128,128,128,192", "quad 34,122 356x36 255,0,0,255",
        "quad 390,122 1x36 255,255,255,255", "quad 391,122 177.5x36 0,0,255,255",
        "quad 568.5,122 1x36 255,255,255,255", "batch"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.total);
    // The cast chooses between the constructors that take a group and a parent stat; a bare
    // nullptr would be ambiguous.
    qenStatMemoryBlock block("Blocks", static_cast<qenStatGroup*>(nullptr));
    block.SetRowHeight(60.0f);
    block.SetTotal(row.total);
    block.AddBlock(500, 0, qenColor_t{255, 0, 0, 255});
    block.AddBlock(0, 100, qenColor_t{0, 255, 0, 255});  // too thin to show
    block.AddBlock(250, 500, qenColor_t{0, 0, 255, 255});
    ResetDraws();
    // As a row does: the white texture first.
    qenTextures::White()->Bind();
    block.Draw(100.0f);
    EXPECT_EQ(Events(), row.events);
  }
}

}  // namespace
