// The players' calls into the rooms above them, compiled with their owners: the
// automaps' switches, the HUD's widgets, the game modes, the level changes and demos, the
// network messages and the menus.

#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialSignIn.h"
#include "game/flow/Demo.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/hudWidgets/UserObjectWidget.h"
#include "game/player/GameCommands.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Automap.h"
#include "game/view/Viewport.h"
#include "game/world/ActorFactory.h"
#include "game/world/Object.h"
#include "game/world/SEQ.h"

namespace {
namespace manager {

// A dead player's respawn request and a player joining the play loop go to the live mode.
void ModeRespawn(qenSkarnPlayer* player) {
  // The mode is fetched anew on each call, so nothing here holds on to a mode that has been
  // replaced. With no mode live the request is dropped.
  if (qenGameMode* mode = qenSkarnGame::GameMode()) {
    mode->RespawnPlayer(player);
  }
}
void ModeActivate(uint32_t id) {
  if (qenGameMode* mode = qenSkarnGame::GameMode()) {
    mode->ActivatePlayer(static_cast<int32_t>(id));
  }
}
// The HUD function takes a reference, so the player must not be null.
void QueueMessage(qenSkarnPlayer* player, const char* text, bool flag) {
  qenSkarnPlayerHud::QueueMessage(*player, text, flag);
}
// The user's earlier widgets go first: a user removed and added again in one level would
// otherwise draw two sets.
void BuildUserHud(uint32_t localnum, qenSkarnPlayer* player) {
  Hud().RemoveWidgets(static_cast<int32_t>(localnum));
  qenSkarnPlayerHud::SetPlayer(static_cast<int32_t>(localnum), player, true);
}
void SendConnected(uint32_t id) { NetworkMessages().SendPlayerConnected(id); }
void SendDisconnected(uint32_t id, const char* reason) { NetworkMessages().SendPlayerDisconnected(id, reason); }
void SendSwap(uint32_t a, uint32_t b) { NetworkMessages().SendSwapPlayers(a, b); }
void ServerInfo() { NetworkMessages().UpdateServerInfo(); }
// The second parameter is unnamed and ignored; it is there only to fit the hook's signature.
void TakeInput(const inputCommand_s* commands, int) { NetworkMessages().TakeLocalInput(commands); }
void SendMessage(uint32_t id, const char* text, bool flag) { NetworkMessages().SendPlayerMessage(id, text, flag); }

}  // namespace manager
}  // namespace

namespace {
namespace inventory {

// Restarts the slide of the player's weapon wheel. The widget is held by a shared pointer for the
// length of the call, so it cannot be freed while the wheel is being used.
void SlideWheel(qenSkarnPlayer* player, bool forward) {
  const qenSkarnPlayerHudWidgets* widgets = PlayerHudWidgets(player);
  const qenSharedPtr<qenSkarnHudWidget> widget = widgets != nullptr ? widgets->m_weaponSelect.Lock() : nullptr;
  // This one test covers three cases: a player without widgets, a widget that is already gone, and
  // a widget of another type. The cast gives null for each, and the call then does nothing.
  if (auto* wheel = dynamic_cast<qenSkarnHudWeaponWheelWidget*>(widget.Get())) {
    wheel->RestartSlide(forward);
  }
}
void SendSound(qenSkarnPlayer* player, int32_t sound, int32_t netID) {
  NetworkMessages().SendPlayerSound(static_cast<uint32_t>(player->m_nPlayerNum), sound, netID);
}

}  // namespace inventory
}  // namespace

namespace {
namespace commands {

// The chat line has closed: the HUD's chat flag lets the menus take input again.
void ChatLineClosed() { g_bChatLineClosed = true; }

}  // namespace commands
}  // namespace

namespace {
namespace records {

void SendPowerupRequest(int32_t player, int type) {
  NetworkMessages().SendUsePowerup(static_cast<uint32_t>(player), type);
}

// Gives the address of the automap's own flag, so the caller can both read and change it in place.
// A value of 0 picks m_bHasMap and any other value, such as 1 or 2, picks m_bMarkers. The pointer
// is good only as long as the automap lives, so it should be fetched again rather than kept.
// Callers must handle null, which means the player has no automap.
bool* AutomapSwitch(qenSkarnPlayer* player, int which) {
  qenSkarnAutomap* automap = PlayerAutomap(player);
  if (automap == nullptr) {
    return nullptr;
  }
  return which == 0 ? &automap->m_bHasMap : &automap->m_bMarkers;
}
// As with the other calls to the mode, a frag made while no mode is live is not reported anywhere.
void ModeFrag(qenSkarnPlayer* player) {
  if (qenGameMode* mode = qenSkarnGame::GameMode()) {
    mode->OnFrag(player);
  }
}
// Without a mode the answer is false, so input stays free when there is nothing to freeze it.
bool ModeFreezesInput() {
  qenGameMode* mode = qenSkarnGame::GameMode();
  return mode != nullptr && mode->IsPlayerInputFrozen();
}
// False means either a mode of another kind or no mode at all; a caller that must tell these apart
// has to look at the mode itself.
bool ModeSinglePlayer() {
  const qenGameMode* mode = qenSkarnGame::GameMode();
  return mode != nullptr && mode->IsKindOf(&qenGameModeSP::s_runtimeClass);
}

}  // namespace records
}  // namespace

namespace {
namespace think {

// Both chat calls dereference the player, so neither may be given null.
bool ChatLineTyping(qenSkarnPlayer* player) { return qenSkarnPlayerHud::IsChatLineActive(*player); }
void OpenChatLine(qenSkarnPlayer* player) { qenSkarnPlayerHud::OpenChatLine(*player); }

}  // namespace think
}  // namespace

namespace {

// This table and the three below are compile-time constants, so they are ready before any static
// object's constructor runs and can be copied from at any point of startup.
constexpr qenSkarnPlayerViewHooks_t DEFAULT_VIEW_HOOKS = {
    .automapSwitch = records::AutomapSwitch,
};

constexpr qenSkarnPlayerHudHooks_t DEFAULT_HUD_HOOKS = {
    .weaponSelectSlide = inventory::SlideWheel,
    .chatLineTyping = think::ChatLineTyping,
    .startChat = think::OpenChatLine,
    .chatLineClosed = commands::ChatLineClosed,
    .addMessage = manager::QueueMessage,
    .buildUserHud = manager::BuildUserHud,
};

// The death entry leads to ModeRespawn, which asks the mode to respawn the player, so it belongs
// at the respawn request and not at the moment of dying. The flag entry is bound straight to its
// function, without the test for a live mode that the wrappers make.
constexpr qenSkarnPlayerModeHooks_t DEFAULT_MODE_HOOKS = {
    .modeFrag = records::ModeFrag,
    .modeFreezesInput = records::ModeFreezesInput,
    .modeSinglePlayer = records::ModeSinglePlayer,
    .onPlayerDeath = manager::ModeRespawn,
    .onPlayerJoined = manager::ModeActivate,
    .touchFlag = TouchTeamFlag,
};

// Level changes and demos are bound directly, while the network entries go through small wrappers.
// Each wrapper asks for the message object when it is called, so the table holds no pointer to it
// and can be built before it exists.
constexpr qenSkarnPlayerFlowHooks_t DEFAULT_FLOW_HOOKS = {
    .changeLevelByName = qenSkarnGame::ChangeLevelByName,
    .changeLevelByNumber = qenSkarnGame::ChangeLevelByNumber,
    .openDemo = PlayDemo,
    .startDemoRecording = StartDemoRecording,
    .stopDemoRecording = StopDemoRecording,
    .sendUsePowerup = records::SendPowerupRequest,
    .sendPlayerConnected = manager::SendConnected,
    .sendPlayerDisconnected = manager::SendDisconnected,
    .sendSwapPlayers = manager::SendSwap,
    .republishServerInfo = manager::ServerInfo,
    .takeInput = manager::TakeInput,
    .sendMessage = manager::SendMessage,
    .sendPlayerSound = inventory::SendSound,
};

}  // namespace

// Each of the four hook groups has its own live table, copied from its defaults on first use.
// Replacing an entry in one group leaves the others alone.
qenSkarnPlayerViewHooks_t& PlayerViewHooks() {
  static qenSkarnPlayerViewHooks_t s_hooks = DEFAULT_VIEW_HOOKS;
  return s_hooks;
}

// The defaults never change, so assigning them to the live table undoes every replacement in this
// group.
const qenSkarnPlayerViewHooks_t& DefaultPlayerViewHooks() { return DEFAULT_VIEW_HOOKS; }

qenSkarnPlayerHudHooks_t& PlayerHudHooks() {
  static qenSkarnPlayerHudHooks_t s_hooks = DEFAULT_HUD_HOOKS;
  return s_hooks;
}

const qenSkarnPlayerHudHooks_t& DefaultPlayerHudHooks() { return DEFAULT_HUD_HOOKS; }

qenSkarnPlayerModeHooks_t& PlayerModeHooks() {
  static qenSkarnPlayerModeHooks_t s_hooks = DEFAULT_MODE_HOOKS;
  return s_hooks;
}

const qenSkarnPlayerModeHooks_t& DefaultPlayerModeHooks() { return DEFAULT_MODE_HOOKS; }

// The reference stays valid until the program ends, but an entry copied out of the table misses
// later replacements, so call through the table.
qenSkarnPlayerFlowHooks_t& PlayerFlowHooks() {
  static qenSkarnPlayerFlowHooks_t s_hooks = DEFAULT_FLOW_HOOKS;
  return s_hooks;
}

const qenSkarnPlayerFlowHooks_t& DefaultPlayerFlowHooks() { return DEFAULT_FLOW_HOOKS; }
