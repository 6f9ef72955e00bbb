/*
 * Applies the current map's text file of corrections to sprites, walls and xsectors that are
 * already loaded. ApplyHack builds the path from g_mapName, checks the file's first number against
 * g_mapCRC and then hands each statement to the patch function for its keyword. These functions
 * read their own arguments from the shared lexer, and a statement whose target is out of range is
 * still read before it is dropped. An xsector patch goes through a byte image: encode, overwrite,
 * decode, check, then store. The map arrays, name and CRC must be in place before the call.
 */
#include "game/level/MapHack.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/common/Str.h"
#include "engine/framework/Lexer.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"

using namespace qenSkarnLevel;

namespace {

// Every field of the patchable xsector layout with its byte offset; the packed bytes
// (144 .. 203) are copied apart. XSector is xsector_s or const xsector_s.
template <typename XSector, typename Visit>
void EachXSectorField(XSector& x, Visit&& at) {
  // The offsets belong to the layout patch files address, not to xsector_s in memory. How many
  // bytes an entry covers follows from the field's own type, so changing a member's type changes
  // that layout. Bytes that no entry covers encode as zero and are ignored on decoding.
  at(0, x.index), at(2, x.bState), at(4, x.busy), at(8, x.rxID), at(10, x.txID), at(12, x.cmd);
  at(13, x.bTriggerOn), at(14, x.bTriggerOff), at(15, x.bInterruptable), at(16, x.bDecoupled);
  at(17, x.b1Shot), at(18, x.bIsTriggered), at(19, x.bLocked), at(20, x.bDudeLockout);
  at(22, x.busyTime), at(24, x.waitTime), at(26, x.key);
  at(28, x.data1), at(30, x.data2), at(32, x.data3), at(34, x.data4);
  at(36, x.bDrag), at(37, x.bUnderwater);
  at(38, x.triggerFlags), at(40, x.phaseFlags), at(42, x.panFlags), at(44, x.motionFlags);
  at(46, x.depth), at(48, x.shade);
  at(52, x.bColoredLighting), at(53, x.bCrush), at(54, x.bAlwaysWindy), at(55, x.bStoppedOn), at(56, x.bStoppedOff);
  at(58, x.marker1), at(60, x.marker2);
  at(64, x.onCeilingZ), at(68, x.onFloorZ), at(72, x.offCeilingZ), at(76, x.offFloorZ);
  at(80, x.offToOn.bSend), at(81, x.offToOn.bWaitTime), at(82, x.offToOn.busyTime), at(84, x.offToOn.waitTime);
  at(88, x.offToOn.waveType);
  at(92, x.onToOff.bSend), at(93, x.onToOff.bWaitTime), at(94, x.onToOff.busyTime), at(96, x.onToOff.waitTime);
  at(100, x.onToOff.waveType);
  at(104, x.lighting.waveType), at(105, x.lighting.amplitude), at(106, x.lighting.freq), at(107, x.lighting.phase);
  at(108, x.lighting.ceilPal), at(109, x.lighting.florPal);
  at(110, x.motionFx.speed), at(112, x.motionFx.angle), at(114, x.motionFx.windVel), at(116, x.motionFx.windAngle);
  at(118, x.contMotion.zRange), at(120, x.contMotion.theta), at(122, x.contMotion.speed);
  at(124, x.damageType);
  at(128, x.xFloorPan), at(132, x.yFloorPan), at(136, x.xCeilPan), at(140, x.yCeilPan);
}

constexpr int PACKED_AT = 144;
// 144 plus 60 packed bytes gives the 204 of the record; a packed array of another size would make
// the two memcpy calls miss or overrun the end of the buffer.
static_assert(PACKED_AT + sizeof(xsector_s::packed) == qenSkarnMapHack::XSECTOR_BYTES);

// The command name after a sprite or wall number.
const char* ReadCommand(qenLexer* lexer) {
  if (!lexer->Find()) {
    lexer->Error("Invalid token: %s", lexer->GetToken());
  }
  if (lexer->GetTokenType() != qenLexer::TT_IDENTIFIER) {
    lexer->Error("Expected %s, but found: %s (%i : %i)", "a name", lexer->GetToken(), lexer->GetTokenType(),
                 static_cast<int>(qenLexer::TT_IDENTIFIER));
  }
  return lexer->GetToken();
}

void PatchSprite(qenLexer* lexer) {
  // A number out of range only leaves `sprite` null. The command and its argument are still read,
  // and the null tests below turn the statement into a no-op.
  const int32_t number = lexer->GetNumber();
  sprite_s* sprite = nullptr;
  if (number >= 0 && static_cast<uint32_t>(number) < g_nSprites.Length()) {
    sprite = g_nSprites[static_cast<uint32_t>(number)];
  } else {
    qenPlatform::cApp->Warning("qenSkarnMapHack::ApplyHack: Spritenum %i out of range\n", number);
  }
  const qenStr command = ReadCommand(lexer);
  const auto is = [&](const char* name) { return command == name; };
  if (is("novoxel")) {
    if (sprite) {
      sprite->flags |= 0x8000;
    }
  } else if (is("remove")) {
    if (sprite) {
      sprite->Delete();
    }
  } else if (is("pitch") || is("roll") || is("away1") || is("away2")) {
    // The number is read to finish the statement and then dropped, so files with these commands
    // parse without changing the sprite.
    lexer->GetNumber();
  } else if (is("angoff") || is("mdxoff") || is("mdyoff") || is("mdzoff") || is("addcstat") || is("clearcstat") ||
             is("x") || is("y")) {
    // The last branch below writes y without testing the name, so a command added to the condition
    // above needs its own branch or its value would land in y.
    const int32_t value = lexer->GetNumber();
    if (!sprite) {
      return;
    }
    if (is("angoff")) {
      // The mask wraps the sum into 0..2047 in both directions: 2000 + 100 gives 52, and 5 - 10
      // gives 2043.
      sprite->ang = static_cast<int16_t>((sprite->ang + value) & 2047);
    } else if (is("mdxoff")) {
      sprite->mdxoff = value;
    } else if (is("mdyoff")) {
      sprite->mdyoff = value;
    } else if (is("mdzoff")) {
      sprite->mdzoff = value;
    } else if (is("addcstat")) {
      sprite->cstat = static_cast<uint16_t>(sprite->cstat | value);
    } else if (is("clearcstat")) {
      sprite->cstat = static_cast<uint16_t>(sprite->cstat & ~value);
    } else if (is("x")) {
      // The position and its base are set together so that the two agree after the patch.
      sprite->x = sprite->baseX = value;
    } else {
      sprite->y = sprite->baseY = value;
    }
  }
  // "notmd", "nomdanim" and unknown names take no argument and change nothing.
}

void PatchWall(qenLexer* lexer) {
  const int32_t number = lexer->GetNumber();
  wall_s* wall = nullptr;
  if (number >= 0 && static_cast<uint32_t>(number) < g_nWalls.Length()) {
    wall = &g_nWalls[static_cast<uint32_t>(number)];
  } else {
    qenPlatform::cApp->Warning("qenSkarnMapHack::ApplyHack: Wallnum %i out of range\n", number);
  }
  const qenStr command = ReadCommand(lexer);
  const auto is = [&](const char* name) { return command == name; };
  // Names outside this list return before a number is read. If one follows, the loop in ApplyHack
  // passes over it because it is not an identifier.
  if (!(is("addcstat") || is("clearcstat") || is("xrepeat") || is("yrepeat") || is("x") || is("y"))) {
    return;
  }
  const int32_t value = lexer->GetNumber();
  if (!wall) {
    return;
  }
  if (is("addcstat")) {
    wall->cstat = static_cast<uint16_t>(wall->cstat | value);
  } else if (is("clearcstat")) {
    wall->cstat = static_cast<uint16_t>(wall->cstat & ~value);
  } else if (is("xrepeat")) {
    // Only the low eight bits are kept, so 300 is stored as 44.
    wall->xrepeat = static_cast<uint8_t>(value);
  } else if (is("yrepeat")) {
    wall->yrepeat = static_cast<uint8_t>(value);
  } else if (!(is("x") ? WallPointFits(value, wall->y) : WallPointFits(wall->x, value))) {
    // The map's own points were held to the bound at load; a fix-up keeps to it too.
    qenPlatform::cApp->Warning("qenSkarnMapHack::ApplyHack: wall %i %s %i beyond the bound of %d, not applied\n",
                               number, command.c_str(), value, MAX_WALL_COORDINATE);
  } else if (is("x")) {
    wall->x = value;
  } else {
    wall->y = value;
  }
}

void PatchXSector(qenLexer* lexer) {
  const int32_t index = lexer->GetNumber();
  const int32_t offset = lexer->GetNumber();
  const int32_t length = lexer->GetNumber();
  // All four numbers are read before anything is checked, so a refused patch is still consumed
  // whole.
  const uint32_t value = static_cast<uint32_t>(lexer->GetNumber());
  if (index < 0 || static_cast<uint32_t>(index) >= g_nXSectors.Length()) {
    qenPlatform::cApp->Warning("qenSkarnMapHack::ApplyHack: XSectorNum %i out of range\n", index);
    return;
  }
  // A length of zero or less patches nothing and gives no warning.
  if (length <= 0) {
    return;
  }
  if (offset < 0 || length > 4 || offset + length > qenSkarnMapHack::XSECTOR_BYTES) {
    qenPlatform::cApp->Warning("qenSkarnMapHack::ApplyHack: xsector patch %i %i %i outside the record\n", index, offset,
                               length);
    return;
  }
  xsector_s& x = g_nXSectors[static_cast<uint32_t>(index)];
  uint8_t bytes[qenSkarnMapHack::XSECTOR_BYTES];
  qenSkarnMapHack::EncodeXSector(x, bytes);
  for (int32_t i = 0; i < length; i++) {
    // The lowest byte goes first: value 0x1234 with length 2 at offset 28 puts 0x34 in byte 28 and
    // 0x12 in byte 29. Bytes outside the patch keep their encoded values.
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  // Decoding goes into a copy of the live record, so members the layout does not hold keep their
  // values and a refused patch leaves the live record untouched.
  xsector_s patched = x;
  qenSkarnMapHack::DecodeXSector(bytes, patched);
  // The map's own moving heights were held to the bound at load; a fix-up keeps to it too.
  if (const xsectorHeight_t beyond = XSectorHeightBeyondTheBound(patched); beyond.name) {
    qenPlatform::cApp->Warning(
        "qenSkarnMapHack::ApplyHack: xsector %i %s height %i beyond the bound of %d, not applied\n", index,
        beyond.name, beyond.z, MAX_MAP_HEIGHT);
    return;
  }
  x = patched;
}

// Map names reach this path from the loader, which refuses separators already; the
// check stays here since the name becomes a path.
bool RefusedName(const qenStr& name) {
  const char* text = name.c_str();
  // An empty name is refused as well, and two dots are refused anywhere in the name, not just as a
  // path step.
  return !*text || std::strpbrk(text, "/\\:") || std::strstr(text, "..");
}

}  // namespace

void qenSkarnMapHack::EncodeXSector(const xsector_s& x, uint8_t (&bytes)[XSECTOR_BYTES]) {
  // Clearing first gives the bytes between fields a fixed value instead of whatever was on the
  // stack.
  std::memset(bytes, 0, sizeof(bytes));
  EachXSectorField(x, [&](int at, const auto& field) {
    using field_t = std::remove_cvref_t<decltype(field)>;
    // bool needs its own branch because std::make_unsigned does not accept it.
    if constexpr (std::is_same_v<field_t, bool>) {
      bytes[at] = field ? 1 : 0;
    } else {
      // The unsigned type of the same width keeps the bit pattern: a 16-bit -2 becomes 0xFFFE and
      // is stored as FE, FF.
      const auto raw = static_cast<std::make_unsigned_t<field_t>>(field);
      for (size_t i = 0; i < sizeof(field_t); i++) {
        bytes[at + static_cast<int>(i)] = static_cast<uint8_t>(raw >> (8 * i));
      }
    }
  });
  std::memcpy(bytes + PACKED_AT, x.packed, sizeof(x.packed));
}

void qenSkarnMapHack::DecodeXSector(const uint8_t (&bytes)[XSECTOR_BYTES], xsector_s& x) {
  EachXSectorField(x, [&](int at, auto& field) {
    using field_t = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<field_t, bool>) {
      field = bytes[at] != 0;
    } else {
      std::make_unsigned_t<field_t> raw = 0;
      for (size_t i = 0; i < sizeof(field_t); i++) {
        // Each byte is widened to the unsigned field type before the shift, so the top byte of a
        // 32-bit field is not shifted into the sign bit of an int. The cast after the loop brings
        // negative values back.
        raw = static_cast<decltype(raw)>(raw | static_cast<decltype(raw)>(bytes[at + static_cast<int>(i)]) << (8 * i));
      }
      field = static_cast<field_t>(raw);
    }
  });
  std::memcpy(x.packed, bytes + PACKED_AT, sizeof(x.packed));
}

void qenSkarnMapHack::ApplyHack() {
  if (RefusedName(g_mapName)) {
    return;
  }
  qenStr path("defs/levelHacks/");
  path += g_mapName;
  path += ".txt";
  qenPooledParser parser;
  qenLexer* lexer = parser->Open(path.c_str(), nullptr);
  // Having no fix-up file is the normal case and passes without a message.
  if (!lexer) {
    return;
  }
  if (!lexer->Find() || lexer->GetTokenType() != qenLexer::TT_NUMBER) {
    lexer->Error("Expected %s, but found: %s (%i : %i)", "a number", lexer->GetToken(), lexer->GetTokenType(),
                 static_cast<int>(qenLexer::TT_NUMBER));
  }
  // Read as 64 bits: a CRC written in decimal may not fit an int32.
  const char* token = lexer->GetToken();
  // Base 0 accepts decimal and 0x notation, and a leading minus takes the signed parse. Since only
  // the low 32 bits are compared, 4294967295, 0xFFFFFFFF and -1 all name the same CRC.
  const uint64_t crc = token[0] == '-' ? static_cast<uint64_t>(std::strtoll(token, nullptr, 0))
                                       : std::strtoull(token, nullptr, 0);
  if (static_cast<uint32_t>(crc) != g_mapCRC) {
    qenSkarnDeveloperMessages::Warning("qenSkarnMapHack::ApplyHack: CRC hash mismatch - no hacks applied\n");
    return;
  }
  while (lexer->Find()) {
    // Stray numbers and punctuation between statements are skipped here, and names that are not
    // one of the keywords below are passed over without a warning.
    if (lexer->GetTokenType() != qenLexer::TT_IDENTIFIER) {
      continue;
    }
    const qenStr keyword = lexer->GetToken();
    if (keyword == "sprite" || keyword == "spriteid") {
      PatchSprite(lexer);
    } else if (keyword == "wall" || keyword == "wallid") {
      PatchWall(lexer);
    } else if (keyword == "xsector" || keyword == "xsectorid") {
      PatchXSector(lexer);
    }
  }
}
