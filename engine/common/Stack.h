#pragma once
// A stack that grows in blocks: the first push allocates one block of `stackSize`
// elements and a push on a full stack grows the storage by one more block, copying the
// elements over. Emptying it keeps the storage, so a stack reused every frame stops
// allocating once it has reached its high-water mark.
//
// Indexing is checked against the allocated count; after a continued failure the
// access lands on a per-thread scratch element, never outside the storage.
//
// Not thread-safe: a stack is owned by one thread at a time.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/common/Array.h"
#include "engine/common/Assert.h"

template <typename T>
class qenStack {
 public:
  qenStack() = default;
  // Sets the block size; the storage comes with the first push.
  explicit qenStack(uint32_t stackSize) : m_dwStackSize(stackSize) {}
  ~qenStack() { Free(); }

  qenStack(const qenStack&) = delete;
  qenStack& operator=(const qenStack&) = delete;
  qenStack(qenStack&& other) noexcept;
  qenStack& operator=(qenStack&& other) noexcept;

  // Drops the elements and any old storage and allocates one block of stackSize.
  void Init(uint32_t stackSize);

  // Pushes a copy of value and returns it.
  T& Push(const T& value);
  T& Push(T&& value);
  // Pushes a value-initialised element (zero for plain types) for the caller to fill.
  T& Push();

  // Removes the top element and returns it; an empty stack gives a default element.
  T Pop();

  // The bound is the allocated count.
  T& operator[](uint32_t index);
  const T& operator[](uint32_t index) const;
  // The element at Length() - 1, checked like indexing.
  T& Top();
  const T& Top() const;

  uint32_t Length() const { return m_dwCount; }
  bool IsEmpty() const { return m_dwCount == 0; }
  uint32_t Allocated() const { return m_dwAllocated; }
  uint32_t StackSize() const { return m_dwStackSize; }
  // Takes effect at the next growth.
  void SetStackSize(uint32_t stackSize) { m_dwStackSize = stackSize; }

  // Drops every element; the storage stays for reuse.
  void Clear();
  // Drops every element and frees the storage; the block size stays.
  void Free();

  T* Ptr() { return m_pData; }
  const T* Ptr() const { return m_pData; }
  T* begin() { return m_pData; }
  T* end() { return m_pData + m_dwCount; }
  const T* begin() const { return m_pData; }
  const T* end() const { return m_pData + m_dwCount; }

 private:
  static constexpr bool PLAIN = qenArrayDetail::isPlain_v<T>;

  // Returns the slot for the next element, growing the storage when it is full.
  T* NextSlot();
  void Grow(uint32_t allocated);
  bool IndexReachable(uint32_t index) const;

  T* m_pData = nullptr;
  uint32_t m_dwAllocated = 0;
  uint32_t m_dwCount = 0;
  uint32_t m_dwStackSize = 0;
};

// ---------------------------------------------------------------------------------------

template <typename T>
qenStack<T>::qenStack(qenStack&& other) noexcept
    : m_pData(other.m_pData),
      m_dwAllocated(other.m_dwAllocated),
      m_dwCount(other.m_dwCount),
      m_dwStackSize(other.m_dwStackSize) {
  other.m_pData = nullptr;
  other.m_dwAllocated = 0;
  other.m_dwCount = 0;
}

template <typename T>
qenStack<T>& qenStack<T>::operator=(qenStack&& other) noexcept {
  if (this != &other) {
    Free();
    std::swap(m_pData, other.m_pData);
    std::swap(m_dwAllocated, other.m_dwAllocated);
    std::swap(m_dwCount, other.m_dwCount);
    m_dwStackSize = other.m_dwStackSize;
  }
  return *this;
}

template <typename T>
void qenStack<T>::Clear() {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (uint32_t i = 0; i < m_dwCount; i++) {
      m_pData[i].~T();
    }
  }
  m_dwCount = 0;
}

template <typename T>
void qenStack<T>::Free() {
  Clear();
  qenHeapAllocator::Free(m_pData);
  m_pData = nullptr;
  m_dwAllocated = 0;
}

template <typename T>
void qenStack<T>::Grow(uint32_t allocated) {
  T* data = static_cast<T*>(qenHeapAllocator::Allocate(sizeof(T) * size_t(allocated)));
  if constexpr (PLAIN) {
    if (m_dwCount) {
      std::memcpy(static_cast<void*>(data), m_pData, sizeof(T) * size_t(m_dwCount));
    }
    std::memset(static_cast<void*>(data + m_dwCount), 0, sizeof(T) * size_t(allocated - m_dwCount));
  } else {
    for (uint32_t i = 0; i < m_dwCount; i++) {
      new (&data[i]) T(std::move(m_pData[i]));
      m_pData[i].~T();
    }
  }
  qenHeapAllocator::Free(m_pData);
  m_pData = data;
  m_dwAllocated = allocated;
}

template <typename T>
void qenStack<T>::Init(uint32_t stackSize) {
  QEN_ASSERT(stackSize != 0);
  Free();
  m_dwStackSize = stackSize;
  // A block of at least one element, so the push that follows has a slot.
  Grow(stackSize ? stackSize : 1);
}

template <typename T>
T* qenStack<T>::NextSlot() {
  const uint32_t size = m_dwStackSize;
  QEN_ASSERT(size != 0);
  const uint32_t step = size ? size : 1;  // growing by nothing would write past the end
  if (!m_pData) {
    Init(step);
  } else if (m_dwCount == m_dwAllocated) {
    Grow(m_dwCount + step);
  }
  return &m_pData[m_dwCount];
}

template <typename T>
T& qenStack<T>::Push(const T& value) {
  if (m_pData && m_dwCount == m_dwAllocated) {
    T copy(value);  // value may live in the storage about to move
    return Push(std::move(copy));
  }
  T* slot = new (NextSlot()) T(value);
  m_dwCount++;
  return *slot;
}

template <typename T>
T& qenStack<T>::Push(T&& value) {
  if (m_pData && m_dwCount == m_dwAllocated) {
    T moved(std::move(value));
    T* slot = new (NextSlot()) T(std::move(moved));
    m_dwCount++;
    return *slot;
  }
  T* slot = new (NextSlot()) T(std::move(value));
  m_dwCount++;
  return *slot;
}

template <typename T>
T& qenStack<T>::Push() {
  T* slot = new (NextSlot()) T();
  m_dwCount++;
  return *slot;
}

template <typename T>
T qenStack<T>::Pop() {
  QEN_ASSERT(m_dwCount != 0);
  if (m_dwCount == 0) {
    return T();
  }
  m_dwCount--;
  T value(std::move(m_pData[m_dwCount]));
  m_pData[m_dwCount].~T();
  if constexpr (PLAIN) {
    std::memset(static_cast<void*>(&m_pData[m_dwCount]), 0, sizeof(T));
  }
  return value;
}

template <typename T>
bool qenStack<T>::IndexReachable(uint32_t index) const {
  const uint32_t length = m_dwAllocated;
  QEN_ASSERT(index < length);
  if (index >= length) {
    return false;
  }
  if constexpr (!PLAIN) {
    // A free slot of an element that owns resources holds no object to read or assign.
    if (index >= m_dwCount) {
      QEN_ASSERT(index < m_dwCount);
      return false;
    }
  }
  return true;
}

template <typename T>
T& qenStack<T>::operator[](uint32_t index) {
  return IndexReachable(index) ? m_pData[index] : qenArrayDetail::ScratchElement<T>();
}

template <typename T>
const T& qenStack<T>::operator[](uint32_t index) const {
  return IndexReachable(index) ? m_pData[index] : qenArrayDetail::ScratchElement<T>();
}

template <typename T>
T& qenStack<T>::Top() {
  return (*this)[m_dwCount - 1];
}

template <typename T>
const T& qenStack<T>::Top() const {
  return (*this)[m_dwCount - 1];
}
