#pragma once
// The level block of a save game: every sector, wall and sprite record with its runtime
// data, the extra records, the stack of reusable xsprites, the wall faces, the two sprite
// lists and the level globals (random state, map name, version-7 flag, CRC, visibility).
//
// The writer always writes the current layout: blocks 0-4 the globals, block 5 one packed
// little-endian record stream (sections of a uint32 count and fixed-size records, each
// sector followed by its mesh), blocks 6 and 7 the sector and status sprite lists. The
// reader also takes the older layout of saves before 1.9.7 (one nested archive per
// record, one block per field), and 78-byte sprites from saves 1.9.7 to 1.9.9.
//
// Everything read is checked before it is used: counts against the bytes left, every
// index against its array, list links against the lists, meshes by their own reader. A
// damaged block prints "qenSkarnLevel::ReadArchive: damaged level state (<what>)", leaves
// the level cleared and makes ReadArchive return false.
//
// Threading: game thread, between tics.

#include <cstdint>

class qenArchive;
class qenBufferStream;
struct sector_s;
struct wall_s;
struct sprite_s;
struct wallFace_s;
struct xsector_s;
struct xwall_s;
struct xsprite_s;

namespace qenSkarnLevel {


// Record sizes of the current layout.
inline constexpr uint32_t SECTOR_RECORD_BYTES = 265;
inline constexpr uint32_t WALL_RECORD_BYTES = 196;
inline constexpr uint32_t SPRITE_RECORD_BYTES = 90;
inline constexpr uint32_t SPRITE_RECORD_BYTES_1_9_7 = 78;  // saves 1.9.7 to 1.9.9
inline constexpr uint32_t FACE_RECORD_BYTES = 172;
inline constexpr uint32_t XCOMMON_RECORD_BYTES = 33;
inline constexpr uint32_t XSECTOR_RECORD_BYTES = 141;
inline constexpr uint32_t XWALL_RECORD_BYTES = 49;
inline constexpr uint32_t XSPRITE_RECORD_BYTES = 127;

// Appends the level block to the save archive.
void WriteArchive(qenArchive& save);
// Replaces the level by the save archive's next block; false (level cleared) when the
// block is damaged or the save's version numbers are out of range.
bool ReadArchive(qenArchive& save);

// One record of the current layout into exactly its size of bytes, and back. The
// readers keep the low bits of widened fields and read any non-zero bool byte as true;
// the xsprite reader wraps the goal angle into -pi..pi.
void EncodeWallRecord(const wall_s& wall, uint8_t* out);
void EncodeSectorRecord(const sector_s& sector, uint8_t* out);  // without the mesh
void EncodeSpriteRecord(const sprite_s& sprite, uint8_t* out);  // 90 bytes
void EncodeFaceRecord(const wallFace_s& face, uint8_t* out);
void EncodeXSectorRecord(const xsector_s& x, uint8_t* out);
void EncodeXWallRecord(const xwall_s& x, uint8_t* out);
void EncodeXSpriteRecord(const xsprite_s& x, uint8_t* out);
void DecodeWallRecord(const uint8_t* in, wall_s& wall);
void DecodeSectorRecord(const uint8_t* in, sector_s& sector);
void DecodeSpriteRecord(const uint8_t* in, sprite_s& sprite, bool withModelOffsets);
void DecodeFaceRecord(const uint8_t* in, wallFace_s& face);
void DecodeXSectorRecord(const uint8_t* in, xsector_s& x);
void DecodeXWallRecord(const uint8_t* in, xwall_s& x);
void DecodeXSpriteRecord(const uint8_t* in, xsprite_s& x);

// The goal angle as the current layout reads it: 2pi added while below -pi, subtracted
// while above pi; beyond 65536 radians first reduced by a remainder so the steps stay
// few; NaN and infinities give 0.
float WrapGoalAngle(float radians);

}  // namespace qenSkarnLevel
