// Time to build a whole saved game and to restore one on the generated benchmark level
// (4,000 sectors, 16,000 walls, 4,000 sprites with xsprites and their objects), single
// player with one local player. Prints the medians of several runs (wall and processor
// time) and the save's size; run it by hand, from a release build for figures worth
// comparing (the goal is under 50 ms each).

#include <cstdio>
#include <vector>

#include "engine/common/Str.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/PakFile.h"
#include "game/flow/Game.h"
#include "game/core/GameSettings.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/level/Level.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/INI.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/BenchmarkLevel.h"

namespace {

constexpr int RUNS = 15;
using qenFixtures::Median;

}  // namespace

int main() {
  // The episode INI a save names lives in a base folder of its own.
  const qenBench::TempBase base;
  base.Dir().Write("skarn.ini", "[Episode1]\nMap1=BENCH\n");
  qen::cPakFile->Init();
  qenSkarnGame::OpenINIFile("skarn.ini");

  qenFixtures::BuildBenchmarkLevel();
  qenSkarnLevel::PrepareLevel();
  qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  qenSkarnGame::CreateGameMode();
  PlayerMgr()->InitLocalPlayers(1);

  qenSkarnSaveManagerLocal& manager = SaveManager();
  std::vector<double> writes, reads, writesCpu, readsCpu;
  int32_t size = 0;
  for (int i = 0; i < RUNS; i++) {
    const qenFixtures::benchmarkClock_t writing;
    qenArchive save;
    manager.BuildSave(save, "Benchmark");
    writing.Stop(writes, writesCpu);
    size = save.GetSize();

    const qenFixtures::benchmarkClock_t reading;
    if (!manager.RestoreSave(save.GetData(), save.GetSize())) {
      std::printf("the save did not load back\n");
      return 1;
    }
    reading.Stop(reads, readsCpu);
  }
  std::printf("saved game of %u sectors, %u walls, %u sprites, %u objects (%d bytes), medians of %d runs: "
              "save %.2f ms (processor %.2f ms), load %.2f ms (processor %.2f ms)\n",
              qenSkarnLevel::g_nSectors.Length(), qenSkarnLevel::g_nWalls.Length(), qenSkarnLevel::g_nSprites.Length(),
              qenSkarnLevel::g_nObjects.Length(), size, RUNS, Median(writes), Median(writesCpu), Median(reads),
              Median(readsCpu));
  qenSkarnLevel::Clear();
  qenSkarnGame::DestroyGameMode();
  return 0;
}
