#pragma once
// Achievements and statistics on the platform. Each achievement is sent once: the service
// remembers what it asked for (pending) and what the platform confirmed (unlocked).
// Unlocks and stat changes are refused while a cheat has been used (the manager's
// SOCIAL_FLAG_CHEATS) and, for unlocks and increments, while user packages are mounted
// or before the platform delivered the user's achievements.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/social/SocialAchievements.h"

class qenGalaxyAchChangeListener;
class qenGalaxyAchRetrieveListener;
class qenGalaxyAchStoreListener;

class qenSocialAchievementsGalaxy : public qenSocialAchievements {
 public:
  qenSocialAchievementsGalaxy();
  ~qenSocialAchievementsGalaxy() override;

  bool Init(const qenSocialAchievementDef* table, int count, int flag) override;
  void Shutdown() override;
  bool Unlock(const char* name, int localUser) override;
  bool Clear(const char* name) override;
  bool IncrementAchievementStat(const char* achievement, const char* stat, int target, int increment,
                                int localUser) override;
  bool SetProgress(const char* name, int current, int target) override;
  bool IsUnlocked(const char* name, int localUser) override;
  qenStr GetTitle(const char* name) override;
  bool SetStat(int localUser, const char* stat, int value, bool relative) override;
  bool IsEnabled() const override { return m_bEnabled; }

  // Listener entries: the platform confirmed an unlock; it delivered the user's achievements.
  void OnUnlocked(const char* key);
  void OnRetrieved() { m_bKnown = true; }
  // Tests: back to the state before Init.
  void Reset();

 private:
  bool Refused(bool checkPackages, bool checkEnabled, bool checkDone, const char* name);
  void RequestUnlock(const char* name);
  bool IncrementStat(const char* achievement, const char* stat, int target, int increment);
  const std::string* FindKey(const char* name) const;

  std::unique_ptr<qenGalaxyAchChangeListener> m_pUnlockedListener;
  std::unique_ptr<qenGalaxyAchRetrieveListener> m_pRetrieveListener;
  std::unique_ptr<qenGalaxyAchStoreListener> m_pStoreListener;
  std::set<std::string> m_pending;
  std::set<std::string> m_unlocked;
  std::map<std::string, std::string> m_achievements;  // name -> platform key
  bool m_bEnabled = false;
  bool m_bKnown = false;  // the user's achievements arrived
  std::map<std::string, int> m_statCache;
};

extern qenSocialAchievementsGalaxy g_socialAchievementsGalaxy;
