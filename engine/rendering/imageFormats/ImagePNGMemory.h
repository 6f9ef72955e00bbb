#pragma once
// libpng input from a file already in memory and libpng's error handlers, for every PNG
// reader (the engine's and the game's). Reading past the end is a libpng error, so a
// damaged file ends in the reader's error path instead of outside the data.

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
