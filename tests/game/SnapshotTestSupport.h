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

// A frame's head: its form, then the host's kill tallies.
inline std::vector<uint8_t> FrameHead(uint32_t kills = 0, uint32_t totalKills = 0) {
  std::vector<uint8_t> out;
  PutBigEndian(out, static_cast<uint16_t>(qenNetwork::WORLD_FRAME_HEAD), 2);
  PutBigEndian(out, kills, 4);
  PutBigEndian(out, totalKills, 4);
  return out;
}
inline constexpr uint64_t FRAME_HEAD_SIZE = 10;

inline std::vector<uint8_t> BufferBytes(const qenBitDeltaBuffer& msg) {
  return std::vector<uint8_t>(msg.GetData(), msg.GetData() + msg.GetSize());
}

}  // namespace qenGameTest
