#pragma once
// N elements stored inline and nothing else, so a fixed array of plain elements is
// itself plain (it can be copied bytewise and zero-initialised with {}).
//
// Indexing is checked against N; after a continued failure the access lands on a
// per-thread scratch element, never outside the array.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Assert.h"

template <typename T, uint32_t N>
struct qenFixedArray {
  static_assert(N > 0, "a fixed array holds at least one element");

  T m_data[N];

  static constexpr uint32_t Length() { return N; }

  T& operator[](uint32_t index) {
    QEN_ASSERT(index < N);
    return index < N ? m_data[index] : qenArrayDetail::ScratchElement<T>();
  }
  const T& operator[](uint32_t index) const {
    QEN_ASSERT(index < N);
    return index < N ? m_data[index] : qenArrayDetail::ScratchElement<T>();
  }

  T* Ptr() { return m_data; }
  const T* Ptr() const { return m_data; }
  T* begin() { return m_data; }
  T* end() { return m_data + N; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + N; }

  bool operator==(const qenFixedArray& other) const {
    for (uint32_t i = 0; i < N; i++) {
      if (!(m_data[i] == other.m_data[i])) {
        return false;
      }
    }
    return true;
  }
};
