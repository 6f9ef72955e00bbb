// Time to build a whole saved game and to restore one on the generated benchmark level
// (4,000 sectors, 16,000 walls, 4,000 sprites with xsprites and their objects), single
// player with one local player. Prints the medians of several runs (wall and processor
// time) and the save's size; run it by hand, from a release build for figures worth
// comparing (the goal is under 50 ms each).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/common/Str.h"
#include "engine/framework/Archive.h"
#include "engine/framework/PakFile.h"
#include "game/flow/Game.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/level/Level.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/INI.h"
#include "tests/fixtures/BenchmarkLevel.h"

namespace {

constexpr int RUNS = 15;

struct clock_t2 {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  void Stop(std::vector<double>& wallTimes, std::vector<double>& cpuTimes) const {
    wallTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
    cpuTimes.push_back(1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
  }
};

double Median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string& BaseFolder() {
  static std::string s_base;
  return s_base;
}

}  // namespace

int main() {
  // The episode INI a save names lives in a folder of its own.
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "qen_bench_save_game";
  std::filesystem::create_directories(base);
  std::ofstream(base / "skarn.ini") << "[Episode1]\nMap1=BENCH\n";
  BaseFolder() = base.string() + "/";
  SetBasePathSource([] { return qenStr(BaseFolder().c_str()); });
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
    const clock_t2 writing;
    qenArchive save;
    manager.BuildSave(save, "Benchmark");
    writing.Stop(writes, writesCpu);
    size = save.GetSize();

    const clock_t2 reading;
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
  std::filesystem::remove_all(base);
  return 0;
}
