/*
 * Builds typed values on top of single bytes and supplies those bytes from a caller's block, a
 * growing array or a file. Multi-byte numbers go through the virtual ReadBytes and WriteBytes or
 * the single-byte calls, so a stream's own override serves the typed calls too, while strings are
 * read byte by byte. A numeric read that runs out of data gives zero and a warning, not an error
 * code, so a caller that must tell the two apart tests HasBytesLeft or uses ReadBytes directly.
 * The file streams work only after a successful Open.
 */
#include "engine/common/vectors/BufferStream.h"

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"

// The bound checks of writes keep the condition text "m_dwReadOffset >= 0 && ..." in their reports.
#pragma GCC diagnostic ignored "-Wtype-limits"

namespace {

constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 6.2831855f;

uint32_t LoadLE32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Shifts make the stored order independent of the host: 0x12345678 becomes the bytes 78 56 34 12,
// which LoadLE32 joins again.
void StoreLE32(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

// Streams read data from outside (files, saves): running out of it is reported, not asserted.
void WarnReadPastEnd(const char* method, uint64_t offset, uint64_t size) {
  qenPlatform::cApp->Warning("%s: read past the end of the data (offset %llu of %llu bytes)\n", method,
                             static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Typed values

bool qenBufferStream::ReadBytes(void* buffer, uint64_t n) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (uint64_t i = 0; i < n; i++) {
    // With 3 bytes left, a request for 4 consumes those 3, zeroes the fourth and gives false, so
    // the offset ends at the size and not where the read began.
    if (!HasBytesLeft(1)) {
      // Let the kind report the broken invariant in its own words, once.
      ReadByte();
      std::memset(out + i, 0, n - i);
      return false;
    }
    out[i] = ReadByte();
  }
  return true;
}

void qenBufferStream::WriteBytes(const void* buffer, uint64_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  for (uint64_t i = 0; i < n; i++) {
    WriteByte(in[i]);
  }
}

int16_t qenBufferStream::ReadShort() {
  uint8_t b[2];
  if (!ReadBytes(b, 2)) {
    return 0;  // a value cut off by the end of the data is no value
  }
  // The bytes are joined as an int, then narrowed to 16 unsigned bits before the sign applies: FF
  // FF gives 65535 and then -1.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

void qenBufferStream::WriteShort(int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  WriteByte(static_cast<uint8_t>(v));
  WriteByte(static_cast<uint8_t>(v >> 8));
}

int32_t qenBufferStream::ReadInt() {
  uint8_t b[4];
  if (!ReadBytes(b, 4)) {
    return 0;
  }
  return static_cast<int32_t>(LoadLE32(b));
}

void qenBufferStream::WriteInt(int32_t value) {
  uint8_t b[4];
  StoreLE32(b, static_cast<uint32_t>(value));
  WriteBytes(b, 4);
}

float qenBufferStream::ReadFloat() {
  // A value cut off by the end of the data arrives as bit pattern 0, which is 0.0f. The bits are
  // copied with memcpy because reading them through a cast pointer would break the aliasing rules.
  const uint32_t bits = static_cast<uint32_t>(ReadInt());
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void qenBufferStream::WriteFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  WriteInt(static_cast<int32_t>(bits));
}

bool qenBufferStream::ReadBool() {
  uint8_t b = 0;
  // The result can be ignored: a missing byte leaves b at zero, so the end of the data reads as
  // false.
  ReadBytes(&b, 1);
  return b != 0;
}

void qenBufferStream::WriteBool(bool value) { WriteByte(value ? 1 : 0); }

void qenBufferStream::ReadInt32Pair(int32_t& first, int32_t& second) {
  first = ReadInt();
  second = ReadInt();
}

void qenBufferStream::WriteInt32Pair(int32_t first, int32_t second) {
  WriteInt(first);
  WriteInt(second);
}

qenVec3 qenBufferStream::ReadVec3() {
  qenVec3 v;
  v.x = ReadFloat();
  v.y = ReadFloat();
  v.z = ReadFloat();
  return v;
}

// The order x, y, z is the stored layout of twelve bytes, so it can change only together with
// ReadVec3.
void qenBufferStream::WriteVec3(const qenVec3& value) {
  WriteFloat(value.x);
  WriteFloat(value.y);
  WriteFloat(value.z);
}

float qenBufferStream::ReadAngle() {
  float angle = ReadFloat();
  if (angle != angle || angle - TWO_PI_F == angle) {
    return angle;  // NaN or too large to wrap: the loops below would never end
  }
  // Wraps by whole turns: 4.0 becomes about -2.283 and 7.0 about 0.717. Both limits are left
  // alone, so -pi and pi can each be returned.
  while (angle < -PI_F) {
    angle += TWO_PI_F;
  }
  while (angle > PI_F) {
    angle -= TWO_PI_F;
  }
  return angle;
}

qenStr qenBufferStream::ReadString() {
  qenStr text;
  ReadString(text);
  return text;
}

void qenBufferStream::ReadString(qenStr& out) {
  out = "";
  // Gather in pieces so a long string does not grow one byte at a time.
  char piece[256];
  uint64_t used = 0;
  // The end is tested before each byte, so a string without its zero byte stops quietly and raises
  // no warning.
  while (!IsEndOfStream()) {
    const uint8_t c = ReadByte();
    if (c == 0) {
      break;
    }
    piece[used++] = static_cast<char>(c);
    // Flushing a full piece keeps the index inside the array. A string of 300 bytes is appended as
    // 256 and then 44; after exactly 256 the count is back at 0 and the final append is skipped.
    if (used == sizeof(piece)) {
      out.Concat(piece, used);
      used = 0;
    }
  }
  if (used > 0) {
    out.Concat(piece, used);
  }
}

void qenBufferStream::WriteString(const char* text) {
  if (text != nullptr) {
    WriteBytes(text, std::strlen(text));
  }
  WriteByte(0);
}

// ---------------------------------------------------------------------------------------
// Direct

uint8_t qenBufferStreamDirect::ReadByte() {
  if (m_dwReadOffset >= m_dwSize || m_pBuffer == nullptr) {
    WarnReadPastEnd("qenBufferStreamDirect::ReadByte", m_dwReadOffset, m_pBuffer != nullptr ? m_dwSize : 0);
    return 0;
  }
  return m_pBuffer[m_dwReadOffset++];
}

void qenBufferStreamDirect::WriteByte(uint8_t value) {
  QEN_ASSERT(m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize);
  // The size is tested first because m_dwSize - 1 would wrap for an empty block. With 4 bytes and
  // offset 6 the value lands at position 3, and the offset still moves on to 7.
  if (m_dwSize != 0 && m_pBuffer != nullptr) {
    const uint64_t position = m_dwReadOffset < m_dwSize - 1 ? m_dwReadOffset : m_dwSize - 1;
    m_pBuffer[position] = value;
  }
  m_dwReadOffset++;
}

bool qenBufferStreamDirect::ReadBytes(void* buffer, uint64_t n) {
  // The whole range is checked before the single copy; a short request takes the base path, which
  // delivers what is left and zeroes the rest.
  if (m_pBuffer == nullptr || !HasBytesLeft(n)) {
    return qenBufferStream::ReadBytes(buffer, n);  // reports the shortfall as single reads do
  }
  std::memcpy(buffer, m_pBuffer + m_dwReadOffset, static_cast<size_t>(n));
  m_dwReadOffset += n;
  return true;
}

bool qenBufferStreamDirect::WriteToFile(const char* path) {
  qenFileHandle* handle = qenPlatform::cFile->OpenFileWrite(path);
  if (handle == nullptr) {
    return false;
  }
  QEN_ASSERT(m_dwSize != 0);
  QEN_ASSERT(m_pBuffer);
  const bool result = m_pBuffer != nullptr ? handle->Write(m_pBuffer, m_dwSize) : false;
  // The handle is owned here, so it is deleted whether or not the write succeeded.
  delete handle;
  return result;
}

// ---------------------------------------------------------------------------------------
// Growable

uint8_t qenBufferStreamGrowable::ReadByte() {
  if (m_dwReadOffset >= m_dwSize || m_dwReadOffset >= m_array.Size()) {
    WarnReadPastEnd("qenBufferStreamGrowable::ReadByte", m_dwReadOffset,
                    m_dwSize < m_array.Size() ? m_dwSize : m_array.Size());
    return 0;
  }
  return m_array.begin()[m_dwReadOffset++];
}

void qenBufferStreamGrowable::WriteByte(uint8_t value) {
  // In a stream that is only written the size is 0, so m_dwSize - 1 wraps to the largest 64-bit
  // value and the position is simply the offset. With a size set, the position is held at the last
  // byte.
  const uint64_t position = m_dwReadOffset < m_dwSize - 1 ? m_dwReadOffset : m_dwSize - 1;
  // The array counts in 32 bits.
  QEN_ASSERT(position < UINT32_MAX - m_dwGrowStep);
  // Keeps the sum of position and grow step below within 32 bits; the byte is dropped and the
  // offset stays.
  if (position >= UINT32_MAX - m_dwGrowStep) {
    return;
  }
  // Writing at position 4096 of an array 4096 long extends it to 8192.
  if (position >= m_array.Length()) {
    // New bytes come zeroed, so the whole length can be stored as it stands.
    m_array.SetLength(static_cast<uint32_t>(position) + m_dwGrowStep);
  }
  m_array[static_cast<uint32_t>(position)] = value;
  m_dwReadOffset++;
}

void qenBufferStreamGrowable::WriteBytes(const void* buffer, uint64_t n) {
  // Without this, an empty write at an offset past the length would still grow the array.
  if (n == 0) {
    return;
  }
  const uint64_t end = m_dwReadOffset + n;
  // Only a stream that is written, not read, from a position inside the 32-bit range.
  if (m_dwSize != 0 || end >= UINT32_MAX - m_dwGrowStep) {
    // Each byte then passes through the clamp and range check of WriteByte.
    qenBufferStream::WriteBytes(buffer, n);
    return;
  }
  // An end of 5000 rounds up to 8192, while 4096 stays 4096. Rounding adds at most 4095, so the
  // limit checked above keeps the length within 32 bits.
  if (end > m_array.Length()) {
    // The length as single writes leave it: whole grow steps past the last byte.
    const uint64_t length = (end + m_dwGrowStep - 1) / m_dwGrowStep * m_dwGrowStep;
    // With room for 8192 and an end of 9000, the length becomes 12288 but the room 16384.
    if (length > m_array.Size()) {
      // Room doubles, so a long stream is not copied once per step.
      const uint64_t doubled = uint64_t{m_array.Size()} * 2;
      m_array.Resize(static_cast<uint32_t>(doubled > length && doubled < UINT32_MAX ? doubled : length));
    }
    m_array.SetLength(static_cast<uint32_t>(length));
  }
  // The pointer is fetched only after growing, since Resize can move the array.
  std::memcpy(m_array.Ptr() + m_dwReadOffset, buffer, static_cast<size_t>(n));
  m_dwReadOffset = end;
}

// The pointer holds only until a write grows the array, which can move the memory.
uint8_t* qenBufferStreamGrowable::GetCurrentPointer() {
  QEN_ASSERT(m_dwReadOffset < m_array.Size());
  if (m_dwReadOffset >= m_array.Size()) {
    return nullptr;
  }
  return m_array.begin() + m_dwReadOffset;
}

// ---------------------------------------------------------------------------------------
// File read

bool qenBufferStreamFileRead::Open(const char* path) {
  // The old handle goes first, so a failed Open leaves a closed stream of size 0. The offset
  // survives, so reading a second file from its start needs SetOffset(0).
  m_pHandle.Reset();
  m_dwSize = 0;
  qenFileHandle* handle = path != nullptr ? qenPlatform::cFile->OpenFileRead(path) : nullptr;
  if (handle == nullptr) {
    return false;
  }
  const int64_t length = handle->Length();
  m_pHandle = qenSharedPtr<qenFileHandle>(handle);
  // A length of zero or below counts as an empty file: Open still succeeds and the first read
  // warns.
  m_dwSize = length > 0 ? static_cast<uint64_t>(length) : 0;
  return true;
}

uint8_t qenBufferStreamFileRead::ReadByte() {
  QEN_ASSERT(m_pHandle.IsValid());
  if (m_dwReadOffset >= m_dwSize) {
    WarnReadPastEnd("qenBufferStreamFileRead::ReadByte", m_dwReadOffset, m_dwSize);
    return 0;
  }
  if (!m_pHandle.IsValid()) {
    return 0;
  }
  uint8_t value = 0;
  // Seeking before each read makes the stream's offset the one position that counts, so SetOffset
  // needs no file call.
  m_pHandle->Seek(m_dwReadOffset);
  if (!m_pHandle->Read(&value, 1)) {
    value = 0;
  }
  m_dwReadOffset++;
  return value;
}

void qenBufferStreamFileRead::WriteByte(uint8_t /*value*/) {
  QEN_ASSERT(0 && "qenBufferStreamFileRead does not support writing");
}

bool qenBufferStreamFileRead::ReadBytes(void* buffer, uint64_t n) {
  QEN_ASSERT(m_pHandle.IsValid());
  if (m_dwReadOffset >= m_dwSize) {
    WarnReadPastEnd("qenBufferStreamFileRead::ReadBytes", m_dwReadOffset, m_dwSize);
    std::memset(buffer, 0, n);
    return false;
  }
  if (!m_pHandle.IsValid()) {
    std::memset(buffer, 0, n);
    return false;
  }
  // With size 10, offset 8 and n 4, this reports offset 12 of 10, and the offset ends at 12;
  // HasBytesLeft and IsEndOfStream both allow for an offset beyond the size.
  if (!HasBytesLeft(n)) {
    WarnReadPastEnd("qenBufferStreamFileRead::ReadBytes", m_dwReadOffset + n, m_dwSize);
  }
  m_pHandle->Seek(m_dwReadOffset);
  const bool result = m_pHandle->Read(buffer, n);
  m_dwReadOffset += n;
  return result;
}

// ---------------------------------------------------------------------------------------
// File write

bool qenBufferStreamFileWrite::Open(const char* path) {
  m_pHandle.Reset();
  qenFileHandle* handle = path != nullptr ? qenPlatform::cFile->OpenFileWrite(path) : nullptr;
  if (handle == nullptr) {
    return false;
  }
  m_pHandle = qenSharedPtr<qenFileHandle>(handle);
  return true;
}

// The size stays 0 here, so a typed read such as ReadInt finds no bytes left, reaches this once
// and gives 0.
uint8_t qenBufferStreamFileWrite::ReadByte() {
  QEN_ASSERT(0 && "qenBufferStreamFileWrite does not support reading");
  return 0;
}

// Bytes go wherever the handle stands, so SetOffset has no effect on them. WriteBytes is not
// overridden, so a block costs one Write call per byte.
void qenBufferStreamFileWrite::WriteByte(uint8_t value) {
  QEN_ASSERT(m_pHandle.IsValid());
  if (m_pHandle.IsValid()) {
    m_pHandle->Write(&value, 1);
  }
}
