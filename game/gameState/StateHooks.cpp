/*
 * Binds the game states to the engine and game code through one table of plain function pointers.
 * The constant table is filled with lambdas that look up their manager or global when called, so
 * it keeps no object pointers of its own. Callers go through the mutable copy from StateHooks():
 * replacing an entry there redirects later calls, and assigning DefaultStateHooks() to it puts the
 * original calls back. Where a lambda tests a pointer first, a missing music player, input device,
 * movie player or view turns the call into a no-op or a neutral result.
 */
#include "game/gameState/StateHooks.h"

#include "engine/framework/Action.h"
#include "engine/framework/Cmd.h"
#include "engine/framework/Engine.h"
#include "engine/movie/Movie.h"
#include "engine/music/Music.h"
#include "engine/network/NetDemo.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/rendering/RenderCommands.h"
#include "game/core/GameUnits.h"
#include "game/core/PlayState.h"
#include "game/definitions/Callbacks.h"
#include "game/flow/Demo.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/flow/SaveManager.h"
#include "game/flow/Snapshot.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/Level.h"
#include "game/level/Map.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/resources/Midi.h"
#include "game/resources/SFX.h"
#include "game/view/Automap.h"
#include "game/view/Sky.h"
#include "game/view/Viewport.h"
#include "game/world/AI.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/ObjectPass.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "game/world/World.h"

namespace {

// Designated initializers must follow the field order of qenSkarnStateHooks_t, and a field left
// out would become a null function pointer. A new hook therefore needs its entry at the matching
// position here. The lambdas capture nothing, because one with a capture could not convert to a
// function pointer.
const qenSkarnStateHooks_t s_defaults = {
    .gameMode = [] { return qenSkarnGame::GameMode(); },
    .playerInUse = [](int32_t id) { return qenGameModePlayers::IsConnected(id); },
    .player = [](int32_t id) { return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); },
    .localUserOf = [](int32_t id) -> int32_t {
      qenSkarnPlayerMgr* mgr = PlayerMgr();
      qenSkarnPlayer* player = mgr->GetPlayer(static_cast<uint32_t>(id));
      // The && binds tighter than the ?:, so both a missing record and a player who is not local
      // give -1. The local number is asked for only after both tests pass.
      return player != nullptr && mgr->IsLocalPlayer(player) ? mgr->GetLocalNumForPlayer(player) : -1;
    },
    .localUserActive =
        [](int32_t user) { return PlayerMgr()->IsLocalUserActive(static_cast<uint32_t>(user)); },
    .localPlayer = [](int32_t user) { return PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(user)); },
    .numLocalUsers = [] { return static_cast<int32_t>(PlayerMgr()->GetNumLocalPlayers()); },
    .loadPending = [] { return SaveManager().IsLoadPending(); },
    .clearPendingLoad = [] { SaveManager().ClearPendingLoad(); },
    .clearPrevFrame = [] { qenSkarnGame::ResetLevelFrames(); },
    .demoRecordWanted = [] { return cvarDemRecord.GetBool(); },
    .demoPlaying = []() -> bool { return g_demoStore.bPlaying; },
    // Each level start's automatic demo keeps the ones before it.
    .startDemoRecording = [](const char* name) { StartAutoDemoRecording(name); },
    .stopDemoRecording = [] { StopDemoRecording(); },
    .clearNetworkObjects = [] { qenSkarnGame::ClearNetworkObjects(); },
    .readNetworkFrame = [] { qenSkarnGame::ReadNetworkFrame(); },
    .writeNetworkFrame = [] { qenSkarnGame::WriteNetworkFrame(); },
    .networkGame =
        [] {
          // Read once so that both comparisons judge the same state. Hosting and connected count
          // as a network game; any other session state gives false.
          const int state = qenNetwork::GetSessionState();
          return state == qenNetwork::STATE_HOSTING || state == qenNetwork::STATE_CONNECTED;
        },
    .menuPageOpen = [] { return Menu_IsOpen(); },
    .buildRxBuckets = [] { Trigger().BuildRxBuckets(); },
    // Walls, sprites and sectors take their starting poses and the level-start channels
    // are sent; a restored save brings its own trigger state instead.
    .initTriggerLevel = [] { Trigger().InitLevel(); },
    // The queue, channels and busy list freed, with any status change still pending.
    .clearTriggerLevel =
        [] {
          // Status changes still waiting are dropped here, not carried out as the
          // processStatusChanges hook would do, so the two hooks cannot stand in for each other.
          Trigger().ClearLevel();
          StatusChanges().Clear();
        },
    .processBusy = [] { Trigger().ProcessBusy(); },
    .processEventQueue = [] { Trigger().Process(); },
    .buildAnimationLists = [] { qenSkarnLevel::BuildAnimationLists(); },
    .clearMovedFlags = [] { qenSkarnLevel::ClearMovedFlags(); },
    .processSectorLighting = [] { qenSkarnLevel::ProcessSectorLighting(); },
    .processPanning = [] { qenSkarnLevel::ProcessPanning(); },
    .processSectorMotion = [] { qenSkarnLevel::ProcessSectorMotion(); },
    .stopIdleInterpolations = [] { qenSkarnLevel::StopIdleInterpolations(); },
    .runObjectPass = [] { RunObjectPass(); },
    .processStatusChanges = [] { ProcessStatusChanges(); },
    .processDude = [](qenSkarnObject* object) { object->ProcessDude(); },
    .freeAllAI = [] { FreeAllAI(); },
    .clearLevel = [] { qenSkarnLevel::Clear(); },
    .advanceGameRandom = [] { Random(); },
    .findScript = [](const char* declaration) { return ScriptFunctionSource().Find(declaration); },
    .playMusicStream =
        [](const char* path) {
          // Without a music player the request is dropped and not kept for later, so a player
          // created afterwards does not start this track by itself.
          if (qen::cMusic != nullptr) {
            qen::cMusic->Play(path, true);
          }
        },
    .stopMusicStream =
        [] {
          if (qen::cMusic != nullptr) {
            qen::cMusic->Stop();
          }
        },
    .playMidiSong = [](const char* map) { Midi_PlaySong(map); },
    .stopMidi = [] { Midi_StopSong(); },
    .clearReverb = [] { SFX()->ClearReverbEffect(); },
    .processAmbience = [] { SFX()->ProcessAmbience(); },
    .releaseSoundChannels = [] { SFX()->ReleaseAllChannels(); },
    .stopAllSounds = [] { qenSkarnSFXLocal::StopAllSounds(); },
    .precacheAmbience = [] { SFX()->PrecacheAmbientSfx(); },
    .buildSky = [] { qenSkarnSkyResource::BuildResources(); },
    // Snapped to the player with no offset: the level starts where the body stands.
    .updateViewFromPlayer =
        [](int32_t, qenSkarnPlayer* player) {
          // The view is found through the player, so the user number goes unused. A null player or
          // one without a view is skipped, which lets callers pass the result of a lookup straight
          // in.
          if (player != nullptr && player->m_pView != nullptr) {
            player->m_pView->UpdateFromPlayer(true, qenVec3());
          }
        },
    .drawLocalPlayerViews = [] { DrawLocalPlayerViews(); },
    .setViewRect =
        [](qenSkarnPlayer* player) {
          if (player != nullptr && player->m_pView != nullptr) {
            player->m_pView->SetViewRect();
          }
        },
    .viewInChaseMode =
        [](qenSkarnPlayer* player) {
          // The tests run left to right, so the flag is read only from an existing view. No player
          // or no view reads as not chasing.
          return player != nullptr && player->m_pView != nullptr && player->m_pView->m_bChaseCamera;
        },
    .automapActive = [](qenSkarnPlayer* player) { return PlayerAutomapActive(player); },
    // A level starts with the map closed and only what the player sees mapped.
    .resetAutomap =
        [](qenSkarnPlayer* player) {
          // A player without an automap has nothing to reset. Otherwise both flags are written,
          // since closing the map alone would leave m_bHasMap as the last level set it.
          if (player != nullptr && player->m_pAutomap != nullptr) {
            player->m_pAutomap->SetActive(false);
            player->m_pAutomap->m_bHasMap = false;
          }
        },
    // The widget set built for the user, then the user's HUD entry pointed at its player.
    .createHudWidgets =
        [](int32_t user, qenSkarnPlayer* player) {
          // A null player gets no widgets, but the HUD record below is still refreshed, so it does
          // not go on pointing at an earlier player.
          if (player != nullptr) {
            qenSkarnPlayerHud::CreateWidgets(*player, user);
          }
          // UpdatePlayer asks the player manager for the user's player again and does not take the
          // pointer passed in. The two must name the same player, or the widgets and the HUD
          // record would disagree.
          Hud().UpdatePlayer(user);
        },
    .hudTick = [] { Hud().Tick(); },
    .hudDraw = [] { Hud().Draw(); },
    .hudInputEvent = [](const qenInputEvent_t& event) { return Hud().OnInputEvent(event); },
    .hudRemoveAllWidgets = [] { Hud().RemoveAllWidgets(); },
    .hudStyle = []() -> uint32_t { return static_cast<uint32_t>(Hud().GetStyle()); },
    // The current slot at its interpolated offset; none (hidden) without one.
    .currentWeapon =
        [](qenSkarnPlayer* player) {
          // Starts hidden, at offset 0, 0 and with a null animation. That is what the caller gets
          // for a null player or an empty slot, so it must check bHidden or pAnimation before
          // drawing.
          playLoopWeapon_t weapon;
          // The condition covers two cases at once: a null player yields a null weapon without
          // calling CurrentWeapon, and a null slot skips the block in the same way.
          if (qenSkarnWeaponObject* current = player != nullptr ? player->CurrentWeapon() : nullptr) {
            weapon.bHidden = current->IsHidden();
            weapon.x = current->m_offsetInterpolant.Get().x;
            weapon.y = current->m_offsetInterpolant.Get().y;
            // Borrowed from the player's slot, not owned: the result is meant for immediate use
            // and must not outlive the weapon object.
            weapon.pAnimation = current;
          }
          return weapon;
        },
    .setMouseCapture =
        [](bool capture) {
          // Only the wish is stored in the input device; without a device it is lost, and a later
          // device has to be told again.
          if (qenPlatform::cInput != nullptr) {
            qenPlatform::cInput->m_bWantMouseCapture = capture;
          }
        },
    .setMenuCursor = [](bool show) { qen::EngineLocal().m_bCursorVisible = show; },
    .recenterMouse =
        [] {
          if (qenPlatform::cInput != nullptr) {
            qenPlatform::cInput->WarpMouseToCenter();
          }
        },
    .clearActionStates = [] { Action_ClearStates(); },
    .waitForRenderCommands =
        [] {
          // Flushes only while the game thread records its commands. In the other mode there is no
          // recorded list to wait for, and the hook returns at once.
          if (qenRenderCommandList::IsGameThreadRenderCommands()) {
            qenRenderCommandList::FlushCommands();
          }
        },
    .sendReturnToTitle = [] { NetworkMessages().SendReturnToTitle(); },
    .runMenuCommand = [](const char* command) { Cmd_Execute(command, 0); },
    .menuTick = [] { Menu_Tick(); },
    .clearMenuSwallow = [] { g_bMenuJustClosed = false; },
    .drawScoreboard = [](bool bottomRows) { DrawScoreboard(bottomRows); },
    .loadMap = [](const char* file) { return qenSkarnMapLocal::LoadMap(file); },
    .shutdownNetwork = [] { qenNetwork::Shutdown(); },
    .showMenuError = [](const char* title, const char* text) { Menu_ShowError(title, text); },
    .reloadGame = [] { return qenSkarnGame::ReloadGame(); },
    .playLocalSound = [](int32_t id, int32_t volume) { SFX()->StartSample(id, volume, false); },
    .sendScores = [] { NetworkMessages().SendScores(); },
    .numPlayers = [] { return static_cast<int32_t>(PlayerMgr()->GetNumPlayers()); },
    .teamScores =
        [](int32_t scores[2]) {
          // GetTeamScores fills two arrays, but the hook hands on only the scores. The timers land
          // in this local array and are discarded. The parameter is really a pointer, so the
          // caller must supply room for two values.
          int32_t timers[2] = {};
          GetTeamScores(scores, timers);
        },
    .changeLevelByNumber = [](int32_t episode, int32_t map,
                              bool withIntro) { qenSkarnGame::ChangeLevelByNumber(episode, map, withIntro); },
    .closeMenus = [] { Menu_CloseAll(); },
    .setMenusEnabled = [](bool enabled) { g_bMenusEnabled = enabled; },
    .playMovie =
        [](const char* path) {
          // Without a movie player the call returns at once, so a caller must not count on any
          // time having passed.
          if (qen::cMoviePlayer != nullptr) {
            qen::cMoviePlayer->StartVideoStream(path);
          }
        },
};

}  // namespace

// The copy is made on the first call and lives as long as the process. A replaced entry stays
// replaced for every later caller, so a test that swaps hooks must restore them before the next
// one runs.
qenSkarnStateHooks_t& StateHooks() {
  static qenSkarnStateHooks_t s_hooks = s_defaults;
  return s_hooks;
}

// Refers to the constant table itself, so changes made through StateHooks() do not show up here.
const qenSkarnStateHooks_t& DefaultStateHooks() { return s_defaults; }
