// Replays the seed corpus of the datagram parser and a fixed-seed, fixed-count mutation
// loop over it (the same harness serves the libFuzzer entry where the compiler has one).
#include <gtest/gtest.h>

#include <random>

#include "tests/fixtures/NetMessageWriter.h"
#include "tests/network/NetTestSupport.h"
#include "tests/network/NetworkFuzzHarness.h"
#include "tests/support/ByteMutator.h"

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
    qenTest::MutateBytes(input, rng, 1);
    harness.Feed(input.data(), input.size());
    ASSERT_TRUE(harness.Healthy()) << "input " << i;
  }
}

}  // namespace
