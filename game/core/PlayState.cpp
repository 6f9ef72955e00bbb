/*
 * Keeps the game-flow globals and answers who runs the game logic. The demo flags store no state
 * of their own: reads and writes go through to the object in NetDemo(), and HasAuthority combines
 * them with the network session's state. Resetting assigns a fresh demo store, which clears both
 * flags.
 */
#include "game/core/PlayState.h"

#include <cstdio>

#include "engine/network/NetDemo.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/AngelScript.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"

qenNetDemo& NetDemo() {
  static qenNetDemo s_demo;
  // The comma expression registers the demo with the session once, on the first call, before any
  // caller gets the reference.
  static const bool s_bJoined = (qenNetwork::Session().SetDemoStore(&s_demo), true);
  (void)s_bJoined;
  return s_demo;
}

qenNetBuffer& DemoCommandStore() { return qenNetwork::Session().DemoCommands(); }

// Constant initialization works because the flags hold only an enum; the demo object itself is not
// built until a flag is read or set.
constinit qenSkarnDemoStore g_demoStore;

qenSkarnDemoFlag::operator bool() const {
  const qenNetDemo& demo = NetDemo();
  return m_which == PLAYING ? demo.IsPlaying() : demo.IsRecording();
}

qenSkarnDemoFlag& qenSkarnDemoFlag::operator=(bool on) {
  if (m_which == PLAYING) {
    NetDemo().SetPlayingFlag(on);
  } else {
    NetDemo().SetRecordingFlag(on);
  }
  return *this;
}

// The source is ignored: any assignment, even from itself, lowers both flags.
qenSkarnDemoStore& qenSkarnDemoStore::operator=(const qenSkarnDemoStore&) {
  bPlaying = false;
  bRecording = false;
  return *this;
}

bool HasAuthority() {
  // Playback is tested first because it denies authority even when the session is offline.
  if (g_demoStore.bPlaying) {
    return false;
  }
  const int state = qenNetwork::GetSessionState();
  return state == qenNetwork::STATE_OFFLINE || state == qenNetwork::STATE_HOSTING;
}

bool FramesPlaceBodies() { return !g_demoStore.bPlaying && !HasAuthority(); }

namespace qenSkarnGame {

int32_t g_currentGameState = 0;
int32_t g_pendingGameState = 0;
uint32_t g_levelTics = 0;
qenSkarnSaveVersion g_saveVersion;
bool g_bNewGame = false;
bool g_bCheatsUsed = false;
bool g_bMapCommandLevel = false;
bool g_bFreezeObjects = false;

void SetCheatsUsed() {
  qenSocialManager* social = qen::cSocialManager;
  // The social manager's bit, not g_bCheatsUsed, decides whether the warning was already given;
  // without a manager nothing happens.
  if (social == nullptr || (social->GetFlags() & SOCIAL_FLAG_CHEATS) != 0) {
    return;
  }
  qenPlatform::cApp->Warning("Cheats have been enabled. All achievements will be disabled.\n");
  social->SetFlags(social->GetFlags() | SOCIAL_FLAG_CHEATS);
}

int32_t g_difficultyScales[NUMSKILLTYPES] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

int32_t GetDifficulty(uint32_t n) {
  // n is unsigned, so this one test also catches a negative value converted by the caller.
  if (n >= NUMSKILLTYPES) {
    // Past the table: the script learns which index was wrong instead of reading beyond it.
    char text[128];
    std::snprintf(text, sizeof(text), "GetDifficulty: difficulty index %u is out of range (0 to 15)", n);
    if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext()) {
      context->SetException(text);
    } else {
      qenPlatform::cApp->Warning("%s\n", text);
    }
    return 0;
  }
  return g_difficultyScales[n];
}

// g_saveVersion and the social manager's cheats bit are left as they are.
void ResetPlayState() {
  g_demoStore = qenSkarnDemoStore();
  g_currentGameState = 0;
  g_pendingGameState = 0;
  g_levelTics = 0;
  g_bNewGame = false;
  g_bCheatsUsed = false;
  g_bMapCommandLevel = false;
  g_bFreezeObjects = false;
  for (int32_t& scale : g_difficultyScales) {
    scale = 2;
  }
}

}  // namespace qenSkarnGame
