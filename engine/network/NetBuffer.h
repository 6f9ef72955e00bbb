#pragma once
// The network byte buffer: every byte that the session layer, the demo recorder and the
// world snapshot put on the wire or on disk goes through it. Multi-byte values are
// big-endian (unlike qenBufferStream), floats travel as their bit patterns, lengths are
// variable-length integers (7 bits a byte, lowest group first).
//
// A failed read or write does not report per call: it raises a sticky error flag that
// the owner tests once after a whole message. Once it is set every read gives 0 or an
// empty text until Reset; WriteVector, WriteVarint, WriteString and WriteFloat refuse.
//
// qenNetBufferBase holds the shared record (capacity, data, size, position, error) and
// every read. Two kinds derive from it with their own writers:
//   qenBitDeltaBuffer  16-byte-aligned data; a write that does not fit doubles the
//                      capacity (snapshots, delta frames, the script type qBitDelta);
//   qenNetBuffer       ordinary heap data of fixed capacity; a write that does not fit
//                      sets error, returns false and writes nothing (messages).
//
// Threading: a buffer has no lock and belongs to one thread at a time.

#include <cstdint>
#include <cstring>

#include "engine/common/Str.h"
#include "engine/math/Vector.h"

class qenNetBufferBase {
 public:
  // The longest variable-length integer: ten bytes carry 64 bits.
  static constexpr int MAX_VARINT_BYTES = 10;

  qenNetBufferBase() = default;
  qenNetBufferBase(const qenNetBufferBase&) = delete;
  qenNetBufferBase& operator=(const qenNetBufferBase&) = delete;

  uint64_t GetCapacity() const { return m_capacity; }
  uint8_t* GetData() { return m_pData; }
  const uint8_t* GetData() const { return m_pData; }
  uint64_t GetSize() const { return m_size; }
  uint64_t GetPosition() const { return m_position; }
  bool HasError() const { return m_bError; }
  // Bytes left to read before the size.
  uint64_t BytesLeft() const { return m_position < m_size ? m_size - m_position : 0; }

  // Size and position 0, error cleared; the allocation stays.
  void Reset() {
    m_size = 0;
    m_position = 0;
    m_bError = false;
  }
  // Clipped to the size.
  void SetPosition(uint64_t position) { m_position = position < m_size ? position : m_size; }
  // Clipped to the capacity; the position follows when it would lie beyond.
  void SetSize(uint64_t size);
  void SetError() { m_bError = true; }
  // When the datagram these bytes came in reached this machine, on the microsecond clock
  // (Timer_Microseconds; 0: not known, as it is read): a frame may read its datagrams long
  // after they came. The reader of a message takes it with the message.
  int64_t GetArrival() const { return m_arrival; }
  void SetArrival(int64_t arrival) { m_arrival = arrival; }

  // Reads at the position; past the size (or with error set) they set error and give 0.
  uint8_t ReadByte();
  int16_t ReadShort();
  uint16_t ReadUShort() { return static_cast<uint16_t>(ReadShort()); }
  int32_t ReadLong();
  uint32_t ReadULong() { return static_cast<uint32_t>(ReadLong()); }
  int64_t ReadLongLong();
  float ReadFloat();
  qenVec3 ReadVector();
  // A variable-length integer of up to 64 bits. A byte missing in the middle, more than
  // ten bytes, or bits beyond 64 set error and give 0.
  uint64_t ReadVarint();
  // A length, then that many bytes. Past the size: error, empty text, position unmoved
  // by the text's bytes.
  qenStr ReadString();
  // n bytes into out; past the size: error, out zero-filled, position unmoved.
  bool ReadBytes(void* out, uint64_t n);

 protected:
  ~qenNetBufferBase() = default;
  // True when n bytes can be read; otherwise raises error.
  bool CanRead(uint64_t n) {
    if (m_bError || n > BytesLeft()) {
      m_bError = true;
      return false;
    }
    return true;
  }
  // Moves other's data and record here (freeing ours); other is left empty, in error.
  void TakeFrom(qenNetBufferBase& other);
  // Frees the data; the buffer is left empty and in error.
  void FreeData();
  // After a reallocation: size and position never exceed the capacity.
  void ClipToCapacity() {
    if (m_size > m_capacity) {
      m_size = m_capacity;
    }
    if (m_position > m_capacity) {
      m_position = m_capacity;
    }
  }

  uint64_t m_capacity = 0;
  uint8_t* m_pData = nullptr;
  uint64_t m_size = 0;
  uint64_t m_position = 0;
  bool m_bError = false;
  int64_t m_arrival = 0;
};

// The writers both kinds share; Derived::MakeRoom(n) answers whether n more bytes fit at
// the position (growing, or raising error).
template <class Derived>
class qenNetBufferWriter : public qenNetBufferBase {
 public:
  bool WriteByte(uint8_t value) { return Put(&value, 1); }
  bool WriteShort(int16_t value) { return WriteUShort(static_cast<uint16_t>(value)); }
  bool WriteUShort(uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Put(b, 2);
  }
  bool WriteLong(int32_t value) { return WriteULong(static_cast<uint32_t>(value)); }
  bool WriteULong(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Put(b, 4);
  }
  bool WriteLongLong(int64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; i++) {
      b[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (56 - 8 * i));
    }
    return Put(b, 8);
  }
  // Refused while error is set.
  bool WriteFloat(float value) {
    if (m_bError) {
      return false;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return WriteULong(bits);
  }
  // Three floats; refused (nothing written) while error is set or when all 12 bytes do
  // not fit.
  bool WriteVector(const qenVec3& v) {
    if (m_bError || !Self().MakeRoom(12)) {
      return false;
    }
    return WriteFloat(v.x) && WriteFloat(v.y) && WriteFloat(v.z);
  }
  bool WriteZeros(uint64_t n) {
    if (!Self().MakeRoom(n)) {
      return false;
    }
    std::memset(m_pData + m_position, 0, n);
    Advance(n);
    return true;
  }
  bool WriteBytes(const void* bytes, uint64_t n) { return Put(bytes, n); }
  // Refused unless error is clear and every byte of the encoding fits.
  bool WriteVarint(uint64_t value) {
    uint8_t b[MAX_VARINT_BYTES];
    int count = 0;
    while (value > 127) {
      b[count++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    b[count++] = static_cast<uint8_t>(value);
    if (m_bError) {
      return false;
    }
    return Put(b, count);
  }
  // The byte count as a variable-length integer, then the bytes; refused unless error is
  // clear and the whole encoding fits.
  bool WriteString(const char* text, uint64_t length) {
    uint64_t lengthBytes = 1;
    for (uint64_t v = length; v > 127; v >>= 7) {
      lengthBytes++;
    }
    if (m_bError || !Self().MakeRoom(lengthBytes + length)) {
      return false;
    }
    return WriteVarint(length) && Put(text, length);
  }
  bool WriteString(const qenStr& text) { return WriteString(text.c_str(), text.Length()); }

 protected:
  ~qenNetBufferWriter() = default;

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
  void Advance(uint64_t n) {
    m_position += n;
    if (m_position > m_size) {
      m_size = m_position;
    }
  }
  bool Put(const void* bytes, uint64_t n) {
    if (!Self().MakeRoom(n)) {
      return false;
    }
    if (n != 0) {
      std::memcpy(m_pData + m_position, bytes, n);
    }
    Advance(n);
    return true;
  }
};

// Growing buffer: data in 16-byte-aligned blocks whose sizes are multiples of 16.
class qenBitDeltaBuffer final : public qenNetBufferWriter<qenBitDeltaBuffer> {
 public:
  // The capacity of every delta and frame buffer of the network layer.
  static constexpr uint64_t DEFAULT_CAPACITY = 1024;

  explicit qenBitDeltaBuffer(uint64_t capacity = DEFAULT_CAPACITY);
  ~qenBitDeltaBuffer();
  qenBitDeltaBuffer(qenBitDeltaBuffer&& other) noexcept;
  qenBitDeltaBuffer& operator=(qenBitDeltaBuffer&& other) noexcept;

  // Capacity n (rounded up to 16). n = 0 frees the data and sets error. A buffer without
  // data gets a new block with size and position 0, error cleared.
  void Resize(uint64_t n);
  // An exact copy of other: same capacity, every byte of it, size, position and error.
  void Copy(const qenBitDeltaBuffer& other);

  // This buffer becomes a XOR b, b being bSize bytes at bData. Over the shorter length
  // the bytes are XORed; the tail and the resulting size by mode:
  //   0: no tail, the shorter length;  1: zeros, the longer length;
  //   2: a's tail when a is longer, a's size;  3: b's tail when b is longer, bSize.
  // Size and position both become the result's length.
  void XorDelta(const qenNetBufferBase& a, const uint8_t* bData, uint64_t bSize, int mode);
  // Turns a received delta held here back into the frame it encodes by XORing it with
  // the baseline; the size stays, error is cleared. The caller then reads from 0.
  void XorApply(const qenNetBufferBase& baseline);

  // Doubles the capacity until n more bytes fit; false only when no memory can be had.
  bool MakeRoom(uint64_t n);

 private:
  bool Reallocate(uint64_t capacity);
};

// Fixed capacity buffer on the ordinary heap.
class qenNetBuffer final : public qenNetBufferWriter<qenNetBuffer> {
 public:
  // Every outgoing message, and the one incoming datagram.
  static constexpr uint64_t MESSAGE_CAPACITY = 1196;
  static constexpr uint64_t DATAGRAM_CAPACITY = 1200;

  explicit qenNetBuffer(uint64_t capacity = MESSAGE_CAPACITY);
  ~qenNetBuffer();
  qenNetBuffer(qenNetBuffer&& other) noexcept;
  qenNetBuffer& operator=(qenNetBuffer&& other) noexcept;

  // Capacity exactly n. n = 0 frees the data and sets error; a buffer without data gets
  // a new block with size and position 0, error cleared.
  void Resize(uint64_t n);
  // Resets target, then copies n bytes from the position into it and advances. When n
  // runs past this buffer's size or beyond the target's capacity, both buffers get
  // error, nothing is copied and the result is false.
  bool ReadInto(qenNetBuffer& target, uint64_t n);

  // True when n more bytes fit before the capacity; otherwise raises error.
  bool MakeRoom(uint64_t n) {
    if (m_pData == nullptr || n > m_capacity - m_position) {
      m_bError = true;
      return false;
    }
    return true;
  }
};
