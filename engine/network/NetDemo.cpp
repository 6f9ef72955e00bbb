/*
 * Writes and reads demo records through the engine's file service. RecordNewDemo or OpenDemo has
 * to succeed first; WriteRecord then appends to the write handle, and ReadRecord walks the read
 * handle, counting its offset against the size taken at opening. Recording and playback have their
 * own handles and flags but share the scratch buffer: WriteRecord compresses into it and
 * ReadRecord inflates into it, so a write can replace the bytes a compressed read gave out. Each
 * record is compressed on its own and depends on none before it.
 */
#include "engine/network/NetDemo.h"

#include <zlib.h>

#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"

qenCvar cvarDemCompress("dem_compress", "1", "Compress demo commands", CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarDemRecord("dem_record", "0", "Record demos", CVF_BOOL | CVF_ARCHIVE);

namespace {

constexpr const char* kDemoFolder = "demos";
constexpr const char* kDemoExtension = ".qdem";
constexpr const char* kTempDemo = "TempDemo";

// Present from start-up, like every statistics group of the engine.
[[maybe_unused]] const bool s_bStatsTouched = (qenNetDemo::ByteCount(), qenNetDemo::FrameCount(), true);

}  // namespace

qenStatGroup* qenNetDemo::StatGroup() {
  // Built on the first call, so the group exists before either counter that registers with it,
  // whatever the start-up order.
  static qenStatGroup s_group("Network Demo Status", "demo");
  return &s_group;
}

qenStatMemoryCounter& qenNetDemo::ByteCount() {
  static qenStatMemoryCounter s_stat("Byte Count", StatGroup());
  return s_stat;
}

qenStatSimpleCounter& qenNetDemo::FrameCount() {
  static qenStatSimpleCounter s_stat("Frame Count", StatGroup());
  return s_stat;
}

qenNetDemo::qenNetDemo() = default;

qenNetDemo::~qenNetDemo() = default;

void qenNetDemo::ResetStats() {
  ByteCount().Set(0);
  FrameCount().Set(0);
}

qenStr qenNetDemo::GetDemoFolder() {
  return qenPlatform::UserFolderPath(kDemoFolder);
}

bool qenNetDemo::CheckName(const char* name, const char* method) {
  // A plain text test, stricter than resolving the path: "a..b" is refused too, and ':' keeps out
  // drive prefixes.
  const bool bad = name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
                   std::strchr(name, '\\') != nullptr || std::strstr(name, "..") != nullptr ||
                   std::strchr(name, ':') != nullptr;
  if (bad) {
    qenPlatform::cApp->Warning("qenNetDemo::%s: bad demo name %s\n", method, name != nullptr ? name : "");
  }
  return !bad;
}

void qenNetDemo::StopRecording() {
  m_pWrite.reset();
  m_bRecording = false;
}

void qenNetDemo::StopPlayback() {
  m_pRead.reset();
  m_bPlaying = false;
  m_readOffset = 0;
  m_readSize = 0;
}

void qenNetDemo::SetRecordingFlag(bool on) {
  if (!on) {
    StopRecording();
    return;
  }
  m_bRecording = true;
}

void qenNetDemo::SetPlayingFlag(bool on) {
  if (!on) {
    StopPlayback();
    return;
  }
  m_bPlaying = true;
}

uint64_t qenNetDemo::GetRecordedLength() const {
  const int64_t position = m_pWrite != nullptr ? m_pWrite->Tell() : 0;
  return position > 0 ? static_cast<uint64_t>(position) : 0;
}

void qenNetDemo::RecordNewDemo(const char* name) {
  StopRecording();
  const bool named = name != nullptr && name[0] != '\0';
  // An absent name skips the check, since CheckName would refuse it; here it selects the fallback
  // name.
  if (named && !CheckName(name, "RecordNewDemo")) {
    return;
  }
  const qenStr folder = GetDemoFolder();
  // MakeDirectory also answers true when a file has the name: ask again.
  if (!qenPlatform::cFile->DirectoryExists(folder.c_str()) &&
      (!qenPlatform::cFile->MakeDirectory(folder.c_str()) || !qenPlatform::cFile->DirectoryExists(folder.c_str()))) {
    qenPlatform::cApp->Warning("Couldn't create %s. No demos will be stored.\n", folder.c_str());
    return;
  }
  // The fallback gets no extension, so OpenDemo has to be given exactly "TempDemo" to play it.
  qenStr fileName(kTempDemo);
  if (named) {
    fileName = name;
    if (fileName.IndexOf(".") >= 0) {
      fileName.StripExtension();
    }
    fileName += kDemoExtension;
  }
  const qenStr path = folder + "/" + fileName;
  m_pWrite.reset(qenPlatform::cFile->OpenFileWrite(path.c_str()));
  if (m_pWrite == nullptr) {
    qenPlatform::cApp->Warning("qenNetDemo::RecordNewDemo: Failed to start recording %s\n", path.c_str());
    return;
  }
  m_bRecording = true;
  ResetStats();
}

void qenNetDemo::OpenDemo(const char* name) {
  StopPlayback();
  if (!CheckName(name, "OpenDemo")) {
    return;
  }
  const qenStr path = GetDemoFolder() + "/" + name;
  m_pRead.reset(qenPlatform::cFile->OpenFileRead(path.c_str()));
  // A failed open counts as length -1, so one test covers it and a file whose length can't be had.
  const int64_t length = m_pRead != nullptr ? m_pRead->Length() : -1;
  if (length < 0) {
    m_pRead.reset();
    qenPlatform::cApp->Warning("qenNetDemo::OpenDemo: Failed to open recording %s\n", path.c_str());
    return;
  }
  m_readSize = static_cast<uint64_t>(length);
  m_readOffset = 0;
  m_playPath = path;
  m_bPlaying = true;
  ResetStats();
}

bool qenNetDemo::WriteVarint(uint64_t value) {
  uint8_t bytes[10];
  int count = 0;
  while (value > 127) {
    // The high bit says that more groups follow: 300 becomes 0xAC, 0x02.
    bytes[count++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes[count++] = static_cast<uint8_t>(value);
  return m_pWrite->Write(bytes, static_cast<uint64_t>(count));
}

void qenNetDemo::WriteRecord(const void* data, uint64_t length) {
  // SetRecordingFlag can raise the flag with no file open, so the flag alone is not enough.
  if (!m_bRecording || m_pWrite == nullptr) {
    return;
  }
  if (length == 0 || data == nullptr) {
    WriteVarint(0);
    return;
  }
  WriteVarint(length);
  uLongf stored = 0;
  // Asked for each record, so one file may mix both kinds; the stored length tells the reader
  // which it has.
  if (cvarDemCompress.GetBool()) {
    // The output space is only as large as the input: data that would grow makes compress fail,
    // and the record is then stored as it is.
    if (m_scratchCapacity < length) {
      m_pScratch.reset(new uint8_t[length]);
      m_scratchCapacity = length;
    }
    uLongf compressedLength = static_cast<uLongf>(length);
    if (compress(m_pScratch.get(), &compressedLength, static_cast<const Bytef*>(data), static_cast<uLong>(length)) ==
        Z_OK) {
      // Storing uncompressed costs one byte for the zero length. With 130 raw bytes, a 128-byte
      // stream needs a two-byte length, and 128 + 1 is below 130, so it is kept; a 129-byte stream
      // is not.
      uint64_t lengthBytes = 1;
      for (uint64_t v = compressedLength; v > 127; v >>= 7) {
        lengthBytes++;
      }
      // Compressed only when it saves room, the longer length field included.
      if (compressedLength + (lengthBytes - 1) < length) {
        stored = compressedLength;
      }
    }
  }
  WriteVarint(stored);
  if (stored != 0) {
    m_pWrite->Write(m_pScratch.get(), stored);
  } else {
    m_pWrite->Write(data, length);
  }
}

bool qenNetDemo::ReadVarint(uint64_t& value) {
  value = 0;
  for (int i = 0; i < 10; i++) {
    uint8_t b = 0;
    if (m_readOffset >= m_readSize || !m_pRead->Read(&b, 1)) {
      return false;
    }
    // Counted by hand for every byte taken, so the offset stays in step with the file and never
    // passes the size.
    m_readOffset++;
    const uint64_t group = b & 0x7F;
    // Nine groups fill 63 bits, so the tenth can add only one more.
    if (i == 9 && group > 1) {
      return false;
    }
    value |= group << (7 * i);
    if ((b & 0x80) == 0) {
      return true;
    }
  }
  return false;
}

uint64_t qenNetDemo::Damaged() {
  qenPlatform::cApp->Warning("qenNetDemo::ReadRecord: damaged record in %s\n", m_playPath.c_str());
  StopPlayback();
  return 0;
}

uint64_t qenNetDemo::ReadRecord(const uint8_t*& out) {
  out = nullptr;
  if (!m_bPlaying || m_pRead == nullptr) {
    return 0;
  }
  // Running out exactly between two records is the normal end; running out inside one is damage.
  if (m_readOffset >= m_readSize) {
    StopPlayback();
    return 0;
  }
  uint64_t raw = 0;
  if (!ReadVarint(raw)) {
    return Damaged();
  }
  if (raw == 0) {
    return 0;
  }
  uint64_t stored = 0;
  // Checked before anything is allocated, so a damaged length can't ask for a huge block. The
  // writer never stores a stream longer than its data.
  if (!ReadVarint(stored) || raw > MAX_RECORD || stored > raw) {
    return Damaged();
  }
  const uint64_t toRead = stored != 0 ? stored : raw;
  // Compared by subtraction, which can't wrap because the offset is at most the size.
  if (toRead > m_readSize - m_readOffset) {
    return Damaged();
  }
  if (m_readCapacity < raw) {
    m_pReadBuffer.reset(new uint8_t[raw]);
    m_readCapacity = raw;
  }
  if (!m_pRead->Read(m_pReadBuffer.get(), toRead)) {
    return Damaged();
  }
  m_readOffset += toRead;
  if (stored == 0) {
    out = m_pReadBuffer.get();
    return raw;
  }
  if (m_scratchCapacity < raw) {
    m_pScratch.reset(new uint8_t[raw]);
    m_scratchCapacity = raw;
  }
  // Going in, this is the room available; coming out, the bytes produced. A stream that inflates
  // beyond the raw length fails as damaged, while a shorter one is accepted with its real length.
  uLongf length = static_cast<uLongf>(raw);
  if (uncompress(m_pScratch.get(), &length, m_pReadBuffer.get(), static_cast<uLong>(stored)) != Z_OK) {
    return Damaged();
  }
  out = m_pScratch.get();
  return length;
}
