#pragma once
// What a game state is to the game-state loop: the title screen, the play loop, a level
// change and the others (game/gameState) are each a run-time class deriving from
// qenGameState. A state's source file registers its class in g_gameStateObjects under its
// id, and the loop creates the current state from that table. Ids 6 and 7 are never
// filled; an id whose state is not built stays empty too, and the loop refuses it.

#include "engine/framework/root/Engine.h"
#include "engine/framework/RuntimeClass.h"
#include "game/core/PlayState.h"

// The base state: every operation does nothing and ProcessInput keeps no event.
class qenGameState : public qenObject, public qenGameLoop {
  QEN_DECLARE_RUNTIME_CLASS(qenGameState)
};

// Id -> run-time class of the state (constant-initialised, filled before main).
extern constinit qenRuntimeClass* g_gameStateObjects[QEN_NUM_GAME_STATES];

// A static record in a state's source file: puts the class under its id.
struct qenGameStateRegistration {
  qenGameStateRegistration(int32_t id, qenRuntimeClass* cls);
};
