// The typed cheats: codes typed into the chat line by the player of a single-player game.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/WeaponInfo.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/player/Achievements.h"
#include "game/player/GameCommands.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"

namespace {

// Matches a typed line against a table of codes and runs the effect of the one it starts with.
// TryCheatCode makes an upper-case copy of the line, closes the chat line, checks that there is a
// local player who may cheat, and marks cheats as used before the effect runs. Effects get the
// player and the upper-case line; they change the player directly, or go through hooks, the
// console or the pending game state. Several codes share the small helpers, so changing a helper
// changes all the codes built on it.
constexpr int POWER = 10000;
constexpr int32_t FULL_HEALTH = 3200;
constexpr int BUFFER_SIZE = 100;

using cheatEffect_t = void (*)(qenSkarnPlayer* player, const char* text);

struct cheat_s {
  const char* code;
  cheatEffect_t effect;
};

void Say(qenSkarnPlayer* player, const char* text) { player->AddMessage(text, false); }

void FullHealth(qenSkarnPlayer* player) {
  // The body can be missing, and so can its extra sprite data; either way nothing happens.
  xsprite_s* x = player->m_pObject != nullptr ? player->m_pObject->GetXSprite() : nullptr;
  // Health is raised and never lowered: 1600 becomes 3200, while 4000 stays.
  if (x != nullptr && x->health < FULL_HEALTH) {
    x->health = FULL_HEALTH;
  }
}

void SetGod(qenSkarnPlayer* player, bool on) {
  if (on) {
    player->m_flags |= PF_GOD;
    Say(player, "You are immortal.");
  } else {
    player->m_flags &= ~PF_GOD;
    Say(player, "You are mortal.");
  }
}

void AllWeapons(qenSkarnPlayer* player) {
  GiveAllWeapons(player);
  Say(player, "You have all weapons.");
}

void FullInventory(qenSkarnPlayer* player) {
  // Type 3 is the one that GLOPS DRENT toggles as the Jumping Boots, and 29 is also given alone by
  // TRAMBLEX.
  for (int type : {3, 6, 9, 13, 29}) {
    player->GivePowerup(type, POWER);
  }
  Say(player, "Your inventory is full.");
}

// A powerup taken away when it runs, given otherwise.
void TogglePowerup(qenSkarnPlayer* player, int type, const char* removed, const char* given) {
  if (player->CheckPowerup(type) > 0) {
    // Takes off the same amount that the other branch gives.
    player->RemovePowerupTime(type, POWER);
    Say(player, removed);
  } else {
    player->GivePowerup(type, POWER);
    Say(player, given);
  }
}

void GiveArmorOf(qenSkarnPlayer* player, const skarnActorInfo_s& info) {
  player->GiveArmor(info.pickup.armorGiveSlot, info.pickup.armorMaxSlot);
}

// Self-inflicted damage of the kind given, on the machine that runs the game only.
void HurtBody(qenSkarnObject* body, qenSkarnObject* attacker, int damageType) {
  if (body == nullptr || !HasAuthority()) {
    return;
  }
  // Both fields are set before OnDamage, so whatever reads them during the damage sees this hit
  // and not an earlier one.
  body->m_pLastAttacker = attacker;
  body->m_lastDamageType = damageType;
  body->OnDamage(attacker, damageType, 8000);
}

void ToggleAutomapFlag(qenSkarnPlayer* player, int which, const char* cleared, const char* set) {
  bool* value = PlayerViewHooks().automapSwitch(player, which);
  // The hook hands out a pointer to the switch itself, flipped in place below; with no switch
  // there is no message either.
  if (value == nullptr) {
    return;
  }
  *value = !*value;
  Say(player, *value ? set : cleared);
}

// The map warp: the typed line with the code replaced by "map", split at blanks into the
// map command's arguments. It never goes through the console's command parser, so
// nothing typed after the code can run another command.
void MapWarp(const char* text) {
  std::string line(text);
  const std::string code = "HOBLI";
  // The search resumes three characters on, just past the inserted "map". The line is already
  // upper case, so "hobli e1m2" arrives as "HOBLI E1M2" and becomes "map E1M2".
  for (size_t at = line.find(code); at != std::string::npos; at = line.find(code, at + 3)) {
    line.replace(at, code.size(), "map");
  }
  std::vector<std::string> words;
  size_t start = line.find_first_not_of(" \t");
  // Words beyond the command's argument limit are dropped, and a run of blanks makes no empty
  // word.
  while (start != std::string::npos && words.size() < QEN_CMD_MAX_ARGS) {
    const size_t end = line.find_first_of(" \t", start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
  }
  // The pointers are collected in a second pass because growing the word list can move its strings
  // and leave earlier pointers dangling. The list must stay unchanged until the command returns.
  std::vector<const char*> argv;
  for (const std::string& word : words) {
    argv.push_back(word.c_str());
  }
  MapCommand(static_cast<int>(argv.size()), argv.data());
}

void EndLevel() {
  qenSkarnLevel::LevelInfo().m_exit = qenSkarnLevel::LevelInfo().m_endingA;
  // An intermission that is already pending means the level's end was reported before, so typing
  // the code twice in a row does not report it again. The report goes out before the pending state
  // changes, as the achievement rules expect.
  if (qenSkarnGame::g_pendingGameState != GAMESTATE_INTERMISSION) {
    if (qenSkarnGame::g_pAchievementState != nullptr) {
      qenSkarnGame::g_pAchievementState->OnLevelExit(false);
    }
    qenSkarnGame::g_pendingGameState = GAMESTATE_INTERMISSION;
  }
}

void Strip(qenSkarnPlayer* player) {
  // Clears the flags set by the god and infinite ammo codes, along with the movement ones.
  player->m_flags &= ~(PF_NOCLIP | PF_FLY | PF_GOD | PF_DEMIGOD | PF_INFINITEAMMO);
  for (uint32_t slot = 0; slot < player->m_nWeapons.Length(); slot++) {
    qenSkarnWeaponObject& weapon = player->m_nWeapons[slot];
    // Slots without weapon data are marked unowned too; default weapons keep whatever ownership
    // they had.
    if (weapon.m_pWeaponInfo == nullptr || !weapon.m_pWeaponInfo->defaultWeapon) {
      weapon.m_bOwned = false;
    }
  }
  // Comes after the ownership changes, so the fallback is chosen with the taken weapons already
  // gone.
  player->FallbackWeapon();
  for (uint32_t i = 0; i < player->m_powerups.Length(); i++) {
    if (player->m_powerups[i].pInfo != nullptr) {
      player->m_powerups[i].power = 0;
      player->m_powerups[i].bActive = false;
    }
  }
  player->m_keys = 0;
  if (xsprite_s* x = player->m_pObject != nullptr ? player->m_pObject->GetXSprite() : nullptr) {
    // Set outright, so unlike the full health code this can lower the health as well as raise it.
    x->health = 16;
  }
  for (uint32_t i = 0; i < player->m_ammo.Length(); i++) {
    player->m_ammo[i] = 0;
  }
  for (uint32_t i = 0; i < player->m_armor.Length(); i++) {
    player->m_armor[i] = 0;
  }
  // Has to follow the loop that empties the powerups, which would otherwise wipe it at once. WAXU
  // gives the same type for a shorter time.
  player->GivePowerup(28, POWER);
}

void DemoRecording(qenSkarnPlayer* player) {
  // The one code both starts and stops: a recording in progress is ended and no new one begins.
  if (g_demoStore.bRecording) {
    PlayerFlowHooks().stopDemoRecording();
    Say(player, "Ended recording");
    return;
  }
  PlayerFlowHooks().startDemoRecording(CHEAT_DEMO_NAME);
  // The extension is added for the message; the hook above gets the bare name.
  const std::string text = std::string("Recording demo ") + CHEAT_DEMO_NAME + ".qdem";
  Say(player, text.c_str());
}

// Codes with this effect are still recognised, so typing one marks cheats as used and reports
// success.
void Nothing(qenSkarnPlayer*, const char*) {}

// In table order; no code is a prefix of another.
const cheat_s CHEATS[] = {
    {"ZORBY", [](qenSkarnPlayer* p, const char*) { SetGod(p, (p->m_flags & PF_GOD) == 0); }},
    {"WELTGRUNDE", [](qenSkarnPlayer* p, const char*) { SetGod(p, false); }},
    {"TRIVOLAPSEMK", [](qenSkarnPlayer* p, const char*) { SetGod(p, true); }},
    {"U BLAST RO DUNE PLOTH", [](qenSkarnPlayer* p, const char*) { SetGod(p, true); }},
    {"VUNTO", [](qenSkarnPlayer* p, const char*) { AllWeapons(p); }},
    {"QUELBIR",
     [](qenSkarnPlayer* p, const char*) {
       // Each helper prints its own message, so the player sees two.
       AllWeapons(p);
       FullInventory(p);
     }},
    {"TAMBERUX",
     [](qenSkarnPlayer* p, const char*) {
       // Armour pickups in type order.
       std::vector<std::pair<int32_t, const skarnActorInfo_s*>> armour;
       const qenSkarnActorInfoDef::actorMap_t& actors = ActorInfoDef().GetMap();
       for (auto* node = actors.First(); node != nullptr; node = actors.Next(node)) {
         if (node->value.pickup.pickupClass == 3) {
           armour.emplace_back(node->key, &node->value);
         }
       }
       // Sorting by type number makes the order of giving independent of how the map walks its
       // entries. The keys are unique, so the pointers in the pairs never decide.
       std::sort(armour.begin(), armour.end());
       for (const auto& entry : armour) {
         GiveArmorOf(p, *entry.second);
       }
       Say(p, "You have full armor.");
     }},
    {"YOLTIC",
     [](qenSkarnPlayer* p, const char*) {
       HurtBody(p->m_pObject, nullptr, 3);
       // HurtBody accepts a missing body silently, so the pointer needs its own test here. The
       // spawning is not tied to authority as the damage is.
       if (p->m_pObject != nullptr) {
         for (int i = 0; i < 4; i++) {
           p->m_pObject->SpawnSkarn(qenVec3());
         }
       }
       Say(p, "Ahhh...those were the days.");
     }},
    {"BRAMPOS", [](qenSkarnPlayer* p, const char*) { p->GivePowerup(5, POWER); }},
    {"KELT",
     [](qenSkarnPlayer* p, const char*) {
       p->GivePowerup(5, POWER);
       AllWeapons(p);
     }},
    {"GLOPS DRENT",
     [](qenSkarnPlayer* p, const char*) {
       TogglePowerup(p, 3, "You have no Jumping Boots.", "You have the Jumping Boots.");
     }},
    {"MOLDAVRINE",
     [](qenSkarnPlayer* p, const char*) {
       p->m_keys = 0;
       Say(p, "You have no keys.");
     }},
    {"PLORNIBUX",
     [](qenSkarnPlayer* p, const char*) {
       // Sets the low eight bits, one per key; MOLDAVRINE clears the whole field.
       p->m_keys = 255;
       Say(p, "You have all keys.");
     }},
    {"WAXU",
     [](qenSkarnPlayer* p, const char*) {
       p->GivePowerup(28, 900);
       Say(p, "You are delirious.");
     }},
    {"FIRBONK", [](qenSkarnPlayer* p, const char*) { FullInventory(p); }},
    {"TWELM", [](qenSkarnPlayer* p, const char*) { FullHealth(p); }},
    {"BAXTULO",
     [](qenSkarnPlayer* p, const char*) { TogglePowerup(p, 1, "You are visible.", "You are invisible."); }},
    {"HOBLI", [](qenSkarnPlayer*, const char* text) { MapWarp(text); }},
    {"VERTUX", [](qenSkarnPlayer*, const char*) { EndLevel(); }},
    {"MUNDASPEL",
     [](qenSkarnPlayer* p, const char*) {
       // The body is its own attacker here, where YOLTIC names none.
       HurtBody(p->m_pObject, p->m_pObject, 2);
       Say(p, "Aunt Welminda Crossthwaite would not approve.");
     }},
    {"TORPH",
     [](qenSkarnPlayer* p, const char*) {
       if (p->m_pObject != nullptr) {
         p->m_pObject->Burn(nullptr, 4000);
       }
       Say(p, "You're fired!");
     }},
    {"SAMBLIX",
     [](qenSkarnPlayer* p, const char*) {
       FullHealth(p);
       if (p->m_pObject != nullptr) {
         p->m_pObject->Burn(nullptr, 4000);
       }
       // The armour comes from the definition of actor type 142 and is skipped when the
       // definitions have no such entry.
       if (const skarnActorInfo_s* info = ActorInfoDef().GetInfo(142)) {
         GiveArmorOf(p, *info);
       }
       Say(p, "Flame retardant!");
     }},
    {"PORTWINKLE", [](qenSkarnPlayer* p, const char*) { p->GivePowerup(6, POWER); }},
    {"BLIMDRAX",
     [](qenSkarnPlayer* p, const char*) {
       FullHealth(p);
       p->GivePowerup(6, POWER);
     }},
    {"GLANTIKS",
     [](qenSkarnPlayer* p, const char*) {
       p->GivePowerup(2, POWER);
       Say(p, "You are invulnerable.");
     }},
    {"DUVE SPLIM",
     [](qenSkarnPlayer* p, const char*) {
       // The flag stays set when the code is typed again; DRIM BAZ clears it.
       p->m_flags |= PF_INFINITEAMMO;
       AllWeapons(p);
       Say(p, "You have infinite ammo.");
     }},
    {"TRAMBLEX", [](qenSkarnPlayer* p, const char*) { p->GivePowerup(29, POWER); }},
    {"BOLDQUIVERTS", [](qenSkarnPlayer* p, const char*) { Say(p, "That's Frawkensteen..."); }},
    {"PLIVAD", [](qenSkarnPlayer* p, const char*) { p->m_wSubtractFlash = 240; }},
    {"MOSTRUB", Nothing},
    {"DRIM BAZ", [](qenSkarnPlayer* p, const char*) { Strip(p); }},
    {"SOPHAGRIT", Nothing},
    {"MUT BROSK",
     [](qenSkarnPlayer* p, const char*) {
       ToggleMovementFlag(p, PF_NOCLIP, "Normal movement.", "Unclipped movement.", false);
     }},
    {"VOLN",
     [](qenSkarnPlayer*, const char*) {
       // One fixed string of several commands split at semicolons; none of the typed text reaches
       // the console.
       Cmd_Execute("stat engine;stat skarn.game;stat skarn.viewport;skarn.scene", 0);
     }},
    {"TRAXBEL",
     [](qenSkarnPlayer* p, const char*) {
       ToggleAutomapFlag(p, 0, "You have no map.", "You have the map.");
     }},
    {"BRUMPHELT",
     [](qenSkarnPlayer* p, const char*) {
       ToggleAutomapFlag(p, 1, "Map markers removed!", "Map markers placed!");
     }},
    {"DORVANTIX", [](qenSkarnPlayer* p, const char*) { DemoRecording(p); }},
    {"PLORSKIN",
     [](qenSkarnPlayer* p, const char*) {
       // Flips on each use, with the same message both ways.
       p->m_flags ^= PF_BLEEDING;
       Say(p, "Ahhh....fun times...");
     }},
    {"WOBBLENOX", [](qenSkarnPlayer* p, const char*) { Say(p, "Cornelius Pimbleworth says hello."); }},
};
// Adding or removing a code means changing this count as well.
static_assert(sizeof(CHEATS) / sizeof(CHEATS[0]) == 39);

}  // namespace

// Valid indices run from 0 to CheatCount() - 1; others give null, so a caller can also walk the
// list until null.
const char* CheatCode(int index) { return index >= 0 && index < CheatCount() ? CHEATS[index].code : nullptr; }

int CheatCount() { return static_cast<int>(sizeof(CHEATS) / sizeof(CHEATS[0])); }

bool TryCheatCode(const char* text, int localUser) {
  char buffer[BUFFER_SIZE] = {};
  if (text != nullptr) {
    // Copies at most 99 characters into a zeroed buffer, so the text is always terminated; longer
    // lines are cut. Null text leaves the buffer empty, which matches no code.
    std::strncpy(buffer, text, BUFFER_SIZE - 1);
  }
  for (char& c : buffer) {
    // Plain ASCII folding that does not depend on the locale; digits and punctuation pass
    // unchanged.
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  // A negative user is caught before the cast, which would turn it into a huge index.
  qenSkarnPlayer* player = localUser >= 0 ? PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(localUser)) : nullptr;
  // Runs before the checks below, so the chat line closes whether or not a code is accepted.
  PlayerHudHooks().chatLineClosed();
  if (player == nullptr || !CheatsAllowed()) {
    return false;
  }
  for (const cheat_s& cheat : CHEATS) {
    // Comparing just the code's length lets text follow it, which the map warp needs for its
    // arguments; "ZORBY!" works as well as "ZORBY". A code that began with another code would make
    // the result depend on table order.
    if (std::strncmp(buffer, cheat.code, std::strlen(cheat.code)) == 0) {
      // Must come before the effect: VERTUX reports a level end, and the unlocks requested there
      // are dropped only if cheats already count as used.
      qenSkarnGame::SetCheatsUsed();
      cheat.effect(player, buffer);
      return true;
    }
  }
  return false;
}
