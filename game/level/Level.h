#pragma once
// The loaded level: its sectors, walls and sprites with their extra records, the sprite
// lists by sector and by status, the game objects bound to sprites and the wall faces.
// The records hold map units (x, y, z with z growing downward, angles in 2048ths of a
// turn); every float cache and every result a float carries is in world units.
//
// The arrays are process-wide and live until exit; a level exists from a map load until
// qenSkarnLevel::Clear. Threading: game thread only, nothing is locked; the game view
// reads faces and caches between tics.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/FixedArray.h"
#include "engine/common/Stack.h"
#include "engine/common/Str.h"
#include "engine/math/Angle.h"
#include "engine/math/Bounds.h"
#include "engine/math/Line.h"
#include "engine/math/Plane.h"
#include "engine/math/Vector.h"
#include "game/level/LevelInfo.h"
#include "game/level/LinkList.h"
#include "game/level/SectorMesh.h"

class qenDict;
class qenSkarnObject;
class qenStatSimpleCounter;
struct sector_s;
struct wallFace_s;

inline constexpr int MAX_XSECTORS = 512;
inline constexpr int MAX_XWALLS = 512;
// Status list that holds the free sprite records.
inline constexpr int STAT_FREE = 1024;
// The largest plane height, and wall coordinate, a map, its fix-ups or a peer's frame may give
// (either sign); every reader refuses more through these two tests. Within it every 32-bit
// sum and difference the game takes of two heights, or of two wall points, or of a height
// and an offset below 2^30, stays exact; an object's height bound is the same.
inline constexpr int32_t MAX_MAP_HEIGHT = 1 << 28;
inline constexpr int32_t MAX_WALL_COORDINATE = 1 << 28;
inline constexpr bool HeightFitsTheMap(int64_t z) { return z >= -MAX_MAP_HEIGHT && z <= MAX_MAP_HEIGHT; }
inline constexpr bool WallPointFits(int64_t x, int64_t y) {
  return x >= -MAX_WALL_COORDINATE && x <= MAX_WALL_COORDINATE && y >= -MAX_WALL_COORDINATE &&
         y <= MAX_WALL_COORDINATE;
}

// The status lists a sprite can sit on (the world decides what each list's objects do).
enum EnumSpriteStat : int16_t {
  STAT_NULL = -1,  // on no list, while a sprite moves between lists
  STAT_DECORATION = 0,
  STAT_FX = 1,
  STAT_EXPLOSIONS = 2,
  STAT_PICKUP = 3,
  STAT_THING = 4,
  STAT_MISSILE = 5,
  STAT_DUDE = 6,
  STAT_ACTIVE = 7,
  STAT_INACTIVE = 8,
  STAT_UNKNOWN8 = 9,
  STAT_MARKER = 10,
  STAT_TRAPS = 11,
  STAT_AMBIENCE = 12,
  STAT_INVISIBLE = 13,
  STAT_ATTACH = 14,
  STAT_DEBRIS = 15,
  STAT_PATHMARKERS = 16,
  // STAT_FREE (above) holds the free sprite slots; as a requested status it deletes
  // the sprite.
};
inline constexpr int MAX_STATUS_LISTS = 1025;

enum EnumSectorFlags : uint16_t {
  SF_NONE = 0,
  SF_PARALLAX = 1,
  SF_SLOPED = 2,
  SF_SWAPXY = 4,
  SF_EXPAND = 8,
  SF_FLIPX = 16,
  SF_FLIPY = 32,
  SF_FLIPMASK = 52,
  SF_ALIGN = 64,
  SF_FLOORSHADE = 0x8000,
};

enum EnumSectorDirtyFlags : uint8_t {
  SDF_NONE = 0,
  SDF_FLOORPLANE = 1,
  SDF_CEILINGPLANE = 2,
  SDF_BOUNDS = 4,
  SDF_MESH = 8,
  SDF_MESH_Z_ONLY = 16,
  SDF_MESH_ANY = 24,
  SDF_ALL_Z_ONLY = 23,
  SDF_ALL = 255,
};

enum EnumWallFlags : uint16_t {
  WF_BLOCKING = 1,
  WF_BOTTOMSWAP = 2,
  WF_BOTTOMORG = 4,
  WF_FLIPX = 8,
  WF_MASKED = 16,
  WF_ONEWAY = 32,
  WF_HITSCAN = 64,
  WF_TRANSPARENT1 = 128,
  WF_FLIPY = 256,
  WF_TRANSPARENT2 = 512,
  WF_MAPSECRET = 1024,
  WF_MAPNEVER = 2048,
  WF_MAPALWAYS = 4096,
  WF_MOVEMASK = 0xc000,
  WF_MOVEFORWARD = 0x4000,
  WF_MOVEBACKWARD = 0x8000,
};

enum EnumWallDirtyFlags : uint8_t {
  WDF_NONE = 0,
  WDF_LINE = 1,
  WDF_FACE_N = 2,
  WDF_FACE_U = 4,
  WDF_FACE_L = 8,
  WDF_FACE_P = 16,
  WDF_VERTICES = 32,
  WDF_BOUNDS = 64,
  WDF_GEOMETRY = 62,
  WDF_ALL = 255,
};

enum EnumSpriteFlags : uint16_t {
  SPRF_NONE = 0,
  SPRF_BLOCKING = 1,
  SPRF_TRANSLUCENT = 2,
  SPRF_FLIPX = 4,
  SPRF_FLIPY = 8,
  SPRF_FACE = 0,
  SPRF_WALL = 16,
  SPRF_FLOOR = 32,
  SPRF_SPIN = 48,
  SPRF_RMASK = 48,
  SPRF_ONESIDED = 64,
  SPRF_ORIGINALIGN = 128,
  SPRF_HITSCAN = 256,
  SPRF_TRANSLUCENT_R = 512,
  SPRF_MAPSECRET = 1024,
  SPRF_MAPNEVER = 2048,
  SPRF_MAPALWAYS = 4096,
  SPRF_MOVEMASK = 0x6000,
  SPRF_MOVENONE = 0,
  SPRF_MOVEFORWARD = 8192,
  SPRF_MOVEFLOOR = 8192,
  SPRF_MOVEREVERSE = 0x4000,
  SPRF_MOVECEILING = 0x4000,
  SPRF_INVISIBLE = 0x8000,
};

enum EnumXSpriteRespawnStatus : uint8_t {
  XSPRITE_RESPAWN_NONE = 0,
  XSRS_NONE = 0,
  // The three waits of a respawn; a marker shows stages 1 and 2.
  XSRS_DELAY_STAGE1 = 1,
  XSRS_DELAY_STAGE2 = 2,
  XSRS_DELAY_STAGE3 = 3,
};

// Bits of sector_s::flags and wall_s::flags.
inline constexpr uint32_t LEVEL_FLAG_MOVING_WALL = 1;  // walls only
inline constexpr uint32_t LEVEL_FLAG_INTERPOLATING = 4;
inline constexpr uint32_t LEVEL_FLAG_MOVED = 8;

// The part every extra record begins with.
struct xrecord_s {
  int16_t index;
  bool bState;
  int32_t busy;
  int16_t rxID, txID;
  uint8_t cmd;
  bool bTriggerOn, bTriggerOff, bInterruptable, bDecoupled, b1Shot, bIsTriggered, bLocked, bDudeLockout;
  int16_t busyTime, waitTime;
  uint8_t key;
  uint16_t data1, data2, data3, data4;
};

struct xsector_s : xrecord_s {
  struct busyStep_s {
    bool bSend;  // bSendOn for offToOn, bSendOff for onToOff
    bool bWaitTime;
    int16_t busyTime;
    int16_t waitTime;
    int32_t waveType;
  };
  bool bDrag, bUnderwater;
  uint16_t triggerFlags, phaseFlags, panFlags, motionFlags;
  uint8_t depth;
  int32_t shade;
  bool bColoredLighting, bCrush, bAlwaysWindy, bStoppedOn, bStoppedOff;
  int16_t marker1, marker2;
  int32_t onCeilingZ, onFloorZ, offCeilingZ, offFloorZ;
  busyStep_s offToOn, onToOff;
  struct {
    uint8_t waveType;
    int8_t amplitude;
    uint8_t freq, phase, ceilPal, florPal;
  } lighting;
  struct {
    uint16_t speed, angle, windVel, windAngle;
  } motionFx;
  struct {
    uint16_t zRange, theta, speed;
  } contMotion;
  uint8_t damageType;
  int32_t xFloorPan, yFloorPan, xCeilPan, yCeilPan;
  uint8_t packed[60];
};

// A moving sector takes its planes between its on and off heights, so they are held to the
// planes' own bound wherever a map or its fix-ups give them. The first of the four beyond
// it, with its name in messages ("floor's off"); a null name when all fit.
struct xsectorHeight_t {
  const char* name = nullptr;
  int32_t z = 0;
};
inline xsectorHeight_t XSectorHeightBeyondTheBound(const xsector_s& x) {
  const xsectorHeight_t heights[] = {{"floor's off", x.offFloorZ},
                                     {"floor's on", x.onFloorZ},
                                     {"ceiling's off", x.offCeilingZ},
                                     {"ceiling's on", x.onCeilingZ}};
  for (const xsectorHeight_t& height : heights) {
    if (!HeightFitsTheMap(height.z)) {
      return height;
    }
  }
  return {};
}

struct xwall_s : xrecord_s {
  bool bPanAlways, bRestState;
  uint16_t triggerFlags;
  int8_t panX, panY;
  int32_t xPanFrac, yPanFrac;
  uint8_t packed[24];
};

struct xsprite_s : xrecord_s {
  uint32_t refIndex;
  int32_t waveType;
  bool bRestState, bSinglePlayer, bCooperative, bSkarnBath, bTeamDeathmatch;
  uint8_t lockMessage;
  uint16_t triggerFlags, launchMask;
  qenAngle goalAngle;
  int32_t dodgeDir;
  uint8_t palette;
  uint16_t respawnType;  // 16 bits as scripts see it; saves keep all 16
  uint32_t moveState;
  int32_t health;
  uint8_t dropItem;
  uint16_t dudeFlags;
  int32_t targetIdx;
  qenVec3 vTargetPos;
  int16_t burnTime;
  int32_t burnTargetIdx, distToFloor, stateTimer;
  int32_t respawnDelay;  // set to the respawn time while a respawn waits
  int32_t redFlagTarget, blueFlagTarget;
  uint8_t eRespawnStatus;  // EnumXSpriteRespawnStatus
  uint8_t packed[56];
};

struct sprite_s {
  int32_t x, y, z;
  uint16_t cstat;
  int16_t picnum;
  int8_t shade;
  uint8_t pal, clipdist, filler, xrepeat, yrepeat;
  int8_t xoffset, yoffset;
  int16_t sectnum, statnum, ang, owner, xvel, yvel, zvel;
  uint16_t type, flags;
  int16_t extra;
  uint32_t index;
  int32_t baseX, baseY, baseZ;
  int16_t baseAng;
  int32_t effectIndex, effectCount, soundCount, playerOwner;
  int32_t mdxoff, mdyoff, mdzoff;
  int16_t lastPicnum;
  int32_t spawnTic;
  qenSkarnObject* object;

  void SetDefaults();
  // The world's sprite grid files a sprite by its shape bits, clip distance and bound
  // object: once the level is loaded, writes of them go through these, which tell it.
  void SetCstat(uint16_t value);
  void SetClipdist(uint8_t value);
  void SetObject(qenSkarnObject* bound);
  void InsertIntoSector(int sector);
  void RemoveFromSector();
  // Refused with a message (the sprite keeps its lists) when the list does not exist.
  void ChangeSector(int sector);
  void ChangeStat(int16_t status);

  // A sprite drawn facing the view (neither along a wall nor flat on a floor).
  bool IsFace() const { return (cstat & SPRF_RMASK) == SPRF_FACE; }
  void GetExtents(float& top, float& bottom) const;
  void GetExtentsEX(float& top, float& bottom) const;
  void GetDimentions(int& width, int& height) const;
  void GetWidthExtent(float angle, float& o1, float& o2, float& o3, float& o4) const;
  int GetShade() const;
  void SetFromDict(const qenDict* dict);
  // A second call on a free record does nothing.
  void Delete();
  xsprite_s* GetXSprite() const;
  sprite_s* GetOwnerSprite() const;
  qenSkarnObject* GetOwnerObject() const;
  bool ValidStat() const;
  bool ValidGameMode() const;
};

struct wall_s {
  int32_t x, y;
  int16_t point2, nextwall, nextsector;
  uint16_t cstat;
  int16_t picnum, overpicnum;
  int8_t shade;
  uint8_t pal, xrepeat, yrepeat, xpanning, ypanning;
  uint16_t type;
  int16_t hitag;
  int16_t extra;
  uint32_t index;
  int16_t prevPoint;
  int32_t sectorOwner;
  int16_t faceStart, faceEnd;
  uint32_t flags;
  int32_t loopState;
  int32_t baseX, baseY;
  int8_t baseShade;
  uint8_t basePal;
  uint8_t dirtyFlags;
  int32_t unknown1;  // -1 at load
  int32_t unknown2;
  qenVec3* interpolatedPoints;  // four corners while the points interpolate
  qenLine line;
  float length;
  qenFixedArray<qenVec3, 4> corners;
  qenBBox bounds;
  // The corners a view shows while the wall or its sector moves (see GetVertices).
  qenFixedArray<qenVec3, 4> drawnCorners;
  // Bit value 2: the portal scanner saw one of the wall's faces (read by the automap).
  uint16_t visibility;

  xwall_s* GetXWall() const;
  int32_t GetAngle() const;
  void GetNormal(int32_t& nx, int32_t& ny) const;
  float UpdateLine();
  const qenLine& GetLine();
  // The live corners; while a view is drawn (drawnGeometryScope_t) and the wall's points or
  // its sector's planes move, the corners between the last two tics instead.
  const qenVec3* GetVertices();
  const qenBBox& GetBounds();
  wall_s* LastWall() const;
  void MoveWallPoint(int32_t x, int32_t y);
  bool RadiusInRange(float x, float y, float radius);
  float ReflectVector(float& vx, float& vy, int32_t elasticity);
  bool CanHaveDecals() const;
  int16_t GetFacePicnum(const wallFace_s& face) const;
  bool HasVisibleLinkedPlane() const;
  sector_s* GetSector() const;
  bool IsInterpolating() const { return (flags & LEVEL_FLAG_INTERPOLATING) && interpolatedPoints; }
  // Arms the points' interpolation, or only marks the wall moved when it is armed.
  void StartInterpolation();
  // Stops it and marks the wall and its sector for a full rebuild.
  void StopInterpolation();
  // Zeroes the line and corners and empties the bounds.
  void ResetRuntimeData();
};

// One drawable quad of a wall.
struct wallFace_s {
  enum { KIND_SOLID = 0, KIND_MIDDLE = 1, KIND_LOWER = 2, KIND_UPPER = 3 };
  // Flag bits: culled (outside its sector's window) and portal passed are the portal
  // scanner's; empty (no area) is the level's.
  static constexpr int16_t FLAG_CULLED = 1;
  static constexpr int16_t FLAG_EMPTY = 2;
  static constexpr int16_t FLAG_PORTAL_PASSED = 4;
  qenVec3 corners[4];  // start top, end top, end bottom, start bottom
  float uv[4][2];
  float bounds[6];  // min x, y, z, max x, y, z
  qenPlane plane;
  int16_t flags;
  // Filled and read by the game view only.
  int32_t viewFrame;
  float viewRect[4];
  float eyeDistance;  // signed distance of the eye (less the link offset) from the plane
  int32_t wall, otherSector, pairFace, sector, kind;

  void BuildSurface();
};

struct sector_s {
  struct planeInfo_s {
    int32_t z;
    uint16_t cstat;
    int16_t picnum;
    int32_t slope;
    int8_t shade;
    uint8_t pal, xpanning, ypanning;
    int32_t baseZ;
    int8_t baseShade;
    uint8_t basePal;
    float fVelocity;
  };
  // A rectangle on screen the game view fills: min x, min y, max x, max y, window w, h.
  struct screenRect_s {
    float rect[4];
    float width, height;
  };

  int16_t wallptr, wallnum;
  planeInfo_s ceiling, floor;
  int8_t visibility;
  int8_t filler;
  int16_t type, hitag, extra;
  uint32_t index;
  int32_t unknown;  // -1 after preparation
  int16_t floorLinkSprite, floorLinkTarget, ceilingLinkSprite, ceilingLinkTarget;
  int16_t faceStart, faceEnd;
  uint32_t flags;
  int8_t lightLevel;
  uint8_t dirtyFlags;
  planeInfo_s* interpolatedCeiling;
  planeInfo_s* interpolatedFloor;
  // The game view's portal state: the link offset, the windows (portal, ceiling link,
  // floor link), queue entries not yet processed, the visited flag and the flood stamps of
  // the two linked planes. bSeen, the automap's mapped flag, outlives the floods.
  enum { RECT_PORTAL = 0, RECT_CEILING_LINK = 1, RECT_FLOOR_LINK = 2 };
  float viewBlock[3];
  screenRect_s screenRects[3];
  int32_t viewCount;
  bool bViewVisited;
  bool bSeen;
  int32_t ceilingLinkStamp, floorLinkStamp;
  qenPlane floorPlane, ceilingPlane;
  qenBBox bounds;
  qenSkarnSectorMesh mesh;

  void InitRuntime();
  void StartPlaneInterpolation();
  void StopPlaneInterpolation();
  bool IsInterpolating() const { return (flags & LEVEL_FLAG_INTERPOLATING) && interpolatedCeiling && interpolatedFloor; }
  // The sector's walls lie inside the wall array.
  bool HasValidWalls() const;
  bool Inside(float x, float y) const;
  // Heights of the live planes; while a view is drawn (drawnGeometryScope_t) and the planes
  // move, of the planes between the last two tics.
  void GetCeilingFloorZ(float x, float y, float* ceilingZ, float* floorZ) const;
  void GetLiveCeilingFloorZ(float x, float y, float* ceilingZ, float* floorZ) const;
  // The ceiling and floor records GetCeilingFloorZ reads.
  const planeInfo_s& CeilingShown() const;
  const planeInfo_s& FloorShown() const;
  float GetZOfFloorPlane(const qenVec3& p);
  float GetZOfCeilingPlane(const qenVec3& p);
  qenPlane& FloorPlane();
  qenPlane& CeilingPlane();
  const qenBBox& GetBounds();
  // The mesh, rebuilt when SDF_MESH is set, its heights refreshed when SDF_MESH_Z_ONLY is.
  qenSkarnSectorMesh& GetMesh();
  qenVec3& FloorReflectVector(qenVec3& out, const qenVec3& velocity, int elasticity, int& remainder) const;
  void SetSlopeFromPoint(bool ceiling, int x, int y, int z);
  bool HasCeilingLink() const { return ceilingLinkSprite >= 0 && ceilingLinkTarget >= 0; }
  bool HasFloorLink() const { return floorLinkSprite >= 0 && floorLinkTarget >= 0; }
  void TranslateThroughLink(qenVec3& point, bool pictureTest) const;
  void ApplyCeilingLinkOffset(qenVec3& point) const;
  void ApplyFloorLinkOffset(qenVec3& point) const;
  sector_s* GetLinkedSector() const;
  sector_s* GetLinkedPortalSector() const;
  int GetUnderwaterLinkType() const;
  xsector_s* GetXSector() const;
};

// One bit per sector, kept by its users between calls.
struct sectorMask_s {
  uint32_t size = 0;  // bytes
  uint8_t* bits = nullptr;
  ~sectorMask_s() { delete[] bits; }
  void Clear();
  void Set(int i);
  bool Test(int i) const;
};
// Sizes the mask to one bit per sector of the level; a matching size keeps the bits.
sectorMask_s& ResizeSectorMask(sectorMask_s& mask);

namespace qenSkarnLevel {

extern qenArray<sector_s> g_nSectors;
extern qenArray<wall_s> g_nWalls;
extern qenArray<sprite_s*> g_nSprites;
extern qenArray<xsector_s> g_nXSectors;
extern qenArray<xwall_s> g_nXWalls;
extern qenArray<xsprite_s*> g_nXSprites;
extern qenStack<xsprite_s*> g_freeXSprites;
extern qenArray<qenSkarnObject*> g_nObjects;
extern qenSkarnLinkList g_sectorSpriteList;
extern qenSkarnLinkList g_statusSpriteList;
extern qenArray<wallFace_s> g_wallFaces;
extern qenArray<int> g_movingWalls;
extern qenArray<int> g_movingSectors;

extern qenStr g_mapName;
extern uint32_t g_mapCRC;
extern bool g_bMapVersion7;
extern int32_t g_visibility;
// The level being played: title, endings, messages and the tallies of kills and secrets.
// It is the game's level information (qenSkarnGame::g_pLevelInfo), made by the level
// change and read by the level end and the intermission; while the game has none (a bare
// level in a tool or test) a record of this module stands in.
qenSkarnLevelInfo& LevelInfo();

// The "SkarnEX Level" counters.
qenStatSimpleCounter& StatAllocatedSprites();
qenStatSimpleCounter& StatAllocatedXSprites();
qenStatSimpleCounter& StatReusableXSprites();

// Record lookups with a checked index; null (after the assertion) when out of range.
sector_s* GetSector(int index);
wall_s* GetWall(int index);
sprite_s* GetSprite(int index);

sprite_s* InsertSprite(int sector, int status);
xsprite_s* AllocXSprite(uint32_t sprite);
qenSkarnObject* GetSpriteObject(int sprite);
sector_s* FindSectorAtPoint(sector_s* hint, const qenVec3& p, bool zTest);
sector_s* FindSectorAtPointFromIndex(int hint, const qenVec3& p, bool zTest);
// The sectors reached from the start sector through walls within the radius of (x, y),
// each once, with those walls and every sprite of theirs that has an object.
void GatherSectorsInRadius(int startSector, float x, float y, float radius, qenStack<int>* sectors,
                           qenStack<int>* walls, qenStack<int>* sprites);
// A point carried in x and y from a link marker to its target's place.
void MoveThroughLink(qenVec3& point, const sprite_s& marker, const sprite_s& target);
void PrepareLevel();
wallFace_s* GetWallFace(uint32_t face);
void Clear();

// Tic bookkeeping of the moving geometry: ClearMovedFlags at the start of a play tic,
// StopIdleInterpolations after it, MarkInterpolatedDirty (the caches that moving geometry
// feeds) around a drawn view.
void ClearMovedFlags();
void StopIdleInterpolations();
void MarkInterpolatedDirty();

// One game at any frame rate: a tic reads only the live planes and wall corners. While a
// scope of this kind is open (the views being drawn) the geometry accessors give what the
// view shows instead: moving planes and corners between their last two tics. Opening and
// closing it marks the caches that moving geometry feeds for a rebuild, so no value made
// for a frame is left for a tic.
class drawnGeometryScope_t {
 public:
  drawnGeometryScope_t();
  ~drawnGeometryScope_t();
  drawnGeometryScope_t(const drawnGeometryScope_t&) = delete;
  drawnGeometryScope_t& operator=(const drawnGeometryScope_t&) = delete;
};
bool DrawsInterpolatedGeometry();
// Rebuilds the wall, ceiling and floor interpolant arrays for the level, all idle.
void RebuildInterpolants();
// Unlinks every level interpolant and frees the arrays and the moving lists.
void FreeInterpolants();

// Sector effects: the lists of animated sectors and walls, built at level start, and
// the per-tic passes in play order (lighting on the authoritative side only).
extern qenArray<xsector_s*> g_lightingSectors;
extern qenArray<xsector_s*> g_panningSectors;
extern qenArray<xsector_s*> g_movingXSectors;
extern qenArray<xwall_s*> g_panningWalls;
void BuildAnimationLists();
void ProcessSectorLighting();
void ProcessPanning();
// The planes' steps of continuous sector motion, which the world's pass takes in turn with
// the objects it carries (game/world/SectorMotion.h): the sector of a moving xsector (null
// when out of range); the motion's phase advanced and the planes' offset from their base
// heights returned; a plane (floor or ceiling) set to base + offset, its old height
// returned; the planes and walls marked moved; and every sector with an alignment wall
// sloped again.
sector_s* MovingSector(const xsector_s& x);
int32_t AdvanceSectorMotion(xsector_s& x);
int32_t MoveSectorPlane(sector_s& sector, bool floor, int32_t offset);
void FinishSectorMotion(sector_s& sector);
void AlignSectors();
// The lighting pass's own 120 Hz clock from the platform timer; Reset makes the next
// reading its start again.
int32_t LightingClock();
void ResetLightingClock();

// Record arrays sized with new zero-filled records (objects constructed) for new entries.
void ResizeSprites(uint32_t length);
void ResizeXSprites(uint32_t length);
void ResizeObjectPool(uint32_t length);
// Destroys every object of the pool; ids still set are reported and given back.
void FreeAllObjects();

}  // namespace qenSkarnLevel

namespace qenSkarnLevel {
// A player body's sprite at the game settings' player start (type 231 on the dude list,
// with an xsprite), its object made ready; the caller gives it to its player.
qenSkarnObject* SpawnPlayerSprite();
}
