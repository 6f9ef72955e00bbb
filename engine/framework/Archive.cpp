/*
 * Builds and reads flat images of numbered blocks, and the chunk lists stored inside such blocks.
 * Writing starts from an owned image; AddBlock and AddArchiveInPlace both go through AppendBlock,
 * which enlarges the offset table, shifts the contents behind it and may move the image, so
 * pointers taken earlier go stale. Reading works on views: SetView validates the header before
 * use, and ReadBlock advances the cursor that ReadArchive and ReadDict also depend on. A nested
 * archive is opened as a view into the enclosing bytes, which must outlive it.
 */
#include "engine/framework/Archive.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/Dict.h"
#include "engine/common/Str.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

// What a view shows when it has no usable image: no blocks, end at 8.
alignas(8) const uint8_t s_emptyImage[8] = {0, 0, 0, 0, 8, 0, 0, 0};

// Assembling the value from single bytes makes it independent of host byte order and of the
// alignment of data. The bytes are widened to unsigned first, so shifting the top one by 24 does
// not run into a sign bit.
int32_t Load32(const uint8_t* data, int64_t offset) {
  const uint8_t* b = data + offset;
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

void Store32(uint8_t* data, int64_t offset, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  uint8_t* b = data + offset;
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

// (n + 2) x 4 bytes rounded up to a multiple of 8.
int64_t HeaderBytes(int64_t numBlocks) { return ((numBlocks + 2) * 4 + 7) & ~int64_t{7}; }

// Gives 0 for 0, 8 for 5 and 8 for 8.
int64_t RoundUp8(int64_t n) { return (n + 7) & ~int64_t{7}; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

qenArchive::qenArchive() {
  // The empty image is copied to the heap because AppendBlock reallocates and writes it. If the
  // allocation fails, the archive has no image and additions return -1.
  m_pData = static_cast<uint8_t*>(std::malloc(sizeof(s_emptyImage)));
  if (m_pData != nullptr) {
    std::memcpy(m_pData, s_emptyImage, sizeof(s_emptyImage));
    m_bAllocated = true;
    m_capacity = sizeof(s_emptyImage);
  }
}

qenArchive::qenArchive(const void* data) {
  m_pData = static_cast<uint8_t*>(const_cast<void*>(data));
  QEN_ASSERT(m_pData);
  if (m_pData == nullptr) {
    SetEmptyView();
  }
}

qenArchive::qenArchive(const void* data, uint64_t size) { SetView(data, size); }

// Relies on the member defaults: the assignment frees the current image first, and a new object
// owns none.
qenArchive::qenArchive(const qenArchive& other) { *this = other; }

qenArchive& qenArchive::operator=(const qenArchive& other) {
  if (this == &other) {
    return *this;
  }
  // A source without an image is copied as the empty archive, so the result can still be appended
  // to.
  const int32_t size = other.m_pData != nullptr ? other.GetSize() : 0;
  const uint8_t* source = size > 0 ? other.m_pData : s_emptyImage;
  const int32_t bytes = size > 0 ? size : static_cast<int32_t>(sizeof(s_emptyImage));
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
  FreeImage();
  if (copy != nullptr) {
    std::memcpy(copy, source, static_cast<size_t>(bytes));
    m_pData = copy;
    m_bAllocated = true;
    m_capacity = bytes;
  }
  // The grow factor is not taken over from the other archive.
  m_currentBlock = -1;
  return *this;
}

qenArchive::~qenArchive() { FreeImage(); }

void qenArchive::FreeImage() {
  if (m_bAllocated) {
    std::free(m_pData);
  }
  // For a view only the pointer is dropped. The members are left as in an archive without an
  // image, ready for the caller to set a new one.
  m_pData = nullptr;
  m_bAllocated = false;
  m_capacity = 0;
}

void qenArchive::SetEmptyView() {
  FreeImage();
  // The constant is shared by all empty views. Casting away const is acceptable because
  // m_bAllocated stays false, which makes the adding methods refuse to write.
  m_pData = const_cast<uint8_t*>(s_emptyImage);
  m_currentBlock = -1;
}

bool qenArchive::SetView(const void* data, uint64_t size) {
  FreeImage();
  m_currentBlock = -1;
  QEN_ASSERT(data);
  if (data == nullptr) {
    SetEmptyView();
    return false;
  }
  const char* reason = nullptr;
  if (!Validate(data, size, &reason)) {
    qenPlatform::cApp->Warning("qenArchive::SetView: damaged archive image (%s)\n", reason);
    SetEmptyView();
    return false;
  }
  m_pData = static_cast<uint8_t*>(const_cast<void*>(data));
  return true;
}

bool qenArchive::Validate(const void* data, uint64_t size, const char** reason) {
  const char* fault = nullptr;
  const uint8_t* image = static_cast<const uint8_t*>(data);
  if (image == nullptr) {
    fault = "no image";
  } else if (size < 8) {
    fault = "smaller than an empty archive";
  } else {
    // Held in 64 bits, so the sums and products on a large count below do not overflow.
    const int64_t numBlocks = Load32(image, 0);
    if (numBlocks < 0) {
      fault = "negative block count";
    } else if (static_cast<uint64_t>(numBlocks + 2) * 4 > size) {
      fault = "block count beyond the image size";
    } else {
      // With one 5-byte block the header takes 16 bytes, the block's offset is 16 and the end
      // offset 24. The loop runs to i == numBlocks to include the end offset. Equal neighbours are
      // accepted, since they describe an empty block, and a negative offset fails because previous
      // starts at 8 or more.
      int64_t previous = HeaderBytes(numBlocks);  // block 0 starts after the header
      for (int64_t i = 0; i <= numBlocks && fault == nullptr; i++) {
        const int64_t offset = Load32(image, 4 + 4 * i);
        if ((offset & 7) != 0) {
          fault = "offset not aligned to 8 bytes";
        } else if (offset < previous) {
          fault = "offsets out of order";
        }
        previous = offset;
      }
      // Only the end offset needs this test: the offsets ascend, so the others lie at or below it.
      if (fault == nullptr && static_cast<uint64_t>(previous) > size) {
        fault = "end offset beyond the image size";
      }
    }
  }
  if (reason != nullptr) {
    *reason = fault;
  }
  return fault == nullptr;
}

// ---------------------------------------------------------------------------------------
// Reading

int32_t qenArchive::GetBlockCount() const {
  QEN_ASSERT(m_pData);
  return m_pData != nullptr ? Load32(m_pData, 0) : 0;
}

int32_t qenArchive::GetSize() const {
  if (m_pData == nullptr) {
    return 0;
  }
  // The end offset follows the N block offsets, so it is entry N of the table.
  return Load32(m_pData, 4 + 4 * static_cast<int64_t>(Load32(m_pData, 0)));
}

int32_t qenArchive::GetBlock(int32_t block, int32_t* size) const {
  if (size != nullptr) {
    *size = 0;
  }
  QEN_ASSERT(m_pData);
  if (m_pData == nullptr) {
    return 0;
  }
  // Archives come from files (saves): a block they lack is bad data, not a broken caller.
  if (block < 0 || block >= GetBlockCount()) {
    qenPlatform::cApp->Warning("qenArchive::GetBlock: no block %d (the archive holds %d)\n", block,
                               GetBlockCount());
    return 0;
  }
  // The length is the distance to the next table entry. The last block needs no special case,
  // because the end offset stands right behind its own.
  const int32_t offset = Load32(m_pData, 4 + 4 * static_cast<int64_t>(block));
  if (size != nullptr) {
    *size = Load32(m_pData, 8 + 4 * static_cast<int64_t>(block)) - offset;
  }
  return offset;
}

const uint8_t* qenArchive::GetBlockData(int32_t block, int32_t* size) const {
  // Tested before GetBlock is used for the address: its result of 0 for a bad block would
  // otherwise point at the image header.
  if (m_pData == nullptr || block < 0 || block >= GetBlockCount()) {
    GetBlock(block, size);  // reports the fault
    return nullptr;
  }
  return m_pData + GetBlock(block, size);
}

const uint8_t* qenArchive::ReadBlock(int32_t* size) {
  // The cursor starts at -1, so the first read gives block 0. It advances even when the read
  // fails, and stops at INT32_MAX rather than overflow.
  if (m_currentBlock < INT32_MAX) {
    m_currentBlock++;
  }
  return GetBlockData(m_currentBlock, size);
}

bool qenArchive::ReadArchive(qenArchive& out) {
  int32_t size = 0;
  const uint8_t* block = ReadBlock(&size);
  if (block == nullptr) {
    out.SetEmptyView();
    return false;
  }
  // The cursor has already passed this block, so a damaged nested archive does not keep the caller
  // from reading the one after it.
  return out.SetView(block, static_cast<uint64_t>(size));
}

// ---------------------------------------------------------------------------------------
// Writing

int32_t qenArchive::AddBlock(const void* chunk, int32_t size) {
  QEN_ASSERT(m_pData);
  QEN_ASSERT(size >= 0);
  QEN_ASSERT(chunk);
  QEN_ASSERT(m_bAllocated);
  if (m_pData == nullptr || size < 0 || chunk == nullptr || !m_bAllocated) {
    return -1;
  }
  // Bytes taken from this very image would move with it.
  const uint8_t* source = static_cast<const uint8_t*>(chunk);
  uint8_t* ownCopy = nullptr;
  if (source >= m_pData && source < m_pData + m_capacity && size > 0) {
    ownCopy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (ownCopy == nullptr) {
      return -1;
    }
    std::memcpy(ownCopy, source, static_cast<size_t>(size));
    source = ownCopy;
  }
  uint8_t* at = nullptr;
  const int32_t block = AppendBlock(size, &at);
  // An empty block is valid: it gets an index and an offset but has nothing to copy. On failure
  // the address is still null.
  if (block >= 0 && size > 0) {
    std::memcpy(at, source, static_cast<size_t>(size));
  }
  std::free(ownCopy);
  return block;
}

// Expects an owned image and a size of at least 0, which the callers have checked.
int32_t qenArchive::AppendBlock(int32_t size, uint8_t** at) {
  const int64_t numBlocks = Load32(m_pData, 0);
  const int64_t oldHeader = HeaderBytes(numBlocks);
  const int64_t newHeader = HeaderBytes(numBlocks + 1);
  // The shift is 0 or 8, as table entries take 4 bytes but the header is rounded to 8. Going from
  // 0 blocks to 1 grows the header from 8 to 16; going from 1 to 2 leaves it at 16.
  const int64_t shift = newHeader - oldHeader;
  const int64_t end = Load32(m_pData, 4 + 4 * numBlocks);
  const int64_t contentLength = end - oldHeader;
  const int64_t total = newHeader + contentLength + RoundUp8(size);
  // Offsets are stored as 32-bit signed values, so a larger image could not be described. Nothing
  // has been changed at this point.
  if (total > INT32_MAX) {
    return -1;
  }
  // Adding 5 bytes to a new archive gives 16 + 0 + 8 = 24, above the capacity of 8, so 48 bytes
  // are allocated at the default factor. A second 5-byte block needs 32 and fits.
  if (total >= m_capacity) {
    const int64_t capacity = total * m_growFactor;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(m_pData, static_cast<size_t>(capacity)));
    // A failed growth gives up the whole image, not just the new block: the archive is then
    // without data and later additions return -1.
    if (grown == nullptr) {
      std::free(m_pData);
      m_pData = nullptr;
      m_bAllocated = false;
      m_capacity = 0;
      return -1;
    }
    m_pData = grown;
    m_capacity = capacity;
  }

  // The contents move before the table is written, because the new entry can land on their first
  // bytes: with 2 blocks they start at byte 16, which is where the third block's end offset goes.
  // The ranges can overlap, hence memmove.
  std::memmove(m_pData + newHeader, m_pData + oldHeader, static_cast<size_t>(contentLength));
  // Zero what nothing below writes: the header's padding and the new block's padding.
  std::memset(m_pData + 4 + 4 * (numBlocks + 2), 0, static_cast<size_t>(newHeader - (4 + 4 * (numBlocks + 2))));
  std::memset(m_pData + newHeader + contentLength + size, 0, static_cast<size_t>(RoundUp8(size) - size));
  // Offsets count from the image start, so each existing one moves by the same shift as the
  // contents.
  for (int64_t i = 0; i < numBlocks; i++) {
    Store32(m_pData, 4 + 4 * i, static_cast<int32_t>(Load32(m_pData, 4 + 4 * i) + shift));
  }
  const int64_t blockOffset = end + shift;
  Store32(m_pData, 0, static_cast<int32_t>(numBlocks + 1));
  // The slot that held the old end offset becomes the new block's offset, and the new end offset
  // goes one slot further.
  Store32(m_pData, 4 + 4 * numBlocks, static_cast<int32_t>(blockOffset));
  Store32(m_pData, 8 + 4 * numBlocks, static_cast<int32_t>(total));
  *at = m_pData + blockOffset;
  return static_cast<int32_t>(numBlocks);
}

int32_t qenArchive::AddArchiveInPlace(const int32_t* sizes, int32_t count, uint8_t** blocks) {
  QEN_ASSERT(m_pData);
  QEN_ASSERT(m_bAllocated);
  QEN_ASSERT(count >= 0);
  QEN_ASSERT((sizes && blocks) || count == 0);
  if (m_pData == nullptr || !m_bAllocated || count < 0 || ((!sizes || !blocks) && count > 0)) {
    return -1;
  }
  // Sizes 5 and 8 give a header of 16 and a total of 32, with offsets 16 and 24 and end offset 32.
  const int64_t header = HeaderBytes(count);
  int64_t total = header;
  for (int32_t i = 0; i < count; i++) {
    QEN_ASSERT(sizes[i] >= 0);
    if (sizes[i] < 0) {
      return -1;
    }
    total += RoundUp8(sizes[i]);
  }
  // All sizes are checked before AppendBlock runs, so bad arguments leave the archive as it was.
  if (total > INT32_MAX) {
    return -1;
  }
  uint8_t* image = nullptr;
  // The total is a multiple of 8, so the outer block gets no padding and its length equals the
  // nested end offset.
  const int32_t block = AppendBlock(static_cast<int32_t>(total), &image);
  if (block < 0) {
    return -1;
  }
  Store32(image, 0, count);
  std::memset(image + 4 + 4 * (int64_t{count} + 1), 0, static_cast<size_t>(header - (4 + 4 * (int64_t{count} + 1))));
  int64_t offset = header;
  for (int32_t i = 0; i < count; i++) {
    Store32(image, 4 + 4 * int64_t{i}, static_cast<int32_t>(offset));
    blocks[i] = image + offset;
    // Clears the gap between the given size and the next block, 3 bytes for a size of 5; the
    // block's contents are left for the caller.
    std::memset(image + offset + sizes[i], 0, static_cast<size_t>(RoundUp8(sizes[i]) - sizes[i]));
    offset += RoundUp8(sizes[i]);
  }
  Store32(image, 4 + 4 * int64_t{count}, static_cast<int32_t>(total));
  return block;
}

int32_t qenArchive::AddArchive(const qenArchive& inner) {
  QEN_ASSERT(inner.GetData());
  if (inner.GetData() == nullptr) {
    return -1;
  }
  // An owned archive can even be added to itself, since AddBlock first copies bytes that lie
  // inside its own image.
  return AddBlock(inner.GetData(), inner.GetSize());
}

int32_t qenArchive::AddInt32Archive(const int32_t* values, int32_t count) {
  QEN_ASSERT(count >= 0);
  QEN_ASSERT(values || count == 0);
  if (count < 0 || (!values && count > 0)) {
    return -1;
  }
  // Each value takes an 8-byte slot to keep the blocks aligned. Three values give a header of 24,
  // offsets 24, 32 and 40, and a total of 48.
  const int64_t header = HeaderBytes(count);
  const int64_t total = header + 8 * int64_t{count};
  if (total > INT32_MAX) {
    return -1;
  }
  // Zeroed memory supplies the header padding and the 4 unused bytes behind each value.
  uint8_t* image = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
  if (image == nullptr) {
    return -1;
  }
  Store32(image, 0, count);
  for (int64_t i = 0; i < count; i++) {
    Store32(image, 4 + 4 * i, static_cast<int32_t>(header + 8 * i));
    Store32(image, header + 8 * i, values[i]);
  }
  Store32(image, 4 + 4 * int64_t{count}, static_cast<int32_t>(total));
  const int32_t block = AddBlock(image, static_cast<int32_t>(total));
  std::free(image);
  return block;
}

// ---------------------------------------------------------------------------------------
// Dictionaries

void qenArchive::WriteDict(const qenDict& dict) {
  qenArchive nested;
  for (const qenDict::entry_t* entry = dict.First(); entry != nullptr; entry = dict.Next(entry)) {
    // Key before value: pair i ends up in blocks 2i and 2i + 1, where ReadDict looks for it.
    const qenStr* texts[2] = {&entry->key, &entry->value};
    for (const qenStr* text : texts) {
      qenChunkList list;
      // Counting the terminating zero also keeps the size above 0 for an empty text, which
      // AddChunk would otherwise refuse. A two-letter key takes 8 + 3 = 11 bytes, stored as 16.
      list.AddChunk(text->c_str(), static_cast<int32_t>(text->Length() + 1));
      nested.AddBlock(list.GetData(), list.GetDataSize());
    }
  }
  // An empty dictionary still appends a block, holding the empty archive, so sequential readers
  // stay in step.
  AddArchive(nested);
}

namespace {

// The text of a one-chunk dictionary entry, or null when it does not end inside its block.
const char* DictEntryText(const qenArchive& archive, int32_t block) {
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(block, &size);
  if (data == nullptr || size < qenChunkList::HEADER_SIZE) {
    return nullptr;
  }
  const char* text = reinterpret_cast<const char*>(data + qenChunkList::HEADER_SIZE);
  // The search is limited to the block, so the text can be used as a C string without running past
  // it. Zeros in the block's padding count as an end too.
  if (std::memchr(text, 0, static_cast<size_t>(size - qenChunkList::HEADER_SIZE)) == nullptr) {
    return nullptr;
  }
  return text;
}

}  // namespace

int32_t qenArchive::ReadDict(qenDict& dict) {
  qenArchive nested;
  if (!ReadArchive(nested)) {
    // The result 0 stands for a missing or damaged block as well as for an empty dictionary.
    return 0;
  }
  const int32_t numPairs = nested.GetBlockCount() / 2;
  int32_t numAdded = 0;
  for (int32_t i = 0; i < numPairs; i++) {
    const char* key = DictEntryText(nested, 2 * i);
    const char* value = DictEntryText(nested, 2 * i + 1);
    // One damaged half drops the whole pair; the fixed positions let the next pair be read
    // regardless.
    if (key == nullptr || value == nullptr) {
      qenPlatform::cApp->Warning("qenArchive::ReadDict: damaged entry %d\n", i);
      continue;
    }
    dict.Add(key, value);
    numAdded++;
  }
  return numAdded;
}

// ---------------------------------------------------------------------------------------
// Files

bool qenArchive::WriteToFile(const char* name, bool inBasePath) const {
  if (name == nullptr || m_pData == nullptr) {
    return false;
  }
  const qenStr path = inBasePath ? BuildBasePath(name) : qenStr(name);
  qenFileHandle* handle = qenPlatform::cFile->OpenFileWrite(path.c_str());
  if (handle == nullptr) {
    return false;
  }
  // Only the bytes up to the end offset are written, not the spare capacity. The handle is deleted
  // whether or not the write succeeds.
  const bool result = handle->Write(m_pData, static_cast<uint64_t>(GetSize()));
  delete handle;
  return result;
}

// ---------------------------------------------------------------------------------------
// Chunk list

namespace {
alignas(8) const uint8_t s_emptyChunkList[8] = {};
}

qenChunkList::qenChunkList() {
  m_pData = static_cast<uint8_t*>(std::calloc(1, HEADER_SIZE));
  // Capacity doubles as the ownership mark. If the allocation fails it is 0, and the destructor
  // frees nothing.
  m_capacity = m_pData != nullptr ? HEADER_SIZE : 0;
}

qenChunkList::qenChunkList(const void* data, uint64_t size) {
  const uint8_t* image = static_cast<const uint8_t*>(data);
  bool valid = image != nullptr && size >= static_cast<uint64_t>(HEADER_SIZE);
  if (valid) {
    const int64_t chunkSize = Load32(image, 0);
    const int64_t count = Load32(image, 4);
    // Both factors are non-negative 32-bit values, so their product fits in 64 bits and cannot
    // wrap to a small number.
    valid = chunkSize >= 0 && count >= 0 &&
            static_cast<uint64_t>(HEADER_SIZE) +
                    static_cast<uint64_t>(chunkSize) * static_cast<uint64_t>(count) <=
                size;
  }
  if (!valid) {
    qenPlatform::cApp->Warning("qenChunkList::qenChunkList: damaged chunk list\n");
    image = s_emptyChunkList;
  }
  m_pData = const_cast<uint8_t*>(image);
  // Capacity 0 marks a view. It also makes the first AddChunk allocate and copy, so the viewed
  // bytes are not written.
  m_capacity = 0;
}

qenChunkList::~qenChunkList() {
  if (m_capacity != 0) {
    std::free(m_pData);
  }
}

int32_t qenChunkList::GetChunkSize() const { return m_pData != nullptr ? Load32(m_pData, 0) : 0; }

int32_t qenChunkList::GetChunkCount() const { return m_pData != nullptr ? Load32(m_pData, 4) : 0; }

int32_t qenChunkList::GetDataSize() const {
  return m_pData != nullptr ? HEADER_SIZE + GetChunkSize() * GetChunkCount() : 0;
}

const uint8_t* qenChunkList::GetChunk(int32_t index) const {
  QEN_ASSERT(index >= 0 && index < GetChunkCount());
  if (m_pData == nullptr || index < 0 || index >= GetChunkCount()) {
    return nullptr;
  }
  return m_pData + HEADER_SIZE + static_cast<int64_t>(index) * GetChunkSize();
}

int32_t qenChunkList::AddChunk(const void* chunk, int32_t size) {
  QEN_ASSERT(m_pData);
  QEN_ASSERT(size > 0);
  QEN_ASSERT(chunk);
  if (m_pData == nullptr || size <= 0 || chunk == nullptr) {
    return -1;
  }
  const int32_t count = GetChunkCount();
  // While the list is empty, a chunk of any positive size is accepted.
  if (count != 0) {
    QEN_ASSERT(GetChunkSize() == size);
    if (GetChunkSize() != size) {
      return -1;
    }
  }
  const int64_t used = HEADER_SIZE + static_cast<int64_t>(count) * size;
  const int64_t needed = used + size;
  if (needed > INT32_MAX) {
    return -1;
  }
  // With 12-byte chunks the first needs 20 bytes; doubling 8 gives only 16, so 20 are allocated.
  // The second needs 32 and the capacity becomes 40.
  if (m_capacity < needed) {
    int64_t capacity = 2 * static_cast<int64_t>(m_capacity);
    if (capacity < needed) {
      capacity = needed;
    }
    // The capacity is kept in 32 bits, so when doubling goes too far the exact need is used, which
    // was checked above.
    if (capacity > INT32_MAX) {
      capacity = needed;
    }
    uint8_t* newData = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    QEN_ASSERT(newData);
    // The old data is still in place here, so a failed allocation leaves the list unchanged.
    if (newData == nullptr) {
      return -1;
    }
    std::memcpy(newData, m_pData, static_cast<size_t>(used));
    // A view's bytes belong to someone else.
    if (m_capacity != 0) {
      std::free(m_pData);
    }
    m_pData = newData;
    m_capacity = static_cast<int32_t>(capacity);
  }
  // The header is written only after the growth step, when the list is sure to own its bytes.
  if (count == 0) {
    Store32(m_pData, 0, size);
  }
  std::memcpy(m_pData + used, chunk, static_cast<size_t>(size));
  Store32(m_pData, 4, count + 1);
  return count;
}
