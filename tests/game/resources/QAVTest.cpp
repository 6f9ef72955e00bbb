/*
 * Builds animation lumps from small specs, mounts them in an archive and checks what the QAV code
 * makes of them: the parsed fields, the cache kept by id, the clock and events of a playing
 * object, and the vertices and render calls of a draw. The steps build on one another: tiles and
 * lumps must be in place before PlayQAV, and PlayQAV must come before Draw or Tick has anything to
 * work on. The QAV cache and the vertex pool outlive a single object, so the fixture empties both
 * around each test.
 */
#include "game/resources/QAV.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/rendering/RenderScreen.h"
#include "game/core/VertexPool.h"
#include "tests/fixtures/QavWriter.h"
#include "tests/game/resources/AnimTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using qenAnimTest::FloatBits;
using qenFixture::MakeQav;
using qenFixture::qavFrameSpec_t;
using qenFixture::qavLayerSpec_t;
using qenFixture::qavSpec_t;

// Remembers the frame events in order.
class RecordingQAV : public qenSkarnQAVObject {
 public:
  // Both overrides write text into one vector, so a test can compare the order of triggers and
  // sounds with each other and not just within one kind.
  void OnTrigger(int32_t trigger) override { events.push_back("trigger " + std::to_string(trigger)); }
  // The value recorded is the one handed to the callback, not the one in the lump: a stored sound
  // value of 2 is expected here as 18.
  void OnSound(int32_t sound, int32_t value) override {
    events.push_back("sound " + std::to_string(sound) + " " + std::to_string(value));
  }
  std::vector<std::string> events;
};

// Gives the tests their lumps and tiles, and keeps animations or vertices of one test from
// reaching the next.
class QAVTest : public qenArtTest::ArtTest {
 protected:
  // The base fixture comes up first; the cache and the pool are then emptied, so ids such as 1,
  // which several tests reuse, are parsed afresh.
  void SetUp() override {
    ArtTest::SetUp();
    qenSkarnQAV::ClearCacheForTests();
    VertexPool().ResetForTests();
  }
  // Mirrors SetUp in reverse: the cache and the pool are emptied while the base fixture is still
  // standing.
  void TearDown() override {
    qenSkarnQAV::ClearCacheForTests();
    VertexPool().ResetForTests();
    ArtTest::TearDown();
  }
  // Mounts the lumps as QAV ids, with the palettes and shade tables beside them.
  void Mount(const std::vector<std::pair<int32_t, std::string>>& lumps) {
    // The id in the directory entry is what GetQAV looks up; the name, such as Q5 for id 5, just
    // keeps the entries apart.
    std::vector<qenRFFWriterLump_t> extra;
    for (const auto& [id, data] : lumps) {
      extra.push_back(qenFixture::RffLump("Q" + std::to_string(id), "QAV", data, id));
    }
    // The palettes and colormaps are started after the mount, since their tables lie in the
    // archive mounted here.
    MountTables(extra);
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
  }
  // Tiles 1 (4 x 2) and 2 (3 x 5); no tile 0, so other numbers have no tile.
  void WriteTiles() {
    // The pixel value does not matter to these tests; they look at tile sizes, positions and
    // texture coordinates.
    auto fill = [](uint32_t, uint32_t) { return 7; };
    WriteSheet(0, qenFixture::MakeArt(1, {qenFixture::ArtTile(4, 2, fill), qenFixture::ArtTile(3, 5, fill)}));
    ArtTiles()->OnGameInit();
  }
  // The smallest playable spec: one frame lasting the whole duration. Tests change the returned
  // spec before MakeQav turns it into bytes.
  static qavSpec_t OneFrame(std::vector<qavLayerSpec_t> layers) {
    qavSpec_t spec;
    spec.ticksPerFrame = 4;
    spec.duration = 4;
    qavFrameSpec_t frame;
    frame.layers = std::move(layers);
    spec.frames.push_back(frame);
    return spec;
  }
};

TEST_F(QAVTest, ParsesWidenedFieldsAndCachesById) {
  qavSpec_t spec;
  spec.ticksPerFrame = 6;
  spec.duration = 30;
  spec.originX = -12;
  spec.originY = 34;
  qavFrameSpec_t frame;
  // Negative numbers sit next to positive ones in the paired slots, so a field read as unsigned or
  // two swapped slots would fail the checks below.
  frame.trigger[0] = -2;
  frame.trigger[1] = 9;
  frame.sound[0] = 300;
  frame.sound[1] = -1;
  // Must come back as 65535; a signed 16-bit field would give -1.
  frame.soundValue[0] = 0xFFFF;
  frame.soundValue[1] = 5;
  qavLayerSpec_t layer;
  layer.tile = 0x12345;  // only the low 16 bits are kept
  // Beyond the signed 16-bit range in both directions, so a position narrowed on the way would not
  // survive.
  layer.x = -70000;
  layer.y = 70000;
  // One and a half times 65536, which is the scale of 1.
  layer.scale = 98304;
  layer.flags = 0x121;
  layer.shade = -20;
  // Above 127, so a signed byte would turn it into -56.
  layer.palette = 200;
  layer.angle = -512;
  // The filled layer goes in slot 1 behind a default one, so the test also depends on the distance
  // between layers being right.
  frame.layers = {qavLayerSpec_t{}, layer};
  spec.frames = {frame, qavFrameSpec_t{}};
  Mount({{5, MakeQav(spec)}});

  qenSkarnQAV::qav_t* qav = qenSkarnQAV::GetQAV(5);
  ASSERT_NE(qav, nullptr);
  EXPECT_EQ(qav->dwFrames, 2u);
  EXPECT_EQ(qav->ticksPerFrame, 6u);
  EXPECT_EQ(qav->duration, 30u);
  EXPECT_EQ(qav->originX, -12);
  EXPECT_EQ(qav->originY, 34);
  ASSERT_EQ(qav->frames.size(), 2u);
  const qenSkarnQAV::qavFrame_t& f = qav->frames[0];
  EXPECT_EQ(f.trigger[0], -2);
  EXPECT_EQ(f.trigger[1], 9);
  EXPECT_EQ(f.sound[0], 300);
  EXPECT_EQ(f.sound[1], -1);
  EXPECT_EQ(f.soundValue[0], 0xFFFF);
  EXPECT_EQ(f.soundValue[1], 5);
  const qenSkarnQAV::qavLayer_t& l = f.layers[1];
  EXPECT_EQ(l.tile, 0x2345);
  EXPECT_EQ(l.x, -70000);
  EXPECT_EQ(l.y, 70000);
  EXPECT_EQ(l.scale, 98304);
  EXPECT_EQ(l.flags, 0x121u);
  EXPECT_EQ(l.shade, -20);
  EXPECT_EQ(l.palette, 200);
  EXPECT_EQ(l.angle, -512);
  // The same pointer shows that the second call was served from the cache and not parsed again.
  EXPECT_EQ(qenSkarnQAV::GetQAV(5), qav);
  // A missing lump stays missing.
  EXPECT_EQ(qenSkarnQAV::GetQAV(6), nullptr);
  EXPECT_EQ(qenSkarnQAV::GetQAV(6), nullptr);
}

// The header's frame count is set apart from the frames really written, to see that GetQAV checks
// it against the lump's size before reading frames.
TEST_F(QAVTest, DamagedLumpsAreRefusedAndNothingIsCached) {
  qavSpec_t zero = OneFrame({});
  // The one row with its flag set: no frames at all is tied to the assertion text passed below,
  // while the other rows are expected to warn.
  zero.frameCount = 0;
  qavSpec_t tooMany = OneFrame({});
  // One frame too many: the data ends where the second would begin.
  tooMany.frameCount = 2;
  qavSpec_t huge = OneFrame({});
  // Multiplied by any frame size above one byte, this count overflows 32 bits, so a size check
  // done in 32 bits could be fooled.
  huge.frameCount = 0xFFFFFFFF;
  std::string cut = MakeQav(OneFrame({}));
  // The count is right but the last frame lacks its final byte.
  cut.resize(cut.size() - 1);
  const std::vector<qenAnimTest::damagedLump_t> rows = {{1, MakeQav(zero), true},
                                                        {2, MakeQav(tooMany), false},
                                                        {3, MakeQav(huge), false},
                                                        {4, cut, false},
                                                        {5, std::string("QAV\x1A", 4) + std::string(10, '\0'), false}};
  std::vector<std::pair<int32_t, std::string>> lumps;
  for (const qenAnimTest::damagedLump_t& row : rows) {
    lumps.push_back({row.id, row.data});
  }
  Mount(lumps);
  qenAnimTest::ExpectDamagedLumpsRefused(rows, &qenSkarnQAV::GetQAV, "pQAV->dwFrames > 0");
  // Starts at 2 because lump 1 is covered by the assertion text instead of a warning.
  for (int32_t id = 2; id <= 5; id++) {
    EXPECT_TRUE(WasWarned("qenSkarnQAV::GetQAV: QAV " + std::to_string(id))) << id;
  }
}

// A frame's events are raised when the clock leaves it, not when it is entered, so the first Tick
// of a fresh animation is silent.
TEST_F(QAVTest, TickRaisesTheLeftFramesEventsThenLoopsOrStops) {
  qavSpec_t spec;
  spec.ticksPerFrame = 4;  // a frame lasts 2.0; the clock gains 1.125 per tic
  spec.duration = 8;
  spec.frames.resize(2);
  spec.frames[0].trigger[0] = 3;
  spec.frames[0].sound[1] = 40;
  spec.frames[0].soundValue[1] = 2;
  spec.frames[1].trigger[1] = 7;
  spec.frames[1].sound[0] = -5;  // not above 0: no event
  qavSpec_t still = spec;
  // The same frames and events without a rate, for the last part of the test.
  still.ticksPerFrame = 0;
  Mount({{1, MakeQav(spec)}, {2, MakeQav(still)}});

  RecordingQAV looping;
  looping.PlayQAV(1, true);
  // What one Tick should leave behind: the current frame, and the events it raised joined with
  // commas.
  struct step_t {
    uint32_t frame;
    const char* events;
  };
  // Clock: 1.125, 2.25 -> 0.25 (frame 0 left), 1.375, 2.5 -> 0.5 (frame 1 left, loop).
  const step_t steps[] = {{0, ""}, {1, "trigger 3,sound 40 18,"}, {1, ""}, {0, "trigger 7,"}};
  for (const step_t& step : steps) {
    looping.events.clear();
    looping.Tick();
    std::string joined;
    for (const std::string& e : looping.events) {
      joined += e + ",";
    }
    EXPECT_EQ(looping.m_dwCurFrame, step.frame);
    EXPECT_EQ(joined, step.events);
  }
  EXPECT_TRUE(looping.m_bPlaying);
  // The 0.5 left over when frame 1 ends is dropped at the loop, unlike the 0.25 carried from frame
  // 0 into frame 1.
  EXPECT_FLOAT_EQ(looping.m_frameClock, 0.0f);

  // A one-shot: remaining = duration - 2 = 6, refusing replacements until it is over.
  RecordingQAV once;
  // Not looping: while it runs, PlayQAV(2) leaves the id at 1. The fourth Tick takes the clock
  // past the end of the second frame, and from then on a new animation is accepted.
  once.PlayQAV(1);
  EXPECT_FLOAT_EQ(once.m_remaining, 6.0f);
  once.Tick();
  once.PlayQAV(2);
  EXPECT_EQ(once.m_id, 1);
  for (int i = 0; i < 3; i++) {
    once.Tick();
  }
  EXPECT_FALSE(once.m_bPlaying);
  EXPECT_EQ(once.m_dwCurFrame, 1u);  // stays on its last frame
  EXPECT_FLOAT_EQ(once.m_remaining, 0.0f);
  once.PlayQAV(2);
  EXPECT_EQ(once.m_id, 2);
  EXPECT_TRUE(once.m_bPlaying);

  // Ticks per frame 0: one frame per Tick.
  RecordingQAV fast;
  // The two ticks make one full loop, so the events are those of both frames, once each and in
  // order.
  fast.PlayQAV(2, true);
  fast.Tick();
  EXPECT_EQ(fast.m_dwCurFrame, 1u);
  fast.Tick();
  EXPECT_EQ(fast.m_dwCurFrame, 0u);
  EXPECT_EQ(fast.events, (std::vector<std::string>{"trigger 3", "sound 40 18", "trigger 7"}));
}

// Follows one draw from the layers through the pool to the render calls, then looks at the
// vertices, which stay readable in the pool after the flush.
TEST_F(QAVTest, DrawEmitsOneQuadPerLayerThroughThePool) {
  WriteTiles();
  qavSpec_t spec = OneFrame({});
  // The origin is added to both the draw position and the layer's own position.
  spec.originX = 7;
  spec.originY = -4;
  qavLayerSpec_t layer;
  layer.tile = 1;
  layer.x = 100;
  layer.y = 50;
  layer.shade = 5;
  layer.palette = 3;
  // Layer 1 is empty, layer 3 names a tile that does not exist: both draw nothing.
  qavLayerSpec_t missing;
  missing.tile = 50;
  qavLayerSpec_t second = layer;
  // Differs from the first layer in x alone, so the fifth vertex tells whether the second quad
  // came from this layer.
  second.x = 0;
  spec.frames[0].layers = {layer, qavLayerSpec_t{}, second, missing};
  Mount({{1, MakeQav(spec)}});

  qenSkarnQAVObject object;
  // Mounting and setup may have made calls of their own; the log is emptied so the counts below
  // belong to Draw.
  qenRHINull::ClearCallLog();
  object.Draw(10.0f, 20.0f, 255, 0, 0, false);
  EXPECT_EQ(qenRHINull::CountCalls("DrawIndexedGeometry"), 0) << "nothing without an animation";
  object.PlayQAV(1);

  // Has to exist before Draw, as it keeps the offset and bytes of what is uploaded to the
  // RenderView block.
  qenAnimTest::ScopedRecordingBlock view(RenderViewUniformBuffer(), "RenderView", sizeof(cUniformBufferRenderView));
  qenRHINull::ClearCallLog();
  object.Draw(10.0f, 20.0f, 255, -3, 0, false);

  EXPECT_EQ(static_cast<qenRenderScreenLocal*>(qen::cRenderScreen)->m_fVirtualWidth, 320.0f);
  EXPECT_EQ(static_cast<qenRenderScreenLocal*>(qen::cRenderScreen)->m_fVirtualHeight, 240.0f);
  EXPECT_EQ(ArgsOf("BindShader"), std::vector<std::string>{"progs/skarnShaderNoFog"});
  EXPECT_EQ(ArgsOf("SetBlendFunc"), std::vector<std::string>{"4, 5, 0, 0"});
  EXPECT_EQ(ArgsOf("UpdateUniformBuffer"), std::vector<std::string>{"ColorPalette, 0, 20"});
  // One draw for both quads: the 12 is two quads of six indices, matching the pool's index count
  // below.
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 6, 12, 0"});

  // The flush drew with diag(1, 1.2, 1, 1) times the screen's model-view, then put it back.
  // The screen's projection and model-view, the stretched model-view, the restore.
  ASSERT_EQ(view->uploads.size(), 4u);
  // A 4 x 4 matrix of floats takes 64 bytes, so this offset is the model-view, right behind the
  // projection.
  ASSERT_EQ(view->uploads[1].offset, 64u);
  const std::string before = view->uploads[1].bytes;
  float screen[16];
  std::memcpy(screen, before.data(), sizeof(screen));
  float stretched[16];
  ASSERT_EQ(view->uploads[2].offset, 64u);
  std::memcpy(stretched, view->uploads[2].bytes.data(), sizeof(stretched));
  for (int i = 0; i < 16; i++) {
    // Multiplying by the diagonal matrix from the left scales the second row, elements 4 to 7, and
    // leaves the other twelve alone.
    const float expected = (i >= 4 && i < 8) ? screen[i] * 1.2f : screen[i];
    EXPECT_FLOAT_EQ(stretched[i], expected) << i;
  }
  // Compared byte for byte: the saved matrix has to come back, and dividing by 1.2 again could
  // leave rounding errors.
  EXPECT_EQ(view->uploads[3].bytes, before);

  const qenSkarnVertexPoolLocal& pool = VertexPool();
  ASSERT_EQ(pool.GetVertexCount(), 8u);
  ASSERT_EQ(pool.GetIndexCount(), 12u);
  // Two triangles per quad. The second six are the first six plus 4, the number of vertices in the
  // quad before.
  const uint32_t indices[12] = {3, 1, 0, 2, 1, 3, 7, 5, 4, 6, 5, 7};
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(pool.GetIndices()[i], indices[i]) << i;
  }
  artTile_t* tile = nullptr;
  // The expected offset is asked of the tile cache, so the test does not rely on where the tile
  // was placed.
  const tilePageEntry_t entry = ArtTiles()->GetTileTexture(1, false, &tile, 0);
  ASSERT_NE(tile, nullptr);
  // Centred 4 x 2 tile at (100 + 10 + 7, 50 + 20 - 4).
  const float xs[4] = {115.0f, 119.01f, 119.01f, 115.0f};
  const float ys[4] = {65.0f, 65.0f, 67.01f, 67.01f};
  // The far texture coordinate stops just short of 1. Comparing bits catches a value that is
  // merely close.
  const uint32_t one = FloatBits(0.99999f);
  EXPECT_EQ(one, 0x3F7FFF58u);
  const uint32_t us[4] = {0, one, one, 0};
  const uint32_t vs[4] = {0, 0, one, one};
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    const qenSkarnPoolVertex& v = pool.GetVertices()[k];
    EXPECT_FLOAT_EQ(v.x, xs[k]);
    EXPECT_FLOAT_EQ(v.y, ys[k]);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(FloatBits(v.u), us[k]);
    EXPECT_EQ(FloatBits(v.v), vs[k]);
    EXPECT_EQ(v.color[0], 130);  // 5 - 3 + 128
    EXPECT_EQ(v.color[1], 255);
    EXPECT_EQ(v.color[2], 3);
    EXPECT_EQ(v.color[3], 0);
    EXPECT_EQ(static_cast<uint32_t>(v.tile[0]), static_cast<uint32_t>(entry.offset));
    // Width in the high 16 bits, height in the low 16, here for the 4 x 2 tile.
    EXPECT_EQ(v.tile[1], (4 << 16) | 2);
    EXPECT_EQ(v.tile[2], (4 << 16) | 2);
  }
  // The second layer sits at x 0: 0 + 10 + 7 - 2 = 15.
  EXPECT_FLOAT_EQ(pool.GetVertices()[4].x, 15.0f);
}

// One layer per row, each trying a single rule of how the layer's fields combine with the
// arguments of Draw.
TEST_F(QAVTest, LayerFlagsShadePaletteAndPlacement) {
  WriteTiles();
  struct row_t {
    const char* name;
    qavLayerSpec_t layer;
    // The next three go to Draw. Without a translucency flag the alpha passes through, as 200
    // does; with one, the flags decide, and both together have a result of their own.
    uint8_t alpha;
    int8_t shade;
    uint8_t palette;
    // Shade is the sum of layer, argument and 128, held to 0..255: 100 + 100 + 128 gives 255, -100
    // - 100 + 128 gives 0. A palette argument of 9 replaces the layer's 4, while 0 keeps it.
    uint8_t expectAlpha, expectShade, expectPalette;
    float left, top, right, bottom;  // of the top-left and bottom-right vertices
    bool uFlipped, vFlipped;
  };
  // The defaults are neutral: shade 0 and a scale of 65536, which is 1, so a row names just what
  // it tests.
  auto layer = [](int32_t tile, uint32_t flags, int8_t shade = 0, uint8_t palette = 4, int32_t scale = 65536) {
    qavLayerSpec_t l;
    l.tile = tile;
    l.flags = flags;
    l.shade = shade;
    l.palette = palette;
    l.scale = scale;
    return l;
  };
  // Scale 2 makes the 4 x 2 tile 8 x 4, from -4 to 4.02, so the extra 0.01 is scaled too. For the
  // 3 pixel width, -1.5 + 0.5 gives a left edge of -1, and mirrored -1.5 - 0.5 gives -2.
  const std::vector<row_t> rows = {
      {"both translucencies", layer(1, 0x21), 255, 0, 0, 226, 128, 4, -2, -1, 2.01f, 1.01f, false, false},
      {"translucent", layer(1, 0x01), 255, 0, 0, 86, 128, 4, -2, -1, 2.01f, 1.01f, false, false},
      {"reverse translucent", layer(1, 0x20), 255, 0, 0, 169, 128, 4, -2, -1, 2.01f, 1.01f, false, false},
      {"shade clamps high", layer(1, 0, 100), 200, 100, 9, 200, 255, 9, -2, -1, 2.01f, 1.01f, false, false},
      {"shade clamps low", layer(1, 0, -100), 200, -100, 0, 200, 0, 4, -2, -1, 2.01f, 1.01f, false, false},
      {"corner on the position", layer(1, 0x10), 255, 0, 0, 255, 128, 4, 0, 0, 4.01f, 2.01f, false, false},
      {"scale 2", layer(1, 0, 0, 4, 131072), 255, 0, 0, 255, 128, 4, -4, -2, 4.02f, 2.02f, false, false},
      {"x flip", layer(1, 0x100), 255, 0, 0, 255, 128, 4, -2, -1, 2.01f, 1.01f, true, false},
      {"y flip", layer(1, 0x04), 255, 0, 0, 255, 128, 4, -2, -1, 2.01f, 1.01f, false, true},
      // 3 x 5: half a pixel towards +x and +y, towards -x when mirrored.
      {"odd size", layer(2, 0), 255, 0, 0, 255, 128, 4, -1.0f, -2.0f, 2.01f, 3.01f, false, false},
      {"odd size x flip", layer(2, 0x100), 255, 0, 0, 255, 128, 4, -2.0f, -2.0f, 1.01f, 3.01f, true, false},
  };
  std::vector<std::pair<int32_t, std::string>> lumps;
  for (size_t i = 0; i < rows.size(); i++) {
    lumps.push_back({static_cast<int32_t>(10 + i), MakeQav(OneFrame({rows[i].layer}))});
  }
  Mount(lumps);
  const uint32_t one = FloatBits(0.99999f);
  for (size_t i = 0; i < rows.size(); i++) {
    const row_t& row = rows[i];
    SCOPED_TRACE(row.name);
    // Empties the pool so that vertices 0 and 2 belong to this row.
    VertexPool().ResetForTests();
    qenSkarnQAVObject object;
    object.PlayQAV(static_cast<int32_t>(10 + i));
    object.Draw(0.0f, 0.0f, row.alpha, row.shade, row.palette, true);
    ASSERT_EQ(VertexPool().GetVertexCount(), 4u);
    const qenSkarnPoolVertex& topLeft = VertexPool().GetVertices()[0];
    const qenSkarnPoolVertex& bottomRight = VertexPool().GetVertices()[2];
    EXPECT_EQ(topLeft.color[1], row.expectAlpha);
    EXPECT_EQ(topLeft.color[0], row.expectShade);
    EXPECT_EQ(topLeft.color[2], row.expectPalette);
    EXPECT_FLOAT_EQ(topLeft.x, row.left);
    EXPECT_FLOAT_EQ(topLeft.y, row.top);
    EXPECT_FLOAT_EQ(bottomRight.x, row.right);
    EXPECT_FLOAT_EQ(bottomRight.y, row.bottom);
    // A flip swaps the texture coordinates and leaves the corners where they are, so the top-left
    // vertex gets the far coordinate.
    EXPECT_EQ(FloatBits(topLeft.u), row.uFlipped ? one : 0u);
    EXPECT_EQ(FloatBits(topLeft.v), row.vFlipped ? one : 0u);
    EXPECT_EQ(FloatBits(bottomRight.u), row.uFlipped ? 0u : one);
  }
}

// Rotation is checked on one corner, which is enough to tell the direction of the turn and its
// centre.
TEST_F(QAVTest, RotatedLayerTurnsAboutItsPosition) {
  WriteTiles();
  qavLayerSpec_t l;
  l.tile = 1;
  l.x = 50;
  l.y = 60;
  l.angle = 512;  // a quarter turn: (cx, cy) -> (-cy, cx)
  Mount({{1, MakeQav(OneFrame({l}))}});
  qenSkarnQAVObject object;
  object.PlayQAV(1);
  object.Draw(0.0f, 0.0f, 255, 0, 0, true);
  ASSERT_EQ(VertexPool().GetVertexCount(), 4u);
  const qenSkarnPoolVertex& topLeft = VertexPool().GetVertices()[0];
  // From the centre the corner is (-2, -1), which turns to (1, -2), so (50 + 1, 60 - 2). A
  // tolerance is used because the sine and cosine are rounded.
  EXPECT_NEAR(topLeft.x, 51.0f, 1e-4);
  EXPECT_NEAR(topLeft.y, 58.0f, 1e-4);
}

}  // namespace
