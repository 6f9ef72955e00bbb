/*
 * Exercises deferred status changes of sprites: Postpone and PostDestroy stack requests,
 * ProcessStatusChanges applies them together, and two archive functions save and load the stack.
 * The tests bind objects to sprites in a small square level, post changes, then compare the
 * sprites, the status lists and the stack. Both the stack and the save-version hook are global, so
 * the fixture resets them before and after a test to keep one case from reaching the next. Loading
 * is all or nothing: a refused block leaves the stack empty and clears the level.
 */
#include "game/world/StatusList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/player/Player.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/game/ObjectTestSupport.h"

namespace {

using qenGameTest::HookCalls;

class StatusListTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    StatusChanges().Clear();
    SaveVersionHook() = DefaultSaveVersionHook();
    qenFixtures::BuildSquare(64, 0, -8192);
  }
  void TearDown() override {
    StatusChanges().Clear();
    SaveVersionHook() = DefaultSaveVersionHook();
    ObjectTestBase::TearDown();
  }

  // Sprite numbers follow the order of these calls in a fresh level, so the first bound object
  // belongs to sprite 0 and the second to sprite 1. The expected lists and save bytes below depend
  // on that order.
  static qenSkarnObject* Bound(int status, uint16_t type = 999) {
    sprite_s* sprite = AddSprite(0, 8, 8, 0, type, status);
    sprite->object->Init(sprite, nullptr);
    return sprite->object;
  }
  static std::vector<int> List(int status) {
    std::vector<int> sprites;
    // A negative number ends the chain, so a status without sprites gives an empty vector.
    for (int i = qenSkarnLevel::g_statusSpriteList.Head(status); i >= 0; i = qenSkarnLevel::g_statusSpriteList.Next(i)) {
      sprites.push_back(i);
    }
    return sprites;
  }
};

TEST_F(StatusListTest, PostedChangesApplyAfterwardsBottomToTop) {
  qenSkarnObject* a = Bound(STAT_PICKUP);
  qenSkarnObject* b = Bound(STAT_THING);
  a->Postpone(STAT_PICKUP);
  // Two entries for one object are both kept and applied in posting order, so the later one
  // decides: a passes through STAT_PICKUP and ends in STAT_INACTIVE.
  a->Postpone(STAT_INACTIVE);
  b->Postpone(STAT_DUDE);
  EXPECT_TRUE(a->IsPost());
  EXPECT_EQ(a->m_pSpriteOwner->statnum, STAT_PICKUP) << "nothing moves before the application";
  ProcessStatusChanges();
  EXPECT_EQ(a->m_pSpriteOwner->statnum, STAT_INACTIVE);
  EXPECT_EQ(b->m_pSpriteOwner->statnum, STAT_DUDE);
  EXPECT_FALSE(a->IsPost());
  EXPECT_EQ(StatusChanges().Length(), 0u);
  EXPECT_EQ(List(STAT_INACTIVE), std::vector<int>{0});
}

TEST_F(StatusListTest, TheStackGrowsBy128KeepingItsOrder) {
  std::vector<qenSkarnObject*> objects;
  for (int i = 0; i < 129; i++) {
    objects.push_back(Bound(STAT_DECORATION));
  }
  for (int i = 0; i < 129; i++) {
    objects[static_cast<size_t>(i)]->Postpone(i % 2 == 0 ? STAT_THING : STAT_TRAPS);
    // Posts 0 to 127 fill the first 128 places; the post with i = 128 is the one that doubles the
    // capacity to 256.
    EXPECT_EQ(StatusChanges().Capacity(), i < 128 ? 128u : 256u);
  }
  for (uint32_t i = 0; i < 129; i++) {
    EXPECT_EQ(StatusChanges()[i].object, objects[i]);
  }
  ProcessStatusChanges();
  // Of the numbers 0 to 128, 65 are even and 64 are odd.
  EXPECT_EQ(List(STAT_THING).size(), 65u);
  EXPECT_EQ(List(STAT_TRAPS).size(), 64u);
  EXPECT_EQ(StatusChanges().Capacity(), 256u) << "emptied, not freed";
}

TEST_F(StatusListTest, DeletionDropsEventsAndUnlinksALeavingPlayerOnce) {
  qenSkarnObject* body = Bound(STAT_DUDE);
  qenSkarnObject* other = Bound(STAT_DUDE);
  qenSkarnPlayer player;
  // Only an inactive player is parted from its body when the body is deleted. The link is then cut
  // on both sides, while the active player further down keeps its pointer.
  player.m_bActive = false;
  player.m_pObject = body;
  body->m_pPlayer = &player;
  Trigger().PostCallback(0, 10, 5);
  Trigger().PostCommand(0, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 10);
  Trigger().PostCommand(0, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 10);
  Trigger().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 10);
  body->m_seqState.bPlaying = true;
  // PostDestroy stops the sequence and drops the sprite's events at once; only the move to
  // STAT_FREE waits for ProcessStatusChanges.
  body->PostDestroy();
  EXPECT_FALSE(body->m_seqState.bPlaying);
  body->PostDestroy();  // twice: the second entry finds the sprite gone
  // A status posted after the deletion must not bring the sprite back: it still ends in STAT_FREE.
  body->Postpone(STAT_THING);
  const std::vector<bool> live = [] {
    std::vector<bool> v;
    for (const qenSkarnEvent& e : Trigger().Events()) {
      v.push_back(!e.bFree);
    }
    return v;
  }();
  EXPECT_EQ(live, (std::vector<bool>{false, false, true, true})) << "only the sprite's own sprite events";
  // Counted relative to the earlier length because the free list may already hold sprites. One
  // more entry shows that the doubled deletion links the sprite only once.
  const int freeBefore = static_cast<int>(List(STAT_FREE).size());
  ProcessStatusChanges();
  EXPECT_EQ(body->m_pSpriteOwner->statnum, STAT_FREE);
  EXPECT_EQ(static_cast<int>(List(STAT_FREE).size()), freeBefore + 1);
  EXPECT_EQ(player.m_pObject, nullptr);
  EXPECT_EQ(body->m_pPlayer, nullptr);
  EXPECT_EQ(other->m_pSpriteOwner->statnum, STAT_DUDE);

  // An active player keeps its body's link; Destroy acts at once.
  player.m_bActive = true;
  player.m_pObject = other;
  other->m_pPlayer = &player;
  other->Destroy();
  EXPECT_EQ(other->m_pSpriteOwner->statnum, STAT_FREE);
  EXPECT_EQ(player.m_pObject, other);
  EXPECT_EQ(HookCalls().back().what, "stop");
}

TEST_F(StatusListTest, TheSaveBlockIsByteExactAndReadsBack) {
  qenSkarnObject* a = Bound(STAT_DECORATION);
  qenSkarnObject* b = Bound(STAT_DECORATION);
  b->Postpone(STAT_THING);
  a->PostDestroy();
  qenArchive archive;
  WriteStatusChangeArchive(archive);
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(0, &size);
  // A count of 2, then eight bytes per entry with the low byte first: sprite 1 to status 4
  // (STAT_THING), then sprite 0 to 0, 4, which is 4 * 256 = 1024 (STAT_FREE). That makes 4 + 2 * 8
  // = 20 bytes.
  const uint8_t expected[] = {2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0};
  ASSERT_GE(size, 20);
  EXPECT_EQ(std::memcmp(data, expected, sizeof(expected)), 0);

  StatusChanges().Clear();
  qenArchive view(archive.GetData(), static_cast<uint64_t>(archive.GetSize()));
  ASSERT_TRUE(ReadStatusChangeArchive(view));
  ASSERT_EQ(StatusChanges().Length(), 2u);
  EXPECT_EQ(StatusChanges()[0].object, b);
  EXPECT_EQ(StatusChanges()[1].status, STAT_FREE);
  ProcessStatusChanges();
  EXPECT_EQ(b->m_pSpriteOwner->statnum, STAT_THING);
  EXPECT_EQ(a->m_pSpriteOwner->statnum, STAT_FREE);
}

TEST_F(StatusListTest, OlderSavesUseTheNestedLayout) {
  qenSkarnObject* first = Bound(STAT_DECORATION);
  qenSkarnObject* second = Bound(STAT_DECORATION);
  second->Postpone(STAT_DUDE);
  first->Postpone(STAT_FX);
  qenArchive save;
  save.AddArchive(qenFixtures::OldStatusChangeBlock());
  // Emptied so that the entries checked below can only come from the block.
  StatusChanges().Clear();
  // Packs 1, 9 and 6 into one number, 65536 + 2304 + 6 = 67846, which makes the reader take the
  // older layout.
  SaveVersionHook() = [] { return (1u << 16) | (9u << 8) | 6u; };
  qenArchive view(save.GetData(), static_cast<uint64_t>(save.GetSize()));
  ASSERT_TRUE(ReadStatusChangeArchive(view));
  ASSERT_EQ(StatusChanges().Length(), 2u);
  EXPECT_EQ(StatusChanges()[0].object, qenSkarnLevel::g_nObjects[1]);
  EXPECT_EQ(StatusChanges()[0].status, STAT_DUDE);
  EXPECT_EQ(StatusChanges()[1].object, qenSkarnLevel::g_nObjects[0]);
  EXPECT_EQ(StatusChanges()[1].status, STAT_FX);
}

TEST_F(StatusListTest, ADamagedBlockIsRefusedWithNothingApplied) {
  Bound(STAT_DECORATION);
  // Each image is a count followed by a sprite number and a status per entry. The second case
  // announces two entries, which need 20 bytes, but holds only 12.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short", {1, 0}},
      {"count beyond the block", {2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}},
      {"sprite outside the pool", {1, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0}},
      {"negative sprite", {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 3, 0, 0, 0}},
      {"status 17", {1, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0}},
      {"status -1", {1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused block clears the level, so each case needs its own square and its own sprite 0.
    qenFixtures::BuildSquare(64, 0, -8192);
    Bound(STAT_DECORATION);
    qenGameTest::Printed().clear();
    qenArchive save;
    save.AddBlock(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    qenArchive view(save.GetData(), static_cast<uint64_t>(save.GetSize()));
    EXPECT_FALSE(ReadStatusChangeArchive(view));
    EXPECT_EQ(StatusChanges().Length(), 0u);
    EXPECT_EQ(qenSkarnLevel::g_nSprites.Length(), 0u) << "the level is cleared";
    EXPECT_TRUE(qenGameTest::WasPrinted("ReadStatusChangeArchive: damaged status changes\n"));
  }
  // STAT_FREE is a status a block may hold.
  qenFixtures::BuildSquare(64, 0, -8192);
  Bound(STAT_DECORATION);
  // One entry that moves sprite 0 to status 1024. Statuses 17 and -1 are refused above, yet this
  // one lies beyond 17 and must load.
  const uint8_t deletion[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0};
  qenArchive save;
  save.AddBlock(deletion, sizeof(deletion));
  qenArchive view(save.GetData(), static_cast<uint64_t>(save.GetSize()));
  EXPECT_TRUE(ReadStatusChangeArchive(view));
}

}  // namespace
