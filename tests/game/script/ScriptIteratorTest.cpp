// Object iterators in scripts: scripts walk status and sector lists of a builder level and
// report the sprite numbers they visit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/script/ScriptGameTestSupport.h"

namespace {

using namespace qenScriptGameTest;

// LIVE and POSTED sprites get an object, and POSTED also carries AF_POST. The two deleted kinds go
// through Delete, one with an object and one without.
enum spriteKind_e { LIVE, POSTED, NO_OBJECT, DELETED, DELETED_NO_OBJECT };

// A sprite's place in its layout is the number the scripts report, because each row starts on a
// freshly built level.
struct placed_t {
  int sector;
  int status;
  spriteKind_e kind;
};

// Walks every object of an iterator `it` declared before, reporting sprite numbers.
#define WALK(it) \
  "for (skarnObject@ o = " it ".Get(); o !is null; @o = " it ".Get()) Visit(o.SpriteOwner().index); "
// Passing true to Get leaves out posted objects. The argument must be a string literal, since it
// is joined to the surrounding literals at compile time.
#define WALK_SKIP(it)                                            \
  "for (skarnObject@ o = " it ".Get(true); o !is null; @o = " it \
  ".Get(true)) "                                                 \
  "Visit(o.SpriteOwner().index); "

// All row bodies are compiled once as F0, F1 and so on, then each runs on its own new level. Their
// iterators are local variables, so they are constructed after that row's sprites are in place.
TEST_F(ScriptGameTest, IteratorsWalkTheirListsInOrder) {
  // Dudes sit at 0, 1, 3 and 4, but 1 is posted and 3 has no object, so the status walk gives 0
  // and 4. Sector 0 holds 0, 1, 3 and 5 and gives 0, 1, 5, or just 0 when posted ones are skipped.
  // Sprite 7 was deleted with its object and is the one the free list yields.
  const std::vector<placed_t> mixed = {
      {0, STAT_DUDE, LIVE},      {0, STAT_DUDE, POSTED},  {1, STAT_DECORATION, LIVE},
      {0, STAT_DUDE, NO_OBJECT}, {1, STAT_DUDE, LIVE},    {0, STAT_THING, POSTED},
      {1, STAT_THING, LIVE},     {0, STAT_DUDE, DELETED}, {1, STAT_FX, DELETED_NO_OBJECT}};
  // Sprites 0 and 1 stand in sector 0 and sprite 2 in sector 1, so a status walk gives 0, 1, 2 and
  // a walk of sector 0 gives 0, 1.
  const std::vector<placed_t> dudes = {{0, STAT_DUDE, LIVE}, {0, STAT_DUDE, LIVE}, {1, STAT_DUDE, LIVE}};
  // In the copy rows, -2 marks where the second walk begins. The original has read 0 when it is
  // copied; the copy then reads 1 and 2, and the original still reads 1 and 2 afterwards, so the
  // two share no position. In the row where objects leave the list, each visited dude becomes a
  // thing, yet the walk reaches all three; a new iterator then finds nothing and reports -1.
  struct row_t {
    const char* name;
    const std::vector<placed_t>* layout;
    const char* body;
    std::vector<int> expected;
  } rows[] = {
      {"status list hides posted and object-less sprites",
       &mixed,
       "skarnDudeIterator it; " WALK("it"),
       {0, 4}},
      {"other lists",
       &mixed,
       "skarnThingIterator t; " WALK("t") "skarnDecorationIterator d; " WALK("d"),
       {6, 2}},
      {"empty list",
       &mixed,
       "skarnMissileIterator it; Visit(it.Get() is null ? -1 : 1); Visit(it.Get() is null ? -1 : 1);",
       {-1, -1}},
      {"sector list shows posted objects", &mixed, "skarnObjSectorIterator it(0); " WALK("it"), {0, 1, 5}},
      {"sector list skips posted on request", &mixed, "skarnObjSectorIterator it(0); " WALK_SKIP("it"), {0}},
      {"other sector", &mixed, "skarnObjSectorIterator it(1); " WALK("it"), {2, 4, 6}},
      {"free list keeps objects only", &mixed, "skarnFreeListIterator it; " WALK("it"), {7}},
      {"copies walk on by themselves",
       &dudes,
       "skarnDudeIterator a; Visit(a.Get().SpriteOwner().index); skarnDudeIterator b = a; " WALK(
           "b") "Visit(-2); " WALK("a"),
       {0, 1, 2, -2, 1, 2}},
      {"sector copies too",
       &dudes,
       "skarnObjSectorIterator a(0); Visit(a.Get().SpriteOwner().index); skarnObjSectorIterator b = a; " WALK(
           "b") "Visit(-2); " WALK("a"),
       {0, 1, -2, 1}},
      {"reset after the end starts from the current head",
       &dudes,
       "skarnDudeIterator it; " WALK(
           "it") "SkarnGame::GetSprite(0).ChangeStat(STAT_THING); it.Reset(); " WALK("it"),
       {0, 1, 2, 1, 2}},
      {"sector reset",
       &dudes,
       "skarnObjSectorIterator it(0); " WALK(
           "it") "SkarnGame::GetSprite(0).ChangeSector(1); it.Reset(); " WALK("it"),
       {0, 1, 1}},
      {"reset in the middle",
       &dudes,
       "skarnDudeIterator it; it.Get(); it.Get(); it.Reset(); " WALK("it"),
       {0, 1, 2}},
      {"the object returned may leave the list",
       &dudes,
       "skarnDudeIterator it; for (skarnObject@ o = it.Get(); o !is null; @o = it.Get()) {"
       " Visit(o.SpriteOwner().index); o.SpriteOwner().ChangeStat(STAT_THING); } "
       "skarnDudeIterator again; Visit(again.Get() is null ? -1 : 1);",
       {0, 1, 2, -1}},
  };
  std::string functions;
  for (size_t i = 0; i < std::size(rows); i++) {
    functions += "void F" + std::to_string(i) + "() { " + rows[i].body + " }\n";
  }
  Start(functions);
  for (size_t i = 0; i < std::size(rows); i++) {
    // Some rows move sprites to other lists or sectors, so the level is rebuilt to undo that and
    // to start the numbering again from 0.
    qenFixtures::BuildPortalPair(2048);
    int32_t x = 128;
    for (const placed_t& p : *rows[i].layout) {
      // Positions step by 64 from 192, and sector 1 begins at x = 2048. The third sprite of the
      // mixed layout therefore stands at 2048 + 320 = 2368.
      x += 64;
      const int32_t at = p.sector == 0 ? x : 2048 + x;
      sprite_s* sprite = nullptr;
      if (p.kind == NO_OBJECT || p.kind == DELETED_NO_OBJECT) {
        sprite = qenFixtures::LevelBuilder::AddSprite(p.sector, at, 512, -256, 0, p.status);
      } else {
        sprite = qenFixtures::AddXSprite(p.sector, at, 512, -256, 0, p.status);
      }
      if (p.kind == POSTED) {
        sprite->object->m_flags |= AF_POST;
      } else if (p.kind == DELETED || p.kind == DELETED_NO_OBJECT) {
        // Deleting happens after placement, so the sprite has been on its lists and has to be
        // taken off them.
        sprite->Delete();
      }
    }
    // The list still holds the previous row's numbers.
    Visited().clear();
    const std::string declaration = "void F" + std::to_string(i) + "()";
    Call(declaration.c_str());
    EXPECT_EQ(Visited(), rows[i].expected) << rows[i].name;
  }
}

// The iterators are script globals here, so their positions survive from one call to the next and
// even past the level they were taken from.
TEST_F(ScriptGameTest, AnIteratorKeptAcrossALevelChangeEndsItsWalk) {
  Start(
      "skarnDudeIterator g_dudes;\n"
      "skarnObjSectorIterator g_sector(1);\n"
      "void Begin() { g_dudes.Reset(); g_dudes.Get(); g_sector.Reset(); g_sector.Get(); }\n"
      "int Rest() { return (g_dudes.Get() is null ? 1 : 0) + (g_sector.Get() is null ? 2 : 0); }\n");
  // Forty monsters go into sector 1, from x = 2100 to 2724, so both walks have plenty left after
  // one step.
  for (int i = 0; i < 40; i++) {
    qenFixtures::AddXSprite(1, 2100 + i * 16, 512, -256, 0, STAT_DUDE);
  }
  // The globals were constructed in Start, before these monsters existed. Begin resets them to
  // pick up the current lists and then takes one object from each.
  Call("void Begin()");
  // A smaller level: the walks' positions lie beyond its lists.
  qenSkarnLevel::Clear();
  qenFixtures::BuildPortalPair(64);
  // The new level does have a matching monster, so a walk that quietly started over would find it
  // and fail the test.
  qenFixtures::AddXSprite(1, 70, 32, -256, 0, STAT_DUDE);
  // Each ended walk adds its own bit, 1 for the status list and 2 for the sector list. A result of
  // 1 or 2 would tell which of them had ended.
  EXPECT_EQ(CallInt("int Rest()"), 3);
}

}  // namespace
