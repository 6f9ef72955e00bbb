// Time to build and to read one world snapshot frame of the generated benchmark level
// (4,000 sectors, 16,000 walls) with 1,000 networked objects. The goal is under 1 ms for
// each in a release build. Prints the medians of several runs (wall and processor time)
// and the frame's size; run it by hand, from a release build for figures worth comparing.

#include <cstdio>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/flow/Snapshot.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/fixtures/BenchmarkTiming.h"

namespace {

constexpr int RUNS = 51;
constexpr uint32_t OBJECTS = 1000;

}  // namespace

int main() {
  using qenFixtures::Median;
  using namespace qenSkarnLevel;
  qenFixtures::BuildBenchmarkLevel();
  PrepareLevel();
  ResizeObjectPool(g_nSprites.Length());
  for (uint32_t i = 0; i < OBJECTS && i < g_nSprites.Length(); i++) {
    sprite_s* sprite = g_nSprites[i];
    sprite->object = g_nObjects[i];
    sprite->picnum = 1;
    sprite->object->Init(sprite, nullptr);
  }
  if (NetworkObjectPool().GetLength() != static_cast<int>(OBJECTS)) {
    std::printf("expected %u networked objects, have %d\n", OBJECTS, NetworkObjectPool().GetLength());
    return 1;
  }

  qenBitDeltaBuffer frame;
  std::vector<double> builds, reads, buildsCpu, readsCpu;
  for (int i = 0; i < RUNS; i++) {
    const qenFixtures::benchmarkClock_t building;
    qenSkarnGame::BuildNetworkFrame(frame);
    building.Stop(builds, buildsCpu);

    frame.SetPosition(0);
    const qenFixtures::benchmarkClock_t reading;
    const bool intact = qenSkarnGame::ApplyNetworkFrame(frame);
    reading.Stop(reads, readsCpu);
    if (!intact) {
      std::printf("the frame did not read back\n");
      return 1;
    }
  }
  std::printf("snapshot frame, %u sectors, %u walls, %u networked objects: %llu bytes\n", g_nSectors.Length(),
              g_nWalls.Length(), OBJECTS, static_cast<unsigned long long>(frame.GetSize()));
  std::printf("  build: %.3f ms (processor %.3f ms)\n", Median(builds), Median(buildsCpu));
  std::printf("  read:  %.3f ms (processor %.3f ms)\n", Median(reads), Median(readsCpu));
  std::printf("  goal: under 1 ms each in a release build\n");
  for (sprite_s* sprite : g_nSprites) {
    sprite->Delete();
  }
  Clear();
  return 0;
}
