#pragma once
// Per-map fix-ups: "defs/levelHacks/<map name>.txt" from the packages patches the freshly
// loaded sprites, walls and xsectors of the one map file it was written for (its first
// number is that file's CRC-32). Statements:
//   sprite|spriteid N <command> [number]   angoff, novoxel, mdxoff, mdyoff, mdzoff, remove,
//                                          addcstat, clearcstat, x, y (and a few read only)
//   wall|wallid N <command> [number]       addcstat, clearcstat, xrepeat, yrepeat, x, y
//   xsector|xsectorid N offset length value
// The xsector patch writes the low `length` bytes of `value` at a byte offset of the
// record's 204-byte little-endian layout (XSECTOR_BYTES); the record is encoded to that
// layout, patched and decoded again, so the in-memory struct keeps its own layout.
//
// Threading: game thread, inside the map load.

#include <cstdint>

struct xsector_s;

class qenSkarnMapHack {
 public:
  static constexpr int32_t XSECTOR_BYTES = 204;

  // Applies the fix-up file of the current map, if there is one.
  static void ApplyHack();

  // The xsector record in the layout patch files address. A bool byte other than 0 reads
  // as true.
  static void EncodeXSector(const xsector_s& x, uint8_t (&bytes)[XSECTOR_BYTES]);
  static void DecodeXSector(const uint8_t (&bytes)[XSECTOR_BYTES], xsector_s& x);
};
