/*
 * Narrows a search for sprites near a box to those filed in the grid cells it covers, plus a list
 * that all answered queries scan. The outermost pass scope decides whether the grid is worth using
 * and files the sprites. After that, setters only queue a sprite as dirty, and Candidates calls
 * Sync to refile the queue before it reads a cell. A sprite's stored filing is the only record of
 * which cells hold it, so it must be taken out through that record before a new one is written.
 * The state sits in one static grid_t, which nested scopes share.
 */
#include "game/world/SpriteIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/script/ScriptManager.h"
#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"

#ifdef NDEBUG
#define QEN_SPRITE_INDEX_CHECK "0"
#else
#define QEN_SPRITE_INDEX_CHECK "1"
#endif

qenCvar cvarSpriteIndexCheck("g_spriteIndexCheck", QEN_SPRITE_INDEX_CHECK,
                             "Checks every query of the sprite grid against the full scan of the sector", CVF_BOOL,
                             0.0f, 1.0f);

namespace {

constexpr float CELL_SIZE = 64.0f;
constexpr int MAX_CELLS_PER_AXIS = 512;
// The queries' own tests round: the boxes are widened by more than that.
constexpr float MARGIN = 2.0f;
// Wider reaches are scanned by every query; beyond the coordinate limit rounding outgrows
// the margin.
constexpr float MAX_REACH = 4096.0f;
constexpr float MAX_COORD = 1.0e6f;
// A sector with fewer sprites is scanned: the grid would cost more. A level without such
// a sector leaves the grid off for the pass. With the check on, every sector uses it, so
// that the tests' small levels exercise it.
constexpr int MIN_COUNT = 128;
constexpr int MIN_COUNT_CHECKED = 1;

// ALWAYS and LOOSE sprites both stand on the always list. The difference is that Refile leaves a
// LOOSE one alone, so it stays there until the next outermost scope files it again.
enum : uint8_t { STATE_NONE, STATE_CELLS, STATE_ALWAYS, STATE_LOOSE };

// A rectangle of cells with both ends included; the default ends at -1, which makes it empty.
// Equality lets Refile skip a sprite that moved without leaving its cells.
struct filing_t {
  uint8_t state = STATE_NONE;
  int16_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool operator==(const filing_t& o) const {
    return state == o.state && x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
  }
};

// Bookkeeping for one sprite number. The dirty flag mirrors membership of the grid's dirty queue,
// so a sprite is queued once however often it moves.
struct entry_t {
  filing_t filing;
  bool dirty = false;
  uint32_t taken = 0;  // the query that took it last
  int32_t always = -1;  // place in the always-scanned list
};

struct grid_t {
  // Open scopes, counted so that only the outermost one starts and ends the pass.
  int depth = 0;
  bool active = false;  // the pass uses the grid
  int minimum = MIN_COUNT;
  // The layout survives from pass to pass while this holds; false forces a Rebuild.
  bool built = false;
  bool check = false;
  bool bypass = false;
  int checkOverride = -1;
  float originX = 0.0f, originY = 0.0f, invCell = 1.0f / CELL_SIZE;
  int columns = 1, rows = 1;
  // The list generation and the count of ended scripts that the filing reflects. When either
  // differs from the live value, Sync refiles all sprites.
  uint32_t generation = 0;
  uint32_t scriptRuns = 0;
  uint32_t misses = 0;
  // Stamp of the current query, compared with an entry's taken. Zero is kept for entries no query
  // has taken.
  uint32_t query = 0;
  uint32_t answered = 0;
  qenArray<qenArray<int32_t>> cells;
  qenArray<entry_t> entries;
  qenArray<int32_t> always;
  qenArray<int32_t> dirty;
  qenArray<uint64_t> bits;
};

grid_t& Grid() {
  static grid_t s_grid;
  return s_grid;
}

qenSkarnLinkList& SectorList() { return qenSkarnLevel::g_sectorSpriteList; }

// Grows the array on demand, so a reference from here may not outlive a later call with a higher
// number. Callers rule out negative numbers first.
entry_t& Entry(int i) {
  grid_t& g = Grid();
  if (static_cast<uint32_t>(i) >= g.entries.Length()) {
    g.entries.SetLength(static_cast<uint32_t>(i) + 1);
  }
  return g.entries[static_cast<uint32_t>(i)];
}

// Positions outside the grid fall into its edge cells. Filing and queries clamp alike, so boxes
// that overlap out there still share a cell. With origin 0, cells of 64 and 10 columns, 130 gives
// 2, -50 gives 0 and 900 gives 9.
int16_t Cell(float value, float origin, int cells) {
  const float c = std::clamp((value - origin) * Grid().invCell, 0.0f, static_cast<float>(cells - 1));
  return static_cast<int16_t>(c);
}

bool InRange(float minX, float minY, float maxX, float maxY) {
  return minX >= -MAX_COORD && minY >= -MAX_COORD && maxX <= MAX_COORD && maxY <= MAX_COORD;
}

// Where the sprite belongs: the cells of the box its own tests can reach (the floor and
// ceiling range's face sprite square, the contacts' swept box), or the always list.
filing_t Target(int i) {
  filing_t f;
  f.state = STATE_ALWAYS;
  const sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)];
  const qenSkarnObject* object = sprite ? sprite->object : nullptr;
  // Moved finds the sprite number through the object's owner and its index. If these do not lead
  // back to this slot, a move would mark another number, so the sprite is left on the always list.
  if (!object || object->m_pSpriteOwner != sprite || sprite->index != static_cast<uint32_t>(i)) {
    return f;
  }
  const uint16_t shape = sprite->cstat & SPRF_RMASK;
  if (shape == SPRF_WALL || shape == SPRF_FLOOR) {
    return f;
  }
  const qenVec3& o = object->GetOrigin();
  const qenVec3& v = object->GetVelocity();
  // The box joins the face square at the origin with the swept clip box. With x 100, velocity 20,
  // clip 32 and face 24, minX is min(76, 68) - 2 = 66 and maxX is max(124, 152) + 2 = 154. From
  // origin 0 with cells of 64 that is columns 1 to 2.
  const float clip = static_cast<float>(sprite->clipdist);
  const float face = 0.75f * ClipRadius(sprite->clipdist);
  const float minX = std::min(o.x - face, std::min(o.x, o.x + v.x) - clip) - MARGIN;
  const float maxX = std::max(o.x + face, std::max(o.x, o.x + v.x) + clip) + MARGIN;
  const float minY = std::min(o.y - face, std::min(o.y, o.y + v.y) - clip) - MARGIN;
  const float maxY = std::max(o.y + face, std::max(o.y, o.y + v.y) + clip) + MARGIN;
  // Comparisons with NaN fail: such a sprite stays on the always list.
  if (!InRange(minX, minY, maxX, maxY) || !(maxX - minX <= MAX_REACH) || !(maxY - minY <= MAX_REACH)) {
    return f;
  }
  const grid_t& g = Grid();
  f.state = STATE_CELLS;
  f.x0 = Cell(minX, g.originX, g.columns);
  f.x1 = Cell(maxX, g.originX, g.columns);
  f.y0 = Cell(minY, g.originY, g.rows);
  f.y1 = Cell(maxY, g.originY, g.rows);
  return f;
}

// Removal swaps the last element into the gap, so lists lose their order; Candidates sorts its
// result anyway. The cells are found with the current column count, so the layout must be the one
// the sprite was filed under.
void Unfile(int i) {
  grid_t& g = Grid();
  entry_t& e = Entry(i);
  if (e.filing.state == STATE_CELLS) {
    for (int y = e.filing.y0; y <= e.filing.y1; y++) {
      for (int x = e.filing.x0; x <= e.filing.x1; x++) {
        qenArray<int32_t>& cell = g.cells[static_cast<uint32_t>(y * g.columns + x)];
        for (uint32_t k = 0; k < cell.Length(); k++) {
          if (cell[k] == i) {
            cell[k] = cell[cell.Length() - 1];
            cell.SetLength(cell.Length() - 1);
            break;
          }
        }
      }
    }
  } else if (e.always >= 0) {
    // The last sprite may be this one. Its place is therefore set to -1 after the swap has written
    // the moved sprite's place, not before.
    const int32_t last = g.always[g.always.Length() - 1];
    g.always[static_cast<uint32_t>(e.always)] = last;
    Entry(last).always = e.always;
    g.always.SetLength(g.always.Length() - 1);
    e.always = -1;
  }
  e.filing = filing_t();
}

// The sprite must be unfiled at this point: it is appended without a look for duplicates.
void File(int i, const filing_t& f) {
  grid_t& g = Grid();
  entry_t& e = Entry(i);
  e.filing = f;
  if (f.state == STATE_CELLS) {
    for (int y = f.y0; y <= f.y1; y++) {
      for (int x = f.x0; x <= f.x1; x++) {
        g.cells[static_cast<uint32_t>(y * g.columns + x)].Append(i);
      }
    }
  } else if (f.state != STATE_NONE) {
    e.always = static_cast<int32_t>(g.always.Length());
    g.always.Append(i);
  }
}

void Refile(int i) {
  // Target indexes the sprite pool directly, so numbers beyond it stop here; the cast turns
  // negative ones into large values that fail as well.
  if (static_cast<uint32_t>(i) >= qenSkarnLevel::g_nSprites.Length()) {
    return;
  }
  const entry_t& e = Entry(i);
  if (e.filing.state == STATE_LOOSE) {
    return;
  }
  const filing_t f = Target(i);
  if (!(f == e.filing)) {
    // Unfile reads the old filing, which File overwrites, so the order matters.
    Unfile(i);
    File(i, f);
  }
}

void MakeLoose(int i) {
  if (i < 0 || Entry(i).filing.state == STATE_LOOSE) {
    return;
  }
  Unfile(i);
  filing_t f;
  f.state = STATE_LOOSE;
  File(i, f);
}

// Every sprite filed again from scratch, the grid laid over where the sprites are.
void Rebuild() {
  grid_t& g = Grid();
  const uint32_t count = qenSkarnLevel::g_nSprites.Length();
  // The bounds start inverted. If no sprite has an object within the coordinate limit they stay
  // so, and the grid becomes a single cell at zero.
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (uint32_t i = 0; i < count; i++) {
    const sprite_s* sprite = qenSkarnLevel::g_nSprites[i];
    const qenSkarnObject* object = sprite ? sprite->object : nullptr;
    // Positions past the limit are left out, as one stray sprite would stretch the cells for all
    // the others.
    if (object &&
        InRange(object->GetOrigin().x, object->GetOrigin().y, object->GetOrigin().x, object->GetOrigin().y)) {
      minX = std::min(minX, object->GetOrigin().x);
      minY = std::min(minY, object->GetOrigin().y);
      maxX = std::max(maxX, object->GetOrigin().x);
      maxY = std::max(maxY, object->GetOrigin().y);
    }
  }
  if (minX > maxX) {
    minX = minY = maxX = maxY = 0.0f;
  }
  // Cells grow once the level is wider than 512 of them. At 65536 units the size is 65536 / 512 =
  // 128, and the column count of 512 + 1 is cut to 512, so the far edge shares the last column.
  const float size = std::max({CELL_SIZE, (maxX - minX) / MAX_CELLS_PER_AXIS, (maxY - minY) / MAX_CELLS_PER_AXIS});
  g.invCell = 1.0f / size;
  g.originX = minX;
  g.originY = minY;
  g.columns = std::min(MAX_CELLS_PER_AXIS, static_cast<int>((maxX - minX) / size) + 1);
  g.rows = std::min(MAX_CELLS_PER_AXIS, static_cast<int>((maxY - minY) / size) + 1);
  const uint32_t cells = static_cast<uint32_t>(g.columns * g.rows);
  if (g.cells.Length() < cells) {
    g.cells.SetLength(cells);
  }
  // The cell array never shrinks, so cells left over from a larger layout are emptied too.
  for (uint32_t c = 0; c < g.cells.Length(); c++) {
    g.cells[c].SetLength(0);
  }
  g.always.SetLength(0);
  g.dirty.SetLength(0);
  g.entries.SetLength(count);
  for (uint32_t i = 0; i < count; i++) {
    g.entries[i] = entry_t();
  }
  // Target reads the origin, cell size and counts set above, and File needs blank entries.
  for (uint32_t i = 0; i < count; i++) {
    File(static_cast<int>(i), Target(static_cast<int>(i)));
  }
  g.generation = SectorList().Generation();
  g.scriptRuns = qenScriptRuns::Ended();
  g.built = true;
}

// What changed since the last query reaches the grid.
void Sync() {
  grid_t& g = Grid();
  const uint32_t count = qenSkarnLevel::g_nSprites.Length();
  if (g.entries.Length() < count) {
    g.entries.SetLength(count);
  }
  // Inserted sprites are made loose first, so the full refile below passes over them.
  qenArray<int32_t>& inserted = SectorList().InsertedLog();
  for (uint32_t k = 0; k < inserted.Length(); k++) {
    MakeLoose(inserted[k]);
  }
  inserted.SetLength(0);
  if (SectorList().Generation() != g.generation || qenScriptRuns::Ended() != g.scriptRuns) {
    for (uint32_t i = 0; i < count; i++) {
      Refile(static_cast<int>(i));
    }
    g.generation = SectorList().Generation();
    g.scriptRuns = qenScriptRuns::Ended();
  }
  for (uint32_t k = 0; k < g.dirty.Length(); k++) {
    const int i = g.dirty[k];
    // Were the flag left set, MovedSprite would ignore the sprite's later moves once the queue is
    // emptied.
    Entry(i).dirty = false;
    Refile(i);
  }
  g.dirty.SetLength(0);
}

int SpriteOf(const qenSkarnObject* object) {
  const sprite_s* sprite = object ? object->m_pSpriteOwner : nullptr;
  return sprite ? static_cast<int>(sprite->index) : -1;
}

}  // namespace

qenSkarnSpriteIndex::passScope_t::passScope_t() {
  grid_t& g = Grid();
  if (g.depth++ > 0) {
    return;
  }
  // The cvar and the override are read only here, so a change takes effect with the next outermost
  // scope.
  g.check = g.checkOverride >= 0 ? g.checkOverride > 0 : cvarSpriteIndexCheck.GetBool();
  g.minimum = g.check ? MIN_COUNT_CHECKED : MIN_COUNT;
  g.active = false;
  for (int list = 0; list < SectorList().ListCount() && !g.active; list++) {
    g.active = SectorList().Count(list) >= g.minimum;
  }
  if (!g.active) {
    g.built = false;
    return;
  }
  // Anything may have changed since the last pass: every sprite is filed again, on a new
  // grid when the level's sprites or lists are not the ones it was laid for.
  const uint32_t count = qenSkarnLevel::g_nSprites.Length();
  if (!g.built || g.entries.Length() != count || SectorList().Generation() != g.generation) {
    Rebuild();
  } else {
    for (uint32_t i = 0; i < count; i++) {
      entry_t& e = g.entries[i];
      e.dirty = false;
      // Refile would skip a loose sprite. Unfiled, it has STATE_NONE, which never equals what
      // Target returns, so it is filed anew.
      if (e.filing.state == STATE_LOOSE) {
        Unfile(static_cast<int>(i));
      }
      Refile(static_cast<int>(i));
    }
    g.dirty.SetLength(0);
    g.scriptRuns = qenScriptRuns::Ended();
  }
  SectorList().LogInserts(true);
}

qenSkarnSpriteIndex::passScope_t::~passScope_t() {
  grid_t& g = Grid();
  if (--g.depth > 0) {
    return;
  }
  // The filing itself is kept, so the next pass may only need to correct the sprites that changed
  // cells.
  g.active = false;
  SectorList().LogInserts(false);
}

void qenSkarnSpriteIndex::Moved(const qenSkarnObject* object) {
  if (Grid().active) {
    MovedSprite(SpriteOf(object));
  }
}

void qenSkarnSpriteIndex::MovedSprite(int i) {
  grid_t& g = Grid();
  if (!g.active || i < 0) {
    return;
  }
  // Only queues the sprite. The new cells are worked out in Sync, so several moves between two
  // queries cost one refile.
  entry_t& e = Entry(i);
  if (!e.dirty && e.filing.state != STATE_LOOSE) {
    e.dirty = true;
    g.dirty.Append(i);
  }
}

void qenSkarnSpriteIndex::Loosen(const qenSkarnObject* object) {
  if (Grid().active) {
    MakeLoose(SpriteOf(object));
  }
}

bool qenSkarnSpriteIndex::Candidates(int list, const int32_t* items, int count, float minX, float minY, float maxX,
                                     float maxY, qenArray<int32_t>& order) {
  grid_t& g = Grid();
  // The result holds a sprite at most once, so a sector whose list may repeat one has to be
  // scanned.
  if (!g.active || g.bypass || count < g.minimum || qenScriptRuns::Depth() > 0 ||
      !SectorList().ItemsUnique(list)) {
    return false;
  }
  minX -= MARGIN;
  minY -= MARGIN;
  maxX += MARGIN;
  maxY += MARGIN;
  if (!InRange(minX, minY, maxX, maxY) || !(minX <= maxX) || !(minY <= maxY)) {
    return false;
  }
  // Must come before the entries pointer is taken below, since it may grow that array.
  Sync();
  const qenSkarnLinkList& sectorList = SectorList();
  order.SetLength(0);
  // A sprite filed in several cells is taken once.
  if (++g.query == 0) {
    // The counter has wrapped, and old stamps could match new queries. All are cleared and
    // counting restarts at 1.
    for (entry_t& e : g.entries) {
      e.taken = 0;
    }
    g.query = 1;
  }
  entry_t* entries = g.entries.Ptr();
  const uint32_t entryCount = g.entries.Length();
  auto take = [&](int32_t i) {
    if (static_cast<uint32_t>(i) >= entryCount || entries[i].taken == g.query) {
      return;
    }
    entries[i].taken = g.query;
    // Cells hold sprites of all sectors. A sprite belongs to this one only if its place in this
    // list names it: if sprite 40 has place 3 elsewhere and items[3] is 12, it is dropped.
    const int k = sectorList.ItemsPosition(i);
    if (k >= 0 && k < count && items[k] == i) {
      order.Append(k);
    }
  };
  const int x0 = Cell(minX, g.originX, g.columns), x1 = Cell(maxX, g.originX, g.columns);
  const int y0 = Cell(minY, g.originY, g.rows), y1 = Cell(maxY, g.originY, g.rows);
  for (int y = y0; y <= y1; y++) {
    for (int x = x0; x <= x1; x++) {
      const qenArray<int32_t>& cell = g.cells[static_cast<uint32_t>(y * g.columns + x)];
      for (uint32_t k = 0; k < cell.Length(); k++) {
        take(cell[k]);
      }
    }
  }
  for (uint32_t k = 0; k < g.always.Length(); k++) {
    take(g.always[k]);
  }
  // Into walking order: a sort for a few, a bit per place of the list for many.
  const uint32_t n = order.Length();
  const uint32_t words = (static_cast<uint32_t>(count) + 63) / 64;
  // The bit path walks all words, so it must not have many more words than candidates. With 40
  // candidates, 6000 places need 94 words, above 80, and are sorted; 3000 places need 47 and use
  // bits.
  if (n < 32 || words > n * 2) {
    std::sort(order.begin(), order.end());
  } else {
    g.bits.SetLength(words);
    std::fill(g.bits.begin(), g.bits.end(), uint64_t{0});
    for (uint32_t j = 0; j < n; j++) {
      // Place 130 sets bit 2 of word 2.
      g.bits[static_cast<uint32_t>(order[j]) >> 6] |= uint64_t{1} << (order[j] & 63);
    }
    order.SetLength(0);
    for (uint32_t w = 0; w < words; w++) {
      // Clearing the lowest set bit each turn yields the places in ascending order.
      for (uint64_t b = g.bits[w]; b != 0; b &= b - 1) {
        order.Append(static_cast<int32_t>(w * 64 + static_cast<uint32_t>(std::countr_zero(b))));
      }
    }
  }
  g.answered++;
  return true;
}

bool qenSkarnSpriteIndex::Checking() { return Grid().check; }

void qenSkarnSpriteIndex::ReportMiss(int list, int item) {
  Grid().misses++;
  qenSkarnDeveloperMessages::Warning("qenSkarnSpriteIndex::ReportMiss: the grid missed sprite %i of sector %i\n", item,
                                     list);
  QEN_ASSERT(!"the sprite grid missed a sprite the sector's scan visits");
}

// This count and the one below are never reset, so a caller interested in one stretch compares two
// readings.
uint32_t qenSkarnSpriteIndex::Misses() { return Grid().misses; }

uint32_t qenSkarnSpriteIndex::Answered() { return Grid().answered; }

void qenSkarnSpriteIndex::SetBypass(bool bypass) { Grid().bypass = bypass; }

void qenSkarnSpriteIndex::SetCheckOverride(int check) { Grid().checkOverride = check; }
