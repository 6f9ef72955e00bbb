// The save's player block: the eight player records, each with its automap's record
// between the record's body and tail and, for an active local player, its HUD's user
// objects after them, followed by the tables of the local user of the same number; and
// the older nested layout.

#include "game/flow/SavePlayers.h"

#include <cstdint>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/PlayerMgrSave.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/view/Automap.h"
#include "game/world/SaveStream.h"
#include "game/world/StatusList.h"

namespace {

constexpr uint32_t PLAYERS = 8;

struct group_t {
  int32_t localUser = -1;
  uint8_t clientID = 0;
  uint8_t assignedID = 0;
  bool active = false;
  int32_t count = 1;
};

bool Damaged(const char* what) {
  qenPlatform::cApp->Warning("qenSkarnPlayerMgrLocal::ReadArchive: damaged %s\n", what);
  qenSkarnLevel::Clear();
  return false;
}

// A group's values name local users and players of this machine's tables.
bool GroupValid(const group_t& g) {
  return g.localUser >= -1 && g.localUser < static_cast<int32_t>(PLAYERS) && g.clientID < PLAYERS &&
         g.assignedID < PLAYERS && g.count >= 1 && g.count <= static_cast<int32_t>(PLAYERS);
}

void ApplyGroup(const playerMgrTables_t& t, uint32_t n, const group_t& g) {
  if (g.localUser >= 0) {
    t.localPlayers[g.localUser] = &t.players[n];
  }
  t.clientPlayerID[n] = g.clientID;
  t.assignedPlayerID[n] = g.assignedID;
  t.localUserActive[n] = g.active;
  *t.numLocalPlayers = g.count;
}

// The record's automap; for a number outside the player ids (a damaged save) a stand-in
// reads and writes its record, so that the record keeps its layout.
template <typename Use>
auto WithAutomap(qenSkarnPlayer& player, Use use) {
  if (qenSkarnAutomapLocal* automap = PlayerAutomap(&player)) {
    return use(*automap);
  }
  qenSkarnAutomapLocal standIn(&player);
  return use(standIn);
}

}  // namespace

void WritePlayerRecord(qenSkarnPlayer& player, qenBufferStream& out) {
  player.WriteArchive(out);
  WithAutomap(player, [&out](const qenSkarnAutomapLocal& automap) { automap.WriteStream(out); });
  player.WriteArchiveTail(out);
  if (player.SavesHudWidgets()) {
    qenSkarnPlayerHud::WriteUserObjects(player, out);
  }
}

namespace {

// The local user's HUD entry points at the player, its widget set built anew, before the
// set's user objects are read.
void RebuildHud(qenSkarnPlayer& player) {
  qenSkarnPlayerHud::SetPlayer(PlayerMgr()->GetLocalNumForPlayer(&player), &player, true);
}

}  // namespace

bool ReadPlayerRecord(qenSkarnPlayer& player, qenBufferStream& stream) {
  if (!player.ReadArchive(stream)) {
    return false;
  }
  if (!WithAutomap(player, [&stream](qenSkarnAutomapLocal& automap) { return automap.ReadStream(stream); })) {
    return qenSkarnPlayer::SaveDamaged("ReadArchive", "automap");
  }
  if (!player.ReadArchiveTail(stream)) {
    return false;
  }
  if (player.SavesHudWidgets()) {
    RebuildHud(player);
    if (!qenSkarnPlayerHud::ReadUserObjects(player, stream)) {
      return qenSkarnPlayer::SaveDamaged("ReadArchive", "HUD widgets");
    }
  }
  return true;
}

bool ReadPlayerRecordLegacy(qenSkarnPlayer& player, qenArchive& archive) {
  if (!player.ReadArchiveLegacy(archive)) {
    return false;
  }
  if (!WithAutomap(player, [&archive](qenSkarnAutomapLocal& automap) { return automap.ReadArchive(archive); })) {
    return qenSkarnPlayer::SaveDamaged("ReadArchiveLegacy", "automap");
  }
  if (!player.ReadArchiveLegacyTail(archive)) {
    return false;
  }
  if (player.SavesHudWidgets()) {
    RebuildHud(player);
    if (!qenSkarnPlayerHud::ReadUserObjectsLegacy(player, archive)) {
      return qenSkarnPlayer::SaveDamaged("ReadArchiveLegacy", "HUD widgets");
    }
  }
  return true;
}

void WritePlayerBlock(qenArchive& archive) {
  const playerMgrTables_t t = PlayerMgr()->SaveTables();
  qenBufferStreamGrowable out;
  for (uint32_t n = 0; n < PLAYERS; n++) {
    WritePlayerRecord(t.players[n], out);
    int32_t localUser = -1;
    for (uint32_t j = 0; j < PLAYERS && localUser < 0; j++) {
      if (t.localPlayers[j] == &t.players[n]) {
        localUser = static_cast<int32_t>(j);
      }
    }
    out.WriteInt(localUser);
    out.WriteByte(t.clientPlayerID[n]);
    out.WriteByte(t.assignedPlayerID[n]);
    out.WriteBool(t.localUserActive[n]);
    out.WriteInt(*t.numLocalPlayers);
  }
  archive.AddBlock(out.GetBuffer(), static_cast<int32_t>(out.GetOffset()));
}

bool ReadPlayerBlock(qenArchive& archive) {
  const playerMgrTables_t t = PlayerMgr()->SaveTables();
  for (uint32_t j = 0; j < PLAYERS; j++) {
    t.localPlayers[j] = nullptr;
  }
  // The widget rows of each record were read under the tables as they stood then; they
  // must be those of the restored tables, or the stream was misread.
  bool widgetsRead[PLAYERS] = {};
  if (SaveVersionHook()() < SAVE_VERSION_FLAT_PLAYERS) {
    qenArchive block;
    if (archive.GetCurrentBlock() + 1 >= archive.GetBlockCount() || !archive.ReadArchive(block)) {
      return Damaged("player block");
    }
    for (uint32_t n = 0; n < PLAYERS; n++) {
      if (!ReadPlayerRecordLegacy(t.players[n], block)) {
        return Damaged("player record");
      }
      widgetsRead[n] = t.players[n].SavesHudWidgets();
      qenSkarnSaveBlockReader in(block);
      group_t g;
      g.localUser = in.I32();
      g.clientID = in.U8();
      g.assignedID = in.U8();
      g.active = in.I32() == 1;
      g.count = in.I32();
      if (!in.ok() || !GroupValid(g)) {
        return Damaged("local user tables");
      }
      ApplyGroup(t, n, g);
    }
  } else {
    int32_t size = 0;
    const uint8_t* data = archive.GetCurrentBlock() + 1 < archive.GetBlockCount() ? archive.ReadBlock(&size) : nullptr;
    if (data == nullptr) {
      return Damaged("player block");
    }
    qenBufferStreamDirect stream(const_cast<uint8_t*>(data), static_cast<uint64_t>(size));
    qenSkarnSaveReader in(stream);
    for (uint32_t n = 0; n < PLAYERS; n++) {
      if (!ReadPlayerRecord(t.players[n], stream)) {
        return Damaged("player record");
      }
      widgetsRead[n] = t.players[n].SavesHudWidgets();
      group_t g;
      g.localUser = in.I32();
      g.clientID = in.U8();
      g.assignedID = in.U8();
      g.active = in.U8() == 1;
      g.count = in.I32();
      if (!in.ok() || !GroupValid(g)) {
        return Damaged("local user tables");
      }
      ApplyGroup(t, n, g);
    }
    // Only the block's padding may follow.
    const uint64_t left = in.Left();
    bool padding = left < 8;
    for (uint64_t i = 0; padding && i < left; i++) {
      padding = in.U8() == 0;
    }
    if (!padding) {
      return Damaged("player block length");
    }
  }
  for (uint32_t n = 0; n < PLAYERS; n++) {
    if (t.players[n].SavesHudWidgets() != widgetsRead[n]) {
      return Damaged("player records (HUD widgets of other local users)");
    }
  }
  return true;
}
