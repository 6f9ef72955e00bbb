#pragma once
// The network layer's session state, as far as the rest of the engine asks for it: the
// console variables refuse changes while hosting or connected, and the layer puts every
// CVF_NETLOCK cvar back to its default when it shuts down.
//
// Threading: the state may be read from any thread; it is changed on the main thread.

namespace qenNetwork {

// Session states.
constexpr int STATE_OFFLINE = 0;
constexpr int STATE_CONNECTING = 2;
constexpr int STATE_LOOKING_FOR_LOBBY = 3;
constexpr int STATE_HOSTING = 4;
constexpr int STATE_CONNECTED = 5;

int GetSessionState();
void SetSessionState(int state);

// Sets every CVF_NETLOCK cvar back to its default text (callbacks on, from the server,
// user 0).
void ResetNetLockedCvars();

// Closes the session: the state goes offline and the net-locked cvars are reset.
void Shutdown();

}  // namespace qenNetwork
