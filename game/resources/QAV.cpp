/*
 * Parses QAV lumps into cached animations, steps a playing instance through their frames and
 * queues the current frame's layers as textured quads. PlayQAV fetches the animation and resets
 * the clocks, Tick advances them and raises the events of a frame as it ends, and Draw reads
 * whatever frame is current without changing it. Draw computes the vertices at once, but the GPU
 * work runs later as render commands, so these capture their data by value and depend on being
 * queued in order: state, quads, flush.
 */
#include "game/resources/QAV.h"

#include <cmath>

#include "engine/common/Assert.h"
#include "engine/common/Map.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderScreen.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "game/core/GameUnits.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/LumpCache.h"
#include "game/resources/RFF.h"
#include "game/core/VertexPool.h"

namespace {

using qavMap_t = qenTMap<qenSkarnQAV::qav_t, int32_t>;

qavMap_t& Cache() {
  static qavMap_t s_cache;
  return s_cache;
}

// Made at the first QAV draw (on the thread that runs render commands), so a start that
// draws none never looks the program up.
qenShader& QAVShader() {
  static qenShader s_shader("progs/skarnShaderNoFog");
  return s_shader;
}

// 0.99999: the right and bottom texture coordinates stop short of the tile's edge.
constexpr float kEdgeUV = 0.99999f;

// The QAV plane is 320 x 200 on a 320 x 240 screen.
constexpr float kPlaneStretch = 1.2f;

// Reads one 24-byte layer record in file order, which differs from the order of the struct's
// fields, so the record cannot be copied as a block. The tile takes four bytes in the file but
// keeps only the low 16 bits.
void ReadLayer(qenBufferStream& stream, qenSkarnQAV::qavLayer_t& layer) {
  layer.tile = static_cast<int16_t>(stream.ReadInt());
  layer.x = stream.ReadInt();
  layer.y = stream.ReadInt();
  layer.scale = stream.ReadInt();
  layer.flags = stream.ReadUInt();
  layer.shade = static_cast<int8_t>(stream.ReadByte());
  layer.palette = stream.ReadByte();
  layer.angle = stream.ReadShort();
}

}  // namespace

bool qenSkarnQAV::Parse(qenBufferStream& stream, int32_t id, qav_t& out) {
  const uint64_t size = stream.GetSize();
  if (size < HEADER_SIZE) {
    qenPlatform::cApp->Warning("qenSkarnQAV::GetQAV: QAV %i is shorter than its header (%llu bytes)\n", id,
                               static_cast<unsigned long long>(size));
    return false;
  }
  // The first four bytes are skipped unchecked. The reads from here to reserved2 take 32 bytes,
  // which puts the stream at offset 36, where the frames begin.
  stream.SetOffset(4);
  out.format[0] = stream.ReadByte();
  out.format[1] = stream.ReadByte();
  out.reserved = static_cast<uint16_t>(stream.ReadShort());
  out.dwFrames = stream.ReadUInt();
  out.ticksPerFrame = stream.ReadUInt();
  out.duration = stream.ReadUInt();
  out.originX = stream.ReadInt();
  out.originY = stream.ReadInt();
  stream.ReadBytes(out.reserved2, sizeof(out.reserved2));
  const qav_t* pQAV = &out;
  QEN_ASSERT(pQAV->dwFrames > 0);
  if (pQAV->dwFrames == 0) {
    return false;
  }
  // The count comes from the file: it must fit in the bytes present before it sizes anything.
  if (static_cast<uint64_t>(out.dwFrames) > (size - HEADER_SIZE) / FRAME_SIZE) {
    qenPlatform::cApp->Warning("qenSkarnQAV::GetQAV: QAV %i has %u frames but only %llu bytes\n", id, out.dwFrames,
                               static_cast<unsigned long long>(size));
    return false;
  }
  out.frames.assign(out.dwFrames, qavFrame_t{});
  for (qavFrame_t& frame : out.frames) {
    frame.trigger[0] = stream.ReadShort();
    frame.trigger[1] = stream.ReadShort();
    frame.sound[0] = stream.ReadShort();
    frame.sound[1] = stream.ReadShort();
    frame.soundValue[0] = static_cast<uint16_t>(stream.ReadShort());
    frame.soundValue[1] = static_cast<uint16_t>(stream.ReadShort());
    for (qavLayer_t& layer : frame.layers) {
      ReadLayer(stream, layer);
    }
  }
  return true;
}

qenSkarnQAV::qav_t* qenSkarnQAV::GetQAV(int32_t id) {
  return GetCachedLump(Cache(), id, qenSkarnRFF::RFF_QAV, &qenSkarnQAV::Parse);
}

void qenSkarnQAV::ClearCacheForTests() { Cache().Clear(); }

qenSkarnQAV::qav_t* qenSkarnQAV::AddForTests(int32_t id, qav_t qav) {
  if (auto* node = Cache().Find(id)) {
    // Replacing the value inside the existing node keeps its address, so an object already playing
    // this id sees the new animation.
    node->value = std::move(qav);
    return &node->value;
  }
  return &Cache().Add(id, std::move(qav))->value;
}

// ---------------------------------------------------------------------------------------
// Playing.

void qenSkarnQAVObject::PlayQAV(int32_t id, bool loop) {
  // A one-shot always runs to its end.
  if (!m_bLooping && m_remaining > 0.0f) {
    return;
  }
  // The lookup comes before any field changes, so a missing or damaged id leaves the current
  // animation playing.
  qenSkarnQAV::qav_t* qav = qenSkarnQAV::GetQAV(id);
  if (qav == nullptr) {
    return;
  }
  m_pQAV = qav;
  m_bPlaying = true;
  m_bLooping = loop;
  m_frameClock = 0.0f;
  m_dwCurFrame = 0;
  m_remaining = 0.0f;
  m_blend = 0.0f;
  m_id = id;
  if (!loop) {
    // Tick takes 2 off per tic, so a duration of 10 starts at 8 and blocks another PlayQAV for
    // four tics. Converting to float before subtracting lets a duration of 0 give -2 instead of
    // wrapping. Loops stay at 0 or below and can be replaced at any time.
    m_remaining = static_cast<float>(qav->duration) - 2.0f;
  }
  m_originX = static_cast<float>(qav->originX);
  m_originY = static_cast<float>(qav->originY);
}

void qenSkarnQAVObject::Tick() {
  if (!m_bPlaying || m_pQAV == nullptr) {
    return;
  }
  // The clock gains 1.125 per tic against a frame length of half ticksPerFrame. With ticksPerFrame
  // 4 the length is 2.0: the first tic gives 1.125 and a blend of 0.5625, the second reaches 2.25,
  // ends the frame and carries 0.25 into the next. At most one frame ends per call.
  m_frameClock += 1.125f;
  m_remaining -= 2.0f;
  const float frameLength = static_cast<float>(m_pQAV->ticksPerFrame) * 0.5f;
  // A frame of length 0 is over at once.
  m_blend = frameLength > 0.0f ? m_frameClock / frameLength : 1.0f;
  if (m_blend < 0.0f) {
    m_blend = 0.0f;
  } else if (m_blend > 1.0f) {
    m_blend = 1.0f;
  }
  if (m_frameClock < frameLength) {
    return;
  }
  m_frameClock -= frameLength;
  // Events are raised before the frame number moves, so an override that asks for the current
  // frame or a layer's origin gets the frame being left.
  const qenSkarnQAV::qavFrame_t& frame = GetCurrentFrame();
  for (int i = 0; i < 2; i++) {
    if (frame.trigger[i] > 0) {
      OnTrigger(frame.trigger[i]);
    }
    if (frame.sound[i] > 0) {
      OnSound(frame.sound[i], frame.soundValue[i] + 16);
    }
  }
  if (m_dwCurFrame + 1 < m_pQAV->dwFrames) {
    m_dwCurFrame++;
    m_blend = 0.0f;
  } else if (m_bLooping) {
    // Wrapping drops the carried time, so each pass of a loop starts its first frame at clock 0.
    m_frameClock = 0.0f;
    m_dwCurFrame = 0;
  } else {
    // The frame number and m_pQAV stay as they are, so Draw goes on showing the last frame after a
    // one-shot ends.
    m_bPlaying = false;
    m_remaining = 0.0f;
  }
}

const qenSkarnQAV::qavFrame_t& qenSkarnQAVObject::GetCurrentFrame() const {
  QEN_ASSERT(m_pQAV);
  QEN_ASSERT(m_pQAV->dwFrames > 0);
  QEN_ASSERT(m_dwCurFrame < m_pQAV->dwFrames);
  // The empty frame stands in when there is no animation or the number is out of range. Its tiles,
  // triggers and sounds are all 0, so it draws nothing and raises no event.
  static const qenSkarnQAV::qavFrame_t s_empty{};
  if (m_pQAV == nullptr || m_dwCurFrame >= m_pQAV->frames.size()) {
    return s_empty;
  }
  return m_pQAV->frames[m_dwCurFrame];
}

void qenSkarnQAVObject::GetLayerOrigin(int32_t layer, float& x, float& y) const {
  QEN_ASSERT(layer >= 0 && layer < QAV_LAYER_COUNT);
  x = 0.0f;
  y = 0.0f;
  if (layer < 0 || layer >= QAV_LAYER_COUNT) {
    return;
  }
  const qenSkarnQAV::qavLayer_t& record = GetCurrentFrame().layers[layer];
  x = static_cast<float>(record.x);
  y = static_cast<float>(record.y);
}

// ---------------------------------------------------------------------------------------
// Drawing.

qenMatrix qenSkarnQAVObject::PlaneModelView() {
  qenMatrix current;
  if (qenRHIUniformBuffer* view = RenderViewUniformBuffer().uniformBuffer.Get()) {
    if (const auto* shadow = static_cast<const float*>(view->GetShadowCopy())) {
      for (int i = 0; i < 16; i++) {
        // The model-view is the second matrix of the view block, floats 16 to 31. Without a shadow
        // copy, `current` keeps its default value.
        current.m[i] = shadow[16 + i];
      }
    }
  }
  qenMatrix stretch;
  // Element 5 is the y scale: y = 200 on the plane lands at 240 on the virtual screen.
  stretch.m[5] = kPlaneStretch;
  return stretch * current;
}

// Besides choosing palette 0, this writes zeros over tint values left by an earlier draw.
void qenSkarnQAVObject::SetDrawState() { SetDrawState(0, cUniformBufferColorPalette{}); }

void qenSkarnQAVObject::SetDrawState(uint8_t palette, const cUniformBufferColorPalette& tint) {
  // The command runs after `tint` may be gone, so the five values are copied into an array it can
  // capture. They fill the first 20 bytes of the block, in the order GetMembers lists them.
  const int32_t values[5] = {tint.uVisibility, tint.uDamageAmount, tint.uFlashAmount, tint.uSubtractAmount,
                             tint.uDrownAmount};
  EnqueueRenderCommand([palette, values] {
    qen::cRenderScreen->SetVirtualScreen(320.0f, 240.0f);
    QAVShader().Bind();
    g_cColormaps.BindColormapTexture();
    g_cPalettes.BindPaletteTexture(palette);
    if (qenRHIUniformBuffer* block = ColorPaletteUniformBuffer().uniformBuffer.Get()) {
      block->Update(values, 0, sizeof(values));
    }
    qenRHI::cState->SetCull(true);
    qenRHI::cState->SetCullMode(2);
    qenRHI::cState->SetPolygonMode(0);
    qenRHI::cState->SetBlend(true);
    qenRHI::cState->SetBlendFunc(4, 5, 0, 0);
    qenRenderUtils::ResetDepthStencilState();
  });
}

void qenSkarnQAVObject::Draw(float x, float y, uint8_t alpha, int8_t shade, uint8_t palette, bool stateSet) {
  if (m_pQAV == nullptr) {
    return;
  }
  if (!stateSet) {
    SetDrawState();
  }
  const qenSkarnQAV::qavFrame_t& frame = GetCurrentFrame();
  uint32_t quads = 0;
  for (int32_t n = 0; n < QAV_LAYER_COUNT; n++) {
    const qenSkarnQAV::qavLayer_t& layer = frame.layers[n];
    if (layer.tile <= 0) {
      continue;
    }
    artTile_t* tile = nullptr;
    const tilePageEntry_t entry = ArtTiles()->GetTileTexture(layer.tile, false, &tile, 0);
    if (tile == nullptr) {
      continue;
    }
    // 16.16 fixed point: 65536 is full size and 32768 is half.
    const float s = static_cast<float>(layer.scale) / 65536.0f;
    const float fx = (layer.flags & qenSkarnQAV::LAYER_FLIP_X) != 0 ? -1.0f : 1.0f;
    const float fy = (layer.flags & qenSkarnQAV::LAYER_FLIP_Y) != 0 ? -1.0f : 1.0f;
    float lx = 0.0f;
    float ly = 0.0f;
    GetLayerOrigin(n, lx, ly);
    // Odd sizes: the half pixel that centring leaves over.
    const float fracW = (tile->width & 1) != 0 ? 0.5f : 0.0f;
    const float fracH = (tile->height & 1) != 0 ? 0.5f : 0.0f;
    // The tile offset and the half pixel change sign with the flip. For a 33-wide tile at scale 1
    // without flip, the half pixel cancels the centred left edge at -16.5, so the edge falls on a
    // whole pixel when the position is whole.
    const float tx = lx + x + fracW * fx * s - (static_cast<float>(tile->xOffset) * s) * fx + m_originX;
    const float ty = ly + y + fracH * fy * s - (static_cast<float>(tile->yOffset) * s) * fy + m_originY;

    const float w = static_cast<float>(entry.width);
    const float h = static_cast<float>(entry.height);
    float left = 0.0f;
    float right = w + 0.01f;
    float top = 0.0f;
    float bottom = h + 0.01f;
    if ((layer.flags & qenSkarnQAV::LAYER_CORNER) == 0) {
      left = -w / 2.0f;
      right = w + 0.01f - w / 2.0f;
      top = -h / 2.0f;
      bottom = h + 0.01f - h / 2.0f;
    }
    // The corners turn about (tx, ty), which already includes the tile offset, so the offset
    // itself is not rotated. An angle of 512 is a quarter turn.
    const float a = static_cast<float>(layer.angle) * g_angleRad;
    const float cosA = std::cos(a);
    const float sinA = std::sin(a);

    float uLeft = 0.0f;
    float uRight = kEdgeUV;
    // A flip swaps texture coordinates and leaves the corners alone. Mirroring the corners would
    // reverse the winding, and culling is on.
    if (fx < 0.0f) {
      uLeft = kEdgeUV;
      uRight = 0.0f;
    }
    float vTop = 0.0f;
    float vBottom = kEdgeUV;
    if (fy < 0.0f) {
      vTop = kEdgeUV;
      vBottom = 0.0f;
    }

    int32_t layerAlpha = alpha;
    if ((layer.flags & qenSkarnQAV::LAYER_TRANSLUCENT) != 0) {
      // 87/256 is about a third: alpha 255 becomes 86. The second flag takes the complement, 169,
      // and with both flags set the steps chain to 226.
      layerAlpha = (layerAlpha * 87) >> 8;
    }
    if ((layer.flags & qenSkarnQAV::LAYER_TRANSLUCENT_R) != 0) {
      layerAlpha = 255 - ((layerAlpha * 87) >> 8);
    }
    int32_t shadeSum = layer.shade + shade;
    // The clamp keeps the biased value within a byte: 100 + 60 is held at 127 and stored as 255,
    // where 160 + 128 would wrap to 32. A shade of 0 is stored as 128.
    shadeSum = shadeSum < -128 ? -128 : (shadeSum > 127 ? 127 : shadeSum);

    qenSkarnPoolVertex corner{};
    corner.color[0] = static_cast<uint8_t>(shadeSum + 128);
    corner.color[1] = static_cast<uint8_t>(layerAlpha);
    corner.color[2] = palette != 0 ? palette : layer.palette;
    corner.color[3] = 0;
    corner.tile[0] = static_cast<int32_t>(static_cast<uint32_t>(entry.offset));
    // Width goes in the high 16 bits and height in the low 16, so 64 x 48 packs as 0x00400030; the
    // height must stay below 65536.
    corner.tile[1] = static_cast<int32_t>((entry.width << 16) | entry.height);
    corner.tile[2] = static_cast<int32_t>((static_cast<uint32_t>(tile->width) << 16) | tile->height);

    qenSkarnPoolVertex quad[4] = {};
    const float cx[4] = {left, right, right, left};
    const float cy[4] = {top, top, bottom, bottom};
    const float us[4] = {uLeft, uRight, uRight, uLeft};
    const float vs[4] = {vTop, vTop, vBottom, vBottom};
    for (int k = 0; k < 4; k++) {
      quad[k] = corner;
      quad[k].x = tx + s * (cx[k] * cosA - cy[k] * sinA);
      quad[k].y = ty + s * (cx[k] * sinA + cy[k] * cosA);
      quad[k].z = 0.0f;
      quad[k].u = us[k];
      quad[k].v = vs[k];
    }
    // Counts queued quads, not layers, so skipped layers leave no gap in the indices: if only
    // layers 0 and 2 draw, their bases are 0 and 4. It restarts at 0 in each Draw, so the pool
    // must hold no vertices when the first quad arrives.
    const uint32_t base = quads * 4;
    EnqueueRenderCommand([quad0 = quad[0], quad1 = quad[1], quad2 = quad[2], quad3 = quad[3], base] {
      qenSkarnVertexPoolLocal& pool = VertexPool();
      pool.AddVertex(quad0);
      pool.AddVertex(quad1);
      pool.AddVertex(quad2);
      pool.AddVertex(quad3);
      // The corners run top-left, top-right, bottom-right, bottom-left. Both triangles share the
      // edge between corners 1 and 3 and wind the same way, so culling treats them alike.
      pool.AddTriangle(base + 3, base + 1, base + 0);
      pool.AddTriangle(base + 2, base + 1, base + 3);
    });
    quads++;
  }
  if (quads == 0) {
    return;
  }
  // One flush draws all the layers, in layer order. The tile texture is updated first because the
  // quads sample it, and the stretched matrix is in force only around the flush.
  EnqueueRenderCommand([] {
    qenRHI::cState->SetTextureUnit(0);
    ArtTiles()->GetRenderVirtualVRAM().UpdateTexture();
    qenScopedModelViewMatrix scope;
    scope.Begin(PlaneModelView());
    VertexPool().Flush();
    scope.End();
  });
}
