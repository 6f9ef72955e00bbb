/*
 * Keeps the play loop's tic count in one file-local variable.
 */
#include "game/flow/PlayLoopTics.h"

namespace {
int32_t g_ticCounter = 0;
}

int32_t qenPlayLoop::GetTicCounter() { return g_ticCounter; }

void qenPlayLoop::SetTicCounter(int32_t tics) { g_ticCounter = tics; }
