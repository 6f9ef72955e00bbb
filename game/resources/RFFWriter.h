#pragma once
// Builds the bytes of an RFF archive: the 16-byte header, the lumps back to back from
// offset 16, then the enciphered directory of 48-byte entries. Shared by the `trov`
// console command, the sample-data tool and the test fixtures.
//
// Names and extensions are written as given (cut to 8 and 3 bytes, not upper-cased), so
// a caller can also build archives that a reader must cope with; `trov` does its own
// cutting and upper-casing first. Standard C++ only (no engine).

#include <cstdint>
#include <string>
#include <vector>

struct qenRFFWriterLump_t {
  std::string name;       // at most 8 bytes are stored
  std::string extension;  // at most 3 bytes are stored
  int32_t id = -1;
  uint8_t flags = 0x10;   // 0x10: the first 256 bytes are enciphered
  std::string data;
};

namespace qenRFFWriter {

inline constexpr uint32_t HEADER_SIZE = 16;
inline constexpr uint32_t ENTRY_SIZE = 48;
inline constexpr uint8_t FLAG_ENCIPHERED = 0x10;

// The whole archive.
std::string Write(const std::vector<qenRFFWriterLump_t>& lumps);

// One directory entry (not enciphered) for a lump at the given data offset and size.
void WriteEntry(uint8_t (&entry)[ENTRY_SIZE], const qenRFFWriterLump_t& lump, uint32_t offset, uint32_t size);

}  // namespace qenRFFWriter
