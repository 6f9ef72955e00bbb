/*
 * Runs the game's state machine and the level-change requests that drive it. A request only writes
 * the pending id; the next Change stops and deletes the old state, builds the new one through
 * CreatePending and starts it, while TickState serves the tics without a switch. The current and
 * pending ids are references to game globals, so code that writes those globals directly steers
 * the same machine. A qenException from Start or Tick turns into a request for the title screen,
 * which the following Change carries out.
 */
#include "game/flow/GameStateLoop.h"

#include "engine/audio/Audio.h"
#include "engine/common/Delegate.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/base/Stats.h"
#include "engine/math/Random.h"
#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "game/core/DeveloperMessages.h"
#include "game/flow/Network.h"
#include "game/gameMode/GameMode.h"
#include "game/level/LevelInfo.h"
#include "game/player/Achievements.h"
#include "game/resources/INI.h"

namespace qenSkarnGame {

qenSkarnGameStateLoop* g_pGameStateLoop = nullptr;

void RequestGameState(int32_t id) {
  if (g_pGameStateLoop != nullptr) {
    g_pGameStateLoop->m_pendingGameState = id;
  }
}

namespace {

// Zeroes the achievement state and replaces the level information with a fresh one
// filled by `fill`, then tells the clients of a hosted game.
template <class Fill>
void ChangeLevel(int32_t state, Fill&& fill) {
  g_bMapCommandLevel = false;
  if (g_pGameStateLoop != nullptr && g_pGameStateLoop->m_pendingGameState != state) {
    g_pGameStateLoop->m_pendingGameState = state;
  }
  if (g_pAchievementState != nullptr) {
    g_pAchievementState->Clear();
  }
  auto* info = new qenSkarnLevelInfo;
  // The new object is filled before the old one is deleted, so g_pLevelInfo points to a complete
  // object throughout.
  fill(*info);
  delete g_pLevelInfo;
  g_pLevelInfo = info;
  NetworkMessages().SendLevelInfo(g_pLevelInfo, -1);
}

}  // namespace

void ChangeLevelByName(const char* mapName) {
  qenStr name(mapName != nullptr ? mapName : "");
  for (uint64_t i = 0; i < name.Length(); i++) {
    if (name[i] >= 'A' && name[i] <= 'Z') {
      name[i] = static_cast<char>(name[i] - 'A' + 'a');
    }
  }
  ChangeLevel(GAMESTATE_CHANGELEVEL, [&](qenSkarnLevelInfo& info) { info.FromMapName(g_pINI, name.c_str()); });
}

void ChangeLevelByNumber(int32_t episode, int32_t map, bool withIntro) {
  // In a network game the intro request is dropped and the level change is asked for directly.
  const int32_t state = withIntro && !qenNetwork::InNetworkGame() ? GAMESTATE_INTROMOVIE : GAMESTATE_CHANGELEVEL;
  ChangeLevel(state, [&](qenSkarnLevelInfo& info) { info.FromEpisodeMap(g_pINI, episode, map); });
}

qenStatGroup* GameStatGroup() {
  static qenStatGroup s_group("SkarnEX Game", "skarn.game");
  return &s_group;
}

qenStatSimpleCounter& CurrentGameStateStat() {
  static qenStatSimpleCounter s_counter("Current Game State", GameStatGroup());
  return s_counter;
}

}  // namespace qenSkarnGame

qenSkarnGameStateLoop::qenSkarnGameStateLoop() {
  m_currentGameState = GAMESTATE_NONE;
  m_pendingGameState = GAMESTATE_NONE;
  // Id 0 is registered to the base qenGameState, so m_pState is valid from here on.
  CreatePending();
}

qenSkarnGameStateLoop::~qenSkarnGameStateLoop() { delete m_pState; }

void qenSkarnGameStateLoop::CreatePending() {
  int32_t id = m_pendingGameState;
  if (id < 0 || id >= QEN_NUM_GAME_STATES || g_gameStateObjects[id] == nullptr ||
      g_gameStateObjects[id]->IsAbstract()) {
    // A request for a state that does not exist would call through nothing.
    qenSkarnDeveloperMessages::Warning("qenSkarnGameStateLoop::CreatePending: no game state %i\n", id);
    id = GAMESTATE_TITLESCREEN;
    // The replacement id is written back because Change copies m_pendingGameState into
    // m_currentGameState afterwards.
    m_pendingGameState = id;
  }
  qenGameState* state = nullptr;
  if (g_gameStateObjects[id] != nullptr) {
    state = static_cast<qenGameState*>(g_gameStateObjects[id]->CreateInstance());
  }
  // Covers a title screen that is not registered either: the do-nothing base state stands in, so
  // m_pState is never null after this call.
  if (state == nullptr) {
    state = new qenGameState;
  }
  delete m_pState;
  m_pState = state;
  m_pState->Init();
}

bool qenSkarnGameStateLoop::Change() {
  qenNetwork::ProcessNodeCommands();
  // Set before the switch, so in a switching tic the counter still shows the state being left.
  qenSkarnGame::CurrentGameStateStat().Set(m_currentGameState);
  if (m_pendingGameState == GAMESTATE_NONE) {
    return false;
  }
  InvokeDelegate(GameEvents(), "OnGameStateStop");
  m_pState->Stop();
  delete m_pState;
  // Cleared because CreatePending deletes m_pState again; on null that does nothing.
  m_pState = nullptr;
  if (qen::cAudio != nullptr) {
    qen::cAudio->SetReverb(nullptr);
  }
  qen::EngineLocal().m_bLimitNextTics = true;
  qenSkarnGame::CreateGameMode();
  CreatePending();
  m_currentGameState = m_pendingGameState;
  // Cleared before Start runs, so a state can ask for its successor from within Start and the
  // request survives to the next Change.
  m_pendingGameState = GAMESTATE_NONE;
  // The seed moves on once every 16 ms: 1600 and 1615 both give 100, 1616 gives 101.
  Math::SetRandomSeed(static_cast<uint32_t>(qenPlatform::cTimer->GetMilliseconds() / 16));
  try {
    m_pState->Start();
    InvokeDelegate(GameEvents(), "OnStateChange");
  } catch (const qenException&) {
    // "OnStateChange" is not sent when Start throws. The result is still true, as the old state
    // has already gone.
    m_pendingGameState = GAMESTATE_TITLESCREEN;
  }
  return true;
}

void qenSkarnGameStateLoop::TickState() {
  try {
    m_pState->Tick(0);
  } catch (const qenException& e) {
    qenPlatform::cApp->Warning("Aborted with game State Exception:\n%s\n", e.GetMessage());
    m_pendingGameState = GAMESTATE_TITLESCREEN;
  }
}

bool qenSkarnGameStateLoop::IsSettledInTitleOrPlay() const {
  return m_pendingGameState == GAMESTATE_NONE &&
         (m_currentGameState == GAMESTATE_TITLESCREEN || m_currentGameState == GAMESTATE_PLAYLOOP);
}

// The exact opposite of AcceptsCommands; a state added to one list has to be added to the other.
// IsSettledInTitleOrPlay differs by leaving out the intermission.
bool qenSkarnGameStateLoop::IsBusy() const {
  return m_pendingGameState != GAMESTATE_NONE ||
         (m_currentGameState != GAMESTATE_TITLESCREEN && m_currentGameState != GAMESTATE_PLAYLOOP &&
          m_currentGameState != GAMESTATE_INTERMISSION);
}

bool qenSkarnGameStateLoop::AcceptsCommands() const {
  return m_pendingGameState == GAMESTATE_NONE &&
         (m_currentGameState == GAMESTATE_TITLESCREEN || m_currentGameState == GAMESTATE_PLAYLOOP ||
          m_currentGameState == GAMESTATE_INTERMISSION);
}

// Ignores the pending id, so it stays true after a request until Change has switched.
bool qenSkarnGameStateLoop::IsInLevel() const { return m_currentGameState == GAMESTATE_PLAYLOOP; }
