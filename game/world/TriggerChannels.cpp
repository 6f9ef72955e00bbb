// The receive channels: receivers collected at level start and sorted by channel, a table
// of where each channel's run begins, and the sends, with the special channels that act
// on the level itself.

#include <algorithm>

#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "game/world/TriggerRecords.h"
#include "game/world/WorldHooks.h"

using namespace qenTriggerRecords;

qenArray<rxBucket_s> g_rxBucketList{64};
qenArray<int32_t> g_rxBucketStart{1024};

namespace {

constexpr uint32_t CHANNEL_BLOCK = 1024;

// Rounds up to a whole block: 1 and 1024 both give 1024, 1025 gives 2048, and 0 stays 0.
uint32_t RoundUpToBlock(uint32_t n) { return (n + CHANNEL_BLOCK - 1) / CHANNEL_BLOCK * CHANNEL_BLOCK; }

// A number without a record or without a bound object counts as not posted, so the senders below
// still pass it on to MessageSprite.
bool IsPosted(int32_t sprite) {
  const sprite_s* record = SpriteAt(sprite);
  return record && record->object && record->object->IsPost();
}

// Switch sprites show their position: types 20 and 21 keep their off picture in data4.
void PrepareSwitch(qenSkarnObject* object) {
  sprite_s* sprite = object->m_pSpriteOwner;
  if (sprite->type != 20 && sprite->type != 21 && sprite->type != 22) {
    return;
  }
  // Set before the extra record is looked up, so a switch sprite without one gets the flag too.
  object->m_flags |= AF_NOBURN;
  xsprite_s* x = XSpriteOf(sprite);
  if (!x) {
    return;
  }
  if (sprite->type == 22) {
    sprite->picnum = static_cast<int16_t>(sprite->picnum + x->data1);
    return;
  }
  // Stored before the step below, so data4 holds the off picture even for a switch that starts on:
  // picnum 300 with bState set leaves data4 at 300 and picnum at 301.
  x->data4 = static_cast<uint16_t>(sprite->picnum);
  if (x->bState) {
    sprite->picnum++;
  }
}

// Messages every sprite of a status list that listens on the channel.
void MessageStatusList(int16_t status, int32_t channel, const qenSkarnEventMessage& message) {
  // Reads rxID as it is now instead of using the bucket table, so a sprite that joined the list
  // after level start is reached as well. Unlike the bucket walk in SendEvent, this one does not
  // skip the source.
  ForStatusSprites(status, [&](int i) {
    const xsprite_s* x = XSpriteOf(SpriteAt(i));
    if (!IsPosted(i) && x && x->rxID == channel) {
      Trigger().MessageSprite(i, message);
    }
  });
}

// Depth of nested sends; a loop in the level's wiring stops at the limit.
struct sendDepth_t {
  int depth = 0;
  bool warned = false;
};
sendDepth_t& SendDepth() {
  static sendDepth_t s_depth;
  return s_depth;
}

}  // namespace

// Gathers receivers from sectors, walls and objects, sorts them by channel, then writes the start
// table that SendEvent indexes. It also sets up switch pictures, which advances picnum, so it must
// run just once on a freshly loaded level.
void qenSkarnTrigger::BuildRxBuckets() {
  using namespace qenSkarnLevel;
  g_rxBucketList.Clear();
  int32_t highest = 0;
  auto add = [&](int32_t type, int32_t index, int32_t channel) {
    // An rxID of 0 or less means the object does not listen.
    if (channel > 0) {
      g_rxBucketList.Append({type, index, channel});
      highest = std::max(highest, channel);
    }
  };
  for (uint32_t s = 0; s < g_nSectors.Length(); s++) {
    if (const xsector_s* x = XSectorOf(&g_nSectors[s])) {
      add(EV_PRIORITY_TYPE_SECTOR, static_cast<int32_t>(s), x->rxID);
    }
  }
  for (uint32_t w = 0; w < g_nWalls.Length(); w++) {
    if (const xwall_s* x = XWallOf(&g_nWalls[w])) {
      add(EV_PRIORITY_TYPE_WALL, static_cast<int32_t>(w), x->rxID);
    }
  }
  for (uint32_t i = 0; i < g_nObjects.Length(); i++) {
    qenSkarnObject* object = g_nObjects[i];
    if (!object || !object->m_pSpriteOwner || object->m_pSpriteOwner->statnum == STAT_FREE) {
      continue;
    }
    if (const xsprite_s* x = XSpriteOf(object->m_pSpriteOwner)) {
      add(EV_PRIORITY_TYPE_SPRITE, static_cast<int32_t>(object->m_pSpriteOwner->index), x->rxID);
    }
    PrepareSwitch(object);
  }
  // The sort must be stable: within one channel the receivers keep the order of collection, so
  // sectors hear a send first, then walls, then sprites.
  std::stable_sort(g_rxBucketList.begin(), g_rxBucketList.end(),
                   [](const rxBucket_s& a, const rxBucket_s& b) { return a.channel < b.channel; });

  // The table covers the receiver count rounded up to a block, and the highest receiving
  // channel too, so that a few receivers on a high channel still hear their sends.
  const uint32_t count = g_rxBucketList.Length();
  // Three receivers with a highest channel of 1500 give max(1024, 2048) = 2048 channels. With no
  // receivers the table is a single 0, and SendEvent finds every ordinary channel out of range.
  const uint32_t blocks = count ? std::max(RoundUpToBlock(count), RoundUpToBlock(static_cast<uint32_t>(highest) + 1)) : 0;
  g_rxBucketStart.Clear();
  g_rxBucketStart.SetLength(blocks + 1);
  // Receivers on channels 7, 7 and 9 give starts of 0 up to channel 7, 2 for channels 8 and 9, and
  // 3 from channel 10 on. Channel 8 thus has the empty run 2 to 2.
  uint32_t p = 0;
  for (uint32_t c = 0; c < blocks; c++) {
    g_rxBucketStart[c] = static_cast<int32_t>(p);
    while (p < count && g_rxBucketList[p].channel == static_cast<int32_t>(c)) {
      p++;
    }
  }
  // The extra entry closes the last channel's run, because a send reads start[channel + 1].
  g_rxBucketStart[blocks] = static_cast<int32_t>(p);
}

void qenSkarnTrigger::SendEvent(int32_t sourceIndex, int32_t sourceType, int32_t channel, int32_t command) {
  sendDepth_t& depth = SendDepth();
  if (depth.depth >= MAX_SEND_DEPTH) {
    if (!depth.warned) {
      depth.warned = true;
      qenSkarnDeveloperMessages::Warning(
          "qenSkarnTrigger::SendEvent: Sends nest deeper than %d on channel %d; the level's wiring loops\n",
          MAX_SEND_DEPTH, channel);
    }
    return;
  }
  depth.depth++;
  // The destructor takes the level back on each of the returns below. The warning is armed again
  // only when the outermost send ends, so one looping chain warns once.
  struct leave_t {
    sendDepth_t& d;
    ~leave_t() {
      if (--d.depth == 0) {
        d.warned = false;
      }
    }
  } leave{depth};

  // The two state commands are resolved to on or off here, before the message is built, so
  // receivers never see them from a send. A source that is off and sends EV_CMD_NOTSTATE compares
  // false with false, which is true, and sends EV_CMD_ON.
  if (command == EV_CMD_STATE || command == EV_CMD_NOTSTATE) {
    const bool on = GetObjectState(sourceIndex, sourceType);
    command = (on == (command == EV_CMD_STATE)) ? EV_CMD_ON : EV_CMD_OFF;
  }
  const qenSkarnEventMessage message = {sourceIndex, command, sourceType, 0};
  qenSkarnLevelInfo& info = qenSkarnLevel::LevelInfo();
  switch (channel) {
    case ETX_SECRET:
      // On this channel the command carries a number: EV_CMD_SECRET + 5 sets the total to 5. The
      // text channel below encodes its message number the same way.
      info.m_totalSecrets = command - EV_CMD_SECRET;
      return;
    case ETX_SECRET_COUNTER:
      info.FoundSecret(command == EV_CMD_SUPERSECRET);
      return;
    case ETX_TEXTOVER:
      ShowLevelMessage(command - EV_CMD_SECRET);
      return;
    case ETX_ENDLEVEL1:
    case ETX_ENDLEVEL2:
      info.m_exit = channel == ETX_ENDLEVEL1 ? info.m_endingA : info.m_endingB;
      // Idempotent while the intermission is pending.
      if (qenSkarnGame::g_pendingGameState != GAMESTATE_INTERMISSION) {
        WorldHooks().levelExit(channel == ETX_ENDLEVEL2);
        qenSkarnGame::g_pendingGameState = GAMESTATE_INTERMISSION;
      }
      return;
    case ETX_CAPTUREBLUE:
    case ETX_CAPTURERED:
      MessageStatusList(TRIGGER_STAT_PICKUP, channel, message);
      return;
    default:
      break;
  }
  if (channel >= ETX_PLAYER_REMOTE1 && channel <= ETX_PLAYER_REMOTE8) {
    MessageStatusList(TRIGGER_STAT_THING, channel, message);
    return;
  }
  const uint32_t tableLength = g_rxBucketStart.Length();
  // The last entry is only an end mark, so a table of 1025 entries serves channels 0 to 1023. The
  // length is tested for 0 first because the unsigned subtraction would wrap.
  if (tableLength == 0 || channel < 0 || static_cast<uint32_t>(channel) >= tableLength - 1) {
    return;
  }
  const uint32_t end = static_cast<uint32_t>(g_rxBucketStart[static_cast<uint32_t>(channel) + 1]);
  for (uint32_t p = static_cast<uint32_t>(g_rxBucketStart[static_cast<uint32_t>(channel)]); p < end; p++) {
    const rxBucket_s receiver = g_rxBucketList[p];
    // An object listening on the channel it sends on does not message itself here, though it can
    // still be reached through another receiver's send.
    if (receiver.type == sourceType && receiver.index == sourceIndex) {
      continue;
    }
    switch (receiver.type) {
      case EV_PRIORITY_TYPE_WALL:
        MessageWall(receiver.index, message);
        break;
      case EV_PRIORITY_TYPE_SPRITE:
        if (!IsPosted(receiver.index)) {
          MessageSprite(receiver.index, message);
        }
        break;
      case EV_PRIORITY_TYPE_SECTOR:
        MessageSector(receiver.index, message);
        break;
      default:
        break;
    }
  }
}

void ShowLevelMessage(int32_t n) {
  const qenSkarnLevelInfo& info = qenSkarnLevel::LevelInfo();
  // Without valid level info the request is dropped silently; only a number out of range is
  // reported, and an empty message shows nothing.
  if (!info.m_bValid) {
    return;
  }
  if (n < 0 || n >= qenSkarnLevelInfo::MAX_MESSAGES) {
    qenSkarnDeveloperMessages::Warning("qenSkarnTrigger::ShowLevelMessage: Ignored level message %d, outside 0..%d\n",
                                       n, qenSkarnLevelInfo::MAX_MESSAGES - 1);
    return;
  }
  if (!info.m_messages[n].IsEmpty()) {
    WorldHooks().showPlayerMessage(info.m_messages[n].c_str());
  }
}
