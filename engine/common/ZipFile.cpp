/*
 * Reads ZIP archives from an open file or from a whole image in memory, with one cursor over the
 * central directory and at most one open entry. Open finds the end record and from it the
 * directory; GoToFirstEntry, GoToNextEntry or GoToEntryAt make an entry current, OpenEntry checks
 * its local header, and ReadEntry copies or inflates its data until CloseEntry. These calls share
 * one read position, so nothing that moves the cursor or rereads entry information may come
 * between two ReadEntry calls on one entry. Directory offsets are kept as recorded, and
 * m_qwLeadingBytes is added when seeking.
 */
#include "engine/common/ZipFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"

namespace {

// Signatures are compared as Get32 assembles them: 0x02014b50 stands in the archive as the bytes
// 50 4B 01 02.
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr uint32_t FLAG_ENCRYPTED = 0x1;
// With this bit set the sizes and CRC follow the data, so OpenEntry skips comparing the local
// header's copies and relies on the central record.
constexpr uint32_t FLAG_DATA_DESCRIPTOR = 0x8;
constexpr uint32_t METHOD_STORED = 0;
constexpr uint32_t METHOD_DEFLATED = 8;
// Deflate cannot expand data by more than this factor; a larger uncompressed size is a
// damaged or hostile record and must not size an allocation.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;

// Assembling byte by byte keeps the result independent of host byte order and alignment: the bytes
// 34 12 give 0x1234.
uint32_t Get16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

}  // namespace

// Decoding state carried from one ReadEntry call to the next. It copies what it needs from the
// entry information, so moving the cursor does not change its counters.
struct qenZipOpenEntry {
  uint8_t* buffer = nullptr;
  z_stream stream{};
  // Set only when inflateInit2 succeeded; it decides whether inflateEnd may run and whether
  // ReadEntry may inflate.
  bool streamInitialised = false;
  bool firstRefill = true;
  uint64_t compressedPosition = 0;  // relative to the archive
  uint64_t compressedLeft = 0;
  uint64_t uncompressedLeft = 0;
  uint32_t method = 0;

  ~qenZipOpenEntry() {
    if (streamInitialised) {
      inflateEnd(&stream);
    }
    delete[] buffer;
  }
};

// An entry still open is released with its reader. The image is tested first because a purge may
// already have cleared the pointer.
qenZipReader::~qenZipReader() {
  delete m_pOpenEntry;
  delete m_pFile;
  if (m_pImage != nullptr) {
    QEN_FREE(m_pImage);
  }
}

// For an image, a position equal to the size is accepted, and a later read of one or more bytes
// from there fails.
bool qenZipReader::Seek(uint64_t position) {
  if (m_pFile != nullptr) {
    return m_pFile->Seek(position);
  }
  if (m_pImage == nullptr || position > m_qwImageSize) {
    return false;
  }
  m_qwImagePosition = position;
  return true;
}

bool qenZipReader::Read(void* buffer, uint64_t count) {
  if (m_pFile != nullptr) {
    return m_pFile->Read(buffer, count);
  }
  // Comparing count with the bytes remaining, after checking the position, avoids the wrap that
  // position + count could produce. An image read is all or nothing and leaves the position alone
  // on failure.
  if (m_pImage == nullptr || m_qwImagePosition > m_qwImageSize || m_qwImageSize - m_qwImagePosition < count) {
    return false;
  }
  memcpy(buffer, m_pImage + m_qwImagePosition, count);
  m_qwImagePosition += count;
  return true;
}

// Scans backwards from the end of the archive, so the last signature within the search length
// wins. An archive of four bytes or fewer never enters the loop.
bool qenZipReader::FindEndRecord(uint64_t& position) {
  const uint64_t size = m_qwArchiveSize;
  const uint64_t covered = std::min<uint64_t>(size, END_SEARCH_LENGTH);
  // The 4 extra bytes make neighbouring windows overlap, so a signature across a boundary is still
  // found: the first window starts 1028 bytes before the end, and the second covers 2052 to 1024
  // bytes before it.
  constexpr uint64_t WINDOW = 1024 + 4;
  uint8_t window[WINDOW];
  uint64_t back = 4;
  while (back < covered) {
    back = std::min(covered, back + 1024);
    const uint64_t length = std::min(back, WINDOW);
    const uint64_t start = size - back;
    if (!Seek(start) || !Read(window, length)) {
      return false;
    }
    for (uint64_t i = length - 4 + 1; i-- > 0;) {
      if (window[i] == 'P' && window[i + 1] == 'K' && window[i + 2] == 5 && window[i + 3] == 6) {
        position = start + i;
        // Position 0 counts as failure, so an archive consisting of nothing but an end record is
        // refused.
        return position != 0;
      }
    }
  }
  return false;
}

qenZipReader* qenZipReader::Open(const char* path, bool inMemory) {
  if (path == nullptr) {
    return nullptr;
  }
  std::unique_ptr<qenFileHandle> file(qenPlatform::cFile->OpenFileRead(path));
  if (!file) {
    return nullptr;
  }
  const int64_t length = file->Length();
  if (length <= 0) {
    return nullptr;
  }
  // From here the reader owns whatever has been acquired, so each early return releases the file
  // or image through its destructor.
  std::unique_ptr<qenZipReader> reader(new qenZipReader());
  reader->m_qwArchiveSize = static_cast<uint64_t>(length);
  if (inMemory) {
    reader->m_pImage =
        static_cast<uint8_t*>(QEN_MALLOC(static_cast<uint64_t>(length), qenMemory::StaticHeap()));
    // A purge of the static heap clears the image; reads then fail instead of touching freed memory.
    QEN_SETUSER(&reader->m_pImage);
    reader->m_qwImageSize = static_cast<uint64_t>(length);
    if (!file->Seek(0) || !file->Read(reader->m_pImage, reader->m_qwImageSize)) {
      return nullptr;
    }
    file.reset();
  } else {
    // Ownership passes to the reader, which keeps the file open until it is destroyed.
    reader->m_pFile = file.release();
  }

  uint64_t endPosition = 0;
  if (!reader->FindEndRecord(endPosition)) {
    return nullptr;
  }
  // The signature is already matched and skipped, so offsets here are 4 less than in the full end
  // record.
  uint8_t record[END_RECORD_SIZE - 4];
  if (!reader->Seek(endPosition + 4) || !reader->Read(record, sizeof(record))) {
    return nullptr;
  }
  const uint32_t thisDisk = Get16(record + 0);
  const uint32_t centralDisk = Get16(record + 2);
  const uint32_t entriesOnDisk = Get16(record + 4);
  const uint32_t totalEntries = Get16(record + 6);
  const uint32_t centralSize = Get32(record + 8);
  const uint32_t centralOffset = Get32(record + 12);
  const uint32_t commentLength = Get16(record + 16);
  // Archives split over several disks are refused, because all offsets are applied to this one
  // file.
  if (entriesOnDisk != totalEntries || thisDisk != 0 || centralDisk != 0) {
    return nullptr;
  }
  // Widened to 64 bits before adding, since two 32-bit fields could wrap and pass the check below.
  const uint64_t centralEnd = static_cast<uint64_t>(centralOffset) + centralSize;
  if (endPosition < centralEnd) {
    return nullptr;
  }
  // Data in front of the archive shifts every recorded offset. With the end record at 1500, a
  // directory offset of 1000 and a size of 300, centralEnd is 1300 and 200 leading bytes are added
  // to later seeks.
  reader->m_qwLeadingBytes = endPosition - centralEnd;
  reader->m_dwEntryCount = totalEntries;
  reader->m_dwCommentLength = commentLength;
  reader->m_qwEndRecordPosition = endPosition;
  reader->m_dwCentralSize = centralSize;
  reader->m_dwCentralOffset = centralOffset;
  return reader.release();
}

void qenZipReader::Close(qenZipReader* reader) { delete reader; }

// Parses the central record at the cursor. The member copies and the info and offset outputs
// change only after every check has passed; the caller decides whether the cursor counts as valid.
int qenZipReader::ReadCurrent(qenZipEntryInfo* info, uint32_t* localHeaderOffset, char* nameBuffer,
                              uint32_t bufferSize) {
  uint8_t record[CENTRAL_RECORD_SIZE];
  if (!Seek(m_qwCurrentPosition + m_qwLeadingBytes) || !Read(record, sizeof(record))) {
    return ZIP_ERRNO;
  }
  if (Get32(record) != CENTRAL_SIGNATURE) {
    return ZIP_BADZIPFILE;
  }
  qenZipEntryInfo entry{};
  entry.versionMadeBy = Get16(record + 4);
  entry.versionNeeded = Get16(record + 6);
  entry.flags = Get16(record + 8);
  entry.compressionMethod = Get16(record + 10);
  entry.dosDate = Get32(record + 12);
  entry.crc = Get32(record + 16);
  entry.compressedSize = Get32(record + 20);
  entry.uncompressedSize = Get32(record + 24);
  entry.nameLength = Get16(record + 28);
  entry.extraLength = Get16(record + 30);
  entry.commentLength = Get16(record + 32);
  entry.diskNumberStart = Get16(record + 34);
  entry.internalAttributes = Get16(record + 36);
  entry.externalAttributes = Get32(record + 38);
  const uint32_t localOffset = Get32(record + 42);
  // The low 16 bits hold the time in two-second steps: 0x6DAF gives 15 * 2 = 30 seconds, 45
  // minutes and 13 hours. The month becomes zero-based, so a stored 3 gives 2.
  entry.seconds = (entry.dosDate & 0x1f) * 2;
  entry.minutes = (entry.dosDate >> 5) & 0x3f;
  entry.hours = (entry.dosDate >> 11) & 0x1f;
  entry.day = (entry.dosDate >> 16) & 0x1f;
  entry.month = ((entry.dosDate >> 21) & 0xf) - 1;
  entry.year = (entry.dosDate >> 25) + 1980;

  // The record with its name, extra field and comment must lie inside the central directory.
  const uint64_t recordEnd =
      m_qwCurrentPosition + CENTRAL_RECORD_SIZE + entry.nameLength + entry.extraLength + entry.commentLength;
  if (recordEnd > static_cast<uint64_t>(m_dwCentralOffset) + m_dwCentralSize) {
    return ZIP_BADZIPFILE;
  }
  if (nameBuffer != nullptr && bufferSize > 0) {
    // The name follows the fixed record directly, so no seek is needed. It is cut to leave room
    // for the terminator: a 9-byte name and a buffer of 5 give 4 characters and a 0.
    const uint32_t count = std::min(entry.nameLength, bufferSize - 1);
    if (count > 0 && !Read(nameBuffer, count)) {
      nameBuffer[0] = 0;
      return ZIP_ERRNO;
    }
    nameBuffer[count] = 0;
  }
  m_currentInfo = entry;
  m_dwCurrentLocalOffset = localOffset;
  if (info != nullptr) {
    *info = entry;
  }
  if (localHeaderOffset != nullptr) {
    *localHeaderOffset = localOffset;
  }
  return ZIP_OK;
}

// The entry count is not consulted; a directory of size zero makes ReadCurrent return an error
// code, not ZIP_END_OF_LIST.
int qenZipReader::GoToFirstEntry(qenZipReader* reader) {
  if (reader == nullptr) {
    return ZIP_PARAMERROR;
  }
  reader->m_qwCurrentPosition = reader->m_dwCentralOffset;
  reader->m_dwCurrentIndex = 0;
  const int result = reader->ReadCurrent(nullptr, nullptr, nullptr, 0);
  reader->m_bCurrentValid = result == ZIP_OK;
  return result;
}

int qenZipReader::GoToNextEntry(qenZipReader* reader) {
  if (reader == nullptr) {
    return ZIP_PARAMERROR;
  }
  // With 3 entries, index 2 is the last. Reaching the end leaves that entry current, while a
  // failed step clears the valid flag, so further calls report the end until the cursor is placed
  // again.
  if (!reader->m_bCurrentValid || reader->m_dwCurrentIndex + 1 >= reader->m_dwEntryCount) {
    return ZIP_END_OF_LIST;
  }
  const qenZipEntryInfo& info = reader->m_currentInfo;
  // The step uses the current record's own lengths, so it must happen before ReadCurrent
  // overwrites m_currentInfo, to which info refers.
  reader->m_qwCurrentPosition +=
      CENTRAL_RECORD_SIZE + static_cast<uint64_t>(info.nameLength) + info.extraLength + info.commentLength;
  ++reader->m_dwCurrentIndex;
  const int result = reader->ReadCurrent(nullptr, nullptr, nullptr, 0);
  reader->m_bCurrentValid = result == ZIP_OK;
  return result;
}

// Jumps straight to a central record. The offset excludes the leading bytes, and index must belong
// to that record because GoToNextEntry counts on from it.
int qenZipReader::GoToEntryAt(uint64_t offset, uint32_t index) {
  m_qwCurrentPosition = offset;
  m_dwCurrentIndex = index;
  const int result = ReadCurrent(nullptr, nullptr, nullptr, 0);
  m_bCurrentValid = result == ZIP_OK;
  return result;
}

int qenZipReader::GetEntryInfo(qenZipReader* reader, qenZipEntryInfo* info, uint32_t* localHeaderOffset,
                               char* nameBuffer, uint32_t bufferSize) {
  if (reader == nullptr) {
    return ZIP_PARAMERROR;
  }
  return reader->ReadCurrent(info, localHeaderOffset, nameBuffer, bufferSize);
}

int qenZipReader::OpenEntry(qenZipReader* reader) {
  if (reader == nullptr || !reader->m_bCurrentValid) {
    return ZIP_PARAMERROR;
  }
  // The earlier entry is closed even if opening the new one fails further down.
  if (reader->m_pOpenEntry != nullptr) {
    CloseEntry(reader);
  }
  const qenZipEntryInfo& info = reader->m_currentInfo;
  uint8_t header[LOCAL_HEADER_SIZE];
  if (!reader->Seek(static_cast<uint64_t>(reader->m_dwCurrentLocalOffset) + reader->m_qwLeadingBytes) ||
      !reader->Read(header, sizeof(header))) {
    return ZIP_BADZIPFILE;
  }
  const uint32_t localFlags = Get16(header + 6);
  const uint32_t localMethod = Get16(header + 8);
  const bool sizesInDescriptor = (localFlags & FLAG_DATA_DESCRIPTOR) != 0;
  // The local header must agree with the central record in method and name length, and in CRC and
  // sizes unless these follow the data.
  if (Get32(header) != LOCAL_SIGNATURE || localMethod != info.compressionMethod ||
      (localMethod != METHOD_STORED && localMethod != METHOD_DEFLATED) ||
      (!sizesInDescriptor && (Get32(header + 14) != info.crc || Get32(header + 18) != info.compressedSize ||
                              Get32(header + 22) != info.uncompressedSize)) ||
      Get16(header + 26) != info.nameLength) {
    return ZIP_BADZIPFILE;
  }
  // Encrypted data would read as garbage; such entries are refused.
  if ((info.flags & FLAG_ENCRYPTED) != 0 || (localFlags & FLAG_ENCRYPTED) != 0) {
    return ZIP_BADZIPFILE;
  }
  // The data must lie in front of the central directory, and the uncompressed size must
  // be one the compressed data can produce.
  const uint64_t dataOffset = static_cast<uint64_t>(reader->m_dwCurrentLocalOffset) + LOCAL_HEADER_SIZE +
                              info.nameLength + Get16(header + 28);
  // Both sides exclude the leading bytes. For deflate, 10 compressed bytes allow at most 10 * 1032
  // + 1024 = 11344 uncompressed bytes.
  if (dataOffset + info.compressedSize > reader->m_dwCentralOffset ||
      (localMethod == METHOD_STORED && info.compressedSize != info.uncompressedSize) ||
      (localMethod == METHOD_DEFLATED &&
       info.uncompressedSize > static_cast<uint64_t>(info.compressedSize) * MAX_DEFLATE_RATIO + 1024)) {
    return ZIP_BADZIPFILE;
  }

  qenZipOpenEntry* entry = new (std::nothrow) qenZipOpenEntry();
  if (entry == nullptr) {
    return ZIP_INTERNALERROR;
  }
  entry->buffer = new (std::nothrow) uint8_t[READ_BUFFER_SIZE];
  if (entry->buffer == nullptr) {
    delete entry;
    return ZIP_INTERNALERROR;
  }
  entry->method = localMethod;
  if (localMethod == METHOD_DEFLATED) {
    // Negative window bits select raw deflate, as ZIP entries carry no zlib header. A failed
    // initialisation is not reported here but by ReadEntry, as Z_STREAM_ERROR.
    entry->streamInitialised = inflateInit2(&entry->stream, -MAX_WBITS) == Z_OK;
  }
  entry->compressedPosition = dataOffset;
  entry->compressedLeft = info.compressedSize;
  entry->uncompressedLeft = info.uncompressedSize;
  reader->m_pOpenEntry = entry;
  return ZIP_OK;
}

// Returns the bytes delivered, 0 once the entry is exhausted, or an error code. An error drops the
// count of bytes already placed in the buffer during the same call.
int64_t qenZipReader::ReadEntry(qenZipReader* reader, void* buffer, uint64_t length) {
  if (reader == nullptr || reader->m_pOpenEntry == nullptr) {
    return ZIP_PARAMERROR;
  }
  qenZipOpenEntry& entry = *reader->m_pOpenEntry;
  if (entry.buffer == nullptr) {
    return ZIP_END_OF_LIST;
  }
  if (length == 0) {
    return 0;
  }
  if (entry.method == METHOD_DEFLATED && !entry.streamInitialised) {
    return Z_STREAM_ERROR;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Never delivers more than the recorded size: a request for 100 bytes with 10 left is cut to 10.
  uint64_t room = std::min(length, entry.uncompressedLeft);
  int64_t delivered = 0;
  z_stream& stream = entry.stream;
  while (room > 0) {
    // Stored bytes go straight to the caller, without a stop in the read buffer.
    if (entry.method != METHOD_DEFLATED && stream.avail_in == 0 && entry.compressedLeft > 0) {
      const uint64_t count = std::min(room, entry.compressedLeft);
      if (entry.firstRefill) {
        if (!reader->Seek(entry.compressedPosition + reader->m_qwLeadingBytes)) {
          return ZIP_ERRNO;
        }
        entry.firstRefill = false;
      }
      if (!reader->Read(out, count)) {
        return ZIP_ERRNO;
      }
      entry.compressedPosition += count;
      entry.compressedLeft -= count;
      out += count;
      room -= count;
      entry.uncompressedLeft -= count;
      delivered += static_cast<int64_t>(count);
      continue;
    }
    if (stream.avail_in == 0 && entry.compressedLeft > 0) {
      const uint64_t count = std::min<uint64_t>(READ_BUFFER_SIZE, entry.compressedLeft);
      // Only the first refill seeks; later ones continue where the previous read stopped, which is
      // why the shared position must stay untouched between calls.
      if (entry.firstRefill) {
        if (!reader->Seek(entry.compressedPosition + reader->m_qwLeadingBytes)) {
          return ZIP_ERRNO;
        }
        entry.firstRefill = false;
      }
      if (!reader->Read(entry.buffer, count)) {
        return ZIP_ERRNO;
      }
      entry.compressedPosition += count;
      entry.compressedLeft -= count;
      stream.next_in = entry.buffer;
      stream.avail_in = static_cast<uInt>(count);
    }
    // Input used up: a stream that ends early delivers what it produced so far.
    if (stream.avail_in == 0) {
      break;
    }
    if (entry.method == METHOD_DEFLATED) {
      // avail_out is narrower than a 64-bit length, so large requests are inflated in bounded
      // chunks by repeating the loop.
      const uInt chunk = static_cast<uInt>(std::min<uint64_t>(room, 0x40000000));
      stream.next_out = out;
      stream.avail_out = chunk;
      const int result = inflate(&stream, Z_SYNC_FLUSH);
      // inflate lowers avail_out by what it wrote: a chunk of 4096 with 96 left over means 4000
      // bytes produced.
      const uint64_t produced = chunk - stream.avail_out;
      out += produced;
      room -= produced;
      entry.uncompressedLeft -= produced;
      delivered += static_cast<int64_t>(produced);
      if (result == Z_STREAM_END) {
        return delivered;
      }
      if (result != Z_OK) {
        return result;
      }
    } else {
      const uint64_t count = std::min<uint64_t>(room, stream.avail_in);
      memcpy(out, stream.next_in, count);
      stream.next_in += count;
      stream.avail_in -= static_cast<uInt>(count);
      out += count;
      room -= count;
      entry.uncompressedLeft -= count;
      delivered += static_cast<int64_t>(count);
    }
  }
  return delivered;
}

// Leaves the cursor alone, so the same entry can be opened again from its start. Closing with no
// open entry gives ZIP_PARAMERROR.
int qenZipReader::CloseEntry(qenZipReader* reader) {
  if (reader == nullptr || reader->m_pOpenEntry == nullptr) {
    return ZIP_PARAMERROR;
  }
  delete reader->m_pOpenEntry;
  reader->m_pOpenEntry = nullptr;
  return ZIP_OK;
}
