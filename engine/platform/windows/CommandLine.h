#pragma once
// Splitting a command line held as one UTF-8 text into an argument vector, in place.
//
// Blanks and tabs separate arguments. A double quote starts an argument in which blanks
// and tabs are ordinary characters; it ends at the next double quote that does not
// follow a backslash (or at the end of the text), and text directly behind the closing
// quote begins the next argument. Inside an argument a backslash before a double quote
// is dropped; every other backslash stays. "" gives an empty argument; a double quote
// that is the last character gives none.

#include <cstdint>

// Returns the number of arguments. With a vector, writes the argument pointers (into
// text, whose separators and closing quotes become NULs) and a null pointer behind the
// last one; the vector needs SplitCommandLineSlots(text) entries. Without a vector, only
// counts and leaves the text alone.
int SplitCommandLine(char* text, char** vector);

// Vector entries that always suffice for text: every argument but the last takes at
// least two characters of it (a character and a separator, or a pair of quotes), so half
// its length plus the last argument and the null pointer.
uint64_t SplitCommandLineSlots(const char* text);

// The arguments of a command line in one heap block: the vector and, behind it, a copy
// of the text that the vector points into. Lives as long as the object.
class qenArgumentBlock {
 public:
  explicit qenArgumentBlock(const char* commandLine);
  ~qenArgumentBlock();
  qenArgumentBlock(const qenArgumentBlock&) = delete;
  qenArgumentBlock& operator=(const qenArgumentBlock&) = delete;

  // False when there was no memory for the block; argc is then 0 and argv null.
  bool IsValid() const { return m_pBlock != nullptr; }
  int Argc() const { return m_argc; }
  char** Argv() const { return reinterpret_cast<char**>(m_pBlock); }

 private:
  void* m_pBlock = nullptr;
  int m_argc = 0;
};
