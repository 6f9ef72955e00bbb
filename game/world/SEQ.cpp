/*
 * Plays sprite animations: Parse turns a lump into frames, GetSEQ caches them, and Start and Tick
 * step an object's playback block through them. Both hand the current frame to ApplyFrame, which
 * writes it to the sprite, the block and the object. Start must come before Tick, as Tick does
 * nothing on a block that is not playing. Blocks hold plain pointers into the shared cache, so
 * cached sequences must outlive the blocks that play them. Sounds go out through a replaceable
 * function, and triggers go back to the object through OnSeqTrigger.
 */
#include "game/world/SEQ.h"

#include "engine/common/Assert.h"
#include "engine/common/Map.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/LumpCache.h"
#include "game/resources/RFF.h"
#include "game/world/SFX.h"
#include "game/world/Object.h"

namespace {

using seqMap_t = qenTMap<seq_t, int32_t>;

// The map is built on first use, so the order in which static objects are constructed does not
// matter.
seqMap_t& Cache() {
  static seqMap_t s_cache;
  return s_cache;
}

// Object flags a frame reads or writes.
constexpr uint16_t kObjectGravity = 0x2;
constexpr uint16_t kObjectAutoTarget = 0x8;
constexpr uint16_t kObjectRespawn = 0x10;
constexpr uint16_t kObjectSmokeEffect = 0x100;

// The translucency and invisibility bits that every frame sets afresh.
constexpr uint16_t kFrameVisibilityMask = 0x7DFD;

void StartSound(const qenVec3& position, int32_t id) { SFX()->Create3DSound(position, id); }

// The operands are promoted to int, and the cast brings the result back to the word's own width.
// That lets one helper serve both the unsigned flag words and the signed frameValue.
template <typename T>
void SetBit(T& word, uint16_t bit, bool on) {
  word = static_cast<T>(on ? (word | bit) : (word & ~bit));
}

// The tile number is split: 12 bits in the first word and 3 more at the top of byte 6. A word of
// 0x4123 with a byte 6 of 0x20 gives tile 0x123 + 4096 = 4387 with the blocking bit set. The
// largest value, 32767, still fits int16_t.
void UnpackFrame(qenBufferStream& stream, seqFrame_t& frame) {
  const uint16_t w = static_cast<uint16_t>(stream.ReadShort());
  const uint8_t b2 = stream.ReadByte();
  const uint8_t b3 = stream.ReadByte();
  const uint8_t b4 = stream.ReadByte();
  const uint8_t b5 = stream.ReadByte();
  const uint8_t b6 = stream.ReadByte();
  const uint8_t b7 = stream.ReadByte();
  frame.translucent = (w >> 12) & 1;
  frame.translucentR = (w >> 13) & 1;
  frame.blocking = (w >> 14) & 1;
  frame.hitscan = (w >> 15) & 1;
  frame.xrepeat = b2;
  frame.yrepeat = b3;
  frame.shade = static_cast<int8_t>(b4);
  frame.palette = b5 & 0x1F;
  frame.trigger = (b5 >> 5) & 1;
  frame.smoke = (b5 >> 6) & 1;
  frame.autoTarget = (b5 >> 7) & 1;
  frame.automap = b6 & 1;
  frame.sound = (b6 >> 1) & 1;
  frame.invisible = (b6 >> 2) & 1;
  frame.flipX = (b6 >> 3) & 1;
  frame.flipY = (b6 >> 4) & 1;
  frame.tile = static_cast<int16_t>((w & 0xFFF) + ((b6 >> 5) & 7) * 4096);
  frame.soundRange = b7 & 0xF;
  frame.flag = (b7 >> 4) & 1;
}

}  // namespace

qenSkarnSEQSoundFn_t& SEQSoundStarter() {
  static qenSkarnSEQSoundFn_t s_starter = &StartSound;
  return s_starter;
}

// On failure `out` may already hold header values, so its contents count only when the result is
// true.
bool qenSkarnSEQ::Parse(qenBufferStream& stream, int32_t id, seq_t& out) {
  const uint64_t size = stream.GetSize();
  if (size < HEADER_SIZE) {
    qenPlatform::cApp->Warning("qenSkarnSEQ::GetSEQ: SEQ %i is shorter than its header (%llu bytes)\n", id,
                               static_cast<unsigned long long>(size));
    return false;
  }
  // From offset 4 the header reads take 12 bytes and end at 16, which is HEADER_SIZE, so the
  // frames follow without another seek. A field added or dropped here would shift every frame.
  stream.SetOffset(4);
  out.format[0] = stream.ReadByte();
  out.format[1] = stream.ReadByte();
  const int16_t count = stream.ReadShort();
  out.ticksPerFrame = static_cast<uint16_t>(stream.ReadShort());
  out.soundId = stream.ReadShort();
  out.flags = stream.ReadUInt();
  if (count < 0) {
    qenPlatform::cApp->Warning("qenSkarnSEQ::GetSEQ: SEQ %i has a negative frame count (%i)\n", id, count);
    return false;
  }
  out.dwFrames = static_cast<uint32_t>(count);
  const seq_t* pSeq = &out;
  QEN_ASSERT(pSeq->dwFrames > 0);
  if (pSeq->dwFrames == 0) {
    return false;
  }
  // Dividing the space avoids multiplying an outside count. The subtraction cannot wrap, since the
  // size was checked above. A lump of 40 bytes has room for (40 - 16) / 8 = 3 frames; leftover
  // bytes are accepted.
  if (static_cast<uint64_t>(out.dwFrames) > (size - HEADER_SIZE) / FRAME_SIZE) {
    qenPlatform::cApp->Warning("qenSkarnSEQ::GetSEQ: SEQ %i has %u frames but only %llu bytes\n", id, out.dwFrames,
                               static_cast<unsigned long long>(size));
    return false;
  }
  out.frames.assign(out.dwFrames, seqFrame_t{});
  for (seqFrame_t& frame : out.frames) {
    UnpackFrame(stream, frame);
  }
  return true;
}

seq_t* qenSkarnSEQ::GetSEQ(int32_t id) {
  return GetCachedLump(Cache(), id, qenSkarnRFF::RFF_SEQ, &qenSkarnSEQ::Parse);
}

void qenSkarnSEQ::ClearCacheForTests() { Cache().Clear(); }

void qenSkarnSEQ::ApplyFrame(const seqFrame_t& frame, skarnSeqState_s& block, sprite_s* sprite) {
  if (sprite == nullptr) {
    return;
  }
  sprite->picnum = frame.tile;
  sprite->lastPicnum = frame.tile;
  sprite->shade = frame.shade;
  // A repeat of zero means the frame does not set that size, and the sprite keeps the one it has.
  if (frame.xrepeat != 0) {
    sprite->xrepeat = frame.xrepeat;
  }
  if (frame.yrepeat != 0) {
    sprite->yrepeat = frame.yrepeat;
  }
  sprite->pal = frame.palette;
  SetBit(sprite->cstat, SPRF_BLOCKING, frame.blocking != 0);
  SetBit(sprite->cstat, SPRF_HITSCAN, frame.hitscan != 0);
  SetBit(sprite->cstat, SPRF_MAPALWAYS, frame.automap != 0);
  SetBit(block.frameValue, FLIP_X, frame.flipX != 0);
  SetBit(block.frameValue, FLIP_Y, frame.flipY != 0);
  qenSkarnObject* object = sprite->object;
  if (object != nullptr) {
    SetBit(object->m_flags, kObjectAutoTarget, frame.autoTarget != 0);
    SetBit(object->m_flags, kObjectSmokeEffect, frame.smoke != 0);
  }
  // These bits are cleared first so that a translucent or hidden frame does not leave its look on
  // the next one.
  sprite->cstat &= kFrameVisibilityMask;
  if (frame.translucent != 0) {
    sprite->cstat |= SPRF_TRANSLUCENT;
  }
  if (frame.translucentR != 0) {
    sprite->cstat |= SPRF_TRANSLUCENT_R;
  }
  if (frame.invisible != 0) {
    sprite->cstat |= SPRF_INVISIBLE;
  }
  if (object != nullptr && (object->m_flags & kObjectGravity) != 0) {
    object->m_flags |= OBJF_FALLING;
  }
}

// A sequence that has ended may be started again under the same id. The block is reset before the
// lump is checked, so a failed start also stops whatever was playing.
void qenSkarnSEQ::Start(qenSkarnObject* object, skarnSeqState_s& block, int32_t id) {
  if (block.pSeq != nullptr && block.seqID == id && block.bPlaying) {
    return;
  }
  block.pSeq = GetSEQ(id);
  block.frameTimer = 0;
  block.frameIndex = 0;
  block.frameValue = 0;
  block.bPlaying = false;
  block.seqID = id;
  if (block.pSeq == nullptr || block.pSeq->frames.empty()) {
    return;
  }
  block.frameTimer = block.pSeq->ticksPerFrame;
  ApplyFrame(block.pSeq->frames[0], block, object != nullptr ? object->m_pSpriteOwner : nullptr);
  // Playback is marked as running before the callback, so a callback that starts another sequence
  // does not have its state overwritten here.
  block.bPlaying = true;
  if (block.pSeq->frames[0].trigger != 0 && object != nullptr && object->m_seqCallback >= 0) {
    object->OnSeqTrigger(1);
  }
}

// The timer drops by 2 a tick and the frame changes once it is below zero. With 10 ticks per frame
// the first frame lasts six ticks (8, 6, 4, 2, 0, -2); the remainder carries over as 8, so the
// next lasts five.
void qenSkarnSEQ::Tick(qenSkarnObject* object, skarnSeqState_s& block) {
  seq_t* seq = block.pSeq;
  if (!block.bPlaying || seq == nullptr || seq->frames.empty()) {
    return;
  }
  sprite_s* sprite = object != nullptr ? object->m_pSpriteOwner : nullptr;
  block.frameTimer -= 2;
  // A restored save may carry any index.
  if (block.frameIndex < 0 || static_cast<size_t>(block.frameIndex) >= seq->frames.size()) {
    block.frameIndex = 0;
  }
  ApplyFrame(seq->frames[static_cast<size_t>(block.frameIndex)], block, sprite);
  if (block.frameTimer >= 0) {
    return;
  }
  block.frameIndex++;
  block.frameTimer += seq->ticksPerFrame;
  // A frame's sound starts when the frame is left, while its trigger fires when it is entered. The
  // index was checked before the increment, so the one before it is valid.
  const seqFrame_t& left = seq->frames[static_cast<size_t>(block.frameIndex) - 1];
  if (left.sound != 0 && seq->soundId > 0 && object != nullptr) {
    SEQSoundStarter()(object->GetOrigin(), seq->soundId + RandomMul15(left.soundRange));
  }
  if (static_cast<size_t>(block.frameIndex) >= seq->frames.size()) {
    // A looping sequence goes on to the trigger test below, so frame 0 can raise its callback on
    // each round.
    if (seq->flags == END_LOOP) {
      block.frameIndex = 0;
      block.frameTimer = seq->ticksPerFrame;
    } else {
      block.bPlaying = false;
      if (seq->flags == END_REMOVE && object != nullptr) {
        // An object with the respawn bit is still needed when its wait ends, so it is hidden
        // rather than destroyed.
        if ((object->m_flags & kObjectRespawn) != 0) {
          if (sprite != nullptr) {
            sprite->cstat |= SPRF_INVISIBLE;
          }
        } else {
          object->PostDestroy();
        }
      }
      return;
    }
  }
  if (seq->frames[static_cast<size_t>(block.frameIndex)].trigger != 0 && object != nullptr &&
      object->m_seqCallback >= 0) {
    object->OnSeqTrigger(1);
  }
}
