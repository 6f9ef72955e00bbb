#pragma once
// Who is playing: the display name and platform user ID of each local user, and whether
// the user is signed in. The player manager names its local players with it; the network
// layer checks it before joining a lobby.
//
// Threading: called from the game thread; names are copied into the caller's text, so a
// platform callback on the main thread never changes a name a caller is reading.

#include <cstdint>

#include "engine/common/Str.h"

class qenSocialSignIn {
 public:
  virtual ~qenSocialSignIn() = default;
  // The name of local user `localUser` (counted from 0) into `out`. Base: "Player(n)"
  // with n = index + 1.
  virtual void GetUserName(qenStr& out, int localUser);
  // The platform ID of a local user; 0 when unknown.
  virtual uint64_t GetUserID(int localUser);
  // False with a reason in errorText when the user cannot use online services.
  virtual bool IsSignedIn(qenStr& errorText);
  // The name of another platform user while signed in; false (out untouched) when there
  // is none. Base: never.
  virtual bool GetRemoteUserName(uint64_t userID, qenStr& out) {
    (void)userID;
    (void)out;
    return false;
  }
  // Platform storage for saves: none (saves go to files).
  virtual int32_t GetStorageSize() { return 0; }
  virtual bool ReadStorage(const char* name, int32_t& out) {
    (void)name;
    out = 0;
    return false;
  }
};

// The one operation of a sign-in token answers true.
class qenSocialSignInToken {
 public:
  bool IsValid() const { return true; }
};
