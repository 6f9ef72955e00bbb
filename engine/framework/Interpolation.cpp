/*
 * Blends values between game tics so that frames drawn within a tic can show intermediate states.
 * Interpolants join a linked list through their base class, and one manager walks that list to
 * save previous values and, in Update, to interpolate or reset them. BeginTic sets the time span
 * that GetFraction divides by, and BeginDraw and EndDraw measure the drawing time it adds, so the
 * fraction is only as fresh as the last of these calls.
 */
#include "engine/framework/Interpolation.h"

#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/framework/WorkThread.h"
#include "engine/platform/Timer.h"

namespace {

qenCvar cl_interpolation("cl_interpolation", "1", "Enables interpolation (for high FPS and 144hz users)",
                         CVF_BOOL | CVF_ARCHIVE);

qenStatPerformanceTimer& InterpolateTimeStat() {
  static qenStatPerformanceTimer stat("Interpolate Time", GetEngineStatGroup());
  return stat;
}

qenStatSimpleCounter& TotalInterpolantsStat() {
  static qenStatSimpleCounter stat("Total Interpolants", GetEngineStatGroup());
  return stat;
}

// Calls both accessors during static initialization, so the stats exist from start-up instead of
// first appearing in Update.
[[maybe_unused]] const bool g_statsTouched = [] {
  InterpolateTimeStat();
  TotalInterpolantsStat();
  return true;
}();

}  // namespace

bool Interpolation_IsEnabled() { return cl_interpolation.GetBool(); }

// Returns an angle within -pi to pi: a value of 3.5 would become 3.5 - 6.2831855, about -2.78.
qenAngle qenInterpolateValue(const qenAngle& previous, const qenAngle& live, float fraction) {
  float value = previous.Interpolate(live.Value(), fraction);
  // Interpolate already wraps; this keeps the result inside even at the float edges.
  while (value > 3.1415927f) {
    value -= 6.2831855f;
  }
  while (value < -3.1415927f) {
    value += 6.2831855f;
  }
  return qenAngle(value);
}

// The list is circular around a sentinel that points to itself when empty, so linking and
// unlinking need no special case for the ends. The sentinel has no owner, so every walk must stop
// on reaching it.
class qenInterpolantManagerLocal final : public qenInterpolantManager {
 public:
  constexpr qenInterpolantManagerLocal() : m_sentinel{&m_sentinel, &m_sentinel, nullptr} {}

  void SaveAllPrevious() override {
    for (qenInterpolantNode_t* node = m_sentinel.pNext; node != &m_sentinel; node = node->pNext) {
      node->pOwner->SavePrevious();
    }
  }

  float Update() override {
    qenStatPerformanceTimer& timer = InterpolateTimeStat();
    qenStatSimpleCounter& total = TotalInterpolantsStat();
    timer.Start();
    if (total.IsEnabled()) {
      total.Set(0);
    }
    const float fraction = GetFraction();
    const bool enabled = Interpolation_IsEnabled();
    // The next pointer is read after the owner's call, so an owner must not unlink itself there:
    // Unlink clears that pointer and the walk would lose its way.
    for (qenInterpolantNode_t* node = m_sentinel.pNext; node != &m_sentinel; node = node->pNext) {
      if (enabled) {
        node->pOwner->Interpolate(fraction);
        if (total.IsEnabled()) {
          total.Add(1);
        }
      } else {
        node->pOwner->Reset();
      }
    }
    timer.Stop();
    return fraction;
  }

  int64_t BeginTic() override { return BeginTic(Timer_Milliseconds()); }

  // The rate is in tics per millisecond, so this adds one tic to now and drops the fraction. At 60
  // Hz the rate is 0.06, and now = 1000 gives 61 / 0.06 = 1016.67, stored as 1016 with a length of
  // 16.
  int64_t BeginTic(int64_t now) override {
    m_ticTime = now;
    if (m_ticRate > 0.0) {
      m_nextTicTime = static_cast<int64_t>((static_cast<double>(now) * m_ticRate + 1.0) / m_ticRate);
    } else {
      // No rate yet: no tic length, so frames show the live values.
      m_nextTicTime = now;
    }
    m_ticLength = m_nextTicTime - now;
    return m_ticLength;
  }

  int64_t BeginDraw() override {
    m_drawStart = Timer_Milliseconds();
    return m_drawStart;
  }

  int64_t EndDraw() override {
    m_drawDuration = Timer_Milliseconds() - m_drawStart;
    return m_drawDuration;
  }

  // Converts tics per second to tics per millisecond. The current tic keeps its length; the new
  // rate counts from the next BeginTic.
  double SetTicRate(double hz) override {
    m_ticRate = hz * 100.0 / 100000.0;
    return m_ticRate;
  }

  float GetFraction() override {
    // Before the first tic (or with no rate) there is nothing to divide by: show live values.
    if (m_ticLength <= 0) {
      return 1.0f;
    }
    // Adding the last draw's duration aims at the moment this frame should be finished. With a tic
    // begun at 1000, a length of 16, a clock of 1006 and a draw of 2, the result is 8 / 16 = 0.5.
    const int64_t numerator = Timer_Milliseconds() + m_drawDuration - m_ticTime;
    float fraction =
        static_cast<float>(numerator * 65536) / static_cast<float>(m_ticLength) * (1.0f / 65536.0f);
    if (!(fraction > 0.0f)) {
      fraction = 0.0f;
    } else if (fraction > 1.0f) {
      fraction = 1.0f;
    }
    return fraction;
  }

  int64_t GetTicTime() const override { return m_ticTime; }
  int64_t GetTicLength() const override { return m_ticLength; }
  int64_t GetNextTicTime() const override { return m_nextTicTime; }
  int64_t GetDrawStart() const override { return m_drawStart; }
  int64_t GetDrawDuration() const override { return m_drawDuration; }
  double GetTicRate() const override { return m_ticRate; }
  uint32_t GetNumInterpolants() const override {
    uint32_t count = 0;
    for (const qenInterpolantNode_t* node = m_sentinel.pNext; node != &m_sentinel; node = node->pNext) {
      count++;
    }
    return count;
  }

  // The zero tic length makes GetFraction return 1 until the next BeginTic. Linked interpolants
  // stay in the list.
  void ResetTiming() override {
    m_drawStart = 0;
    m_drawDuration = 0;
    m_ticTime = 0;
    m_ticLength = 0;
    m_nextTicTime = 0;
    m_ticRate = DEFAULT_TIC_RATE;
  }

  // Appends at the tail, so walks follow link order. The node must not be linked already, which
  // qenInterpolantBase::Link checks first.
  void Link(qenInterpolantNode_t& node) {
    node.pNext = &m_sentinel;
    node.pPrev = m_sentinel.pPrev;
    m_sentinel.pPrev->pNext = &node;
    m_sentinel.pPrev = &node;
  }

  // A null pNext marks a node as unlinked, so the destructor can call this whether or not the
  // interpolant was ever linked.
  static void Unlink(qenInterpolantNode_t& node) {
    if (node.pNext) {
      node.pPrev->pNext = node.pNext;
      node.pNext->pPrev = node.pPrev;
      node.pNext = nullptr;
      node.pPrev = nullptr;
    }
  }

 private:
  // cl_engineHZ's default, 60 tics per second, until the main loop sets the rate.
  static constexpr double DEFAULT_TIC_RATE = 60.0 * 100.0 / 100000.0;

  qenInterpolantNode_t m_sentinel;
  int64_t m_drawStart = 0;
  int64_t m_drawDuration = 0;
  int64_t m_ticTime = 0;
  int64_t m_ticLength = 0;
  int64_t m_nextTicTime = 0;
  double m_ticRate = DEFAULT_TIC_RATE;
};

namespace {
// Interpolants owned by static objects may be destroyed after any ordinary static.
constinit qenNeverDestroyed<qenInterpolantManagerLocal> g_manager;
}  // namespace

qenInterpolantManager* qen::cInterpolantManager = &g_manager.object;

qenInterpolantBase::qenInterpolantBase() { m_node.pOwner = this; }

qenInterpolantBase::~qenInterpolantBase() { qenInterpolantManagerLocal::Unlink(m_node); }

void qenInterpolantBase::Link() {
  if (!IsLinked()) {
    g_manager.object.Link(m_node);
  }
}

void qenInterpolantBase::Unlink() { qenInterpolantManagerLocal::Unlink(m_node); }
