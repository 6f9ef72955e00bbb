/*
 * Fills one level's description from the INI, keeps its running tallies, and moves the whole to
 * and from a save. Both ways of filling it start with Clear, so nothing of the last level
 * survives, and then share the message reader. Saving writes a nested archive with one entry per
 * value and no field names, so writer and reader must list the fields in the same order. Loading
 * fills a temporary and copies it over the caller's info only when every entry could be read.
 */
#include "game/level/LevelInfo.h"

#include <cstdint>
#include <cstring>

#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/INI.h"

namespace {

// One entry of the block: a one-chunk chunk list of its bytes.
void AddEntry(qenArchive& archive, const void* bytes, int32_t size) {
  qenChunkList list;
  list.AddChunk(bytes, size);
  archive.AddBlock(list.GetData(), list.GetDataSize());
}
void AddText(qenArchive& archive, const qenStr& text) {
  // The size counts the terminating zero, which Text() demands on reading: "ab" goes out as three
  // bytes, an empty string as one.
  AddEntry(archive, text.c_str(), static_cast<int32_t>(text.Length() + 1));
}
void AddInt(qenArchive& archive, int32_t value) {
  // Low byte first whatever the machine: 258 is stored as 2, 1, 0, 0.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  AddEntry(archive, bytes, 4);
}

// Sequential reader of the entries; any damage sticks.
struct entryReader_t {
  const qenArchive& archive;
  int32_t next = 0;
  bool damaged = false;

  const uint8_t* Entry(int32_t& size) {
    int32_t blockSize = 0;
    // Once damaged, nothing more is fetched and next stays put, so a caller can read on through
    // all its fields and test the flag once at the end.
    const uint8_t* data = damaged ? nullptr : archive.GetBlockData(next++, &blockSize);
    if (data == nullptr) {
      damaged = true;
      return nullptr;
    }
    qenChunkList list(data, static_cast<uint64_t>(blockSize));
    if (list.GetChunkCount() != 1) {
      damaged = true;
      return nullptr;
    }
    size = list.GetChunkSize();
    return data + qenChunkList::HEADER_SIZE;
  }
  qenStr Text() {
    int32_t size = 0;
    const uint8_t* data = Entry(size);
    // At least the zero must be there and it must come last, or building the string from the bare
    // pointer could run past the entry.
    if (data == nullptr || size < 1 || data[size - 1] != 0) {
      damaged = true;
      return qenStr();
    }
    return qenStr(reinterpret_cast<const char*>(data));
  }
  int32_t Int() {
    int32_t size = 0;
    const uint8_t* data = Entry(size);
    if (data == nullptr || size != 4) {
      damaged = true;
      return 0;
    }
    // The top byte is made unsigned before the shift, because 128 or more shifted by 24 does not
    // fit a signed int.
    return static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
  }
};

}  // namespace

qenSkarnLevelInfo* qenSkarnGame::g_pLevelInfo = nullptr;

void qenSkarnLevelInfo::Clear() { *this = qenSkarnLevelInfo(); }

void qenSkarnLevelInfo::ReadMessages(qenSkarnINI* ini, const char* section) {
  for (int i = 0; i < MAX_MESSAGES; i++) {
    if (ini->FindSection(section) && ini->FindKey(qenStr::Format("Message%i", i + 1))) {
      m_messages[i] = ini->GetValue();
    }
  }
}

void qenSkarnLevelInfo::FromEpisodeMap(qenSkarnINI* ini, int episode, int map) {
  Clear();
  const qenStr section(qenStr::Format("Episode%i", episode + 1));
  if (ini == nullptr || !ini->IsOpen() || !ini->FindSection(section.c_str()) ||
      !ini->FindKey(qenStr::Format("Map%i", map + 1))) {
    return;
  }
  m_mapFile = ini->GetValue();
  // Stored 1-based: episode 0 and map 2 are looked up as "Map3" of "Episode1" and kept as 1 and 3.
  m_episode = episode + 1;
  m_map = map + 1;
  m_title = ini->GetString(m_mapFile.c_str(), "Title", "No Title");
  ReadMessages(ini, m_mapFile.c_str());
  m_bValid = true;
  m_endingA = ini->GetInt(m_mapFile.c_str(), "EndingA", 0);
  m_endingB = ini->GetInt(m_mapFile.c_str(), "EndingB", 0);
  // An ending number goes into the key as it stands, unlike map: an EndingA of 3 names "Map3". The
  // value -1 skips the lookup and leaves the file name empty.
  if (m_endingA != -1) {
    m_endingAFile = ini->GetString(section.c_str(), qenStr::Format("Map%i", m_endingA), "");
  }
  if (m_endingB != -1) {
    m_endingBFile = ini->GetString(section.c_str(), qenStr::Format("Map%i", m_endingB), "");
  }
}

void qenSkarnLevelInfo::FromMapName(qenSkarnINI* ini, const char* name) {
  Clear();
  m_mapFile = name;
  // A map without a section of its own is still valid; it takes its file name as the title and has
  // no messages.
  if (ini != nullptr && ini->IsOpen() && ini->FindSection(name)) {
    m_bValid = true;
    ReadMessages(ini, name);
    m_title = ini->GetString(name, "Title", "No Title");
  } else {
    m_title = name;
    m_bValid = true;
  }
}

void qenSkarnLevelInfo::FoundSecret(bool super) {
  // A super secret counts in its own tally and not in m_secrets. Both kinds show a message, but
  // only in single player.
  if (super) {
    m_superSecrets++;
    LevelInfoSeams().unlockAchievement("ACH_SUPER_SECRET");
  } else {
    m_secrets++;
  }
  if (qenSkarnGame::g_eGameMode != GAMEMODE_SINGLEPLAYER) {
    return;
  }
  LevelInfoSeams().showPlayerMessage(Random() > 16384 ? "A secret is revealed." : "You found a secret.");
}

bool qenSkarnLevelInfo::AddAIKill(bool counted, int32_t sprite) {
  if (counted) {
    qenSkarnDeveloperMessages::Warning("qenSkarnLevelInfo::AddAIKill: Tried to add kill towards sprite %i again\n",
                                       sprite);
    return false;
  }
  // A host's frame may have brought the largest tally: the count stays there.
  if (m_dwKills < INT32_MAX) {
    m_dwKills++;
  }
  return true;
}

void qenSkarnLevelInfo::AddTotalKill() {
  if (m_dwTotalKills < INT32_MAX) {
    m_dwTotalKills++;
  }
}

void qenSkarnLevelInfo::CheckUpdateAIKill(int32_t sprite) {
  if (m_dwKills == 0) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnLevelInfo::CheckUpdateAIKill: Tried to decrement m_dwKills while at 0 (spritenum: %i)\n", sprite);
  } else {
    m_dwKills--;
  }
}

void qenSkarnLevelInfo::RemoveTotalKillsIfAlive(int32_t sprite) {
  if (m_dwTotalKills == 0) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnLevelInfo::RemoveTotalKillsIfAlive: Tried to decrement m_dwTotalKills while at 0 (spritenum: %i)\n",
        sprite);
    return;
  }
  m_dwTotalKills--;
}

void qenSkarnLevelInfo::WriteArchive(qenArchive& archive, const qenSkarnLevelInfo& info) {
  qenArchive block;
  // The entries are 4 texts, 9 integers, 128 messages and 3 integers, which makes the 144 that the
  // reader insists on.
  for (const qenStr* text : {&info.m_mapFile, &info.m_title, &info.m_endingAFile, &info.m_endingBFile}) {
    AddText(block, *text);
  }
  for (int32_t value : {info.m_endingA, info.m_endingB, info.m_secrets, info.m_totalSecrets, info.m_superSecrets,
                        info.m_dwKills, info.m_dwTotalKills, static_cast<int32_t>(info.m_bFlag),
                        static_cast<int32_t>(info.m_bValid)}) {
    AddInt(block, value);
  }
  for (const qenStr& message : info.m_messages) {
    AddText(block, message);
  }
  // The last entry once held nothing; it carries the ending taken.
  for (int32_t value : {info.m_episode, info.m_map, info.m_exit}) {
    AddInt(block, value);
  }
  archive.AddArchive(block);
}

bool qenSkarnLevelInfo::ReadArchive(qenArchive& archive, qenSkarnLevelInfo& info) {
  qenArchive block;
  qenSkarnLevelInfo read;
  // The order matters: first that a block follows the current one, then the read, and last the
  // entry count, which needs the block filled.
  bool ok = archive.GetCurrentBlock() + 1 < archive.GetBlockCount() && archive.ReadArchive(block) &&
            block.GetBlockCount() == ARCHIVE_ENTRIES;
  if (ok) {
    entryReader_t reader{block};
    for (qenStr* text : {&read.m_mapFile, &read.m_title, &read.m_endingAFile, &read.m_endingBFile}) {
      *text = reader.Text();
    }
    for (int32_t* value : {&read.m_endingA, &read.m_endingB, &read.m_secrets, &read.m_totalSecrets,
                           &read.m_superSecrets, &read.m_dwKills, &read.m_dwTotalKills}) {
      *value = reader.Int();
    }
    // Only 1 reads as true; another number gives false and does not count as damage.
    read.m_bFlag = reader.Int() == 1;
    read.m_bValid = reader.Int() == 1;
    for (qenStr& message : read.m_messages) {
      message = reader.Text();
    }
    for (int32_t* value : {&read.m_episode, &read.m_map, &read.m_exit}) {
      *value = reader.Int();
    }
    ok = !reader.damaged;
  }
  if (!ok) {
    qenPlatform::cApp->Warning("qenSkarnLevelInfo::ReadArchive: damaged level info\n");
    info.Clear();
    return false;
  }
  info = read;
  return true;
}
