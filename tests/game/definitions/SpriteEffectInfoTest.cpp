/*
 * Loads named sprite effects from one definition file into a table with static access and checks
 * flags, defaults and lookup by name. Load must run before Find or GetFromDict, and loading again
 * updates the records without moving them, so pointers to them stay good.
 */
#include "game/definitions/SpriteEffectInfo.h"

#include <gtest/gtest.h>

#include "engine/common/Dict.h"

#include "tests/game/ObjectTestSupport.h"

namespace {

// The table alone: the sprites built from it are the view's (tests/game/view).
class SpriteEffectInfoTest : public qenGameTest::ObjectTestBase {};

TEST_F(SpriteEffectInfoTest, TheTableReadsFlagsHeightAndPhaseCount) {
  WriteDef("defs/spriteEffects.txt",
           "trail { sprite.picnum 40 bPhase 1 bInheritSourcePicnum 1 bScaleShadeFromHeight 1 minHeight 12.5 }\n"
           "flat { bInheritSourceXRepeat 1 bInheritSourceYRepeat 1 bScaleFromHeight 1 phase.count 3 }\n"
           "Trail { }\n");
  qenSkarnSpriteEffectInfo::Load();
  const qenSkarnSpriteEffectInfo::data_s* trail = qenSkarnSpriteEffectInfo::Find("trail");
  const qenSkarnSpriteEffectInfo::data_s* flat = qenSkarnSpriteEffectInfo::Find("flat");
  ASSERT_NE(trail, nullptr);
  ASSERT_NE(flat, nullptr);
  // The three switches in the block add up to 0x38, and comparing the whole value also catches a
  // stray bit.
  EXPECT_EQ(trail->flags, 0x10 | 0x8 | 0x20);
  EXPECT_EQ(trail->minHeight, 12.5f);
  // The block gives no phase.count, so this is the default; flat overrides it with 3.
  EXPECT_EQ(trail->phaseCount, 5);
  EXPECT_EQ(trail->sprite.picnum, 40);
  EXPECT_EQ(trail->sprite.clipdist, 0) << "missing sprite keys write 0";
  EXPECT_STREQ(trail->name.c_str(), "trail");
  EXPECT_EQ(flat->flags, 0x1 | 0x2 | 0x4);
  EXPECT_EQ(flat->phaseCount, 3);
  EXPECT_EQ(flat->sprite.picnum, -1);
  EXPECT_NE(qenSkarnSpriteEffectInfo::Find("Trail"), trail) << "names are case-sensitive";

  // GetFromDict takes the effect's name from the dictionary value under the key. A name without a
  // block and a missing key both give null.
  qenDict dict;
  dict.Add("a", "trail");
  dict.Add("b", "nothing");
  EXPECT_EQ(qenSkarnSpriteEffectInfo::GetFromDict(dict, "a"), trail);
  EXPECT_EQ(qenSkarnSpriteEffectInfo::GetFromDict(dict, "b"), nullptr);
  EXPECT_EQ(qenSkarnSpriteEffectInfo::GetFromDict(dict, "c"), nullptr);

  // A reload keeps the records in place.
  qenSkarnSpriteEffectInfo::Load();
  EXPECT_EQ(qenSkarnSpriteEffectInfo::Find("trail"), trail);
}

}  // namespace
