/*
 * Implements the integer arithmetic of the game rules as thin named wrappers over a few shared
 * helpers, which widen to 64 bits, shift or divide, and keep the low 32 bits. Float conversions
 * back to integers all pass through TruncToInt. The random helpers draw from one seed, so the
 * number and order of calls decide every later result. The game clock is separate state that
 * advances only when it is read.
 */
#include "game/core/GameUnits.h"

#include "engine/platform/Timer.h"

namespace {

uint32_t g_randomSeed = 1;

bool g_bClockStarted = false;
int64_t g_clockLast = 0;
int64_t g_clockTotal = 0;

// The low 32 bits of a 64-bit result.
int Low32(int64_t value) { return static_cast<int32_t>(value); }

// Mul16(98304, 131072), 1.5 times 2 in 16-bit fixed point, gives 196608, which is 3. The shift
// rounds downward, so Mul8(-1, 1) is -1, not 0.
int MulShift(int a, int b, int n) { return Low32((static_cast<int64_t>(a) * b) >> n); }

// Div16(3, 2) is 196608 / 2 = 98304, or 1.5. Unlike the shift in MulShift, the division rounds
// toward zero.
int DivShift(int a, int b, int n) {
  if (b == 0) {
    return 0;
  }
  return Low32((static_cast<int64_t>(a) << n) / b);
}

// Two extreme products pass 2^63: the sum wraps as the processor's 64-bit add does.
int DotScale(int a, int b, int c, int d, int n, int64_t addend) {
  const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(a) * b) +
                       static_cast<uint64_t>(static_cast<int64_t>(c) * d) + static_cast<uint64_t>(addend);
  // The sum becomes signed again before the shift, so a negative result keeps its sign.
  return Low32(static_cast<int64_t>(sum) >> n);
}

// Widening comes before the negation, because the magnitude of -2147483648 does not fit in an int.
int64_t Magnitude(int v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// Random gives 0 to 32767, so at shift 15 an a of 100 gives 0 to 99.
int RandomMul(int a, int n) { return Low32((static_cast<int64_t>(Random()) * a) >> n); }

// At shift 15 an a of 100 gives -100 to -1; at shift 14 it gives -100 to 99.
int BiRandomA(int a, int n) { return Low32(((static_cast<int64_t>(Random()) * a) >> n) - a); }

int BiRandomB(int a, int n) {
  // Two statements fix the order of the draws. Their sum favours the middle: at shift 15 an a of
  // 100 gives -100 to 99, mostly near 0.
  const int64_t first = Random();
  const int64_t second = Random();
  return Low32((((first + second) * a) >> n) - a);
}

// Converts the whole timer reading, not a difference, so fractions of a tick are not lost between
// calls; 25 ms is 3 ticks.
int64_t ClockTicks() { return static_cast<int64_t>(static_cast<uint64_t>(Timer_Milliseconds()) * 120u / 1000u); }

}  // namespace

int32_t TruncToInt(float value) {
  // The test is negated so that NaN, which fails every comparison, also takes this branch.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

float XYToQen(int v) { return static_cast<float>(v) * 0.125f; }
float FixedToFloat3(int v) { return XYToQen(v); }
int XYToBuild(float v) { return TruncToInt(v * 8.0f); }
int FloatToFixed3(float v) { return XYToBuild(v); }
float ZToQen(int v) { return -static_cast<float>(v) * 0.0078125f; }
// The factor is negative because z points the other way: -2.0 becomes 256, and ZToQen turns 256
// back into -2.0.
int ZToBuild(float v) { return TruncToInt(v * -128.0f); }
float BAngleToRad(int a) { return static_cast<float>(a) * g_angleRad; }
int RadToBAngle(float r) { return TruncToInt(r / g_angleRad); }
// Map angle 0 becomes 512 units, a quarter turn, and 1536 wraps to 0. Unsigned arithmetic and the
// mask fold negative angles too: -1 gives 511.
float OrientAngleToQenLevel(int a) {
  return static_cast<float>((static_cast<uint32_t>(a) + 512u) & 2047u) * g_angleRad;
}
// The quarter turn is taken off again, so yaw 0 gives 1536.
int OrientQenLevelYawToBAngle(float r) {
  // The quotient of a yaw made from a map angle can fall a few units in the last place
  // short of that angle; 1/256 of a unit keeps such a yaw on its own angle.
  return static_cast<int>((static_cast<uint32_t>(TruncToInt(r / g_angleRad + 0.00390625f)) - 512u) & 2047u);
}
// Ten units make 120 ticks, one second of the game clock.
int TimeToTicks(int t) { return Low32(static_cast<int64_t>(t) * 12); }

int Mul8(int a, int b) { return MulShift(a, b, 8); }
int Mul10(int a, int b) { return MulShift(a, b, 10); }
int Mul14(int a, int b) { return MulShift(a, b, 14); }
int Mul15(int a, int b) { return MulShift(a, b, 15); }
int Mul16(int a, int b) { return MulShift(a, b, 16); }
int Mul24(int a, int b) { return MulShift(a, b, 24); }
int Mul28(int a, int b) { return MulShift(a, b, 28); }
int Mul30(int a, int b) { return MulShift(a, b, 30); }

int Div8(int a, int b) { return DivShift(a, b, 8); }
int Div10(int a, int b) { return DivShift(a, b, 10); }
int Div16(int a, int b) { return DivShift(a, b, 16); }
int Div18(int a, int b) { return DivShift(a, b, 18); }
int Div23(int a, int b) { return DivShift(a, b, 23); }
int Div26(int a, int b) { return DivShift(a, b, 26); }
int Div27(int a, int b) { return DivShift(a, b, 27); }

float FixedToFloat8(int v) { return static_cast<float>(v) * (1.0f / 256.0f); }
float FixedToFloat10(int v) { return static_cast<float>(v) * (1.0f / 1024.0f); }
float FixedToFloat14(int v) { return static_cast<float>(v) * (1.0f / 16384.0f); }
float FixedToFloat15(int v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
float FixedToFloat16(int v) { return static_cast<float>(v) * (1.0f / 65536.0f); }
int FloatToFixed8(float f) { return TruncToInt(f * 256.0f); }
int FloatToFixed10(float f) { return TruncToInt(f * 1024.0f); }
int FloatToFixed14(float f) { return TruncToInt(f * 16384.0f); }
int FloatToFixed15(float f) { return TruncToInt(f * 32768.0f); }
int FloatToFixed16(float f) { return TruncToInt(f * 65536.0f); }

int MulDiv(int a, int b, int c) {
  if (c == 0) {
    return 0;
  }
  // MulDiv(100000, 100000, 50000) gives 200000, although the product would overflow 32 bits.
  return Low32((static_cast<int64_t>(a) * b) / c);
}

static int LenShift(int a, int b, int n) {
  // The difference is taken in 64 bits, so operands of opposite sign cannot overflow; Len4(-100,
  // 60) is 160 >> 4 = 10.
  const int64_t d = static_cast<int64_t>(a) - b;
  return Low32((d < 0 ? -d : d) >> n);
}
int Len4(int a, int b) { return LenShift(a, b, 4); }
int Len8(int a, int b) { return LenShift(a, b, 8); }

// At shift 30 this is half a unit and rounds to nearest; at shift 16 it adds 8192 to the result.
constexpr int64_t DOT_SCALAR_ADDEND = 0x20000000;
int DotScale8(int a, int b, int c, int d) { return DotScale(a, b, c, d, 8, 0); }
int DotScale14(int a, int b, int c, int d) { return DotScale(a, b, c, d, 14, 0); }
int DotScale15(int a, int b, int c, int d) { return DotScale(a, b, c, d, 15, 0); }
int DotScale16(int a, int b, int c, int d) { return DotScale(a, b, c, d, 16, 0); }
int DotScale30(int a, int b, int c, int d) { return DotScale(a, b, c, d, 30, 0); }
int DotScalar8(int a, int b, int c, int d) { return DotScale(a, b, c, d, 8, DOT_SCALAR_ADDEND); }
int DotScalar14(int a, int b, int c, int d) { return DotScale(a, b, c, d, 14, DOT_SCALAR_ADDEND); }
int DotScalar15(int a, int b, int c, int d) { return DotScale(a, b, c, d, 15, DOT_SCALAR_ADDEND); }
int DotScalar16(int a, int b, int c, int d) { return DotScale(a, b, c, d, 16, DOT_SCALAR_ADDEND); }
int DotScalar30(int a, int b, int c, int d) { return DotScale(a, b, c, d, 30, DOT_SCALAR_ADDEND); }

int RandomMul8(int a) { return RandomMul(a, 8); }
int RandomMul14(int a) { return RandomMul(a, 14); }
int RandomMul15(int a) { return RandomMul(a, 15); }
int RandomMul16(int a) { return RandomMul(a, 16); }
int RandomMul30(int a) { return RandomMul(a, 30); }
int BiRandomA8(int a) { return BiRandomA(a, 8); }
int BiRandomA14(int a) { return BiRandomA(a, 14); }
int BiRandomA15(int a) { return BiRandomA(a, 15); }
int BiRandomA16(int a) { return BiRandomA(a, 16); }
int BiRandomA30(int a) { return BiRandomA(a, 30); }
int BiRandomB8(int a) { return BiRandomB(a, 8); }
int BiRandomB14(int a) { return BiRandomB(a, 14); }
int BiRandomB15(int a) { return BiRandomB(a, 15); }
int BiRandomB16(int a) { return BiRandomB(a, 16); }
int BiRandomB30(int a) { return BiRandomB(a, 30); }

int Random() {
  // The seed advances first and wraps at 32 bits. From seed 1 it becomes 1103527590, and the draw
  // is 16838.
  g_randomSeed = g_randomSeed * 1103515245u + 12345u;
  return static_cast<int>((g_randomSeed >> 16) & 0x7fff);
}

// The comparison includes n, so 0 still succeeds on a draw of 0, and 32767 or more always does. A
// draw is used up either way.
bool Chance(uint16_t n) { return Random() <= n; }

uint32_t GetRandomSeed() { return g_randomSeed; }
void SetRandomSeed(uint32_t seed) { g_randomSeed = seed; }

int Dist(int dx, int dy) {
  int64_t a = Magnitude(dx);
  int64_t b = Magnitude(dy);
  if (a < b) {
    const int64_t t = a;
    a = b;
    b = t;
  }
  // For 300 and 400 this gives 400 + (900 >> 3) = 512, where the true length is 500; no square
  // root is needed.
  return Low32(a + ((b * 3) >> 3));
}

// The first reading sets the starting point, so time before it does not count.
int64_t GetGameClock() {
  if (!g_bClockStarted) {
    g_clockLast = ClockTicks();
    g_clockTotal = 0;
    g_bClockStarted = true;
  }
  const int64_t now = ClockTicks();
  // Only the ticks since the last reading are added; calls within the same tick return the same
  // total.
  if (now != g_clockLast) {
    g_clockTotal += now - g_clockLast;
    g_clockLast = now;
  }
  return g_clockTotal;
}

void ResetGameClock() {
  g_bClockStarted = false;
  g_clockLast = 0;
  g_clockTotal = 0;
}
