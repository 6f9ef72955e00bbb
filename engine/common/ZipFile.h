#pragma once
// The ZIP reader under the package file system: opens an archive from a file or from a
// copy of the whole file in memory, walks its central directory entry by entry and reads
// one entry at a time, stored or raw-deflated (zlib). Single-disk archives with 32-bit
// sizes and offsets only; ZIP64, encryption and other compression methods are refused.
//
// Every offset read from the archive is shifted by the bytes in front of the archive
// proper, so archives appended to other data open. Signatures and the agreement of an
// entry's local header with its central record are checked; sizes and names read from
// the archive are bounded by the archive before they are used.
//
// Threading: a reader is not thread-safe (one current position, one current entry, one
// open entry); the package file system serialises all use through its mutex.

#include <cstdint>

class qenFileHandle;

// One central-directory entry, every field widened to 32 bits, then the DOS date and
// time split up (month 0 is January).
struct qenZipEntryInfo {
  uint32_t versionMadeBy;
  uint32_t versionNeeded;
  uint32_t flags;
  uint32_t compressionMethod;
  uint32_t dosDate;  // time in the low 16 bits, date in the high 16 bits
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint32_t nameLength;
  uint32_t extraLength;
  uint32_t commentLength;
  uint32_t diskNumberStart;
  uint32_t internalAttributes;
  uint32_t externalAttributes;

  uint32_t seconds;
  uint32_t minutes;
  uint32_t hours;
  uint32_t day;
  uint32_t month;
  uint32_t year;
};

struct qenZipOpenEntry;

class qenZipReader {
 public:
  // Result codes; other negative values are zlib's inflate results.
  static constexpr int ZIP_OK = 0;
  static constexpr int ZIP_ERRNO = -1;            // a seek or read failed
  static constexpr int ZIP_END_OF_LIST = -100;    // no more entries
  static constexpr int ZIP_PARAMERROR = -102;     // no reader, current or open entry
  static constexpr int ZIP_BADZIPFILE = -103;     // signature, header or bounds mismatch
  static constexpr int ZIP_INTERNALERROR = -104;  // allocation failed

  static constexpr uint32_t CENTRAL_RECORD_SIZE = 46;
  static constexpr uint32_t LOCAL_HEADER_SIZE = 30;
  static constexpr uint32_t END_RECORD_SIZE = 22;
  static constexpr uint32_t READ_BUFFER_SIZE = 65536;
  // The end record is searched in this many bytes at the end of the archive.
  static constexpr uint32_t END_SEARCH_LENGTH = 65535;

  // The archive at path, read whole into the "static" heap when inMemory; null when it
  // is missing, unreadable or no single-disk ZIP archive.
  static qenZipReader* Open(const char* path, bool inMemory);
  // Closes the open entry, the file or the memory image, and deletes the reader.
  static void Close(qenZipReader* reader);

  // Result codes of the free-function style of the reader; each tolerates a null reader.
  static int GoToFirstEntry(qenZipReader* reader);
  static int GoToNextEntry(qenZipReader* reader);
  // Reads the central record at the current position. With a name buffer of bufferSize
  // bytes the name is copied and always terminated; a longer name is cut to
  // bufferSize - 1 bytes (info.nameLength still gives the stored length).
  static int GetEntryInfo(qenZipReader* reader, qenZipEntryInfo* info, uint32_t* localHeaderOffset,
                          char* nameBuffer, uint32_t bufferSize);
  static int OpenEntry(qenZipReader* reader);
  // Bytes delivered into buffer (at most length and the entry's remaining bytes), or a
  // negative code. A deflated entry whose stream ends early delivers what it inflated.
  static int64_t ReadEntry(qenZipReader* reader, void* buffer, uint64_t length);
  static int CloseEntry(qenZipReader* reader);

  uint32_t GetEntryCount() const { return m_dwEntryCount; }
  uint32_t GetCommentLength() const { return m_dwCommentLength; }
  uint64_t GetLeadingBytes() const { return m_qwLeadingBytes; }
  uint32_t GetCurrentEntryIndex() const { return m_dwCurrentIndex; }
  // Position of the current central record, relative to the archive.
  uint64_t GetCurrentEntryOffset() const { return m_qwCurrentPosition; }
  // Makes the record at offset (relative to the archive) the current entry, as entry
  // number index; offsets come from GetCurrentEntryOffset.
  int GoToEntryAt(uint64_t offset, uint32_t index);
  bool IsInMemory() const { return m_pFile == nullptr; }
  bool HasOpenEntry() const { return m_pOpenEntry != nullptr; }

  ~qenZipReader();
  qenZipReader(const qenZipReader&) = delete;
  qenZipReader& operator=(const qenZipReader&) = delete;

 private:
  friend struct qenZipOpenEntry;
  qenZipReader() = default;

  // Absolute positions in the file or image (leading bytes already added).
  bool Seek(uint64_t position);
  bool Read(void* buffer, uint64_t count);
  bool FindEndRecord(uint64_t& position);
  int ReadCurrent(qenZipEntryInfo* info, uint32_t* localHeaderOffset, char* nameBuffer, uint32_t bufferSize);

  qenFileHandle* m_pFile = nullptr;  // null in memory mode
  uint8_t* m_pImage = nullptr;       // a "static" heap block, registered so a purge clears it
  uint64_t m_qwImageSize = 0;
  uint64_t m_qwImagePosition = 0;
  uint64_t m_qwArchiveSize = 0;  // file or image size

  uint32_t m_dwEntryCount = 0;
  uint32_t m_dwCommentLength = 0;
  uint64_t m_qwLeadingBytes = 0;

  uint32_t m_dwCurrentIndex = 0;
  uint64_t m_qwCurrentPosition = 0;
  bool m_bCurrentValid = false;

  uint64_t m_qwEndRecordPosition = 0;
  uint32_t m_dwCentralSize = 0;
  uint32_t m_dwCentralOffset = 0;

  qenZipEntryInfo m_currentInfo{};
  uint32_t m_dwCurrentLocalOffset = 0;
  qenZipOpenEntry* m_pOpenEntry = nullptr;
};
