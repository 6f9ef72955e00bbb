/*
 * Collects stat groups, keeps the stats under them as trees, and turns their values into rows of
 * coloured text. A group queues itself on construction and enters the map at the next
 * GetStatGroupMap call. Drawing goes from Draw through DrawRowText to the stat's own GetRowText,
 * and the finished row goes to the installed drawer. Timers add up spans between Start and Stop
 * until Draw samples and clears the sum.
 */
#include "engine/framework/base/Stats.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "engine/platform/Timer.h"

namespace {

// Groups constructed since the registry last looked, newest first.
constinit std::atomic<qenStatGroup*> s_pNewGroups{nullptr};

// While this is null, DrawRowText returns before building a row.
constinit qenStatRowDrawFn_t s_rowDrawer = nullptr;

constexpr float UNIT_OFFSET = 64.0f;      // value after "Usage: " and "Frame: "
constexpr float AVERAGE_OFFSET = 176.0f;  // "Avg: " of a timer
constexpr float VECTOR_VALUE_OFFSET = 32.0f;
constexpr float VECTOR_STEP = 128.0f;
constexpr float AVERAGE_FRAMES = 100.0f;

// The row of a counter that shows one formatted amount.
void UsageRow(qenStatRowText_t& row, const char* value) {
  row.count = 0;
  row.Add(0.0f, STAT_COLOR_LABEL, "Usage: ");
  row.Add(UNIT_OFFSET, STAT_COLOR_VALUE, "%s", value);
}

// Sets the flag on the stat first, then on its whole subtree.
void EnableTree(qenStatBase* stat, bool value) {
  stat->SetEnabledFlag(value);
  for (qenStatBase* child : stat->GetChildren()) {
    EnableTree(child, value);
  }
}

// Gives 0 while there is no platform timer; the frequency below does the same, and Sample tests
// for that before dividing.
uint64_t PerformanceCounter() {
  return qenPlatform::cTimer != nullptr ? qenPlatform::cTimer->GetPerformanceCounter() : 0;
}

uint64_t PerformanceFrequency() {
  return qenPlatform::cTimer != nullptr ? qenPlatform::cTimer->GetPerformanceFrequency() : 0;
}

}  // namespace

void qenStatRowText_t::Add(float x, const qenColor_t& color, const char* format, ...) {
  // A full row drops further pieces; text too long for a piece is cut by vsnprintf.
  if (count >= MAX_PIECES) {
    return;
  }
  qenStatTextPiece_t& piece = pieces[count++];
  piece.x = x;
  piece.color = color;
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece.text, sizeof(piece.text), format, args);
  va_end(args);
}

qenStatGroup::qenStatGroup(const char* name, const char* key) : m_pszName(name), m_pszKey(key) {
  m_pNextNew = s_pNewGroups.load(std::memory_order_relaxed);
  // Groups may be constructed on several threads, so the push is lock-free. A failed exchange
  // reloads m_pNextNew with the current head, ready for the retry. The release order makes the
  // name and key visible to the thread that takes the list.
  while (!s_pNewGroups.compare_exchange_weak(m_pNextNew, this, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
}

qenStatGroupMap& GetStatGroupMap() {
  // Never destroyed: stats and groups of other files may still look at it during exit.
  static qenStatGroupMap* s_pMap = new qenStatGroupMap;

  // Takes the whole list in one step; a group pushed after this waits for the next call.
  qenStatGroup* newest = s_pNewGroups.exchange(nullptr, std::memory_order_acquire);
  qenStatGroup* oldest = nullptr;
  // The list is newest first, so it is reversed before adding: C, B, A becomes A, B, C, the order
  // of construction.
  while (newest != nullptr) {
    qenStatGroup* next = newest->m_pNextNew;
    newest->m_pNextNew = oldest;
    oldest = newest;
    newest = next;
  }
  while (oldest != nullptr) {
    qenStatGroup* next = oldest->m_pNextNew;
    oldest->m_pNextNew = nullptr;
    s_pMap->Add(qenStr(oldest->m_pszKey), oldest);
    oldest = next;
  }
  return *s_pMap;
}

// The group is constructed, and so queued for the map, on the first call.
qenStatGroup* GetTaggedMemoryStatGroup() {
  static qenStatGroup s_group("Tagged Memory", "taggedmem");
  return &s_group;
}

// The group lists only its top stats; EnableTree carries the value to their children.
void SetEnabled(qenStatGroup* group, bool value) {
  if (group == nullptr) {
    return;
  }
  group->m_bEnabled = value;
  for (qenStatBase* stat : group->m_stats) {
    EnableTree(stat, value);
  }
}

// The text sits in one shared buffer and is overwritten by the next call; it is cut at 1023
// characters.
const char* FormatStatText(const char* format, ...) {
  static char s_buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(s_buffer, sizeof(s_buffer), format, args);
  va_end(args);
  return s_buffer;
}

// Returns the former drawer so that a caller can put it back.
qenStatRowDrawFn_t SetStatRowDrawer(qenStatRowDrawFn_t drawer) {
  qenStatRowDrawFn_t previous = s_rowDrawer;
  s_rowDrawer = drawer;
  return previous;
}

// ---------------------------------------------------------------------------------------

qenStatBase::qenStatBase(const char* name, qenStatGroup* group) : m_name(name), m_pGroup(group) {
  if (group != nullptr) {
    group->m_stats.Append(this);
  }
}

qenStatBase::qenStatBase(const char* name, qenStatBase* parent) : m_name(name), m_pParent(parent) {
  // A child is listed by its parent only and has no group of its own, so it is reached through the
  // tree.
  if (parent != nullptr) {
    parent->m_children.Append(this);
  }
}

void qenStatBase::Draw(float /*y*/) {}

void qenStatBase::GetRowText(qenStatRowText_t& row) const { row.count = 0; }

void qenStatBase::DrawRowText(float y) const {
  if (s_rowDrawer == nullptr) {
    return;
  }
  qenStatRowText_t row;
  GetRowText(row);
  s_rowDrawer(*this, row, y);
}

// Unlinks the stat from its old parent or group before linking it to the new parent, so it is
// never listed twice. A null argument changes nothing, and the enabled flag is left as it was.
void qenStatBase::SetParent(qenStatBase* stat, qenStatBase* newParent) {
  if (stat == nullptr || newParent == nullptr) {
    return;
  }
  if (stat->m_pParent != nullptr) {
    stat->m_pParent->m_children.Remove(stat);
  }
  if (stat->m_pGroup != nullptr) {
    stat->m_pGroup->m_stats.Remove(stat);
  }
  stat->m_pParent = newParent;
  stat->m_pGroup = nullptr;
  newParent->m_children.Append(stat);
}

// ---------------------------------------------------------------------------------------

void qenStatSimpleCounter::Draw(float y) { DrawRowText(y); }

void qenStatSimpleCounter::GetRowText(qenStatRowText_t& row) const {
  row.count = 0;
  row.Add(0.0f, STAT_COLOR_VALUE, "%i", m_value);
}

// Switches to megabytes at 1024 KB: 1536 bytes print as 1.50KB, 1572864 bytes as 1.50MB. Negative
// amounts stay in kilobytes.
void qenStatMemoryCounter::FormatValue(int32_t bytes, char* out, uint64_t outSize) {
  double kilobytes = bytes / 1024.0;
  if (kilobytes < 1024.0) {
    std::snprintf(out, outSize, "%.2fKB", kilobytes);
  } else {
    std::snprintf(out, outSize, "%.2fMB", bytes / 1048576.0);
  }
}

void qenStatMemoryCounter::GetRowText(qenStatRowText_t& row) const {
  char value[64];
  FormatValue(m_value, value, sizeof(value));
  UsageRow(row, value);
}

// Bits are scaled by 1000, not 1024, but the switch comes at 1024 kb: 127000 bytes print as
// 1016.00kb, 128000 bytes as 1.02Mb.
void qenStatBitstreamCounter::FormatValue(int32_t bytes, char* out, uint64_t outSize) {
  double kilobits = bytes * 8.0 / 1000.0;
  if (kilobits < 1024.0) {
    std::snprintf(out, outSize, "%.2fkb", kilobits);
  } else {
    std::snprintf(out, outSize, "%.2fMb", bytes * 8.0 / 1000000.0);
  }
}

void qenStatBitstreamCounter::GetRowText(qenStatRowText_t& row) const {
  char value[64];
  FormatValue(m_value, value, sizeof(value));
  UsageRow(row, value);
}

void qenStatSimpleFloatCounter::Draw(float y) { DrawRowText(y); }

void qenStatSimpleFloatCounter::GetRowText(qenStatRowText_t& row) const {
  row.count = 0;
  row.Add(0.0f, STAT_COLOR_VALUE, "%f", m_value);
}

void qenStatSimpleVector::Draw(float y) { DrawRowText(y); }

void qenStatSimpleVector::GetRowText(qenStatRowText_t& row) const {
  row.count = 0;
  const char* labels[3] = {"X: ", "Y: ", "Z: "};
  const float values[3] = {m_x, m_y, m_z};
  for (int i = 0; i < 3; ++i) {
    // Labels land at 0, 128 and 256, their values 32 further on.
    float x = VECTOR_STEP * static_cast<float>(i);
    row.Add(x, STAT_COLOR_LABEL, "%s", labels[i]);
    row.Add(x + VECTOR_VALUE_OFFSET, STAT_COLOR_VALUE, "%.5f", values[i]);
  }
}

// ---------------------------------------------------------------------------------------

void qenStatPerformanceTimer::Start() {
  if (!m_bEnabled) {
    ResetAverage();
    return;
  }
  m_startTicks = static_cast<int64_t>(PerformanceCounter());
}

int64_t qenStatPerformanceTimer::Stop() {
  if (!m_bEnabled) {
    ResetAverage();
    return 0;
  }
  int64_t span = static_cast<int64_t>(PerformanceCounter()) - m_startTicks;
  // Several Start and Stop pairs within one frame add up here until Sample clears the sum.
  m_accumulated += span;
  return span;
}

double qenStatPerformanceTimer::Sample() {
  if (!m_bEnabled) {
    ResetAverage();
    return 0.0;
  }
  uint64_t frequency = PerformanceFrequency();
  // Ticks to milliseconds: 50000 ticks at 10000000 per second give 5 ms.
  m_lastSample =
      frequency != 0 ? static_cast<double>(m_accumulated) * 1000.0 / static_cast<double>(frequency) : 0.0;
  m_accumulated = 0;
  return m_lastSample;
}

void qenStatPerformanceTimer::Draw(float y) {
  double ms = Sample();
  m_sampleSum += ms;
  // Starts a new average from this sample alone, dropping the old sum. As the count reaching 100
  // already restarts it, an average spans at most 99 draws.
  if (m_sampleCount <= 0.0f || m_sampleCount >= AVERAGE_FRAMES) {
    m_sampleSum = ms;
    m_sampleCount = 1.0f;
  }
  // The count includes the current sample here: draws of 10 ms and 20 ms show averages of 10, then
  // 15.
  m_lastAverage = m_sampleSum / m_sampleCount;
  DrawRowText(y);
  // Raised only after drawing, ready for the sample the next draw adds.
  m_sampleCount += 1.0f;
}

void qenStatPerformanceTimer::GetRowText(qenStatRowText_t& row) const {
  row.count = 0;
  row.Add(0.0f, STAT_COLOR_LABEL, "Frame: ");
  row.Add(UNIT_OFFSET, STAT_COLOR_VALUE, "%fms", m_lastSample);
  row.Add(AVERAGE_OFFSET, STAT_COLOR_LABEL, "Avg: ");
  row.Add(AVERAGE_OFFSET + UNIT_OFFSET, STAT_COLOR_VALUE, "%fms", m_lastAverage);
}
