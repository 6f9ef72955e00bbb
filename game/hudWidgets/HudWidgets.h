#pragma once
// The widgets of a player's HUD, in the order the layout builds them
// (qenSkarnPlayerHud::CreateWidgets, HudLayout.cpp). Each holds its player, which
// outlives it. Widgets not drawn yet keep the base behaviour with their style masks, so
// the layout and the style rules are complete.

#include <vector>

#include "engine/common/Str.h"
#include "engine/framework/Interpolation.h"
#include "game/hudWidgets/HudWidget.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/UserObjectWidget.h"

class qenSkarnArtTileRenderResource;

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
// Nothing with two or more local players or without the normal HUD's style bit.
class qenSkarnHudMainBarWidget final : public qenSkarnHudMainWidgetBase {
 public:
  explicit qenSkarnHudMainBarWidget(qenSkarnPlayer* player) : qenSkarnHudMainWidgetBase(1, player) {}
  void Draw() override;
};

// The corner panels of the full HUD.
class qenSkarnHudSimpleWidget final : public qenSkarnHudMainWidgetBase {
 public:
  explicit qenSkarnHudSimpleWidget(qenSkarnPlayer* player) : qenSkarnHudMainWidgetBase(2, player) {}
  void Draw() override;
};

// The portable items as a row of cells for a few seconds after the player steps through
// them, and the running powerups down the right-hand side.
class qenSkarnHudInventoryPopup final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudInventoryPopup(qenSkarnPlayer* player) : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  void Update() override;
  void Draw() override;
  qenSkarnPlayer* m_pPlayer;
  float m_fPopupTime = 0.0f;  // seconds the row stays

 private:
  void DrawCell(int32_t index, const hudInventoryEntry_t& entry, float x, float y);
};

// The version line under the normal HUD.
class qenSkarnHudVersionWidget final : public qenSkarnHudInterchangeable {
 public:
  qenSkarnHudVersionWidget() : qenSkarnHudInterchangeable(1) {}
  void Draw() override;
};

// One name plate per connected player along the top of the view, with frags and a ping
// bar; nothing in single player or while the automap is open.
class qenSkarnHudScoreboardWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudScoreboardWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  void Draw() override;
  qenSkarnPlayer* m_pPlayer;
};

// One plate of the scoreboard as its command draws it.
struct scoreboardPlate_t {
  qenStr name;
  int32_t palette = 11;  // 11-14: picks the plate font
  int32_t ping = 0;
  int32_t frags = 0;
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  bool bBottomRows = false;  // the title screen's form: two rows ending at 240, no frags
  int32_t maxPing = 0;       // a full ping bar; none at 0
};
// The plates of the connected players in number order (none without the plate tile).
void BuildScoreboardPlates(bool bottomRows, std::vector<scoreboardPlate_t>& plates);
// One plate: the picture, the name, the frags and the ping bar (a render-command body).
void DrawScoreboardPlate(const scoreboardPlate_t& plate);
// Records one command per plate; the title screen calls it with bottom rows.
void DrawScoreboard(bool bottomRows);
// Tests: the plate picture made so far is released.
void ResetScoreboardForTests();

// The two team scores in the upper corners, blinking after a change.
class qenSkarnHudOnTeamScoreWidget final : public qenSkarnHudInterchangeable {
 public:
  explicit qenSkarnHudOnTeamScoreWidget(qenSkarnPlayer* player)
      : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}
  void Draw() override;
  qenSkarnPlayer* m_pPlayer;
};

// A ring of the owned weapons' icons that slides in from the left on a switch request,
// turns until the chosen weapon is in front, holds, and slides out 100 tics after the
// last request.
class qenSkarnHudWeaponWheelWidget final : public qenSkarnHudInterchangeable {
 public:
  enum : int32_t { WHEEL_IDLE = -1, WHEEL_SLIDING_IN = 0, WHEEL_HOLDING = 1, WHEEL_SLIDING_OUT = 2 };

  // One icon per weapon whose definition exists.
  explicit qenSkarnHudWeaponWheelWidget(qenSkarnPlayer* player);
  // Unlinks the slide's interpolants and releases the icons.
  ~qenSkarnHudWeaponWheelWidget() override;
  void Update() override;
  void Draw() override;
  // A weapon choice of the player keeps its direction (forward: towards higher weapon
  // ids); the slide itself starts from the pending weapon at the next Update.
  void RestartSlide(bool forward);

  qenSkarnPlayer* m_pPlayer;
  // The ring.
  float m_centreX = 0.0f, m_centreY = 0.0f;
  int32_t m_targetSlot = 0;
  int32_t m_slotCount = 0;  // owned weapons at the last draw
  std::vector<qenSkarnArtTileRenderResource*> m_icons;  // counted references; null without one
  std::vector<int32_t> m_slots;  // weapon numbers, -1 for empty slots
  std::vector<float> m_iconOffsets;
  int32_t m_currentSlot = 0;
  float m_currentAngle = 0.0f, m_targetAngle = 0.0f, m_remaining = 0.0f, m_lastStep = 0.0f, m_turned = 0.0f;
  int32_t m_ringCount = 0;       // the player's weapons at construction
  float m_anglePerSlot = 0.0f;   // 2 pi / count; 0 without weapons
  // The slide.
  float m_slideX = -100.0f, m_slideY = 120.0f;
  qenInterpolant<float> m_interpX;
  qenInterpolant<float> m_interpY;
  float m_progress = 0.0f;
  int32_t m_state = WHEEL_IDLE;
  bool m_bRunning = false;
  bool m_bForward = true;  // direction of the last weapon choice

 private:
  // The slide's answer to a switch request.
  void RequestSlide();
  void Turn();
};

// The HUD target between a push and its pop (empty otherwise). Render-command bodies only.
class qenRHIRenderTarget;
qenRHIRenderTarget* HudRenderTarget();
