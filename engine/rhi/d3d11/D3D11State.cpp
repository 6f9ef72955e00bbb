// The render state: recording setters, viewport and scissor, and the caches of
// rasterizer, depth-stencil and blend state objects keyed by their descriptors.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/d3d11/D3D11RHI.h"
#include "engine/rhi/d3d11/D3D11StateCache.h"

namespace {

// The context is fetched at each call and not stored, so a changed device or immediate context is
// picked up by the next call.
qenRHIContextD3D11& Ctx() { return qenRHID3D11::Context(); }
ID3D11DeviceContext* Immediate() { return Ctx().m_pImmediateContext; }

}  // namespace

namespace qenRHID3D11 {

stateCaches_t& StateCaches() {
  static stateCaches_t s_caches;
  return s_caches;
}

}  // namespace qenRHID3D11

qenRHIStateD3D11::~qenRHIStateD3D11() {
  // The query is a raw pointer, so its reference is dropped by hand; the members below release
  // through their own wrappers.
  if (m_pDisjointQuery != nullptr) {
    m_pDisjointQuery->Release();
    m_pDisjointQuery = nullptr;
  }
  m_pBoundTarget.Release();
  m_pBackBufferTarget.Release();
  for (int32_t i = 0; i < MAX_TEXTURE_UNITS; ++i) {
    m_textureUnits[i] = textureUnit_t{};
    m_unitTextures[i].Release();
  }
  m_uniformBuffersByName.Clear();
  for (int32_t i = 0; i < MAX_TEXTURE_UNITS; ++i) {
    m_pBoundViews[i].Release();
    m_pBoundSamplers[i].Release();
  }
  m_pBoundInputLayout.Release();
  m_pBoundRasterizer.Release();
  m_pBoundDepthStencil.Release();
  m_pBoundBlend.Release();
}

// With no bound target, drawing goes to the window, so the window supplies the size. SetViewport
// and SetScissorRect depend on this height to turn bottom-up y values into top-down ones.
int32_t qenRHIStateD3D11::TargetHeight() const {
  return m_pBoundTarget ? m_pBoundTarget->Height() : qenPlatform::cApp->GetWindowHeight();
}

int32_t qenRHIStateD3D11::TargetWidth() const {
  return m_pBoundTarget ? m_pBoundTarget->Width() : qenPlatform::cApp->GetWindowWidth();
}

void qenRHIStateD3D11::Init() {
  m_bBlend = false;
  m_blendSrcColor = RBF_SRC_ALPHA;
  m_blendDstColor = RBF_ONE_MINUS_SRC_ALPHA;
  // With these defaults an enabled blend writes 0 to the target's alpha: source alpha * 0 + target
  // alpha * 0.
  m_blendSrcAlpha = RBF_ZERO;
  m_blendDstAlpha = RBF_ZERO;
  m_bDepthTest = false;
  m_bDepthMask = true;
  m_bStencilTest = false;
  m_stencilWriteMask = 255;
  m_stencilFunc[0] = RCF_ALWAYS;
  m_stencilFunc[1] = RCF_ALWAYS;
  // CommitStateObjects casts this to unsigned, so -1 reaches SetDepthStencilState as 0xFFFFFFFF.
  m_stencilRef = -1;
  m_stencilMask = 255;
  for (int face = 0; face < 2; ++face) {
    for (int op = 0; op < 3; ++op) {
      // StencilOp has no case for 1 and maps it to KEEP, so by default the stencil buffer is left
      // as it is on every outcome.
      m_stencilOps[face][op] = 1;
    }
  }
  m_bCull = true;
  m_cullFace = RCULL_BACK;
  m_bScissor = false;
  m_bMultisample = false;
  m_bColorMask = true;
  m_clearColor[0] = m_clearColor[1] = m_clearColor[2] = 0.0f;
  m_clearColor[3] = 1.0f;
  m_clearDepth = 1.0f;
  m_clearStencil = 0;
  // Must be set before the SetViewport call below, which copies the range into the Direct3D
  // viewport.
  m_depthRange[0] = 0.0f;
  m_depthRange[1] = 1.0f;
  m_currentUnit = 0;
  m_boundAttachmentFlags = 0;
  // Texture constructors increment before they read, so the first handle handed out after this is
  // 1.
  m_textureIdCounter = 0;

  // The targets of the previous Init belong to the old window (a video restart may
  // change its size): the first viewport must be measured against the new one.
  m_pBoundTarget.Release();
  m_pBackBufferTarget.Release();

  // Resets a contiguous run of counters, both ends included. A counter added to the enum between
  // these two is reset here as well.
  for (int32_t i = D3D11_STAT_RASTER_STATES; i <= D3D11_STAT_STATE_CHANGES; ++i) {
    D3D11Stat(static_cast<d3d11Stat_t>(i)).Set(0);
  }
  m_uniformBuffersByName.Clear();

  // The bound target was released above, so TargetHeight gives the window height and the flipped
  // top comes out as h - 0 - h = 0.
  SetViewport(0, 0, qenPlatform::cApp->GetWindowWidth(), qenPlatform::cApp->GetWindowHeight());
  const D3D11_RECT rect = {0, 0, TargetWidth(), TargetHeight()};
  Immediate()->RSSetScissorRects(1, &rect);
  m_scissorRect[0] = 0;
  m_scissorRect[1] = 0;
  m_scissorRect[2] = rect.right;
  m_scissorRect[3] = rect.bottom;

  for (int32_t i = 0; i < MAX_TEXTURE_UNITS; ++i) {
    // The slot is emptied on the device here, because ReleaseStateObjects only drops references
    // and would leave the old view bound in the context.
    if (m_pBoundViews[i]) {
      ID3D11ShaderResourceView* none = nullptr;
      Immediate()->PSSetShaderResources(static_cast<UINT>(i), 1, &none);
      m_pBoundViews[i].Release();
    }
    m_textureUnits[i] = textureUnit_t{};
    m_unitTextures[i].Release();
  }
  ReleaseStateObjects();
  // A new device has nothing bound in its input assembler.
  for (vertexSlot_t& slot : m_vertexSlots) {
    slot = vertexSlot_t{};
  }
  m_indexSlot = vertexSlot_t{};
  m_boundTopology = 0;

  CreateBackBufferRenderTarget();

  // CreateQuery below overwrites the pointer, so a query left from an earlier Init has to be
  // released first or its reference would leak.
  if (m_pDisjointQuery != nullptr) {
    m_pDisjointQuery->Release();
    m_pDisjointQuery = nullptr;
  }
  D3D11_QUERY_DESC desc = {D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
  QEN_D3D11_CHECK("CreateQuery", Ctx().m_pDevice->CreateQuery(&desc, &m_pDisjointQuery));
}

// Forgets what is bound and empties the shared caches. It makes no call on the device context;
// with the bound pointers empty, the next commit finds every state object different and sets it
// again.
void qenRHIStateD3D11::ReleaseStateObjects() {
  qenRHID3D11::stateCaches_t& caches = qenRHID3D11::StateCaches();
  m_pBoundInputLayout.Release();
  m_pBoundRasterizer.Release();
  m_pBoundDepthStencil.Release();
  m_pBoundBlend.Release();
  m_boundStencilRef = 0;
  for (int32_t i = 0; i < MAX_TEXTURE_UNITS; ++i) {
    m_pBoundSamplers[i].Release();
    m_pBoundViews[i].Release();
  }
  caches.Clear();
}

// ---------------------------------------------------------------------------------------
// Setters.

void qenRHIStateD3D11::SetBlendFunc(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) {
  // Only recorded here. The values take effect when CommitStateObjects builds the blend
  // descriptor, so several setters in a row cost no device calls.
  m_blendSrcColor = srcColor;
  m_blendDstColor = dstColor;
  m_blendSrcAlpha = srcAlpha;
  m_blendDstAlpha = dstAlpha;
}

void qenRHIStateD3D11::SetStencilFuncOp(int32_t backFunc, int32_t frontFunc, int32_t ref, uint32_t mask,
                                        int32_t backFail, int32_t backDepthFail, int32_t backPass, int32_t frontFail,
                                        int32_t frontDepthFail, int32_t frontPass) {
  // The depth-stencil state object is built from the cache at the draw.
  StoreStencilFuncOp(backFunc, frontFunc, ref, mask, backFail, backDepthFail, backPass, frontFail, frontDepthFail,
                     frontPass);
}

// Takes a rectangle whose origin is the bottom left corner and applies it at once. The flip uses
// the height of the target bound at the time of the call, so the target must be bound first.
void qenRHIStateD3D11::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t h = TargetHeight();
  m_viewportRect[0] = x;
  m_viewportRect[1] = y;
  m_viewportRect[2] = width;
  m_viewportRect[3] = height;
  m_d3dViewport.TopLeftX = static_cast<float>(x);
  // Direct3D measures from the top. On a target 1080 high, y = 100 and height = 200 give a top of
  // 1080 - 100 - 200 = 780.
  m_d3dViewport.TopLeftY = static_cast<float>(h - y - height);
  m_d3dViewport.Width = static_cast<float>(width);
  m_d3dViewport.Height = static_cast<float>(height);
  m_d3dViewport.MinDepth = m_depthRange[0];
  m_d3dViewport.MaxDepth = m_depthRange[1];
  Immediate()->RSSetViewports(1, &m_d3dViewport);
}

void qenRHIStateD3D11::ResetViewport() {
  SetViewport(0, 0, qenPlatform::cApp->GetWindowWidth(), qenPlatform::cApp->GetWindowHeight());
}

// Direct3D keeps the depth range inside the viewport, so the whole viewport is sent again with the
// rectangle of the last SetViewport.
void qenRHIStateD3D11::SetDepthRange(float zNear, float zFar) {
  m_depthRange[0] = zNear;
  m_depthRange[1] = zFar;
  m_d3dViewport.MinDepth = zNear;
  m_d3dViewport.MaxDepth = zFar;
  Immediate()->RSSetViewports(1, &m_d3dViewport);
}

// Turning the scissor off restores the full rectangle at once, while the enable flag itself
// reaches the device through the rasterizer state at the next commit. Turning it on leaves the
// rectangle as it was.
void qenRHIStateD3D11::SetScissor(bool enable) {
  if (m_bScissor && !enable) {
    ResetScissorRect();
  }
  m_bScissor = enable;
}

void qenRHIStateD3D11::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // A rectangle given while the scissor is off is dropped and not remembered, so SetScissor(true)
  // has to come first.
  if (!m_bScissor) {
    return;
  }
  const int32_t h = TargetHeight();
  // Flipped like the viewport, but stored as edges. With h = 1080, the input (10, 20, 100, 50)
  // gives left 10, top 1010, right 110, bottom 1060.
  D3D11_RECT rect = {x, h - y - height, x + width, h - y};
  if (rect.left >= rect.right || rect.top >= rect.bottom) {
    rect = {0, 0, qenPlatform::cApp->GetWindowWidth(), qenPlatform::cApp->GetWindowHeight()};
  }
  Immediate()->RSSetScissorRects(1, &rect);
  // The record keeps the caller's bottom-up values, not the flipped edges sent to the device.
  m_scissorRect[0] = x;
  m_scissorRect[1] = y;
  m_scissorRect[2] = width;
  m_scissorRect[3] = height;
}

void qenRHIStateD3D11::ResetScissorRect() {
  const D3D11_RECT rect = {0, 0, TargetWidth(), TargetHeight()};
  Immediate()->RSSetScissorRects(1, &rect);
  m_scissorRect[0] = 0;
  m_scissorRect[1] = 0;
  m_scissorRect[2] = rect.right;
  m_scissorRect[3] = rect.bottom;
}

void qenRHIStateD3D11::Flush() { Immediate()->Flush(); }

// ---------------------------------------------------------------------------------------
// Descriptors.

D3D11_COMPARISON_FUNC qenRHIStateD3D11::CompareFunc(int32_t value) {
  switch (value) {
    case RCF_LEQUAL:
      return D3D11_COMPARISON_LESS_EQUAL;
    case RCF_GEQUAL:
      return D3D11_COMPARISON_GREATER_EQUAL;
    case RCF_EQUAL:
      return D3D11_COMPARISON_EQUAL;
    case RCF_NOTEQUAL:
      return D3D11_COMPARISON_NOT_EQUAL;
    case RCF_GREATER:
      return D3D11_COMPARISON_GREATER;
    case RCF_LESS:
      return D3D11_COMPARISON_LESS;
    case RCF_NEVER:
      return D3D11_COMPARISON_NEVER;
    // RCF_ALWAYS arrives here, and so does any unknown value, which therefore passes every test.
    default:
      return D3D11_COMPARISON_ALWAYS;
  }
}

D3D11_STENCIL_OP qenRHIStateD3D11::StencilOp(int32_t value) {
  switch (value) {
    case 0:
      return D3D11_STENCIL_OP_REPLACE;
    case 2:
      return D3D11_STENCIL_OP_INCR;
    case 3:
      return D3D11_STENCIL_OP_DECR;
    case 4:
      return D3D11_STENCIL_OP_ZERO;
    // Covers 1, the value Init stores, and anything out of range.
    default:
      return D3D11_STENCIL_OP_KEEP;
  }
}

// The two colour factors name the opposite side of the blend. RBF_DST_COLOR reads the target's
// colour when used as the source factor, but the source's colour when used as the destination
// factor; the alpha factors mean the same on both sides.
D3D11_BLEND qenRHIStateD3D11::BlendFactor(int32_t value, bool bDestination) {
  switch (value) {
    case RBF_ONE:
      return D3D11_BLEND_ONE;
    case RBF_DST_COLOR:
      return bDestination ? D3D11_BLEND_SRC_COLOR : D3D11_BLEND_DEST_COLOR;
    case RBF_ONE_MINUS_DST_COLOR:
      return bDestination ? D3D11_BLEND_INV_SRC_COLOR : D3D11_BLEND_INV_DEST_COLOR;
    case RBF_SRC_ALPHA:
      return D3D11_BLEND_SRC_ALPHA;
    case RBF_ONE_MINUS_SRC_ALPHA:
      return D3D11_BLEND_INV_SRC_ALPHA;
    case RBF_DST_ALPHA:
      return D3D11_BLEND_DEST_ALPHA;
    case RBF_ONE_MINUS_DST_ALPHA:
      return D3D11_BLEND_INV_DEST_ALPHA;
    default:
      return D3D11_BLEND_ZERO;
  }
}

D3D11_RASTERIZER_DESC qenRHIStateD3D11::BuildRasterizerDesc() const {
  D3D11_RASTERIZER_DESC desc;
  // The descriptor's bytes become the cache key, so they are zeroed before the fields are filled;
  // stray bytes would make equal states look different.
  std::memset(&desc, 0, sizeof(desc));
  // Direct3D 11 has no point fill mode, so points are drawn as wireframe too.
  desc.FillMode = (m_polygonMode == RPM_LINE || m_polygonMode == RPM_POINT) ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
  desc.CullMode = D3D11_CULL_NONE;
  if (m_bCull && m_cullFace == RCULL_FRONT) {
    desc.CullMode = D3D11_CULL_FRONT;
  } else if (m_bCull && m_cullFace == RCULL_BACK) {
    desc.CullMode = D3D11_CULL_BACK;
  }
  // Counter-clockwise triangles are the front faces, which decides what the cull modes above
  // remove and which stencil face applies.
  desc.FrontCounterClockwise = TRUE;
  desc.DepthClipEnable = TRUE;
  desc.ScissorEnable = m_bScissor ? TRUE : FALSE;
  desc.MultisampleEnable = m_bMultisample ? TRUE : FALSE;
  desc.AntialiasedLineEnable = FALSE;
  return desc;
}

// Face index 1 holds the front settings and index 0 the back ones, the reverse of the order in
// which Direct3D declares them. Each face lists its operations as stencil fail, depth fail, pass.
D3D11_DEPTH_STENCIL_DESC qenRHIStateD3D11::BuildDepthStencilDesc() const {
  D3D11_DEPTH_STENCIL_DESC desc;
  std::memset(&desc, 0, sizeof(desc));
  // With DepthEnable off Direct3D also skips depth writes, whatever the write mask says.
  desc.DepthEnable = m_bDepthTest ? TRUE : FALSE;
  desc.DepthWriteMask = m_bDepthMask ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  desc.DepthFunc = CompareFunc(m_depthFunc);
  desc.StencilEnable = m_bStencilTest ? TRUE : FALSE;
  desc.StencilReadMask = static_cast<UINT8>(m_stencilMask & 0xFF);
  desc.StencilWriteMask = static_cast<UINT8>(m_stencilWriteMask & 0xFF);
  desc.FrontFace = {StencilOp(m_stencilOps[1][0]), StencilOp(m_stencilOps[1][1]), StencilOp(m_stencilOps[1][2]),
                    CompareFunc(m_stencilFunc[1])};
  desc.BackFace = {StencilOp(m_stencilOps[0][0]), StencilOp(m_stencilOps[0][1]), StencilOp(m_stencilOps[0][2]),
                   CompareFunc(m_stencilFunc[0])};
  return desc;
}

D3D11_BLEND_DESC qenRHIStateD3D11::BuildBlendDesc() const {
  D3D11_BLEND_DESC desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.AlphaToCoverageEnable = FALSE;
  desc.IndependentBlendEnable = FALSE;
  // With independent blending off Direct3D reads only entry 0. The rest get the same values, so
  // the key still depends on nothing but the recorded state.
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
    target.BlendEnable = m_bBlend ? TRUE : FALSE;
    target.SrcBlend = BlendFactor(m_blendSrcColor, false);
    target.DestBlend = BlendFactor(m_blendDstColor, true);
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.SrcBlendAlpha = BlendFactor(m_blendSrcAlpha, false);
    target.DestBlendAlpha = BlendFactor(m_blendDstAlpha, true);
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    // A mask of 0 blocks all four channels while depth and stencil writes go on.
    target.RenderTargetWriteMask = m_bColorMask ? D3D11_COLOR_WRITE_ENABLE_ALL : 0;
  }
  return desc;
}

// Builds the descriptor from the recorded state at each call; a device object is created only the
// first time that descriptor is seen.
ID3D11RasterizerState* qenRHIStateD3D11::GetRasterizerState() {
  return qenRHID3D11::LookupStateObject(qenRHID3D11::StateCaches().rasterizer, BuildRasterizerDesc(), &ID3D11Device::CreateRasterizerState,
                "CreateRasterizerState", D3D11_STAT_RASTER_STATES);
}

ID3D11DepthStencilState* qenRHIStateD3D11::GetDepthStencilState() {
  return qenRHID3D11::LookupStateObject(qenRHID3D11::StateCaches().depthStencil, BuildDepthStencilDesc(),
                &ID3D11Device::CreateDepthStencilState, "CreateDepthStencilState", D3D11_STAT_DEPTHSTENCIL_STATES);
}

ID3D11BlendState* qenRHIStateD3D11::GetBlendState() {
  return qenRHID3D11::LookupStateObject(qenRHID3D11::StateCaches().blend, BuildBlendDesc(), &ID3D11Device::CreateBlendState,
                "CreateBlendState", D3D11_STAT_BLEND_STATES);
}

// State and reference travel in one device call, so a change in either one sends both. Equal
// values return early and leave the change counter alone.
void qenRHIStateD3D11::SetDepthStencilState(ID3D11DepthStencilState* state, uint32_t reference) {
  if (state == m_pBoundDepthStencil.Get() && reference == m_boundStencilRef) {
    return;
  }
  Immediate()->OMSetDepthStencilState(state, reference);
  m_pBoundDepthStencil = state;
  m_boundStencilRef = reference;
  D3D11Stat(D3D11_STAT_STATE_CHANGES).Add(1);
}

// Turns the recorded state into bound objects and has to run before a draw that should see the
// setters' values. Comparing pointers is enough, since the cache returns the same object for the
// same descriptor.
void qenRHIStateD3D11::CommitStateObjects() {
  ID3D11RasterizerState* rasterizer = GetRasterizerState();
  if (rasterizer != m_pBoundRasterizer.Get()) {
    Immediate()->RSSetState(rasterizer);
    m_pBoundRasterizer = rasterizer;
    D3D11Stat(D3D11_STAT_STATE_CHANGES).Add(1);
  }
  SetDepthStencilState(GetDepthStencilState(), static_cast<uint32_t>(m_stencilRef));
  ID3D11BlendState* blend = GetBlendState();
  if (blend != m_pBoundBlend.Get()) {
    // A null factor array means a blend factor of 1 in each channel, and the full mask lets every
    // sample be written.
    Immediate()->OMSetBlendState(blend, nullptr, 0xFFFFFFFFu);
    m_pBoundBlend = blend;
    D3D11Stat(D3D11_STAT_STATE_CHANGES).Add(1);
  }
}
