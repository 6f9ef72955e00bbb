/*
 * Holds the shared demo flags, game states and difficulty scales, and decides from the demo and
 * session whether this machine runs game logic.
 */
#include "game/flow/PlayState.h"

#include "engine/network/Network.h"

qenSkarnDemoStore g_demoStore;

namespace qenSkarnGame {

int32_t g_currentGameState = 0;
int32_t g_pendingGameState = 0;
int32_t g_difficultyScales[NUMSKILLTYPES] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

int32_t GetDifficulty(uint32_t n) { return n < NUMSKILLTYPES ? g_difficultyScales[n] : 0; }

// Repeats the initial values above by hand, so a changed default must change in both.
void ResetPlayState() {
  g_demoStore = qenSkarnDemoStore();
  g_currentGameState = 0;
  g_pendingGameState = 0;
  for (int32_t& scale : g_difficultyScales) {
    scale = 2;
  }
}

}  // namespace qenSkarnGame

bool HasAuthority() {
  if (g_demoStore.bPlaying) {
    return false;
  }
  const int state = qenNetwork::GetSessionState();
  return state == qenNetwork::STATE_OFFLINE || state == qenNetwork::STATE_HOSTING;
}
