#pragma once
// Interpolation between tics. The game runs at a fixed tic rate while frames are drawn
// faster; an interpolant shadows a live value that changes per tic (a position, an
// angle, a floor height) and, once per drawn frame, produces a value between the value
// before the last tic and the live value, by how far the frame lies between two tics.
//
// The manager keeps every interpolant in one intrusive list (list order = creation
// order) and works out the fraction from the tic and draw timing the engine feeds it.
// It exists from static initialisation to process end.
//
// Threading: the tic and draw timing, SaveAllPrevious, Update and the creation and
// destruction of interpolants belong to the thread that runs the game frame; SetTicRate
// is called by the main loop while that thread is idle. Nothing is locked.

#include <cstdint>

#include "engine/common/Assert.h"
#include "engine/common/FixedArray.h"
#include "engine/math/Angle.h"

class qenInterpolantBase;

// Tag of the constructors that leave an interpolant unlinked and without a live value,
// for interpolants that are armed and stopped again and again (level geometry).
struct qenInterpolantUnlinked_t {};
inline constexpr qenInterpolantUnlinked_t qenInterpolantUnlinked{};

// A link of the manager's circular list; the manager owns the sentinel.
struct qenInterpolantNode_t {
  qenInterpolantNode_t* pNext = nullptr;
  qenInterpolantNode_t* pPrev = nullptr;
  qenInterpolantBase* pOwner = nullptr;
};

class qenInterpolantBase {
 public:
  qenInterpolantBase();
  // Unlinks from the manager's list.
  virtual ~qenInterpolantBase();
  qenInterpolantBase(const qenInterpolantBase&) = delete;
  qenInterpolantBase& operator=(const qenInterpolantBase&) = delete;

  // interpolated = previous + (live - previous) * fraction.
  virtual void Interpolate(float fraction) = 0;
  // previous = live (before a tic changes it).
  virtual void SavePrevious() = 0;
  // previous = interpolated = live (after a jump, so the next frame does not slide).
  virtual void Reset() = 0;

  bool IsLinked() const { return m_node.pNext != nullptr; }
  // Leaves the manager's list; nothing happens when it is in none.
  void Unlink();

 protected:
  // Appends to the tail of the manager's list (nothing when already in it); the derived
  // constructor calls it once its values are set.
  void Link();

 private:
  friend class qenInterpolantManagerLocal;
  qenInterpolantNode_t m_node;
};

// The blend of one value type; overloads for other types are found by argument lookup.
template <typename T>
T qenInterpolateValue(const T& previous, const T& live, float fraction) {
  return (live - previous) * fraction + previous;
}

template <typename T, uint32_t N>
qenFixedArray<T, N> qenInterpolateValue(const qenFixedArray<T, N>& previous, const qenFixedArray<T, N>& live,
                                        float fraction) {
  qenFixedArray<T, N> result;
  for (uint32_t i = 0; i < N; i++) {
    result.m_data[i] = qenInterpolateValue(previous.m_data[i], live.m_data[i], fraction);
  }
  return result;
}

// Along the shorter arc, in -pi..pi.
qenAngle qenInterpolateValue(const qenAngle& previous, const qenAngle& live, float fraction);

template <typename T>
class qenInterpolantImpl : public qenInterpolantBase {
 public:
  // Shadows *live (which must outlive the interpolant); a null live value is an
  // assertion and leaves an interpolant that does nothing.
  explicit qenInterpolantImpl(T* live) : m_pRefValue(live) {
    QEN_ASSERT(m_pRefValue);
    if (m_pRefValue) {
      m_previous = *m_pRefValue;
      m_interpolated = *m_pRefValue;
    }
    Link();
  }
  // Unlinked, with no live value until Start.
  explicit qenInterpolantImpl(qenInterpolantUnlinked_t) : m_pRefValue(nullptr) {}

  // Shadows *live from now on: previous and interpolated value = live (each copy skipped
  // when live is that very member), then appended to the manager's list.
  void Start(T* live) {
    m_pRefValue = live;
    if (live) {
      if (live != &m_interpolated) {
        m_interpolated = *live;
      }
      if (live != &m_previous) {
        m_previous = *live;
      }
    }
    Link();
  }

  void Interpolate(float fraction) override {
    QEN_ASSERT(m_pRefValue);
    if (m_pRefValue) {
      m_interpolated = qenInterpolateValue(m_previous, *m_pRefValue, fraction);
    }
  }
  void SavePrevious() override {
    QEN_ASSERT(m_pRefValue);
    if (m_pRefValue) {
      m_previous = *m_pRefValue;
    }
  }
  void Reset() override {
    QEN_ASSERT(m_pRefValue);
    if (m_pRefValue) {
      m_previous = *m_pRefValue;
      m_interpolated = *m_pRefValue;
    }
  }

  // What drawing code reads.
  const T& Get() const { return m_interpolated; }
  const T& GetPrevious() const { return m_previous; }
  T* GetRefValue() const { return m_pRefValue; }

 protected:
  T* m_pRefValue;
  T m_previous{};
  T m_interpolated{};
};

template <typename T>
class qenInterpolant : public qenInterpolantImpl<T> {
 public:
  using qenInterpolantImpl<T>::qenInterpolantImpl;
};

class qenInterpolantManager {
 public:
  virtual ~qenInterpolantManager() = default;

  // SavePrevious on every interpolant, in list order.
  virtual void SaveAllPrevious() = 0;
  // Per drawn frame: interpolates every interpolant by GetFraction (or, with
  // cl_interpolation off, resets it to the live value). Returns the fraction used.
  virtual float Update() = 0;
  // Start of a tic at the millisecond clock's reading now; returns the tic length in ms.
  virtual int64_t BeginTic() = 0;
  // The same with the reading the game thread passes to the game's Tick.
  virtual int64_t BeginTic(int64_t now) = 0;
  // Draw start = now; returns it.
  virtual int64_t BeginDraw() = 0;
  // Draw duration = now - draw start; returns it.
  virtual int64_t EndDraw() = 0;
  // Tics per second; returns the rate in tics per millisecond.
  virtual double SetTicRate(double hz) = 0;
  // (now + last draw duration - tic time) / tic length, clamped to 0..1.
  virtual float GetFraction() = 0;

  // Inspection.
  virtual int64_t GetTicTime() const = 0;
  virtual int64_t GetTicLength() const = 0;
  virtual int64_t GetNextTicTime() const = 0;
  virtual int64_t GetDrawStart() const = 0;
  virtual int64_t GetDrawDuration() const = 0;
  virtual double GetTicRate() const = 0;
  virtual uint32_t GetNumInterpolants() const = 0;
  // Back to the timing after construction (the list is kept); for tests.
  virtual void ResetTiming() = 0;
};

namespace qen {
extern qenInterpolantManager* cInterpolantManager;
}

// "cl_interpolation": whether Update blends (on) or shows live values (off).
bool Interpolation_IsEnabled();
