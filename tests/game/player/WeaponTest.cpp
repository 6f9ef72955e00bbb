// Weapon objects through a recording fake of their script objects: binding, the state
// machine of each tic, the hand-off in the player's tic, the choice of the next weapon
// and the script-visible methods.

#include "game/player/Weapon.h"

#include <gtest/gtest.h>

#include "game/level/Level.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;
using qenGameTest::HookCalls;
using qenGameTest::SpriteOf;
using W = qenSkarnScriptObjectWeapon;

// The buttons are a word with one bit for each action. Tests assign the whole word, so whatever
// they name is all that is held.
constexpr uint32_t ATTACK = 1u << INPUT_ACTION_ATTACK;
constexpr uint32_t ALTATTACK = 1u << INPUT_ACTION_ALTATTACK;
constexpr uint32_t HOLSTER = 1u << INPUT_ACTION_HOLDSTER;

// Fist (0, the default weapon), Gun (1, ammo 0), Rifle (2, ammo 0, no automatic
// switch), Cannon (3) sharing a slot with the rifle.
constexpr const char* WEAPONS =
    "Ammo 0 { max 50 }\n"
    "Weapon 0 { defaultWeapon 1 owned 1 initialQAV 10 scriptClass Fist }\n"
    "Weapon 1 { owned 1 initialQAV 11 ammo 0 scriptClass Gun }\n"
    "Weapon 2 { initialQAV 12 ammo 0 scriptClass Gun bNoAutoSwitch 1 sharedWpnSlot_1 2 sharedWpnSlot_2 3 }\n"
    "Weapon 3 { initialQAV 13 scriptClass Gun sharedWpnSlot_1 2 sharedWpnSlot_2 3 }\n";

// The script side is faked: a class is a set of declared hooks with fixed answers, and each call
// is logged as the weapon id followed by the hook name. Tests change a class's answers or
// declarations to steer the weapon.
class WeaponTest : public WeaponTestBase {
 protected:
  void SetUp() override {
    WeaponTestBase::SetUp();
    qenFixtures::BuildSquare(4096);
    // One animation for each initialQAV in the definitions. They have to exist before InitWeapons,
    // which looks them up for the slots.
    for (int32_t id : {10, 11, 12, 13}) {
      MakeQAV(id, 2, 4, 8);
    }
    MakeQAV(20, 3, 4, 12);  // fire
    // Both classes declare the full set of hooks. Gun serves weapons 1 to 3, so changing one of
    // its answers affects all three, while Fist keeps weapon 0 usable.
    FakeClasses()["Fist"] = FullClass();
    FakeClasses()["Gun"] = FullClass();
    LoadWeapons(WEAPONS);
    m_player = &Player();
    GiveBody(*m_player);
    InitWeapons(*m_player);
    m_player->m_wCurrentWeapon = 1;
    m_player->m_wPendingWeapon = -1;
    // Weapons 1 and 2 both use ammo 0 and read this one count, so tests change a weapon's ammo by
    // writing here.
    m_player->m_ammo[0] = 5;
    // Binding and the default weapon's raise were logged during InitWeapons; tests start with an
    // empty log.
    HookLog().clear();
  }
  qenSkarnWeaponObject& Weapon(int id) { return m_player->m_nWeapons[static_cast<uint32_t>(id)]; }
  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(WeaponTest, InitBindsEachSlotToItsDefinitionAmmoAndScript) {
  qenSkarnWeaponObject& fist = Weapon(0);
  qenSkarnWeaponObject& gun = Weapon(1);
  qenSkarnWeaponObject& rifle = Weapon(2);
  HookLog().clear();
  m_player->m_wPendingWeapon = -1;
  // Sets up the same slots a second time, and the references taken above are still used
  // afterwards. The pending weapon was cleared first, so the 0 found there comes from this call.
  InitWeapons(*m_player);
  // Slot order: the default weapon is raised to idle at once, the others only hold
  // their idle animation.
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"0 Bind Fist", "0 OnIdle", "1 Bind Gun", "2 Bind Gun", "3 Bind Gun"}));
  EXPECT_EQ(m_player->m_wPendingWeapon, 0);
  EXPECT_TRUE(fist.m_bOwned && gun.m_bOwned);
  EXPECT_FALSE(rifle.m_bOwned);
  EXPECT_EQ(fist.PlayingQAV(), 10);
  EXPECT_TRUE(fist.m_bPlaying);
  // The gun knows its idle animation but does not play it: the pointer is set, while the playing
  // id stays -1. The fist, raised at once, has both.
  EXPECT_EQ(gun.m_pQAV, qenSkarnQAV::GetQAV(11));
  EXPECT_EQ(gun.PlayingQAV(), -1);
  EXPECT_FALSE(gun.m_bPlaying);
  // The fist's definition names no ammo, so it has no count. The gun points straight into the
  // player's ammo array and sees changes there at once.
  EXPECT_EQ(fist.m_pAmmoCount, nullptr);
  EXPECT_EQ(gun.m_pAmmoCount, &m_player->m_ammo[0]);
  EXPECT_EQ(gun.m_pAmmoInfo, AmmoInfo().Find(0));
  EXPECT_EQ(gun.Owner(), m_player);
  EXPECT_EQ(gun.ObjectOwner(), m_player->m_pObject);
}

// Slots are set up in id order and each default weapon overwrites the pending one, so weapon 1
// replaces weapon 0.
TEST_F(WeaponTest, SeveralDefaultWeaponsLeaveTheHighestIdPending) {
  LoadWeapons("Weapon 0 { defaultWeapon 1 scriptClass Fist }\nWeapon 1 { defaultWeapon 1 scriptClass Fist }\n");
  InitWeapons(*m_player);
  EXPECT_EQ(m_player->m_wPendingWeapon, 1);
}

TEST_F(WeaponTest, InitAgainReleasesTheEarlierScriptObject) {
  // The count of living fakes must not grow over two more rounds, so each slot lets go of its old
  // script object when it gets a new one.
  const int live = LiveFakes();
  InitWeapons(*m_player);
  InitWeapons(*m_player);
  EXPECT_EQ(LiveFakes(), live);
  // Also destroys the player that m_player points to, so nothing after this may use it.
  ResetPlayerMgr();  // the records and their weapons go
  EXPECT_EQ(LiveFakes(), 0);
}

TEST_F(WeaponTest, AnAmmoIdWithoutACountLeavesTheWeaponWithoutAmmo) {
  // Ammo 7 exists, but only one count per player: its id has no element.
  LoadWeapons("Ammo 7 { max 9 }\nWeapon 0 { ammo 7 scriptClass Gun }\n");
  InitWeapons(*m_player);
  EXPECT_EQ(Weapon(0).m_pAmmoCount, nullptr);
  EXPECT_EQ(Weapon(0).AmmoCount(), 0);
  // Even a need of 0 is refused. The test is "at least as many", which 0 would pass, so it is the
  // missing count that decides and not the number.
  EXPECT_FALSE(Weapon(0).CheckAmmo(0));
  EXPECT_NE(Warnings().find("qenSkarnWeaponObject::Init: ammo 7 of weapon slot 0 has no count"), std::string::npos);
}

// The fields up to ammo are put into the weapon and its owner, then one tic runs, and the expect
// fields are compared with the result.
struct tickRow_t {
  const char* name;
  int32_t state;
  uint32_t buttons;
  int32_t qav;  // last started
  float remaining;
  bool looping;
  uint32_t frame;
  int16_t pending;
  int32_t ammo;
  int32_t expectState;
  std::vector<std::string> expectHooks;
  float expectRemaining;
  bool expectLooping;
};

TEST_F(WeaponTest, TickChoosesTheNextStateFromButtonsTimePendingAndAmmo) {
  // One tic takes 2 off the remaining time, so 6 becomes 4, and 1 ends at 0 rather than -1. While
  // time is left the tic stops after OnProcess, except that an attack cuts the idle animation
  // short. The looping rows run no hooks: a held loop with ammo goes from 0 back to 10, and
  // without ammo or with a change pending it drops to 0 at once.
  const std::vector<tickRow_t> rows = {
      {"idle animation runs", 0, 0, 11, 6.0f, false, 0, -1, 5, 0, {"1 OnTick", "1 OnProcess"}, 4.0f, false},
      {"attack cuts the idle animation", 0, ATTACK, 11, 6.0f, false, 0, -1, 5, 3,
       {"1 OnTick", "1 OnProcess", "1 OnPostAnim", "1 OnCheckWeapon", "1 OnBeginFire"}, 0.0f, false},
      {"alt attack cuts it too", 0, ALTATTACK, 11, 6.0f, false, 0, -1, 5, 4,
       {"1 OnTick", "1 OnProcess", "1 OnPostAnim", "1 OnCheckWeapon", "1 OnBeginAltFire"}, 0.0f, false},
      {"a change lowers at once from idle", 0, 0, 11, 6.0f, false, 0, 0, 5, 2, {"1 OnLower"}, 0.0f, false},
      {"already lowering stays silent", 2, 0, 11, 6.0f, false, 0, 0, 5, 2, {}, 0.0f, false},
      {"a change waits for the fire animation", 3, 0, 20, 6.0f, false, 0, 0, 5, 3, {"1 OnTick", "1 OnProcess"}, 4.0f,
       false},
      {"then lowers once it has run out", 3, 0, 20, 1.0f, false, 0, 0, 5, 2,
       {"1 OnTick", "1 OnProcess", "1 OnPostAnim", "1 OnLower"}, 0.0f, false},
      {"attack held fires again", 3, ATTACK, 20, 0.0f, false, 0, -1, 5, 3,
       {"1 OnTick", "1 OnProcess", "1 OnPostAnim", "1 OnCheckWeapon", "1 OnBeginFire"}, 0.0f, false},
      {"nothing held goes idle", 3, 0, 20, 0.0f, false, 0, -1, 5, 0,
       {"1 OnTick", "1 OnProcess", "1 OnPostAnim", "1 OnIdle"}, 0.0f, false},
      {"a held loop is extended", 3, ATTACK, 20, 0.0f, true, 1, -1, 5, 3, {}, 10.0f, true},
      {"a loop without ammo ends", 3, ATTACK, 20, 4.0f, true, 1, -1, 0, 3, {}, 0.0f, false},
      {"a loop with a change pending ends", 3, ATTACK, 20, 4.0f, true, 1, 0, 5, 3, {}, 0.0f, false},
      {"a released loop on its first frame runs on", 3, 0, 20, 4.0f, true, 0, -1, 5, 3, {}, 2.0f, true},
  };
  for (const tickRow_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnWeaponObject& gun = Weapon(1);
    // The fields are written directly, since starting an animation or state through its method
    // would set the time or run hooks. The pointer and the id have to name the same animation.
    gun.m_nState = row.state;
    gun.m_pQAV = qenSkarnQAV::GetQAV(row.qav);
    gun.m_id = row.qav;
    gun.m_bPlaying = true;
    gun.m_bLooping = row.looping;
    gun.m_remaining = row.remaining;
    gun.m_frameClock = 0.0f;
    gun.m_dwCurFrame = row.frame;
    m_player->m_cmd.buttons = row.buttons;
    m_player->m_wPendingWeapon = row.pending;
    m_player->m_ammo[0] = row.ammo;
    HookLog().clear();
    gun.Tick();
    EXPECT_EQ(gun.m_nState, row.expectState);
    // The fake OnBeginFire starts no animation, which is why the rows that fire end with no time
    // left.
    EXPECT_EQ(HookLog(), row.expectHooks);
    EXPECT_EQ(gun.m_remaining, row.expectRemaining);
    EXPECT_EQ(gun.m_bLooping, row.expectLooping);
  }
}

TEST_F(WeaponTest, FalseHookAnswersStopTheTicAndMissingHooksCountAsTrue) {
  qenSkarnWeaponObject& gun = Weapon(1);
  // A fire animation that has run out with no button held. A tic that is not stopped would go to
  // idle, so staying in the fire state shows that a hook's answer held it back.
  auto prepare = [&] {
    gun.m_nState = WEAPON_STATE_FIRE;
    gun.m_pQAV = qenSkarnQAV::GetQAV(20);
    gun.m_id = 20;
    gun.m_remaining = 0.0f;
    gun.m_bLooping = false;
    m_player->m_cmd.buttons = 0;
    HookLog().clear();
  };
  // The class is changed after the weapons were bound to it, and the next call already goes by the
  // new answer, so no new bind is needed.
  FakeClasses()["Gun"].answers[W::HOOK_ONPROCESS] = false;
  prepare();
  gun.Tick();
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"1 OnTick", "1 OnProcess"}));
  FakeClasses()["Gun"].answers[W::HOOK_ONPROCESS] = true;
  FakeClasses()["Gun"].answers[W::HOOK_ONPOSTANIM] = false;
  prepare();
  gun.Tick();
  EXPECT_EQ(gun.m_nState, WEAPON_STATE_FIRE);
  // A class without OnProcess and OnPostAnim reaches the choice as its animation ends.
  FakeClasses()["Gun"].declared.erase(W::HOOK_ONPROCESS);
  // With neither hook declared the tic goes straight from OnTick to the choice of state, and
  // OnIdle follows at once.
  FakeClasses()["Gun"].declared.erase(W::HOOK_ONPOSTANIM);
  prepare();
  gun.Tick();
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"1 OnTick", "1 OnIdle"}));
  EXPECT_EQ(gun.m_nState, WEAPON_STATE_IDLE);
}

TEST_F(WeaponTest, AnUnusableWeaponFallsBackToThePreviousUsableOne) {
  // Makes weapons 1 to 3 refuse while weapon 0, of class Fist, still answers true. The attack
  // therefore starts no fire, leaves the gun idle and makes weapon 0 pending. The message says
  // "back" for a change to a lower id.
  FakeClasses()["Gun"].answers[W::HOOK_ONCHECKWEAPON] = false;
  qenSkarnWeaponObject& gun = Weapon(1);
  gun.m_nState = WEAPON_STATE_IDLE;
  gun.m_pQAV = qenSkarnQAV::GetQAV(20);
  gun.m_id = 20;
  m_player->m_cmd.buttons = ATTACK;
  gun.Tick();
  EXPECT_EQ(gun.m_nState, WEAPON_STATE_IDLE);
  EXPECT_EQ(m_player->m_wPendingWeapon, 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"slide back"}));
}

TEST_F(WeaponTest, AnimationsWithoutLengthEndTheirLoopInsteadOfHanging) {
  // Both pairs have a length of zero, one for lack of frames and one for lack of ticks. Extending
  // a held loop by zero would not bring the time above zero, however often it is repeated, so the
  // loop has to end instead.
  for (auto [frames, ticks] : {std::pair<uint32_t, uint32_t>{0, 4}, {3, 0}}) {
    SCOPED_TRACE(frames);
    qenSkarnQAV::qav_t empty;
    empty.dwFrames = frames;
    empty.ticksPerFrame = ticks;
    empty.frames.resize(frames);
    qenSkarnWeaponObject& gun = Weapon(1);
    gun.m_pQAV = &empty;
    gun.m_bPlaying = true;
    gun.m_bLooping = true;
    gun.m_remaining = 0.0f;
    m_player->m_cmd.buttons = ATTACK;
    gun.Tick();
    EXPECT_EQ(gun.m_remaining, 0.0f);
    EXPECT_FALSE(gun.m_bLooping);
    // The animation is a local of this loop, and the weapon would otherwise keep a pointer to it
    // after it is gone.
    gun.m_pQAV = nullptr;
  }
}

TEST_F(WeaponTest, ADeadOwnerOrAHolsteredWeaponIsHiddenOnceItsTimeRunsOut) {
  qenSkarnWeaponObject& gun = Weapon(1);
  // The first round has an owner without health in the fire state, the second a healthy owner with
  // a holstered weapon. Each takes one of the two ways into hiding.
  for (bool dead : {true, false}) {
    SCOPED_TRACE(dead);
    m_player->m_pObject->GetXSprite()->health = dead ? 0 : 100;
    gun.m_nState = dead ? WEAPON_STATE_FIRE : WEAPON_STATE_HOLDSTER;
    gun.m_pQAV = qenSkarnQAV::GetQAV(20);
    gun.m_bPlaying = true;
    gun.m_bLooping = true;
    gun.m_bHidden = false;
    gun.m_remaining = 4.0f;
    HookLog().clear();
    // The first tic ends the loop and takes the time from 4 to 2, so the weapon still shows. The
    // second reaches 0 and hides it. Neither runs a hook.
    gun.Tick();
    EXPECT_FALSE(gun.m_bLooping);
    EXPECT_FALSE(gun.m_bHidden);
    gun.Tick();
    EXPECT_TRUE(gun.m_bHidden);
    EXPECT_TRUE(HookLog().empty());
  }
}

TEST_F(WeaponTest, TheHandOffHolstersRaisesOrTicks) {
  qenSkarnWeaponObject& gun = Weapon(1);
  qenSkarnWeaponObject& fist = Weapon(0);
  // The holster key: a message once, and no tic while it is held.
  m_player->m_cmd.buttons = HOLSTER;
  // The first call holsters the gun; the second finds it holstered already and adds neither a
  // message nor a hook.
  m_player->UpdateWeapon();
  m_player->UpdateWeapon();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"0 Holstering Weapon"}));
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"1 OnHoldster"}));
  // A pending weapon is raised once the holstered one has no time left, from its offset.
  gun.m_vOffset = qenVec2(3.0f, -7.0f);
  // With time left on the holstered weapon the change would have to wait. Zero lets the next
  // update hand over in one call, which moves the pending id to the current one and clears it.
  gun.m_remaining = 0.0f;
  m_player->m_cmd.buttons = 0;
  m_player->m_wPendingWeapon = 0;
  HookLog().clear();
  m_player->UpdateWeapon();
  EXPECT_EQ(m_player->m_wCurrentWeapon, 0);
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  EXPECT_EQ(fist.m_nState, WEAPON_STATE_RAISE);
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"0 OnRaise"}));
  // The raised weapon takes over the old one's offset as both its previous and its current value,
  // so drawing between two tics shows no jump.
  EXPECT_EQ(fist.m_offsetInterpolant.GetPrevious().x, 3.0f);
  EXPECT_EQ(fist.m_offsetInterpolant.Get().y, -7.0f);
  // A dead player holsters without a message, then ticks the holstered weapon.
  Messages().clear();
  HookLog().clear();
  m_player->m_flags |= PF_DEAD;
  m_player->UpdateWeapon();
  EXPECT_EQ(fist.m_nState, WEAPON_STATE_HOLDSTER);
  // A single entry, because the tic of a holstered weapon runs no script hooks.
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"0 OnHoldster"}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(WeaponTest, OutOfRangeWeaponIdsAreDroppedOrIgnored) {
  // Four weapons are loaded, so 4 is the first id past the end. It is refused with a warning and
  // does not disturb the pending weapon.
  m_player->ChangeWeapon(4);
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  EXPECT_NE(Warnings().find("qenSkarnPlayer::ChangeWeapon: no weapon 4"), std::string::npos);
  m_player->ChangeWeapon(-1);
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  // A pending id planted from elsewhere is dropped at the next tic.
  m_player->m_wPendingWeapon = 9;
  m_player->UpdateWeapon();
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  EXPECT_NE(Warnings().find("pending weapon 9 dropped"), std::string::npos);
  // A current id outside the array ticks nothing.
  m_player->m_wCurrentWeapon = 12;
  HookLog().clear();
  m_player->UpdateWeapon();
  // From a current id outside the array the walk begins at 0. The one check in the log shows that,
  // since weapon 1 is owned and usable too and would have been asked first had the walk begun
  // there.
  m_player->CycleNextWeapon();
  EXPECT_EQ(m_player->CurrentWeapon(), nullptr);
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"0 OnCheckWeapon"}));
  EXPECT_EQ(m_player->m_wPendingWeapon, 0);
}

// An expectPending of -1 means that the walk finds no weapon to change to.
struct cycleRow_t {
  const char* name;
  int16_t current;
  int16_t pending;
  std::vector<bool> owned;   // per id
  std::vector<bool> usable;  // OnCheckWeapon answers per id
  int which;                 // 0 next, 1 previous, 2 fallback
  int16_t expectPending;
};

TEST_F(WeaponTest, CyclingTakesTheNextOwnedUsableWeaponAndTestsTheCurrentLast) {
  // The walk wraps at both ends and comes to the current weapon last. With only weapon 1 owned,
  // "next" returns to 1 and chooses it, but chooses nothing once 1 is unusable. The fallback walks
  // backwards: from 3 it skips weapon 2, which is owned and usable but marked bNoAutoSwitch, and
  // goes on to 0 if that is owned.
  const std::vector<cycleRow_t> rows = {
      {"next", 1, -1, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 2},
      {"next wraps past unowned", 1, -1, {1, 1, 0, 0}, {1, 1, 1, 1}, 0, 0},
      {"next from the pending weapon", 1, 2, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 3},
      {"next skips unusable", 0, -1, {1, 1, 1, 1}, {1, 0, 0, 1}, 0, 3},
      {"nothing else: the current weapon", 1, -1, {0, 1, 0, 0}, {1, 1, 1, 1}, 0, 1},
      {"nothing at all", 1, -1, {0, 1, 0, 0}, {1, 0, 1, 1}, 0, -1},
      {"previous", 1, -1, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 0},
      {"previous wraps to the last id", 0, -1, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 3},
      {"fallback passes over no-auto-switch", 3, -1, {0, 0, 1, 1}, {1, 1, 1, 0}, 2, -1},
      {"fallback", 3, -1, {1, 0, 1, 1}, {1, 1, 1, 0}, 2, 0},
  };
  for (const cycleRow_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Each weapon its own class, so that each answers for itself.
    for (int id = 0; id < 4; id++) {
      const std::string name = "C" + std::to_string(id);
      FakeClasses()[name] = FullClass();
      FakeClasses()[name].answers[W::HOOK_ONCHECKWEAPON] = row.usable[static_cast<size_t>(id)];
      // Only the script object is bound anew, so the slot keeps its definition, including the
      // bNoAutoSwitch mark that the fallback rows depend on.
      Weapon(id).m_pScriptObject->Bind(name.c_str());
      Weapon(id).m_bOwned = row.owned[static_cast<size_t>(id)];
    }
    m_player->m_wCurrentWeapon = row.current;
    m_player->m_wPendingWeapon = row.pending;
    if (row.which == 0) {
      m_player->CycleNextWeapon();
    } else if (row.which == 1) {
      m_player->CyclePrevWeapon();
    } else {
      m_player->FallbackWeapon();
    }
    EXPECT_EQ(m_player->m_wPendingWeapon, row.pending >= 0 && row.expectPending < 0 ? row.pending : row.expectPending);
  }
}

TEST_F(WeaponTest, AWeaponWithoutCheckHookIsPassedOverButOneWithoutScriptIsTaken) {
  FakeClasses()["NoCheck"] = FullClass();
  FakeClasses()["NoCheck"].declared.erase(W::HOOK_ONCHECKWEAPON);
  for (int id = 0; id < 4; id++) {
    Weapon(id).m_bOwned = true;
    Weapon(id).m_pScriptObject->Bind("NoCheck");
  }
  m_player->m_wCurrentWeapon = 0;
  m_player->CycleNextWeapon();
  // All four weapons are owned, yet each has a script that cannot answer the check, so no choice
  // is made, not even the current weapon.
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  // With no script object there is nobody to ask and the weapon counts as usable. The next walk
  // from 0 still passes over weapon 1 and stops at 2.
  Weapon(2).ReleaseScriptObject();
  m_player->CycleNextWeapon();
  EXPECT_EQ(m_player->m_wPendingWeapon, 2);
}

TEST_F(WeaponTest, SelectingASharedSlotMovesOnToTheNextWeaponSharingIt) {
  Weapon(2).m_bOwned = true;
  Weapon(3).m_bOwned = true;
  // Weapons 2 and 3 carry the same slot list, 2 then 3. Weapon 1 is held, so the request for 3 is
  // met directly.
  m_player->SelectWeapon(3);
  EXPECT_EQ(m_player->m_wPendingWeapon, 3);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"slide forward"}));
  // Holding weapon 3 (being lowered), pressing the slot again moves on to weapon 2.
  m_player->m_wPendingWeapon = -1;
  m_player->m_wCurrentWeapon = 3;
  Weapon(3).m_nState = WEAPON_STATE_IDLE;
  m_player->SelectWeapon(3);
  EXPECT_EQ(m_player->m_wPendingWeapon, 2);
  EXPECT_EQ(Messages().back(), "slide back");
  // An unowned request takes the first owned, usable weapon of its list.
  Weapon(2).m_bOwned = false;
  m_player->m_wPendingWeapon = -1;
  m_player->m_wCurrentWeapon = 1;
  // Weapon 2 is no longer owned, so its list is searched: 2 is passed over and 3 is taken.
  m_player->SelectWeapon(2);
  EXPECT_EQ(m_player->m_wPendingWeapon, 3);
  // An unowned weapon without a list is never chosen; the current one only while it goes.
  m_player->m_wPendingWeapon = -1;
  Weapon(1).m_nState = WEAPON_STATE_IDLE;
  m_player->SelectWeapon(1);
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  // While the current weapon is being lowered, asking for it again makes it the pending one, which
  // brings it back up. In the idle state the same request changes nothing.
  Weapon(1).m_nState = WEAPON_STATE_LOWER;
  m_player->SelectWeapon(1);
  EXPECT_EQ(m_player->m_wPendingWeapon, 1);
}

TEST_F(WeaponTest, ScriptMethodsAndFrameEvents) {
  qenSkarnWeaponObject& gun = Weapon(1);
  // A script's request to play is turned down while a one-shot animation has time left, so the
  // time is cleared before the first one.
  gun.m_remaining = 0.0f;
  gun.m_bLooping = false;
  gun.ScriptPlayQAV(20, false);
  EXPECT_EQ(gun.PlayingQAV(), 20);
  EXPECT_EQ(gun.Duration(), 10.0f);
  gun.ScriptPlayQAV(11, false);  // the one-shot still has time left
  EXPECT_EQ(gun.PlayingQAV(), 20);
  // Stopping clears the remaining time, so the request for 11 that was just refused goes through
  // now.
  gun.StopQAV();
  gun.ScriptPlayQAV(11, true);
  EXPECT_EQ(gun.PlayingQAV(), 11);
  m_player->m_ammo[0] = 3;
  // The comparison includes equality: with 3 rounds a need of 3 passes and a need of 4 fails.
  EXPECT_TRUE(gun.CheckAmmo(3));
  EXPECT_FALSE(gun.CheckAmmo(4));
  EXPECT_EQ(gun.AmmoCount(), 3);
  EXPECT_EQ(m_player->GetWeaponObject(-1), nullptr);
  EXPECT_EQ(m_player->GetWeaponObject(4), nullptr);
  EXPECT_EQ(m_player->GetWeaponObject(3), &Weapon(3));
  // Frame events: the trigger goes to the script, the sound plays on the body with flags 6.
  static int s_channel = 0, s_flags = 0;
  // The lambda captures nothing, so the statics carry its arguments out to the checks. It answers
  // -1 for sound 301 and 5 for others, to stand for a refused and a started sound.
  m_sfx.play = [](qenSkarnObject*, int id, int channel, int flags) {
    s_channel = channel;
    s_flags = flags;
    return id == 301 ? -1 : 5;
  };
  // A value that differs from both possible answers, so the -1 checked at the end must have been
  // stored by OnSound.
  m_player->m_pObject->m_soundChannel = 9;
  gun.OnTrigger(7);
  gun.OnSound(301, 18);
  EXPECT_EQ(HookLog().back(), "1 OnTrigger 7");
  EXPECT_EQ(s_channel, 18);
  EXPECT_EQ(s_flags, 6);
  EXPECT_EQ(m_player->m_pObject->m_soundChannel, -1);  // a refused sound is stored too
}

}  // namespace
