#pragma once
// Triggers: every sector, wall and sprite with an extra record is a small state machine
// (off or on, moving between the two through `busy` 0..65536, locked, one-shot,
// decoupled) that reports its changes on its transmit channel. This header holds the
// trigger entry points, the message handlers that the event queue and the channels
// deliver to, the state setters, the receive channels and the sector operations; the
// busy list and the motion of sectors are in Busy.h.
//
// Handlers call each other: a state change sends on a channel whose receivers change
// state and send in turn. Nested sends stop at MAX_SEND_DEPTH with one developer warning,
// so a loop in a level's wiring cannot exhaust the stack.
//
// What a trigger reaches above the world (a teleported player's eye and view, the level
// exit's count) goes through the world's own WorldHooks().
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/math/Vector.h"
#include "game/world/EventQueue.h"

class qenArchive;
class qenSkarnObject;
class qenSkarnBodyControl;
struct sector_s;
struct wall_s;
struct xwall_s;

// The special channels; every other channel is an ordinary receive channel.
enum EnumTransmitType : int32_t {
  ETX_NONE = 0,
  ETX_SECRET = 1,
  ETX_SECRET_COUNTER = 2,
  ETX_TEXTOVER = 3,
  ETX_ENDLEVEL1 = 4,
  ETX_ENDLEVEL2 = 5,
  ETX_CAPTUREBLUE = 80,
  ETX_CAPTURERED = 81,
  ETX_PLAYER_REMOTE1 = 90,
  ETX_PLAYER_REMOTE8 = 97,
  ETX_USERCALL = 100,
};

// The counting sector's poll; it has no name among the commands.
inline constexpr int32_t EV_CMD_COUNT_POLL = 12;

// Sector types with behaviour of their own.
enum EnumTriggerSectorType : int16_t {
  SECTOR_VERTICAL_DOOR = 600,
  SECTOR_SPRITE_LIFT = 602,
  SECTOR_TELEPORTER = 604,
  SECTOR_PATH = 612,
  SECTOR_STEP_ROTATE = 613,
  SECTOR_SLIDE_MARKED = 614,
  SECTOR_ROTATE_MARKED = 615,
  SECTOR_SLIDE = 616,
  SECTOR_ROTATE = 617,
  SECTOR_COUNTER = 619,
};

// Wall type of a breakable two-sided (glass) wall.
inline constexpr uint16_t WALL_GLASS = 511;

// Status lists the triggers walk.
enum EnumTriggerStat : int16_t {
  TRIGGER_STAT_DECORATION = 0,
  TRIGGER_STAT_PICKUP = 3,
  TRIGGER_STAT_THING = 4,
  TRIGGER_STAT_DUDE = 6,
  TRIGGER_STAT_MARKER = 10,
  TRIGGER_STAT_PATHMARKERS = 16,
};

// Sprite types of markers.
inline constexpr uint16_t SPRITE_TELEPORT_MARKER = 8;
inline constexpr uint16_t SPRITE_PATH_MARKER = 15;

// One receiver of a channel.
struct rxBucket_s {
  int32_t type;     // EnumQueueType
  int32_t index;    // wall, sprite or sector number
  int32_t channel;  // rxID when the buckets were built
};

class qenSkarnTrigger : public qenSkarnEventQueue {
 public:
  static constexpr int MAX_SEND_DEPTH = 64;

  // Start an object with a command (touch, push, shot, script). Sectors and walls act
  // only with authority; nothing happens without an extra record, when locked or
  // already triggered.
  void TriggerSector(sector_s* sector, int32_t command);
  void TriggerWall(wall_s* wall, int32_t command);
  void TriggerSprite(qenSkarnObject* object, int32_t command);

  // The message handler of sprites (queue, channels, the team mode's flags).
  void MessageSprite(int32_t sprite, const qenSkarnEventMessage& message);
  // What a command does to a sprite. Sprites without a behaviour of their own switch
  // state; the lock commands change only the lock.
  void OperateSprite(qenSkarnObject* object, int32_t command);

  // Collects the receivers of the level by channel (level start).
  void BuildRxBuckets();
  // Sends the command on the channel from the source (an index of the EnumQueueType).
  void SendEvent(int32_t sourceIndex, int32_t sourceType, int32_t channel, int32_t command);

  // One tic of the busy list (Busy.cpp).
  void ProcessBusy();

  // Level start (after BuildRxBuckets and the players' spawn, not for a loaded save):
  // base points, the starting poses of moving sectors, path and counting sectors, and
  // the level-start channels. ClearLevel frees the queue, the channels and the busy list.
  void InitLevel();
  void ClearLevel();
  // The save block, and the next block of a save read back into the four stores. A
  // damaged block is reported ("qenSkarnTrigger::ReadArchive: damaged <what>"), the level
  // is cleared and false returned.
  void WriteArchive(qenArchive& archive);
  bool ReadArchive(qenArchive& archive);
};

// Message handlers of sectors and walls.
void MessageSector(int32_t sector, const qenSkarnEventMessage& message);
void MessageWall(int32_t wall, const qenSkarnEventMessage& message);
// Hands a queued or sent message to the handler of its type.
void DeliverTriggerMessage(const qenSkarnEventMessage& message);

// State setters: false when the object is at rest in that state already. They cancel the
// object's pending events, transmit and schedule the return after the wait time.
bool SetSectorState(sector_s* sector, bool state);
bool SetWallState(wall_s* wall, bool state);
bool SetSpriteState(qenSkarnObject* object, bool state);
// bState and busy of the extra record of a wall (0), sprite (3) or sector (6); 0 for
// another type, a number outside the level or an object without extra record.
bool GetObjectState(int32_t index, int32_t type);
int32_t GetObjectBusy(int32_t index, int32_t type);

void OperateWall(wall_s* wall, int32_t command);
void OperateSector(sector_s* sector, int32_t command);
void OperatePath(sector_s* sector, int32_t command);
void OperateTeleporter(sector_s* sector);

// Shows level message n (0..127) to the player of local user 0.
void ShowLevelMessage(int32_t n);

// The receive channels: receivers sorted by channel and where each channel's run starts.
extern qenArray<rxBucket_s> g_rxBucketList;
extern qenArray<int32_t> g_rxBucketStart;

// Empties the receive channels and the busy list (level end, a new game, tests).
void ClearTriggerLists();

// The object bound to a sprite number (bound on first use); null outside the level or
// for a free record.
qenSkarnObject* TriggerSpriteObject(int32_t sprite);
