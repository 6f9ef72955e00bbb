// The explosion, vector, gib, damage-sound, difficulty-label and reverb tables: defaults,
// key order and reset rules, joined lists, reloads in place and the index limits.

#include <gtest/gtest.h>

#include <string>

#include "game/definitions/DamageInfo.h"
#include "game/definitions/DifficultyInfo.h"
#include "game/definitions/ExplosionInfo.h"
#include "game/definitions/FxInfo.h"
#include "game/definitions/GibInfo.h"
#include "game/definitions/ReverbInfo.h"
#include "game/definitions/VectorInfo.h"
#include "tests/game/WorldTestSupport.h"

using qenGameTest::WasPrinted;

namespace {

class DefinitionTablesTest : public qenGameTest::WorldTest {};

}  // namespace

// Explosion blocks differ from most tables here: a repeated name starts again from the defaults
// instead of merging with the earlier block.
TEST_F(DefinitionTablesTest, ExplosionsTakeDefaultsAndFileIndices) {
  qenSkarnExpInfo table;
  WriteDef("defs/explosionDef.txt",
           "small { \"damage\" 10 \"randomSpriteFlip\" 1 }\n"
           "big { \"repeatxy\" 300 \"ticks\" 20 \"seq\" 4 \"fadeDamage\" 2 }\n"
           "small { \"damage\" 30 }\n");
  table.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Parsing explosion definitions\n"));
  const skarnExpInfo_s* big = table.GetExplosion("big");
  ASSERT_NE(big, nullptr);
  // repeatxy is stored in one byte, so 300 - 256 = 44 remains.
  EXPECT_EQ(big->repeatxy, 44);  // the low byte of 300
  EXPECT_EQ(big->ticks, 20);
  EXPECT_EQ(big->overallTime, 60);
  EXPECT_EQ(big->seq, 4);
  EXPECT_EQ(big->gibFx, -1);
  EXPECT_EQ(big->sfx, -1);
  // The key was given as 2, but the field keeps only whether it was non-zero.
  EXPECT_EQ(big->fadeDamage, 1);
  EXPECT_EQ(big->dwIndex, 1u);
  EXPECT_EQ(big->name, qenStr("big"));
  // Named twice: two index entries, one record with the later block's values and index.
  const skarnExpInfo_s* small = table.GetExplosion("small");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->damage, 30);
  // The first small block set this to 1. The second does not name it, so it is back at its
  // default, as is repeatxy at 8.
  EXPECT_EQ(small->randomSpriteFlip, 0);
  EXPECT_EQ(small->repeatxy, 8);
  EXPECT_EQ(small->dwIndex, 2u);
  // Three blocks were read, so there are three index entries for two records. Entries 0 and 2 both
  // lead to small, whose own dwIndex is that of its last block.
  ASSERT_EQ(table.GetIndices().Length(), 3u);
  EXPECT_EQ(table.GetByIndex(0), small);
  EXPECT_EQ(table.GetByIndex(2), small);
  EXPECT_EQ(table.GetByIndex(1), big);
  EXPECT_EQ(table.GetByIndex(3), nullptr);
  EXPECT_EQ(table.GetByIndex(255), nullptr);
  EXPECT_EQ(table.GetExplosion("Small"), nullptr);

  // A reload rewrites in place; without the file the index empties, the names stay.
  table.OnGameRestart();
  EXPECT_EQ(table.GetExplosion("big"), big);
  EXPECT_EQ(big->ticks, 20);
  // Pointers and values held by other code stay usable after this, but lookups by index find
  // nothing until blocks are read again.
  RemoveDef("defs/explosionDef.txt");
  table.OnGameRestart();
  EXPECT_EQ(table.GetIndices().Length(), 0u);
  EXPECT_EQ(table.GetExplosion("big"), big);
  EXPECT_EQ(big->seq, 4);
}

TEST_F(DefinitionTablesTest, ExplosionBlocksFromTheTwoHundredFiftyFifthOnHaveNoIndex) {
  qenSkarnExpInfo table;
  std::string text;
  // 257 blocks reach two past the limit: e0 to e254 take indices 0 to 254, while e255 and e256 go
  // without.
  for (int i = 0; i < 257; i++) {
    text += "e" + std::to_string(i) + " { \"damage\" " + std::to_string(i) + " }\n";
  }
  WriteDef("defs/explosionDef.txt", text);
  table.OnGameStart();
  EXPECT_EQ(table.GetIndices().Length(), 255u);
  EXPECT_EQ(table.GetExplosion("e254")->dwIndex, 254u);
  // Running out of indices does not drop the block. It is still found by name with its values
  // read.
  ASSERT_NE(table.GetExplosion("e256"), nullptr);
  EXPECT_EQ(table.GetExplosion("e256")->dwIndex, qenSkarnExpInfo::NO_INDEX);
  EXPECT_EQ(table.GetExplosion("e256")->damage, 256);
  const std::string warnings = Warnings();
  EXPECT_NE(warnings.find("qenSkarnExpInfo::OnGameStart: explosion \"e255\""), std::string::npos);
  // Only the first block over the limit is reported, so a long file does not flood the log.
  EXPECT_EQ(warnings.find("e256"), std::string::npos);
}

// Blocks of one id merge key by key, except for the damage type and the impacts, which start over
// with each block.
TEST_F(DefinitionTablesTest, VectorsResetTheirDamageTypeAndImpactsPerBlock) {
  qenSkarnVectorInfo table;
  // Impacts are written in a file of their own and named by the vector blocks, whose impact fields
  // are then filled from the block of that name.
  WriteDef("defs/impactDef.txt",
           "spark { \"wallEffect\" 3 \"effect_1\" 200 \"sfx\" 712 }\n"
           "splash { \"effect_2\" 9 }\n");
  WriteDef("defs/a.txt",
           "Vector 4 { \"damageType\" 2 \"damageValue\" 15 \"thrust\" 1.5 \"impactDef_stone\" spark"
           " \"impactDef_water\" splash }\n"
           "Vector 0x10 { \"impactDef_metal\" spark \"impactDef_wood\" nothing \"reducedDamage\" 5 }\n"
           "Vector 4 { \"maxDist\" 900 }\nActor 4 { \"damageValue\" 99 }\n");
  table.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Parsing vector definitions\n"));
  const qenSkarnVectorInfo::data_s* four = table.Find(4);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->id, 4);
  EXPECT_EQ(four->damageType, 0);  // the later block lacks it
  // Kept from the first block, because this key merges. It also shows that the Actor block with
  // the same number and a damageValue of 99 was ignored.
  EXPECT_EQ(four->damageValue, 15);
  EXPECT_EQ(four->thrust, 1.5f);
  EXPECT_EQ(four->maxDist, 900.0f);
  EXPECT_EQ(four->skarnSpatterChance, 32767);
  EXPECT_EQ(four->skarnSplatVector, -1);
  for (const auto& impact : four->impacts) {  // the later block names no impacts
    EXPECT_EQ(impact.wallEffect, -1);
    EXPECT_EQ(impact.sfx, -1);
  }
  const qenSkarnVectorInfo::data_s* sixteen = table.Find(16);
  ASSERT_NE(sixteen, nullptr);
  // Given as 5 and stored as a plain yes or no.
  EXPECT_EQ(sixteen->reducedDamage, 1);
  // impactDef_metal fills element 2 and impactDef_wood element 3.
  EXPECT_EQ(sixteen->impacts[2].wallEffect, 3);
  // The effect is a signed byte: 200 - 256 = -56. The sound 712 on the same block is kept whole,
  // so it needs a wider field.
  EXPECT_EQ(sixteen->impacts[2].effect_1, -56);
  EXPECT_EQ(sixteen->impacts[2].effect_2, -1);
  EXPECT_EQ(sixteen->impacts[2].sfx, 712);
  EXPECT_EQ(sixteen->impacts[3].sfx, -1);  // names no block
  // The block's id was written as 0x10, which is 16, so a search for decimal 10 must miss.
  EXPECT_EQ(table.Find(10), nullptr);
}

// Gib lists neither join nor start over: a later block that names entries sets the list's length
// and writes over what is already there.
TEST_F(DefinitionTablesTest, GibListsResizeToTheLaterBlocksNames) {
  qenSkarnGibInfo table;
  WriteDef("defs/gibList.txt",
           "chunk { \"gibfx.fx\" 5 \"gibfx.chance\" 100 \"gibfx.instances\" 3 }\n"
           "drop { \"gibfx.fx\" 7 }\n"
           "bone { \"gibthing.type\" 420 \"gibthing.picnum\" 1300 \"gibthing.velocity_z\" -9 }\n");
  WriteDef("defs/a.txt",
           "GibInfo 1 { \"gib.fxDef_1\" chunk \"gib.fxDef_2\" drop \"gib.fxDef_3\" chunk \"gib.thingDef_1\" bone"
           " \"gib.sfx\" 300 }\n"
           "GibInfo 2 { \"gib.fxDef_1\" chunk \"gib.fxDef_2\" missing }\n"
           "GibInfo 1 { \"gib.fxDef_1\" drop }\nGibInfo 2 { \"gib.sfx\" 4 }\n");
  table.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Parsing gib definitions\n"));
  const qenSkarnGibInfo::data_s* one = table.Find(1);
  ASSERT_NE(one, nullptr);
  // The first block made three entries and the later one names a single effect, so the list
  // shrinks to one. The thing list is not named again and stays as it was.
  ASSERT_EQ(one->fxEntries.Length(), 1u);
  // The kept first entry takes drop's one key over chunk's values.
  EXPECT_EQ(one->fxEntries[0].fx, 7);
  EXPECT_EQ(one->fxEntries[0].chance, 100);
  ASSERT_EQ(one->thingEntries.Length(), 1u);
  EXPECT_EQ(one->thingEntries[0].type, 420);
  EXPECT_EQ(one->thingEntries[0].velocity_z, -9);
  EXPECT_EQ(one->sfx, 300);
  const qenSkarnGibInfo::data_s* two = table.Find(2);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->fxEntries.Length(), 2u);  // the later block without the list keeps them
  EXPECT_EQ(two->fxEntries[0].instances, 3);
  EXPECT_EQ(two->fxEntries[1].fx, 0);  // an unknown name leaves a new entry at 0
  EXPECT_EQ(two->sfx, 4);

  table.OnGameRestart();
  EXPECT_EQ(table.Find(1), one);
  EXPECT_EQ(one->fxEntries.Length(), 1u);
  EXPECT_EQ(one->fxEntries[0].fx, 7);
}

// Here the lists do join. Block 3 first gives 700 and 701, then its later block adds 702 and 703.
// The later painSfx_4 is not taken, because the missing painSfx_3 ends the list.
TEST_F(DefinitionTablesTest, DamageSoundsJoinAcrossBlocksAndFindBySignedSixteenBits) {
  qenSkarnDamageInfo table;
  WriteDef("defs/a.txt", "PlayerDamage 3 { \"painSfx_1\" 700 \"painSfx_2\" 701 \"deathSfx_1\" 720 }\n"
                         "PlayerDamage 70000 { \"painSfx_1\" 5 }\nPlayerDamage -2 { \"deathSfx_1\" 9 }\n"
                         "PlayerDamage 3 { \"painSfx_1\" 702 \"painSfx_2\" 703 \"painSfx_4\" 1 }\n");
  table.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Parsing player damage definitions\n"));
  const qenSkarnDamageInfo::data_t* three = table.FindByType(3);
  ASSERT_NE(three, nullptr);
  ASSERT_EQ(three->painSfx.Length(), 4u);
  EXPECT_EQ(three->painSfx[0], 700);
  EXPECT_EQ(three->painSfx[3], 703);
  EXPECT_EQ(three->deathSfx.Length(), 1u);
  EXPECT_EQ(three->type, 3);
  // The low 16 bits of 70000 are 4464. Finding nothing there shows that the id was not wrapped
  // into the range a signed 16-bit search can reach.
  EXPECT_EQ(table.FindByType(static_cast<int16_t>(70000 & 0xffff)), nullptr);
  ASSERT_NE(table.FindByType(-2), nullptr);
  EXPECT_EQ(table.FindByType(-2)->deathSfx[0], 9);
  table.OnGameRestart();
  // The lists have to be emptied before the files are read again, or this would be eight.
  EXPECT_EQ(three->painSfx.Length(), 4u);
}

TEST_F(DefinitionTablesTest, DifficultyLabelsFillTheMenuRows) {
  qenSkarnDifficultyInfo table;
  WriteDef("defs/a.txt", "DifficultyScale 3 { \"label\" \"Brutal\" }\nDifficultyScale 0 { \"scale\" 2 }\n"
                         "DifficultyScale 20 { \"label\" \"Far\" }\n"
                         "DifficultyScale 3 { \"label\" \"Cruel\" }\nDifficultyScale 3 { \"other\" 1 }\n");
  table.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Parsing difficulty label definitions\n"));
  qenStr rows[qenSkarnDifficultyInfo::NUMSKILLTYPES];
  // Each row gets a marker first, so that a row no block defines can be seen to be left alone.
  for (qenStr& row : rows) {
    row = "row";
  }
  table.FillSkillRows(rows);
  // The last block for 3 has no label key, and that does not erase the label set before it.
  EXPECT_EQ(rows[3], qenStr("Cruel"));
  EXPECT_EQ(rows[0], qenStr(""));  // a block without a label
  EXPECT_EQ(rows[1], qenStr("row"));
  EXPECT_EQ(*table.GetLabel(20), qenStr("Far"));
}

// A reverb block replaces the whole preset: keys it leaves out come from the defaults, not from an
// earlier load.
TEST_F(DefinitionTablesTest, ReverbBlocksDefineWholePresets) {
  qenSkarnReverbInfo table;
  WriteDef("defs/reverbDef.txt", "cave { \"decayTime\" 3 \"gain\" 0.5 }\nhall { \"decayHFLimit\" 0 }\n");
  table.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Parsing reverb definitions\n"));
  const reverbEffectInfo_t* cave = table.Find("cave");
  ASSERT_NE(cave, nullptr);
  EXPECT_EQ(cave->decayTime, 3.0f);
  EXPECT_EQ(cave->gain, 0.5f);
  EXPECT_EQ(cave->density, 1.0f);
  EXPECT_EQ(cave->lateReverbDelay, 0.007f);
  EXPECT_EQ(cave->airAbsorptionGainHF, 0.994f);
  EXPECT_EQ(cave->decayHFLimit, 1);
  EXPECT_EQ(table.Find("hall")->decayHFLimit, 0);

  // A key gone from the block returns to its default; an empty file keeps the presets.
  WriteDef("defs/reverbDef.txt", "cave { \"decayTime\" 2 }\n");
  table.OnGameRestart();
  EXPECT_EQ(table.Find("cave"), cave);
  EXPECT_EQ(cave->gain, 0.32f);
  EXPECT_EQ(cave->decayTime, 2.0f);
  // With no blocks to read, nothing is cleared, so an earlier preset keeps its last values.
  WriteDef("defs/reverbDef.txt", "");
  table.OnGameRestart();
  EXPECT_EQ(table.Find("cave")->decayTime, 2.0f);
  EXPECT_EQ(table.Find("Cave"), nullptr);
}

// Effect records build on a default sprite and merge across blocks of one id, with the sprite
// repeats as the exception.
TEST_F(DefinitionTablesTest, EffectsStartFromTheDefaultSpriteAndTheLaterFlipWins) {
  qenSkarnFxInfo table;
  WriteDef("defs/fx.txt",
           "FX 7 { \"sprite.picnum\" 2000 \"sprite.xrepeat\" 20 \"fx.randomFlipX\" 1 \"fx.randomFlipY\" 1"
           " \"fx.velocity_z\" 0.5 \"funcID\" 3 }\n"
           "FX 7 { \"fx.randomFlipX\" 0 \"actor.airDrag\" 0.25 }\n"
           "FX 8 { \"detail\" 2 }\n");
  table.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Parsing fx definitions\n"));
  const qenSkarnFxInfo::data_s* seven = table.Find(7);
  ASSERT_NE(seven, nullptr);
  // The second block's randomFlipX of 0 must leave the Y flip from the first block in place.
  EXPECT_EQ(seven->flags, qenSkarnFxInfo::RANDOM_FLIP_Y);
  // The tile is written only when its key is present, so 2000 survives a second block without it,
  // unlike the repeat on the next line.
  EXPECT_EQ(seven->sprite.picnum, 2000);
  EXPECT_EQ(seven->sprite.xrepeat, 0);  // the later block has no repeat: 0
  EXPECT_EQ(seven->velocity_z, 0.5f);
  EXPECT_EQ(seven->airDrag, 0.25f);
  EXPECT_EQ(seven->funcID, 3);
  EXPECT_EQ(seven->seq, -1);
  const qenSkarnFxInfo::data_s* eight = table.Find(8);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->sprite.picnum, -1);
  EXPECT_EQ(eight->detail, 2);
  table.OnGameRestart();
  EXPECT_EQ(table.Find(7), seven);
  EXPECT_EQ(seven->sprite.picnum, 2000);
}
