#include "game/world/World.h"

#include "game/flow/PlayLoopTics.h"
#include "game/world/EventQueue.h"

void ResetWorld() {
  Trigger().Clear();
  qenPlayLoop::SetTicCounter(0);
}
