// Time to build the floor and ceiling meshes of 4,000 generated sectors (a 64 x 63 grid
// of rooms, every fourth one with a pillar), and of the height-only refresh that
// rewrites vertex z in place after a floor moves. Prints the figures; run it by hand,
// from a release build for figures worth comparing.

#include <chrono>
#include <cstdio>

#include "game/level/Level.h"
#include "tests/fixtures/LevelBuilder.h"

namespace {

constexpr int COLUMNS = 64;
constexpr int SECTORS = 4000;

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  qenFixtures::LevelBuilder builder;
  for (int i = 0; i < SECTORS; i++) {
    const int x = (i % COLUMNS) * 256, y = (i / COLUMNS) * 256;
    builder.AddSector(qenFixtures::SquareLoop(x, y, 256), 0, -8192);
    if (i % 4 == 0) {
      builder.AddLoop({{x + 96, y + 96}, {x + 96, y + 160}, {x + 160, y + 160}, {x + 160, y + 96}});
    }
  }
  builder.Commit();

  auto start = std::chrono::steady_clock::now();
  for (sector_s& sector : g_nSectors) {
    sector.dirtyFlags = SDF_ALL;
    sector.GetMesh();
  }
  const double build = Milliseconds(start);

  for (sector_s& sector : g_nSectors) {
    sector.floor.z -= 256;
    sector.dirtyFlags |= SDF_MESH_Z_ONLY;
  }
  start = std::chrono::steady_clock::now();
  for (sector_s& sector : g_nSectors) {
    sector.GetMesh();
  }
  const double heights = Milliseconds(start);

  std::printf("sector meshes: %d sectors built in %.2f ms, heights refreshed in %.2f ms\n", SECTORS, build, heights);
  Clear();
  return 0;
}
