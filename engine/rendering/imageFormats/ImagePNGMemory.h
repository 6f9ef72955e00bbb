#pragma once
// libpng input from a file already in memory, libpng's error handlers and the checks that
// keep a damaged or hostile file from costing more memory than its data holds, for every
// PNG reader (the engine's and the game's). Reading past the end and a failed check are
// libpng errors, so such a file ends in the reader's error path instead of outside the
// data or in a huge allocation.

#include <png.h>

#include <cstdint>

struct qenPngMemoryReader_t {
  uint64_t offset = 0;
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
};

// The read function for png_set_read_fn, with a qenPngMemoryReader_t as its io pointer.
void qenPngReadFromMemory(png_structp png, png_bytep out, size_t count);

// libpng's last error text, kept for the warning after the jump.
struct qenPngErrorState_t {
  char message[256] = {};
};

// Error handler for png_create_read_struct/png_create_write_struct with a qenPngErrorState_t
// as its error pointer: keeps the text and jumps back to the caller's setjmp.
[[noreturn]] void qenPngOnError(png_structp png, png_const_charp message);

// Warning handler: libpng's warnings (odd colour profiles and the like) do not stop a picture.
void qenPngOnWarning(png_structp png, png_const_charp message);

// png_read_info for a reader reading through qenPngReadFromMemory. A chunk up to IEND whose
// declared length runs past the end of the data is a libpng error before libpng reads it
// (libpng allocates what a chunk declares); the ancillary chunks no reader uses but tRNS
// are skipped without being kept.
void qenPngReadInfo(png_structp png, png_infop info);

// After qenPngReadInfo and the reader's own limits on the sides, before png_read_update_info
// and before the picture's storage is allocated: a libpng error when the file's image data
// (its first run of IDAT chunks) decompresses to fewer bytes than the header's rows need.
// The data is inflated and counted, never kept.
void qenPngCheckImageData(png_structp png, png_infop info);
