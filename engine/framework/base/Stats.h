#pragma once
// Live statistics: counters, timers and vectors that any part of the program publishes,
// gathered in named groups that the `stat` command switches on and off and the overlay
// draws as rows of text at the end of a frame. A stat costs almost nothing while its
// group is off.
//
// Groups are created on first use by the accessor of the part that owns them (a
// function-local static) and live until process exit. A group's constructor only links
// it into a list of new groups (a constinit head, safe before main); GetStatGroupMap
// moves them into the registry, in creation order, whenever it is asked.
//
// Threading: owners write their counters from any thread without locks; the overlay
// reads them on the thread that ends the frame, so a shown value may be torn. A timer is
// started and stopped by one thread. The registry and FormatStatText's buffer belong to
// the thread that runs the overlay and the console.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Color.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"

// Colours of the statistics overlay.
inline constexpr qenColor_t STAT_COLOR_TITLE{255, 128, 0, 255};
inline constexpr qenColor_t STAT_COLOR_LABEL{0, 255, 0, 255};
inline constexpr qenColor_t STAT_COLOR_VALUE{255, 255, 0, 255};
inline constexpr qenColor_t STAT_COLOR_ROW_EVEN{16, 16, 16, 192};
inline constexpr qenColor_t STAT_COLOR_ROW_ODD{0, 0, 0, 192};
inline constexpr qenColor_t STAT_COLOR_BAR{128, 128, 128, 192};

// What a stat shows right of its name: pieces of text, each at an offset from the
// value column (35% of the back-buffer width) in pixels.
struct qenStatTextPiece_t {
  float x;
  qenColor_t color;
  char text[64];
};

struct qenStatRowText_t {
  static constexpr int MAX_PIECES = 6;
  int count = 0;
  qenStatTextPiece_t pieces[MAX_PIECES];

  // Adds a piece (ignored when the row is full; text cut to 63 characters).
  void Add(float x, const qenColor_t& color, const char* format, ...) __attribute__((format(printf, 4, 5)));
};

class qenStatBase;

class qenStatGroup {
 public:
  // name is the title shown above the group's rows, key what `stat` takes; both must be
  // literals (or otherwise outlive the group).
  qenStatGroup(const char* name, const char* key);
  ~qenStatGroup() = default;
  qenStatGroup(const qenStatGroup&) = delete;
  qenStatGroup& operator=(const qenStatGroup&) = delete;

  const char* GetName() const { return m_pszName; }
  const char* GetKey() const { return m_pszKey; }
  bool IsEnabled() const { return m_bEnabled; }
  // Top-level stats in creation order.
  const qenArray<qenStatBase*>& GetStats() const { return m_stats; }

 private:
  friend class qenStatBase;
  friend void SetEnabled(qenStatGroup* group, bool value);
  friend qenTMap<qenStatGroup*, qenStr, qenStr>& GetStatGroupMap();

  const char* m_pszName;
  const char* m_pszKey;
  qenArray<qenStatBase*> m_stats;
  bool m_bEnabled = false;
  qenStatGroup* m_pNextNew = nullptr;
};

using qenStatGroupMap = qenTMap<qenStatGroup*, qenStr, qenStr>;

// The registry of groups by key (53 buckets to start), created on first use.
qenStatGroupMap& GetStatGroupMap();
// The group of the tagged heaps' memory counters: "Tagged Memory", key "taggedmem".
qenStatGroup* GetTaggedMemoryStatGroup();

// Sets the group's flag and that of every stat in it, children included.
void SetEnabled(qenStatGroup* group, bool value);

// Formats into one shared 1024-byte buffer (cut at 1023 characters) for drawing.
const char* FormatStatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands a stat's row to the renderer; until one is installed, Draw draws nothing.
// Returns the previous drawer.
using qenStatRowDrawFn_t = void (*)(const qenStatBase& stat, const qenStatRowText_t& row, float y);
qenStatRowDrawFn_t SetStatRowDrawer(qenStatRowDrawFn_t drawer);

class qenStatBase {
 public:
  static constexpr float ROW_HEIGHT = 20.0f;

  // At the top level of a group (appended to its stats).
  qenStatBase(const char* name, qenStatGroup* group);
  // As a child of another stat (appended to its children).
  qenStatBase(const char* name, qenStatBase* parent);
  // Frees the name and the children array; the parent's or group's array is left alone.
  virtual ~qenStatBase() = default;
  qenStatBase(const qenStatBase&) = delete;
  qenStatBase& operator=(const qenStatBase&) = delete;

  // Draws the row right of the name; nothing in the base.
  virtual void Draw(float y);
  // The text of the row right of the name, as Draw would show it now.
  virtual void GetRowText(qenStatRowText_t& row) const;

  // Moves the stat under newParent, out of its old parent's children or its group's
  // stats. Nothing happens when newParent is null.
  static void SetParent(qenStatBase* stat, qenStatBase* newParent);

  const qenStr& GetName() const { return m_name; }
  const qenArray<qenStatBase*>& GetChildren() const { return m_children; }
  qenStatBase* GetParent() const { return m_pParent; }
  qenStatGroup* GetGroup() const { return m_pGroup; }
  bool IsEnabled() const { return m_bEnabled; }
  void SetEnabledFlag(bool enabled) { m_bEnabled = enabled; }
  float GetRowHeight() const { return m_fRowHeight; }
  void SetRowHeight(float height) { m_fRowHeight = height; }

 protected:
  // Passes the current row text to the installed drawer.
  void DrawRowText(float y) const;

  qenStr m_name;
  qenArray<qenStatBase*> m_children;
  qenStatBase* m_pParent = nullptr;
  qenStatGroup* m_pGroup = nullptr;
  bool m_bEnabled = false;
  float m_fRowHeight = ROW_HEIGHT;
};

// An int32 shown with "%i".
class qenStatSimpleCounter : public qenStatBase {
 public:
  using qenStatBase::qenStatBase;
  void Draw(float y) override;
  void GetRowText(qenStatRowText_t& row) const override;

  int32_t Get() const { return m_value; }
  void Set(int32_t value) { m_value = value; }
  // Wraps around like the 32-bit counter it is.
  void Add(int64_t delta) {
    m_value = static_cast<int32_t>(static_cast<uint32_t>(m_value) + static_cast<uint32_t>(delta));
  }

 protected:
  int32_t m_value = 0;
};

// Bytes, shown as "Usage: " and KB or MB.
class qenStatMemoryCounter : public qenStatSimpleCounter {
 public:
  using qenStatSimpleCounter::qenStatSimpleCounter;
  void GetRowText(qenStatRowText_t& row) const override;
  // "%.2fKB" below 1024 KB, else "%.2fMB".
  static void FormatValue(int32_t bytes, char* out, uint64_t outSize);
};

// Bytes sent or received, shown as "Usage: " and kilobits or megabits.
class qenStatBitstreamCounter : public qenStatSimpleCounter {
 public:
  using qenStatSimpleCounter::qenStatSimpleCounter;
  void GetRowText(qenStatRowText_t& row) const override;
  // "%.2fkb" below 1024 kb, else "%.2fMb" (1 kb = 1000 bits).
  static void FormatValue(int32_t bytes, char* out, uint64_t outSize);
};

// Blocks laid out in a region of `total` bytes, drawn as a coloured bar.
class qenStatMemoryBlock : public qenStatSimpleCounter {
 public:
  struct block_t {
    uint64_t size;
    uint64_t offset;
    qenColor_t color;
  };
  // The bar fills the row below its first 20 pixels: give the stat a taller row.
  using qenStatSimpleCounter::qenStatSimpleCounter;

  // The bar; drawn by the overlay (StatOverlay.cpp).
  void Draw(float y) override;
  void GetRowText(qenStatRowText_t& row) const override { row.count = 0; }

  void SetTotal(uint64_t total) { m_total = total; }
  uint64_t GetTotal() const { return m_total; }
  void AddBlock(uint64_t size, uint64_t offset, const qenColor_t& color) {
    m_blocks.Append({size, offset, color});
  }
  void ClearBlocks() { m_blocks.SetLength(0); }
  uint32_t GetBlockCount() const { return m_blocks.Length(); }
  const qenArray<block_t>& GetBlocks() const { return m_blocks; }

 private:
  uint64_t m_total = 0;
  qenArray<block_t> m_blocks;
};

// A float shown with "%f".
class qenStatSimpleFloatCounter : public qenStatBase {
 public:
  using qenStatBase::qenStatBase;
  void Draw(float y) override;
  void GetRowText(qenStatRowText_t& row) const override;

  float Get() const { return m_value; }
  void Set(float value) { m_value = value; }

 private:
  float m_value = 0.0f;
};

// Three floats shown as "X: ", "Y: ", "Z: " with "%.5f".
class qenStatSimpleVector : public qenStatBase {
 public:
  using qenStatBase::qenStatBase;
  void Draw(float y) override;
  void GetRowText(qenStatRowText_t& row) const override;

  void Set(float x, float y, float z) {
    m_x = x;
    m_y = y;
    m_z = z;
  }

 private:
  float m_x = 0.0f;
  float m_y = 0.0f;
  float m_z = 0.0f;
};

// Measures spans on the high-resolution counter. Several Start/Stop pairs add up until
// Sample turns the sum into milliseconds; each drawn frame takes one sample and shows it
// with the average of at most the last 100 frames.
class qenStatPerformanceTimer : public qenStatBase {
 public:
  using qenStatBase::qenStatBase;

  // Takes this frame's sample, updates the average and draws both.
  void Draw(float y) override;
  // The sample and average of the last Draw.
  void GetRowText(qenStatRowText_t& row) const override;

  virtual void Start();
  // Ticks of the span just ended (0 when disabled).
  virtual int64_t Stop();
  // Milliseconds accumulated since the last sample (0 when disabled).
  virtual double Sample();

  double GetLastSample() const { return m_lastSample; }
  double GetSampleSum() const { return m_sampleSum; }
  double GetLastAverage() const { return m_lastAverage; }
  float GetSampleCount() const { return m_sampleCount; }
  int64_t GetAccumulated() const { return m_accumulated; }

 private:
  void ResetAverage() {
    m_sampleSum = 0.0;
    m_sampleCount = 1.0f;
  }

  int64_t m_accumulated = 0;
  int64_t m_startTicks = 0;
  double m_lastSample = 0.0;
  double m_sampleSum = 0.0;
  float m_sampleCount = 0.0f;
  double m_lastAverage = 0.0;  // the average the last drawn row showed
};

// Starts a timer now and stops it when the scope ends, also by an exception.
class qenStatScopedTimer {
 public:
  explicit qenStatScopedTimer(qenStatPerformanceTimer& timer) : m_timer(timer) { m_timer.Start(); }
  ~qenStatScopedTimer() { m_timer.Stop(); }
  qenStatScopedTimer(const qenStatScopedTimer&) = delete;
  qenStatScopedTimer& operator=(const qenStatScopedTimer&) = delete;

 private:
  qenStatPerformanceTimer& m_timer;
};
