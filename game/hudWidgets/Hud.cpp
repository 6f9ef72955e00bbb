/*
 * Runs the widgets of the local users through three paths: Tick settles the style and updates
 * them, OnInputEvent offers them input, and Draw paints them. Tick stores the style in m_hudStyle,
 * and drawing and the status bar test read it from there, so a changed variable takes effect at
 * the next Tick. The lists own their widgets by shared pointer, while players are borrowed. RHI
 * work is wrapped in render commands, which may run after the enqueuing function has returned.
 */
#include "game/hudWidgets/Hud.h"

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"
#include "game/core/GameSettings.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidget.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Palette.h"

// The three variables are polled by ComputeStyle on every Tick, so they need no change callback.
qenCvar cvarShowHud("g_showHud", "1", "Draw or hide game hud", CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);
qenCvar cvarFullHud("g_fullhud", "0", "Enable the full hud", CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);
qenCvar cvarCrosshair("g_crosshair", "1", "Enables the crosshair", CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);

// The shared state every HUD frame starts from: tile shading, no screen tint, the RGBA
// program, alpha blending of colour only, no depth, stencil or scissor.
void ApplyHudDrawState() {
  g_cColormaps.BindColormapTexture();
  g_cPalettes.BindPaletteTexture(0);
  qenRHI::cState->SetTextureUnit(0);
  // The uniform buffer may not exist yet; the palette block is then left alone and the rest of the
  // state is still set.
  if (qenRHIUniformBuffer* block = ColorPaletteUniformBuffer().uniformBuffer.Get()) {
    const cUniformBufferColorPalette zero;
    block->Update(&zero, 0, 4);
    block->Update(&zero, 0, sizeof(zero));
  }
  HudRGBAShader().Bind();
  qenRHIState* state = qenRHI::cState;
  state->SetCull(false);
  state->SetCullMode(0);
  state->SetPolygonMode(RPM_FILL);
  state->SetBlend(true);
  state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
  qenRenderUtils::ResetDepthStencilState();
  state->SetScissor(false);
  state->ResetScissorRect();
}

namespace {

// Repeats across the bottom of a single player's window.
qenGlobalTexture<RTW_REPEAT, RTF_NEAREST> g_hudStripTexture("gfx/hudstrip.png");

constexpr uint32_t kWidgetGranularity = 64;

void BeginHudDrawing() { EnqueueRenderCommand([] { ApplyHudDrawState(); }); }

// The strip under the view of the single local player: window pixels, y down, from
// 7/8 of the view's height to the bottom of the window, repeated 8 times across.
void DrawStatusStrip(qenSkarnPlayer* player) {
  int32_t rect[4] = {};
  HudViewRect(player, rect);
  // The rectangle is captured by value because the command may run after the local array is gone.
  EnqueueRenderCommand([x = rect[0], y = rect[1], w = rect[2], h = rect[3]] {
    (void)x;
    (void)w;
    const float width = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
    const float height = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
    // The rectangle counts y from the bottom of the window.
    const float top = height - static_cast<float>(y + h);
    // In a 1080-high window a view with y 0 and h 1080 has top 0, so the strip starts at 945 and
    // is 135 high. It spans the whole window width, which is why x and w go unused.
    const float stripTop = top + 0.875f * static_cast<float>(h);
    qenScopedModelViewMatrix modelView;
    qenScopedProjectionMatrix projection;
    // The pixel mapping goes into the model-view matrix and the projection gets a default matrix.
    // The two scopes are ended in reverse order after the draw.
    modelView.Begin(qenRenderUtils::WindowProjection(width, height));
    projection.Begin(qenMatrix());
    qenRHI::cShaders->BindDefaultShader();
    qenRHI::cState->SetTextureUnit(0);
    g_hudStripTexture.Bind();
    qenBatchedVertices::AddQuad(0.0f, stripTop, 0.0f, width, height - stripTop, 0.0f, 0.0f, 8.0f, 1.0f,
                                qenColor_t{0xC0, 0xC0, 0xC0, 0xFF});
    qenBatchedVertices::DrawTriangles();
    projection.End();
    modelView.End();
  });
}

}  // namespace

qenSkarnHudLocal::qenSkarnHudLocal() {
  for (hudUser_t& user : m_users) {
    user.widgets.SetGranularity(kWidgetGranularity);
  }
}

qenSkarnHudLocal::~qenSkarnHudLocal() = default;

// The single range check for user numbers; callers must handle null.
qenSkarnHudLocal::hudUser_t* qenSkarnHudLocal::GetUser(int32_t localnum) {
  if (localnum < 0 || localnum >= MAX_USERS) {
    return nullptr;
  }
  return &m_users[localnum];
}

void qenSkarnHudLocal::Init() {
  for (int32_t localnum = 0; localnum < MAX_USERS; localnum++) {
    // Goes by client player id and covers all 8 slots, active or not, whereas UpdatePlayer asks
    // for the local player.
    const uint8_t id = PlayerMgr()->GetClientPlayerID(static_cast<uint32_t>(localnum));
    QEN_ASSERT(id < qenSkarnGame::MAX_PLAYERS && "m_clientPlayerID[localnum] < qenSkarnGame::MAX_PLAYERS");
    m_users[localnum].player = PlayerMgr()->GetPlayer(id);
  }
}

void qenSkarnHudLocal::UpdatePlayer(int32_t localnum) {
  if (hudUser_t* user = GetUser(localnum)) {
    user->player = PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(localnum));
  }
}

void qenSkarnHudLocal::RemoveWidgets(int32_t localnum) {
  if (hudUser_t* user = GetUser(localnum)) {
    // Moved out first, so a widget that looks at the HUD while it goes sees an empty list.
    qenArray<qenSharedPtr<qenSkarnHudWidget>> released = std::move(user->widgets);
    // A moved-from list cannot be relied on to keep its granularity, so it is set again.
    user->widgets.SetGranularity(kWidgetGranularity);
    // Drops only the list's references. A widget still held elsewhere, such as by the copy in
    // Tick, lives until that is gone.
    released.Clear();
  }
}

void qenSkarnHudLocal::RemoveAllWidgets() {
  for (int32_t localnum = 0; localnum < MAX_USERS; localnum++) {
    // The player pointers stay as they are; Init, UpdatePlayer or ResetForTests change them.
    RemoveWidgets(localnum);
    m_users[localnum].bOverlayOnly = false;
  }
  m_tickCount = 0;
  // With style 0 stored, the next Tick that computes any other style announces it again to the new
  // level's widgets.
  m_hudStyle = 0;
}

qenWeakPtr<qenSkarnHudWidget> qenSkarnHudLocal::AddWidget(int32_t localnum,
                                                          const qenSharedPtr<qenSkarnHudWidget>& widget) {
  hudUser_t* user = GetUser(localnum);
  if (user == nullptr || !widget) {
    return qenWeakPtr<qenSkarnHudWidget>();
  }
  user->widgets.Append(widget);
  // A widget added while the style stays as it is would never hear of it: tell it now.
  if (auto* interchangeable = dynamic_cast<qenSkarnHudInterchangeable*>(widget.Get())) {
    // A local copy, so a handler taking it by reference cannot alter the stored style.
    int32_t style = m_hudStyle;
    interchangeable->OnHudStyleChange(style);
  }
  widget->ApplyHudType();
  // The list keeps the widget alive; the caller's weak reference runs empty once the last owner
  // lets go.
  return qenWeakPtr<qenSkarnHudWidget>(widget);
}

// Normal and full exclude each other, and the crosshair bit is independent of g_showHud. One local
// player with default variables gives 1 | 4 = 5, two players give 2 | 4 = 6, and g_showHud 0
// leaves 4.
int32_t qenSkarnHudLocal::ComputeStyle() {
  int32_t style = 0;
  if (cvarShowHud.GetBool()) {
    style = (PlayerMgr()->GetNumLocalPlayers() > 1 || cvarFullHud.GetBool()) ? HUDSTYLE_FULL : HUDSTYLE_NORMAL;
  }
  if (cvarCrosshair.GetBool()) {
    style |= HUDSTYLE_CROSSHAIR;
  }
  return style;
}

void qenSkarnHudLocal::Tick() {
  const int32_t style = ComputeStyle();
  if (style != m_hudStyle) {
    // Stored before the event goes out, so a handler that calls GetStyle already reads the new
    // value.
    m_hudStyle = style;
    InvokeDelegate<int&>(GameEvents(), "OnHudStyleChange", m_hudStyle);
  }
  for (int32_t localnum = 0; localnum < MAX_USERS; localnum++) {
    if (!PlayerMgr()->IsLocalUserActive(static_cast<uint32_t>(localnum))) {
      continue;
    }
    // A copy of the list: an update may release widgets of its own user.
    const qenArray<qenSharedPtr<qenSkarnHudWidget>> widgets = m_users[localnum].widgets;
    // The copy also holds references, so a widget released during the loop still gets this update
    // and is not destroyed under it.
    for (uint32_t i = 0; i < widgets.Length(); i++) {
      widgets[i]->Update();
    }
  }
  m_tickCount++;
}

void qenSkarnHudLocal::DrawUser(int32_t localnum, hudUser_t& user) {
  const qenArray<qenSharedPtr<qenSkarnHudWidget>>& widgets = user.widgets;
  // In overlay-only mode a list without overlays returns before the strip is drawn; with one
  // overlay present, the strip can still appear.
  if (user.bOverlayOnly) {
    bool anyOverlay = false;
    for (uint32_t i = 0; i < widgets.Length(); i++) {
      anyOverlay = anyOverlay || widgets[i]->m_bOverlay;
    }
    if (!anyOverlay) {
      return;
    }
  }
  (void)localnum;
  // The player count is tested as well as the style, because m_hudStyle dates from the last Tick
  // and the count may have changed since.
  if (PlayerMgr()->GetNumLocalPlayers() <= 1 && (m_hudStyle & HUDSTYLE_NORMAL) != 0) {
    HudSetup2D(user.player, true, false);
    DrawStatusStrip(user.player);
  }
  // Set up again because the strip binds its own shader, texture and matrices.
  HudSetup2D(user.player, true, false);
  m_drawLast.SetLength(0);
  // This walks the live list, not a copy as Tick does, so a widget's Draw must not add or remove
  // widgets of its user.
  for (uint32_t i = 0; i < widgets.Length(); i++) {
    qenSkarnHudWidget* widget = widgets[i].Get();
    if ((user.bOverlayOnly && !widget->m_bOverlay) || widget->m_bHidden) {
      continue;
    }
    // Deferred widgets keep their list order: A, B (last), C draws as A, C, B.
    if (widget->m_bDrawLast) {
      m_drawLast.Append(widget);
    } else {
      widget->Draw();
    }
  }
  for (uint32_t i = 0; i < m_drawLast.Length(); i++) {
    m_drawLast[i]->Draw();
  }
  // Emptied so that no raw pointers remain after the widgets are released.
  m_drawLast.SetLength(0);
}

void qenSkarnHudLocal::Draw() {
  BeginHudDrawing();
  for (int32_t localnum = 0; localnum < MAX_USERS; localnum++) {
    if (PlayerMgr()->IsLocalUserActive(static_cast<uint32_t>(localnum))) {
      DrawUser(localnum, m_users[localnum]);
    }
  }
  // Queued after the users' drawing, so whatever is rendered next does not inherit the last user's
  // viewport.
  EnqueueRenderCommand([] { qenRHI::cState->ResetViewport(); });
}

bool qenSkarnHudLocal::OnInputEvent(const qenInputEvent_t& event) {
  // Keyboard and mouse events carry -1 and belong to local user 0, as the player
  // manager reads them; any other number outside 0..7 names no user.
  const int32_t localnum = event.index == -1 ? 0 : event.index;
  hudUser_t* user = GetUser(localnum);
  if (user == nullptr || !PlayerMgr()->IsLocalUserActive(static_cast<uint32_t>(localnum))) {
    return false;
  }
  // List order is priority: the first widget to use the event ends the search. The copy keeps the
  // loop valid if a handler releases widgets.
  const qenArray<qenSharedPtr<qenSkarnHudWidget>> widgets = user->widgets;
  for (uint32_t i = 0; i < widgets.Length(); i++) {
    if (widgets[i]->ProcessInput(event)) {
      return true;
    }
  }
  return false;
}

bool qenSkarnHudLocal::IsStatusBarHidden() {
  // Before the first Tick the style is 0, so the bar counts as hidden.
  return PlayerMgr()->GetNumLocalPlayers() >= 2 || (m_hudStyle & HUDSTYLE_NORMAL) == 0;
}

void qenSkarnHudLocal::ResetForTests() {
  RemoveAllWidgets();
  for (hudUser_t& user : m_users) {
    // RemoveAllWidgets leaves these pointers set, so a full reset has to clear them here.
    user.player = nullptr;
  }
}

qenSkarnHudLocal& Hud() {
  static qenSkarnHudLocal s_hud;
  return s_hud;
}

void ResetHudForTests() { Hud().ResetForTests(); }
