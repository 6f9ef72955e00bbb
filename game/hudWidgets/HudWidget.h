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

// The drawing shared by the two status-bar widgets.
class qenSkarnHudMainWidgetBase : public qenSkarnHudInterchangeable {
 public:
  using qenSkarnHudInterchangeable::qenSkarnHudInterchangeable;
};
