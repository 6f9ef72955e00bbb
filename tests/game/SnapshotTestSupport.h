#pragma once
// Helpers of the snapshot tests: expected records built as big-endian bytes, and the
// bytes a buffer holds.

#include <cstdint>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/NetFrameForm.h"

namespace qenGameTest {

// Appends the low `size` bytes of value, most significant first.
inline void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int size) {
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// A frame's head: its form, the host's kill tallies, the map's CRC and the level's load.
inline std::vector<uint8_t> FrameHead(uint32_t kills = 0, uint32_t totalKills = 0, uint32_t mapCRC = 0,
                                      uint32_t load = 0) {
  std::vector<uint8_t> out;
  PutBigEndian(out, static_cast<uint16_t>(qenNetwork::WORLD_FRAME_HEAD), 2);
  PutBigEndian(out, kills, 4);
  PutBigEndian(out, totalKills, 4);
  PutBigEndian(out, mapCRC, 4);
  PutBigEndian(out, load, 4);
  return out;
}
inline constexpr uint64_t FRAME_HEAD_SIZE = 18;
// The ten length-led blocks: eight players, the mode, the script.
inline constexpr int FRAME_BLOCKS = 10;

inline uint32_t BigEndianAt(const uint8_t* p, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; i++) {
    value = (value << 8) | p[i];
  }
  return value;
}

// Where the wall count of a frame of the current form is.
inline uint64_t WallCountAt(const qenBitDeltaBuffer& frame) {
  uint64_t at = FRAME_HEAD_SIZE;
  for (int block = 0; block < FRAME_BLOCKS; block++) {
    at += 4 + BigEndianAt(frame.GetData() + at, 4);
  }
  return at;
}

// A frame of the current form as an older build wrote it: form 3 without the level's load;
// form 2 without the map's CRC and the blocks' lengths either; form 1 without the head and
// tallies either (and so without action counts: only for frames whose players are all
// absent).
inline qenBitDeltaBuffer OlderFormFrame(const qenBitDeltaBuffer& frame, int form) {
  const uint8_t* data = frame.GetData();
  qenBitDeltaBuffer out;
  if (form == 3) {
    out.WriteShort(-3);
    out.WriteBytes(data + 2, 12);
    out.WriteBytes(data + FRAME_HEAD_SIZE, frame.GetSize() - FRAME_HEAD_SIZE);
    out.SetPosition(0);
    return out;
  }
  if (form == 2) {
    out.WriteShort(-2);
    out.WriteBytes(data + 2, 8);
  }
  uint64_t at = FRAME_HEAD_SIZE;
  for (int block = 0; block < FRAME_BLOCKS; block++) {
    const uint32_t length = BigEndianAt(data + at, 4);
    out.WriteBytes(data + at + 4, length);
    at += 4 + length;
  }
  out.WriteBytes(data + at, frame.GetSize() - at);
  out.SetPosition(0);
  return out;
}

inline std::vector<uint8_t> BufferBytes(const qenBitDeltaBuffer& msg) {
  return std::vector<uint8_t>(msg.GetData(), msg.GetData() + msg.GetSize());
}

}  // namespace qenGameTest
