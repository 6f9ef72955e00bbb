/*
 * Reads text files as tokens. qenParser::Open runs the preprocessor on a file, copies the output
 * into a new qenLexer on the parser's stack and returns that lexer; the caller then pulls tokens
 * with Find, GetNumber or GetString. Find picks a reader by the class of the next byte, looked up
 * in the parser's own table or, for a lexer without a parser, in the shared default one. Errors do
 * not return to the caller: they end in an engine exception or in the end of the process. Parsers
 * are pooled, so each Acquire should be matched by a Release, which also destroys the lexers still
 * open.
 */
#include "engine/framework/Lexer.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/Preprocessor.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"

namespace {

// The one parser mutex: it serialises every preprocessor run, Close and error report.
constinit qenLazyMutex s_parserMutex;

qenMutexHandle ParserMutex() { return s_parserMutex.Get(); }

// Null means that VError asks the engine which thread it is on.
constinit std::atomic<qenParser::gameThreadQueryFn_t> s_gameThreadQuery{nullptr};

struct charClassTable_t {
  uint8_t classes[256];
  charClassTable_t() {
    for (int i = 0; i < 256; ++i) {
      uint8_t charClass = qenParser::CC_IGNORED;
      // '-' and '.' count as number bytes wherever they stand, so "1.5" is one number token and
      // "a-b" one identifier. These tests must come before the printable range below, which would
      // otherwise claim the bytes as symbols. Bytes above 127 stay ignored: Find skips them
      // between tokens, but ReadString keeps them.
      if (i == '-' || i == '.' || (i >= '0' && i <= '9')) {
        charClass = qenParser::CC_NUMBER;
      } else if ((i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z') || i == '_') {
        charClass = qenParser::CC_IDENTIFIER;
      } else if (i == '"') {
        charClass = qenParser::CC_QUOTE;
      } else if (i == '\r') {
        charClass = qenParser::CC_CARRIAGE_RETURN;
      } else if (i == '\n') {
        charClass = qenParser::CC_NEWLINE;
      } else if (i == ' ') {
        charClass = qenParser::CC_BLANK;
      } else if (i == '\t') {
        charClass = qenParser::CC_TAB;
      } else if (i == 127) {
        charClass = qenParser::CC_END;
      } else if (i >= 33 && i <= 126) {
        charClass = qenParser::CC_SYMBOL;  // every other printable byte
      }
      classes[i] = charClass;
    }
  }
};

// Shared and read-only; each parser copies it, so a change to one parser's classes does not reach
// the others.
const uint8_t* DefaultCharClasses() {
  static const charClassTable_t table;
  return table.classes;
}

// Zero-terminated copies of the preprocessor's arguments in the "static" heap, freed
// when the run is over (also when an error report unwinds).
class mcppArguments_t {
 public:
  mcppArguments_t() = default;
  ~mcppArguments_t() {
    for (char* argument : m_args) {
      QEN_FREE(argument);
    }
  }
  mcppArguments_t(const mcppArguments_t&) = delete;
  mcppArguments_t& operator=(const mcppArguments_t&) = delete;

  void Add(const char* text) {
    size_t length = strlen(text);
    char* copy = static_cast<char*>(QEN_MALLOC(length + 1, qenMemory::StaticHeap()));
    memcpy(copy, text, length + 1);
    m_args.Append(copy);
  }
  int Count() const { return static_cast<int>(m_args.Length()); }
  char** Data() { return m_args.begin(); }

 private:
  qenArray<char*> m_args;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// qenLexer

qenLexer::qenLexer(const char* name, char* text, uint64_t length)
    : m_pStart(text), m_pCurrent(text), m_pEnd(text != nullptr ? text + length : nullptr),
      m_length(text != nullptr ? length : 0), m_name(name) {
  m_token[0] = '\0';
  m_stringCopy[0] = '\0';
}

// The lexer owns its text, which must therefore come from QEN_MALLOC. A null text is allowed and
// reads as empty.
qenLexer::~qenLexer() {
  if (m_pStart != nullptr) {
    QEN_FREE(m_pStart);
  }
}

bool qenLexer::Matches(const char* text) const { return text != nullptr && strcmp(m_token, text) == 0; }

uint8_t qenLexer::ClassOf(uint8_t byte) const {
  if (m_pParser != nullptr) {
    return m_pParser->GetCharClass(byte);
  }
  return DefaultCharClasses()[byte];
}

// The only way forward through the text. It counts columns but not lines, which lets UnreadByte
// step back over a line feed without touching the line number.
bool qenLexer::ReadByte(uint8_t& byte) {
  if (m_position >= m_length) {
    return false;
  }
  byte = static_cast<uint8_t>(m_pStart[m_position]);
  m_position++;
  m_column++;
  m_pCurrent = m_pStart + m_position;
  return true;
}

// Rebuilds the rest of the text from its tokens, using up the lexer. Line feeds are kept, comments
// vanish and any gap between two tokens shrinks to one blank.
qenStr qenLexer::PreprocessedText() {
  qenStr text;
  const uint32_t savedOptions = m_options;
  m_options = LO_ACCEPT_UNKNOWN | LO_NEWLINES;
  uint64_t previousEnd = 0;
  while (Find()) {
    const uint64_t end = m_position;
    const uint64_t length = static_cast<uint64_t>(m_tokenLength);
    const uint64_t start = end >= length ? end - length : 0;
    if (m_tokenType == TT_NEWLINE) {
      text += "\n";
    } else {
      // For "a  + b", 'a' ends at 1 and '+' starts at 3, so a blank is added: "a + b". For "a+b"
      // each start equals the previous end and nothing is added.
      if (start > previousEnd && !text.IsEmpty()) {
        text += " ";
      }
      text += m_token;
    }
    previousEnd = end;
  }
  m_options = savedOptions;
  return text;
}

void qenLexer::UnreadByte() {
  if (m_position > 0) {
    m_position--;
    m_column--;
    m_pCurrent = m_pStart + m_position;
  }
}

void qenLexer::StoreByte(uint8_t byte) {
  // The buffer keeps its terminator: 511 bytes of text at most.
  if (m_tokenLength >= MAX_TOKEN - 1) {
    m_token[MAX_TOKEN - 1] = '\0';
    // The message depends on the token type, so every reader sets m_tokenType before it stores its
    // first byte.
    if (m_tokenType == TT_STRING) {
      Error("string is too long");
    }
    Error("qenLexer::Find: token is longer than %i bytes", MAX_TOKEN - 1);
  }
  m_token[m_tokenLength++] = static_cast<char>(byte);
  m_token[m_tokenLength] = '\0';
}

// Reads the next token into m_token, replacing the previous one. Returns false at the end: with
// TT_END at a zero or CC_END byte, with TT_NONE when the text simply runs out. Test the result and
// not the type, since an accepted unknown symbol returns true with TT_NONE.
bool qenLexer::Find() {
  m_token[0] = '\0';
  m_tokenType = TT_NONE;
  m_tokenLength = 0;

  uint8_t byte = 0;
  while (ReadByte(byte)) {
    uint8_t charClass = ClassOf(byte);
    if (byte == 0 || charClass == qenParser::CC_END) {
      m_tokenType = TT_END;
      return false;
    }

    // Comments are recognised by their bytes before the class is looked at. A '/' that starts no
    // comment puts the byte after it back and goes on to the switch as an ordinary symbol.
    if (byte == '/') {
      uint8_t next = 0;
      if (ReadByte(next)) {
        if (next == '/') {
          // Line comment: up to and including the line feed, which is not returned.
          while (ReadByte(byte)) {
            if (byte == 0 || ClassOf(byte) == qenParser::CC_END) {
              m_tokenType = TT_END;
              return false;
            }
            if (byte == '\n') {
              m_line++;
              m_column = 1;
              break;
            }
          }
          continue;
        }
        if (next == '*') {
          uint8_t previous = 0;
          while (ReadByte(byte)) {
            if (byte == 0 || ClassOf(byte) == qenParser::CC_END) {
              m_tokenType = TT_END;
              return false;
            }
            if (byte == '\n') {
              m_line++;
              m_column = 1;
            } else if (previous == '*' && byte == '/') {
              break;
            }
            previous = byte;
          }
          continue;
        }
        UnreadByte();
      }
    }

    switch (charClass) {
      case qenParser::CC_NUMBER:
        ReadNumber(byte);
        return true;
      case qenParser::CC_IDENTIFIER:
        ReadIdentifier(byte);
        return true;
      case qenParser::CC_SYMBOL:
        ReadSymbol(byte);
        return true;
      case qenParser::CC_QUOTE:
        if (m_options & LO_QUOTE_TOKENS) {
          m_tokenType = TT_QUOTE;
          StoreByte(byte);
          return true;
        }
        ReadString();
        return true;
      case qenParser::CC_NEWLINE:
        m_line++;
        m_column = 1;
        if (m_options & LO_NEWLINES) {
          m_tokenType = TT_NEWLINE;
          StoreByte(byte);
          return true;
        }
        break;
      case qenParser::CC_BLANK:
      case qenParser::CC_TAB:
        if (m_options & LO_BLANK_TOKENS) {
          m_tokenType = TT_BLANK;
          StoreByte(byte);
          uint8_t next = 0;
          // The length is tested before reading, so a run of more than 511 blanks is split over
          // several tokens instead of raising the error in StoreByte.
          while (m_tokenLength < MAX_TOKEN - 1 && ReadByte(next)) {
            uint8_t nextClass = ClassOf(next);
            if (nextClass != qenParser::CC_BLANK && nextClass != qenParser::CC_TAB) {
              UnreadByte();
              break;
            }
            StoreByte(next);
          }
          return true;
        }
        // The tokens are the same without this option, as the outer loop skips blanks one at a
        // time.
        if (m_options & LO_SKIP_BLANK_RUNS) {
          uint8_t next = 0;
          while (ReadByte(next)) {
            uint8_t nextClass = ClassOf(next);
            if (nextClass != qenParser::CC_BLANK && nextClass != qenParser::CC_TAB) {
              UnreadByte();
              break;
            }
          }
        }
        break;
      default:  // ignored bytes and carriage returns
        break;
    }
  }
  return false;
}

// Only a leading "0x" lets the letters a to f in: "0x1F" is one token, while "1F" gives the number
// 1 and the identifier F.
void qenLexer::ReadNumber(uint8_t first) {
  m_tokenType = TT_NUMBER;
  StoreByte(first);
  bool hex = false;
  uint8_t byte = 0;
  if (first == '0' && ReadByte(byte)) {
    if (byte == 'x' || byte == 'X') {
      StoreByte(byte);
      hex = true;
    } else {
      UnreadByte();
    }
  }
  while (ReadByte(byte)) {
    bool hexLetter = hex && ((byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F'));
    if (byte != 0 && (ClassOf(byte) == qenParser::CC_NUMBER || hexLetter)) {
      StoreByte(byte);
      continue;
    }
    UnreadByte();
    break;
  }
}

void qenLexer::ReadIdentifier(uint8_t first) {
  m_tokenType = TT_IDENTIFIER;
  StoreByte(first);
  uint8_t byte = 0;
  while (ReadByte(byte)) {
    uint8_t charClass = ClassOf(byte);
    if (byte == 0 || (charClass != qenParser::CC_IDENTIFIER && charClass != qenParser::CC_NUMBER)) {
      UnreadByte();
      break;
    }
    // With LO_DOT_SPLITS, "a.b" stops after "a". A dot behind a digit is kept, so "a1.b" stays
    // whole, but a second dot in a row splits again.
    if (byte == '.' && (m_options & LO_DOT_SPLITS)) {
      uint8_t before = static_cast<uint8_t>(m_token[m_tokenLength - 1]);
      if (ClassOf(before) == qenParser::CC_IDENTIFIER || before == '.') {
        UnreadByte();
        break;
      }
    }
    StoreByte(byte);
  }
}

// Apart from ">=" and "<=", each symbol is a token of its own, so "==" comes back as two
// TT_EQUALS.
void qenLexer::ReadSymbol(uint8_t first) {
  int32_t type = TT_NONE;
  switch (first) {
    case '#': type = TT_HASH; break;
    case ':': type = TT_COLON; break;
    case ';': type = TT_SEMICOLON; break;
    case '$': type = TT_DOLLAR; break;
    case '=': type = TT_EQUALS; break;
    case '{': type = TT_LBRACE; break;
    case '}': type = TT_RBRACE; break;
    case '(': type = TT_LPAREN; break;
    case ')': type = TT_RPAREN; break;
    case '[': type = TT_LBRACKET; break;
    case ']': type = TT_RBRACKET; break;
    case ',': type = TT_COMMA; break;
    case '\'': type = TT_QUOTE; break;
    case '/': type = TT_SLASH; break;
    case '>':
    case '<': {
      bool greater = first == '>';
      m_tokenType = greater ? TT_GREATER : TT_LESS;
      StoreByte(first);
      uint8_t next = 0;
      if (ReadByte(next)) {
        if (next == '=') {
          m_tokenType = greater ? TT_GREATER_EQUAL : TT_LESS_EQUAL;
          StoreByte(next);
        } else {
          UnreadByte();
        }
      }
      return;
    }
    default:
      if (!(m_options & LO_ACCEPT_UNKNOWN)) {
        Error("Unknown symbol: %c", first);
      }
      break;
  }
  m_tokenType = type;
  StoreByte(first);
}

// The opening quote is already consumed and neither quote is stored. There are no escapes: the
// next '"' ends the string, even after a backslash.
void qenLexer::ReadString() {
  m_tokenType = TT_STRING;
  uint8_t byte = 0;
  for (;;) {
    if (!ReadByte(byte) || byte == 0) {
      Error("qenLexer::Find: string is not closed");
    }
    if (byte == '"') {
      break;
    }
    StoreByte(byte);
  }
  // The copy outlives m_token, which the next Find clears; it lasts until the next string is read.
  memcpy(m_stringCopy, m_token, static_cast<size_t>(m_tokenLength) + 1);
}

int32_t qenLexer::GetNumber() {
  Find();
  if (m_tokenType != TT_NUMBER) {
    Error("%s is not a number", m_token);
  }
  // Base 0 would read a leading zero as octal, so only hexadecimal goes to strtol: "010" gives 10,
  // not 8. atoi stops at a dot, so "1.5" gives 1.
  if (m_token[0] == '0' && (m_token[1] == 'x' || m_token[1] == 'X')) {
    return static_cast<int32_t>(strtol(m_token, nullptr, 0));
  }
  return atoi(m_token);
}

// The returned pointer is the token buffer, so copy the text before the next Find.
const char* qenLexer::GetString() {
  uint32_t saved = m_options;
  // With LO_QUOTE_TOKENS set, Find would return the opening quote alone. The caller's options are
  // restored before the type is checked, because the error may leave by exception.
  m_options &= ~static_cast<uint32_t>(LO_QUOTE_TOKENS);
  Find();
  m_options = saved;
  if (m_tokenType != TT_STRING) {
    Error("Expected %s, but found: %s (%i : %i)", "a string", m_token, m_tokenType, static_cast<int>(TT_STRING));
  }
  return m_token;
}

void qenLexer::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (m_pParser != nullptr) {
    m_pParser->VError(format, args);
  }
  // A lexer that was never linked to a parser still reports where it stopped.
  char message[qenException::kMaxMessage + 1];
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  qenPlatform::cApp->Error("%s : %s\n(line = %i, pos = %i)", m_name.c_str(), message, m_line, m_column);
  abort();  // Error ends the process; the compiler cannot see through the virtual call
}

// ---------------------------------------------------------------------------------------
// qenParser

qenParser::qenParser() {
  for (qenLexer*& lexer : m_lexers) {
    lexer = nullptr;
  }
  for (auto& name : m_sectionNames) {
    name[0] = '\0';
  }
  memcpy(m_charClasses, DefaultCharClasses(), sizeof(m_charClasses));
}

qenParser::~qenParser() {
  while (m_numLexers > 0) {
    PopLexer();
  }
}

qenLockFreeList<qenParser>& GetLexerPool() {
  // Built on first use; its destructor at process exit frees the pooled parsers.
  static qenLockFreeList<qenParser> pool;
  return pool;
}

qenParser* qenParser::Acquire() {
  qenParser* parser = GetLexerPool().Borrow();
  if (parser == nullptr) {
    return new qenParser();
  }
  // Rebuilds the parser in place so that nothing from its last use survives. Release closed it
  // before pooling it, so this destructor has no lexers left to pop.
  parser->~qenParser();
  return new (parser) qenParser();
}

// Takes the pointer by reference and clears it, so the caller cannot go on using a parser that
// another may borrow. Null is accepted.
void qenParser::Release(qenParser*& parser) {
  if (parser == nullptr) {
    return;
  }
  parser->Close();
  GetLexerPool().Return(parser);
  parser = nullptr;
}

// Returns the previous query so that the caller can put it back.
qenParser::gameThreadQueryFn_t qenParser::SetGameThreadQuery(gameThreadQueryFn_t query) {
  return s_gameThreadQuery.exchange(query);
}

const char* qenParser::GetSectionName() const {
  return m_numSectionNames > 0 ? m_sectionNames[m_numSectionNames - 1] : nullptr;
}

void qenParser::PushSectionName(const char* name) {
  if (m_numSectionNames >= MAX_LEXERS) {
    return;
  }
  snprintf(m_sectionNames[m_numSectionNames], MAX_SECTION_NAME, "%s", name != nullptr ? name : "");
  m_numSectionNames++;
}

qenLexer* qenParser::PushLexer(const char* name, char* text, uint64_t length) {
  if (m_numLexers >= MAX_LEXERS) {
    Error("Reached max number of nested lexers (%i)", m_numLexers);
  }
  qenLexer* lexer = new qenLexer(name, text, length);
  m_lexers[m_numLexers++] = lexer;
  m_pCurrentLexer = lexer;
  return lexer;
}

// Destroys the newest lexer, so pointers to it become invalid, and makes the one below current
// again.
void qenParser::PopLexer() {
  if (m_numLexers <= 0) {
    return;
  }
  qenLexer* lexer = m_lexers[--m_numLexers];
  m_lexers[m_numLexers] = nullptr;
  delete lexer;
  m_pCurrentLexer = m_numLexers > 0 ? m_lexers[m_numLexers - 1] : nullptr;
  if (m_numSectionNames > 0) {
    m_numSectionNames--;
    m_sectionNames[m_numSectionNames][0] = '\0';
  }
}

void qenParser::Close() {
  qenScopedMutexLock lock(ParserMutex());
  while (m_numLexers > 0) {
    PopLexer();
  }
}

// Returns null for a null name, a missing file and empty output alike. The lexer belongs to the
// parser and lives until it is popped or the parser is closed. Opening another file before then
// nests it on top.
qenLexer* qenParser::Open(const char* fileName, const char* defines) {
  if (fileName == nullptr) {
    return nullptr;
  }
  qenScopedMutexLock lock(ParserMutex());

  // The preprocessor would call a missing main file an error; for the engine it is only
  // "no lexer", and the caller decides.
  if (!qenPreprocessor::FileExists(fileName, true)) {
    return nullptr;
  }

  mcppArguments_t args;
  args.Add("mcpp.exe");
  args.Add("-P");
  args.Add(fileName);
  args.Add("-e");
  args.Add("utf8");

  // The defines, then QEN_WIN32, each ended by a blank. Adjacent blanks would give an
  // empty word, which mcpp refuses as a whole run ("-D " is no definition): skipped.
  qenStr options;
  if (defines != nullptr) {
    options += defines;
    options += " ";
  }
  // The blank at the end matters, because the loop below adds a word only when it meets the blank
  // behind it. Defines of "FOO  BAR" give "-D FOO", "-D BAR" and "-D QEN_WIN32".
  options += "QEN_WIN32 ";
  const char* text = options.c_str();
  const char* wordStart = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ' ' && p == wordStart) {
      wordStart = p + 1;
    } else if (*p == ' ') {
      qenStr argument("-D ");
      argument.Concat(wordStart, static_cast<uint64_t>(p - wordStart));
      args.Add(argument.c_str());
      wordStart = p + 1;
    }
  }

  qenPreprocessor::result_t result;
  qenPreprocessor::Run(args.Count(), args.Data(), result);

  if (!result.errors.IsEmpty()) {
    qenPlatform::cApp->Error("%s", result.errors.c_str());
  }
  if (result.output.IsEmpty()) {
    return nullptr;
  }

  uint64_t length = result.output.Length();
  char* copy = static_cast<char*>(QEN_MALLOC(length + 1, qenMemory::StaticHeap()));
  memcpy(copy, result.output.c_str(), length);
  copy[length] = '\0';
  // PushLexer makes the same check, but its error would leave without freeing the copy, which no
  // lexer owns yet.
  if (m_numLexers >= MAX_LEXERS) {
    QEN_FREE(copy);
    Error("Reached max number of nested lexers (%i)", m_numLexers);
  }
  qenLexer* lexer = PushLexer(fileName, copy, length);
  PushSectionName(fileName);
  // From here on the lexer uses this parser's byte classes and reports its errors with the section
  // name.
  lexer->SetParser(this);
  return lexer;
}

void qenParser::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VError(format, args);
}

// Builds one message from the newest section name, the text and the current lexer's position. On
// the game thread it throws through the engine; on any other thread it ends the process.
void qenParser::VError(const char* format, va_list args) {
  char text[2 * qenException::kMaxMessage + 64];
  {
    // The inner block drops the lock before the report, so it is not held while the error handler
    // runs.
    qenScopedMutexLock lock(ParserMutex());
    char message[qenException::kMaxMessage + 1];
    vsnprintf(message, sizeof(message), format, args);
    const char* section = GetSectionName();
    int32_t line = m_pCurrentLexer != nullptr ? m_pCurrentLexer->GetLine() : 0;
    int32_t column = m_pCurrentLexer != nullptr ? m_pCurrentLexer->GetColumn() : 0;
    snprintf(text, sizeof(text), "%s : %s\n(line = %i, pos = %i)", section != nullptr ? section : "(null)", message,
             line, column);
  }
  gameThreadQueryFn_t query = s_gameThreadQuery.load();
  bool inGameThread = query != nullptr ? query() : qen::cEngine->InGameThread();
  if (inGameThread) {
    qen::cEngine->Error("%s", text);  // throws the engine's exception
  }
  qenPlatform::cApp->Error("%s", text);
  abort();  // Error ends the process; the compiler cannot see through the virtual call
}
