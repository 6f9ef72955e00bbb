#include "game/gameState/PlayLoop.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenPlayLoop, qenGameState);
static const qenGameStateRegistration g_registerPlayLoop(GAMESTATE_PLAYLOOP, &qenPlayLoop::s_runtimeClass);

namespace {
int32_t g_ticCounter = 0;
}

int32_t qenPlayLoop::GetTicCounter() { return g_ticCounter; }

void qenPlayLoop::SetTicCounter(int32_t tics) { g_ticCounter = tics; }
