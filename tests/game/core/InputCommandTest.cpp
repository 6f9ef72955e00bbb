/*
 * Exercises the per-tic input record: how it is copied and reset, how its action bits are
 * numbered, and how raw mouse and stick readings become turn, look and movement values. Each
 * shaping test fills the raw fields of a fresh command, calls the shaping method for a player slot
 * and reads the result from the same command. Settings come from cvars, so a test sets them before
 * the call that reads them. Smoothing alone carries state from one call to the next, in the
 * command's ring and index.
 */
#include "game/core/InputCommand.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/game/player/PlayerTestSupport.h"

namespace {

using qenPlayerTest::PlayerTest;

class InputCommandTest : public PlayerTest {};

TEST_F(InputCommandTest, CopiesSkipTheSmoothingAndResetsClearTheTicsInput) {
  inputCommand_s a;
  a.buttons = (1u << INPUT_ACTION_HOLDSTER) | (1u << INPUT_ACTION_JUMP);
  a.heldTime[3] = 7;
  a.yaw = 1.5f;
  a.mouseX = 9;
  a.stickSide = 300;
  a.tic = 44;
  a.smoothRing[2][1] = 3.0f;
  a.smoothIndex = 5;
  // The target gets ring values of its own, so the checks can tell a ring left alone from one that
  // was copied or zeroed.
  inputCommand_s b;
  b.smoothRing[0][0] = 8.0f;
  b.smoothIndex = 2;
  b = a;
  EXPECT_EQ(b.buttons, a.buttons);
  EXPECT_EQ(b.heldTime[3], 7);
  EXPECT_EQ(b.yaw, 1.5f);
  EXPECT_EQ(b.stickSide, 300);
  EXPECT_EQ(b.tic, 44);
  EXPECT_EQ(b.smoothRing[2][1], 0.0f);
  EXPECT_EQ(b.smoothRing[0][0], 8.0f);
  EXPECT_EQ(b.smoothIndex, 2);
  EXPECT_EQ(a.Buttons(), 1u << INPUT_ACTION_JUMP) << "scripts see bits 0-15 only";

  // Reset is partial: it drops the buttons, held times, mouse motion, turn and smoothing index,
  // while the ring's contents survive.
  a.Reset();
  EXPECT_EQ(a.buttons, 0u);
  EXPECT_EQ(a.heldTime[3], 0);
  EXPECT_EQ(a.yaw, 0.0f);
  EXPECT_EQ(a.mouseX, 0);
  EXPECT_EQ(a.smoothIndex, 0);
  EXPECT_EQ(a.stickSide, 300) << "sticks and tic stay";
  EXPECT_EQ(a.tic, 44);
  EXPECT_EQ(a.smoothRing[2][1], 3.0f);
}

TEST_F(InputCommandTest, ActionsKeepTheirBitNumbers) {
  EXPECT_EQ(Action_FindByName("attack"), INPUT_ACTION_ATTACK);
  EXPECT_EQ(Action_FindByName("+holdster"), INPUT_ACTION_HOLDSTER);
  EXPECT_EQ(Action_FindByName("run"), INPUT_ACTION_RUN);
  EXPECT_EQ(Action_FindByName("+mapfollowmode"), INPUT_ACTION_MAPFOLLOWMODE);
  EXPECT_EQ(INPUT_ACTION_COUNT, QEN_NUM_GAME_ACTIONS);
  // The impulse bits are the actions named with '+'.
  const qenArray<qenAction>& actions = Action_GetList();
  // Fatal on a mismatch, because the loop below uses the list index as the action's bit number.
  ASSERT_EQ(actions.Length(), static_cast<uint32_t>(INPUT_ACTION_COUNT));
  for (uint32_t id = 0; id < actions.Length(); id++) {
    SCOPED_TRACE(actions[id].name.c_str());
    EXPECT_EQ((INPUT_IMPULSE_BUTTONS >> id) & 1u, actions[id].name.c_str()[0] == '+' ? 1u : 0u);
  }
  // Numbered in id order.
  uint32_t seen = 0;
  for (uint32_t k = 0; k < INPUT_IMPULSE_COUNT; k++) {
    // For single bits, exceeding the OR of the earlier ones means lying above each of them: after
    // 1 and 4 seen is 5, so 8 passes, while 2 or a repeated 4 fails.
    EXPECT_GT(InputImpulseBit(k), seen);
    seen |= InputImpulseBit(k);
  }
  EXPECT_EQ(seen, INPUT_IMPULSE_BUTTONS);
}

TEST_F(InputCommandTest, MouseShaping) {
  struct row_t {
    const char* name;
    const char* accel;
    const char* base;
    const char* invert;
    int32_t mouseX, mouseY;
    float yaw, pitch;
  };
  const row_t rows[] = {
      {"defaults: a divisor of 2048", "0", "0.5", "0", 2048, -4096, 5.0f, -10.0f},
      {"full acceleration squares", "20", "0.5", "0", 2, -3, 100.0f, -225.0f},
      {"full base sensitivity: divisor 1", "0", "1", "0", 2, 1, 10.0f, 5.0f},
      {"inverted look", "0", "0.5", "1", 0, 2048, 0.0f, -5.0f},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    cvarMouseAccel.Set(row.accel);
    cvarMouseBaseSensitivity.Set(row.base);
    cvarMouseLookInvert.Set(row.invert);
    inputCommand_s cmd;
    cmd.mouseX = row.mouseX;
    cmd.mouseY = row.mouseY;
    cmd.ShapeMouse(0);
    EXPECT_FLOAT_EQ(cmd.yaw, row.yaw);
    EXPECT_FLOAT_EQ(cmd.pitch, row.pitch);
    EXPECT_EQ(cmd.smoothIndex, 0) << "no smoothing, no step";
  }
}

TEST_F(InputCommandTest, MouseSmoothingSpreadsSpikesAndRepairsItsSetting) {
  cvarMouseSmooth.Set("3", false, false, 2);
  inputCommand_s cmd;
  // With the divisor of 2048 the spike of 6144 is worth a turn of 15, which a window of three tics
  // pays out as 5, 5, 5 and then nothing.
  const int32_t deltas[] = {2048 * 3, 0, 0, 0};
  const float yaws[] = {5.0f, 5.0f, 5.0f, 0.0f};
  for (int tic = 0; tic < 4; tic++) {
    SCOPED_TRACE(tic);
    cmd.mouseX = deltas[tic];
    cmd.ShapeMouse(2);
    EXPECT_FLOAT_EQ(cmd.yaw, yaws[tic]);
  }
  // The index advances once a call and does not wrap at the window's length of 3.
  EXPECT_EQ(cmd.smoothIndex, 4);
  for (int tic = 0; tic < 3; tic++) {
    cmd.mouseX = 2048;
    cmd.ShapeMouse(2);
  }
  EXPECT_FLOAT_EQ(cmd.yaw, 5.0f) << "a steady delta after three tics";

  // The accepted range is 1 to 4. Shaping for slot 1 writes the repaired value back to that slot
  // only, so slot 2 still holds its 3 at the end.
  cvarMouseSmooth.Set("9", false, false, 1);
  cmd.ShapeMouse(1);
  EXPECT_STREQ(cvarMouseSmooth.GetString(1), "4");
  cvarMouseSmooth.Set("-2", false, false, 1);
  cmd.ShapeMouse(1);
  EXPECT_STREQ(cvarMouseSmooth.GetString(1), "1");
  EXPECT_STREQ(cvarMouseSmooth.GetString(2), "3");

  // Set from a number (the menu) or by name (the console), the value is clamped at once.
  const struct {
    int value;
    const char* stored;
  } clamps[] = {{0, "1"}, {-7, "1"}, {2, "2"}, {5, "4"}};
  for (const auto& c : clamps) {
    SCOPED_TRACE(c.value);
    cvarMouseSmooth.SetInt(c.value, 3);
    EXPECT_STREQ(cvarMouseSmooth.GetString(3), c.stored);
    // Uses another slot than SetInt did, so the stored text cannot be left over from that call.
    Cvar_Set("cl_mousesmooth", std::to_string(c.value).c_str(), 4);
    EXPECT_STREQ(cvarMouseSmooth.GetString(4), c.stored);
  }
}

// The pair is shaped in place, both axes at once, since the gain depends on how near the push is
// to the diagonal. A push along one axis and a centred stick come out unchanged.
TEST_F(InputCommandTest, StickPairsPushDiagonalsOutward) {
  struct row_t {
    int32_t a, b;
    int32_t outA, outB;
  };
  const row_t rows[] = {
      {32767, 0, 32767, 0},
      {0, -32767, 0, -32767},
      {0, 0, 0, 0},
      {23170, 23170, 32629, 32629},     // 0.7071 of full scale gains 0.2887 on each axis
      {-23170, 23170, -32629, 32629},
      {1000, 1000, 10460, 10460},       // any diagonal push gains the same
      {30000, 10000, 31680, 10000},     // off the diagonal: the long axis gains a little, the short none
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << ", " << row.b);
    int32_t a = row.a, b = row.b;
    // For 1000, 1000 the gain is 0.2887 * 32767, about 9460, giving 10460 on both axes. The checks
    // allow a difference of 2 for rounding.
    ShapeStickPair(a, b);
    EXPECT_NEAR(a, row.outA, 2);
    EXPECT_NEAR(b, row.outB, 2);
  }
}

TEST_F(InputCommandTest, GamepadShaping) {
  inputCommand_s cmd;
  cmd.stickTurn = 32767;
  cmd.stickForward = 16384;
  cmd.yaw = 1.0f;
  cmd.ShapeGamepad(0);
  // A full turn deflection adds 0.5 * 0.125 = 0.0625, so the yaw ends at 1.0625.
  EXPECT_FLOAT_EQ(cmd.yaw, 1.0f + 0.5f * 0.125f) << "added to the mouse's turn";
  EXPECT_EQ(cmd.pitch, 0.0f);
  EXPECT_FLOAT_EQ(cmd.forwardMove, 16384.0f / 32767.0f);
  EXPECT_EQ(cmd.sideMove, 0.0f);
  inputCommand_s look;
  look.stickLook = -32767;
  look.ShapeGamepad(0);
  EXPECT_FLOAT_EQ(look.pitch, -0.25f * 0.125f);

  cvarJoyInvertLook.Set("1");
  cvarJoyMoveSensitivity.Set("5");
  inputCommand_s half;
  half.stickLook = 16384;
  // This is about -0.61 of full scale, which cannot reach -1 by itself; the sensitivity of 5 takes
  // it past the limit.
  half.stickForward = -20000;
  half.forwardMove = 0.5f;
  half.ShapeGamepad(0);
  const float l = 16384.0f / 32767.0f;
  // Half deflection gives about 0.5 to the fourth, 0.0625, so small pushes look slowly. The
  // positive stick yields a negative pitch here because of the inversion.
  EXPECT_FLOAT_EQ(half.pitch, -0.25f * 0.125f * l * l * l * l) << "the fourth power, inverted";
  EXPECT_EQ(half.forwardMove, -1.0f) << "clamped";

  inputCommand_s still;
  still.forwardMove = 0.75f;
  still.ShapeGamepad(0);
  EXPECT_EQ(still.forwardMove, 0.75f) << "a resting stick leaves the keyboard's movement";
}

}  // namespace
