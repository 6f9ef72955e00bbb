#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/social/galaxy/SocialGalaxyUser.h"
#include "tests/social/SocialTestSupport.h"

namespace {

using qenSocialTest::SocialTest;
namespace standin = galaxy::api::standin;

// The game thread reads a player's name while persona changes replace it on the main
// thread: every name read is one whole name, never a mix of two.
TEST_F(SocialTest, NamesReadOnTheGameThreadAreNeverHalfWritten) {
  const std::string first(29, 'a');
  const std::string second(29, 'b');
  ASSERT_TRUE(StartSimulated());
  Pump();
  standin::SetFriendName(9, first.c_str());
  ASSERT_EQ(std::string(qenGalaxyUser::GetRemoteUserName(9).c_str()), first);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread game([&] {
    while (!stop.load()) {
      std::string name = qenGalaxyUser::GetRemoteUserName(9).c_str();
      if (name != first && name != second) {
        torn++;
      }
    }
  });
  for (int i = 0; i < 200; i++) {
    standin::InjectPersonaChange(9, (i % 2 ? first : second).c_str(), galaxy::api::PERSONA_CHANGE_NAME);
    Pump();
  }
  stop = true;
  game.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
