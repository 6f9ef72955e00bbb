/*
 * Checks who holds authority over the game for a given session state and demo playback flag, and
 * that a reset restores the play state, both kept in globals the tests share.
 */
#include "game/core/PlayState.h"

#include <gtest/gtest.h>

#include "engine/network/Network.h"

namespace {

class PlayStateTest : public ::testing::Test {
 protected:
  // Each test writes those globals directly, so without this its session state would carry over
  // into the next one.
  void TearDown() override {
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    qenSkarnGame::ResetPlayState();
  }
};

TEST_F(PlayStateTest, AuthorityIsOfflineOrHostingWithoutDemoPlayback) {
  const struct {
    int state;
    bool playing;
    bool authority;
  } cases[] = {
      {qenNetwork::STATE_OFFLINE, false, true},          {qenNetwork::STATE_HOSTING, false, true},
      {qenNetwork::STATE_CONNECTING, false, false},      {qenNetwork::STATE_LOOKING_FOR_LOBBY, false, false},
      {qenNetwork::STATE_CONNECTED, false, false},       {qenNetwork::STATE_OFFLINE, true, false},
      {qenNetwork::STATE_HOSTING, true, false},
  };
  // The last two rows repeat offline and hosting with playback on: the same states that gave
  // authority now give none.
  for (const auto& c : cases) {
    qenNetwork::SetSessionState(c.state);
    g_demoStore.bPlaying = c.playing;
    EXPECT_EQ(HasAuthority(), c.authority) << "state " << c.state << " playback " << c.playing;
  }
}

TEST_F(PlayStateTest, ResetGivesTheStartValues) {
  // Values are moved off their start first, so the later checks prove the reset wrote them: scale
  // 1 goes from 5 back to 2.
  qenSkarnGame::g_pendingGameState = 4;
  qenSkarnGame::g_difficultyScales[1] = 5;
  g_demoStore.bRecording = true;
  EXPECT_EQ(qenSkarnGame::GetDifficulty(1), 5);
  EXPECT_EQ(qenSkarnGame::GetDifficulty(16), 0);
  qenSkarnGame::ResetPlayState();
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
  EXPECT_FALSE(g_demoStore.bRecording);
  for (uint32_t n = 0; n < qenSkarnGame::NUMSKILLTYPES; n++) {
    EXPECT_EQ(qenSkarnGame::GetDifficulty(n), 2) << n;
  }
}

}  // namespace
