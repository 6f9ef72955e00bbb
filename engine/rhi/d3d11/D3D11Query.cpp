// Occlusion and timer queries, and the per-frame timestamp-disjoint query that gives
// the timer queries their frequency.

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace {

// The longest wait for a query result: half a second of the platform's clock.
constexpr int64_t kMaxWaitMicroseconds = 500000;

ID3D11DeviceContext* Immediate() { return qenRHID3D11::Context().m_pImmediateContext; }

// The caller owns the one reference of the returned query and must release it, as the destructors
// below do.
ID3D11Query* CreateQueryOf(D3D11_QUERY type) {
  D3D11_QUERY_DESC desc = {type, 0};
  ID3D11Query* query = nullptr;
  QEN_D3D11_CHECK("CreateQuery", qenRHID3D11::Context().m_pDevice->CreateQuery(&desc, &query));
  return query;
}

}  // namespace

// One record shared by all timers: EndFrameTiming writes it and GetElapsedMS reads it.
D3D11_QUERY_DATA_TIMESTAMP_DISJOINT& D3D11FrameDisjointRecord() {
  static D3D11_QUERY_DATA_TIMESTAMP_DISJOINT s_record = {0, FALSE};
  return s_record;
}

// ---------------------------------------------------------------------------------------
// Occlusion queries.

qenRHIOcclusionQueryD3D11::qenRHIOcclusionQueryD3D11(qenRefResourceList* owner) : qenRHIOcclusionQuery(owner) {
  m_pQuery = CreateQueryOf(D3D11_QUERY_OCCLUSION);
}

qenRHIOcclusionQueryD3D11::~qenRHIOcclusionQueryD3D11() {
  // Pairs with the increment in CreateOcclusionQuery, not in the constructor, so queries should be
  // made through that method to keep the counter right.
  D3D11Stat(D3D11_STAT_OCCLUSION_QUERIES).Add(-1);
  if (m_pQuery != nullptr) {
    m_pQuery->Release();
    m_pQuery = nullptr;
  }
}

void qenRHIOcclusionQueryD3D11::BeginQuery() {
  m_bAvailable = false;
  Immediate()->Begin(m_pQuery);
  m_bBegun = true;
}

void qenRHIOcclusionQueryD3D11::EndQuery() {
  // m_bEnded stays set until GetOccluded or Reset clears it, so a repeated call does not end the
  // query twice.
  if (m_bEnded) {
    return;
  }
  m_bAvailable = false;
  Immediate()->End(m_pQuery);
  m_bEnded = true;
  m_bBegun = false;
}

void qenRHIOcclusionQueryD3D11::Reset() {
  // Closes a query that is still open, so that the next BeginQuery does not begin one already
  // running.
  if (m_bBegun && !m_bEnded) {
    EndQuery();
  }
  m_bAvailable = false;
  m_bEnded = false;
  m_bOccluded = false;
  m_samples = NO_RESULT;
  m_coverage = 0.0f;
}

bool qenRHIOcclusionQueryD3D11::GetOccluded(int32_t threshold, bool wait) {
  // A result exists only after End, so a query still open is closed here first.
  if (m_bBegun) {
    Immediate()->End(m_pQuery);
    m_bEnded = true;
    m_bBegun = false;
    m_bAvailable = false;
  }
  // A result already read is kept, so asking again with another threshold repeats only the
  // comparison below.
  if (!m_bAvailable) {
    UINT64 samples = 0;
    // Flag 0 lets Direct3D flush the commands; without a flush the End might stay queued and the
    // polling could wait in vain.
    HRESULT result = Immediate()->GetData(m_pQuery, &samples, sizeof(samples), 0);
    if (result == S_FALSE && wait) {
      const int64_t start = Timer_Microseconds();
      while (result == S_FALSE && Timer_Microseconds() - start < kMaxWaitMicroseconds) {
        result = Immediate()->GetData(m_pQuery, &samples, sizeof(samples), 0);
      }
    }
    if (result == S_FALSE) {
      // After a timeout, or without waiting, m_bAvailable stays false and the next call asks
      // again.
      m_samples = NO_RESULT;
    } else {
      m_bAvailable = true;
      m_samples = samples;
    }
  }
  // With a threshold of 10, 10 samples count as occluded and 11 do not. A threshold of -1 becomes
  // the largest 64-bit value, so every count is occluded.
  m_bOccluded = m_samples <= static_cast<uint64_t>(static_cast<int64_t>(threshold));
  m_coverage = m_samples != 0 ? static_cast<float>(m_samples) * qenPlatform::cApp->GetInversePixelCount() : 0.0f;
  // Lets EndQuery work again for the next use of the query.
  m_bEnded = false;
  return m_bOccluded;
}

bool qenRHIOcclusionQueryD3D11::GetResult(uint64_t& samples, bool wait) {
  // The threshold of 0 does not affect the sample count, but this call does overwrite m_bOccluded
  // with the answer for 0.
  GetOccluded(0, wait);
  samples = m_samples;
  return m_bAvailable;
}

// ---------------------------------------------------------------------------------------
// Timer queries.

qenRHITimerQueryD3D11::qenRHITimerQueryD3D11(qenRefResourceList* owner) : qenRHITimerQuery(owner) {
  // Query 0 marks the start of the interval and query 1 its end.
  m_pQuery[0] = CreateQueryOf(D3D11_QUERY_TIMESTAMP);
  m_pQuery[1] = CreateQueryOf(D3D11_QUERY_TIMESTAMP);
}

qenRHITimerQueryD3D11::~qenRHITimerQueryD3D11() {
  D3D11Stat(D3D11_STAT_TIMER_QUERIES).Add(-1);
  if (m_bCreated) {
    m_bCreated = false;
    m_bNoData = true;
    m_bPending = false;
    for (ID3D11Query*& query : m_pQuery) {
      if (query != nullptr) {
        query->Release();
        query = nullptr;
      }
    }
  }
}

void qenRHITimerQueryD3D11::BeginQuery() {
  // While a result is outstanding no new timestamps are issued, so the pair being waited for is
  // not overwritten. GetElapsedMS clears the state once it has read both.
  if (m_bPending) {
    return;
  }
  // A timestamp query has no Begin; End records the time at which the GPU reaches this point.
  Immediate()->End(m_pQuery[0]);
}

void qenRHITimerQueryD3D11::EndQuery() {
  if (m_bPending) {
    return;
  }
  Immediate()->End(m_pQuery[1]);
  m_bNoData = false;
}

double qenRHITimerQueryD3D11::GetElapsedMS() {
  if (m_bNoData) {
    return 0.0;
  }
  const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT& frame = D3D11FrameDisjointRecord();
  // Without a frequency (no frame read yet) the interval cannot be measured: treat the
  // frame as disjoint rather than divide by zero.
  if (frame.Disjoint || frame.Frequency == 0) {
    // Keeps the last measured value, since ticks from a disjoint frame cannot be turned into time.
    return m_elapsed;
  }
  UINT64 end = 0;
  UINT64 start = 0;
  // Asks without flushing, so reading a timer does not disturb how commands are batched; a result
  // that is not ready just leaves the timer pending.
  const HRESULT endResult = Immediate()->GetData(m_pQuery[1], &end, sizeof(end), D3D11_ASYNC_GETDATA_DONOTFLUSH);
  const HRESULT startResult =
      Immediate()->GetData(m_pQuery[0], &start, sizeof(start), D3D11_ASYNC_GETDATA_DONOTFLUSH);
  if (endResult == S_OK && startResult == S_OK && end >= start) {
    m_bPending = false;
    // Ticks divided by ticks per second, in milliseconds: 25,000 ticks at 10,000,000 per second
    // give 2.5. The test of end against start keeps the unsigned subtraction from wrapping.
    m_elapsed = static_cast<double>(end - start) / static_cast<double>(frame.Frequency) * 1000.0;
  } else {
    m_bPending = true;
  }
  return m_elapsed;
}

// ---------------------------------------------------------------------------------------
// State: creation and frame timing.

qenRHIOcclusionQuery* qenRHIStateD3D11::CreateOcclusionQuery() {
  D3D11Stat(D3D11_STAT_OCCLUSION_QUERIES).Add(1);
  return new qenRHIOcclusionQueryD3D11(&m_occlusionQueries);
}

qenRHITimerQuery* qenRHIStateD3D11::CreateTimerQuery() {
  D3D11Stat(D3D11_STAT_TIMER_QUERIES).Add(1);
  return new qenRHITimerQueryD3D11(&m_timerQueries);
}

// Must open before the frame's timestamps and be closed by EndFrameTiming after them, since the
// frequency holds for timestamps inside the pair.
void qenRHIStateD3D11::BeginFrameTiming() {
  if (m_pDisjointQuery != nullptr) {
    Immediate()->Begin(m_pDisjointQuery);
  }
}

void qenRHIStateD3D11::EndFrameTiming() {
  if (m_pDisjointQuery == nullptr) {
    return;
  }
  Immediate()->End(m_pDisjointQuery);
  D3D11_QUERY_DATA_TIMESTAMP_DISJOINT record{};
  HRESULT result = Immediate()->GetData(m_pDisjointQuery, &record, sizeof(record), 0);
  const int64_t start = Timer_Microseconds();
  // Waits for the GPU, giving up the time slice between polls, for at most half a second.
  while (result == S_FALSE && Timer_Microseconds() - start < kMaxWaitMicroseconds) {
    qenPlatform::cTimer->Sleep(0);
    result = Immediate()->GetData(m_pDisjointQuery, &record, sizeof(record), 0);
  }
  // On a timeout or an error the record of the earlier frame stays in use.
  if (result == S_OK) {
    D3D11FrameDisjointRecord() = record;
  }
}
