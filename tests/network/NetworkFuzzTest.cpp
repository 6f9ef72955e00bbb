// Replays the seed corpus of the datagram parser and a fixed-seed, fixed-count mutation
// loop over it (the same harness serves the libFuzzer entry where the compiler has one).
#include <gtest/gtest.h>

#include <random>

#include "tests/fixtures/NetMessageWriter.h"
#include "tests/network/NetTestSupport.h"
#include "tests/network/NetworkFuzzHarness.h"

namespace {

using namespace qenNetTest;

class NetworkFuzzTest : public NetTest {};

TEST_F(NetworkFuzzTest, SeedsAndMutationsKeepBothSessionsSound) {
  NetworkFuzzHarness harness;
  const std::vector<bytes_t> seeds = FuzzSeeds();
  for (const bytes_t& seed : seeds) {
    for (uint8_t route = 0; route < 4; route++) {
      bytes_t input{route};
      input.insert(input.end(), seed.begin(), seed.end());
      harness.Feed(input.data(), input.size());
    }
  }
  std::mt19937 rng(20261212);
  for (int i = 0; i < 3000; i++) {
    bytes_t input{static_cast<uint8_t>(rng() % 4)};
    const bytes_t& seed = seeds[rng() % seeds.size()];
    input.insert(input.end(), seed.begin(), seed.end());
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
      const size_t at = 1 + (input.size() > 1 ? rng() % (input.size() - 1) : 0);
      switch (rng() % 4) {
        case 0:
          if (at < input.size()) input[at] = static_cast<uint8_t>(rng());
          break;
        case 1:
          input.resize(at);
          break;
        case 2:
          input.insert(input.begin() + static_cast<long>(std::min(at, input.size())), static_cast<uint8_t>(rng()));
          break;
        default:
          if (at < input.size()) input[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
      }
    }
    harness.Feed(input.data(), input.size());
    ASSERT_TRUE(harness.Healthy()) << "input " << i;
  }
}

}  // namespace
