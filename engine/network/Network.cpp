#include "engine/network/Network.h"

#include <atomic>

#include "engine/framework/Cvar.h"

namespace qenNetwork {

namespace {
constinit std::atomic<int> g_sessionState{STATE_OFFLINE};
}  // namespace

int GetSessionState() { return g_sessionState.load(std::memory_order_acquire); }

void SetSessionState(int state) { g_sessionState.store(state, std::memory_order_release); }

void ResetNetLockedCvars() {
  for (qenCvar* cvar = Cvar_GetFirst(); cvar != nullptr; cvar = cvar->GetNext()) {
    if ((cvar->GetFlags() & CVF_NETLOCK) != 0) {
      cvar->Set(cvar->GetDefault(), false, true, 0);
    }
  }
}

void Shutdown() {
  // Offline first: a net-locked cvar refuses every set while hosting or connected.
  SetSessionState(STATE_OFFLINE);
  ResetNetLockedCvars();
}

}  // namespace qenNetwork
