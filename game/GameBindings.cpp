#include "game/GameBindings.h"

#include "game/core/GameSettings.h"
#include "game/gameMode/GameMode.h"
#include "game/player/Player.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "game/world/WorldHooks.h"

namespace {

// The body passed a sector link and moved by dz: the view heights go with it and the view
// follows without a swoop.
void PlayerPassedLink(qenSkarnPlayer* player, float dz) {
  player->m_fViewHeight += dz;
  player->m_fWeaponHeight += dz;
  player->m_viewSpring.position += dz;
  player->m_weaponSpring.position += dz;
  if (qenSkarnViewport* view = PlayerView(player)) {
    view->UpdateFromPlayer(false, qenVec3(0.0f, 0.0f, dz));
  }
}

// A teleporter moved the body by offset: the eye height from the new position, the view
// shifted by the same offset.
void PlayerTeleported(qenSkarnPlayer* player, const qenVec3& offset) {
  player->UpdateEyeHeight();
  if (qenSkarnViewport* view = PlayerView(player)) {
    view->UpdateFromPlayer(false, offset);
  }
}

}  // namespace

void BindGameHooks() {
  // The world moves players' bodies; their views sit above it.
  WorldHooks().passedLink = PlayerPassedLink;
  TriggerNeighbourHooks().playerTeleported = PlayerTeleported;
}
