#pragma once
// qenArchive: the container of serialised state. A flat, position-independent image of
// numbered blocks, each aligned to 8 bytes; a block may hold a whole archive image, so
// archives nest. Save games, level state, shader archives, object records and
// dictionaries are built from it. The image is written to disk as it stands and read
// back by pointing an archive at the loaded bytes.
//
// Image (32-bit signed little-endian integers, offsets from the image's first byte):
//   N, then N block offsets, then the end offset (the image's size), padded to a
//   multiple of 8; then the blocks, each followed by zeros up to a multiple of 8.
// The empty archive is 00 00 00 00 08 00 00 00.
//
// An archive either owns its image (built for writing, or a copy) or is a view over
// bytes it does not own (never written to). A view given a size checks the header
// before anything reads it: a damaged image is reported as a warning naming
// "qenArchive::..." and the view then holds no blocks. Nested reads pass the enclosing
// block's size, so damage is caught at every level. The size-less view is for images
// this process built itself.
//
// qenChunkList: a run of equal-size records (chunk size, chunk count, then the chunks),
// stored as one archive block.
//
// Threading: none; an archive belongs to the thread that builds or reads it.

#include <cstdint>

class qenDict;
class qenObject;

class qenArchive {
 public:
  static constexpr int32_t DEFAULT_GROW_FACTOR = 2;

  // For writing: the 8-byte empty image, owned.
  qenArchive();
  // A view over an image of unknown size (trusted, in-memory); asserts "m_pData" on null.
  explicit qenArchive(const void* data);
  // A view over size bytes from outside: the header is checked first (see Validate).
  qenArchive(const void* data, uint64_t size);
  // Copies: an owned copy of the other's image, cursor before the first block.
  qenArchive(const qenArchive& other);
  qenArchive& operator=(const qenArchive& other);
  ~qenArchive();

  // Re-points this archive at an image from outside (as the checked view constructor);
  // false, with no blocks left, when the image is damaged.
  bool SetView(const void* data, uint64_t size);

  // True when size bytes at data hold a well-formed image: the block count fits, the
  // offsets are 8-aligned, ascending, start after the header, and the end offset lies
  // within size. On failure *reason (when given) names the fault.
  static bool Validate(const void* data, uint64_t size, const char** reason = nullptr);

  int32_t GetBlockCount() const;
  // The block's offset from the image start; size receives offset(block + 1) - offset(block),
  // the stored length rounded up to 8. A bad block number asserts and gives 0 with size 0.
  int32_t GetBlock(int32_t block, int32_t* size = nullptr) const;
  // The block's address (null for a bad block number).
  const uint8_t* GetBlockData(int32_t block, int32_t* size = nullptr) const;
  // Sequential reading: the next block after the cursor, as GetBlockData.
  const uint8_t* ReadBlock(int32_t* size = nullptr);
  // Nested read: the next block as a checked view; false (out holds no blocks) when it
  // is missing or damaged.
  bool ReadArchive(qenArchive& out);

  // Appends a block; returns its index, or -1 when memory ran out (or the archive does
  // not own its image, or the arguments are bad, each asserted).
  int32_t AddBlock(const void* chunk, int32_t size);
  // Nested write: the inner archive's image as one block.
  int32_t AddArchive(const qenArchive& inner);
  // Nested write of an archive whose blocks are the values, one int32 each, built in one
  // pass (adding blocks one by one moves the image once per block).
  int32_t AddInt32Archive(const int32_t* values, int32_t count);
  // Nested write laid out in place: an archive of `count` blocks of the given sizes is
  // appended as one block (header, offsets and zeroed padding written), and blocks[i]
  // receives the address of block i for the caller to fill, every byte of it, before the
  // next change to this archive. A large nested archive is so never built and copied.
  // Returns the new block's index, or -1 as AddBlock (bad sizes asserted).
  int32_t AddArchiveInPlace(const int32_t* sizes, int32_t count, uint8_t** blocks);

  // A dictionary as one block holding an archive of key, value, key, value ... each a
  // one-chunk chunk list with the text and its zero.
  void WriteDict(const qenDict& dict);
  // Reads such a block into dict (added with the dictionary's add); returns the number
  // of pairs. An odd last block is ignored; damaged entries are reported and skipped.
  int32_t ReadDict(qenDict& dict);

  // An object record: one block holding an archive of the class name, the class id and
  // the object's own blocks. A null object appends nothing.
  void WriteObject(qenObject* object);
  // Reads the next object record and creates the object (the caller owns it). An unknown
  // or abstract class asserts "pObject" and gives null; a damaged record gives null.
  qenObject* ReadObject();
  bool ReadObject(qenObject*& out) {
    out = ReadObject();
    return out != nullptr;
  }

  // Writes the image (end-offset bytes) to a new file; with inBasePath the name is
  // joined to the base folder (BuildBasePath). True when written.
  bool WriteToFile(const char* name, bool inBasePath = false) const;

  const uint8_t* GetData() const { return m_pData; }
  // The end offset: the image's size in bytes (0 without an image).
  int32_t GetSize() const;
  bool IsAllocated() const { return m_bAllocated; }
  int32_t GetCurrentBlock() const { return m_currentBlock; }
  void SetCurrentBlock(int32_t block) { m_currentBlock = block; }
  void Rewind() { m_currentBlock = -1; }
  int32_t GetGrowFactor() const { return m_growFactor; }
  void SetGrowFactor(int32_t factor) { m_growFactor = factor > 1 ? factor : 1; }
  int64_t GetCapacity() const { return m_capacity; }

 private:
  void FreeImage();
  void SetEmptyView();
  // Appends a block of size bytes whose padding is zeroed and whose contents the caller
  // writes at *at; returns its index, or -1 when memory ran out or the image is too large.
  int32_t AppendBlock(int32_t size, uint8_t** at);

  uint8_t* m_pData = nullptr;
  bool m_bAllocated = false;
  int32_t m_currentBlock = -1;
  int32_t m_growFactor = DEFAULT_GROW_FACTOR;
  int64_t m_capacity = 0;
};

class qenChunkList {
 public:
  static constexpr int32_t HEADER_SIZE = 8;

  // Empty, owned: chunk size 0, count 0, capacity 8.
  qenChunkList();
  // A view over a stored chunk list of size bytes; a damaged one (chunks beyond size)
  // is reported and viewed as empty.
  qenChunkList(const void* data, uint64_t size);
  ~qenChunkList();
  qenChunkList(const qenChunkList&) = delete;
  qenChunkList& operator=(const qenChunkList&) = delete;

  // Appends a chunk; the first sets the chunk size and the others must match it
  // ("GetChunkSize() == size"). Returns the index, or -1.
  int32_t AddChunk(const void* chunk, int32_t size);
  int32_t GetChunkSize() const;
  int32_t GetChunkCount() const;
  // Chunk i's address; null for a bad index (asserted).
  const uint8_t* GetChunk(int32_t index) const;

  // The stored form: 8 + count x size bytes.
  const uint8_t* GetData() const { return m_pData; }
  int32_t GetDataSize() const;

 private:
  uint8_t* m_pData = nullptr;
  int32_t m_capacity = 0;  // non-zero when the list owns its data
};
