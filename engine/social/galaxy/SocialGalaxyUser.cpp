/*
 * Answers user IDs and names from a cache behind one mutex, and asks the SDK only for what is not
 * cached yet. SDK calls are made with the lock released, and their results are stored under it
 * afterwards. Once InitUser has run, a persona listener refreshes changed names and passes them on
 * as a social event.
 */
#include "engine/social/galaxy/SocialGalaxyUser.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/common/Delegate.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/galaxy/SocialGalaxyError.h"

namespace {

// Size in bytes including the terminating zero, so a name keeps at most 29 bytes.
constexpr uint32_t NAME_BUFFER = 30;

struct userCache_t {
  std::mutex lock;
  uint64_t localID = 0;
  bool localKnown = false;
  std::map<uint64_t, std::string> names;
};

// A function-local static is built at first use, which makes it independent of the initialisation
// order of other globals.
userCache_t& Cache() {
  static userCache_t s_cache;
  return s_cache;
}

void StoreName(uint64_t id, const char* name) {
  userCache_t& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.names[id] = name;
}

class qenGalaxyPersonaDataChangedListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IPersonaDataChangedListener> {
 public:
  void OnPersonaDataChanged(galaxy::api::GalaxyID userID, uint32_t changes) override {
    if (!(changes & galaxy::api::PERSONA_CHANGE_NAME)) {
      return;
    }
    // Must come before GetRemoteUserName, which would otherwise find the old name in the cache and
    // announce that.
    qenGalaxyUser::RefreshRemoteUserName(userID);
    if (userID != 0) {
      uint64_t id = userID;
      qenStr name = qenGalaxyUser::GetRemoteUserName(id);
      InvokeDelegate<uint64_t&, qenStr&>(SocialEvents(), "OnUserNameUpdate", id, name);
    }
  }
};

std::unique_ptr<qenGalaxyPersonaDataChangedListener> g_pPersonaListener;

}  // namespace

namespace qenGalaxyUser {

void InitUser() { g_pPersonaListener = std::make_unique<qenGalaxyPersonaDataChangedListener>(); }

void ShutdownUser() { g_pPersonaListener.reset(); }

// An ID of 0 is never cached, so calls made before the user is known keep asking the SDK.
uint64_t GetLocalUserID() {
  userCache_t& cache = Cache();
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.localKnown) {
      return cache.localID;
    }
  }
  uint64_t id = 0;
  if (galaxy::api::IUser* user = galaxy::api::User()) {
    GALAXY_TRY(id = user->GetGalaxyID());
  }
  std::lock_guard<std::mutex> guard(cache.lock);
  if (id != 0) {
    cache.localID = id;
    cache.localKnown = true;
  }
  // Another thread may have stored the ID while the lock was released; the cached one then wins.
  return cache.localKnown ? cache.localID : id;
}

bool FindCachedName(uint64_t id, qenStr& out) {
  userCache_t& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  auto it = cache.names.find(id);
  if (it == cache.names.end()) {
    return false;
  }
  out = it->second.c_str();
  return true;
}

qenStr GetLocalUserName() {
  userCache_t& cache = Cache();
  uint64_t known = 0;
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    known = cache.localKnown ? cache.localID : 0;
  }
  qenStr cached;
  // FindCachedName takes the same non-recursive mutex, so the lock above has to be released first.
  if (known != 0 && FindCachedName(known, cached)) {
    return cached;
  }
  char buffer[NAME_BUFFER] = {};
  if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
    GALAXY_TRY(friends->GetPersonaNameCopy(buffer, NAME_BUFFER));
    buffer[NAME_BUFFER - 1] = 0;
  }
  SocialLog("Local user name set to '%s'\n", buffer);
  if (galaxy::api::IUser* user = galaxy::api::User()) {
    uint64_t id = known;
    // The name can only be cached under an ID. Without one it is returned uncached, and the next
    // call tries again.
    if (id == 0) {
      GALAXY_TRY(id = user->GetGalaxyID());
      if (id == 0) {
        return qenStr(buffer);
      }
    }
    {
      std::lock_guard<std::mutex> guard(cache.lock);
      cache.localID = id;
      cache.localKnown = true;
    }
    // An empty name is not stored, so a failed query does not hide a later good answer.
    if (buffer[0] != 0) {
      StoreName(id, buffer);
    }
  }
  return qenStr(buffer);
}

// An ID of 0 skips the cache lookup and goes straight to the SDK.
qenStr GetRemoteUserName(uint64_t id) {
  qenStr cached;
  if (id != 0 && FindCachedName(id, cached)) {
    return cached;
  }
  char buffer[NAME_BUFFER] = {};
  if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
    GALAXY_TRY(friends->GetFriendPersonaNameCopy(id, buffer, NAME_BUFFER));
    buffer[NAME_BUFFER - 1] = 0;
  }
  SocialLog("Remote user %llu name retrieved as '%s'\n", static_cast<unsigned long long>(id), buffer);
  if (buffer[0] != 0) {
    StoreName(id, buffer);
  }
  return qenStr(buffer);
}

// Asks the SDK even when a name is cached and overwrites it; an empty answer keeps the old name.
void RefreshRemoteUserName(uint64_t id) {
  if (id == 0) {
    return;
  }
  char buffer[NAME_BUFFER] = {};
  if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
    GALAXY_TRY(friends->GetFriendPersonaNameCopy(id, buffer, NAME_BUFFER));
    buffer[NAME_BUFFER - 1] = 0;
  }
  if (buffer[0] != 0) {
    StoreName(id, buffer);
  }
}

void ResetCaches() {
  userCache_t& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.localID = 0;
  cache.localKnown = false;
  cache.names.clear();
}

}  // namespace qenGalaxyUser
