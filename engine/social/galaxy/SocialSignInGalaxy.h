#pragma once
// Sign-in on the platform: local users are named after the signed-in persona (user 0
// plainly, user n as "<name><n>"), or after the system's user name when offline.

#include "engine/social/SocialSignIn.h"

class qenSocialSignInGalaxy : public qenSocialSignIn {
 public:
  void GetUserName(qenStr& out, int localUser) override;
  uint64_t GetUserID(int localUser) override;
  bool IsSignedIn(qenStr& errorText) override;
  bool GetRemoteUserName(uint64_t userID, qenStr& out) override;

  // The persona name when logged on, else $USERNAME, else $USER; empty when none.
  static qenStr ImplGetUserName();
};

extern qenSocialSignInGalaxy g_socialSignInGalaxy;
