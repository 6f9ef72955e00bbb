#include "game/gameState/PlayLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/framework/Cvar.h"
#include "engine/math/Random.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/RHI.h"
#include "engine/script/ScriptManager.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/definitions/Callbacks.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GamePath.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/resources/INI.h"
#include "game/resources/Palette.h"
#include "game/resources/QAV.h"
#include "game/world/Object.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenPlayLoop, qenGameState);
static const qenGameStateRegistration g_registerPlayLoop(GAMESTATE_PLAYLOOP, &qenPlayLoop::s_runtimeClass);

qenCvar cvarCDMusic("g_cdmusic", "0", "Plays the CD music track instead of MIDI for a level", CVF_BOOL | CVF_ARCHIVE,
                    0.0f, 1.0f);

namespace {

constexpr int32_t MAX_PLAYERS = qenSkarnGame::MAX_PLAYERS;

// Runs a level hook of the script module when it declares one. A suspended context runs
// nothing. Returns false with the script's exception text when the call failed.
bool RunLevelScript(const char* declaration, qenStr& error) {
  if (AngelScript::asIScriptContext* context =
          qen::cScriptManager != nullptr ? qen::cScriptManager->GetContext() : nullptr) {
    if (context->GetState() == AngelScript::asEXECUTION_SUSPENDED) {
      return true;
    }
  }
  qenSkarnScriptFunction* function = StateHooks().findScript(declaration);
  if (function == nullptr || function->Invoke(nullptr, 0, nullptr)) {
    return true;
  }
  AngelScript::asIScriptContext* context = qen::cScriptManager != nullptr ? qen::cScriptManager->GetContext() : nullptr;
  const char* text = context != nullptr && context->GetState() == AngelScript::asEXECUTION_EXCEPTION
                         ? context->GetExceptionString()
                         : nullptr;
  error = qenStr::Format("%s: %s", declaration, text != nullptr ? text : "the script did not finish");
  return false;
}

// A failed "void OnLevelEnd()" or "void OnLevelTick()" is reported and play goes on.
void RunLevelScriptReporting(const char* declaration) {
  qenStr error;
  if (!RunLevelScript(declaration, error)) {
    qenSkarnDeveloperMessages::Warning("%s\n", error.c_str());
  }
}

void StartMusic() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  if (cvarCDMusic.GetBool()) {
    qenStr file;
    if (qenPlayLoop::GetLevelTrack(file)) {
      hooks.playMusicStream(file.c_str());
    }
    return;
  }
  const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  hooks.playMidiSong(level != nullptr ? level->m_mapFile.c_str() : "");
}

// The floor the player's body stands on, or null when its sector is outside the level.
sector_s* PlayerFloorSector(const qenSkarnObject* body) {
  const sprite_s* sprite = body->m_pSpriteOwner;
  if (sprite == nullptr || sprite->sectnum < 0 ||
      static_cast<uint32_t>(sprite->sectnum) >= qenSkarnLevel::g_nSectors.Length()) {
    return nullptr;
  }
  return &qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sprite->sectnum)];
}

}  // namespace

bool qenPlayLoop::GetLevelTrack(qenStr& file) {
  const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  qenSkarnINI* ini = qenSkarnGame::g_pINI;
  if (level == nullptr || level->m_episode == 0 || ini == nullptr || !ini->IsOpen()) {
    return false;
  }
  // Read with the base of its prefix ("0x0A" and "012" are both 10); -1 means none.
  const int track = ini->GetInt(level->m_mapFile.c_str(), "Track", -1);
  if (track < 0) {
    return false;
  }
  char name[24];
  std::snprintf(name, sizeof(name), "skarn%02d.ogg", track);
  qenSkarnGame::GetGamePath(file, name);
  return !file.IsEmpty();
}

void qenPlayLoop::Start() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  hooks.clearPrevFrame();
  if (hooks.demoRecordWanted() && !hooks.demoPlaying()) {
    hooks.startDemoRecording("AutoDemo");
  }
  const bool restoring = hooks.loadPending();
  qenGameMode* mode = hooks.gameMode();
  if (!restoring) {
    if (mode != nullptr) {
      mode->CollectPlayerStarts();
    }
    hooks.buildRxBuckets();
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
      if (!hooks.playerInUse(id)) {
        continue;
      }
      if (mode != nullptr && mode->SpawnPlayer(id)) {
        mode->ActivatePlayer(id);
      }
      const int32_t user = hooks.localUserOf(id);
      if (user >= 0) {
        qenSkarnPlayer* player = hooks.player(id);
        hooks.createHudWidgets(user, player);
        hooks.resetAutomap(player);
      }
    }
    if (qenSkarnGame::g_bNewGame) {
      if (mode != nullptr) {
        mode->NewGame();
      }
      qenSkarnGame::g_bNewGame = false;
      if (!qenSkarnGame::g_bCheatsUsed) {
        if (qenSocialManager* social = qen::cSocialManager) {
          social->SetFlags(social->GetFlags() & ~SOCIAL_FLAG_CHEATS);
        }
      } else {
        qenSkarnGame::SetCheatsUsed();
      }
    }
    if (mode != nullptr) {
      mode->PlayerEnteredLevel();
    }
    qenSkarnGame::g_levelTics = 0;
    hooks.initTriggerLevel();
  }
  hooks.buildAnimationLists();
  StartMusic();
  hooks.buildSky();
  for (int32_t user = 0; user < MAX_PLAYERS; user++) {
    if (hooks.localUserActive(user)) {
      hooks.updateViewFromPlayer(user, hooks.localPlayer(user));
    }
  }
  if (!restoring) {
    // A faulty add-on script ends this level, not the program: the state machine goes
    // back to the title screen and the level end clears what was started.
    qenStr error;
    if (!RunLevelScript("void OnLevelStart()", error)) {
      qenSkarnDeveloperMessages::Error("%s", error.c_str());
    }
  }
  hooks.hudTick();
  hooks.setMouseCapture(true);
  hooks.setMenuCursor(false);
  hooks.waitForRenderCommands();
  hooks.clearActionStates();
  hooks.clearPendingLoad();
  hooks.precacheAmbience();
}

void qenPlayLoop::Stop() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  RunLevelScriptReporting("void OnLevelEnd()");
  hooks.stopMusicStream();
  hooks.clearReverb();
  hooks.stopMidi();
  hooks.processStatusChanges();
  hooks.stopDemoRecording();
  hooks.clearNetworkObjects();
  qenGameMode* mode = hooks.gameMode();
  for (int32_t id = 0; id < MAX_PLAYERS; id++) {
    if (hooks.playerInUse(id) && mode != nullptr) {
      mode->OnPlayerLeaveLevel(id);
      mode->ResetPlayer(id);
    }
  }
  for (int32_t id = 0; id < MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = hooks.player(id)) {
      player->m_pObject = nullptr;
    }
  }
  hooks.waitForRenderCommands();
  hooks.freeAllAI();
  hooks.hudRemoveAllWidgets();
  hooks.releaseSoundChannels();
  hooks.stopAllSounds();
  hooks.clearTriggerLevel();
  hooks.clearLevel();
}

void qenPlayLoop::Tick(int64_t /*milliseconds*/) {
  qenSkarnStateHooks_t& hooks = StateHooks();
  if (qenGameMode* mode = hooks.gameMode()) {
    mode->Tick();
  }
  hooks.clearMovedFlags();
  if (hooks.networkGame() || !hooks.menuPageOpen()) {
    if (qenSkarnGame::g_bFreezeObjects) {
      // Only the local player's body moves; without one (dead, not yet spawned) nothing.
      qenSkarnPlayer* player = hooks.localPlayer(0);
      if (player != nullptr && player->m_pObject != nullptr) {
        hooks.processDude(player->m_pObject);
      }
    } else {
      if (qenSkarnGame::g_levelTics % 16 == 0) {
        hooks.advanceGameRandom();
      }
      hooks.processBusy();
      hooks.processEventQueue();
      hooks.processSectorLighting();
      hooks.processPanning();
      hooks.processSectorMotion();
      hooks.runObjectPass();
      RunLevelScriptReporting("void OnLevelTick()");
      hooks.processStatusChanges();
      hooks.processAmbience();
      qenSkarnGame::g_levelTics++;
    }
    hooks.hudTick();
  }
  hooks.stopIdleInterpolations();
  hooks.readNetworkFrame();
  hooks.writeNetworkFrame();
}

void qenPlayLoop::Draw() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  hooks.drawLocalPlayerViews();
  for (int32_t user = 0; user < MAX_PLAYERS; user++) {
    if (!hooks.localUserActive(user)) {
      continue;
    }
    qenSkarnPlayer* player = hooks.localPlayer(user);
    if (player != nullptr && !hooks.automapActive(player) && !hooks.viewInChaseMode(player)) {
      DrawPlayerWeapon(player);
    }
  }
  hooks.hudDraw();
  EnqueueRenderCommand([] {
    qenRHIState* state = qenRHI::cState;
    if (state == nullptr) {
      return;
    }
    state->ResetScissorRect();
    state->SetCull(true);
    state->SetCullMode(2);
    state->SetPolygonMode(0);
  });
}

bool qenPlayLoop::ProcessInput(const qenInputEvent_t& event) { return StateHooks().hudInputEvent(event); }

void qenPlayLoop::DrawPlayerWeapon(qenSkarnPlayer* player) {
  qenSkarnStateHooks_t& hooks = StateHooks();
  if (player == nullptr || player->m_pObject == nullptr) {
    return;
  }
  const playLoopWeapon_t weapon = hooks.currentWeapon(player);
  if (weapon.bHidden || weapon.pAnimation == nullptr) {
    return;
  }
  const qenSkarnObject* body = player->m_pObject;
  const sector_s* sector = PlayerFloorSector(body);
  if (sector == nullptr) {
    return;
  }
  const int8_t shade = sector->floor.shade;
  uint8_t palette = sector->floor.pal == sector->floor.basePal ? 0 : sector->floor.pal;
  if (const xsector_s* x = sector->GetXSector(); x != nullptr && x->bColoredLighting && (x->phaseFlags & 2) == 0) {
    palette = x->lighting.florPal;
  }
  const sprite_s* sprite = body->m_pSpriteOwner;
  uint8_t alpha = 255;
  if (sprite->cstat & 0x200) {
    alpha = 168;
  } else if ((sprite->cstat & 0x2) || (body->m_flags & 0x800)) {
    alpha = 87;
  }
  float x = weapon.x;
  float y = weapon.y;
  const float s = std::min(player->m_fShake / 16.0f, 20.0f);
  if (s > 0.0f) {
    const int r1 = Math::Rand();
    const int r2 = Math::Rand();
    x += static_cast<float>((r1 % 20000) - 10000) * 0.0001f * s;
    y += static_cast<float>((r2 % 20000) - 10000) * 0.0001f * s;
  }
  hooks.setViewRect(player);
  const uint8_t screenPalette = player->m_overridePalette != 0 ? player->m_overridePalette : player->m_nSectorLinkType;
  const cUniformBufferColorPalette tint = {0,
                                           player->m_wDamageFlash,
                                           player->m_wPickupFlash,
                                           player->m_wSubtractFlash,
                                           player->m_wDrownCounter,
                                           {}};
  qenSkarnQAVObject::SetDrawState(screenPalette, tint);
  const bool statusBar = hooks.numLocalUsers() == 1 && (hooks.hudStyle() & 1) != 0;
  weapon.pAnimation->Draw(x, statusBar ? y + 9.0f : y - 3.0f, alpha, shade, palette, true);
}
