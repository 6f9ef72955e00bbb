#pragma once
// The edit step of the fixed-seed mutation runs that replay a fuzz corpus in CTest: one to
// four edits (a byte replaced, the bytes cut short, a byte inserted, a bit flipped), each
// at a position from `from` on, drawn from the run's own generator.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace qenTest {

inline void MutateBytes(std::vector<uint8_t>& bytes, std::mt19937& rng, size_t from) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; e++) {
    const size_t at = from + (bytes.size() > from ? rng() % (bytes.size() - from) : 0);
    switch (rng() % 4) {
      case 0:
        if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(rng());
        break;
      case 1:
        bytes.resize(std::min(at, bytes.size()));
        break;
      case 2:
        bytes.insert(bytes.begin() + static_cast<long>(std::min(at, bytes.size())),
                     static_cast<uint8_t>(rng()));
        break;
      default:
        if (at < bytes.size()) bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
    }
  }
}

}  // namespace qenTest
