#pragma once
// The front-end menus: table-driven pages (one global record each, built before main),
// the items they hold, and the menu state that says which page is shown, which item is
// selected and which actions arrived since the last tick.
//
// Threading: the menu commands and Menu_InputEvent run on the main thread, Menu_Tick on the
// game thread. The action bits are atomic and every tick clears only the bits it read;
// everything else both threads touch (pages, selection, scroll, text line, capture) is
// guarded by the menu lock, which the public entries take. The deferred command queue is
// drained before that lock is taken, so a queued menu command can take it itself.

#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>

#include "engine/common/Array.h"
#include "engine/common/Stack.h"
#include "engine/common/Str.h"
#include "game/core/MenuState.h"

struct qenInputEvent_t;
struct menu_s;
class qenSkarnQAVObject;

enum EnumMenuItemType : int32_t {
  MENU_ITEM_ACTION = -1,
  MENU_ITEM_TOGGLE = 0,
  MENU_ITEM_SLIDER = 1,
  MENU_ITEM_LIST = 2,
  MENU_ITEM_BINDING = 3,
  MENU_ITEM_TEXTINPUT = 4,
};

enum EnumMenuSliderDisplay : int32_t {
  MENU_SLIDER_PERCENT = 0,
  MENU_SLIDER_DECIMAL = 1,
  MENU_SLIDER_INTEGER = 2,
};

enum EnumMenuAction : uint32_t {
  MENU_ACTION_UP = 0x1,
  MENU_ACTION_RIGHT = 0x2,
  MENU_ACTION_DOWN = 0x4,
  MENU_ACTION_LEFT = 0x8,
  MENU_ACTION_SELECT = 0x10,
  MENU_ACTION_CANCEL = 0x20,
  MENU_ACTION_BACK = 0x40,
  MENU_ACTION_ACTIVATE = 0x80,
  MENU_ACTION_RELEASE = 0x100,
  MENU_ACTION_QUICK_SAVE = 0x200,
  MENU_ACTION_QUICK_LOAD = 0x400,
  MENU_ACTION_DELETE = 0x800,
};

struct menuItem_s {
  const char* szLabel = nullptr;
  menu_s* pSubMenu = nullptr;
  void (*pfnSelect)(int selected) = nullptr;
  int32_t nType = MENU_ITEM_ACTION;
  uint8_t bCenter = 0;
  uint8_t bSmallFont = 0;
  const char* szDataString = nullptr;
  const char* const* pszValues = nullptr;
  uint32_t nNumValues = 0;  // strings in pszValues: twice the number of choices
  int32_t nOffsetX = 0;
  float fMin = 0.0f;  // 0: the variable's own minimum
  float fMax = 0.0f;  // 0: the variable's own maximum
  int32_t nSliderDisplay = MENU_SLIDER_PERCENT;
  int32_t nGap = -1;  // space below the row; -1: its font's (6 big, 1 small)
};

struct menu_s {
  using hook_t = void (*)(menu_s* page);
  using tickHook_t = void (*)(menu_s* page, uint32_t actions);

  // Header (constant data of the page) and its hooks; links the page into the page list.
  menu_s(int32_t x, int32_t y, int32_t titleX, int32_t titleY, const char* title, int32_t lastItem,
                   int32_t valueX, hook_t onEnter = nullptr, hook_t drawExtra = nullptr,
                   tickHook_t onTick = nullptr, hook_t onBack = nullptr)
      : nX(x),
        nY(y),
        nTitleX(titleX),
        nTitleY(titleY),
        szTitle(title),
        nLastItem(lastItem),
        nValueX(valueX),
        pfnOnEnter(onEnter),
        pfnDrawExtra(drawExtra),
        pfnOnTick(onTick),
        pfnOnBack(onBack) {}
  menu_s(const menu_s&) = delete;
  menu_s& operator=(const menu_s&) = delete;

  // Replaces the rows (each written whole).
  void SetItems(const menuItem_s* items, uint32_t count);
  int32_t ItemCount() const { return static_cast<int32_t>(nItems.Length()); }

  int32_t nX;
  int32_t nY;
  int32_t nTitleX;  // -1: 160
  int32_t nTitleY;
  const char* szTitle;
  qenArray<menuItem_s> nItems;
  int32_t nLastItem;
  int32_t nValueX;
  hook_t pfnOnEnter;
  hook_t pfnDrawExtra;
  tickHook_t pfnOnTick;
  hook_t pfnOnBack;
  int32_t nScroll = 0;
  menu_s* pPrevMenu = nullptr;
};

// Row builders of the page tables. A centred button opens its sub-page and/or calls its
// callback; a value row (left-aligned, label moved by offsetX) edits a console variable
// through its choices (label/value pairs) or, for sliders, its step text.
constexpr menuItem_s Menu_Button(const char* label, menu_s* subMenu = nullptr, void (*select)(int) = nullptr,
                                 uint8_t smallFont = 0, int32_t offsetX = 0) {
  menuItem_s item;
  item.szLabel = label;
  item.pSubMenu = subMenu;
  item.pfnSelect = select;
  item.nType = MENU_ITEM_ACTION;
  item.bCenter = 1;
  item.bSmallFont = smallFont;
  item.nOffsetX = offsetX;
  return item;
}

constexpr menuItem_s Menu_ValueRow(const char* label, int32_t type, const char* cvar, const char* const* values,
                                   uint32_t numValues, uint8_t smallFont, int32_t offsetX = -96) {
  menuItem_s item;
  item.szLabel = label;
  item.nType = type;
  item.bSmallFont = smallFont;
  item.szDataString = cvar;
  item.pszValues = values;
  item.nNumValues = numValues;
  item.nOffsetX = offsetX;
  return item;
}

template <uint32_t N>
constexpr menuItem_s Menu_Choices(const char* label, int32_t type, const char* cvar, const char* const (&values)[N],
                                  uint8_t smallFont) {
  return Menu_ValueRow(label, type, cvar, values, N, smallFont);
}

// Registers a page built before main: a static record of this type links the page into the
// one page list (constinit head) and gives it its rows once.
class qenMenuPageRegistration {
 public:
  qenMenuPageRegistration(menu_s* page, const menuItem_s* items, uint32_t count);
  qenMenuPageRegistration(const qenMenuPageRegistration&) = delete;
  qenMenuPageRegistration& operator=(const qenMenuPageRegistration&) = delete;
  menu_s* Page() const { return m_pPage; }
  const qenMenuPageRegistration* Next() const { return m_pNext; }
  int32_t InitialLastItem() const { return m_initialLastItem; }
  static const qenMenuPageRegistration* First();

 private:
  menu_s* m_pPage;
  int32_t m_initialLastItem;
  qenMenuPageRegistration* m_pNext = nullptr;
};

// Gives a page defined earlier in the same file its rows and links it into the page list.
#define QEN_MENU_PAGE(page, items) \
  static qenMenuPageRegistration qenMenuPage_##page(&page, items, static_cast<uint32_t>(std::size(items)))
#define QEN_MENU_EMPTY_PAGE(page) static qenMenuPageRegistration qenMenuPage_##page(&page, nullptr, 0)

// The shared toggle choices {"Off", "0", "On", "1"}.
extern const char* const g_szMenuOffOn[4];

// Menu state (the open page, the enabled flag, the error notice and the lock are the
// ground floor's, game/core/MenuState.h).
extern menu_s* g_pNextMenu;
extern int32_t g_nMenuItem;
extern std::atomic<uint32_t> g_nMenuActions;
extern int32_t g_nMenuUser;
extern qenStack<menu_s*> g_menuStack;
extern bool g_bMenuMouseMode;
// Set when the menus open or close while the key that did it is still down; the menu tick
// idles until that key's release (dropped) or another press.
extern bool g_bMenuJustClosed;
extern int32_t g_nMenuTicks;
extern bool g_bSliderDrag;
extern bool g_bBindCapture;
extern bool g_bBindArmed;
extern int32_t g_nBindDelay;
extern const char* g_szBindCommand;
extern const char* g_szBindLabel;
extern char g_szMenuText[16];
extern bool g_bMenuTextInput;
extern bool g_bMenuTextWait;
extern float g_fMenuCursorX;
extern float g_fMenuCursorY;
// The looping background animation while menus are open (QAV 256).
extern std::shared_ptr<qenSkarnQAVObject> g_pMenuQAV;

// Stack of pages to return to.
void Menu_InitStack(uint32_t stackSize);
menu_s* Menu_PushStack();

// Deferred console commands: many producers (any thread), one consumer (main thread).
void Menu_QueueCommand(const char* command);
bool Menu_PopCommand(qenStr& out);
void Menu_FreeCommandQueue();

// Entries used by the game instance and the title screen.
// Offered every input event that passes the console, before Menu_InputEvent: follows the
// last press and whether it is still down. True for the release of the key that opened or
// closed the menus while it was down (g_bMenuJustClosed, cleared here); the game instance
// passes that release to nothing beyond the menus. Any press ends the wait.
bool Menu_ChangeKeyReleased(const qenInputEvent_t& event);
bool Menu_InputEvent(const qenInputEvent_t& event);
void Menu_Tick();
void Menu_Back();
void Menu_CloseAll();
// A network session (hosting or joined) or more than one player in use.
bool Menu_IsMultiplayer();
// The main page for the game's situation.
menu_s* Menu_GetMainMenu();

// The measures of the menu fonts and art tiles, from the built fonts and the loaded tile
// sheets (0 while a font is not built or a tile is missing): the width of a text in an
// item's font, the line height of an item's font at its scale, and a tile's size.
float Menu_TextWidth(const menuItem_s& item, const char* text);
float Menu_LineHeight(const menuItem_s& item);
int32_t Menu_TileWidth(int32_t tile);
int32_t Menu_TileHeight(int32_t tile);

// Layout helpers shared with drawing: the space below a row and its height (the line
// height and that space), and the scroll window (rows from nScroll laid out from nY; the
// visible area ends at y 179).
int32_t Menu_ItemGap(const menuItem_s& item);
int32_t Menu_ItemHeight(const menuItem_s& item);
int32_t Menu_ContentBottom(const menu_s* page);
int32_t Menu_FirstHiddenItem(const menu_s* page);
int32_t Menu_FirstScrolledItem(const menu_s* page);
void Menu_MouseHover();
// 0 not used, 1 cancelled, 2 confirmed, 3 erased, 4 typed.
int32_t Menu_TextInputEvent(const qenInputEvent_t& event);

// Key capture of binding rows: start for a row, the tick's countdown or cancel, whether it
// listens for input now, and an input event while listening (true when used).
void Menu_StartKeyCapture(const menuItem_s& item);
void Menu_KeyCaptureTick();
bool Menu_KeyCaptureListening();
bool Menu_KeyCaptureEvent(const qenInputEvent_t& event);
// The short names of the keys bound to a command (the action's keys, else the command
// text's), joined by ", ", for the menu's user; empty when unbound.
qenStr Menu_BindingNames(const char* command);

// Drawing. Menu_Draw is the game instance's per-frame entry (game thread): the connecting
// and searching notices, else the current page laid out in a 320 x 200 plane stretched to
// 320 x 240. Every piece is a render command holding copies of what it draws; it runs on
// the main thread a frame later, or at once when the renderer runs on the calling thread.
void Menu_Draw();
// Render state of menu drawing: default program, 2D depth and stencil state, blending,
// culling, the 320 x 240 virtual screen (a piece).
void Menu_Begin2D();
// Main thread: fits the menu screen to the window, converts the window's mouse position
// into the cursor of the menus, and sets the 320 x 240 virtual screen again.
void Menu_SetVirtualScreen();
// The current page, while the menus are enabled.
void Menu_DrawPage();
// A black veil over the window, alpha of 255 (a piece).
void Menu_DrawVeil(uint8_t alpha);
// A notice over a veil of 64, centred at (160, 96) (a piece).
void Menu_DrawStatusText(const char* text);
// "Enter input for" and the row's label over a veil of 192 (a piece).
void Menu_DrawBindPrompt();
// The bar, the knob and the value text of a slider (pieces).
void Menu_DrawSlider(float x, float y, float max, float min, float value, int32_t display);
// Up to two lines centred at (160, 50) and (160, 60) in the small art font with the
// shadow, white; null or empty lines are skipped (a piece). A line wider than 300 units
// (the page less a margin) is broken at blanks into as few lines as it needs, of widths
// as even as its words allow, 10 apart; only a word wider than a line is cut between its
// letters. The second line follows the first one's last. A text is laid out once and
// drawn from that layout while it stands.
void Menu_DrawNoticeLines(const char* line1, const char* line2);
// One line centred at (160, y) in the notice font with the shadow, white, at 0.75 of its
// size, broken as the notice lines are (a piece).
void Menu_DrawNoticeText(const char* text, float y);
// The picture frame of the save (2050) or load (2046) page: the tile stretched over
// (32, 48)-(192, 168) of the page (a piece).
void Menu_DrawSaveFrame(int32_t tile);
// Draw hook of the Error page: its two lines.
void Menu_DrawErrorText(menu_s* page);
// The platform's text input switched on or off on the main thread (pieces).
void Menu_StartPlatformTextInput();
void Menu_StopPlatformTextInput();
// A QAV object drawn at (x, 0) as the menus draw their animations (alpha 255).
void Menu_DrawQAV(qenSkarnQAVObject* qav, float x);
// Scissor test on with the rectangle (x, y, width, height) in window pixels (a piece).
void Menu_DrawScissor(const int32_t rect[4]);

// What a drawing piece draws, as it runs: its name ("title bar", "item label", "veil",
// ...), the art tile or the first tile of the font (0 for neither), position, drawn size
// of a tile, colour, text, alignment (0 left, 1 centred, 2 right), shadow, scale factor
// and vertical flip. Tests watch the pieces through the observer (null by default).
struct menuDrawRecord_t {
  const char* piece = "";
  int32_t tile = 0;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  uint8_t color[4] = {0, 0, 0, 0};
  qenStr text;
  int32_t alignment = 0;
  bool shadow = false;
  float scale = 1.0f;
  bool flip = false;
};
using menuDrawObserver_t = void (*)(const menuDrawRecord_t& record);
menuDrawObserver_t& MenuDrawObserver();

// Tests: closes everything, clears the state, empties the queue and the stack, resets
// every page's scroll, previous page and remembered selection.
void Menu_ResetForTests();
