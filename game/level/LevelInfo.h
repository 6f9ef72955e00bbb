#pragma once
// The level being played: which map file it comes from, its title and 128 messages from
// the episode INI, the levels its two endings lead to, and the tallies of kills and
// secrets while it runs. Saved and restored with the game as one archive block of 144
// entries.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Str.h"

class qenArchive;
class qenSkarnINI;

// Calls into the players and the achievements above the level, compiled with their
// owners' calls at the game's composition root (game/LevelBindings.cpp).
struct qenSkarnLevelInfoSeams_t {
  void (*showPlayerMessage)(const char* text);         // to the first local player
  void (*unlockAchievement)(const char* name);  // for local user 0 (the world's too)
};
qenSkarnLevelInfoSeams_t& LevelInfoSeams();
const qenSkarnLevelInfoSeams_t& DefaultLevelInfoSeams();

class qenSkarnLevelInfo {
 public:
  static constexpr int MAX_MESSAGES = 128;
  static constexpr int ARCHIVE_ENTRIES = 144;
  static constexpr int32_t STAT_DUDE = 6;

  // Empty, not valid.
  void Clear();
  // From "Map%i" (map + 1) of "Episode%i" (episode + 1), both 0-based, and the map's own
  // section; without them the info stays empty and not valid.
  void FromEpisodeMap(qenSkarnINI* ini, int episode, int map);
  // For a map played by its file name.
  void FromMapName(qenSkarnINI* ini, const char* name);

  void FoundSecret(bool super);
  // The kill tallies of actors, kept by the world from its objects (game/world/KillTally.h
  // picks the objects that count and keeps their marks); sprite names the actor in a
  // warning. AddAIKill adds a kill unless the actor's was counted already (warned), true
  // when it added; CheckUpdateAIKill takes a kill back, RemoveTotalKillsIfAlive takes a
  // live actor off the total, each warning instead of going below 0; AddTotalKill puts a
  // new actor on the total. A count never goes past the largest int32_t.
  bool AddAIKill(bool counted, int32_t sprite);
  void AddTotalKill();
  void CheckUpdateAIKill(int32_t sprite);
  void RemoveTotalKillsIfAlive(int32_t sprite);

  // One block of 144 entries. ReadArchive takes the next block; a damaged one is reported,
  // leaves the info empty and not valid and gives false.
  static void WriteArchive(qenArchive& archive, const qenSkarnLevelInfo& info);
  static bool ReadArchive(qenArchive& archive, qenSkarnLevelInfo& info);

  qenStr m_mapFile;
  qenStr m_title;
  qenStr m_endingAFile;
  qenStr m_endingBFile;
  int32_t m_endingA = 0;
  int32_t m_endingB = 0;
  int32_t m_secrets = 0;
  int32_t m_totalSecrets = 0;
  int32_t m_superSecrets = 0;
  int32_t m_dwKills = 0;
  int32_t m_dwTotalKills = 0;
  bool m_bFlag = false;  // saved and restored; set elsewhere
  bool m_bValid = false;
  qenStr m_messages[MAX_MESSAGES];
  int32_t m_episode = 0;  // 1-based; 0 when built from a file name
  int32_t m_map = 0;
  int32_t m_exit = 0;     // the ending taken, set by the trigger system

 private:
  void ReadMessages(qenSkarnINI* ini, const char* section);
};

namespace qenSkarnGame {
// The level being played or loaded next (null before the first level change).
extern qenSkarnLevelInfo* g_pLevelInfo;
}  // namespace qenSkarnGame
