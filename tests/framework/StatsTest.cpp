/*
 * Checks how the stat classes format their values, attach to groups and parent stats, and time
 * spans of code. Rows are compared as text: Text writes each piece as its x offset in brackets
 * followed by its string, and CaptureRow, installed as the row drawer, stores such rows in
 * g_drawnRows with the stat's name and y. The timer tests use a fake counter that moves only when
 * a test changes it, so measured spans are exact. The platform timer and the row drawer are
 * global, and tests that replace them put the earlier ones back.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "engine/platform/Timer.h"

namespace {

std::string Text(const qenStatRowText_t& row) {
  std::string text;
  for (int i = 0; i < row.count; ++i) {
    text += "[" + std::to_string(static_cast<int>(row.pieces[i].x)) + "]" + row.pieces[i].text;
  }
  return text;
}

std::string RowOf(const qenStatBase& stat) {
  qenStatRowText_t row;
  stat.GetRowText(row);
  return Text(row);
}

// The unit is chosen from the byte count before rounding: 1048575 bytes are 1023.999 KB and print
// as 1024.00KB, while one byte more gives 1.00MB.
TEST(qenStatMemoryCounter, ShowsKilobytesBelowOneMegabyteElseMegabytes) {
  const struct {
    int32_t bytes;
    const char* text;
  } rows[] = {{0, "0.00KB"},       {512, "0.50KB"},     {1048575, "1024.00KB"},
              {1048576, "1.00MB"}, {1572864, "1.50MB"}, {2147483647, "2048.00MB"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    char text[64];
    qenStatMemoryCounter::FormatValue(row.bytes, text, sizeof(text));
    EXPECT_STREQ(text, row.text);
  }

  qenStatMemoryCounter counter("heap", static_cast<qenStatGroup*>(nullptr));
  counter.Set(1572864);
  qenStatRowText_t row;
  counter.GetRowText(row);
  ASSERT_EQ(row.count, 2);
  EXPECT_STREQ(row.pieces[0].text, "Usage: ");
  EXPECT_EQ(row.pieces[0].x, 0.0f);
  EXPECT_EQ(row.pieces[0].color, STAT_COLOR_LABEL);
  EXPECT_STREQ(row.pieces[1].text, "1.50MB");
  EXPECT_EQ(row.pieces[1].x, 64.0f);
  EXPECT_EQ(row.pieces[1].color, STAT_COLOR_VALUE);
}

// Kilobits are bytes * 8 / 1000, yet the switch comes at 1024: 127999 bytes are 1023.992 kb and
// stay, 128000 bytes are 1024 kb and show as 1.02Mb. The largest input makes 17179869176 bits,
// more than 32 bits can hold, so the product needs a wider type.
TEST(qenStatBitstreamCounter, ShowsKilobitsBelow1024ElseMegabits) {
  const struct {
    int32_t bytes;
    const char* text;
  } rows[] = {{200, "1.60kb"},
              {127999, "1023.99kb"},
              {128000, "1.02Mb"},
              {200000, "1.60Mb"},
              {2147483647, "17179.87Mb"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    char text[64];
    qenStatBitstreamCounter::FormatValue(row.bytes, text, sizeof(text));
    EXPECT_STREQ(text, row.text);
  }
}

TEST(qenStatBase, RowTextsOfTheSimpleStats) {
  qenStatSimpleCounter counter("c", static_cast<qenStatGroup*>(nullptr));
  counter.Set(-42);
  EXPECT_EQ(RowOf(counter), "[0]-42");
  counter.Set(INT32_MAX);
  counter.Add(1);  // a 32-bit counter wraps
  EXPECT_EQ(RowOf(counter), "[0]-2147483648");

  qenStatSimpleFloatCounter value("f", static_cast<qenStatGroup*>(nullptr));
  value.Set(0.25f);
  EXPECT_EQ(RowOf(value), "[0]0.250000");

  qenStatSimpleVector vector("v", static_cast<qenStatGroup*>(nullptr));
  vector.Set(1.0f, -2.5f, 0.123456f);
  // Components have five decimals, so 0.123456 rounds to 0.12346. Labels repeat every 128 units,
  // with the number 32 after its label.
  EXPECT_EQ(RowOf(vector), "[0]X: [32]1.00000[128]Y: [160]-2.50000[256]Z: [288]0.12346");

  qenStatBase plain("p", static_cast<qenStatGroup*>(nullptr));
  // The base class adds no pieces, so the row's count stays 0 and Text returns an empty string.
  EXPECT_EQ(RowOf(plain), "");
}

// The group is a function-local static, so it is built, and registers itself, on the first call.
// GroupsRegisterUnderTheirKeyOnFirstUse looks for the key before that call and must therefore be
// the first to use this function.
qenStatGroup* TestGroup() {
  static qenStatGroup s_group("Test Stats", "teststats");
  return &s_group;
}

TEST(qenStatGroup, GroupsRegisterUnderTheirKeyOnFirstUse) {
  qenStatGroupMap& map = GetStatGroupMap();
  EXPECT_EQ(map.Find("teststats"), nullptr);  // not created yet
  qenStatGroup* group = TestGroup();
  ASSERT_NE(GetStatGroupMap().Find("teststats"), nullptr);
  EXPECT_EQ(GetStatGroupMap().Find("teststats")->value, group);
  EXPECT_EQ(GetStatGroupMap().Find("Test Stats"), nullptr);  // the title is no key
  EXPECT_STREQ(group->GetName(), "Test Stats");
  EXPECT_FALSE(group->IsEnabled());

  // Walked in bucket order; each registered once.
  uint64_t lastBucket = 0;
  int seen = 0;
  for (const auto& node : GetStatGroupMap()) {
    uint64_t bucket = map.BucketOf(node.key);
    // Neighbouring nodes may share a bucket, so equal numbers are accepted and only a step
    // backwards fails.
    EXPECT_GE(bucket, lastBucket);
    lastBucket = bucket;
    seen += node.value == group;
  }
  EXPECT_EQ(seen, 1);
}

TEST(qenStatGroup, EnablingAGroupEnablesEveryStatAndChild) {
  static qenStatGroup s_group("Enable", "enabletest");
  qenStatSimpleCounter top("top", &s_group);
  qenStatSimpleCounter child("child", &top);
  qenStatSimpleCounter grandChild("grandchild", &child);
  // A stat made with another stat as its parent is listed by that parent and not by the group, so
  // enabling has to descend from top through all three levels.
  ASSERT_EQ(s_group.GetStats().Length(), 1u);
  EXPECT_EQ(top.GetChildren()[0], &child);

  SetEnabled(&s_group, true);
  EXPECT_TRUE(s_group.IsEnabled());
  EXPECT_TRUE(top.IsEnabled() && child.IsEnabled() && grandChild.IsEnabled());
  SetEnabled(&s_group, false);
  EXPECT_FALSE(s_group.IsEnabled() || top.IsEnabled() || child.IsEnabled() || grandChild.IsEnabled());
}

TEST(qenStatBase, SetParentMovesAStatOutOfItsGroupOrParent) {
  static qenStatGroup s_group("Parents", "parenttest");
  qenStatSimpleCounter a("a", &s_group);
  qenStatSimpleCounter b("b", &s_group);
  qenStatSimpleCounter c("c", &s_group);

  qenStatBase::SetParent(&b, nullptr);  // nothing happens
  EXPECT_EQ(s_group.GetStats().Length(), 3u);
  EXPECT_EQ(b.GetGroup(), &s_group);

  // b leaves the middle of the group's list: a and c keep their order, and b's group becomes null
  // now that it hangs under a stat.
  qenStatBase::SetParent(&b, &a);
  ASSERT_EQ(s_group.GetStats().Length(), 2u);
  EXPECT_EQ(s_group.GetStats()[0], &a);
  EXPECT_EQ(s_group.GetStats()[1], &c);
  ASSERT_EQ(a.GetChildren().Length(), 1u);
  EXPECT_EQ(a.GetChildren()[0], &b);
  EXPECT_EQ(b.GetParent(), &a);
  EXPECT_EQ(b.GetGroup(), nullptr);

  qenStatBase::SetParent(&b, &c);
  EXPECT_EQ(a.GetChildren().Length(), 0u);
  ASSERT_EQ(c.GetChildren().Length(), 1u);
  EXPECT_EQ(c.GetChildren()[0], &b);
}

TEST(FormatStatText, CutsAt1023Characters) {
  std::string longText(2000, 'x');
  // The 2000 x's already exceed the limit, so the closing '!' is lost with the rest.
  const char* text = FormatStatText("%s!", longText.c_str());
  EXPECT_EQ(std::string(text), std::string(1023, 'x'));
  EXPECT_STREQ(FormatStatText("%i fps", 60), "60 fps");
}

// A counter whose ticks are milliseconds.
class FakeTimer : public qenPlatformTimer {
 public:
  int32_t Init() override { return 0; }
  void Sleep(uint32_t) override {}
  int64_t GetMilliseconds() override { return 0; }
  double GetSeconds() override { return 0.0; }
  uint64_t GetPerformanceCounter() override { return counter; }
  uint64_t GetPerformanceFrequency() override { return frequency; }
  // With a frequency of 0 a non-zero count would give infinity here. SpansAddUpUntilSampled
  // expects 0 in that case, so Sample must not pass such a result through.
  double CounterToMilliseconds(uint64_t count) override { return count * 1000.0 / frequency; }
  uint64_t counter = 0;
  uint64_t frequency = 1000;
};

// CaptureRow is a plain function without state of its own, so the rows it receives are kept here;
// the fixture empties the list before each of its tests.
std::vector<std::string> g_drawnRows;

void CaptureRow(const qenStatBase& stat, const qenStatRowText_t& row, float y) {
  g_drawnRows.push_back(std::string(stat.GetName().c_str()) + "@" + std::to_string(static_cast<int>(y)) +
                        Text(row));
}

class qenStatPerformanceTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = qenPlatform::cTimer;
    qenPlatform::cTimer = &m_timer;
    m_previousDrawer = SetStatRowDrawer(&CaptureRow);
    g_drawnRows.clear();
    m_stat.SetEnabledFlag(true);
  }
  // m_timer dies with the fixture, so the global pointer has to go back to the earlier timer here.
  void TearDown() override {
    qenPlatform::cTimer = m_previous;
    SetStatRowDrawer(m_previousDrawer);
  }

  // Measures a span of `ms` milliseconds.
  void Span(uint64_t ms) {
    m_stat.Start();
    m_timer.counter += ms;
    m_stat.Stop();
  }

  FakeTimer m_timer;
  qenPlatformTimer* m_previous = nullptr;
  qenStatRowDrawFn_t m_previousDrawer = nullptr;
  qenStatPerformanceTimer m_stat{"frame", static_cast<qenStatGroup*>(nullptr)};
};

// Stop returns the length of its own span in ticks, 150 - 100 = 50, while the accumulated total
// grows to 50 + 30 = 80; the time between spans does not count. Sample converts the total to
// milliseconds and clears it, so a second Sample gives 0.
TEST_F(qenStatPerformanceTimerTest, SpansAddUpUntilSampled) {
  m_timer.counter = 100;
  m_stat.Start();
  m_timer.counter = 150;
  EXPECT_EQ(m_stat.Stop(), 50);
  m_timer.counter = 200;
  m_stat.Start();
  m_timer.counter = 230;
  EXPECT_EQ(m_stat.Stop(), 30);
  EXPECT_EQ(m_stat.GetAccumulated(), 80);
  EXPECT_DOUBLE_EQ(m_stat.Sample(), 80.0);
  EXPECT_EQ(m_stat.GetAccumulated(), 0);
  EXPECT_DOUBLE_EQ(m_stat.Sample(), 0.0);

  m_timer.frequency = 0;  // a timer without a counter frequency
  Span(5);
  EXPECT_DOUBLE_EQ(m_stat.Sample(), 0.0);
}

TEST_F(qenStatPerformanceTimerTest, DrawShowsTheSampleAndTheAverageOfAtMost99Frames) {
  Span(4);
  m_stat.Draw(60);
  Span(2);
  m_stat.Draw(60);
  EXPECT_EQ(g_drawnRows, (std::vector<std::string>{
                             "frame@60[0]Frame: [64]4.000000ms[176]Avg: [240]4.000000ms",
                             "frame@60[0]Frame: [64]2.000000ms[176]Avg: [240]3.000000ms",
                         }));
  // Reading the row text takes no new sample; it repeats what the last Draw measured.
  EXPECT_EQ(RowOf(m_stat), "[0]Frame: [64]2.000000ms[176]Avg: [240]3.000000ms");

  for (int frame = 3; frame <= 99; ++frame) {
    Span(3);
    m_stat.Draw(60);
  }
  // The loop adds 97 frames of 3 ms to the first two: (4 + 2 + 291) / 99 = 3.
  EXPECT_DOUBLE_EQ(m_stat.GetLastAverage(), (4.0 + 2.0 + 97 * 3.0) / 99);
  Span(9);  // the 100th frame starts the average again
  m_stat.Draw(60);
  EXPECT_DOUBLE_EQ(m_stat.GetLastAverage(), 9.0);
}

TEST_F(qenStatPerformanceTimerTest, ADisabledTimerMeasuresNothingAndRestartsItsAverage) {
  Span(10);
  m_stat.Draw(0);
  Span(20);
  m_stat.Draw(0);
  EXPECT_DOUBLE_EQ(m_stat.GetLastAverage(), 15.0);

  m_stat.SetEnabledFlag(false);
  m_timer.counter = 1000;
  m_stat.Start();
  m_timer.counter = 1100;
  EXPECT_EQ(m_stat.Stop(), 0);
  EXPECT_DOUBLE_EQ(m_stat.Sample(), 0.0);

  m_stat.SetEnabledFlag(true);
  // Had the frames from before the pause been kept, the average would be (10 + 20 + 7) / 3, about
  // 12.33, instead of 7.
  Span(7);
  m_stat.Draw(0);
  EXPECT_DOUBLE_EQ(m_stat.GetLastAverage(), 7.0);
}

TEST_F(qenStatPerformanceTimerTest, AScopedTimerStopsWhenAnExceptionLeavesTheScope) {
  try {
    // Destroying the scoped object ends the span, and stack unwinding does that before the handler
    // runs, so the 12 ticks are in the total afterwards.
    qenStatScopedTimer scoped(m_stat);
    m_timer.counter += 12;
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(m_stat.GetAccumulated(), 12);
}

TEST(qenStatBase, WithoutADrawerDrawingDoesNothing) {
  // With a null drawer, Draw has to return without calling it. The captured row comes from the
  // second Draw alone, after CaptureRow is installed.
  qenStatRowDrawFn_t previous = SetStatRowDrawer(nullptr);
  qenStatSimpleCounter counter("c", static_cast<qenStatGroup*>(nullptr));
  counter.Draw(20);
  g_drawnRows.clear();
  SetStatRowDrawer(&CaptureRow);
  counter.Set(3);
  counter.Draw(20);
  EXPECT_EQ(g_drawnRows, (std::vector<std::string>{"c@20[0]3"}));
  SetStatRowDrawer(previous);
}

}  // namespace
