#pragma once
// The network session's state word, as the floors below the network read it: console
// variables marked CVF_NETLOCK lock themselves while a game is hosted or joined, and
// CVF_SERVERSYNC ones while joined. The network session keeps the word (engine/network);
// Network.h includes this header.
//
// Threading: the state may be read from any thread.

namespace qenNetwork {

// Session states.
constexpr int STATE_OFFLINE = 0;
constexpr int STATE_CONNECTING = 2;
constexpr int STATE_LOOKING_FOR_LOBBY = 3;
constexpr int STATE_HOSTING = 4;
constexpr int STATE_CONNECTED = 5;

// The default session's state word; the setter is a test seam.
int GetSessionState();
void SetSessionState(int state);

// A game hosted or joined: what locks settings and sends game traffic.
inline bool InNetworkGame() {
  const int state = GetSessionState();
  return state == STATE_HOSTING || state == STATE_CONNECTED;
}

}  // namespace qenNetwork
