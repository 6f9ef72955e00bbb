// libFuzzer entry for the datagram parser (built where the compiler offers libFuzzer).
#include <cstddef>
#include <cstdint>

#include "tests/network/NetworkFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qenNetTest::NetworkFuzzHarness s_harness;
  s_harness.Feed(data, size);
  return 0;
}
