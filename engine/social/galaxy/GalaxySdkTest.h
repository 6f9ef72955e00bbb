#pragma once
// Test seams of the stand-in SDK: what a test injects and what it reads back. Injected
// events are queued like the stand-in's own and reach the listeners inside ProcessData.

#include <string>
#include <vector>

#include "engine/social/galaxy/GalaxySdk.h"

namespace galaxy::api::standin {

// Shuts the stand-in down and forgets every hook, queued callback and recorded call.
// Registered listeners stay registered (their owners unregister them).
void Reset();

// Every SDK call made since the last Reset or ClearCalls, as "Name(arguments)".
std::vector<std::string> Calls();
void ClearCalls();

// The next call of that name (such as "GetAchievement") throws an IError of the type.
void ThrowAt(const char* call, IError::Type type);
// Until Reset, the accessor of that name ("User", "Friends", "Stats", "Utils",
// "Matchmaking", "Networking") answers null.
void HideInterface(const char* name);

// Simulated mode: the next sign-in succeeds but leaves the user offline (not logged on).
void SetLoggedOn(bool loggedOn);
// A user whose persona name changes to `name`, announced with the change bits.
void InjectPersonaChange(GalaxyID userID, const char* name, uint32_t changeBits);
// The known persona name of another user (without announcing it).
void SetFriendName(GalaxyID userID, const char* name);
void InjectAuthLost();
void InjectAuthFailure(AuthFailureReason reason);
void InjectOverlay(OverlayState state, bool visible);
// The next store or retrieval fails with the reason.
void FailNextStore(StatsFailureReason reason);
void FailNextRetrieve(StatsFailureReason reason);
// The display name GetAchievementDisplayName answers for an achievement.
void SetAchievementDisplayName(const char* name, const char* displayName);
// A platform join request (the user chose to join) or a received invitation.
void InjectJoinRequest(GalaxyID from, const char* connectionString);
void InjectInvitation(GalaxyID from, const char* connectionString);

// The next CreateLobby answers this created callback (and enters nothing); the next
// JoinLobby answers this enter result; the next lobby list fails.
void SetNextLobbyCreated(GalaxyID lobbyID, LobbyCreateResult result);
void SetNextLobbyEnterResult(LobbyEnterResult result);
void FailNextLobbyList();
// The port this process receives peer-to-peer packets on, 0 before sign-in.
int PeerPort();

}  // namespace galaxy::api::standin
