/*
 * Keeps script-placed HUD objects by id, each a tile picture or a QAV, and draws, ticks, saves and
 * restores them. AddObject and both readers store through Insert, which gives a QAV object a
 * player of its own. Update ticks these and runs down the time after which ViewedPlayer picks the
 * next player for the crystal ball. Draw queues render commands that carry copied values; for a
 * crystal ball, DrawCrystalBall first renders a player's view into a target that several commands
 * share. The readers empty the list at once and fill it only after the whole record has been read.
 */
#include "game/hudWidgets/UserObjectWidget.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/common/RefCount.h"
#include "engine/framework/Archive.h"
#include "engine/math/Matrix.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rhi/RHI.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/player/Player.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/QAV.h"
#include "game/core/VertexPool.h"
#include "game/view/Viewport.h"
#include "game/core/GameSettings.h"

namespace {

constexpr float kStatusBarDrop = 23.0f;
constexpr float kBallFill = 0.95f;      // the view's share of the picture's size
constexpr float kBallFov = 45.0f;
constexpr int32_t kSwitchStep = 2;      // switch units per HUD tick
constexpr int32_t kArchiveValues = 12;  // values of an object in the older form

// The crystal ball's target between its binding and the quad that shows it.
qenRefCountPtr<qenRHIRenderTarget>& BallTarget() {
  // Kept in a static because the command that binds the target and the one that shows it are
  // queued separately. It is used only inside render commands.
  static qenRefCountPtr<qenRHIRenderTarget> s_target;
  return s_target;
}

// The tile's record; null for a tile without one (it has no size to draw at).
const artTile_t* TileRecord(int32_t picnum) {
  const artTile_t* tile = ArtTiles()->GetTile(picnum, true, 0);
  // GetTile can answer with the record of another tile, so the number is compared before the
  // record is used.
  return tile != nullptr && tile->picnum == picnum ? tile : nullptr;
}

bool WideWindow(float& aspect) {
  const int32_t width = qenPlatform::cApp->GetWindowWidth();
  const int32_t height = qenPlatform::cApp->GetWindowHeight();
  // A window of 1920 by 1080 gives 1.78; a height of 0 gives 1 instead of a division by zero.
  aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  return width > height;
}

// Render-command body: the model-view becomes the full-width matrix applied before the
// current one, until End.
class fullWidthScope_t {
 public:
  fullWidthScope_t(bool on, float aspect) : m_bOn(on) {
    if (m_bOn) {
      // This first Begin serves to get at the matrix in force, which it leaves in m_saved; the
      // second one then installs the product.
      m_current.Begin(qenMatrix());
      m_scaled.Begin(HudFullWidthMatrix(aspect) * m_current.m_saved);
    }
  }
  ~fullWidthScope_t() {
    if (m_bOn) {
      // Ended in the reverse order of the constructor, so that the matrix in force before the
      // scope is the last one put back.
      m_scaled.End();
      m_current.End();
    }
  }

 private:
  bool m_bOn;
  qenScopedModelViewMatrix m_current;
  qenScopedModelViewMatrix m_scaled;
};

// The values of one object as the stream and the older archive hold them.
struct objectRecord_t {
  int32_t id = 0;
  qenSkarnHudUserObjectWidget::userObjectInfo_s info;
  int32_t qavId = -1;
};

// An archive value: a one-chunk chunk list of exactly `size` bytes.
bool ReadValue(const qenArchive& block, int32_t index, void* out, int32_t size) {
  int32_t blockSize = 0;
  const uint8_t* data = block.GetBlockData(index, &blockSize);
  if (data == nullptr) {
    return false;
  }
  qenChunkList list(data, static_cast<uint64_t>(blockSize));
  // The exact size matters, as memcpy writes `size` bytes into a field of just that width: 1 for
  // shade and flags, 4 for the others.
  if (list.GetChunkCount() != 1 || list.GetChunkSize() != size) {
    return false;
  }
  std::memcpy(out, list.GetChunk(0), static_cast<size_t>(size));
  return true;
}

// An object is an archive of two blocks: the id, then a nested archive of its twelve values. On
// false the record may be partly filled, and ReadArchive drops the whole list.
bool ReadArchiveObject(qenArchive& objects, objectRecord_t& record) {
  qenArchive object;
  qenArchive values;
  if (!objects.ReadArchive(object) || object.GetBlockCount() != 2 || !ReadValue(object, 0, &record.id, 4)) {
    return false;
  }
  // ReadValue takes the id by index and leaves the read position alone, so the id's block is
  // stepped over here to reach the nested archive.
  object.ReadBlock();
  if (!object.ReadArchive(values) || values.GetBlockCount() != kArchiveValues) {
    return false;
  }
  qenSkarnHudUserObjectWidget::userObjectInfo_s& o = record.info;
  // The indices are the saved order, with the scales ahead of the position and the QAV id last;
  // they have to stay as they are for old records to load.
  return ReadValue(values, 0, &o.picnum, 4) && ReadValue(values, 1, &o.xScale, 4) &&
         ReadValue(values, 2, &o.yScale, 4) && ReadValue(values, 3, &o.x, 4) && ReadValue(values, 4, &o.y, 4) &&
         ReadValue(values, 5, &o.shade, 1) && ReadValue(values, 6, &o.palette, 4) &&
         ReadValue(values, 7, &o.angle, 4) && ReadValue(values, 8, &o.flags, 1) && ReadValue(values, 9, &o.uMax, 4) &&
         ReadValue(values, 10, &o.vMax, 4) && ReadValue(values, 11, &record.qavId, 4);
}

// Resolved with the other global programs when the renderer starts.
qenShader g_crystalBallShader("progs/skarnCrystalBallProjection");

}  // namespace

qenShader& CrystalBallShader() { return g_crystalBallShader; }

// Scales about the centre of the 320 by 240 area until its width fills the window. At 16:9, s is
// 1.333 and d is 53.33, so x 0 goes to -53.33, x 320 to 373.33, and the centre (160, 120) stays in
// place. At 4:3, s is 1 and d is 0.
qenMatrix HudFullWidthMatrix(float aspect) {
  const float s = aspect * 240.0f / 320.0f;
  const float d = (aspect * 240.0f - 320.0f) / 2.0f;
  qenMatrix m;
  m.m[0] = s;
  m.m[5] = s;
  m.m[12] = -d;
  m.m[13] = -d / 1.3333334f;
  return m;
}

qenSkarnHudUserObjectWidget::qenSkarnHudUserObjectWidget(qenSkarnPlayer* player)
    : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}

qenSkarnHudUserObjectWidget::~qenSkarnHudUserObjectWidget() = default;

// An id already in use is overwritten in place, so there is one object per id. The QAV player is
// always a fresh one and starts its QAV anew, even when the same object is added again.
void qenSkarnHudUserObjectWidget::Insert(int32_t id, const userObjectInfo_s& object, int32_t qavId) {
  objectMap_t::node_t* node = m_objects.Find(id);
  if (node == nullptr) {
    node = m_objects.Add(id);
  }
  userObjectInfo_s& o = node->value;
  o = object;
  // The assignment above also copied the pointer of `object`; dropping it keeps two entries from
  // sharing one player.
  o.qav.reset();
  if (qavId >= 0) {
    o.qav = std::make_shared<qenSkarnQAVObject>();
    o.qav->PlayQAV(qavId, true);
  }
}

void qenSkarnHudUserObjectWidget::AddObject(int32_t id, float x, float y, float xScale, float yScale, int8_t shade,
                                            int32_t palette, float angle, int32_t picnum, int32_t qavId,
                                            uint8_t flags, float uMax, float vMax) {
  userObjectInfo_s object;
  object.picnum = picnum;
  object.xScale = xScale;
  object.yScale = yScale;
  object.x = x;
  object.y = y;
  object.shade = shade;
  object.palette = palette;
  object.angle = angle;
  object.flags = flags;
  object.uMax = uMax;
  object.vMax = vMax;
  Insert(id, object, qavId);
}

bool qenSkarnHudUserObjectWidget::RemoveObject(int32_t id) { return m_objects.RemoveKey(id); }

bool qenSkarnHudUserObjectWidget::ObjectExists(int32_t id) const { return m_objects.Find(id) != nullptr; }

const qenSkarnHudUserObjectWidget::userObjectInfo_s* qenSkarnHudUserObjectWidget::FindObject(int32_t id) const {
  const objectMap_t::node_t* node = m_objects.Find(id);
  return node != nullptr ? &node->value : nullptr;
}

void qenSkarnHudUserObjectWidget::Update() {
  for (const auto& node : m_objects) {
    if (node.value.qav) {
      node.value.qav->Tick();
    }
  }
  // Falls by 2 a call and stops at 0, so a switch lasts half of VIEW_SWITCH in updates.
  m_viewSwitchTime = std::max(m_viewSwitchTime - kSwitchStep, 0);
}

// Returns the number of the player to show in the crystal ball, or -1 for none. Once the time has
// run out it looks for the next connected player after the current one, wrapping round and passing
// over the widget's own player. If there were 8 players and 6 was shown, it would try 7, 0, 1 and
// so on.
int32_t qenSkarnHudUserObjectWidget::ViewedPlayer() {
  auto connected = [](qenSkarnPlayer* player) { return player != nullptr && player->m_bActive; };
  // When no other player is found the time stays at 0, so the search is repeated on each call and
  // a newcomer is shown at once.
  if (m_viewSwitchTime <= 0) {
    for (int32_t k = 1; k <= qenSkarnGame::MAX_PLAYERS; k++) {
      const int32_t n = (m_viewedPlayer + k) % qenSkarnGame::MAX_PLAYERS;
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(n));
      if (n != m_viewedPlayer && connected(player) && player != m_pPlayer) {
        m_viewedPlayer = n;
        m_viewSwitchTime = VIEW_SWITCH;
        break;
      }
    }
  }
  qenSkarnPlayer* viewed = PlayerMgr()->GetPlayer(static_cast<uint32_t>(m_viewedPlayer));
  // The player shown may have left before the time ran out; the widget's own player then takes the
  // place.
  if (!connected(viewed)) {
    viewed = m_pPlayer;
  }
  return connected(viewed) ? viewed->m_nPlayerNum : -1;
}

void qenSkarnHudUserObjectWidget::Draw() {
  if (HudAutomapOpen(m_pPlayer)) {
    return;
  }
  const bool lowered = Hud().IsStatusBarHidden();
  float aspect = 1.0f;
  const bool wide = WideWindow(aspect);
  for (const auto& node : m_objects) {
    const userObjectInfo_s& object = node.value;
    if (object.xScale == 0.0f || object.yScale == 0.0f) {
      continue;
    }
    // With the status bar hidden, objects move down by its drop unless they are fixed: y 200
    // becomes 223.
    const float y = (object.flags & FLAG_FIXED) == 0 && lowered ? object.y + kStatusBarDrop : object.y;
    // The QAV branch ends with `continue`, so the picture flags (full width, flips, translucent,
    // crystal ball) have no effect on a QAV object.
    if (object.qav) {
      EnqueueRenderCommand([] { HudTilePageShader().Bind(); });
      object.qav->Draw(object.x, y, 255, object.shade, 0, true);
      EnqueueRenderCommand([] { HudRGBAShader().Bind(); });
      continue;
    }
    // DrawCrystalBall reads the tile's size without a test of its own and depends on this one.
    if (object.picnum < 0 || TileRecord(object.picnum) == nullptr) {
      continue;
    }
    const bool fullWidth = (object.flags & FLAG_FULL_WIDTH) != 0 && wide;
    // The ball goes first, so that the picture is drawn over it.
    if (object.flags & FLAG_CRYSTAL_BALL) {
      DrawCrystalBall(object, y, fullWidth);
    }
    // Each picture is flushed on its own, so its quad is the batch's first.
    int32_t vertexNum = 0;
    DrawHudTile(object.picnum, object.angle, object.x, y, object.xScale, object.yScale, object.shade, object.palette,
                vertexNum, (object.flags & FLAG_FLIP_X) != 0, (object.flags & FLAG_FLIP_Y) != 0,
                (object.flags & FLAG_TRANSLUCENT) != 0, object.uMax, object.vMax);
    // A tile without pixels gives no quad; a flush then would repeat the pool's last draw.
    if (vertexNum == 0) {
      continue;
    }
    EnqueueRenderCommand([fullWidth, aspect] {
      HudTilePageShader().Bind();
      qenRHI::cState->SetTextureUnit(0);
      ArtTiles()->GetRenderVirtualVRAM().UpdateTexture();
      // The scope has to span the flush, because the matrix takes effect when the quad is drawn,
      // not when DrawHudTile adds it.
      const fullWidthScope_t scope(fullWidth, aspect);
      VertexPool().Flush();
      HudRGBAShader().Bind();
    });
  }
}

void qenSkarnHudUserObjectWidget::DrawCrystalBall(const userObjectInfo_s& object, float y, bool fullWidth) {
  const int32_t viewed = ViewedPlayer();
  // Nobody to show: the target is never bound, so the HUD keeps drawing to the screen.
  if (viewed < 0) {
    return;
  }
  // The target is bound by a command queued before the view's Draw and unbound by one queued after
  // it, so the view's own commands land in between and draw into the target.
  EnqueueRenderCommand([] {
    BallTarget() = GetCachedRenderTarget(BALL_TARGET, BALL_TARGET, RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL);
    qenRHIRenderTarget* target = BallTarget().Get();
    if (target == nullptr) {
      return;
    }
    target->AttachColorTexture(0, GetCachedTexture(BALL_TARGET, BALL_TARGET, 1, PF_RGBA8, RTF_LINEAR, 1), 1, 0, 0);
    qenRenderUtils::ResetDepthStencilState();
    qenRenderUtils::ResetCullState();
    qenRenderUtils::ResetBlendState();
    qenRHI::cState->BindRenderTarget(target, 1);
    qenRHI::cState->Clear(RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL);
  });

  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(viewed));
  // One viewport per player number, made when that player is first shown and kept for later turns.
  std::unique_ptr<qenSkarnViewport>& view = m_views[viewed];
  if (view == nullptr) {
    view = std::make_unique<qenSkarnViewport>(player);
  }
  // A new viewed player starts without interpolation from the last one seen.
  const bool changed = viewed != m_lastViewed;
  m_lastViewed = viewed;
  view->m_bChaseCamera = true;
  view->m_fFovOverride = kBallFov;
  view->m_bInset = true;
  view->UpdateFromPlayer(changed, qenVec3());
  view->ComputeRect(BALL_TARGET, BALL_TARGET);
  view->Draw();

  EnqueueRenderCommand([] { qenRHI::cState->UnbindRenderTarget(); });
  // The view has left its own projection and viewport behind; the 2D set-up must be back before
  // the quad is placed in HUD units.
  HudSetup2D(m_pPlayer, true, false);

  const artTile_t* tile = TileRecord(object.picnum);
  // The object's position is the centre of the quad. A tile 100 wide at scale 1 gives a width of
  // 95, from 47.5 left of x to 47.5 right of it.
  const float width = static_cast<float>(tile->width) * object.xScale * kBallFill;
  const float height = static_cast<float>(tile->height) * object.yScale * kBallFill;
  float aspect = 1.0f;
  WideWindow(aspect);
  EnqueueRenderCommand([left = object.x - width / 2.0f, top = y - height / 2.0f, width, height, fullWidth, aspect] {
    qenRHIRenderTarget* target = BallTarget().Get();
    if (target == nullptr) {
      return;
    }
    qenRHIState* state = qenRHI::cState;
    CrystalBallShader().Bind();
    state->SetCull(true);
    state->SetCullMode(2);
    state->SetBlend(false);
    qenRenderUtils::ResetDepthStencilState();
    state->SetTextureUnit(0);
    state->ResetScissorRect();
    if (qenRHITexture* color = target->GetColorAttachment(0)) {
      state->BindTexture(color);
    }
    {
      const fullWidthScope_t scope(fullWidth, aspect);
      // Rows of a lower-left origin texture run bottom up: read them the other way.
      const float t = (qenRHI::cCtx != nullptr && qenRHI::cCtx->IsTextureOriginLowerLeft()) ? 1.0f : 0.0f;
      const qenColor_t white{255, 255, 255, 255};
      qenBatchedVertices::CheckNewFrame();
      // Indices count from the first vertex of the pending batch: with 12 vertices in all and the
      // batch starting at 8, the quad's first index is 4.
      const uint32_t base = qenBatchedVertices::m_numVertices - qenBatchedVertices::m_firstVertex;
      qenBatchedVertices::AddVertex(left, top, 0.0f, 0.0f, t, white);
      qenBatchedVertices::AddVertex(left + width, top, 0.0f, 1.0f, t, white);
      qenBatchedVertices::AddVertex(left, top + height, 0.0f, 0.0f, 1.0f - t, white);
      qenBatchedVertices::AddVertex(left + width, top + height, 0.0f, 1.0f, 1.0f - t, white);
      qenBatchedVertices::AddTriangle(base + 0, base + 2, base + 1);
      qenBatchedVertices::AddTriangle(base + 1, base + 2, base + 3);
      qenBatchedVertices::DrawTriangles();
    }
    // The texture is taken off before the reference is dropped, so the cached target does not go
    // back with it attached.
    target->DetachColorTexture(0);
    BallTarget() = nullptr;
    // The ball changed the shader, culling and blending; the HUD's state is restored for the
    // picture that Draw queues next.
    ApplyHudDrawState();
  });
}

// The count comes first, then for each object the fields in the order ReadStream takes them. They
// add up to 46 bytes (eleven values of 4 and two of 1); a new field needs a change here, in
// ReadStream and in STREAM_RECORD.
void qenSkarnHudUserObjectWidget::WriteStream(qenBufferStream& stream) const {
  stream.WriteUInt(static_cast<uint32_t>(m_objects.Num()));
  for (const auto& node : m_objects) {
    const userObjectInfo_s& o = node.value;
    stream.WriteInt(node.key);
    stream.WriteInt(o.picnum);
    stream.WriteFloat(o.xScale);
    stream.WriteFloat(o.yScale);
    stream.WriteFloat(o.x);
    stream.WriteFloat(o.y);
    stream.WriteByte(static_cast<uint8_t>(o.shade));
    stream.WriteInt(o.palette);
    stream.WriteFloat(o.angle);
    stream.WriteByte(o.flags);
    stream.WriteFloat(o.uMax);
    stream.WriteFloat(o.vMax);
    // A QAV player without a loaded QAV is saved as -1, so that object comes back without a
    // player.
    stream.WriteInt(o.qav && o.qav->m_pQAV != nullptr ? o.qav->m_id : -1);
  }
}

bool qenSkarnHudUserObjectWidget::ReadStream(qenBufferStream& stream) {
  m_objects.Clear();
  if (!stream.HasBytesLeft(4)) {
    qenPlatform::cApp->Warning("qenSkarnHudUserObjectWidget::ReadStream: damaged object list\n");
    return false;
  }
  const uint32_t count = stream.ReadUInt();
  // The whole list must be there before anything is kept.
  if (!stream.HasBytesLeft(static_cast<uint64_t>(count) * STREAM_RECORD)) {
    qenPlatform::cApp->Warning("qenSkarnHudUserObjectWidget::ReadStream: damaged object list\n");
    return false;
  }
  std::vector<objectRecord_t> records(count);
  for (objectRecord_t& r : records) {
    r.id = stream.ReadInt();
    r.info.picnum = stream.ReadInt();
    r.info.xScale = stream.ReadFloat();
    r.info.yScale = stream.ReadFloat();
    r.info.x = stream.ReadFloat();
    r.info.y = stream.ReadFloat();
    // Undoes the cast of WriteStream: a shade of -5 is stored as 251 and read back as -5.
    r.info.shade = static_cast<int8_t>(stream.ReadByte());
    r.info.palette = stream.ReadInt();
    r.info.angle = stream.ReadFloat();
    r.info.flags = stream.ReadByte();
    r.info.uMax = stream.ReadFloat();
    r.info.vMax = stream.ReadFloat();
    r.qavId = stream.ReadInt();
  }
  // New entries go to the front of their chains: the last one first keeps the order.
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    // With an id that occurs twice, the later record wins, since the walk runs from the end and
    // passes over ids already present.
    if (!ObjectExists(r->id)) {
      Insert(r->id, r->info, r->qavId);
    }
  }
  return true;
}

// The older form, with the same outcome as ReadStream: a damaged list gives a warning, false and
// an empty widget, and no object is kept from its readable part.
bool qenSkarnHudUserObjectWidget::ReadArchive(qenArchive& archive) {
  m_objects.Clear();
  qenArchive objects;
  bool ok = archive.ReadArchive(objects);
  std::vector<objectRecord_t> records(ok ? static_cast<size_t>(objects.GetBlockCount()) : 0);
  for (size_t n = 0; ok && n < records.size(); n++) {
    ok = ReadArchiveObject(objects, records[n]);
  }
  if (!ok) {
    qenPlatform::cApp->Warning("qenSkarnHudUserObjectWidget::ReadArchive: damaged object list\n");
    return false;
  }
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    // As in ReadStream, the last record of a repeated id is the one kept, and the backward walk
    // preserves the saved order.
    if (!ObjectExists(r->id)) {
      Insert(r->id, r->info, r->qavId);
    }
  }
  return true;
}
