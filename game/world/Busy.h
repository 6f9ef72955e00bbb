#pragma once
// The busy list: sectors in motion. An operation puts an entry on the list naming the
// sector, a speed (progress per clock tick, positive towards on) and a motion function;
// each tic the progress advances by two clock ticks and the motion function turns it into
// geometry through a wave curve. Geometry is recomputed from the base points each step,
// so motion does not drift. At an end the function sets the sector's state and the entry
// leaves the list.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"

// A motion function's result.
enum EnumBusyResult : int32_t {
  BUSY_CONTINUE = 0,
  BUSY_BLOCKED = 1,   // the step is undone
  BUSY_REVERSE = 2,   // the speed changes sign and the step is undone
  BUSY_FINISHED = 3,  // the entry leaves the list
};

using busyFunction_t = int32_t (*)(int32_t sector, int32_t busy);

struct busy_s {
  int32_t sector;
  int32_t speed;
  int32_t busy;
  busyFunction_t function;
};

extern qenArray<busy_s> g_busyList;

// Adds the sector's motion, or replaces only the speed of its entry with this function
// (the progress stays). A new entry starts at 0 when moving towards on, else at 65536.
void AddBusy(int32_t sector, int32_t speed, busyFunction_t function);
// Negates the speed of the sector's entries with this function.
void ReverseBusy(int32_t sector, busyFunction_t function);

// 0..65536 along the wave curve: 0 half cosine, 2 slow start, 3 slow end, any other
// linear.
int32_t GetWaveValue(int32_t waveType, int32_t progress);

// Floor and ceiling heights at wave value w between the off and on heights, carrying the
// sprites that move with them.
void SectorZMotion(int32_t sector, int32_t w);
// Slides and turns the sector between two poses (map units, angles in 2048ths) from the
// base points of its walls and sprites, at wave values a (before) and b (after).
void TranslateSector(int32_t sector, int32_t a, int32_t b, int32_t pivotX, int32_t pivotY, int32_t x1, int32_t y1,
                     int32_t ang1, int32_t x2, int32_t y2, int32_t ang2, bool allWalls);

// The motion functions, by save number 0 to 6.
int32_t VerticalDoorBusy(int32_t sector, int32_t busy);
int32_t SlideDoorBusy(int32_t sector, int32_t busy);
int32_t RotateDoorBusy(int32_t sector, int32_t busy);
int32_t SpriteLiftBusy(int32_t sector, int32_t busy);
int32_t PathBusy(int32_t sector, int32_t busy);
int32_t StepRotateBusy(int32_t sector, int32_t busy);
int32_t GenericSectorBusy(int32_t sector, int32_t busy);

inline constexpr int BUSY_FUNCTION_COUNT = 7;
// The save number of a motion function (-1 for another), and the function of a number
// (null outside 0..6).
int32_t BusyFunctionNumber(busyFunction_t function);
busyFunction_t BusyFunctionFromNumber(int32_t number);
