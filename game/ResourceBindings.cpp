// The sound effects' calls into the rooms above them, compiled with their owners: the
// player manager's local players and their views.

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/root/Engine.h"
#include "game/core/GameSettings.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/SFX.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"

namespace {

// The player manager's local players and their views.
sprite_s* SpriteOf(qenSkarnObject* object) { return object != nullptr ? object->m_pSpriteOwner : nullptr; }

// The closest local player's view supplies the angles. Yaw and pitch are written only on success;
// origin is passed on before the view is tested, so it should not be used after false.
bool NearestListener(const qenVec3& p, qenVec3& origin, float& yaw, float& pitch) {
  const qenSkarnViewport* view = PlayerView(ClosestLocalPlayerEye(p, origin));
  if (view == nullptr) {
    return false;
  }
  yaw = view->GetYaw();
  pitch = view->GetPitch();
  return true;
}

// The user number is checked before the cast, since -1 would otherwise become 4294967295. A number
// out of range gives no player, and with no view the result is a default-constructed vector.
qenVec3 ListenerPosition() {
  const int localUser = Cmd_GetLocalUser();
  qenSkarnPlayer* player =
      localUser >= 0 && localUser < qenSkarnGame::MAX_PLAYERS ? PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(localUser))
                                                              : nullptr;
  const qenSkarnViewport* view = PlayerView(player);
  return view != nullptr ? view->GetEye() : qenVec3();
}

constexpr qenSkarnSFXWorld_t DEFAULT_WORLD = {
    .isLocalPlayersBody =
        [](qenSkarnObject* object) {
          // The test for a sprite comes first because its index is read next; a null object or one
          // without a sprite is nobody's body.
          return SpriteOf(object) != nullptr &&
                 PlayerMgr()->IsLocalPlayerSprite(static_cast<int32_t>(SpriteOf(object)->index));
        },
    .nearestListener = NearestListener,
    .listenerPosition = ListenerPosition,
};

}  // namespace

// Changes made through this reference last until the defaults are assigned back.
qenSkarnSFXWorld_t& SFX_World() {
  static qenSkarnSFXWorld_t s_world = DEFAULT_WORLD;
  return s_world;
}

const qenSkarnSFXWorld_t& DefaultSFXWorld() { return DEFAULT_WORLD; }
