// The HUD's calls into the rooms above it, compiled with their owners: the team mode's
// scores and the network game's chat.

#include "game/hudWidgets/HudHooks.h"

#include "game/flow/Network.h"
#include "game/gameMode/MultiplayerModes.h"

namespace {

// The team mode's scores and the network session's chat.
const qenSkarnHudHooks_t s_defaults = {
    .teamScores = GetTeamScores,
    .sendChatMessage =
        [](int32_t playerNum, const char* text, uint32_t length) {
          NetworkMessages().SendChatMessage(static_cast<uint32_t>(playerNum), text, length);
        },
};

}  // namespace

qenSkarnHudHooks_t& HudHooks() {
  static qenSkarnHudHooks_t s_hooks = s_defaults;
  return s_hooks;
}

const qenSkarnHudHooks_t& DefaultHudHooks() { return s_defaults; }
