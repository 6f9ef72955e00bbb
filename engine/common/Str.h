#pragma once
// qenStr: the engine's owned, growable byte string, and the string utilities that
// live with it (searching, splitting, case handling, path clean-up on plain strings,
// number conversion, printf-style formatting, UTF-8 decoding and the conversion of
// UTF-8 text to Windows-1252).
//
// Storage: a live string always owns a zero-filled buffer of at least 32 bytes from the
// process heap; buffers grow only to the smallest multiple of 32 that holds the text and
// its terminator (31 characters fit in 32 bytes, 32 need 64), never by doubling, and never
// shrink. The one exception is Left, whose result holds exactly count + 1 bytes.
// A string that has been moved from holds no buffer; it may be assigned to or destroyed,
// and reads of it see the empty text.
//
// Threading: a string belongs to one thread at a time. Format's four rotating buffers
// are per thread: a result stays valid until four further Format calls on the same
// thread, so callers copy it into a qenStr when they keep it.
//
// The text is bytes; no encoding is assumed.

#include <cstdarg>
#include <cstdint>

#include "engine/common/Array.h"

class qenStr {
 public:
  static constexpr uint64_t GRANULARITY = 32;
  static constexpr int FORMAT_BUFFERS = 4;
  static constexpr int FORMAT_BUFFER_SIZE = 1024;

  // Construction, assignment, destruction.
  qenStr();                               // empty, 32-byte zeroed buffer
  qenStr(const char* text);               // null gives the empty string
  qenStr(const qenStr& other);
  qenStr(qenStr&& other) noexcept;        // other is left without buffer
  // Substring: from start, count bytes (-1: to the end); a start beyond the length
  // (or negative) gives the empty string.
  qenStr(const qenStr& other, int64_t start, int64_t count);
  explicit qenStr(int value);             // decimal text ("-2147483648", "0", ...)
  ~qenStr();

  // Makes the string empty with a fresh 32-byte buffer. Does not free an old buffer:
  // only for storage that holds none.
  void Init();
  // Copies count bytes, stopping early at a 0 byte of the source and zero-filling the
  // rest of the count; length becomes count. Reallocates only when the buffer is too small.
  void Assign(const char* bytes, uint64_t count);

  qenStr& operator=(const qenStr& other);
  qenStr& operator=(qenStr&& other) noexcept;
  qenStr& operator=(const char* text);    // null empties the string, keeping its buffer

  // Growing and concatenation.
  // Reallocates to size rounded up to a multiple of 32; with keep the text is kept (cut
  // to fit), else the new buffer is empty. Size 0 does nothing.
  void Resize(uint64_t size, bool keep);
  // Appends all count bytes (0 bytes included).
  void Concat(const char* bytes, uint64_t count);

  qenStr& operator+=(const qenStr& other);
  qenStr& operator+=(const char* text);   // null appends nothing

  qenStr operator+(const qenStr& other) const;
  qenStr operator+(const char* text) const;
  qenStr operator+(bool value) const;     // "true" / "false"
  qenStr operator+(int value) const;      // "%i"
  qenStr operator+(float value) const;    // "%f"
  qenStr operator+(double value) const;   // printed as float, "%f"

  // Access. Indexing checks "index < length".
  char operator[](uint64_t index) const;
  char& operator[](uint64_t index);
  const char* c_str() const { return m_pBuffer ? m_pBuffer : ""; }
  uint64_t Length() const { return m_dwLength; }
  uint64_t Capacity() const { return m_dwCapacity; }
  bool IsEmpty() const { return m_dwLength == 0; }

  // Comparison (byte-wise, case-sensitive).
  bool operator==(const qenStr& other) const;
  bool operator==(const char* text) const;
  // 0 when the texts are equal ignoring case, 1 otherwise. Null counts as "".
  static int CompareNoCase(const char* a, const char* b);

  // h = h * 65599 + c over the bytes, c taken as a signed 8-bit value; "" hashes to 0.
  uint32_t Hash() const;
  static uint32_t Hash(const char* text);

  // In place; only 'a'..'z' and 'A'..'Z' change.
  qenStr& ToUpper();
  qenStr& ToLower();

  // Standard atoi / atof of the text; 0 when it is no number.
  int Atoi() const;
  float Atof() const;

  // Searching. IndexOf gives the first position or -1 (also for an empty text or pattern).
  int64_t IndexOf(const char* pattern) const;
  static int64_t IndexOf(const char* text, const char* pattern);
  bool Contains(const qenStr& other) const;        // "" is always found
  bool Contains(const char* text) const;
  bool ContainsNoCase(const qenStr& other) const;  // "" is always found
  bool ContainsNoCase(const char* text) const;

  // Substrings and editing.
  // count bytes from start; empty when start >= length.
  qenStr Mid(int64_t start, int64_t count) const;
  // count -1 means to the end; start > length gives the empty string.
  qenStr Substr(int64_t start, int64_t count = -1) const;
  // The first min(count, length) bytes in a buffer of exactly count + 1 bytes.
  qenStr Left(int64_t count) const;
  // Removes count bytes from start (-1: everything from start).
  qenStr& Erase(int64_t start, int64_t count = -1);
  // Inserts text before the byte at position; nothing for null or position > length.
  qenStr& Insert(const char* text, int64_t position);
  // A new string with every (non-overlapping) occurrence of pattern replaced.
  qenStr Replace(const char* pattern, const char* replacement) const;

  // Splitting. Pieces are appended to out, which is not cleared first. Nothing is
  // appended when the delimiter never occurs. With one delimiter, empty pieces between
  // delimiters are kept ("a,,b," gives "a", "", "b"); with a set of delimiters a run of
  // delimiters is one cut and empty pieces are dropped.
  void Split(qenArray<qenStr>& out, char delimiter) const;
  static void Split(const char* text, qenArray<qenStr>& out, char delimiter);
  void Split(qenArray<qenStr>& out, const char* delimiters) const;

  // Strings as paths; '/' and '\' are the separators.
  // A leading pair of separators before a name (a share, PathSharePrefix) stays a pair.
  qenStr& NormalizeSlashes();   // '/' -> '\', no trailing '\', runs of '\' become one
  qenStr& ToPlatformPath();     // both -> QEN_PATH_SEPARATOR, runs of them become one
  qenStr& StripPath();          // keeps the part after the last separator
  qenStr& StripExtension();     // cuts at the last '.' anywhere in the string
  qenStr& StripFile();          // with a '.', cuts just after the last separator
  bool IsPathComponent() const; // non-empty, no ':', '\' or '/'

  // Creates or truncates the file at path and writes the text (Length() bytes). When the
  // file cannot be opened it prints "qenStr::WriteToFile: Unable to open %s for writing\n"
  // and returns false.
  bool WriteToFile(const char* path) const;

  // Formatting. Format prints into the calling thread's next rotating buffer of 1024
  // bytes (output is cut to 1023 characters) and returns it; the fifth call on a thread
  // returns the first call's buffer again.
  static const char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Bounded printing into a caller buffer; returns the bytes written. Output that does
  // not fit (or a failure) ends with a 0 at size - 1 and returns size - 1. Size 0
  // writes nothing and returns 0.
  static int VSNPrintf(char* buffer, uint64_t size, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  static int SNPrintf(char* buffer, uint64_t size, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Unicode.
  // Decodes the sequence whose lead byte is at text[position]; returns the code point
  // (0 for an invalid lead byte or a sequence cut short by the terminator) and advances
  // position by the number of continuation bytes consumed (the caller then adds 1).
  static uint32_t DecodeUTF8Char(const char* text, int64_t& position);
  // UTF-8 to Windows-1252: unmappable code points become '?', U+FEFF is dropped, an
  // invalid lead byte or an encoded 0 gives the empty string.
  static qenStr UTF8ToCP1252(const char* text);

  // Bytes from outside (a file's names, a save's texts) as message text: every byte outside
  // printable ASCII, and the backslash, becomes \xNN (upper-case hex). Null gives "".
  static qenStr Printable(const char* text);

 private:
  friend qenStr JoinPath(const char* folder, const char* name);
  friend qenStr BuildBasePath(const char* base, const char* name);
  // Every '/' and '\' becomes separator and a run of them one, except that the first
  // `kept` bytes (a share's pair) are written as they stand.
  qenStr& CollapseSeparators(char separator, uint64_t kept);

  char* m_pBuffer = nullptr;
  uint64_t m_dwLength = 0;
  uint64_t m_dwCapacity = 0;
};

qenStr operator+(const char* text, const qenStr& str);

// The separator of this platform's own paths: what its file calls take and what a person
// reading a path in its log expects. Paths from classic data and from other machines may
// carry either '/' or '\'; paths this system builds carry this one alone.
#if defined(_WIN32)
inline constexpr char QEN_PATH_SEPARATOR = '\\';
#else
inline constexpr char QEN_PATH_SEPARATOR = '/';
#endif

// 2 when the path opens with exactly two separators before a name ('\\server\share',
// '//host/dir'), else 0 (null included). On Windows the pair names a network share; POSIX
// leaves a leading "//" to the system (three or more are one '/'), so folding it into one
// may name another folder where the system gives it a meaning. Linux reads it as '/', so
// keeping it changes nothing there. Normalising and joining keep this pair as it is.
uint64_t PathSharePrefix(const char* text);

// A folder and a name below it as one path of this platform: every '/' and '\' of either
// becomes QEN_PATH_SEPARATOR and a run of them one, so exactly one stands between two
// folders whether or not the folder ends in one or the name starts with one. A folder on
// a share keeps its leading pair; a name's leading separators never make one. An empty
// folder gives the name alone (a relative path, or the name's own share). Null counts as "".
qenStr JoinPath(const char* folder, const char* name);

// The base folder and name joined by "%s/%s" as a path of this platform (ToPlatformPath:
// one QEN_PATH_SEPARATOR between folders, a share's leading pair kept from the base
// folder alone). The base folder is the value of qf_basepath, read through the installed
// source ("" until one is set, which gives the name below the root).
qenStr BuildBasePath(const char* name);
// The same below a given base folder (null counts as "").
qenStr BuildBasePath(const char* base, const char* name);
// The base folder itself, as BuildBasePath reads it ("" until a source is set).
qenStr GetBasePath();

// Installed by the console variables so that BuildBasePath reads qf_basepath (returned as
// a copy, so a later change of the variable cannot pull the text away); null restores
// the default source, which gives "". Any thread may install or read it.
using basePathSourceFn_t = qenStr (*)();
void SetBasePathSource(basePathSourceFn_t source);
