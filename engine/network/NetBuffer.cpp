/*
 * Reads big-endian values from a byte buffer at a moving position and builds or undoes XOR deltas
 * between two buffers. A read that does not fit gives zero or an empty value, and m_bError carries
 * the failure on to callers. The two buffer kinds differ in how they allocate: qenNetBuffer uses
 * realloc, qenBitDeltaBuffer 16-byte aligned blocks. Both are released with free, which lets the
 * base class move and drop the memory of either.
 */
#include "engine/network/NetBuffer.h"

#include <cstdlib>
#include <utility>

#include "engine/common/Assert.h"

// ---------------------------------------------------------------------------------------
// Storage shared by both kinds (both free with std::free)

void qenNetBufferBase::TakeFrom(qenNetBufferBase& other) {
  // Moving a buffer onto itself would otherwise free the memory it is about to take.
  if (this == &other) {
    return;
  }
  std::free(m_pData);
  m_capacity = std::exchange(other.m_capacity, 0);
  m_pData = std::exchange(other.m_pData, nullptr);
  m_size = std::exchange(other.m_size, 0);
  m_position = std::exchange(other.m_position, 0);
  // The emptied buffer is left in error until a Resize gives it memory again.
  m_bError = std::exchange(other.m_bError, true);
}

void qenNetBufferBase::FreeData() {
  std::free(m_pData);
  m_pData = nullptr;
  m_capacity = 0;
  ClipToCapacity();
  m_bError = true;
}

// ---------------------------------------------------------------------------------------
// Reads

void qenNetBufferBase::SetSize(uint64_t size) {
  m_size = size < m_capacity ? size : m_capacity;
  if (m_position > m_size) {
    m_position = m_size;
  }
}

uint8_t qenNetBufferBase::ReadByte() {
  if (!CanRead(1)) {
    return 0;
  }
  return m_pData[m_position++];
}

int16_t qenNetBufferBase::ReadShort() {
  if (!CanRead(2)) {
    return 0;
  }
  const uint8_t* p = m_pData + m_position;
  m_position += 2;
  // High byte first: 12 34 gives 0x1234, and FF FE gives -2.
  return static_cast<int16_t>((p[0] << 8) | p[1]);
}

int32_t qenNetBufferBase::ReadLong() {
  if (!CanRead(4)) {
    return 0;
  }
  const uint8_t* p = m_pData + m_position;
  m_position += 4;
  // Widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24 would not fit
  // a signed int.
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

int64_t qenNetBufferBase::ReadLongLong() {
  if (!CanRead(8)) {
    return 0;
  }
  uint64_t value = 0;
  for (int i = 0; i < 8; i++) {
    value = (value << 8) | m_pData[m_position + i];
  }
  m_position += 8;
  return static_cast<int64_t>(value);
}

// The float travels as its bit pattern in ReadLong's byte order. A failed read gives zero bits,
// which is 0.0.
float qenNetBufferBase::ReadFloat() {
  const uint32_t bits = static_cast<uint32_t>(ReadLong());
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

qenVec3 qenNetBufferBase::ReadVector() {
  qenVec3 v;
  v.x = ReadFloat();
  v.y = ReadFloat();
  v.z = ReadFloat();
  // One failed component discards the whole vector, so no half-read position gets out.
  if (m_bError) {
    return qenVec3();
  }
  return v;
}

// Seven bits per byte, lowest group first, with the high bit set while more follow. AC 02 gives
// 0x2C + (2 << 7) = 300.
uint64_t qenNetBufferBase::ReadVarint() {
  uint64_t value = 0;
  for (int i = 0; i < MAX_VARINT_BYTES; i++) {
    const uint8_t b = ReadByte();
    if (m_bError) {
      return 0;
    }
    const uint64_t group = b & 0x7F;
    // The tenth byte holds bit 63 only.
    if (i == MAX_VARINT_BYTES - 1 && group > 1) {
      break;
    }
    value |= group << (7 * i);
    if ((b & 0x80) == 0) {
      return value;
    }
  }
  // Reached when the tenth byte is too large or still announces another one.
  m_bError = true;
  return 0;
}

qenStr qenNetBufferBase::ReadString() {
  const uint64_t length = ReadVarint();
  // The length comes from the data itself, so it is checked before any text is copied.
  if (m_bError || !CanRead(length)) {
    return qenStr();
  }
  qenStr text;
  text.Concat(reinterpret_cast<const char*>(m_pData + m_position), length);
  m_position += length;
  return text;
}

bool qenNetBufferBase::ReadBytes(void* out, uint64_t n) {
  if (!CanRead(n)) {
    // The caller's memory is defined even after a failed read.
    std::memset(out, 0, n);
    return false;
  }
  if (n != 0) {
    std::memcpy(out, m_pData + m_position, n);
  }
  m_position += n;
  return true;
}

// ---------------------------------------------------------------------------------------
// qenBitDeltaBuffer

namespace {

// 1 and 16 give 16, 17 gives 32. aligned_alloc wants a size that is a multiple of the alignment.
uint64_t RoundUp16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }

}  // namespace

qenBitDeltaBuffer::qenBitDeltaBuffer(uint64_t capacity) { Resize(capacity); }

qenBitDeltaBuffer::~qenBitDeltaBuffer() { std::free(m_pData); }

qenBitDeltaBuffer::qenBitDeltaBuffer(qenBitDeltaBuffer&& other) noexcept { *this = std::move(other); }

qenBitDeltaBuffer& qenBitDeltaBuffer::operator=(qenBitDeltaBuffer&& other) noexcept {
  TakeFrom(other);
  return *this;
}

// There is no aligned realloc, so the contents move to a new block, cut short if it is smaller. On
// failure the old block stays as it was.
bool qenBitDeltaBuffer::Reallocate(uint64_t capacity) {
  const uint64_t rounded = RoundUp16(capacity);
  uint8_t* pOut = static_cast<uint8_t*>(std::aligned_alloc(16, rounded));
  QEN_ASSERT(!(!pOut && rounded != 0));
  if (pOut == nullptr) {
    return false;
  }
  if (m_pData != nullptr) {
    std::memcpy(pOut, m_pData, m_capacity < rounded ? m_capacity : rounded);
    std::free(m_pData);
  }
  m_pData = pOut;
  m_capacity = rounded;
  ClipToCapacity();
  return true;
}

void qenBitDeltaBuffer::Resize(uint64_t n) {
  if (n == 0) {
    FreeData();
    return;
  }
  const bool hadData = m_pData != nullptr;
  if (!Reallocate(n)) {
    m_bError = true;
    return;
  }
  // Only the first memory starts the buffer afresh; a later resize leaves the error flag alone and
  // keeps the contents that fit.
  if (!hadData) {
    m_size = 0;
    m_position = 0;
    m_bError = false;
  }
}

void qenBitDeltaBuffer::Copy(const qenBitDeltaBuffer& other) {
  if (this == &other) {
    return;
  }
  // Dropped first, so that Reallocate does not copy bytes that are about to be overwritten.
  std::free(m_pData);
  m_pData = nullptr;
  m_capacity = 0;
  if (other.m_pData != nullptr && !Reallocate(other.m_capacity)) {
    m_bError = true;
    return;
  }
  if (other.m_pData != nullptr) {
    std::memcpy(m_pData, other.m_pData, other.m_capacity);
  }
  m_capacity = other.m_capacity;
  m_size = other.m_size;
  m_position = other.m_position;
  m_bError = other.m_bError;
}

// Doubling keeps repeated appends cheap. With capacity 16, position 10 and n = 20, 16 leaves 6
// bytes and 32 leaves 22, so 32 is taken. The position must not exceed the capacity, or the
// subtraction wraps.
bool qenBitDeltaBuffer::MakeRoom(uint64_t n) {
  if (m_pData != nullptr && n <= m_capacity - m_position) {
    return true;
  }
  uint64_t capacity = m_capacity != 0 ? m_capacity : 16;
  while (n > capacity - m_position) {
    // Beyond this the doubling could overflow and the loop might not end.
    if (capacity > (uint64_t{1} << 62)) {
      m_bError = true;
      return false;
    }
    capacity *= 2;
  }
  if (!Reallocate(capacity)) {
    m_bError = true;
    return false;
  }
  return true;
}

namespace {

// out = a XOR b over n bytes, eight at a time.
void XorBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint64_t n) {
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t wa;
    uint64_t wb;
    // memcpy allows any alignment. Each word is loaded before it is stored, so out may be the same
    // memory as a, as in XorApply.
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    wa ^= wb;
    std::memcpy(out + i, &wa, 8);
  }
  for (; i < n; i++) {
    out[i] = a[i] ^ b[i];
  }
}

}  // namespace

// The common part is always a XOR b; the mode decides the tail. With a of 10 bytes and b of 6,
// mode 1 gives 10 with four zeros, mode 2 gives 10 with a's last four, and mode 3 and the default
// give 6.
void qenBitDeltaBuffer::XorDelta(const qenNetBufferBase& a, const uint8_t* bData, uint64_t bSize, int mode) {
  const uint64_t aSize = a.GetSize();
  const uint64_t longLen = aSize > bSize ? aSize : bSize;
  const uint64_t shortLen = aSize < bSize ? aSize : bSize;
  if (m_capacity < longLen || m_pData == nullptr) {
    uint64_t capacity = 16;
    while (capacity < longLen) {
      capacity *= 2;
    }
    if (!Reallocate(capacity)) {
      m_bError = true;
      return;
    }
  }
  XorBytes(m_pData, a.GetData(), bData, shortLen);
  uint64_t length = shortLen;
  switch (mode) {
    case 1:
      // Zeros, so no byte of the result is left over from an earlier frame.
      std::memset(m_pData + shortLen, 0, longLen - shortLen);
      length = longLen;
      break;
    case 2:
      if (aSize > bSize) {
        std::memcpy(m_pData + shortLen, a.GetData() + shortLen, aSize - shortLen);
      }
      length = aSize;
      break;
    case 3:
      if (bSize > aSize) {
        std::memcpy(m_pData + shortLen, bData + shortLen, bSize - shortLen);
      }
      length = bSize;
      break;
    default:
      break;
  }
  m_size = length;
  // The position ends behind the result, as after a write, so reading it back needs a rewind
  // first.
  m_position = length;
}

// A second XOR with the same bytes restores the first value: 5A ^ 3C = 66 and 66 ^ 3C = 5A. Bytes
// beyond the shorter length stay as they are, and so does m_size.
void qenBitDeltaBuffer::XorApply(const qenNetBufferBase& baseline) {
  const uint64_t baseSize = baseline.GetSize();
  const uint64_t longLen = m_size > baseSize ? m_size : baseSize;
  if (longLen > m_capacity || m_pData == nullptr) {
    if (!Reallocate(longLen != 0 ? longLen : 16)) {
      m_bError = true;
      return;
    }
  }
  const uint64_t shortLen = m_size < baseSize ? m_size : baseSize;
  XorBytes(m_pData, m_pData, baseline.GetData(), shortLen);
  m_bError = false;
}

// ---------------------------------------------------------------------------------------
// qenNetBuffer

qenNetBuffer::qenNetBuffer(uint64_t capacity) { Resize(capacity); }

qenNetBuffer::~qenNetBuffer() { std::free(m_pData); }

qenNetBuffer::qenNetBuffer(qenNetBuffer&& other) noexcept { *this = std::move(other); }

qenNetBuffer& qenNetBuffer::operator=(qenNetBuffer&& other) noexcept {
  TakeFrom(other);
  return *this;
}

void qenNetBuffer::Resize(uint64_t n) {
  if (n == 0) {
    FreeData();
    return;
  }
  const bool hadData = m_pData != nullptr;
  // The result is held apart because a failed realloc leaves the old block valid, and m_pData must
  // still point to it.
  uint8_t* pOut = static_cast<uint8_t*>(std::realloc(m_pData, n));
  QEN_ASSERT(!(!pOut && n != 0));
  if (pOut == nullptr) {
    m_bError = true;
    return;
  }
  m_pData = pOut;
  m_capacity = n;
  ClipToCapacity();
  if (!hadData) {
    m_size = 0;
    m_position = 0;
    m_bError = false;
  }
}

// The target is not grown to fit. When the bytes are missing here or the target is too small, both
// buffers are marked and this position does not move.
bool qenNetBuffer::ReadInto(qenNetBuffer& target, uint64_t n) {
  target.Reset();
  if (m_bError || n > BytesLeft() || n > target.m_capacity || target.m_pData == nullptr) {
    m_bError = true;
    target.m_bError = true;
    return false;
  }
  if (n != 0) {
    std::memcpy(target.m_pData, m_pData + m_position, n);
  }
  target.m_size = n;
  m_position += n;
  return true;
}
