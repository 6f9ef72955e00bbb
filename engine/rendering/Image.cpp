/*
 * Turns image files into pixel storage, and copies and packs smaller pictures into that storage.
 * LoadFromFile picks a reader from the registry by extension and hands it a record of pointers
 * into the image, so the reader sets the fields directly; failures after the bytes are read end in
 * the checkerboard. Size and format have to be set before Allocate or AcceptFilledStorage, because
 * both work out the byte count from those fields through StorageBytes. AllocateRegion then hands
 * out free rectangles by raising a per-column skyline that later calls consult, while BlitRegion
 * writes pixels without looking at that skyline.
 */
#include "engine/rendering/Image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/FilePath.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/RHI.h"

namespace {

// Adding 15 and clearing the low four bits rounds up: 17 becomes 32, while 16 stays 16 and 0 stays
// 0.
uint64_t RoundTo16(uint64_t size) { return (size + 15u) & ~uint64_t{15}; }

// Keys are lower-case extensions without the dot.
qenTMap<qenImagePolicy*, qenStr>& Registry() {
  // A function-local static is built on first call, so registrars running in other translation
  // units during static initialisation find a working map whatever the initialisation order.
  static qenTMap<qenImagePolicy*, qenStr> s_registry;
  return s_registry;
}

// Wraps v into [0, n) for either sign (n > 0).
int64_t Wrap(int64_t v, int64_t n) {
  // The remainder takes the sign of v in C++, so it needs lifting when negative: Wrap(-1, 8) gives
  // -1, then 7.
  int64_t r = v % n;
  return r < 0 ? r + n : r;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pixel bytes.

bool qenImageBytes::Reset(uint64_t length) {
  // The old block goes first, so a failed malloc below leaves the object empty rather than holding
  // stale bytes.
  Free();
  if (length == 0) {
    return true;
  }
  auto* bytes = static_cast<uint8_t*>(std::malloc(RoundTo16(length)));
  if (bytes == nullptr) {
    return false;
  }
  // Only the exact length is zeroed; the padding up to the 16-byte boundary stays unwritten and is
  // not counted by Length().
  std::memset(bytes, 0, length);
  m_pBytes = bytes;
  m_dwLength = length;
  return true;
}

// Never shrinks: a length at or below the current one succeeds without touching anything.
bool qenImageBytes::Grow(uint64_t length) {
  if (length <= m_dwLength) {
    return true;
  }
  // The result goes into a local because realloc leaves the old block alive on failure; assigning
  // straight to m_pBytes would lose it.
  auto* bytes = static_cast<uint8_t*>(std::realloc(m_pBytes, RoundTo16(length)));
  if (bytes == nullptr) {
    return false;
  }
  m_pBytes = bytes;
  m_dwLength = length;
  return true;
}

bool qenImageBytes::CopyFrom(const qenImageBytes& other) {
  if (!Reset(other.m_dwLength)) {
    return false;
  }
  // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
  if (other.m_dwLength != 0) {
    std::memcpy(m_pBytes, other.m_pBytes, other.m_dwLength);
  }
  return true;
}

void qenImageBytes::TakeFrom(qenImageBytes& other) {
  // Without this test, taking from itself would free the storage and then read back the cleared
  // fields.
  if (this == &other) {
    return;
  }
  Free();
  m_pBytes = other.m_pBytes;
  m_dwLength = other.m_dwLength;
  other.m_pBytes = nullptr;
  other.m_dwLength = 0;
}

// Clearing both fields makes repeated calls harmless, which Reset, TakeFrom and the destructor
// rely on, since free accepts null.
void qenImageBytes::Free() {
  std::free(m_pBytes);
  m_pBytes = nullptr;
  m_dwLength = 0;
}

void qenImageBytes::Store(uint64_t index, uint8_t value) {
  QEN_ASSERT(index < m_dwLength);
  if (index < m_dwLength) {
    m_pBytes[index] = value;
  }
}

// ---------------------------------------------------------------------------------------
// Lifetime.

qenImage::qenImage() = default;

qenImage::qenImage(const qenImage& other)
    : m_width(other.m_width),
      m_height(other.m_height),
      m_sourceWidth(other.m_sourceWidth),
      m_sourceHeight(other.m_sourceHeight),
      m_pixelFormat(other.m_pixelFormat),
      m_bAllocated(other.m_bAllocated) {
  // A failed copy keeps the size and format but has no pixels, so the allocated flag copied in the
  // initialiser list has to be taken back.
  if (!m_pData.CopyFrom(other.m_pData)) {
    qenPlatform::cApp->Warning("qenImage::qenImage: out of memory copying %llu bytes of %s\n",
                               static_cast<unsigned long long>(other.m_pData.Length()), other.m_szName);
    m_bAllocated = false;
  }
  CopySkylineFrom(other);
}

qenImage::qenImage(qenImage&& other) noexcept
    : m_width(other.m_width),
      m_height(other.m_height),
      m_sourceWidth(other.m_sourceWidth),
      m_sourceHeight(other.m_sourceHeight),
      m_pixelFormat(other.m_pixelFormat),
      m_pSkyline(other.m_pSkyline),
      m_dwSkylineLength(other.m_dwSkylineLength),
      m_bAllocated(other.m_bAllocated) {
  m_pData.TakeFrom(other.m_pData);
  // Ownership of the skyline has moved, so the source must forget it or both destructors would
  // free the same block. The source keeps its size and format but no longer counts as allocated.
  other.m_pSkyline = nullptr;
  other.m_dwSkylineLength = 0;
  other.m_bAllocated = false;
}

qenImage::~qenImage() {
  // The skyline is a raw malloc block and needs freeing here; the pixel bytes are released by the
  // destructor of m_pData.
  std::free(m_pSkyline);
  m_pSkyline = nullptr;
}

// Assumes this image has no skyline yet, as in the copy constructor: an earlier block would be
// overwritten without being freed.
void qenImage::CopySkylineFrom(const qenImage& other) {
  if (other.m_dwSkylineLength == 0) {
    return;
  }
  auto* skyline = static_cast<int32_t*>(std::malloc(RoundTo16(other.m_dwSkylineLength * sizeof(int32_t))));
  if (skyline == nullptr) {
    return;
  }
  std::memcpy(skyline, other.m_pSkyline, other.m_dwSkylineLength * sizeof(int32_t));
  m_pSkyline = skyline;
  m_dwSkylineLength = other.m_dwSkylineLength;
}

// ---------------------------------------------------------------------------------------
// Storage.

void qenImage::SetSize(uint32_t width, uint32_t height, int32_t pixelFormat) {
  // Only the description changes here. Existing storage keeps its old length until Allocate or
  // AcceptFilledStorage brings the two together.
  m_width = m_sourceWidth = width;
  m_height = m_sourceHeight = height;
  m_pixelFormat = pixelFormat;
}

uint64_t qenImage::StorageBytes(const char* method) const {
  // This test has to come before the table lookup below, which uses the format as an index.
  if (!qenRHI::IsValidPixelFormat(m_pixelFormat)) {
    qenPlatform::cApp->Warning("qenImage::%s: unknown pixel format %d (%s)\n", method, m_pixelFormat, m_szName);
    return 0;
  }
  if (m_width > MAX_DIMENSION || m_height > MAX_DIMENSION) {
    qenPlatform::cApp->Warning("qenImage::%s: %u x %u is larger than %u pixels a side (%s)\n", method,
                               m_width, m_height, MAX_DIMENSION, m_szName);
    return 0;
  }
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[m_pixelFormat];
  const uint64_t bw = static_cast<uint64_t>(info.blockWidth);
  const uint64_t bh = static_cast<uint64_t>(info.blockHeight);
  // Rounds up to whole blocks, counting a zero side as one pixel. With 4 x 4 blocks, 10 x 5 pixels
  // take (10 + 3) / 4 = 3 by (5 + 3) / 4 = 2 blocks, so 6 times bytesPerBlock. The dimension limit
  // above keeps the product far inside 64 bits.
  const uint64_t blocksX = (std::max<uint64_t>(m_width, 1) + bw - 1) / bw;
  const uint64_t blocksY = (std::max<uint64_t>(m_height, 1) + bh - 1) / bh;
  return blocksX * blocksY * static_cast<uint64_t>(info.bytesPerBlock);
}

bool qenImage::Allocate() {
  // Cleared up front so that every failing return below leaves the image marked as having no
  // storage.
  m_bAllocated = false;
  const uint64_t size = StorageBytes("Allocate");
  if (size == 0) {
    m_pData.Free();
    return false;
  }
  if (!m_pData.Reset(size)) {
    qenPlatform::cApp->Warning("qenImage::Allocate: out of memory for %llu bytes (%s)\n",
                               static_cast<unsigned long long>(size), m_szName);
    return false;
  }
  m_bAllocated = true;
  return true;
}

bool qenImage::AcceptFilledStorage() {
  m_bAllocated = false;
  const uint64_t size = StorageBytes("AcceptFilledStorage");
  // The length must match exactly; a surplus is refused just like a shortfall. A size of 0 has
  // already been reported by StorageBytes, so the message below is kept for real mismatches.
  if (size == 0 || m_pData.Length() != size) {
    if (size != 0) {
      qenPlatform::cApp->Warning("qenImage::AcceptFilledStorage: %llu bytes filled where %u x %u pixels take %llu (%s)\n",
                                 static_cast<unsigned long long>(m_pData.Length()), m_width, m_height,
                                 static_cast<unsigned long long>(size), m_szName);
    }
    m_pData.Free();
    return false;
  }
  m_bAllocated = true;
  return true;
}

// The record points into this image, so it is valid only while the image lives at this address,
// and whatever a policy writes through it changes the image at once.
qenImageRef_t qenImage::MakeRef(uint64_t dataSize) {
  return qenImageRef_t{&m_pData,        &m_width,       &m_height, &m_sourceWidth, &m_sourceHeight,
                       &m_pixelFormat, m_szName,       this,      dataSize};
}

void qenImage::SetOpaque() {
  if (!qenRHI::IsValidPixelFormat(m_pixelFormat)) {
    return;
  }
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[m_pixelFormat];
  if (info.bCompressed || info.components != 4) {
    return;
  }
  const uint64_t stride = static_cast<uint64_t>(info.bytesPerBlock);
  const uint64_t pixels = static_cast<uint64_t>(m_width) * m_height;
  uint8_t* bytes = m_pData.Ptr();
  // The second condition bounds the writes by the real storage, so an image with a size but no
  // bytes is left alone.
  for (uint64_t p = 0; p < pixels && p * stride + 3 < m_pData.Length(); p++) {
    bytes[p * stride + 3] = 255;
  }
}

void qenImage::FillMissingPicture() {
  // 64 x 64 pixels of 4 bytes, 16384 bytes in all.
  constexpr uint64_t size = uint64_t{MISSING_SIZE} * MISSING_SIZE * 4;
  QEN_ASSERT(m_pData.Length() >= size);
  if (m_pData.Length() < size) {
    return;
  }
  uint8_t* bytes = m_pData.Ptr();
  std::memset(bytes, 0xFF, size);
  static const uint8_t cyan[4] = {0x00, 0xFF, 0xFF, 0xFF};
  // Everything starts white; each pass then paints one cyan pixel in the quadrant of rows and
  // columns 0 to 31 and its partner in the quadrant 32 to 63, giving a 2 x 2 board.
  const uint32_t half = MISSING_SIZE / 2;
  for (uint32_t r = 0; r < half; r++) {
    for (uint32_t c = 0; c < half; c++) {
      std::memcpy(bytes + (static_cast<uint64_t>(r) * MISSING_SIZE + c) * 4, cyan, 4);
      std::memcpy(bytes + (static_cast<uint64_t>(r + half) * MISSING_SIZE + c + half) * 4, cyan, 4);
    }
  }
}

void qenImage::InstallMissingPicture() {
  SetSize(MISSING_SIZE, MISSING_SIZE, PF_RGBA8);
  if (Allocate()) {
    FillMissingPicture();
  }
}

// ---------------------------------------------------------------------------------------
// Loading.

void qenImage::LoadFromFile(const char* path) {
  if (path == nullptr) {
    path = "";
  }
  // The name is set before anything is read, so it changes even when the file turns out to be
  // missing and the pixels stay.
  std::snprintf(m_szName, sizeof(m_szName), "%s", path);
  if (qen::cPakFile == nullptr) {
    return;
  }
  uint8_t* data = nullptr;
  const int64_t size = qen::cPakFile->ReadFile(path, &data, qenMemory::StaticHeap());
  if (size <= 0) {
    if (data != nullptr) {
      QEN_FREE(data);
    }
    return;
  }

  // Registry keys are lower-case, so the extension is taken from a lowered copy; the file itself
  // was read with the path as given.
  qenStr lowered(path);
  for (uint64_t i = 0; i < lowered.Length(); i++) {
    if (lowered[i] >= 'A' && lowered[i] <= 'Z') {
      lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
    }
  }
  const qenFilePath filePath(lowered);
  qenImagePolicy* policy = filePath.HasExtension() ? FindPolicy(filePath.GetExtension().c_str()) : nullptr;

  if (policy == nullptr) {
    m_pData.Free();
    qenPlatform::cApp->Warning("qenImage::LoadFromFile(%s) - Unknown file format\n", path);
    InstallMissingPicture();
  } else if (!policy->IsValidData(data, static_cast<uint64_t>(size))) {
    qenPlatform::cApp->Warning("qenImage::LoadFromFile(%s) - File corrupted or invalid\n", path);
    InstallMissingPicture();
  } else {
    qenImageRef_t ref = MakeRef(static_cast<uint64_t>(size));
    // A reader that fails may already have changed the size, format or bytes, so the fall-back
    // replaces all of them.
    if (!policy->Read(ref, data)) {
      InstallMissingPicture();
    }
  }
  QEN_FREE(data);
}

// ---------------------------------------------------------------------------------------
// Packing sub-images.

void qenImage::BlitRegion(const uint8_t* source, int32_t destX, int32_t destY, int32_t maxWidth, int32_t maxHeight,
                          int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t sourcePixelFormat) {
  if (!qenRHI::IsValidPixelFormat(m_pixelFormat) || !qenRHI::IsValidPixelFormat(sourcePixelFormat)) {
    QEN_ASSERT(qenRHI::IsValidPixelFormat(sourcePixelFormat));
    return;
  }
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[m_pixelFormat];
  // Besides rejecting empty work, these tests keep the divisors given to Wrap below above zero.
  if (info.bCompressed || sourceHeight < 1 || sourceWidth < 1 || m_width == 0 || m_height == 0 ||
      source == nullptr) {
    return;
  }
  const uint64_t b = static_cast<uint64_t>(info.bytesPerBlock);
  const uint64_t bs = static_cast<uint64_t>(qenRHI::g_pixelFormatInfo[sourcePixelFormat].bytesPerBlock);
  // A wider source pixel than the destination's gives only its first bytes.
  const uint64_t copy = std::min(b, bs);
  uint8_t* bytes = m_pData.Ptr();
  for (int32_t i = 0; i < maxHeight && i < sourceHeight; i++) {
    for (int32_t j = 0; j < sourceWidth && j < maxWidth; j++) {
      const int64_t column = Wrap(int64_t{destX} + j, m_width);
      // Rows are flipped: in an image 64 high, destY 0 is storage row 63, and destY -1 wraps to 63
      // and lands on row 0.
      const int64_t row = int64_t{m_height} - 1 - Wrap(int64_t{destY} + i, m_height);
      const uint64_t offset = (static_cast<uint64_t>(row) * m_width + static_cast<uint64_t>(column)) * b;
      if (offset + b > m_pData.Length()) {
        continue;
      }
      uint8_t* pixel = bytes + offset;
      if (b == 4 && pixel[3] != 0) {
        continue;
      }
      // Bytes the source does not supply stay 255, so a 3-byte source pixel copied into a 4-byte
      // one comes out opaque.
      std::memset(pixel, 0xFF, b);
      const int64_t sx = Wrap(int64_t{sourceX} + j, sourceWidth);
      const int64_t sy = Wrap(int64_t{sourceY} + i, sourceHeight);
      std::memcpy(pixel, source + (static_cast<uint64_t>(sy) * static_cast<uint64_t>(sourceWidth) +
                                   static_cast<uint64_t>(sx)) * bs,
                  copy);
    }
  }
}

bool qenImage::AllocateRegion(int32_t width, int32_t height, int32_t& outX, int32_t& outY) {
  if (!qenRHI::IsValidPixelFormat(m_pixelFormat) || qenRHI::g_pixelFormatInfo[m_pixelFormat].bCompressed) {
    return false;
  }
  outX = 0;
  outY = 0;
  if (m_pData.Length() == 0) {
    QEN_ASSERT(m_pData.Length() != 0);
    return false;
  }
  if (width < 1 || height < 1) {
    QEN_ASSERT(width > 0 && height > 0);
    return false;
  }
  if (m_dwSkylineLength == 0) {
    // Storage can exist at zero width because StorageBytes counts at least one block, so the
    // length test above does not cover this.
    if (m_width < 1) {
      QEN_ASSERT(m_width > 0);
      return false;
    }
    auto* skyline = static_cast<int32_t*>(std::malloc(RoundTo16(uint64_t{m_width} * sizeof(int32_t))));
    if (skyline == nullptr) {
      return false;
    }
    std::memset(skyline, 0, uint64_t{m_width} * sizeof(int32_t));
    m_pSkyline = skyline;
    m_dwSkylineLength = m_width;
  }

  // The skyline keeps the width of its first use; never look past it.
  const int64_t columns = std::min<int64_t>(m_width, static_cast<int64_t>(m_dwSkylineLength));
  const int64_t n = int64_t{width} + REGION_GAP;
  // Starting at the image height means that if no window qualifies, best stays there and the fit
  // test after the loop fails.
  int64_t best = m_height;
  int64_t bestX = 0;
  for (int64_t i = 0; i + n <= columns; i++) {
    int64_t highest = 0;
    bool below = true;
    for (int64_t k = i; k < i + n; k++) {
      // Only a strictly lower window replaces the best, so the leftmost of equals wins. In a 16 x
      // 16 image, 4 x 4 blocks take 8 columns each and land at (0,0), (8,0), (0,8) and (8,8); a
      // fifth finds no room.
      if (m_pSkyline[k] >= best) {
        below = false;
        break;
      }
      highest = std::max<int64_t>(highest, m_pSkyline[k]);
    }
    if (below) {
      bestX = i;
      best = highest;
    }
  }
  if (int64_t{m_height} < int64_t{height} + best + REGION_GAP) {
    return false;
  }
  const int32_t top = static_cast<int32_t>(height + best + REGION_GAP);
  // The gap columns are raised too, which keeps the next block off the right edge of this one.
  for (int64_t k = bestX; k < bestX + n; k++) {
    m_pSkyline[k] = top;
  }
  outX = static_cast<int32_t>(bestX);
  outY = static_cast<int32_t>(best);
  return true;
}

// ---------------------------------------------------------------------------------------
// The reader registry.

qenImagePolicy* qenImage::FindPolicy(const char* extension) {
  auto* node = Registry().Find(qenStr(extension));
  return node != nullptr ? node->value : nullptr;
}

void qenImage::RegisterPolicy(const char* extension, qenImagePolicy* policy) {
  // The first registration wins, and the registry keeps just the pointer, so the policy must
  // outlive every lookup.
  if (FindPolicy(extension) == nullptr) {
    Registry().Add(qenStr(extension), policy);
  }
}
