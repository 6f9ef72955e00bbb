/*
 * Write grows the archive as one string and collects a directory entry per lump in a separate
 * buffer. A block's offset in that string is both where a reader finds it and the key it is
 * enciphered with, so nothing may be inserted before it afterwards. The directory's place is known
 * only after the last lump, so the header's last two fields are filled in then.
 */
#include "game/resources/RFFWriter.h"

#include <cstring>

#include "game/resources/RFFCipher.h"

namespace {

// Low byte first whatever the host's byte order: 0x11223344 is stored as 44 33 22 11.
void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

namespace qenRFFWriter {

void WriteEntry(uint8_t (&entry)[ENTRY_SIZE], const qenRFFWriterLump_t& lump, uint32_t offset, uint32_t size) {
  std::memset(entry, 0, sizeof(entry));
  PutU32(entry + 16, offset);
  PutU32(entry + 20, size);
  entry[32] = lump.flags;
  std::memcpy(entry + 33, lump.extension.data(), lump.extension.size() < 3 ? lump.extension.size() : 3);
  std::memcpy(entry + 36, lump.name.data(), lump.name.size() < 8 ? lump.name.size() : 8);
  PutU32(entry + 44, static_cast<uint32_t>(lump.id));
}

std::string Write(const std::vector<qenRFFWriterLump_t>& lumps) {
  std::string out(HEADER_SIZE, '\0');
  const uint8_t magic[8] = {'R', 'F', 'F', 0x1A, 0x01, 0x03, 0x00, 0x00};
  std::memcpy(out.data(), magic, sizeof(magic));

  std::vector<uint8_t> directory;
  directory.reserve(lumps.size() * ENTRY_SIZE);
  for (const qenRFFWriterLump_t& lump : lumps) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t size = static_cast<uint32_t>(lump.data.size());
    // The copy is enciphered, so the caller's lump stays plain; of 300 bytes, the last 44 are
    // stored plain.
    std::string data = lump.data;
    if (lump.flags & FLAG_ENCIPHERED) {
      qenRFFCipher::Encipher(reinterpret_cast<uint8_t*>(data.data()),
                             size < qenRFFCipher::LUMP_HEAD_SIZE ? size : qenRFFCipher::LUMP_HEAD_SIZE, offset);
    }
    out += data;
    uint8_t entry[ENTRY_SIZE];
    WriteEntry(entry, lump, offset, size);
    directory.insert(directory.end(), entry, entry + ENTRY_SIZE);
  }

  // Lumps of 10 and 20 bytes start at 16 and 26, which puts the directory at 46.
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  qenRFFCipher::Encipher(directory.data(), directory.size(), directoryOffset);
  PutU32(reinterpret_cast<uint8_t*>(out.data()) + 8, directoryOffset);
  PutU32(reinterpret_cast<uint8_t*>(out.data()) + 12, static_cast<uint32_t>(lumps.size()));
  out.append(reinterpret_cast<const char*>(directory.data()), directory.size());
  return out;
}

}  // namespace qenRFFWriter
