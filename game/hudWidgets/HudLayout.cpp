/*
 * Builds a local user's list of HUD widgets and rebuilds it when players change places.
 * CreateWidgets hands each new widget to the HUD and keeps weak references to four of them in the
 * player's slot. SwapPlayers clears the list, exchanges the players and then goes through
 * SetPlayer to build it again.
 */
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/PlayerSlots.h"

namespace {

// The HUD's list takes the owning pointer, so a caller may drop the returned weak one and the
// widget lives on.
template <class Widget, class... Args>
qenWeakPtr<qenSkarnHudWidget> Add(int32_t localnum, Args... args) {
  return Hud().AddWidget(localnum, qenSharedPtr<qenSkarnHudWidget>(new Widget(args...)));
}

}  // namespace

qenSkarnPlayerHudWidgets* PlayerHudWidgets(const qenSkarnPlayer* player) {
  static qenSkarnPlayerSlots<qenSkarnPlayerHudWidgets> s_widgets;
  return s_widgets.Get(player);
}

// The list order is the drawing order: the back user objects under everything; the two
// status bars, the crosshair and the inventory popup inside the HUD target; messages,
// front user objects, scores and the weapon wheel on top.
void qenSkarnPlayerHud::CreateWidgets(qenSkarnPlayer& player, int32_t localnum) {
  qenSkarnPlayer* self = &player;
  // Stands in when the player has no slot: the widgets are still built, and the weak references
  // written here are simply lost on return.
  qenSkarnPlayerHudWidgets scratch;
  qenSkarnPlayerHudWidgets* found = PlayerHudWidgets(self);
  qenSkarnPlayerHudWidgets& refs = found != nullptr ? *found : scratch;
  refs.m_userHud = Add<qenSkarnHudUserObjectWidget>(localnum, self);
  Add<qenSkarnHudOnFireWidget>(localnum, self);
  Add<qenSkarnHudPushRenderTargetWidget>(localnum, self);
  Add<qenSkarnHudMainBarWidget>(localnum, self);
  Add<qenSkarnHudSimpleWidget>(localnum, self);
  Add<qenSkarnHudCrosshairWidget>(localnum, self);
  Add<qenSkarnHudInventoryPopup>(localnum, self);
  Add<qenSkarnHudPopRenderTargetWidget>(localnum, self);
  Add<qenSkarnHudVersionWidget>(localnum);
  refs.m_chatLine = Add<qenSkarnHudMessageWidget>(localnum, self);
  refs.m_hudWidget = Add<qenSkarnHudUserObjectWidget>(localnum, self);
  // Single player gets neither score widget, team play gets only the team scores below, and the
  // other modes get only the scoreboard.
  if (qenSkarnGame::g_eGameMode != GAMEMODE_SINGLEPLAYER && qenSkarnGame::g_eGameMode != GAMEMODE_TEAM) {
    Add<qenSkarnHudScoreboardWidget>(localnum, self);
  }
  refs.m_weaponSelect = Add<qenSkarnHudWeaponWheelWidget>(localnum, self);
  if (qenSkarnGame::g_eGameMode == GAMEMODE_TEAM) {
    Add<qenSkarnHudOnTeamScoreWidget>(localnum, self);
  }
}

void qenSkarnPlayerHud::SetPlayer(int32_t localnum, qenSkarnPlayer* player, bool buildWidgets) {
  Hud().UpdatePlayer(localnum);
  if (buildWidgets && player != nullptr) {
    CreateWidgets(*player, localnum);
  }
}

// The widgets hold plain player pointers, so the old ones go before the exchange. The local number
// is looked up from id a beforehand too, as the ids may name other players afterwards. New widgets
// are built only in the play loop; in other states SetPlayer just updates the HUD's player.
void qenSkarnPlayerHud::SwapPlayers(uint32_t a, uint32_t b) {
  qenSkarnPlayerMgr* manager = PlayerMgr();
  const bool valid = a < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS) &&
                     b < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS);
  // The manager refuses (and reports) ids outside the players; the HUD is left alone then.
  const int localnum = valid ? manager->GetLocalNumForPlayer(manager->GetPlayer(a)) : -1;
  if (localnum >= 0) {
    Hud().RemoveWidgets(localnum);
  }
  manager->SwapPlayers(a, b);
  if (localnum >= 0) {
    SetPlayer(localnum, manager->GetLocalPlayer(static_cast<uint32_t>(localnum)),
              qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP);
  }
}
