// What a client shows whole, never blended, and a partner riding the lift, in one process on
// the sample level: the host's own player teleported 28 units and 143 units (that one's
// frame lost) is shown at its new place in one tic, never on the way between; a new
// monster in the network id a destroyed one freed is shown at its own place from its first
// tic; a partner riding the lift stands on the lift's floor on every tic of the ride, as
// high over it as on the host, however the frames come; and one that walks off the lift at
// its top is never shown above where the host had it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "game/core/GameUnits.h"
#include "game/world/ActorFactory.h"
#include "game/world/ShownPlaces.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/game/flow/SampleHostAndClient.h"

namespace {

using qenNetGameTest::samplePlay_t;

constexpr uint32_t WALK = 1u << INPUT_ACTION_FORWARD;

// The frames of every host tic, read at the end of the client's tic of the same number
// but those `lost`; late by `late` tics from `lateFrom` on.
std::vector<int> ShownArrivals(int tics, std::vector<int> lost, int late = 0, int lateFrom = 0) {
  std::vector<int> arriving(static_cast<size_t>(tics), -1);
  for (int tic = 0; tic < tics; tic++) {
    const int at = tic >= lateFrom ? tic + late : tic;
    if (std::find(lost.begin(), lost.end(), tic) == lost.end() && at < tics) {
      arriving[static_cast<size_t>(at)] = std::max(arriving[static_cast<size_t>(at)], tic);
    }
  }
  return arriving;
}

// The frames of every host tic, each late by `late(tic)` tics (-1: lost); of those that
// come in one client tic the newest is read.
std::vector<int> LateArrivals(int tics, int (*late)(int)) {
  std::vector<int> arriving(static_cast<size_t>(tics), -1);
  for (int tic = 0; tic < tics; tic++) {
    const int at = tic + late(tic);
    if (at >= tic && at < tics) {
      arriving[static_cast<size_t>(at)] = std::max(arriving[static_cast<size_t>(at)], tic);
    }
  }
  return arriving;
}

// The height of a body's bottom over the floor it stands in, this machine's live floor.
float OverTheFloor(const qenSkarnObject& body) {
  float top = 0.0f, bottom = 0.0f;
  body.m_pSpriteOwner->GetExtents(top, bottom);
  sector_s& sector = qenSkarnLevel::g_nSectors[static_cast<uint32_t>(body.m_pSpriteOwner->sectnum)];
  return body.GetOrigin().z + bottom - sector.GetZOfFloorPlane(body.GetOrigin());
}

class NetworkShownPlacesTest : public qenNetGameTest::SampleHostAndClientTest {
 protected:
  // The host's body moved by the level as a teleporter moves it: its place, its count.
  void Teleport(float across) {
    qenSkarnObject* body = m_partner->m_pObject;
    body->SetOrigin(body->GetOrigin() + qenVec3(0.0f, across, 0.0f));
    body->SetVelocity(qenVec3());
    body->UpdateSprite();
    body->m_originInterpolant.Reset();
    m_partner->CountForcedMove();
  }
  // The host's body put in the corridor, a few steps short of the lift.
  void StartInTheCorridor() {
    using namespace qenFixtures;
    qenSkarnObject* body = m_partner->m_pObject;
    body->SetOrigin(qenVec3(XYToQen(SAMPLE_LIFT_WEST_X - 160), -XYToQen(SAMPLE_WALK_Y), body->GetOrigin().z));
    body->m_pSpriteOwner->ChangeSector(SAMPLE_CORRIDOR_SECTOR);
    body->UpdateSprite();
    body->m_originInterpolant.Reset();
    m_partner->CountForcedMove();
  }
};

TEST_F(NetworkShownPlacesTest, ATeleportIsShownWholeInOneTicWhateverItsDistanceAndTheFramesLost) {
  constexpr int TICS = 200, FIRST = 70, SECOND = 110;
  const samplePlay_t host = PlayHost(TICS, [this](int tic) {
    if (tic == 1) {
      KillMonsters();
    }
    if (tic == FIRST) {
      Teleport(28.0f);
    }
    if (tic == SECOND) {
      Teleport(143.0f);
    }
    Hold(tic >= 20 && tic < 140 ? WALK : 0);
  });
  // On the host each teleport is one step across; the walk goes along.
  ASSERT_NEAR(host.partner[FIRST].y - host.partner[FIRST - 1].y, 28.0f, 0.01f);
  ASSERT_NEAR(host.partner[SECOND].y - host.partner[SECOND - 1].y, 143.0f, 0.01f);
  ASSERT_GT(host.partner[SECOND].x - host.partner[FIRST].x, 50.0f);

  const struct {
    const char* name;
    std::vector<int> arriving;
  } links[] = {
      {"every frame", ShownArrivals(TICS, {})},
      {"each teleport's frame lost", ShownArrivals(TICS, {FIRST, SECOND})},
      {"the frames two tics late, a teleport's lost", ShownArrivals(TICS, {SECOND, SECOND + 1}, 2)},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    const samplePlay_t client = PlayClient(host, link.arriving);
    std::vector<float> across;
    for (size_t tic = 1; tic < client.partner.size(); tic++) {
      const float dy = client.partner[tic].y - client.partner[tic - 1].y;
      EXPECT_TRUE(std::fabs(dy) < 0.5f || std::fabs(dy - 28.0f) < 0.5f || std::fabs(dy - 143.0f) < 0.5f)
          << "client tic " << tic << " shows the partner " << dy << " across: on the way between";
      if (std::fabs(dy) >= 0.5f) {
        across.push_back(std::round(dy));
      }
    }
    EXPECT_EQ(across, (std::vector<float>{28.0f, 143.0f}));
  }
}

TEST_F(NetworkShownPlacesTest, ANewMonsterInAFreedNetworkIdIsShownAtItsOwnPlaceFromItsFirstTic) {
  constexpr int TICS = 120, GONE = 40, COMES = 41;
  constexpr uint16_t SHOOTER = 202;
  int id = -1;
  qenVec3 last;  // where the monster that goes was last
  std::vector<qenVec3> newPath;  // the new monster's place on the host, a tic each from COMES
  const samplePlay_t host = PlayHost(TICS, [&](int tic) {
    if (tic > COMES) {
      newPath.push_back(NetworkObjectPool().GetObjectByNetID(id) != nullptr
                            ? static_cast<qenSkarnObject*>(NetworkObjectPool().GetObjectByNetID(id))->GetOrigin()
                            : qenVec3());
    }
    if (tic == GONE) {
      id = m_monster->m_netID;
      m_monster->Destroy();
    }
    if (tic == COMES) {
      // Some way off the one that went, in the room it was in.
      const qenVec3 at = last + qenVec3(40.0f, 30.0f, 0.0f);
      qenSkarnObject* shooter =
          ActorFactory()->SpawnActor(m_partner->m_pObject->m_pSpriteOwner, at, SHOOTER, STAT_DUDE, true);
      ASSERT_NE(shooter, nullptr);
      ASSERT_EQ(shooter->m_netID, id) << "the freed id is taken again";
    }
    if (tic < GONE) {
      last = m_monster->GetOrigin();
    }
  });
  ASSERT_GE(id, 0);
  ASSERT_FALSE(newPath.empty());

  const struct {
    const char* name;
    std::vector<int> arriving;
  } links[] = {
      {"every frame", ShownArrivals(TICS, {})},
      {"the frame it went in lost", ShownArrivals(TICS, {GONE})},
      {"the frames around it lost", ShownArrivals(TICS, {GONE - 1, GONE, COMES + 1})},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    int shownTics = 0;
    PlayClient(host, link.arriving, [&](int tic) {
      auto* object = static_cast<qenSkarnObject*>(NetworkObjectPool().GetObjectByNetID(id));
      if (object == nullptr || object->m_pSpriteOwner == nullptr || object->m_pSpriteOwner->type != SHOOTER) {
        return;
      }
      shownTics++;
      float nearest = 1e9f;
      for (const qenVec3& place : newPath) {
        nearest = std::min(nearest, place.Distance(object->GetOrigin()));
      }
      EXPECT_LT(nearest, 0.5f) << "client tic " << tic << " shows the new monster off its own way";
    });
    EXPECT_GT(shownTics, 40);
  }
}

TEST_F(NetworkShownPlacesTest, APartnerRidingTheLiftStandsOnItsFloorOnEveryTicOfTheRide) {
  using namespace qenFixtures;
  constexpr int TICS = 260;
  std::vector<float> hostOver(TICS, 0.0f);
  std::vector<bool> hostRiding(TICS, false);
  const samplePlay_t host = PlayHost(TICS, [&](int tic) {
    qenSkarnObject* body = m_partner->m_pObject;
    if (tic > 0) {
      hostOver[static_cast<size_t>(tic - 1)] = OverTheFloor(*body);
      hostRiding[static_cast<size_t>(tic - 1)] = body->m_pSpriteOwner->sectnum == SAMPLE_LIFT_SECTOR;
    }
    if (tic == 0) {
      StartInTheCorridor();
    }
    Hold(tic >= 10 && tic < 24 ? WALK : 0);
  });
  const sector_s& lift = qenSkarnLevel::g_nSectors[SAMPLE_LIFT_SECTOR];
  ASSERT_EQ(lift.floor.z, SAMPLE_FAR_FLOOR_Z) << "the lift rose all the way";
  const int riding = static_cast<int>(std::count(hostRiding.begin(), hostRiding.end(), true));
  ASSERT_GT(riding, 100);
  // On the host the body stands on the floor all the ride.
  for (int tic = 0; tic + 1 < TICS; tic++) {
    if (hostRiding[static_cast<size_t>(tic)] && tic > 40) {
      ASSERT_NEAR(hostOver[static_cast<size_t>(tic)], hostOver[60], 0.01f) << "host tic " << tic;
    }
  }

  const struct {
    const char* name;
    std::vector<int> arriving;
  } links[] = {
      {"every frame", ShownArrivals(TICS, {})},
      {"every third lost", ShownArrivals(TICS, {50, 53, 56, 59, 62, 65, 68, 71, 74, 77, 80, 83, 86, 89, 92, 95})},
      {"two tics late, some lost", ShownArrivals(TICS, {60, 61, 75, 90, 91, 92}, 2, 40)},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    int onTheLift = 0;
    PlayClient(host, link.arriving, [&](int tic) {
      const qenSkarnObject& body = *m_partner->m_pObject;
      if (tic <= 40 || body.m_pSpriteOwner->sectnum != SAMPLE_LIFT_SECTOR) {
        return;
      }
      onTheLift++;
      EXPECT_NEAR(OverTheFloor(body), hostOver[60], 0.5f)
          << "client tic " << tic << ": the partner sunk into the lift or floating over it";
    });
    EXPECT_GT(onTheLift, 100);
  }
}

// The partner walks on as the lift rises and off it at the top into the far room: held up
// by the far room's floor under its edge while it still stands over the lift, then on that
// floor. On the client it rides on the lift's floor while the frames it read had it there,
// and is never shown higher than the host had it by then: once off the lift, no higher
// than anywhere up to the shown time (up to the frame read after it, where frames were
// lost).
TEST_F(NetworkShownPlacesTest, APartnerWalkingOffTheLiftAtItsTopIsNeverShownAboveWhereTheHostHadIt) {
  using namespace qenFixtures;
  constexpr int TICS = 160;
  std::vector<float> hostOver(TICS, 0.0f);
  std::vector<int> hostSector(TICS, -1);
  const samplePlay_t host = PlayHost(TICS, [&](int tic) {
    if (tic > 0) {
      hostOver[static_cast<size_t>(tic - 1)] = OverTheFloor(*m_partner->m_pObject);
      hostSector[static_cast<size_t>(tic - 1)] = m_partner->m_pObject->m_pSpriteOwner->sectnum;
    }
    if (tic == 0) {
      StartInTheCorridor();
    }
    Hold(tic >= 10 ? WALK : 0);
  });
  hostOver.back() = OverTheFloor(*m_partner->m_pObject);
  hostSector.back() = m_partner->m_pObject->m_pSpriteOwner->sectnum;
  ASSERT_EQ(hostSector.back(), SAMPLE_FAR_SECTOR) << "the walk ends in the far room";
  const float standing = hostOver[5];
  // The host tics it stood on the lift's floor, and those it stood over the lift on the far
  // room's floor (the way off it the fault was in).
  std::vector<bool> onTheLift(TICS, false);
  int besideIt = 0;
  for (size_t t = 0; t < TICS; t++) {
    onTheLift[t] = hostSector[t] == SAMPLE_LIFT_SECTOR && std::fabs(hostOver[t] - standing) < 0.01f;
    besideIt += hostSector[t] == SAMPLE_LIFT_SECTOR && hostOver[t] > standing + 1.0f ? 1 : 0;
  }
  ASSERT_GT(std::count(onTheLift.begin(), onTheLift.end(), true), 40);
  ASSERT_GT(besideIt, 3);
  // The highest the host had the body up to each tic.
  std::vector<float> highest(TICS);
  for (size_t t = 0; t < TICS; t++) {
    highest[t] = std::max(t > 0 ? highest[t - 1] : host.partner[0].z, host.partner[t].z);
  }

  const struct {
    const char* name;
    std::vector<int> arriving;
  } links[] = {
      {"every frame", ShownArrivals(TICS, {})},
      {"bunched two a tic", LateArrivals(TICS, [](int tic) { return tic % 2; })},
      {"late by 0 to 2", LateArrivals(TICS, [](int tic) { return static_cast<int>(tic * 7 % 5 % 3); })},
      {"the frames of the way off lost", ShownArrivals(TICS, {73, 74, 75, 76, 78})},
      {"two tics late, runs lost", ShownArrivals(TICS, {50, 51, 52, 70, 71, 72, 74, 75, 90, 91, 92}, 2, 20)},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    std::vector<int> read;  // the frames read so far
    int riding = 0, off = 0;
    PlayClient(host, link.arriving, [&](int tic) {
      if (link.arriving[static_cast<size_t>(tic)] >= 0) {
        read.push_back(link.arriving[static_cast<size_t>(tic)]);
      }
      if (read.empty()) {
        return;
      }
      const qenSkarnObject& body = *m_partner->m_pObject;
      const float z = body.GetOrigin().z;
      EXPECT_LE(z, highest[static_cast<size_t>(read.back())] + 1e-3f)
          << "client tic " << tic << ": above anywhere the host had the partner up to the newest frame";
      // The frames read around the shown time.
      const double shown = static_cast<double>(ShownPlaces().Shown()) / qenSkarnShownPlaces::ONE_TIC;
      const auto after = std::lower_bound(read.begin(), read.end(), static_cast<int>(std::ceil(shown)));
      if (shown < 1.0 || after == read.begin() || after == read.end()) {
        return;
      }
      const auto a = static_cast<size_t>(*std::prev(std::upper_bound(read.begin(), read.end(), static_cast<int>(shown)))),
                 b = static_cast<size_t>(*after);
      if (!onTheLift[a] && !onTheLift[b]) {
        off++;
        EXPECT_LE(z, highest[b] + 1e-3f)
            << "client tic " << tic << ": off the lift's floor and above anywhere the host had it by the shown time";
      } else if (onTheLift[a] && onTheLift[b]) {
        riding++;
        EXPECT_EQ(body.m_pSpriteOwner->sectnum, SAMPLE_LIFT_SECTOR) << "client tic " << tic;
        EXPECT_NEAR(OverTheFloor(body), standing, 0.5f)
            << "client tic " << tic << ": the partner sunk into the lift or floating over it";
      }
    });
    EXPECT_GT(riding, 30);
    EXPECT_GT(off, 30);
  }
}

}  // namespace
