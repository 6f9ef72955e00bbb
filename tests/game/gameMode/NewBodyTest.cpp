// A player's new body in the multiplayer modes stands as the level start's does: after a
// death and the Use press that asks the mode for a respawn, and after a join in play, the
// body plays the stand SEQ on its first tile, on its floor, on the host and on a client that
// learns of it from the host's frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/flow/Snapshot.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/level/Level.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/CorpseLevelTestSupport.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

enum way_t { DEATH_AND_USE, JOIN_IN_PLAY };

struct row_t {
  int32_t mode;
  way_t way;
};

std::string RowName(const testing::TestParamInfo<row_t>& info) {
  static const char* const modes[] = {"SinglePlayer", "Cooperative", "SkarnBath", "Team"};
  return std::string(modes[info.param.mode]) +
         (info.param.way == DEATH_AND_USE ? "DeathAndUse" : "JoinInPlay");
}

class NewBodyTest : public qenGameTest::CorpseLevelTest, public testing::WithParamInterface<row_t> {};

TEST_P(NewBodyTest, StandsAsTheLevelStartsBodyOnTheHostAndOnAClient) {
  const row_t row = GetParam();
  SetAuthority(true);
  qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
  StartLevel(row.mode, row.way == JOIN_IN_PLAY ? 1 : 2);
  ExpectStands(Player(0)->m_pObject, "the level start's body");

  qenSkarnPlayer* partner = Player(PARTNER);
  qenSkarnObject* old = partner->m_pObject;
  if (row.way == DEATH_AND_USE) {
    partner->m_keys = PARTNER_KEYS;
    partner->Damage(nullptr, EXPLOSION, 100000);
    ASSERT_NE(partner->m_flags & PF_DEAD, 0u);
    TicsUntilNewBody(B(INPUT_ACTION_USE), old);
  } else {
    partner->m_pObject = nullptr;
    PlayerMgr()->PlayerConnected(PARTNER);
  }
  qenSkarnObject* body = partner->m_pObject;
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body, old);
  ExpectStands(body, "on the host");
  ASSERT_NE(partner->m_pPosture, nullptr);
  EXPECT_EQ(partner->m_fViewHeight, body->GetOrigin().z + partner->m_pPosture->viewHeight)
      << "the eye on the body";
  EXPECT_EQ(partner->m_wStandTile, STAND_TILE);
  EXPECT_EQ(partner->m_wCrouchTile, CROUCH_TILE);
  EXPECT_EQ(partner->m_flags & PF_DEAD, 0u);
  EXPECT_EQ(body->GetXSprite()->health, qenSkarnPlayer::NEW_GAME_HEALTH);
  if (row.way == DEATH_AND_USE) {
    // The new game keeps the keys in a network game when asked; the deathmatch modes give all.
    EXPECT_EQ(partner->m_keys, row.mode == GAMEMODE_COOPERATIVE ? PARTNER_KEYS : qenGameModeSB::ALL_KEYS);
  }
  // A tic later the body still stands there.
  PlayTic();
  ExpectStands(body, "a tic on");

  // The client: the partner's record still names the body it had before, or for a join the
  // client has taken the player in through its own manager (without authority); the new
  // body arrives with the host's frame.
  qenBitDeltaBuffer frame = Frame();
  Unmake(body);
  SetAuthority(false);
  if (row.way == DEATH_AND_USE) {
    partner->m_pObject = old;
  } else {
    partner->m_bActive = false;
    partner->m_pObject = nullptr;
    PlayerMgr()->PlayerConnected(PARTNER);
  }
  m_session.Arrive(&frame);
  PlayTic();
  qenSkarnObject* seen = partner->m_pObject;
  ASSERT_NE(seen, nullptr);
  EXPECT_GE(seen->m_netID, 0) << "the host's body, not one of the client's own";
  ExpectStands(seen, "on the client");
}

// A client's corpse on the host is placed by no one: while the client places its player's
// new body every tic, the corpse thrown up falls back to its floor and a push moves it.
using ClientCorpseTest = qenGameTest::CorpseLevelTest;

TEST_F(ClientCorpseTest, FallsAndIsPushedWhileItsPlayerPlacesANewBody) {
  qenSkarnPlayer* partner = Player(PARTNER);
  qenSkarnObject* corpse = HostKillsAndRespawnsThePartner();
  qenSkarnObject* body = partner->m_pObject;
  ASSERT_NE(body, corpse);
  ASSERT_EQ(corpse->m_pSpriteOwner->statnum, STAT_DUDE) << "killed, not gibbed";
  ASSERT_EQ(corpse->m_pPlayer, partner);

  // The client's blocks place the new body where it stands, one tic each.
  uint32_t clientTic = 100;
  const auto placeNewBody = [&] {
    const inputTic_s tic;
    bodyPlace_s place;
    place.origin = body->GetOrigin();
    place.sector = static_cast<int16_t>(body->m_pSpriteOwner->sectnum);
    place.forcedMoves = partner->m_wTeleportCount;
    partner->TakeClientTics(clientTic++, 1, &tic, body->m_netID, &place, nullptr, 0);
  };
  float top = 0.0f, bottom = 0.0f;
  corpse->m_pSpriteOwner->GetExtents(top, bottom);
  const float floor = corpse->GetOrigin().z + bottom;
  corpse->SetOriginZ(corpse->GetOrigin().z + 48.0f);
  for (int tic = 0; tic < 120; tic++) {
    placeNewBody();
    PlayTic();
    ASSERT_EQ(partner->m_pObject->Role(), bodyRole_e::CLIENT_PLACES);
  }
  EXPECT_NEAR(corpse->GetOrigin().z + bottom, floor, 1.0f / 128.0f) << "the corpse fell";
  EXPECT_FALSE(corpse->IsFalling());

  const float x = corpse->GetOrigin().x;
  corpse->SetVelocity(qenVec3(4.0f, 0.0f, 0.0f));
  placeNewBody();
  PlayTic();
  EXPECT_GT(corpse->GetOrigin().x, x + 1.0f) << "the corpse was pushed";
}

// A client's own corpse on its client goes where the host's frames put it, as every other
// body does: the host pushes it, throws it up or carries it on a lift, and after each frame
// the client has it where the host had it at that frame, moved by nothing of its own.
class ClientsOwnCorpseTest : public qenGameTest::CorpseLevelTest {
 protected:
  enum motion_t { PUSHED, LIFTED, ON_A_LIFT };

  void ExpectTheCorpseFollowsTheFrames(motion_t motion) {
    qenSkarnPlayer* partner = Player(PARTNER);
    qenSkarnObject* corpse = HostKillsAndRespawnsThePartner();
    qenSkarnObject* body = partner->m_pObject;
    ASSERT_NE(body, corpse);
    EXPECT_EQ(corpse->Role(), bodyRole_e::SIMULATED) << "on the host";
    const qenVec3 before = corpse->GetOrigin();

    // The host moves the corpse; its frames after each tic, and where it had the corpse.
    if (motion == PUSHED) {
      corpse->SetVelocity(qenVec3(4.0f, 0.0f, 0.0f));
    } else if (motion == LIFTED) {
      corpse->SetOriginZ(corpse->GetOrigin().z + 48.0f);
    } else {
      StartTheLift();
    }
    std::vector<qenBitDeltaBuffer> frames(30);
    std::vector<qenVec3> host;
    for (qenBitDeltaBuffer& frame : frames) {
      PlayTic();
      qenSkarnGame::BuildNetworkFrame(frame);
      frame.SetPosition(0);
      host.push_back(corpse->GetOrigin());
    }
    ASSERT_NE(std::count(host.begin(), host.end(), before), static_cast<ptrdiff_t>(host.size()))
        << "the host moved it";

    // The client played the partner: the corpse was its body when it died, and the host's
    // frame brings the new one.
    corpse->SetOrigin(before);
    corpse->SetVelocity(qenVec3());
    corpse->UpdateSprite();
    Unmake(body);
    SetAuthority(false);
    partner->m_pObject = corpse;
    partner->m_flags |= PF_DEAD;
    PlayerMgr()->SetClientPlayerID(0, PARTNER);
    EXPECT_EQ(corpse->Role(), bodyRole_e::HOST_FRAMES) << "its own dead body before the new one came";
    // Shown a few tics behind the newest frame, blended between the frames' places: each
    // tic it lies on the way the host's places trace, never back along it, and once the
    // frames stop it comes to the last one.
    std::vector<qenVec3> way = {before};
    way.insert(way.end(), host.begin(), host.end());
    size_t along = 0;
    const auto onTheWay = [&](const qenVec3& at) {
      for (size_t j = along; j + 1 < way.size(); j++) {
        const qenVec3 d = way[j + 1] - way[j];
        const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
        const float f = len2 > 0.0f ? std::clamp(((at - way[j]).x * d.x + (at - way[j]).y * d.y + (at - way[j]).z * d.z) / len2, 0.0f, 1.0f) : 0.0f;
        if ((way[j] + d * f).Distance(at) < 0.01f) {
          along = j;
          return true;
        }
      }
      return way.back().Distance(at) < 0.01f;
    };
    for (size_t k = 0; k < frames.size(); k++) {
      m_session.Arrive(&frames[k]);
      PlayTic();
      ASSERT_TRUE(onTheWay(corpse->GetOrigin())) << "frame " << k;
    }
    for (int k = 0; k < 16; k++) {
      PlayTic();
    }
    EXPECT_LT(corpse->GetOrigin().Distance(host.back()), 0.5f);
    EXPECT_EQ(corpse->Role(), bodyRole_e::HOST_FRAMES);
    EXPECT_EQ(partner->m_pObject->Role(), bodyRole_e::PREDICTED);
    EXPECT_EQ(Player(0)->m_pObject->Role(), bodyRole_e::HOST_FRAMES);
  }
};

TEST_F(ClientsOwnCorpseTest, Pushed) { ExpectTheCorpseFollowsTheFrames(PUSHED); }
TEST_F(ClientsOwnCorpseTest, Lifted) { ExpectTheCorpseFollowsTheFrames(LIFTED); }
TEST_F(ClientsOwnCorpseTest, OnALift) { ExpectTheCorpseFollowsTheFrames(ON_A_LIFT); }

// On the host a client's live body is the client's to place from its first place on, until
// the level moves it (a lift, a teleport) and again once a place has seen that, never while
// dead, after the player left or for a body the player no longer has.
TEST_F(ClientsOwnCorpseTest, ClientPlacesItsLiveBodyOnTheHostFromPlaceToChange) {
  SetAuthority(true);
  qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
  StartLevel(GAMEMODE_COOPERATIVE, 2);
  qenSkarnPlayer* partner = Player(PARTNER);
  uint32_t clientTic = 100;
  // A place of the client's, made when it had seen all the host's moves of the body but
  // `unseen`.
  const auto placeSeeing = [&](int unseen) {
    const inputTic_s tic;
    bodyPlace_s at;
    at.origin = partner->m_pObject->GetOrigin();
    at.sector = static_cast<int16_t>(partner->m_pObject->m_pSpriteOwner->sectnum);
    at.forcedMoves = static_cast<uint16_t>(partner->m_wTeleportCount - unseen);
    const uint32_t number = clientTic++;
    partner->TakeClientTics(number, 1, &tic, partner->m_pObject->m_netID, &at, nullptr, 0);
  };
  const auto place = [&] { placeSeeing(0); };
  const auto stalePlace = [&] { placeSeeing(1); };
  qenSkarnObject* first = partner->m_pObject;
  qenSkarnObject* corpse = nullptr;
  const struct {
    const char* name;
    std::function<void()> step;
    bodyRole_e role;  // of the partner's body after the step
  } steps[] = {
      {"the level start", [] {}, bodyRole_e::SIMULATED},
      {"a place", place, bodyRole_e::CLIENT_PLACES},
      {"a lift under it",
       [&] {
         StartTheLift();
         for (int tic = 0; tic < 40; tic++) {
           PlayTic();
         }
       },
       bodyRole_e::SIMULATED},
      {"a place from before the lift", stalePlace, bodyRole_e::SIMULATED},
      {"a place that saw the lift", place, bodyRole_e::CLIENT_PLACES},
      {"a death",
       [&] {
         partner->Damage(nullptr, 0, 100000);
         corpse = partner->m_pObject;
       },
       bodyRole_e::SIMULATED},
      {"a respawn", [&] { TicsUntilNewBody(B(INPUT_ACTION_USE), corpse); }, bodyRole_e::SIMULATED},
      {"a place of the new body", place, bodyRole_e::CLIENT_PLACES},
      {"a leave", [&] { PlayerMgr()->PlayerDisconnected(PARTNER, "test"); }, bodyRole_e::SIMULATED},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step();
    ASSERT_NE(partner->m_pObject, nullptr);
    EXPECT_EQ(partner->m_pObject->Role(), s.role);
    EXPECT_EQ(Player(0)->m_pObject->Role(), bodyRole_e::SIMULATED) << "the host's own";
    for (const qenSkarnObject* old : {first, corpse}) {
      if (old != nullptr && old != partner->m_pObject) {
        EXPECT_EQ(old->Role(), bodyRole_e::SIMULATED) << "a body the player left";
      }
    }
  }

  // A join gives a new body, which the client places from its first place on.
  PlayTic();
  partner->m_pObject = nullptr;
  PlayerMgr()->PlayerConnected(PARTNER);
  ASSERT_NE(partner->m_pObject, nullptr);
  EXPECT_EQ(partner->m_pObject->Role(), bodyRole_e::SIMULATED) << "a join";
  place();
  EXPECT_EQ(partner->m_pObject->Role(), bodyRole_e::CLIENT_PLACES) << "a join's first place";
}

INSTANTIATE_TEST_SUITE_P(
    EveryMultiplayerMode, NewBodyTest,
    testing::Values(row_t{GAMEMODE_COOPERATIVE, DEATH_AND_USE}, row_t{GAMEMODE_SKARNBATH, DEATH_AND_USE},
                    row_t{GAMEMODE_TEAM, DEATH_AND_USE}, row_t{GAMEMODE_COOPERATIVE, JOIN_IN_PLAY},
                    row_t{GAMEMODE_SKARNBATH, JOIN_IN_PLAY}, row_t{GAMEMODE_TEAM, JOIN_IN_PLAY}),
    RowName);

}  // namespace
