#pragma once
// Unsigned integers read from bytes in a given order, whatever the machine's own.

#include <cstdint>

inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>(uint32_t(p[0]) << 8 | p[1]); }

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
