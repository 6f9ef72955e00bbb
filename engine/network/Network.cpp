#include "engine/network/Network.h"

#include <cstdlib>
#include <utility>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"

// CycleAndSend reads this as how many further datagrams it may begin for old nettics: at 1, they
// fill at most two per cycle before it jumps to the new ones.
qenCvar cvarMaxResendQueue("cl_maxresendqueue", "1", "The number of messages the server will try to resend in a single frame",
                           CVF_INT, 1.0f, 255.0f, true);
qenCvar cvarConnectVoice("cl_connectvoice", "1", "Connect to voice in multiplayer lobbies", CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarNetTimeout("cl_nettimeout", "20",
                       "Seconds a network peer may stay silent before it is taken for gone",
                       CVF_INT | CVF_ARCHIVE, 2.0f, 600.0f, true);

namespace qenNetwork {

namespace {

// Present from start-up, like every statistics group of the engine.
[[maybe_unused]] const bool s_bStatsTouched = (SentStat(), ReceivedStat(), true);

bool CheckConfigured() {
  if (!Session().IsInitialised()) {
    qenPlatform::cApp->Printf("Network interface is not configured for this game\n");
    return false;
  }
  return true;
}

void SpawnIPServer_f() {
  if (CheckConfigured()) {
    Session().SpawnServer();
  }
}

void ConnectIP_f() {
  if (!CheckConfigured()) {
    return;
  }
  uint16_t port = qenNetworkSession::HOST_PORT;
  // ParsePort writes port only on success, so without a third argument HOST_PORT stands; a bad
  // port prints the usage line instead of falling back to it.
  if (Cmd_Argc() < 2 || (Cmd_Argc() >= 3 && !ParsePort(Cmd_Argv(2), port))) {
    qenPlatform::cApp->Printf("connectip <hostname/IP> [port = %i]\n", qenNetworkSession::HOST_PORT);
    return;
  }
  // Away from the title screen this asks the game to go there and drops the request, so the
  // command must be entered again.
  if (!Session().GetGame()->ReadyToConnect(true)) {
    return;
  }
  Session().ConnectToAddress(Cmd_Argv(1), port);
}

void NetShutdown_f() {
  if (CheckConfigured()) {
    Session().Shutdown(false);
  }
}

QEN_COMMAND(spawnipserver, SpawnIPServer_f);
QEN_COMMAND(connectip, ConnectIP_f);
QEN_COMMAND(netshutdown, NetShutdown_f);

}  // namespace

qenNetworkSession& Session() {
  // The program ends with _exit, which destroys nothing: its quit path ends the session
  // first (qenEngineLocal::Quit). The destructor only serves processes that return from main.
  static qenNetworkSession s_session;
  return s_session;
}

namespace {
qenNetGameSession* s_pGameSession = nullptr;
}  // namespace

qenNetGameSession& GameSession() { return s_pGameSession != nullptr ? *s_pGameSession : Session(); }

qenNetGameSession* SetGameSession(qenNetGameSession* session) { return std::exchange(s_pGameSession, session); }

int GetSessionState() { return Session().GetState(); }

void SetSessionState(int state) { Session().SetState(state); }

void ResetNetLockedCvars() {
  for (qenCvar* cvar = Cvar_GetFirst(); cvar != nullptr; cvar = cvar->GetNext()) {
    if ((cvar->GetFlags() & CVF_NETLOCK) != 0) {
      cvar->Set(cvar->GetDefault(), false, true, 0);
    }
  }
}

bool Init(qenNetGameInterface* game) { return Session().Init(game); }

void CheckStartupConnect() { Session().CheckStartupConnect(); }

void ReceiveAndUpdate(double dt, double stalled) { Session().ReceiveAndUpdate(dt, stalled); }

void SendAndUpdateStats(double dt) { Session().SendAndUpdateStats(dt); }

void ProcessNodeCommands() { Session().ProcessNodeCommands(); }

void Shutdown(bool quiet) {
  // Offline first: a net-locked cvar refuses every set while hosting or connected.
  GameSession().Shutdown(quiet);
  SetSessionState(STATE_OFFLINE);
  ResetNetLockedCvars();
}

void SetSocialHooks(qenNetworkSocialHooks* hooks) { Session().SetSocialHooks(hooks); }

bool ParsePort(const char* text, uint16_t& port) {
  // strtoul would skip leading blanks and accept a sign, so " 80" and "+80" have to be turned away
  // here, as is an empty text.
  if (text == nullptr || *text < '0' || *text > '9') {
    return false;
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // "80x" stops at the x and fails; a number too large for strtoul comes back as its maximum and
  // fails the upper bound.
  if (*end != '\0' || value < 1 || value > 65535) {
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

// Both counters take this group as a constructor argument, so it is complete before either of them
// and destroyed after them.
qenStatGroup* StatGroup() {
  static qenStatGroup s_group("Network", "network");
  return &s_group;
}

qenStatBitstreamCounter& SentStat() {
  static qenStatBitstreamCounter s_stat("Sent", StatGroup());
  return s_stat;
}

qenStatBitstreamCounter& ReceivedStat() {
  static qenStatBitstreamCounter s_stat("Received", StatGroup());
  return s_stat;
}

}  // namespace qenNetwork
