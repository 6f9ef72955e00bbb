#pragma once
// libpng input from a file already in memory, for every PNG reader (the engine's and the
// game's). Reading past the end is a libpng error, so a damaged file ends in the
// reader's error path instead of outside the data.

#include <png.h>

#include <cstdint>

struct qenPngMemoryReader_t {
  uint64_t offset = 0;
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
};

// The read function for png_set_read_fn, with a qenPngMemoryReader_t as its io pointer.
void qenPngReadFromMemory(png_structp png, png_bytep out, size_t count);
