// The menu framework driven as the game drives it: the menu commands, input events offered
// to Menu_InputEvent and one Menu_Tick per game tick, on small pages built here.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "game/core/PlayState.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/menu/MenuPages.h"
#include "game/resources/QAV.h"
#include "tests/game/menu/MenuTestSupport.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace {

using namespace qenMenuTest;

qenCvar cvarTestToggle("menutest_toggle", "0", "menu test toggle", CVF_BOOL);
qenCvar cvarTestList("menutest_list", "0", "menu test list", CVF_INT, 0.0f, 10.0f);
qenCvar cvarTestSlider("menutest_slider", "0.5", "menu test slider", CVF_FLOAT, 0.0f, 2.0f);
qenCvar cvarTestNoRange("menutest_norange", "0.3", "menu test slider without range", CVF_FLOAT, 0.0f, 0.0f);

const char* const s_threeChoices[6] = {"One", "0", "Two", "1", "Three", "2"};
const char* const s_sliderStep[1] = {"0.1"};

// The layout tests measure rows and labels with the real fonts and tiles.
class MenuLayoutTest : public MenuTestOn<MenuMeasuresOn<qenTest::Draw2DTest>> {};

// A page of 20 rows from y 40: rows 0-13 fit (40 + 14 x 10 = 180 passes 179 at row 13).
class LongPage {
 public:
  LongPage() {
    std::vector<menuItem_s> rows;
    for (int i = 0; i < 20; i++) {
      rows.push_back(Row(m_labels[i].assign("Row ").append(std::to_string(i)).c_str()));
    }
    page.SetItems(rows.data(), static_cast<uint32_t>(rows.size()));
  }
  menu_s page{160, 40, -1, 14, "Long", 0, 0};

 private:
  std::string m_labels[20];
};

TEST_F(MenuLayoutTest, UpAndDownWrapAndKeepTheSelectionVisible) {
  LongPage fixture;
  menu_s& page = fixture.page;
  Open(page);
  ASSERT_EQ(g_pCurrentMenu, &page);
  EXPECT_EQ(Menu_FirstHiddenItem(&page), 14);

  Press("menu_up");  // first -> last, scrolled until the last row is visible
  EXPECT_EQ(g_nMenuItem, 19);
  EXPECT_EQ(page.nScroll, 6);
  EXPECT_EQ(Menu_FirstHiddenItem(&page), -1);

  Press("menu_down");  // last -> first, scroll back at 0
  EXPECT_EQ(g_nMenuItem, 0);
  EXPECT_EQ(page.nScroll, 0);

  for (int i = 0; i < 14; i++) {
    Press("menu_down");
  }
  EXPECT_EQ(g_nMenuItem, 14);
  EXPECT_EQ(page.nScroll, 1);
  for (int i = 0; i < 14; i++) {
    Press("menu_up");
  }
  EXPECT_EQ(g_nMenuItem, 0);
  EXPECT_EQ(page.nScroll, 0);

  // The wheel scrolls only while rows overflow, and only down to the last one.
  EXPECT_FALSE(Key(qenMouseButton::WHEEL_UP, IE_MOUSE_DOWN));
  int scrolled = 0;
  while (Key(qenMouseButton::WHEEL_DOWN, IE_MOUSE_DOWN)) {
    scrolled++;
  }
  EXPECT_EQ(page.nScroll, scrolled);
  EXPECT_GT(scrolled, 0);
  EXPECT_EQ(Menu_ContentBottom(&page), 0);
  EXPECT_TRUE(Key(qenMouseButton::WHEEL_UP, IE_MOUSE_DOWN));
  EXPECT_EQ(page.nScroll, scrolled - 1);
}

TEST_F(MenuTest, ChoicesStepWithoutWrapAndSelectWraps) {
  menuItem_s list = Row("List", MENU_ITEM_LIST);
  list.szDataString = "menutest_list";
  list.pszValues = s_threeChoices;
  list.nNumValues = 6;
  menuItem_s toggle = Row("Toggle", MENU_ITEM_TOGGLE);
  toggle.szDataString = "menutest_toggle";
  toggle.pszValues = g_szMenuOffOn;
  toggle.nNumValues = 4;
  const menuItem_s rows[] = {list, toggle};
  menu_s page(160, 40, -1, 14, "Values", 0, 0);
  page.SetItems(rows, 2);
  Open(page);

  Press("menu_right");
  Press("menu_right");
  EXPECT_EQ(cvarTestList.GetInt(), 2);
  Press("menu_right");  // at the last choice: unchanged
  EXPECT_EQ(cvarTestList.GetInt(), 2);
  Press("menu_select");  // select wraps to the first
  EXPECT_EQ(cvarTestList.GetInt(), 0);
  Press("menu_left");  // at the first: unchanged
  EXPECT_EQ(cvarTestList.GetInt(), 0);
  EXPECT_EQ(Selected(), std::vector<int>{0});

  // A value outside the choices steps to the nearest end, never past the strings.
  cvarTestList.SetInt(7);
  Press("menu_left");
  EXPECT_EQ(cvarTestList.GetInt(), 2);
  cvarTestList.SetInt(-3);
  Press("menu_right");
  EXPECT_EQ(cvarTestList.GetInt(), 0);

  Press("menu_down");
  Press("menu_select");
  EXPECT_EQ(cvarTestToggle.GetInt(), 1);
  Press("menu_select");
  EXPECT_EQ(cvarTestToggle.GetInt(), 0);
}

// The mouse box of a choice row reaches the end of its value's label; a value outside the
// choices has no label, so the box ends at the value column.
TEST_F(MenuLayoutTest, TheHoverBoxOfAChoiceEndsWithItsValueLabel) {
  menuItem_s top = Row("T");
  menuItem_s list = Row("L", MENU_ITEM_LIST);
  list.szDataString = "menutest_list";
  list.pszValues = s_threeChoices;
  list.nNumValues = 6;
  const menuItem_s rows[] = {top, list};
  // Rows from y 40, 10 apart; the list's label at x 40 (8 wide), its value column at 140.
  menu_s page(40, 40, -1, 14, "Hover", 0, 100);
  page.SetItems(rows, 2);
  Open(page);
  struct row_t {
    int value;
    float cursorX;
    int32_t selected;
  } cases[] = {
      {1, 150.0f, 1},  // inside "Two" (140 to 164)
      {1, 165.0f, 0},  // past it
      {7, 139.0f, 1},  // up to the value column
      {7, 150.0f, 0},  // no label beyond it
  };
  for (const row_t& row : cases) {
    cvarTestList.SetInt(row.value);
    g_nMenuItem = 0;
    g_bMenuMouseMode = true;
    g_fMenuCursorX = row.cursorX;
    g_fMenuCursorY = 51.0f / 0.8333333f;
    Menu_MouseHover();
    EXPECT_EQ(g_nMenuItem, row.selected) << row.value << " at " << row.cursorX;
  }
}

// Enter acts on the row the selection shows: the first row while the pointer rests
// (wherever it rests), the row under the pointer once the mouse moved it there, and the row
// the arrow keys move to after that, the pointer still resting on its row.
TEST_F(MenuLayoutTest, EnterActsOnTheSelectedRowThatThePointerSelectsOnlyWhenItMoves) {
  const menuItem_s rows[] = {Row("A"), Row("B"), Row("C")};
  // Rows from y 40, 10 apart; the labels at x 40, 8 wide.
  menu_s page(40, 40, -1, 14, "Rows", 0, 0);
  page.SetItems(rows, 3);
  Open(page);
  const auto enter = [this] {
    Key(qenKey::ENTER);
    Press("menu_select");  // the key's binding
    Key(qenKey::ENTER, IE_KEY_UP);
  };
  g_fMenuCursorX = 42.0f;
  g_fMenuCursorY = 61.0f / 0.8333333f;  // over "C"
  enter();
  m_input.m_pointerX.store(m_input.m_pointerX.load() + 20);
  Menu_Tick();
  EXPECT_EQ(g_nMenuItem, 2) << "the row under the moved pointer";
  enter();
  Press("menu_up");
  enter();
  EXPECT_EQ(Selected(), (std::vector<int>{0, 2, 1}));
}

TEST_F(MenuLayoutTest, SlidersStepByTheirShareOfTheRangeAndDragWithTheMouse) {
  menuItem_s slider = Row("Slider", MENU_ITEM_SLIDER);
  slider.szDataString = "menutest_slider";
  slider.pszValues = s_sliderStep;
  slider.fMin = 0.5f;
  slider.fMax = 2.0f;
  menuItem_s plain = Row("Plain", MENU_ITEM_SLIDER);
  plain.szDataString = "menutest_slider";
  plain.bSmallFont = 1;
  const menuItem_s rows[] = {slider, plain};
  menu_s page(160, 40, -1, 14, "Slider", 0, 0);
  page.SetItems(rows, 2);
  Open(page);

  // (max - min) x step / max = 1.5 x 0.1 / 2 = 0.075.
  Press("menu_right");
  EXPECT_FLOAT_EQ(cvarTestSlider.GetFloat(), 0.575f);
  Press("menu_left");
  Press("menu_left");
  EXPECT_FLOAT_EQ(cvarTestSlider.GetFloat(), 0.5f);  // clamped to the item's minimum

  // Drag: the bar of a big-font item starts at the value column moved left by
  // 100 / 2 - 7 = 43, so it spans 117 to 165.
  g_fMenuCursorX = 141.0f;
  g_fMenuCursorY = 42.0f / 0.8333333f;
  g_bMenuMouseMode = true;
  m_input.m_pointerX = 500;  // moved: mouse mode stays on
  Press("menu_select 0");
  EXPECT_TRUE(g_bSliderDrag);
  EXPECT_NEAR(cvarTestSlider.GetFloat(), 1.25f, 1e-5f);  // half-way between 0.5 and 2.0
  g_fMenuCursorX = 200.0f;  // outside the bar: the drag keeps the value
  Menu_Tick();
  EXPECT_NEAR(cvarTestSlider.GetFloat(), 1.25f, 1e-5f);
  Press("menu_select 1");  // release ends the drag without selecting
  EXPECT_FALSE(g_bSliderDrag);
  EXPECT_TRUE(Selected().empty());

  // No variable range and no item range: a maximum of 0 leaves the value alone.
  menuItem_s empty = Row("Empty", MENU_ITEM_SLIDER);
  empty.szDataString = "menutest_norange";
  page.SetItems(&empty, 1);
  g_bMenuMouseMode = false;
  Press("menu_right");
  EXPECT_FLOAT_EQ(cvarTestNoRange.GetFloat(), 0.3f);
}

TEST_F(MenuTest, TextEntryTakesFifteenPrintableCharactersAndConfirmsOnlyARow) {
  menu_s page(160, 40, -1, 14, "Text", 0, 0);
  const menuItem_s rows[] = {Row("", MENU_ITEM_TEXTINPUT)};
  page.SetItems(rows, 1);
  Open(page);
  Press("menu_select");
  EXPECT_TRUE(g_bMenuTextInput);
  EXPECT_EQ(m_input.textStarts, 1);
  EXPECT_TRUE(Selected().empty());  // runs on confirmation only

  for (char c = 'a'; c < 'a' + 16; c++) {
    EXPECT_TRUE(Text(c));
  }
  EXPECT_STREQ(g_szMenuText, "abcdefghijklmno");
  EXPECT_TRUE(Key(qenKey::BACKSPACE));
  EXPECT_TRUE(Text(0x7F));   // control byte: used, not appended
  EXPECT_TRUE(Text(0x141));  // beyond ASCII: used, not appended
  EXPECT_STREQ(g_szMenuText, "abcdefghijklmn");
  EXPECT_TRUE(Key(qenKey::ESCAPE));
  EXPECT_STREQ(g_szMenuText, "");
  EXPECT_FALSE(g_bMenuTextInput);
  EXPECT_TRUE(g_bMenuTextWait);
  EXPECT_EQ(m_input.textStops, 1);

  // The next entry first waits for the end of the key that ended the last one.
  Press("menu_select");
  EXPECT_FALSE(Text('x'));
  EXPECT_FALSE(g_bMenuTextWait);
  EXPECT_TRUE(Text('y'));
  EXPECT_STREQ(g_szMenuText, "y");
  // Confirming with a selection outside the rows calls nothing.
  g_nMenuItem = 5;
  EXPECT_TRUE(Key(qenKey::ENTER));
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(g_bMenuTextInput);
  EXPECT_EQ(m_input.textStops, 2);
  g_nMenuItem = 0;
  Press("menu_select");
  Key(qenKey::ENTER, IE_KEY_UP);
  EXPECT_TRUE(Key(qenKey::KP_ENTER));
  EXPECT_EQ(Selected(), std::vector<int>{0});
}

TEST_F(MenuTest, SessionStatesAndTheInputFlagDecideWhoTakesEvents) {
  menu_s page(160, 40, -1, 14, "Any", 0, 0);
  const menuItem_s rows[] = {Row("A")};
  page.SetItems(rows, 1);
  EXPECT_FALSE(Key('a'));  // no page
  qenNetwork::SetSessionState(2);
  EXPECT_TRUE(Key('a'));
  qenNetwork::SetSessionState(3);
  EXPECT_TRUE(Key('a'));
  qenNetwork::SetSessionState(0);
  Open(page);
  m_input.m_bWantMouseCapture = true;
  EXPECT_FALSE(Key('a'));
  EXPECT_FALSE(m_input.m_bWantMouseCapture);  // the cursor stays free while a page shows
  g_bMenusEnabled = false;
  Menu_QueueCommand("menu_down");
  EXPECT_FALSE(Key('a'));
  EXPECT_EQ(g_nMenuActions.load(), 0u);  // not even the queue is drained
}

TEST_F(MenuTest, ClosingWithItsKeyDownIdlesTheTickUntilThatKeyComesUp) {
  menu_s page(160, 40, -1, 14, "Page", 0, 0);
  const menuItem_s rows[] = {Row("A"), Row("B")};
  page.SetItems(rows, 2);
  Open(page);
  Press("menu_down");
  auto event = [](int32_t type, int32_t key) {
    qenInputEvent_t e;
    e.type = type;
    e.data[0] = key;
    return e;
  };
  // Backspace goes down (its binding runs menu_back) and the menus close while it is held.
  EXPECT_FALSE(Menu_ChangeKeyReleased(event(IE_KEY_DOWN, qenKey::BACKSPACE)));
  Press("menu_back");  // empty stack: closes
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_TRUE(g_bMenuJustClosed);
  EXPECT_EQ(g_nMenuItem, 1);  // kept
  EXPECT_TRUE(m_input.m_bWantMouseCapture);
  EXPECT_EQ(m_input.centred, 1);
  EXPECT_FALSE(qen::EngineLocal().m_bCursorVisible);

  // The tick idles, the bits wait, until that key comes up; other releases are not it.
  Press("menu_activate");
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_NE(g_nMenuActions.load() & MENU_ACTION_ACTIVATE, 0u);
  EXPECT_FALSE(Menu_ChangeKeyReleased(event(IE_KEY_UP, qenKey::ENTER)));
  EXPECT_FALSE(Menu_ChangeKeyReleased(event(IE_MOUSE_UP, qenKey::BACKSPACE)));
  EXPECT_TRUE(g_bMenuJustClosed);
  EXPECT_TRUE(Menu_ChangeKeyReleased(event(IE_KEY_UP, qenKey::BACKSPACE)));
  EXPECT_FALSE(g_bMenuJustClosed);
  Menu_Tick();  // opens the main page (in game, saving not allowed): closes once more first
  EXPECT_EQ(g_pCurrentMenu, &g_cGameMainMenu);
  EXPECT_FALSE(g_bMenuJustClosed) << "no key is down: nothing waits";
  EXPECT_EQ(g_nMenuItem, 1);  // within the page: kept
  EXPECT_FALSE(Menu_ChangeKeyReleased(event(IE_KEY_UP, qenKey::BACKSPACE)));
}

TEST_F(MenuTest, ActivateTakesTheUserItRunsFor) {
  Cmd_Execute("menu_activate", 3);
  EXPECT_EQ(g_nMenuUser, 3);
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cGameMainMenu);
}

TEST_F(MenuTest, TheMainPageFollowsTheGamesSituation) {
  struct situation_t {
    int32_t gameState;
    int session;
    int32_t players;
    bool canSave;
    menu_s* page;
  };
  ResetPlayerMgr();
  const situation_t table[] = {
      {1, 0, 1, true, &g_cTitleMainMenu},      {2, 0, 1, true, &g_cGameMainMenuSave},
      {2, 0, 1, false, &g_cGameMainMenu},      {2, 0, 2, true, &g_cNetMainMenu},
      {2, 4, 1, true, &g_cNetMainMenu},        {2, 5, 1, true, &g_cNetMainMenu},
  };
  for (const situation_t& row : table) {
    qenSkarnGame::g_currentGameState = row.gameState;
    qenNetwork::SetSessionState(row.session);
    PlayerMgr()->GetPlayer(0)->m_bActive = true;
    PlayerMgr()->GetPlayer(1)->m_bActive = row.players > 1;
    SetCanSave(row.canSave);
    Menu_CloseAll();
    g_bMenuJustClosed = false;
    Press("menu_activate");
    EXPECT_EQ(g_pCurrentMenu, row.page) << row.gameState << " " << row.session << " " << row.players;
  }
  qenNetwork::SetSessionState(0);
  ResetPlayerMgr();
  EXPECT_EQ(g_cTitleMainMenu.ItemCount(), 7);
  EXPECT_STREQ(g_cTitleMainMenu.nItems[5].szLabel, "Credits");
  EXPECT_STREQ(g_cGameMainMenuSave.nItems[3].szLabel, "Save Game");
  EXPECT_EQ(g_cGameMainMenu.ItemCount(), 6);
  EXPECT_EQ(g_cNetMainMenu.ItemCount(), 5);
}

TEST_F(MenuTest, SubPagesReturnToTheirRowAndYesNoPagesOpenOnTheSecondButton) {
  static menu_s* const s_yesNo[] = {&g_cConfirmQuitMenu, &g_cDisconnectMenu,   &g_cEndGameMenu,
                                    &g_cAddonConfirmMenu, &g_cLoadMismatchMenu};
  for (menu_s* page : s_yesNo) {
    Menu_CloseAll();
    Open(*page);
    ASSERT_EQ(g_pCurrentMenu, page);
    EXPECT_EQ(g_nMenuItem, 1) << page->szTitle;
    const char* label = page->nItems[1].szLabel;
    EXPECT_TRUE(std::strcmp(label, "No") == 0 || std::strcmp(label, "Cancel") == 0) << label;
  }

  // Title page -> "Quit" -> "No" comes back to "Quit".
  Menu_CloseAll();
  Open(g_cTitleMainMenu);
  for (int i = 0; i < 6; i++) {
    Press("menu_down");
  }
  Press("menu_select");
  Menu_Tick();  // the pending page becomes current
  ASSERT_EQ(g_pCurrentMenu, &g_cConfirmQuitMenu);
  EXPECT_EQ(g_cConfirmQuitMenu.pPrevMenu, &g_cTitleMainMenu);
  Press("menu_select");  // "No"
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cTitleMainMenu);
  EXPECT_EQ(g_nMenuItem, 6);

  // A remembered selection outside the rows resets to 0, also in the page.
  menu_s shrunk(160, 40, -1, 14, "Shrunk", 9, 0);
  const menuItem_s rows[] = {Row("A")};
  shrunk.SetItems(rows, 1);
  Open(shrunk);
  EXPECT_EQ(g_nMenuItem, 0);
  EXPECT_EQ(shrunk.nLastItem, 0);
}

TEST_F(MenuTest, QuitIsQueuedAndRunsAtTheNextInputEvent) {
  Open(g_cConfirmQuitMenu);
  Press("menu_up");
  static int s_quits = 0;
  s_quits = 0;
  Cmd_AddCommand("menutest_quit_probe", [] { s_quits++; });
  Press("menu_select");  // "Yes": queued, not run
  qenStr queued;
  ASSERT_TRUE(Menu_PopCommand(queued));
  EXPECT_STREQ(queued.c_str(), "quit");
  Menu_QueueCommand("menutest_quit_probe");
  EXPECT_EQ(s_quits, 0);
  Key('a');
  EXPECT_EQ(s_quits, 1);
  Cmd_RemoveAllocatedCommands();
}

TEST_F(MenuTest, TheErrorPageWaitsForTheTitleScreen) {
  Menu_ShowError("Content mismatch", "missing.rff");
  Command("menu_down");
  Menu_Tick();  // in the play loop: waits, bits kept
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_NE(g_nMenuActions.load() & MENU_ACTION_DOWN, 0u);
  qenSkarnGame::g_currentGameState = 1;
  qenSkarnGame::g_pendingGameState = 2;
  Menu_Tick();  // a change is pending: still waits
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  qenSkarnGame::g_pendingGameState = 0;
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cErrorMenu);
  EXPECT_EQ(g_cErrorMenu.pPrevMenu, nullptr);
  EXPECT_STREQ(g_szMenuErrorLine2.c_str(), "missing.rff");
  EXPECT_TRUE(Menu_IsOpen());
  g_bMenusEnabled = false;
  EXPECT_FALSE(Menu_IsOpen());
  EXPECT_FALSE(g_bMenuErrorPending);
  // The background animation exists, though without archives there is no QAV 256 to play.
  ASSERT_NE(g_pMenuQAV, nullptr);
  EXPECT_EQ(g_pMenuQAV->m_pQAV, nullptr);
  Menu_CloseAll();
  EXPECT_EQ(g_pMenuQAV, nullptr);
}

TEST_F(MenuTest, SaveAndLoadOpenTheNoticeForAClient) {
  Open(g_cGameMainMenuSave);
  Press("menu_down");
  Press("menu_down");
  Press("menu_down");  // "Save Game"
  Press("menu_select");
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cSaveGameMenu);
  EXPECT_EQ(g_cSaveGameMenu.ItemCount(), 10);
  Press("menu_back");
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cGameMainMenuSave);
  EXPECT_EQ(g_nMenuItem, 3);
  qenNetwork::SetSessionState(5);
  Press("menu_down");  // "Load Game"
  Press("menu_select");
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cHostOnlyMenu);
}

TEST_F(MenuTest, ABitArrivingDuringATickWaitsForTheNext) {
  static bool s_sent = false;
  s_sent = false;
  menu_s page(160, 40, -1, 14, "Late", 0, 0, nullptr, nullptr, [](menu_s*, uint32_t) {
    if (!s_sent) {
      s_sent = true;
      Cmd_Execute("menu_down");  // as if the main thread ran the command mid-tick
    }
  });
  const menuItem_s rows[] = {Row("A"), Row("B")};
  page.SetItems(rows, 2);
  Open(page);
  Menu_Tick();
  EXPECT_TRUE(s_sent);
  EXPECT_EQ(g_nMenuItem, 0);
  EXPECT_EQ(g_nMenuActions.load(), static_cast<uint32_t>(MENU_ACTION_DOWN));
  Menu_Tick();
  EXPECT_EQ(g_nMenuItem, 1);
}

}  // namespace
