#pragma once
// HUD widgets: every element of a player's HUD is a widget that the HUD manager (Hud.h)
// ticks every game tick, draws every frame and offers the user's input events, in the
// order of its user's list. An interchangeable widget shows or hides itself by the HUD
// style: it listens to "OnHudStyleChange" for as long as it lives.
//
// Ownership: the HUD's list holds each widget by shared pointer; the player keeps weak
// references to four of them.
//
// Threading: game thread. Draw records render commands that carry copies of what they
// draw.

#include <cstdint>

struct qenInputEvent_t;
struct hudInventoryEntry_t;
class qenSkarnPlayer;

class qenSkarnHudWidget {
 public:
  qenSkarnHudWidget() = default;
  qenSkarnHudWidget(const qenSkarnHudWidget&) = delete;
  qenSkarnHudWidget& operator=(const qenSkarnHudWidget&) = delete;
  virtual ~qenSkarnHudWidget() = default;

  virtual void Update() {}
  virtual void Draw() {}
  // True when the widget used the event.
  virtual bool ProcessInput(const qenInputEvent_t& /*event*/) { return false; }
  virtual void ApplyHudType() {}

  bool m_bOverlay = false;   // drawn while its user's record is overlay-only
  bool m_bDrawLast = false;  // drawn after the user's other widgets
  bool m_bHidden = false;    // not drawn (still updated and offered input)
};

class qenSkarnHudInterchangeable : public qenSkarnHudWidget {
 public:
  // Subscribes to "OnHudStyleChange".
  explicit qenSkarnHudInterchangeable(int32_t styleMask);
  // Unsubscribes before the widget goes.
  ~qenSkarnHudInterchangeable() override;

  // Reads "g_hudType" by name; nothing when no such variable exists.
  void ApplyHudType() override;
  // Hidden when the mask is not 0 and the style has none of its bits.
  virtual void OnHudStyleChange(int32_t& style);

  int32_t m_styleMask = 0;  // 0: visible in every style
};

// The drawing shared by the two status-bar widgets, in the HUD target's 320 x 240 space.
class qenSkarnHudMainWidgetBase : public qenSkarnHudInterchangeable {
 public:
  qenSkarnHudMainWidgetBase(int32_t styleMask, qenSkarnPlayer* player);

  qenSkarnPlayer* m_pPlayer;

 protected:
  // Palette 10 for team 0 and 2 for the other in team play, else 0.
  int32_t TeamPalette() const;
  // Health in whole points, at least 1 while above 0.
  int32_t ShownHealth() const;
  // The six keys: the main bar's two columns, or the panel's two rows.
  void DrawKeys(bool panel, int32_t& n);
  // Bars cut on the right in proportion to each armour (3200 fills one).
  void DrawArmorBars(float offsetX, float offsetY, int32_t& n);
  void DrawArmorNumbers(float offsetX, float offsetY);
  // Nothing while the current weapon is raised, lowered or holstered.
  void DrawCurrentAmmo(float x, float y);
  void DrawWeaponAmmo(int32_t slot, float x, float y);
  // A portable entry with an icon and something left.
  bool ShownItem(int32_t index, hudInventoryEntry_t& entry) const;
  void DrawSelectedItemIcon(int32_t index, float x, float y, int32_t& n);
  void DrawSelectedItemPercent(int32_t index, float x, float y);
};

// The ammunition a slot shows: counts of types whose maximum has four or more digits in
// tens (or larger units), rounded up, so three digits hold them.
int32_t ShownAmmo(int32_t count, int32_t maximum);
// amount x 100 / maximum in 0..100; 0 for an entry without a maximum.
int32_t InventoryPercent(const hudInventoryEntry_t& entry);
// A team's score shows unless its flash timer runs and is not a multiple of 4.
bool TeamScoreShown(int32_t flashTimer);
