// The trigger state across a level's life: the starting state that the extra records
// describe (InitLevel), its release at the level's end (ClearLevel) and its save block.
//
// The save block is an archive of four blocks, every integer a block of its own:
//   0 receivers: per entry an archive of kind, number, channel;
//   1 the bucket start table, one integer per entry;
//   2 the busy list: per entry an archive of sector, speed, busy, motion function number;
//   3 the event queue: an archive holding one archive with, per record, an archive of
//     delay, an archive of (index, command, type, callback), free as 1 or 0, and id.

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/Callbacks.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/level/Level.h"
#include "game/world/Busy.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "game/world/TriggerRecords.h"

using namespace qenTriggerRecords;

namespace {

constexpr int32_t BUSY_ON = 65536;
constexpr uint32_t SAVE_GRANULARITY = 64;
constexpr uint16_t XTOF_PUSH_BIT = 1;
constexpr uint16_t XTOF_VECTOR_BIT = 2;
constexpr uint16_t XSECTOR_WALL_TRIGGER = 0x20;

// Level-start channels.
constexpr int32_t CHANNEL_LEVEL_START = 7;
constexpr int32_t CHANNEL_START_DEATHMATCH = 8;
constexpr int32_t CHANNEL_START_COOPERATIVE = 9;
constexpr int32_t CHANNEL_START_TEAM = 10;

void InitWalls() {
  for (wall_s& wall : qenSkarnLevel::g_nWalls) {
    // These are the points as the map has them. InitTranslatingSector overwrites them for sliding
    // and turning sectors, so this pass has to run before InitSectors.
    wall.baseX = wall.x;
    wall.baseY = wall.y;
    const xsector_s* nextX = XSectorOf(SectorAt(wall.nextsector));
    xwall_s* x = XWallOf(&wall);
    // Any one of three things makes the wall stop hitscans: the flag on the sector behind it, the
    // glass type, or either of the two low trigger bits of its own extra record.
    if ((nextX && (nextX->triggerFlags & XSECTOR_WALL_TRIGGER)) || wall.type == WALL_GLASS ||
        (x && (x->triggerFlags & 3))) {
      wall.cstat |= WF_HITSCAN;
    }
    if (x && x->bState) {
      x->busy = BUSY_ON;
    }
  }
}

// The sprite's base position from its object (map units, truncated).
void TakeSpriteBase(sprite_s& sprite) {
  const qenSkarnObject* object = sprite.object;
  // The link must hold both ways; a sprite whose object belongs to another record keeps the base
  // it had.
  if (object == nullptr || object->m_pSpriteOwner != &sprite) {
    return;
  }
  // An origin of (10.3, 4, 2) becomes (82, -32, -256): 82.4 is cut toward zero, and y and z change
  // sign.
  sprite.baseX = static_cast<int32_t>(object->GetOrigin().x * 8.0f);
  sprite.baseY = static_cast<int32_t>(object->GetOrigin().y * -8.0f);
  sprite.baseZ = static_cast<int32_t>(object->GetOrigin().z * -128.0f);
}

void InitSprites() {
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite == nullptr || sprite->statnum == STAT_FREE) {
      continue;
    }
    // Taken for every live sprite, with or without an extra record, since sectors can carry plain
    // sprites along.
    TakeSpriteBase(*sprite);
    if (const xsprite_s* x = XSpriteOf(sprite)) {
      if (x->triggerFlags & XTOF_PUSH_BIT) {
        sprite->cstat |= SPRF_MAPALWAYS;
      }
      if (x->triggerFlags & XTOF_VECTOR_BIT) {
        sprite->cstat |= SPRF_HITSCAN;
      }
    }
  }
}

// Ties a path sector to its starting marker, the first unposted path marker whose data1 equals the
// sector's. Without one the sector is left unchanged and gets no command, even if it starts on.
void InitPathSector(int32_t index, xsector_s& x) {
  const sprite_s* first = nullptr;
  ForStatusSprites(TRIGGER_STAT_PATHMARKERS, [&](int i) {
    const sprite_s* sprite = SpriteAt(i);
    const xsprite_s* xs = XSpriteOf(sprite);
    // The walk visits the whole list, so the null test on first is what keeps the earliest match.
    if (first == nullptr && sprite->type == SPRITE_PATH_MARKER && xs != nullptr && xs->data1 == x.data1 &&
        !(sprite->object != nullptr && sprite->object->IsPost())) {
      first = sprite;
    }
  });
  if (first == nullptr) {
    return;
  }
  x.marker1 = static_cast<int16_t>(first->index);
  x.data4 = static_cast<uint16_t>(first->index);
  // A path sector that starts on is set going by a posted command, not operated directly inside
  // the setup loop.
  if (x.bState) {
    Trigger().PostCommand(index, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 0);
  }
}

// A sliding or turning sector: the map shows it at progress 65536, so it is first taken
// back to the off pose, whose points become the bases of all later motion, and then
// placed at its current progress.
void InitTranslatingSector(int32_t index, sector_s& sector, xsector_s& x) {
  const bool slide = sector.type == SECTOR_SLIDE_MARKED || sector.type == SECTOR_SLIDE;
  const bool allWalls = sector.type == SECTOR_SLIDE || sector.type == SECTOR_ROTATE;
  const sprite_s* m1 = MarkerSprite("qenSkarnTrigger::InitLevel", index, x.marker1, false);
  // Turning sectors need one marker, which then serves as both; sliding ones need two. Either way
  // m2 is null when a required marker is missing, so the single test below covers both kinds.
  const sprite_s* m2 = m1 && slide ? MarkerSprite("qenSkarnTrigger::InitLevel", index, x.marker2, false) : m1;
  if (m2 == nullptr) {
    return;
  }
  // A slide turns from the first marker's angle to the second's; a rotation turns from 0 to its
  // only marker's angle.
  const int32_t startAngle = slide ? m1->ang : 0;
  // Moves progress from 0 to -65536, which undoes one full motion and leaves the off pose.
  TranslateSector(index, 0, -BUSY_ON, m1->x, m1->y, m1->x, m1->y, startAngle, m2->x, m2->y, m2->ang, allWalls);
  // The bases must be taken between the two moves: earlier they would hold the on pose, later the
  // current one.
  for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
    if (wall_s* wall = WallAt(w)) {
      wall->baseX = wall->x;
      wall->baseY = wall->y;
    }
  }
  ForSectorSprites(index, [](int i) { TakeSpriteBase(*SpriteAt(i)); });
  // A sector that starts on has busy 65536 and returns to the pose drawn in the map; one with busy
  // 0 stays in the off pose.
  TranslateSector(index, 0, x.busy, m1->x, m1->y, m1->x, m1->y, startAngle, m2->x, m2->y, m2->ang, allWalls);
  SectorZMotion(index, x.busy);
}

void InitSectors() {
  for (sector_s& sector : qenSkarnLevel::g_nSectors) {
    // Resting heights are recorded before the motion calls below can change the current ones, and
    // for sectors without an extra record too.
    sector.ceiling.baseZ = sector.ceiling.z;
    sector.floor.baseZ = sector.floor.z;
    xsector_s* x = XSectorOf(&sector);
    if (x == nullptr) {
      continue;
    }
    const int32_t index = static_cast<int32_t>(sector.index);
    // Has to come before the switch, whose cases place the sector according to busy.
    if (x->bState) {
      x->busy = BUSY_ON;
    }
    switch (sector.type) {
      case SECTOR_VERTICAL_DOOR:
      case SECTOR_SPRITE_LIFT:
        SectorZMotion(index, x->busy);
        break;
      case SECTOR_PATH:
        InitPathSector(index, *x);
        break;
      case SECTOR_SLIDE_MARKED:
      case SECTOR_SLIDE:
      case SECTOR_ROTATE_MARKED:
      case SECTOR_ROTATE:
        InitTranslatingSector(index, sector, *x);
        break;
      case SECTOR_COUNTER:
        // A counting sector is made one-shot and gets its first poll through the event queue.
        x->b1Shot = true;
        Trigger().PostCommand(index, EV_CMD_COUNT_POLL, EV_PRIORITY_TYPE_SECTOR, 0);
        break;
      default:
        break;
    }
  }
}

// ---- the save block ----

void AddInt(qenArchive& archive, int32_t value) {
  // Written low byte first by shifting, so the saved bytes do not depend on the machine: 258 is
  // stored as 2, 1, 0, 0. Going through unsigned keeps negative values intact for ReadInt.
  const uint32_t u = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                            static_cast<uint8_t>(u >> 24)};
  archive.AddBlock(bytes, 4);
}

// Fails on a missing block or one shorter than four bytes and then leaves value alone; bytes
// beyond the fourth are ignored.
bool ReadInt(qenArchive& archive, int32_t& value) {
  int32_t size = 0;
  const uint8_t* data = archive.ReadBlock(&size);
  if (data == nullptr || size < 4) {
    return false;
  }
  value = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                               static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
  return true;
}

// A nested archive of n integer blocks.
bool ReadInts(qenArchive& archive, int32_t* values, int32_t n) {
  qenArchive inner;
  // Extra blocks are tolerated, missing ones are not. A failure part way leaves the earlier values
  // written, so callers must discard them all.
  if (!archive.ReadArchive(inner) || inner.GetBlockCount() < n) {
    return false;
  }
  for (int32_t i = 0; i < n; i++) {
    if (!ReadInt(inner, values[i])) {
      return false;
    }
  }
  return true;
}

// Tells whether a saved target exists in the loaded level. Types other than wall, sprite and
// sector are refused, which rejects the whole save block.
bool IndexOfType(int32_t type, int32_t index) {
  switch (type) {
    case EV_PRIORITY_TYPE_WALL:
      return WallAt(index) != nullptr;
    case EV_PRIORITY_TYPE_SPRITE:
      return SpriteAt(index) != nullptr;
    case EV_PRIORITY_TYPE_SECTOR:
      return SectorAt(index) != nullptr;
    default:
      return false;
  }
}

// Holds a save block while it is being checked. The live lists are filled from it only after every
// part has passed, so a damaged block is never half applied.
struct savedTrigger_t {
  std::vector<rxBucket_s> receivers;
  std::vector<int32_t> bucketStart;
  std::vector<busy_s> busy;
  std::vector<qenSkarnEvent> events;
};

// Reads blocks 0 and 1. Here and in the next two readers, what is set ahead of each step, so on
// failure it names the part for the warning. Blocks are consumed in sequence, so the readers must
// run in the order the writer used.
bool ReadReceivers(qenArchive& block, savedTrigger_t& saved, const char*& what) {
  what = "receivers";
  qenArchive list;
  if (!block.ReadArchive(list)) {
    return false;
  }
  what = "receiver";
  saved.receivers.resize(static_cast<size_t>(list.GetBlockCount()));
  for (rxBucket_s& r : saved.receivers) {
    int32_t v[3];
    if (!ReadInts(list, v, 3) || !IndexOfType(v[0], v[1])) {
      return false;
    }
    r = {v[0], v[1], v[2]};
  }
  what = "bucket table";
  qenArchive table;
  if (!block.ReadArchive(table)) {
    return false;
  }
  saved.bucketStart.resize(static_cast<size_t>(table.GetBlockCount()));
  // With three receivers the table 0, 0, 2, 3 passes, while 0, 2, 1 fails for descending and 0, 4
  // for passing the end. An empty table is accepted, and ordinary channels then deliver nothing.
  int32_t previous = 0;
  for (int32_t& start : saved.bucketStart) {
    // Runs ascend and end within the receiver list: sends walk [start[c], start[c + 1]).
    if (!ReadInt(table, start) || start < previous || static_cast<size_t>(start) > saved.receivers.size()) {
      return false;
    }
    previous = start;
  }
  return true;
}

bool ReadBusy(qenArchive& block, savedTrigger_t& saved, const char*& what) {
  what = "busy list";
  qenArchive list;
  if (!block.ReadArchive(list)) {
    return false;
  }
  what = "busy entry";
  saved.busy.resize(static_cast<size_t>(list.GetBlockCount()));
  for (busy_s& entry : saved.busy) {
    int32_t v[4];
    if (!ReadInts(list, v, 4)) {
      return false;
    }
    // The motion is saved as a number because a function address would mean nothing in another
    // run.
    entry = {v[0], v[1], v[2], BusyFunctionFromNumber(v[3])};
    if (entry.function == nullptr) {
      what = "busy function";
      return false;
    }
    if (SectorAt(entry.sector) == nullptr) {
      what = "busy sector";
      return false;
    }
    // Both ends are valid progress values: 0 is fully off and 65536 fully on.
    if (entry.busy < 0 || entry.busy > BUSY_ON) {
      return false;
    }
  }
  return true;
}

bool ReadEvents(qenArchive& block, savedTrigger_t& saved, const char*& what) {
  what = "event queue";
  qenArchive queue, list;
  if (!block.ReadArchive(queue) || !queue.ReadArchive(list)) {
    return false;
  }
  what = "event";
  saved.events.resize(static_cast<size_t>(list.GetBlockCount()));
  for (qenSkarnEvent& event : saved.events) {
    qenArchive record;
    int32_t message[4], free = 0;
    // The tests run left to right and each read consumes a block, so their order is the file
    // format: delay, message, free mark, id. It must match WriteArchive.
    if (!list.ReadArchive(record) || record.GetBlockCount() < 4 || !ReadInt(record, event.delay) ||
        !ReadInts(record, message, 4) || !ReadInt(record, free) || !ReadInt(record, event.id) ||
        (free != 0 && free != 1)) {
      return false;
    }
    event.index = message[0];
    event.command = message[1];
    event.type = message[2];
    event.callbackID = message[3];
    event.bFree = free == 1;
    // Free records stay in the list at their position, but their target is not checked.
    if (event.bFree) {
      continue;
    }
    // A pending record is delivered: its target and callback must exist.
    if (event.command == EV_CMD_USER_CALLBACK) {
      // Callback numbers are of two kinds: negative ones down to EV_CALLBACK_TEAM_FLAG are built
      // in, the rest index nCallbacks. With ten entries there, 9 passes and 10 is damaged.
      const bool builtIn = event.callbackID < 0 && event.callbackID >= EV_CALLBACK_TEAM_FLAG;
      if (!builtIn && (event.callbackID < 0 || static_cast<uint32_t>(event.callbackID) >= nCallbacks.Length())) {
        what = "event callback";
        return false;
      }
      // A callback event must name an existing sprite, whatever its type field says.
      if (SpriteAt(event.index) == nullptr) {
        what = "event index";
        return false;
      }
    } else if (!IndexOfType(event.type, event.index)) {
      what = "event target";
      return false;
    }
  }
  return true;
}

// Replaces an array's contents with the checked values. The granularity is raised or lowered to
// the save's own only while the array is sized, and the array's former setting is put back for
// later growth.
template <typename T>
void Rebuild(qenArray<T>& array, const std::vector<T>& values) {
  const uint32_t granularity = array.Granularity();
  array.Clear();
  array.SetGranularity(SAVE_GRANULARITY);
  array.SetLength(static_cast<uint32_t>(values.size()));
  for (uint32_t i = 0; i < array.Length(); i++) {
    array[i] = values[i];
  }
  array.SetGranularity(granularity);
}

}  // namespace

// Objects are posed before anything is sent, because the start channels can set handlers moving
// sectors whose bases must exist by then. Sprites come before sectors, since moving sectors take
// the bases of their sprites again in the off pose.
void qenSkarnTrigger::InitLevel() {
  InitWalls();
  InitSprites();
  InitSectors();
  SendEvent(0, EV_PRIORITY_TYPE_SPRITE, CHANNEL_LEVEL_START, EV_CMD_ON);
  switch (qenSkarnGame::g_eGameMode) {
    case GAMEMODE_COOPERATIVE:
      SendEvent(0, EV_PRIORITY_TYPE_SPRITE, CHANNEL_START_COOPERATIVE, EV_CMD_ON);
      break;
    case GAMEMODE_SKARNBATH:
      SendEvent(0, EV_PRIORITY_TYPE_SPRITE, CHANNEL_START_DEATHMATCH, EV_CMD_ON);
      break;
    case GAMEMODE_TEAM:
      // Team games fire the deathmatch channel as well as their own; a mode not listed here gets
      // just the general level-start channel.
      SendEvent(0, EV_PRIORITY_TYPE_SPRITE, CHANNEL_START_DEATHMATCH, EV_CMD_ON);
      SendEvent(0, EV_PRIORITY_TYPE_SPRITE, CHANNEL_START_TEAM, EV_CMD_ON);
      break;
    default:
      break;
  }
}

void qenSkarnTrigger::ClearLevel() {
  Clear();
  ClearTriggerLists();
}

void qenSkarnTrigger::WriteArchive(qenArchive& archive) {
  qenArchive block;
  qenArchive receivers;
  for (const rxBucket_s& r : g_rxBucketList) {
    const int32_t v[3] = {r.type, r.index, r.channel};
    receivers.AddInt32Archive(v, 3);
  }
  block.AddArchive(receivers);
  // An empty table is written as an archive with no integers, without asking the array for a
  // pointer.
  block.AddInt32Archive(g_rxBucketStart.IsEmpty() ? nullptr : g_rxBucketStart.Ptr(),
                        static_cast<int32_t>(g_rxBucketStart.Length()));

  qenArchive busy;
  for (const busy_s& entry : g_busyList) {
    int32_t number = BusyFunctionNumber(entry.function);
    if (number < 0) {
      QEN_ASSERT(0 && "Unknown busy thinker detected");
      number = -1;
    }
    const int32_t v[4] = {entry.sector, entry.speed, entry.busy, number};
    busy.AddInt32Archive(v, 4);
  }
  block.AddArchive(busy);

  qenArchive records;
  // Free records are written too, so the queue is restored with the same layout.
  for (const qenSkarnEvent& event : Events()) {
    qenArchive record;
    AddInt(record, event.delay);
    const int32_t message[4] = {event.index, event.command, event.type, event.callbackID};
    record.AddInt32Archive(message, 4);
    AddInt(record, event.bFree ? 1 : 0);
    AddInt(record, event.id);
    records.AddArchive(record);
  }
  // The records sit one archive deeper than the other lists; ReadEvents unwraps both levels.
  qenArchive queue;
  queue.AddArchive(records);
  block.AddArchive(queue);
  archive.AddArchive(block);
}

// Checks the whole block first, then clears the old trigger state, then installs the new one. The
// chain stops at the first failing reader, so what still names the damaged part.
bool qenSkarnTrigger::ReadArchive(qenArchive& archive) {
  savedTrigger_t saved;
  const char* what = "trigger block";
  qenArchive block;
  bool good = archive.ReadArchive(block) && block.GetBlockCount() >= 4;
  good = good && ReadReceivers(block, saved, what) && ReadBusy(block, saved, what) && ReadEvents(block, saved, what);
  // Done for good and bad blocks alike; the old queue and lists do not survive a failed load.
  ClearLevel();
  if (!good) {
    qenPlatform::cApp->Warning("qenSkarnTrigger::ReadArchive: damaged %s\n", what);
    // The level goes as well, so after a false return the caller has no level to continue with.
    qenSkarnLevel::Clear();
    return false;
  }
  Rebuild(g_rxBucketList, saved.receivers);
  Rebuild(g_rxBucketStart, saved.bucketStart);
  Rebuild(g_busyList, saved.busy);
  Rebuild(Events(), saved.events);
  return true;
}
