#include "game/gameState/PlayLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/math/Random.h"
#include "engine/music/Music.h"
#include "engine/network/NetDemo.h"
#include "engine/network/Network.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/RHI.h"
#include "engine/script/ScriptManager.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/definitions/Callbacks.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GamePath.h"
#include "game/core/GameUnits.h"
#include "game/core/GameSettings.h"
#include "game/flow/Demo.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/SaveManager.h"
#include "game/flow/Snapshot.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/gameState/StateInput.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/resources/INI.h"
#include "game/music/Midi.h"
#include "game/resources/Palette.h"
#include "game/resources/QAV.h"
#include "game/world/SFX.h"
#include "game/view/Automap.h"
#include "game/view/Sky.h"
#include "game/view/Viewport.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "game/world/ObjectPass.h"
#include "game/world/SectorMotion.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "game/world/World.h"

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
  qenSkarnScriptFunction* function = ScriptFunctionSource().Find(declaration);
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
  if (cvarCDMusic.GetBool()) {
    qenStr file;
    if (qenPlayLoop::GetLevelTrack(file) && qen::cMusic != nullptr) {
      qen::cMusic->Play(file.c_str(), true);
    }
    return;
  }
  const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  Midi_PlaySong(level != nullptr ? level->m_mapFile.c_str() : "");
}

// A player record in use: a local user or a network peer.
bool PlayerInUse(int32_t id) {
  const qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
  return player != nullptr && player->m_bActive;
}

// The local user playing this record, or -1.
int32_t LocalUserOf(qenSkarnPlayer* player) {
  qenSkarnPlayerMgr* mgr = PlayerMgr();
  return player != nullptr && mgr->IsLocalPlayer(player) ? mgr->GetLocalNumForPlayer(player) : -1;
}

// The main thread's pass over the recorded render commands, waited for.
void WaitForRenderCommands() {
  if (qenRenderCommandList::IsGameThreadRenderCommands()) {
    qenRenderCommandList::FlushCommands();
  }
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
  qenSkarnGame::ResetLevelFrames();
  // Every body of the level takes its role on this machine as it now plays.
  qenSkarnObject::UpdateRoles();
  if (cvarDemRecord.GetBool() && !g_demoStore.bPlaying) {
    // Each level start's automatic demo keeps the ones before it.
    StartAutoDemoRecording("AutoDemo");
  }
  const bool restoring = SaveManager().IsLoadPending();
  qenGameMode* mode = qenSkarnGame::GameMode();
  if (!restoring) {
    if (mode != nullptr) {
      mode->CollectPlayerStarts();
    }
    Trigger().BuildRxBuckets();
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
      if (!PlayerInUse(id)) {
        continue;
      }
      if (mode != nullptr && mode->SpawnPlayer(id)) {
        mode->ActivatePlayer(id);
      }
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
      const int32_t user = LocalUserOf(player);
      if (user >= 0) {
        // The widget set built for the user, then the user's HUD entry pointed at its player.
        qenSkarnPlayerHud::CreateWidgets(*player, user);
        Hud().UpdatePlayer(user);
        // A level starts with the map closed and only what the player sees mapped.
        if (qenSkarnAutomap* automap = PlayerAutomap(player)) {
          automap->SetActive(false);
          automap->m_bHasMap = false;
        }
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
    // Walls, sprites and sectors take their starting poses and the level-start channels
    // are sent; a restored save brings its own trigger state instead.
    Trigger().InitLevel();
  }
  qenSkarnLevel::BuildAnimationLists();
  StartMusic();
  qenSkarnSkyResource::BuildResources();
  for (int32_t user = 0; user < MAX_PLAYERS; user++) {
    if (PlayerMgr()->IsLocalUserActive(static_cast<uint32_t>(user))) {
      // Snapped to the player with no offset: the level starts where the body stands.
      qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(user));
      if (qenSkarnViewport* view = PlayerView(player)) {
        view->UpdateFromPlayer(true, qenVec3());
      }
    }
  }
  if (!restoring) {
    // A faulty add-on script ends this level, not the program: the state machine goes
    // back to the title screen and the level end clears what was started.
    qenStr error;
    if (!RunLevelScript("void OnLevelStart()", error)) {
      qenSkarnDeveloperMessages::Error("%s\n", error.c_str());
    }
  }
  Hud().Tick();
  StateInput_SetMouseCapture(true);
  StateInput_SetMenuCursor(false);
  WaitForRenderCommands();
  Action_ClearStates();
  SaveManager().ClearPendingLoad();
  SFX()->PrecacheAmbientSfx();
}

void qenPlayLoop::Stop() {
  RunLevelScriptReporting("void OnLevelEnd()");
  if (qen::cMusic != nullptr) {
    qen::cMusic->Stop();
  }
  SFX()->ClearReverbEffect();
  Midi_StopSong();
  ProcessStatusChanges();
  StopDemoRecording();
  qenSkarnGame::ClearNetworkObjects();
  qenGameMode* mode = qenSkarnGame::GameMode();
  for (int32_t id = 0; id < MAX_PLAYERS; id++) {
    if (PlayerInUse(id) && mode != nullptr) {
      mode->OnPlayerLeaveLevel(id);
      mode->ResetPlayer(id);
    }
  }
  for (int32_t id = 0; id < MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id))) {
      player->m_pObject = nullptr;
    }
  }
  WaitForRenderCommands();
  FreeAllAI();
  Hud().RemoveAllWidgets();
  SFX()->ReleaseAllChannels();
  qenSkarnSFXLocal::StopAllSounds();
  // The queue, channels and busy list freed, with any status change still pending.
  Trigger().ClearLevel();
  StatusChanges().Clear();
  qenSkarnLevel::Clear();
}

void qenPlayLoop::Tick(int64_t /*milliseconds*/) {
  // A session begun or ended, or a demo started, since the last tic: every role follows.
  qenSkarnObject::UpdateRolesIfMachineChanged();
  if (qenGameMode* mode = qenSkarnGame::GameMode()) {
    mode->Tick();
  }
  qenSkarnLevel::ClearMovedFlags();
  if (qenNetwork::InNetworkGame() || !Menu_IsOpen()) {
    if (qenSkarnGame::g_bFreezeObjects) {
      // Only the local player's body moves; without one (dead, not yet spawned) nothing.
      qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
      if (player != nullptr && player->m_pObject != nullptr) {
        player->m_pObject->ProcessDude();
      }
    } else {
      if (qenSkarnGame::g_levelTics % 16 == 0) {
        Random();
      }
      Trigger().ProcessBusy();
      Trigger().Process();
      qenSkarnLevel::ProcessSectorLighting();
      qenSkarnLevel::ProcessPanning();
      ProcessSectorMotion();
      RunObjectPass();
      RunLevelScriptReporting("void OnLevelTick()");
      ProcessStatusChanges();
      SFX()->ProcessAmbience();
      qenSkarnGame::g_levelTics++;
    }
    Hud().Tick();
  }
  qenSkarnLevel::StopIdleInterpolations();
  qenSkarnGame::ReadNetworkFrame();
  qenSkarnGame::WriteNetworkFrame();
}

void qenPlayLoop::Draw() {
  DrawLocalPlayerViews();
  for (int32_t user = 0; user < MAX_PLAYERS; user++) {
    if (!PlayerMgr()->IsLocalUserActive(static_cast<uint32_t>(user))) {
      continue;
    }
    qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(user));
    const qenSkarnViewport* view = PlayerView(player);
    const bool chase = view != nullptr && view->m_bChaseCamera;
    if (player != nullptr && !PlayerAutomapActive(player) && !chase) {
      DrawPlayerWeapon(player);
    }
  }
  Hud().Draw();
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

bool qenPlayLoop::ProcessInput(const qenInputEvent_t& event) { return Hud().OnInputEvent(event); }

void qenPlayLoop::DrawPlayerWeapon(qenSkarnPlayer* player) {
  if (player == nullptr || player->m_pObject == nullptr) {
    return;
  }
  // The current slot at its interpolated offset; none without one.
  qenSkarnWeaponObject* weapon = player->CurrentWeapon();
  if (weapon == nullptr || weapon->IsHidden()) {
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
  float x = weapon->m_offsetInterpolant.Get().x;
  float y = weapon->m_offsetInterpolant.Get().y;
  const float s = std::min(player->m_fShake / 16.0f, 20.0f);
  if (s > 0.0f) {
    const int r1 = Math::Rand();
    const int r2 = Math::Rand();
    x += static_cast<float>((r1 % 20000) - 10000) * 0.0001f * s;
    y += static_cast<float>((r2 % 20000) - 10000) * 0.0001f * s;
  }
  if (qenSkarnViewport* view = PlayerView(player)) {
    view->SetViewRect();
  }
  const uint8_t screenPalette = player->m_overridePalette != 0 ? player->m_overridePalette : player->m_nSectorLinkType;
  const cUniformBufferColorPalette tint = {0,
                                           player->m_wDamageFlash,
                                           player->m_wPickupFlash,
                                           player->m_wSubtractFlash,
                                           player->m_wDrownCounter,
                                           {}};
  qenSkarnQAVObject::SetDrawState(screenPalette, tint);
  const bool statusBar = PlayerMgr()->GetNumLocalPlayers() == 1 && (static_cast<uint32_t>(Hud().GetStyle()) & 1) != 0;
  weapon->Draw(x, statusBar ? y + 9.0f : y - 3.0f, alpha, shade, palette, true);
}
