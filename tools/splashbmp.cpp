// splashbmp: draws the splash picture the program shows while it starts.
//
//   splashbmp <output.bmp>
//
// A 480 x 270 picture: a dark blue field with a lighter band across its middle.

#include <cstdio>
#include <fstream>

#include "tests/fixtures/BmpWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: splashbmp <output.bmp>\n");
    return 1;
  }
  constexpr int width = 480;
  constexpr int height = 270;
  const std::string bytes = qenFixture::MakeBmp24(width, height, [](int x, int y) {
    const bool band = y >= height / 2 - 20 && y < height / 2 + 20;
    const auto shade = static_cast<uint8_t>(40 + x * 80 / width);
    return band ? qenFixture::bmpPixel_t{200, 170, 90} : qenFixture::bmpPixel_t{16, 24, shade};
  });
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "splashbmp: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
