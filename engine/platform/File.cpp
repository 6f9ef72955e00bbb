/*
 * Whole-file copying and reading on top of a platform's file handles, plus the creation of
 * directory objects. Each file helper opens its own handles and holds them in unique_ptr, so an
 * early return releases them too. The readers allocate one zeroed byte more than the file holds,
 * which ends text with a null, and leave it out of the length they return.
 */
#include "engine/platform/services/File.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/common/Assert.h"
#include "engine/platform/Directory.h"

int64_t qenFileHandle::Length() {
  // Measuring moves the handle to its end, so the old position is noted first and restored
  // afterwards.
  const int64_t position = Tell();
  if (position < 0 || !SeekFromEnd(0)) {
    return -1;
  }
  const int64_t length = Tell();
  Seek(uint64_t(position));
  return length;
}

qenPlatformDirectory* qenPlatformDirectoryFactoryBase::CreateDirectoryObject() {
  QEN_ASSERT(pInstance != nullptr);
  return pInstance ? pInstance->Create() : nullptr;
}

bool qenPlatformFile::CopyFile(const char* destination, const char* source) {
  std::unique_ptr<qenFileHandle> in(OpenFileRead(source, false));
  if (!in) {
    return false;
  }
  std::unique_ptr<qenFileHandle> out(OpenFileWrite(destination, false));
  if (!out) {
    return false;
  }
  const int64_t length = in->Length();
  bool result = length >= 0;
  if (length > 0) {
    const uint64_t scratchSize = std::min<uint64_t>(uint64_t(length), TRANSFER_CHUNK);
    void* pScratch = malloc(scratchSize);
    QEN_ASSERT(pScratch);
    if (!pScratch) {
      return false;
    }
    // A failed transfer makes the copy fail: a short destination must not pass for a copy.
    uint64_t remaining = uint64_t(length);
    while (remaining > 0) {
      // The last pass takes what is left: two and a half chunks go as one, one and a half.
      const uint64_t chunk = std::min(scratchSize, remaining);
      if (!in->Read(pScratch, chunk) || !out->Write(pScratch, chunk)) {
        result = false;
        break;
      }
      remaining -= chunk;
    }
    free(pScratch);
  }
  out.reset();
  in.reset();
  return result;
}

int64_t qenPlatformFile::ReadFileIntoBuffer(const char* path, std::unique_ptr<char[]>& holder) {
  std::unique_ptr<qenFileHandle> file(OpenFileRead(path, false));
  if (!file) {
    return -1;
  }
  const int64_t length = file->Length();
  // An empty file returns 0 here with holder untouched, so an earlier buffer may still be in it.
  if (length <= 0) {
    return length;
  }
  holder.reset();
  char* pDest = new (std::nothrow) char[uint64_t(length) + 1]();
  QEN_ASSERT(pDest);
  if (!pDest) {
    return -1;
  }
  holder.reset(pDest);
  if (!file->Read(pDest, uint64_t(length))) {
    holder.reset();
    return -1;
  }
  return length;
}

// The block comes from calloc, so it is released with free, not delete[]; *ppDest is null unless
// the returned length is above 0.
int64_t qenPlatformFile::ReadFile(const char* path, void** ppDest) {
  QEN_ASSERT(ppDest != nullptr);
  if (!ppDest) {
    return -1;
  }
  *ppDest = nullptr;
  std::unique_ptr<qenFileHandle> file(OpenFileRead(path, false));
  if (!file) {
    return -1;
  }
  const int64_t length = file->Length();
  if (length <= 0) {
    return length;
  }
  *ppDest = calloc(uint64_t(length) + 1, 1);
  QEN_ASSERT(*ppDest);
  if (!*ppDest) {
    return -1;
  }
  if (!file->Read(*ppDest, uint64_t(length))) {
    // The caller sees -1 and would never free a block handed over with it.
    free(*ppDest);
    *ppDest = nullptr;
    return -1;
  }
  return length;
}
