// A monster's cry in the tic it appears, on the sample level in one process: the host's
// command naming the new monster runs on the client before the frame that brings it, and
// the cry is heard when that frame is read, in the same tic as on the host, once; a stop
// of the monster's sounds sent after it in that tic stops it there too, as on the host. A
// cry for a monster that was gone again before the tic's frame is dropped with that frame
// and never heard, not even at the next monster, which takes its network id.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "game/world/AI.h"
#include "game/world/ActorFactory.h"
#include "tests/game/flow/SampleHostAndClient.h"

namespace {

using qenNetGameTest::samplePlay_t;

constexpr int HELD_TICS = 50;
// Cries of the test's own.
constexpr int CRY_FIRST = 7001, CRY_GONE = 7002, CRY_AGAIN = 7003;
constexpr int STOP = -1;

// A monster's sound started, or all its sounds stopped (STOP), in a tic: tic, net id, sound.
using soundEvent_t = std::tuple<int, int, int>;

// The sounds still sounding at the end of the tic they started in, of the given monsters.
std::vector<soundEvent_t> Sounding(const std::vector<soundEvent_t>& events, const std::vector<int>& monsters) {
  std::vector<soundEvent_t> out;
  for (size_t i = 0; i < events.size(); i++) {
    const int tic = std::get<0>(events[i]), id = std::get<1>(events[i]), sound = std::get<2>(events[i]);
    if (sound == STOP || std::find(monsters.begin(), monsters.end(), id) == monsters.end()) {
      continue;
    }
    const bool stopped = std::any_of(events.begin() + static_cast<long>(i) + 1, events.end(), [&](const soundEvent_t& e) {
      return std::get<0>(e) == tic && std::get<1>(e) == id && std::get<2>(e) == STOP;
    });
    if (!stopped) {
      out.push_back(events[i]);
    }
  }
  return out;
}

class NetworkHeldSoundTest : public qenNetGameTest::SampleHostAndClientTest {
 protected:
  void SetUp() override {
    SampleHostAndClientTest::SetUp();
    const auto inner = m_sfx.play;
    m_sfx.play = [this, inner](qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) {
      if (Monster(object)) {
        m_events.emplace_back(m_tic, object->m_netID, id);
      }
      return inner(object, id, channel, flags);
    };
    m_sfx.stop = [this](qenSkarnObject* object, int32_t id, int32_t channel) {
      if (Monster(object) && id < 0 && channel < 0) {
        m_events.emplace_back(m_tic, object->m_netID, STOP);
      }
      SFXLocal().Kill3DSound(object, id, channel);
    };
  }
  static bool Monster(const qenSkarnObject* object) {
    return object != nullptr && object->m_pAI != nullptr && object->m_pPlayer == nullptr;
  }

  // A walker a few steps ahead of the host's player that cries at once.
  int SpawnCrying(int cry, bool goneAgain) {
    qenSkarnObject* body = m_partner->m_pObject;
    const qenVec3 at = body->GetOrigin() + qenVec3(96.0f, 0.0f, 0.0f);
    qenSkarnObject* walker = ActorFactory()->SpawnActor(body->m_pSpriteOwner, at, WALKER, STAT_DUDE, true);
    EXPECT_NE(walker, nullptr);
    if (walker == nullptr || walker->m_pAI == nullptr) {
      return -1;
    }
    walker->m_pAI->PlaySFX(cry, 1, 0);
    const int id = walker->m_netID;
    if (goneAgain) {
      walker->Destroy();
    }
    return id;
  }

  std::vector<soundEvent_t> m_events;
  int m_tic = 0;
};

TEST_F(NetworkHeldSoundTest, ACryInTheTicTheMonsterAppearsIsHeardWhenItsFrameIsRead) {
  int first = -1, gone = -1, again = -1;
  const samplePlay_t host = PlayHost(HELD_TICS, [&](int tic) {
    m_tic = tic;
    if (tic == 10) {
      first = SpawnCrying(CRY_FIRST, false);
    } else if (tic == 20) {
      gone = SpawnCrying(CRY_GONE, true);
    } else if (tic == 30) {
      again = SpawnCrying(CRY_AGAIN, false);
    }
  });
  ASSERT_GE(first, 0);
  ASSERT_GE(gone, 0);
  // The id of the monster that went is taken by the next: the held cry must not reach it.
  ASSERT_EQ(again, gone);
  const std::vector<soundEvent_t> onHost = Sounding(m_events, {first, again});
  ASSERT_NE(std::find(onHost.begin(), onHost.end(), soundEvent_t{10, first, CRY_FIRST}), onHost.end());
  ASSERT_NE(std::find(m_events.begin(), m_events.end(), soundEvent_t{20, gone, CRY_GONE}), m_events.end());

  m_events.clear();
  m_tic = 0;
  std::vector<int> arriving(HELD_TICS);
  for (int tic = 0; tic < HELD_TICS; tic++) {
    arriving[static_cast<size_t>(tic)] = tic;
  }
  PlayClient(host, arriving, [&](int tic) { m_tic = tic + 1; });
  EXPECT_EQ(Sounding(m_events, {first, again}), onHost);
  for (const soundEvent_t& e : m_events) {
    EXPECT_NE(std::get<2>(e), CRY_GONE) << "at tic " << std::get<0>(e);
  }
}

}  // namespace
