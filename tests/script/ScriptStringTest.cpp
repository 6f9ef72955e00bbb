/*
 * Pins what script code can do with qStr and how string literals are cached. A fixture test hands
 * script source to Start, runs single functions by their exact declaration, and compares the value
 * left in the script context. These tests run once with native bindings and once with generic
 * wrappers, so both must agree. The factory test needs no script host: it takes and releases
 * constants on a factory of its own, where no script can disturb the counts.
 */
#include "engine/script/ScriptString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/script/ScriptTestSupport.h"

namespace {

using namespace AngelScript;
using qenTest::ScriptBindingTest;

// Entries of the constant cache with this exact text (key and length), and their count.
int CacheEntries(const std::string& text, int* refCount = nullptr) {
  int entries = 0;
  for (const auto& node : ScriptStringFactory().GetCache()) {
    if (node.key.bytes == text) {
      entries++;
      // Written only on a match, so a caller has to give the variable a start value.
      if (refCount != nullptr) {
        *refCount = node.value.refCount;
      }
    }
  }
  return entries;
}

class ScriptStringTest : public ScriptBindingTest {
 protected:
  // The text is copied into a std::string at once, because the returned object belongs to the
  // context and is gone after its next run.
  std::string RunText(const char* declaration) {
    return qenScript::ScriptObject<const qenStr>(Run(declaration)->GetReturnObject())->c_str();
  }
};

TEST_P(ScriptStringTest, TheScriptVocabularyOfQStr) {
  Start(
      "qStr AddInt() { return \"abc\" + 5; }\n"
      "qStr AddBool() { return \"abc\" + true; }\n"
      "qStr AddFloat() { return \"abc\" + 1.5f; }\n"
      "qStr AddAssign() { qStr a = \"ab\"; a += \"cd\"; a += false; qStr b(a); return b + \"!\"; }\n"
      "qStr Cases() { qStr a = \"aZ1-q\"; qStr b = \"aZ1-q\"; return a.ToUpper() + b.ToLower(); }\n"
      "qStr SelfAssign() { qStr a = \"same\"; a = a; return a; }\n"
      "int64 IndexEmpty() { return \"abc\".IndexOf(\"\"); }\n"
      "int64 IndexFound() { return \"abcabc\".IndexOf(\"ca\"); }\n"
      "bool ContainsEmpty() { return \"abc\".Contains(\"\"); }\n"
      "bool ContainsNoCase() { return \"Hello\".ContainsNoCase(\"lL\") && !\"Hello\".Contains(\"lL\"); }\n"
      "int AtoiMixed() { return \"12abc\".Atoi(); }\n"
      "int AtoiText() { return \"abc\".Atoi(); }\n"
      "float Atof() { return \"2.5x\".Atof(); }\n"
      "uint Hash() { return \"opengl\".Hash(); }\n"
      "bool Equals() { qStr a = \"a\"; return a == \"a\" && !(a == \"b\"); }\n"
      "int8 Index() { qStr a = \"abc\"; return a[1]; }\n");

  EXPECT_EQ(RunText("qStr AddInt()"), "abc5");
  EXPECT_EQ(RunText("qStr AddBool()"), "abctrue");
  EXPECT_EQ(RunText("qStr AddFloat()"), "abc1.500000");
  EXPECT_EQ(RunText("qStr AddAssign()"), "abcdfalse!");
  EXPECT_EQ(RunText("qStr Cases()"), "AZ1-Qaz1-q");
  EXPECT_EQ(RunText("qStr SelfAssign()"), "same");
  // An empty needle has no position, yet Contains below still says yes to it; scripts get both
  // answers.
  EXPECT_EQ(static_cast<int64_t>(Run("int64 IndexEmpty()")->GetReturnQWord()), -1);
  EXPECT_EQ(static_cast<int64_t>(Run("int64 IndexFound()")->GetReturnQWord()), 2);
  EXPECT_TRUE(RunBool("bool ContainsEmpty()"));
  EXPECT_TRUE(RunBool("bool ContainsNoCase()"));
  EXPECT_EQ(RunInt("int AtoiMixed()"), 12);
  EXPECT_EQ(RunInt("int AtoiText()"), 0);
  EXPECT_EQ(RunFloat("float Atof()"), 2.5f);
  // The expected hash is above INT_MAX, so the int that RunInt returns has to go back to unsigned
  // before the comparison.
  EXPECT_EQ(static_cast<uint32_t>(RunInt("uint Hash()")), 3865696591u);
  EXPECT_TRUE(RunBool("bool Equals()"));
  EXPECT_EQ(static_cast<int8_t>(Run("int8 Index()")->GetReturnByte()), 'b');
}

TEST_P(ScriptStringTest, AnIndexOutsideTheTextFailsItsCheckAndReadsZero) {
  Start("int8 At(int64 i) { qStr a = \"abc\"; return a[i]; }\n");
  // 3 is the length itself, so even the terminator is out of reach. The low 32 bits of 1 << 40 and
  // of INT64_MIN are zero, so a check on an index cut to 32 bits would accept both and read 'a'.
  for (int64_t index : {int64_t{3}, int64_t{-1}, int64_t{1} << 40, INT64_MIN}) {
    SCOPED_TRACE(index);
    qenTest::AssertionCapture capture;
    // Run cannot be used here, since the argument has to be set between prepare and execute.
    ASSERT_TRUE(qen::cScriptManager->PrepareByDecl("int8 At(int64)"));
    qen::cScriptManager->GetContext()->SetArgQWord(0, static_cast<asQWORD>(index));
    ASSERT_TRUE(qen::cScriptManager->Execute());
    EXPECT_EQ(qen::cScriptManager->GetContext()->GetReturnByte(), 0);
    EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"index >= 0 && index < length"});
  }
}

TEST_P(ScriptStringTest, LiteralsAreInternedAndGoWithTheirLastRelease) {
  Start(
      "qStr A() { return \"interned literal\"; }\n"
      "qStr B() { return \"interned literal\" + \"\"; }\n");
  int refCount = 0;
  EXPECT_EQ(CacheEntries("interned literal", &refCount), 1);
  // Both functions share the one entry, so it counts two holders at least.
  EXPECT_GE(refCount, 2);
  EXPECT_EQ(RunText("qStr B()"), "interned literal");
  qen::cScriptManager->Shutdown();
  EXPECT_EQ(CacheEntries("interned literal"), 0);
}

TEST(ScriptStringFactoryTest, ConstantsAreCountedAndKeyedByLengthAndBytes) {
  qenScriptStringFactory factory;
  const void* ab = factory.GetStringConstant("ab", 2);
  // The second request gives the same pointer and a second count, which is why "ab" needs two
  // releases below.
  EXPECT_EQ(factory.GetStringConstant("ab", 2), ab);
  // Texts that agree up to a zero byte are different literals.
  const void* zeroB = factory.GetStringConstant("a\0b", 3);
  const void* zeroC = factory.GetStringConstant("a\0c", 3);
  const void* a = factory.GetStringConstant("a", 1);
  EXPECT_NE(zeroB, zeroC);
  EXPECT_NE(zeroB, a);
  EXPECT_EQ(factory.GetCache().Num(), 4u);

  // Filled with a marker to show how far the copy writes: one 'a', and no terminator after it.
  char bytes[4] = {'x', 'x', 'x', 'x'};
  asUINT length = 0;
  EXPECT_EQ(factory.GetRawStringData(zeroC, bytes, &length), 0);
  // The constant's text ends at the zero byte, as every engine string does.
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(std::string(bytes, 4), std::string("axxx", 4));
  EXPECT_EQ(factory.GetRawStringData(nullptr, bytes, &length), -1);

  EXPECT_EQ(factory.ReleaseStringConstant(ab), 0);
  EXPECT_EQ(factory.GetCache().Num(), 4u);
  EXPECT_EQ(factory.ReleaseStringConstant(ab), 0);
  EXPECT_EQ(factory.GetCache().Num(), 3u);
  EXPECT_EQ(factory.ReleaseStringConstant(zeroB), 0);
  EXPECT_EQ(factory.ReleaseStringConstant(zeroC), 0);
  EXPECT_EQ(factory.ReleaseStringConstant(a), 0);
  EXPECT_EQ(factory.GetCache().Num(), 0u);
  // A string the cache does not hold is ignored.
  qenStr stranger("stranger");
  EXPECT_EQ(factory.ReleaseStringConstant(&stranger), 0);
}

INSTANTIATE_TEST_SUITE_P(Bindings, ScriptStringTest, ::testing::Bool(), qenTest::BindingName);

}  // namespace
