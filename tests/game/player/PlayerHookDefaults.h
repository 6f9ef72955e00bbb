#pragma once
// Puts back the default bindings of the player floor's ways up that the player manager's
// tests replace: the views, the HUD's messages, the modes' frag and join rules and the
// network messages.

#include "game/player/PlayerHooks.h"

namespace qenGameTest {

inline void RestorePlayerManagerHooks() {
  PlayerViewHooks() = DefaultPlayerViewHooks();
  PlayerHudHooks().addMessage = DefaultPlayerHudHooks().addMessage;
  PlayerModeHooks().modeFrag = DefaultPlayerModeHooks().modeFrag;
  PlayerModeHooks().modeFreezesInput = DefaultPlayerModeHooks().modeFreezesInput;
  PlayerModeHooks().onPlayerDeath = DefaultPlayerModeHooks().onPlayerDeath;
  PlayerModeHooks().onPlayerJoined = DefaultPlayerModeHooks().onPlayerJoined;
  PlayerFlowHooks().sendUsePowerup = DefaultPlayerFlowHooks().sendUsePowerup;
  PlayerFlowHooks().sendPlayerConnected = DefaultPlayerFlowHooks().sendPlayerConnected;
  PlayerFlowHooks().sendPlayerDisconnected = DefaultPlayerFlowHooks().sendPlayerDisconnected;
  PlayerFlowHooks().sendSwapPlayers = DefaultPlayerFlowHooks().sendSwapPlayers;
  PlayerFlowHooks().republishServerInfo = DefaultPlayerFlowHooks().republishServerInfo;
  PlayerFlowHooks().takeInput = DefaultPlayerFlowHooks().takeInput;
  PlayerFlowHooks().sendMessage = DefaultPlayerFlowHooks().sendMessage;
}

}  // namespace qenGameTest
