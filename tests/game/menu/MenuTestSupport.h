#pragma once
// The menu tests' fixture: a recording input layer, fixed text and tile measures (every
// big-font row 10 high), the session offline, the play loop as the game state, a dead
// local hero (no saving), and the menus, cvars and hooks reset around each test.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "engine/framework/Cmd.h"
#include "engine/framework/Cvar.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "game/core/PlayState.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"

namespace qenMenuTest {

// Records what the menus ask of the input layer.
class RecordingInput final : public qenPlatformInput {
 public:
  void CenterMouse() override { centred++; }
  void StartTextInput() override { textStarts++; }
  void StopTextInput() override { textStops++; }
  int centred = 0;
  int textStarts = 0;
  int textStops = 0;
};

inline std::vector<int>& Selected() {
  static std::vector<int> s_selected;
  return s_selected;
}
inline void RecordSelect(int selected) { Selected().push_back(selected); }

inline menuItem_s Row(const char* label, int32_t type = MENU_ITEM_ACTION) {
  menuItem_s item;
  item.szLabel = label;
  item.nType = type;
  item.pfnSelect = RecordSelect;
  return item;
}

// Every row is 10 high: the label's line height 4 plus the big font's gap 6.
inline float FixedLineHeight(const menuItem_s&) { return 4.0f; }
inline float FixedTextWidth(const menuItem_s&, const char* text) { return 8.0f * static_cast<float>(std::strlen(text)); }
inline int32_t FixedTileWidth(int32_t tile) { return tile == 2204 ? 48 : 100; }
inline int32_t FixedTileHeight(int32_t) { return 8; }

// The fixture over any base fixture (the drawing tests start the renderer first).
template <class Base>
class MenuTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    m_savedInput = qenPlatform::cInput;
    qenPlatform::cInput = &m_input;
    Menu_ResetForTests();
    MenuHooks().lineHeight = FixedLineHeight;
    MenuHooks().textWidth = FixedTextWidth;
    MenuHooks().tileWidth = FixedTileWidth;
    MenuHooks().tileHeight = FixedTileHeight;
    // The game may not be saved (the hero is dead) unless a test says so.
    SetCanSave(false);
    qenNetwork::SetSessionState(0);
    qenSkarnGame::g_currentGameState = 2;
    qenSkarnGame::g_pendingGameState = 0;
    Selected().clear();
    Cvar_ResetAll();
  }
  void TearDown() override {
    SetCanSave(true);
    Menu_ResetForTests();
    qenNetwork::SetSessionState(0);
    qenSkarnGame::ResetPlayState();
    Cvar_ResetAll();
    qenPlatform::cInput = m_savedInput;
    Base::TearDown();
  }

  // Makes the page current as a pending page becomes current, and lets the tick settle.
  void Open(menu_s& page) {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    g_pNextMenu = &page;
    g_bMenuJustClosed = false;
    Menu_Tick();
  }
  // The save manager's answer in the play loop of a local single-player game: the local
  // hero alive or dead.
  static void SetCanSave(bool canSave) {
    qenSkarnPlayer* hero = PlayerMgr()->GetLocalPlayer(0);
    ASSERT_NE(hero, nullptr);
    const uint32_t dead = PF_DEAD;
    hero->m_flags = canSave ? hero->m_flags & ~dead : hero->m_flags | dead;
  }
  void Command(const char* text) { Cmd_Execute(text); }
  // A command then the tick that consumes it.
  void Press(const char* text) {
    Command(text);
    Menu_Tick();
  }
  bool Key(int32_t key, int32_t type = IE_KEY_DOWN) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = key;
    return Menu_InputEvent(event);
  }
  bool Text(int32_t code) {
    qenInputEvent_t event;
    event.type = IE_TEXT;
    event.data[0] = code;
    return Menu_InputEvent(event);
  }

  RecordingInput m_input;
  qenPlatformInput* m_savedInput = nullptr;
};

using MenuTest = MenuTestOn<::testing::Test>;

}  // namespace qenMenuTest
