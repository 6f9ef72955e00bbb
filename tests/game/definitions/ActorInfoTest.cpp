/*
 * Feeds actor definition text to the loader and checks the records that come out, from parsed keys
 * through defaults to scaled and bounded values. LoadActors takes inline text, while the override
 * test writes its own files and calls OnGameStart, then OnGameRestart to parse them again. Records
 * are looked up by number with GetInfo, and a pointer taken before a restart is expected to show
 * the reloaded values. The last test goes one step further and applies a record's sprite template
 * to a live sprite.
 */
#include "game/definitions/ActorInfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "tests/game/ObjectTestSupport.h"

namespace {

using ActorInfoTest = qenGameTest::ObjectTestBase;

// Copies the engine array into a std::vector so that one EXPECT_EQ checks length, order and values
// together and prints the contents on a mismatch.
std::vector<int16_t> List(const qenArray<int16_t>& list) { return std::vector<int16_t>(list.begin(), list.end()); }

// Pins the value of a field when no key names it. Definition files lean on these defaults, so
// changing one alters each actor that leaves the key out.
TEST_F(ActorInfoTest, AnEmptyBlockHasEveryDefault) {
  LoadActors("Actor 401 { }\n");
  const skarnActorInfo_s* a = ActorInfoDef().GetInfo(401);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ActorInfoDef().GetInfo(402), nullptr);
  EXPECT_TRUE(qenGameTest::WasPrinted("...Parsing sprite effect definitions\n"));
  EXPECT_TRUE(qenGameTest::WasPrinted("...Parsing actor definitions\n"));

  EXPECT_EQ(a->id, 401);
  EXPECT_EQ(a->health, 1600);  // 100 points in 1/16 points
  EXPECT_EQ(a->ai.fleeHealth, 0);
  // Compared by bit pattern because the default, about 0.88889, has no short exact decimal form. A
  // literal that rounds to a neighbouring float would fail here.
  EXPECT_EQ(std::bit_cast<uint32_t>(a->gravity), 0x3F638E00u);
  EXPECT_EQ(a->airDrag, 1.0f / 512.0f);
  EXPECT_EQ(a->friction, 0.1640625f);
  EXPECT_EQ(a->mass, 1200.0f);
  EXPECT_EQ(a->dragHeight, 256.0f);
  EXPECT_EQ(a->eyeHeight, 3);
  EXPECT_EQ(a->maxBurn, 1200);
  EXPECT_EQ(a->respawnTime, 160);
  // A shift of 256 is what an untouched entry holds, and the override test below relies on it to
  // show that an out-of-range key left the array alone.
  for (int32_t shift : a->damageShift) {
    EXPECT_EQ(shift, 256);
  }
  EXPECT_EQ(a->pickup.ammoAmount, 1);
  EXPECT_EQ(a->pickup.healthAmount, 10);
  EXPECT_EQ(a->pickup.healthMax, 100);
  EXPECT_EQ(a->player.useDistance, 128.0f);
  EXPECT_EQ(a->player.landImpact, 240);
  EXPECT_EQ(a->player.swimAcentVelocity, 0.5f);
  // 32768 is one more than a signed 16-bit field can hold, so narrowing this field would turn the
  // default negative.
  EXPECT_EQ(a->ai.alertChance, 32768);
  EXPECT_EQ(a->ai.maxDropOffHeight, 64.0f);
  EXPECT_EQ(a->missile.damageFactor, 10);
  EXPECT_EQ(a->flags, 0u);
  for (int callback : {a->seqCallback, a->spawnCallback, a->onTickCallback, a->onVectorDamageCallback,
                       a->missile.impactCallback, a->ai.activateCallback, a->player.fatalityCallback}) {
    EXPECT_EQ(callback, -1);
  }
  EXPECT_EQ(a->spawnSeq, -1);
  for (const auto* effect : a->spriteEffects) {
    EXPECT_EQ(effect, nullptr);
  }
  // The template: SetDefaults, then a block's missing sprite keys write 0.
  EXPECT_EQ(a->sprite.picnum, -1);
  EXPECT_EQ(a->sprite.statnum, STAT_FREE);
  EXPECT_EQ(a->sprite.clipdist, 0);
  EXPECT_EQ(a->sprite.xrepeat, 0);
  EXPECT_EQ(a->sprite.yrepeat, 0);
}

// Three merge rules meet here when two blocks share an id: plain keys keep the earlier value
// unless named again, numbered lists grow, and a few fields go back to their defaults before each
// block is read.
TEST_F(ActorInfoTest, LaterBlocksOverrideKeyByKeyJoinListsAndResetTheLastBlockKeys) {
  // The effect has to exist under this name, otherwise the non-null check on the final reload
  // could not tell a reset pointer from a failed lookup.
  WriteDef("defs/spriteEffects.txt", "glow { sprite.picnum 9 }\n");
  const std::string base =
      "Actor 0x10 { actor.health 30 actor.gravity 2 actor.airDrag 0.5 actor.friction 0.25 actor.mass 50\n"
      "  actor.deathSfx_1 11 actor.deathSfx_2 12 actor.spriteEffect.normal glow sprite.xrepeat 40\n"
      "  sprite.blocking 1 ai.fleeHealth 3 actor.damageShift_3 100 actor.damageShift_9 7 }\n";
  // 0x10 and 16 are the same id, so both blocks write one record. The lower-case keyword is not
  // recognised, which is why its mass of 1 must not show up below.
  WriteDef("defs/actors/a.txt", base + "Actor 16 { actor.health 50 actor.deathSfx_1 13 }\nactor 16 { actor.mass 1 }\n");
  ActorInfoDef().OnGameStart();
  const skarnActorInfo_s* a = ActorInfoDef().GetInfo(16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->health, 800);
  // The flee threshold is scaled like health: 3 points become 3 * 16 = 48, even though only the
  // first block names it.
  EXPECT_EQ(a->ai.fleeHealth, 48);
  EXPECT_EQ(a->mass, 50.0f) << "kept from the base; the lower-case block is skipped";
  // Numbering starts over in each block. The second block's deathSfx_1 is appended as the third
  // entry and does not replace the 11 stored by the first block's deathSfx_1.
  EXPECT_EQ(List(a->deathSfx), (std::vector<int16_t>{11, 12, 13}));
  // Key suffixes count from 1 and the array from 0, so actor.damageShift_3 lands in element 2.
  EXPECT_EQ(a->damageShift[2], 100);
  // The first block also sets actor.damageShift_9 to 7. Element 7 still holding 256 shows that the
  // suffix was not clamped onto it.
  EXPECT_EQ(a->damageShift[7], 256);
  // Reset before each block: the later block without them decides.
  EXPECT_EQ(std::bit_cast<uint32_t>(a->gravity), 0x3F638E00u);
  EXPECT_EQ(a->airDrag, 1.0f / 512.0f);
  EXPECT_EQ(a->friction, 0.1640625f);
  EXPECT_EQ(a->spriteEffects[skarnActorInfo_s::EFFECT_NORMAL], nullptr);
  // Sprite keys: repeats are rewritten by every block, cstat bits only by their keys.
  EXPECT_EQ(a->sprite.xrepeat, 0);
  EXPECT_EQ(a->sprite.cstat, SPRF_BLOCKING);

  // A reload of unchanged files gives the same record in place, scaled once.
  const skarnActorInfo_s* before = a;
  // Parsing must start from a clean record at the same address. Scaling the old value again would
  // give 800 * 16 = 12800, and joining onto the old list would give six sounds instead of three.
  ActorInfoDef().OnGameRestart();
  EXPECT_EQ(ActorInfoDef().GetInfo(16), before);
  EXPECT_EQ(a->health, 800);
  EXPECT_EQ(List(a->deathSfx), (std::vector<int16_t>{11, 12, 13}));

  // One block alone keeps its own values.
  WriteDef("defs/actors/a.txt", base);
  // The pointer from the first load is still used after this restart. With the second block gone,
  // health is 30 * 16 = 480, and the fields that were reset before now keep what the base block
  // says.
  ActorInfoDef().OnGameRestart();
  EXPECT_EQ(a->health, 480);
  EXPECT_EQ(a->gravity, 2.0f);
  EXPECT_EQ(a->airDrag, 0.5f);
  EXPECT_EQ(a->friction, 0.25f);
  ASSERT_NE(a->spriteEffects[skarnActorInfo_s::EFFECT_NORMAL], nullptr);
  EXPECT_EQ(a->spriteEffects[skarnActorInfo_s::EFFECT_NORMAL]->sprite.picnum, 9);
  EXPECT_EQ(a->sprite.xrepeat, 40);
}

// Each key is tried on two actors: one that sets it, and one that sets it in a first block and
// clears it in a second. Comparing the whole flags word also catches a key that touches a
// neighbouring bit.
TEST_F(ActorInfoTest, EachFlagKeySetsAndClearsItsBit) {
  // The order is the contract: the key at index i must own bit i. For example actor.hasgravity is
  // at index 8, so actor 508 is expected to have flags 1 << 8 = 256. Inserting a key in the middle
  // shifts the expectation for those after it.
  const char* keys[] = {
      "actor.nodamage",          "actor.semisolid",         "actor.invoketouch",      "actor.cantouch",
      "actor.invokeproximity",   "actor.touchburn",         "actor.damagedbyexplosions", "actor.moveable",
      "actor.hasgravity",        "actor.falling",           "actor.playerReaction",   "actor.wallBounceDamage",
      "actor.collideSkyCeiling", "actor.nodeathevent",      "actor.canbeautoaimed",   "actor.disliked",
      "actor.cannotbestompedon", "actor.nocountkill",       "actor.maintainvelocity", "actor.processOnTickPerFrame",
      "actor.forceShadow",       "actor.nofacemovement",    "actor.nodropitems",      "actor.nodropkeys"};
  std::string text;
  // The bound must match the number of keys in the array, here and in the checking loop. Ids 500
  // to 523 and 600 to 623 stay apart as long as it is below 100.
  for (int i = 0; i < 24; i++) {
    text += "Actor " + std::to_string(500 + i) + " { " + keys[i] + " 1 }\n";
    // Set in the first block, cleared again in the second.
    text += "Actor " + std::to_string(600 + i) + " { " + keys[i] + " 1 }\nActor " + std::to_string(600 + i) + " { " +
            keys[i] + " 0 }\n";
  }
  LoadActors(text);
  for (int i = 0; i < 24; i++) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(ActorInfoDef().GetInfo(500 + i)->flags, 1u << i);
    EXPECT_EQ(ActorInfoDef().GetInfo(600 + i)->flags, 0u);
  }
}

// Covers keys that map to nested places: armour lists inside a list, postures and landing sounds
// chosen by name, and text values in the missile, pickup and ai parts of one record.
TEST_F(ActorInfoTest, RoleBlocksPosturesAndArmourLists) {
  LoadActors(
      "Actor 231 { player.armor.numSlots 2 player.armor.protectSlot1_1 4 }\n"
      "Actor 231 { player.armor.numSlots 3 player.armor.protectSlot2_1 5 player.armor.protectSlot2_2 6\n"
      "  posture.crouching.frontspeed 1.5 posture.swimming.muzzleOffset 7 posture.standing.viewHeight 40\n"
      "  player.landSFX.lava 99 player.landSFX.none 98 actor.standSeq 12 player.swimAcentVelocity 2\n"
      "  missile.explosiondef big missile.damage.amount 2.5 pickup.pickupMessage \"Got it\" pickup.armor.giveSlot_1 3\n"
      "  ai.spawnState idle ai.recoilSfx_1 21 ai.bStayInWater 1 ai.frontSpeed 65536 }\n"
      "Actor 232 { player.armor.numSlots 0 }\n");
  const skarnActorInfo_s* p = ActorInfoDef().GetInfo(231);
  // The slot count sizes the outer list and throws away what it held. The 4 from the first block's
  // slot 1 is therefore gone, although ordinary numbered lists such as deathSfx would have kept
  // it.
  ASSERT_EQ(p->player.armorProtection.Length(), 3u);
  EXPECT_EQ(p->player.armorProtection[0].Length(), 0u) << "the later count replaced the lists";
  // The first number in protectSlot2_1 picks the slot, counted from 1, and the second the place in
  // that slot's list. Both keys of slot 2 end up in element 1.
  EXPECT_EQ(List(p->player.armorProtection[1]), (std::vector<int16_t>{5, 6}));
  EXPECT_EQ(p->player.armorProtection[2].Length(), 0u);
  EXPECT_EQ(ActorInfoDef().GetInfo(232)->player.armorProtection.Length(), 0u);
  EXPECT_EQ(p->player.postures[skarnPlayerInfo_s::POSTURE_CROUCHING].frontSpeed, 1.5f);
  EXPECT_EQ(p->player.postures[skarnPlayerInfo_s::POSTURE_SWIMMING].muzzleOffset, 7);
  EXPECT_EQ(p->player.postures[skarnPlayerInfo_s::POSTURE_STANDING].viewHeight, 40.0f);
  // Only viewHeight was given for this posture, so a zero here shows that the crouching speed of
  // 1.5 did not spill into it.
  EXPECT_EQ(p->player.postures[skarnPlayerInfo_s::POSTURE_STANDING].frontSpeed, 0.0f);
  // The surface name in the key selects the element: lava is 14 and none is 0. Reordering that
  // name table would attach sounds to the wrong surfaces.
  EXPECT_EQ(p->player.landSFX[14], 99);
  EXPECT_EQ(p->player.landSFX[0], 98);
  EXPECT_EQ(p->player.landSFX[1], 0);
  // The key begins with actor. but the value is stored in the player part of the record.
  EXPECT_EQ(p->player.standSeq, 12);
  EXPECT_EQ(p->player.swimAcentVelocity, 2.0f);
  EXPECT_STREQ(p->missile.explosionDef.c_str(), "big");
  EXPECT_EQ(p->missile.damageAmount, 2.5f);
  EXPECT_STREQ(p->pickup.pickupMessage.c_str(), "Got it");
  EXPECT_EQ(List(p->pickup.armorGiveSlot), (std::vector<int16_t>{3}));
  EXPECT_STREQ(p->ai.spawnState.c_str(), "idle");
  EXPECT_EQ(List(p->ai.recoilSfx), (std::vector<int16_t>{21}));
  EXPECT_TRUE(p->ai.bStayInWater);
  EXPECT_EQ(p->ai.frontSpeed, 65536);
}

TEST_F(ActorInfoTest, ALargeHealthIsScaledWithoutWrapping) {
  // 4000 points would wrap to a negative health in 16 bits once scaled.
  LoadActors("Actor 210 { actor.health 4000 }\nActor 211 { actor.health 70000 }\n");
  // 4000 * 16 = 64000, which is above 32767 and would read as -1536 in a signed 16-bit field.
  EXPECT_EQ(ActorInfoDef().GetInfo(210)->health, 64000);
  // The narrowing comes before the scaling: 70000 - 65536 = 4464, then 4464 * 16 = 71424.
  EXPECT_EQ(ActorInfoDef().GetInfo(211)->health, static_cast<int16_t>(70000) * 16) << "read as 16 bits";
}

// The air drag is held to what the movement can use (0 to 1.875), each held value warned
// of with the actor's number; a value in bounds is kept as read.
TEST_F(ActorInfoTest, AnAirDragIsHeldToTheMovementsBound) {
  // The rows sit on both sides of each limit. 1.875 itself is allowed without a warning, while
  // 1.876 is held. NaN fails every ordered comparison, so a clamp made of two plain range tests
  // would let it through; the row requires 0 instead.
  const struct row_t {
    const char* text;
    float kept;
    const char* warning;  // null: none
  } rows[] = {
      {"0", 0.0f, nullptr},
      {"1.8749", 1.8749f, nullptr},
      {"1.875", 1.875f, nullptr},
      {"1.876", 1.875f, "air drag 1.876 held to 1.875 (0..1.875)"},
      {"1000", 1.875f, "air drag 1000 held to 1.875 (0..1.875)"},
      {"inf", 1.875f, "air drag inf held to 1.875 (0..1.875)"},
      {"-0.5", 0.0f, "air drag -0.5 held to 0 (0..1.875)"},
      {"nan", 0.0f, "air drag nan held to 0 (0..1.875)"},
  };
  std::string text;
  for (size_t i = 0; i < std::size(rows); i++) {
    text += "Actor " + std::to_string(700 + i) + " { actor.airDrag " + rows[i].text + " }\n";
  }
  LoadActors(text);
  const std::string warnings = Warnings();
  for (size_t i = 0; i < std::size(rows); i++) {
    const row_t& row = rows[i];
    SCOPED_TRACE(row.text);
    const int id = 700 + static_cast<int>(i);
    ASSERT_NE(ActorInfoDef().GetInfo(id), nullptr);
    // Bits are compared because -0.0f equals 0.0f as a number. The held -0.5 must become a
    // positive zero.
    EXPECT_EQ(std::bit_cast<uint32_t>(ActorInfoDef().GetInfo(id)->airDrag),
              std::bit_cast<uint32_t>(row.kept));
    const std::string named = "qenSkarnActorInfoDef::OnGameStart: actor " + std::to_string(id) + ": ";
    // The trailing newline in the search makes the message end right after the range. For a kept
    // value only the prefix with the actor's number is searched, so any warning about that actor
    // fails the row.
    if (row.warning != nullptr) {
      EXPECT_NE(warnings.find(named + row.warning + "\n"), std::string::npos) << warnings;
    } else {
      EXPECT_EQ(warnings.find(named), std::string::npos) << warnings;
    }
  }
}

// The sprite gets values of its own first, so the checks can tell a field copied from the template
// from one left alone.
TEST_F(ActorInfoTest, SpriteDefaultsCopyTheTileCstatAndNonZeroValues) {
  LoadActors("Actor 400 { sprite.picnum 7 sprite.xrepeat 20 sprite.shade 5 sprite.hitscan 1 }\n"
             "Actor 402 { }\n");
  sprite_s sprite;
  sprite.SetDefaults();
  sprite.cstat = SPRF_BLOCKING;
  sprite.pal = 3;
  sprite.clipdist = 12;
  sprite.yrepeat = 33;
  qenSkarnActorInfoDef::ApplySpriteDefaults(*ActorInfoDef().GetInfo(400), sprite);
  EXPECT_EQ(sprite.picnum, 7);
  // The template's cstat bits are added to the sprite's own: SPRF_BLOCKING was set before the call
  // and SPRF_HITSCAN comes from the template.
  EXPECT_EQ(sprite.cstat, SPRF_BLOCKING | SPRF_HITSCAN);
  EXPECT_EQ(sprite.xrepeat, 20);
  // The template holds 0 here because the block has no yrepeat key, and a zero is not copied. A
  // template therefore cannot force this repeat to 0.
  EXPECT_EQ(sprite.yrepeat, 33);
  EXPECT_EQ(sprite.shade, 5);
  EXPECT_EQ(sprite.pal, 3);
  EXPECT_EQ(sprite.clipdist, 12);
  // Actor 402 has no tile key, so its template picnum is -1 and the 7 from the first call
  // survives.
  qenSkarnActorInfoDef::ApplySpriteDefaults(*ActorInfoDef().GetInfo(402), sprite);
  EXPECT_EQ(sprite.picnum, 7) << "a template without a tile keeps the sprite's";
}

}  // namespace
