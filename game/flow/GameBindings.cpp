#include "game/flow/GameBindings.h"

#include "game/flow/Game.h"
#include "game/gameMode/GameMode.h"
#include "game/player/Player.h"
#include "game/view/SceneSprites.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"

void BindGameHooks() {
  // The world moves players' bodies; their views sit above it.
  ObjectHooks().playerPassedLink = [](qenSkarnPlayer* player, float dz) { player->OnPassedLink(dz); };
  TriggerNeighbourHooks().playerTeleported = [](qenSkarnPlayer* player, const qenVec3& offset) {
    player->OnTeleported(offset);
  };
  // The scene colours players by team while the game mode is team play.
  SceneSpriteHooks().isTeamPlay = [] { return qenSkarnGame::g_eGameMode == GAMEMODE_TEAM; };
}
