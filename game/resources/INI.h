#pragma once
// The episode INI: a plain-text file listing the episodes and levels of the game or of an
// add-on ("[Episode1]" with "Title" and "Map1" ..., one section per map with its title,
// messages, song and endings). qenSkarnGame::OpenINIFile loads one into a qenSkarnINI,
// which becomes the game's current INI.
//
// Reading keeps, in file order, the empty lines, comments (';'), section lines ('[' with a
// ']' somewhere) and key lines ('=' after the first character), each without its leading
// white space and cut at 255 characters; other lines are dropped. Sections are found
// without regard to case, keys exactly; the value runs to the end of the line.
//
// Lookups move a cursor of the object: one thread at a time (start-up and the game thread).

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

class qenSkarnINI {
 public:
  static constexpr int MAX_LINE = 255;  // characters kept of one line

  qenSkarnINI() = default;
  qenSkarnINI(const qenSkarnINI&) = delete;
  qenSkarnINI& operator=(const qenSkarnINI&) = delete;

  // Reads the file at path (already resolved); false when it cannot be opened, leaving an
  // empty INI named "Invalid" on which every lookup fails.
  bool Load(const char* path, const char* name);
  // Reads the lines of a text.
  void Parse(const char* text, uint64_t length);

  // Moves the cursor before the first line, then onto the section line "[name]" (without
  // regard to case). A null name: true, the cursor before the first line.
  bool FindSection(const char* name);
  // From the cursor to the next section line: the key line of exactly this key. On a
  // match GetValue gives the text after '=' and the white space after it.
  bool FindKey(const char* key);
  // The value of the key in the section, or the default; the text belongs to the INI.
  const char* GetString(const char* section, const char* key, const char* defaultValue);
  // The value as an integer whose base follows its prefix ("0x" hexadecimal, a leading 0
  // octal), read up to the first character that does not fit; the default when missing.
  int GetInt(const char* section, const char* key, int defaultValue);

  const char* GetValue() const { return m_pValue; }
  bool IsOpen() const { return m_bOpen; }
  const qenStr& GetName() const { return m_name; }
  const qenArray<qenStr>& GetLines() const { return m_lines; }

 private:
  bool m_bOpen = false;
  qenStr m_name;
  qenArray<qenStr> m_lines;
  int32_t m_cursor = -1;  // the current line; -1 before the first
  const char* m_pValue = nullptr;
};

namespace qenSkarnGame {

// The current episode INI; replaced by every OpenINIFile.
extern qenSkarnINI* g_pINI;

// Prints "qenSkarnGame::OpenINIFile: Opening %s\n", loads the INI of that name (the
// add-on's copy first) and makes it the current INI. A name with a ".." part or an
// absolute path (a save game names its INI) is refused: the INI stays "Invalid".
bool OpenINIFile(const char* name);

}  // namespace qenSkarnGame
