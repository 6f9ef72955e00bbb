// Whole saves of versions before 1.9.7 loaded through the save manager's LoadGame: a game
// of the sample episode in play (monsters in timed AI states, the door moving, a weapon
// firing, a status change pending) saved, and the same world written as an older version
// writes it, every block with an older layout in that layout. Loaded into a cleared
// level, the older save gives the world the current one gives; damaged older blocks fail
// the load naming their block.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/flow/SaveManager.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/game/flow/SampleSaveSupport.h"
#include "tests/game/flow/SaveTestSupport.h"

namespace {

using namespace qenSaveTest;
using qenGameTest::Printed;

class OlderSaveTest : public SampleSaveTest {
 protected:
  void TearDown() override {
    StatusChanges().Clear();
    SampleSaveTest::TearDown();
  }

  // The sample episode after 90 tics of play, the monsters in the timed states and one
  // status change pending.
  void PlayToASavePoint() {
    StartWithTimedMonsters();
    if (HasFatalFailure()) {
      return;
    }
    ScriptedPlay(90);
    qenSkarnObject* monster = AIRecords()[0]->m_pObjectOwner;
    ASSERT_NE(monster, nullptr);
    monster->Postpone(STAT_INACTIVE);
  }

  // The save of the running game.
  static bytes_t Save() {
    qenArchive save;
    SaveManager().BuildSave(save, "Older");
    return ImageOf(save);
  }
};

TEST_F(OlderSaveTest, AnOlderSaveLoadsTheWorldTheCurrentOneDoes) {
  PlayToASavePoint();
  ASSERT_FALSE(HasFatalFailure());
  const bytes_t current = Save();
  const std::vector<std::string> states = MonsterStates();
  const qenSkarnPlayer& player = *PlayerMgr()->GetPlayer(0);
  const int32_t weaponState = player.m_nWeapons[static_cast<uint32_t>(player.m_wCurrentWeapon)].m_nState;
  const int16_t health = player.m_wHealth;
  const uint32_t objects = qenSkarnLevel::g_nObjects.Length();
  const uint32_t pendingSprite = StatusChanges()[0].object->m_pSpriteOwner->index;
  struct version_t {
    int32_t major, minor, build;
  };
  const version_t versions[] = {{1, 9, 6}, {1, 8, 6}};
  for (int32_t slot = 0; slot < 2; slot++) {
    const version_t& v = versions[slot];
    WriteSlotFile(slot + 1, qenFixtures::OlderSave(current, v.major, v.minor, v.build));
  }
  WriteSlotFile(0, current);

  // What the current layout gives: its save loaded into a cleared level and saved again.
  qenSkarnLevel::Clear();
  ASSERT_TRUE(SaveManager().LoadGame(0)) << Warnings();
  const bytes_t expected = Save();

  for (int32_t slot = 1; slot <= 2; slot++) {
    const version_t& v = versions[slot - 1];
    SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build));
    qenSkarnLevel::Clear();
    StatusChanges().Clear();
    PlayerMgr()->GetPlayer(0)->m_wHealth = 1;
    ASSERT_EQ(SaveManager().LoadSaveHeader(slot), -1);
    Printed().clear();
    ASSERT_TRUE(SaveManager().LoadGame(slot)) << Warnings();
    EXPECT_EQ(SaveManager().CombinedVersion(), static_cast<uint32_t>(v.major << 16 | v.minor << 8 | v.build));
    EXPECT_EQ(qenSkarnLevel::g_nObjects.Length(), objects);
    EXPECT_EQ(MonsterStates(), states);
    for (const qenSkarnAI* ai : AIRecords()) {
      ASSERT_NE(ai->m_pObjectOwner, nullptr);
      EXPECT_EQ(ai->m_pObjectOwner->m_pAI, ai) << "a monster thinks again";
    }
    ASSERT_EQ(StatusChanges().Length(), 1u);
    EXPECT_EQ(StatusChanges()[0].object->m_pSpriteOwner->index, pendingSprite);
    EXPECT_EQ(StatusChanges()[0].status, STAT_INACTIVE);
    EXPECT_EQ(player.m_wHealth, health);
    EXPECT_EQ(player.m_nWeapons[static_cast<uint32_t>(player.m_wCurrentWeapon)].m_nState, weaponState);
    for (const qenSkarnObject* object : qenSkarnLevel::g_nObjects) {
      ASSERT_NE(object, nullptr);
      EXPECT_GE(object->m_netID, 0);
      EXPECT_EQ(object->m_netID, object->GetNetID());
    }
    EXPECT_EQ(FirstDifferentBlock(Save(), expected), -1);
  }
}

// Each block with an older layout emptied, replaced by bytes of no archive, or cut in
// half: the load fails naming the block and nothing crashes; every other older block
// is corrupted in a pattern and loads or fails naming its block.
TEST_F(OlderSaveTest, DamagedOlderBlocksFailTheLoadNamingTheBlock) {
  PlayToASavePoint();
  ASSERT_FALSE(HasFatalFailure());
  const bytes_t older = qenFixtures::OlderSave(Save(), 1, 9, 6);
  const struct {
    const char* what;
    std::function<void(bytes_t&)> damage;
  } damages[] = {
      {"empty", [](bytes_t& b) { b.clear(); }},
      {"no archive", [](bytes_t& b) { b.assign(8, 0xFF); }},
      {"cut in half", [](bytes_t& b) { b.resize(b.size() / 2); }},
  };
  for (int32_t block : {16, 17, 20, 22, 23}) {
    for (const auto& d : damages) {
      SCOPED_TRACE(std::to_string(block) + " " + d.what);
      WriteSlotFile(1, WithBlock(older, block, d.damage));
      Printed().clear();
      EXPECT_FALSE(SaveManager().LoadGame(1));
      EXPECT_NE(Warnings().find("damaged save (block " + std::to_string(block) + ")"), std::string::npos)
          << Warnings();
    }
    SCOPED_TRACE(std::to_string(block) + " corrupted");
    WriteSlotFile(1, WithBlock(older, block, [](bytes_t& b) {
                    for (size_t i = 0; i < b.size(); i++) {
                      b[i] = static_cast<uint8_t>(b[i] ^ (i % 5 == 3 ? 0x5A : 0x00));
                    }
                  }));
    Printed().clear();
    if (!SaveManager().LoadGame(1)) {
      EXPECT_NE(Warnings().find("damaged save (block " + std::to_string(block) + ")"), std::string::npos)
          << Warnings();
    }
  }
  // The undamaged older save still loads.
  WriteSlotFile(1, older);
  EXPECT_TRUE(SaveManager().LoadGame(1)) << Warnings();
}

}  // namespace
