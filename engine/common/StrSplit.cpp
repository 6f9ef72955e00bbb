// Splitting strings into pieces appended to an array of strings.

#include <cstring>

#include "engine/common/Str.h"

namespace {

// With one delimiter, empty pieces are kept: ',a' gives '' and 'a'. The tail goes in only
// when it is non-empty and a delimiter was met, so text without the delimiter gives nothing.
void SplitAtDelimiter(const char* text, uint64_t length, qenArray<qenStr>& out, char delimiter) {
  uint64_t start = 0;
  bool metDelimiter = false;
  for (uint64_t i = 0; i < length; ++i) {
    if (text[i] != delimiter) {
      continue;
    }
    metDelimiter = true;
    qenStr& piece = out.AppendNew();
    piece.Assign(text + start, i - start);
    start = i + 1;
  }
  if (metDelimiter && start < length) {
    out.AppendNew().Assign(text + start, length - start);
  }
}

}  // namespace

void qenStr::Split(qenArray<qenStr>& out, char delimiter) const {
  SplitAtDelimiter(c_str(), m_dwLength, out, delimiter);
}

void qenStr::Split(const char* text, qenArray<qenStr>& out, char delimiter) {
  if (text != nullptr) {
    SplitAtDelimiter(text, strlen(text), out, delimiter);
  }
}

void qenStr::Split(qenArray<qenStr>& out, const char* delimiters) const {
  if (delimiters == nullptr || *delimiters == 0) {
    return;
  }
  const char* text = c_str();
  uint64_t start = 0;
  bool metDelimiter = false;
  for (uint64_t i = 0; i < m_dwLength; ++i) {
    // A 0 byte inside the text never matches the set's terminator.
    if (text[i] == 0 || strchr(delimiters, text[i]) == nullptr) {
      continue;
    }
    metDelimiter = true;
    if (i > start) {
      out.AppendNew().Assign(text + start, i - start);
    }
    start = i + 1;
  }
  if (metDelimiter && start < m_dwLength) {
    out.AppendNew().Assign(text + start, m_dwLength - start);
  }
}
