/*
 * Sends commands to single sprites and checks how switches, monsters, spawners, earthquakes and
 * sound emitters answer. A test makes a sprite of one type, fills its extra record, calls
 * OperateSprite, and reads back the record, the sprite and the logs of sounds and script calls.
 * Lock commands are dealt with first; a living monster is then woken, a command callback is told
 * if the actor has one, and otherwise the sprite's type decides. The sound logs are static and
 * outlast a test, so SetUp empties them, and tests with a table of rows clear what they compare.
 */
#include <gtest/gtest.h>

#include "game/definitions/ActorInfo.h"
#include "game/gameMode/GameMode.h"
#include "game/world/AI.h"
#include "game/world/StatusList.h"
#include "tests/game/world/TriggerTestSupport.h"

namespace {

using qenFixtures::AddXSprite;
using qenFixtures::BuildTriggerRooms;
using qenTriggerTest::Calls;

// One request to stop a sound. The hook's third argument is not kept.
struct stopCall_t {
  qenSkarnObject* object;
  int sound;
};

// The sound hooks are lambdas without captures and cannot reach the fixture, so they record into a
// static list that the tests read through this function.
std::vector<stopCall_t>& Stops() {
  static std::vector<stopCall_t> s_stops;
  return s_stops;
}

// A played sound with its channel and flags, which the pairs in Calls().sounds have no room for.
struct sound3D_t {
  qenSkarnObject* object;
  int sound, channel, flags;
};

std::vector<sound3D_t>& Sounds3D() {
  static std::vector<sound3D_t> s_sounds;
  return s_sounds;
}

// Sets up plain rooms, recording sound hooks and an actor record with a command callback. The
// callback takes part only in tests that load its definition and point a sprite's m_pActorInfo at
// m_actor.
class OperateSpriteTest : public qenTriggerTest::TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    BuildTriggerRooms(0);
    Stops().clear();
    Sounds3D().clear();
    m_sfx.stop = [](qenSkarnObject* object, int sound, int) { Stops().push_back({object, sound}); };
    // Feeds two lists: the switch tests read the plain pairs, the player sound test the full
    // entries.
    m_sfx.play = [](qenSkarnObject* object, int sound, int channel, int flags) {
      Calls().sounds.push_back({object, sound});
      Sounds3D().push_back({object, sound, channel, flags});
      return 77;
    };
    // The number matches the callback that DefineCommandCallback loads.
    m_actor.commandCallback = 0;
  }
  void TearDown() override {
    // The spawner test turns monsters off through this variable, which outlives the fixture, so it
    // is set back to 1 here.
    cvarSvMonsterSettings.Set("1");
    TriggerTest::TearDown();
  }

  sprite_s* Sprite(uint16_t type, int status = STAT_DECORATION) { return AddXSprite(0, 64, 64, 0, type, status); }

  // A monster with an AI record of its own (no definition): awake or asleep by bState.
  sprite_s* Monster(qenSkarnAI& ai) {
    sprite_s* sprite = Sprite(0, STAT_DUDE);
    // Health above zero and a place on the dude list are both needed for the sprite to be woken as
    // a monster; the test with dead monsters takes them away one at a time.
    XSprite(sprite).health = 160;
    ai.m_pObjectOwner = sprite->object;
    // The sprite only borrows the record, which lives in the scope of the calling test.
    sprite->object->m_pAI = &ai;
    return sprite;
  }

  // Script function 0 of two parameters as every test's command callback.
  void DefineCommandCallback() {
    // The definition spells the declaration exactly as the script function is registered here.
    // Loading comes last because it reads the file just written.
    m_scripts.Add("void OnCmd(2)", 2);
    WriteDef("defs/callbacks.txt", "Callback 0 { decl \"void OnCmd(2)\" }\n");
    LoadCallbackDefinitions();
  }

  // A call carries the operated object in args[0] and the command in args[1]. The result lists the
  // commands in the order the script received them.
  static std::vector<int32_t> CallbackCommands() {
    std::vector<int32_t> commands;
    for (const qenGameTest::scriptCall_t& call : qenGameTest::ScriptCalls()) {
      commands.push_back(call.args[1].value);
    }
    return commands;
  }

  skarnActorInfo_s m_actor;
};

// The sprite is a switch, so a lock command that went on to the type's behaviour would show as a
// changed state.
TEST_F(OperateSpriteTest, LockCommandsChangeOnlyTheLock) {
  sprite_s* sprite = Sprite(20);
  xsprite_s& x = XSprite(sprite);
  const struct {
    int32_t command;
    bool before, after;
  } rows[] = {{EV_CMD_LOCK, false, true}, {EV_CMD_UNLOCK, true, false}, {EV_CMD_TOGGLELOCK, true, false},
              {EV_CMD_TOGGLELOCK, false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    x.bLocked = row.before;
    Trigger().OperateSprite(sprite->object, row.command);
    EXPECT_EQ(x.bLocked, row.after);
    EXPECT_FALSE(x.bState);
  }
  EXPECT_TRUE(Calls().sounds.empty());
}

// Type 20 toggles, while type 21 goes to the opposite of bRestState on a toggle or push. data1 and
// data2 are the sounds for on and off, and data4 is the picture for off, with the next number for
// on. Sound and picture follow only a real change: type 21 that is off with an on rest state is
// already where a push sends it, so the picture stays 500.
TEST_F(OperateSpriteTest, TogglingAndReturningSwitches) {
  struct row_t {
    const char* name;
    uint16_t type;
    bool state, restState;
    int32_t command;
    bool after;
    int sound;      // -1 none
    int16_t picnum;  // 500 unchanged
  };
  const row_t rows[] = {
      {"toggle off to on", 20, false, false, EV_CMD_TOGGLE, true, 11, 41},
      {"toggle on to off", 20, true, false, EV_CMD_PUSH, false, 12, 40},
      {"on when on: no sound, same picture", 20, true, false, EV_CMD_ON, true, -1, 500},
      {"explicit off", 20, true, false, EV_CMD_OFF, false, 12, 40},
      {"returning: opposite of the rest state", 21, false, false, EV_CMD_TOGGLE, true, 11, 41},
      {"returning at rest on: goes off", 21, false, true, EV_CMD_PUSH, false, -1, 500},
      {"returning: on", 21, false, true, EV_CMD_ON, true, 11, 41},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    ResetWorld();
    BuildTriggerRooms(0);
    Calls().sounds.clear();
    sprite_s* sprite = Sprite(row.type);
    xsprite_s& x = XSprite(sprite);
    x.data1 = 11;
    x.data2 = 12;
    x.data4 = 40;
    x.bState = row.state;
    // Position and state are set together, since a sprite at rest on has a busy of 65536.
    x.busy = row.state ? 65536 : 0;
    x.bRestState = row.restState;
    sprite->picnum = 500;
    Trigger().OperateSprite(sprite->object, row.command);
    EXPECT_EQ(x.bState, row.after);
    EXPECT_EQ(sprite->picnum, row.picnum);
    if (row.sound < 0) {
      EXPECT_TRUE(Calls().sounds.empty());
    } else {
      ASSERT_EQ(Calls().sounds.size(), 1u);
      EXPECT_EQ(Calls().sounds[0].second, row.sound);
    }
  }
}

// data1 is the position, data2 the position that counts as on, data3 the number of positions and
// data4 the sound. Off steps back, the other commands here step forward, and both wrap. The
// picture moves by the difference in position: from 3 on to 0 gives 100 + (0 - 3) = 97, and from 0
// back to 3 gives 103.
TEST_F(OperateSpriteTest, PositionSwitchStepsAndWraps) {
  struct row_t {
    int32_t command;
    uint16_t position;
    uint16_t expected;
    int16_t picnum;
    bool on;
  };
  // Four positions, position 2 counts as on; the picture starts at 100.
  const row_t rows[] = {
      {EV_CMD_ON, 3, 0, 97, false},  {EV_CMD_OFF, 0, 3, 103, false}, {EV_CMD_TOGGLE, 1, 2, 101, true},
      {EV_CMD_OFF, 3, 2, 99, true},  {EV_CMD_PUSH, 0, 1, 101, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.command << " at " << row.position);
    ResetWorld();
    BuildTriggerRooms(0);
    Calls().sounds.clear();
    sprite_s* sprite = Sprite(22);
    xsprite_s& x = XSprite(sprite);
    x.data1 = row.position;
    x.data2 = 2;
    x.data3 = 4;
    x.data4 = 9;
    sprite->picnum = 100;
    Trigger().OperateSprite(sprite->object, row.command);
    EXPECT_EQ(x.data1, row.expected);
    EXPECT_EQ(sprite->picnum, row.picnum);
    EXPECT_EQ(x.bState, row.on);
    ASSERT_EQ(Calls().sounds.size(), 1u);
    EXPECT_EQ(Calls().sounds[0].second, 9);
  }
}

// Only the link command is passed on to the sprites listening on the sender's txID.
TEST_F(OperateSpriteTest, PositionSwitchPassesALinkOnItsChannel) {
  sprite_s* sprite = Sprite(22);
  sprite_s* follower = Sprite(22);
  XSprite(sprite).data3 = 4;
  XSprite(sprite).txID = 40;
  XSprite(follower).rxID = 40;
  XSprite(follower).data3 = 4;
  // A picture of its own shows that the follower copies: a step of its own would take it from 7 to
  // 8.
  follower->picnum = 7;
  // The channel lists are built from the rxID values, so this comes after those are set.
  Trigger().BuildRxBuckets();
  Trigger().OperateSprite(sprite->object, EV_CMD_LINK);
  EXPECT_EQ(XSprite(sprite).data1, 1);
  // The follower copies the sender's position and picture.
  EXPECT_EQ(XSprite(follower).data1, 1);
  EXPECT_EQ(follower->picnum, sprite->picnum);
  // Another command steps without telling the channel.
  Trigger().OperateSprite(sprite->object, EV_CMD_ON);
  EXPECT_EQ(XSprite(follower).data1, 1);
}

// Touch, push and on activate the AI even when the state is already on, whereas proximity does so
// only from off. Off clears the state without activating anything.
TEST_F(OperateSpriteTest, LivingMonstersWakeByCommand) {
  qenSkarnAI ai;
  sprite_s* sprite = Monster(ai);
  xsprite_s& x = XSprite(sprite);
  struct row_t {
    int32_t command;
    bool stateBefore;
    bool stateAfter;
    bool activated;
  };
  const row_t rows[] = {
      {EV_CMD_TOUCH, false, true, true}, {EV_CMD_TOUCH, true, true, true},       // every touch
      {EV_CMD_PUSH, true, true, true},   {EV_CMD_ON, true, true, true},
      {EV_CMD_PROXIMITY, false, true, true}, {EV_CMD_PROXIMITY, true, true, false},  // only the first
      {EV_CMD_OFF, true, false, false},  {EV_CMD_TOGGLE, true, true, false},     // other commands: nothing
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << "command " << row.command << " state " << row.stateBefore);
    x.bState = row.stateBefore;
    x.busy = row.stateBefore ? 65536 : 0;
    // Cleared for each row, so a true afterwards comes from this command alone.
    ai.m_bActivated = false;
    Trigger().OperateSprite(sprite->object, row.command);
    EXPECT_EQ(x.bState, row.stateAfter);
    EXPECT_EQ(ai.m_bActivated, row.activated);
  }
}

// Each variant breaks one condition for a living monster: no health, the dead flag, or a place on
// another list. The toggle then flips the state as it would for a switch, and the AI is left
// alone.
TEST_F(OperateSpriteTest, DeadOrDefeatedMonstersSwitchLikeAnySprite) {
  qenSkarnAI ai;
  for (int variant = 0; variant < 3; variant++) {
    SCOPED_TRACE(variant);
    sprite_s* sprite = Monster(ai);
    if (variant == 0) {
      XSprite(sprite).health = 0;
    } else if (variant == 1) {
      sprite->object->m_flags |= AF_DEAD;
    } else {
      sprite->statnum = STAT_THING;  // not on the monsters' list
    }
    ai.m_bActivated = false;
    Trigger().OperateSprite(sprite->object, EV_CMD_TOGGLE);
    EXPECT_TRUE(XSprite(sprite).bState);
    EXPECT_FALSE(ai.m_bActivated);
    // The three variants share one AI record, so each sprite lets go of it before the next takes
    // it over.
    sprite->object->m_pAI = nullptr;
  }
}

// For a plain sprite the callback takes the place of the type's own behaviour. For a monster it
// comes on top of the waking.
TEST_F(OperateSpriteTest, ACommandCallbackReplacesTheBuiltInBehaviour) {
  DefineCommandCallback();
  // A switch with a callback neither switches nor plays.
  sprite_s* sprite = Sprite(20);
  sprite->object->m_pActorInfo = &m_actor;
  Trigger().OperateSprite(sprite->object, EV_CMD_ON);
  EXPECT_FALSE(XSprite(sprite).bState);
  EXPECT_TRUE(Calls().sounds.empty());
  // A monster is woken and then told.
  qenSkarnAI ai;
  sprite_s* monster = Monster(ai);
  monster->object->m_pActorInfo = &m_actor;
  Trigger().OperateSprite(monster->object, EV_CMD_TOUCH);
  EXPECT_TRUE(ai.m_bActivated);
  EXPECT_TRUE(XSprite(monster).bState);
  // The lock commands never reach it.
  Trigger().OperateSprite(sprite->object, EV_CMD_LOCK);
  // Two entries for three commands: the lock is missing, and the order is that of the calls.
  EXPECT_EQ(CallbackCommands(), (std::vector<int32_t>{EV_CMD_ON, EV_CMD_TOUCH}));
  EXPECT_EQ(qenGameTest::ScriptCalls()[0].args[0].object, sprite->object);
  monster->object->m_pAI = nullptr;
}

// Without an extra record there is no state to switch, so the callback is all that is left. Of the
// three commands only the first gets through.
TEST_F(OperateSpriteTest, ASpriteWithoutXSpriteOnlyTellsItsCallback) {
  DefineCommandCallback();
  sprite_s* sprite = Sprite(20);
  // Cuts the sprite's link to its extra record.
  sprite->extra = -1;
  sprite->object->m_pActorInfo = &m_actor;
  Trigger().OperateSprite(sprite->object, EV_CMD_PUSH);
  sprite->object->m_flags |= AF_RESPAWN;  // waiting to respawn: nothing
  Trigger().OperateSprite(sprite->object, EV_CMD_ON);
  // With the flags cleared, the missing actor record is the only thing that keeps the last command
  // from a callback.
  sprite->object->m_flags = 0;
  sprite->object->m_pActorInfo = nullptr;  // no callback: nothing
  Trigger().OperateSprite(sprite->object, EV_CMD_ON);
  EXPECT_EQ(CallbackCommands(), (std::vector<int32_t>{EV_CMD_PUSH}));
}

// data1 of the spawner is the type to make. Three things can prevent the spawn: a type that is no
// monster, monsters switched off, and lack of authority. Only the last one prints this warning.
TEST_F(OperateSpriteTest, SpawnerMakesAMonsterOnlyWithAuthority) {
  struct row_t {
    const char* name;
    uint16_t type;
    const char* monsters;
    bool authority;
    bool spawned;
    bool warned;
  };
  const row_t rows[] = {
      {"monster", 210, "1", true, true, false},
      {"not a monster type", 450, "1", true, false, false},
      {"monsters off", 210, "0", true, false, false},
      {"client", 210, "1", false, false, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    ResetWorld();
    BuildTriggerRooms(0);
    qenGameTest::Printed().clear();
    cvarSvMonsterSettings.Set(row.monsters);
    SetAuthority(row.authority);
    sprite_s* spawner = Sprite(18);
    XSprite(spawner).data1 = row.type;
    spawner->object->m_yaw = 1.25f;
    // New sprites are appended, so the old length is also the index of the spawned monster.
    const uint32_t before = qenSkarnLevel::g_nSprites.Length();
    Trigger().OperateSprite(spawner->object, EV_CMD_ON);
    const bool spawned = qenSkarnLevel::g_nSprites.Length() > before;
    EXPECT_EQ(spawned, row.spawned);
    // Searches for the message instead of comparing the whole text, so other warnings do not
    // decide the result.
    EXPECT_EQ(Warnings().find("qenSkarnTrigger::OperateSprite: Attempt to spawn STAT_DUDE on client!") !=
                  std::string::npos,
              row.warned);
    if (spawned) {
      const sprite_s* monster = qenSkarnLevel::g_nSprites[before];
      EXPECT_EQ(monster->type, 210);
      EXPECT_EQ(monster->statnum, STAT_DUDE);
      EXPECT_TRUE(monster->cstat & 0x80);
      EXPECT_FLOAT_EQ(monster->object->m_yaw, 1.25f);
      EXPECT_TRUE(monster->object->m_flags & AF_RESECTOR);
    }
  }
}

// The magnitude is data1 * 65536 divided by the distance term, in whole numbers: 300 * 65536 =
// 19660800. At 1600 along x the divisor is 100 * 100 + 262144 = 272144, and 72.24 is cut to 72; in
// the third row 15.45 becomes 15.
TEST_F(OperateSpriteTest, EarthquakeShakesActivePlayersOnce) {
  // Placed at the origin, so the bodies' coordinates are their distances.
  sprite_s* quake = AddXSprite(0, 0, 0, 0, 19, STAT_DECORATION);
  xsprite_s& x = XSprite(quake);
  x.data1 = 300;
  x.bTriggerOn = true;
  // Bodies at map distances (dx, dy, dz); the divisor is (dx>>4)^2 + (dy>>4)^2 + (dz>>8)^2 + 262144.
  struct body_t {
    int32_t x, y, z;
    bool active;
    float expected;
  };
  const body_t bodies[] = {
      {0, 0, 0, true, 75.0f},             // 19660800 / 262144
      {1600, 0, 0, true, 72.0f},          // / (100^2 + 262144)
      {-16000, 0, 25600, true, 15.0f},    // / (1000^2 + 100^2 + 262144)
      {0, 0, 0, false, 0.0f},             // inactive: untouched
  };
  for (uint32_t i = 0; i < 4; i++) {
    sprite_s* sprite = AddXSprite(0, bodies[i].x, bodies[i].y, bodies[i].z, 0, STAT_DUDE);
    qenSkarnPlayer* player = MakePlayerBody(sprite, i);
    player->m_bActive = bodies[i].active;
    // Set to zero by hand, so that the inactive player's expected 0 shows it was left out.
    player->m_fQuakeMagnitude = 0.0f;
  }
  Trigger().OperateSprite(quake->object, EV_CMD_ON);
  for (uint32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(PlayerMgr()->GetPlayer(i)->m_fQuakeMagnitude, bodies[i].expected);
  }
  EXPECT_TRUE(x.bState);
  // Firing marks the sprite as triggered and takes away its answer to the on command.
  EXPECT_TRUE(x.bIsTriggered);
  EXPECT_FALSE(x.bTriggerOn);
  // Triggered once: it does not fire again.
  Trigger().TriggerSprite(quake->object, EV_CMD_ON);
  EXPECT_FLOAT_EQ(PlayerMgr()->GetPlayer(0)->m_fQuakeMagnitude, 75.0f);
  // Leaves no active player behind in the player manager.
  for (uint32_t i = 0; i < 4; i++) {
    PlayerMgr()->GetPlayer(i)->m_bActive = false;
  }
}

// The distance of 4000000000 is beyond a signed 32-bit number, and so is the strength, 65535 *
// 65536 = 4294901760. The whole-number quotient has to come out as 0, not as a wrapped value.
TEST_F(OperateSpriteTest, EarthquakeAcrossAWideLevelDoesNotOverflow) {
  sprite_s* quake = AddXSprite(0, -2000000000, 0, 0, 19, STAT_DECORATION);
  XSprite(quake).data1 = 65535;
  sprite_s* body = AddXSprite(0, 2000000000, 0, 0, 0, STAT_DUDE);
  qenSkarnPlayer* player = MakePlayerBody(body, 0);
  player->m_bActive = true;
  player->m_fQuakeMagnitude = 0.0f;
  Trigger().OperateSprite(quake->object, EV_CMD_ON);
  // 4e9 >> 4 = 250000000; its square only fits 64 bits and dwarfs the strength.
  EXPECT_FLOAT_EQ(player->m_fQuakeMagnitude, 0.0f);
  player->m_bActive = false;
}

// The stop request goes with the change from on to off, by command or by toggle. Turning off an
// emitter that is already off sends none.
TEST_F(OperateSpriteTest, SoundEmitterStopsItsSoundsWhenTurnedOff) {
  sprite_s* sprite = Sprite(710);
  xsprite_s& x = XSprite(sprite);
  struct row_t {
    int32_t command;
    bool before, after;
    bool stopped;
  };
  const row_t rows[] = {
      {EV_CMD_ON, false, true, false},     {EV_CMD_OFF, true, false, true},   {EV_CMD_OFF, false, false, false},
      {EV_CMD_TOGGLE, false, true, false}, {EV_CMD_TOGGLE, true, false, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.command << " from " << row.before);
    Stops().clear();
    x.bState = row.before;
    x.busy = row.before ? 65536 : 0;
    Trigger().OperateSprite(sprite->object, row.command);
    EXPECT_EQ(x.bState, row.after);
    EXPECT_EQ(Stops().size(), row.stopped ? 1u : 0u);
    if (row.stopped) {
      // The request carries -1 instead of the number of one sound.
      EXPECT_EQ(Stops()[0].sound, -1);
    }
  }
}

// The sound comes from the body of player 0, not from the emitter, and only while that body has
// health. Playing it also resets the player's idle count; with a dead body the count stays at 90.
TEST_F(OperateSpriteTest, PlayerSoundPlaysOnTheLivingLocalBody) {
  sprite_s* sprite = Sprite(711);
  XSprite(sprite).data1 = 55;
  sprite_s* bodySprite = AddXSprite(0, 32, 32, 0, 0, STAT_DUDE);
  qenSkarnPlayer* player = MakePlayerBody(bodySprite, 0);
  player->m_nIdleTicks = 90;
  XSprite(bodySprite).health = 0;
  Trigger().OperateSprite(sprite->object, EV_CMD_ON);
  EXPECT_TRUE(Sounds3D().empty());
  EXPECT_EQ(player->m_nIdleTicks, 90);
  XSprite(bodySprite).health = 16;
  Trigger().OperateSprite(sprite->object, EV_CMD_ON);
  ASSERT_EQ(Sounds3D().size(), 1u);
  EXPECT_EQ(Sounds3D()[0].object, bodySprite->object);
  EXPECT_EQ(Sounds3D()[0].sound, 55);
  EXPECT_EQ(Sounds3D()[0].channel, 60);
  EXPECT_EQ(Sounds3D()[0].flags, 9);
  EXPECT_EQ(player->m_nIdleTicks, 0);
  // The emitter does not switch on, so the same command can play the sound again.
  EXPECT_FALSE(XSprite(sprite).bState);
}

}  // namespace
