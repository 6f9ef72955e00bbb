#pragma once
// Checked reading of the save records of objects, players and weapons. A save is outside
// input: every read first checks that its bytes are there, and the first short read
// makes every later one fail, so a reader runs to its end and asks ok() once. Counts are
// capped by the bytes left before they size anything. The older block layout is read
// the same way, one value per block of an archive.
//
// Threading: none; a reader belongs to the thread that reads the save.

#include <cstdint>
#include <cstring>

#include "engine/common/vectors/BufferStream.h"
#include "engine/common/Str.h"
#include "engine/framework/Archive.h"
#include "engine/math/Vector.h"

class qenSkarnSaveReader {
 public:
  explicit qenSkarnSaveReader(qenBufferStream& stream) : m_stream(stream) {}

  bool ok() const { return m_bOk; }
  void Fail() { m_bOk = false; }
  uint64_t Left() const { return m_bOk && m_stream.HasBytesLeft(0) ? m_stream.GetSize() - m_stream.GetOffset() : 0; }

  uint8_t U8() { return Have(1) ? m_stream.ReadByte() : 0; }
  int16_t I16() { return Have(2) ? m_stream.ReadShort() : 0; }
  uint16_t U16() { return static_cast<uint16_t>(I16()); }
  int32_t I32() { return Have(4) ? m_stream.ReadInt() : 0; }
  uint32_t U32() { return static_cast<uint32_t>(I32()); }
  float F32() { return Have(4) ? m_stream.ReadFloat() : 0.0f; }
  qenVec3 Vec3() { return Have(12) ? m_stream.ReadVec3() : qenVec3(); }
  bool Bool() { return U8() != 0; }
  // A 16-bit value kept in 4 bytes: the low two count.
  uint16_t Low16() { return static_cast<uint16_t>(U32()); }
  // An element count of at least `elementBytes` each: more than the bytes left can hold
  // is damage.
  uint32_t Count(uint32_t elementBytes) {
    const int32_t n = I32();
    if (n < 0 || (elementBytes > 0 && static_cast<uint64_t>(n) > Left() / elementBytes)) {
      m_bOk = false;
      return 0;
    }
    return static_cast<uint32_t>(n);
  }
  // Zero-terminated text; damage when the zero is missing.
  qenStr Text() {
    qenStr text;
    while (Have(1)) {
      const char c = static_cast<char>(m_stream.ReadByte());
      if (c == 0) {
        return text;
      }
      text.Concat(&c, 1);
    }
    return qenStr();
  }
  // n raw bytes.
  bool Bytes(void* out, uint64_t n) { return Have(n) && m_stream.ReadBytes(out, n); }

 private:
  bool Have(uint64_t n) {
    if (m_bOk && !m_stream.HasBytesLeft(n)) {
      m_bOk = false;
    }
    return m_bOk;
  }

  qenBufferStream& m_stream;
  bool m_bOk = true;
};

// The older layout: one value per block of an archive, taken in order.
class qenSkarnSaveBlockReader {
 public:
  explicit qenSkarnSaveBlockReader(qenArchive& archive) : m_archive(archive) {}

  bool ok() const { return m_bOk; }
  void Fail() { m_bOk = false; }
  bool HasNext() const { return m_archive.GetCurrentBlock() + 1 < m_archive.GetBlockCount(); }

  // The next block's first n bytes (little-endian); damage when it is missing or shorter.
  bool Value(void* out, int32_t n) {
    int32_t size = 0;
    const uint8_t* data = m_bOk && HasNext() ? m_archive.ReadBlock(&size) : nullptr;
    if (data == nullptr || size < n) {
      m_bOk = false;
      std::memset(out, 0, static_cast<size_t>(n));
      return false;
    }
    std::memcpy(out, data, static_cast<size_t>(n));
    return true;
  }
  int32_t I32() {
    int32_t v = 0;
    Value(&v, 4);
    return v;
  }
  uint32_t U32() { return static_cast<uint32_t>(I32()); }
  int16_t I16() {
    int16_t v = 0;
    Value(&v, 2);
    return v;
  }
  // A 16-bit field whose block may be wider: its low two bytes.
  uint16_t Low16() { return static_cast<uint16_t>(I16()); }
  uint8_t U8() {
    uint8_t v = 0;
    Value(&v, 1);
    return v;
  }
  float F32() {
    float v = 0.0f;
    Value(&v, 4);
    return v;
  }
  qenVec3 Vec3() {
    float v[3] = {};
    Value(v, 12);
    return qenVec3(v[0], v[1], v[2]);
  }
  // Zero-terminated text filling a block.
  qenStr Text() {
    int32_t size = 0;
    const uint8_t* data = m_bOk && HasNext() ? m_archive.ReadBlock(&size) : nullptr;
    const void* end = data != nullptr && size > 0 ? std::memchr(data, 0, static_cast<size_t>(size)) : nullptr;
    if (end == nullptr) {
      m_bOk = false;
      return qenStr();
    }
    return qenStr(reinterpret_cast<const char*>(data));
  }
  // The next block as a nested archive.
  bool Nested(qenArchive& out) {
    if (!m_bOk || !HasNext() || !m_archive.ReadArchive(out)) {
      m_bOk = false;
      return false;
    }
    return true;
  }
  qenArchive& Archive() { return m_archive; }

 private:
  qenArchive& m_archive;
  bool m_bOk = true;
};
