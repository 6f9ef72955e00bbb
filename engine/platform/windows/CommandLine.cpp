#include "engine/platform/windows/CommandLine.h"

#include <cstdlib>
#include <cstring>

static bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// Drops the backslash of every \" in place.
static void UnescapeQuotes(char* argument) {
  char* out = argument;
  for (const char* in = argument; *in; in++) {
    if (in[0] == '\\' && in[1] == '"') {
      continue;
    }
    *out++ = *in;
  }
  *out = '\0';
}

int SplitCommandLine(char* text, char** vector) {
  int count = 0;
  if (!text) {
    if (vector) {
      vector[0] = nullptr;
    }
    return 0;
  }
  char* p = text;
  while (*p) {
    while (IsSeparator(*p)) {
      p++;
    }
    char* start = nullptr;
    if (*p == '"') {
      p++;
      if (*p) {
        start = p;
      }
      // p[-1] is never before the text: the opening quote lies behind p.
      while (*p && !(*p == '"' && p[-1] != '\\')) {
        p++;
      }
    } else if (*p) {
      start = p;
      while (*p && !IsSeparator(*p)) {
        p++;
      }
    }
    if (*p) {
      if (vector) {
        *p = '\0';
      }
      p++;
    }
    if (start) {
      if (vector) {
        vector[count] = start;
      }
      count++;
    }
  }
  if (vector) {
    // Unescape only once every argument is cut, so that the scan above saw the text as it was.
    for (int i = 0; i < count; i++) {
      UnescapeQuotes(vector[i]);
    }
    vector[count] = nullptr;
  }
  return count;
}

uint64_t SplitCommandLineSlots(const char* text) { return (text ? std::strlen(text) : 0) / 2 + 2; }

qenArgumentBlock::qenArgumentBlock(const char* commandLine) {
  if (!commandLine) {
    commandLine = "";
  }
  uint64_t slots = SplitCommandLineSlots(commandLine);
  uint64_t textSize = std::strlen(commandLine) + 1;
  uint64_t vectorSize = slots * sizeof(char*);
  m_pBlock = std::malloc(vectorSize + textSize);
  if (!m_pBlock) {
    return;
  }
  char* text = static_cast<char*>(m_pBlock) + vectorSize;
  std::memcpy(text, commandLine, textSize);
  m_argc = SplitCommandLine(text, Argv());
}

qenArgumentBlock::~qenArgumentBlock() { std::free(m_pBlock); }
