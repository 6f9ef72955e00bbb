/*
 * Holds the table of game-state classes; static registrations fill it, and an id out of range is
 * ignored.
 */
#include "game/flow/GameState.h"

#include "engine/common/Assert.h"

constinit qenRuntimeClass* g_gameStateObjects[QEN_NUM_GAME_STATES] = {};

qenGameStateRegistration::qenGameStateRegistration(int32_t id, qenRuntimeClass* cls) {
  if (id >= 0 && id < QEN_NUM_GAME_STATES) {
    g_gameStateObjects[id] = cls;
  }
}

QEN_IMPLEMENT_RUNTIME_CLASS(qenGameState, qenObject);
static const qenGameStateRegistration g_registerGameState(GAMESTATE_NONE, &qenGameState::s_runtimeClass);
