#pragma once
// What the PNG readers (the engine's and the game's) share over libpng: input from a file
// already in memory, libpng's error handlers, the header's reading and the rows' decoding,
// which keep a damaged or hostile file from costing more memory than its data gives.
// Reading past the end and a failed check are libpng errors, so such a file ends in the
// reader's error path instead of outside the data or in a huge allocation.

#include <png.h>

#include <cstdint>

#include "engine/rendering/Image.h"

struct qenPngMemoryReader_t {
  uint64_t offset = 0;
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
};

// The read function for png_set_read_fn, with a qenPngMemoryReader_t as its io pointer.
void qenPngReadFromMemory(png_structp png, png_bytep out, size_t count);

// libpng's last error text, kept for the warning after the jump, and what a reader's error
// branch needs to word a refusal (qenPngWordRefusal).
struct qenPngErrorState_t {
  char message[256] = {};
  // Filled by qenPngReadInfo: the picture's sides and the decompressed bytes its rows need.
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t imageDataNeeds = 0;
  bool decoding = false;  // set by qenPngReadPixels while it decodes the rows
};

// Error handler for png_create_read_struct/png_create_write_struct with a qenPngErrorState_t
// as its error pointer: keeps the text and jumps back to the caller's setjmp.
[[noreturn]] void qenPngOnError(png_structp png, png_const_charp message);

// For a reader's error branch: an error while qenPngReadPixels decoded the rows (a bad
// filter byte, the data's end, a damaged stream) is told instead as what the file's image
// data decompresses to, when that falls short of what the header's rows need. The data is
// counted again for that, and not kept. Any other error keeps libpng's text.
void qenPngWordRefusal(const qenPngMemoryReader_t& file, qenPngErrorState_t& state);

// Warning handler: libpng's warnings (odd colour profiles and the like) do not stop a picture.
void qenPngOnWarning(png_structp png, png_const_charp message);

// png_read_info for a reader reading through qenPngReadFromMemory. A chunk up to IEND whose
// declared length runs past the end of the data is a libpng error before libpng reads it
// (libpng allocates what a chunk declares); the ancillary chunks no reader uses but tRNS
// are skipped without being kept. The error state must be the png struct's error pointer.
void qenPngReadInfo(png_structp png, png_infop info);

// Before png_read_update_info: asks libpng for 8-bit RGBA from any colour type but a
// palette, as the engine's reader keeps pictures.
void qenPngConvertToRGBA8(png_structp png, png_infop info);

// After png_read_update_info: the picture, top row first, into `pixels` (emptied first), and
// the file read to the end of its image data. The
// data is inflated once, as libpng decodes the rows; the storage grows as rows arrive, to
// twice what the rows so far need (or a first step) and never past the whole picture, so a
// damaged file is a libpng error having allocated no more than that. The rows of an
// interlaced picture's passes are kept as they arrive and put in place once all are read
// (their storage and the picture's are both held for that moment); the caller does not ask
// libpng to handle the interlacing, and gives such a picture pixels of whole bytes.
void qenPngReadPixels(png_structp png, png_infop info, qenImageBytes& pixels);
