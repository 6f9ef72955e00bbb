#pragma once
// The network layer as the rest of the program sees it: the one process-wide session
// (qenNetworkSession), the session the game plays through (the process-wide one unless a
// test stands in its own) and the calls the game makes on them. The console variables ask the
// state word (locks while hosting or connected) through NetSessionState.h, and the
// session puts every CVF_NETLOCK cvar back to its default when it resets.
//
// Console commands: spawnipserver, connectip <host> [port], netshutdown.
// Console variables: cl_maxresendqueue, cl_connectvoice, cl_nettimeout. Statistics: group
// "Network" with "Sent" and "Received", bytes of the last second.
//
// Threading: the state may be read from any thread; everything else runs on the game
// thread.

#include <cstdint>

#include "engine/framework/NetSessionState.h"

class qenCvar;
class qenNetGameInterface;
class qenNetGameSession;
class qenNetworkSession;
class qenNetworkSocialHooks;
class qenStatBitstreamCounter;
class qenStatGroup;

extern qenCvar cvarMaxResendQueue;
extern qenCvar cvarConnectVoice;
extern qenCvar cvarNetTimeout;

namespace qenNetwork {

// The process-wide session.
qenNetworkSession& Session();
// The session the game's play asks (qenNetGameSession): the process-wide one, or the one
// a test stood in with SetGameSession (null puts the process-wide one back). Returns the
// previous stand-in, or null.
qenNetGameSession& GameSession();
qenNetGameSession* SetGameSession(qenNetGameSession* session);

// Sets every CVF_NETLOCK cvar back to its default text (callbacks on, from the server,
// user 0).
void ResetNetLockedCvars();

// The game's calls on the default session.
bool Init(qenNetGameInterface* game);
void CheckStartupConnect();
// stalled: the time this machine stood still before the frame beyond dt.
void ReceiveAndUpdate(double dt, double stalled = 0.0);
void SendAndUpdateStats(double dt);
// Every game tick, before a pending state change: the received commands, in order.
void ProcessNodeCommands();
// Ends the game's session (GameSession); quiet at program exit.
void Shutdown(bool quiet = false);
void SetSocialHooks(qenNetworkSocialHooks* hooks);

// A port text: a decimal number from 1 to 65535 and nothing else.
bool ParsePort(const char* text, uint16_t& port);

qenStatGroup* StatGroup();
qenStatBitstreamCounter& SentStat();
qenStatBitstreamCounter& ReceivedStat();

}  // namespace qenNetwork
