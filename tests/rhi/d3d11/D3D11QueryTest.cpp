/*
 * Checks occlusion queries, timer queries and the frame timing behind them, with scripted results,
 * delays and clock. A timer query turns ticks into milliseconds with the frequency in the shared
 * D3D11FrameDisjointRecord, which the BeginFrameTiming and EndFrameTiming pair fills, so it yields
 * no time until a frame has been timed. SetPendingGetDataCount sets how many reads answer "not
 * ready" first, and -1 makes that endless, which is how the half-second limits are reached.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "engine/framework/base/Stats.h"
#include "engine/platform/Timer.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"

using namespace qenD3D11Test;

namespace {

// A clock that moves 100 ms at every reading.
std::atomic<int64_t> g_now{0};
// Counts in nanoseconds. Time passes only by being read, so a loop that polls the clock reaches
// its limit after a few rounds and the test does not really wait.
int64_t SteppingClock() { return g_now.fetch_add(100000000); }

class D3D11QueryTest : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    Start();
    // A frequency of 0 means that no frame has been timed yet. The record outlives a test, so it
    // is cleared here and again in TearDown.
    D3D11FrameDisjointRecord() = {0, FALSE};
  }
  void TearDown() override {
    // Removes the stepping clock, which would otherwise cut short the waits of later tests.
    Timer_SetClockSource(nullptr);
    Timer_ResetClocks();
    D3D11FrameDisjointRecord() = {0, FALSE};
    D3D11Test::TearDown();
  }

  // A new query comes without a reference for the caller, so one is added here and the deleter
  // releases it; that single release destroys the query, as the statistic falling to 0 shows.
  // Timer() works the same way.
  std::unique_ptr<qenRHIOcclusionQueryD3D11, void (*)(qenRHIOcclusionQueryD3D11*)> Occlusion() {
    auto* query = static_cast<qenRHIOcclusionQueryD3D11*>(state().CreateOcclusionQuery());
    query->AddRef();
    return {query, [](qenRHIOcclusionQueryD3D11* q) { q->Release(); }};
  }
  std::unique_ptr<qenRHITimerQueryD3D11, void (*)(qenRHITimerQueryD3D11*)> Timer() {
    auto* query = static_cast<qenRHITimerQueryD3D11*>(state().CreateTimerQuery());
    query->AddRef();
    return {query, [](qenRHITimerQueryD3D11* q) { q->Release(); }};
  }
};

}  // namespace

TEST_F(D3D11QueryTest, OcclusionResultsAndThresholds) {
  auto query = Occlusion();
  EXPECT_EQ(D3D11Stat(D3D11_STAT_OCCLUSION_QUERIES).Get(), 1);
  // This large count stands for "no result yet" and lies above the thresholds used with it, so an
  // unread query counts as visible.
  EXPECT_EQ(query->m_samples, 0x7FFFFFFFu);

  // Not ready yet and no wait: visible, no count; a later call gets the real count.
  qenD3D11Stand::SetOcclusionSamples(48);
  qenD3D11Stand::SetPendingGetDataCount(1);
  query->BeginQuery();
  query->EndQuery();
  query->EndQuery();  // a second end does nothing
  EXPECT_EQ(qenD3D11Stand::CountCalls("End"), 1);
  EXPECT_FALSE(query->GetOccluded(0, false));
  EXPECT_EQ(query->m_samples, 0x7FFFFFFFu);
  // The threshold is inclusive: 48 samples are occluded at 48 and visible at 47.
  EXPECT_TRUE(query->GetOccluded(48, false));
  EXPECT_EQ(query->m_samples, 48u);
  // 64 * 48 is 3072, so 48 samples give a coverage of 0.015625.
  EXPECT_FLOAT_EQ(query->m_coverage, 48.0f / (64.0f * 48.0f));
  EXPECT_FALSE(query->GetOccluded(47, false)) << "an available result is not read again";
  EXPECT_EQ(qenD3D11Stand::CountCalls("GetData"), 2);

  struct row_t {
    uint64_t samples;
    int32_t threshold;
    bool occluded;
  };
  // A threshold of -1 gives occluded at 5 samples as well as at 0, so it does not act as a signed
  // number below the count. With threshold 0, one sample is enough to be visible.
  const row_t rows[] = {{0, 0, true}, {5, -1, true}, {0, -1, true}, {1, 0, false}};
  qenD3D11Stand::SetPendingGetDataCount(0);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.threshold);
    qenD3D11Stand::SetOcclusionSamples(row.samples);
    // Drops the result of the round before, which would otherwise be answered again without a
    // read.
    query->Reset();
    query->BeginQuery();
    // Never ended: reading ends it first.
    EXPECT_EQ(query->GetOccluded(row.threshold, false), row.occluded);
    EXPECT_EQ(query->m_samples, row.samples);
    EXPECT_FALSE(query->m_bBegun);
  }
  EXPECT_FLOAT_EQ(query->m_coverage, 1.0f / (64.0f * 48.0f));
  qenD3D11Stand::SetOcclusionSamples(0);
  query->Reset();
  query->BeginQuery();
  EXPECT_TRUE(query->GetOccluded(0, false));
  EXPECT_FLOAT_EQ(query->m_coverage, 0.0f);

  // The interface's answer: the stored count and whether it is available.
  uint64_t samples = 1;
  // samples starts at 1, so the 0 found afterwards shows that the call wrote it.
  EXPECT_TRUE(query->GetResult(samples, false));
  EXPECT_EQ(samples, 0u);
  query->Reset();
  EXPECT_EQ(query->m_samples, 0x7FFFFFFFu);
  // The smart pointer's reset, not the query's Reset: it gives up the last reference.
  query.reset();
  EXPECT_EQ(D3D11Stat(D3D11_STAT_OCCLUSION_QUERIES).Get(), 0);
}

TEST_F(D3D11QueryTest, WaitingForAnOcclusionResultStopsAfterHalfASecond) {
  auto query = Occlusion();
  qenD3D11Stand::SetOcclusionSamples(7);
  qenD3D11Stand::SetPendingGetDataCount(3);
  query->BeginQuery();
  EXPECT_TRUE(query->GetOccluded(7, true));
  // Three reads that were not ready and the fourth that succeeded.
  EXPECT_EQ(qenD3D11Stand::CountCalls("GetData"), 4);

  Timer_SetClockSource(SteppingClock);
  Timer_ResetClocks();
  qenD3D11Stand::SetPendingGetDataCount(-1);
  qenD3D11Stand::ClearCallLog();
  query->Reset();
  query->BeginQuery();
  // Giving up answers visible, even at threshold 0, and leaves the count and the available flag as
  // if nothing had been read.
  EXPECT_FALSE(query->GetOccluded(0, true));
  EXPECT_EQ(query->m_samples, 0x7FFFFFFFu);
  EXPECT_FALSE(query->m_bAvailable);
  // One read before the wait, then reads until 500 ms of the stepping clock have passed.
  EXPECT_GE(qenD3D11Stand::CountCalls("GetData"), 3);
  EXPECT_LE(qenD3D11Stand::CountCalls("GetData"), 7);
}

TEST_F(D3D11QueryTest, TimerQueriesMeasureThroughTheFrameFrequency) {
  auto timer = Timer();
  EXPECT_EQ(D3D11Stat(D3D11_STAT_TIMER_QUERIES).Get(), 1);
  EXPECT_EQ(timer->GetElapsedMS(), 0.0) << "nothing measured yet";

  // Before the first frame's timing has been read the frequency is 0: nothing is read,
  // nothing is divided and the query does not turn pending.
  qenD3D11Stand::SetTimestamps({1000, 3000001000ull});
  timer->BeginQuery();
  timer->EndQuery();
  qenD3D11Stand::ClearCallLog();
  EXPECT_EQ(timer->GetElapsedMS(), 0.0);
  EXPECT_FALSE(timer->IsPending());
  EXPECT_EQ(qenD3D11Stand::CountCalls("GetData"), 0);

  qenD3D11Stand::SetDisjointRecord(1000000000ull, false);
  state().BeginFrameTiming();
  state().EndFrameTiming();
  EXPECT_EQ(D3D11FrameDisjointRecord().Frequency, 1000000000ull);
  // The timestamps taken earlier are read only now: 3000001000 - 1000 is 3000000000 ticks, which
  // at 1000000000 a second is 3 s.
  EXPECT_DOUBLE_EQ(timer->GetElapsedMS(), 3000.0);
  EXPECT_FALSE(timer->IsPending());

  // A disjoint frame leaves the result and the pending flag alone.
  qenD3D11Stand::SetDisjointRecord(1000000000ull, true);
  state().BeginFrameTiming();
  state().EndFrameTiming();
  // These would give 0.001 ms at that frequency, so the 3000 below is the old value being kept.
  qenD3D11Stand::SetTimestamps({5000, 6000});
  timer->BeginQuery();
  timer->EndQuery();
  EXPECT_DOUBLE_EQ(timer->GetElapsedMS(), 3000.0);

  // End before start (a reordered timestamp): pending, the old value stays, and begin
  // and end do nothing until a read succeeds.
  qenD3D11Stand::SetDisjointRecord(1000000ull, false);
  state().BeginFrameTiming();
  state().EndFrameTiming();
  // The frame is valid here, so the order alone is what rejects the pair; 8000 - 9000 in unsigned
  // arithmetic would wrap to an enormous time.
  qenD3D11Stand::SetTimestamps({9000, 8000});
  timer->BeginQuery();
  timer->EndQuery();
  EXPECT_DOUBLE_EQ(timer->GetElapsedMS(), 3000.0);
  EXPECT_TRUE(timer->IsPending());
  qenD3D11Stand::ClearCallLog();
  timer->BeginQuery();
  timer->EndQuery();
  // A timestamp is issued through End alone, at the start of the measurement too, so no End call
  // means that both methods did nothing.
  EXPECT_EQ(qenD3D11Stand::CountCalls("End"), 0);

  // A result not ready (S_FALSE) keeps it pending too.
  qenD3D11Stand::SetPendingGetDataCount(-1);
  EXPECT_DOUBLE_EQ(timer->GetElapsedMS(), 3000.0);
  EXPECT_TRUE(timer->IsPending());
  // The text from the first comma on leaves out the query's pointer: 8 is the size of a 64-bit
  // timestamp and 1 the do-not-flush flag.
  EXPECT_EQ(LastArgs("GetData").substr(LastArgs("GetData").find(',')), ", 8, 1") << "reads do not flush";
  timer.reset();
  EXPECT_EQ(D3D11Stat(D3D11_STAT_TIMER_QUERIES).Get(), 0);
}

TEST_F(D3D11QueryTest, FrameTimingWaitsAtMostHalfASecond) {
  qenD3D11Stand::SetDisjointRecord(5000ull, false);
  qenD3D11Stand::SetPendingGetDataCount(2);
  state().BeginFrameTiming();
  state().EndFrameTiming();
  EXPECT_EQ(D3D11FrameDisjointRecord().Frequency, 5000ull);
  // Two reads that were not ready and the third that delivered the record.
  EXPECT_EQ(qenD3D11Stand::CountCalls("GetData"), 3);

  Timer_SetClockSource(SteppingClock);
  Timer_ResetClocks();
  qenD3D11Stand::SetDisjointRecord(7000ull, false);
  qenD3D11Stand::SetPendingGetDataCount(-1);
  qenD3D11Stand::ClearCallLog();
  state().BeginFrameTiming();
  state().EndFrameTiming();
  EXPECT_EQ(D3D11FrameDisjointRecord().Frequency, 5000ull) << "a record that never came leaves the last one";
  EXPECT_LE(qenD3D11Stand::CountCalls("GetData"), 7);
  // 16 is the size of the disjoint record. Flag 0 lets the read flush the commands, which a
  // waiting read needs, or the result might never arrive.
  EXPECT_EQ(LastArgs("GetData").substr(LastArgs("GetData").find(',')), ", 16, 0");
}

TEST_F(D3D11QueryTest, FailingQueryCreationIsFatal) {
  // Fails the next query creation, which is one that the state's Init makes itself.
  qenD3D11Stand::FailNext("CreateQuery", E_OUTOFMEMORY);
  const std::string fatal = qenTest::FatalOf([this] { state().Init(); });
  // rfind from position 0 tests for a prefix, leaving the rest of the message unchecked.
  EXPECT_EQ(fatal.rfind("CreateQuery - ", 0), 0u) << fatal;
}
