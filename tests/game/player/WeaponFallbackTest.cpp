// A weapon that can no longer be used is put away for the club, on the sample episode
// with the base package's weapons and scripts: a pistol fired dry through the platform's
// input queue and the game instance's tics, and (below) a pistol a client's snapshot
// takes away after a death.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "game/core/GameSettings.h"
#include "game/flow/Snapshot.h"
#include "game/player/Weapon.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/gameState/SampleKeys.h"

namespace {

constexpr int16_t CLUB = 0;
constexpr int16_t PISTOL = 1;
constexpr int32_t PISTOL_ITEM = 64;
constexpr int32_t ROUNDS_ITEM = 60;
constexpr int32_t FALLBACK_MOUSE_LEFT = 1;
constexpr int32_t TICS_PER_SECOND = 60;  // the game's tic rate (cl_engineHZ)

class WeaponFallbackTest : public qenGameTest::SampleKeysTest {
 protected:
  void TearDown() override {
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    qenSkarnGame::ResetLevelFrames();
    cvarSvWeaponsOptions.ResetToDefault();
    SampleKeysTest::TearDown();
  }

  // The weapon in hand and up: current, none pending, neither lowered nor put away.
  static bool InHand(int16_t id) {
    const qenSkarnWeaponObject* weapon = Player()->CurrentWeapon();
    return Player()->m_wCurrentWeapon == id && Player()->m_wPendingWeapon == -1 && weapon != nullptr &&
           weapon->m_nState != WEAPON_STATE_LOWER && weapon->m_nState != WEAPON_STATE_HOLDSTER;
  }
  // Up and at rest.
  static bool Idle(int16_t id) {
    return InHand(id) && Player()->CurrentWeapon()->m_nState == WEAPON_STATE_IDLE;
  }
  // An item of the level laid at the player's feet: the next tics pick it up.
  static void BringItem(int32_t type) {
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      if (sprite->statnum == STAT_PICKUP && sprite->type == type && sprite->object != nullptr) {
        sprite->ChangeSector(Body()->m_pSpriteOwner->sectnum);
        sprite->object->SetOrigin(Body()->GetOrigin());
        sprite->object->SetVelocity(qenVec3());
        sprite->object->UpdateSprite();
        return;
      }
    }
    FAIL() << "the level has no item " << type;
  }
  // The loaded pistol in hand: the level's pistol picked up (the pickup switches to it),
  // or rounds for the one already owned, then the next-weapon key when it is not coming.
  void TakePistol() {
    if (!Player()->HasWeapon(PISTOL)) {
      ASSERT_NO_FATAL_FAILURE(BringItem(PISTOL_ITEM));
      ASSERT_TRUE(PassUntil(10, [] { return Player()->HasWeapon(PISTOL); })) << "the pistol is picked up";
    } else {
      ASSERT_NO_FATAL_FAILURE(BringItem(ROUNDS_ITEM));
      ASSERT_TRUE(PassUntil(10, [] { return Player()->GetAmmo(PISTOL) > 0; })) << "rounds are picked up";
    }
    if (Player()->m_wPendingWeapon != PISTOL && Player()->m_wCurrentWeapon != PISTOL) {
      Queue(IE_KEY_DOWN, 'r');
      Queue(IE_KEY_UP, 'r');
    }
    ASSERT_TRUE(PassUntil(2 * TICS_PER_SECOND, [] { return InHand(PISTOL); })) << "the pistol comes up";
    ASSERT_GT(Player()->GetAmmo(PISTOL), 0);
  }

  // A cooperative game of the sample level begun afresh, as a new game's level change
  // starts it, its monsters out of the way.
  void StartCooperative() {
    qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByNumber(0, 0, false);
    ASSERT_TRUE(PassUntil(20, [this] { return m_machine.m_currentGameState != GAMESTATE_PLAYLOOP; }));
    ASSERT_TRUE(PassUntil(20, [this] { return m_machine.m_currentGameState == GAMESTATE_PLAYLOOP; }))
        << Warnings();
    ASSERT_NE(Body(), nullptr);
    KillMonsters();
    Pass();
  }
  // The world frame the host hands its session at the end of this tic.
  std::vector<uint8_t> HandedFrame() {
    const std::vector<qenBitDeltaBuffer*>& handed = m_session.Record().handedFrames;
    if (handed.empty()) {
      return {};
    }
    const qenBitDeltaBuffer* frame = handed.back();
    std::vector<uint8_t> bytes(frame->GetData(), frame->GetData() + frame->GetSize());
    m_session.Record().handedFrames.clear();
    return bytes;
  }

  // The network edge: frames handed by the host, the frame a client receives.
  qenGameTest::NetSessionRecorder m_session;
};

// The mouse held until the last round is spent, and on: the club comes up within a
// second of the last shot (and swings while the button stays down); a single click that
// spends the last round puts the pistol away too.
TEST_F(WeaponFallbackTest, APistolFiredDryIsPutAwayForTheClub) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  KillMonsters();
  for (const bool heldOn : {true, false}) {
    SCOPED_TRACE(heldOn ? "held on after the last round" : "clicked for the last round");
    ASSERT_NO_FATAL_FAILURE(TakePistol());
    const int32_t rounds = Player()->GetAmmo(PISTOL);
    // Every round but the last, then the last with a click of its own.
    const int32_t heldRounds = heldOn ? rounds : rounds - 1;
    if (heldRounds > 0) {
      Queue(IE_MOUSE_DOWN, FALLBACK_MOUSE_LEFT);
      ASSERT_TRUE(PassUntil(rounds * TICS_PER_SECOND,
                            [&] { return Player()->GetAmmo(PISTOL) <= rounds - heldRounds; }))
          << Player()->GetAmmo(PISTOL) << " rounds left";
      if (!heldOn) {
        Queue(IE_MOUSE_UP, FALLBACK_MOUSE_LEFT);
        ASSERT_TRUE(PassUntil(2 * TICS_PER_SECOND, [] { return Idle(PISTOL); }));
        ASSERT_EQ(Player()->GetAmmo(PISTOL), 1);
        Queue(IE_MOUSE_DOWN, FALLBACK_MOUSE_LEFT);
        Queue(IE_MOUSE_UP, FALLBACK_MOUSE_LEFT);
      }
    }
    ASSERT_TRUE(PassUntil(TICS_PER_SECOND, [] { return Player()->GetAmmo(PISTOL) == 0; }));
    EXPECT_TRUE(PassUntil(TICS_PER_SECOND, [] { return InHand(CLUB); }))
        << "weapon " << Player()->m_wCurrentWeapon << ", pending " << Player()->m_wPendingWeapon;
    if (heldOn) {
      EXPECT_TRUE(PassUntil(TICS_PER_SECOND, [] {
        return Player()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE;
      })) << "the held button swings the club";
      Queue(IE_MOUSE_UP, FALLBACK_MOUSE_LEFT);
    }
    PassUntil(2 * TICS_PER_SECOND, [] { return Player()->CurrentWeapon()->m_nState == WEAPON_STATE_IDLE; });
    EXPECT_TRUE(Player()->HasWeapon(PISTOL)) << "an empty pistol is still owned";
  }
}

// A cooperative client that took up the pistol dies; the host respawns its player with
// the club alone, and the client's snapshot takes the pistol's owned bit away: the
// client's own player, its pistol raised on the new body, puts it away and holds the club
// within a second. The host's frames come from the same level played as the host (the
// pickup, the death by the real death path, the respawn on Use), each tic's frame read
// back by the level begun afresh as a client.
TEST_F(WeaponFallbackTest, AClientWhosePistolIsTakenAtTheRespawnHoldsTheClub) {
  // Weapons "None": the pistol, once taken, is gone, so the new body at the start cannot
  // take it up again (a permanent one would stay at its feet).
  cvarSvWeaponsOptions.Set("0");
  // The host's game: its frames, from the moment it hosts.
  ASSERT_NO_FATAL_FAILURE(StartCooperative());
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  std::vector<std::vector<uint8_t>> frames;
  auto hostPass = [&] {
    Pass();
    frames.push_back(HandedFrame());
  };
  auto hostUntil = [&](int limit, auto done) {
    for (int pass = 0; pass < limit && !done(); pass++) {
      hostPass();
    }
    return done();
  };
  ASSERT_NO_FATAL_FAILURE(BringItem(PISTOL_ITEM));
  ASSERT_TRUE(hostUntil(2 * TICS_PER_SECOND, [] { return Idle(PISTOL); }))
      << "the host's player takes the pistol";
  qenSkarnObject* firstBody = Body();
  firstBody->ApplyDamage(firstBody, 0, 16 * 1000);
  ASSERT_TRUE(hostUntil(10, [] { return (Player()->m_flags & PF_DEAD) != 0; })) << "the player dies";
  // E tapped now and then, as a player waiting to be let back in does.
  int waited = 0;
  ASSERT_TRUE(hostUntil(10 * TICS_PER_SECOND, [&] {
    if (++waited % 10 == 0) {
      Queue(IE_KEY_DOWN, 'e');
      Queue(IE_KEY_UP, 'e');
    }
    return Body() != firstBody && Body() != nullptr;
  })) << "Use respawns the dead player";
  ASSERT_FALSE(Player()->HasWeapon(PISTOL)) << "the respawned player has the club alone";
  EXPECT_TRUE(Idle(CLUB)) << "the club at rest, as at a level start: not lowered and raised again";
  hostUntil(2 * TICS_PER_SECOND, [] { return false; });  // two seconds more of play
  ASSERT_FALSE(frames.empty());
  ASSERT_FALSE(frames.front().empty()) << "the host hands its frames to the session";

  // The client: the same level begun afresh, then each of the host's frames arrives with
  // its tic.
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  ASSERT_NO_FATAL_FAILURE(StartCooperative());
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  qenSkarnGame::ResetLevelFrames();
  qenBitDeltaBuffer arriving;
  const qenSkarnObject* clientBody = Body();
  bool hadPistol = false, died = false;
  int respawnedAt = -1, clubAt = -1;
  int16_t raisedOnNewBody = -1;
  for (size_t tic = 0; tic < frames.size(); tic++) {
    arriving.Reset();
    arriving.WriteBytes(frames[tic].data(), frames[tic].size());
    arriving.SetPosition(0);
    m_session.Arrive(&arriving);
    Pass();
    hadPistol = hadPistol || Idle(PISTOL);
    died = died || (hadPistol && (Player()->m_flags & PF_DEAD) != 0);
    if (respawnedAt < 0 && died && Body() != clientBody && Body() != nullptr) {
      respawnedAt = static_cast<int>(tic);
      raisedOnNewBody = Player()->m_wCurrentWeapon;
    }
    if (respawnedAt >= 0 && clubAt < 0 && InHand(CLUB)) {
      clubAt = static_cast<int>(tic);
    }
  }
  ASSERT_TRUE(hadPistol) << "the client's player took up the pistol";
  ASSERT_TRUE(died) << "the client's player died";
  ASSERT_GE(respawnedAt, 0) << "the client's player respawned";
  EXPECT_EQ(raisedOnNewBody, PISTOL) << "the new body comes up with the pistol the client held";
  EXPECT_FALSE(Player()->HasWeapon(PISTOL));
  ASSERT_GE(clubAt, 0) << "weapon " << Player()->m_wCurrentWeapon << ", pending "
                       << Player()->m_wPendingWeapon;
  EXPECT_LE(clubAt - respawnedAt, TICS_PER_SECOND);
}

}  // namespace
