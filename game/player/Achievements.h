#pragma once
// The game's achievement rules: an actor's death and a level's end unlock platform
// achievements and raise one statistic. The rules keep two fields about the current level
// (an innocent died; deaths counted toward the speed-run kill achievement), cleared at
// every level change and carried by saves. Unlocks and the statistic are requests to the
// social layer, which drops them once cheats were used, while user packages are mounted,
// or when the achievement is already unlocked; the rules keep no retry state.
//
// Levels are recognised by the loaded map's CRC; maps other than the classic ones never
// match and unlock nothing here.
//
// Threading: game thread only.

#include <cstdint>

class qenArchive;
class qenSkarnObject;

class qenSkarnAchievementState {
 public:
  static constexpr int32_t SPEEDRUN_KILL_TICS = 10800;
  static constexpr int32_t SPEEDRUN_EXIT_TICS = 2400;
  static constexpr int32_t CULTIST_TARGET = 100;

  // Called once for every actor death (killer null when there is none).
  void OnKill(qenSkarnObject* victim, qenSkarnObject* killer);
  // Called once per level end, before the intermission becomes the pending state.
  void OnLevelExit(bool secretExit);

  // Save block: a nested archive of two int32 blocks (innocent killed as 1 or 0, the
  // speed-run kills). ReadArchive reports a damaged block and returns false, leaving the
  // fields as they were.
  void WriteArchive(qenArchive& archive) const;
  bool ReadArchive(qenArchive& archive);

  void Clear() { *this = qenSkarnAchievementState(); }

  bool m_bInnocentKilled = false;
  int32_t m_nSpeedrunKills = 0;
};

// The single-player test of the rules and the cheats: no demo playing back, no network
// session (a host counts as one) and at most one connected player.
bool IsSinglePlayerSession();

// Requests to the social layer for a local user; nothing when no service runs.
void UnlockAchievement(const char* name, int localUser);
void IncrementAchievementStat(const char* achievement, const char* stat, int target, int amount, int localUser);

namespace qenSkarnGame {
// The game's achievement state: the game instance makes it at start-up; null before.
extern qenSkarnAchievementState* g_pAchievementState;
}  // namespace qenSkarnGame
