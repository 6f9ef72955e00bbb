/*
 * Saves the level state held in the g_ arrays and globals as one nested archive block, and
 * restores it. WriteArchive works out the size of each block first, has the save archive lay the
 * level block out in place, and fills it. ReadArchive clears the level, lets ReadLevel choose a
 * layout by save version and load the records, then the two sprite lists, and checks links and
 * indexes before it applies the globals. One set of field templates drives the writer and both
 * readers, so the order of the calls in them is the save format. A failed load leaves the level
 * cleared.
 */
#include "game/level/LevelArchive.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/common/Assert.h"
#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/level/LevelHooks.h"
#include "game/core/GameUnits.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/level/LevelInterpolation.h"

namespace qenSkarnLevel {


// Brings an angle into -pi to pi, both ends allowed, by whole turns: 4.0 becomes 4.0 - 6.2831855 =
// -2.2831855. NaN and infinities become 0, since no number of turns would bring them into range.
float WrapGoalAngle(float radians) {
  if (!std::isfinite(radians)) {
    return 0.0f;
  }
  // Past this the steps below grow many and, once 2pi is under half a unit in the last
  // place, never end.
  if (std::fabs(radians) > 65536.0f) {
    // fmod keeps the sign and leaves less than one full turn, so at most one step of the loops
    // below follows.
    radians = std::fmod(radians, 6.2831855f);
  }
  while (radians < -3.1415927f) {
    radians += 6.2831855f;
  }
  while (radians > 3.1415927f) {
    radians -= 6.2831855f;
  }
  return radians;
}

namespace {

// ---------------------------------------------------------------------------------------
// Field codecs. Each record's layout is written once, as a list of field calls on a codec
// (the *Fields templates below); the codecs write the current layout, read it, or read
// the older layout where every field (or group of floats) is a block of its own.

template <typename T>
using unsigned_t = std::make_unsigned_t<T>;

// The current layout into a record buffer.
class fieldWriter_t {
 public:
  // Holds just a write position and checks no bounds: the buffer must be at least as long as the
  // whole record.
  explicit fieldWriter_t(uint8_t* out) : m_p(out) {}
  // Takes its width from the field's type, so changing a member's type in a record struct changes
  // the saved record too. bool and float cannot pass through make_unsigned and have calls of their
  // own.
  template <typename T>
  void Int(const T& value) {
    Store<sizeof(T)>(static_cast<unsigned_t<T>>(value));
  }
  // Widened: four bytes, zero-extended.
  template <typename T>
  void Wide(const T& value) {
    // The unsigned cast comes before the widening, so an int16 of -1 is stored as 0x0000FFFF and
    // not as 0xFFFFFFFF.
    Store<4>(static_cast<unsigned_t<T>>(value));
  }
  // Sign-extended, unlike Wide: -1 is stored as 0xFFFFFFFF.
  void WideSigned(const int16_t& value) { Store<4>(static_cast<uint32_t>(static_cast<int32_t>(value))); }
  void Bool(const bool& value) { *m_p++ = value ? 1 : 0; }
  void Float(const float& value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Store<4>(bits);
  }
  void Angle(const qenAngle& value) { Float(value.Value()); }
  // Nothing to do here, as grouped fields simply follow one another in this layout. Group and
  // Nested exist for oldFieldReader_t, where they decide which block the fields come from.
  template <typename Fn>
  void Group(Fn&& fn) {
    fn();
  }
  template <typename Fn>
  void Nested(Fn&& fn) {
    fn();
  }

 private:
  template <uint32_t BYTES>
  void Store(uint32_t value) {
    static_assert(BYTES <= 4);
    // On a little-endian machine the low BYTES bytes of the value come first in memory, so one
    // copy gives the same bytes as the shifting loop. Either way the saved record is
    // little-endian.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(m_p, &value, BYTES);
      m_p += BYTES;
    } else {
      for (uint32_t i = 0; i < BYTES; i++) {
        *m_p++ = static_cast<uint8_t>(value >> (8 * i));
      }
    }
  }
  uint8_t* m_p;
};

// The current layout from a record buffer the caller has checked is long enough.
class fieldReader_t {
 public:
  explicit fieldReader_t(const uint8_t* in) : m_p(in) {}
  template <typename T>
  void Int(T& value) {
    // Goes through the unsigned type of the same width, so a stored byte 0xFF comes back as -1 in
    // a signed 8-bit field.
    value = static_cast<T>(static_cast<unsigned_t<T>>(Load<sizeof(T)>()));
  }
  // Widened: the low bits of the four bytes.
  template <typename T>
  void Wide(T& value) {
    value = static_cast<T>(static_cast<unsigned_t<T>>(Load<4>()));
  }
  // Keeping the low 16 bits is enough to undo the sign extension: 0xFFFFFFFF gives -1 again.
  void WideSigned(int16_t& value) { Wide(value); }
  // Any non-zero byte counts as true here, while the older layout accepts just the value 1.
  void Bool(bool& value) { value = *m_p++ != 0; }
  void Float(float& value) {
    const uint32_t bits = Load<4>();
    std::memcpy(&value, &bits, sizeof(value));
  }
  // The stored float may be anything, even NaN, so it is wrapped before it becomes an angle.
  void Angle(qenAngle& value) {
    float radians;
    Float(radians);
    value = qenAngle::Unwrapped(WrapGoalAngle(radians));
  }
  template <typename Fn>
  void Group(Fn&& fn) {
    fn();
  }
  template <typename Fn>
  void Nested(Fn&& fn) {
    fn();
  }

 private:
  template <uint32_t BYTES>
  uint32_t Load() {
    static_assert(BYTES <= 4);
    // Must start at 0, because the copy below fills just the low BYTES bytes and leaves the others
    // as they are.
    uint32_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&value, m_p, BYTES);
      m_p += BYTES;
    } else {
      for (uint32_t i = 0; i < BYTES; i++) {
        value |= static_cast<uint32_t>(*m_p++) << (8 * i);
      }
    }
    return value;
  }
  const uint8_t* m_p;
};

// The older layout: a record is a nested archive, each field (or group) the next block,
// read from the block's start at the field's own width; bool blocks hold an int32 that
// is true only when it equals 1. A missing or short block marks the record damaged and
// reads 0.
class oldFieldReader_t {
 public:
  // Keeps a pointer to the record archive, which must outlive the codec.
  explicit oldFieldReader_t(qenArchive& record) : m_pArchive(&record) {}
  template <typename T>
  void Int(T& value) {
    value = static_cast<T>(static_cast<unsigned_t<T>>(Load(sizeof(T))));
  }
  // The older layout never widened these fields, so the block is read at the field's own width, as
  // with Int.
  template <typename T>
  void Wide(T& value) {
    Int(value);
  }
  void WideSigned(int16_t& value) { Int(value); }
  void Bool(bool& value) { value = Load(4) == 1; }
  void Float(float& value) {
    const uint32_t bits = Load(4);
    std::memcpy(&value, &bits, sizeof(value));
  }
  // Taken as stored.
  void Angle(qenAngle& value) {
    float radians;
    Float(radians);
    value = qenAngle::Unwrapped(radians);
  }
  // Opens one block and lets the loads inside fn walk through it, instead of taking a new block
  // for each. With no block left fn is not run and its fields keep their values; the damaged flag
  // then makes ReadOldArray refuse the record. Groups must not be nested, since the end of an
  // inner one would clear m_inGroup for the outer.
  template <typename Fn>
  void Group(Fn&& fn) {
    if (!NextBlock()) {
      return;
    }
    m_inGroup = true;
    fn();
    m_inGroup = false;
  }
  // The next block as an archive of its own blocks (the common part of extra records).
  template <typename Fn>
  void Nested(Fn&& fn) {
    qenArchive inner;
    if (!HasNextBlock() || !m_pArchive->ReadArchive(inner)) {
      damaged = true;
      return;
    }
    // While fn runs, loads take their blocks from the inner archive. The outer pointer must be put
    // back before returning, as inner lives on this stack frame. The outer archive has moved on by
    // one block, so the fields after the common part continue from there.
    qenArchive* outer = m_pArchive;
    m_pArchive = &inner;
    fn();
    m_pArchive = outer;
  }
  qenArchive& Archive() { return *m_pArchive; }

  bool damaged = false;

 private:
  // The current block is the last one taken, so the next has index current + 1. With 3 blocks and
  // current at 2, 3 < 3 fails and nothing is left.
  bool HasNextBlock() const { return m_pArchive->GetCurrentBlock() + 1 < m_pArchive->GetBlockCount(); }
  bool NextBlock() {
    int32_t size = 0;
    m_pBlock = HasNextBlock() ? m_pArchive->ReadBlock(&size) : nullptr;
    m_blockSize = m_pBlock ? static_cast<uint32_t>(size) : 0;
    m_position = 0;
    // Damage is sticky: a later good block does not clear it, so one test after the whole record
    // is enough.
    damaged = damaged || !m_pBlock;
    return m_pBlock != nullptr;
  }
  uint32_t Load(uint32_t bytes) {
    // Outside a group each load takes a block of its own; inside one it continues at m_position in
    // the block that Group opened.
    if (!m_inGroup && !NextBlock()) {
      return 0;
    }
    // Asks just for enough bytes, so a block longer than its field is accepted and the rest
    // ignored.
    if (!m_pBlock || m_position + bytes > m_blockSize) {
      damaged = true;
      return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; i++) {
      value |= static_cast<uint32_t>(m_pBlock[m_position + i]) << (8 * i);
    }
    m_position += bytes;
    return value;
  }

  qenArchive* m_pArchive;
  const uint8_t* m_pBlock = nullptr;
  uint32_t m_blockSize = 0;
  uint32_t m_position = 0;
  bool m_inGroup = false;
};

// ---------------------------------------------------------------------------------------
// Record layouts. Record is the struct, const for writing.

template <typename Codec, typename Vec3>
void Vec3Fields(Codec& c, Vec3& v) {
  // One block of 12 bytes in the older layout, three floats in a row in the current one.
  c.Group([&] {
    c.Float(v.x);
    c.Float(v.y);
    c.Float(v.z);
  });
}

template <typename Codec, typename Plane>
void PlaneEquationFields(Codec& c, Plane& p) {
  c.Group([&] {
    c.Float(p.normal.x);
    c.Float(p.normal.y);
    c.Float(p.normal.z);
    c.Float(p.d);
  });
}

template <typename Codec, typename Box>
void BoundsFields(Codec& c, Box& b) {
  c.Group([&] {
    c.Float(b.mins.x);
    c.Float(b.mins.y);
    c.Float(b.mins.z);
    c.Float(b.maxs.x);
    c.Float(b.maxs.y);
    c.Float(b.maxs.z);
  });
}

// Float deduces to const float when a record is written and to float when it is read, so the same
// loop serves both directions.
template <typename Codec, typename Float>
void FloatGroup(Codec& c, Float* values, int count) {
  c.Group([&] {
    for (int i = 0; i < count; i++) {
      c.Float(values[i]);
    }
  });
}

// Fields in the alphabetical order of their names.
template <typename Codec, typename Plane>
void SectorPlaneFields(Codec& c, Plane& p) {
  // Adding, removing or moving a call here changes the writer and both readers together, and saves
  // already made would no longer read correctly.
  c.Int(p.basePal);
  c.Int(p.baseShade);
  c.Int(p.baseZ);
  c.Wide(p.cstat);
  c.Float(p.fVelocity);
  c.Int(p.pal);
  c.Int(p.picnum);
  c.Int(p.shade);
  c.Int(p.slope);
  c.Int(p.xpanning);
  c.Int(p.ypanning);
  c.Int(p.z);
}

template <typename Codec, typename Sector>
void SectorFields(Codec& c, Sector& s) {
  c.Int(s.wallptr);
  c.Int(s.wallnum);
  c.Int(s.visibility);
  c.Int(s.filler);
  c.Wide(s.type);
  c.Int(s.hitag);
  c.Int(s.extra);
  c.Int(s.index);
  c.Int(s.unknown);
  c.Int(s.floorLinkSprite);
  c.Int(s.floorLinkTarget);
  c.Int(s.ceilingLinkSprite);
  c.Int(s.ceilingLinkTarget);
  c.Int(s.faceStart);
  c.Int(s.faceEnd);
  c.Int(s.flags);
  c.Int(s.lightLevel);
  c.Wide(s.dirtyFlags);
  // FloatGroup makes the three values one block in the older layout; three separate Float calls
  // would look for three blocks.
  FloatGroup(c, s.viewBlock, 3);
  for (auto& r : s.screenRects) {  // each as its maximum, then its minimum
    FloatGroup(c, r.rect + 2, 2);
    FloatGroup(c, r.rect, 2);
  }
  // Values of the game view that the sector record does not keep: a visit counter, two
  // flags, four integers, a vector and two pairs, stored as 0.
  int32_t noInt = 0;
  bool noBool = false;
  float noFloats[3] = {0.0f, 0.0f, 0.0f};
  c.Int(noInt);
  c.Bool(noBool);
  c.Bool(noBool);
  for (int i = 0; i < 4; i++) {
    c.Int(noInt);
  }
  FloatGroup(c, noFloats, 3);
  FloatGroup(c, noFloats, 2);
  FloatGroup(c, noFloats, 2);
  SectorPlaneFields(c, s.ceiling);
  SectorPlaneFields(c, s.floor);
  PlaneEquationFields(c, s.floorPlane);
  PlaneEquationFields(c, s.ceilingPlane);
  BoundsFields(c, s.bounds);
}

template <typename Codec, typename Wall>
void WallFields(Codec& c, Wall& w) {
  c.Int(w.x);
  c.Int(w.y);
  c.Int(w.point2);
  c.Int(w.nextwall);
  c.Int(w.nextsector);
  // Wide fields take four bytes in the current layout whatever the member's type, but a block of
  // the member's own width in the older one. Swapping Wide for Int would shift all the fields
  // after it.
  c.Wide(w.cstat);
  c.Int(w.picnum);
  c.Int(w.overpicnum);
  c.Int(w.shade);
  c.Int(w.pal);
  c.Int(w.xrepeat);
  c.Int(w.yrepeat);
  c.Int(w.xpanning);
  c.Int(w.ypanning);
  c.Wide(w.type);
  c.Int(w.hitag);
  c.Int(w.extra);
  c.Int(w.index);
  c.Int(w.prevPoint);
  c.Int(w.sectorOwner);
  c.Int(w.faceStart);
  c.Int(w.faceEnd);
  c.Int(w.flags);
  c.Int(w.loopState);
  c.Int(w.baseX);
  c.Int(w.baseY);
  c.Int(w.baseShade);
  c.Int(w.basePal);
  c.Wide(w.dirtyFlags);
  c.Int(w.unknown1);
  c.Int(w.unknown2);
  c.Float(w.length);
  BoundsFields(c, w.bounds);
  for (uint32_t i = 0; i < 4; i++) {
    Vec3Fields(c, w.corners[i]);
  }
  // All five vectors share one group: ten floats, 40 bytes, with just the x and y of each.
  c.Group([&] {
    for (auto* v : {&w.line.start, &w.line.end, &w.line.direction, &w.line.normal, &w.line.unitNormal}) {
      c.Float(v->x);
      c.Float(v->y);
    }
  });
}

template <typename Codec, typename Sprite>
void SpriteFields(Codec& c, Sprite& s, bool withModelOffsets) {
  c.Int(s.x);
  c.Int(s.y);
  c.Int(s.z);
  c.Wide(s.cstat);
  c.Int(s.picnum);
  c.Int(s.shade);
  c.Int(s.pal);
  c.Int(s.clipdist);
  c.Int(s.filler);
  c.Int(s.xrepeat);
  c.Int(s.yrepeat);
  c.Int(s.xoffset);
  c.Int(s.yoffset);
  c.Int(s.sectnum);
  // Sign-extended when written, so a status of -1 fills all four bytes. Both readers end up with
  // the same 16-bit value.
  c.WideSigned(s.statnum);
  c.Int(s.ang);
  c.Int(s.owner);
  c.Int(s.xvel);
  c.Int(s.yvel);
  c.Int(s.zvel);
  c.Int(s.type);
  c.Int(s.flags);
  c.Int(s.extra);
  c.Int(s.index);
  c.Int(s.baseX);
  c.Int(s.baseY);
  c.Int(s.baseZ);
  c.Int(s.baseAng);
  c.Int(s.effectIndex);
  c.Int(s.effectCount);
  c.Int(s.playerOwner);
  // These must stay last: a record without them is then the start of a full one, and the same
  // function reads both. When they are not read, the sprite keeps the values it already had.
  if (withModelOffsets) {
    c.Int(s.mdxoff);
    c.Int(s.mdyoff);
    c.Int(s.mdzoff);
  }
}

template <typename Codec, typename Face>
void FaceFields(Codec& c, Face& f) {
  for (auto& corner : f.corners) {
    Vec3Fields(c, corner);
  }
  for (auto& uv : f.uv) {
    FloatGroup(c, uv, 2);
  }
  FloatGroup(c, f.bounds, 6);
  PlaneEquationFields(c, f.plane);
  c.Wide(f.flags);
  // The maximum pair, at index 2, is stored before the minimum pair, as with the sector's screen
  // rectangles.
  FloatGroup(c, f.viewRect + 2, 2);
  FloatGroup(c, f.viewRect, 2);
  // Scratch for two integers of the layout: written as 0, and read and dropped.
  int32_t noInt = 0;  // values the face record does not keep
  c.Int(f.viewFrame);
  c.Int(noInt);
  c.Int(f.wall);
  c.Int(f.otherSector);
  c.Int(f.pairFace);
  c.Int(f.sector);
  c.Int(noInt);
  c.Int(f.kind);
}

template <typename Codec, typename XRecord>
void XCommonFields(Codec& c, XRecord& x) {
  // In the older layout this common part is an archive inside the record's archive, so it uses up
  // one block of the outer record. In the current layout its bytes run straight on into the fields
  // that follow.
  c.Nested([&] {
    c.Int(x.index);
    c.Bool(x.bState);
    c.Int(x.busy);
    c.Int(x.rxID);
    c.Int(x.txID);
    c.Int(x.cmd);
    // The order of this list is the order in the save: one byte a flag in the current layout, one
    // block a flag in the older.
    for (auto* flag : {&x.bTriggerOn, &x.bTriggerOff, &x.bInterruptable, &x.bDecoupled, &x.b1Shot, &x.bIsTriggered,
                       &x.bLocked, &x.bDudeLockout}) {
      c.Bool(*flag);
    }
    c.Int(x.busyTime);
    c.Int(x.waitTime);
    c.Int(x.key);
    c.Int(x.data1);
    c.Int(x.data2);
    c.Int(x.data3);
    c.Int(x.data4);
  });
}

// Reads or writes one direction of the sector's movement; XSectorFields calls it for off-to-on and
// then for on-to-off.
template <typename Codec, typename Step>
void BusyStepFields(Codec& c, Step& step) {
  c.Bool(step.bSend);
  c.Bool(step.bWaitTime);
  c.Int(step.busyTime);
  c.Int(step.waitTime);
  c.Int(step.waveType);
}

template <typename Codec, typename XSector>
void XSectorFields(Codec& c, XSector& x) {
  XCommonFields(c, x);
  c.Bool(x.bDrag);
  c.Bool(x.bUnderwater);
  c.Wide(x.triggerFlags);
  c.Wide(x.phaseFlags);
  c.Wide(x.panFlags);
  c.Wide(x.motionFlags);
  c.Int(x.depth);
  c.Int(x.shade);
  for (auto* flag : {&x.bColoredLighting, &x.bCrush, &x.bAlwaysWindy, &x.bStoppedOn, &x.bStoppedOff}) {
    c.Bool(*flag);
  }
  c.Int(x.marker1);
  c.Int(x.marker2);
  c.Int(x.onCeilingZ);
  c.Int(x.onFloorZ);
  c.Int(x.offCeilingZ);
  c.Int(x.offFloorZ);
  BusyStepFields(c, x.offToOn);
  BusyStepFields(c, x.onToOff);
  c.Wide(x.lighting.waveType);
  c.Int(x.lighting.amplitude);
  c.Int(x.lighting.freq);
  c.Int(x.lighting.phase);
  c.Int(x.lighting.ceilPal);
  c.Int(x.lighting.florPal);
  c.Int(x.motionFx.speed);
  c.Int(x.motionFx.angle);
  c.Int(x.motionFx.windVel);
  c.Int(x.motionFx.windAngle);
  c.Int(x.contMotion.zRange);
  c.Int(x.contMotion.theta);
  c.Int(x.contMotion.speed);
  c.Int(x.damageType);
  c.Int(x.xFloorPan);
  c.Int(x.yFloorPan);
  c.Int(x.xCeilPan);
  c.Int(x.yCeilPan);
}

template <typename Codec, typename XWall>
void XWallFields(Codec& c, XWall& x) {
  XCommonFields(c, x);
  c.Bool(x.bPanAlways);
  c.Bool(x.bRestState);
  c.Wide(x.triggerFlags);
  c.Int(x.panX);
  c.Int(x.panY);
  c.Int(x.xPanFrac);
  c.Int(x.yPanFrac);
}

template <typename Codec, typename XSprite>
void XSpriteFields(Codec& c, XSprite& x) {
  XCommonFields(c, x);
  c.Int(x.refIndex);
  c.Int(x.waveType);
  for (auto* flag : {&x.bRestState, &x.bSinglePlayer, &x.bCooperative, &x.bSkarnBath, &x.bTeamDeathmatch}) {
    c.Bool(*flag);
  }
  c.Int(x.lockMessage);
  c.Wide(x.triggerFlags);
  c.Wide(x.launchMask);
  // The readers differ here: the current one wraps the angle through WrapGoalAngle, the older one
  // takes the stored value.
  c.Angle(x.goalAngle);
  c.Int(x.dodgeDir);
  c.Int(x.palette);
  c.Wide(x.respawnType);
  c.Int(x.moveState);
  c.Int(x.health);
  c.Int(x.dropItem);
  c.Wide(x.dudeFlags);
  c.Int(x.targetIdx);
  Vec3Fields(c, x.vTargetPos);
  c.Int(x.burnTime);
  c.Int(x.burnTargetIdx);
  c.Int(x.distToFloor);
  c.Int(x.stateTimer);
  c.Int(x.respawnDelay);
  c.Int(x.redFlagTarget);
  c.Int(x.blueFlagTarget);
  c.Wide(x.eRespawnStatus);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Single records

void EncodeWallRecord(const wall_s& wall, uint8_t* out) {
  // The const record makes the template deduce const members, which the writer takes by const
  // reference. out must have room for WALL_RECORD_BYTES, and the other encoders need their own
  // record size in the same way.
  fieldWriter_t c(out);
  WallFields(c, wall);
}
void EncodeSectorRecord(const sector_s& sector, uint8_t* out) {
  fieldWriter_t c(out);
  SectorFields(c, sector);
}
void EncodeSpriteRecord(const sprite_s& sprite, uint8_t* out) {
  fieldWriter_t c(out);
  // New saves carry the model offsets, so the size is SPRITE_RECORD_BYTES and never the shorter
  // one.
  SpriteFields(c, sprite, true);
}
void EncodeFaceRecord(const wallFace_s& face, uint8_t* out) {
  fieldWriter_t c(out);
  FaceFields(c, face);
}
void EncodeXSectorRecord(const xsector_s& x, uint8_t* out) {
  fieldWriter_t c(out);
  XSectorFields(c, x);
}
void EncodeXWallRecord(const xwall_s& x, uint8_t* out) {
  fieldWriter_t c(out);
  XWallFields(c, x);
}
void EncodeXSpriteRecord(const xsprite_s& x, uint8_t* out) {
  fieldWriter_t c(out);
  XSpriteFields(c, x);
}
// Sets just the fields the layout holds. Runtime members must be reset beforehand, and the caller
// must have checked that the whole record is there.
void DecodeWallRecord(const uint8_t* in, wall_s& wall) {
  fieldReader_t c(in);
  WallFields(c, wall);
}
void DecodeSectorRecord(const uint8_t* in, sector_s& sector) {
  fieldReader_t c(in);
  SectorFields(c, sector);
}
// The flag must agree with the record size the caller steps by, or the reads run into the next
// record.
void DecodeSpriteRecord(const uint8_t* in, sprite_s& sprite, bool withModelOffsets) {
  fieldReader_t c(in);
  SpriteFields(c, sprite, withModelOffsets);
}
void DecodeFaceRecord(const uint8_t* in, wallFace_s& face) {
  fieldReader_t c(in);
  FaceFields(c, face);
}
void DecodeXSectorRecord(const uint8_t* in, xsector_s& x) {
  fieldReader_t c(in);
  XSectorFields(c, x);
}
void DecodeXWallRecord(const uint8_t* in, xwall_s& x) {
  fieldReader_t c(in);
  XWallFields(c, x);
}
void DecodeXSpriteRecord(const uint8_t* in, xsprite_s& x) {
  fieldReader_t c(in);
  XSpriteFields(c, x);
}

namespace {

// ---------------------------------------------------------------------------------------
// Writing

uint64_t MeshBytes(const qenSkarnSectorMesh& mesh) {
  // Must equal what mesh.Write puts out, since the block is sized from it before anything is
  // written. A mesh with 4 floor vertices and 6 indices takes 32 + 96 + 24 = 152 bytes, plus its
  // contour, edges and loops. The 64-bit factors keep large arrays from wrapping.
  return 7 * 4 + 4 + 24ull * mesh.m_floorVertices.Length() + 4ull * mesh.m_indices.Length() +
         4ull * mesh.m_contour.Length() + uint64_t{qenSkarnSectorMesh::EDGE_BYTES} * mesh.m_edges.Length() +
         4ull * mesh.m_loopWalls.Length() + uint64_t{qenSkarnSectorMesh::LOOP_BYTES} * mesh.m_loops.Length();
}

template <typename Record, typename Encode>
void WriteSection(qenBufferStream& stream, const qenArray<Record>& records, uint32_t bytes, Encode encode) {
  stream.WriteUInt(records.Length());
  // One scratch buffer of the sector record's size serves all the record types, so no record
  // passed here may be longer than that.
  uint8_t buffer[SECTOR_RECORD_BYTES];
  for (const Record& record : records) {
    encode(record, buffer);
    stream.WriteBytes(buffer, bytes);
  }
}

// Writes into a block of known size laid out by the archive, a run of bytes in one copy.
class blockWriter_t final : public qenBufferStream {
 public:
  // The base class's size serves as the capacity and its read offset as the write position.
  blockWriter_t(uint8_t* block, uint64_t size) : m_pBlock(block) { m_dwSize = size; }
  uint8_t ReadByte() override { return 0; }
  void WriteByte(uint8_t value) override { WriteBytes(&value, 1); }
  void WriteBytes(const void* buffer, uint64_t n) override {
    QEN_ASSERT(n <= m_dwSize - m_dwReadOffset);
    // A write that does not fit is dropped whole, also where the assert is compiled out. The
    // offset never passes the size, so the subtraction cannot wrap, as a sum of offset and n
    // could.
    if (n <= m_dwSize - m_dwReadOffset) {
      std::memcpy(m_pBlock + m_dwReadOffset, buffer, static_cast<size_t>(n));
      m_dwReadOffset += n;
    }
  }

 private:
  uint8_t* m_pBlock;
};

// The record stream's exact size in bytes.
uint64_t RecordStreamSize() {
  // The 8 * 4 bytes are the counts of the eight sections: walls, sectors, sprites, xsectors,
  // xwalls, xsprites, free xsprites and faces. A new section needs its count and records added
  // here as well as in WriteRecordStream.
  uint64_t size = 8 * 4 + uint64_t{WALL_RECORD_BYTES} * g_nWalls.Length() +
                  uint64_t{SPRITE_RECORD_BYTES} * g_nSprites.Length() +
                  uint64_t{XSECTOR_RECORD_BYTES} * g_nXSectors.Length() +
                  uint64_t{XWALL_RECORD_BYTES} * g_nXWalls.Length() +
                  uint64_t{XSPRITE_RECORD_BYTES} * g_nXSprites.Length() + 4ull * g_freeXSprites.Length() +
                  uint64_t{FACE_RECORD_BYTES} * g_wallFaces.Length();
  for (const sector_s& sector : g_nSectors) {
    size += SECTOR_RECORD_BYTES + MeshBytes(sector.mesh);
  }
  return size;
}

// The order must match ReadCurrentLayout. Walls come before sectors because a sector's wall range
// is checked as it is read, and xsprites before the free list because its entries are looked up in
// them.
void WriteRecordStream(qenBufferStream& stream) {
  WriteSection(stream, g_nWalls, WALL_RECORD_BYTES, EncodeWallRecord);
  stream.WriteUInt(g_nSectors.Length());
  uint8_t buffer[SECTOR_RECORD_BYTES];
  for (const sector_s& sector : g_nSectors) {
    EncodeSectorRecord(sector, buffer);
    stream.WriteBytes(buffer, SECTOR_RECORD_BYTES);
    // The mesh has no fixed size, so it follows its own sector record and WriteSection cannot be
    // used for sectors.
    sector.mesh.Write(stream);
  }
  WriteSection(stream, g_nSprites, SPRITE_RECORD_BYTES,
               [](const sprite_s* sprite, uint8_t* out) { EncodeSpriteRecord(*sprite, out); });
  WriteSection(stream, g_nXSectors, XSECTOR_RECORD_BYTES, EncodeXSectorRecord);
  WriteSection(stream, g_nXWalls, XWALL_RECORD_BYTES, EncodeXWallRecord);
  WriteSection(stream, g_nXSprites, XSPRITE_RECORD_BYTES,
               [](const xsprite_s* x, uint8_t* out) { EncodeXSpriteRecord(*x, out); });
  stream.WriteUInt(g_freeXSprites.Length());
  for (const xsprite_s* x : g_freeXSprites) {  // bottom of the stack first
    // The reader uses this number as a position in g_nXSprites, so a record's refIndex must be its
    // place in that array. Pushing the entries back in this order rebuilds the same stack.
    stream.WriteUInt(x->refIndex);
  }
  WriteSection(stream, g_wallFaces, FACE_RECORD_BYTES, EncodeFaceRecord);
}

// Adds the list's arrays in index order, which ValidList relies on: counts, heads, next links,
// previous links.
void BuildSpriteListArchive(qenArchive& lists, const qenSkarnLinkList& list) {
  for (int which = 0; which < qenSkarnLinkList::ARCHIVED_ARRAYS; which++) {
    const qenArray<int32_t>& entries = list.ArchivedArray(which);
    lists.AddInt32Archive(entries.IsEmpty() ? nullptr : entries.Ptr(), static_cast<int32_t>(entries.Length()));
  }
}

// Lowest byte first on any machine: 0x00010203 is stored as 03 02 01 00.
void StoreInt(uint8_t* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; i++) {
    out[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

// ---------------------------------------------------------------------------------------
// Reading

// Why a level block was refused; empty while it reads well.
class levelReader_t {
 public:
  // Keeps the first reason, which is the most exact one: when a sector fails with "sector walls",
  // ReadOldArray's later "sectors" does not replace it. Returns false so that callers can return
  // the call directly. The text is not copied, so it must be a literal or live as long as the
  // reader.
  bool Fail(const char* what) {
    if (!m_what) {
      m_what = what;
    }
    return false;
  }
  const char* What() const { return m_what; }

 private:
  const char* m_what = nullptr;
};

// A section count whose records fit in the bytes left.
bool ReadCount(qenBufferStream& s, uint64_t bytesEach, uint32_t& count) {
  if (!s.HasBytesLeft(4)) {
    return false;
  }
  count = s.ReadUInt();
  // Testing the bytes left before the caller sizes an array stops a damaged count from asking for
  // a huge one. The product is taken in 64 bits, as a large count times the record size would wrap
  // in 32.
  return s.HasBytesLeft(uint64_t{count} * bytesEach);
}

// The next record's bytes, consumed from the stream (checked by the count).
const uint8_t* TakeRecord(qenBufferStream& s, uint32_t bytes) {
  const uint8_t* record = s.GetCurrentPointer();
  s.SetOffset(s.GetOffset() + bytes);
  return record;
}

// The sector's walls inside the wall array (checked before its mesh, which names them).
bool ValidSectorWalls(const sector_s& s) {
  // A sector needs at least one wall. With wallptr 10 and wallnum 4 there must be at least 14
  // walls.
  return s.wallnum >= 1 && s.wallptr >= 0 && s.wallptr + s.wallnum <= static_cast<int64_t>(g_nWalls.Length());
}

// Starts with inverted bounds, minimum 1e30 above maximum -1e30, which is an empty box. The record
// read afterwards overwrites them.
void EmptyFace(wallFace_s& face) {
  face = wallFace_s();
  for (int i = 0; i < 3; i++) {
    face.bounds[i] = 1e30f;
    face.bounds[3 + i] = -1e30f;
  }
}

// Reads the sections of block 5 in the order WriteRecordStream put them. It fills the global
// arrays as it goes, so after a failure they are half loaded until ReadArchive clears them.
bool ReadCurrentLayout(levelReader_t& reader, const qenArchive& level, bool modelOffsets) {
  int32_t size = 0;
  const uint8_t* data = level.GetBlockData(5, &size);
  if (!data) {
    return reader.Fail("record stream");
  }
  // In place: the stream only reads.
  qenBufferStreamDirect s(const_cast<uint8_t*>(data), static_cast<uint64_t>(size));
  uint32_t count = 0;

  if (!ReadCount(s, WALL_RECORD_BYTES, count)) {
    return reader.Fail("wall count");
  }
  g_nWalls.SetLength(count);
  for (wall_s& wall : g_nWalls) {
    // The record does not cover the runtime members, so the wall is zeroed and reset first;
    // decoding must come last or its values would be lost.
    std::memset(static_cast<void*>(&wall), 0, sizeof(wall));
    wall.ResetRuntimeData();
    DecodeWallRecord(TakeRecord(s, WALL_RECORD_BYTES), wall);
  }

  if (!ReadCount(s, SECTOR_RECORD_BYTES, count)) {
    return reader.Fail("sector count");
  }
  g_nSectors.SetLength(count);
  for (sector_s& sector : g_nSectors) {
    sector.InitRuntime();
    // The count was checked against the fixed records alone, but the meshes between them use bytes
    // too, so each sector checks again that its record fits.
    if (!s.HasBytesLeft(SECTOR_RECORD_BYTES)) {
      return reader.Fail("sector record");
    }
    DecodeSectorRecord(TakeRecord(s, SECTOR_RECORD_BYTES), sector);
    if (!ValidSectorWalls(sector)) {
      return reader.Fail("sector walls");
    }
    if (!sector.mesh.Read(s)) {
      return reader.Fail("sector mesh");
    }
  }

  // The size must go with the modelOffsets flag given to the decoder below.
  const uint32_t spriteBytes = modelOffsets ? SPRITE_RECORD_BYTES : SPRITE_RECORD_BYTES_1_9_7;
  if (!ReadCount(s, spriteBytes, count)) {
    return reader.Fail("sprite count");
  }
  ResizeSprites(count);
  for (sprite_s* sprite : g_nSprites) {
    DecodeSpriteRecord(TakeRecord(s, spriteBytes), *sprite, modelOffsets);
  }

  if (!ReadCount(s, XSECTOR_RECORD_BYTES, count)) {
    return reader.Fail("xsector count");
  }
  g_nXSectors.SetLength(count);
  for (xsector_s& x : g_nXSectors) {
    DecodeXSectorRecord(TakeRecord(s, XSECTOR_RECORD_BYTES), x);
  }
  if (!ReadCount(s, XWALL_RECORD_BYTES, count)) {
    return reader.Fail("xwall count");
  }
  g_nXWalls.SetLength(count);
  for (xwall_s& x : g_nXWalls) {
    DecodeXWallRecord(TakeRecord(s, XWALL_RECORD_BYTES), x);
  }
  if (!ReadCount(s, XSPRITE_RECORD_BYTES, count)) {
    return reader.Fail("xsprite count");
  }
  ResizeXSprites(count);
  for (xsprite_s* x : g_nXSprites) {
    DecodeXSpriteRecord(TakeRecord(s, XSPRITE_RECORD_BYTES), *x);
  }

  if (!ReadCount(s, 4, count)) {
    return reader.Fail("free xsprite count");
  }
  g_freeXSprites.Clear();
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t index = s.ReadUInt();
    // Checked before it is used as a subscript. g_nXSprites already has its final length here, so
    // the pointers pushed stay those of the loaded records.
    if (index >= g_nXSprites.Length()) {
      return reader.Fail("free xsprite index");
    }
    g_freeXSprites.Push(g_nXSprites[index]);
  }

  if (!ReadCount(s, FACE_RECORD_BYTES, count)) {
    return reader.Fail("face count");
  }
  g_wallFaces.SetLength(count);
  for (wallFace_s& face : g_wallFaces) {
    EmptyFace(face);
    DecodeFaceRecord(TakeRecord(s, FACE_RECORD_BYTES), face);
  }
  return true;
}

// Each record of the nested archive `records` (the level archive's next block) read by
// readRecord(codec, index) after prepare(count) sized the array.
template <typename Prepare, typename ReadRecord>
bool ReadOldArray(levelReader_t& reader, qenArchive& level, const char* what, Prepare prepare, ReadRecord readRecord) {
  qenArchive records;
  if (level.GetCurrentBlock() + 1 >= level.GetBlockCount() || !level.ReadArchive(records)) {
    return reader.Fail(what);
  }
  // The older layout stores no count: the number of nested blocks is the number of records.
  prepare(static_cast<uint32_t>(records.GetBlockCount()));
  for (int32_t i = 0; i < records.GetBlockCount(); i++) {
    qenArchive record;
    if (!records.ReadArchive(record)) {
      return reader.Fail(what);
    }
    oldFieldReader_t codec(record);
    // The damaged flag is tested even when readRecord returns true, so the callbacks that just
    // read fields need no check of their own.
    if (!readRecord(codec, static_cast<uint32_t>(i)) || codec.damaged) {
      return reader.Fail(what);
    }
  }
  return true;
}

bool ReadOlderLayout(levelReader_t& reader, qenArchive& level) {
  // Makes block 5 the next one. The chained calls then take one block each, 5 to 12, and stop at
  // the first that fails.
  level.SetCurrentBlock(4);
  return ReadOldArray(
             reader, level, "walls", [](uint32_t n) { g_nWalls.SetLength(n); },
             [](oldFieldReader_t& c, uint32_t i) {
               wall_s& wall = g_nWalls[i];
               std::memset(static_cast<void*>(&wall), 0, sizeof(wall));
               wall.ResetRuntimeData();
               WallFields(c, wall);
               return true;
             }) &&
         ReadOldArray(
             reader, level, "sectors", [](uint32_t n) { g_nSectors.SetLength(n); },
             [&](oldFieldReader_t& c, uint32_t i) {
               sector_s& sector = g_nSectors[i];
               sector.InitRuntime();
               SectorFields(c, sector);
               // A damaged record may hold zeros for missing fields, so its wall range is judged
               // just when all fields were read.
               if (!c.damaged && !ValidSectorWalls(sector)) {
                 return reader.Fail("sector walls");
               }
               // The mesh reads on from the same record archive, after the blocks the sector's
               // fields used.
               return !c.damaged && (sector.mesh.ReadArchive(c.Archive()) || reader.Fail("sector mesh"));
             }) &&
         ReadOldArray(
             reader, level, "sprites", [](uint32_t n) { ResizeSprites(n); },
             [](oldFieldReader_t& c, uint32_t i) {
               SpriteFields(c, *g_nSprites[i], false);
               return true;
             }) &&
         ReadOldArray(
             reader, level, "xsectors", [](uint32_t n) { g_nXSectors.SetLength(n); },
             [](oldFieldReader_t& c, uint32_t i) {
               XSectorFields(c, g_nXSectors[i]);
               return true;
             }) &&
         ReadOldArray(
             reader, level, "xwalls", [](uint32_t n) { g_nXWalls.SetLength(n); },
             [](oldFieldReader_t& c, uint32_t i) {
               XWallFields(c, g_nXWalls[i]);
               return true;
             }) &&
         ReadOldArray(
             reader, level, "xsprites", [](uint32_t n) { ResizeXSprites(n); },
             [](oldFieldReader_t& c, uint32_t i) {
               XSpriteFields(c, *g_nXSprites[i]);
               return true;
             }) &&
         ReadOldArray(
             reader, level, "free xsprites", [](uint32_t) { g_freeXSprites.Clear(); },
             [&](oldFieldReader_t& c, uint32_t) {
               uint32_t index = 0;
               c.Int(index);
               if (c.damaged || index >= g_nXSprites.Length()) {
                 return reader.Fail("free xsprite index");
               }
               g_freeXSprites.Push(g_nXSprites[index]);
               return true;
             }) &&
         ReadOldArray(
             reader, level, "faces", [](uint32_t n) { g_wallFaces.SetLength(n); },
             [](oldFieldReader_t& c, uint32_t i) {
               EmptyFace(g_wallFaces[i]);
               FaceFields(c, g_wallFaces[i]);
               return true;
             });
}

bool ReadSpriteListBlock(levelReader_t& reader, qenArchive& level, qenSkarnLinkList& list, const char* what) {
  qenArchive lists;
  // More arrays than needed are accepted and the extra ones left unread; fewer are refused.
  if (level.GetCurrentBlock() + 1 >= level.GetBlockCount() || !level.ReadArchive(lists) ||
      lists.GetBlockCount() < qenSkarnLinkList::ARCHIVED_ARRAYS) {
    return reader.Fail(what);
  }
  for (int which = 0; which < qenSkarnLinkList::ARCHIVED_ARRAYS; which++) {
    qenArchive entries;
    if (!lists.ReadArchive(entries)) {
      return reader.Fail(what);
    }
    qenArray<int32_t>& array = list.ArchivedArray(which);
    array.Clear();
    array.SetLength(static_cast<uint32_t>(entries.GetBlockCount()));
    for (int32_t i = 0; i < entries.GetBlockCount(); i++) {
      int32_t size = 0;
      const uint8_t* block = entries.GetBlockData(i, &size);
      if (!block || size < 4) {
        return reader.Fail(what);
      }
      // The top byte is made unsigned before the shift, so a set high bit does not land in the
      // sign bit of an int. Four bytes of FF give -1, the end mark of a chain.
      array[static_cast<uint32_t>(i)] = static_cast<int32_t>(block[0] | block[1] << 8 | block[2] << 16 |
                                                             static_cast<uint32_t>(block[3]) << 24);
    }
  }
  return true;
}

// Half-open: low is allowed, end is not. Callers pass -1 as low where a link may be absent. The
// 64-bit parameters let signed fields and unsigned lengths compare without conversion surprises.
bool InRange(int64_t value, int64_t low, int64_t end) { return value >= low && value < end; }

// Heads, links and counts of a list container: every link inside the items, every list a
// chain that ends within the item count and holds as many items as its count says.
bool ValidList(const qenSkarnLinkList& list) {
  const qenArray<int32_t>& counts = list.ArchivedArray(0);
  const qenArray<int32_t>& heads = list.ArchivedArray(1);
  const qenArray<int32_t>& next = list.ArchivedArray(2);
  const qenArray<int32_t>& prev = list.ArchivedArray(3);
  const int64_t items = next.Length();
  if (counts.Length() != heads.Length() || prev.Length() != next.Length()) {
    return false;
  }
  for (uint32_t i = 0; i < next.Length(); i++) {
    if (!InRange(next[i], -1, items) || !InRange(prev[i], -1, items)) {
      return false;
    }
  }
  int64_t linked = 0;
  for (uint32_t l = 0; l < heads.Length(); l++) {
    int64_t length = 0;
    for (int32_t item = heads[l]; item != -1; item = next[static_cast<uint32_t>(item)]) {
      // Heads were not checked above, so the item is tested before it indexes next. The length
      // limit ends a chain that loops: with 3 items and an item linking to itself, the fourth step
      // gives 4 > 3 and the list is refused.
      if (!InRange(item, 0, items) || ++length > items) {
        return false;
      }
    }
    linked += length;
    // Apart from matching its own count, the lists together may not hold more items than exist.
    if (length != counts[l] || linked > items) {
      return false;
    }
  }
  return true;
}

// Every index the records hold, against the arrays it indexes.
bool ValidIndexes(levelReader_t& reader) {
  const int64_t walls = g_nWalls.Length(), sectors = g_nSectors.Length(), sprites = g_nSprites.Length();
  const int64_t faces = g_wallFaces.Length();
  // A face range is half-open and may be empty: with 10 faces, 10 to 10 passes and 9 to 11 does
  // not.
  const auto faceRange = [&](int16_t start, int16_t end) { return start >= 0 && start <= end && end <= faces; };
  for (uint32_t i = 0; i < g_nWalls.Length(); i++) {
    const wall_s& w = g_nWalls[i];
    // Each record must name its own position. point2 has to be a real wall, while the other links
    // may be -1 for none.
    if (w.index != i || !InRange(w.point2, 0, walls) || !InRange(w.nextwall, -1, walls) ||
        !InRange(w.nextsector, -1, sectors) || !InRange(w.prevPoint, -1, walls) ||
        !InRange(w.sectorOwner, -1, sectors)) {
      return reader.Fail("wall links");
    }
    if (!faceRange(w.faceStart, w.faceEnd)) {
      return reader.Fail("wall faces");
    }
    // An extra of 0 or less is not looked up here; a positive one must lie inside the array.
    if (w.extra > 0 && w.extra >= static_cast<int64_t>(g_nXWalls.Length())) {
      return reader.Fail("wall extra");
    }
  }
  for (uint32_t i = 0; i < g_nSectors.Length(); i++) {
    const sector_s& s = g_nSectors[i];
    if (s.index != i) {
      return reader.Fail("sector index");
    }
    if (!faceRange(s.faceStart, s.faceEnd)) {
      return reader.Fail("sector faces");
    }
    if (s.extra > 0 && s.extra >= static_cast<int64_t>(g_nXSectors.Length())) {
      return reader.Fail("sector extra");
    }
    for (int16_t link : {s.floorLinkSprite, s.floorLinkTarget, s.ceilingLinkSprite, s.ceilingLinkTarget}) {
      if (!InRange(link, -1, sprites)) {
        return reader.Fail("sector link");
      }
    }
  }
  const int64_t sectorLists = g_sectorSpriteList.ListCount(), statusLists = g_statusSpriteList.ListCount();
  for (uint32_t i = 0; i < g_nSprites.Length(); i++) {
    const sprite_s& s = *g_nSprites[i];
    if (s.index != i) {
      return reader.Fail("sprite index");
    }
    // A sprite's sector must exist both as a sector and as a list, so the smaller count is the
    // limit. A sprite that is in a sector also needs its own slot among the list's items. This is
    // why both lists have to be loaded before this check.
    if (!InRange(s.sectnum, -1, sectors < sectorLists ? sectors : sectorLists) ||
        (s.sectnum >= 0 && i >= static_cast<uint32_t>(g_sectorSpriteList.ItemCount()))) {
      return reader.Fail("sprite sector");
    }
    if (!InRange(s.statnum, -1, statusLists) ||
        (s.statnum >= 0 && i >= static_cast<uint32_t>(g_statusSpriteList.ItemCount()))) {
      return reader.Fail("sprite status");
    }
    // Unlike walls and sectors, 0 is tested as well: with no xsprites a sprite's extra must be
    // negative.
    if (s.extra >= static_cast<int64_t>(g_nXSprites.Length())) {
      return reader.Fail("sprite extra");
    }
  }
  for (const wallFace_s& f : g_wallFaces) {
    // KIND_UPPER itself is a valid kind, hence the + 1 on the half-open end.
    if (!InRange(f.wall, 0, walls) || !InRange(f.otherSector, -1, sectors) || !InRange(f.pairFace, -1, faces) ||
        !InRange(f.sector, -1, sectors) || !InRange(f.kind, wallFace_s::KIND_SOLID, wallFace_s::KIND_UPPER + 1)) {
      return reader.Fail("face");
    }
  }
  return true;
}

bool ReadLevel(levelReader_t& reader, qenArchive& save) {
  // The save's version must already be in g_saveVersion when this runs, as it decides which layout
  // is read.
  const qenSkarnSaveVersion& version = qenSkarnGame::g_saveVersion;
  const int32_t major = version.major, minor = version.minor, build = version.build;
  const uint32_t combined = version.Combined();
  // The combined version is compared with constants that give each part one byte, so a part
  // outside 0 to 255 could not be compared correctly.
  if (major < 0 || major > 0xff || minor < 0 || minor > 0xff || build < 0 || build > 0xff) {
    return reader.Fail("save version");
  }
  const bool older = combined < 0x010907;

  qenArchive level;
  if (save.GetCurrentBlock() + 1 >= save.GetBlockCount() || !save.ReadArchive(level)) {
    return reader.Fail("no level block");
  }
  // The older layout has 5 globals, 8 record arrays and 2 sprite lists, 15 blocks. The current one
  // has the same 5 and 2 around a single record stream, 8 blocks.
  if (level.GetBlockCount() < (older ? 15 : 8)) {
    return reader.Fail("too few blocks");
  }
  // Indexed by block number, so slot 1 stays unused: block 1 is the map name.
  int32_t globals[5] = {};
  for (int32_t block : {0, 2, 3, 4}) {
    int32_t size = 0;
    const uint8_t* data = level.GetBlockData(block, &size);
    if (!data || size < 4) {
      return reader.Fail("level globals");
    }
    globals[block] = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
  }
  int32_t nameSize = 0;
  const uint8_t* name = level.GetBlockData(1, &nameSize);
  // The name is later read as a C string, so its terminator must lie inside the block or that read
  // would run past it.
  if (!name || !std::memchr(name, 0, static_cast<size_t>(nameSize))) {
    return reader.Fail("map name");
  }

  if (older) {
    if (!ReadOlderLayout(reader, level)) {
      return false;
    }
    // The two sprite lists are the next blocks, 13 and 14 here and 6 and 7 in the current layout.
    level.SetCurrentBlock(12);
  } else {
    // Builds 0x010907 to 0x010909 use the record stream with the shorter sprite record; later ones
    // add the model offsets.
    if (!ReadCurrentLayout(reader, level, combined > 0x010909)) {
      return false;
    }
    level.SetCurrentBlock(5);
  }
  if (!ReadSpriteListBlock(reader, level, g_sectorSpriteList, "sector sprite list") ||
      !ReadSpriteListBlock(reader, level, g_statusSpriteList, "status sprite list")) {
    return false;
  }
  // Runs before ValidIndexes, which checks the sprites against the sizes of these lists.
  if (!ValidList(g_sectorSpriteList)) {
    return reader.Fail("sector sprite list");
  }
  if (!ValidList(g_statusSpriteList)) {
    return reader.Fail("status sprite list");
  }
  if (!ValidIndexes(reader)) {
    return false;
  }

  // From here on nothing can fail, so the seed and map globals are set just for a level that
  // passed all the checks.
  SetRandomSeed(static_cast<uint32_t>(globals[0]));
  g_mapName = reinterpret_cast<const char*>(name);
  g_bMapVersion7 = globals[2] == 1;
  g_mapCRC = static_cast<uint32_t>(globals[3]);
  g_visibility = globals[4];
  // Nothing interpolates after a load.
  constexpr uint32_t INTERPOLATION_BITS = LEVEL_FLAG_INTERPOLATING | LEVEL_FLAG_MOVED;
  for (sector_s& sector : g_nSectors) {
    // The flags come from the save and may have been stored in mid-movement. They are cleared
    // along with the pointers before the interpolants are rebuilt below.
    sector.flags &= ~INTERPOLATION_BITS;
    sector.interpolatedCeiling = sector.interpolatedFloor = nullptr;
  }
  for (wall_s& wall : g_nWalls) {
    wall.flags &= ~INTERPOLATION_BITS;
    wall.interpolatedPoints = nullptr;
  }
  RebuildInterpolants();
  return true;
}

}  // namespace

void WriteArchive(qenArchive& save) {
  qenArchive lists[2];
  BuildSpriteListArchive(lists[0], g_sectorSpriteList);
  BuildSpriteListArchive(lists[1], g_statusSpriteList);
  const uint64_t streamSize = RecordStreamSize();
  // Block sizes are int32, so this test must come before the cast in the sizes table.
  if (streamSize > INT32_MAX) {
    qenPlatform::cApp->Warning("qenSkarnLevel::WriteArchive: the level state is too large to save\n");
    return;
  }
  // The level block is laid out in the save at its final size and written there: the
  // record stream (megabytes for a large level) is never built elsewhere and copied.
  const int32_t sizes[8] = {4, static_cast<int32_t>(g_mapName.Length()) + 1, 4, 4, 4, static_cast<int32_t>(streamSize),
                            lists[0].GetSize(), lists[1].GetSize()};
  uint8_t* blocks[8] = {};
  if (save.AddArchiveInPlace(sizes, 8, blocks) < 0) {
    qenPlatform::cApp->Warning("qenSkarnLevel::WriteArchive: the level state is too large to save\n");
    return;
  }
  // The cast keeps the bits, and loading casts them back to unsigned, so a seed above INT32_MAX
  // survives.
  StoreInt(blocks[0], static_cast<int32_t>(GetRandomSeed()));
  std::memcpy(blocks[1], g_mapName.c_str(), g_mapName.Length() + 1);
  StoreInt(blocks[2], g_bMapVersion7 ? 1 : 0);
  StoreInt(blocks[3], static_cast<int32_t>(g_mapCRC));
  StoreInt(blocks[4], g_visibility);
  blockWriter_t stream(blocks[5], streamSize);
  WriteRecordStream(stream);
  // Catches a RecordStreamSize that no longer agrees with WriteRecordStream, for example after a
  // field was added without changing the record's byte constant.
  QEN_ASSERT(stream.GetOffset() == streamSize);
  std::memcpy(blocks[6], lists[0].GetData(), static_cast<size_t>(sizes[6]));
  std::memcpy(blocks[7], lists[1].GetData(), static_cast<size_t>(sizes[7]));
}

// Replaces the current level even when the load fails: it is cleared before reading, and once more
// after a failure to drop what was loaded by then.
bool ReadArchive(qenArchive& save) {
  Clear();
  levelReader_t reader;
  if (ReadLevel(reader, save)) {
    return true;
  }
  // Each path on which ReadLevel returns false has gone through Fail, so there is a reason to
  // print.
  qenPlatform::cApp->Warning("qenSkarnLevel::ReadArchive: damaged level state (%s)\n", reader.What());
  Clear();
  return false;
}

}  // namespace qenSkarnLevel
