/*
 * These tests fix the behaviour of the string class and the path functions beside it, mostly
 * through tables of inputs and expected results. Beyond the text itself they check the buffer:
 * capacity in steps of 32 bytes, the terminator, zeroed free bytes and the state left by a move.
 * Much of the table data covers edges such as empty, null, out-of-range and self-referencing
 * input. Results are turned into standard strings before comparison. The path test also depends on
 * a global base folder that it sets and clears for each row, and the formatting test on the order
 * of its calls.
 */
#include "engine/common/Str.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/QenTest.h"

namespace {

// The copy goes by Length and not by the terminator, so a wrong length or an embedded zero shows
// up in the comparison.
std::string S(const qenStr& s) { return std::string(s.c_str(), s.Length()); }

std::vector<std::string> Pieces(const qenArray<qenStr>& array) {
  std::vector<std::string> out;
  for (const qenStr& s : array) {
    out.push_back(S(s));
  }
  return out;
}

// UTF-8 bytes of one code point (up to four bytes).
std::string Utf8(uint32_t cp) {
  // The range of the code point picks the lead byte, then each further byte carries six bits. For
  // 0x20AC the third branch gives 0xE0 | 2 = 0xE2, 0x80 | 2 = 0x82 and 0x80 | 0x2C = 0xAC.
  // Surrogates and values above 0x10FFFF are not rejected.
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

TEST(qenStr, FreshStringOwnsThirtyTwoZeroBytes) {
  for (const qenStr& s : {qenStr(), qenStr(nullptr), qenStr("")}) {
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 32u);
    EXPECT_TRUE(s.IsEmpty());
    for (int i = 0; i < 32; i++) {
      EXPECT_EQ(s.c_str()[i], 0) << i;
    }
  }
}

TEST(qenStr, AssignRoundsCapacityToThirtyTwo) {
  // Capacity is the length plus one for the terminator, rounded up to a multiple of 32. So 31
  // characters need 32 bytes and fit one step, 32 need 33 and take 64, and 1000 need 1001 and take
  // 1024.
  const struct {
    size_t length;
    uint64_t capacity;
  } rows[] = {{0, 32}, {1, 32}, {31, 32}, {32, 64}, {33, 64}, {63, 64}, {64, 96}, {1000, 1024}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string text(row.length, 'x');
    qenStr s;
    s = text.c_str();
    EXPECT_EQ(s.Capacity(), row.capacity);
    EXPECT_EQ(S(s), text);
    EXPECT_EQ(qenStr(text.c_str()).Capacity(), row.capacity);
  }

  // A shorter text never shrinks the buffer.
  qenStr s(std::string(40, 'y').c_str());
  s = "ab";
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_EQ(S(s), "ab");
}

TEST(qenStr, AssignStopsAtZeroAndFillsTheCount) {
  qenStr s;
  // The given count becomes the length although copying ends at the zero: "cd" never arrives and
  // bytes 2 to 4 are zero. Comparing six bytes takes in the terminator.
  s.Assign("ab\0cd", 5);
  EXPECT_EQ(s.Length(), 5u);
  EXPECT_EQ(std::memcmp(s.c_str(), "ab\0\0\0", 6), 0);
}

TEST(qenStr, ResizeRoundsAndKeeps) {
  qenStr s("abc");
  // The size is in bytes of buffer, terminator included, and is rounded like any other: 33 gives
  // 64. The flag says whether the text is kept.
  s.Resize(33, true);
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_EQ(S(s), "abc");

  // A size of zero is a request for nothing: the text survives even though the flag says not to
  // keep it.
  s.Resize(0, false);
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_EQ(S(s), "abc");

  // The capacity already matches, yet without the keep flag the text is still dropped.
  s.Resize(64, false);
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_EQ(s.Length(), 0u);

  // Keeping text longer than the new buffer cuts it to fit instead of writing past it.
  qenStr longText(std::string(100, 'z').c_str());
  longText.Resize(32, true);
  EXPECT_EQ(longText.Capacity(), 32u);
  EXPECT_EQ(S(longText), std::string(31, 'z'));
}

TEST(qenStr, ConcatGrowsOneStepAtATime) {
  qenStr s;
  // 31 characters and the terminator fill the 32 bytes exactly, so the next character is the first
  // to need another step.
  for (int i = 0; i < 31; i++) {
    s += "x";
  }
  EXPECT_EQ(s.Capacity(), 32u);
  s += "x";
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_EQ(s.Length(), 32u);

  qenStr bytes;
  // With an explicit count the zero is copied like any other byte and "b" follows it, unlike
  // Assign, which stops there.
  bytes.Concat("a\0b", 3);
  EXPECT_EQ(bytes.Length(), 3u);
  EXPECT_EQ(std::memcmp(bytes.c_str(), "a\0b", 4), 0);

  qenStr t("ab");
  t += static_cast<const char*>(nullptr);
  EXPECT_EQ(S(t), "ab");
}

TEST(qenStr, PiecesOfItselfSurviveReallocation) {
  qenStr s(std::string(20, 'a').c_str());
  s += s;  // the copy source is the buffer being replaced
  EXPECT_EQ(S(s), std::string(40, 'a'));

  qenStr t(std::string(30, 'b').c_str());
  // 30 + 10 characters and the terminator need 41 bytes, so the 32-byte buffer is replaced while
  // the source still points into it. The old buffer must live until the piece has been copied.
  t.Concat(t.c_str() + 1, 10);
  EXPECT_EQ(S(t), std::string(40, 'b'));

  qenStr u("0123456789");
  // Nothing has to grow here, but source and target overlap in one buffer. Clearing the target
  // first would wipe the piece before it is read.
  u.Assign(u.c_str() + 2, 4);
  EXPECT_EQ(S(u), "2345");

  qenStr v(std::string(30, 'c').c_str());
  // The whole text is inserted into itself at position 3. The source spans the gap being opened,
  // and the 61 bytes needed also force a new buffer.
  v.Insert(v.c_str(), 3);
  EXPECT_EQ(S(v), std::string(60, 'c'));
}

TEST(qenStr, OperatorsBuildNewStrings) {
  const qenStr abc("abc");
  EXPECT_EQ(S(abc + 5), "abc5");
  EXPECT_EQ(S(abc + -12), "abc-12");
  // Floating-point values are written with six decimals, for float and double alike.
  EXPECT_EQ(S(qenStr("x") + 1.5f), "x1.500000");
  EXPECT_EQ(S(qenStr("x") + 1.5), "x1.500000");
  // A bool needs handling of its own, since as an integer it would come out as 1 or 0.
  EXPECT_EQ(S(qenStr() + true), "true");
  EXPECT_EQ(S(qenStr() + false), "false");
  EXPECT_EQ(S(abc + qenStr("def")), "abcdef");
  EXPECT_EQ(S(abc + "de"), "abcde");
  EXPECT_EQ(S("pre" + abc), "preabc");
  EXPECT_EQ(S(static_cast<const char*>(nullptr) + abc), "abc");
  EXPECT_EQ(S(abc), "abc");
}

TEST(qenStr, IntegerConstructor) {
  // INT_MIN is the edge row: its magnitude does not fit an int, so negating the value as an int to
  // print the digits would overflow.
  const struct {
    int value;
    const char* text;
  } rows[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"},
              {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(S(qenStr(row.value)), row.text);
  }
}

TEST(qenStr, CopyMoveAndMovedFrom) {
  qenStr a("hello");
  qenStr b(a);
  EXPECT_EQ(S(b), "hello");
  EXPECT_NE(a.c_str(), b.c_str());

  // Moving takes the buffer away and leaves the source with capacity 0. Its c_str must still
  // return a readable empty text, not null.
  qenStr c(std::move(a));
  EXPECT_EQ(S(c), "hello");
  EXPECT_EQ(a.Capacity(), 0u);
  EXPECT_EQ(a.Length(), 0u);
  EXPECT_STREQ(a.c_str(), "");

  qenStr d;
  d = std::move(c);
  EXPECT_EQ(S(d), "hello");
  EXPECT_EQ(c.Capacity(), 0u);

  // A moved-from string takes assignment and appending.
  c = "again";
  EXPECT_EQ(S(c), "again");
  a += "tail";
  EXPECT_EQ(S(a), "tail");
  EXPECT_EQ(a.Capacity(), 32u);

  // Assigning a string to itself must not clear or free the buffer before reading from it.
  const qenStr& self = d;
  d = self;
  EXPECT_EQ(S(d), "hello");

  // Null keeps the buffer and clears all of it.
  qenStr e(std::string(40, 'e').c_str());
  e = static_cast<const char*>(nullptr);
  EXPECT_EQ(e.Length(), 0u);
  EXPECT_EQ(e.Capacity(), 64u);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(e.c_str()[i], 0) << i;
  }
}

TEST(qenStr, IndexingChecksTheLength) {
  qenStr s("abc");
  EXPECT_EQ(s[1], 'b');
  s[1] = 'X';
  EXPECT_EQ(S(s), "aXc");

  qenTest::AssertionCapture capture;
  const qenStr& cs = s;
  // Index 3 equals the length, so the check reports it although the terminator is stored there.
  // Together with the write and the read at 1000 that makes the three captured conditions.
  EXPECT_EQ(cs[3], 0);  // inside the buffer: goes ahead after the check
  s[1000] = 'Z';        // past the buffer: lands nowhere
  EXPECT_EQ(cs[1000], 0);
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"index < length", "index < length", "index < length"}));
  EXPECT_EQ(S(s), "aXc");
}

TEST(qenStr, ComparisonAndHash) {
  EXPECT_TRUE(qenStr("abc") == qenStr("abc"));
  EXPECT_FALSE(qenStr("abc") == qenStr("ABC"));
  EXPECT_TRUE(qenStr("abc") == "abc");
  EXPECT_TRUE(qenStr("abc") != "abd");

  // The result says only equal (0) or different (1). Both orders of "ab" and "abc" give 1, so it
  // cannot be used for sorting.
  EXPECT_EQ(qenStr::CompareNoCase("ABC", "abc"), 0);
  EXPECT_EQ(qenStr::CompareNoCase("ab", "abc"), 1);
  EXPECT_EQ(qenStr::CompareNoCase("abc", "ab"), 1);
  EXPECT_EQ(qenStr::CompareNoCase("", ""), 0);

  // The hash starts at 0 and for each byte becomes hash * 65599 + byte, modulo 2^32. For "ab" that
  // is 97 * 65599 + 98 = 6363201. Bytes count as signed, so 0xE9 adds -23 rather than 233; an
  // unsigned reading would change the hash of each text with such bytes.
  EXPECT_EQ(qenStr().Hash(), 0u);
  EXPECT_EQ(qenStr("a").Hash(), 97u);
  EXPECT_EQ(qenStr("ab").Hash(), 97u * 65599u + 98u);
  EXPECT_EQ(qenStr("\xE9").Hash(), static_cast<uint32_t>(-23));
  EXPECT_EQ(qenStr("a\xE9").Hash(), 97u * 65599u - 23u);
  EXPECT_EQ(qenStr("opengl").Hash(), 3865696591u);
  EXPECT_EQ(qenStr::Hash("opengl"), 3865696591u);
}

TEST(qenStr, CaseAndNumbers) {
  // Only the ASCII letters change case. Bytes from 0x80 up stay as they are in both directions.
  qenStr s("aZ09_\xE9\xC9!");
  s.ToUpper();
  EXPECT_EQ(S(s), "AZ09_\xE9\xC9!");
  s.ToLower();
  EXPECT_EQ(S(s), "az09_\xE9\xC9!");

  EXPECT_EQ(qenStr("42").Atoi(), 42);
  // Parsing stops at the first character that is not part of the number. Text without a number
  // gives 0, which a caller cannot tell from a real "0".
  EXPECT_EQ(qenStr("-17xyz").Atoi(), -17);
  EXPECT_EQ(qenStr("abc").Atoi(), 0);
  EXPECT_FLOAT_EQ(qenStr("2.5").Atof(), 2.5f);
  EXPECT_FLOAT_EQ(qenStr("nope").Atof(), 0.0f);
}

TEST(qenStr, Searching) {
  // In "aaab" the search for "aab" matches two characters at index 0 and then fails, so it must go
  // back and try index 1 instead of going on from the mismatch. An empty pattern is reported as
  // not found.
  const struct {
    const char* text;
    const char* pattern;
    int64_t index;
  } rows[] = {{"abc", "", -1}, {"", "a", -1}, {"abc", "bc", 1}, {"aaab", "aab", 1},
              {"abc", "abcd", -1}, {"abcabc", "ca", 2}, {"abc", "x", -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
    EXPECT_EQ(qenStr(row.text).IndexOf(row.pattern), row.index);
    EXPECT_EQ(qenStr::IndexOf(row.text, row.pattern), row.index);
  }

  const qenStr abc("abc");
  // Contains answers true for an empty pattern where IndexOf gives -1, so neither can be replaced
  // by a plain test of the other.
  EXPECT_TRUE(abc.Contains(""));
  EXPECT_TRUE(abc.Contains(qenStr("bc")));
  EXPECT_FALSE(abc.Contains("BC"));
  EXPECT_TRUE(abc.ContainsNoCase(""));
  EXPECT_TRUE(abc.ContainsNoCase("BC"));
  EXPECT_TRUE(abc.ContainsNoCase(qenStr("ABC")));
  EXPECT_FALSE(abc.ContainsNoCase("abcd"));
  EXPECT_FALSE(abc.ContainsNoCase("bd"));
}

TEST(qenStr, Substrings) {
  const qenStr s("abcdef");
  // Counts that run past the end are clipped: from 4 only "ef" is left of the ten characters asked
  // for. A start at the length gives an empty string.
  EXPECT_EQ(S(s.Mid(1, 3)), "bcd");
  EXPECT_EQ(S(s.Mid(4, 10)), "ef");
  EXPECT_EQ(S(s.Mid(6, 1)), "");
  EXPECT_EQ(S(qenStr().Mid(0, 1)), "");

  EXPECT_EQ(S(s.Substr(2)), "cdef");
  EXPECT_EQ(S(s.Substr(2, 2)), "cd");
  EXPECT_EQ(S(s.Substr(6)), "");
  EXPECT_EQ(S(s.Substr(7, 1)), "");
  // In this constructor a count of -1 means up to the end. A start beyond the text or below zero
  // gives an empty string.
  EXPECT_EQ(S(qenStr(s, 1, -1)), "bcdef");
  EXPECT_EQ(S(qenStr(s, 3, 2)), "de");
  EXPECT_EQ(S(qenStr(s, 9, 2)), "");
  EXPECT_EQ(S(qenStr(s, -1, 2)), "");

  // Left's buffer holds exactly count + 1 bytes, whatever the length.
  const qenStr left = s.Left(3);
  EXPECT_EQ(S(left), "abc");
  EXPECT_EQ(left.Capacity(), 4u);
  const qenStr wide = s.Left(10);
  EXPECT_EQ(S(wide), "abcdef");
  EXPECT_EQ(wide.Capacity(), 11u);
  // The exact size holds only until the string grows: 2 + 3 characters and the terminator need 6
  // bytes, and the usual rounding makes that 32.
  qenStr grown = s.Left(2);
  grown += "xyz";
  EXPECT_EQ(S(grown), "abxyz");
  EXPECT_EQ(grown.Capacity(), 32u);
}

TEST(qenStr, EraseAndInsert) {
  // A count of -1 erases to the end and one that is too large is clipped. A start at the length or
  // a count of 0 changes nothing. The loop below reads up to index 6, the place of the original
  // terminator.
  const struct {
    int64_t start;
    int64_t count;
    const char* result;
  } erases[] = {{1, 2, "adef"}, {2, -1, "ab"}, {4, 10, "abcd"}, {6, 1, "abcdef"}, {0, 0, "abcdef"}};
  for (const auto& row : erases) {
    SCOPED_TRACE(row.start);
    qenStr s("abcdef");
    s.Erase(row.start, row.count);
    EXPECT_EQ(S(s), row.result);
    // The freed bytes read as zero.
    for (uint64_t i = s.Length(); i < 7; i++) {
      EXPECT_EQ(s.c_str()[i], 0);
    }
  }

  // The length itself is a valid position and appends; one further leaves the text as it was, and
  // so does a null text.
  const struct {
    const char* text;
    int64_t position;
    const char* result;
  } inserts[] = {{"XY", 1, "aXYbc"}, {"XY", 0, "XYabc"}, {"XY", 3, "abcXY"}, {"XY", 4, "abc"}, {nullptr, 1, "abc"}};
  for (const auto& row : inserts) {
    SCOPED_TRACE(row.position);
    qenStr s("abc");
    s.Insert(row.text, row.position);
    EXPECT_EQ(S(s), row.result);
  }

  qenStr big(std::string(30, 'a').c_str());
  big.Insert("0123", 30);
  EXPECT_EQ(S(big), std::string(30, 'a') + "0123");
  EXPECT_EQ(big.Capacity(), 64u);
}

TEST(qenStr, Replace) {
  // The scan runs from the left and goes on behind each match: in "aaa" the pair at 0 becomes "b",
  // and the single "a" left is too short to match, giving "ba". An empty pattern matches nothing,
  // and the source string is never changed.
  const struct {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* result;
  } rows[] = {{"aaa", "aa", "b", "ba"},         {"abcabc", "bc", "X", "aXaX"}, {"abc", "", "X", "abc"},
              {"abc", "b", "b", "abc"},         {"abc", "x", "y", "abc"},      {"abab", "ab", "", ""},
              {"a.b.c", ".", "::", "a::b::c"}, {"", "a", "b", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
    const qenStr s(row.text);
    EXPECT_EQ(S(s.Replace(row.pattern, row.replacement)), row.result);
    EXPECT_EQ(S(s), row.text);
  }
  const qenStr grown = qenStr(std::string(20, 'a').c_str()).Replace("a", "bb");
  EXPECT_EQ(S(grown), std::string(40, 'b'));
  EXPECT_EQ(grown.Capacity(), 64u);
}

TEST(qenStr, SplitAtOneDelimiter) {
  // A delimiter closes the piece before it, even an empty one, but nothing is added for an empty
  // rest after the last delimiter. Text without a delimiter yields no pieces at all, not the whole
  // text, so a caller who wants it must handle that case.
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } rows[] = {{"a,,b,", {"a", "", "b"}}, {",a", {"", "a"}}, {"abc", {}}, {"a,b", {"a", "b"}},
              {"", {}},                  {",", {""}},       {",,", {"", ""}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    qenArray<qenStr> fromMember;
    qenStr(row.text).Split(fromMember, ',');
    EXPECT_EQ(Pieces(fromMember), row.pieces);
    qenArray<qenStr> fromText;
    qenStr::Split(row.text, fromText, ',');
    EXPECT_EQ(Pieces(fromText), row.pieces);
  }

  // Pieces are appended after what the array holds.
  qenArray<qenStr> array;
  array.Append(qenStr("keep"));
  qenStr("x;y").Split(array, ';');
  EXPECT_EQ(Pieces(array), (std::vector<std::string>{"keep", "x", "y"}));
}

TEST(qenStr, SplitAtDelimiterSet) {
  // Any character of the set separates, and empty pieces are dropped, unlike with the single
  // delimiter. Text without a separator again yields nothing.
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } rows[] = {{"/a//b/", {"a", "b"}}, {"a\\b/c", {"a", "b", "c"}}, {"abc", {}}, {"//", {}}, {"ab/", {"ab"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    qenArray<qenStr> array;
    qenStr(row.text).Split(array, "\\/");
    EXPECT_EQ(Pieces(array), row.pieces);
  }
}

TEST(qenStr, PathHelpers) {
  // StripExtension cuts at the last dot wherever it stands, so "dir.old/file" becomes "dir".
  // StripFile leaves a text without any dot alone: "dir/file" stays whole, while the dot in
  // "dir.old/file" is enough for its file name to be removed. NormalizeSlashes also drops a
  // trailing separator.
  const struct {
    const char* text;
    const char* normalized;
    const char* path;
    const char* extension;
    const char* file;
  } rows[] = {
      // text, NormalizeSlashes, StripPath, StripExtension, StripFile
      {"a//b/", "a\\b", "", "a//b/", "a//b/"},
      {"\\\\", "", "", "\\\\", "\\\\"},
      {"dir/file.txt", "dir\\file.txt", "file.txt", "dir/file", "dir/"},
      {"dir.old/file", "dir.old\\file", "file", "dir", "dir.old/"},
      {"dir/file", "dir\\file", "file", "dir/file", "dir/file"},
      {"file", "file", "file", "file", "file"},
      {"dir/", "dir", "", "dir/", "dir/"},
      {"a\\b.c\\d.e", "a\\b.c\\d.e", "d.e", "a\\b.c\\d", "a\\b.c\\"},
      {"name.txt", "name.txt", "name.txt", "name", "name.txt"},
      // A share's leading pair stays a pair; three or more are one.
      {"//server/share//skarn/shot.png", "\\\\server\\share\\skarn\\shot.png", "shot.png",
       "//server/share//skarn/shot", "//server/share//skarn/"},
      {"\\\\server\\", "\\\\server", "", "\\\\server\\", "\\\\server\\"},
      {"///x", "\\x", "x", "///x", "///x"},
  };
  // The helpers edit the string in place, so each one starts from a fresh copy of the row's text.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    qenStr n(row.text);
    n.NormalizeSlashes();
    EXPECT_EQ(S(n), row.normalized);
    qenStr p(row.text);
    p.StripPath();
    EXPECT_EQ(S(p), row.path);
    qenStr e(row.text);
    e.StripExtension();
    EXPECT_EQ(S(e), row.extension);
    qenStr f(row.text);
    f.StripFile();
    EXPECT_EQ(S(f), row.file);
  }

  // A component is one name: not empty, and free of both slashes and of a drive colon.
  EXPECT_TRUE(qenStr("file.txt").IsPathComponent());
  EXPECT_FALSE(qenStr("").IsPathComponent());
  EXPECT_FALSE(qenStr("a/b").IsPathComponent());
  EXPECT_FALSE(qenStr("a\\b").IsPathComponent());
  EXPECT_FALSE(qenStr("c:").IsPathComponent());
}

// BuildBasePath obtains its folder by calling the installed function, which takes no arguments.
// The row's folder therefore travels through this global.
qenStr g_testBasePath;
qenStr TestBasePath() { return g_testBasePath; }

// One separator of the platform between folders, however the folder ends and whatever the
// name (from classic data, with backslashes) holds. A base folder on a network share keeps
// its leading pair (folded into one it would name a folder of the current drive); only the
// folder's own pair counts, separators at a name's start never make one.
TEST(qenStr, PathsJoinWithOneSeparatorOfThePlatformBetweenFoldersAndAShareKeepsItsPair) {
  static_assert(QEN_PATH_SEPARATOR == '/', "the system runs on Linux");
  struct row_t {
    const char* folder;
    const char* name;
    const char* joined;  // JoinPath
    const char* below;   // BuildBasePath with the folder as the base folder
  };
  // In "/\server//share" the two leading separators differ in kind but still count as a share's
  // pair, while the double one further on folds into one. A separator ending the name is kept, so
  // the joined result is "//server/share/addons/ep/".
  const row_t rows[] = {
      {"/base/dir", "shot.png", "/base/dir/shot.png", "/base/dir/shot.png"},
      {"/base/dir/", "shot.png", "/base/dir/shot.png", "/base/dir/shot.png"},
      {"/base/dir//", "/shot.png", "/base/dir/shot.png", "/base/dir/shot.png"},
      {"\\base\\dir\\", "shot.png", "/base/dir/shot.png", "/base/dir/shot.png"},
      {"/base/dir/", "SOUNDS\\DOOR.RAW", "/base/dir/SOUNDS/DOOR.RAW", "/base/dir/SOUNDS/DOOR.RAW"},
      {"/base/dir", "MOVIES\\\\INTRO.SMK", "/base/dir/MOVIES/INTRO.SMK", "/base/dir/MOVIES/INTRO.SMK"},
      {"/base/dir/", "/", "/base/dir/", "/base/dir/"},
      {"/base/dir", "", "/base/dir/", "/base/dir/"},
      {"/base/dir/", "addons\\ep\\", "/base/dir/addons/ep/", "/base/dir/addons/ep/"},
      {"relative", "a/b.txt", "relative/a/b.txt", "relative/a/b.txt"},
      // No folder: the name alone; below an empty base folder, below the root.
      {"", "x", "x", "/x"},
      {"", "sub\\x", "sub/x", "/sub/x"},
      // A share's base folder and a loose file under it.
      {"\\\\server\\share\\skarn", "shot0001.png", "//server/share/skarn/shot0001.png",
       "//server/share/skarn/shot0001.png"},
      {"//server/share/skarn/", "\\SAVES\\\\game1.sav", "//server/share/skarn/SAVES/game1.sav",
       "//server/share/skarn/SAVES/game1.sav"},
      {"/\\server//share", "addons\\ep\\", "//server/share/addons/ep/", "//server/share/addons/ep/"},
      {"\\\\server", "x.ini", "//server/x.ini", "//server/x.ini"},
      // No share: a name's pair below the root, three or more, a pair with no name after it.
      {"/", "\\\\server\\x", "/server/x", "/server/x"},
      {"///base", "x", "/base/x", "/base/x"},
      {"//", "x", "/x", "/x"},
      // Without a folder the name is the whole path, its share kept; below an empty base
      // folder it lies under the root.
      {"", "\\\\server\\share\\x", "//server/share/x", "/server/share/x"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.folder << " + " << row.name);
    EXPECT_EQ(S(JoinPath(row.folder, row.name)), row.joined);
    g_testBasePath = row.folder;
    SetBasePathSource(&TestBasePath);
    EXPECT_EQ(S(BuildBasePath(row.name)), row.below);
    // The source is removed again after each row, so the check without a base folder below and
    // later tests do not see this one.
    SetBasePathSource(nullptr);
  }
  EXPECT_EQ(S(JoinPath(nullptr, "x")), "x");
  EXPECT_EQ(S(JoinPath("/a", nullptr)), "/a/");
  // No base folder set: the name below the root, as "%s/%s" of "" gives it.
  EXPECT_EQ(S(BuildBasePath("shot.png")), "/shot.png");
  qenStr path("\\a//b\\\\c/");
  // Unlike NormalizeSlashes, this keeps the separator at the end.
  EXPECT_EQ(S(path.ToPlatformPath()), "/a/b/c/");
  qenStr share("\\\\server//share\\skarn\\\\shot.png");
  EXPECT_EQ(S(share.ToPlatformPath()), "//server/share/skarn/shot.png");
}

TEST(qenStr, FormatRotatesFourBuffersPerThread) {
  const char* first = qenStr::Format("%d", 1);
  const char* second = qenStr::Format("%s", "two");
  // The results of these two calls are not needed. They use up the third and fourth buffers, so
  // the next call comes round to the first.
  qenStr::Format("3");
  qenStr::Format("4");
  EXPECT_STREQ(first, "1");
  EXPECT_STREQ(second, "two");
  const char* fifth = qenStr::Format("%d-%s", 5, "five");
  EXPECT_EQ(fifth, first);
  EXPECT_STREQ(first, "5-five");
  EXPECT_EQ(qenStr::Format("x"), second);  // the sixth is the second's buffer
  EXPECT_STREQ(second, "x");

  // Threads formatting at the same time never see each other's text: each result
  // holds until the same thread's fourth later call.
  const char* mine = qenStr::Format("mine %d", 42);
  // The vector has its full size before the threads start and each thread writes only its own
  // element, so no lock is needed. The main thread does not call Format again before the check of
  // its own text, so only interference from the workers could damage that.
  std::vector<int> damaged(3, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++) {
    threads.emplace_back([t, &damaged] {
      const char* results[4] = {};
      for (int i = 0; i < 2000; i++) {
        results[i % 4] = qenStr::Format("%d:%d", t, i);
        // After call i, the slot of call i - 3 holds the oldest result that must still be intact.
        // At i = 5 that is slot 2 with the text of call 2; call 6 will overwrite it.
        if (i >= 3 && std::string(results[(i - 3) % 4]) != std::to_string(t) + ":" + std::to_string(i - 3)) {
          damaged[t]++;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(damaged, (std::vector<int>{0, 0, 0}));
  EXPECT_STREQ(mine, "mine 42");
}

TEST(qenStr, FormatCutsAt1023Characters) {
  const std::string text(2000, 'q');
  const char* out = qenStr::Format("%s", text.c_str());
  EXPECT_EQ(std::strlen(out), 1023u);
  // 1023 characters are the longest text that passes whole; the first string showed that a longer
  // one is cut there.
  const std::string exact(1023, 'r');
  EXPECT_EQ(std::string(qenStr::Format("%s", exact.c_str())), exact);
}

TEST(qenStr, SNPrintfIsBounded) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(qenStr::SNPrintf(buffer, sizeof(buffer), "%d", 123), 3);
  EXPECT_STREQ(buffer, "123");
  // The return value is the number of characters stored, here 7 plus the terminator in 8 bytes.
  // The standard snprintf would return 10, the length it wanted to write.
  EXPECT_EQ(qenStr::SNPrintf(buffer, sizeof(buffer), "%s", "0123456789"), 7);
  EXPECT_STREQ(buffer, "0123456");

  char untouched = 'u';
  // With a size of 0 not even a terminator may be written.
  EXPECT_EQ(qenStr::SNPrintf(&untouched, 0, "%s", "abc"), 0);
  EXPECT_EQ(untouched, 'u');
}

TEST(qenStr, DecodeUTF8Char) {
  // The position moves to the last byte of the character, not past it, so the caller's own
  // increment reaches the next one. For 0xC3 0xA9 the value is (3 << 6) | 0x29 = 0xE9 and the
  // advance is 1. Five- and six-byte forms are decoded too. A byte that cannot lead a sequence
  // gives 0 and leaves the position alone.
  const struct {
    const char* text;
    uint32_t codePoint;
    int64_t advance;
  } rows[] = {
      {"A", 'A', 0},
      {"\xC3\xA9", 0xE9, 1},
      {"\xE2\x82\xAC", 0x20AC, 2},
      {"\xF0\x9F\x98\x80", 0x1F600, 3},
      {"\xF8\x88\x80\x80\x80", 0x200000, 4},
      {"\xFC\x84\x80\x80\x80\x80", 0x4000000, 5},
      {"\x80", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.codePoint);
    int64_t position = 0;
    EXPECT_EQ(qenStr::DecodeUTF8Char(row.text, position), row.codePoint);
    EXPECT_EQ(position, row.advance);
  }

  // A sequence cut short by the terminator is never read past: the buffer below ends
  // exactly there, so a read beyond it would be caught.
  std::unique_ptr<char[]> cut(new char[3]{'\xE2', '\x82', 0});
  int64_t position = 0;
  // The lead byte announces two more bytes, but the second of them is the terminator. Decoding
  // gives 0 and stays on the last byte before it.
  EXPECT_EQ(qenStr::DecodeUTF8Char(cut.get(), position), 0u);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(cut[position + 1], 0);  // the caller's step lands on the terminator

  // Decoding from a later position.
  const char* text = "a\xC3\xA9z";
  position = 1;
  EXPECT_EQ(qenStr::DecodeUTF8Char(text, position), 0xE9u);
  EXPECT_EQ(position, 2);
}

TEST(qenStr, UTF8ToCP1252) {
  // Characters without a Windows-1252 byte become "?", but an invalid lead byte or an encoded 0
  // empties the whole result, including text already converted. A cut sequence keeps what came
  // before it. Some literals are split in two because a hex escape would swallow a following digit
  // or letter from a to f.
  const struct {
    std::string text;
    std::string result;
  } rows[] = {
      {"\xE2\x82\xAC" "5", "\x80" "5"},
      {"\xE4\xB8\xAD", "?"},                 // U+4E2D
      {"\x80" "abc", ""},                    // invalid lead byte
      {"ab\xFF", ""},                        // invalid lead byte later on
      {"plain text", "plain text"},
      {"\xEF\xBB\xBF" "bom", "bom"},         // U+FEFF is dropped
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "??\xA0"},  // C1 controls have no byte
      {"\xF0\x9F\x98\x80", "?"},
      {"\xC0\x80" "a", ""},                  // an encoded 0
      {"ab\xE2\x82", "ab"},                  // a cut sequence ends the text
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(S(qenStr::UTF8ToCP1252(row.text.c_str())), row.result);
  }

  // Every code point Windows-1252 places at 0x80..0x9F.
  const struct {
    uint32_t codePoint;
    unsigned char byte;
  } table[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
               {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
               {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
               {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
               {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  // All 27 characters are converted as one text, which mixes two- and three-byte sequences. A
  // wrong step after one of them would therefore shift or spoil the ones that follow.
  std::string all;
  std::string expected;
  for (const auto& row : table) {
    all += Utf8(row.codePoint);
    expected += char(row.byte);
  }
  EXPECT_EQ(S(qenStr::UTF8ToCP1252(all.c_str())), expected);

  // The result follows the rounding rule.
  const qenStr long32 = qenStr::UTF8ToCP1252(std::string(32, 'k').c_str());
  // 32 characters and the terminator need 33 bytes, which rounds up to 64.
  EXPECT_EQ(long32.Capacity(), 64u);
}

}  // namespace
