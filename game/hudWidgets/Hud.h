#pragma once
// The HUD manager: for each of the 8 local users the ordered list of HUD widgets that the
// player's layout (qenSkarnPlayerHud::CreateWidgets) builds at level start. It ticks them
// every game tick, draws them after the 3D views every frame, offers them the user's
// input events, and tells them through "OnHudStyleChange" when the HUD style changes. It
// also draws the status-bar strip under a single player's view.
//
// One HUD for the process: a function-local static reached through Hud();
// ResetHudForTests returns it to its constructed state.
//
// Threading: game thread only (the main thread when the game frame runs inline). Drawing
// goes through render commands (recorded or run at once); nothing is locked.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/SharedPtr.h"

class qenSkarnPlayer;
class qenSkarnHudWidget;
struct qenInputEvent_t;

// Bits of the HUD style.
enum : int32_t {
  HUDSTYLE_NORMAL = 1,     // the normal HUD with the status bar
  HUDSTYLE_FULL = 2,       // the full HUD
  HUDSTYLE_CROSSHAIR = 4,  // the crosshair
};

class qenSkarnHud {
 public:
  virtual ~qenSkarnHud() = default;
  // Points every local user's record at the player of its client player id.
  virtual void Init() = 0;
  virtual void Draw() = 0;
  // Level end: every list released, overlay-only flags cleared, tick count and style 0.
  virtual void RemoveAllWidgets() = 0;
  // The user's player becomes the player manager's local player of that user.
  virtual void UpdatePlayer(int32_t localnum) = 0;
  // Releases the user's list.
  virtual void RemoveWidgets(int32_t localnum) = 0;
  virtual void Tick() = 0;
  // True when one of the user's widgets used the event.
  virtual bool OnInputEvent(const qenInputEvent_t& event) = 0;
  // True with two or more local players or without style bit 0.
  virtual bool IsStatusBarHidden() = 0;
};

class qenSkarnHudLocal final : public qenSkarnHud {
 public:
  static constexpr int32_t MAX_USERS = 8;

  struct hudUser_t {
    qenSkarnPlayer* player = nullptr;  // not owned
    qenArray<qenSharedPtr<qenSkarnHudWidget>> widgets;
    bool bOverlayOnly = false;
  };

  qenSkarnHudLocal();
  ~qenSkarnHudLocal() override;

  void Init() override;
  void Draw() override;
  void RemoveAllWidgets() override;
  void UpdatePlayer(int32_t localnum) override;
  void RemoveWidgets(int32_t localnum) override;
  void Tick() override;
  bool OnInputEvent(const qenInputEvent_t& event) override;
  bool IsStatusBarHidden() override;

  // Appends the widget to the user's list, hands it the stored style, lets it apply
  // "g_hudType", and returns a weak reference to it. Empty for a user outside 0..7.
  qenWeakPtr<qenSkarnHudWidget> AddWidget(int32_t localnum, const qenSharedPtr<qenSkarnHudWidget>& widget);

  int32_t GetStyle() const { return m_hudStyle; }
  int32_t GetTickCount() const { return m_tickCount; }
  // Null outside 0..7.
  hudUser_t* GetUser(int32_t localnum);

  // Tests: every list released and every record as constructed.
  void ResetForTests();

 private:
  // The style the variables and the local player count ask for.
  static int32_t ComputeStyle();
  void DrawUser(int32_t localnum, hudUser_t& user);

  hudUser_t m_users[MAX_USERS];
  int32_t m_tickCount = 0;
  int32_t m_hudStyle = 0;
  // Reused per user while drawing.
  qenArray<qenSkarnHudWidget*> m_drawLast;
};

qenSkarnHudLocal& Hud();
void ResetHudForTests();
