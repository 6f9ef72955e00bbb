/*
 * Checks how script text becomes tokens, from the preprocessor's memory streams up to the parser's
 * stack of lexers. Lexer tests push a text, read it with Find until that returns false, and pop
 * the lexer, which frees the text. ParserOpenTest goes through Open instead, with files served
 * from a map by the stream callbacks, and McppStreamTest works on the streams alone. Lexical
 * errors come back as message text through FatalOf, because the fixture installs its own app. That
 * app, the game thread query and the callbacks are global, so TearDown has to restore them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "engine/framework/base/Exception.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/Preprocessor.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

using qenTest::FatalOf;

struct token_t {
  int type;
  std::string text;
  int line;
  bool operator==(const token_t& other) const {
    return type == other.type && text == other.text && line == other.line;
  }
};

// Lets a failed comparison print readable tokens instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const token_t& token) {
  return out << "{" << token.type << ", \"" << token.text << "\", line " << token.line << "}";
}

// Text in a "static" block, as the lexer expects (it frees the block when popped).
char* StaticCopy(const std::string& text) {
  // The extra byte is for the terminator, which the lengths passed to the lexer leave out. Copying
  // by size keeps zero bytes inside the text, which the end-of-text test needs.
  char* block = static_cast<char*>(QEN_MALLOC(text.size() + 1, qenMemory::StaticHeap()));
  memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With this app a fatal error returns to the test, where FatalOf picks up its message, instead
    // of ending the process.
    qenPlatform::cApp = &m_app;
    m_pParser = qenParser::Acquire();
  }
  void TearDown() override {
    qenParser::Release(m_pParser);
    // One test installs a query that answers true, and left in place it would make later errors
    // throw qenException instead of being fatal.
    qenParser::SetGameThreadQuery(nullptr);
    qenPlatform::ResetApp();
  }

  qenLexer* Push(const std::string& text, uint32_t options = 0) {
    // The parser takes over the copied block and frees it when the lexer is popped, so a caller
    // must neither free it nor use the lexer after PopLexer.
    qenLexer* lexer = m_pParser->PushLexer("test", StaticCopy(text), text.size());
    lexer->SetParser(m_pParser);
    lexer->SetOptions(options);
    return lexer;
  }

  // Every token up to the end, and the type Find left when it returned false.
  std::vector<token_t> Tokens(const std::string& text, uint32_t options = 0, int* endType = nullptr) {
    qenLexer* lexer = Push(text, options);
    std::vector<token_t> tokens;
    while (lexer->Find()) {
      // The token text is copied into a string here, as the lexer moves on with the next Find and
      // is gone after the pop.
      tokens.push_back({lexer->GetTokenType(), lexer->GetToken(), lexer->GetLine()});
    }
    // The type has to be read before PopLexer, while the lexer still exists.
    if (endType != nullptr) {
      *endType = lexer->GetTokenType();
    }
    m_pParser->PopLexer();
    return tokens;
  }

  qenTest::ThrowingApp m_app;
  qenParser* m_pParser = nullptr;
};

TEST_F(LexerTest, CutsTextIntoTypedTokens) {
  struct row_t {
    std::string text;
    uint32_t options;
    std::vector<token_t> tokens;
  };
  // The longest match wins: ">=" is one token of type 20, not 19 followed by 10. A hexadecimal
  // number stops at the first character that isn't a digit of it, so "0xfFg" gives "0xfF" and "g".
  // Under LO_DOT_SPLITS a dot divides "a.b" but stays inside "v1.5". A token holds at most 511
  // characters, so 600 blanks come out as 511 and then 89.
  const row_t rows[] = {
      {"a=1;", 0, {{18, "a", 1}, {10, "=", 1}, {1, "1", 1}, {5, ";", 1}}},
      {"x >= 0x1F", 0, {{18, "x", 1}, {20, ">=", 1}, {1, "0x1F", 1}}},
      {"a > b<c <= d", 0, {{18, "a", 1}, {19, ">", 1}, {18, "b", 1}, {21, "<", 1}, {18, "c", 1}, {22, "<=", 1},
                           {18, "d", 1}}},
      {"#:;'$/={}()[],", 0, {{3, "#", 1}, {4, ":", 1}, {5, ";", 1}, {7, "'", 1}, {8, "$", 1}, {9, "/", 1},
                             {10, "=", 1}, {11, "{", 1}, {12, "}", 1}, {13, "(", 1}, {14, ")", 1}, {15, "[", 1},
                             {16, "]", 1}, {17, ",", 1}}},
      // Numbers and identifiers take '-' and '.'.
      {"-1.5 1-2 ... a-b.c", 0, {{1, "-1.5", 1}, {1, "1-2", 1}, {1, "...", 1}, {18, "a-b.c", 1}}},
      {"a.b", 0, {{18, "a.b", 1}}},
      {"a.b", qenLexer::LO_DOT_SPLITS, {{18, "a", 1}, {1, ".", 1}, {18, "b", 1}}},
      {"v1.5 x_..y", qenLexer::LO_DOT_SPLITS, {{18, "v1.5", 1}, {18, "x_", 1}, {1, "..", 1}, {18, "y", 1}}},
      {"\"a b\"", 0, {{2, "a b", 1}}},
      {"\"a b\"", qenLexer::LO_QUOTE_TOKENS, {{7, "\"", 1}, {18, "a", 1}, {18, "b", 1}, {7, "\"", 1}}},
      // Line feeds inside a string are taken as they are and not counted.
      {"\"a\nb\" c", 0, {{2, "a\nb", 1}, {18, "c", 1}}},
      {"// note\nb", qenLexer::LO_NEWLINES, {{18, "b", 2}}},
      {"a\nb", qenLexer::LO_NEWLINES, {{18, "a", 1}, {25, "\n", 2}, {18, "b", 2}}},
      {"/* one\n two */ b", 0, {{18, "b", 2}}},
      {"a / b", 0, {{18, "a", 1}, {9, "/", 1}, {18, "b", 1}}},
      {"a \t  b", qenLexer::LO_SKIP_BLANK_RUNS, {{18, "a", 1}, {18, "b", 1}}},
      // The blank tokens win over the skipping; a run longer than a token continues in the next.
      {"a \t  b", qenLexer::LO_BLANK_TOKENS | qenLexer::LO_SKIP_BLANK_RUNS, {{18, "a", 1}, {24, " \t  ", 1}, {18, "b", 1}}},
      {std::string(600, ' ') + "b", qenLexer::LO_BLANK_TOKENS, {{24, std::string(511, ' '), 1}, {24, std::string(89, ' '), 1}, {18, "b", 1}}},
      {"!", qenLexer::LO_ACCEPT_UNKNOWN, {{0, "!", 1}}},
      {"0xfFg", 0, {{1, "0xfF", 1}, {18, "g", 1}}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Tokens(row.text, row.options), row.tokens);
  }
}

TEST_F(LexerTest, TheEndOfTheTextIsTypeZeroByLengthAndTwentySixAtAZeroByteOrDel) {
  int endType = -1;
  EXPECT_EQ(Tokens("a", 0, &endType).size(), 1u);
  EXPECT_EQ(endType, qenLexer::TT_NONE);

  // The explicit length 3 keeps the zero byte and the "b" in the text; without it the string would
  // end after "a". The lexer stops at the zero byte although the length goes on.
  EXPECT_EQ(Tokens(std::string("a\0b", 3), 0, &endType).size(), 1u);
  EXPECT_EQ(endType, qenLexer::TT_END);

  // The blank after \x7f is needed, because a following "b" would be read as another digit of the
  // escape.
  EXPECT_EQ(Tokens("a\x7f b", 0, &endType).size(), 1u);
  EXPECT_EQ(endType, qenLexer::TT_END);

  // Text past the length is never read.
  qenLexer* lexer = m_pParser->PushLexer("cut", StaticCopy("ab cd"), 2);
  // Pushed without the Push helper, which would pass the full size of the text. The lexer is left
  // on the stack for TearDown to release.
  lexer->SetParser(m_pParser);
  ASSERT_TRUE(lexer->Find());
  EXPECT_STREQ(lexer->GetToken(), "ab");
  EXPECT_FALSE(lexer->Find());
}

TEST_F(LexerTest, CarriageReturnsChangeNeitherTokensNorLines) {
  const std::string unix = "a {\n  b \"c\"\n}\n// x\nd";
  std::string windows;
  for (char c : unix) {
    // The text has a name, a brace, a string and a comment ahead of line feeds, so a carriage
    // return is met after different kinds of token.
    if (c == '\n') windows += '\r';
    windows += c;
  }
  EXPECT_EQ(Tokens(windows), Tokens(unix));
  EXPECT_EQ(Tokens(windows).back(), (token_t{18, "d", 5}));
}

TEST_F(LexerTest, GetNumberReadsDecimalWithAtoiAndHexadecimalAfter0x) {
  struct row_t {
    const char* text;
    int32_t expected;
  };
  // Decimal text is read up to the first character that doesn't fit, so the single token "1-2"
  // gives 1 and "2.9" gives 2.
  const row_t rows[] = {{"31", 31}, {"0x1F", 31}, {"0X10", 16}, {"1-2", 1}, {"-7", -7}, {"2.9", 2}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    Push(row.text);
    // No Find comes first, because GetNumber reads the next token itself. In the last case below,
    // two Finds take "x" and ">=" and GetNumber then reads "0x1F".
    EXPECT_EQ(m_pParser->GetCurrentLexer()->GetNumber(), row.expected);
    m_pParser->PopLexer();
  }
  qenLexer* lexer = Push("x >= 0x1F");
  lexer->Find();
  lexer->Find();
  EXPECT_EQ(lexer->GetNumber(), 31);
}

TEST_F(LexerTest, GetStringReadsAStringEvenUnderQuoteTokensAndKeepsTheOptions) {
  qenLexer* lexer = Push("\"a b\" c", qenLexer::LO_QUOTE_TOKENS);
  EXPECT_STREQ(lexer->GetString(), "a b");
  // GetStringCopy returns the string just read without moving on, so the next GetString meets "c".
  EXPECT_STREQ(lexer->GetStringCopy(), "a b");
  EXPECT_EQ(lexer->GetOptions(), static_cast<uint32_t>(qenLexer::LO_QUOTE_TOKENS));
  // The numbers in brackets are the type found, 18, and the type expected, 2.
  EXPECT_EQ(FatalOf([&] { lexer->GetString(); }),
            "(null) : Expected a string, but found: c (18 : 2)\n(line = 1, pos = 8)");
}

// The section shows as (null) because these lexers were pushed and not opened from a file; the
// name "test" given to PushLexer doesn't appear. The position is one past the last character read:
// in "a\n  !" the mark is in column 3 and pos is 4.
TEST_F(LexerTest, ErrorsNameTheSectionLineAndColumn) {
  struct row_t {
    std::string text;
    std::string message;
  };
  const std::string longToken(512, 'a');
  // The limit is tested from both sides. A string of 511 characters fits and gives an empty
  // message. With 512, the opening quote and the characters make 513 read, hence pos 514. Names
  // and numbers have no quote, so their 512th character gives pos 513.
  const row_t rows[] = {
      {"a\n  !", "(null) : Unknown symbol: !\n(line = 2, pos = 4)"},
      {"abc", "(null) : abc is not a number\n(line = 1, pos = 4)"},
      {"\"" + std::string(511, 's') + "\"", ""},
      {"\"" + std::string(512, 's') + "\"", "(null) : string is too long\n(line = 1, pos = 514)"},
      // Over-long numbers and identifiers, and an unclosed string, stop without reading
      // or writing beyond their buffers.
      {longToken, "(null) : qenLexer::Find: token is longer than 511 bytes\n(line = 1, pos = 513)"},
      {std::string(600, '7'), "(null) : qenLexer::Find: token is longer than 511 bytes\n(line = 1, pos = 513)"},
      {"\"abc", "(null) : qenLexer::Find: string is not closed\n(line = 1, pos = 5)"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 20));
    qenLexer* lexer = Push(row.text);
    EXPECT_EQ(FatalOf([&] {
                // The row "abc" is a valid name, so only GetNumber can fail on it. The other rows
                // fail inside Find, or in the empty message's case read through to the end.
                if (row.text == "abc") {
                  lexer->GetNumber();
                } else {
                  while (lexer->Find()) {
                  }
                }
              }),
              row.message);
    // An error leaves the lexer on the stack, so it is popped before the next row.
    m_pParser->PopLexer();
  }
}

TEST_F(LexerTest, ErrorsThrowTheEngineExceptionOnTheGameThread) {
  // When the query answers true, an error is thrown as qenException with the same message text as
  // the fatal one.
  qenParser::SetGameThreadQuery([] { return true; });
  qenLexer* lexer = Push("!");
  try {
    lexer->Find();
    FAIL() << "no exception";
  } catch (const qenException& e) {
    EXPECT_STREQ(e.GetMessage(), "(null) : Unknown symbol: !\n(line = 1, pos = 2)");
  }
}

TEST_F(LexerTest, TheStackHolds128LexersAndPopsBackToTheOneBelow) {
  for (int i = 0; i < qenParser::MAX_LEXERS; ++i) {
    Push("x" + std::to_string(i));
  }
  EXPECT_EQ(m_pParser->GetLexerCount(), 128);
  // The block is made outside the lambda because a refused push doesn't take it over, and the test
  // has to free it itself.
  char* text = StaticCopy("y");
  EXPECT_EQ(FatalOf([&] { m_pParser->PushLexer("129", text, 1); }),
            "(null) : Reached max number of nested lexers (128)\n(line = 1, pos = 1)");
  QEN_FREE(text);

  // The lexers are x0 to x127, so after one pop x126 is on top, still unread.
  m_pParser->PopLexer();
  ASSERT_NE(m_pParser->GetCurrentLexer(), nullptr);
  ASSERT_TRUE(m_pParser->GetCurrentLexer()->Find());
  EXPECT_STREQ(m_pParser->GetCurrentLexer()->GetToken(), "x126");
  m_pParser->Close();
  EXPECT_EQ(m_pParser->GetLexerCount(), 0);
  EXPECT_EQ(m_pParser->GetCurrentLexer(), nullptr);
}

TEST_F(LexerTest, ReleasedParsersAreReusedFromThePoolAfresh) {
  Push("a");
  // Release sets the pointer passed to it to null, so the address is saved first to recognise the
  // same parser when the pool hands it out again.
  qenParser* first = m_pParser;
  qenParser::Release(m_pParser);
  EXPECT_EQ(m_pParser, nullptr);
  m_pParser = qenParser::Acquire();
  EXPECT_EQ(m_pParser, first);
  // The lexer pushed before the release must be gone, or a new user of the parser would find old
  // text on the stack.
  EXPECT_EQ(m_pParser->GetLexerCount(), 0);
  EXPECT_EQ(m_pParser->GetSectionName(), nullptr);
}

// Files served to the preprocessor from memory through the stream layer's callbacks.
std::map<std::string, std::string>& MemoryFiles() {
  static std::map<std::string, std::string> files;
  return files;
}

qenMcppStream_t* OpenMemoryFile(const char* name) {
  auto it = MemoryFiles().find(name);
  // A null stream tells the preprocessor that there is no such file. Found files are handed out as
  // a new copy for each opening, so closing one stream can't free text that another is reading.
  if (it == MemoryFiles().end()) {
    return nullptr;
  }
  return qenMcppStream::OpenMemory(StaticCopy(it->second), it->second.size());
}

// Releases the block that StaticCopy allocated, when the stream over it is closed.
void FreeMemoryFile(void* start) { QEN_FREE(start); }

class ParserOpenTest : public LexerTest {
 protected:
  void SetUp() override {
    // The base comes first here and last in TearDown, so the app and parser exist for as long as
    // the memory file callbacks are installed.
    LexerTest::SetUp();
    m_previousOpen = qenMcppStream::GetOpenCallback();
    m_previousClose = qenMcppStream::GetCloseCallback();
    qenMcppStream::SetOpenCallback(OpenMemoryFile);
    qenMcppStream::SetCloseCallback(FreeMemoryFile);
    // The map is a static and keeps its entries between tests, so leftovers could satisfy an
    // include that a test expects to fail.
    MemoryFiles().clear();
  }
  void TearDown() override {
    qenMcppStream::SetOpenCallback(m_previousOpen);
    qenMcppStream::SetCloseCallback(m_previousClose);
    LexerTest::TearDown();
  }

  std::vector<std::string> Words(qenLexer* lexer) {
    std::vector<std::string> words;
    // Reads on from the lexer's present position and keeps only the texts; a lexical error leaves
    // the loop as a fatal error.
    while (lexer->Find()) {
      words.push_back(lexer->GetToken());
    }
    return words;
  }

  qenMcppStream::openCallback_t m_previousOpen = nullptr;
  qenMcppStream::closeCallback_t m_previousClose = nullptr;
};

TEST_F(ParserOpenTest, PreprocessesIncludesAndDefinesIntoALexerNamedAfterTheFile) {
  MemoryFiles()["defs/a.txt"] =
      "#include \"inc.h\"\n#include \"sub/b.h\"\nvalue X FOO BAR\n#ifdef QEN_WIN32\nwin\n#endif\n";
  MemoryFiles()["defs/inc.h"] = "#define X 42\n";
  // The include "c.h" is looked up beside the file that names it, so it finds defs/sub/c.h and not
  // defs/c.h.
  MemoryFiles()["defs/sub/b.h"] = "#include \"c.h\"\nbee\n";
  MemoryFiles()["defs/sub/c.h"] = "cee\r\n";

  // Adjacent blanks in the defines are no extra (empty) definition.
  qenLexer* lexer = m_pParser->Open("defs/a.txt", " FOO=3  BAR ");
  ASSERT_NE(lexer, nullptr);
  EXPECT_EQ(lexer->GetParser(), m_pParser);
  EXPECT_STREQ(lexer->GetName().c_str(), "defs/a.txt");
  EXPECT_STREQ(m_pParser->GetSectionName(), "defs/a.txt");
  // The included text comes first, innermost before outer: "cee", then "bee". In the value line X
  // becomes 42 from inc.h, FOO becomes 3, and BAR, given without a value, becomes 1. The word
  // "win" shows that QEN_WIN32 is defined for the run.
  EXPECT_EQ(Words(lexer), (std::vector<std::string>{"cee", "bee", "value", "42", "3", "1", "win"}));

  m_pParser->PopLexer();
  EXPECT_EQ(m_pParser->GetSectionName(), nullptr);
}

TEST_F(ParserOpenTest, EachRunStartsFromAFreshPreprocessor) {
  MemoryFiles()["one.txt"] = "#define ONCE 1\nONCE\n";
  MemoryFiles()["two.txt"] = "ONCE FOO\n";
  ASSERT_NE(m_pParser->Open("one.txt", "FOO"), nullptr);
  EXPECT_EQ(Words(m_pParser->GetCurrentLexer()), (std::vector<std::string>{"1"}));
  ASSERT_NE(m_pParser->Open("two.txt", nullptr), nullptr);
  // Neither the #define in one.txt nor the FOO passed to the first run may reach the second, so
  // both words come through unchanged.
  EXPECT_EQ(Words(m_pParser->GetCurrentLexer()), (std::vector<std::string>{"ONCE", "FOO"}));
  // The first lexer was read to its end but not popped, so it still counts along with its section.
  EXPECT_EQ(m_pParser->GetLexerCount(), 2);
  EXPECT_EQ(m_pParser->GetSectionCount(), 2);
}

TEST_F(ParserOpenTest, AMissingFileGivesNoLexerAndNoError) {
  // A missing top file just gives null, unlike a missing include, which is fatal in a later test.
  EXPECT_EQ(m_pParser->Open("defs/none.txt", nullptr), nullptr);
  EXPECT_EQ(m_pParser->GetLexerCount(), 0);
  EXPECT_EQ(m_pParser->GetSectionCount(), 0);
}

TEST_F(ParserOpenTest, AnyPreprocessorWarningIsFatalToo) {
  // The text has no line feed at its end, which the preprocessor warns about. Files in the other
  // tests end with one for this reason.
  MemoryFiles()["defs/a.txt"] = "a { b c }";
  std::string message = FatalOf([&] { m_pParser->Open("defs/a.txt", nullptr); });
  EXPECT_NE(message.find("/defs/a.txt:1: warning: End of input with no newline"), std::string::npos) << message;
}

TEST_F(ParserOpenTest, APreprocessorDiagnosticIsFatalWithItsText) {
  MemoryFiles()["defs/a.txt"] = "a\n#include \"nope.h\"\n";
  std::string message = FatalOf([&] { m_pParser->Open("defs/a.txt", nullptr); });
  EXPECT_NE(message.find("/defs/a.txt:2: error: Can't open include file \"nope.h\""), std::string::npos) << message;
  // A failed Open must leave no lexer behind, as the same parser goes on to open the next file.
  EXPECT_EQ(m_pParser->GetLexerCount(), 0);

  MemoryFiles()["defs/b.txt"] = "#error stop here\n";
  message = FatalOf([&] { m_pParser->Open("defs/b.txt", nullptr); });
  EXPECT_NE(message.find("stop here"), std::string::npos) << message;

  // The preprocessor is usable again after an error.
  MemoryFiles()["defs/c.txt"] = "fine\n";
  ASSERT_NE(m_pParser->Open("defs/c.txt", nullptr), nullptr);
  EXPECT_EQ(Words(m_pParser->GetCurrentLexer()), (std::vector<std::string>{"fine"}));
}

TEST_F(ParserOpenTest, ErrorsInAnOpenedFileNameItsSection) {
  MemoryFiles()["defs/bad.txt"] = "a\nb !\n";
  qenLexer* lexer = m_pParser->Open("defs/bad.txt", nullptr);
  ASSERT_NE(lexer, nullptr);
  EXPECT_EQ(FatalOf([&] { Words(lexer); }), "defs/bad.txt : Unknown symbol: !\n(line = 2, pos = 4)");
}

// Answers without showing a box, so the child process below can't wait for somebody to close it.
int NoMessageBox(const qenMessageBoxData_t&, void*) { return -2; }

// Off the game thread a lexical error is fatal: the program's log ends with it, its last
// line ended, as the process goes.
TEST_F(ParserOpenTest, AFatalErrorEndsTheLastLineOfTheLog) {
  MemoryFiles()["defs/bad.txt"] = "a\nb !\n";
  qenLexer* lexer = m_pParser->Open("defs/bad.txt", nullptr);
  ASSERT_NE(lexer, nullptr);
  qenTest::TempDir dir;
  const std::string logPath = (dir.Path() / "log.txt").string();
  // Forked, so that the child sees this process's temporary folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The statement runs in a child process, so replacing the app there doesn't touch the parent's.
  // ResetApp removes the throwing app, which lets the error really end the child; the exit code
  // and the error output are then checked from the parent.
  EXPECT_EXIT(
      {
        qenPlatform::ResetApp();
        qenPlatform::SetMessageBoxHandler(NoMessageBox);
        qenPlatform::cApp->SetLogStream(std::fopen(logPath.c_str(), "w"));
        qenPlatform::cApp->Printf("reading defs/bad.txt\n");
        Words(lexer);
      },
      ::testing::ExitedWithCode(3), "Error - defs/bad.txt : Unknown symbol: !\n\\(line = 2, pos = 4\\)\n");
  EXPECT_EQ(qenTest::StripLogTimes(qenTest::ReadFileText(logPath)),
            "reading defs/bad.txt\ndefs/bad.txt : Unknown symbol: !\n!(line = 2, pos = 4)\n");
}

TEST_F(ParserOpenTest, RunsFromSeveralThreadsAreSerialised) {
  // Both files are stored before the threads start, since the map has no lock and the threads only
  // look names up in it.
  MemoryFiles()["defs/t.txt"] = "#include \"inc.h\"\nNAME VALUE\n";
  MemoryFiles()["defs/inc.h"] = "#define VALUE 7\n";
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    // The loop counter is captured by value because it changes while the threads run. The rest is
    // captured by reference and lives until the joins below.
    threads.emplace_back([&, t] {
      qenParser* parser = qenParser::Acquire();
      std::string define = "NAME=n" + std::to_string(t);
      for (int i = 0; i < 10; ++i) {
        qenLexer* lexer = parser->Open("defs/t.txt", define.c_str());
        // NAME differs for each thread, so a definition leaking from another run would give the
        // wrong word and miss the count. Four threads with 10 runs make 40.
        if (lexer != nullptr && lexer->Find() && lexer->GetToken() == "n" + std::to_string(t) &&
            lexer->GetNumber() == 7) {
          good++;
        }
        parser->PopLexer();
      }
      qenParser::Release(parser);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(good.load(), 40);
}

// ---------------------------------------------------------------------------------------

std::vector<void*> g_closed;

class McppStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousClose = qenMcppStream::GetCloseCallback();
    // Only records the pointer and frees nothing, because the blocks in these tests are local
    // arrays.
    qenMcppStream::SetCloseCallback([](void* start) { g_closed.push_back(start); });
    g_closed.clear();
  }
  void TearDown() override { qenMcppStream::SetCloseCallback(m_previousClose); }

  qenMcppStream::closeCallback_t m_previousClose = nullptr;
};

TEST_F(McppStreamTest, MemoryStreamsSeekReadAndWriteWithinTheirBlock) {
  char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  qenMcppStream_t* stream = qenMcppStream::OpenMemory(data, sizeof(data));
  struct row_t {
    int64_t offset;
    int origin;
    int64_t expected;
  };
  // Origins 0, 1 and 2 count from the start, the current position and the end, and each row begins
  // where the one before left off: -3 from the end gives 7, then 1 more gives 8. Results are held
  // between 0 and 10, even for the extreme offsets, and an unknown origin gives -1.
  const row_t seeks[] = {{-5, 0, 0}, {20, 0, 10}, {-3, 2, 7}, {1, 1, 8}, {INT64_MIN, 1, 0},
                         {INT64_MAX, 1, 10}, {4, 3, -1}};
  for (const row_t& row : seeks) {
    SCOPED_TRACE(std::to_string(row.offset) + " from " + std::to_string(row.origin));
    EXPECT_EQ(qenMcppStream::Seek(stream, row.offset, row.origin), row.expected);
  }

  char out[16] = {};
  qenMcppStream::Seek(stream, 0, 0);
  EXPECT_EQ(qenMcppStream::Read(stream, out, 4, 3), 2u);  // 10 bytes copied, 2 whole items
  EXPECT_EQ(std::string(out, 10), "0123456789");
  qenMcppStream::Seek(stream, 0, 0);
  EXPECT_EQ(qenMcppStream::Read(stream, out, 0, 3), 0u);
  // The size times 2 doesn't fit in 64 bits. Nothing may be read then, and the seek by 0 below
  // shows that the position hasn't moved.
  EXPECT_EQ(qenMcppStream::Read(stream, out, UINT64_MAX, 2), 0u);
  EXPECT_EQ(qenMcppStream::Seek(stream, 0, 1), 0);

  qenMcppStream::Seek(stream, 5, 0);
  EXPECT_EQ(qenMcppStream::Write(stream, "abcdefgh", 2, 4), 2u);  // 5 bytes left: 2 whole items
  // Unlike Read, which also copies the bytes of a partial item, Write stores whole items only. The
  // fifth byte left therefore keeps its '9'.
  EXPECT_EQ(std::string(data, 10), "01234abcd9");
  EXPECT_EQ(qenMcppStream::Error(stream), 0);

  EXPECT_EQ(qenMcppStream::Close(stream), 0);
  // Closing hands the start of the block to the callback once, whatever the position was.
  EXPECT_EQ(g_closed, (std::vector<void*>{data}));
}

TEST_F(McppStreamTest, GetsDropsCarriageReturnsAndStopsAfterALineFeed) {
  char text[] = "a\r\nbc\nd";
  qenMcppStream_t* stream = qenMcppStream::OpenMemory(text, strlen(text));
  char buffer[8];
  std::vector<std::string> lines;
  // The size 3 includes the terminator, so a call returns at most 2 characters. "bc" fills the
  // buffer and its line feed comes alone in the next call, while the dropped carriage return takes
  // up no room.
  while (qenMcppStream::Gets(stream, buffer, 3) != nullptr) {
    lines.push_back(buffer);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "bc", "\n", "d"}));
  qenMcppStream::Close(stream);

  // Through a standard FILE the preprocessor sees the same text without carriage returns.
  char copy[] = "x\r\ny\r\n";
  FILE* file = qenMcppStream::AsFile(qenMcppStream::OpenMemory(copy, strlen(copy)));
  ASSERT_NE(file, nullptr);
  lines.clear();
  while (fgets(buffer, sizeof(buffer), file) != nullptr) {
    lines.push_back(buffer);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"x\n", "y\n"}));
  fclose(file);
  // The first stream was closed directly and the second through fclose, so closing the FILE has to
  // close the stream beneath it.
  EXPECT_EQ(g_closed.size(), 2u);
}

}  // namespace
