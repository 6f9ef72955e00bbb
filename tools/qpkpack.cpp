// qpkpack: packs every file below a folder into one package.
//
//   qpkpack <output.qpk> <folder> [<folder>...]
//
// Entry names are the paths relative to their folder with '/' between levels, in sorted
// order so the package (and so the archive key) is the same on every build; a name found
// in several folders takes the file of the last one. Files and
// folders whose names begin with '.' are left out. Each entry is deflated unless that
// would not make it smaller.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/ZipWriter.h"

namespace fs = std::filesystem;

namespace {

bool IsHidden(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string text = part.string();
    if (!text.empty() && text[0] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qpkpack <output.qpk> <folder> [<folder>...]\n");
    return 2;
  }
  const fs::path output = argv[1];
  std::error_code error;
  std::map<std::string, fs::path> files;  // entry name to the file that fills it
  for (int arg = 2; arg < argc; arg++) {
    const fs::path folder = argv[arg];
    if (!fs::is_directory(folder, error)) {
      std::fprintf(stderr, "qpkpack: %s is no folder\n", folder.string().c_str());
      return 1;
    }
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (!it->is_regular_file()) {
        continue;
      }
      const fs::path relative = fs::relative(it->path(), folder);
      if (!IsHidden(relative)) {
        files[relative.generic_string()] = it->path();
      }
    }
    if (error) {
      std::fprintf(stderr, "qpkpack: cannot walk %s\n", folder.string().c_str());
      return 1;
    }
  }

  qenFixture::ZipWriter writer;
  for (const auto& [name, path] : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qpkpack: cannot read %s\n", name.c_str());
      return 1;
    }
    qenFixture::zipEntry_t entry;
    entry.name = name;
    entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    entry.deflate = qenFixture::ZipWriter::Deflate(entry.data).size() < entry.data.size();
    writer.Add(entry);
  }

  // Written beside the target and renamed, so a failed run never leaves half a package.
  const fs::path temporary = output.string() + ".tmp";
  if (!writer.WriteFile(temporary.string())) {
    std::fprintf(stderr, "qpkpack: cannot write %s\n", temporary.string().c_str());
    return 1;
  }
  fs::rename(temporary, output, error);
  if (error) {
    std::fprintf(stderr, "qpkpack: cannot write %s\n", output.string().c_str());
    return 1;
  }
  std::printf("qpkpack: %zu files into %s\n", files.size(), output.string().c_str());
  return 0;
}
