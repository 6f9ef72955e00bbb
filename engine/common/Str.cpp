/*
 * Implements an owning, zero-terminated byte string on a heap buffer, with editing, searching,
 * path handling, formatting and conversion from UTF-8. Whole texts come in mostly through Assign
 * and appended ones through Concat; both grow the buffer when needed and rewrite the terminator at
 * the stored length. A moved-from string has no buffer, length 0 and capacity 0, so the code has
 * to test for null or be guarded by the length before it touches the buffer. The path helpers meet
 * in CollapseSeparators, with PathSharePrefix telling it how many leading separators to keep. The
 * base path comes from one process-wide replaceable function, while the format buffers belong to
 * each thread.
 */
#include "engine/common/Str.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/common/Assert.h"

namespace {

// Smallest multiple of the granularity that is at least size (an exact multiple stays).
uint64_t RoundToGranularity(uint64_t size) {
  // Without this test the addition below would wrap and turn a huge request into a tiny buffer.
  if (size > UINT64_MAX - (qenStr::GRANULARITY - 1)) {
    throw std::bad_alloc();
  }
  // The mask needs GRANULARITY to be a power of two. If it were 32, 33 would give 64 & ~31 = 64,
  // and 32 would give 63 & ~31 = 32.
  return (size + qenStr::GRANULARITY - 1) & ~(qenStr::GRANULARITY - 1);
}

// Bytes needed for count bytes of text and the terminator.
uint64_t WithTerminator(uint64_t count) {
  if (count == UINT64_MAX) {
    throw std::bad_alloc();
  }
  return count + 1;
}

// The empty parentheses zero the whole block, so callers may copy text in without writing a
// terminator after it.
char* AllocZeroed(uint64_t size) { return new char[size](); }

// Length of the source up to its first 0 byte, at most count.
uint64_t BoundedLength(const char* bytes, uint64_t count) {
  // A null source counts as no text, which also keeps null away from memchr and memcpy.
  if (bytes == nullptr) {
    return 0;
  }
  const void* zero = memchr(bytes, 0, count);
  return zero ? static_cast<uint64_t>(static_cast<const char*>(zero) - bytes) : count;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, assignment, destruction

qenStr::qenStr() { Init(); }

qenStr::qenStr(const char* text) {
  Init();
  if (text != nullptr) {
    Assign(text, strlen(text));
  }
}

qenStr::qenStr(const qenStr& other) {
  Init();
  if (other.m_pBuffer != nullptr) {
    Assign(other.m_pBuffer, other.m_dwLength);
  }
}

// Takes over the buffer without allocating. The capacity of 0 left in the other string makes a
// later Assign or Concat on it allocate a new buffer.
qenStr::qenStr(qenStr&& other) noexcept
    : m_pBuffer(other.m_pBuffer), m_dwLength(other.m_dwLength), m_dwCapacity(other.m_dwCapacity) {
  other.m_pBuffer = nullptr;
  other.m_dwLength = 0;
  other.m_dwCapacity = 0;
}

// Copies part of a string. A start outside the text gives an empty string, a negative count means
// up to the end, and a count that is too large is cut: from "abcdef", start 2 and count 10 give n
// = 4, "cdef".
qenStr::qenStr(const qenStr& other, int64_t start, int64_t count) {
  Init();
  if (other.m_pBuffer == nullptr || start < 0 || static_cast<uint64_t>(start) > other.m_dwLength) {
    return;
  }
  uint64_t n = other.m_dwLength - static_cast<uint64_t>(start);
  if (count >= 0 && static_cast<uint64_t>(count) < n) {
    n = static_cast<uint64_t>(count);
  }
  Assign(other.m_pBuffer + start, n);
}

qenStr::qenStr(int value) {
  Init();
  // The magnitude as unsigned, so that the most negative value has one too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Ten digits, a sign and the terminator need 12 bytes. The digits are written from the end
  // backwards because the lowest comes first.
  char digits[16];
  int pos = sizeof(digits);
  digits[--pos] = 0;
  do {
    digits[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    digits[--pos] = '-';
  }
  // For -42 the terminator is at 15 and the sign at 12, so the length is 16 - 1 - 12 = 3.
  Assign(digits + pos, sizeof(digits) - 1 - pos);
}

qenStr::~qenStr() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_dwLength = 0;
  m_dwCapacity = 0;
}

// Overwrites the buffer pointer without freeing it, so it may be called just on a string that
// holds no buffer.
void qenStr::Init() {
  m_pBuffer = AllocZeroed(GRANULARITY);
  m_dwLength = 0;
  m_dwCapacity = GRANULARITY;
}

// Sets the length to exactly count, even when the source ends sooner: the bytes after its first 0
// become zeros. For "ab", a 0 byte and "cd" with count 5, two bytes are copied, three are zeroed
// and the length is 5.
void qenStr::Assign(const char* bytes, uint64_t count) {
  const uint64_t needed = WithTerminator(count);
  const uint64_t copied = BoundedLength(bytes, count);
  if (m_dwCapacity < needed) {
    // The source may lie in the old buffer: copy before freeing it.
    const uint64_t size = RoundToGranularity(needed);
    char* buffer = AllocZeroed(size);
    if (copied != 0) {
      memcpy(buffer, bytes, copied);
    }
    delete[] m_pBuffer;
    m_pBuffer = buffer;
    m_dwCapacity = size;
  } else {
    if (copied != 0) {
      // The source may be a piece of this very buffer, so the ranges can overlap.
      memmove(m_pBuffer, bytes, copied);
    }
    // A reused buffer still holds old text here; a new one is already zero.
    memset(m_pBuffer + copied, 0, count - copied);
  }
  m_pBuffer[count] = 0;
  m_dwLength = count;
}

qenStr& qenStr::operator=(const qenStr& other) {
  // The same buffer means self-assignment. Two strings without a buffer go on to Assign, which
  // gives this one an empty buffer.
  if (m_pBuffer == other.m_pBuffer && m_pBuffer != nullptr) {
    return *this;
  }
  Assign(other.m_pBuffer, other.m_dwLength);
  return *this;
}

qenStr& qenStr::operator=(qenStr&& other) noexcept {
  // Covers moving a string onto itself, where the delete below would free the buffer about to be
  // taken.
  if (m_pBuffer == other.m_pBuffer) {
    return *this;
  }
  delete[] m_pBuffer;
  m_pBuffer = other.m_pBuffer;
  m_dwLength = other.m_dwLength;
  m_dwCapacity = other.m_dwCapacity;
  other.m_pBuffer = nullptr;
  other.m_dwLength = 0;
  other.m_dwCapacity = 0;
  return *this;
}

qenStr& qenStr::operator=(const char* text) {
  if (text == nullptr) {
    if (m_pBuffer == nullptr) {
      Init();
    } else {
      // Null empties the string but keeps its buffer and capacity for reuse.
      memset(m_pBuffer, 0, m_dwCapacity);
      m_dwLength = 0;
    }
    return *this;
  }
  Assign(text, strlen(text));
  return *this;
}

// ---------------------------------------------------------------------------------------
// Growing and concatenation

void qenStr::Resize(uint64_t size, bool keep) {
  // A size of 0 changes nothing; it does not free the buffer. The size counts the terminator too.
  if (size == 0) {
    return;
  }
  size = RoundToGranularity(size);
  char* buffer = AllocZeroed(size);
  if (keep && m_pBuffer != nullptr) {
    // The old text up to its terminator, cut to the new size.
    const uint64_t n = std::min(BoundedLength(m_pBuffer, m_dwCapacity), size);
    memcpy(buffer, m_pBuffer, n);
    // When the text is cut, the copy fills the buffer completely and this byte becomes the
    // terminator: a 40-character text cut to a size of 32 keeps 31 characters.
    buffer[size - 1] = 0;
  }
  delete[] m_pBuffer;
  m_pBuffer = buffer;
  m_dwCapacity = size;
  // The length is measured anew, so it ends at the first 0 byte of the kept text, and is 0 when
  // nothing was kept.
  m_dwLength = BoundedLength(buffer, size);
}

// Even an empty append leaves a moved-from string with a buffer, because needed is at least 1 and
// its capacity is 0.
void qenStr::Concat(const char* bytes, uint64_t count) {
  if (bytes == nullptr) {
    count = 0;
  }
  // Written as a subtraction so that the test itself cannot wrap; it keeps the sum below in range.
  if (m_dwLength > UINT64_MAX - 1 - count) {
    throw std::bad_alloc();
  }
  const uint64_t needed = m_dwLength + count + 1;
  // Declared outside the block because bytes may point into it until the memmove below has run.
  std::unique_ptr<char[]> copy;
  if (m_dwCapacity < needed) {
    // Appending a piece of this very string: the reallocation frees the source.
    if (count != 0 && m_pBuffer != nullptr && bytes + count > m_pBuffer && bytes < m_pBuffer + m_dwCapacity) {
      copy.reset(new char[count]);
      memcpy(copy.get(), bytes, count);
      bytes = copy.get();
    }
    Resize(needed, true);
  }
  if (count != 0) {
    memmove(m_pBuffer + m_dwLength, bytes, count);
  }
  m_dwLength += count;
  m_pBuffer[m_dwLength] = 0;
}

qenStr& qenStr::operator+=(const qenStr& other) {
  // Pointer and length are passed by value, so appending a string to itself uses the length from
  // before the change: "ab" becomes "abab".
  Concat(other.m_pBuffer, other.m_dwLength);
  return *this;
}

qenStr& qenStr::operator+=(const char* text) {
  if (text != nullptr) {
    Concat(text, strlen(text));
  }
  return *this;
}

qenStr qenStr::operator+(const qenStr& other) const {
  qenStr result(*this);
  result += other;
  return result;
}

qenStr qenStr::operator+(const char* text) const {
  qenStr result(*this);
  result += text;
  return result;
}

qenStr qenStr::operator+(bool value) const {
  qenStr result(*this);
  result += value ? "true" : "false";
  return result;
}

qenStr qenStr::operator+(int value) const {
  // The longest int, -2147483648, takes 11 characters and the terminator.
  char text[32];
  snprintf(text, sizeof(text), "%i", value);
  qenStr result(*this);
  result += text;
  return result;
}

qenStr qenStr::operator+(float value) const {
  // "%f" of the largest float needs 48 characters.
  char text[64];
  snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  qenStr result(*this);
  result += text;
  return result;
}

// Goes through float, so digits beyond its precision are lost: 16777217.0 prints as
// 16777216.000000.
qenStr qenStr::operator+(double value) const { return *this + static_cast<float>(value); }

qenStr operator+(const char* text, const qenStr& str) {
  qenStr result(text);
  result += str;
  return result;
}

// ---------------------------------------------------------------------------------------
// Access, comparison and conversion

namespace {
// Target of an out-of-range access that was let through after its assertion.
thread_local char s_outOfRangeByte;
}  // namespace

// The assertion tests the length but the fallback tests the capacity. An access let through
// between the two reads the buffer, and one past the capacity gives 0.
char qenStr::operator[](uint64_t index) const {
  const uint64_t length = m_dwLength;
  QEN_ASSERT(index < length);
  return index < m_dwCapacity ? m_pBuffer[index] : 0;
}

char& qenStr::operator[](uint64_t index) {
  const uint64_t length = m_dwLength;
  QEN_ASSERT(index < length);
  if (index < m_dwCapacity) {
    return m_pBuffer[index];
  }
  // Cleared on each use, so that a value written by an earlier stray access is not read back.
  s_outOfRangeByte = 0;
  return s_outOfRangeByte;
}

// The comparison stops at the first 0 byte, whatever the stored lengths say.
bool qenStr::operator==(const qenStr& other) const { return strcmp(c_str(), other.c_str()) == 0; }

bool qenStr::operator==(const char* text) const { return strcmp(c_str(), text ? text : "") == 0; }

// Tells equal (0) from different (1) and gives no order, so it cannot serve for sorting. The bytes
// are read as unsigned because tolower must not be given a negative char value.
int qenStr::CompareNoCase(const char* a, const char* b) {
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++pa, ++pb) {
    const int ca = tolower(*pa);
    const int cb = tolower(*pb);
    if (ca != cb) {
      return 1;
    }
    if (ca == 0) {
      return 0;
    }
  }
}

uint32_t qenStr::Hash() const { return Hash(c_str()); }

// Multiplies and adds modulo 2^32; "ab" gives 97 * 65599 + 98 = 6363201. Null and empty text both
// hash to 0.
uint32_t qenStr::Hash(const char* text) {
  uint32_t h = 0;
  if (text == nullptr) {
    return h;
  }
  for (; *text != 0; ++text) {
    // The cast through int8_t makes the hash independent of whether char is signed on the
    // platform. Bytes from 0x80 up count as negative: 0xE9 adds -23.
    h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*text)));
  }
  return h;
}

// Changes just the ASCII letters, independent of the locale, so the bytes of multi-byte UTF-8
// sequences stay as they are.
qenStr& qenStr::ToUpper() {
  for (uint64_t i = 0; i < m_dwLength; ++i) {
    if (m_pBuffer[i] >= 'a' && m_pBuffer[i] <= 'z') {
      m_pBuffer[i] = static_cast<char>(m_pBuffer[i] - 'a' + 'A');
    }
  }
  return *this;
}

qenStr& qenStr::ToLower() {
  for (uint64_t i = 0; i < m_dwLength; ++i) {
    if (m_pBuffer[i] >= 'A' && m_pBuffer[i] <= 'Z') {
      m_pBuffer[i] = static_cast<char>(m_pBuffer[i] - 'A' + 'a');
    }
  }
  return *this;
}

int qenStr::Atoi() const { return atoi(c_str()); }

float qenStr::Atof() const { return static_cast<float>(atof(c_str())); }

// ---------------------------------------------------------------------------------------
// Searching

int64_t qenStr::IndexOf(const char* pattern) const {
  if (m_dwLength == 0) {
    return -1;
  }
  return IndexOf(c_str(), pattern);
}

// An empty pattern counts as not found here, whereas Contains finds it in every text.
int64_t qenStr::IndexOf(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || *text == 0 || *pattern == 0) {
    return -1;
  }
  for (int64_t i = 0; text[i] != 0; ++i) {
    int64_t j = 0;
    // Cannot run past the end of the text: its terminator differs from any non-zero pattern byte.
    // After a mismatch the search restarts one byte further on, so "aab" is found in "caaab" at 2.
    while (pattern[j] != 0 && text[i + j] == pattern[j]) {
      ++j;
    }
    if (pattern[j] == 0) {
      return i;
    }
  }
  return -1;
}

bool qenStr::Contains(const qenStr& other) const { return Contains(other.c_str()); }

bool qenStr::Contains(const char* text) const { return strstr(c_str(), text ? text : "") != nullptr; }

bool qenStr::ContainsNoCase(const qenStr& other) const { return ContainsNoCase(other.c_str()); }

bool qenStr::ContainsNoCase(const char* text) const {
  const uint64_t otherLength = text ? strlen(text) : 0;
  if (otherLength == 0) {
    return true;
  }
  // Keeps the unsigned subtraction in the loop bound from wrapping. With lengths 5 and 3 the
  // positions tried are 0 to 2.
  if (otherLength > m_dwLength) {
    return false;
  }
  const char* self = c_str();
  for (uint64_t pos = 0; pos <= m_dwLength - otherLength; ++pos) {
    if (strncasecmp(self + pos, text, otherLength) == 0) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Substrings and editing

qenStr qenStr::Mid(int64_t start, int64_t count) const {
  qenStr result;
  if (m_dwLength == 0 || start < 0 || static_cast<uint64_t>(start) >= m_dwLength) {
    return result;
  }
  const uint64_t rest = m_dwLength - static_cast<uint64_t>(start);
  // For "hello", start 1 and count 3 give "ell"; start 3 and count 9 are cut to the remaining two,
  // "lo".
  const uint64_t n = (count < 0 || static_cast<uint64_t>(count) >= rest) ? rest : static_cast<uint64_t>(count);
  result.Assign(m_pBuffer + start, n);
  return result;
}

qenStr qenStr::Substr(int64_t start, int64_t count) const { return qenStr(*this, start, count); }

qenStr qenStr::Left(int64_t count) const {
  qenStr result;
  if (count < 0) {
    return result;
  }
  const uint64_t n = std::min(static_cast<uint64_t>(count), m_dwLength);
  // The buffer is sized for the count asked for, not for the text found: Left(10) of "abc" has
  // length 3 and capacity 11. So a capacity need not be a multiple of GRANULARITY.
  const uint64_t size = WithTerminator(static_cast<uint64_t>(count));
  char* buffer = AllocZeroed(size);
  if (n != 0) {
    memcpy(buffer, m_pBuffer, n);
  }
  delete[] result.m_pBuffer;
  result.m_pBuffer = buffer;
  result.m_dwLength = n;
  result.m_dwCapacity = size;
  return result;
}

qenStr& qenStr::Erase(int64_t start, int64_t count) {
  if (start < 0 || static_cast<uint64_t>(start) >= m_dwLength) {
    return *this;
  }
  const uint64_t from = static_cast<uint64_t>(start);
  const uint64_t rest = m_dwLength - from;
  const uint64_t n = (count < 0 || static_cast<uint64_t>(count) > rest) ? rest : static_cast<uint64_t>(count);
  // Closes the gap, then the freed end is zeroed, which also sets the terminator. Erasing 2 at 1
  // in "abcdef" moves the 3 bytes "def" to 1 and leaves "adef".
  memmove(m_pBuffer + from, m_pBuffer + from + n, rest - n);
  memset(m_pBuffer + m_dwLength - n, 0, n);
  m_dwLength -= n;
  return *this;
}

qenStr& qenStr::Insert(const char* text, int64_t position) {
  if (text == nullptr || position < 0 || static_cast<uint64_t>(position) > m_dwLength) {
    return *this;
  }
  // A moved-from string gets here with position 0 and needs a buffer before the pointer
  // comparisons and copies below.
  if (m_pBuffer == nullptr) {
    Init();
  }
  const uint64_t at = static_cast<uint64_t>(position);
  const uint64_t count = strlen(text);
  if (count == 0) {
    return *this;
  }
  if (m_dwLength > UINT64_MAX - 1 - count) {
    throw std::bad_alloc();
  }
  const uint64_t needed = m_dwLength + count + 1;
  // Built in a new buffer when it must grow or when the text lies in this string.
  const bool overlaps = text + count > m_pBuffer && text < m_pBuffer + m_dwCapacity;
  if (m_dwCapacity < needed || overlaps) {
    const uint64_t size = m_dwCapacity < needed ? RoundToGranularity(needed) : m_dwCapacity;
    char* buffer = AllocZeroed(size);
    memcpy(buffer, m_pBuffer, at);
    memcpy(buffer + at, text, count);
    memcpy(buffer + at + count, m_pBuffer + at, m_dwLength - at);
    // The old buffer may hold both the string and the inserted text, so it is freed after all
    // three copies.
    delete[] m_pBuffer;
    m_pBuffer = buffer;
    m_dwCapacity = size;
  } else {
    // The tail must move before the text is written into its place: for "cd" at 2 in "abef", "ef"
    // goes to 4 first. The terminator is written below.
    memmove(m_pBuffer + at + count, m_pBuffer + at, m_dwLength - at);
    memcpy(m_pBuffer + at, text, count);
  }
  m_dwLength += count;
  m_pBuffer[m_dwLength] = 0;
  return *this;
}

qenStr qenStr::Replace(const char* pattern, const char* replacement) const {
  if (replacement == nullptr) {
    replacement = "";
  }
  if (pattern == nullptr || *pattern == 0 || strcmp(pattern, replacement) == 0) {
    return qenStr(*this);
  }
  const uint64_t patternLength = strlen(pattern);
  const uint64_t replacementLength = strlen(replacement);
  const char* text = c_str();
  qenStr result;
  uint64_t pos = 0;
  // Searches the original text from left to right and jumps past each match, so inserted text is
  // not searched again. Replacing "a" with "aa" in "aaa" ends with six letters, and "aa" with "b"
  // in "aaaa" gives "bb".
  while (pos < m_dwLength) {
    const int64_t found = IndexOf(text + pos, pattern);
    if (found < 0) {
      result.Concat(text + pos, m_dwLength - pos);
      break;
    }
    result.Concat(text + pos, static_cast<uint64_t>(found));
    result.Concat(replacement, replacementLength);
    pos += static_cast<uint64_t>(found) + patternLength;
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Strings as paths

qenStr& qenStr::CollapseSeparators(char separator, uint64_t kept) {
  uint64_t out = 0;
  for (uint64_t i = 0; i < m_dwLength; ++i) {
    const char c = IsSeparator(m_pBuffer[i]) ? separator : m_pBuffer[i];
    // Drops a separator that follows one already written, except within the first kept bytes.
    // "//srv//a" becomes "//srv/a" with kept 2 and "/srv/a" with kept 0. Since out does not pass
    // i, the text can be rewritten in place.
    if (c == separator && out > kept && m_pBuffer[out - 1] == separator) {
      continue;
    }
    m_pBuffer[out++] = c;
  }
  if (m_pBuffer != nullptr) {
    memset(m_pBuffer + out, 0, m_dwLength - out);
  }
  m_dwLength = out;
  return *this;
}

qenStr& qenStr::NormalizeSlashes() {
  // Uses the backslash on every platform, unlike ToPlatformPath: "C:/a//b/" becomes "C:\a\b" once
  // the trailing one is dropped.
  CollapseSeparators('\\', PathSharePrefix(m_pBuffer));
  // Runs are one by now, and a share's pair is followed by a name: one '\' at most to drop.
  if (m_dwLength > 0 && m_pBuffer[m_dwLength - 1] == '\\') {
    m_pBuffer[--m_dwLength] = 0;
  }
  return *this;
}

qenStr& qenStr::ToPlatformPath() {
  return CollapseSeparators(QEN_PATH_SEPARATOR, PathSharePrefix(m_pBuffer));
}

// Keeps what follows the last separator of either kind: in "a/b/c.txt" it is found with i = 4,
// leaving 9 - 4 = 5 bytes. Text without a separator stays, and text ending in one becomes empty.
qenStr& qenStr::StripPath() {
  for (uint64_t i = m_dwLength; i > 0; --i) {
    if (IsSeparator(m_pBuffer[i - 1])) {
      const uint64_t n = m_dwLength - i;
      memmove(m_pBuffer, m_pBuffer + i, n);
      memset(m_pBuffer + n, 0, m_dwLength - n);
      m_dwLength = n;
      break;
    }
  }
  return *this;
}

qenStr& qenStr::StripExtension() {
  for (uint64_t i = m_dwLength; i > 0; --i) {
    if (m_pBuffer[i - 1] == '.') {
      memset(m_pBuffer + i - 1, 0, m_dwLength - (i - 1));
      m_dwLength = i - 1;
      break;
    }
  }
  return *this;
}

qenStr& qenStr::StripFile() {
  // Text without a dot is taken to be a folder and left alone: "maps/city" stays, while
  // "maps/city.dat" becomes "maps/" with its separator.
  if (m_dwLength == 0 || memchr(m_pBuffer, '.', m_dwLength) == nullptr) {
    return *this;
  }
  for (uint64_t i = m_dwLength; i > 0; --i) {
    if (IsSeparator(m_pBuffer[i - 1])) {
      memset(m_pBuffer + i, 0, m_dwLength - i);
      m_dwLength = i;
      break;
    }
  }
  return *this;
}

bool qenStr::IsPathComponent() const {
  if (m_dwLength == 0) {
    return false;
  }
  for (uint64_t i = 0; i < m_dwLength; ++i) {
    const char c = m_pBuffer[i];
    if (c == ':' || c == '\\' || c == '/') {
      return false;
    }
  }
  return true;
}

namespace {

qenStr DefaultBasePath() { return qenStr(); }

// Holds a real function at every moment, since SetBasePathSource turns null into the default;
// GetBasePath can therefore call it unchecked.
std::atomic<basePathSourceFn_t> s_basePathSource{&DefaultBasePath};

}  // namespace

void SetBasePathSource(basePathSourceFn_t source) { s_basePathSource.store(source ? source : &DefaultBasePath); }

qenStr GetBasePath() { return s_basePathSource.load()(); }

// Returns 2 for a network share such as "//srv/x", and 0 for "//", "///x" or null. The tests run
// left to right, so no byte after the terminator is read.
uint64_t PathSharePrefix(const char* text) {
  const bool pair = text != nullptr && IsSeparator(text[0]) && IsSeparator(text[1]);
  return pair && text[2] != '\0' && !IsSeparator(text[2]) ? 2 : 0;
}

qenStr JoinPath(const char* folder, const char* name) {
  folder = folder != nullptr ? folder : "";
  name = name != nullptr ? name : "";
  qenStr path(folder);
  // An empty folder adds no separator, so a relative name stays relative.
  if (!path.IsEmpty()) {
    path += "/";
  }
  path += name;
  // The prefix is measured on the part that starts the path, not on the joined text: "/" and "x"
  // join to "//x", which would pass for a share, but the folder alone gives 0 and the result is
  // "/x".
  return path.CollapseSeparators(QEN_PATH_SEPARATOR, PathSharePrefix(folder[0] != '\0' ? folder : name));
}

// Unlike JoinPath, it adds the separator even after an empty base, so the name then starts with
// one. Null arguments count as empty.
qenStr BuildBasePath(const char* base, const char* name) {
  qenStr path(base);
  path += "/";
  path += name;
  return path.CollapseSeparators(QEN_PATH_SEPARATOR, PathSharePrefix(base));
}

// The temporary base path lives until the call has returned, so the pointer into it stays valid
// throughout.
qenStr BuildBasePath(const char* name) { return BuildBasePath(GetBasePath().c_str(), name); }

// ---------------------------------------------------------------------------------------
// Formatting

namespace {
// Each thread rotates through its own buffers, so a result can only be overwritten by
// the same thread's later calls.
thread_local char s_formatBuffers[qenStr::FORMAT_BUFFERS][qenStr::FORMAT_BUFFER_SIZE];
thread_local int s_formatIndex = 0;
}  // namespace

// The result stays valid until the same thread has made FORMAT_BUFFERS more calls, when its buffer
// is reused; copy it to keep it longer. Output that is too long is cut to FORMAT_BUFFER_SIZE - 1
// characters.
const char* qenStr::Format(const char* format, ...) {
  const int index = s_formatIndex;
  s_formatIndex = (index + 1) % FORMAT_BUFFERS;
  char* buffer = s_formatBuffers[index];
  va_list args;
  va_start(args, format);
  const int written = vsnprintf(buffer, FORMAT_BUFFER_SIZE, format, args);
  va_end(args);
  if (written < 0 || written >= FORMAT_BUFFER_SIZE) {
    buffer[FORMAT_BUFFER_SIZE - 1] = 0;
  }
  return buffer;
}

int qenStr::VSNPrintf(char* buffer, uint64_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const int written = vsnprintf(buffer, size, format, args);
  if (written < 0 || static_cast<uint64_t>(written) >= size) {
    buffer[size - 1] = 0;
    // On a cut, vsnprintf reports the length it would have needed; this returns the characters
    // that fit, so 20 characters into a size of 8 give 7.
    return static_cast<int>(std::min<uint64_t>(size - 1, INT_MAX));
  }
  return written;
}

int qenStr::SNPrintf(char* buffer, uint64_t size, const char* format, ...) {
  if (size == 0) {
    return 0;
  }
  va_list args;
  va_start(args, format);
  const int written = VSNPrintf(buffer, size, format, args);
  va_end(args);
  return written;
}

// ---------------------------------------------------------------------------------------
// Unicode

namespace {

// Number of bytes of the sequence that starts with lead, 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // Each test compares the leading marker bits: 0xC3 & 0xE0 is 0xC0, so two bytes. Continuation
  // bytes (0x80 to 0xBF), 0xFE and 0xFF match none and end at 0.
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  if ((lead & 0xFC) == 0xF8) return 5;
  if ((lead & 0xFE) == 0xFC) return 6;
  return 0;
}

// Code points of the text, followed by a terminating 0.
class codePointBuffer_t {
 public:
  explicit codePointBuffer_t(uint64_t size) : m_pBuffer(new uint32_t[size]()), m_size(size) {}
  ~codePointBuffer_t() { delete[] m_pBuffer; }
  codePointBuffer_t(const codePointBuffer_t&) = delete;
  codePointBuffer_t& operator=(const codePointBuffer_t&) = delete;

  // An index out of range lands on a scratch member that is reset each time, so a write there does
  // not touch the heap.
  uint32_t& operator[](uint64_t idx) {
    QEN_ASSERT(m_pBuffer != nullptr);
    QEN_ASSERT(idx < m_size);
    if (m_pBuffer == nullptr || idx >= m_size) {
      m_scratch = 0;
      return m_scratch;
    }
    return m_pBuffer[idx];
  }

 private:
  uint32_t* m_pBuffer;
  uint64_t m_size;
  uint32_t m_scratch = 0;
};

struct cp1252Entry_t {
  uint32_t codePoint;
  unsigned char byte;
};

// The code points Windows-1252 places at 0x80..0x9F, sorted by code point.
constexpr cp1252Entry_t CP1252_TABLE[] = {
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F}, {0x017D, 0x8E},
    {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98}, {0x2013, 0x96}, {0x2014, 0x97},
    {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84},
    {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};
// Windows-1252 leaves five of the 32 bytes from 0x80 to 0x9F undefined, which makes 27 entries.
static_assert(sizeof(CP1252_TABLE) / sizeof(CP1252_TABLE[0]) == 27);

// The binary search in ToCP1252 relies on this order. Equal neighbours fail too, so a code point
// cannot appear twice.
constexpr bool TableIsSorted() {
  for (size_t i = 1; i < sizeof(CP1252_TABLE) / sizeof(CP1252_TABLE[0]); ++i) {
    if (CP1252_TABLE[i - 1].codePoint >= CP1252_TABLE[i].codePoint) return false;
  }
  return true;
}
static_assert(TableIsSorted());

constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;

// The Windows-1252 byte of a code point, '?' when it has none, -1 when it is dropped.
int ToCP1252(uint32_t codePoint) {
  // In these two ranges the byte equals the code point. 0 and 128 to 159 go on to the table, which
  // has none of them, and come out as '?'.
  if ((codePoint >= 1 && codePoint <= 127) || (codePoint >= 160 && codePoint <= 255)) {
    return static_cast<int>(codePoint);
  }
  if (codePoint == BYTE_ORDER_MARK) {
    return -1;
  }
  const cp1252Entry_t* end = std::end(CP1252_TABLE);
  const cp1252Entry_t* found = std::lower_bound(
      std::begin(CP1252_TABLE), end, codePoint,
      [](const cp1252Entry_t& entry, uint32_t value) { return entry.codePoint < value; });
  // lower_bound gives the first entry that is not smaller, so it must still be checked for
  // equality: 0x20AC is found and gives 0x80.
  if (found != end && found->codePoint == codePoint) {
    return found->byte;
  }
  return '?';
}

}  // namespace

// Leaves position on the last byte of the sequence, so the caller adds 1 to reach the next. For
// 0xC3 0xA9 the lead gives 3, then (3 << 6) | 0x29 = 0xE9, and position grows by 1. A result of 0
// stands for the terminator as well as for bad input.
uint32_t qenStr::DecodeUTF8Char(const char* text, int64_t& position) {
  if (text == nullptr || position < 0) {
    return 0;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text) + position;
  const int length = SequenceLength(bytes[0]);
  if (length == 0) {
    return 0;
  }
  // Indexed by sequence length; each mask removes the marker bits and keeps the payload of the
  // lead byte.
  static constexpr unsigned char LEAD_MASKS[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  uint32_t codePoint = bytes[0] & LEAD_MASKS[length];
  for (int i = 1; i < length; ++i) {
    if (bytes[i] == 0) {
      // Cut short by the end of the text: never read past the terminator, and leave the
      // position so that the caller's step lands on it.
      position += i - 1;
      return 0;
    }
    codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
  }
  position += length - 1;
  return codePoint;
}

qenStr qenStr::Printable(const char* text) {
  qenStr out;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); at != nullptr && *at != 0; at++) {
    char piece[5] = {static_cast<char>(*at), 0};
    // The backslash is escaped as well, so that one in the output always starts an escape. Four
    // characters and the terminator fill piece exactly.
    if (*at < 0x20 || *at >= 0x7F || *at == '\\') {
      std::snprintf(piece, sizeof(piece), "\\x%02X", *at);
    }
    out += piece;
  }
  return out;
}

// Works in passes: count the sequences, decode them, then map each to one byte. A byte that cannot
// lead a sequence makes the result empty, while a sequence cut off at the end is dropped and the
// text before it kept.
qenStr qenStr::UTF8ToCP1252(const char* text) {
  qenStr result;
  if (text == nullptr) {
    return result;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);

  // Count the complete sequences; a cut sequence ends the text.
  uint64_t count = 0;
  uint64_t end = 0;
  while (bytes[end] != 0) {
    const int length = SequenceLength(bytes[end]);
    if (length == 0) {
      return result;
    }
    int i = 1;
    // Stops at the terminator, so end cannot step past it.
    while (i < length && bytes[end + i] != 0) {
      ++i;
    }
    if (i < length) {
      break;
    }
    ++count;
    end += static_cast<uint64_t>(length);
  }

  codePointBuffer_t codePoints(count + 1);
  int64_t position = 0;
  for (uint64_t n = 0; n < count; ++n) {
    const uint32_t codePoint = DecodeUTF8Char(text, position);
    // The first pass let no terminator through, but an overlong form such as 0xC0 0x80 still
    // decodes to 0; the result is then empty.
    if (codePoint == 0) {
      return result;
    }
    codePoints[n] = codePoint;
    // Steps from the last byte of the sequence, where the decoder stopped, to the next lead byte.
    ++position;
  }
  codePoints[count] = 0;

  std::unique_ptr<char[]> converted(new char[count + 1]);
  uint64_t length = 0;
  for (uint64_t n = 0; n < count; ++n) {
    const int byte = ToCP1252(codePoints[n]);
    // Dropped code points make the result shorter than count; each gives one byte at most, so the
    // buffer suffices.
    if (byte >= 0) {
      converted[length++] = static_cast<char>(byte);
    }
  }
  result.Assign(converted.get(), length);
  return result;
}
