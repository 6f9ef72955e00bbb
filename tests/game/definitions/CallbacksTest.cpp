/*
 * Loads callback blocks from definition files and checks how they fill nCallbacks, a global table
 * indexed by callback id. The fake script module m_scripts supplies the functions, so a
 * declaration resolves only if the test added the same text before calling
 * LoadCallbackDefinitions. The table outlives a load, which is why one test loads twice to check
 * what remains.
 */
#include "game/definitions/Callbacks.h"

#include <gtest/gtest.h>

#include "tests/game/WorldTestSupport.h"

namespace {

using qenGameTest::WasPrinted;

class CallbacksTest : public qenGameTest::WorldTest {};

TEST_F(CallbacksTest, GrowsToTheHighestIdAndStoresTheMatchingFunctions) {
  m_scripts.Add("void Ten(skarnObject@)", 1);
  m_scripts.Add("void Forty(skarnObject@)", 1);
  WriteDef("defs/callbacks.txt",
           "Callback 10 { decl \"void Ten(skarnObject@)\" }\n"
           "Callback 40 { decl \"void Forty(skarnObject@)\" }\n"
           "Callback 3 { decl \"void Missing()\" }\n");
  LoadCallbackDefinitions();

  EXPECT_TRUE(WasPrinted("...Parsing callback definitions\n"));
  // The length is the highest id plus one: 40 + 1 = 41. The ids in between become null slots, and
  // storage grows in steps of 64.
  ASSERT_EQ(nCallbacks.Length(), 41u);
  EXPECT_EQ(nCallbacks.Size() % 64, 0u);
  EXPECT_EQ(nCallbacks[10], m_scripts.Find("void Ten(skarnObject@)"));
  EXPECT_EQ(nCallbacks[40], m_scripts.Find("void Forty(skarnObject@)"));
  // Id 3 does have a block, but its declaration matches no added function, so it looks the same as
  // an id that was never defined.
  for (uint32_t id : {0u, 3u, 11u, 25u, 39u}) {
    EXPECT_EQ(nCallbacks[id], nullptr) << id;
  }
}

TEST_F(CallbacksTest, IdsReadAsDecimalOrHexAndOtherBlocksAreSkipped) {
  m_scripts.Add("void A(skarnObject@)", 1);
  m_scripts.Add("void B(skarnObject@)", 1);
  // A leading zero does not mean octal: 010 is id 10, not 8. The Actor block would have stretched
  // the table to 18 slots if it had been taken.
  WriteDef("defs/sub/ids.txt",
           "Callback 010 { decl \"void A(skarnObject@)\" }\n"
           "callback 12 { decl \"void B(skarnObject@)\" }\n"
           "Callback 0x10 { decl \"void B(skarnObject@)\" }\n"
           "Actor 0X11 { decl \"void B(skarnObject@)\" }\n");
  LoadCallbackDefinitions();

  ASSERT_EQ(nCallbacks.Length(), 17u);
  EXPECT_NE(nCallbacks[10], nullptr);
  EXPECT_EQ(nCallbacks[12], nullptr);  // "callback" is no block of this table
  EXPECT_NE(nCallbacks[16], nullptr);
}

TEST_F(CallbacksTest, LaterBlocksOfOneIdOverrideOnlyWithADeclaration) {
  m_scripts.Add("void First(skarnObject@)", 1);
  m_scripts.Add("void Second(skarnObject@)", 1);
  // Id 5 shows the difference between no declaration and an unmatched one: the second overwrites
  // the earlier function with null.
  WriteDef("defs/a.txt", "Callback 2 { decl \"void First(skarnObject@)\" }\nCallback 2 { note x }\n"
                         "Callback 5 { decl \"void First(skarnObject@)\" }\nCallback 5 { decl \"void Gone()\" }\n"
                         "Callback 6 { decl \"void First(skarnObject@)\" decl \"void Second(skarnObject@)\" }\n");
  LoadCallbackDefinitions();

  EXPECT_EQ(nCallbacks[2], m_scripts.Find("void First(skarnObject@)"));  // no "decl": kept
  EXPECT_EQ(nCallbacks[5], nullptr);                                       // no match: null
  EXPECT_EQ(nCallbacks[6], m_scripts.Find("void Second(skarnObject@)"));  // the later key
}

// A slot left over from the first load would still point at a function of the old module, so id 20
// must be null although the table keeps its 21 slots.
TEST_F(CallbacksTest, AReloadClearsEverySlotOfTheEarlierModule) {
  m_scripts.Add("void A(skarnObject@)", 1);
  WriteDef("defs/a.txt", "Callback 20 { decl \"void A(skarnObject@)\" }\n");
  LoadCallbackDefinitions();
  ASSERT_NE(nCallbacks[20], nullptr);

  WriteDef("defs/a.txt", "Callback 4 { decl \"void A(skarnObject@)\" }\n");
  LoadCallbackDefinitions();
  EXPECT_EQ(nCallbacks.Length(), 21u);  // never shrinks
  EXPECT_EQ(nCallbacks[20], nullptr);
  EXPECT_NE(nCallbacks[4], nullptr);
  EXPECT_EQ(m_scripts.releases, 2);
}

TEST_F(CallbacksTest, ANegativeIdIsRefusedWithAWarning) {
  m_scripts.Add("void A(skarnObject@)", 1);
  // The second block shows that loading goes on after the refused id.
  WriteDef("defs/a.txt", "Callback -3 { decl \"void A(skarnObject@)\" }\nCallback 1 { decl \"void A(skarnObject@)\" }\n");
  LoadCallbackDefinitions();

  EXPECT_EQ(nCallbacks.Length(), 2u);
  EXPECT_NE(Warnings().find("LoadCallbackDefinitions: Callback id -3"), std::string::npos) << Warnings();
}

TEST_F(CallbacksTest, NoFilesGiveAnEmptyTable) {
  // The file has a well-formed block, but its .md name keeps it from being read.
  WriteDef("defs/readme.md", "Callback 3 { decl \"void A(skarnObject@)\" }\n");
  LoadCallbackDefinitions();
  EXPECT_EQ(nCallbacks.Length(), 0u);
}

}  // namespace
