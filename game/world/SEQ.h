#pragma once
// SEQ sequences: sprite animations read from SEQ lumps of the RFF archives into a cache
// keyed by id that lives for the whole run. Each frame sets the sprite's tile, size,
// shade, palette and collision bits and the object's flip and targeting flags, and may
// raise the object's sequence callback or a sound. Every game object carries one
// playback block (skarnSeqState_s); the object starts and steps it through Start and Tick.
//
// Lumps are outside input: a frame count below 1, or one whose frames do not fit in the
// lump, is refused and nothing is cached.
//
// Threading: game thread only; no locks.

#include <cstdint>
#include <vector>

class qenBufferStream;
class qenSkarnObject;
class qenVec3;
struct sprite_s;

// One frame, unpacked from its 8 bytes.
struct seqFrame_t {
  int16_t tile = 0;
  uint8_t xrepeat = 0;
  uint8_t yrepeat = 0;
  int8_t shade = 0;
  uint8_t palette = 0;  // 5 bits
  uint8_t translucent = 0;
  uint8_t translucentR = 0;
  uint8_t blocking = 0;
  uint8_t hitscan = 0;
  uint8_t trigger = 0;
  uint8_t smoke = 0;
  uint8_t autoTarget = 0;
  uint8_t automap = 0;
  uint8_t sound = 0;
  uint8_t invisible = 0;
  uint8_t flipX = 0;
  uint8_t flipY = 0;
  uint8_t flag = 0;  // byte 7 bit 4: kept, no effect here
  uint8_t soundRange = 0;  // 4 bits
};
static_assert(sizeof(seqFrame_t) == 20, "a frame record is 20 bytes");

struct seq_t {
  uint8_t format[2] = {};
  uint32_t dwFrames = 0;
  uint16_t ticksPerFrame = 0;
  int16_t soundId = 0;
  uint32_t flags = 0;  // 1 loop, 2 remove the object, anything else stop
  std::vector<seqFrame_t> frames;
};

// The SEQ block every game object carries: its playback of one sequence. The timer only
// ever moves by whole tics (ticks per frame, less 2 per tic), so an int holds it exactly.
struct skarnSeqState_s {
  seq_t* pSeq = nullptr;  // null when none
  int32_t frameTimer = 0;
  int32_t frameIndex = 0;
  bool bPlaying = false;
  int32_t seqID = 0;       // the current id, kept when its lump is missing
  int16_t frameValue = 0;  // FLIP_X, FLIP_Y: read by the sprite drawers with the sprite's own flips
};

class qenSkarnSEQ {
 public:
  static constexpr uint32_t HEADER_SIZE = 16;
  static constexpr uint32_t FRAME_SIZE = 8;
  static constexpr uint16_t FLIP_X = 0x4;
  static constexpr uint16_t FLIP_Y = 0x8;
  enum endRule_e : uint32_t { END_LOOP = 1, END_REMOVE = 2 };

  // The sequence of that id, parsed on first use; null for a missing, empty or damaged
  // lump, on this and every later call.
  static seq_t* GetSEQ(int32_t id);
  // Parses a whole lump; false for a damaged one. `id` only names the lump in messages.
  static bool Parse(qenBufferStream& stream, int32_t id, seq_t& out);
  // Writes one frame into the sprite, the block's flip flags and the sprite's object.
  static void ApplyFrame(const seqFrame_t& frame, skarnSeqState_s& block, sprite_s* sprite);
  // Starts sequence id on the object, unless that id is playing already.
  static void Start(qenSkarnObject* object, skarnSeqState_s& block, int32_t id);
  // One game tic of the object's sequence.
  static void Tick(qenSkarnObject* object, skarnSeqState_s& block);
  // Tests: the cache emptied.
  static void ClearCacheForTests();
};

// What starts a frame's sound at a position: the sound effects' Create3DSound; tests
// record it.
using qenSkarnSEQSoundFn_t = void (*)(const qenVec3& position, int32_t id);
qenSkarnSEQSoundFn_t& SEQSoundStarter();
