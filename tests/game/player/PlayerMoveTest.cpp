// Player movement on harness levels from scripted commands: turning and looking, walking,
// running and steering in the air, jumping, crouching, swimming through a water link,
// flying, the springs and bob, and landings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/definitions/DamageInfo.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/world/Object.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenPlayerTest::HudMessages;
using qenPlayerTest::PlayerBodyTest;

// Drives one player body through rooms built on the spot and compares its state with numbers
// worked out beside each step. A test builds a level, spawns the body, then sends commands through
// Tic for a whole tic, or fills m_cmd and calls Think to read the velocity that the command itself
// gave. Hook calls and messages pile up on the side, so they are cleared before a step whose calls
// are checked. Console options and the surface table outlive a test and are therefore put back at
// its end.
constexpr float PI = 3.14159265f;

// Starts the movement tests from default console options, whatever a previous test left set, and
// supplies the room and the turning curve that several of them share.
class PlayerMoveTest : public PlayerBodyTest {
 protected:
  void SetUp() override {
    PlayerBodyTest::SetUp();
    // Installs the default land hook after the base set-up, so that a landing in the world reaches
    // the player. The fall at the end of the landing test waits for the sound this produces.
    WorldHooks().land = DefaultWorldHooks().land;
    for (const char* name : {"g_autorun", "g_full3DPitch", "g_slopeTilting", "g_crouchtoggle", "g_autocrouch",
                             "g_viewBobbing", "g_weaponSwaying", "g_idlingQuips"}) {
      Cvar_Find(name)->ResetToDefault();
    }
  }
  void TearDown() override {
    // These options are changed inside tests and would otherwise carry over into later fixtures of
    // the same program. The base tear-down runs last.
    for (const char* name : {"g_autorun", "g_full3DPitch", "g_crouchtoggle", "g_autocrouch", "g_viewBobbing",
                             "g_weaponSwaying"}) {
      Cvar_Find(name)->ResetToDefault();
    }
    PlayerBodyTest::TearDown();
  }
  // A room of 4096 map units (512 world units, as high) with the body in its middle
  // facing +x.
  qenSkarnObject* SpawnInRoom() {
    // Horizontal map units divide by 8 and heights by 128, with up being negative in the map: 4096
    // / 8 = 512 and 65536 / 128 = 512.
    qenFixtures::BuildSquare(4096, 0, -65536);
    // Map position 2048, 2048 becomes x 256 and y -256 in the world, because y changes sign.
    return Spawn(0, 2048, 2048);
  }
  // The key turn of the n-th tic a key is held.
  static float KeyTurn(int n) {
    // Half a cosine wave from 0 to 1 over twenty tics, scaled to pi/60 (3 degrees) a tic. Tic 10
    // gives half of that, pi/120, and tic 20 the whole. Past 20 the curve would fall again, so
    // callers clamp n.
    const float t = static_cast<float>(n) / 20.0f * PI;
    return (0.5f - 0.5f * std::cos(t)) * (PI / 60.0f);
  }
};

// The tic that starts the turn only sets PF_TURNAROUND and still applies its own input, so the
// half circle is measured from the yaw after that tic. From then on the turn owns the yaw, at 6
// degrees a tic, until the flag clears.
TEST_F(PlayerMoveTest, TurnAroundTurnsHalfACircleAndIgnoresOtherViewInputMeanwhile) {
  qenSkarnObject* body = SpawnInRoom();
  const float start = body->m_yaw;
  // The first tic still takes that tic's key turn.
  Tic(B(INPUT_ACTION_TURNAROUND) | B(INPUT_ACTION_TURNRIGHT));
  EXPECT_NE(m_player->m_flags & PF_TURNAROUND, 0u);
  const float turned = qenAngle::Wrap(start + KeyTurn(1));
  EXPECT_FLOAT_EQ(body->m_yaw, turned);
  int tics = 0;
  // The bound of 40 makes a flag that never clears fail the count below instead of looping for
  // ever.
  while ((m_player->m_flags & PF_TURNAROUND) && tics < 40) {
    // Opposing keys and analogue amounts are sent together, so input leaking into the turn would
    // show up in the yaw or the look pitch.
    Tic(B(INPUT_ACTION_TURNLEFT) | B(INPUT_ACTION_LOOKDOWN), 0.3f, 0.2f);
    tics++;
    // The closing tic is left out: it gives back its overshoot and so need not end on a multiple
    // of pi/30.
    if (m_player->m_flags & PF_TURNAROUND) {
      EXPECT_NEAR(qenAngle::Wrap(body->m_yaw - (turned + tics * (PI / 30.0f))), 0.0f, 2e-5f);
    }
  }
  // Thirty steps of pi/30 make pi up to float rounding: the step that reaches pi takes
  // its overshoot back.
  EXPECT_LE(tics, 31);
  EXPECT_GE(tics, 30);
  // The absolute value is needed because half a circle can wrap to either plus or minus pi.
  EXPECT_NEAR(std::fabs(qenAngle::Wrap(body->m_yaw - turned)), PI, 2e-5f);
  EXPECT_EQ(m_player->m_fTurnAround, 0.0f);
  EXPECT_EQ(m_player->m_fLookPitch, 0.0f) << "no looking during the turn";
}

// Sums the expected yaw tic by tic with the same wrap after each step, then starts single tics
// from rest to see which input wins.
TEST_F(PlayerMoveTest, KeyTurningRampsUpOverTwentyTicsAndBothKeysKeepTheMouseTurn) {
  qenSkarnObject* body = SpawnInRoom();
  float expected = body->m_yaw;
  for (int n = 1; n <= 21; n++) {
    Tic(B(INPUT_ACTION_TURNRIGHT), 0.5f);  // the key replaces the mouse turn
    // Tic 21 uses the value of tic 20, which shows that the turn stays at full speed instead of
    // following the cosine down again.
    expected = qenAngle::Wrap(expected + KeyTurn(std::min(n, 20)));
    EXPECT_FLOAT_EQ(body->m_yaw, expected) << n;
  }
  EXPECT_FLOAT_EQ(KeyTurn(20), 0.05235988f);
  // The counter stops at 20 although the key has been held for 21 tics.
  EXPECT_EQ(m_player->m_turnTicks, 20);
  // Turning right raises the yaw and turning left lowers it. One key overrides the mouse; both
  // keys cancel each other and let the mouse amount through.
  const struct {
    uint32_t buttons;
    float mouse;
    float turn;
  } cases[] = {
      {B(INPUT_ACTION_TURNLEFT), 0.5f, -KeyTurn(1)},
      {B(INPUT_ACTION_TURNLEFT) | B(INPUT_ACTION_TURNRIGHT), 0.25f, 0.25f},
      {0, 0.125f, 0.125f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons);
    Tic(0);  // releases the keys: the ramp starts again
    // Read after the releasing tic, so the difference holds the turn of the next tic alone.
    const float before = body->m_yaw;
    Tic(c.buttons, c.mouse);
    EXPECT_FLOAT_EQ(body->m_yaw, qenAngle::Wrap(before + c.turn));
  }
}

TEST_F(PlayerMoveTest, LookingStopsAtItsLimitsAndSetsTheHorizonAndBodyPitch) {
  // Without full 3D pitch the look stops at pi/3 either way, and the body pitch is the arctangent
  // of the horizon over 128. With it the limits are those arctangents themselves, about 0.953 down
  // and 0.753 up, and the horizon shrinks in proportion: 0.9526521 / (pi/3) * 180 is about 163.7.
  const struct {
    bool full3D;
    uint32_t buttons;
    float pitch, horizon, bodyPitch;
  } cases[] = {
      {false, B(INPUT_ACTION_LOOKDOWN), PI / 3.0f, 180.0f, std::atan(180.0f / 128.0f)},
      {false, B(INPUT_ACTION_LOOKUP), -PI / 3.0f, -120.0f, -std::atan(120.0f / 128.0f)},
      {true, B(INPUT_ACTION_LOOKDOWN), 0.9526521f, 0.9526521f * 180.0f / (PI / 3.0f), 0.9526521f},
      {true, B(INPUT_ACTION_LOOKUP), -0.7531513f, -0.7531513f * 120.0f / (PI / 3.0f), -0.7531513f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full3D);
    Cvar_Find("g_full3DPitch")->Set(c.full3D ? "1" : "0");
    qenSkarnObject* body = SpawnInRoom();
    // Sixty tics hold the key well past the limit, so the checks also show that the pitch stays
    // there.
    for (int i = 0; i < 60; i++) {
      Tic(c.buttons);
    }
    EXPECT_FLOAT_EQ(m_player->m_fLookPitch, c.pitch);
    EXPECT_NEAR(m_player->m_fHorizon, c.horizon, 1e-4f);
    EXPECT_NEAR(body->m_pitch, c.bodyPitch, 1e-5f);
    EXPECT_EQ(m_player->m_fSlopeTilt, 0.0f) << "a flat floor tilts nothing";
    // Recentring moves back by pi/60 a tic and ignores the look keys meanwhile.
    const float from = m_player->m_fLookPitch;
    Tic(B(INPUT_ACTION_LOOKCENTER) | c.buttons);
    EXPECT_FLOAT_EQ(std::fabs(m_player->m_fLookPitch), std::fabs(from) - PI / 60.0f);
    // From pi/3 at pi/60 a tic the centre is twenty tics away, the first of them already done
    // above. The bound of 30 leaves room for that and still ends the loop.
    for (int i = 0; i < 30 && (m_player->m_flags & PF_LOOKCENTER); i++) {
      Tic(c.buttons);
    }
    // Exactly zero: the last step has to stop at the centre, even from the full 3D limits, which
    // are no multiple of the step.
    EXPECT_EQ(m_player->m_fLookPitch, 0.0f);
    EXPECT_EQ(m_player->m_flags & PF_LOOKCENTER, 0u);
  }
}

// Each row checks the velocity of a single Think from rest, before the body's own movement can
// alter it. The run key inverts the autorun option, so running forward gives 2 when just one of
// the two is on and 1 otherwise.
TEST_F(PlayerMoveTest, WalkingRunningAndSteeringInTheAirAddTheirVelocities) {
  // Facing +x: forward is (1, 0), right is (0, -1); standing speeds 2, 1.5 and 1.
  const struct {
    const char* autorun;
    uint32_t buttons;
    float height;  // above the floor
    float dragHeight;
    float vx, vy;
    bool noControl;
  } cases[] = {
      {"1", B(INPUT_ACTION_FORWARD), 0.0f, 32.0f, 2.0f, 0.0f, false},
      {"1", B(INPUT_ACTION_FORWARD) | B(INPUT_ACTION_RUN), 0.0f, 32.0f, 1.0f, 0.0f, false},
      {"0", B(INPUT_ACTION_FORWARD), 0.0f, 32.0f, 1.0f, 0.0f, false},
      {"0", B(INPUT_ACTION_FORWARD) | B(INPUT_ACTION_RUN), 0.0f, 32.0f, 2.0f, 0.0f, false},
      {"1", B(INPUT_ACTION_BACKWARD), 0.0f, 32.0f, -1.5f, 0.0f, false},
      // Diagonals add both vectors whole.
      {"1", B(INPUT_ACTION_FORWARD) | B(INPUT_ACTION_STRAFERIGHT), 0.0f, 32.0f, 2.0f, -1.0f, false},
      {"1", B(INPUT_ACTION_STRAFELEFT), 0.0f, 32.0f, 0.0f, 1.0f, false},
      // Steering fades over twice the drag height above the floor.
      {"1", B(INPUT_ACTION_FORWARD), 32.0f, 32.0f, 1.0f, 0.0f, false},
      {"1", B(INPUT_ACTION_FORWARD), 64.0f, 32.0f, 0.0f, 0.0f, true},
      // Without a drag height only a body on the floor steers.
      {"1", B(INPUT_ACTION_FORWARD), 0.0f, 0.0f, 2.0f, 0.0f, false},
      {"1", B(INPUT_ACTION_FORWARD), 0.5f, 0.0f, 0.0f, 0.0f, true},
      {"1", B(INPUT_ACTION_FORWARD), 0.5f, -4.0f, 0.0f, 0.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.buttons << " autorun " << c.autorun << " height " << c.height);
    Cvar_Find("g_autorun")->Set(c.autorun);
    qenSkarnObject* body = SpawnInRoom();
    // Set before Think, which fades the steering by height / (2 * dragHeight). At height 32 with a
    // drag height of 32 half is left, so 2 becomes 1. At 64 nothing is left and PF_NOCONTROL is
    // raised.
    body->m_pActorInfo->dragHeight = c.dragHeight;
    body->SetOriginZ(body->GetOrigin().z + c.height);
    m_player->m_cmd.buttons = c.buttons;
    m_player->Think();
    EXPECT_NEAR(body->GetVelocity().x, c.vx, 1e-6f);
    EXPECT_NEAR(body->GetVelocity().y, c.vy, 1e-6f);
    // Height zero over a drag height of zero would be 0 / 0, and that must not reach the velocity.
    EXPECT_FALSE(std::isnan(body->GetVelocity().x));
    EXPECT_EQ((m_player->m_flags & PF_NOCONTROL) != 0, c.noControl);
  }
  // Analog amounts scale the speeds; a negative one uses the back speed.
  qenSkarnObject* body = SpawnInRoom();
  // Half of the back speed 1.5 gives -0.75 along x. A quarter of the side speed 1 to the right
  // gives -0.25 along y.
  m_player->m_cmd.forwardMove = -0.5f;
  m_player->m_cmd.sideMove = 0.25f;
  m_player->Think();
  EXPECT_NEAR(body->GetVelocity().x, -0.75f, 1e-6f);
  EXPECT_NEAR(body->GetVelocity().y, -0.25f, 1e-6f);
}

TEST_F(PlayerMoveTest, AWalkMovesTheBodyWithTheRunningSequenceUntilItStops) {
  qenSkarnObject* body = SpawnInRoom();
  const float x0 = body->GetOrigin().x;
  HookCalls().clear();
  for (int i = 0; i < 10; i++) {
    Tic(B(INPUT_ACTION_FORWARD));
  }
  EXPECT_GT(body->GetOrigin().x, x0 + 10.0f);
  // Walking along +x must not drift sideways: y stays at the -256 of the spawn point.
  EXPECT_NEAR(body->GetOrigin().y, -256.0f, 1e-3f);
  EXPECT_EQ(PlayingSeq(body), RUN_SEQ);
  EXPECT_GT(m_player->m_fBobAmplitude, 0.0f);
  // A single tic without a movement key is enough to leave the running sequence and clear its
  // flag.
  Tic(0);
  EXPECT_EQ(PlayingSeq(body), STAND_SEQ);
  EXPECT_EQ(m_player->m_flags & PF_RUNANIM, 0u);
}

// Follows PF_JUMPHELD through its life: a jump sets it, a tic without the key clears it, and while
// it is set the ground alone does not allow another jump.
TEST_F(PlayerMoveTest, AJumpNeedsTheGroundAndTheKeyReleasedBetweenJumps) {
  qenSkarnObject* body = SpawnInRoom();
  const float floorZ = body->GetOrigin().z;
  HookCalls().clear();
  Tic(B(INPUT_ACTION_JUMP));
  EXPECT_EQ(Calls("sound"), (std::vector<hookCall_t>{{"sound", 0, 700}}));
  EXPECT_NE(m_player->m_flags & PF_JUMPHELD, 0u);
  EXPECT_GT(body->GetOrigin().z, floorZ);
  // The key stays down for the whole flight, so the body lands with the flag still set. If it does
  // not land within 200 tics, the assertion after the loop stops the test.
  for (int i = 0; i < 200 && body->GetOrigin().z > floorZ; i++) {
    Tic(B(INPUT_ACTION_JUMP));
  }
  // The comparison is exact because landing puts the body back on the very height it stood at.
  ASSERT_EQ(body->GetOrigin().z, floorZ) << "landed";
  HookCalls().clear();
  Tic(B(INPUT_ACTION_JUMP));
  EXPECT_TRUE(Calls("sound").empty()) << "still held";
  EXPECT_EQ(body->GetOrigin().z, floorZ);
  Tic(0);
  EXPECT_EQ(m_player->m_flags & PF_JUMPHELD, 0u);
  // Think alone leaves the launch speed of 6 readable before gravity and movement act on it.
  m_player->m_cmd.buttons = B(INPUT_ACTION_JUMP);
  m_player->Think();
  EXPECT_EQ(body->GetVelocity().z, 6.0f);
  // In the air nothing jumps.
  m_player->m_flags &= ~PF_JUMPHELD;
  body->SetOriginZ(body->GetOrigin().z + 10.0f);
  body->SetVelocityZ(-1.0f);
  m_player->Think();
  EXPECT_EQ(body->GetVelocity().z, -1.0f);
  // A refused jump does not set the flag, so the key does not count as used up.
  EXPECT_EQ(m_player->m_flags & PF_JUMPHELD, 0u);
}

TEST_F(PlayerMoveTest, ALowCeilingForcesACrouchAndTheCrouchKeyToggles) {
  // A low room: its gap lies between the crouching and the standing half heights.
  qenFixtures::BuildSquare(4096, 0, -65536);
  // This first body is spawned only to read the two half heights from which the ceilings are
  // worked out.
  Spawn(0, 2048, 2048);
  const float stand = m_player->m_fStandHalfHeight, crouch = m_player->m_fCrouchHalfHeight;
  ASSERT_GT(stand, crouch);
  const float ceiling = stand + crouch;  // gap (stand + crouch) / 2
  ASSERT_GE(ceiling, 16.0f);
  // World heights become map ceilings by a factor of -128. With half heights of 28 and 16, for
  // example, the low ceiling lies at 44: under the 56 needed to stand, over the 32 needed to
  // crouch. The last row adds 128, which lowers the ceiling one unit below the crouching height,
  // and then no crouch is forced.
  const struct {
    const char* autocrouch;
    int32_t ceilingZ;
    bool forced;
  } cases[] = {
      {"1", static_cast<int32_t>(ceiling * -128.0f), true},
      {"0", static_cast<int32_t>(ceiling * -128.0f), false},
      {"1", static_cast<int32_t>(2.0f * stand * -128.0f), false},  // room to stand
      {"1", static_cast<int32_t>(2.0f * crouch * -128.0f) + 128, false},  // too low even to crouch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ceilingZ);
    Cvar_Find("g_autocrouch")->Set(c.autocrouch);
    qenFixtures::BuildSquare(4096, 0, c.ceilingZ);
    qenSkarnObject* body = Spawn(0, 2048, 2048);
    HookCalls().clear();
    // The first tic finds the low ceiling and raises PF_FORCECROUCH; the second acts on it and
    // crouches.
    Tic(0);
    EXPECT_EQ((m_player->m_flags & PF_FORCECROUCH) != 0, c.forced);
    Tic(0);
    EXPECT_EQ((m_player->m_flags & PF_CROUCHING) != 0, c.forced);
    if (c.forced) {
      EXPECT_EQ(PlayingSeq(body), CROUCH_SEQ);
      const skarnPosture_s* crouching =
          &ActorInfoDef().GetInfo(231)->player.postures[skarnPlayerInfo_s::POSTURE_CROUCHING];
      EXPECT_EQ(m_player->m_pPosture, crouching);
      // The eye sinks towards the crouching view height.
      EXPECT_LT(m_player->m_fViewHeight, body->GetOrigin().z + 24.0f);
    }
  }

  // With crouch toggling the first tic of a press flips the crouch; holding changes nothing.
  Cvar_Find("g_autocrouch")->Set("0");
  Cvar_Find("g_crouchtoggle")->Set("1");
  qenFixtures::BuildSquare(4096, 0, -65536);
  Spawn(0, 2048, 2048);
  // The body crouches while the toggle is on or the key is down. The second press switches the
  // toggle off, but the held key keeps the crouch for that tic, and only the release in the last
  // row lets the body stand.
  const struct {
    uint32_t buttons;
    bool crouching;
  } presses[] = {{B(INPUT_ACTION_CROUCH), true}, {B(INPUT_ACTION_CROUCH), true}, {0, true},
                 {B(INPUT_ACTION_CROUCH), true}, {0, false}};
  for (const auto& p : presses) {
    Tic(p.buttons);
    EXPECT_EQ((m_player->m_flags & PF_CROUCHING) != 0, p.crouching);
  }
  // Without toggling the crouch lasts only as long as the key, and no toggle state may be left
  // over.
  Cvar_Find("g_crouchtoggle")->Set("0");
  Tic(B(INPUT_ACTION_CROUCH));
  Tic(0);
  EXPECT_EQ(m_player->m_flags & (PF_CROUCHING | PF_CROUCHTOGGLED), 0u);
}

TEST_F(PlayerMoveTest, ASwimmerDivesThroughAWaterLinkSwimsAndLeapsOut) {
  qenFixtures::BuildLinkPair();  // sprites 0 and 1; sector 1 floor -32, ceiling 16
  qenSkarnLevel::g_nSprites[0]->type = 9;   // the water surface in sector 0's floor
  qenSkarnLevel::g_nSprites[1]->type = 10;  // its underside in sector 1's ceiling
  // The link is entered on both sides, each sector naming its own sprite and the sector beyond.
  // The dive uses the first pair and the leap at the end uses the second.
  qenSkarnLevel::g_nSectors[0].floorLinkSprite = 0;
  qenSkarnLevel::g_nSectors[0].floorLinkTarget = 1;
  qenSkarnLevel::g_nSectors[1].ceilingLinkSprite = 1;
  qenSkarnLevel::g_nSectors[1].ceilingLinkTarget = 0;
  qenSkarnObject* body = Spawn(0, 32, 32);
  body->SetOriginZ(-0.5f);  // just through the surface
  HookCalls().clear();
  Tic(0);
  ASSERT_EQ(body->m_pSpriteOwner->sectnum, 1);
  ASSERT_NE(body->m_flags & AF_SWIMMING, 0);
  // Swimming: its sequence, its posture (taken after the movement of a tic), full speeds
  // along the look and the ascent keys.
  body->SetOriginZ(0.0f);
  m_player->m_cmd.buttons = 0;
  m_player->Think();
  // Clears what the previous Think left, so the velocity below comes from this command alone.
  body->SetVelocity(qenVec3());
  m_player->m_cmd.buttons = B(INPUT_ACTION_FORWARD) | B(INPUT_ACTION_JUMP);
  m_player->Think();
  EXPECT_EQ(PlayingSeq(body), SWIM_SEQ);
  EXPECT_EQ(m_player->m_pPosture, &ActorInfoDef().GetInfo(231)->player.postures[skarnPlayerInfo_s::POSTURE_SWIMMING]);
  EXPECT_NEAR(body->GetVelocity().x, 0.5f, 1e-6f);
  EXPECT_NEAR(body->GetVelocity().z, 0.75f, 1e-6f);
  m_player->m_cmd.buttons = B(INPUT_ACTION_JUMP) | B(INPUT_ACTION_CROUCH);
  body->SetVelocity(qenVec3());
  m_player->Think();
  EXPECT_EQ(body->GetVelocity().z, 0.0f) << "both keys cancel";
  // Up through the surface with jump held: out of the water with a leap.
  body->SetVelocity(qenVec3());
  body->SetOriginZ(19.0f);  // above the surface after this tic's sinking
  // Cleared so that the flag found set after the tic must come from the leap itself.
  m_player->m_flags &= ~PF_JUMPHELD;
  Tic(B(INPUT_ACTION_JUMP));
  EXPECT_EQ(body->m_pSpriteOwner->sectnum, 0);
  EXPECT_EQ(body->m_flags & AF_SWIMMING, 0);
  EXPECT_NE(m_player->m_flags & PF_JUMPHELD, 0u);
  // A lower bound is used because this tic also moves the body, which may change the launch speed.
  EXPECT_GT(body->GetVelocity().z, 5.0f);
  // The leap tic itself does not yet show the standing sequence; the next tic does.
  ASSERT_NE(PlayingSeq(body), STAND_SEQ);
  Tic(0);
  EXPECT_EQ(PlayingSeq(body), STAND_SEQ);
}

TEST_F(PlayerMoveTest, FlyingMovesWithoutClippingAndBackwardAndLeftWin) {
  qenFixtures::BuildRoomRow(512, {{0, -65536}, {0, -65536}});
  qenSkarnObject* body = Spawn(0, 256, 256);  // facing +x
  m_player->m_flags |= PF_FLY;
  // Flight moves 32 units a tic sideways and 16 up or down. With opposite keys pressed together
  // backward, left and up win; they do not cancel as they do when swimming.
  const struct {
    uint32_t buttons;
    qenVec3 velocity;
  } cases[] = {
      {B(INPUT_ACTION_FORWARD), qenVec3(32, 0, 0)},
      {B(INPUT_ACTION_FORWARD) | B(INPUT_ACTION_BACKWARD), qenVec3(-32, 0, 0)},
      {B(INPUT_ACTION_STRAFERIGHT), qenVec3(0, -32, 0)},
      {B(INPUT_ACTION_STRAFELEFT) | B(INPUT_ACTION_STRAFERIGHT), qenVec3(0, 32, 0)},
      {B(INPUT_ACTION_JUMP) | B(INPUT_ACTION_CROUCH), qenVec3(0, 0, 16)},
      {B(INPUT_ACTION_CROUCH), qenVec3(0, 0, -16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons);
    // The body is not respawned between rows, so each move is measured from where the previous one
    // ended.
    const qenVec3 from = body->GetOrigin();
    m_player->m_cmd.buttons = c.buttons;
    // In flight Think moves the body itself by the full velocity, with no Tic needed.
    m_player->Think();
    EXPECT_NEAR(body->GetVelocity().x, c.velocity.x, 1e-5f);
    EXPECT_NEAR(body->GetVelocity().y, c.velocity.y, 1e-5f);
    EXPECT_EQ(body->GetVelocity().z, c.velocity.z);
    EXPECT_NEAR(body->GetOrigin().x, from.x + c.velocity.x, 1e-4f);
    EXPECT_EQ(m_player->m_fViewHeight, body->GetOrigin().z + 24.0f) << "the eye follows at once";
  }
  // Across the opening into the next room: the sprite moves into its list.
  for (int i = 0; i < 2; i++) {
    // The six moves above cancel out, so the body is back at x 32. Two steps of 32 bring it to 96,
    // inside the second room, which reaches from 64 to 128.
    Tic(B(INPUT_ACTION_FORWARD));
  }
  EXPECT_EQ(body->m_pSpriteOwner->sectnum, 1);
  // The sector's sprite list is checked too, since a changed sector number alone would leave the
  // sprite in its old list.
  EXPECT_EQ(qenSkarnLevel::g_sectorSpriteList.Head(1), static_cast<int>(body->m_pSpriteOwner->index));
}

TEST_F(PlayerMoveTest, LandingSoundsFollowTheSurfaceAndHardLandingsAddTheirOwn) {
  // The surface table belongs to a global manager, so its pointer and length are kept here and put
  // back at the end.
  uint8_t* ownData = g_cSurfaceManager.m_pSurfaceData;
  const uint32_t ownLength = g_cSurfaceManager.m_dwSurfaceDataLength;
  static uint8_t s_surfaces[8] = {0, 1, 5, 14, 0, 0, 0, 0};  // tiles 0-3: none, stone, water, lava
  g_cSurfaceManager.m_pSurfaceData = s_surfaces;
  g_cSurfaceManager.m_dwSurfaceDataLength = 8;
  // Lava and hard landings hurt: with no pain records loaded (an earlier test of the
  // program may have left some) only the landing's own sounds are heard.
  DamageInfo().Clear();
  // The rows sit on the edges: 240 is silent and 241 gives the surface's sound, while 481 adds
  // sound 701. A tile without a surface type has no sound of its own, so at 500 only 701 is heard.
  const struct {
    int16_t floorTile;
    int impact;
    bool falling;
    std::vector<int> sounds;
  } cases[] = {
      {1, 241, true, {710}},       {2, 300, true, {715}}, {3, 300, true, {352}},  // lava: its contact sound only
      {1, 240, true, {}},          {1, 481, true, {710, 701}}, {0, 500, true, {701}},
      {1, 481, false, {}},  // landing only counts while falling
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.floorTile << " " << c.impact);
    qenFixtures::BuildSquare(4096, 0, -65536);
    qenSkarnLevel::g_nSectors[0].floor.picnum = c.floorTile;
    qenSkarnObject* body = Spawn(0, 2048, 2048);
    body->SetVelocityZ(-3.0f);
    // OnLand is called directly, so the falling state that it depends on is set or cleared by
    // hand.
    body->m_flags = static_cast<uint16_t>(c.falling ? body->m_flags | AF_FALLING : body->m_flags & ~AF_FALLING);
    HookCalls().clear();
    m_player->OnLand(&qenSkarnLevel::g_nSectors[0], c.impact);
    std::vector<int> sounds;
    for (const hookCall_t& call : Calls("sound")) {
      sounds.push_back(call.value);
    }
    EXPECT_EQ(sounds, c.sounds);
    // The dip depends on falling and an impact over 240 alone, so tiles without a surface sound
    // dip as well.
    EXPECT_EQ(m_player->m_fLandingDip, c.falling && c.impact > 240 ? -6.0f : 0.0f);
    if (c.impact >= 481 && c.falling) {
      EXPECT_EQ(body->m_soundChannel, 70 + 701) << "the hard landing is the body's channel";
    }
  }
  // A fall in the world lands through the body's movement; the dip then decays.
  qenFixtures::BuildSquare(4096, 0, -65536);
  qenSkarnLevel::g_nSectors[0].floor.picnum = 1;
  qenSkarnObject* body = Spawn(0, 2048, 2048);
  body->SetOriginZ(body->GetOrigin().z + 400.0f);
  HookCalls().clear();
  float dip = 0.0f;
  // Stops at the first landing sound; dip then holds the value of that same tic.
  for (int i = 0; i < 400 && Calls("sound").empty(); i++) {
    Tic(0);
    dip = m_player->m_fLandingDip;
  }
  EXPECT_EQ(Calls("sound").front().value, 710);
  EXPECT_LT(dip, 0.0f);
  Tic(0);
  // Each tic takes off 15 percent of the dip: -6 would become -5.1.
  EXPECT_FLOAT_EQ(m_player->m_fLandingDip, dip - 0.15f * dip);
  g_cSurfaceManager.m_pSurfaceData = ownData;
  g_cSurfaceManager.m_dwSurfaceDataLength = ownLength;
}

TEST_F(PlayerMoveTest, TheSpringsSettleTheEyeAndTheBobFollowsTheOptions) {
  qenSkarnObject* body = SpawnInRoom();
  const float z = body->GetOrigin().z;
  // A freshly spawned player starts with both springs at rest, the eye 24 and the weapon 20 above
  // the origin.
  EXPECT_EQ(m_player->m_fViewHeight, z + 24.0f);
  EXPECT_EQ(m_player->m_fWeaponHeight, z + 20.0f);
  // One spring step by hand from rest, the target 10 units up.
  body->SetOriginZ(body->GetOrigin().z + 10.0f);
  m_player->UpdateViewHeight();
  // From rest the first term is nil, which leaves 0.046875 * 10 * 0.5 = 0.234375. Half of that,
  // 0.1171875, is added to the height.
  const float v = (0.0f * 1.25f - 0.0f) * 0.21875f + 0.046875f * 10.0f * 0.5f;
  EXPECT_FLOAT_EQ(m_player->m_viewSpring.velocity, v);
  EXPECT_FLOAT_EQ(m_player->m_fViewHeight, z + 24.0f + (v * 0.5f));
  body->SetOriginZ(z);
  // Kept 4 inside the floor and ceiling of a sector without links.
  m_player->m_fViewHeight = -100.0f;
  m_player->m_viewSpring.position = -100.0f;
  m_player->UpdateViewHeight();
  EXPECT_EQ(m_player->m_fViewHeight, 4.0f);

  const struct {
    const char* viewBobbing;
    const char* weaponSwaying;
    bool move, sway;
  } cases[] = {{"1", "1", true, true}, {"0", "1", false, true}, {"1", "0", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewBobbing << c.weaponSwaying);
    Cvar_Find("g_viewBobbing")->Set(c.viewBobbing);
    Cvar_Find("g_weaponSwaying")->Set(c.weaponSwaying);
    body = SpawnInRoom();
    for (int i = 0; i < 12; i++) {
      Tic(B(INPUT_ACTION_FORWARD));
    }
    EXPECT_LE(m_player->m_fBobAmplitude, 60.0f);
    // Width or height alone may pass through zero within a stride, so either one being non-zero
    // counts as bobbing.
    EXPECT_EQ(m_player->m_moveBob.height != 0.0f || m_player->m_moveBob.width != 0.0f, c.move);
    EXPECT_EQ(m_player->m_swayBob.height != 0.0f || m_player->m_swayBob.width != 0.0f, c.sway);
  }
  // Flight stills the bob.
  m_player->m_flags |= PF_FLY;
  // Amplitude and phase drop to zero in one update instead of fading out.
  m_player->UpdateBob();
  EXPECT_EQ(m_player->m_fBobAmplitude, 0.0f);
  EXPECT_EQ(m_player->m_moveBob.phase, 0.0f);
}

TEST_F(PlayerMoveTest, AutoRunFlipsWithItsMessageAndWritesTheOption) {
  SpawnInRoom();
  // The option and m_bWalkDefault hold opposite values of one setting, so both are set to agree
  // before the first flip.
  Cvar_Find("g_autorun")->Set("1");
  m_player->m_bWalkDefault = false;
  Tic(B(INPUT_ACTION_AUTORUN));
  EXPECT_TRUE(m_player->m_bWalkDefault);
  EXPECT_STREQ(Cvar_Find("g_autorun")->GetString(0), "0");
  // The action flips on each tic that carries it, with no release needed in between.
  Tic(B(INPUT_ACTION_AUTORUN));
  EXPECT_STREQ(Cvar_Find("g_autorun")->GetString(0), "1");
  EXPECT_EQ(HudMessages(), (std::vector<std::string>{"Auto Run Off", "Auto Run On"}));
}

TEST_F(PlayerMoveTest, TwoRunsWithTheSameCommandsGiveBitIdenticalPlayers) {
  auto run = [this] {
    // The random seed, the level tics and the test's tic count run on between runs, so all three
    // are reset before the room is built.
    SeedRandom(77, 5, 0);
    SetLevelTics(0);
    qenPlayerTest::TestTic() = 100;
    qenSkarnObject* body = SpawnInRoom();
    std::vector<uint32_t> script;
    for (int i = 0; i < 240; i++) {
      uint32_t b = 0;
      // The blocks have different lengths so that actions overlap: strafing and walking swap every
      // 20 tics, turning covers tics 50 to 99 and 200 to 239, and crouching with looking down
      // covers 70 to 139 and 210 to 239. A jump is pressed for one tic in 37.
      b |= (i / 20) % 2 ? B(INPUT_ACTION_FORWARD) : B(INPUT_ACTION_STRAFELEFT);
      b |= i % 37 == 0 ? B(INPUT_ACTION_JUMP) : 0;
      b |= (i / 50) % 3 == 1 ? B(INPUT_ACTION_TURNRIGHT) : 0;
      b |= (i / 70) % 2 ? B(INPUT_ACTION_CROUCH) | B(INPUT_ACTION_LOOKDOWN) : 0;
      Tic(b, i % 11 == 0 ? 0.01f : 0.0f);
    }
    std::vector<float> state = {body->GetOrigin().x,
                                body->GetOrigin().y,
                                body->GetOrigin().z,
                                body->GetVelocity().x,
                                body->GetVelocity().y,
                                body->GetVelocity().z,
                                body->m_yaw,
                                body->m_pitch,
                                m_player->m_fViewHeight,
                                m_player->m_fWeaponHeight,
                                m_player->m_fBobAmplitude,
                                m_player->m_moveBob.phase,
                                m_player->m_moveBob.height,
                                m_player->m_swayBob.width,
                                m_player->m_fHorizon,
                                m_player->m_fLookPitch,
                                m_player->m_viewSpring.velocity};
    // Floats are compared as bit patterns, so even a difference in the last place or in the sign
    // of a zero fails. The two extra slots take the flags and the idle count, which are integers
    // already.
    std::vector<uint32_t> bits(state.size() + 2);
    std::memcpy(bits.data(), state.data(), state.size() * sizeof(float));
    bits[state.size()] = m_player->m_flags;
    bits[state.size() + 1] = static_cast<uint32_t>(m_player->m_nIdleTicks);
    return bits;
  };
  const std::vector<uint32_t> first = run();
  EXPECT_EQ(run(), first);
}

}  // namespace
