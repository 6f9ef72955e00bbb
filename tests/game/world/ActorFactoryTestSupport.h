#pragma once
// Set-up shared by the actor factory, gib, respawn, missile, explosion and attack tests:
// two rooms of 128 world units side by side (sector 0 at x 0..128, sector 1 at x
// 128..256, floors 0, ceilings 64, wall 1 the opening between them), prepared for traces;
// effect, gib and explosion definitions from small files; authority switched by the test;
// sounds at points recorded.

#include <string>
#include <vector>

#include "game/definitions/ExplosionInfo.h"
#include "game/definitions/FxInfo.h"
#include "game/definitions/GibInfo.h"
#include "game/core/GameUnits.h"
#include "game/world/ActorFactory.h"
#include "tests/game/ObjectTestSupport.h"

namespace qenGameTest {

class FactoryTestBase : public ObjectTestBase {
 protected:
  static constexpr int TILE = 100;

  void SetUp() override {
    ObjectTestBase::SetUp();
    AddTile(0, 64, 64);  // the walls' picture
    AddTile(TILE, 16, 32);
    qenFixtures::BuildRoomRow(1024, {{0, -8192}, {0, -8192}});
    qenSkarnLevel::PrepareLevel();
    SetAuthority(true);
    PointSoundHook() = [](const qenVec3& p, int32_t id) {
      HookCalls().push_back({"point sound " + std::to_string(id), TruncToInt(p.x), TruncToInt(p.z)});
      return 0;
    };
    SeedRandom(77, 78, 79);
  }
  void TearDown() override {
    PointSoundHook() = DefaultPointSoundHook();
    ObjectTestBase::TearDown();
  }
  // Effect, gib and explosion definitions (each file replaced as a whole).
  void LoadFx(const std::string& text) {
    WriteDef("defs/fx.txt", text);
    FxInfo().OnGameStart();
  }
  void LoadGibs(const std::string& list, const std::string& blocks) {
    WriteDef("defs/gibList.txt", list);
    WriteDef("defs/gibs.txt", blocks);
    GibInfo().OnGameStart();
  }
  void LoadExplosions(const std::string& text) {
    WriteDef("defs/explosionDef.txt", text);
    ExpInfo().OnGameStart();
  }
  // A bound object at a world point of sector 0 or 1, with an xsprite, on the list.
  static qenSkarnObject* Spawn(const qenVec3& at, uint16_t type, int status, uint8_t clipdist = 8) {
    const int sector = at.x < 128.0f ? 0 : 1;
    sprite_s* sprite =
        qenFixtures::LevelBuilder::AddSprite(sector, XYToBuild(at.x), XYToBuild(-at.y), ZToBuild(at.z), type, status);
    qenSkarnLevel::GetSpriteObject(static_cast<int>(sprite->index));
    sprite->picnum = TILE;
    sprite->ang = 1536;  // yaw 0: facing world +y
    qenSkarnLevel::AllocXSprite(sprite->index);
    sprite->object->Init(sprite, nullptr);
    sprite->clipdist = clipdist;
    return sprite->object;
  }
  // The live sprites of a status list, in list order.
  static std::vector<sprite_s*> OnList(int status) {
    std::vector<sprite_s*> found;
    const qenSkarnLinkList& lists = qenSkarnLevel::g_statusSpriteList;
    for (int i = status < lists.ListCount() ? lists.Head(status) : -1; i >= 0; i = lists.Next(i)) {
      found.push_back(qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)]);
    }
    return found;
  }
  // The calls whose name starts with the prefix.
  static std::vector<hookCall_t> Calls(const std::string& prefix) {
    std::vector<hookCall_t> found;
    for (const hookCall_t& call : HookCalls()) {
      if (call.what.rfind(prefix, 0) == 0) {
        found.push_back(call);
      }
    }
    return found;
  }
  // Wall 1, the opening between the rooms, made a glass wall (both sides blocking, masked
  // and hit by shots) whose xwall is started by impacts and shatters into gib 1.
  static xwall_s& MakeGlassWall() {
    wall_s& glass = qenSkarnLevel::g_nWalls[1];
    wall_s& back = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(glass.nextwall)];
    glass.type = WALL_GLASS;
    glass.cstat = back.cstat = WF_BLOCKING | WF_MASKED | WF_HITSCAN;
    xwall_s& x = qenFixtures::AttachXWall(1);
    x.triggerFlags = 2;
    x.data1 = 1;
    return x;
  }
  // The pending events of a sprite: (delay, callback id).
  static std::vector<std::pair<int32_t, int32_t>> PendingCallbacks(int sprite) {
    std::vector<std::pair<int32_t, int32_t>> found;
    for (const qenSkarnEvent& event : Trigger().Events()) {
      if (!event.bFree && event.index == sprite && event.type == EV_PRIORITY_TYPE_SPRITE) {
        found.emplace_back(event.delay, event.callbackID);
      }
    }
    return found;
  }
};

// The game generator replayed from a seed, for expected draws.
class GameDraws {
 public:
  explicit GameDraws(uint32_t seed) : m_seed(seed) {}
  int Next() {
    m_seed = m_seed * 1103515245u + 12345u;
    return static_cast<int>((m_seed >> 16) & 0x7fff);
  }

 private:
  uint32_t m_seed;
};

}  // namespace qenGameTest
