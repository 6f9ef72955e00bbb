#include "game/world/World.h"

#include "game/flow/PlayLoopTics.h"
#include "game/world/AI.h"
#include "game/world/EventQueue.h"
#include "game/world/StatusList.h"

void ResetWorld() {
  Trigger().Clear();
  StatusChanges().Clear();
  ClearTriggerLists();
  qenPlayLoop::SetTicCounter(0);
  FreeAllAI();
}
