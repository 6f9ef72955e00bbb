#include "engine/social/galaxy/GalaxySdkState.h"

namespace galaxy::api {

// Lobbies and peer-to-peer packets are not offered yet: their accessors answer null.
void ShutdownMatchmaking(detail::state_t&) {}
IMatchmaking* MatchmakingInstance() { return nullptr; }
INetworking* NetworkingInstance() { return nullptr; }

}  // namespace galaxy::api
