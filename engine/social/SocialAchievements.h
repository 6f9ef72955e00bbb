#pragma once
// Achievements and integer statistics of the signed-in user. The game starts the service
// with its achievement table and asks for unlocks and stat increments from its rules.
//
// Threading: the game calls from the game thread; platform callbacks run on the main
// thread during the social manager's Update, between game frames.

#include <cstdint>

#include "engine/common/Str.h"

// One record of the game's achievement table: only the name is read here.
struct qenSocialAchievementDef {
  const char* name;
  uint8_t game[24];  // the game's own fields
};
static_assert(sizeof(qenSocialAchievementDef) == 32);

class qenSocialAchievements {
 public:
  virtual ~qenSocialAchievements() = default;
  virtual bool Init(const qenSocialAchievementDef* table, int count, int flag) {
    (void)table, (void)count, (void)flag;
    return false;
  }
  virtual void Shutdown() {}
  virtual bool Unlock(const char* name, int localUser) {
    (void)name, (void)localUser;
    return false;
  }
  virtual bool Clear(const char* name) {
    (void)name;
    return false;
  }
  virtual bool IncrementAchievementStat(const char* achievement, const char* stat, int target, int increment,
                                        int localUser) {
    (void)achievement, (void)stat, (void)target, (void)increment, (void)localUser;
    return false;
  }
  virtual bool SetProgress(const char* name, int current, int target) {
    (void)name, (void)current, (void)target;
    return false;
  }
  virtual bool IsUnlocked(const char* name, int localUser) {
    (void)name, (void)localUser;
    return false;
  }
  // The display title; empty when unknown.
  virtual qenStr GetTitle(const char* name) {
    (void)name;
    return qenStr();
  }
  virtual bool SetStat(int localUser, const char* stat, int value, bool relative) {
    (void)localUser, (void)stat, (void)value, (void)relative;
    return false;
  }
  virtual bool IsEnabled() const { return false; }
};
