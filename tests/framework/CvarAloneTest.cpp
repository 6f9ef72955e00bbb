// This file declares one cvar and nothing refers to it: it must still register before
// main, however the engine and the tests are linked.

#include <gtest/gtest.h>

#include "engine/framework/interface/Cvar.h"

namespace {

qenCvar t_aloneCvar("t_aloneCvar", "alone", "declared alone in its file", CVF_STRING);

TEST(CvarAloneTest, ACvarDeclaredAloneIsRegisteredBeforeMain) {
  EXPECT_EQ(Cvar_Find("t_alonecvar"), &t_aloneCvar);
  // The engine file that holds only the engine-wide cvars registered them too.
  qenCvar* language = Cvar_Find("g_language");
  ASSERT_NE(language, nullptr);
  EXPECT_STREQ(language->GetDescription(), "Language localization");
}

}  // namespace
