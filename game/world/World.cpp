/*
 * Resets the simulation between levels: queues, lists and tic counter first, AI records last.
 */
#include "game/world/World.h"

#include "game/core/PlayState.h"
#include "game/world/AI.h"
#include "game/world/EventQueue.h"
#include "game/world/StatusList.h"

void ResetWorld() {
  Trigger().Clear();
  StatusChanges().Clear();
  ClearTriggerLists();
  qenSkarnGame::g_levelTics = 0;
  FreeAllAI();
}
