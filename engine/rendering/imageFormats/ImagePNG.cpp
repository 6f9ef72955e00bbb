// PNG through libpng: read from memory into 8-bit RGBA, written from RGB8 or RGBA8
// storage. libpng's errors jump back into the reader or writer, which then cleans up
// and fails; they never end the process.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/common/ByteOrder.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/imageFormats/ImageFormats.h"
#include "engine/rendering/imageFormats/ImagePNGMemory.h"
#include "engine/rhi/RHI.h"

namespace {

constexpr uint64_t SIGNATURE_SIZE = 8;
// A chunk's length and type ahead of its data, its checksum after.
constexpr uint64_t CHUNK_HEAD_SIZE = 8;
constexpr uint64_t CHUNK_CRC_SIZE = 4;

qenImagePolicyPNG g_policyPNG;
qenImagePolicyRegistrar g_registerPNG("png", &g_policyPNG);

struct pngChunk_t {
  uint64_t length = 0;
  const uint8_t* type = nullptr;
  const uint8_t* data = nullptr;
  bool inFile = false;  // its data lies inside the file (a missing checksum is libpng's to find)

  bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The chunk whose head starts at `at`, when the file holds that head; `at` moves past the
// chunk as its length declares.
bool NextChunk(const qenPngMemoryReader_t& file, uint64_t& at, pngChunk_t& chunk) {
  if (at > file.size || file.size - at < CHUNK_HEAD_SIZE) {
    return false;
  }
  chunk.length = LoadBE32(file.bytes + at);
  chunk.type = file.bytes + at + 4;
  chunk.data = file.bytes + at + CHUNK_HEAD_SIZE;
  chunk.inFile = chunk.length <= file.size - at - CHUNK_HEAD_SIZE;
  at += CHUNK_HEAD_SIZE + chunk.length + CHUNK_CRC_SIZE;
  return true;
}

const qenPngMemoryReader_t& ReaderOf(png_structp png) {
  return *static_cast<const qenPngMemoryReader_t*>(png_get_io_ptr(png));
}

// The bytes decompressing the picture gives: every row of every pass is a filter byte
// and the row's pixels packed at the file's bits per pixel. An interlaced picture's seven
// passes each cover part of the columns and rows; a pass with none has no rows at all.
uint64_t FilteredImageBytes(uint32_t width, uint32_t height, uint64_t bitsPerPixel, bool interlaced) {
  struct pass_t {
    uint32_t x, y, stepX, stepY;
  };
  static constexpr pass_t WHOLE[] = {{0, 0, 1, 1}};
  static constexpr pass_t ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const pass_t& pass : interlaced ? std::span<const pass_t>(ADAM7) : std::span<const pass_t>(WHOLE)) {
    const uint64_t columns = width > pass.x ? (uint64_t{width} - pass.x + pass.stepX - 1) / pass.stepX : 0;
    const uint64_t rows = height > pass.y ? (uint64_t{height} - pass.y + pass.stepY - 1) / pass.stepY : 0;
    if (columns != 0) {
      total += rows * (1 + (columns * bitsPerPixel + 7) / 8);
    }
  }
  return total;
}

// What the file's image data decompresses to, counted and not kept, up to `need` bytes, and
// the compressed bytes that gave it. libpng reads the data from the first IDAT chunk on until
// the next chunk of another type; data after that, or bytes inside an IDAT after the stream's
// end, give no rows.
struct imageDataCount_t {
  uint64_t given = 0;
  uint64_t dataBytes = 0;
};

imageDataCount_t CountImageData(const qenPngMemoryReader_t& file, uint64_t need) {
  imageDataCount_t count;
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) {
    // Nothing to tell: the error stays as libpng gave it.
    count.given = need;
    return count;
  }
  uint8_t scratch[16384];
  int status = Z_OK;
  bool inData = false;
  pngChunk_t chunk;
  for (uint64_t at = SIGNATURE_SIZE;
       status == Z_OK && count.given < need && NextChunk(file, at, chunk) && chunk.inFile;) {
    if (!chunk.Is("IDAT")) {
      if (inData || chunk.Is("IEND")) {
        break;
      }
      continue;
    }
    inData = true;
    count.dataBytes += chunk.length;
    stream.next_in = const_cast<Bytef*>(chunk.data);
    stream.avail_in = static_cast<uInt>(chunk.length);
    // A full scratch buffer may leave output behind after the input is spent.
    do {
      stream.next_out = scratch;
      stream.avail_out = sizeof(scratch);
      status = inflate(&stream, Z_NO_FLUSH);
      count.given += sizeof(scratch) - stream.avail_out;
    } while (status == Z_OK && count.given < need && (stream.avail_in > 0 || stream.avail_out == 0));
    if (status == Z_BUF_ERROR) {
      // Waits for the next chunk's bytes.
      status = Z_OK;
    }
  }
  inflateEnd(&stream);
  return count;
}

// The first storage a picture's rows get; it then doubles as rows arrive.
constexpr uint64_t FIRST_STEP = 256 * 1024;

// The storage, holding at least its first `end` bytes: grown to twice its length (or the
// first step), never past `limit` but for `end` itself.
uint8_t* StorageUpTo(png_structp png, qenImageBytes& pixels, uint64_t end, uint64_t limit) {
  if (end > pixels.Length()) {
    const uint64_t length = std::max(end, std::min(limit, std::max(FIRST_STEP, 2 * pixels.Length())));
    if (!pixels.Grow(length)) {
      char message[64];
      std::snprintf(message, sizeof(message), "out of memory for %llu bytes", static_cast<unsigned long long>(length));
      png_error(png, message);
    }
  }
  return pixels.Ptr();
}

// An interlaced picture's passes, as they arrive one after the other in `pixels`, put in place
// in a picture that then takes their storage's place. False when its memory cannot be had.
bool PutPassesInPlace(qenImageBytes& pixels, uint32_t width, uint32_t height, uint64_t pixelBytes) {
  qenImageBytes picture;
  if (!picture.Grow(uint64_t{width} * height * pixelBytes)) {
    return false;
  }
  const uint8_t* from = pixels.Ptr();
  for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; pass++) {
    const uint32_t columns = PNG_PASS_COLS(width, pass);
    const uint32_t rows = PNG_PASS_ROWS(height, pass);
    for (uint32_t row = 0; columns != 0 && row < rows; row++) {
      uint8_t* to = picture.Ptr() + (uint64_t{PNG_ROW_FROM_PASS_ROW(row, pass)} * width + PNG_PASS_START_COL(pass)) *
                                        pixelBytes;
      const uint64_t step = uint64_t{1} << PNG_PASS_COL_SHIFT(pass);
      for (uint32_t column = 0; column < columns; column++, from += pixelBytes, to += step * pixelBytes) {
        std::memcpy(to, from, pixelBytes);
      }
    }
  }
  pixels.TakeFrom(picture);
  return true;
}

}  // namespace

void qenPngReadInfo(png_structp png, png_infop info) {
  const qenPngMemoryReader_t& file = ReaderOf(png);
  pngChunk_t chunk;
  for (uint64_t at = SIGNATURE_SIZE; NextChunk(file, at, chunk);) {
    if (!chunk.inFile) {
      // The type as letters: a damaged one may hold any byte.
      char type[5] = {};
      for (int i = 0; i < 4; i++) {
        type[i] = std::isalpha(chunk.type[i]) ? static_cast<char>(chunk.type[i]) : '?';
      }
      char message[96];
      std::snprintf(message, sizeof(message), "%s chunk of %llu bytes runs past the end of the file", type,
                    static_cast<unsigned long long>(chunk.length));
      png_error(png, message);
    }
    if (chunk.Is("IEND")) {
      break;
    }
  }
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  auto& state = *static_cast<qenPngErrorState_t*>(png_get_error_ptr(png));
  int bitDepth = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &state.width, &state.height, &bitDepth, nullptr, &interlace, nullptr, nullptr);
  state.imageDataNeeds = FilteredImageBytes(state.width, state.height, png_get_channels(png, info) * uint64_t(bitDepth),
                                            interlace != PNG_INTERLACE_NONE);
}

void qenPngReadPixels(png_structp png, png_infop info, qenImageBytes& pixels) {
  auto& state = *static_cast<qenPngErrorState_t*>(png_get_error_ptr(png));
  pixels.Free();
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const uint64_t rowBytes = png_get_rowbytes(png, info);
  const uint64_t whole = rowBytes * height;
  state.decoding = true;
  if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    for (uint64_t end = rowBytes; end <= whole; end += rowBytes) {
      png_read_row(png, StorageUpTo(png, pixels, end, whole) + (end - rowBytes), nullptr);
    }
  } else {
    const uint64_t pixelBytes = rowBytes / width;
    if (pixelBytes * width != rowBytes) {
      png_error(png, "interlaced pixels of part of a byte");
    }
    // libpng writes each pass row as wide as a picture's row: one row to spare past the end.
    uint64_t at = 0;
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; pass++) {
      const uint64_t passRowBytes = PNG_PASS_COLS(width, pass) * pixelBytes;
      const uint32_t rows = passRowBytes == 0 ? 0 : PNG_PASS_ROWS(height, pass);
      for (uint32_t row = 0; row < rows; row++, at += passRowBytes) {
        png_read_row(png, StorageUpTo(png, pixels, at + rowBytes, whole + rowBytes) + at, nullptr);
      }
    }
  }
  state.decoding = false;
  png_read_end(png, nullptr);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE &&
      !PutPassesInPlace(pixels, width, height, rowBytes / width)) {
    png_error(png, "out of memory for the interlaced picture");
  }
}

void qenPngConvertToRGBA8(png_structp png, png_infop info) {
  const int bitDepth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  if (bitDepth == 16) {
    png_set_strip_16(png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    if (bitDepth < 8) {
      png_set_expand_gray_1_2_4_to_8(png);
    }
    png_set_gray_to_rgb(png);
  }
  if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
}

void qenPngOnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<qenPngErrorState_t*>(png_get_error_ptr(png));
  if (state != nullptr) {
    std::snprintf(state->message, sizeof(state->message), "%s", message ? message : "");
  }
  png_longjmp(png, 1);
}

void qenPngWordRefusal(const qenPngMemoryReader_t& file, qenPngErrorState_t& state) {
  if (!state.decoding) {
    return;
  }
  const imageDataCount_t count = CountImageData(file, state.imageDataNeeds);
  if (count.given < state.imageDataNeeds) {
    std::snprintf(state.message, sizeof(state.message), "%u x %u pixels in %llu bytes that decompress to %llu",
                  static_cast<unsigned>(state.width), static_cast<unsigned>(state.height),
                  static_cast<unsigned long long>(count.dataBytes), static_cast<unsigned long long>(count.given));
  }
}

void qenPngOnWarning(png_structp, png_const_charp) {}

void qenPngReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* reader = static_cast<qenPngMemoryReader_t*>(png_get_io_ptr(png));
  if (reader == nullptr || reader->offset > reader->size || count > reader->size - reader->offset) {
    png_error(png, "read past the end of the data");
  }
  std::memcpy(out, reader->bytes + reader->offset, count);
  reader->offset += count;
}

bool qenImagePolicyPNG::IsValidData(const uint8_t* data, uint64_t size) {
  return data != nullptr && size > SIGNATURE_SIZE && png_sig_cmp(data, 0, SIGNATURE_SIZE) == 0;
}

bool qenImagePolicyPNG::Read(qenImageRef_t& ref, const uint8_t* data) {
  qenPngErrorState_t errorState;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errorState, qenPngOnError, qenPngOnWarning);
  if (png == nullptr) {
    qenPlatform::cApp->Warning("Failed to create png read struct\n");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    qenPlatform::cApp->Warning("Failed to create png info struct\n");
    return false;
  }
  qenPngMemoryReader_t reader;
  reader.bytes = data;
  reader.size = ref.dataSize;

  if (setjmp(png_jmpbuf(png)) != 0) {
    // A refused picture keeps no storage.
    ref.pData->Free();
    png_destroy_read_struct(&png, &info, nullptr);
    qenPngWordRefusal(reader, errorState);
    qenPlatform::cApp->Warning("qenImagePolicyPNG::Read: %s is damaged (%s)\n", ref.name, errorState.message);
    return false;
  }

  png_set_user_limits(png, qenImage::MAX_DIMENSION, qenImage::MAX_DIMENSION);
  png_set_read_fn(png, &reader, qenPngReadFromMemory);
  qenPngReadInfo(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    qenPlatform::cApp->Warning("Paletted PNGs is not yet supported\n");
    return false;
  }

  qenPngConvertToRGBA8(png, info);
  png_read_update_info(png, info);
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  // A filler leaves the colour type at RGB; four 8-bit channels are what counts.
  if (png_get_channels(png, info) != 4 || bitDepth != 8 || png_get_rowbytes(png, info) != uint64_t{width} * 4 ||
      (colorType != PNG_COLOR_TYPE_RGB_ALPHA && colorType != PNG_COLOR_TYPE_RGB)) {
    png_destroy_read_struct(&png, &info, nullptr);
    qenPlatform::cApp->Warning("qenImagePolicyPNG::Read: %s has an unsupported pixel layout\n", ref.name);
    return false;
  }

  *ref.pPixelFormat = PF_RGBA8;
  *ref.pSourceWidth = *ref.pWidth = width;
  *ref.pSourceHeight = *ref.pHeight = height;
  qenPngReadPixels(png, info, *ref.pData);
  png_destroy_read_struct(&png, &info, nullptr);
  return ref.pImage->AcceptFilledStorage();
}

void qenImagePolicyPNG::Write(qenImageRef_t& ref, FILE* file) {
  const int32_t format = *ref.pPixelFormat;
  if (format != PF_RGB8 && format != PF_RGBA8) {
    qenPlatform::cApp->Warning("qenImagePolicyPNG::Write: Only RGB and RGBA pixel formats are supported\n");
    return;
  }
  const uint64_t bytesPerPixel = format == PF_RGBA8 ? 4 : 3;
  const uint32_t width = *ref.pWidth;
  const uint32_t height = *ref.pHeight;
  if (file == nullptr || width == 0 || height == 0 || uint64_t{width} * height * bytesPerPixel > ref.pData->Length()) {
    qenPlatform::cApp->Warning("qenImagePolicyPNG::Write: %s has no pixels of its size\n", ref.name);
    return;
  }

  qenPngErrorState_t errorState;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errorState, qenPngOnError, qenPngOnWarning);
  if (png == nullptr) {
    qenPlatform::cApp->Warning("Failed creating png_ptr\n");
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    qenPlatform::cApp->Warning("Failed creating PNG info_ptr\n");
    return;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    qenPlatform::cApp->Warning("qenImagePolicyPNG::Write: %s could not be written (%s)\n", ref.name,
                               errorState.message);
    return;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, format == PF_RGBA8 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The storage holds the picture bottom row first.
  uint8_t* storage = ref.pData->Ptr();
  for (uint32_t k = height; k-- > 0;) {
    png_write_row(png, storage + uint64_t{k} * width * bytesPerPixel);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}
