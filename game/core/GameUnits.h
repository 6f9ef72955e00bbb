#pragma once
// The integer conventions of the level data and the game rules: map units (8 to a world
// unit in x and y, 128 in z, z growing downward, y opposite to world y), map angles in
// 2048ths of a turn, fixed-point products with explicit shifts, the 120 Hz game clock and
// the game's one random generator, whose seed is part of the game state.
//
// Products are formed in 64 bits, shifts are arithmetic and results keep their low 32
// bits. Floats are single precision and evaluated as written. A float that is NaN or
// outside the 32-bit range converts to -2147483648 (what the processor's truncating
// conversion gives) without undefined behaviour; a division by 0 gives 0.
//
// Threading: game thread only; the seed and the clock are plain statics.

#include <cstdint>

// Timing and angle constants.
inline constexpr float g_fLogicRateQen = 60.0f;
inline constexpr float g_fDeltaTime = 0.016666668f;
inline constexpr float g_fClockTicks = 120.0f;
inline constexpr float g_fTicks = 4.0f;
inline constexpr float g_fTicksQen = 2.0f;
inline constexpr float g_fTickScale = 2.0f;
inline constexpr float g_fLookAheadTime = 1.25f;
inline constexpr int g_angleMask = 2047;
inline constexpr int g_angle360 = 2048;
inline constexpr int g_angle180 = 1024;
inline constexpr int g_angle90 = 512;
inline constexpr float g_angleRad = 0.0030679617f;

// trunc toward zero; NaN and values outside the int32 range give -2147483648.
int32_t TruncToInt(float value);

// Units and angles.
float XYToQen(int v);
float FixedToFloat3(int v);
int XYToBuild(float v);
int FloatToFixed3(float v);
float ZToQen(int v);
int ZToBuild(float v);
float BAngleToRad(int a);
int RadToBAngle(float r);
// Map angle to engine yaw (a quarter turn apart) and back; every map angle survives the
// round trip.
float OrientAngleToQenLevel(int a);
int OrientQenLevelYawToBAngle(float r);
int TimeToTicks(int t);

// Fixed point: (a * b) >> N.
int Mul8(int a, int b);
int Mul10(int a, int b);
int Mul14(int a, int b);
int Mul15(int a, int b);
int Mul16(int a, int b);
int Mul24(int a, int b);
int Mul28(int a, int b);
int Mul30(int a, int b);
// (a << N) / b in 64 bits, truncating; 0 for b = 0.
int Div8(int a, int b);
int Div10(int a, int b);
int Div16(int a, int b);
int Div18(int a, int b);
int Div23(int a, int b);
int Div26(int a, int b);
int Div27(int a, int b);
float FixedToFloat8(int v);
float FixedToFloat10(int v);
float FixedToFloat14(int v);
float FixedToFloat15(int v);
float FixedToFloat16(int v);
int FloatToFixed8(float f);
int FloatToFixed10(float f);
int FloatToFixed14(float f);
int FloatToFixed15(float f);
int FloatToFixed16(float f);
// (a * b) / c in 64 bits; 0 for c = 0.
int MulDiv(int a, int b, int c);
// abs(a - b) >> N.
int Len4(int a, int b);
int Len8(int a, int b);
// (a * b + c * d) >> N.
int DotScale8(int a, int b, int c, int d);
int DotScale14(int a, int b, int c, int d);
int DotScale15(int a, int b, int c, int d);
int DotScale16(int a, int b, int c, int d);
int DotScale30(int a, int b, int c, int d);
// (a * b + c * d + 2^29) >> N: the addend is 2^29 for every N.
int DotScalar8(int a, int b, int c, int d);
int DotScalar14(int a, int b, int c, int d);
int DotScalar15(int a, int b, int c, int d);
int DotScalar16(int a, int b, int c, int d);
int DotScalar30(int a, int b, int c, int d);
// (Random() * a) >> N.
int RandomMul8(int a);
int RandomMul14(int a);
int RandomMul15(int a);
int RandomMul16(int a);
int RandomMul30(int a);
// ((Random() * a) >> N) - a.
int BiRandomA8(int a);
int BiRandomA14(int a);
int BiRandomA15(int a);
int BiRandomA16(int a);
int BiRandomA30(int a);
// (((Random() + Random()) * a) >> N) - a, the draws in order.
int BiRandomB8(int a);
int BiRandomB14(int a);
int BiRandomB15(int a);
int BiRandomB16(int a);
int BiRandomB30(int a);

// The game's random generator: seed = seed * 1103515245 + 12345, result (seed >> 16) & 0x7fff.
int Random();
// One draw; true when it is at most n.
bool Chance(uint16_t n);
// The seed (1 at start; the map's CRC after a map load; saved with the game).
uint32_t GetRandomSeed();
void SetRandomSeed(uint32_t seed);

// The larger magnitude plus 3/8 of the smaller, magnitudes in 64 bits.
int Dist(int dx, int dy);

// 120 Hz ticks since the clock's first reading, following the millisecond timer.
int64_t GetGameClock();
// Tests: the next reading is the clock's first again.
void ResetGameClock();
