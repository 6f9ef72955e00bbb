#pragma once
// The play loop against recorders: every neighbour hook, the game mode's operations and
// the level scripts append their names to one call list, so a test reads the order of a
// level start, a tic, a level end or a frame. Players, local users, the pending load and
// the menus are switches of the fixture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/gameMode/GameMode.h"
#include "game/gameState/PlayLoop.h"
#include "game/gameState/StateHooks.h"
#include "game/player/Player.h"
#include "tests/game/WorldTestSupport.h"

namespace qenGameTest {

inline std::vector<std::string>& LoopCalls() {
  static std::vector<std::string> s_calls;
  return s_calls;
}

inline void LoopCall(const std::string& what) { LoopCalls().push_back(what); }

// A mode that records its operations; SpawnPlayer succeeds for the ids in `spawns`.
class RecordingMode final : public qenGameMode {
 public:
  void CollectPlayerStarts() override { LoopCall("mode.CollectPlayerStarts"); }
  void Tick() override { LoopCall("mode.Tick"); }
  void NewGame() override { LoopCall("mode.NewGame"); }
  void PlayerEnteredLevel() override { LoopCall("mode.PlayerEnteredLevel"); }
  bool SpawnPlayer(int32_t id) override {
    LoopCall("mode.SpawnPlayer " + std::to_string(id));
    return (spawns >> id) & 1;
  }
  void OnPlayerLeaveLevel(int32_t id) override { LoopCall("mode.OnPlayerLeaveLevel " + std::to_string(id)); }
  void ActivatePlayer(int32_t id) override { LoopCall("mode.ActivatePlayer " + std::to_string(id)); }
  void ResetPlayer(int32_t id) override { LoopCall("mode.ResetPlayer " + std::to_string(id)); }
  uint32_t spawns = 0xFF;
};

// A level script that records its call and fails when asked to.
class RecordingScript final : public qenSkarnScriptFunction {
 public:
  explicit RecordingScript(std::string name) : m_name(std::move(name)) {}
  int GetParamCount() const override { return 0; }
  bool Invoke(const qenSkarnScriptArg*, int, int32_t*) override {
    LoopCall(m_name);
    return !fails;
  }
  bool fails = false;

 private:
  std::string m_name;
};

// The social manager's flags word without a platform behind it.
class FlagsOnlySocialManager final : public qenSocialManager {
 public:
  bool Init() override { return true; }
};

class StateTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    LoopCalls().clear();
    Fixture() = this;
    m_savedSocial = qen::cSocialManager;
    qen::cSocialManager = &m_social;
    for (int i = 0; i < 8; i++) {
      m_players[i].m_nPlayerNum = i;
    }
    InstallRecorders();
  }
  void TearDown() override {
    StateHooks() = DefaultStateHooks();
    qen::cSocialManager = m_savedSocial;
    Fixture() = nullptr;
    WorldTest::TearDown();
  }

  static StateTest*& Fixture() {
    static StateTest* s_fixture = nullptr;
    return s_fixture;
  }

  void InstallRecorders() {
    qenSkarnStateHooks_t& h = StateHooks();
    h.gameMode = []() -> qenGameMode* { return &Fixture()->m_mode; };
    h.playerInUse = [](int32_t id) { return ((Fixture()->m_inUse >> id) & 1) != 0; };
    h.player = [](int32_t id) -> qenSkarnPlayer* { return &Fixture()->m_players[id]; };
    h.localUserOf = [](int32_t id) -> int32_t {
      for (int user = 0; user < 8; user++) {
        if (Fixture()->m_localIds[user] == id) {
          return user;
        }
      }
      return -1;
    };
    h.localUserActive = [](int32_t user) { return Fixture()->m_localIds[user] >= 0; };
    h.localPlayer = [](int32_t user) -> qenSkarnPlayer* {
      const int id = Fixture()->m_localIds[user];
      return id >= 0 ? &Fixture()->m_players[id] : nullptr;
    };
    h.numLocalUsers = [] {
      int32_t n = 0;
      for (int id : Fixture()->m_localIds) {
        n += id >= 0 ? 1 : 0;
      }
      return n;
    };
    h.loadPending = [] { return Fixture()->m_loadPending; };
    h.clearPendingLoad = [] {
      LoopCall("clearPendingLoad");
      Fixture()->m_loadPending = false;
    };
    h.clearPrevFrame = [] { LoopCall("clearPrevFrame"); };
    h.demoRecordWanted = [] { return Fixture()->m_demoRecord; };
    h.demoPlaying = [] { return false; };
    h.startDemoRecording = [](const char* name) { LoopCall(std::string("startDemoRecording ") + name); };
    h.stopDemoRecording = [] { LoopCall("stopDemoRecording"); };
    h.clearNetworkObjects = [] { LoopCall("clearNetworkObjects"); };
    h.readNetworkFrame = [] { LoopCall("readNetworkFrame"); };
    h.writeNetworkFrame = [] { LoopCall("writeNetworkFrame"); };
    h.networkGame = [] { return Fixture()->m_network; };
    h.menuPageOpen = [] { return Fixture()->m_menuOpen; };
    h.buildRxBuckets = [] { LoopCall("buildRxBuckets"); };
    h.initTriggerLevel = [] { LoopCall("initTriggerLevel"); };
    h.clearTriggerLevel = [] { LoopCall("clearTriggerLevel"); };
    h.processBusy = [] { LoopCall("processBusy"); };
    h.processEventQueue = [] { LoopCall("processEventQueue"); };
    h.buildAnimationLists = [] { LoopCall("buildAnimationLists"); };
    h.clearMovedFlags = [] { LoopCall("clearMovedFlags"); };
    h.processSectorLighting = [] { LoopCall("processSectorLighting"); };
    h.processPanning = [] { LoopCall("processPanning"); };
    h.processSectorMotion = [] { LoopCall("processSectorMotion"); };
    h.stopIdleInterpolations = [] { LoopCall("stopIdleInterpolations"); };
    h.runObjectPass = [] { LoopCall("runObjectPass"); };
    h.processStatusChanges = [] { LoopCall("processStatusChanges"); };
    h.processDude = [](qenSkarnObject*) { LoopCall("processDude"); };
    h.freeAllAI = [] { LoopCall("freeAllAI"); };
    h.clearLevel = [] { LoopCall("clearLevel"); };
    h.advanceGameRandom = [] { LoopCall("advanceGameRandom"); };
    h.findScript = [](const char* declaration) -> qenSkarnScriptFunction* {
      const std::string d = declaration;
      if (d == "void OnLevelStart()") return &Fixture()->m_onStart;
      if (d == "void OnLevelEnd()") return &Fixture()->m_onEnd;
      if (d == "void OnLevelTick()") return &Fixture()->m_onTick;
      return nullptr;
    };
    h.playMusicStream = [](const char* path) { LoopCall(std::string("playMusicStream ") + path); };
    h.stopMusicStream = [] { LoopCall("stopMusicStream"); };
    h.playMidiSong = [](const char* map) { LoopCall(std::string("playMidiSong ") + map); };
    h.stopMidi = [] { LoopCall("stopMidi"); };
    h.clearReverb = [] { LoopCall("clearReverb"); };
    h.processAmbience = [] { LoopCall("processAmbience"); };
    h.releaseSoundChannels = [] { LoopCall("releaseSoundChannels"); };
    h.stopAllSounds = [] { LoopCall("stopAllSounds"); };
    h.precacheAmbience = [] { LoopCall("precacheAmbience"); };
    h.buildSky = [] { LoopCall("buildSky"); };
    h.updateViewFromPlayer = [](int32_t user, qenSkarnPlayer* p) {
      LoopCall("updateViewFromPlayer " + std::to_string(user) + " " + std::to_string(p->m_nPlayerNum));
    };
    h.drawLocalPlayerViews = [] { LoopCall("drawLocalPlayerViews"); };
    h.setViewRect = [](qenSkarnPlayer* p) { LoopCall("setViewRect " + std::to_string(p->m_nPlayerNum)); };
    h.viewInChaseMode = [](qenSkarnPlayer* p) { return ((Fixture()->m_chase >> p->m_nPlayerNum) & 1) != 0; };
    h.automapActive = [](qenSkarnPlayer* p) { return ((Fixture()->m_automap >> p->m_nPlayerNum) & 1) != 0; };
    h.resetAutomap = [](qenSkarnPlayer* p) { LoopCall("resetAutomap " + std::to_string(p->m_nPlayerNum)); };
    h.createHudWidgets = [](int32_t user, qenSkarnPlayer* p) {
      LoopCall("createHudWidgets " + std::to_string(user) + " " + std::to_string(p->m_nPlayerNum));
    };
    h.hudTick = [] { LoopCall("hudTick"); };
    h.hudDraw = [] { LoopCall("hudDraw"); };
    h.hudInputEvent = [](const qenInputEvent_t&) {
      LoopCall("hudInputEvent");
      return true;
    };
    h.hudRemoveAllWidgets = [] { LoopCall("hudRemoveAllWidgets"); };
    h.hudStyle = [] { return Fixture()->m_hudStyle; };
    h.currentWeapon = [](qenSkarnPlayer* p) {
      LoopCall("currentWeapon " + std::to_string(p->m_nPlayerNum));
      return Fixture()->m_weapon;
    };
    h.setMouseCapture = [](bool capture) { LoopCall(std::string("setMouseCapture ") + (capture ? "1" : "0")); };
    h.setMenuCursor = [](bool show) { LoopCall(std::string("setMenuCursor ") + (show ? "1" : "0")); };
    h.recenterMouse = [] { LoopCall("recenterMouse"); };
    h.clearActionStates = [] { LoopCall("clearActionStates"); };
    h.waitForRenderCommands = [] { LoopCall("waitForRenderCommands"); };
    h.sendReturnToTitle = [] { LoopCall("sendReturnToTitle"); };
    h.runMenuCommand = [](const char* command) { LoopCall(std::string("runMenuCommand ") + command); };
    h.menuTick = [] { LoopCall("menuTick"); };
    h.clearMenuSwallow = [] { LoopCall("clearMenuSwallow"); };
    h.drawScoreboard = [](bool bottom) { LoopCall(std::string("drawScoreboard ") + (bottom ? "1" : "0")); };
    h.loadMap = [](const char* file) {
      LoopCall(std::string("loadMap ") + file);
      return Fixture()->m_mapLoads;
    };
    h.shutdownNetwork = [] { LoopCall("shutdownNetwork"); };
    h.showMenuError = [](const char* title, const char* text) {
      LoopCall(std::string("showMenuError ") + title + " / " + text);
    };
    h.reloadGame = [] {
      LoopCall("reloadGame");
      return Fixture()->m_addonFound;
    };
  }

  RecordingMode m_mode;
  RecordingScript m_onStart{"OnLevelStart"};
  RecordingScript m_onEnd{"OnLevelEnd"};
  RecordingScript m_onTick{"OnLevelTick"};
  FlagsOnlySocialManager m_social;
  qenSkarnPlayer m_players[8];
  int m_localIds[8] = {0, -1, -1, -1, -1, -1, -1, -1};
  uint32_t m_inUse = 1;
  uint32_t m_chase = 0;
  uint32_t m_automap = 0;
  uint32_t m_hudStyle = 1;
  playLoopWeapon_t m_weapon;
  bool m_loadPending = false;
  bool m_demoRecord = false;
  bool m_network = false;
  bool m_menuOpen = false;
  bool m_mapLoads = true;
  bool m_addonFound = true;

 private:
  qenSocialManager* m_savedSocial = nullptr;
};

}  // namespace qenGameTest
