#include "game/player/GameCommands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/framework/interface/Cmd.h"
#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameSettings.h"
#include "game/core/MenuState.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Achievements.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"

namespace {


constexpr const char* REFUSED = "Cheats are disabled in this state\n";

bool InPlayLoop() { return qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP; }

// Host side and no demo playing back: where levels and demos may be started.
bool HostSide() {
  const int state = qenNetwork::GetSessionState();
  return !g_demoStore.bPlaying && (state == qenNetwork::STATE_OFFLINE || state == qenNetwork::STATE_HOSTING);
}

qenSkarnPlayer* LocalPlayer() { return PlayerMgr()->GetLocalPlayer(0); }
qenSkarnPlayer* IssuingPlayer() { return PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(Cmd_GetLocalUser())); }

void Refuse(qenSkarnPlayer* player) {
  if (player != nullptr) {
    player->AddMessage(REFUSED, false);
  }
  qenPlatform::cApp->Printf("%s", REFUSED);
}

// A text for the player's HUD and the console.
void Tell(qenSkarnPlayer* player, const char* text) {
  player->AddMessage(text, false);
  qenPlatform::cApp->Printf("%s\n", text);
}

// A name from the console that becomes a file path names a file of its folder: no
// separators, no "..", not absolute.
bool ConfinedArgument(const char* name, const char* command) {
  const bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (name[0] != '\0' && !dots && std::strpbrk(name, "/\\:") == nullptr) {
    return true;
  }
  qenPlatform::cApp->Printf("%s: refused name \"%s\" (no folders, \"..\" or absolute paths)\n", command, name);
  return false;
}

void Cmd_Map_f() {
  const int argc = Cmd_Argc();
  const char* argv[3] = {Cmd_Argv(0), Cmd_Argv(1), Cmd_Argv(2)};
  MapCommand(argc, argv);
}

void Cmd_PlayDemo_f() {
  if (!HostSide()) {
    qenPlatform::cApp->Printf("Disconnect from the current game to play a demo\n");
    return;
  }
  if (Cmd_Argc() != 2) {
    qenPlatform::cApp->Printf("playdemo <demo>\n");
    return;
  }
  if (!ConfinedArgument(Cmd_Argv(1), "qenSkarnGameCommands::PlayDemo")) {
    return;
  }
  qenSkarnGame::g_bNewGame = true;
  PlayerFlowHooks().openDemo(Cmd_Argv(1));
}

// noclip and fly: the single-player gate, then the toggle with its texts.
void MovementCheat(uint32_t flag, const char* offText, const char* onText) {
  if (!InPlayLoop()) {
    return;
  }
  qenSkarnPlayer* player = LocalPlayer();
  if (!CheatsAllowed()) {
    Refuse(player);
    return;
  }
  qenSkarnGame::SetCheatsUsed();
  ToggleMovementFlag(player, flag, offText, onText, true);
}

void Cmd_Noclip_f() { MovementCheat(PF_NOCLIP, "noclip mode off", "noclip mode on"); }
void Cmd_Fly_f() { MovementCheat(PF_FLY, "Weight pulls you down", "You feel lighter"); }

// god, demigod, heal and giveweapons: the achievements go even when the gate refuses.
qenSkarnPlayer* GatedCheat(qenSkarnPlayer* player) {
  if (!InPlayLoop()) {
    return nullptr;
  }
  qenSkarnGame::SetCheatsUsed();
  if (!CheatsAllowed()) {
    Refuse(player);
    return nullptr;
  }
  return player;
}

void ToggleFlagCommand(uint32_t flag, const char* offText, const char* onText) {
  if (qenSkarnPlayer* player = GatedCheat(LocalPlayer())) {
    const bool off = (player->m_flags & flag) != 0;
    player->m_flags ^= flag;
    Tell(player, off ? offText : onText);
  }
}

void Cmd_God_f() { ToggleFlagCommand(PF_GOD, "god mode off", "god mode on"); }
void Cmd_Demigod_f() { ToggleFlagCommand(PF_DEMIGOD, "demigod mode off", "demigod mode on"); }

void Cmd_Heal_f() {
  if (qenSkarnPlayer* player = GatedCheat(LocalPlayer())) {
    if (player->m_pObject != nullptr) {
      player->m_pObject->Heal(20, 100);
    }
  }
}

void Cmd_GiveWeapons_f() {
  if (qenSkarnPlayer* player = GatedCheat(IssuingPlayer())) {
    GiveAllWeapons(player);
  }
}

// weapon and powerup: bindings use them; no gate, but not while the menus take input.
bool SelectionCommandReady(const char* usage) {
  if (!InPlayLoop()) {
    return false;
  }
  if (Cmd_Argc() != 2) {
    qenPlatform::cApp->Printf("%s", usage);
    return false;
  }
  return !Menu_IsOpen();
}

void Cmd_Weapon_f() {
  if (!SelectionCommandReady("weapon <weapon num>\n")) {
    return;
  }
  qenSkarnPlayer* player = IssuingPlayer();
  const int16_t slot = static_cast<int16_t>(ParseCommandNumber(Cmd_Argv(1)));
  if (player != nullptr && slot >= 0 && static_cast<uint32_t>(slot) < player->m_nWeapons.Length()) {
    player->SelectWeapon(slot);
  }
}

void Cmd_Powerup_f() {
  if (!SelectionCommandReady("powerup <powerup num>\n")) {
    return;
  }
  if (qenSkarnPlayer* player = IssuingPlayer()) {
    player->UsePowerup(ParseCommandNumber(Cmd_Argv(1)));
  }
}

}  // namespace

// Registered in this order, at the tail of the console's list.
QEN_COMMAND(map, Cmd_Map_f);
QEN_COMMAND(playdemo, Cmd_PlayDemo_f);
QEN_COMMAND(noclip, Cmd_Noclip_f);
QEN_COMMAND(fly, Cmd_Fly_f);
QEN_COMMAND(god, Cmd_God_f);
QEN_COMMAND(demigod, Cmd_Demigod_f);
QEN_COMMAND(heal, Cmd_Heal_f);
QEN_COMMAND(giveweapons, Cmd_GiveWeapons_f);
QEN_COMMAND(weapon, Cmd_Weapon_f);
QEN_COMMAND(powerup, Cmd_Powerup_f);


bool CheatsAllowed() { return IsSinglePlayerSession(); }

int32_t ParseCommandNumber(const char* text) {
  if (text == nullptr) {
    return 0;
  }
  // strtoll stops at the first character that is not a digit; wider values wrap.
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

void MapCommand(int argc, const char* const* argv) {
  if (!HostSide()) {
    qenPlatform::cApp->Printf("You cannot change the map as a client\n");
    return;
  }
  if (argc != 2 && argc != 3) {
    qenPlatform::cApp->Printf("map <filename> -or- map <episode number> <map number>\n");
    return;
  }
  if (argc == 2 && !ConfinedArgument(argv[1], "qenSkarnGameCommands::Map")) {
    return;
  }
  qenSkarnGame::g_bNewGame = true;
  if (!qenNetwork::InNetworkGame() && PlayerMgr()->GetNumPlayers() <= 1) {
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  } else if (qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER) {
    qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
  }
  if (argc == 2) {
    PlayerFlowHooks().changeLevelByName(argv[1]);
  } else {
    PlayerFlowHooks().changeLevelByNumber(ParseCommandNumber(argv[1]) - 1, ParseCommandNumber(argv[2]) - 1,
                                          false);
  }
  // Set after the change, which forgets an earlier request: the game is marked only when
  // this level loads.
  qenSkarnGame::g_bMapCommandLevel = true;
}

void ToggleMovementFlag(qenSkarnPlayer* player, uint32_t flag, const char* offText, const char* onText,
                        bool console) {
  if (player == nullptr) {
    return;
  }
  qenSkarnObject* body = player->m_pObject;
  sprite_s* sprite = body != nullptr ? body->m_pSpriteOwner : nullptr;
  if ((player->m_flags & flag) != 0) {
    // Found before the flag changes, so a body that went through walls lands in the
    // sector that now holds it.
    sector_s* sector = sprite != nullptr ? qenSkarnLevel::FindSectorAtPoint(
                                               LevelSectorOrNull(sprite->sectnum), body->GetOrigin(), false)
                                         : nullptr;
    player->AddMessage(offText, false);
    if (console) {
      qenPlatform::cApp->Printf("%s\n", offText);
    }
    player->m_flags &= ~flag;
    if (sector != nullptr && static_cast<int32_t>(sector->index) != sprite->sectnum) {
      sprite->ChangeSector(static_cast<int>(sector->index));
    }
  } else {
    player->AddMessage(onText, false);
    if (console) {
      qenPlatform::cApp->Printf("%s\n", onText);
    }
    player->m_flags |= flag;
    if (body != nullptr) {
      body->SetVelocity(qenVec3());
    }
  }
}

void GiveAllWeapons(qenSkarnPlayer* player) {
  for (uint32_t slot = 0; slot < player->m_nWeapons.Length(); slot++) {
    player->GiveWeapon(static_cast<int32_t>(slot), 10000);
  }
}
