/*
 * Counts tics until a press may leave the statistics screen, then turns that press into a level
 * change or a pending game state. Start resets the counter and the gate, Tick opens the gate, and
 * ProcessInput acts on it. Drawing runs apart from this: BuildScreen copies level info, game mode
 * and players into a plain struct, Texts lays that struct out without reading any global state,
 * and Draw passes the result on with the backdrop.
 */
#include "game/gameState/Intermission.h"

#include <algorithm>

#include "engine/common/Assert.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/flow/Demo.h"
#include "game/flow/Game.h"
#include "game/flow/Network.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/gameState/StateInput.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/SFX.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnIntermission, qenGameState);
static const qenGameStateRegistration g_registerIntermission(GAMESTATE_INTERMISSION,
                                                             &qenSkarnIntermission::s_runtimeClass);

namespace {

constexpr int32_t kFontA = 4192;
constexpr int32_t kFontB = 4384;
// The art font of tiles 4192 drawn through shade table 2.
constexpr int32_t kSuperSecretFont = 5;

// Without a social manager there is no flag to read, and the answer is that no cheats were used.
bool CheatsUsed() {
  const qenSocialManager* social = qen::cSocialManager;
  return social != nullptr && (social->GetFlags() & SOCIAL_FLAG_CHEATS) != 0;
}

// The format must hold exactly one int conversion, such as "%i" or "%-2d".
qenStr Number(const char* format, int32_t value) { return qenStr::Format(format, value); }

}  // namespace

bool IsGameStatePress(const qenInputEvent_t& event) {
  return event.type == IE_KEY_DOWN || event.type == IE_MOUSE_DOWN || event.type == IE_GAMEPAD_DOWN;
}

void qenSkarnIntermission::Start() {
  StateInput_ReleaseToScreen();
  QEN_ASSERT(qenSkarnGame::g_pLevelInfo != nullptr && qenSkarnGame::g_pLevelInfo->m_bValid);
  m_nTicks = 0;
  m_bCanContinue = false;
  NetworkMessages().SendScores();
}

// Takes back the input release made in Start, so the two calls must stay paired.
void qenSkarnIntermission::Stop() {
  // The level change's way out: sounds stopped, the game takes the mouse again.
  qenSkarnSFXLocal::StopAllSounds();
  StateInput_CaptureForGame();
}

void qenSkarnIntermission::Tick(int64_t /*milliseconds*/) {
  // The counter stops at CONTINUE_TICK, so the two equality tests below each match once after a
  // Start. It is raised before they run, which puts the sound on the fourth call and the gate on
  // the 32nd.
  if (m_nTicks >= CONTINUE_TICK) {
    return;
  }
  m_nTicks++;
  if (m_nTicks == SOUND_TICK) {
    SFX()->StartSample(SOUND, SOUND_VOLUME, false);
  }
  // The session is sampled on this one tic. During demo playback, or in any session state other
  // than offline or hosting, the gate stays closed for the rest of the screen.
  if (m_nTicks == CONTINUE_TICK && !g_demoStore.bPlaying) {
    const int mode = qenNetwork::GetSessionState();
    m_bCanContinue = mode == qenNetwork::STATE_OFFLINE || mode == qenNetwork::STATE_HOSTING;
  }
}

bool qenSkarnIntermission::ProcessInput(const qenInputEvent_t& event) {
  // After the last map the gate stays open, so the pending-state test is what stops a second press
  // from choosing the next state again.
  if (!m_bCanContinue || qenSkarnGame::g_pendingGameState != GAMESTATE_NONE) {
    return false;
  }
  if (!IsGameStatePress(event)) {
    return false;
  }
  const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  // Episode and exit count from 1, with 0 meaning none, while the level change takes numbers from
  // 0. Episode 1 with exit 3 becomes the call (0, 2).
  if (level != nullptr && level->m_episode != 0 && level->m_exit != 0) {
    // Read before the change replaces the level info.
    const int32_t episode = level->m_episode;
    const int32_t next = level->m_exit;
    qenSkarnGame::ChangeLevelByNumber(episode - 1, next - 1, true);
    // Carries the cheat mark into the next level: when a new game starts there, qenPlayLoop::Start
    // clears the social flag unless this is set.
    if (CheatsUsed()) {
      qenSkarnGame::g_bCheatsUsed = true;
    }
    m_bCanContinue = false;
    return true;
  }
  // Read afresh, so a session that began or ended since the gate opened decides the target state.
  const int mode = qenNetwork::GetSessionState();
  if (mode != qenNetwork::STATE_HOSTING && mode != qenNetwork::STATE_CONNECTED && PlayerMgr()->GetNumPlayers() < 2) {
    qenSkarnGame::g_pendingGameState = GAMESTATE_OUTROMOVIE;
  } else {
    qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
  }
  return true;
}

// With no level info the counts keep their zero defaults, and the rest of the screen is still
// filled in.
qenSkarnIntermission::screen_t qenSkarnIntermission::BuildScreen() {
  screen_t screen;
  if (const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo) {
    screen.totalSecrets = level->m_totalSecrets;
    screen.secrets = level->m_secrets;
    screen.totalKills = level->m_dwTotalKills;
    screen.kills = level->m_dwKills;
    screen.superSecrets = static_cast<uint32_t>(level->m_superSecrets);
  }
  screen.bFragScreen = qenSkarnGame::g_eGameMode != GAMEMODE_SINGLEPLAYER;
  if (screen.bFragScreen) {
    // Rows are gathered in ascending player id, which the stable sort below relies on for ties.
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
      if (player != nullptr && player->m_bActive) {
        screen.frags.push_back({player->GetName(), player->m_nFrags});
      }
    }
    // Equal frags keep player-id order, so the screen is the same on every machine.
    std::stable_sort(screen.frags.begin(), screen.frags.end(),
                     [](const fragEntry_t& a, const fragEntry_t& b) { return a.frags > b.frags; });
  }
  if (qenSkarnGame::g_eGameMode == GAMEMODE_TEAM) {
    int32_t scores[2] = {};  // blue, red
    int32_t timers[2] = {};
    GetTeamScores(scores, timers);
    // The comparison is strict, so a tie leaves blue first. Blue 3 and red 5 give the names RED,
    // BLUE with the scores 5, 3; names and scores must be swapped together because they are
    // matched by index.
    const bool redFirst = scores[0] < scores[1];
    screen.teamNames = redFirst ? std::vector<qenStr>{"RED", "BLUE"} : std::vector<qenStr>{"BLUE", "RED"};
    screen.teamScores = redFirst ? std::vector<int32_t>{scores[1], scores[0]} : std::vector<int32_t>{scores[0], scores[1]};
  }
  screen.bCheated = CheatsUsed();
  screen.ticCount = static_cast<uint32_t>(qen::EngineLocal().m_nTicCount);
  return screen;
}

std::vector<qenSkarnClassicScreen::text_t> qenSkarnIntermission::Texts(const screen_t& screen) {
  using text_t = qenSkarnClassicScreen::text_t;
  std::vector<text_t> texts;
  // Both helpers differ only in the last flag, which makes x the left edge or the middle of the
  // text.
  const auto left = [&](const qenStr& text, int32_t font, float x, float y, bool shadow) {
    texts.push_back({text, font, x, y, shadow, false});
  };
  const auto centred = [&](const qenStr& text, int32_t font, float x, float y, bool shadow) {
    texts.push_back({text, font, x, y, shadow, true});
  };
  if (screen.bFragScreen) {
    centred("FRAG STATS", kFontA, 160.0f, 14.0f, true);
    left("#", kFontB, 85.0f, 35.0f, false);
    left("NAME", kFontB, 100.0f, 35.0f, false);
    left("FRAGS", kFontB, 210.0f, 35.0f, false);
    // The row counter runs on through both loops. With two teams they take y 50 and 58, the gap
    // takes 66, and the first player lands on row 3 at 50 + 8 * 3 = 74; without teams the first
    // player starts at 50.
    int32_t line = 0;
    for (size_t n = 0; n < screen.teamNames.size(); n++, line++) {
      const float y = 50.0f + 8.0f * static_cast<float>(line);
      if (!screen.teamNames[n].IsEmpty()) {
        left(screen.teamNames[n], kFontB, 100.0f, y, false);
      }
      // A name without a matching score shows 0 instead of reading past the end of the score list.
      left(Number("%i", n < screen.teamScores.size() ? screen.teamScores[n] : 0), kFontB, 210.0f, y, false);
    }
    if (!screen.teamNames.empty()) {
      line++;  // one empty line between the teams and the players
    }
    for (size_t r = 0; r < screen.frags.size(); r++, line++) {
      const float y = 50.0f + 8.0f * static_cast<float>(line);
      // Ranks count from 1: the best player is first.
      left(Number("%-2d", static_cast<int32_t>(r) + 1), kFontB, 85.0f, y, false);
      if (!screen.frags[r].name.IsEmpty()) {
        left(screen.frags[r].name, kFontB, 100.0f, y, false);
      }
      left(Number("%i", screen.frags[r].frags), kFontB, 210.0f, y, false);
    }
  } else {
    centred("LEVEL STATS", kFontA, 160.0f, 14.0f, true);
    left("KILLS:", kFontA, 75.0f, 50.0f, true);
    centred(Number("%i", screen.kills), kFontA, 160.0f, 50.0f, true);
    centred("OF", kFontA, 190.0f, 50.0f, true);
    centred(Number("%i", screen.totalKills), kFontA, 220.0f, 50.0f, true);
    left("SECRETS:", kFontA, 75.0f, 70.0f, true);
    centred(Number("%i", screen.secrets), kFontA, 160.0f, 70.0f, true);
    centred("OF", kFontA, 190.0f, 70.0f, true);
    centred(Number("%i", screen.totalSecrets), kFontA, 220.0f, 70.0f, true);
    if (screen.bCheated) {
      texts.push_back({">>> YOU CHEATED! <<<", kFontB, 160.0f, 32.0f, false, true, 0, 1.0f});
    }
    if (screen.superSecrets > 0) {
      texts.push_back({"YOU FOUND A SUPER SECRET!", kFontA, 156.0f, 100.0f, true, true, kSuperSecretFont, 1.0f});
    }
  }
  // Bit 4 flips every 16 tics: the prompt is hidden for counts 0 to 15, shown for 16 to 31, then
  // hidden again from 32.
  if ((screen.ticCount & 16) != 0) {
    centred("PRESS A KEY TO CONTINUE", kFontB, 160.0f, 134.0f, false);
  }
  return texts;
}

// The screen is rebuilt on each call, so a changed frag count shows on the next draw.
void qenSkarnIntermission::Draw() {
  qenSkarnClassicScreen::DrawTargetVariant(qenSkarnClassicScreen::Backdrop(BACKGROUND_TILE, BANNER_TILE),
                                           Texts(BuildScreen()));
}
