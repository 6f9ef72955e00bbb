// The time of the AI's per-tic work for 256 monsters: each monster's Think and one
// FindTarget (sight and hearing of one player, with line-of-sight walks and, for those
// that notice him, activation with its direction probes), in milliseconds per tic (the
// best of five runs of 240 tics). Run it by hand, from a release build for figures worth
// comparing.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "game/definitions/ActorInfo.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/CosineTable.h"
#include "tests/fixtures/LevelBuilder.h"

namespace {

qenSkarnObject* Spawn(int32_t x, int32_t y, uint16_t type, skarnActorInfo_s* info) {
  sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, x, y, -256, type, STAT_DUDE);
  qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
  sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
  qenSkarnLevel::AllocXSprite(static_cast<int>(sprite->index));
  sprite->object->Init(sprite, info);
  return sprite->object;
}

}  // namespace

int main() {
  qenFixtures::FillCosineTable();
  qenFixtures::FillAtanTable();
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 16384), 0, -16384);
  builder.AddLoop(qenFixtures::SquareLoop(7000, 7000, 512));  // a pillar that hides some
  builder.Commit();

  skarnActorInfo_s monster;
  monster.ai.seeDist = 6000;
  monster.ai.hearDist = 3000;
  monster.ai.periphery = 341;
  monster.ai.turnSpeed = 64;
  monster.ai.frontSpeed = 8192;
  monster.ai.alertChance = 65534;
  skarnActorInfo_s body;

  qenSkarnObject* player = Spawn(8192, 8192, 231, &body);
  qenSkarnPlayer* record = PlayerMgr()->GetPlayer(0);
  record->m_bActive = true;
  record->m_pObject = player;
  player->m_pPlayer = record;

  qenSkarnAI* monsters[256] = {};
  for (int i = 0; i < 256; i++) {
    qenSkarnObject* o = Spawn(256 + (i % 16) * 1000, 256 + (i / 16) * 1000, 201, &monster);
    monsters[i] = o->m_pAI;
  }
  double best = 1e30;
  for (int run = 0; run < 5; run++) {
    SetRandomSeed(1);
    const auto start = std::chrono::steady_clock::now();
    for (int tic = 0; tic < 240; tic++) {
      for (qenSkarnAI* ai : monsters) {
        ai->Think();
        ai->FindTarget();
      }
      qenSkarnGame::g_levelTics++;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 240.0;
    best = std::min(best, ms);
    for (qenSkarnAI* ai : monsters) {
      ai->OwnerXSprite()->bState = false;  // the next run activates them again
      ai->ClearTarget();
    }
  }
  std::printf("AI Think and FindTarget, 256 monsters and one player: %.4f ms per tic\n", best);
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    sprite->Delete();
  }
  FreeAllAI();
  qenSkarnLevel::Clear();
  return 0;
}
