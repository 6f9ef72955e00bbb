#include "game/core/GameSettings.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/player/Player.h"

namespace {

template <class Widget, class... Args>
qenWeakPtr<qenSkarnHudWidget> Add(int32_t localnum, Args... args) {
  return Hud().AddWidget(localnum, qenSharedPtr<qenSkarnHudWidget>(new Widget(args...)));
}

}  // namespace

// The list order is the drawing order: the back user objects under everything; the two
// status bars, the crosshair and the inventory popup inside the HUD target; messages,
// front user objects, scores and the weapon wheel on top.
void qenSkarnPlayerHud::CreateWidgets(qenSkarnPlayer& player, int32_t localnum) {
  qenSkarnPlayer* self = &player;
  player.m_userHud = Add<qenSkarnHudUserObjectWidget>(localnum, self);
  Add<qenSkarnHudOnFireWidget>(localnum, self);
  Add<qenSkarnHudPushRenderTargetWidget>(localnum, self);
  Add<qenSkarnHudMainBarWidget>(localnum, self);
  Add<qenSkarnHudSimpleWidget>(localnum, self);
  Add<qenSkarnHudCrosshairWidget>(localnum, self);
  Add<qenSkarnHudInventoryPopup>(localnum, self);
  Add<qenSkarnHudPopRenderTargetWidget>(localnum, self);
  Add<qenSkarnHudVersionWidget>(localnum);
  player.m_chatLine = Add<qenSkarnHudMessageWidget>(localnum, self);
  player.m_hudWidget = Add<qenSkarnHudUserObjectWidget>(localnum, self);
  if (qenSkarnGame::g_eGameMode != GAMEMODE_SINGLEPLAYER && qenSkarnGame::g_eGameMode != GAMEMODE_TEAM) {
    Add<qenSkarnHudScoreboardWidget>(localnum, self);
  }
  player.m_weaponSelect = Add<qenSkarnHudWeaponWheelWidget>(localnum, self);
  if (qenSkarnGame::g_eGameMode == GAMEMODE_TEAM) {
    Add<qenSkarnHudOnTeamScoreWidget>(localnum, self);
  }
}
