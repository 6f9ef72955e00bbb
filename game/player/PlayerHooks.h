#pragma once
// What the player records, the player manager, the commands, the inventory and the
// players' saves reach on the floors above them: one table per floor reached, the view
// (PlayerViewHooks), the HUD (PlayerHudHooks), the game modes (PlayerModeHooks) and the
// game flow with its network messages (PlayerFlowHooks). Each entry is compiled with its
// owner's call at the game's composition root (game/PlayerBindings.cpp); tests may
// replace entries and restore the defaults.
//
// Threading: game thread only.

#include <cstdint>

struct inputCommand_s;
class qenSkarnObject;
class qenSkarnPlayer;

// The player's view and automap (game/view).
struct qenSkarnPlayerViewHooks_t {
  // The automap's "has the map" (0) and "markers" (1) switches of the player; null without
  // an automap.
  bool* (*automapSwitch)(qenSkarnPlayer* player, int which);
};
qenSkarnPlayerViewHooks_t& PlayerViewHooks();
const qenSkarnPlayerViewHooks_t& DefaultPlayerViewHooks();

// The HUD of a local user: its widgets, messages and chat line (game/hudWidgets).
struct qenSkarnPlayerHudHooks_t {
  // The weapon-selection widget restarts its slide (forward: towards higher ids).
  void (*weaponSelectSlide)(qenSkarnPlayer* player, bool forward);
  bool (*chatLineTyping)(qenSkarnPlayer* player);
  // Text input on and the chat line open.
  void (*startChat)(qenSkarnPlayer* player);
  // The chat line has closed: the HUD's chat flag, which lets the menus take input again.
  void (*chatLineClosed)();
  // A HUD message for a player and the network message that shows it on its machine.
  void (*addMessage)(qenSkarnPlayer* player, const char* text, bool flag);
  // A local user who joined the play loop: its widget set built anew for its player.
  void (*buildUserHud)(uint32_t localnum, qenSkarnPlayer* player);
};
qenSkarnPlayerHudHooks_t& PlayerHudHooks();
const qenSkarnPlayerHudHooks_t& DefaultPlayerHudHooks();

// The live game mode (game/gameMode).
struct qenSkarnPlayerModeHooks_t {
  // The live game mode: a player's frag, and whether it freezes the players' input
  // (false without a mode).
  void (*modeFrag)(qenSkarnPlayer* player);
  bool (*modeFreezesInput)();
  // The live game mode is the single-player one, which plays local user 0 alone (false
  // without a mode).
  bool (*modeSinglePlayer)();
  // The live game mode's respawn (a dead player's request, and a player joining during
  // play, followed by its activation).
  void (*onPlayerDeath)(qenSkarnPlayer* player);
  void (*onPlayerJoined)(uint32_t id);
  // A team flag (types 145-148) touched in the team mode.
  void (*touchFlag)(qenSkarnObject* flag, qenSkarnPlayer* player);
};
qenSkarnPlayerModeHooks_t& PlayerModeHooks();
const qenSkarnPlayerModeHooks_t& DefaultPlayerModeHooks();

// The game flow: level changes, demos and the network messages (game/flow).
struct qenSkarnPlayerFlowHooks_t {
  void (*changeLevelByName)(const char* mapName);
  // Episode and map 0-based.
  void (*changeLevelByNumber)(int32_t episode, int32_t map, bool withIntro);
  // Demo playback of a file in the demos folder (the name is already confined); from a
  // running game the title screen comes first.
  void (*openDemo)(const char* name);
  // Demo recording: start under the name, or stop (the recorder is deleted).
  void (*startDemoRecording)(const char* name);
  void (*stopDemoRecording)();
  // A client's request that the host use a powerup of its player.
  void (*sendUsePowerup)(int32_t player, int type);
  // Host-side network messages and the session's server information.
  void (*sendPlayerConnected)(uint32_t id);
  void (*sendPlayerDisconnected)(uint32_t id, const char* reason);
  void (*sendSwapPlayers)(uint32_t a, uint32_t b);
  void (*republishServerInfo)();
  // A client's input to the host: the tic's eight local commands as it begins (the game
  // sends the tic's message once the tic has run).
  void (*takeInput)(const inputCommand_s* commands, int count);
  // The network message that shows a HUD message (a pickup's among them) on its
  // player's machine.
  void (*sendMessage)(uint32_t playerNum, const char* text, bool flag);
  // A pickup's sound to the network.
  void (*sendPlayerSound)(qenSkarnPlayer* player, int32_t sound, int32_t netID);
};
qenSkarnPlayerFlowHooks_t& PlayerFlowHooks();
const qenSkarnPlayerFlowHooks_t& DefaultPlayerFlowHooks();
