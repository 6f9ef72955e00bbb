#include "game/core/GameSettings.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudWidgets.h"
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
void qenSkarnPlayer::CreateHudWidgets(int32_t localnum) {
  m_userHud = Add<qenSkarnHudUserObjectWidget>(localnum, this);
  Add<qenSkarnHudOnFireWidget>(localnum, this);
  Add<qenSkarnHudPushRenderTargetWidget>(localnum, this);
  Add<qenSkarnHudMainBarWidget>(localnum, this);
  Add<qenSkarnHudSimpleWidget>(localnum, this);
  Add<qenSkarnHudCrosshairWidget>(localnum, this);
  Add<qenSkarnHudInventoryPopup>(localnum, this);
  Add<qenSkarnHudPopRenderTargetWidget>(localnum, this);
  Add<qenSkarnHudVersionWidget>(localnum);
  m_chatLine = Add<qenSkarnHudMessageWidget>(localnum, this);
  m_hudWidget = Add<qenSkarnHudUserObjectWidget>(localnum, this);
  if (qenSkarnGame::g_eGameMode != 0 && qenSkarnGame::g_eGameMode != 3) {
    Add<qenSkarnHudScoreboardWidget>(localnum, this);
  }
  m_weaponSelect = Add<qenSkarnHudWeaponWheelWidget>(localnum, this);
  if (qenSkarnGame::g_eGameMode == 3) {
    Add<qenSkarnHudOnTeamScoreWidget>(localnum, this);
  }
}
