// A player's kill messages to every player in the game. Its HUD messages and chat line
// act on the HUD's message widget and are defined with it
// (game/hudWidgets/PlayerChatLine.cpp).

#include <string>

#include "engine/framework/interface/Cvar.h"
#include "game/player/PlayerOptions.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/world/Object.h"
#include "game/core/GameSettings.h"
#include "game/player/PlayerHooks.h"

namespace {

// "$1" and "$2" replaced in one pass, so a name that holds a marker is never replaced
// again; a null name leaves its marker.
std::string Substitute(const std::string& text, const char* first, const char* second) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    const char* name = nullptr;
    if (text[i] == '$' && i + 1 < text.size()) {
      name = text[i + 1] == '1' ? first : text[i + 1] == '2' ? second : nullptr;
    }
    if (name != nullptr) {
      out += name;
      i++;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The player of the object of a sprite number; null for none.
qenSkarnPlayer* PlayerOfSprite(int32_t sprite) {
  if (sprite < 0 || static_cast<uint32_t>(sprite) >= qenSkarnLevel::g_nObjects.Length()) {
    return nullptr;
  }
  const qenSkarnObject* object = qenSkarnLevel::g_nObjects[static_cast<uint32_t>(sprite)];
  return object != nullptr ? PlayerOf(object->m_pPlayer) : nullptr;
}

}  // namespace

void qenSkarnPlayer::KillMessage(const char* text, bool flag) {
  if (!HasAuthority() || text == nullptr || std::string(text).find('$') == std::string::npos) {
    return;
  }
  std::string message(text);
  const int32_t other = m_nLastVictim != -1 ? m_nLastVictim : m_nFraggerSprite;
  if (other == -1) {
    if (message.find("$1") == std::string::npos) {
      return;
    }
    message = Substitute(message, GetName().c_str(), nullptr);
  } else {
    qenSkarnPlayer* player = PlayerOfSprite(other);
    if (player == nullptr) {
      return;
    }
    const std::string otherName(player->GetName().c_str());
    message = Substitute(message, otherName.c_str(), GetName().c_str());
  }
  if (message.empty()) {
    return;
  }
  for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
    if (player != nullptr && player->m_bActive) {
      player->AddMessage(message.c_str(), flag);
      PlayerFlowHooks().sendMessage(id, message.c_str(), flag);
    }
  }
}

