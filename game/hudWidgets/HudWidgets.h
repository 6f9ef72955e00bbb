#pragma once
// The widgets of a player's HUD, in the order the layout builds them
// (qenSkarnPlayer::CreateHudWidgets, HudLayout.cpp). Each holds its player, which
// outlives it. Widgets not drawn yet keep the base behaviour with their style masks, so
// the layout and the style rules are complete.

#include "game/hudWidgets/HudWidget.h"

// Flames along the bottom of the view while the player burns.
class qenSkarnHudOnFireWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudOnFireWidget(qenSkarnPlayer* player) : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  void Draw() override;
  qenSkarnPlayer* m_pPlayer;
};

// Everything drawn between the push and the pop goes into a 426 x 240 target, which the
// pop stretches over the player's view.
class qenSkarnHudPushRenderTargetWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudPushRenderTargetWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  void Draw() override;
  qenSkarnPlayer* m_pPlayer;
};

class qenSkarnHudPopRenderTargetWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudPopRenderTargetWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  void Draw() override;
  qenSkarnPlayer* m_pPlayer;
};

class qenSkarnHudCrosshairWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudCrosshairWidget(qenSkarnPlayer* player) : qenSkarnHudInterchangeable(4), m_pPlayer(player) {}
  void Draw() override;
  qenSkarnPlayer* m_pPlayer;
};

// The status bar of the normal HUD.
class qenSkarnHudMainBarWidget final : public qenSkarnHudMainWidgetBase {
 public:
  explicit qenSkarnHudMainBarWidget(qenSkarnPlayer* player) : qenSkarnHudMainWidgetBase(1), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
};

// The corner panels of the full HUD.
class qenSkarnHudSimpleWidget final : public qenSkarnHudMainWidgetBase {
 public:
  explicit qenSkarnHudSimpleWidget(qenSkarnPlayer* player) : qenSkarnHudMainWidgetBase(2), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
};

class qenSkarnHudInventoryPopup final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudInventoryPopup(qenSkarnPlayer* player) : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
  float m_fPopupTime = 0.0f;  // seconds the row stays
};

// The version line under the normal HUD.
class qenSkarnHudVersionWidget final : public qenSkarnHudInterchangeable {
 public:
  qenSkarnHudVersionWidget() : qenSkarnHudInterchangeable(1) {}
};

// Game messages and the chat line.
class qenSkarnHudMessageWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudMessageWidget(qenSkarnPlayer* player) : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
};

// Pictures and animations that scripts place on the HUD.
class qenSkarnHudUserObjectWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudUserObjectWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
};

class qenSkarnHudScoreboardWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudScoreboardWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
};

class qenSkarnHudOnTeamScoreWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudOnTeamScoreWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
};

class qenSkarnHudWeaponWheelWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudWeaponWheelWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  qenSkarnPlayer* m_pPlayer;
};

// The HUD target between a push and its pop (empty otherwise). Render-command bodies only.
class qenRHIRenderTarget;
qenRHIRenderTarget* HudRenderTarget();
