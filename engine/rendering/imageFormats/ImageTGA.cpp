// TGA: uncompressed true-colour (24/32-bit) and colour-mapped (8-bit pixels, 24/32-bit
// map entries) pictures. The origin bits of the descriptor are not honoured: file rows
// are taken as bottom row first.

#include <algorithm>

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/imageFormats/ImageFormats.h"
#include "engine/rhi/RHI.h"

namespace {

// Read takes the ID field, colour map and pixels from offsets after these fixed bytes, and Write
// emits a header of the same length.
constexpr uint64_t HEADER_SIZE = 18;

// Little-endian whatever the machine's own order: bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Low byte first, the order U16 reads back. Bits above the sixteenth are dropped, so Write refuses
// larger sides before calling this.
void PutU16(FILE* file, uint32_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  std::fwrite(&bytes[0], 1, 1, file);
  std::fwrite(&bytes[1], 1, 1, file);
}

void PutByte(FILE* file, uint8_t value) { std::fwrite(&value, 1, 1, file); }

qenImagePolicyTGA g_policyTGA;
// Stands after the policy because objects in one source file are constructed in order, so the
// policy exists before its address is registered.
qenImagePolicyRegistrar g_registerTGA("tga", &g_policyTGA);

}  // namespace

// Read has no null test of its own, so callers must pass this check first.
bool qenImagePolicyTGA::IsValidData(const uint8_t* data, uint64_t size) { return data != nullptr && size > 20; }

// Settles where the pixels start and how wide each is, checks that against the file's length, and
// only then allocates and converts to RGBA8. Sides that are not powers of two are padded: a 5 x 3
// picture lies in 8 x 4 storage, at its top left.
bool qenImagePolicyTGA::Read(qenImageRef_t& ref, const uint8_t* data) {
  if (ref.dataSize < HEADER_SIZE) {
    qenPlatform::cApp->Warning("qenImagePolicyTGA::Read: %s is shorter than its header\n", ref.name);
    return false;
  }
  const uint32_t idLength = data[0];
  const uint32_t imageType = data[2];
  const uint32_t mapLength = U16(data + 5);
  const uint32_t mapEntryBits = data[7];
  // Taken as signed: 0x8000 becomes -32768 and is refused below, so accepted sides are at most
  // 32767.
  const int32_t width = static_cast<int16_t>(U16(data + 12));
  const int32_t height = static_cast<int16_t>(U16(data + 14));
  const uint32_t depth = data[16];
  const uint64_t dataStart = HEADER_SIZE + idLength;

  if (width < 0 || height < 0) {
    qenPlatform::cApp->Warning("qenImagePolicyTGA::Read: %s has a negative size (%d x %d)\n", ref.name, width,
                               height);
    return false;
  }
  *ref.pSourceWidth = static_cast<uint32_t>(width);
  *ref.pSourceHeight = static_cast<uint32_t>(height);
  *ref.pWidth = qenImageFormat::NextPowerOfTwo(static_cast<uint32_t>(width));
  *ref.pHeight = qenImageFormat::NextPowerOfTwo(static_cast<uint32_t>(height));
  *ref.pPixelFormat = PF_RGBA8;

  const uint8_t* map = nullptr;
  uint64_t mapEntryBytes = 0;
  uint64_t pixelStart = dataStart;
  uint64_t bytesPerPixel = 0;
  bool allocateFirst = false;  // a true-colour depth this reader does not know
  switch (imageType) {
    case 1:
      if (depth == 8) {
        if (mapEntryBits != 24 && mapEntryBits != 32) {
          qenPlatform::cApp->Warning("%i-bit color map not supported for %s\n",
                                     static_cast<int>(mapEntryBits), ref.name);
          return false;
        }
        mapEntryBytes = mapEntryBits / 8;
        map = data + dataStart;
        // The indices follow the map: with no ID field and 256 entries of 3 bytes, they start at
        // 18 + 768 = 786.
        pixelStart = dataStart + uint64_t{mapLength} * mapEntryBytes;
        bytesPerPixel = 1;
      } else if (depth == 24) {
        qenPlatform::cApp->Warning("24 bits (indexed) is not supported for %s\n", ref.name);
        return false;
      } else if (depth == 32) {
        qenPlatform::cApp->Warning("32 bits (indexed) is not supported for %s\n", ref.name);
        return false;
      } else {
        qenPlatform::cApp->Warning("unknown pixel bit for %s\n", ref.name);
        return false;
      }
      break;
    case 2:
      if (depth != 24 && depth != 32) {
        allocateFirst = true;
      }
      bytesPerPixel = depth / 8;
      break;
    case 3:
      qenPlatform::cApp->Warning("grayscale images is not supported for %s\n", ref.name);
      return false;
    case 9:
      qenPlatform::cApp->Warning("RLE indexed images is not supported for %s\n", ref.name);
      return false;
    case 10:
      qenPlatform::cApp->Warning("RLE images is not supported for %s\n", ref.name);
      return false;
    case 11:
      qenPlatform::cApp->Warning("RLE grayscale images is not supported for %s\n", ref.name);
      return false;
    default:
      qenPlatform::cApp->Warning("%s has unknown tga type\n", ref.name);
      return false;
  }
  // Refused before anything is allocated: the header's size is not to be trusted yet.
  if (allocateFirst) {
    qenPlatform::cApp->Warning("unknown pixel bit for %s\n", ref.name);
    return false;
  }

  const uint64_t pixelCount = uint64_t(*ref.pSourceWidth) * *ref.pSourceHeight;
  // The first test keeps the unsigned subtraction from wrapping. As the map ends where the pixels
  // start, it also proves the whole map lies inside the file.
  if (pixelStart > ref.dataSize || pixelCount * bytesPerPixel > ref.dataSize - pixelStart) {
    qenPlatform::cApp->Warning("qenImagePolicyTGA::Read: %s is shorter than its pixels\n", ref.name);
    return false;
  }
  if (!ref.pImage->Allocate()) {
    return false;
  }

  uint8_t* storage = ref.pData->Ptr();
  const uint64_t sourceWidth = *ref.pSourceWidth;
  const uint64_t sourceHeight = *ref.pSourceHeight;
  const uint64_t storageWidth = *ref.pWidth;
  const uint8_t* in = data + pixelStart;
  for (uint64_t k = 0; k < sourceHeight; k++) {
    // Flips the rows to top first and steps by the padded width: in the 5 x 3 example, file row 0
    // goes to storage row 2, at byte 2 * 8 * 4 = 64.
    uint8_t* out = storage + (sourceHeight - 1 - k) * storageWidth * 4;
    for (uint64_t x = 0; x < sourceWidth; x++, in += bytesPerPixel, out += 4) {
      const uint8_t* bgra = in;
      if (map != nullptr) {
        // An index byte reaches 255 but the map may be shorter; without this test the lookup could
        // leave the map.
        if (in[0] >= mapLength) {
          qenPlatform::cApp->Warning("qenImagePolicyTGA::Read: %s has a colour index (%u) outside its map\n",
                                     ref.name, static_cast<unsigned>(in[0]));
          return false;
        }
        bgra = map + in[0] * mapEntryBytes;
      }
      // An indexed pixel has its map entry's channels, not those of its one-byte index.
      const uint64_t components = map != nullptr ? mapEntryBytes : bytesPerPixel;
      // The file stores blue first, so red and blue change places; three-byte colours become
      // opaque.
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
      out[3] = components == 4 ? bgra[3] : 255;
    }
  }
  return true;
}

void qenImagePolicyTGA::Write(qenImageRef_t& ref, FILE* file) {
  const int32_t format = *ref.pPixelFormat;
  // The range test must precede the table lookup, which uses the format as its index.
  if (file == nullptr || !qenRHI::IsValidPixelFormat(format) || qenRHI::g_pixelFormatInfo[format].bCompressed) {
    qenPlatform::cApp->Warning("qenImagePolicyTGA::Write: only uncompressed images can be written (%s)\n",
                               ref.name);
    return;
  }
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[format];
  const uint64_t bytesPerPixel = static_cast<uint64_t>(info.bytesPerBlock);
  // Leaves the padding out: a source width of 5 in storage 8 wide writes 5 pixels per row, while
  // offsets still step by 8.
  const uint32_t width = std::min(*ref.pSourceWidth, *ref.pWidth);
  const uint32_t height = std::min(*ref.pSourceHeight, *ref.pHeight);
  const uint64_t storageWidth = *ref.pWidth;
  if (width > 0xFFFF || height > 0xFFFF) {
    qenPlatform::cApp->Warning("qenImagePolicyTGA::Write: %s is too large for TGA\n", ref.name);
    return;
  }

  // The fields are positional, so the order and width of these calls must stay: they put the type
  // at byte 2, the width at 12 and the depth at 16, where Read looks.
  PutByte(file, 0);  // ID length
  PutByte(file, 0);  // colour-map type
  PutByte(file, 2);  // true colour
  PutU16(file, 0);
  PutU16(file, 0);
  PutByte(file, 0);
  PutU16(file, 0);
  PutU16(file, 0);
  PutU16(file, width);
  PutU16(file, height);
  // Every pixel is written as four bytes, whatever the storage holds.
  PutByte(file, 32);
  // Descriptor: eight alpha bits, with the origin bits left zero, which means bottom row first.
  PutByte(file, 8);

  const uint8_t* storage = ref.pData->Ptr();
  for (uint64_t y = 0; y < height; y++) {
    for (uint64_t x = 0; x < width; x++) {
      const uint64_t offset = (y * storageWidth + x) * bytesPerPixel;
      // A pixel beyond the storage's end is written as four zero bytes, so the file still has the
      // length its header implies.
      const uint8_t* p = offset + bytesPerPixel <= ref.pData->Length() ? storage + offset : nullptr;
      const int32_t c = info.components;
      // Blue, green, red, alpha. Channels the format lacks become 0, so a one-component pixel
      // gives only red.
      PutByte(file, p != nullptr && c >= 3 ? p[2] : 0);
      PutByte(file, p != nullptr && c >= 2 ? p[1] : 0);
      PutByte(file, p != nullptr ? p[0] : 0);
      PutByte(file, p != nullptr && c >= 4 ? p[3] : 0);
    }
  }
}
