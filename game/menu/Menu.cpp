/*
 * Runs the menus as a state machine driven by ticks. Console commands set bits in g_nMenuActions;
 * Menu_Tick reads them, moves the selection, acts on the selected row and carries out page changes
 * requested through g_pNextMenu. Menu_InputEvent sees raw events first and uses them for text
 * entry, key capture and the wheel. Both work under Menu_Lock, which is recursive because row
 * handlers call functions that take it again. Commands issued by menus wait in a separate queue
 * that is drained before the lock is taken.
 */
#include "game/menu/Menu.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/base/LockFreeList.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/platform/PointerWarps.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "game/definitions/DifficultyInfo.h"
#include "game/player/PlayerMgr.h"
#include "game/core/PlayState.h"
#include "game/flow/SaveManager.h"
#include "game/menu/MenuPages.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/QAV.h"

// Pairs of label and value: choice n has its label at 2n and its value at 2n + 1, so "On" is
// choice 1 and writes 1.
const char* const g_szMenuOffOn[4] = {"Off", "0", "On", "1"};

// A requested page, not yet shown. A second request before the next page change replaces the
// first.
menu_s* g_pNextMenu = nullptr;
int32_t g_nMenuItem = 0;
// Atomic because the commands set bits without holding the menu lock.
std::atomic<uint32_t> g_nMenuActions{0};
int32_t g_nMenuUser = 0;
qenStack<menu_s*> g_menuStack;
bool g_bMenuMouseMode = false;
// While this is set Menu_Tick returns at once, leaving the action bits in place.
bool g_bMenuJustClosed = false;
int32_t g_nMenuTicks = 0;
bool g_bSliderDrag = false;
bool g_bBindCapture = false;
bool g_bBindArmed = false;
// Has two uses: during a capture it counts down to arming, afterwards it counts the ticks in which
// Menu_Tick discards actions.
int32_t g_nBindDelay = 0;
const char* g_szBindCommand = nullptr;
const char* g_szBindLabel = nullptr;
// TEXT_LENGTH characters plus the terminating zero; the two sizes must change together.
char g_szMenuText[16] = {};
bool g_bMenuTextInput = false;
// Set when an entry ends, so that the key that ended it is not taken as the start of the next
// entry.
bool g_bMenuTextWait = false;
float g_fMenuCursorX = 0.0f;
float g_fMenuCursorY = 0.0f;
std::shared_ptr<qenSkarnQAVObject> g_pMenuQAV;

namespace {

// Compared with a running sum that starts at the page's nY, so it is in the same units as the row
// heights.
constexpr int32_t VISIBLE_BOTTOM = 179;
constexpr uint32_t STACK_SIZE = 128;
constexpr int32_t TEXT_LENGTH = 15;
constexpr int32_t TILE_SLIDER_BAR = 2204;
constexpr int32_t TILE_TITLE_BAR = 2038;
// The big menu font (tiles 4192) and the small one (tiles 4384), as the art fonts number them.
constexpr int32_t FONT_BIG = 4;
constexpr int32_t FONT_SMALL = 7;

// Mouse position at the last tick, to tell movement from jitter.
int32_t s_lastMouseX = 0;
int32_t s_lastMouseY = 0;
uint32_t s_lastPointerWarps = 0;  // the pointer's warp count at the last tick

// A key, mouse button or controller button, by the type of its press, its code and the
// controller slot it came from.
struct menuKey_t {
  // -1 equals no real press type, so a key that was never filled in matches no release.
  int32_t pressType = -1;
  int32_t code = 0;
  int32_t index = -1;
  bool bHeld = false;
};
// The last press the game was offered and whether it is still down: when the menus open or
// close while it is down, g_bMenuJustClosed waits for its release (s_changeKey).
menuKey_t s_lastPress;
// A copy of s_lastPress made by Menu_CloseAll. It stays fixed while s_lastPress follows later
// presses.
menuKey_t s_changeKey;

// The press type of a press or a release, or -1 for every other event.
int32_t PressTypeOf(const qenInputEvent_t& event) {
  switch (event.type) {
    case IE_KEY_DOWN:
    case IE_KEY_UP:
      return IE_KEY_DOWN;
    case IE_MOUSE_DOWN:
    case IE_MOUSE_UP:
      return IE_MOUSE_DOWN;
    case IE_GAMEPAD_DOWN:
    case IE_GAMEPAD_UP:
      return IE_GAMEPAD_DOWN;
    default:
      return -1;
  }
}

// The slot is compared too: the same button on two controllers counts as two different keys.
bool SameKey(const menuKey_t& key, const qenInputEvent_t& event) {
  return key.pressType == PressTypeOf(event) && key.code == event.data[0] && key.index == event.index;
}

// ---------------------------------------------------------------------------------------
// Deferred command queue: a linked list with a dummy head; producers swap the tail.

struct menuCommandNode_t {
  std::atomic<menuCommandNode_t*> next{nullptr};
  qenStr command;
};

// A static local is built on first use, so commands can be queued during static initialisation of
// other files.
qenLockFreeList<menuCommandNode_t>& CommandPool() {
  static qenLockFreeList<menuCommandNode_t> s_pool;
  return s_pool;
}

menuCommandNode_t* NewCommandNode() {
  menuCommandNode_t* node = CommandPool().Borrow();
  if (node == nullptr) {
    node = new menuCommandNode_t;
  }
  // A recycled node may still point into the old chain, so its link is cleared before it is
  // published. Relaxed order is enough while no other thread can see the node.
  node->next.store(nullptr, std::memory_order_relaxed);
  return node;
}

struct menuCommandQueue_t {
  menuCommandQueue_t() {
    menuCommandNode_t* dummy = new menuCommandNode_t;
    head = dummy;
    tail.store(dummy);
  }
  // A plain pointer, since producers touch just the tail. Two threads must therefore not pop at
  // the same time.
  menuCommandNode_t* head;
  std::atomic<menuCommandNode_t*> tail;
};

menuCommandQueue_t& CommandQueue() {
  static menuCommandQueue_t s_queue;
  return s_queue;
}

// ---------------------------------------------------------------------------------------
// The font an item is measured in (Menu_TextWidth, Menu_LineHeight).

qenFont* FontOf(const menuItem_s& item) {
  qenArtTileFontBase& font = ArtTileFont(item.bSmallFont ? FONT_SMALL : FONT_BIG);
  return font.GetFont();
}

// ---------------------------------------------------------------------------------------
// Values of items.

qenCvar* ItemCvar(const menuItem_s& item) {
  // Null for a row without a variable name as well as for a name that is not found; callers treat
  // both as nothing to change.
  return item.szDataString != nullptr ? Cvar_Find(item.szDataString) : nullptr;
}

int32_t ChoiceCount(const menuItem_s& item) {
  // nNumValues counts strings, not choices: the four strings of g_szMenuOffOn make two choices.
  return item.pszValues != nullptr ? static_cast<int32_t>(item.nNumValues / 2) : 0;
}

// Writes choice n of a toggle or list (its value string) to the item's variable.
void SetChoice(const menuItem_s& item, int32_t choice) {
  qenCvar* cvar = ItemCvar(item);
  if (cvar == nullptr || choice < 0 || choice >= ChoiceCount(item)) {
    return;
  }
  // Values are parsed as integers, so a fractional value string would lose its fraction.
  cvar->SetInt(std::atoi(item.pszValues[choice * 2 + 1]), g_nMenuUser);
}

// Left (-1) or right (+1) on a toggle or list: no wrap. A value outside the choices steps to
// the nearest end instead of past it.
void StepChoice(const menuItem_s& item, int32_t direction) {
  qenCvar* cvar = ItemCvar(item);
  const int32_t count = ChoiceCount(item);
  if (cvar == nullptr || count == 0) {
    return;
  }
  // The variable's value itself serves as the choice index. Stepping thus relies on value strings
  // that run 0, 1, 2 in order.
  const int32_t value = cvar->GetInt(g_nMenuUser);
  int32_t choice = value + direction;
  // With two choices, a stored 5 and a step left gives choice 1; a stored -3 and a step right
  // gives choice 0.
  if (direction < 0 && value > count - 1) {
    choice = count - 1;
  } else if (direction > 0 && value < 0) {
    choice = 0;
  }
  if (choice < 0 || choice >= count) {
    return;
  }
  SetChoice(item, choice);
}

// A slider keeps its step as text in the first value string, where a toggle or list has its first
// label.
float SliderStep(const menuItem_s& item) {
  if (item.pszValues != nullptr && item.pszValues[0] != nullptr) {
    return static_cast<float>(std::atof(item.pszValues[0]));
  }
  return 0.01f;
}

// 0 in the row means "use the variable's own limit", so a row cannot state 0 as a bound that
// overrides the variable.
float SliderMin(const menuItem_s& item, const qenCvar& cvar) { return item.fMin != 0.0f ? item.fMin : cvar.GetMin(); }
float SliderMax(const menuItem_s& item, const qenCvar& cvar) { return item.fMax != 0.0f ? item.fMax : cvar.GetMax(); }

void StepSlider(const menuItem_s& item, int32_t direction) {
  qenCvar* cvar = ItemCvar(item);
  if (cvar == nullptr) {
    return;
  }
  const float min = SliderMin(item, *cvar);
  const float max = SliderMax(item, *cvar);
  // A maximum of 0 or an empty range has no step: leave the value alone.
  if (max == 0.0f || !(max > min)) {
    return;
  }
  // The step is scaled to match the grid of DragSlider. With range 2 to 10 and step 1 it is 8 * 1
  // / 10 = 0.8, one tenth of the range.
  float value = cvar->GetFloat(g_nMenuUser) + static_cast<float>(direction) * ((max - min) * SliderStep(item) / max);
  value = value < min ? min : (value > max ? max : value);
  cvar->SetFloat(value, g_nMenuUser);
}

// A slider's value from the cursor's x within its bar [left, right].
void DragSlider(const menuItem_s& item, float left, float right) {
  qenCvar* cvar = ItemCvar(item);
  if (cvar == nullptr) {
    return;
  }
  const float max = SliderMax(item, *cvar);
  const float step = SliderStep(item);
  // The bar is inset by 4 units at each end. From left 100 to right 208 the usable width is 100,
  // and a cursor at 154 gives the fraction 0.5.
  const float width = (right - 4.0f) - (left + 4.0f);
  if (width <= 0.0f || max == 0.0f || step <= 0.0f) {
    return;
  }
  float fraction = (g_fMenuCursorX - (left + 4.0f)) / width;
  // Number of grid positions across the bar: a maximum of 1 with step 0.01 gives 100, and the
  // fraction is rounded to the nearest one.
  const float steps = max / step;
  fraction = std::round(fraction * steps) / steps;
  // Clamped after rounding, so the insets at both ends yield exactly the lowest and the highest
  // value.
  fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
  float value;
  // When the row sets neither bound, the bar is scaled from 0 to the variable's maximum and its
  // minimum is not used.
  if (item.fMin != 0.0f || item.fMax != 0.0f) {
    const float min = SliderMin(item, *cvar);
    value = min + fraction * (max - min);
  } else {
    value = fraction * cvar->GetMax();
  }
  cvar->SetFloat(value, g_nMenuUser);
}

// Select on a toggle: choice 0's value when the variable reads true, else choice 1's.
void SelectToggle(const menuItem_s& item) {
  QEN_ASSERT(item.szDataString);
  qenCvar* cvar = ItemCvar(item);
  if (cvar == nullptr) {
    return;
  }
  SetChoice(item, cvar->GetInt(g_nMenuUser) != 0 ? 0 : 1);
}

// Select on a list: the next choice, wrapping to the first.
void SelectList(const menuItem_s& item) {
  qenCvar* cvar = ItemCvar(item);
  const int32_t count = ChoiceCount(item);
  if (cvar == nullptr || count == 0) {
    return;
  }
  // As in StepChoice the value is the index: with three choices, 2 becomes 3 and wraps to 0. A
  // value far outside the choices also ends at 0.
  int32_t choice = cvar->GetInt(g_nMenuUser) + 1;
  if (choice < 0 || choice >= count) {
    choice = 0;
  }
  SetChoice(item, choice);
}

// ---------------------------------------------------------------------------------------
// Pages.

constexpr int32_t BACKGROUND_QAV = 256;

// A new background animation replaces the previous one.
void StartBackground() {
  g_pMenuQAV = std::make_shared<qenSkarnQAVObject>();
  g_pMenuQAV->PlayQAV(BACKGROUND_QAV, true);
}

void TickBackground() {
  if (g_pMenuQAV != nullptr) {
    g_pMenuQAV->Tick();
  }
}

// Makes a page current as the Error page and the pending-page step do.
void EnterPage(menu_s* page, menu_s* previous) {
  g_pCurrentMenu = page;
  page->nScroll = 0;
  page->pPrevMenu = previous;
  // The row list may have been rebuilt shorter since the page was left. An empty page gets 0 as
  // well, so users of the selection must still check it against ItemCount().
  if (page->nLastItem < 0 || page->nLastItem >= page->ItemCount()) {
    page->nLastItem = 0;
  }
  g_nMenuItem = page->nLastItem;
  // Runs last, with page and selection already set, so a handler that changes them has the final
  // word. It may rebuild the rows after the range check above.
  if (page->pfnOnEnter != nullptr) {
    page->pfnOnEnter(page);
  }
}

void StopTextEntry() {
  // The platform is called just when the flag changes, which keeps its start and stop calls
  // paired.
  if (g_bMenuTextInput) {
    Menu_StopPlatformTextInput();
  }
  g_bMenuTextInput = false;
}

void StartTextEntry() {
  if (!g_bMenuTextInput) {
    Menu_StartPlatformTextInput();
  }
  g_bMenuTextInput = true;
}

// Step 15 of the tick: the selected item's reaction to this tick's bits.
void ActOnItem(menu_s* page, uint32_t actions) {
  // Hovering comes first so that a click acts on the row under the cursor rather than on the one
  // selected last tick.
  if (g_bMenuMouseMode) {
    Menu_MouseHover();
  }
  if (g_nMenuItem < 0 || g_nMenuItem >= page->ItemCount()) {
    return;
  }
  const menuItem_s& item = page->nItems[static_cast<uint32_t>(g_nMenuItem)];
  const bool choices = item.nType == MENU_ITEM_TOGGLE || item.nType == MENU_ITEM_LIST;
  if (actions & MENU_ACTION_LEFT) {
    if (choices) {
      StepChoice(item, -1);
    } else if (item.nType == MENU_ITEM_SLIDER) {
      StepSlider(item, -1);
    }
    // A step from the keys ends a mouse drag, or the cursor would overwrite the new value on a
    // later tick.
    g_bSliderDrag = false;
  }
  if (actions & MENU_ACTION_RIGHT) {
    if (choices) {
      StepChoice(item, 1);
    } else if (item.nType == MENU_ITEM_SLIDER) {
      StepSlider(item, 1);
    }
    g_bSliderDrag = false;
  }
  // A click on a slider bar has just started a drag in Menu_MouseHover; the same select bit must
  // not also trigger the row.
  if ((actions & MENU_ACTION_SELECT) == 0 || g_bSliderDrag) {
    return;
  }
  if (item.pSubMenu != nullptr) {
    // The selection is stored before the page goes on the stack, so coming back lands on the same
    // row.
    page->nLastItem = g_nMenuItem;
    Menu_PushStack();
    g_pNextMenu = item.pSubMenu;
  } else {
    switch (item.nType) {
      case MENU_ITEM_TOGGLE:
        SelectToggle(item);
        break;
      case MENU_ITEM_LIST:
        SelectList(item);
        break;
      case MENU_ITEM_BINDING:
        Menu_StartKeyCapture(item);
        break;
      case MENU_ITEM_TEXTINPUT:
        StartTextEntry();
        // Also drops bits that arrived after this tick read its own; the final clear in Menu_Tick
        // would keep those for the next tick.
        g_nMenuActions.store(0);
        break;
      default:
        break;
    }
  }
  // Runs after the target page was requested, so a handler may cancel or replace the request. Text
  // rows are left out because Enter calls their handler from Menu_InputEvent.
  if (item.pfnSelect != nullptr && item.nType != MENU_ITEM_TEXTINPUT) {
    item.pfnSelect(g_nMenuItem);
  }
}

// Up and down with wrapping and the scroll window kept on the selection.
void MoveSelection(menu_s* page, uint32_t actions) {
  const int32_t count = page->ItemCount();
  if (actions & MENU_ACTION_UP) {
    g_nMenuItem--;
    g_bMenuMouseMode = false;
    g_bSliderDrag = false;
    // Wraps from the first row to the last. On an empty page this leaves -1, which the range check
    // in ActOnItem stops.
    if (g_nMenuItem < 0) {
      g_nMenuItem = count - 1;
      // Starts from the top and scrolls until the row shows. With nY 40, ten rows of height 20 and
      // row 9 selected, the first hidden row is 7, 8, then 9, and the loop ends at nScroll 3.
      page->nScroll = 0;
      for (int32_t hidden = Menu_FirstHiddenItem(page); hidden != -1 && g_nMenuItem >= hidden;
           hidden = Menu_FirstHiddenItem(page)) {
        page->nScroll++;
      }
    } else {
      // Moving above the window scrolls back one row at a time until the selected row is the first
      // one shown.
      for (int32_t first = Menu_FirstScrolledItem(page); first != -1 && g_nMenuItem < first;
           first = Menu_FirstScrolledItem(page)) {
        page->nScroll--;
      }
    }
  }
  if (actions & MENU_ACTION_DOWN) {
    g_nMenuItem++;
    g_bMenuMouseMode = false;
    g_bSliderDrag = false;
    if (g_nMenuItem >= count) {
      g_nMenuItem = 0;
      page->nScroll = 0;
    }
    for (int32_t hidden = Menu_FirstHiddenItem(page); hidden != -1 && g_nMenuItem >= hidden;
         hidden = Menu_FirstHiddenItem(page)) {
      page->nScroll++;
    }
  }
}

// Bits merge: two presses of the same command before a tick act once. Setting them needs no lock.
void Cmd_MenuBit(uint32_t bit) { g_nMenuActions.fetch_or(bit); }

void Cmd_MenuUp_f() { Cmd_MenuBit(MENU_ACTION_UP); }
void Cmd_MenuRight_f() { Cmd_MenuBit(MENU_ACTION_RIGHT); }
void Cmd_MenuDown_f() { Cmd_MenuBit(MENU_ACTION_DOWN); }
void Cmd_MenuLeft_f() { Cmd_MenuBit(MENU_ACTION_LEFT); }
void Cmd_MenuCancel_f() { Cmd_MenuBit(MENU_ACTION_CANCEL); }
void Cmd_MenuBack_f() { Cmd_MenuBit(MENU_ACTION_BACK); }
void Cmd_MenuQuickSave_f() { Cmd_MenuBit(MENU_ACTION_QUICK_SAVE); }
void Cmd_MenuQuickLoad_f() { Cmd_MenuBit(MENU_ACTION_QUICK_LOAD); }
void Cmd_MenuDelete_f() { Cmd_MenuBit(MENU_ACTION_DELETE); }
void Cmd_MenuSelect_f() {
  // Cmd_Argc counts the command name, so "menu_select 1" has two arguments and reports the
  // release; a plain "menu_select" is the press.
  Cmd_MenuBit(Cmd_Argc() == 2 && std::atoi(Cmd_Argv(1)) == 1 ? MENU_ACTION_RELEASE : MENU_ACTION_SELECT);
}
void Cmd_MenuActivate_f() {
  {
    // The user is stored before the bit is set, so the tick that sees the bit also sees who opened
    // the menus.
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    g_nMenuUser = Cmd_GetLocalUser();
  }
  Cmd_MenuBit(MENU_ACTION_ACTIVATE);
}

QEN_COMMAND(menu_up, Cmd_MenuUp_f);
QEN_COMMAND(menu_right, Cmd_MenuRight_f);
QEN_COMMAND(menu_down, Cmd_MenuDown_f);
QEN_COMMAND(menu_left, Cmd_MenuLeft_f);
QEN_COMMAND(menu_cancel, Cmd_MenuCancel_f);
QEN_COMMAND(menu_back, Cmd_MenuBack_f);
QEN_COMMAND(menu_quicksave, Cmd_MenuQuickSave_f);
QEN_COMMAND(menu_quickload, Cmd_MenuQuickLoad_f);
QEN_COMMAND(menu_delete, Cmd_MenuDelete_f);
QEN_COMMAND(menu_select, Cmd_MenuSelect_f);
QEN_COMMAND(menu_activate, Cmd_MenuActivate_f);

// Returns false from the input handler with a page open: the cursor stays free.
bool NotUsed() {
  if (g_pCurrentMenu != nullptr) {
    qenPlatform::cInput->m_bWantMouseCapture.store(false);
  }
  return false;
}

}  // namespace

float Menu_TextWidth(const menuItem_s& item, const char* text) {
  qenFont* font = FontOf(item);
  if (font == nullptr || text == nullptr) {
    return 0.0f;
  }
  float width = 0.0f;
  float height = 0.0f;
  font->MeasureString(width, height, text, font->GetScale(), std::strlen(text));
  return width;
}

float Menu_LineHeight(const menuItem_s& item) {
  qenFont* font = FontOf(item);
  return font != nullptr ? font->LineHeight(font->GetScale()) : 0.0f;
}

int32_t Menu_TileWidth(int32_t tile) {
  const artTile_t* record = ArtTiles()->GetTile(tile, true, 0);
  // A tile without a record measures 0, so layout code needs no test of its own.
  return record != nullptr ? record->width : 0;
}

int32_t Menu_TileHeight(int32_t tile) {
  const artTile_t* record = ArtTiles()->GetTile(tile, true, 0);
  return record != nullptr ? record->height : 0;
}

// Copies the rows into the page, so the caller's array may be temporary, as in Menu_ListAddons.
// The strings the rows point to are not copied and must stay alive.
void menu_s::SetItems(const menuItem_s* items, uint32_t count) {
  nItems.SetGranularity(64);
  nItems.Clear();
  if (count > 0) {
    nItems.Append(items, count);
  }
}

namespace {
// constinit sets these before any constructor runs at startup. Registrations from several files
// can then join the list in whatever order the files are initialised.
constinit qenMenuPageRegistration* s_firstPage = nullptr;
constinit qenMenuPageRegistration* s_lastPage = nullptr;
}  // namespace

// Fills the page and appends it to the list. The starting selection is remembered because
// nLastItem changes in use, and Menu_ResetForTests needs it back.
qenMenuPageRegistration::qenMenuPageRegistration(menu_s* page, const menuItem_s* items, uint32_t count)
    : m_pPage(page), m_initialLastItem(page->nLastItem) {
  page->SetItems(items, count);
  if (s_lastPage != nullptr) {
    s_lastPage->m_pNext = this;
  } else {
    s_firstPage = this;
  }
  s_lastPage = this;
}

const qenMenuPageRegistration* qenMenuPageRegistration::First() { return s_firstPage; }

// ---------------------------------------------------------------------------------------
// Stack and queue.

void Menu_InitStack(uint32_t stackSize) {
  QEN_ASSERT(stackSize != 0);
  g_menuStack.Init(stackSize);
}

menu_s* Menu_PushStack() {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  // The stack is created on first use, so nothing has to initialise it before the first page
  // opens.
  if (g_menuStack.Ptr() == nullptr) {
    Menu_InitStack(STACK_SIZE);
  }
  g_menuStack.Push(g_pCurrentMenu);
  return g_pCurrentMenu;
}

void Menu_QueueCommand(const char* command) {
  menuCommandNode_t* node = NewCommandNode();
  node->command = command != nullptr ? command : "";
  // The exchange alone fixes the order among producers. Until the next line links the node, a
  // consumer sees the chain end early and picks the command up on a later drain.
  menuCommandNode_t* previous = CommandQueue().tail.exchange(node, std::memory_order_acq_rel);
  previous->next.store(node, std::memory_order_release);
}

// Takes the oldest command, or returns false when there is none. The node it reads from becomes
// the new dummy and the old dummy is recycled.
bool Menu_PopCommand(qenStr& out) {
  menuCommandQueue_t& queue = CommandQueue();
  menuCommandNode_t* dummy = queue.head;
  menuCommandNode_t* next = dummy->next.load(std::memory_order_acquire);
  if (next == nullptr) {
    return false;
  }
  // The text must be taken before the node becomes the dummy, whose command is not read.
  out = next->command;
  next->command = "";
  queue.head = next;
  dummy->command = "";
  // A non-null link shows that the producer which got this node from the exchange has finished
  // with it, so it may be reused.
  CommandPool().Return(dummy);
  return true;
}

void Menu_FreeCommandQueue() {
  qenStr command;
  while (Menu_PopCommand(command)) {
  }
  // Drained first, so the used nodes are back in the pool before it is torn down. One dummy stays
  // in the queue.
  CommandPool().Teardown();
}

// ---------------------------------------------------------------------------------------
// Layout.

int32_t Menu_ItemGap(const menuItem_s& item) {
  // 0 is a real gap; just a negative value asks for the default, 1 for the small font and 6 for
  // the big one.
  if (item.nGap >= 0) {
    return item.nGap;
  }
  return item.bSmallFont ? 1 : 6;
}

int32_t Menu_ItemHeight(const menuItem_s& item) {
  // The line height is cut to a whole number before the gap is added: 13.7 with the default
  // big-font gap gives 13 + 6 = 19.
  return static_cast<int32_t>(Menu_LineHeight(item)) + Menu_ItemGap(item);
}

namespace {
// The first row (from nScroll) that brings the sum above the visible bottom, with that sum;
// -1 when none does.
int32_t FirstOverflowRow(const menu_s* page, int32_t& bottom) {
  // With nY 40 and rows of height 20 the sums run 60, 80 and so on; the seventh row reaches 180,
  // above 179, so row 6 is returned with bottom 180. When nothing overflows, bottom holds the full
  // sum.
  bottom = page->nY;
  for (int32_t i = page->nScroll < 0 ? 0 : page->nScroll; i < page->ItemCount(); i++) {
    bottom += Menu_ItemHeight(page->nItems[static_cast<uint32_t>(i)]);
    if (bottom > VISIBLE_BOTTOM) {
      return i;
    }
  }
  return -1;
}
}  // namespace

int32_t Menu_ContentBottom(const menu_s* page) {
  int32_t bottom = 0;
  const int32_t row = FirstOverflowRow(page, bottom);
  // An overflow in the last row counts as fitting, since there is nothing further to scroll to.
  // The result is thus either 0 or above VISIBLE_BOTTOM.
  return row == -1 || row == page->ItemCount() - 1 ? 0 : bottom;
}

int32_t Menu_FirstHiddenItem(const menu_s* page) {
  int32_t bottom = 0;
  const int32_t row = FirstOverflowRow(page, bottom);
  // The row that crosses the bottom still counts as visible and hiding starts after it: an
  // overflow at row 6 of ten makes row 7 the first hidden one.
  return row == -1 || row == page->ItemCount() - 1 ? -1 : row + 1;
}

int32_t Menu_FirstScrolledItem(const menu_s* page) {
  // -1 means nothing is hidden above the window, which ends the scroll loop in MoveSelection.
  return page->nScroll > 0 && page->nScroll < page->ItemCount() ? page->nScroll : -1;
}

// Selects the row under the cursor and handles slider drags. It walks the rows with the same
// starting row and gaps as the layout functions, so changes there must be made here as well.
void Menu_MouseHover() {
  menu_s* page = g_pCurrentMenu;
  if (page == nullptr) {
    return;
  }
  const float cursorX = g_fMenuCursorX;
  // Brings the cursor's y into row coordinates: 240 becomes 200. The x needs no scaling.
  const float cursorY = g_fMenuCursorY * 0.8333333f;
  const uint32_t actions = g_nMenuActions.load();
  float y = static_cast<float>(page->nY);
  for (int32_t i = page->nScroll < 0 ? 0 : page->nScroll; i < page->ItemCount(); i++) {
    const menuItem_s& item = page->nItems[static_cast<uint32_t>(i)];
    const float lineHeight = Menu_LineHeight(item);
    const float labelWidth = Menu_TextWidth(item, item.szLabel != nullptr ? item.szLabel : "");
    float left = static_cast<float>(page->nX + item.nOffsetX);
    if (item.bCenter) {
      left -= labelWidth * 0.5f;
    }
    float right = left + labelWidth;
    const float valueColumn = static_cast<float>(page->nX + item.nOffsetX + page->nValueX);
    if (item.nType == MENU_ITEM_TOGGLE || item.nType == MENU_ITEM_LIST) {
      // The hit area spans from the label to the end of the value text, so a click on the value or
      // the space between works too.
      right = right > valueColumn ? right : valueColumn;
      qenCvar* cvar = ItemCvar(item);
      if (cvar != nullptr) {
        const int32_t choice = cvar->GetInt(g_nMenuUser);
        if (choice >= 0 && choice < ChoiceCount(item)) {
          const float end = valueColumn + Menu_TextWidth(item, item.pszValues[choice * 2]);
          right = right > end ? right : end;
        }
      }
    } else if (item.nType == MENU_ITEM_BINDING) {
      right = right > 320.0f ? right : 320.0f;
    }
    // The right and lower edges are excluded, so touching rows do not both match. When no row
    // matches, the selection stays as it was.
    if (cursorY >= y && cursorY < y + lineHeight && cursorX >= left && cursorX < right) {
      g_nMenuItem = i;
    }
    if (item.nType == MENU_ITEM_SLIDER) {
      float barLeft = valueColumn;
      if (!item.bSmallFont) {
        // For the big font the bar moves left by half the title tile less 7: a tile 100 wide
        // shifts it by 43.
        barLeft -= static_cast<float>(Menu_TileWidth(TILE_TITLE_BAR)) * 0.5f - 7.0f;
      }
      const float barRight = barLeft + static_cast<float>(Menu_TileWidth(TILE_SLIDER_BAR));
      const float barBottom = y + static_cast<float>(Menu_TileHeight(TILE_SLIDER_BAR));
      const bool inBar = cursorX >= barLeft && cursorX < barRight && cursorY >= y && cursorY < barBottom;
      if (inBar && !g_bSliderDrag) {
        g_nMenuItem = i;
        // A drag begins with the select bit; hovering over the bar merely selects the row.
        if (actions & MENU_ACTION_SELECT) {
          g_bSliderDrag = true;
          DragSlider(item, barLeft, barRight);
        }
      } else if (inBar && g_bSliderDrag && g_nMenuItem == i) {
        DragSlider(item, barLeft, barRight);
      }
    }
    y += lineHeight + static_cast<float>(Menu_ItemGap(item));
    if (y > static_cast<float>(VISIBLE_BOTTOM)) {
      break;
    }
  }
}

// Edits g_szMenuText and tells Menu_InputEvent what happened: 0 not used, 1 cancelled, 2
// confirmed, 3 a character removed, 4 text used up.
int32_t Menu_TextInputEvent(const qenInputEvent_t& event) {
  if (g_bMenuTextWait) {
    // Key presses keep the wait going, which covers auto-repeat of the key that ended the last
    // entry. Another kind of event ends the wait but is not processed itself.
    if (event.type != IE_KEY_DOWN) {
      g_bMenuTextWait = false;
    }
    return 0;
  }
  const int32_t length = static_cast<int32_t>(std::strlen(g_szMenuText));
  if (event.type == IE_KEY_DOWN) {
    const int32_t key = event.data[0];
    if (key == qenKey::BACKSPACE || key == qenKey::DELETE) {
      // On an empty text the key counts as not used, so it stays available to others.
      if (length == 0) {
        return 0;
      }
      g_szMenuText[length - 1] = 0;
      return 3;
    }
    if (key == qenKey::ENTER || key == qenKey::KP_ENTER) {
      return 2;
    }
    if (key == qenKey::ESCAPE) {
      g_szMenuText[0] = 0;
      g_bMenuTextInput = false;
      g_bMenuTextWait = true;
      return 1;
    }
    return 0;
  }
  if (event.type == IE_TEXT) {
    // Control bytes and characters beyond ASCII are used up, not appended: their low byte
    // would add a control byte or a wrong letter.
    const int32_t code = event.data[0];
    // The limit of 15 leaves room for the terminator: the fifteenth character goes to index 14 and
    // the zero to index 15.
    if (code >= 32 && code <= 126 && length < TEXT_LENGTH) {
      g_szMenuText[length] = static_cast<char>(code);
      g_szMenuText[length + 1] = 0;
    }
    return 4;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Entries.

bool Menu_IsMultiplayer() {
  const int state = qenNetwork::GetSessionState();
  // Split screen counts as multiplayer even without a session, because the player count is tested
  // as well.
  return state == 4 || state == 5 || PlayerMgr()->GetNumPlayers() > 1;
}

// The order of the tests matters: the title state wins over a network game, and whether saving is
// possible is asked for single-player games alone.
menu_s* Menu_GetMainMenu() {
  if (qenSkarnGame::g_currentGameState == 1) {
    return &g_cTitleMainMenu;
  }
  if (Menu_IsMultiplayer()) {
    return &g_cNetMainMenu;
  }
  return SaveManager().CanSave() ? &g_cGameMainMenuSave : &g_cGameMainMenu;
}

// Ends the menus and gives the mouse back to the game. Page back handlers are not called, and
// commands already queued stay queued.
void Menu_CloseAll() {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  g_pMenuQAV.reset();
  g_pCurrentMenu = nullptr;
  g_pNextMenu = nullptr;
  g_bMenuMouseMode = false;
  g_bBindCapture = false;
  g_bBindArmed = false;
  g_nBindDelay = 0;
  g_szBindCommand = nullptr;
  g_szBindLabel = nullptr;
  g_bSliderDrag = false;
  g_nMenuActions.store(0);
  g_menuStack.Clear();
  // A key still down when the menus change is the one that changed them: its release is
  // not for what comes next. A tap's release has already gone by and nothing waits.
  g_bMenuJustClosed = s_lastPress.bHeld;
  s_changeKey = s_lastPress;
  StopTextEntry();
  qenPlatform::cInput->m_bWantMouseCapture.store(true);
  qenPlatform::cInput->CenterMouse();
  qen::EngineLocal().m_bCursorVisible = false;
  Action_ClearStates();
}

// Goes one page back, or closes the menus when the stack is empty. The previous page is merely
// requested, so the current page stays current for the rest of this tick.
void Menu_Back() {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  menu_s* page = g_pCurrentMenu;
  if (page != nullptr && page->pfnOnBack != nullptr) {
    // The page's handler runs first, while the page is still current. It may close the menus
    // itself, which is why the pointer is tested again below.
    page->pfnOnBack(page);
  }
  if (!g_menuStack.IsEmpty()) {
    if (g_pCurrentMenu != nullptr) {
      g_pCurrentMenu->nLastItem = g_nMenuItem;
    }
    g_pNextMenu = g_menuStack.Pop();
  } else if (g_pCurrentMenu != nullptr) {
    Menu_CloseAll();
  }
}

// Tracks presses and releases, and returns true for one event: the release of the key that was
// down when the menus opened or closed.
bool Menu_ChangeKeyReleased(const qenInputEvent_t& event) {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  const int32_t pressType = PressTypeOf(event);
  if (pressType < 0) {
    return false;
  }
  if (event.type == pressType) {
    // A new press ends any wait: the release waited for may never come (the window lost the
    // keyboard meanwhile), and a press is never the event to drop. The wheel has no release.
    g_bMenuJustClosed = false;
    const bool wheel = pressType == IE_MOUSE_DOWN &&
                       (event.data[0] == qenMouseButton::WHEEL_UP || event.data[0] == qenMouseButton::WHEEL_DOWN);
    s_lastPress = {pressType, event.data[0], event.index, !wheel};
    return false;
  }
  if (SameKey(s_lastPress, event)) {
    // Without this a finished tap would still look held, and closing the menus would block
    // Menu_Tick for a release that has already passed.
    s_lastPress.bHeld = false;
  }
  if (g_bMenuJustClosed && SameKey(s_changeKey, event)) {
    g_bMenuJustClosed = false;
    return true;
  }
  return false;
}

// Offers an event to the menus; true means it is used up. False lets it go on, for example to the
// commands bound to the key.
bool Menu_InputEvent(const qenInputEvent_t& event) {
  const int session = qenNetwork::GetSessionState();
  if (session == 2 || session == 3) {
    // In session states 2 and 3 the event is swallowed, even with no page open.
    return true;
  }
  if (!g_bMenusEnabled) {
    return false;
  }
  // Queued commands may take the menu lock themselves: drain before taking it.
  qenStr command;
  while (Menu_PopCommand(command)) {
    Cmd_Execute(command.c_str());
  }
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  if (g_pCurrentMenu == nullptr && g_pNextMenu == nullptr) {
    // Queued commands have run by now even though no page is open, so a command queued just before
    // Menu_CloseAll is not lost.
    return false;
  }
  switch (event.type) {
    case IE_KEY_DOWN:
    case IE_KEY_UP:
    case IE_GAMEPAD_DOWN:
    case IE_GAMEPAD_UP:
      g_bMenuMouseMode = false;
      break;
    case IE_MOUSE_DOWN:
    case IE_MOUSE_UP:
      g_bMenuMouseMode = true;
      break;
    default:
      break;
  }
  // The key that ended the last entry has come up. Left waiting, the next entry would
  // drop its first key: the first letter typed, or the Enter of a save without a name.
  if (!g_bMenuTextInput && g_bMenuTextWait && event.type != IE_KEY_DOWN) {
    g_bMenuTextWait = false;
  }
  if (g_bMenuTextInput) {
    switch (Menu_TextInputEvent(event)) {
      case 1:
        // The entry has ended: the platform stops sending characters too.
        Menu_StopPlatformTextInput();
        g_szMenuText[0] = 0;
        g_nMenuActions.store(0);
        g_bMenuTextInput = false;
        g_bMenuTextWait = true;
        return true;
      case 2: {
        menu_s* page = g_pCurrentMenu;
        // Only a row of the page may be called: the selection can be stale after a rebuild.
        if (page != nullptr && g_nMenuItem >= 0 && g_nMenuItem < page->ItemCount()) {
          const menuItem_s& item = page->nItems[static_cast<uint32_t>(g_nMenuItem)];
          if (item.pfnSelect != nullptr) {
            item.pfnSelect(g_nMenuItem);
          }
        }
        // The text is cleared after the handler has run, since the handler may read what was
        // typed.
        g_szMenuText[0] = 0;
        StopTextEntry();
        g_bMenuTextWait = true;
        return true;
      }
      case 3:
      case 4:
        return true;
      default:
        return NotUsed();
    }
  }
  // With an activate bit waiting, the next tick will cancel the capture, so a key that arrives in
  // between must not be bound.
  if (Menu_KeyCaptureListening() && (g_nMenuActions.load() & MENU_ACTION_ACTIVATE) == 0) {
    return Menu_KeyCaptureEvent(event) ? true : NotUsed();
  }
  menu_s* page = g_pCurrentMenu;
  if (page != nullptr && event.type == IE_MOUSE_DOWN) {
    if (event.data[0] == qenMouseButton::WHEEL_UP && page->nScroll > 0) {
      page->nScroll--;
      return true;
    }
    // A result above the limit means rows are still hidden below, so scrolling stops once the last
    // row is reached.
    if (event.data[0] == qenMouseButton::WHEEL_DOWN && Menu_ContentBottom(page) > VISIBLE_BOTTOM) {
      page->nScroll++;
      return true;
    }
  }
  return NotUsed();
}

void Menu_Tick() {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  if (g_bMenuJustClosed) {
    return;
  }
  // Only the bits read here are cleared, so a command arriving meanwhile waits for the next tick.
  const uint32_t actions = g_nMenuActions.load();
  // Clears exactly the bits read above. Paths that return without calling it keep the actions for
  // a later tick.
  auto finish = [actions] { g_nMenuActions.fetch_and(~actions); };
  if (g_bMenuErrorPending) {
    // The error page waits for state 1 with no change pending; until then the flag stays set and
    // normal ticking is suspended.
    if (qenSkarnGame::g_currentGameState != 1 || qenSkarnGame::g_pendingGameState != 0) {
      return;
    }
    g_bMenuErrorPending = false;
    Menu_CloseAll();
    // The close above emptied the stack, so Back on the error page closes the menus.
    EnterPage(&g_cErrorMenu, nullptr);
    StartBackground();
    return;
  }
  g_nMenuTicks += 2;
  // With menus disabled, a running capture still counts down and a text entry keeps its background
  // moving; other actions are dropped.
  if (!g_bMenusEnabled) {
    if (g_bBindCapture) {
      Menu_KeyCaptureTick();
    }
    if (g_bMenuTextInput) {
      TickBackground();
    }
    finish();
    return;
  }
  if (g_bBindCapture) {
    Menu_KeyCaptureTick();
    finish();
    return;
  }
  if (g_bMenuTextInput) {
    TickBackground();
    finish();
    return;
  }
  if (g_nBindDelay > 0) {
    const int32_t delay = g_nBindDelay--;
    // The last count falls through, so the tick that brings the delay to 0 already handles
    // actions.
    if (delay > 1) {
      finish();
      return;
    }
  }
  if (g_pCurrentMenu == nullptr && g_pNextMenu == nullptr) {
    if (actions & MENU_ACTION_ACTIVATE) {
      // The close inside opening also drops the next event nobody takes (the key's release).
      Menu_CloseAll();
      menu_s* page = Menu_GetMainMenu();
      // Set directly, without EnterPage: the enter handler does not run, and the previous
      // selection is kept if it still fits this page.
      g_pCurrentMenu = page;
      page->nScroll = 0;
      StartBackground();
      if (g_nMenuItem < 0 || g_nMenuItem >= page->ItemCount()) {
        g_nMenuItem = 0;
      }
    }
    finish();
    return;
  }
  if (g_pNextMenu != nullptr) {
    menu_s* previous = g_pCurrentMenu;
    menu_s* next = g_pNextMenu;
    g_pNextMenu = nullptr;
    // Clears the actions before entering, so the press that asked for the page cannot also act on
    // its first selected row.
    finish();
    EnterPage(next, previous);
    return;
  }
  TickBackground();
  const uint32_t warps = qenPlatform::PointerWarps();
  const int32_t mouseX = qenPlatform::cInput->m_pointerX.load();
  const int32_t mouseY = qenPlatform::cInput->m_pointerY.load();
  // A pointer the program centred (releasing the mouse for the menus) was not moved by the
  // user: it must not take the selection from the keys.
  if (warps != s_lastPointerWarps) {
    s_lastPointerWarps = warps;
  } else if (std::abs(mouseX - s_lastMouseX) > 3 || std::abs(mouseY - s_lastMouseY) > 3) {
    g_bMenuMouseMode = true;
  }
  qen::EngineLocal().m_bCursorVisible = g_bMenuMouseMode;
  s_lastMouseX = mouseX;
  s_lastMouseY = mouseY;
  if (actions & MENU_ACTION_RELEASE) {
    // The drag ends before the hover code runs, so the slider does not take one more value after
    // the button came up.
    g_bSliderDrag = false;
  }
  menu_s* page = g_pCurrentMenu;
  MoveSelection(page, actions);
  ActOnItem(page, actions);
  // Handled after the row's action, so a step left or right in the same tick still reaches its
  // variable.
  if (actions & (MENU_ACTION_BACK | MENU_ACTION_ACTIVATE)) {
    Menu_Back();
  }
  // Back or a row handler may have closed the menus, so the page is read afresh instead of using
  // the local pointer.
  if (g_pCurrentMenu != nullptr && g_pCurrentMenu->pfnOnTick != nullptr) {
    g_pCurrentMenu->pfnOnTick(g_pCurrentMenu, actions);
  }
  finish();
}

void Menu_ResetForTests() {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  g_pCurrentMenu = nullptr;
  g_pNextMenu = nullptr;
  g_nMenuItem = 0;
  g_nMenuActions.store(0);
  g_nMenuUser = 0;
  g_menuStack.Free();
  g_bMenuMouseMode = false;
  g_bMenuJustClosed = false;
  s_lastPress = {};
  s_changeKey = {};
  g_nMenuTicks = 0;
  g_bSliderDrag = false;
  g_bBindCapture = false;
  g_bBindArmed = false;
  g_nBindDelay = 0;
  g_szBindCommand = nullptr;
  g_szBindLabel = nullptr;
  g_szMenuText[0] = 0;
  g_bMenuTextInput = false;
  g_bMenuTextWait = false;
  g_fMenuCursorX = 0.0f;
  g_fMenuCursorY = 0.0f;
  g_bMenuErrorPending = false;
  g_pMenuQAV.reset();
  g_szMenuErrorLine1 = "";
  g_szMenuErrorLine2 = "";
  g_bMenusEnabled = true;
  // The present pointer position becomes the baseline, so the first tick does not see a jump and
  // switch to mouse mode.
  s_lastMouseX = qenPlatform::cInput->m_pointerX.load();
  s_lastMouseY = qenPlatform::cInput->m_pointerY.load();
  s_lastPointerWarps = qenPlatform::PointerWarps();
  qenStr command;
  // Leftover commands are thrown away, not executed.
  while (Menu_PopCommand(command)) {
  }
  for (const qenMenuPageRegistration* entry = qenMenuPageRegistration::First(); entry != nullptr;
       entry = entry->Next()) {
    entry->Page()->nScroll = 0;
    entry->Page()->pPrevMenu = nullptr;
    // Puts back the selection each page was built with, such as row 1 on the yes/no pages, so an
    // earlier test cannot affect the next.
    entry->Page()->nLastItem = entry->InitialLastItem();
  }
}
