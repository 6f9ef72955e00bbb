#pragma once
// The fire tile: art tile 2342 shows a cellular automaton of heat values, seeded with
// random bytes at the bottom, cooled as the heat rises and turned into palette indices
// through the lookup lump "RFIRE.CLU". Each page lookup of the tile runs UpdateFire,
// which steps the fire at most once per 4 ticks of its own 120 Hz clock and copies the
// picture into the tile's power-of-two page block. Only a 128 x 128 tile 2342 burns.
//
// Threading: the thread that looks tiles up (the game thread, or the main thread when
// render commands run there). The page's dirty rows are widened on the render side
// through a render command.

#include <cstdint>

#include "game/resources/ReloadableResource.h"

class qenCellularFire final : public qenSkarnReloadableResource {
 public:
  static constexpr int32_t WIDTH = 128;
  static constexpr int32_t GRID_ROWS = 135;
  static constexpr int32_t PICTURE_ROWS = 128;
  static constexpr int32_t GRID_BYTES = WIDTH * GRID_ROWS;
  static constexpr int32_t PICTURE_BYTES = WIDTH * PICTURE_ROWS;
  static constexpr int32_t RANDOM_ROWS = 16;
  static constexpr int32_t COOLING_ENTRIES = 1024;
  static constexpr uint32_t LOOKUP_BYTES = 256;

  qenCellularFire() : qenSkarnReloadableResource(ORDER_CELLULAR_FIRE) {}

  // Resets the fire: grid and picture zeroed, the colour lookup copied from the
  // archives, the cooling table filled and the random rows drawn.
  void OnGameStart() override;
  // Called by each page lookup of tile 2342.
  void UpdateFire();

  // One automaton pass over the grid, in place, cells in increasing linear order.
  static void RunAutomaton(uint8_t* grid, const uint8_t* cooling);
  // The fire's own 120 Hz clock: 0 at its first reading, then the ticks since.
  uint64_t FireClock();
  // Tests: the next clock reading is its first again and the accumulator is empty.
  void ResetClockForTests() {
    m_bClockStarted = false;
    m_last = 0;
    m_accumulator = 0;
  }

  uint8_t* Grid() { return m_grid; }
  const uint8_t* Picture() const { return m_picture; }
  const uint8_t* Cooling() const { return m_cooling; }
  const uint8_t* RandomRows() const { return m_randomRows[0]; }
  const uint8_t* Lookup() const { return m_lookup; }
  uint64_t GetAccumulator() const { return m_accumulator; }
  // Steps and copies since the last reset.
  uint64_t GetSteps() const { return m_steps; }
  uint64_t GetCopies() const { return m_copies; }

 private:
  void FillRandomRows();
  void Step();

  uint8_t m_grid[GRID_BYTES] = {};
  uint8_t m_picture[PICTURE_BYTES] = {};
  uint8_t m_cooling[COOLING_ENTRIES] = {};
  uint8_t m_randomRows[RANDOM_ROWS][WIDTH] = {};
  uint8_t m_lookup[LOOKUP_BYTES] = {};
  uint64_t m_last = 0;
  uint64_t m_accumulator = 0;
  uint64_t m_steps = 0;
  uint64_t m_copies = 0;
  // The clock's state.
  bool m_bClockStarted = false;
  uint64_t m_clockLast = 0;
  uint64_t m_clockTotal = 0;
};

extern qenCellularFire& g_cCellularFire;
