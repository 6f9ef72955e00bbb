/*
 * Checks how JSON text is read into a tree of values, and which forms a value can be asked for.
 * Text goes through the fixture's Parse, which pushes a lexer on the parser and has a root object
 * read from it; the cases then look members up by name and convert them through out-parameters.
 * The error case compares whole fatal messages. The last case builds its values directly.
 */
#include "engine/framework/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/framework/Lexer.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/TestApp.h"

namespace {

using qenTest::FatalOf;

class JSONTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    m_pParser = qenParser::Acquire();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, so the parser is released while the test application
    // is still installed.
    qenParser::Release(m_pParser);
    qenPlatform::ResetApp();
  }

  // Parses text as a caller does: the text in tagged memory, a lexer on a pooled parser,
  // an object asked for its opening brace.
  qenSharedPtr<qenJSONObject> Parse(const std::string& text) {
    char* block = static_cast<char*>(QEN_MALLOC(text.size() + 1, qenMemory::AutoHeap()));
    // The copy includes the closing zero byte, but the length given to the lexer leaves it out.
    memcpy(block, text.c_str(), text.size() + 1);
    qenLexer* lexer = m_pParser->PushLexer("json", block, text.size());
    lexer->SetParser(m_pParser);
    qenSharedPtr<qenJSONObject> object(new qenJSONObject());
    object->Parse(lexer, true);
    return object;
  }

  static std::string Text(const qenJSONValuePtr& value) {
    qenStr text;
    // For a missing member the && records a failure instead of dereferencing null.
    EXPECT_TRUE(value && value->GetString(text));
    return text.c_str();
  }

  qenTest::ThrowingApp m_app;
  qenParser* m_pParser = nullptr;
};

TEST_F(JSONTest, ReadsNumbersArraysStringsAndNestedObjects) {
  qenSharedPtr<qenJSONObject> root =
      Parse("{ \"a\": 1, \"b\": [true, false], \"c\": \"x\", \"d\": { \"e\": [ [2], {\"f\": 0.75} ] } }");

  qenJSONValuePtr a = root->Find("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetKind(), qenJSONValue::KIND_NUMBER);
  double number = 0;
  EXPECT_TRUE(a->GetNumber(number));
  EXPECT_EQ(number, 1.0);
  EXPECT_EQ(Text(a), "1.000000");

  qenJSONArray bools;
  ASSERT_TRUE(root->Find("b"));
  EXPECT_TRUE(root->Find("b")->GetArray(bools));
  ASSERT_EQ(bools.Length(), 2u);
  bool flag = false;
  EXPECT_TRUE(bools[0]->GetBool(flag));
  EXPECT_TRUE(flag);
  // flag is still true from the first element, so a false afterwards shows that this call wrote
  // it.
  EXPECT_TRUE(bools[1]->GetBool(flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(Text(bools[1]), "false");

  EXPECT_EQ(root->Find("c")->GetKind(), qenJSONValue::KIND_STRING);
  EXPECT_EQ(Text(root->Find("c")), "x");

  qenSharedPtr<qenJSONObject> d;
  ASSERT_TRUE(root->Find("d") && root->Find("d")->GetObject(d));
  qenJSONArray inner;
  ASSERT_TRUE(d->Find("e") && d->Find("e")->GetArray(inner));
  ASSERT_EQ(inner.Length(), 2u);
  EXPECT_EQ(inner[0]->GetKind(), qenJSONValue::KIND_ARRAY);
  qenSharedPtr<qenJSONObject> f;
  ASSERT_TRUE(inner[1]->GetObject(f));
  // Numbers are integers: 0.75 reads as 0.
  ASSERT_TRUE(f->Find("f"));
  // number still holds 1 from member a, so the 0 must come from this call.
  EXPECT_TRUE(f->Find("f")->GetNumber(number));
  EXPECT_EQ(number, 0.0);
}

TEST_F(JSONTest, IsLenientAboutNullsCommasAndRepeatedNames) {
  // The null member is not stored, members need no comma between them, the second x replaces the
  // first, and the comma after 2 adds no element. Finding "after" shows that reading went on past
  // the list.
  qenSharedPtr<qenJSONObject> root = Parse("{\"n\": null \"x\": 1 \"x\": 2 \"list\": [1, 2,] \"after\": true}");
  EXPECT_FALSE(root->Find("n"));
  double number = 0;
  ASSERT_TRUE(root->Find("x"));
  root->Find("x")->GetNumber(number);
  EXPECT_EQ(number, 2.0);
  qenJSONArray list;
  ASSERT_TRUE(root->Find("list") && root->Find("list")->GetArray(list));
  EXPECT_EQ(list.Length(), 2u);
  EXPECT_TRUE(root->Find("after"));
}

TEST_F(JSONTest, AMissingBraceColonOrCommaIsAParseError) {
  struct row_t {
    const char* text;
    const char* message;
  };
  // pos is one past the token found: in the third text the 2 is the tenth character and pos is 11.
  // That row also marks the limit of the leniency, as array elements do need a comma between them.
  const row_t rows[] = {
      {"[1]", "(null) : Expected {, but found: [ (15 : 11)\n(line = 1, pos = 2)"},
      {"{\"a\" 1}", "(null) : Expected a colon, but found: 1 (1 : 4)\n(line = 1, pos = 7)"},
      {"{\"a\": [1 2]}", "(null) : Expected a comma, but found: 2 (1 : 17)\n(line = 1, pos = 11)"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FatalOf([&] { Parse(row.text); }), row.message);
    // The failed parse broke off with its lexer pushed, so the parser is closed before the next
    // row uses it.
    m_pParser->Close();
  }
}

TEST_F(JSONTest, ValuesGiveTheFormsTheirKindAllows) {
  double number = -1;
  bool flag = false;
  qenStr text;
  qenJSONArray array;
  qenSharedPtr<qenJSONObject> object;

  qenJSONValueNumber nan(std::nan(""));
  // The return value says whether the conversion exists; the answer itself is in flag. NaN is not
  // equal to 0 and counts as true.
  EXPECT_TRUE(nan.GetBool(flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(nan.GetArray(array));
  EXPECT_FALSE(nan.GetObject(object));

  qenJSONValueString yes("true");
  qenJSONValueString other("TRUE");
  qenJSONValueString digits("2.5");
  EXPECT_TRUE(yes.GetBool(flag));
  EXPECT_TRUE(flag);
  // Case matters: "TRUE" still converts, but to false.
  EXPECT_TRUE(other.GetBool(flag));
  EXPECT_FALSE(flag);
  // A string keeps its fraction here, unlike a number read from JSON text.
  EXPECT_TRUE(digits.GetNumber(number));
  EXPECT_EQ(number, 2.5);

  qenJSONValueBool on(true);
  EXPECT_TRUE(on.GetNumber(number));
  EXPECT_EQ(number, 1.0);
  EXPECT_FALSE(on.GetArray(array));

  qenJSONValueArray list;
  EXPECT_FALSE(list.GetNumber(number));
  EXPECT_FALSE(list.GetString(text));
}

}  // namespace
