/*
 * Tests how SEQ sprite animations are parsed, cached, started, stepped, ended and applied to a
 * sprite and its object. A test describes sequences as specs, MakeSeq turns them into lump bytes,
 * Mount puts those in an archive, and Start then finds them by id. Start and Tick work on a state
 * block owned by the test, while their effects land on the fixture's shared sprite and object, the
 * recorded script calls and the Calls() list. The cache, the sound starter and the random seed are
 * global, so the fixture resets or restores them around a test.
 */
#include "game/world/SEQ.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SeqWriter.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/resources/AnimTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using qenFixture::MakeSeq;
using qenFixture::seqFrameSpec_t;
using qenFixture::seqSpec_t;

struct call_t {
  std::string what;
  int32_t value;
};
// The sound starter set in SetUp is a lambda without captures, so it reports through this static
// list, which outlives a test and has to be emptied.
std::vector<call_t>& Calls() {
  static std::vector<call_t> s_calls;
  return s_calls;
}

class SEQTest : public qenGameTest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The cache is keyed by id, and tests reuse ids such as 1 and 2 for different data, so an
    // entry left behind would be handed to the next test.
    qenSkarnSEQ::ClearCacheForTests();
    Calls().clear();
    // The object's sequence callback 0: a script function taking the object and the value.
    m_scripts.Add("void F0(2)", 2);
    WriteDef("defs/callbacks.txt", "Callback 0 { decl \"void F0(2)\" }\n");
    LoadCallbackDefinitions();
    m_savedSound = SEQSoundStarter();
    SEQSoundStarter() = [](const qenVec3& position, int32_t id) {
      Calls().push_back({"sound", id});
      Calls().push_back({"at", static_cast<int32_t>(position.x)});
    };
    // The links go both ways: Start and Tick are given the object and change the sprite, while
    // ApplyFrame is given the sprite and changes the object's flags.
    m_object.m_pSpriteOwner = &m_sprite;
    m_sprite.object = &m_object;
    m_object.m_seqCallback = 0;
    m_savedSeed = GetRandomSeed();
  }
  void TearDown() override {
    SetRandomSeed(m_savedSeed);
    SEQSoundStarter() = m_savedSound;
    qenSkarnSEQ::ClearCacheForTests();
    StatusChanges().Clear();
    WorldTest::TearDown();
  }
  void Mount(const std::vector<std::pair<int32_t, std::string>>& lumps) {
    std::vector<qenRFFWriterLump_t> entries;
    for (const auto& [id, data] : lumps) {
      entries.push_back(qenFixture::RffLump("S" + std::to_string(id), "SEQ", data, id));
    }
    m_base.Write("SEQ.RFF", qenFixture::BuildRff(entries));
    g_cRFF.AddFile("SEQ.RFF");
  }
  static seqSpec_t Tiles(std::vector<int32_t> tiles, uint16_t ticksPerFrame, uint32_t flags) {
    seqSpec_t spec;
    spec.ticksPerFrame = ticksPerFrame;
    spec.flags = flags;
    for (int32_t tile : tiles) {
      seqFrameSpec_t frame;
      frame.tile = tile;
      spec.frames.push_back(frame);
    }
    return spec;
  }

  sprite_s m_sprite{};
  qenSkarnObject m_object;
  skarnSeqState_s m_block;
  qenSkarnSEQSoundFn_t m_savedSound = nullptr;
  uint32_t m_savedSeed = 1;
};

TEST_F(SEQTest, ParsesBitPackedFramesAndCachesById) {
  seqSpec_t spec;
  spec.ticksPerFrame = 12;
  spec.soundId = -3;
  spec.flags = 2;
  // 32767 fills 15 bits, the palette's 31 fills 5 and the sound range's 15 fills 4, so a field
  // read too narrow or shifted shows up. The negative shade and sound id need their sign kept.
  seqFrameSpec_t all;
  all.tile = 32767;
  all.translucent = all.translucentR = all.blocking = all.hitscan = true;
  all.xrepeat = 200;
  all.yrepeat = 7;
  all.shade = -30;
  all.palette = 31;
  all.trigger = all.smoke = all.autoTarget = all.automap = all.sound = all.invisible = all.flipX = all.flipY = true;
  all.soundRange = 15;
  all.flag = true;
  // 4101 needs 13 bits; a reader that kept only the low 12 would give 5.
  seqFrameSpec_t some;
  some.tile = 4096 + 5;
  some.hitscan = true;
  some.flipY = true;
  spec.frames = {all, some};
  Mount({{9, MakeSeq(spec)}});

  seq_t* seq = qenSkarnSEQ::GetSEQ(9);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->dwFrames, 2u);
  EXPECT_EQ(seq->ticksPerFrame, 12);
  EXPECT_EQ(seq->soundId, -3);
  EXPECT_EQ(seq->flags, 2u);
  const seqFrame_t& a = seq->frames[0];
  EXPECT_EQ(a.tile, 32767);
  EXPECT_EQ(a.xrepeat, 200);
  EXPECT_EQ(a.yrepeat, 7);
  EXPECT_EQ(a.shade, -30);
  EXPECT_EQ(a.palette, 31);
  EXPECT_EQ(a.soundRange, 15);
  for (uint8_t bit : {a.translucent, a.translucentR, a.blocking, a.hitscan, a.trigger, a.smoke, a.autoTarget,
                      a.automap, a.sound, a.invisible, a.flipX, a.flipY, a.flag}) {
    EXPECT_EQ(bit, 1);
  }
  const seqFrame_t& b = seq->frames[1];
  EXPECT_EQ(b.tile, 4101);
  EXPECT_EQ(b.hitscan, 1);
  EXPECT_EQ(b.flipY, 1);
  EXPECT_EQ(b.blocking + b.translucent + b.flipX + b.trigger + b.sound + b.soundRange, 0);
  // The same pointer, not an equal copy, shows that the second lookup came from the cache. Id 10
  // is asked for twice because the first miss must not change the second answer.
  EXPECT_EQ(qenSkarnSEQ::GetSEQ(9), seq);
  EXPECT_EQ(qenSkarnSEQ::GetSEQ(10), nullptr);
  EXPECT_EQ(qenSkarnSEQ::GetSEQ(10), nullptr);
}

TEST_F(SEQTest, DamagedLumpsAreRefusedAndNothingIsCached) {
  seqSpec_t zero = Tiles({1}, 1, 0);
  zero.frameCount = 0;
  seqSpec_t negative = Tiles({1}, 1, 0);
  negative.frameCount = -1;
  seqSpec_t tooMany = Tiles({1, 2}, 1, 0);
  tooMany.frameCount = 3;
  std::string cut = MakeSeq(Tiles({1, 2}, 1, 0));
  cut.resize(cut.size() - 1);
  // Only the row with a count of 0 carries true; it is the one that breaks the condition whose
  // text goes to the helper below.
  const std::vector<qenAnimTest::damagedLump_t> rows = {{1, MakeSeq(zero), true},
                                                        {2, MakeSeq(negative), false},
                                                        {3, MakeSeq(tooMany), false},
                                                        {4, cut, false},
                                                        {5, std::string("SEQ\x1A", 4) + std::string(6, '\0'), false}};
  std::vector<std::pair<int32_t, std::string>> lumps;
  for (const qenAnimTest::damagedLump_t& row : rows) {
    lumps.push_back({row.id, row.data});
  }
  Mount(lumps);
  qenAnimTest::ExpectDamagedLumpsRefused(rows, &qenSkarnSEQ::GetSEQ, "pSeq->dwFrames > 0");
  // A missing sequence leaves the object without one: the id is kept, nothing plays.
  qenSkarnSEQ::Start(&m_object, m_block, 2);
  EXPECT_EQ(m_block.pSeq, nullptr);
  EXPECT_EQ(m_block.seqID, 2);
  EXPECT_FALSE(m_block.bPlaying);
}

TEST_F(SEQTest, StartAppliesFrameZeroAndIgnoresTheSequencePlaying) {
  seqSpec_t spec = Tiles({11, 12}, 4, 0);
  spec.frames[0].trigger = true;
  Mount({{1, MakeSeq(spec)}, {2, MakeSeq(Tiles({21}, 1, 0))}});

  qenSkarnSEQ::Start(&m_object, m_block, 1);
  EXPECT_TRUE(m_block.bPlaying);
  EXPECT_EQ(m_block.frameTimer, 4);
  EXPECT_EQ(m_sprite.picnum, 11);
  EXPECT_EQ(m_sprite.lastPicnum, 11);
  ASSERT_EQ(qenGameTest::ScriptCalls().size(), 1u);
  ASSERT_EQ(qenGameTest::ScriptCalls()[0].args.size(), 2u);
  EXPECT_EQ(qenGameTest::ScriptCalls()[0].args[1].value, 1);

  // Asking again for what plays changes nothing.
  m_sprite.picnum = 99;
  qenSkarnSEQ::Tick(&m_object, m_block);
  // If Start restarted the sequence here, the timer would be back at 4 and frame 0's trigger would
  // have been raised a second time.
  qenSkarnSEQ::Start(&m_object, m_block, 1);
  EXPECT_EQ(m_block.frameTimer, 2);
  EXPECT_EQ(qenGameTest::ScriptCalls().size(), 1u);

  // A finished sequence starts over; without a callback no trigger is raised.
  m_object.m_seqCallback = -1;
  // From 2 the timer goes to 0, then to -2, where adding 4 gives 2 on frame 1, then to 0. The
  // fourth Tick falls to -2 with no frame left, so the sequence stops and the sprite keeps tile
  // 12.
  for (int i = 0; i < 4; i++) {
    qenSkarnSEQ::Tick(&m_object, m_block);
  }
  EXPECT_FALSE(m_block.bPlaying);
  EXPECT_EQ(m_sprite.picnum, 12);
  qenSkarnSEQ::Start(&m_object, m_block, 1);
  EXPECT_TRUE(m_block.bPlaying);
  EXPECT_EQ(m_block.frameIndex, 0);
  EXPECT_EQ(m_sprite.picnum, 11);
  EXPECT_EQ(qenGameTest::ScriptCalls().size(), 1u);
}

TEST_F(SEQTest, TicksStepFramesWithTheOvershootCarried) {
  // Ticks per frame 1: the timer falls by 2 and gains 1, so every tic advances once.
  seqSpec_t single = Tiles({1, 2, 3, 4, 5}, 1, 1);
  // Ticks per frame 4: the new frame's trigger comes at once, its tile a tic later.
  seqSpec_t slow = Tiles({10, 20}, 4, 1);
  slow.frames[1].trigger = true;
  Mount({{1, MakeSeq(single)}, {2, MakeSeq(slow)}});

  qenSkarnSEQ::Start(&m_object, m_block, 1);
  for (int32_t tic = 1; tic <= 6; tic++) {
    qenSkarnSEQ::Tick(&m_object, m_block);
    EXPECT_EQ(m_block.frameIndex, tic % 5) << tic;
    // Tic 3 expects -(3 - 1) = -2, the shortfall carried along. At tic 5 the sequence loops to
    // frame 0 and the timer is set back to 1, which drops what was carried.
    EXPECT_EQ(m_block.frameTimer, tic % 5 == 0 ? 1 : -(tic % 5 - 1)) << tic;
  }

  skarnSeqState_s block;
  qenSkarnSEQ::Start(&m_object, block, 2);
  struct step_t {
    int32_t frame;
    int32_t timer;
    int16_t picnum;
    size_t triggers;
  };
  // From 4 the timer goes to 2 and 0, and 0 does not advance yet. Then -2 + 4 = 2 on frame 1,
  // whose trigger counts although the sprite still shows 10; the next tic shows 20. At -2 again
  // the loop returns to frame 0 with a full 4, and its tile follows a tic later.
  const step_t steps[] = {{0, 2, 10, 0}, {0, 0, 10, 0}, {1, 2, 10, 1}, {1, 0, 20, 1}, {0, 4, 20, 1}, {0, 2, 10, 1}};
  for (const step_t& step : steps) {
    qenSkarnSEQ::Tick(&m_object, block);
    EXPECT_EQ(block.frameIndex, step.frame);
    EXPECT_EQ(block.frameTimer, step.timer);
    EXPECT_EQ(m_sprite.picnum, step.picnum);
    EXPECT_EQ(qenGameTest::ScriptCalls().size(), step.triggers);
  }
}

TEST_F(SEQTest, EndRulesStopRemoveOrHide) {
  Mount({{1, MakeSeq(Tiles({1}, 1, 0))}, {2, MakeSeq(Tiles({1}, 1, 2))}, {3, MakeSeq(Tiles({1}, 1, 7))}});
  struct row_t {
    int32_t id;
    uint16_t objectFlags;
    bool destroyed;
    bool hidden;
  };
  // Flags 0 just stop the sequence. Flag 2 removes the object, unless the object has 0x10, when
  // the sprite is hidden instead. 7 sets bits 1, 2 and 4 together, and the sequence stops without
  // looping, removing or hiding.
  const row_t rows[] = {{1, 0, false, false}, {2, 0, true, false}, {2, 0x10, false, true}, {3, 0, false, false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.id * 100 + row.objectFlags);
    // The rows share the sprite and object, so bits left by one row would pass for the result of
    // the next.
    m_sprite.cstat = 0;
    m_object.m_flags = row.objectFlags;
    skarnSeqState_s block;
    qenSkarnSEQ::Start(&m_object, block, row.id);
    qenSkarnSEQ::Tick(&m_object, block);
    EXPECT_FALSE(block.bPlaying);
    EXPECT_EQ((m_object.m_flags & AF_POST) != 0, row.destroyed) << "queued for removal";
    EXPECT_EQ((m_sprite.cstat & SPRF_INVISIBLE) != 0, row.hidden);
  }
}

TEST_F(SEQTest, FrameSoundsDrawOnceFromTheGameRandomGenerator) {
  seqSpec_t spec = Tiles({1, 2, 3}, 1, 0);
  spec.soundId = 100;
  spec.frames[0].sound = true;  // range 0
  spec.frames[1].sound = true;
  // A range of 15 adds 0 to 14: the largest draw gives 32767 * 15 >> 15 = 14, hence the 114 below.
  spec.frames[1].soundRange = 15;
  seqSpec_t silent = spec;
  silent.soundId = 0;
  Mount({{1, MakeSeq(spec)}, {2, MakeSeq(silent)}});
  m_object.SetOrigin(qenVec3(40.0f, 0.0f, 0.0f));

  for (uint32_t seed : {1u, 0x12345678u, 0xFFFFFFFFu, 777u}) {
    SCOPED_TRACE(seed);
    Calls().clear();
    SetRandomSeed(seed);
    skarnSeqState_s block;
    // Start plays frame 0's sound, the first Tick enters frame 1 and plays its sound, and the
    // second enters frame 2, which has none.
    qenSkarnSEQ::Start(&m_object, block, 1);
    qenSkarnSEQ::Tick(&m_object, block);
    qenSkarnSEQ::Tick(&m_object, block);
    uint32_t s = seed * 1103515245u + 12345u;
    const int32_t first = 100;  // range 0 adds nothing, yet draws
    const uint32_t r1 = (s >> 16) & 0x7FFF;
    (void)r1;
    // The generator's step is repeated by hand. With seed 1 the second draw is 5758, and 5758 * 15
    // >> 15 = 2 makes the second sound 102.
    s = s * 1103515245u + 12345u;
    const int32_t second = 100 + static_cast<int32_t>((((s >> 16) & 0x7FFF) * 15) >> 15);
    EXPECT_EQ(GetRandomSeed(), s);
    // A sound leaves two entries, its id and then the x of its position, so two sounds make four.
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_EQ(Calls()[0].value, first);
    EXPECT_EQ(Calls()[1].value, 40);
    EXPECT_EQ(Calls()[2].value, second);
    EXPECT_GE(second, 100);
    EXPECT_LE(second, 114);
  }
  // Without a sound id nothing plays and nothing is drawn.
  Calls().clear();
  SetRandomSeed(5);
  skarnSeqState_s block;
  qenSkarnSEQ::Start(&m_object, block, 2);
  qenSkarnSEQ::Tick(&m_object, block);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(GetRandomSeed(), 5u);
}

TEST_F(SEQTest, ApplyFrameWritesSpriteAndObjectBits) {
  // Its repeats are 0, which leaves the sprite's size alone: the rows with this frame expect 64 to
  // stay.
  seqFrame_t none{};
  none.tile = 7;
  seqFrame_t all = none;
  all.xrepeat = 32;
  all.yrepeat = 48;
  all.shade = -8;
  all.palette = 5;
  all.translucent = all.translucentR = all.blocking = all.hitscan = all.automap = all.invisible = 1;
  all.flipX = all.flipY = all.autoTarget = all.smoke = 1;
  struct row_t {
    const char* name;
    const seqFrame_t* frame;
    uint16_t cstatBefore;
    uint16_t objectFlagsBefore;
    uint16_t cstat, objectFlags, seqFlags;
    uint8_t xrepeat, yrepeat;
  };
  // The bits set by the second row, 0x9303, are those missing from the first row's result: 0xFFFF
  // - 0x9303 = 0x6CFC. The flips do not reach cstat but become 0xC in the block's frameValue;
  // autoTarget and smoke become the object's 0x108. In the last row the object's 0x2 brings in
  // 0x4, giving 0x6.
  const row_t rows[] = {
      // Blocking, hitscan and automap cleared, then 0x7DFD; the flips and others stay.
      {"no bits over a full cstat", &none, 0xFFFF, 0x108, 0x6CFC, 0x0, 0, 64, 64},
      {"every bit", &all, 0, 0, 0x9303, 0x108, 0xC, 32, 48},
      {"gravity makes it fall", &none, 0, 0x2, 0, 0x6, 0, 64, 64},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    m_sprite.cstat = row.cstatBefore;
    m_sprite.xrepeat = 64;
    m_sprite.yrepeat = 64;
    m_object.m_flags = row.objectFlagsBefore;
    skarnSeqState_s block;
    block.frameValue = 0xC;
    qenSkarnSEQ::ApplyFrame(*row.frame, block, &m_sprite);
    EXPECT_EQ(m_sprite.picnum, 7);
    EXPECT_EQ(m_sprite.lastPicnum, 7);
    EXPECT_EQ(m_sprite.cstat, row.cstat);
    EXPECT_EQ(m_object.m_flags, row.objectFlags);
    EXPECT_EQ(block.frameValue, row.seqFlags);
    EXPECT_EQ(m_sprite.xrepeat, row.xrepeat);
    EXPECT_EQ(m_sprite.yrepeat, row.yrepeat);
    EXPECT_EQ(m_sprite.shade, row.frame->shade);
    EXPECT_EQ(m_sprite.pal, row.frame->palette);
  }
}

}  // namespace
