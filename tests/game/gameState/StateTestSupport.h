#pragma once
// The game states on the game's own rooms: the real player manager, HUD, menus, save
// manager and level, the live game mode a recording one, the level scripts recording
// ones, and fakes only at the edges (the input layer, the music stream, the movie player,
// the network session's state). The fakes, the mode and the scripts append their names
// to one call list, so a test reads the order of a level start, a tic, a level end or a
// state's steps among them, and reads the rest from the state the steps leave.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/root/Engine.h"
#include "engine/movie/Movie.h"
#include "engine/music/Music.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/definitions/Callbacks.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/gameState/PlayLoop.h"
#include "game/hudWidgets/Hud.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/SFX.h"
#include "tests/game/WorldTestSupport.h"

namespace qenGameTest {

inline std::vector<std::string>& LoopCalls() {
  static std::vector<std::string> s_calls;
  return s_calls;
}

inline void LoopCall(const std::string& what) { LoopCalls().push_back(what); }

// The live mode, recording its operations; SpawnPlayer succeeds for the ids in `spawns`.
// Of the single-player mode's class, so that a state change keeps it live.
class RecordingMode final : public qenGameModeSP {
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

// The three level scripts of the pretend module.
class LevelScripts final : public qenSkarnScriptFunctionSource {
 public:
  qenSkarnScriptFunction* Find(const char* declaration) override {
    const std::string d = declaration;
    if (d == "void OnLevelStart()") return &onStart;
    if (d == "void OnLevelEnd()") return &onEnd;
    if (d == "void OnLevelTick()") return &onTick;
    return nullptr;
  }
  void Release() override {}
  RecordingScript onStart{"OnLevelStart"};
  RecordingScript onEnd{"OnLevelEnd"};
  RecordingScript onTick{"OnLevelTick"};
};

// The input layer: the mouse re-centred is recorded; the capture request is its flag.
class StateInput final : public qenPlatformInput {
 public:
  void WarpMouseToCenter() override { LoopCall("recenterMouse"); }
};

// The music stream: what was asked to play or stop.
class RecordingMusic final : public qenMusic {
 public:
  void Init() override {}
  void Shutdown() override {}
  bool Play(const char* name, bool) override {
    LoopCall(std::string("playMusicStream ") + name);
    return true;
  }
  void FadeOut(int32_t) override {}
  bool IsFading() override { return false; }
  void Update(float) override {}
  void Stop() override { LoopCall("stopMusicStream"); }
  void Pause() override {}
  void Resume() override {}
  bool IsPlaying() override { return false; }
  void SetVolume(float) override {}
  bool IsPaused() override { return false; }
  float GetVolume() override { return 1.0f; }
};

// The movie player: the stream started.
class RecordingMoviePlayer final : public qenMoviePlayer {
 public:
  void StartVideoStream(const char* name) override { LoopCall(std::string("playMovie ") + name); }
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
    m_savedInput = qenPlatform::cInput;
    qenPlatform::cInput = &m_input;
    m_savedMusic = qen::cMusic;
    qen::cMusic = &m_music;
    m_savedMovie = qen::cMoviePlayer;
    qen::cMoviePlayer = &m_movie;
    m_savedScripts = SetScriptFunctionSource(&m_scripts);
    Menu_ResetForTests();
    Action_Reset();
    Action_RegisterGameActions();
    SFXLocal().ResetForTests();
    SaveManager().m_bLoadPending = false;
    ResetPlayerMgr();
    m_mode = new RecordingMode();
    qenSkarnGame::ReplaceGameMode(m_mode);
    SetLocalUsers({0});
    SetPlayersInUse(0b1);
  }
  void TearDown() override {
    ResetHudForTests();
    Menu_ResetForTests();
    Action_Reset();
    SaveManager().m_bLoadPending = false;
    qenSkarnGame::DestroyGameMode();
    ResetPlayerMgr();
    SetScriptFunctionSource(m_savedScripts);
    qen::cMoviePlayer = m_savedMovie;
    qen::cMusic = m_savedMusic;
    qenPlatform::cInput = m_savedInput;
    qen::EngineLocal().m_bCursorVisible = false;
    qen::cSocialManager = m_savedSocial;
    Fixture() = nullptr;
    WorldTest::TearDown();
  }

  static StateTest*& Fixture() {
    static StateTest* s_fixture = nullptr;
    return s_fixture;
  }

  static qenSkarnPlayer& Player(int32_t id) { return *PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }

  // The records in use: one bit per player id (a local user or a network peer).
  static void SetPlayersInUse(uint32_t mask) {
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      Player(id).m_bActive = ((mask >> id) & 1) != 0;
    }
  }
  // The player id of each local user in turn (the others have none).
  static void SetLocalUsers(std::initializer_list<int32_t> ids) {
    qenArray<int32_t> list;
    for (int32_t id : ids) {
      list.Append(id);
    }
    PlayerMgr()->AssignLocalPlayers(list);
  }
  static void SetNetworkGame(bool network) {
    qenNetwork::SetSessionState(network ? qenNetwork::STATE_HOSTING : qenNetwork::STATE_OFFLINE);
  }
  // The main menu current with the menus enabled, or no page.
  void SetMenuOpen(bool open) {
    g_pCurrentMenu = open ? Menu_GetMainMenu() : nullptr;
    g_bMenusEnabled = true;
  }
  // The error notice the menus show next, as "title / text", or "" for none.
  static std::string MenuError() {
    return g_bMenuErrorPending ? std::string(g_szMenuErrorLine1.c_str()) + " / " + g_szMenuErrorLine2.c_str() : "";
  }
  // The first action of local user 0 held, and whether it still is.
  static void HoldAction() { Action_GetState(0, 0)->value = 1; }
  static bool ActionHeld() { return Action_GetState(0, 0)->value != 0; }
  // The input's capture request and the software cursor, as "capture cursor" bits.
  static std::string Mouse() {
    return std::string(qenPlatform::cInput->m_bWantMouseCapture ? "captured" : "free") +
           (qen::EngineLocal().m_bCursorVisible ? " cursor" : "");
  }

  RecordingMode* m_mode = nullptr;  // owned by the game as its live mode
  LevelScripts m_scripts;
  RecordingScript& m_onStart = m_scripts.onStart;
  RecordingScript& m_onEnd = m_scripts.onEnd;
  RecordingScript& m_onTick = m_scripts.onTick;
  FlagsOnlySocialManager m_social;
  StateInput m_input;
  RecordingMusic m_music;
  RecordingMoviePlayer m_movie;

 private:
  qenSocialManager* m_savedSocial = nullptr;
  qenPlatformInput* m_savedInput = nullptr;
  qenMusic* m_savedMusic = nullptr;
  qenMoviePlayer* m_savedMovie = nullptr;
  qenSkarnScriptFunctionSource* m_savedScripts = nullptr;
};

}  // namespace qenGameTest
