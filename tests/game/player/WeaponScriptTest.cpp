// Weapon classes compiled by the real script host: the factory taking the weapon, hooks
// looked up by declaration (some missing), a looping fire animation held by attack while
// ammunition lasts, the weapon check, frame triggers and a hook run from inside another.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/common/Dict.h"

#include "engine/common/BufferStream.h"
#include "engine/common/Delegate.h"
#include "engine/framework/Archive.h"
#include "engine/script/ScriptManager.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;

constexpr const char* MAIN_SCRIPT =
    "int g_fired = 0;\n"
    "int g_trigger = 0;\n"
    "int g_holstered = 0;\n"
    "int g_restored = 0;\n"
    "class Gun {\n"
    "  skarnWeapon@ self;\n"
    "  Gun(skarnWeapon@ w) { @self = w; }\n"
    "  void OnBeginFire() { g_fired++; self.PlayQAV(20, true); }\n"
    "  bool OnCheckWeapon() { return self.AmmoCount() > 0; }\n"
    "  void OnTrigger(const int id) { g_trigger = id; }\n"
    "  void OnSerialize(qDict& out d) { d.Add(\"rounds\", \"7\"); }\n"
    "  void OnDeserialize(qDict& in d) { if (d.HasKey(\"rounds\")) { g_restored++; } }\n"
    "}\n"
    "class Bare { Bare(skarnWeapon@ w) {} }\n"
    "class NoFactory { NoFactory() {} }\n"
    "class Nester {\n"
    "  skarnWeapon@ self;\n"
    "  Nester(skarnWeapon@ w) { @self = w; }\n"
    "  void OnIdle() { self.Holdster(); g_holstered += 10; }\n"
    "  void OnHoldster() { g_holstered++; }\n"
    "}\n"
    "int Fired() { return g_fired; }\n"
    "int Trigger() { return g_trigger; }\n"
    "int Holstered() { return g_holstered; }\n"
    "int Restored() { return g_restored; }\n"
    "void main() {}\n";

class WeaponScriptTest : public WeaponTestBase {
 protected:
  void SetUp() override {
    WeaponTestBase::SetUp();
    WeaponScriptFactory() = DefaultWeaponScriptFactory();
    AddDelegate(qenScriptManager::GetInitDelegates(),
                qenMakeDelegate(this, &WeaponScriptTest::Register, "OnScriptObjectInit"));
    WriteDef("scripts/main.txt", MAIN_SCRIPT);
    qen::cScriptManager->Init();
    ASSERT_NE(qen::cScriptManager->GetModule(), nullptr);
    qenFixtures::BuildSquare(4096);
    MakeQAV(10, 2, 4, 8);
    MakeQAV(20, 3, 4, 12);
    LoadWeapons(
        "Ammo 0 { max 9 }\n"
        "Weapon 0 { owned 1 ammo 0 initialQAV 10 scriptClass Gun }\n"
        "Weapon 1 { owned 1 scriptClass Bare }\n"
        "Weapon 2 { owned 1 scriptClass NoFactory }\n"
        "Weapon 3 { owned 1 scriptClass Nester }\n");
    m_player = &Player();
    GiveBody(*m_player);
    InitWeapons(*m_player);
    m_player->m_wCurrentWeapon = 0;
    m_player->m_wPendingWeapon = -1;
  }
  void TearDown() override {
    ReleaseWeaponScripts();
    qen::cScriptManager->Shutdown();
    RemoveDelegate(qenScriptManager::GetInitDelegates(), "OnScriptObjectInit", this);
    WeaponTestBase::TearDown();
  }
  void Register() { RegisterWeaponScriptAPI(qen::cScriptManager->GetEngine()); }
  static int RunInt(const char* declaration) {
    EXPECT_TRUE(qen::cScriptManager->PrepareByDecl(declaration));
    EXPECT_TRUE(qen::cScriptManager->Execute());
    return static_cast<int>(qen::cScriptManager->GetContext()->GetReturnDWord());
  }
  qenSkarnWeaponObject& Weapon(int id) { return m_player->m_nWeapons[static_cast<uint32_t>(id)]; }
  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(WeaponScriptTest, ClassesAreMadeThroughTheirWeaponFactoryAndHooksFoundByDeclaration) {
  for (int id : {0, 1, 3}) {
    ASSERT_NE(Weapon(id).ScriptObject(), nullptr);
    EXPECT_NE(Weapon(id).ScriptObject()->GetInstance(), nullptr) << id;
  }
  const qenSkarnScriptObjectWeapon* gun = Weapon(0).ScriptObject();
  EXPECT_NE(gun->m_hooks[qenSkarnScriptObjectWeapon::HOOK_ONBEGINFIRE], nullptr);
  EXPECT_NE(gun->m_hooks[qenSkarnScriptObjectWeapon::HOOK_ONTRIGGER], nullptr);
  EXPECT_EQ(gun->m_hooks[qenSkarnScriptObjectWeapon::HOOK_ONPROCESS], nullptr);
  // Without the factory taking the weapon there is no instance; every hook is skipped and
  // the weapon is never usable.
  EXPECT_EQ(Weapon(2).ScriptObject()->GetInstance(), nullptr);
  EXPECT_NE(PrintedText().find("no factory \"NoFactory @NoFactory(skarnWeapon@)\""), std::string::npos);
  EXPECT_FALSE(Weapon(2).CheckWeapon());
  EXPECT_FALSE(Weapon(1).CheckWeapon());  // no OnCheckWeapon
  m_player->m_ammo[0] = 1;
  EXPECT_TRUE(Weapon(0).CheckWeapon());
  m_player->m_ammo[0] = 0;
  EXPECT_FALSE(Weapon(0).CheckWeapon());
}

TEST_F(WeaponScriptTest, AHeldFireLoopRunsWhileAmmunitionLasts) {
  qenSkarnWeaponObject& gun = Weapon(0);
  m_player->m_ammo[0] = 5;
  m_player->m_cmd.buttons = 1u << INPUT_ACTION_ATTACK;
  gun.ResetToIdle();
  gun.Tick();  // attack cuts the idle animation; the script starts its looping fire
  EXPECT_EQ(gun.m_nState, WEAPON_STATE_FIRE);
  EXPECT_EQ(gun.PlayingQAV(), 20);
  EXPECT_TRUE(gun.m_bLooping);
  for (int tic = 0; tic < 30; tic++) {
    gun.Tick();
  }
  EXPECT_TRUE(gun.m_bLooping);
  EXPECT_EQ(RunInt("int Fired()"), 1);
  // Out of ammunition the loop ends, the weapon check fails and nothing else is usable.
  m_player->m_ammo[0] = 0;
  for (int tic = 0; tic < 30; tic++) {
    gun.Tick();
  }
  EXPECT_FALSE(gun.m_bLooping);
  EXPECT_EQ(gun.m_nState, WEAPON_STATE_FIRE);
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);  // no other weapon passes its check
}

TEST_F(WeaponScriptTest, FrameTriggersAndHooksRunFromInsideOtherHooks) {
  Weapon(0).OnTrigger(42);
  EXPECT_EQ(RunInt("int Trigger()"), 42);
  // OnIdle holsters from inside the script: the nested hook runs, then the outer one ends.
  Weapon(3).ResetToIdle();
  EXPECT_EQ(RunInt("int Holstered()"), 11);
  EXPECT_EQ(Weapon(3).m_nState, WEAPON_STATE_HOLDSTER);
}

TEST_F(WeaponScriptTest, TheScriptsOwnDataTravelsInTheWeaponRecord) {
  for (int id : {0, 1}) {
    SCOPED_TRACE(id);
    qenBufferStreamGrowable out;
    Weapon(id).WriteArchive(out);
    const uint8_t* bytes = out.GetBuffer();
    int32_t length = 0;
    std::memcpy(&length, bytes + 56, 4);
    ASSERT_EQ(static_cast<uint64_t>(length) + 60, out.GetOffset());
    qenArchive data(bytes + 60, static_cast<uint64_t>(length));
    // Gun's dictionary is one block; Bare has no hook and writes an empty archive.
    EXPECT_EQ(data.GetBlockCount(), id == 0 ? 1 : 0);
    if (id == 0) {
      qenDict dict;
      EXPECT_EQ(data.ReadDict(dict), 1);
      qenStr rounds;
      EXPECT_TRUE(dict.GetString("rounds", rounds));
      EXPECT_STREQ(rounds.c_str(), "7");
    }
    std::vector<uint8_t> record(bytes, bytes + out.GetOffset());
    qenBufferStreamDirect in(record.data(), record.size());
    ASSERT_TRUE(Weapon(id).ReadArchive(in));
    EXPECT_EQ(RunInt("int Restored()"), 1);
  }
}

}  // namespace
