/*
 * Supplies local and remote user names, the user ID and the sign-in state from the Galaxy SDK. A
 * local name passes from the persona or the environment through a fallback to "Player" and, for
 * users other than 0, gets a numbered suffix.
 */
#include "engine/social/galaxy/SocialSignInGalaxy.h"

#include <cstdlib>

#include "engine/social/galaxy/SocialGalaxyError.h"
#include "engine/social/galaxy/SocialGalaxyUser.h"

qenSocialSignInGalaxy g_socialSignInGalaxy;

// Names of users other than 0 keep room for "<n>" within the platform's 30-byte names.
static constexpr uint64_t SUFFIXED_NAME_BYTES = 27;

qenStr qenSocialSignInGalaxy::ImplGetUserName() {
  galaxy::api::IUser* user = galaxy::api::User();
  bool loggedOn = false;
  if (user) {
    GALAXY_TRY(loggedOn = user->IsLoggedOn());
  }
  // Once logged on, the persona name is final: if it is empty or the query fails, the environment
  // is not tried.
  if (loggedOn) {
    qenStr name;
    if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
      GALAXY_TRY(name = friends->GetPersonaName());
    }
    return name;
  }
  for (const char* variable : {"USERNAME", "USER"}) {
    if (const char* value = std::getenv(variable)) {
      return qenStr(value);
    }
  }
  return qenStr();
}

void qenSocialSignInGalaxy::GetUserName(qenStr& out, int localUser) {
  qenStr name = ImplGetUserName();
  if (name.IsEmpty()) {
    name = "Player";
  }
  if (localUser == 0) {
    out = name;
    return;
  }
  // The name is cut before the suffix is added so that the suffix survives. For user 2 and a
  // 40-byte name, up to 27 bytes plus "<2>" make 30; this holds for one-digit user numbers.
  uint64_t cut = GalaxyCutLength(name.c_str(), SUFFIXED_NAME_BYTES);
  out = qenStr::Format("%.*s<%d>", static_cast<int>(cut), name.c_str(), localUser);
}

// All local users share the ID of the one signed-in account.
uint64_t qenSocialSignInGalaxy::GetUserID(int localUser) {
  (void)localUser;
  return qenGalaxyUser::GetLocalUserID();
}

// The error text is written only on failure; on success the caller's string keeps its content.
bool qenSocialSignInGalaxy::IsSignedIn(qenStr& errorText) {
  bool signedIn = false;
  if (galaxy::api::IUser* user = galaxy::api::User()) {
    GALAXY_TRY(signedIn = user->SignedIn());
  }
  if (!signedIn) {
    errorText = "User is not signed in.";
  }
  return signedIn;
}

// The output is written only on success, so a caller can preset a fallback name. An empty name
// counts as a failure.
bool qenSocialSignInGalaxy::GetRemoteUserName(uint64_t userID, qenStr& out) {
  qenStr refusal;
  if (userID == 0 || !IsSignedIn(refusal)) {
    return false;
  }
  qenStr name = qenGalaxyUser::GetRemoteUserName(userID);
  if (name.IsEmpty()) {
    return false;
  }
  out = name;
  return true;
}
