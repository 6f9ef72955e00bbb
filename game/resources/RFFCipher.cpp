#include "game/resources/RFFCipher.h"

namespace {

// XOR with a stream drawn from a linear congruential generator seeded by the key; the
// position is mixed in so that runs of equal bytes do not show the stream's period.
void Apply(uint8_t* data, uint64_t size, uint32_t key) {
  uint32_t state = key * 0x9E3779B1u + 0x7F4A7C15u;
  for (uint64_t i = 0; i < size; i++) {
    state = state * 1664525u + 1013904223u;
    data[i] ^= static_cast<uint8_t>((state >> 24) ^ static_cast<uint32_t>(i));
  }
}

}  // namespace

namespace qenRFFCipher {

void Encipher(uint8_t* data, uint64_t size, uint32_t key) { Apply(data, size, key); }

void Decipher(uint8_t* data, uint64_t size, uint32_t key) { Apply(data, size, key); }

void ScrambleMap(uint8_t* data, uint64_t size, uint32_t offset) { Apply(data, size, offset ^ 0x4D415037u); }

void DescrambleMap(uint8_t* data, uint64_t size, uint32_t offset) { Apply(data, size, offset ^ 0x4D415037u); }

}  // namespace qenRFFCipher
