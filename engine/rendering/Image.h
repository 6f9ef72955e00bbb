#pragma once
// A picture in memory: pixel bytes in one of the renderer's pixel formats
// (qenRHI::g_pixelFormatInfo) with the size of the storage and of the picture inside it.
// Images are loaded from files by extension through the format policies of
// engine/rendering/imageFormats, built by code (screenshots, generated textures), packed
// with sub-images (AllocateRegion, BlitRegion) and handed to the texture manager.
//
// Storage rows follow each other without padding; compressed formats store rows of
// 4 x 4 blocks. The readers store the picture's top row first; pictures read back from
// the frame buffer hold the bottom row first.
//
// Threading: an image is a plain value used by one thread at a time. The reader registry
// is filled during static initialisation and only read afterwards.

#include <cstdint>
#include <cstdio>

class qenImage;

// Owned pixel bytes: a malloc block rounded up to 16 bytes, the length exact.
class qenImageBytes {
 public:
  qenImageBytes() = default;
  ~qenImageBytes() { Free(); }
  qenImageBytes(const qenImageBytes&) = delete;
  qenImageBytes& operator=(const qenImageBytes&) = delete;

  uint8_t* Ptr() { return m_pBytes; }
  const uint8_t* Ptr() const { return m_pBytes; }
  uint64_t Length() const { return m_dwLength; }

  // Replaces the storage with `length` zero bytes; false (and empty) when it cannot be had.
  bool Reset(uint64_t length);
  // Lengthens the storage to `length` bytes keeping those it holds; the new bytes are left
  // for the caller to write (a reader filling rows as they arrive). False, and the storage
  // as it was, when the memory cannot be had.
  bool Grow(uint64_t length);
  // A copy of other's bytes; false (and empty) when the storage cannot be had.
  bool CopyFrom(const qenImageBytes& other);
  // Takes other's storage, leaving it empty.
  void TakeFrom(qenImageBytes& other);
  void Free();
  // Writes one byte; an index outside the storage is asserted and ignored.
  void Store(uint64_t index, uint8_t value);

 private:
  uint8_t* m_pBytes = nullptr;
  uint64_t m_dwLength = 0;
};

// What a format policy reads and fills: the fields of one image.
struct qenImageRef_t {
  qenImageBytes* pData;
  uint32_t* pWidth;
  uint32_t* pHeight;
  uint32_t* pSourceWidth;
  uint32_t* pSourceHeight;
  int32_t* pPixelFormat;
  const char* name;     // for messages
  qenImage* pImage;     // the readers call its Allocate
  uint64_t dataSize;    // bytes of the file handed to Read; readers stay inside them
};

// One image file format. Policies hold no state; any thread may use them.
class qenImagePolicy {
 public:
  qenImagePolicy() = default;
  virtual ~qenImagePolicy() = default;
  qenImagePolicy(const qenImagePolicy&) = delete;
  qenImagePolicy& operator=(const qenImagePolicy&) = delete;

  // Fills the image from a whole file of ref.dataSize bytes; false with a warning (or
  // silently) when the file cannot be read.
  virtual bool Read(qenImageRef_t& ref, const uint8_t* data) = 0;
  // Writes the image into an open stream.
  virtual void Write(qenImageRef_t& ref, FILE* file) = 0;
  // Whether the bytes can be this format at all.
  virtual bool IsValidData(const uint8_t* data, uint64_t size) = 0;
};

class qenImage {
 public:
  static constexpr uint32_t NAME_SIZE = 512;  // longer paths are cut in the name
  // Neither side of an allocated image may exceed this (damaged files cannot ask for
  // gigabytes).
  static constexpr uint32_t MAX_DIMENSION = 16384;
  static constexpr uint32_t MISSING_SIZE = 64;
  static constexpr int32_t REGION_GAP = 4;

  qenImage();
  qenImage(const qenImage& other);
  qenImage(qenImage&& other) noexcept;
  ~qenImage();
  qenImage& operator=(const qenImage&) = delete;
  qenImage& operator=(qenImage&&) = delete;

  // Sets both the storage and the picture size and the pixel format (before Allocate).
  void SetSize(uint32_t width, uint32_t height, int32_t pixelFormat);
  // Zeroed storage for the current size and format (at least one block each way).
  // False with a warning when the size or format is unusable or memory runs out; the
  // image then has no pixels.
  bool Allocate();
  // In place of Allocate for a reader that filled the storage itself as its rows arrived:
  // true when the storage is what Allocate gives for the size and format; otherwise false
  // with a warning, and the image has no pixels.
  bool AcceptFilledStorage();
  // Loads a file through the package file system by its extension. A missing or empty
  // file leaves the image as it was; an unknown, invalid or unreadable file leaves the
  // 64 x 64 fall-back picture.
  void LoadFromFile(const char* path);
  // Copies a sw x sh source picture into the image, wrapping both sides; destination rows
  // count from the bottom of the storage. Pixels with non-zero alpha stay when the
  // image has 4 bytes per pixel.
  void BlitRegion(const uint8_t* source, int32_t destX, int32_t destY, int32_t maxWidth, int32_t maxHeight,
                  int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                  int32_t sourcePixelFormat);
  // Finds room for a w x h block by a skyline of column heights, with a gap of 4 pixels
  // to the right and below it. False when it does not fit.
  bool AllocateRegion(int32_t width, int32_t height, int32_t& outX, int32_t& outY);
  // Alpha 255 for every pixel of an uncompressed 4-component format.
  void SetOpaque();
  // The 64 x 64 RGBA8 checkerboard of cyan and white squares (storage must be allocated).
  void FillMissingPicture();

  // The record the format policies work through.
  qenImageRef_t MakeRef(uint64_t dataSize = 0);

  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetSourceWidth() const { return m_sourceWidth; }
  uint32_t GetSourceHeight() const { return m_sourceHeight; }
  int32_t GetPixelFormat() const { return m_pixelFormat; }
  uint8_t* GetData() { return m_pData.Ptr(); }
  const uint8_t* GetData() const { return m_pData.Ptr(); }
  uint64_t GetDataLength() const { return m_pData.Length(); }
  const char* GetName() const { return m_szName; }
  bool IsAllocated() const { return m_bAllocated; }

  // The policy registered for a lower-case extension without the dot, or null.
  static qenImagePolicy* FindPolicy(const char* extension);
  // Registers a policy; an existing entry under the same key stays.
  static void RegisterPolicy(const char* extension, qenImagePolicy* policy);

  qenImageBytes m_pData;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_sourceWidth = 0;
  uint32_t m_sourceHeight = 0;
  int32_t m_pixelFormat = 1;  // RGBA8
  char m_szName[NAME_SIZE] = {};
  int32_t* m_pSkyline = nullptr;  // one height per storage column, from the first AllocateRegion
  uint64_t m_dwSkylineLength = 0;
  bool m_bAllocated = false;

 private:
  void InstallMissingPicture();
  // The bytes Allocate gives for the size and format; 0 with a warning naming `method` when
  // they are unusable.
  uint64_t StorageBytes(const char* method) const;
  void CopySkylineFrom(const qenImage& other);
};

// Registers a format policy during static initialisation.
struct qenImagePolicyRegistrar {
  qenImagePolicyRegistrar(const char* extension, qenImagePolicy* policy) {
    qenImage::RegisterPolicy(extension, policy);
  }
};
