// Lookups per second of the RFF archive manager with three mounted archives of 5,000
// lumps each: name lookups (half of them found in the first archive searched, half in
// the last) and type-and-id lookups. Prints the figures; run it by hand.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/resources/RFF.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/RffFixture.h"

namespace {

constexpr int LUMPS = 5000;
constexpr int ROUNDS = 20;

}  // namespace

int main() {
  qenBench::TempBase base;
  const qenTest::TempDir& dir = base.Dir();

  for (int archive = 0; archive < 3; archive++) {
    std::vector<qenRFFWriterLump_t> lumps;
    for (int i = 0; i < LUMPS; i++) {
      lumps.push_back(qenFixture::RffLump("L" + std::to_string(archive) + "_" + std::to_string(i), "SFX", "x",
                                          archive * LUMPS + i));
    }
    const std::string name = "A" + std::to_string(archive) + ".RFF";
    dir.Write(name, qenFixture::BuildRff(lumps));
    g_cRFF.AddFile(name.c_str());
  }

  std::vector<std::string> names;
  for (int i = 0; i < LUMPS; i++) {
    names.push_back("l" + std::to_string(i % 2 == 0 ? 2 : 0) + "_" + std::to_string(i) + ".sfx");
  }
  using clock = std::chrono::steady_clock;
  int found = 0;
  auto start = clock::now();
  for (int round = 0; round < ROUNDS; round++) {
    for (const std::string& name : names) {
      found += g_cRFF.GetLumpInfoFromName(name.c_str()) != nullptr;
    }
  }
  double seconds = std::chrono::duration<double>(clock::now() - start).count();
  std::printf("name lookups: %.0f per second (%d found)\n", ROUNDS * LUMPS / seconds, found);

  found = 0;
  start = clock::now();
  for (int round = 0; round < ROUNDS; round++) {
    for (int i = 0; i < 3 * LUMPS; i += 3) {
      found += g_cRFF.GetLumpInfoFromNameSpace(i, qenSkarnRFF::RFF_SFX) != nullptr;
    }
  }
  seconds = std::chrono::duration<double>(clock::now() - start).count();
  std::printf("type and id lookups: %.0f per second (%d found)\n", ROUNDS * LUMPS / seconds, found);

  g_cRFF.OnShutdown();
  return 0;
}
