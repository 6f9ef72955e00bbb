#pragma once
// The bytes a decoder reads: a file image in memory or a loose file opened through a
// handle of its own, with a read position. Reads stop at the end; positions past the end
// are refused, so a decoder's seek cannot move the position out of the image.

#include <cstdint>
#include <cstring>

#include "engine/platform/services/File.h"

// Bytes of a file image in memory or of an open loose file, read at a position.
struct qenAudioByteSource {
  const uint8_t* image = nullptr;
  qenFileHandle* file = nullptr;  // owned when set
  uint64_t size = 0;
  uint64_t position = 0;

  qenAudioByteSource() = default;
  ~qenAudioByteSource() { delete file; }
  qenAudioByteSource(const qenAudioByteSource&) = delete;
  qenAudioByteSource& operator=(const qenAudioByteSource&) = delete;

  // Opens its own handle on a loose file.
  bool OpenFile(const char* fullPath) {
    file = qenPlatform::cFile->OpenFileRead(fullPath);
    if (file == nullptr) {
      return false;
    }
    const int64_t length = file->Length();
    size = length > 0 ? static_cast<uint64_t>(length) : 0;
    return true;
  }
  void OpenImage(const void* bytes, uint64_t byteCount) {
    image = static_cast<const uint8_t*>(bytes);
    size = byteCount;
  }
  uint64_t Read(void* destination, uint64_t count) {
    if (position >= size) {
      return 0;
    }
    const uint64_t n = count < size - position ? count : size - position;
    if (image != nullptr) {
      std::memcpy(destination, image + position, n);
    } else if (file == nullptr || !file->Seek(position) || !file->Read(destination, n)) {
      return 0;
    }
    position += n;
    return n;
  }
  // Positions past the end are refused.
  bool SeekTo(int64_t target) {
    if (target < 0 || static_cast<uint64_t>(target) > size) {
      return false;
    }
    position = static_cast<uint64_t>(target);
    return true;
  }
};

