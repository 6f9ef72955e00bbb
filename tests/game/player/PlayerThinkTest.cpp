// The player's think: the order of its steps (read from the aim and the weapons of a real
// player record, and the view's and HUD's hooks), the decay of view effects, idle counting
// and quips, the chat line, the weapon step and its index check, the dead player, the
// position history, and authority.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "engine/script/ScriptManager.h"
#include "game/definitions/AmmoInfo.h"
#include "game/definitions/WeaponInfo.h"
#include "game/gameMode/GameMode.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenPlayerTest::PlayerBodyTest;

// The weapons' script classes: one whose ammunition has run out, one ready to fire.
constexpr const char* THINK_WEAPON_SCRIPT = R"script(
class Dry { Dry(skarnWeapon@ w) {} bool OnCheckWeapon() { return false; } }
class Ready { Ready(skarnWeapon@ w) {} bool OnCheckWeapon() { return true; } }
void main() {}
)script";

class PlayerThinkTest : public PlayerBodyTest {
 protected:
  void SetUp() override {
    PlayerBodyTest::SetUp();
    qenPlayerTest::ThinkLog().clear();
    PlayerHudHooks().chatLineTyping = [](qenSkarnPlayer*) { return Typing(); };
    PlayerHudHooks().startChat = [](qenSkarnPlayer*) { qenPlayerTest::ThinkLog().push_back("chat"); };
    Typing() = false;
    LoadActors(std::string(PLAYER_ACTOR) + "Actor 102 { pickup.pickupClass 5 pickup.key.type 3 }\n");
    // Three owned weapons told apart by their aim rates; the player holds weapon 0, which
    // cannot fire.
    WriteDef("scripts/main.txt", THINK_WEAPON_SCRIPT);
    qen::cScriptManager->Init();
    ASSERT_NE(qen::cScriptManager->GetModule(), nullptr);
    WriteDef("defs/weapons.txt",
             "Weapon 0 { owned 1 scriptClass Dry aiminfo.xyFactor 0.25 }\n"
             "Weapon 1 { owned 1 scriptClass Ready aiminfo.xyFactor 0.5 }\n"
             "Weapon 2 { owned 1 scriptClass Ready aiminfo.xyFactor 0.75 }\n");
    AmmoInfo().OnGameStart();
    WeaponInfo().OnGameStart();
    qenFixtures::BuildSquare(4096, 0, -65536);
    m_body = Spawn(0, 2048, 2048);
    ASSERT_EQ(m_player->m_nWeapons.Length(), 3u);
    ASSERT_EQ(m_player->m_wCurrentWeapon, 0);
  }
  void TearDown() override {
    ReleaseWeaponScripts();
    qen::cScriptManager->Shutdown();
    WeaponInfo().Clear();
    AmmoInfo().Clear();
    m_player->m_nWeapons.Rebuild(0);
    PlayerBodyTest::TearDown();
  }
  qenSkarnWeaponObject& Weapon(int id) const { return m_player->m_nWeapons[static_cast<uint32_t>(id)]; }
  // The aim's rate, which the auto-aim takes from the held weapon (0 until it runs).
  float AimRate() const { return m_player->m_aim[3]; }
  static bool& Typing() {
    static bool s_typing = false;
    return s_typing;
  }
  std::vector<std::string> Log() const { return qenPlayerTest::ThinkLog(); }
  // A key (bit 0x4) lying at the body: the pickup scan takes it.
  void KeyAtTheBody() {
    m_player->m_keys = 0;
    sprite_s* key = AddSprite(0, 2048, 2048, 0, 102, STAT_PICKUP);
    qenFixtures::AttachXSprite(key);
    key->object->Init(key, nullptr);
  }
  bool KeyTaken() const { return (m_player->m_keys & 0x4) != 0; }

  qenSkarnObject* m_body = nullptr;
};

TEST_F(PlayerThinkTest, StepsRunInOrder) {
  // The held weapon 0 is lowered. The aim reads it; the choice steps back to 2, then
  // forward to the held weapon, which cannot fire, and stops there (forward first would
  // have chosen 1); the hand-off raises the choice.
  Weapon(0).m_nState = WEAPON_STATE_LOWER;
  m_player->m_cmd.buttons = B(INPUT_ACTION_WEAPPREV) | B(INPUT_ACTION_WEAPNEXT);
  KeyAtTheBody();
  m_player->Think();
  EXPECT_EQ(Log(), (std::vector<std::string>{})) << "no chat";
  EXPECT_EQ(AimRate(), 0.25f) << "the aim ran on the weapon held before the hand-off";
  EXPECT_EQ(m_player->m_wCurrentWeapon, 2) << "previous, then next";
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  EXPECT_EQ(Weapon(2).m_nState, WEAPON_STATE_RAISE) << "the hand-off raised the choice";
  EXPECT_TRUE(KeyTaken()) << "the pickup scan ran";
  // A dead player's weapon takes the dead hand-off (it holsters) and no choice.
  auto deadTic = [&] {
    qenPlayerTest::ThinkLog().clear();
    m_player->m_aim[3] = 0.0f;
    Weapon(2).m_nState = WEAPON_STATE_IDLE;
    m_player->Think();
    EXPECT_EQ(Log(), (std::vector<std::string>{})) << "no chat";
    EXPECT_EQ(AimRate(), 0.75f) << "the aim ran";
    EXPECT_EQ(m_player->m_wCurrentWeapon, 2);
    EXPECT_EQ(m_player->m_wPendingWeapon, -1) << "no choice";
    EXPECT_EQ(Weapon(2).m_nState, WEAPON_STATE_HOLDSTER) << "the dead hand-off";
  };
  m_player->m_flags |= PF_DEAD;
  m_player->m_cmd.buttons = B(INPUT_ACTION_WEAPPREV) | B(INPUT_ACTION_WEAPNEXT);
  KeyAtTheBody();
  deadTic();
  EXPECT_TRUE(KeyTaken()) << "the pickup scan ran";
  // Without authority there is no pickup scan and no use.
  SetAuthority(false);
  m_player->m_cmd.buttons = 0;
  KeyAtTheBody();
  deadTic();
  EXPECT_FALSE(KeyTaken());
  // A body without health takes the dead player's update in place of movement.
  SetAuthority(true);
  m_body->GetXSprite()->health = 0;
  deadTic();
  EXPECT_FALSE(KeyTaken()) << "nor does a dead body pick up";
  EXPECT_EQ(m_player->m_nDeathTicks, 2) << "the dead player's tic ran";
  EXPECT_EQ(m_player->m_wHealth, 0);
}

TEST_F(PlayerThinkTest, AWeaponIndexOutsideTheWeaponsSkipsTheWeaponWithAWarning) {
  for (int16_t weapon : {-1, 3, 200}) {
    SCOPED_TRACE(weapon);
    m_player->m_wCurrentWeapon = weapon;
    m_player->m_wPendingWeapon = 1;  // a hand-off would raise it
    qenPlayerTest::ThinkLog().clear();
    qenGameTest::Printed().clear();
    m_player->Think();
    EXPECT_EQ(Log(), (std::vector<std::string>{})) << "no chat";
    EXPECT_EQ(m_player->m_wCurrentWeapon, weapon) << "no hand-off";
    EXPECT_EQ(m_player->m_wPendingWeapon, 1);
    EXPECT_EQ(Warnings(), "qenSkarnPlayer::Think: weapon " + std::to_string(weapon) +
                              " of player 0 outside its 3 weapons\n");
  }
}

TEST_F(PlayerThinkTest, ViewEffectsDecayByTheirRules) {
  const struct {
    int16_t flash, expected;
  } flashes[] = {{10, 8}, {3, 1}, {2, 0}, {1, 0}, {0, 0}};
  for (const auto& f : flashes) {
    SCOPED_TRACE(f.flash);
    m_player->m_wDamageFlash = m_player->m_wPickupFlash = m_player->m_wSubtractFlash = f.flash;
    m_player->m_wExtraVisibility = f.flash;
    m_player->Think();
    EXPECT_EQ(m_player->m_wDamageFlash, f.expected);
    EXPECT_EQ(m_player->m_wPickupFlash, f.expected);
    EXPECT_EQ(m_player->m_wSubtractFlash, f.expected);
    EXPECT_EQ(m_player->m_wExtraVisibility, f.expected);
  }
  // Recoil: a tenth off each component, then the three thresholds.
  const struct {
    qenVec3 recoil, expected;
  } recoils[] = {
      {qenVec3(1.0f, 1.0f, 1.0f), qenVec3(0.9f, 0.9f, 0.9f)},
      {qenVec3(0.0011f, 0.0111f, 0.0011f), qenVec3(0.0f, 0.0f, 0.0f)},
      {qenVec3(0.0012f, 0.012f, -0.0012f), qenVec3(0.0012f - 0.1f * 0.0012f, 0.012f - 0.1f * 0.012f,
                                                    -0.0012f + 0.1f * 0.0012f)},
  };
  for (const auto& r : recoils) {
    m_player->m_vRecoil = r.recoil;
    m_player->Think();
    EXPECT_FLOAT_EQ(m_player->m_vRecoil.x, r.expected.x);
    EXPECT_FLOAT_EQ(m_player->m_vRecoil.y, r.expected.y);
    EXPECT_FLOAT_EQ(m_player->m_vRecoil.z, r.expected.z);
  }
  m_player->m_fQuakeMagnitude = 3.0f;
  m_player->m_nTauntCooldown = 1;
  m_player->m_muzzleFlashTime = 2;
  m_player->m_fAmmoUseTime = 0.01f;
  m_player->m_fShake = 5.0f;
  m_player->m_fLandingDip = 2.0f;
  m_player->Think();
  EXPECT_EQ(m_player->m_fQuakeMagnitude, 1.0f);
  EXPECT_EQ(m_player->m_nTauntCooldown, 0);
  EXPECT_EQ(m_player->m_muzzleFlashTime, 1);
  EXPECT_EQ(m_player->m_fAmmoUseTime, 0.0f);
  EXPECT_EQ(m_player->m_fShake, 0.0f);
  EXPECT_EQ(m_player->m_fLandingDip, 0.0f) << "a positive dip ends at once";
}

TEST_F(PlayerThinkTest, IdleTicsCountOnEveryFourthTicAndQuipInSinglePlayer) {
  qenPlayerTest::TestTic() = 100;
  for (int i = 0; i < 8; i++) {
    Tic(0);
  }
  EXPECT_EQ(m_player->m_nIdleTicks, 8);
  Tic(0, 0.01f);
  EXPECT_EQ(m_player->m_nIdleTicks, 0) << "a turn is input";

  // Single player, 1200 idle tics: each fourth tic draws once, a draw of at most 256
  // draws again for the quip.
  SetGameMode(0);
  const struct {
    uint32_t seed;
  } seeds[] = {{1}, {3889997443u}, {107188487u}, {12345}};  // the middle two quip
  for (const auto& s : seeds) {
    SCOPED_TRACE(s.seed);
    SeedRandom(s.seed, 1, 0);
    // The same draws by hand.
    SetRandomSeed(s.seed);
    const int first = Random();
    const int second = Random();
    SeedRandom(s.seed, 1, 0);
    qenPlayerTest::TestTic() = 400;
    m_player->m_nIdleTicks = 1200;
    HookCalls().clear();
    m_player->m_cmd = inputCommand_s();
    m_player->Think();
    std::vector<hookCall_t> sounds;
    for (const hookCall_t& call : HookCalls()) {
      if (call.what == "sound") {
        sounds.push_back(call);
      }
    }
    if (first <= 256) {
      EXPECT_EQ(sounds, (std::vector<hookCall_t>{{"sound", 0, 3100 + (second * 11 >> 15)}}));
      EXPECT_EQ(m_player->m_nIdleTicks, 3) << "-1, then this tic's count";
    } else {
      EXPECT_TRUE(sounds.empty());
      EXPECT_EQ(GetRandomSeed(), s.seed * 1103515245u + 12345u) << "one draw";
    }
  }
}

TEST_F(PlayerThinkTest, WhileTheChatLineTypesTheCommandIsZero) {
  Typing() = true;
  m_player->m_cmd.buttons = B(INPUT_ACTION_FORWARD) | B(INPUT_ACTION_USE) | B(INPUT_ACTION_JUMP);
  m_player->m_cmd.yaw = 0.5f;
  m_player->m_cmd.forwardMove = 1.0f;
  const float yaw = m_body->m_yaw;
  m_player->Think();
  EXPECT_EQ(m_body->GetVelocity(), qenVec3());
  EXPECT_EQ(m_body->m_yaw, yaw);
  EXPECT_EQ(m_player->m_cmd.buttons, 0u);
  // "+chat" opens the line and this tic's command is dropped too.
  Typing() = false;
  m_player->m_cmd.buttons = B(INPUT_ACTION_CHAT) | B(INPUT_ACTION_FORWARD);
  qenPlayerTest::ThinkLog().clear();
  m_player->Think();
  EXPECT_EQ(Log(), (std::vector<std::string>{"chat"}));
  EXPECT_EQ(m_body->GetVelocity(), qenVec3());
  // While the menus take the input the chat line is left alone.
  MenuCaptures() = true;
  Typing() = true;
  m_player->m_cmd.buttons = B(INPUT_ACTION_FORWARD);
  m_player->Think();
  EXPECT_NE(m_body->GetVelocity().x, 0.0f);
  MenuCaptures() = false;
}

TEST_F(PlayerThinkTest, ThePositionHistoryPushesEvery32ndLevelTicAndRestoresAStrayBody) {
  SetLevelTics(31);
  m_player->RefillHistory();
  Tic(0);  // level tic 31
  EXPECT_EQ(m_player->m_history->writeCounter, 0u);
  Tic(0);  // level tic 32
  EXPECT_EQ(m_player->m_history->writeCounter, 1u);
  EXPECT_TRUE(m_player->m_history->entries[0].bValid);
  // Out of its sector the body goes back to the newest safe place.
  const qenVec3 safe = m_body->GetOrigin();
  m_body->SetOriginXY(5000.0f, m_body->GetOrigin().y);
  m_player->Think();
  EXPECT_EQ(m_body->GetOrigin().x, safe.x);
  // Flying and passing walls keep no history.
  m_body->SetOriginXY(5000.0f, m_body->GetOrigin().y);
  m_player->m_flags |= PF_NOCLIP;
  m_player->Think();
  EXPECT_EQ(m_body->GetOrigin().x, 5000.0f);
}

TEST_F(PlayerThinkTest, SubmergedNeedsAWaterEyeSectorAndASwimmingBody) {
  const struct {
    bool underwater, submergedFlag, swimming, expected;
  } cases[] = {
      {true, false, true, true}, {false, true, true, true}, {true, false, false, false}, {false, false, true, false},
  };
  xsector_s& x = qenFixtures::AttachXSector(0);
  for (const auto& c : cases) {
    x.bUnderwater = c.underwater;
    m_player->m_flags = c.submergedFlag ? static_cast<uint32_t>(PF_SUBMERGED) : 0u;
    m_body->m_flags = static_cast<uint16_t>(c.swimming ? m_body->m_flags | AF_SWIMMING : m_body->m_flags & ~AF_SWIMMING);
    m_player->m_nEyeSector = 0;
    EXPECT_EQ(m_player->IsSubmerged(), c.expected);
  }
  m_player->m_nEyeSector = -1;
  EXPECT_FALSE(m_player->IsSubmerged());
  m_player->m_nEyeSector = 7;
  EXPECT_FALSE(m_player->IsSubmerged()) << "no such sector";
}

// A mode that holds every player still, as a cut scene would.
class FrozenInputMode : public qenGameMode {
 public:
  bool IsPlayerInputFrozen() override { return true; }
};

TEST_F(PlayerThinkTest, AModeThatFreezesInputClearsTheCommandAndNothingMoves) {
  qenSkarnGame::ReplaceGameMode(new FrozenInputMode);
  inputCommand_s& cmd = m_player->m_cmd;
  cmd.buttons = B(INPUT_ACTION_FORWARD) | B(INPUT_ACTION_USE) | B(INPUT_ACTION_JUMP) | B(INPUT_ACTION_AUTORUN);
  cmd.yaw = 0.5f;
  cmd.pitch = 0.25f;
  cmd.forwardMove = 1.0f;
  cmd.sideMove = -1.0f;
  cmd.mouseX = 7;
  cmd.mouseY = -3;
  cmd.heldTime[INPUT_ACTION_FORWARD] = 4;
  const float yaw = m_body->m_yaw;
  const bool walkDefault = m_player->m_bWalkDefault;
  qenPlayerTest::ThinkLog().clear();
  qenPlayerTest::HudMessages().clear();
  KeyAtTheBody();
  Weapon(0).m_nState = WEAPON_STATE_LOWER;
  m_player->m_wPendingWeapon = 1;
  m_player->Think();
  EXPECT_EQ(cmd.buttons, 0u);
  EXPECT_EQ(cmd.yaw, 0.0f);
  EXPECT_EQ(cmd.pitch, 0.0f);
  EXPECT_EQ(cmd.forwardMove, 0.0f);
  EXPECT_EQ(cmd.sideMove, 0.0f);
  EXPECT_EQ(cmd.mouseX, 0);
  EXPECT_EQ(cmd.mouseY, 0);
  EXPECT_EQ(cmd.heldTime[INPUT_ACTION_FORWARD], 4) << "only the seven fields are cleared";
  EXPECT_EQ(m_body->GetVelocity(), qenVec3());
  EXPECT_EQ(m_body->m_yaw, yaw);
  EXPECT_EQ(m_player->m_bWalkDefault, walkDefault) << "no auto-run toggle";
  EXPECT_TRUE(qenPlayerTest::HudMessages().empty());
  // Neither pickups nor use run, but the rest of the think goes on.
  EXPECT_FALSE(KeyTaken());
  EXPECT_EQ(Log(), (std::vector<std::string>{})) << "no chat";
  EXPECT_EQ(AimRate(), 0.25f) << "the aim ran";
  EXPECT_EQ(m_player->m_wCurrentWeapon, 1) << "the hand-off raised the pending weapon";
  qenSkarnGame::DestroyGameMode();
  // The same command with the base mode walks.
  cmd.buttons = B(INPUT_ACTION_FORWARD);
  m_player->Think();
  EXPECT_NE(m_body->GetVelocity().x, 0.0f);
}

TEST_F(PlayerThinkTest, InANetworkSessionARemotePlayerTakesItsBodysSectorAsEyeSector) {
  // Sector 0 is water; a ceiling link marker of type 10 or 14 decides the link type.
  qenFixtures::AttachXSector(0).bUnderwater = true;
  sprite_s* marker = qenFixtures::AddXSprite(0, 100, 100, 0, 10, 0);
  sector_s& water = qenSkarnLevel::g_nSectors[0];
  const struct {
    int session;
    bool local;
    int16_t markerType;  // 0: no ceiling link
    bool swimming;       // before the tic
    bool submergedBefore;
    int32_t eyeSector;
    uint8_t linkType;
    bool submerged;
  } cases[] = {
      {qenNetwork::STATE_OFFLINE, false, 14, false, true, -1, 0, true},  // not in a session: step skipped
      {qenNetwork::STATE_HOSTING, false, 14, false, false, 0, 3, true},
      {qenNetwork::STATE_CONNECTED, false, 10, false, false, 0, 1, true},
      {qenNetwork::STATE_HOSTING, false, 0, false, true, 0, 0, false},  // water without a link
      {qenNetwork::STATE_HOSTING, false, 14, true, false, 0, 0, false},  // already swimming: no change
      {qenNetwork::STATE_HOSTING, true, 14, false, true, -1, 0, true},   // a local player keeps its eye
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "session " << c.session << " local " << c.local << " marker "
                                    << c.markerType << " swimming " << c.swimming);
    qenNetwork::SetSessionState(c.session);
    PlayerMgr()->SetLocalUserActive(0, c.local);
    marker->type = static_cast<uint16_t>(c.markerType);
    const int16_t link = c.markerType != 0 ? static_cast<int16_t>(marker->index) : -1;
    water.ceilingLinkSprite = water.ceilingLinkTarget = link;
    m_body->m_flags = static_cast<uint16_t>(c.swimming ? m_body->m_flags | AF_SWIMMING : m_body->m_flags & ~AF_SWIMMING);
    m_player->m_nEyeSector = -1;
    m_player->m_nSectorLinkType = 0;
    m_player->m_flags = c.submergedBefore ? m_player->m_flags | PF_SUBMERGED : m_player->m_flags & ~PF_SUBMERGED;
    m_player->Think();
    EXPECT_EQ(m_player->m_nEyeSector, c.eyeSector);
    EXPECT_EQ(m_player->m_nSectorLinkType, c.linkType);
    EXPECT_EQ((m_player->m_flags & PF_SUBMERGED) != 0, c.submerged);
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  PlayerMgr()->SetLocalUserActive(0, true);
  water.ceilingLinkSprite = water.ceilingLinkTarget = -1;
}

}  // namespace
