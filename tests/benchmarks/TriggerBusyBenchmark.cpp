// Time of one simulation tic of the busy list and the event queue on a level of 200 doors
// and lifts that are all moving (a 20 x 10 grid of sectors, each with a standing sprite),
// averaged over the tics of their travel. Prints the figure; run it by hand, from a
// release build for figures worth comparing.

#include <chrono>
#include <cmath>
#include <cstdio>

#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/world/Busy.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "game/world/World.h"
#include "tests/fixtures/LevelBuilder.h"

namespace {

constexpr int COLUMNS = 20;
constexpr int SECTORS = 200;
constexpr int TICS = 100;

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  for (int i = 0; i < 2048; i++) {
    g_cCosineLoader.m_cosineTable[i] = static_cast<int32_t>(std::lround(std::cos(i * M_PI / 1024.0) * 1073741824.0));
  }
  qenFixtures::LevelBuilder builder;
  for (int i = 0; i < SECTORS; i++) {
    builder.AddSector(qenFixtures::SquareLoop((i % COLUMNS) * 128, (i / COLUMNS) * 128, 128), 0, -8192, 600);
  }
  builder.Commit();
  for (int i = 0; i < SECTORS; i++) {
    xsector_s& x = qenFixtures::AttachXSector(i);
    x.offCeilingZ = -8192;
    x.onCeilingZ = -4096;
    x.offFloorZ = 0;
    x.onFloorZ = -2048;
    x.offToOn.busyTime = 20;  // 2 seconds: 121 tics of travel
    x.offToOn.waveType = i % 4;
    qenFixtures::AddXSprite(i, (i % COLUMNS) * 128 + 64, (i / COLUMNS) * 128 + 64, 0, 0, 0);
    OperateSector(&g_nSectors[static_cast<uint32_t>(i)], EV_CMD_ON);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int tic = 0; tic < TICS; tic++) {
    Trigger().ProcessBusy();
    Trigger().Process();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("busy list: %u of %d sectors moving, %.3f ms per tic over %d tics\n", g_busyList.Length(), SECTORS,
              ms / TICS, TICS);
  ResetWorld();
  Clear();
  return 0;
}
