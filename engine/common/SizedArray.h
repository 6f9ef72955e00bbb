#pragma once
// An array whose length is chosen when it is set up and never grows: per-user value
// slots and other tables whose size is known up front. Storage comes from the process
// heap, zero-filled (plain elements) or value-initialised; setting a new length frees
// the old storage first, so the old contents do not carry over.
//
// Indexing is checked against the length; after a continued failure the access lands
// on a per-thread scratch element, never outside the storage.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/common/Array.h"
#include "engine/common/Assert.h"

template <typename T>
class qenSizedArray {
 public:
  qenSizedArray() = default;
  explicit qenSizedArray(uint64_t length) { SetLength(length); }
  ~qenSizedArray() { Clear(); }

  qenSizedArray(const qenSizedArray& other);
  qenSizedArray& operator=(const qenSizedArray& other);
  qenSizedArray(qenSizedArray&& other) noexcept;
  qenSizedArray& operator=(qenSizedArray&& other) noexcept;

  // Frees the old storage and allocates `length` fresh elements (none for 0).
  void SetLength(uint64_t length);
  // Frees the storage; the length becomes 0.
  void Clear();

  uint64_t Length() const { return m_dwLength; }
  bool IsEmpty() const { return m_dwLength == 0; }

  T& operator[](uint64_t index);
  const T& operator[](uint64_t index) const;

  T* Ptr() { return m_pData; }
  const T* Ptr() const { return m_pData; }
  T* begin() { return m_pData; }
  T* end() { return m_pData + m_dwLength; }
  const T* begin() const { return m_pData; }
  const T* end() const { return m_pData + m_dwLength; }

 private:
  static constexpr bool PLAIN = qenArrayDetail::isPlain_v<T>;

  T* m_pData = nullptr;
  uint64_t m_dwLength = 0;
};

// ---------------------------------------------------------------------------------------

template <typename T>
void qenSizedArray<T>::Clear() {
  if (!m_pData) {
    return;
  }
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (uint64_t i = 0; i < m_dwLength; i++) {
      m_pData[i].~T();
    }
  }
  qenHeapAllocator::Free(m_pData);
  m_pData = nullptr;
  m_dwLength = 0;
}

template <typename T>
void qenSizedArray<T>::SetLength(uint64_t length) {
  Clear();
  if (length == 0) {
    return;
  }
  if (length > SIZE_MAX / sizeof(T)) {
    qenHeapAllocator::OutOfMemory(SIZE_MAX);
  }
  m_pData = static_cast<T*>(qenHeapAllocator::Allocate(sizeof(T) * size_t(length)));
  if constexpr (PLAIN) {
    std::memset(static_cast<void*>(m_pData), 0, sizeof(T) * size_t(length));
  } else {
    for (uint64_t i = 0; i < length; i++) {
      new (&m_pData[i]) T();
    }
  }
  m_dwLength = length;
}

template <typename T>
qenSizedArray<T>::qenSizedArray(const qenSizedArray& other) {
  SetLength(other.m_dwLength);
  for (uint64_t i = 0; i < m_dwLength; i++) {
    m_pData[i] = other.m_pData[i];
  }
}

template <typename T>
qenSizedArray<T>& qenSizedArray<T>::operator=(const qenSizedArray& other) {
  if (this != &other) {
    qenSizedArray copy(other);
    *this = std::move(copy);
  }
  return *this;
}

template <typename T>
qenSizedArray<T>::qenSizedArray(qenSizedArray&& other) noexcept
    : m_pData(other.m_pData), m_dwLength(other.m_dwLength) {
  other.m_pData = nullptr;
  other.m_dwLength = 0;
}

template <typename T>
qenSizedArray<T>& qenSizedArray<T>::operator=(qenSizedArray&& other) noexcept {
  if (this != &other) {
    Clear();
    std::swap(m_pData, other.m_pData);
    std::swap(m_dwLength, other.m_dwLength);
  }
  return *this;
}

template <typename T>
T& qenSizedArray<T>::operator[](uint64_t index) {
  QEN_ASSERT(index < m_dwLength);
  return index < m_dwLength ? m_pData[index] : qenArrayDetail::ScratchElement<T>();
}

template <typename T>
const T& qenSizedArray<T>::operator[](uint64_t index) const {
  QEN_ASSERT(index < m_dwLength);
  return index < m_dwLength ? m_pData[index] : qenArrayDetail::ScratchElement<T>();
}
