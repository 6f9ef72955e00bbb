#pragma once
// Shared set-up of the weapon, inventory and pickup tests: the object test base (level,
// actor definitions, recorded sounds, sight and triggers), fresh player records, the
// ammo and weapon tables emptied, weapon script objects replaced by a recording fake
// whose behaviour each test sets per script class, QAVs built in memory, and the
// inventory's calls into other parts recorded.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/definitions/AmmoInfo.h"
#include "game/definitions/WeaponInfo.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"
#include "game/resources/QAV.h"
#include "tests/game/ObjectTestSupport.h"

namespace qenWeaponTest {

inline constexpr const char* HOOK_NAMES[] = {"OnIdle",         "OnProcess",       "OnPostAnim",    "OnBeginFire",
                                             "OnBeginAltFire", "OnLower",         "OnRaise",       "OnHoldster",
                                             "OnTrigger",      "OnCheckWeapon",   "OnReset",       "OnWriteSnapshot",
                                             "OnReadSnapshot", "OnTick"};

// What a pretend script class declares and answers.
struct fakeClass_t {
  std::set<int32_t> declared;               // hooks the class has; others are skipped
  std::map<int32_t, bool> answers;          // bool hooks' results (true when absent)
  std::function<void(qenSkarnWeaponObject&, int32_t hook)> onHook;  // runs inside a call
};

inline std::map<std::string, fakeClass_t>& FakeClasses() {
  static std::map<std::string, fakeClass_t> s_classes;
  return s_classes;
}

// "<slot> <hook>" per call that ran (skipped hooks are not recorded).
inline std::vector<std::string>& HookLog() {
  static std::vector<std::string> s_log;
  return s_log;
}

inline int& LiveFakes() {
  static int s_live = 0;
  return s_live;
}

class FakeWeaponScript final : public qenSkarnScriptObjectWeapon {
 public:
  explicit FakeWeaponScript(qenSkarnWeaponObject* weapon) : qenSkarnScriptObjectWeapon(weapon), m_weapon(weapon) {
    LiveFakes()++;
  }
  ~FakeWeaponScript() override { LiveFakes()--; }
  bool Bind(const char* className) override {
    m_class = className;
    HookLog().push_back(std::to_string(m_weapon->GetSlot()) + " Bind " + m_class);
    return FakeClasses().count(m_class) != 0;
  }
  bool RunHook(int32_t hook, int32_t argument, bool* result) override {
    auto found = FakeClasses().find(m_class);
    if (found == FakeClasses().end() || found->second.declared.count(hook) == 0) {
      return false;
    }
    std::string line = std::to_string(m_weapon->GetSlot()) + " " + HOOK_NAMES[hook];
    if (hook == HOOK_ONTRIGGER) {
      line += " " + std::to_string(argument);
    }
    HookLog().push_back(line);
    if (found->second.onHook) {
      found->second.onHook(*m_weapon, hook);
    }
    if (result != nullptr) {
      auto answer = found->second.answers.find(hook);
      *result = answer == found->second.answers.end() || answer->second;
    }
    return true;
  }

 private:
  qenSkarnWeaponObject* m_weapon;
  std::string m_class;
};

// Every hook declared.
inline fakeClass_t FullClass() {
  fakeClass_t c;
  for (int32_t h = 0; h <= qenSkarnScriptObjectWeapon::HOOK_ONTICK; h++) {
    c.declared.insert(h);
  }
  return c;
}

// A QAV of `frames` frames of `ticks` ticks each, lasting `duration` clock ticks.
inline qenSkarnQAV::qav_t* MakeQAV(int32_t id, uint32_t frames, uint32_t ticks, uint32_t duration) {
  qenSkarnQAV::qav_t qav;
  qav.dwFrames = frames;
  qav.ticksPerFrame = ticks;
  qav.duration = duration;
  qav.frames.resize(frames);
  return qenSkarnQAV::AddForTests(id, std::move(qav));
}

class WeaponTestBase : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    qenSkarnQAV::ClearCacheForTests();
    AmmoInfo().Clear();
    WeaponInfo().Clear();
    FakeClasses().clear();
    HookLog().clear();
    Messages().clear();
    m_previousFactory = WeaponScriptFactory();
    WeaponScriptFactory() = [](qenSkarnWeaponObject* w) -> qenSkarnScriptObjectWeapon* {
      return new FakeWeaponScript(w);
    };
    PlayerHudHooks().weaponSelectSlide = DefaultPlayerHudHooks().weaponSelectSlide;
    PlayerModeHooks().touchFlag = DefaultPlayerModeHooks().touchFlag;
    PlayerFlowHooks().sendMessage = DefaultPlayerFlowHooks().sendMessage;
    PlayerFlowHooks().sendPlayerSound = DefaultPlayerFlowHooks().sendPlayerSound;
    // The HUD above the player records the messages the player shows.
    PlayerHudHooks().addMessage = [](qenSkarnPlayer* p, const char* text, bool) {
      Messages().push_back(std::to_string(p->m_nPlayerNum) + " " + text);
    };
    PlayerHudHooks().weaponSelectSlide = [](qenSkarnPlayer*, bool forward) {
      Messages().push_back(forward ? "slide forward" : "slide back");
    };
    ResetPlayerMgr();
    PlayerMgr()->SetLocalUserActive(0, true);
  }
  void TearDown() override {
    ResetPlayerMgr();
    WeaponScriptFactory() = m_previousFactory;
    PlayerHudHooks() = DefaultPlayerHudHooks();
    PlayerModeHooks() = DefaultPlayerModeHooks();
    PlayerFlowHooks() = DefaultPlayerFlowHooks();
    AmmoInfo().Clear();
    WeaponInfo().Clear();
    qenSkarnQAV::ClearCacheForTests();
    ObjectTestBase::TearDown();
  }

  // Everything printed since SetUp, joined.
  static std::string PrintedText() {
    std::string text;
    for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
      text += line.text;
    }
    return text;
  }

  static std::vector<std::string>& Messages() {
    static std::vector<std::string> s_messages;
    return s_messages;
  }

  // Writes the definition file and loads both tables (the players reshaped).
  void LoadWeapons(const std::string& text) {
    WriteDef("defs/weapons.txt", text);
    AmmoInfo().OnGameStart();
    WeaponInfo().OnGameStart();
  }

  static qenSkarnPlayer& Player(int id = 0) { return *PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }

  // Binds every slot of the player.
  static void InitWeapons(qenSkarnPlayer& player) {
    for (uint32_t i = 0; i < player.m_nWeapons.Length(); i++) {
      player.m_nWeapons[i].Init(&player);
    }
  }

  // A body for the player: a bound dude sprite in a square room with an xsprite.
  qenSkarnObject* GiveBody(qenSkarnPlayer& player, int32_t x = 512, int32_t y = 512, int health = 100) {
    sprite_s* sprite = AddSprite(0, x, y, 0, 231, STAT_DUDE);
    xsprite_s& extra = qenFixtures::AttachXSprite(sprite);
    qenSkarnObject* body = sprite->object;
    body->Init(sprite, nullptr);
    extra.health = health;
    body->m_pPlayer = &player;
    player.m_pObject = body;
    return body;
  }

 private:
  qenSkarnWeaponScriptFactoryFn_t m_previousFactory = nullptr;
};

}  // namespace qenWeaponTest
