/*
 * Loads an INI text into a list of trimmed lines and answers lookups by scanning that list. Load
 * reads the whole file and passes it to Parse, which fills m_lines; GetString and GetInt then run
 * FindSection and FindKey in that order, sharing m_cursor and m_pValue. OpenINIFile builds a new
 * object for each name and swaps it in as the current INI.
 */
#include "game/resources/INI.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GamePath.h"

namespace qenSkarnGame {
qenSkarnINI* g_pINI = nullptr;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsKept(const char* line) {
  if (line[0] == '\0' || line[0] == ';') {
    return true;
  }
  if (line[0] == '[') {
    return std::strchr(line, ']') != nullptr;
  }
  return std::strchr(line + 1, '=') != nullptr;
}


}  // namespace

// The old state is cleared before the file is opened, so a failed open or read leaves no lines of
// an earlier INI behind.
bool qenSkarnINI::Load(const char* path, const char* name) {
  m_lines.Clear();
  m_cursor = -1;
  m_pValue = nullptr;
  m_name = "Invalid";
  m_bOpen = false;
  std::unique_ptr<qenFileHandle> file(qenPlatform::cFile->OpenFileRead(path));
  const int64_t length = file ? file->Length() : -1;
  if (length < 0) {
    return false;
  }
  char* text = static_cast<char*>(QEN_MALLOC(static_cast<uint64_t>(length) + 1, qenMemory::StaticHeap()));
  std::memset(text, 0, static_cast<size_t>(length) + 1);
  const bool read = length == 0 || file->Read(text, static_cast<uint64_t>(length));
  if (read) {
    Parse(text, static_cast<uint64_t>(length));
    m_name = name;
    m_bOpen = true;
  }
  // Parse has copied the lines it keeps, so nothing points into this buffer any more.
  QEN_FREE(text);
  return read;
}

void qenSkarnINI::Parse(const char* text, uint64_t length) {
  m_lines.Clear();
  m_cursor = -1;
  m_pValue = nullptr;
  uint64_t at = 0;
  while (at < length) {
    // One line, cut at MAX_LINE characters; the rest of a longer line is skipped.
    const uint64_t start = at;
    while (at < length && text[at] != '\n') {
      at++;
    }
    uint64_t end = at;
    if (at < length) {
      at++;  // the line feed
    }
    // The cut counts leading white space too: a line that starts with 10 blanks keeps at most 245
    // characters after trimming.
    if (end - start > MAX_LINE) {
      end = start + MAX_LINE;
    }
    qenStr line;
    line.Assign(text + start, end - start);
    // A zero or carriage return ends the text wherever it stands.
    const char* raw = line.c_str();
    const char* cut = raw + std::strcspn(raw, "\r");
    const char* first = raw;
    while (first < cut && IsBlank(*first)) {
      first++;
    }
    qenStr kept;
    kept.Assign(first, static_cast<uint64_t>(cut - first));
    if (IsKept(kept.c_str())) {
      m_lines.Append(kept);
    }
  }
}

bool qenSkarnINI::FindSection(const char* name) {
  m_cursor = -1;
  if (name == nullptr) {
    return true;
  }
  // The whole stored line has to match, so text or blanks after the ']' keep a section from being
  // found.
  const qenStr wanted = qenStr("[") + name + "]";
  for (uint32_t i = 0; i < m_lines.Length(); i++) {
    if (qenStr::CompareNoCase(m_lines[i].c_str(), wanted.c_str()) == 0) {
      m_cursor = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

bool qenSkarnINI::FindKey(const char* key) {
  if (key == nullptr) {
    return false;
  }
  const uint64_t keyLength = std::strlen(key);
  while (m_cursor + 1 < static_cast<int32_t>(m_lines.Length())) {
    // Moving on before the test skips the section line itself, and lets a repeated call continue
    // after the last match. GetString starts over at the section each time, so the first of
    // duplicate keys wins.
    m_cursor++;
    const char* line = m_lines[static_cast<uint32_t>(m_cursor)].c_str();
    if (line[0] == '\0' || line[0] == ';') {
      continue;
    }
    if (line[0] == '[') {
      return false;
    }
    const char* pEqual = std::strchr(line, '=');
    if (pEqual == nullptr) {
      continue;
    }
    // Blanks before the '=' do not belong to the key: "Title  = X" is compared as the five
    // characters "Title".
    const char* keyEnd = pEqual;
    while (keyEnd > line && IsBlank(keyEnd[-1])) {
      keyEnd--;
    }
    if (static_cast<uint64_t>(keyEnd - line) == keyLength && std::strncmp(line, key, keyLength) == 0) {
      const char* value = pEqual + 1;
      while (*value != '\0' && IsBlank(*value)) {
        value++;
      }
      m_pValue = value;
      return true;
    }
  }
  return false;
}

const char* qenSkarnINI::GetString(const char* section, const char* key, const char* defaultValue) {
  if (FindSection(section) && FindKey(key)) {
    return m_pValue;
  }
  return defaultValue;
}

int qenSkarnINI::GetInt(const char* section, const char* key, int defaultValue) {
  if (FindSection(section) && FindKey(key)) {
    // A key that is present but holds no number gives 0, not the default.
    return static_cast<int>(std::strtol(m_pValue, nullptr, 0));
  }
  return defaultValue;
}

bool qenSkarnGame::OpenINIFile(const char* name) {
  qenPlatform::cApp->Printf("qenSkarnGame::OpenINIFile: Opening %s\n", name ? name : "");
  qenSkarnINI* ini = new qenSkarnINI();
  bool opened = false;
  if (qenSkarnGame::IsConfinedName(name)) {
    const qenStr path = GetGamePath(name, true);
    opened = ini->Load(path.c_str(), name);
  } else {
    ini->Load("", "Invalid");
  }
  // The new INI becomes current even when loading failed. Text obtained from the old one through
  // GetString dies with it here.
  delete g_pINI;
  g_pINI = ini;
  return opened;
}
