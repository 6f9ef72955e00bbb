#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/overlay/StatOverlay.h"
#include "engine/platform/Timer.h"

namespace {

std::vector<std::string> g_events;

std::string Rgba(const qenColor_t& c) {
  char text[32];
  std::snprintf(text, sizeof(text), "%i,%i,%i,%i", c.r, c.g, c.b, c.a);
  return text;
}

void RecordBegin() { g_events.push_back("begin"); }
void RecordEnd() { g_events.push_back("end"); }
float BackBufferWidth() { return 1000.0f; }
void RecordWhite() { g_events.push_back("white"); }
void RecordQuad(float x, float y, float w, float h, const qenColor_t& color) {
  char text[96];
  std::snprintf(text, sizeof(text), "quad %g,%g %gx%g ", x, y, w, h);
  g_events.push_back(text + Rgba(color));
}
void RecordBatch() { g_events.push_back("batch"); }
void RecordText(const char* text, const qenTextDrawInfo_t& info) {
  // Plain left-aligned text in one colour at the font's scale.
  EXPECT_EQ(info.alignment, TEXT_ALIGN_LEFT);
  EXPECT_FALSE(info.shadow);
  EXPECT_FALSE(info.underline);
  EXPECT_EQ(info.scale, 1.0f);
  EXPECT_EQ(info.topColor, info.bottomColor);
  char head[64];
  std::snprintf(head, sizeof(head), " %g,%g ", info.x, info.y);
  g_events.push_back(std::string("'") + text + "'" + head + Rgba(info.topColor));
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

class StatOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    m_saved = StatOverlayGraphics();
    StatOverlayGraphics() = {RecordBegin, RecordEnd,   BackBufferWidth, RecordWhite,
                             RecordQuad,  RecordBatch, RecordText};
  }
  void TearDown() override { StatOverlayGraphics() = m_saved; }

  qenStatOverlayGraphics_t m_saved{};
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
  s_skipped.SetEnabledFlag(false);

  qenStatGroupMap registry;
  registry.Add(qenStr("overlayhidden"), &s_hidden);
  registry.Add(qenStr("overlayshown"), &s_shown);
  DrawStatOverlay(registry);

  const std::vector<std::string> expected = {
      "begin",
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
      "'X: ' 350,78 0,255,0,255",
      "'0.50000' 382,78 255,255,0,255",
      "'Y: ' 478,78 0,255,0,255",
      "'-1.00000' 510,78 255,255,0,255",
      "'Z: ' 606,78 0,255,0,255",
      "'2.25000' 638,78 255,255,0,255",
      "end",
  };
  EXPECT_EQ(g_events, expected);

  // A disabled group draws nothing at all.
  g_events.clear();
  SetEnabled(&s_shown, false);
  DrawStatOverlay(registry);
  EXPECT_EQ(g_events, (std::vector<std::string>{"begin", "end"}));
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
    const char* averageText;
  } rows[] = {{1, "1.000000ms", "1.000000ms"},
              {2, "2.000000ms", "1.500000ms"},
              {99, "99.000000ms", "50.000000ms"},
              {100, "100.000000ms", "100.000000ms"},
              {101, "101.000000ms", "100.500000ms"}};
  int frame = 0;
  for (const auto& row : rows) {
    while (frame < row.frame) {
      ++frame;
      s_timer.Start();
      timer.counter += static_cast<uint64_t>(frame);
      s_timer.Stop();
      g_events.clear();
      DrawStatOverlay(registry);
    }
    SCOPED_TRACE(row.frame);
    const std::vector<std::string> expected = {
        "begin",
        "'Timing' 32,38 255,128,0,255",
        "white",
        "quad 32,60 750x20 0,0,0,192",
        "batch",
        "'Tick' 48,58 0,255,0,255",
        "'Frame: ' 350,58 0,255,0,255",
        std::string("'") + row.frameText + "' 414,58 255,255,0,255",
        "'Avg: ' 526,58 0,255,0,255",
        std::string("'") + row.averageText + "' 590,58 255,255,0,255",
        "end",
    };
    EXPECT_EQ(g_events, expected);
  }
  SetEnabled(&s_group, false);
  qenPlatform::cTimer = previous;
}

TEST_F(StatOverlayTest, MemoryBlockDrawsBarAndBlocks) {
  const struct {
    uint64_t total;
    std::vector<std::string> events;
  } rows[] = {
      {0, {"quad 32,120 750x40 128,128,128,192", "batch"}},
      {1000,
       {"quad 32,120 750x40 128,128,128,192", "quad 34,122 356x36 255,0,0,255",
        "quad 390,122 1x36 255,255,255,255", "quad 391,122 177.5x36 0,0,255,255",
        "quad 568.5,122 1x36 255,255,255,255", "batch"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.total);
    qenStatMemoryBlock block("Blocks", static_cast<qenStatGroup*>(nullptr));
    block.SetRowHeight(60.0f);
    block.SetTotal(row.total);
    block.AddBlock(500, 0, qenColor_t{255, 0, 0, 255});
    block.AddBlock(0, 100, qenColor_t{0, 255, 0, 255});  // too thin to show
    block.AddBlock(250, 500, qenColor_t{0, 0, 255, 255});
    g_events.clear();
    block.Draw(100.0f);
    EXPECT_EQ(g_events, row.events);
  }
}

}  // namespace
