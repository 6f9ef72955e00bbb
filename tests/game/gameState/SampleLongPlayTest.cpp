// A level left running holds no more memory after minutes than after seconds: the sample
// level through the game instance's own tics, the first room's monster striking at a player
// the console's `god` keeps alive. The level's script hooks are asked for every tic, and
// whatever a tic or a blow keeps would add up here.

#include <gtest/gtest.h>

#include "engine/framework/interface/Cmd.h"
#include "tests/fixtures/SampleSounds.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/gameState/SampleGame.h"
#include "tests/support/HeapMeter.h"

namespace {

using qenTest::HeldBytes;

class SampleLongPlayTest : public qenGameTest::SampleGameTest {};

TEST_F(SampleLongPlayTest, FiveMinutesOfBlowsOnAGodModePlayerKeepNothing) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  Cmd_Execute("god");
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  ASSERT_NE(player->m_flags & PF_GOD, 0u);

  // The monster's swings, each still played through the game's own sound manager.
  int swings = 0;
  qenGameTest::SfxRecorder sounds;
  sounds.play = [&swings](qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) {
    swings += id == qenFixtures::SAMPLE_SOUND_MELEE_ATTACK ? 1 : 0;
    return SFXLocal().Play3DSound(object, id, channel, flags);
  };

  // By tic 2,000 every table and list the level fills has taken its size.
  constexpr int SETTLED = 2000;
  constexpr int END = 20000;
  for (int tic = 0; tic < SETTLED; tic++) {
    Tic();
  }
  const size_t settled = HeldBytes();
  swings = 0;
  for (int tic = SETTLED; tic < END; tic++) {
    Tic();
  }
  const size_t end = HeldBytes();

  // A swing every 1.6 seconds: some 187 in the 18,000 tics.
  EXPECT_GE(swings, 150) << "the monster kept attacking";
  EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  ASSERT_NE(player->m_pObject, nullptr);
  EXPECT_GT(player->m_pObject->GetXSprite()->health, 0);
  // 4 KiB: the smallest block (16 bytes) kept on one tic in 64, or 24 bytes kept per swing,
  // goes beyond it; the few blocks a container takes once when it next grows stay within.
  const long long grown = static_cast<long long>(end) - static_cast<long long>(settled);
  EXPECT_LE(grown, 4096) << "held at tic " << SETTLED << ": " << settled << " bytes, at tic " << END << ": " << end;
}

}  // namespace
