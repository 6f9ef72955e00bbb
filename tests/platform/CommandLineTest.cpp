#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/windows/CommandLine.h"

namespace {

struct splitCase_t {
  const char* line;
  std::vector<std::string> expected;
};

const splitCase_t kSplitCases[] = {
    {"prog a \"b c\" d", {"prog", "a", "b c", "d"}},
    {"\"C:\\Program Files\\skarn.exe\" -window", {"C:\\Program Files\\skarn.exe", "-window"}},
    {"  \t prog \t\t a   b \t ", {"prog", "a", "b"}},
    {"", {}},
    {" \t  ", {}},
    // Escaped quotes, inside and outside quotes; other backslashes stay.
    {"a\\\"b", {"a\"b"}},
    {"\"x \\\" y\" z", {"x \" y", "z"}},
    {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
    // An escaped quote never closes: the argument runs to the end.
    {"\"abc\\\" def", {"abc\" def"}},
    // Empty quotes give an empty argument; a lone quote at the end gives none.
    {"prog \"\" x", {"prog", "", "x"}},
    {"prog \"", {"prog"}},
    // Text behind a closing quote starts the next argument.
    {"\"a\"b", {"a", "b"}},
    {"prog \"a\"\"b\"", {"prog", "a", "b"}},
    {"\"\"\"\"\"\"", {"", "", ""}},
    // Quotes inside an unquoted argument are ordinary characters.
    {"a\"b c\"", {"a\"b", "c\""}},
};

TEST(CommandLineTest, SplitsAsTheRulesSay) {
  for (const splitCase_t& c : kSplitCases) {
    SCOPED_TRACE(c.line);
    std::string original = c.line;
    std::vector<char> text(original.begin(), original.end());
    text.push_back('\0');

    // Counting alone leaves the text untouched.
    EXPECT_EQ(SplitCommandLine(text.data(), nullptr), static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(text.data()), original);

    // Exactly the advertised number of slots: any overrun shows up as a heap overflow.
    std::vector<char*> vector(SplitCommandLineSlots(c.line));
    int count = SplitCommandLine(text.data(), vector.data());
    ASSERT_EQ(count, static_cast<int>(c.expected.size()));
    for (int i = 0; i < count; i++) {
      EXPECT_EQ(std::string(vector[i]), c.expected[i]) << "argument " << i;
      EXPECT_GE(vector[i], text.data());
      EXPECT_LT(vector[i], text.data() + text.size());
    }
    EXPECT_EQ(vector[count], nullptr);
  }
}

TEST(CommandLineTest, ArgumentBlockHoldsEveryArgumentOfAdjacentQuotes) {
  // Three arguments but only one blank: a vector sized by blanks and tabs would run into
  // the text behind it.
  qenArgumentBlock block("prog \"a\"\"b\"\"c\"\"d\"");
  ASSERT_TRUE(block.IsValid());
  ASSERT_EQ(block.Argc(), 5);
  const char* expected[] = {"prog", "a", "b", "c", "d"};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(block.Argv()[i], expected[i]);
  }
  EXPECT_EQ(block.Argv()[5], nullptr);
}

TEST(CommandLineTest, SlotsCoverTheDensestLines) {
  for (int length = 0; length < 64; length++) {
    SCOPED_TRACE(length);
    // Pairs of quotes (an empty argument per two characters) and one-letter words.
    std::string quotes(length, '"');
    std::string words;
    for (int i = 0; i < length; i++) {
      words += (i % 2) ? ' ' : 'a';
    }
    for (const std::string& line : {quotes, words}) {
      std::vector<char> text(line.begin(), line.end());
      text.push_back('\0');
      EXPECT_LE(static_cast<uint64_t>(SplitCommandLine(text.data(), nullptr)) + 1, SplitCommandLineSlots(line.c_str()));
    }
  }
}

}  // namespace
