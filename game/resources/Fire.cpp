/*
 * Steps the heat picture of tile 2342 and hands it to the tile pages. UpdateFire turns elapsed
 * clock ticks into at most one Step per call; Step reseeds the bottom rows of m_grid, runs the
 * automaton over the grid and maps the heat through m_lookup into m_picture, which UpdateFire
 * copies into the page block. OnGameStart has to run first, because the lookup, cooling and random
 * tables are all zero until then.
 */
#include "game/resources/Fire.h"

#include <cstring>

#include "engine/common/NeverDestroyed.h"
#include "engine/math/Random.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/RenderCommands.h"
#include "game/core/StartupScreen.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"

namespace {
// Never destroyed: the game's event maps may be gone before a destructor would run.
qenNeverDestroyed<qenCellularFire> g_fire;
}  // namespace

qenCellularFire& g_cCellularFire = g_fire.object;

void qenCellularFire::OnGameStart() {
  std::memset(m_grid, 0, sizeof(m_grid));
  std::memset(m_picture, 0, sizeof(m_picture));
  qenSkarnStartupScreen::Printf("...Initializing fire table\n");
  qenSkarnCopyLump("qenCellularFire::OnGameStart", "RFIRE.CLU", m_lookup, LOOKUP_BYTES);
  // Even heat loses 2 per pass: eight parts of 100, halved, give index 400, whose entry is 98. The
  // largest index is 8 * 255 / 2 = 1020, inside the table.
  for (int32_t i = 0; i < COOLING_ENTRIES; i++) {
    m_cooling[i] = static_cast<uint8_t>(i < 10 ? 0 : (i - 6) >> 2);
  }
  FillRandomRows();
  m_steps = 0;
  m_copies = 0;
}

void qenCellularFire::FillRandomRows() {
  for (auto& row : m_randomRows) {
    for (uint8_t& cell : row) {
      cell = static_cast<uint8_t>(Math::SysRandDraw());
    }
  }
}

uint64_t qenCellularFire::FireClock() {
  const uint64_t now = static_cast<uint64_t>(Timer_Milliseconds()) * 120 / 1000;
  if (!m_bClockStarted) {
    m_bClockStarted = true;
    m_clockLast = now;
    m_clockTotal = 0;
    return 0;
  }
  m_clockTotal += now - m_clockLast;
  m_clockLast = now;
  return m_clockTotal;
}

void qenCellularFire::RunAutomaton(uint8_t* grid, const uint8_t* cooling) {
  // The last cell written is row 132, column 0; its cell three rows down lies one past
  // the grid and counts as 0.
  for (int32_t k = 1; k <= 132 * WIDTH; k++) {
    // Only cells ahead of k are read, so the increasing order lets the pass work in place on
    // values from before it.
    const int32_t two = grid[k + 256];
    if (two == 0) {
      // Of the two values the old program could leave here, always the cold one.
      grid[k] = 0;
      continue;
    }
    const int32_t below = grid[k + 127] + grid[k + 128] + grid[k + 129];
    const int32_t three = k + 384 < GRID_BYTES ? grid[k + 384] : 0;
    grid[k] = cooling[(below + 2 * two + grid[k + 255] + grid[k + 257] + three) >> 1];
  }
}

void qenCellularFire::Step() {
  const uint32_t f = Math::SysRandDraw() & 0x7FFF;
  if ((Math::SysRandDraw() & 0x7FFF) < 256) {
    FillRandomRows();
  }
  // One random row fills all three bottom rows, which lie below the 128 rows shown.
  for (int32_t row = 132; row < GRID_ROWS; row++) {
    std::memcpy(m_grid + row * WIDTH, m_randomRows[f & 15], WIDTH);
  }
  RunAutomaton(m_grid, m_cooling);
  for (int32_t i = 0; i < PICTURE_BYTES; i++) {
    m_picture[i] = m_lookup[m_grid[i]];
  }
  m_steps++;
}

void qenCellularFire::UpdateFire() {
  artTile_t* tile = ArtTiles()->GetTile(qenSkarnArtTilesLocal::FIRE_TILE, false, 0);
  if (tile == nullptr || tile->width == 0 || tile->height == 0) {
    return;
  }
  // The picture fills exactly a 128 x 128 block; another tile keeps its own pixels.
  if (tile->width != WIDTH || tile->height != PICTURE_ROWS) {
    return;
  }
  const int32_t d = qenRenderCommandList::GetCurrentIndex() & 1;
  const tilePageEntry_t& entry = tile->pages[d][1];

  const uint64_t now = FireClock();
  const uint64_t delta = now - m_last;
  m_accumulator += delta;
  m_last = now;
  bool step = false;
  // A backlog above 50 ticks is dropped without a step, so a long gap causes no burst. Otherwise 4
  // ticks pay for one step: 3 saved plus a delta of 2 makes 5 and leaves 1.
  if (m_accumulator > 50) {
    m_accumulator = 0;
  } else if (m_accumulator >= 4) {
    m_accumulator -= 4;
    if (m_accumulator >= delta) {
      m_accumulator -= delta;
    }
    step = true;
  }
  if (entry.block == nullptr) {
    return;
  }
  if (step) {
    Step();
  }
  // Copied even without a step, since this frame's page set may still hold an older picture.
  std::memcpy(entry.block, m_picture, PICTURE_BYTES);
  m_copies++;
  const tilePageEntry_t copy = entry;
  EnqueueRenderCommand([copy] { ArtTiles()->GetRenderVirtualVRAM().AddDirtyRows(copy); });
}
