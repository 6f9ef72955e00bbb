#pragma once
// The one tokenizer of the engine's text formats (definitions, shader and script sources,
// JSON ...). qenParser::Open runs a file from the packages through the macro preprocessor
// (so authors may use #include, #define and #if) and pushes a qenLexer over the result;
// lexers stack, so a reader can open further texts while one is open.
//
// Ownership: parsers are large (about 64 KiB) and pooled. Take one with qenParser::Acquire,
// read, and give it back with qenParser::Release, which pops every lexer. A parser and its
// lexers belong to the thread that took the parser.
//
// Errors: every lexical and syntax error goes through qenParser::Error, which never
// returns: on the game thread it throws qenException, elsewhere it is a fatal error of the
// platform application. The text is "<section> : <message>\n(line = L, pos = C)".
//
// Threading: one process-wide mutex, created on first use, serialises every preprocessor
// run (the preprocessor keeps global state), every Close and every error report.

#include <cstdint>

#include "engine/common/Str.h"
#include "engine/framework/base/LockFreeList.h"

#if defined(__GNUC__)
#define QEN_LEXER_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QEN_LEXER_PRINTF(fmt, args)
#endif

class qenParser;

class qenLexer {
 public:
  static constexpr int32_t MAX_TOKEN = 512;  // bytes of the token buffer, terminator included

  enum tokenType_t : int32_t {
    TT_NONE = 0,  // the text ended by its length, or an unknown symbol under LO_ACCEPT_UNKNOWN
    TT_NUMBER = 1,
    TT_STRING = 2,
    TT_HASH = 3,
    TT_COLON = 4,
    TT_SEMICOLON = 5,
    TT_QUOTE = 7,  // ' (and " under LO_QUOTE_TOKENS)
    TT_DOLLAR = 8,
    TT_SLASH = 9,
    TT_EQUALS = 10,
    TT_LBRACE = 11,
    TT_RBRACE = 12,
    TT_LPAREN = 13,
    TT_RPAREN = 14,
    TT_LBRACKET = 15,
    TT_RBRACKET = 16,
    TT_COMMA = 17,
    TT_IDENTIFIER = 18,
    TT_GREATER = 19,
    TT_GREATER_EQUAL = 20,
    TT_LESS = 21,
    TT_LESS_EQUAL = 22,
    TT_BLANK = 24,  // a run of blanks and tabs under LO_BLANK_TOKENS
    TT_NEWLINE = 25,
    TT_END = 26
  };

  // Bits of the options field; readers often save and restore them around a call.
  enum options_t : uint32_t {
    LO_ACCEPT_UNKNOWN = 1,  // a symbol without a type becomes a type-0 token
    LO_SKIP_BLANK_RUNS = 2,  // runs of blanks and tabs are read and skipped as one
    LO_QUOTE_TOKENS = 4,    // '"' is a one-byte type-7 token instead of starting a string
    LO_NEWLINES = 8,        // a line feed outside comments is a type-25 token "\n"
    LO_DOT_SPLITS = 16,     // '.' after a letter, '_' or '.' ends an identifier
    // A run of blanks and tabs is a type-24 token holding the run (at most 511 bytes a
    // token; a longer run continues in the next one). For readers that rebuild the text.
    LO_BLANK_TOKENS = 32
  };

  qenLexer(const char* name, char* text, uint64_t length);
  // Frees the text (a tagged-memory block).
  ~qenLexer();
  qenLexer(const qenLexer&) = delete;
  qenLexer& operator=(const qenLexer&) = delete;

  // Reads the next token into the token text, type and length; false at the end of the
  // text (type 26 at a zero byte or DEL, type 0 when the length ran out).
  bool Find();
  // Find, then the token must be a number: "0x"/"0X" is read as hexadecimal, anything else
  // with atoi.
  int32_t GetNumber();
  // Find with LO_QUOTE_TOKENS cleared for this one token; the token must be a string.
  // Returns the token text.
  const char* GetString();
  // Reads the remaining tokens and returns them as text again, as the shader back ends
  // compile it: a gap between tokens becomes one blank, line ends stay (comments are
  // already gone). The options are restored afterwards.
  qenStr PreprocessedText();

  const char* GetToken() const { return m_token; }
  const char* GetStringCopy() const { return m_stringCopy; }
  int32_t GetTokenType() const { return m_tokenType; }
  int32_t GetTokenLength() const { return m_tokenLength; }
  bool Matches(const char* text) const;
  int32_t GetLine() const { return m_line; }
  int32_t GetColumn() const { return m_column; }
  uint64_t GetPosition() const { return m_position; }
  uint64_t GetLength() const { return m_length; }
  uint32_t GetOptions() const { return m_options; }
  void SetOptions(uint32_t options) { m_options = options; }
  const qenStr& GetName() const { return m_name; }
  qenParser* GetParser() const { return m_pParser; }
  void SetParser(qenParser* parser) { m_pParser = parser; }

  // Reports a parse error through the parser (never returns). Readers report a wrong
  // token as "Expected %s, but found: %s (%i : %i)": what was expected, the token text,
  // the type found and the type expected.
  [[noreturn]] void Error(const char* format, ...) QEN_LEXER_PRINTF(2, 3);

 private:
  // The byte at the position and its class; advances position and column. A position at
  // the length gives false.
  bool ReadByte(uint8_t& byte);
  // Hands the last byte back (position and column).
  void UnreadByte();
  // Appends to the token; a token that would not fit its buffer is a parse error.
  void StoreByte(uint8_t byte);
  void ReadNumber(uint8_t first);
  void ReadIdentifier(uint8_t first);
  void ReadSymbol(uint8_t first);
  void ReadString();
  uint8_t ClassOf(uint8_t byte) const;

  char m_token[MAX_TOKEN];
  char m_stringCopy[MAX_TOKEN];
  char* m_pStart;
  char* m_pCurrent;
  char* m_pEnd;
  uint64_t m_length;
  int32_t m_line = 1;
  int32_t m_column = 1;
  uint64_t m_position = 0;
  int32_t m_tokenType = 0;
  int32_t m_tokenLength = 0;
  uint32_t m_options = 0;
  qenStr m_name;
  qenParser* m_pParser = nullptr;
};

class qenParser {
 public:
  static constexpr int32_t MAX_LEXERS = 128;
  static constexpr int32_t MAX_SECTION_NAME = 512;

  // Character classes (one per byte value).
  enum charClass_t : uint8_t {
    CC_NUMBER = 0,
    CC_IDENTIFIER = 1,
    CC_SYMBOL = 2,
    CC_QUOTE = 3,
    CC_IGNORED = 4,
    CC_CARRIAGE_RETURN = 5,
    CC_NEWLINE = 6,
    CC_BLANK = 7,
    CC_TAB = 8,
    CC_END = 9
  };

  // Empty stack, no section names, the class table filled.
  qenParser();
  // Pops every lexer still open.
  ~qenParser();
  qenParser(const qenParser&) = delete;
  qenParser& operator=(const qenParser&) = delete;

  // A parser from the shared pool, constructed afresh (a new one when the pool is empty).
  static qenParser* Acquire();
  // Close, then back to the pool; the caller's pointer is cleared.
  static void Release(qenParser*& parser);

  // Preprocesses a file from the packages (defines: blank-separated words given to the
  // preprocessor as -D, or null) and pushes a lexer over the result, named after the file.
  // Null when the file was not found or yielded no output. A preprocessor diagnostic is a
  // fatal error carrying the preprocessor's text.
  qenLexer* Open(const char* fileName, const char* defines);
  // Pushes a lexer over text that the caller put in tagged memory; the lexer frees it
  // when popped. The caller links the lexer to the parser (SetParser).
  qenLexer* PushLexer(const char* name, char* text, uint64_t length);
  // Frees the current lexer and its text and removes the innermost section name.
  void PopLexer();
  // Pops every lexer, under the parser mutex.
  void Close();
  [[noreturn]] void Error(const char* format, ...) QEN_LEXER_PRINTF(2, 3);
  [[noreturn]] void VError(const char* format, va_list args) QEN_LEXER_PRINTF(2, 0);

  qenLexer* GetCurrentLexer() const { return m_pCurrentLexer; }
  int32_t GetLexerCount() const { return m_numLexers; }
  int32_t GetSectionCount() const { return m_numSectionNames; }
  // The innermost section name, or null when none is open.
  const char* GetSectionName() const;
  uint8_t GetCharClass(uint8_t byte) const { return m_charClasses[byte]; }

  // Replaces the engine's game-thread check that decides whether a parse error throws
  // (tests); null restores the engine's. Returns the previous.
  using gameThreadQueryFn_t = bool (*)();
  static gameThreadQueryFn_t SetGameThreadQuery(gameThreadQueryFn_t query);

 private:
  void PushSectionName(const char* name);

  qenLexer* m_pCurrentLexer = nullptr;
  qenLexer* m_lexers[MAX_LEXERS];
  int32_t m_numLexers = 0;
  uint8_t m_charClasses[256];
  char m_sectionNames[MAX_LEXERS][MAX_SECTION_NAME];
  int32_t m_numSectionNames = 0;
};

// The process-wide pool of parsers, built on its first call.
qenLockFreeList<qenParser>& GetLexerPool();

// A parser from the pool for one scope; it goes back even when a parse error unwinds.
class qenPooledParser {
 public:
  qenPooledParser() : m_pParser(qenParser::Acquire()) {}
  ~qenPooledParser() { qenParser::Release(m_pParser); }
  qenPooledParser(const qenPooledParser&) = delete;
  qenPooledParser& operator=(const qenPooledParser&) = delete;
  qenParser* operator->() const { return m_pParser; }

 private:
  qenParser* m_pParser;
};
