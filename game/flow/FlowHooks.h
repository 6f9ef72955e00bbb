#pragma once
// Calls of the game instance and the game-state loop into other parts of the game: the
// game modes, the menus, the game network messages, the save manager, the player manager
// and the MIDI synthesiser. Each named entry is its owner's real call,
// compiled at the game's composition root (game/FlowBindings.cpp); tests put recorders
// here and restore DefaultFlowHooks() afterwards.

#include <cstdint>

struct qenInputEvent_t;
class qenSkarnLevelInfo;

struct qenSkarnFlowHooks_t {
  // Game modes: make the live mode match the selected one (qenSkarnGame::CreateGameMode;
  // tests record the call here).
  void (*CreateGameMode)();
  // Menus: offer an input event (true when used), tick, draw.
  bool (*Menu_InputEvent)(const qenInputEvent_t& event);
  void (*Menu_Tick)();
  void (*Menu_Draw)();
  // The level information sent to the clients of a hosted game (node -1: every node).
  void (*SendLevelInfo)(qenSkarnLevelInfo* info, int32_t node);
  // Save manager: its saves folder.
  void (*SaveManagerInit)();
  // Player manager: the local users' input commands and input events.
  void (*BuildLocalCommands)();
  void (*EndTickCommands)();
  void (*ResetControllerSticks)();
  bool (*PlayerMgrInputEvent)(const qenInputEvent_t& event);
  int32_t (*NumLocalUsers)();
  // Player records: how many are in use, and a message on local user 0's HUD.
  int32_t (*NumPlayersInUse)();
  void (*AddLocalPlayerMessage)(const char* text);
  // MIDI synthesiser gain (game sound effects).
  void (*SetSynthGain)(float gain);
};

qenSkarnFlowHooks_t& FlowHooks();
const qenSkarnFlowHooks_t& DefaultFlowHooks();

