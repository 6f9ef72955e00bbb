/*
 * Drives the HUD through ticks, draws, key events, a player swap and its set-up, then compares
 * what happened with exact expected lists. The logging widgets append to one shared Log(), so a
 * test clears it just before the step it measures. The HUD variables become a style bit mask in
 * Hud().Tick(), which tells the widgets about a change before it updates them. A widget hides when
 * its own mask is non-zero and shares no bit with the style. The layout and swap tests build the
 * game's own widgets instead and read them back through the user's list and the player's weak
 * references.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/flow/GameState.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/PlayerHud.h"
#include "tests/game/hudWidgets/HudTestSupport.h"

namespace {

using qenHudTest::HudTest;
using qenHudTest::Log;
using qenHudTest::LogWidget;
using Strings = std::vector<std::string>;

// The HUD holds the owning pointer; the caller gets a weak one, which resolves only until the
// widget is removed. Adding can itself write to Log(), because a new widget is told the stored
// style.
qenWeakPtr<qenSkarnHudWidget> AddLog(int32_t user, const char* name, int32_t mask, bool takesInput = false) {
  return Hud().AddWidget(user, qenSharedPtr<qenSkarnHudWidget>(new LogWidget(name, mask, takesInput)));
}

// Setting the variables does not change the style by itself: the next Hud().Tick() reads them, so
// a test has to tick before it looks at the style or at m_bHidden.
void SetHudVariables(bool show, bool full, bool crosshair) {
  Cvar_Find("g_showHud")->Set(show ? "1" : "0");
  Cvar_Find("g_fullhud")->Set(full ? "1" : "0");
  Cvar_Find("g_crosshair")->Set(crosshair ? "1" : "0");
}

// Style bits: 1 for the status bar, 2 for the full HUD, 4 for the crosshair.
TEST_F(HudTest, TheStyleFollowsTheVariablesAndHidesWidgetsByTheirMasks) {
  struct row_t {
    bool show, full, crosshair;
    int locals;
    int32_t style;
  };
  // Row one gives 1 + 4 = 5, and the full HUD replaces the bar in row two, 2 + 4 = 6. Row three
  // has g_fullhud off but two local players, which gives 2 where the last row, the same with one
  // player, gives 1. With g_showHud off only the crosshair bit can remain, so g_fullhud alone
  // gives 0.
  const row_t rows[] = {
      {true, false, true, 1, 5},  {true, true, true, 1, 6},   {true, false, false, 2, 2},
      {false, false, true, 1, 4}, {false, true, false, 1, 0}, {true, false, false, 1, 1},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.style);
    Hud().RemoveAllWidgets();
    PlayerMgr()->InitLocalPlayers(row.locals);
    SetHudVariables(row.show, row.full, row.crosshair);
    // Mask 0 belongs to no style and must stay visible throughout; the other three each test a
    // single bit.
    for (int32_t mask : {0, 1, 2, 4}) {
      AddLog(0, std::to_string(mask).c_str(), mask);
    }
    // Drops whatever the adding logged, so that only the tick's own calls are compared.
    Log().clear();
    Hud().Tick();
    EXPECT_EQ(Hud().GetStyle(), row.style);
    // Still 1 on the sixth row, so the count starts over within the loop. The stored style does
    // too: otherwise the step from 4 in row four to 0 in row five would count as a change and fire
    // the event.
    EXPECT_EQ(Hud().GetTickCount(), 1);
    const qenSkarnHudLocal::hudUser_t* user = Hud().GetUser(0);
    for (uint32_t i = 0; i < user->widgets.Length(); i++) {
      // The cast holds because the list was emptied at the top of the loop and has received
      // nothing but LogWidgets since.
      const int32_t mask = static_cast<LogWidget*>(user->widgets[i].Get())->m_styleMask;
      // With style 5, mask 2 gives 5 & 2 = 0 and hides, while mask 4 gives 4 and shows.
      EXPECT_EQ(user->widgets[i]->m_bHidden, mask != 0 && (row.style & mask) == 0) << mask;
    }
    // With two local players the status bar counts as hidden whatever the style says.
    EXPECT_EQ(Hud().IsStatusBarHidden(), row.locals > 1 || (row.style & 1) == 0);
    // The event reaches every listener once, before the updates.
    const Strings fired = row.style == 0 ? Strings{}
                                         : Strings{"style 0 " + std::to_string(row.style),
                                                   "style 1 " + std::to_string(row.style),
                                                   "style 2 " + std::to_string(row.style),
                                                   "style 4 " + std::to_string(row.style)};
    Strings expected = fired;
    for (const char* name : {"update 0", "update 1", "update 2", "update 4"}) {
      expected.push_back(name);
    }
    EXPECT_EQ(Log(), expected);
  }
}

TEST_F(HudTest, TheStyleEventFiresOnlyWhenTheStyleChanged) {
  SetHudVariables(true, false, true);
  AddLog(0, "w", 4);
  // The first tick takes the style from 0 to 5 and fires the event; its log is dropped, and 5
  // becomes the value later ticks compare with.
  Hud().Tick();
  Log().clear();
  // Off and on again between two ticks: no change seen.
  Cvar_Find("g_crosshair")->Set("0");
  // The style is compared only inside Tick(), so a value put back before then leaves 5 against 5.
  Cvar_Find("g_crosshair")->Set("1");
  Hud().Tick();
  EXPECT_EQ(Log(), (Strings{"update w"}));
  Log().clear();
  Cvar_Find("g_crosshair")->Set("0");
  Hud().Tick();
  // Without the crosshair bit 5 becomes 1, and 1 & 4 = 0 hides the widget.
  EXPECT_EQ(Log(), (Strings{"style w 1", "update w"}));
  EXPECT_TRUE(Hud().GetUser(0)->widgets[0]->m_bHidden);
  // Ticks are counted whether or not the style changed.
  EXPECT_EQ(Hud().GetTickCount(), 3);
}

// A widget added while the style stays as it is still learns it: at a level start with
// style 0 and after a swap in mid-level.
TEST_F(HudTest, AWidgetAddedIsToldTheStoredStyle) {
  SetHudVariables(false, false, false);
  for (int32_t mask : {0, 1, 4}) {
    AddLog(0, std::to_string(mask).c_str(), mask);
  }
  // Style 0 equals the stored value, so this tick fires no event; the hidden flags below can only
  // come from the adding.
  Hud().Tick();
  EXPECT_EQ(Hud().GetStyle(), 0);
  const qenSkarnHudLocal::hudUser_t* user = Hud().GetUser(0);
  EXPECT_FALSE(user->widgets[0]->m_bHidden);
  EXPECT_TRUE(user->widgets[1]->m_bHidden) << "no status bar with the HUD off";
  EXPECT_TRUE(user->widgets[2]->m_bHidden) << "no crosshair with it off";

  SetHudVariables(true, false, true);
  Hud().Tick();
  // The user's slot outlives its widgets, so the pointer taken above stays usable. No tick follows
  // the two additions: the stored style 5 hides mask 2 and shows mask 4 at once.
  Hud().RemoveWidgets(0);
  AddLog(0, "full", 2);
  AddLog(0, "cross", 4);
  EXPECT_TRUE(user->widgets[0]->m_bHidden);
  EXPECT_FALSE(user->widgets[1]->m_bHidden);
}

// Widgets are asked in the order they were added. "a" declines, "b" takes the key, and "c", which
// would take it too, is not asked.
TEST_F(HudTest, InputGoesToTheUsersWidgetsUntilOneTakesIt) {
  PlayerMgr()->InitLocalPlayers(2);
  AddLog(1, "a", 0);
  AddLog(1, "b", 0, true);
  AddLog(1, "c", 0, true);
  AddLog(0, "keyboard", 0, true);
  struct row_t {
    int32_t index;
    bool used;
    Strings asked;
  };
  // The event's index picks the user. An index without an active user, or outside the valid range,
  // is reported as unused and no widget is asked.
  const row_t rows[] = {
      {1, true, {"input a", "input b"}},
      {-1, true, {"input keyboard"}},  // keyboard and mouse belong to user 0
      {2, false, {}},                  // not active
      {8, false, {}},
      {-5, false, {}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.index);
    Log().clear();
    EXPECT_EQ(Hud().OnInputEvent(KeyFor(row.index)), row.used);
    EXPECT_EQ(Log(), row.asked);
  }
}

TEST_F(HudTest, DrawSkipsHiddenWidgetsAndDrawsTheLastOnesAfterTheRest) {
  SetHudVariables(true, false, false);
  // Binds user 0 to player 0, whose number appears in the logged 2D set-ups.
  Hud().Init();
  // Added first on purpose, so that only m_bDrawLast can move it behind "b" and "d".
  qenWeakPtr<qenSkarnHudWidget> last = AddLog(0, "last", 0);
  last.Lock()->m_bDrawLast = true;
  AddLog(0, "b", 0);
  AddLog(0, "hidden", 2);
  AddLog(0, "d", 0);
  // The tick sets style 1, which hides the mask 2 widget before the draw.
  Hud().Tick();
  Log().clear();
  Hud().Draw();
  // The strip's set-up, then the widgets' own.
  EXPECT_EQ(Log(), (Strings{"setup2D 0 10", "setup2D 0 10", "draw b", "draw d", "draw last"}));

  // Overlay only: nothing without an overlay widget, then only the overlay widgets.
  Hud().GetUser(0)->bOverlayOnly = true;
  Log().clear();
  Hud().Draw();
  // Not even the 2D set-up is logged when there is nothing to draw.
  EXPECT_EQ(Log(), Strings{});
  // Index 3 is "d", in order of adding. The m_bDrawLast widget has no overlay flag and stays out.
  Hud().GetUser(0)->widgets[3]->m_bOverlay = true;
  Hud().Draw();
  EXPECT_EQ(Log(), (Strings{"setup2D 0 10", "setup2D 0 10", "draw d"}));
}

// Unsubscribed before it goes: a widget released while the event is fired is not called.
TEST_F(HudTest, AWidgetReleasedDuringTheStyleEventIsNotCalled) {
  // The releaser must be added before its victim: listeners are called in order of adding, so
  // "gone" would otherwise hear the event before it is removed. It lives under user 1, so the
  // releaser does not remove itself.
  class Releaser : public LogWidget {
   public:
    Releaser() : LogWidget("releaser", 0) {}
    void OnHudStyleChange(int32_t& style) override {
      LogWidget::OnHudStyleChange(style);
      Hud().RemoveWidgets(1);
    }
  };
  PlayerMgr()->InitLocalPlayers(2);
  Hud().AddWidget(0, qenSharedPtr<qenSkarnHudWidget>(new Releaser()));
  AddLog(1, "gone", 0);
  Log().clear();
  Hud().Tick();
  // "gone" gets neither the style event nor the update that follows in the same tick.
  EXPECT_EQ(Log(), (Strings{"style releaser 6", "update releaser"}));
  EXPECT_EQ(Hud().GetUser(1)->widgets.Length(), 0u);
}

// The class of each widget of a layout, with its mask.
std::string Describe(qenSkarnHudWidget* widget) {
  // The cast gives null for a widget that is not interchangeable. Its mask then reads "?", so a
  // label such as "bar ?" fails the comparison instead of crashing the test.
  const auto* w = dynamic_cast<qenSkarnHudInterchangeable*>(widget);
  const std::string mask = w != nullptr ? std::to_string(w->m_styleMask) : "?";
  if (dynamic_cast<qenSkarnHudUserObjectWidget*>(widget)) return "objects";
  if (dynamic_cast<qenSkarnHudOnFireWidget*>(widget)) return "fire " + mask;
  if (dynamic_cast<qenSkarnHudPushRenderTargetWidget*>(widget)) return "push " + mask;
  if (dynamic_cast<qenSkarnHudMainBarWidget*>(widget)) return "bar " + mask;
  if (dynamic_cast<qenSkarnHudSimpleWidget*>(widget)) return "full " + mask;
  if (dynamic_cast<qenSkarnHudCrosshairWidget*>(widget)) return "crosshair " + mask;
  if (dynamic_cast<qenSkarnHudInventoryPopup*>(widget)) return "popup " + mask;
  if (dynamic_cast<qenSkarnHudPopRenderTargetWidget*>(widget)) return "pop " + mask;
  if (dynamic_cast<qenSkarnHudVersionWidget*>(widget)) return "version " + mask;
  if (dynamic_cast<qenSkarnHudMessageWidget*>(widget)) return "messages";
  if (dynamic_cast<qenSkarnHudScoreboardWidget*>(widget)) return "scoreboard";
  if (dynamic_cast<qenSkarnHudWeaponWheelWidget*>(widget)) return "wheel";
  if (dynamic_cast<qenSkarnHudOnTeamScoreWidget*>(widget)) return "team";
  return "?";
}

TEST_F(HudTest, TheLayoutPerGameModeAndThePlayersReferences) {
  // Push and pop both have mask 0, so no style can hide one and leave the other unpaired. The bar,
  // full HUD, crosshair and popup must stay between them to be drawn into the HUD target.
  const Strings common = {"objects", "fire 0", "push 0", "bar 1", "full 2", "crosshair 4",
                          "popup 0", "pop 0",  "version 1", "messages", "objects"};
  struct row_t {
    int mode;
    Strings tail;
  };
  const row_t rows[] = {
      {0, {"wheel"}}, {1, {"scoreboard", "wheel"}}, {2, {"scoreboard", "wheel"}}, {3, {"wheel", "team"}}};
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.mode);
    Hud().RemoveAllWidgets();
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(row.mode);
    qenSkarnPlayerHud::CreateWidgets(*player, 0);
    Strings expected = common;
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    const auto& widgets = Hud().GetUser(0)->widgets;
    Strings seen;
    for (uint32_t i = 0; i < widgets.Length(); i++) {
      seen.push_back(Describe(widgets[i].Get()));
    }
    EXPECT_EQ(seen, expected);
  }
  // Built twice without a release: a second set, and the references point into it.
  const uint32_t once = Hud().GetUser(0)->widgets.Length();
  // The mode is still 3 from the last row, so a set has 11 + 2 = 13 widgets and the second starts
  // at index 13. The offsets below are places in the layout: 0 and 10 the two object widgets, 9
  // the messages, 11 the wheel. In modes 1 and 2 the scoreboard would be at 11.
  qenSkarnPlayerHud::CreateWidgets(*player, 0);
  const auto& widgets = Hud().GetUser(0)->widgets;
  ASSERT_EQ(widgets.Length(), 2 * once);
  EXPECT_EQ(PlayerHudWidgets(player)->m_userHud.Lock().Get(), widgets[once + 0].Get());
  EXPECT_EQ(PlayerHudWidgets(player)->m_chatLine.Lock().Get(), widgets[once + 9].Get());
  EXPECT_EQ(PlayerHudWidgets(player)->m_hudWidget.Lock().Get(), widgets[once + 10].Get());
  EXPECT_EQ(PlayerHudWidgets(player)->m_weaponSelect.Lock().Get(), widgets[once + 11].Get());
  // Released at level end: the references resolve to nothing.
  Hud().RemoveAllWidgets();
  // The player holds weak references only, so removing the widgets from the HUD is enough to end
  // them.
  EXPECT_FALSE(PlayerHudWidgets(player)->m_chatLine.Lock());
  EXPECT_FALSE(PlayerHudWidgets(player)->m_weaponSelect.Lock());
}

// A swap of players releases the local user's set and builds the new player's in the
// play loop, as a swap message from the host makes it.
TEST_F(HudTest, ASwapRebuildsTheLocalUsersSet) {
  Hud().Init();
  qenSkarnPlayerHud::CreateWidgets(*PlayerMgr()->GetPlayer(0), 0);
  // The state is a global, so it is set just around the swap and put back to 0 straight after.
  qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
  qenSkarnPlayerHud::SwapPlayers(0, 3);
  qenSkarnGame::g_currentGameState = 0;
  EXPECT_EQ(Hud().GetUser(0)->player, PlayerMgr()->GetPlayer(3));
  // The eleven common widgets and the wheel, with no leftovers from the old set.
  ASSERT_EQ(Hud().GetUser(0)->widgets.Length(), 12u);
  EXPECT_EQ(PlayerHudWidgets(PlayerMgr()->GetPlayer(3))->m_chatLine.Lock().Get(), Hud().GetUser(0)->widgets[9].Get());
  EXPECT_FALSE(PlayerHudWidgets(PlayerMgr()->GetPlayer(0))->m_chatLine.Lock()) << "the old set is gone";
}

// Init binds each of the eight users to its client player. Its check of the client ids
// can only fail on a manager that holds an id of 8 or more, and the manager refuses
// such an id, so no failed check is seen here.
TEST_F(HudTest, InitBindsEachUserToItsClientPlayer) {
  // Static because the hook is a plain function pointer: its lambda can capture nothing. It
  // therefore outlives the test body and is cleared first.
  static std::vector<std::string> s_failed;
  s_failed.clear();
  void* previousUser = nullptr;
  const qenAssertion::hookFn_t previous = qenAssertion::SetHook(
      [](const char* condition, const char*, uint32_t, const char*, void*) {
        s_failed.push_back(condition);
        return true;
      },
      nullptr, &previousUser);
  PlayerMgr()->InitLocalPlayers(3);
  ASSERT_NE(PlayerMgr()->SetClientPlayerID(1, 6), nullptr);
  ASSERT_NE(PlayerMgr()->SetClientPlayerID(2, 7), nullptr);
  EXPECT_EQ(PlayerMgr()->SetClientPlayerID(2, 8), nullptr) << "an id past the players is refused";
  EXPECT_EQ(PlayerMgr()->SetClientPlayerID(3, 255), nullptr);
  Hud().Init();
  qenAssertion::SetHook(previous, previousUser);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(s_failed.empty()) << s_failed.front();
  // User 2 is expected at 7, which also shows that the refused id 8 left the earlier assignment
  // alone. Users 3 to 7 were given no id here, so theirs are read from the manager.
  const uint32_t expected[8] = {0, 6, 7, PlayerMgr()->GetClientPlayerID(3), PlayerMgr()->GetClientPlayerID(4),
                                PlayerMgr()->GetClientPlayerID(5), PlayerMgr()->GetClientPlayerID(6),
                                PlayerMgr()->GetClientPlayerID(7)};
  for (int32_t user = 0; user < 8; user++) {
    SCOPED_TRACE(user);
    ASSERT_NE(Hud().GetUser(user), nullptr);
    EXPECT_EQ(Hud().GetUser(user)->player, PlayerMgr()->GetPlayer(expected[user]));
    EXPECT_LT(expected[user], 8u);
  }
  // The valid users are 0 to 7; an index on either side gives null.
  EXPECT_EQ(Hud().GetUser(8), nullptr);
  EXPECT_EQ(Hud().GetUser(-1), nullptr);
}

}  // namespace
