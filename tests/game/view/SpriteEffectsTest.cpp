/*
 * Checks the extra display sprites that a source sprite brings into a scene: what each built-in
 * kind looks like, and which effects are added, in what order and under which conditions.
 * BuildEffectSprite fills one given sprite, while AddSpriteEffects pushes onto a stack and notes
 * the range on the source. The fixture makes one room, two tiles of known height and one source
 * with its object. Tests then change the source's list, type, xsprite, flags or actor definition,
 * and mostly compare picnums. The stack keeps its contents between calls, so tests clear it before
 * they add again.
 */
#include "game/view/SpriteEffects.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/definitions/ActorInfo.h"
#include "tests/game/ObjectTestSupport.h"

namespace {

class SpriteEffectsTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    // World floor 0, ceiling 64; the sprite at world (4, -4).
    qenFixtures::BuildSquare(64, 0, -8192);
    AddTile(100, 16, 8);   // extents +8 / -8 at y repeat 64
    AddTile(101, 16, 16);  // the next tile: top 16
    // Map units are 8 to a world unit in x and y, with y reversed, and 128 in z, where up is
    // negative. So (32, 32, -1280) is world (4, -4, 10), the same point as m_p.
    m_source = AddSprite(0, 32, 32, -1280, 145, STAT_DUDE);
    m_source->picnum = 100;
    m_source->xrepeat = 32;
    m_source->yrepeat = 64;
    m_source->cstat = SPRF_BLOCKING;
    m_source->ang = 100;
    m_source->shade = 0;
    m_object = m_source->object;
    m_object->m_pSpriteOwner = m_source;
  }

  // Each effect in these tests can be told by its picnum, so this list shows both which effects
  // came and their order.
  std::vector<int> Tiles() const {
    std::vector<int> tiles;
    for (uint32_t i = 0; i < m_stack.Length(); i++) {
      tiles.push_back(m_stack[i].picnum);
    }
    return tiles;
  }
  void Add(const qenVec3& p) { AddSpriteEffects(p, m_stack, *m_source, &qenSkarnLevel::g_nSectors[0]); }

  sprite_s* m_source = nullptr;
  qenSkarnObject* m_object = nullptr;
  qenStack<sprite_s> m_stack{16};
  const qenVec3 m_p{4.0f, -4.0f, 10.0f};
};

TEST_F(SpriteEffectsTest, BuiltInKinds) {
  const struct {
    int kind;
    int picnum, pal, shade, xrepeat, yrepeat, cstat, z;
  } cases[] = {
      // z: the floor minus a quarter of the bottom (-8), or 10 raised by the top (8).
      {0, 100, 5, 127, 32, 16, SPRF_BLOCKING | SPRF_TRANSLUCENT, -256},
      {1, 672, 0, 8, 32, 64, SPRF_BLOCKING | SPRF_TRANSLUCENT, -1280 - 1024},
      {2, 2101, 0, -128, 16, 16, SPRF_BLOCKING, -1280 - 1024},
      {3, 626, 0, 26, 24, 24, SPRF_BLOCKING | SPRF_TRANSLUCENT, -1280 - 2048},  // the top of tile 101
      {4, 3558, 10, 0, 48, 48, SPRF_BLOCKING, -1280 - 1024},
      {5, 3558, 2, 0, 48, 48, SPRF_BLOCKING, -1280 - 1024},
  };
  // Kind 0 lies 8 / 4 = 2 world units above the floor, so z is -2 * 128 = -256. Kind 1 sits at 10
  // + 8 = 18, which is -2304. Kind 3 measures tile 101 instead, 10 + 16 = 26, which is -3328.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    sprite_s display;
    display.SetDefaults();
    BuildEffectSprite(display, m_p, *m_source, 0, c.kind);
    EXPECT_EQ(display.picnum, c.picnum);
    EXPECT_EQ(display.pal, c.pal);
    EXPECT_EQ(display.shade, c.shade);
    EXPECT_EQ(display.xrepeat, c.xrepeat);
    EXPECT_EQ(display.yrepeat, c.yrepeat);
    EXPECT_EQ(display.cstat, c.cstat);
    EXPECT_EQ(display.z, c.z);
    EXPECT_EQ(display.x, 32);
    EXPECT_EQ(display.y, 32);
    EXPECT_EQ(display.sectnum, 0);
    EXPECT_EQ(display.statnum, STAT_DUDE);
    EXPECT_EQ(display.ang, 100);
    EXPECT_EQ(display.object, nullptr);
    if (c.kind == 0) {
      EXPECT_EQ(display.type, 0);
      EXPECT_EQ(display.flags, 1);
    }
  }
  // Smoke of a dead source; kind 2 without the source's art stays a default sprite.
  qenSkarnLevel::AllocXSprite(m_source->index)->health = 0;
  sprite_s display;
  display.SetDefaults();
  // Kind 1 gave 672 above, where the source had no xsprite; health 0 turns it into 754.
  BuildEffectSprite(display, m_p, *m_source, 0, 1);
  EXPECT_EQ(display.picnum, 754);
  RemoveTile(100);
  display.SetDefaults();
  BuildEffectSprite(display, m_p, *m_source, 0, 2);
  // Both values are the ones SetDefaults left, so the sprite was not filled in at all.
  EXPECT_EQ(display.picnum, -1);
  EXPECT_EQ(display.xrepeat, 64);
}

TEST_F(SpriteEffectsTest, EffectsComeInOrderAndAreCountedOnTheSource) {
  LoadActors("Actor 145 { actor.spriteEffect.normal ring actor.spriteEffect.ceiling lid actor.spriteEffect.floor spot\n"
             "  actor.spriteEffect.floor spot }\nActor 146 { actor.forceShadow 1 }\n",
             "ring { sprite.picnum 50 }\nlid { sprite.picnum 51 minHeight 64 }\nspot { sprite.picnum 52 minHeight 64 }\n"
             "none { }\n");
  // The definitions are loaded first, because the object keeps a pointer to the actor info found
  // here.
  m_object->m_pActorInfo = ActorInfoDef().GetInfo(145);
  m_object->m_flags = AF_SMOKEEFFECT;
  xsprite_s* x = qenSkarnLevel::AllocXSprite(m_source->index);
  x->bState = true;
  x->health = 1;
  m_stack.Push().SetDefaults();  // one sprite of the scene before
  Add(m_p);
  // After the earlier sprite come the shadow of a dude (100), the smoke asked for by the flag
  // (672), the effect of type 145 (3558), then the normal, ceiling and floor effects. The spot is
  // named twice in the definition but comes once.
  EXPECT_EQ(Tiles(), (std::vector<int>{-1, 100, 672, 3558, 50, 51, 52}));
  // The index is the stack's length before the call, so the sprite already there is not counted
  // among the six.
  EXPECT_EQ(m_source->effectIndex, 1);
  EXPECT_EQ(m_source->effectCount, 6);

  // Disabled: nothing, and the source reports none.
  m_stack.Clear();
  m_object->m_flags = AF_DISABLEALLEFFECTS | AF_SMOKEEFFECT;
  // A stale index, together with the count of 6 from before, shows that both fields are written
  // even when nothing is added.
  m_source->effectIndex = 5;
  Add(m_p);
  EXPECT_EQ(m_stack.Length(), 0u);
  EXPECT_EQ(m_source->effectIndex, 0);
  EXPECT_EQ(m_source->effectCount, 0);

  // Off the dude list: a shadow only with "actor.forceShadow"; an xsprite that is off
  // gets no type effect.
  m_stack.Clear();
  m_object->m_flags = 0;
  m_source->ChangeStat(STAT_THING);
  m_source->GetXSprite()->bState = false;
  Add(m_p);
  EXPECT_EQ(Tiles(), (std::vector<int>{50, 51, 52}));
  m_stack.Clear();
  // The xsprite is still off, so type 146 adds no 3558 and the forced shadow stands alone.
  m_source->type = 146;
  m_object->m_pActorInfo = ActorInfoDef().GetInfo(146);
  Add(m_p);
  EXPECT_EQ(Tiles(), (std::vector<int>{100}));
}

TEST_F(SpriteEffectsTest, TypeEffectsFollowTheXSpriteState) {
  m_source->ChangeStat(STAT_DECORATION);
  // Type 30 without an xsprite counts as on and gives 2101; switched off it smokes, 672 while
  // health is left and 754 at 0. Type 32 also counts as on without one, but gives nothing when
  // off. Type 145 gets nothing without an xsprite.
  const struct {
    int type;
    int xsprite;  // -1 none, else bState
    int health;
    std::vector<int> tiles;
  } cases[] = {{30, -1, 1, {2101}}, {30, 1, 1, {2101}},   {30, 0, 1, {672}}, {30, 0, 0, {754}},
               {32, -1, 1, {626}},  {32, 0, 1, {}},       {145, -1, 1, {}},  {146, 1, 1, {3558}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type * 10 + c.xsprite);
    m_source->type = static_cast<uint16_t>(c.type);
    // This detaches the xsprite of the row before, so a row with -1 really has none.
    m_source->extra = -1;
    if (c.xsprite >= 0) {
      xsprite_s* x = qenSkarnLevel::AllocXSprite(m_source->index);
      x->bState = c.xsprite != 0;
      x->health = c.health;
    }
    m_stack.Clear();
    Add(m_p);
    EXPECT_EQ(Tiles(), c.tiles);
  }
}

TEST_F(SpriteEffectsTest, CeilingAndFloorEffectsByHeight) {
  LoadActors("Actor 145 { actor.spriteEffect.ceiling lid }\nActor 146 { actor.spriteEffect.floor spot }\n",
             "lid { sprite.picnum 51 minHeight 64 bScaleShadeFromHeight 1 }\n"
             "spot { sprite.picnum 52 minHeight 64 bScaleFromHeight 1 }\n");
  // Off the dude list there is no shadow, so the stack holds only the effect under test.
  m_source->ChangeStat(STAT_DECORATION);
  sector_s& sector = qenSkarnLevel::g_nSectors[0];

  // Ceiling at 64, source at 10: d = 54, within 64.
  m_object->m_pActorInfo = ActorInfoDef().GetInfo(145);
  Add(m_p);
  ASSERT_EQ(m_stack.Length(), 1u);
  EXPECT_EQ(m_stack[0].z, -8192);
  // The sprite is already on the ceiling when the shade is worked out, so the difference is 0 and
  // 0 - 64 = -64. The source's own z would give (-1280 + 8192) >> 8 = 27 and a shade of -37.
  EXPECT_EQ(m_stack[0].shade, -64) << "shade from the plane's height: (z - ceiling z) >> 8, less 64";
  m_stack.Clear();
  // Only the position passed in changes; the source sprite stays at height 10. The distance is now
  // exactly 64, and the limit itself is excluded.
  Add(qenVec3(4.0f, -4.0f, 0.0f));
  EXPECT_EQ(m_stack.Length(), 0u) << "64 above: not below minHeight";

  // Floor at 0: d = 10; shade trunc(10 - 64), repeats half the distance.
  m_object->m_pActorInfo = ActorInfoDef().GetInfo(146);
  m_stack.Clear();
  Add(m_p);
  ASSERT_EQ(m_stack.Length(), 1u);
  EXPECT_EQ(m_stack[0].z, 0);
  EXPECT_EQ(m_stack[0].shade, -54);
  EXPECT_EQ(m_stack[0].xrepeat, 5);
  EXPECT_EQ(m_stack[0].yrepeat, 5);
  // Everything else is as in the call that just gave a sprite, so the parallax bit alone makes the
  // difference.
  sector.floor.cstat = SF_PARALLAX;
  m_stack.Clear();
  Add(m_p);
  EXPECT_EQ(m_stack.Length(), 0u) << "never over a parallax floor";
}

TEST_F(SpriteEffectsTest, APhaseTrailLiesBehindTheMovement) {
  LoadActors("Actor 145 { actor.spriteEffect.normal trail }\n", "trail { sprite.picnum 60 bPhase 1 }\n");
  m_source->ChangeStat(STAT_DECORATION);
  m_object->m_pActorInfo = ActorInfoDef().GetInfo(145);
  // Moving along world +y (map -y), or not at all (angle 0 alike): the trail runs toward
  // map +y, 128 map units apart, the first two sprites translucent.
  for (const qenVec3& velocity : {qenVec3(0.0f, 1.0f, 0.0f), qenVec3(0.0f, 0.0f, 0.0f)}) {
    m_object->SetVelocity(velocity);
    m_stack.Clear();
    Add(m_p);
    ASSERT_EQ(m_stack.Length(), 5u);
    for (uint32_t k = 0; k < 5; k++) {
      SCOPED_TRACE(k);
      const sprite_s& d = m_stack[k];
      EXPECT_EQ(d.x, 32);
      // The trail starts on the source, at y 32, 160, 288, 416 and 544. The room is only 64 units
      // wide, so from the second sprite on no sector is found.
      EXPECT_EQ(d.y, 32 + 128 * static_cast<int>(k));
      EXPECT_EQ((d.cstat & SPRF_TRANSLUCENT) != 0, k < 2);
      EXPECT_NE(d.cstat & SPRF_TRANSLUCENT_R, 0);
      EXPECT_EQ(d.shade, -127);
      // 1024 is half of the 2048 units in a full turn, so the sprites face opposite to the source.
      EXPECT_EQ(d.ang, 100 + 1024);
      EXPECT_EQ(d.sectnum, 0) << "outside every sector: the source's";
    }
  }
}

}  // namespace
