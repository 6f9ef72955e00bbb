// Auto-aim on a scripted scene: the distance by the fast inverse square root, the cones,
// the narrowing by closer-in-angle targets, the smoothing rates and the player's frame.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "game/level/Level.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;

constexpr int16_t TARGET_TILE = 100;

// A wide open room about the world origin; with a pillar, a post of 2 units square about
// world (2, 100), which hides a point inside it from the origin.
void BuildAimField(bool pillar = false) {
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(-65536, -65536, 131072), 0, -65536);
  if (pillar) {
    builder.AddLoop({{8, -808}, {8, -792}, {24, -792}, {24, -808}});
  }
  builder.Commit();
  qenSkarnLevel::PrepareLevel();
}

class AutoAimTest : public WeaponTestBase {
 protected:
  void SetUp() override {
    WeaponTestBase::SetUp();
    BuildAimField();
    AddTile(TARGET_TILE, 32, 64);
    FakeClasses()["Gun"] = FullClass();
  }
  // The player at the world origin (map 0, 0) facing +y, with one weapon of these aim values.
  void LoadAim(const std::string& aim) {
    LoadWeapons("Weapon 0 { defaultWeapon 1 owned 1 scriptClass Gun " + aim + " }\n");
    m_player = &Player();
    qenSkarnObject* body = GiveBody(*m_player, 0, 0);
    body->SetOrigin(qenVec3(0.0f, 0.0f, 0.0f));
    body->m_yaw = 0.0f;
    body->m_pitch = 0.0f;
    InitWeapons(*m_player);
    m_player->m_wCurrentWeapon = 0;
    m_player->m_fAimHeight = 0.0f;
  }
  // An auto-targeted object at a world position on a status list.
  qenSkarnObject* Target(float x, float y, int status = STAT_DUDE) {
    sprite_s* sprite = AddSprite(0, 0, 0, 0, 200, status);
    sprite->picnum = TARGET_TILE;
    qenSkarnObject* object = sprite->object;
    object->Init(sprite, nullptr);
    object->SetOrigin(qenVec3(x, y, 0.0f));
    object->m_flags |= AF_AUTOTARGET;
    return object;
  }
  static int SpriteNumber(const qenSkarnObject* o) { return static_cast<int>(o->m_pSpriteOwner->index); }
  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(AutoAimTest, TheComputedDistanceDecidesTheRange) {
  LoadAim("aiminfo.xyFactor 1 aiminfo.zFactor 1 aiminfo.fov1 64 aiminfo.fov2 64");
  // The fast inverse square root reads 6410 as 6399.4 and 6412 as 6401.4.
  for (auto [distance, seen] : {std::pair<float, bool>{6410.0f, true}, {6412.0f, false}}) {
    SCOPED_TRACE(distance);
    qenSkarnObject* target = Target(0.0f, distance);
    m_player->UpdateAutoAim();
    EXPECT_EQ(m_player->m_nAimTarget, seen ? SpriteNumber(target) : -1);
    target->m_flags &= static_cast<uint16_t>(~AF_AUTOTARGET);
  }
}

TEST_F(AutoAimTest, ConesWindowsAndTheNarrowingByAHiddenTarget) {
  BuildAimField(true);
  LoadAim("aiminfo.xyFactor 1 aiminfo.zFactor 1 aiminfo.fov1 0 aiminfo.fov2 64");
  // With fov1 0 a dude is aimed at only exactly in line.
  qenSkarnObject* off = Target(1.0f, 100.0f);
  m_player->UpdateAutoAim();
  EXPECT_EQ(m_player->m_nAimTarget, -1);
  qenSkarnObject* inLine = Target(0.0f, 200.0f);
  m_player->UpdateAutoAim();
  EXPECT_EQ(m_player->m_nAimTarget, SpriteNumber(inLine));
  off->m_flags = 0;
  inLine->m_flags = 0;
  // A thing closer in angle that cannot be seen (inside the pillar) still narrows the cone
  // for a later one.
  qenSkarnObject* hidden = Target(2.0f, 100.0f, STAT_THING);
  qenSkarnObject* visible = Target(6.0f, 100.0f, STAT_THING);
  m_player->UpdateAutoAim();
  EXPECT_EQ(m_player->m_nAimTarget, -1);
  hidden->m_flags = 0;
  m_player->UpdateAutoAim();
  EXPECT_EQ(m_player->m_nAimTarget, SpriteNumber(visible));
  // A target far above the aim line's window is not taken.
  visible->SetOriginZ(1000.0f);
  m_player->UpdateAutoAim();
  EXPECT_EQ(m_player->m_nAimTarget, -1);
}

TEST_F(AutoAimTest, SmoothingSnapsWithRateOneAndHoldsWithRateZeroInThePlayersFrame) {
  LoadAim("aiminfo.xyFactor 1 aiminfo.zFactor 1 aiminfo.fov1 256 aiminfo.fov2 256");
  qenSkarnObject* target = Target(30.0f, 40.0f);
  m_player->UpdateAutoAim();
  EXPECT_FLOAT_EQ(m_player->m_vAimVector.x, 0.6f);
  EXPECT_FLOAT_EQ(m_player->m_vAimVector.y, 0.8f);
  target->m_flags = 0;
  // Rate 0: the aim stays where it was in the player's frame and turns with the view.
  LoadAim("aiminfo.xyFactor 0 aiminfo.zFactor 0 aiminfo.fov1 128 aiminfo.fov2 128");
  m_player->m_aim[0] = 0.0f;
  m_player->m_aim[1] = 1.0f;
  m_player->m_aim[2] = 0.0f;
  m_player->m_pObject->m_yaw = 0.5f;
  m_player->UpdateAutoAim();
  EXPECT_FLOAT_EQ(m_player->m_vAimVector.x, std::sin(0.5f));
  EXPECT_FLOAT_EQ(m_player->m_vAimVector.y, std::cos(0.5f));
  EXPECT_EQ(m_player->m_aim[0], 0.0f);
  EXPECT_EQ(m_player->m_aim[1], 1.0f);
}

TEST_F(AutoAimTest, AScriptedSceneGivesTheSameVectorsOnEveryRun) {
  auto run = [&] {
    qenSkarnLevel::Clear();
    BuildAimField();
    ResetPlayerMgr();
    LoadAim("aiminfo.xyFactor 0.25 aiminfo.zFactor 0.5 aiminfo.fov1 200 aiminfo.fov2 100 aiminfo.slope 131072");
    qenSkarnObject* dude = Target(-40.0f, 300.0f);
    dude->SetVelocity(qenVec3(1.5f, -0.25f, 0.0f));
    qenSkarnObject* thing = Target(10.0f, 120.0f, STAT_THING);
    thing->SetOriginZ(3.0f);
    std::vector<uint32_t> bits;
    for (int tic = 0; tic < 40; tic++) {
      dude->SetOrigin(dude->GetOrigin() + dude->GetVelocity());
      m_player->m_pObject->m_yaw = 0.01f * static_cast<float>(tic);
      m_player->m_pObject->m_pitch = -0.005f * static_cast<float>(tic);
      m_player->UpdateAutoAim();
      for (float v : {m_player->m_vAimVector.x, m_player->m_vAimVector.y, m_player->m_vAimVector.z}) {
        bits.push_back(std::bit_cast<uint32_t>(v));
      }
      bits.push_back(static_cast<uint32_t>(m_player->m_nAimTarget));
    }
    return bits;
  };
  const std::vector<uint32_t> first = run();
  EXPECT_EQ(run(), first);
  EXPECT_NE(first.back(), static_cast<uint32_t>(-1));
}

}  // namespace
