#pragma once
// The cipher of RFF archives. The directory of an archive and the first bytes of every
// lump flagged 0x10 are stored enciphered; the reader, the `trov` builder and the test
// fixtures all go through these two functions, so what one writes the other reads.
//
// It is a keyed byte stream XORed over the data: it hides the directory from a casual
// look, nothing more. The key of the directory is its offset in the file, the key of a
// lump head the lump's data offset, so both sides know it without storing it.
//
// Standard C++ only: the sample-data tool links this file without the engine.

#include <cstdint>

namespace qenRFFCipher {

// Bytes of a flagged lump that are enciphered: the first 256 at most.
inline constexpr uint32_t LUMP_HEAD_SIZE = 256;

void Encipher(uint8_t* data, uint64_t size, uint32_t key);
void Decipher(uint8_t* data, uint64_t size, uint32_t key);

// The scramble of version 7.0 MAP records: the same kind of keyed stream, keyed by the
// block's offset in the lump (mixed with a constant of its own, so a map block and an
// archive block at one offset never share a stream).
void ScrambleMap(uint8_t* data, uint64_t size, uint32_t offset);
void DescrambleMap(uint8_t* data, uint64_t size, uint32_t offset);

}  // namespace qenRFFCipher
