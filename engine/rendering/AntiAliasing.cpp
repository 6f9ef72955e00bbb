/*
 * Computes SMAA's two lookup tables on the CPU and filters the drawn scene texture with FXAA or
 * SMAA, as r_antialiasing chooses. GetMSAASamples refreshes the multisampling flag that
 * AppliesFilter and Apply read, so it has to run before Apply in each frame. Both filters draw
 * into cached scratch targets and copy the result back over the input as their last step, so an
 * early return leaves the scene texture unfiltered but intact. The tables are built on first
 * request, kept in function statics, and uploaded by the InitRHI methods of the two texture
 * resources.
 */
#include "engine/rendering/AntiAliasing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"

qenCvar cvarAntialiasing("r_antialiasing", "0", "Sets a antialiasing mode", CVF_INT | CVF_ARCHIVE, 0.0f, 1.0f);

namespace {

qenShader g_fxaaShader("progs/fxaa");
qenShader g_fxaaFastShader("progs/fxaa_fast");
qenShader g_smaaEdgeShader("progs/SMAA/SMAA_edgeDetection");
qenShader g_smaaWeightShader("progs/SMAA/SMAA_blendWeights");
qenShader g_smaaBlendShader("progs/SMAA/SMAA_neighborhoodBlending");

qenGlobalTexturePtr<qenGlobalRenderResource<qenSMAAAreaTexture>> g_smaaAreaTexturePtr("_areaTex");
qenGlobalTexturePtr<qenGlobalRenderResource<qenSMAASearchTexture>> g_smaaSearchTexturePtr("_searchTex");

// A shader without a program does not count as failed, so code that goes on after this check must
// still test the program pointer, as setSize in ApplySMAA does.
bool HasFailed(const qenShader& shader) { return shader.program != nullptr && shader.program->m_bFailed; }

// Changes ASCII letters only, whatever the locale: "_areaTex" becomes "_AREATEX". The texture is
// therefore registered under a different spelling from its configured name.
qenStr UpperName(const char* name) {
  qenStr upper(name);
  for (uint64_t i = 0; i < upper.Length(); i++) {
    const char c = upper[i];
    if (c >= 'a' && c <= 'z') {
      upper[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

// The common InitRHI of both lookup textures: registered under the upper-cased name, the
// stored texels, clamped and linear, one mip; replaces any previous RHI texture.
void InitLookupTexture(qenTextureRenderResource& texture, const char* name, const uint8_t* texels, int32_t width,
                       int32_t height, int32_t pixelFormat) {
  texture.m_name = UpperName(name);
  qen::cTextureManager->AddTexture(texture.m_name.c_str(), &texture);
  texture.m_srcWidth = texture.m_width = static_cast<uint32_t>(width);
  texture.m_srcHeight = texture.m_height = static_cast<uint32_t>(height);
  texture.m_wrapMode = RTW_CLAMP_TO_EDGE;
  texture.m_filterMode = 1;
  texture.m_pixelFormat = pixelFormat;
  texture.m_layers = 1;
  texture.m_pRHITexture =
      qenRHI::cState->Create2DTexture(texels, RTW_CLAMP_TO_EDGE, 1, pixelFormat, 0, width, height, 1, 1, 1);
}

// ---------------------------------------------------------------------------------------
// The area texture. Two halves side by side: orthogonal patterns (left, 80 x 80 per
// subsample offset, 7 offsets stacked) and diagonal patterns (right, 80 x 80 per offset,
// 5 offsets, the rest zero). Within a half, a pattern's 16 x 16 (orthogonal) or 20 x 20
// (diagonal) block sits at its crossing-edge code; texel (x, y) of a block holds the
// coverage for the distances (left, right), squared for the orthogonal half so that the
// shader may look them up with square roots.

constexpr int32_t kSizeOrtho = 16;
// Four diagonal codes of 20 texels fill the same 80 texels as five orthogonal codes of 16, which
// gives the 160 texel width. Seven offset bands of 80 rows give the height of 560.
constexpr int32_t kSizeDiag = 20;
constexpr int32_t kSamplesDiag = 30;
// The line length in pixels from which SmoothArea returns the plain areas unchanged.
constexpr float kSmoothMaxDistance = 32.0f;
constexpr float kOffsetsOrtho[7] = {0.0f, -0.25f, 0.25f, -0.125f, 0.125f, -0.375f, 0.375f};
constexpr float kOffsetsDiag[5][2] = {{0.0f, 0.0f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.125f, -0.125f},
                                      {-0.125f, 0.125f}};
// Indexed by pattern, giving the block's column and row. Bit 0 of the pattern adds 3 to the
// column, bit 1 adds 3 to the row, bit 2 adds 1 to the column and bit 3 adds 1 to the row. Pattern
// 6 is thus (1, 3). Code 2 never occurs, so its blocks stay zero.
constexpr int32_t kEdgesOrtho[16][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}, {1, 0}, {4, 0}, {1, 3}, {4, 3},
                                        {0, 1}, {3, 1}, {0, 4}, {3, 4}, {1, 1}, {4, 1}, {1, 4}, {4, 4}};
// The same idea with other weights: bit 0 adds 1 and bit 2 adds 2 to the column, bit 3 adds 1 and
// bit 1 adds 2 to the row. Pattern 6 is (2, 2) here, and all 16 blocks of the 4 x 4 grid are used.
constexpr int32_t kEdgesDiag[16][2] = {{0, 0}, {1, 0}, {0, 2}, {1, 2}, {2, 0}, {3, 0}, {2, 2}, {3, 2},
                                       {0, 1}, {1, 1}, {0, 3}, {1, 3}, {2, 1}, {3, 1}, {2, 3}, {3, 3}};

struct vec2_t {
  double x;
  double y;
};

vec2_t Add(vec2_t a, vec2_t b) { return {a.x + b.x, a.y + b.y}; }

// The coverage of pixel column [x, x + 1] under the segment p1-p2: a trapezoid when the
// segment keeps its side of the edge, else the larger of the two triangles, split into
// the part below (first) and above (second) the edge.
vec2_t AreaOrthoSegment(vec2_t p1, vec2_t p2, double x) {
  // Callers must pass points with different x, since the slope divides by d.x. AreaOrtho does: its
  // segments are at least half a pixel long.
  const vec2_t d{p2.x - p1.x, p2.y - p1.y};
  const double x1 = x;
  const double x2 = x + 1.0;
  const double y1 = p1.y + d.y * (x1 - p1.x) / d.x;
  const double y2 = p1.y + d.y * (x2 - p1.x) / d.x;
  // One pixel border within the span is enough. A pixel holding the midpoint of an odd-length line
  // therefore counts for both halves, and each half contributes its own triangle.
  const bool inside = (x1 >= p1.x && x1 < p2.x) || (x2 > p1.x && x2 <= p2.x);
  if (!inside) {
    return {0.0, 0.0};
  }
  // A height within 1e-4 of zero counts as touching the edge, not crossing it. Past this branch y1
  // and y2 have opposite signs, so d.y cannot be zero where the crossing point divides by it.
  const bool trapezoid =
      std::copysign(1.0, y1) == std::copysign(1.0, y2) || std::fabs(y1) < 1e-4 || std::fabs(y2) < 1e-4;
  if (trapezoid) {
    const double a = (y1 + y2) / 2.0;
    return a < 0.0 ? vec2_t{std::fabs(a), 0.0} : vec2_t{0.0, std::fabs(a)};
  }
  // The segment crosses the edge inside this pixel: two triangles.
  const double xc = -p1.y * d.x / d.y + p1.x;
  double intPart = 0.0;
  // Pixel columns start at whole numbers, so the fraction of the crossing point is its position
  // inside this pixel.
  const double frac = std::modf(xc, &intPart);
  const double a1 = xc > p1.x ? y1 * frac / 2.0 : 0.0;
  const double a2 = xc < p2.x ? y2 * (1.0 - frac) / 2.0 : 0.0;
  // Negating a2 makes the sign tell a1's side whichever triangle is larger. For the segment (0,
  // -0.5) to (0.5, 0) at x = 0 the crossing is at 0.5, a1 is -0.125 and a2 is 0, so the result is
  // 0.125 below and nothing above.
  const double a = std::fabs(a1) > std::fabs(a2) ? a1 : -a2;
  return a < 0.0 ? vec2_t{std::fabs(a1), std::fabs(a2)} : vec2_t{std::fabs(a2), std::fabs(a1)};
}

// Short U shapes look better with a smoothed, rounder profile.
vec2_t SmoothArea(double d, vec2_t a1, vec2_t a2) {
  // The square root enlarges small areas, 0.125 becoming 0.25, and p fades that out with length.
  // For pattern 3 with both distances 0 and no offset, d is 1 and p is 1/32. Each half then gives
  // about 0.246, so the sum is 0.492 instead of the plain 0.25.
  const vec2_t b1{std::sqrt(a1.x * 2.0) * 0.5, std::sqrt(a1.y * 2.0) * 0.5};
  const vec2_t b2{std::sqrt(a2.x * 2.0) * 0.5, std::sqrt(a2.y * 2.0) * 0.5};
  double p = d / kSmoothMaxDistance;
  p = p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
  const auto lerp = [p](double a, double b) { return a + (b - a) * p; };
  return {lerp(b1.x, a1.x) + lerp(b2.x, a2.x), lerp(b1.y, a1.y) + lerp(b2.y, a2.y)};
}

vec2_t Mean(vec2_t a, vec2_t b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// Places the ends of the ideal line from the pattern's bits: bits 0 and 2 put the left end at o2
// or o1, bits 1 and 3 do the same for the right end. d counts the current pixel as well as both
// distances, and h is the midpoint, where a line with one open end returns to the edge.
vec2_t AreaOrtho(int32_t pattern, double left, double right, double offset) {
  const double d = left + right + 1.0;
  const double o1 = 0.5 + offset;
  const double o2 = 0.5 + offset - 1.0;
  const double h = d / 2.0;
  switch (pattern) {
    case 1:
      // Only the half next to the crossing edge is covered. Equal distances are let through in
      // both this case and its mirror, because that pixel contains the midpoint.
      return left <= right ? AreaOrthoSegment({0.0, o2}, {h, 0.0}, left) : vec2_t{0.0, 0.0};
    case 2:
      return left >= right ? AreaOrthoSegment({h, 0.0}, {d, o2}, left) : vec2_t{0.0, 0.0};
    case 3:
      return SmoothArea(d, AreaOrthoSegment({0.0, o2}, {h, 0.0}, left), AreaOrthoSegment({h, 0.0}, {d, o2}, left));
    case 4:
      return left <= right ? AreaOrthoSegment({0.0, o1}, {h, 0.0}, left) : vec2_t{0.0, 0.0};
    case 6:
      // With a subsample offset the straight line between the ends is averaged with the two-part
      // line that passes through the midpoint. Without an offset the straight line is used alone.
      if (std::fabs(offset) > 0.0) {
        const vec2_t a1 = AreaOrthoSegment({0.0, o1}, {d, o2}, left);
        const vec2_t a2 = Add(AreaOrthoSegment({0.0, o1}, {h, 0.0}, left), AreaOrthoSegment({h, 0.0}, {d, o2}, left));
        return Mean(a1, a2);
      }
      return AreaOrthoSegment({0.0, o1}, {d, o2}, left);
    case 7:
      return AreaOrthoSegment({0.0, o1}, {d, o2}, left);
    case 8:
      return left >= right ? AreaOrthoSegment({h, 0.0}, {d, o1}, left) : vec2_t{0.0, 0.0};
    case 9:
      if (std::fabs(offset) > 0.0) {
        const vec2_t a1 = AreaOrthoSegment({0.0, o2}, {d, o1}, left);
        const vec2_t a2 = Add(AreaOrthoSegment({0.0, o2}, {h, 0.0}, left), AreaOrthoSegment({h, 0.0}, {d, o1}, left));
        return Mean(a1, a2);
      }
      return AreaOrthoSegment({0.0, o2}, {d, o1}, left);
    case 11:
      return AreaOrthoSegment({0.0, o2}, {d, o1}, left);
    case 12:
      return SmoothArea(d, AreaOrthoSegment({0.0, o1}, {h, 0.0}, left), AreaOrthoSegment({h, 0.0}, {d, o1}, left));
    case 13:
      return AreaOrthoSegment({0.0, o2}, {d, o1}, left);
    case 14:
      return AreaOrthoSegment({0.0, o1}, {d, o2}, left);
    default:  // 0, 5, 10, 15: no edge, or edges on both sides of both ends
      return {0.0, 0.0};
  }
}

// The fraction of pixel (left, left) on each side of the line p1-p2, by supersampling.
vec2_t AreaDiagSegment(vec2_t p1, vec2_t p2, double left) {
  const vec2_t d{p2.x - p1.x, p2.y - p1.y};
  // This does occur: patterns 4 and 5 pass (1, 1) and (0, 0), and with both distances zero d is 1,
  // which moves the second point onto the first.
  if (d.x == 0.0 && d.y == 0.0) {
    return {0.0, 0.0};
  }
  int32_t below = 0;
  int32_t above = 0;
  for (int32_t sx = 0; sx < kSamplesDiag; sx++) {
    for (int32_t sy = 0; sy < kSamplesDiag; sy++) {
      // Dividing by 29 puts the first and last samples exactly on the pixel's borders. Samples
      // lying on the line count for neither side but stay in the total of 900.
      const double qx = left + static_cast<double>(sx) / (kSamplesDiag - 1);
      const double qy = left + static_cast<double>(sy) / (kSamplesDiag - 1);
      const double side = d.x * (qy - p1.y) - d.y * (qx - p1.x);
      if (side > 0.0) {
        above++;
      } else if (side < 0.0) {
        below++;
      }
    }
  }
  const double total = static_cast<double>(kSamplesDiag * kSamplesDiag);
  // The covered part is the smaller one: the side across the edge from the pixel centre.
  const double a = static_cast<double>(below < above ? below : above) / total;
  return below < above ? vec2_t{a, 0.0} : vec2_t{0.0, a};
}

// Adding d to both coordinates of the second point moves it along the diagonal to the far end of
// the line, and the offset shifts both ends. Patterns that fit two lines take the mean of both.
// Pattern 0 with both distances 0 and no offset gives 435/900 and 0 above, so the mean is about
// 0.242.
vec2_t AreaDiag(int32_t pattern, double left, double right, vec2_t offset) {
  const double d = left + right + 1.0;
  const auto seg = [&](vec2_t p1, vec2_t p2) {
    return AreaDiagSegment(Add(p1, offset), Add(Add(p2, {d, d}), offset), left);
  };
  switch (pattern) {
    case 0: return Mean(seg({1, 1}, {1, 1}), seg({1, 0}, {1, 0}));
    case 1: return Mean(seg({1, 0}, {0, 0}), seg({1, 0}, {1, 0}));
    case 2: return Mean(seg({0, 0}, {1, 0}), seg({1, 0}, {1, 0}));
    case 3: return seg({1, 0}, {1, 0});
    case 4: return Mean(seg({1, 1}, {0, 0}), seg({1, 1}, {1, 0}));
    case 5: return Mean(seg({1, 1}, {0, 0}), seg({1, 0}, {1, 0}));
    case 6: return seg({1, 1}, {1, 0});
    case 7: return Mean(seg({1, 1}, {1, 0}), seg({1, 0}, {1, 0}));
    case 8: return Mean(seg({0, 1}, {1, 1}), seg({1, 0}, {1, 1}));
    case 9: return seg({1, 0}, {1, 1});
    case 10: return Mean(seg({0, 1}, {1, 1}), seg({1, 0}, {1, 0}));
    case 11: return Mean(seg({1, 0}, {1, 1}), seg({1, 0}, {1, 0}));
    case 12: return seg({1, 1}, {1, 1});
    case 13: return Mean(seg({1, 1}, {1, 1}), seg({1, 0}, {1, 1}));
    case 14: return Mean(seg({1, 1}, {1, 1}), seg({1, 1}, {1, 0}));
    default: return Mean(seg({1, 1}, {1, 1}), seg({1, 0}, {1, 0}));
  }
}

// Rounds to nearest, so 0.125 becomes 32. The clamp must come before the cast, since converting an
// out-of-range double to uint8_t is undefined.
uint8_t ToByte(double value) {
  const double scaled = value * 255.0 + 0.5;
  return static_cast<uint8_t>(scaled < 0.0 ? 0.0 : (scaled > 255.0 ? 255.0 : scaled));
}

std::vector<uint8_t> BuildAreaTex() {
  // The zero fill is part of the result: the unused orthogonal code 2 and the diagonal half below
  // row 400 are never written.
  std::vector<uint8_t> texels(static_cast<size_t>(SMAA_AREATEX_WIDTH * SMAA_AREATEX_HEIGHT * 2), 0);
  const auto put = [&texels](int32_t x, int32_t y, vec2_t a) {
    const size_t at = static_cast<size_t>((y * SMAA_AREATEX_WIDTH + x) * 2);
    texels[at] = ToByte(a.x);
    texels[at + 1] = ToByte(a.y);
  };
  for (int32_t k = 0; k < 7; k++) {
    for (int32_t pattern = 0; pattern < 16; pattern++) {
      for (int32_t y = 0; y < kSizeOrtho; y++) {
        for (int32_t x = 0; x < kSizeOrtho; x++) {
          // Texel 3 stands for a distance of 9 and texel 15 for 225, so 16 texels reach much
          // farther than a linear scale would.
          const vec2_t a = AreaOrtho(pattern, x * x, y * y, kOffsetsOrtho[k]);
          // For k = 1 and pattern 6, whose code is (1, 3), texel (2, 4) lands in column 16 + 2 =
          // 18 and row 80 + 48 + 4 = 132.
          put(kEdgesOrtho[pattern][0] * kSizeOrtho + x, k * 5 * kSizeOrtho + kEdgesOrtho[pattern][1] * kSizeOrtho + y,
              a);
        }
      }
    }
  }
  for (int32_t k = 0; k < 5; k++) {
    for (int32_t pattern = 0; pattern < 16; pattern++) {
      for (int32_t y = 0; y < kSizeDiag; y++) {
        for (int32_t x = 0; x < kSizeDiag; x++) {
          // Distances are linear here, 0 to 19. Pattern 5 at k = 2 starts at column 80 + 60 = 140
          // and row 160.
          const vec2_t a = AreaDiag(pattern, x, y, {kOffsetsDiag[k][0], kOffsetsDiag[k][1]});
          put(5 * kSizeOrtho + kEdgesDiag[pattern][0] * kSizeDiag + x,
              k * 4 * kSizeDiag + kEdgesDiag[pattern][1] * kSizeDiag + y, a);
        }
      }
    }
  }
  return texels;
}

// ---------------------------------------------------------------------------------------
// The search texture. A bilinear fetch between two pairs of edge texels (at offsets that
// weight them 0.75 / 0.25 and 0.875 / 0.125) yields one of 16 distinct values in 1/32
// steps; the texture turns the pair of such values into how far the search overshot the
// end of the line (0, 1 or 2 pixels, stored as 0, 127, 254). Left and right searches take
// one half each; rows are flipped and only the 16 rows that can be reached are kept.

int32_t BilinearKey(const int32_t e[4]) {
  // a = lerp(e0, e1, 0.75), b = lerp(e2, e3, 0.75), lerp(a, b, 0.875), times 32.
  const double a = e[0] + (e[1] - e[0]) * 0.75;
  // The combined weights in 1/32 steps are 1, 3, 7 and 21 for e0 to e3. All 16 subset sums differ,
  // so a key identifies its four edges: e2 and e3 together give 28.
  const double b = e[2] + (e[3] - e[2]) * 0.75;
  return static_cast<int32_t>(std::lround((a + (b - a) * 0.875) * 32.0));
}

// Inverts BilinearKey by trying all 16 combinations. Of the keys 0 to 32, 17 match none; they
// return false and leave out untouched.
bool DecodeEdges(int32_t key, int32_t out[4]) {
  for (int32_t bits = 0; bits < 16; bits++) {
    const int32_t e[4] = {bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1};
    if (BilinearKey(e) == key) {
      std::memcpy(out, e, sizeof(e));
      return true;
    }
  }
  return false;
}

// The second step is possible only after the first, and an edge crossing the line at left[1] or
// left[3] prevents it. With no left edges and top[2] and top[3] set, the result is 2.
int32_t DeltaLeft(const int32_t left[4], const int32_t top[4]) {
  int32_t d = 0;
  if (top[3] == 1) {
    d++;
  }
  if (d == 1 && top[2] == 1 && left[1] != 1 && left[3] != 1) {
    d++;
  }
  return d;
}

// Unlike DeltaLeft, a crossing edge at left[1] or left[3] already prevents the first step; the
// second one looks at left[0] and left[2].
int32_t DeltaRight(const int32_t left[4], const int32_t top[4]) {
  int32_t d = 0;
  if (top[3] == 1 && left[1] != 1 && left[3] != 1) {
    d++;
  }
  if (d == 1 && top[2] == 1 && left[0] != 1 && left[2] != 1) {
    d++;
  }
  return d;
}

std::vector<uint8_t> BuildSearchTex() {
  // Keys run from 0 to 32 inclusive, hence 33 entries for each half.
  constexpr int32_t kFull = 33;
  std::vector<uint8_t> full(static_cast<size_t>(2 * kFull * kFull), 0);  // 66 x 33
  for (int32_t y = 0; y < kFull; y++) {
    for (int32_t x = 0; x < kFull; x++) {
      int32_t left[4];
      int32_t top[4];
      if (!DecodeEdges(x, left) || !DecodeEdges(y, top)) {
        continue;
      }
      full[static_cast<size_t>(y * 2 * kFull + x)] = static_cast<uint8_t>(127 * DeltaLeft(left, top));
      full[static_cast<size_t>(y * 2 * kFull + kFull + x)] = static_cast<uint8_t>(127 * DeltaRight(left, top));
    }
  }
  std::vector<uint8_t> packed(static_cast<size_t>(SMAA_SEARCHTEX_WIDTH * SMAA_SEARCHTEX_HEIGHT), 0);
  for (int32_t row = 0; row < SMAA_SEARCHTEX_HEIGHT; row++) {
    // Row 0 takes y = 32 and row 15 takes y = 17. The dropped rows hold only zeros, because a key
    // with top[3] set is at least 21.
    const int32_t y = kFull - 1 - row;
    // Stops two columns short of the full 66. Those are keys 31 and 32 of the right half, where
    // left[1] and left[3] are set and DeltaRight is always 0.
    for (int32_t x = 0; x < SMAA_SEARCHTEX_WIDTH; x++) {
      packed[static_cast<size_t>(row * SMAA_SEARCHTEX_WIDTH + x)] = full[static_cast<size_t>(y * 2 * kFull + x)];
    }
  }
  return packed;
}

// ---------------------------------------------------------------------------------------

class qenRenderPostProcessAALocal final : public qenRenderPostProcessAA {
 public:
  bool IsMultisampled() override { return m_bMultisampled; }
  int32_t GetMSAASamples() override;
  void ApplyFXAA(qenRHI2DTexture* texture, bool fast) override;
  void ApplySMAA(qenRHI2DTexture* texture) override;
  void Apply(qenRHI2DTexture* texture) override;
  bool AppliesFilter() override;
  int32_t GetMode() override { return cvarAntialiasing.GetInt(); }

 private:
  // Written only by GetMSAASamples. If the cvar changes from a multisampled mode to a filter,
  // Apply does nothing until GetMSAASamples is called again.
  bool m_bMultisampled = false;
};

qenRenderPostProcessAALocal g_postProcessAA;

// Values outside 1 to 4, including the filter modes 5 to 7, return 0 and clear the flag, which is
// what lets Apply run.
int32_t qenRenderPostProcessAALocal::GetMSAASamples() {
  const int32_t mode = cvarAntialiasing.GetInt();
  int32_t samples = 0;
  switch (mode) {
    case 1: samples = 2; break;
    case 2: samples = 4; break;
    case 3: samples = 8; break;
    case 4: samples = 16; break;
    default: break;
  }
  m_bMultisampled = samples != 0;
  return samples;
}

bool qenRenderPostProcessAALocal::AppliesFilter() {
  const int32_t mode = cvarAntialiasing.GetInt();
  return !m_bMultisampled && mode >= 5 && mode <= 7;
}

void qenRenderPostProcessAALocal::Apply(qenRHI2DTexture* texture) {
  if (!AppliesFilter()) {
    return;
  }
  switch (cvarAntialiasing.GetInt()) {
    case 5: ApplyFXAA(texture, false); break;
    case 6: ApplyFXAA(texture, true); break;
    case 7: ApplySMAA(texture); break;
    default: break;
  }
}

// Reads the texture while drawing into a scratch target, because a pass cannot safely sample the
// texture it writes. The scratch takes its size from the current viewport but the quad is drawn at
// the texture's size, so the caller's viewport has to match the texture. Blending is left off and
// the viewport changed afterwards.
void qenRenderPostProcessAALocal::ApplyFXAA(qenRHI2DTexture* texture, bool fast) {
  qenRHIState* state = qenRHI::cState;
  QEN_ASSERT(texture);
  if (texture == nullptr || state == nullptr) {
    return;
  }
  const int32_t* viewport = state->GetViewport();
  if (viewport == nullptr) {
    return;
  }
  const int32_t width = viewport[2];
  const int32_t height = viewport[3];
  state->SetBlend(false);
  (fast ? g_fxaaFastShader : g_fxaaShader).Bind();
  qenPostFx::cScratchTarget scratch;
  if (!scratch.Acquire(width, height, PF_RGBA8, 1)) {
    return;
  }
  state->BindAndClearRenderTarget(scratch.Target(), 0.0f, 0.0f, 0.0f, 0.0f, 15);
  qenPostFx::BindOnUnit(0, texture);
  state->SetViewport(0, 0, texture->Width(), texture->Height());
  qenRenderUtils::DrawFullscreenQuad();
  state->UnbindRenderTarget();
  texture->CopyFromRenderTarget(scratch.Target(), 0, 0, 0);
}

// Runs three passes: edges from the scene, blend weights from the edges and the lookup textures,
// then the blended scene from the scene and the weights.
void qenRenderPostProcessAALocal::ApplySMAA(qenRHI2DTexture* texture) {
  qenRHIState* state = qenRHI::cState;
  QEN_ASSERT(texture);
  if (texture == nullptr || state == nullptr) {
    return;
  }
  // Checked before any state changes, since a single failed shader would make the whole chain
  // useless.
  if (HasFailed(g_smaaEdgeShader) || HasFailed(g_smaaWeightShader) || HasFailed(g_smaaBlendShader)) {
    return;
  }
  const int32_t* viewport = state->GetViewport();
  if (viewport == nullptr) {
    return;
  }
  const int32_t width = viewport[2];
  const int32_t height = viewport[3];
  // Also keeps the reciprocals below from dividing by zero.
  if (width <= 0 || height <= 0) {
    return;
  }
  const float rtSize[4] = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height),
                           static_cast<float>(width), static_cast<float>(height)};
  // Called right after each Bind, so the size goes to the program that is in use. For 1920 x 1080
  // it holds 1/1920, 1/1080, 1920 and 1080.
  const auto setSize = [&rtSize](const qenShader& shader) {
    if (shader.program != nullptr) {
      shader.program->SetUniformVec4("uRTSize", rtSize);
    }
  };
  qenRenderUtils::ResetCullState();
  qenRenderUtils::ResetBlendState();
  qenRenderUtils::ResetDepthStencilState();

  qenPostFx::cScratchTarget edges;
  if (!edges.Acquire(width, height, PF_RGBA8, 1)) {
    return;
  }
  qenRenderUtils::BindAndClearTarget(edges.Target(), 0.0f, 0.0f, 0.0f, 0.0f);
  g_smaaEdgeShader.Bind();
  setSize(g_smaaEdgeShader);
  qenPostFx::BindOnUnit(0, texture);
  qenRenderUtils::DrawFullscreenQuad();

  qenPostFx::cScratchTarget weights;
  if (!weights.Acquire(width, height, PF_RGBA8, 1)) {
    // The edge target is still bound here, so it must be unbound before edges goes back to the
    // cache on return.
    state->UnbindRenderTarget();
    return;
  }
  qenRenderUtils::BindAndClearTarget(weights.Target(), 0.0f, 0.0f, 0.0f, 0.0f);
  g_smaaWeightShader.Bind();
  setSize(g_smaaWeightShader);
  // The weight pass expects edges on unit 0, the area texture on unit 1 and the search texture on
  // unit 2. A lookup texture that does not exist is skipped, which leaves its unit as it was.
  if (qenTextureRenderResource* search = qenSMAA::SearchTexture()) {
    state->SetTextureUnit(2);
    search->Bind();
  }
  if (qenTextureRenderResource* area = qenSMAA::AreaTexture()) {
    state->SetTextureUnit(1);
    area->Bind();
  }
  qenPostFx::BindOnUnit(0, edges.Color());
  qenRenderUtils::DrawFullscreenQuad();
  // Nothing reads the edges after the weight pass, so giving them back now lets the cache reuse
  // them for the output target. The weights must stay held until the last draw.
  edges.Release();

  g_smaaBlendShader.Bind();
  setSize(g_smaaBlendShader);
  qenPostFx::cScratchTarget output;
  if (!output.Acquire(width, height, PF_RGBA8, 1)) {
    state->UnbindRenderTarget();
    return;
  }
  state->BindAndClearRenderTarget(output.Target(), 0.0f, 0.0f, 0.0f, 0.0f, 15);
  qenPostFx::BindOnUnit(1, weights.Color());
  // Replaces the edge texture that the previous pass left on unit 0.
  qenPostFx::BindOnUnit(0, texture);
  state->SetViewport(0, 0, texture->Width(), texture->Height());
  qenRenderUtils::DrawFullscreenQuad();
  state->UnbindRenderTarget();
  texture->CopyFromRenderTarget(output.Target(), 0, 0, 0);
}

}  // namespace

namespace qen {
qenRenderPostProcessAA* const cPostProcessAA = &g_postProcessAA;
}

void qenSMAAAreaTexture::InitRHI() {
  InitLookupTexture(*this, m_configuredName, qenSMAA::AreaTexData(), SMAA_AREATEX_WIDTH, SMAA_AREATEX_HEIGHT, PF_RG8);
}

void qenSMAASearchTexture::InitRHI() {
  InitLookupTexture(*this, m_configuredName, qenSMAA::SearchTexData(), SMAA_SEARCHTEX_WIDTH, SMAA_SEARCHTEX_HEIGHT,
                    PF_R8);
}

// The first call is costly: the diagonal half alone evaluates 32,000 texels with up to two
// segments of 900 samples each. The vector is const and static, so the returned pointer stays
// valid until program exit.
const uint8_t* qenSMAA::AreaTexData() {
  static const std::vector<uint8_t> s_texels = BuildAreaTex();
  return s_texels.data();
}

const uint8_t* qenSMAA::SearchTexData() {
  static const std::vector<uint8_t> s_texels = BuildSearchTex();
  return s_texels.data();
}

qenTextureRenderResource* qenSMAA::AreaTexture() { return g_smaaAreaTexturePtr.Get(); }
qenTextureRenderResource* qenSMAA::SearchTexture() { return g_smaaSearchTexturePtr.Get(); }

// Creates only what is missing, so repeated calls do not replace a live texture.
void qenSMAA::CreateTexturesForTests() {
  if (g_smaaAreaTexturePtr.Get() == nullptr) {
    g_smaaAreaTexturePtr.Create();
  }
  if (g_smaaSearchTexturePtr.Get() == nullptr) {
    g_smaaSearchTexturePtr.Create();
  }
}

void qenSMAA::DestroyTexturesForTests() {
  g_smaaAreaTexturePtr.Destroy();
  g_smaaSearchTexturePtr.Destroy();
}

// ---------------------------------------------------------------------------------------

bool qenPostFx::cScratchTarget::Acquire(int32_t width, int32_t height, int32_t pixelFormat, int32_t filter) {
  m_pTarget = GetCachedRenderTarget(width, height, 1);
  if (!m_pTarget) {
    return false;
  }
  // Uses the target's own size and sample count instead of the arguments, so that the attachment
  // matches the target it is put on.
  qenRHITexture* color = GetCachedTexture(m_pTarget->Width(), m_pTarget->Height(), m_pTarget->Samples(),
                                          pixelFormat, filter, 1);
  if (color == nullptr) {
    // Drops the target as well, so that operator bool and Color do not report a target without its
    // colour texture.
    m_pTarget = nullptr;
    return false;
  }
  m_pTarget->AttachColorTexture(0, color, 1, 0, 0);
  return true;
}

void qenPostFx::BindOnUnit(int32_t unit, qenRHITexture* texture) {
  if (texture == nullptr) {
    return;
  }
  // BindTexture takes no unit and acts on the selected one, so the unit must be set first. It
  // stays selected afterwards.
  qenRHI::cState->SetTextureUnit(unit);
  qenRHI::cState->BindTexture(texture);
}
