/*
 * Drives the Direct3D 11 state singleton through its setters and checks what it records, which
 * descriptors it builds and which calls reach the reference device. Rasterizer, depth-stencil and
 * blend settings are stored first and turned into cached device objects by CommitStateObjects,
 * while viewport and enabled scissor rectangles go to the device at once. Start has to come first
 * in a test, because it initialises the context, then the state, and empties the call log that the
 * expectations read. The state object is shared between tests, so a setting that Init leaves alone
 * can carry over from an earlier one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/framework/base/Stats.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"

using namespace qenD3D11Test;

// Blending, culling and two counters are first moved off their starting values, so a match
// afterwards proves that the second Init wrote them and that they were not simply left over from
// Start.
TEST_F(D3D11Test, InitWritesTheStartingStateAndZeroesTheCounters) {
  Start();
  state().SetDepthFunc(RCF_GREATER);
  state().SetPolygonMode(RPM_LINE);
  state().SetBlend(true);
  state().SetCull(false);
  D3D11Stat(D3D11_STAT_STATE_CHANGES).Set(9);
  D3D11Stat(D3D11_STAT_RASTER_STATES).Set(3);
  state().Init();

  EXPECT_FALSE(state().m_bBlend);
  // In the numbering that the descriptor test below spells out, 4 is source alpha, 5 is inverse
  // source alpha and 0 is zero. Colour therefore starts with ordinary transparency factors, which
  // stay without effect while blending is off.
  EXPECT_EQ(state().m_blendSrcColor, 4);
  EXPECT_EQ(state().m_blendDstColor, 5);
  EXPECT_EQ(state().m_blendSrcAlpha, 0);
  EXPECT_EQ(state().m_blendDstAlpha, 0);
  EXPECT_TRUE(state().m_bCull);
  EXPECT_EQ(state().m_cullFace, 2);
  EXPECT_EQ(state().m_stencilRef, -1);
  EXPECT_EQ(state().m_stencilMask, 255u);
  EXPECT_EQ(state().m_stencilWriteMask, 255u);
  EXPECT_FLOAT_EQ(state().m_clearColor[3], 1.0f);
  // The depth function and the polygon mode keep what they had.
  EXPECT_EQ(state().m_depthFunc, RCF_GREATER);
  EXPECT_EQ(state().m_polygonMode, RPM_LINE);
  // Zero, but for the back buffer's texture and target made at the end of Init.
  for (int32_t i = D3D11_STAT_RASTER_STATES; i <= D3D11_STAT_STATE_CHANGES; ++i) {
    // The loop steps through the enum by number, so it relies on the counters lying between the
    // raster-state and state-change values. The trace names the counter, as a failed comparison
    // would show just two numbers.
    SCOPED_TRACE(D3D11StatName(static_cast<d3d11Stat_t>(i)));
    const bool backBuffer = i == D3D11_STAT_TEXTURE_RESOURCES || i == D3D11_STAT_RENDER_TARGETS;
    EXPECT_EQ(D3D11Stat(static_cast<d3d11Stat_t>(i)).Get(), backBuffer ? 1 : 0);
  }
  const qenStatGroupMap::node_t* group = GetStatGroupMap().Find(qenStr("rhi.d3d11"));
  // Stops the test on a missing group, since the next line dereferences it.
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->value->GetName(), "D3D11 RHI");

  // Init set the whole window as viewport and scissor and made the frame's disjoint query.
  EXPECT_EQ(qenD3D11Stand::CountCalls("CreateQuery"), 1);
  // Start emptied the log, so these calls belong to the second Init. The viewport lists x, y,
  // width, height and the depth range; the scissor lists left, top, right and bottom. At the
  // origin both end in the fixture's window size, 64 by 48.
  EXPECT_EQ(LastArgs("RSSetViewports"), "1, {0, 0, 64, 48, 0, 1}");
  EXPECT_EQ(LastArgs("RSSetScissorRects"), "1, {0, 0, 64, 48}");
  EXPECT_NE(state().m_pDisjointQuery, nullptr);
}

TEST_F(D3D11Test, RecordingSettersMakeNoDeviceCall) {
  Start();
  state().SetBlend(true);
  state().SetDepthTest(true);
  state().SetDepthFunc(RCF_LESS);
  state().SetBlendFunc(1, 1, 1, 1);
  state().SetCull(false);
  state().SetCullMode(RCULL_FRONT);
  state().SetPolygonMode(RPM_LINE);
  state().SetDepthMask(0);
  state().SetColorMask(0);
  state().SetStencilMask(7);
  state().SetClearDepth(0.5f);
  state().SetStencilTest(true);
  state().SetClearStencil(3);
  state().SetMultisample(true);
  state().SetStencilFuncOp(1, 2, 3, 4, 0, 2, 3, 4, 0, 2);
  state().SetScissor(true);  // turning it on records only
  // The streamed message is evaluated just when the expectation fails, so front() is not reached
  // on an empty list.
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty()) << CallNames().front();
}

TEST_F(D3D11Test, DescriptorsFollowTheRecordedState) {
  Start();
  struct compare_t {
    int32_t value;
    D3D11_COMPARISON_FUNC func;
  };
  // The engine's numbers do not follow the order of the Direct3D enum, hence one row for each. The
  // last row, 42, is outside the range and falls back to ALWAYS, which lets the test pass for
  // every pixel.
  const compare_t compares[] = {{0, D3D11_COMPARISON_LESS_EQUAL}, {1, D3D11_COMPARISON_GREATER_EQUAL},
                                {2, D3D11_COMPARISON_EQUAL},      {3, D3D11_COMPARISON_NOT_EQUAL},
                                {4, D3D11_COMPARISON_GREATER},    {5, D3D11_COMPARISON_LESS},
                                {6, D3D11_COMPARISON_ALWAYS},     {7, D3D11_COMPARISON_NEVER},
                                {42, D3D11_COMPARISON_ALWAYS}};
  for (const compare_t& row : compares) {
    SCOPED_TRACE(row.value);
    state().SetDepthFunc(row.value);
    // The first argument is the back face's function and the second the front face's. Holding the
    // front at 6 shows that the two faces are translated separately: a swap would put the row's
    // function on the front.
    state().SetStencilFuncOp(row.value, 6, 0, 255, 1, 1, 1, 1, 1, 1);
    const D3D11_DEPTH_STENCIL_DESC desc = state().BuildDepthStencilDesc();
    EXPECT_EQ(desc.DepthFunc, row.func);
    EXPECT_EQ(desc.BackFace.StencilFunc, row.func);
    EXPECT_EQ(desc.FrontFace.StencilFunc, D3D11_COMPARISON_ALWAYS);
  }

  struct op_t {
    int32_t value;
    D3D11_STENCIL_OP op;
  };
  // The value 9 has no operation of its own and becomes KEEP, which leaves the stencil buffer as
  // it was.
  const op_t ops[] = {{0, D3D11_STENCIL_OP_REPLACE}, {1, D3D11_STENCIL_OP_KEEP}, {2, D3D11_STENCIL_OP_INCR},
                      {3, D3D11_STENCIL_OP_DECR},    {4, D3D11_STENCIL_OP_ZERO}, {9, D3D11_STENCIL_OP_KEEP}};
  for (const op_t& row : ops) {
    SCOPED_TRACE(row.value);
    // Back fail, back depth-fail, back pass; front fail, front depth-fail, front pass.
    state().SetStencilFuncOp(6, 6, 0, 0x1FF, row.value, 1, 1, 1, 1, row.value);
    const D3D11_DEPTH_STENCIL_DESC desc = state().BuildDepthStencilDesc();
    EXPECT_EQ(desc.BackFace.StencilFailOp, row.op);
    EXPECT_EQ(desc.BackFace.StencilDepthFailOp, D3D11_STENCIL_OP_KEEP);
    EXPECT_EQ(desc.FrontFace.StencilPassOp, row.op);
    // The descriptor's mask is eight bits wide, so the recorded 0x1FF loses its ninth bit and
    // arrives as 0xFF.
    EXPECT_EQ(desc.StencilReadMask, 0xFF);
  }
  state().SetDepthMask(0);
  EXPECT_EQ(state().BuildDepthStencilDesc().DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
  state().SetDepthMask(1);
  EXPECT_EQ(state().BuildDepthStencilDesc().DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);

  struct raster_t {
    bool cull;
    int32_t mode;
    int32_t polygon;
    D3D11_CULL_MODE cullMode;
    D3D11_FILL_MODE fill;
  };
  // Two rows reach CULL_NONE by different ways: mode 3 with culling on, and mode 2 with culling
  // off, where the switch overrides the mode. Polygon modes 1 and 2 both end as wireframe, because
  // Direct3D 11 has no fill mode for points.
  const raster_t rasters[] = {
      {true, 1, 0, D3D11_CULL_FRONT, D3D11_FILL_SOLID}, {true, 2, 1, D3D11_CULL_BACK, D3D11_FILL_WIREFRAME},
      {true, 3, 2, D3D11_CULL_NONE, D3D11_FILL_WIREFRAME}, {false, 2, 0, D3D11_CULL_NONE, D3D11_FILL_SOLID},
  };
  for (const raster_t& row : rasters) {
    SCOPED_TRACE(row.mode);
    state().SetCull(row.cull);
    state().SetCullMode(row.mode);
    state().SetPolygonMode(row.polygon);
    const D3D11_RASTERIZER_DESC desc = state().BuildRasterizerDesc();
    EXPECT_EQ(desc.CullMode, row.cullMode);
    EXPECT_EQ(desc.FillMode, row.fill);
    EXPECT_EQ(desc.FrontCounterClockwise, TRUE);
    EXPECT_EQ(desc.DepthClipEnable, TRUE);
  }

  struct blend_t {
    int32_t factor;
    D3D11_BLEND source;
    D3D11_BLEND destination;
  };
  // Factors 2 and 3 depend on the side they are used on: each side is multiplied by the colour of
  // the other, so 2 is DEST_COLOR as a source and SRC_COLOR as a destination. The remaining
  // factors mean the same on both sides, and 8, past the end of the range, becomes ZERO.
  const blend_t blends[] = {
      {0, D3D11_BLEND_ZERO, D3D11_BLEND_ZERO},
      {1, D3D11_BLEND_ONE, D3D11_BLEND_ONE},
      {2, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_SRC_COLOR},
      {3, D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_INV_SRC_COLOR},
      {4, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_SRC_ALPHA},
      {5, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA},
      {6, D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_DEST_ALPHA},
      {7, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA},
      {8, D3D11_BLEND_ZERO, D3D11_BLEND_ZERO},
  };
  for (const blend_t& row : blends) {
    SCOPED_TRACE(row.factor);
    state().SetBlendFunc(row.factor, row.factor, row.factor, row.factor);
    const D3D11_BLEND_DESC desc = state().BuildBlendDesc();
    // Colour is read from the last of the eight target slots and alpha from the first, so a
    // builder that filled in just slot 0 would fail here.
    EXPECT_EQ(desc.RenderTarget[7].SrcBlend, row.source);
    EXPECT_EQ(desc.RenderTarget[7].DestBlend, row.destination);
    EXPECT_EQ(desc.RenderTarget[0].SrcBlendAlpha, row.source);
    EXPECT_EQ(desc.RenderTarget[0].DestBlendAlpha, row.destination);
  }
  state().SetColorMask(0);
  EXPECT_EQ(state().BuildBlendDesc().RenderTarget[3].RenderTargetWriteMask, 0);
  state().SetColorMask(1);
  EXPECT_EQ(state().BuildBlendDesc().RenderTarget[3].RenderTargetWriteMask, 0x0F);
}

TEST_F(D3D11Test, StateObjectsAreCachedAndBoundOnlyOnChange) {
  Start();
  state().SetDepthFunc(RCF_LEQUAL);  // Init keeps whatever the singleton had
  state().CommitStateObjects();
  // The first commit has nothing cached or bound, so each of the three kinds is created and then
  // bound. That makes three state changes, as creating an object is not counted as one.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"CreateRasterizerState", "RSSetState", "CreateDepthStencilState",
                                                   "OMSetDepthStencilState", "CreateBlendState", "OMSetBlendState"}));
  // The text before the first comma is the object's pointer, which differs from run to run, so the
  // comparison starts at the comma.
  EXPECT_EQ(LastArgs("OMSetBlendState").substr(LastArgs("OMSetBlendState").find(',')), ", null, 0xFFFFFFFF");
  EXPECT_EQ(D3D11Stat(D3D11_STAT_STATE_CHANGES).Get(), 3);
  EXPECT_EQ(D3D11Stat(D3D11_STAT_RASTER_STATES).Get(), 1);

  qenD3D11Stand::ClearCallLog();
  state().CommitStateObjects();
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty());
  EXPECT_EQ(D3D11Stat(D3D11_STAT_STATE_CHANGES).Get(), 3);

  // A depth function recorded while the depth test is off still makes its own object;
  // going back finds the first one in the cache.
  state().SetDepthFunc(RCF_GREATER);
  state().CommitStateObjects();
  // The log needed no clearing before this commit, as the one before it added nothing. Rasterizer
  // and blend settings did not change, so their objects are neither created nor bound again.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"CreateDepthStencilState", "OMSetDepthStencilState"}));
  qenD3D11Stand::ClearCallLog();
  state().SetDepthFunc(RCF_LEQUAL);
  state().CommitStateObjects();
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"OMSetDepthStencilState"}));
  // Three different depth-stencil bindings so far, but two objects: the return to RCF_LEQUAL was a
  // cache hit.
  EXPECT_EQ(D3D11Stat(D3D11_STAT_DEPTHSTENCIL_STATES).Get(), 2);

  // A new stencil reference alone rebinds the same object.
  qenD3D11Stand::ClearCallLog();
  state().SetStencilFuncOp(6, 6, 5, 255, 1, 1, 1, 1, 1, 1);
  state().CommitStateObjects();
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"OMSetDepthStencilState"}));
  EXPECT_EQ(LastArgs("OMSetDepthStencilState").substr(LastArgs("OMSetDepthStencilState").find(',')), ", 5");

  // Init empties the caches: the next commit creates every object again.
  state().Init();
  qenD3D11Stand::ClearCallLog();
  state().CommitStateObjects();
  EXPECT_EQ(qenD3D11Stand::CountCalls("CreateRasterizerState"), 1);
  EXPECT_EQ(qenD3D11Stand::CountCalls("RSSetState"), 1);
}

TEST_F(D3D11Test, CreatingAStateObjectThatFailsIsFatal) {
  Start();
  // The failure is armed for the next blend-state creation. The rasterizer and depth-stencil
  // objects come earlier in the commit and still succeed.
  qenD3D11Stand::FailNext("CreateBlendState", E_OUTOFMEMORY);
  const std::string fatal = qenTest::FatalOf([this] { state().CommitStateObjects(); });
  // Searching backwards from position 0 can match just at the start, so this is a test for the
  // prefix; whatever follows it in the message is left open.
  EXPECT_EQ(fatal.rfind("CreateBlendState - Not enough memory", 0), 0u) << fatal;
}

TEST_F(D3D11Test, ViewportAndScissorUseALowerLeftOrigin) {
  Start();
  state().SetDepthRange(0.25f, 0.75f);
  state().SetViewport(4, 8, 16, 10);
  // Direct3D measures from the top, so y becomes 48 - 8 - 10 = 30, the window height less the
  // bottom edge and the height. GetViewport below still returns the 8 that the caller gave.
  EXPECT_EQ(LastArgs("RSSetViewports"), "1, {4, 30, 16, 10, 0.25, 0.75}");
  const int32_t* rect = state().GetViewport();
  EXPECT_EQ((std::vector<int32_t>{rect[0], rect[1], rect[2], rect[3]}), (std::vector<int32_t>{4, 8, 16, 10}));

  // The scissor rectangle is ignored while the test is off, the recorded one included.
  qenD3D11Stand::ClearCallLog();
  state().SetScissorRect(1, 2, 3, 4);
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty());
  EXPECT_EQ(state().m_scissorRect[2], 64);

  state().SetScissor(true);
  state().SetScissorRect(2, 4, 10, 6);
  // The rectangle is turned over and changed from sizes to edges: right is 2 + 10 = 12, top is 48
  // - 4 - 6 = 38 and bottom is 48 - 4 = 44. The record keeps the caller's lower-left values.
  EXPECT_EQ(LastArgs("RSSetScissorRects"), "1, {2, 38, 12, 44}");
  EXPECT_EQ(state().m_scissorRect[1], 4);
  // An empty rectangle clips to the whole window; the values are recorded as given.
  state().SetScissorRect(2, 4, 0, 6);
  EXPECT_EQ(LastArgs("RSSetScissorRects"), "1, {0, 0, 64, 48}");
  EXPECT_EQ(state().m_scissorRect[2], 0);
  // The empty rectangle does not switch the scissor test off in the descriptor; it stays on with a
  // rectangle that cuts nothing away.
  EXPECT_EQ(state().BuildRasterizerDesc().ScissorEnable, TRUE);

  // Turning the test off resets the rectangle first.
  qenD3D11Stand::ClearCallLog();
  state().SetScissor(false);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"RSSetScissorRects"}));
  EXPECT_EQ(state().m_scissorRect[2], 64);
  EXPECT_EQ(state().m_scissorRect[3], 48);
}

// A video restart to a window of another size: the first viewport is measured against
// the new window, not the target bound before.
TEST_F(D3D11Test, InitAfterAResizeMeasuresTheNewWindow) {
  Start();
  // A bound target of 32 by 16 differs from both the old and the new window, so a viewport
  // measured against it would give a y that stands out: 16 - 0 - 80 = -64 in place of 0.
  qenRefCountPtr<qenRHITexture> colour(state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, RTA_RENDERTARGET, 32, 16, 1, 1, 1));
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(32, 16, 1, 1));
  target->AttachColorTexture(0, colour.Get(), 0, 0, 0);
  state().BindRenderTarget(target.Get(), 1);
  state().SetViewport(0, 0, 32, 16);
  ctx().Shutdown();
  m_app.SetWindow(100, 80);
  ctx().Init();
  // Cleared after the context's own Init, so that the first viewport in the log is the one set by
  // the state's Init.
  qenD3D11Stand::ClearCallLog();
  state().Init();
  const auto& log = qenD3D11Stand::CallLog();
  // LastArgs would hide the mistake this test looks for: a later, correct viewport would cover up
  // a first one measured against the old target.
  const auto first = std::find_if(log.begin(), log.end(), [](const auto& call) { return call.name == "RSSetViewports"; });
  ASSERT_NE(first, log.end());
  EXPECT_EQ(first->args, "1, {0, 0, 100, 80, 0, 1}");
  EXPECT_EQ(LastArgs("RSSetScissorRects"), "1, {0, 0, 100, 80}");
  EXPECT_EQ(state().m_pBoundTarget.Get(), state().m_pBackBufferTarget.Get());
  EXPECT_EQ(state().m_pBackBufferTarget->Width(), 100);
}
