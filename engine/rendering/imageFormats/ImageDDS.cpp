// DDS: the first level of DXT1/3/5 pictures and of uncompressed 24-bit RGB and 32-bit
// BGRA pictures, rows in file order. Cube maps, volumes, luminance, palettes and bump
// maps are refused.

#include <algorithm>
#include <cstring>

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/imageFormats/ImageFormats.h"
#include "engine/rhi/RHI.h"

namespace {

// Decodes DDS files, either by rearranging uncompressed texels into RGBA order or by copying the
// stored blocks unchanged for the GPU. Read derives the pixel format and the byte count from the
// header flags, goes through all its refusals, and only then allocates and copies. The size is
// kept as the header gives it, without widening to powers of two. The policy object is registered
// under "dds".
constexpr uint64_t MIN_SIZE = 128;

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Puts the first letter in the lowest byte, matching what U32 reads from the file. Going through
// uint8_t stops a negative char from spreading its sign into the upper bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

qenImagePolicyDDS g_policyDDS;
qenImagePolicyRegistrar g_registerDDS("dds", &g_policyDDS);

}  // namespace

// Requires the 4 letters plus the 124-byte header, which also covers every fixed offset Read uses.
// Read repeats the size test but does not compare the letters.
bool qenImagePolicyDDS::IsValidData(const uint8_t* data, uint64_t size) {
  return data != nullptr && size >= MIN_SIZE && data[0] == 'D' && data[1] == 'D' && data[2] == 'S' &&
         data[3] == ' ';
}

// Returns false on refusal or failed allocation. Format and size are written through ref before
// several of the refusals, so after false the caller must not take them as describing a loaded
// picture.
bool qenImagePolicyDDS::Read(qenImageRef_t& ref, const uint8_t* data) {
  if (ref.dataSize < MIN_SIZE) {
    qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: %s is shorter than its header\n", ref.name);
    return false;
  }
  const uint32_t headerSize = U32(data + 4);
  const uint32_t height = U32(data + 12);
  const uint32_t width = U32(data + 16);
  const uint32_t mipCount = U32(data + 28);
  const uint32_t flags = U32(data + 80);
  const uint32_t fourCC = U32(data + 84);
  const uint32_t bitCount = U32(data + 88);
  const uint32_t redMask = U32(data + 92);
  const uint32_t greenMask = U32(data + 96);
  const uint32_t blueMask = U32(data + 100);
  const uint32_t caps2 = U32(data + 112);
  const uint64_t dataStart = 4 + uint64_t{headerSize};

  // True for 32-bit texels whose masks put blue in the lowest byte, that is B, G, R, A in memory;
  // red and blue then have to change places.
  const bool swap = (flags & (DDPF_RGB | DDPF_ALPHAPIXELS)) != 0 && bitCount == 32 && redMask == 0x00FF0000 &&
                    greenMask == 0x0000FF00 && blueMask == 0x000000FF;
  if (swap) {
    *ref.pPixelFormat = PF_RGBA8;
  }
  // The four-letter code wins over the RGB flags when both are set. With neither, the format
  // already behind ref stays, which is why it is validated before the table lookup below.
  if ((flags & DDPF_FOURCC) != 0) {
    if (fourCC == FourCC('D', 'X', 'T', '1')) {
      *ref.pPixelFormat = PF_DXT1;
    } else if (fourCC == FourCC('D', 'X', 'T', '3')) {
      *ref.pPixelFormat = PF_DXT3;
    } else if (fourCC == FourCC('D', 'X', 'T', '5')) {
      *ref.pPixelFormat = PF_DXT5;
    } else {
      qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: Unsupported format (pHeader->ddspf.fourCC=%i)\n",
                                 static_cast<int32_t>(fourCC));
      return false;
    }
  } else if ((flags & (DDPF_RGB | DDPF_ALPHAPIXELS)) != 0) {
    *ref.pPixelFormat = PF_RGBA8;
  }
  *ref.pSourceWidth = *ref.pWidth = width;
  *ref.pSourceHeight = *ref.pHeight = height;

  // What the pixel copy below will read from the data, checked before any allocation.
  const uint64_t pixels = uint64_t{width} * height;
  uint64_t needed = 0;
  // Set for flag values that are neither rearranged texel by texel nor refused, such as the plain
  // four-letter-code flag of DXT files. Their byte count is worked out later from the block table.
  bool copyAll = false;
  if (flags == DDPF_RGB) {
    needed = pixels * 3;
  } else if (flags == (DDPF_RGB | DDPF_ALPHAPIXELS) && swap) {
    needed = pixels * 4;
  } else if (flags != DDPF_LUMINANCE && flags != (DDPF_LUMINANCE | DDPF_ALPHAPIXELS) &&
             flags != DDPF_PALETTEINDEXED8 && flags != DDPF_BUMPDUDV) {
    copyAll = true;
  }
  // Must come before needed is used: with huge claimed sizes the multiplications above can wrap
  // even in 64 bits.
  if (width > qenImage::MAX_DIMENSION || height > qenImage::MAX_DIMENSION) {
    qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: %s is too large (%u x %u)\n", ref.name, width, height);
    return false;
  }

  // Every refusal comes before the allocation: a header may claim any size.
  if (mipCount > 1) {
    // Only a warning, since the first level comes first in the data and the copies below stop
    // after it.
    qenPlatform::cApp->Warning(
        "qenImagePolicyDDS::Read: Mip maps are not yet supported. Only the first mip will be read (file=%s)\n",
        ref.name);
  }
  if ((caps2 & DDSCAPS2_CUBEMAP) != 0) {
    qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: Cubemaps are not yet supported (file=%s)\n", ref.name);
    return false;
  }
  if ((caps2 & DDSCAPS2_VOLUME) != 0) {
    qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: Volumes are not yet supported (file=%s)\n", ref.name);
    return false;
  }
  // Compares the whole flag value, not single bits, so luminance with alpha needs its own case.
  // These are the same values that left copyAll false above.
  switch (flags) {
    case DDPF_LUMINANCE:
    case DDPF_LUMINANCE | DDPF_ALPHAPIXELS:
      qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: Luminance format is not yet supported (file=%s)\n",
                                 ref.name);
      return false;
    case DDPF_PALETTEINDEXED8:
      qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: Pal8 format is not yet supported (file=%s)\n", ref.name);
      return false;
    case DDPF_BUMPDUDV:
      qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: BumpUDV format is not yet supported (file=%s)\n",
                                 ref.name);
      return false;
    default:
      break;
  }
  // The format serves as an index into the table, so it is checked first.
  if (copyAll && qenRHI::IsValidPixelFormat(*ref.pPixelFormat)) {
    // As many bytes as Allocate will size: whole blocks, at least one each way.
    const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[*ref.pPixelFormat];
    const uint64_t bw = static_cast<uint64_t>(info.blockWidth);
    const uint64_t bh = static_cast<uint64_t>(info.blockHeight);
    // Rounds up to whole blocks. A 10 x 10 DXT1 picture with 4 x 4 blocks of 8 bytes takes 3 x 3
    // blocks, 72 bytes; a zero side counts as 1.
    needed = ((std::max<uint64_t>(width, 1) + bw - 1) / bw) * ((std::max<uint64_t>(height, 1) + bh - 1) / bh) *
             static_cast<uint64_t>(info.bytesPerBlock);
  }
  // Testing dataStart first keeps the subtraction from wrapping. The header length comes from the
  // file, so the start can lie beyond the end.
  if (dataStart > ref.dataSize || needed > ref.dataSize - dataStart) {
    qenPlatform::cApp->Warning("qenImagePolicyDDS::Read: %s is shorter than its pixels\n", ref.name);
    return false;
  }
  if (!ref.pImage->Allocate()) {
    return false;
  }

  const uint8_t* in = data + dataStart;
  qenImageBytes& out = *ref.pData;
  if (flags == DDPF_RGB) {
    // The loop stores three of every four bytes; the alpha byte is left to this call.
    ref.pImage->SetOpaque();
    for (uint64_t p = 0; p < pixels; p++) {
      out.Store(4 * p + 0, swap ? in[3 * p + 2] : in[3 * p]);
      out.Store(4 * p + 1, in[3 * p + 1]);
      out.Store(4 * p + 2, swap ? in[3 * p] : in[3 * p + 2]);
    }
    return true;
  }
  // Without the swap, the same flags go to the plain copy at the end, which keeps the byte order
  // of the file.
  if (flags == (DDPF_RGB | DDPF_ALPHAPIXELS) && swap) {
    for (uint64_t p = 0; p < pixels; p++) {
      out.Store(4 * p + 0, in[4 * p + 2]);
      out.Store(4 * p + 1, in[4 * p + 1]);
      out.Store(4 * p + 2, in[4 * p]);
      out.Store(4 * p + 3, in[4 * p + 3]);
    }
    return true;
  }
  // Limited by both sides: the storage length keeps later mip levels out, and the remaining file
  // length keeps the read inside the data even when needed stayed 0 for an invalid format.
  std::memcpy(out.Ptr(), in, std::min<uint64_t>(out.Length(), ref.dataSize - dataStart));
  return true;
}
