/*
 * Turns unlock, progress and stat requests into platform calls, and keeps two sets of keys so that
 * an achievement already asked for or confirmed is not requested again. Init fills the name table
 * and creates the listeners. Until the retrieve listener has reported success, Unlock and
 * IncrementAchievementStat refuse. A request puts its key into the pending set, and the platform's
 * unlock callback later moves it to the unlocked set. SDK calls that can throw run in GALAXY_TRY
 * inside an outer GALAXY_GUARD, so a throw ends as a log line and not as an exception in the game.
 */
#include "engine/social/galaxy/SocialAchievementsGalaxy.h"

#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "engine/social/galaxy/SocialGalaxyError.h"

qenSocialAchievementsGalaxy g_socialAchievementsGalaxy;

// Holds a plain pointer to the service. The service owns this listener through a unique_ptr, so
// the pointer stays valid for the listener's whole life.
class qenGalaxyAchChangeListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IAchievementChangeListener> {
 public:
  explicit qenGalaxyAchChangeListener(qenSocialAchievementsGalaxy* owner) : m_pOwner(owner) {}
  void OnAchievementUnlocked(const char* name) override { m_pOwner->OnUnlocked(name); }

 private:
  qenSocialAchievementsGalaxy* m_pOwner;
};

class qenGalaxyAchRetrieveListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IUserStatsAndAchievementsRetrieveListener> {
 public:
  explicit qenGalaxyAchRetrieveListener(qenSocialAchievementsGalaxy* owner) : m_pOwner(owner) {}
  void OnUserStatsAndAchievementsRetrieveSuccess(galaxy::api::GalaxyID) override {
    SocialLog("Successfully retrieved user stats and achievements\n");
    m_pOwner->OnRetrieved();
  }
  // Leaves m_bKnown as it was: if no retrieval has succeeded yet, unlocks and increments stay
  // refused.
  void OnUserStatsAndAchievementsRetrieveFailure(galaxy::api::GalaxyID, galaxy::api::StatsFailureReason reason) override {
    SocialLog("Warning: failed to retrieve stats and achievements; reason = %u\n", static_cast<unsigned>(reason));
  }

 private:
  qenSocialAchievementsGalaxy* m_pOwner;
};

// Needs no owner, because the outcome of a store changes neither the pending nor the unlocked set.
class qenGalaxyAchStoreListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IStatsAndAchievementsStoreListener> {
 public:
  void OnUserStatsAndAchievementsStoreSuccess() override {}
  void OnUserStatsAndAchievementsStoreFailure(galaxy::api::StatsFailureReason reason) override {
    SocialLog("GOG Galaxy stats and achievements store failed; reason = %u\n", static_cast<unsigned>(reason));
  }
};

// Constructor and destructor are defined here because the unique_ptr members need the complete
// listener types, which the header only declares.
qenSocialAchievementsGalaxy::qenSocialAchievementsGalaxy() = default;
qenSocialAchievementsGalaxy::~qenSocialAchievementsGalaxy() = default;

// Without a social manager, no cheat counts as used.
static bool CheatsUsed() { return qen::cSocialManager && (qen::cSocialManager->GetFlags() & SOCIAL_FLAG_CHEATS); }

// Gives null for a null or unlisted name. The result points into the map, so it holds until Reset
// clears the table.
const std::string* qenSocialAchievementsGalaxy::FindKey(const char* name) const {
  auto it = name ? m_achievements.find(name) : m_achievements.end();
  return it == m_achievements.end() ? nullptr : &it->second;
}

// A count of 0 leaves the service disabled, yet the listeners are still created. The result is
// false when creating one of them throws.
bool qenSocialAchievementsGalaxy::Init(const qenSocialAchievementDef* table, int count, int flag) {
  (void)flag;
  bool ok = false;
  GALAXY_GUARD("qenSocialAchievementsGalaxy::Init", {
    m_bEnabled = count != 0;
    for (int i = 0; table && i < count; i++) {
      // Entries without a name and repeated names are skipped. The name itself serves as the
      // platform key.
      if (table[i].name && !m_achievements.count(table[i].name)) {
        m_achievements[table[i].name] = table[i].name;
      }
    }
    ok = GALAXY_TRY({
      m_pRetrieveListener = std::make_unique<qenGalaxyAchRetrieveListener>(this);
      m_pStoreListener = std::make_unique<qenGalaxyAchStoreListener>();
      m_pUnlockedListener = std::make_unique<qenGalaxyAchChangeListener>(this);
    });
  });
  return ok;
}

// Destroys the listeners and forgets that the achievements arrived, so Unlock is refused until the
// next retrieval. The table, both sets and the enabled flag survive, so IsUnlocked still answers.
void qenSocialAchievementsGalaxy::Shutdown() {
  m_pUnlockedListener.reset();
  m_pStoreListener.reset();
  m_pRetrieveListener.reset();
  m_bKnown = false;
}

void qenSocialAchievementsGalaxy::Reset() {
  Shutdown();
  m_pending.clear();
  m_unlocked.clear();
  m_achievements.clear();
  m_statCache.clear();
  m_bEnabled = false;
}

// The cheat check applies to every caller, while the three switches choose the rest. Unlock and
// IncrementAchievementStat turn all of them on; SetProgress asks only for the enabled check.
bool qenSocialAchievementsGalaxy::Refused(bool checkPackages, bool checkEnabled, bool checkDone, const char* name) {
  if (checkPackages && g_bUserPackagesLoaded) {
    return true;
  }
  if (CheatsUsed()) {
    return true;
  }
  if (checkEnabled && !m_bEnabled) {
    return true;
  }
  // Whether it is done is known only once the platform delivered the user's achievements;
  // until then a request would only fail there (offline they never arrive).
  return checkDone && (!m_bKnown || IsUnlocked(name, 0));
}

// A pending achievement already counts as unlocked, before the platform confirms it.
bool qenSocialAchievementsGalaxy::IsUnlocked(const char* name, int localUser) {
  (void)localUser;
  if (!m_bEnabled || !name) {
    return false;
  }
  // A name outside the table is looked up as it stands, since OnUnlocked may have stored a key the
  // table lacks.
  const std::string* key = FindKey(name);
  const std::string text = key ? *key : std::string(name);
  return m_pending.count(text) != 0 || m_unlocked.count(text) != 0;
}

void qenSocialAchievementsGalaxy::RequestUnlock(const char* name) {
  const std::string* key = FindKey(name);
  if (!m_bEnabled || !key || m_unlocked.count(*key) || m_pending.count(*key)) {
    return;
  }
  // Marked before the SDK is asked, so a repeated request stops at the check above.
  m_pending.insert(*key);
  galaxy::api::IStats* stats = galaxy::api::Stats();
  if (!stats) {
    return;
  }
  GALAXY_TRY({
    bool unlocked = false;
    uint32_t time = 0;
    stats->GetAchievement(key->c_str(), unlocked, time);
    if (unlocked) {
      // The platform had it already, so only the local set needs the key.
      m_unlocked.insert(*key);
    } else {
      stats->SetAchievement(key->c_str());
    }
    stats->StoreStatsAndAchievements();
  });
}

// True means the request passed the checks, not that the platform granted it; the confirmation
// comes through OnUnlocked.
bool qenSocialAchievementsGalaxy::Unlock(const char* name, int localUser) {
  (void)localUser;
  bool result = false;
  GALAXY_GUARD("qenSocialAchievementsGalaxy::Unlock", {
    if (!Refused(true, true, true, name)) {
      RequestUnlock(name);
      result = true;
    }
  });
  return result;
}

// Below the target nothing is sent, yet the result is true: 5 of 10 makes no SDK call, 10 of 10
// requests the unlock. Progress may be reported on every step, as RequestUnlock drops repeats.
bool qenSocialAchievementsGalaxy::SetProgress(const char* name, int current, int target) {
  bool result = false;
  GALAXY_GUARD("qenSocialAchievementsGalaxy::SetProgress", {
    if (!Refused(false, true, false, name)) {
      if (current >= target) {
        RequestUnlock(name);
      }
      result = true;
    }
  });
  return result;
}

bool qenSocialAchievementsGalaxy::IncrementAchievementStat(const char* achievement, const char* stat, int target,
                                                           int increment, int localUser) {
  (void)localUser;
  bool result = false;
  GALAXY_GUARD("qenSocialAchievementsGalaxy::IncrementAchievementStat", {
    if (!Refused(true, true, true, achievement)) {
      result = IncrementStat(achievement, stat, target, increment);
    }
  });
  return result;
}

// Adds to the platform's own value and unlocks on reaching the target. With a stat of 8, an
// increment of 3 and a target of 10, the value becomes 11, the achievement is set and 11 is
// written, not cut to 10. A single store call then covers both changes.
bool qenSocialAchievementsGalaxy::IncrementStat(const char* achievement, const char* stat, int target, int increment) {
  const std::string* key = FindKey(achievement);
  galaxy::api::IStats* stats = galaxy::api::Stats();
  if (!m_bEnabled || !key || m_pending.count(*key) || m_unlocked.count(*key) || !stats) {
    return false;
  }
  bool ok = GALAXY_TRY({
    bool unlocked = false;
    uint32_t time = 0;
    stats->GetAchievement(key->c_str(), unlocked, time);
    if (unlocked) {
      // The stat is left alone once its achievement is unlocked.
      m_unlocked.insert(*key);
    } else {
      int value = increment + stats->GetStatInt(stat);
      if (value >= target) {
        stats->SetAchievement(key->c_str());
        // Marked only after SetAchievement returned, so a throw there leaves the achievement open
        // for the next increment.
        m_pending.insert(*key);
      }
      stats->SetStatInt(stat, value);
      qenPlatform::cApp->DPrintf("qenSocialAchievements::IncrementStat: Incrementing %s to %d\n", stat, value);
    }
    stats->StoreStatsAndAchievements();
  });
  return ok;
}

// Stats only ever rise here. With 10 cached, a relative 3 writes 13, while an absolute 7 writes
// nothing and still returns true.
bool qenSocialAchievementsGalaxy::SetStat(int localUser, const char* stat, int value, bool relative) {
  (void)localUser;
  bool result = false;
  GALAXY_GUARD("qenSocialAchievementsGalaxy::SetStat", {
    if (CheatsUsed() || !stat) {
      // Leaves only the guard's lambda; result stays false and is returned below.
      return;
    }
    galaxy::api::IStats* stats = galaxy::api::Stats();
    if (!stats) {
      return;
    }
    result = GALAXY_TRY({
      auto it = m_statCache.find(stat);
      if (it == m_statCache.end()) {
        // The platform is asked once per stat, and later calls compare with the cached value. If
        // GetStatInt throws, no entry is made and the next call asks again.
        it = m_statCache.emplace(stat, stats->GetStatInt(stat)).first;
      }
      int wanted = relative ? value + it->second : value;
      if (it->second < wanted) {
        it->second = wanted;
        stats->SetStatInt(stat, wanted);
        stats->StoreStatsAndAchievements();
      }
    });
  });
  return result;
}

bool qenSocialAchievementsGalaxy::Clear(const char* name) {
  GALAXY_GUARD("qenSocialAchievementsGalaxy::Clear", {
    const std::string* key = FindKey(name);
    if (m_bEnabled && key) {
      // The local marks go first, so the key can be requested again even when the SDK call throws.
      m_pending.erase(*key);
      m_unlocked.erase(*key);
      if (galaxy::api::IStats* stats = galaxy::api::Stats()) {
        GALAXY_TRY(stats->ClearAchievement(key->c_str()));
      }
    }
  });
  return true;
}

// A name missing from the table is its own title. When disabled, without stats or on an SDK error,
// the title stays as constructed.
qenStr qenSocialAchievementsGalaxy::GetTitle(const char* name) {
  qenStr title;
  GALAXY_GUARD("qenSocialAchievementsGalaxy::GetTitle", {
    galaxy::api::IStats* stats = galaxy::api::Stats();
    if (!m_bEnabled || !stats || !name) {
      return;
    }
    const std::string* key = FindKey(name);
    if (!key) {
      title = name;
      return;
    }
    GALAXY_TRY(title = stats->GetAchievementDisplayName(key->c_str()));
  });
  return title;
}

// Receives the platform key, so no table lookup is done. A repeated callback for the same key is
// neither logged nor stored twice.
void qenSocialAchievementsGalaxy::OnUnlocked(const char* key) {
  if (!key) {
    return;
  }
  m_pending.erase(key);
  if (!m_unlocked.count(key)) {
    SocialLog("Unlocked achievement: %s\n", key);
    m_unlocked.insert(key);
  }
}
