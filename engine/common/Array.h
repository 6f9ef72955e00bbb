#pragma once
// The growable array every engine collection is built on. Storage comes from the
// process heap (never the tagged heaps) and grows linearly, one granularity step at a
// time: every capacity is a multiple of the granularity, and an append always leaves at
// least one free slot behind the last element.
//
// Indexing is checked against the capacity, not the length, so code that sizes the
// storage with Resize and then fills slots by index keeps working. A failed bound check
// reports through QEN_ASSERT; when the check is continued the access lands on a
// per-thread scratch element instead of memory outside the storage.
//
// Not thread-safe: an array is owned by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/common/Assert.h"

// Plain allocate, reallocate and free on the process heap. Running out of memory is
// not something the containers can recover from, so it ends the process here.
struct qenHeapAllocator {
  static void* Allocate(size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) {
      OutOfMemory(bytes);
    }
    return p;
  }
  static void* Reallocate(void* p, size_t bytes) {
    void* q = std::realloc(p, bytes ? bytes : 1);
    if (!q) {
      OutOfMemory(bytes);
    }
    return q;
  }
  static void Free(void* p) { std::free(p); }

  [[noreturn]] static void OutOfMemory(size_t bytes) {
    std::fprintf(stderr, "qenHeapAllocator: out of memory allocating %zu bytes\n", bytes);
    std::fflush(stderr);
    std::abort();
  }
};

namespace qenArrayDetail {

// Elements that may be moved with memcpy/realloc and whose free slots may be read as
// zero bytes (ints, floats, pointers, plain records).
template <typename T>
inline constexpr bool isPlain_v = std::is_trivially_copyable_v<T>;

// Where an access goes after a failed bound check was continued: a fresh default
// element per thread, so neither reads nor writes leave the container's storage.
template <typename T>
T& ScratchElement() {
  if constexpr (std::is_default_constructible_v<T>) {
    thread_local T s_scratch{};
    if constexpr (std::is_move_assignable_v<T>) {
      s_scratch = T{};
    }
    return s_scratch;
  } else {
    std::fprintf(stderr, "qenArray: out-of-range access to an element that cannot be stood in for\n");
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace qenArrayDetail

template <typename T, typename Allocator = qenHeapAllocator>
class qenArray {
 public:
  static constexpr uint32_t DEFAULT_GRANULARITY = 64;

  qenArray() = default;
  explicit qenArray(uint32_t granularity) : m_dwGranularity(granularity) {}
  ~qenArray() { Clear(); }

  // Copies hold the same capacity and granularity as the source.
  qenArray(const qenArray& other);
  qenArray& operator=(const qenArray& other);
  qenArray(qenArray&& other) noexcept;
  qenArray& operator=(qenArray&& other) noexcept;

  // Number of elements in use, capacity, growth step.
  uint32_t Length() const { return m_dwLength; }
  uint32_t Size() const { return m_dwSize; }
  uint32_t Granularity() const { return m_dwGranularity; }
  bool IsEmpty() const { return m_dwLength == 0; }
  // Takes effect at the next change of storage.
  void SetGranularity(uint32_t granularity) { m_dwGranularity = granularity; }

  // n rounded up to a multiple of the granularity (an exact multiple and 0 stay).
  uint32_t RoundToGranularity(uint32_t n) const;

  // Sets the capacity to newSize rounded up to the granularity; 0 frees the storage.
  // Elements past a smaller new size are destroyed. The length never grows here.
  void Resize(uint32_t newSize);
  // Sets the number of elements: new ones are value-initialised (zero for plain
  // types), extra ones destroyed; the storage grows as needed and never shrinks.
  void SetLength(uint32_t length);
  // Trims the storage to the length rounded up; an empty array keeps its storage.
  void ShrinkToFit();
  // Destroys every element and frees the storage.
  void Clear();

  // Adds a copy at the end and returns it; grows by one step when no free slot would remain.
  T& Append(const T& value);
  T& Append(T&& value);
  template <typename... Args>
  T& Emplace(Args&&... args);
  // Adds a value-initialised element at the end.
  T& AppendNew();
  void Append(const T* values, uint32_t count);
  void Append(const qenArray& other);
  // Inserts before index (index == Length() appends); later elements move up.
  T& Insert(uint32_t index, const T& value);

  // Removes the element at index; later elements move down and the storage is trimmed.
  void RemoveIndex(uint32_t index);
  // Removes the first element equal to value; false when there is none.
  bool Remove(const T& value);
  // Index of the first element equal to value, -1 when absent.
  int64_t IndexOf(const T& value) const;
  bool Contains(const T& value) const { return IndexOf(value) >= 0; }

  // The bound is the capacity: free slots past the length can be reached.
  T& operator[](uint32_t index);
  const T& operator[](uint32_t index) const;

  // Start of the storage (null when there is none).
  T* Ptr();
  const T* Ptr() const;
  T& First();
  const T& First() const;
  T& Last();
  const T& Last() const;

  // Iteration covers the elements in use; no checks, an empty array iterates nothing.
  T* begin() { return m_pData; }
  T* end() { return m_pData + m_dwLength; }
  const T* begin() const { return m_pData; }
  const T* end() const { return m_pData + m_dwLength; }

  void Swap(qenArray& other) noexcept;

 private:
  static constexpr bool PLAIN = qenArrayDetail::isPlain_v<T>;

  // Moves the storage to exactly `size` slots (size > 0), keeping [0, m_dwLength).
  void Reallocate(uint32_t size);
  void DestroyRange(uint32_t from, uint32_t to);
  // Makes room for one more element as appending requires.
  void GrowForAppend();
  bool IndexReachable(uint32_t index) const;

  T* m_pData = nullptr;
  uint32_t m_dwSize = 0;
  uint32_t m_dwLength = 0;
  uint32_t m_dwGranularity = DEFAULT_GRANULARITY;
};

// ---------------------------------------------------------------------------------------

template <typename T, typename A>
qenArray<T, A>::qenArray(const qenArray& other) : m_dwGranularity(other.m_dwGranularity) {
  if (!other.m_pData) {
    return;
  }
  m_pData = static_cast<T*>(A::Allocate(sizeof(T) * size_t(other.m_dwSize)));
  m_dwSize = other.m_dwSize;
  if constexpr (PLAIN) {
    std::memcpy(static_cast<void*>(m_pData), other.m_pData, sizeof(T) * size_t(other.m_dwSize));
  } else {
    for (uint32_t i = 0; i < other.m_dwLength; i++) {
      new (&m_pData[i]) T(other.m_pData[i]);
    }
  }
  m_dwLength = other.m_dwLength;
}

template <typename T, typename A>
qenArray<T, A>& qenArray<T, A>::operator=(const qenArray& other) {
  if (this != &other) {
    qenArray copy(other);
    Swap(copy);
  }
  return *this;
}

template <typename T, typename A>
qenArray<T, A>::qenArray(qenArray&& other) noexcept
    : m_pData(other.m_pData),
      m_dwSize(other.m_dwSize),
      m_dwLength(other.m_dwLength),
      m_dwGranularity(other.m_dwGranularity) {
  other.m_pData = nullptr;
  other.m_dwSize = 0;
  other.m_dwLength = 0;
}

template <typename T, typename A>
qenArray<T, A>& qenArray<T, A>::operator=(qenArray&& other) noexcept {
  if (this != &other) {
    Clear();
    Swap(other);
  }
  return *this;
}

template <typename T, typename A>
void qenArray<T, A>::Swap(qenArray& other) noexcept {
  std::swap(m_pData, other.m_pData);
  std::swap(m_dwSize, other.m_dwSize);
  std::swap(m_dwLength, other.m_dwLength);
  std::swap(m_dwGranularity, other.m_dwGranularity);
}

template <typename T, typename A>
uint32_t qenArray<T, A>::RoundToGranularity(uint32_t n) const {
  QEN_ASSERT(m_dwGranularity > 0);
  if (m_dwGranularity == 0) {
    return n;  // no step to round to; never divide by it
  }
  const uint32_t rest = n % m_dwGranularity;
  if (rest != 0 && n > UINT32_MAX - (m_dwGranularity - rest)) {
    // The rounded count does not fit the 32-bit size: a wrapped, smaller size would
    // leave elements outside the storage.
    qenHeapAllocator::OutOfMemory(sizeof(T) * (size_t(n) + (m_dwGranularity - rest)));
  }
  return rest ? n + (m_dwGranularity - rest) : n;
}

template <typename T, typename A>
void qenArray<T, A>::DestroyRange(uint32_t from, uint32_t to) {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (uint32_t i = from; i < to; i++) {
      m_pData[i].~T();
    }
  }
}

template <typename T, typename A>
void qenArray<T, A>::Reallocate(uint32_t size) {
  if constexpr (PLAIN) {
    m_pData = static_cast<T*>(A::Reallocate(m_pData, sizeof(T) * size_t(size)));
    if (size > m_dwSize) {
      // Free slots read as zero rather than as whatever the heap left there.
      std::memset(static_cast<void*>(m_pData + m_dwSize), 0, sizeof(T) * size_t(size - m_dwSize));
    }
  } else {
    // Elements that own resources or point into themselves are moved one by one.
    T* data = static_cast<T*>(A::Allocate(sizeof(T) * size_t(size)));
    for (uint32_t i = 0; i < m_dwLength; i++) {
      new (&data[i]) T(std::move(m_pData[i]));
      m_pData[i].~T();
    }
    A::Free(m_pData);
    m_pData = data;
  }
}

template <typename T, typename A>
void qenArray<T, A>::Resize(uint32_t newSize) {
  if (newSize == m_dwSize) {
    return;
  }
  if (newSize == 0 && m_pData) {
    DestroyRange(0, m_dwLength);
    A::Free(m_pData);
    m_pData = nullptr;
    m_dwSize = 0;
    m_dwLength = 0;
    return;
  }
  const uint32_t size = RoundToGranularity(newSize);
  if (m_pData) {
    if (size == m_dwSize) {
      return;
    }
    if (newSize < m_dwLength) {
      DestroyRange(newSize, m_dwLength);
      m_dwLength = newSize;
    }
    Reallocate(size);
  } else {
    QEN_ASSERT(newSize != 0);
    if (size == 0) {
      return;
    }
    m_pData = static_cast<T*>(A::Allocate(sizeof(T) * size_t(size)));
    if constexpr (PLAIN) {
      std::memset(static_cast<void*>(m_pData), 0, sizeof(T) * size_t(size));
    }
  }
  m_dwSize = size;
}

template <typename T, typename A>
void qenArray<T, A>::SetLength(uint32_t length) {
  if (length > m_dwSize || !m_pData) {
    Resize(length);
  }
  if (length > m_dwSize) {
    return;  // the storage could not be sized (no granularity and a length of 0)
  }
  if (length < m_dwLength) {
    DestroyRange(length, m_dwLength);
  } else {
    for (uint32_t i = m_dwLength; i < length; i++) {
      new (&m_pData[i]) T();
    }
  }
  m_dwLength = length;
}

template <typename T, typename A>
void qenArray<T, A>::ShrinkToFit() {
  if (m_dwLength != 0 && RoundToGranularity(m_dwLength) != m_dwSize) {
    Resize(m_dwLength);
  }
}

template <typename T, typename A>
void qenArray<T, A>::Clear() {
  if (!m_pData) {
    return;
  }
  QEN_ASSERT(m_dwSize > 0);
  DestroyRange(0, m_dwLength);
  A::Free(m_pData);
  m_pData = nullptr;
  m_dwSize = 0;
  m_dwLength = 0;
}

template <typename T, typename A>
void qenArray<T, A>::GrowForAppend() {
  if (m_dwLength + 1 >= m_dwSize) {
    if (m_dwSize == UINT32_MAX) {
      qenHeapAllocator::OutOfMemory(sizeof(T) * (size_t(m_dwSize) + 1));  // one more would wrap to 0
    }
    Resize(m_dwSize + 1);
  }
}

template <typename T, typename A>
template <typename... Args>
T& qenArray<T, A>::Emplace(Args&&... args) {
  if (m_dwLength + 1 >= m_dwSize) {
    // The arguments may refer to an element of this very array: build the new element
    // before the storage moves.
    T value(std::forward<Args>(args)...);
    GrowForAppend();
    T* slot = new (&m_pData[m_dwLength]) T(std::move(value));
    m_dwLength++;
    return *slot;
  }
  T* slot = new (&m_pData[m_dwLength]) T(std::forward<Args>(args)...);
  m_dwLength++;
  return *slot;
}

template <typename T, typename A>
T& qenArray<T, A>::Append(const T& value) {
  return Emplace(value);
}

template <typename T, typename A>
T& qenArray<T, A>::Append(T&& value) {
  return Emplace(std::move(value));
}

template <typename T, typename A>
T& qenArray<T, A>::AppendNew() {
  return Emplace();
}

template <typename T, typename A>
void qenArray<T, A>::Append(const T* values, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    Emplace(values[i]);
  }
}

template <typename T, typename A>
void qenArray<T, A>::Append(const qenArray& other) {
  if (&other == this) {
    qenArray copy(other);
    Append(copy.m_pData, copy.m_dwLength);
  } else {
    Append(other.m_pData, other.m_dwLength);
  }
}

template <typename T, typename A>
T& qenArray<T, A>::Insert(uint32_t index, const T& value) {
  QEN_ASSERT(index <= m_dwLength);
  if (index >= m_dwLength) {
    return Emplace(value);
  }
  T copy(value);  // value may be one of the elements about to move
  GrowForAppend();
  if constexpr (PLAIN) {
    std::memmove(static_cast<void*>(m_pData + index + 1), m_pData + index,
                 sizeof(T) * size_t(m_dwLength - index));
    new (&m_pData[index]) T(std::move(copy));
  } else {
    new (&m_pData[m_dwLength]) T(std::move(m_pData[m_dwLength - 1]));
    for (uint32_t i = m_dwLength - 1; i > index; i--) {
      m_pData[i] = std::move(m_pData[i - 1]);
    }
    m_pData[index] = std::move(copy);
  }
  m_dwLength++;
  return m_pData[index];
}

template <typename T, typename A>
void qenArray<T, A>::RemoveIndex(uint32_t index) {
  const uint32_t nCount = 1;
  if (m_dwSize <= 1 || m_dwLength == 0) {
    return;
  }
  QEN_ASSERT(index < m_dwSize);
  QEN_ASSERT(m_dwGranularity > 0);
  QEN_ASSERT(index + nCount <= m_dwLength);
  if (index >= m_dwLength) {
    return;  // nothing live there: moving or destroying it would touch dead slots
  }
  if (index + nCount != m_dwLength) {
    QEN_ASSERT(index + nCount < m_dwLength);
    if constexpr (PLAIN) {
      std::memmove(static_cast<void*>(m_pData + index), m_pData + index + nCount,
                   sizeof(T) * size_t(m_dwLength - index - nCount));
    } else {
      for (uint32_t i = index; i + nCount < m_dwLength; i++) {
        m_pData[i] = std::move(m_pData[i + nCount]);
      }
    }
  }
  const uint32_t dwTrimStart = m_dwLength - nCount;
  QEN_ASSERT(dwTrimStart < m_dwLength);
  DestroyRange(dwTrimStart, m_dwLength);
  if constexpr (PLAIN) {
    std::memset(static_cast<void*>(m_pData + dwTrimStart), 0, sizeof(T) * nCount);
  }
  m_dwLength = dwTrimStart;
  ShrinkToFit();
}

template <typename T, typename A>
int64_t qenArray<T, A>::IndexOf(const T& value) const {
  for (uint32_t i = 0; i < m_dwLength; i++) {
    if (m_pData[i] == value) {
      return i;
    }
  }
  return -1;
}

template <typename T, typename A>
bool qenArray<T, A>::Remove(const T& value) {
  const int64_t index = IndexOf(value);
  if (index < 0) {
    return false;
  }
  const uint32_t length = m_dwLength;
  RemoveIndex(uint32_t(index));
  return m_dwLength != length;
}

template <typename T, typename A>
bool qenArray<T, A>::IndexReachable(uint32_t index) const {
  QEN_ASSERT(index < m_dwSize);
  if (index >= m_dwSize || !m_pData) {
    return false;
  }
  if constexpr (!PLAIN) {
    // A free slot of an element that owns resources holds no object to read or assign.
    if (index >= m_dwLength) {
      QEN_ASSERT(index < m_dwLength);
      return false;
    }
  }
  return true;
}

template <typename T, typename A>
T& qenArray<T, A>::operator[](uint32_t index) {
  return IndexReachable(index) ? m_pData[index] : qenArrayDetail::ScratchElement<T>();
}

template <typename T, typename A>
const T& qenArray<T, A>::operator[](uint32_t index) const {
  return IndexReachable(index) ? m_pData[index] : qenArrayDetail::ScratchElement<T>();
}

template <typename T, typename A>
T* qenArray<T, A>::Ptr() {
  QEN_ASSERT(m_dwSize > 0);
  return m_pData;
}

template <typename T, typename A>
const T* qenArray<T, A>::Ptr() const {
  QEN_ASSERT(m_dwSize > 0);
  return m_pData;
}

template <typename T, typename A>
T& qenArray<T, A>::First() {
  QEN_ASSERT(m_dwLength != 0);
  return m_dwLength != 0 ? m_pData[0] : qenArrayDetail::ScratchElement<T>();
}

template <typename T, typename A>
const T& qenArray<T, A>::First() const {
  QEN_ASSERT(m_dwLength != 0);
  return m_dwLength != 0 ? m_pData[0] : qenArrayDetail::ScratchElement<T>();
}

template <typename T, typename A>
T& qenArray<T, A>::Last() {
  QEN_ASSERT(m_dwLength > 0);
  return m_dwLength > 0 ? m_pData[m_dwLength - 1] : qenArrayDetail::ScratchElement<T>();
}

template <typename T, typename A>
const T& qenArray<T, A>::Last() const {
  QEN_ASSERT(m_dwLength > 0);
  return m_dwLength > 0 ? m_pData[m_dwLength - 1] : qenArrayDetail::ScratchElement<T>();
}
