#pragma once
// qenBufferStream: a read/write position over a sequence of bytes. Every typed value is
// built on the one-byte virtual ReadByte and WriteByte; multi-byte values are
// little-endian, strings are zero-terminated with no length prefix.
//
// Kinds:
//   qenBufferStreamDirect    over the caller's memory block (not owned);
//   qenBufferStreamGrowable  over an owned byte array that grows in 4096-byte steps;
//   qenBufferStreamFileRead  over a file opened for reading (one seek and read per byte);
//   qenBufferStreamFileWrite over a file opened for writing, at the handle's position.
//
// Reading past the size, a missing file handle, writing to a read stream and reading
// from a write stream are broken invariants reported through QEN_ASSERT. When the check
// is continued the read gives 0 and the offset stays where it was, so a stream never
// reads or writes outside its bytes; ReadString stops at the end of the data.
//
// Threading: a stream has no lock and is used by one thread at a time.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/math/Vector.h"

class qenFileHandle;

class qenBufferStream {
 public:
  qenBufferStream() = default;
  virtual ~qenBufferStream() = default;
  qenBufferStream(const qenBufferStream&) = delete;
  qenBufferStream& operator=(const qenBufferStream&) = delete;

  virtual uint8_t ReadByte() = 0;
  virtual void WriteByte(uint8_t value) = 0;
  virtual uint64_t GetOffset() const { return m_dwReadOffset; }
  virtual uint64_t GetSize() const { return m_dwSize; }
  // No check: a later read past the size asserts.
  virtual void SetOffset(uint64_t offset) { m_dwReadOffset = offset; }
  // Start of the bytes in memory, and the memory at the offset; null for file streams.
  virtual uint8_t* GetBuffer() { return nullptr; }
  virtual uint8_t* GetCurrentPointer() { return nullptr; }
  // Writes the whole content to a file; only memory streams can.
  virtual bool WriteToFile(const char* /*path*/) { return false; }
  virtual bool IsEndOfStream() const { return m_dwReadOffset >= m_dwSize; }
  // True when at least n bytes remain before the size (an offset beyond the size has none).
  virtual bool HasBytesLeft(uint64_t n) const {
    return m_dwReadOffset <= m_dwSize && m_dwSize - m_dwReadOffset >= n;
  }
  // n bytes into buffer, byte by byte; false when they were not all there (the missing
  // ones are zero). The file stream reads them with one call.
  virtual bool ReadBytes(void* buffer, uint64_t n);
  // n bytes, as n single writes; memory streams copy them at once.
  virtual void WriteBytes(const void* buffer, uint64_t n);

  // Typed values.
  int16_t ReadShort();
  void WriteShort(int16_t value);
  int32_t ReadInt();
  void WriteInt(int32_t value);
  uint32_t ReadUInt() { return static_cast<uint32_t>(ReadInt()); }
  void WriteUInt(uint32_t value) { WriteInt(static_cast<int32_t>(value)); }
  float ReadFloat();
  void WriteFloat(float value);
  // Any non-zero byte is true; written as 0 or 1.
  bool ReadBool();
  void WriteBool(bool value);
  void ReadInt32Pair(int32_t& first, int32_t& second);
  void WriteInt32Pair(int32_t first, int32_t second);
  qenVec3 ReadVec3();
  void WriteVec3(const qenVec3& value);
  // A float wrapped into -pi..pi.
  float ReadAngle();
  // The bytes up to a zero byte (consumed, not stored), or up to the end of the data.
  qenStr ReadString();
  void ReadString(qenStr& out);
  // The text's bytes, then one zero byte; null writes the empty string.
  void WriteString(const char* text);
  void WriteString(const qenStr& text) { WriteString(text.c_str()); }

  qenBufferStream& operator>>(int& value) {
    value = ReadInt();
    return *this;
  }
  qenBufferStream& operator>>(qenStr& value) {
    ReadString(value);
    return *this;
  }

 protected:
  uint64_t m_dwReadOffset = 0;
  uint64_t m_dwSize = 0;  // readable bytes; 0 for a stream that is only written to
};

// The caller's memory block of a given size; the stream never owns it.
class qenBufferStreamDirect : public qenBufferStream {
 public:
  qenBufferStreamDirect(void* buffer, uint64_t size) : m_pBuffer(static_cast<uint8_t*>(buffer)) {
    m_dwSize = size;
  }

  uint8_t ReadByte() override;
  // A write past the size asserts and, when continued, goes into the last byte.
  void WriteByte(uint8_t value) override;
  bool ReadBytes(void* buffer, uint64_t n) override;
  uint8_t* GetBuffer() override { return m_pBuffer; }
  uint8_t* GetCurrentPointer() override { return m_pBuffer ? m_pBuffer + m_dwReadOffset : nullptr; }
  // Creates or truncates the file and writes the size bytes; false when it cannot.
  bool WriteToFile(const char* path) override;

 protected:
  uint8_t* m_pBuffer;
};

// An owned byte array, written from the start and handed to the caller afterwards. Its
// length is the bytes written rounded up to the next multiple of 4096, the rest zero.
class qenBufferStreamGrowable : public qenBufferStream {
 public:
  static constexpr uint32_t GROW_STEP = 4096;

  qenBufferStreamGrowable() : m_array(GROW_STEP) {}

  uint8_t ReadByte() override;
  void WriteByte(uint8_t value) override;
  void WriteBytes(const void* buffer, uint64_t n) override;
  uint8_t* GetBuffer() override { return m_array.Ptr(); }
  uint8_t* GetCurrentPointer() override;

  qenArray<uint8_t>& GetArray() { return m_array; }
  const qenArray<uint8_t>& GetArray() const { return m_array; }

 protected:
  qenArray<uint8_t> m_array;
  uint32_t m_dwGrowStep = GROW_STEP;
};

// A file read one byte at a time at the offset.
class qenBufferStreamFileRead : public qenBufferStream {
 public:
  qenBufferStreamFileRead() = default;

  // Opens the file with plain read sharing and takes its length as the size; the offset
  // is not changed. True when open.
  bool Open(const char* path);
  uint8_t ReadByte() override;
  void WriteByte(uint8_t value) override;
  // Seeks to the offset and reads n bytes; the offset advances by n. True when all came.
  bool ReadBytes(void* buffer, uint64_t n) override;

  bool IsOpen() const { return m_pHandle.IsValid(); }

 protected:
  qenSharedPtr<qenFileHandle> m_pHandle;
};

// A file written one byte at a time at the handle's position; the offset and size do
// not move.
class qenBufferStreamFileWrite : public qenBufferStream {
 public:
  qenBufferStreamFileWrite() = default;

  // Creates or truncates the file. True when open.
  bool Open(const char* path);
  uint8_t ReadByte() override;
  void WriteByte(uint8_t value) override;

  bool IsOpen() const { return m_pHandle.IsValid(); }

 protected:
  qenSharedPtr<qenFileHandle> m_pHandle;
};
