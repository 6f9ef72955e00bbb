#pragma once
// The engine's two process-wide random sources. A fast 15-bit generator over a 64-bit
// state (state * 1664525 + 221297) gives repeatable sequences for a seed; a 32-bit
// Mersenne Twister serves the "system" functions. Neither is locked against a second
// thread: draws from several threads interleave and may repeat a value, so code that
// needs a repeatable sequence draws from one thread.

#include <cstdint>

namespace Math {

// Sets the 15-bit generator's state to value * 138138 + 69069 (32-bit arithmetic) and
// reseeds the Mersenne Twister with the nanoseconds since the first call of this
// function (low 32 bits).
void SetRandomSeed(uint32_t value);

int Rand();                  // 0 .. 32767
uint8_t RandByte();          // 0 .. 255, one draw
int RandMax(int n);          // Rand() % n; 0 for n = 0 without drawing
float RandFloat();           // Rand() / 32768
float RandCFloat();          // -1.0 .. 0.9999 in steps of 0.0001
float RandRange(float a, float b);  // b for a fraction 0, toward a as it grows

int SysRand();                   // SysRandRange(0, 32767)
int SysRandRange(int a, int b);  // uniform in [a, b], both ends included
float SysRandFloat();            // [0, 1)
uint32_t SysRandDraw();          // one 32-bit draw of the Mersenne Twister

// Test seams. The clock gives monotonic nanoseconds (null restores the steady clock);
// ResetRandom returns both sources to their start-of-process state.
using randomClockFn_t = uint64_t (*)();
randomClockFn_t SetRandomClock(randomClockFn_t clock);
uint64_t GetRandomState();
// A saved game puts the 15-bit generator back where it was.
void SetRandomState(uint64_t state);
void ResetRandom();

}  // namespace Math
