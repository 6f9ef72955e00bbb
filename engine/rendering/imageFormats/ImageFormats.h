#pragma once
// The image file formats: one stateless policy object per format, chosen by extension
// through qenImage's registry ("bmp", "jpg", "png", "tga", "dds"). BMP, TGA, PNG and DDS
// are read (the picture's top row first); PNG and JPEG are written from pictures read
// back from the frame buffer (the storage's last row is written first); JPEG is never
// read. Every reader stays inside the file's bytes and refuses damaged or unsupported
// files with one warning naming the image.
//
// Threading: policies hold no state; any thread may read or write with them.

#include <cstdint>
#include <cstdio>

#include "engine/rendering/Image.h"

namespace qenImageFormat {
// The next power of two as the BMP and TGA readers pad: p(0) = 0, p(1) = 1, p(5) = 8.
uint32_t NextPowerOfTwo(uint32_t value);
}  // namespace qenImageFormat

class qenImagePolicyBMP : public qenImagePolicy {
 public:
  bool Read(qenImageRef_t& ref, const uint8_t* data) override;
  void Write(qenImageRef_t& /*ref*/, FILE* /*file*/) override {}
  bool IsValidData(const uint8_t* data, uint64_t size) override;
};

class qenImagePolicyJPG : public qenImagePolicy {
 public:
  bool Read(qenImageRef_t& /*ref*/, const uint8_t* /*data*/) override { return false; }
  // Baseline JPEG at quality 90, RGB; only RGB8 and RGBA8 images (alpha is dropped).
  void Write(qenImageRef_t& ref, FILE* file) override;
  bool IsValidData(const uint8_t* /*data*/, uint64_t /*size*/) override { return true; }
};

class qenImagePolicyPNG : public qenImagePolicy {
 public:
  // 8-bit RGBA storage for every PNG but palette ones: RGB gains alpha 255, grey and
  // grey-alpha become RGB(A), 16-bit samples are cut to 8 bits, interlacing is undone.
  bool Read(qenImageRef_t& ref, const uint8_t* data) override;
  // RGB8 or RGBA8 images only.
  void Write(qenImageRef_t& ref, FILE* file) override;
  bool IsValidData(const uint8_t* data, uint64_t size) override;
};

class qenImagePolicyTGA : public qenImagePolicy {
 public:
  bool Read(qenImageRef_t& ref, const uint8_t* data) override;
  // Uncompressed 32-bit true colour, storage rows in order.
  void Write(qenImageRef_t& ref, FILE* file) override;
  bool IsValidData(const uint8_t* data, uint64_t size) override;
};

class qenImagePolicyDDS : public qenImagePolicy {
 public:
  bool Read(qenImageRef_t& ref, const uint8_t* data) override;
  void Write(qenImageRef_t& /*ref*/, FILE* /*file*/) override {}
  bool IsValidData(const uint8_t* data, uint64_t size) override;
};
