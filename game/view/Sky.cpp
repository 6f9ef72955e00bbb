/*
 * Turns a run of art tiles into one palette-index picture and draws it on the inside of a dome
 * that follows the eye. At level start BuildResources picks the tile from the sectors, BuildImage
 * assembles the picture, and a new render resource takes it over and queues its own
 * initialisation. InitRHI then makes the texture and the dome buffers that Draw uses. The current
 * sky is shared through one global pointer that holds a counted reference, and its deletion is
 * queued as a render command so that it follows the initialisation.
 */
#include "game/view/Sky.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/rendering/RenderView.h"
#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"

namespace {

// Stencil operations: 1 keeps.
constexpr int32_t STENCIL_KEEP = 1;
constexpr uint8_t SKY_STENCIL = 2;

// The radius is horizontal and the height vertical, so the dome is a stretched sphere. With the
// lift it reaches from 16128 above the eye (12288 + 3840) to 8448 below it (3840 - 12288).
constexpr float DOME_RADIUS = 8192.0f;
constexpr float DOME_HEIGHT = 12288.0f;
constexpr float DOME_LIFT = 3840.0f;
// BuildDome writes four vertices and six indices per quad: 8 * 16 * 4 = 512 and 8 * 16 * 6 = 768,
// which must match DOME_VERTICES and DOME_INDICES. Its 22.5 degree step is tied to these counts
// too, as 8 rings cover 180 degrees and 16 segments 360.
constexpr int32_t DOME_RINGS = 8;
constexpr int32_t DOME_SEGMENTS = 16;

// The offsets 0, 12 and 20 follow skarnSkyVertex_t: three position floats, two texture floats,
// then four colour bytes. A change to that struct has to be made here as well.
constexpr rhiVertexAttribute_t kDomeAttributes[3] = {
    {0, RVA_FLOAT3, 0, 0, 0, 0},
    {1, RVA_FLOAT2, 12, 0, 0, 0},
    {2, RVA_UBYTE4_NORM, 20, 0, 0, 0},
};

qenShader g_skyShader("progs/skarnSky");
qenUniformBuffer<cUniformBufferSkarnSkyObject> g_skyUniforms("SkarnSkyObject");

qenSkarnSkyRenderResource* g_pCurrentSky = nullptr;

// The % operator keeps the sign of the value, so a negative remainder is moved up by one divisor:
// -136 with 128 gives -8, then 120. The divisor must be positive.
int32_t PositiveModulo(int32_t value, int32_t divisor) {
  const int32_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

float Deg2Rad(float degrees) { return degrees * 3.1415927f / 180.0f; }

}  // namespace

qenShader& SkyShader() { return g_skyShader; }
qenUniformBuffer<cUniformBufferSkarnSkyObject>& SkyUniformBuffer() { return g_skyUniforms; }

// Describes the block's two floats by name, in the order the struct holds them; the padding is not
// listed.
void cUniformBufferSkarnSkyObject::GetMembers(qenArray<uniformMember_t>& members) {
  for (const char* name : {"uShadeFactor", "uPalette"}) {
    uniformMember_t member;
    member.name = name;
    member.type = 3;
    member.alignment = 4;
    member.rows = 1;
    member.columns = 1;
    member.count = 1;
    members.Append(member);
  }
}

// ---------------------------------------------------------------------------------------
// The render resource.

qenSkarnSkyRenderResource::qenSkarnSkyRenderResource(std::vector<uint8_t> image) : m_image(std::move(image)) {}

// ReleaseRHI leaves the dome buffers in place, so they are dropped here at the latest.
qenSkarnSkyRenderResource::~qenSkarnSkyRenderResource() { DropBuffers(); }

void qenSkarnSkyRenderResource::DropBuffers() {
  ReleaseBuffer(m_pVertexBuffer);
  ReleaseBuffer(m_pIndexBuffer);
}

cUniformBufferSkarnSkyObject qenSkarnSkyRenderResource::UniformsFor(int32_t shade, int32_t palette) {
  cUniformBufferSkarnSkyObject block;
  // The low byte is read as signed and shifted to 0..255 before scaling: shade -128 gives 0, shade
  // 0 gives 128 / 255 (about 0.5) and shade 127 gives 1.
  block.uShadeFactor = static_cast<float>((static_cast<int8_t>(shade & 0xFF) + 128) & 0xFF) / 255.0f;
  block.uPalette = static_cast<float>(palette);
  return block;
}

void qenSkarnSkyRenderResource::BuildDome(skarnSkyVertex_t* vertices, uint16_t* indices) {
  uint32_t quad = 0;
  for (int32_t ring = 0; ring < DOME_RINGS; ring++) {
    const float a0 = Deg2Rad(22.5f * static_cast<float>(ring));
    const float a1 = Deg2Rad(22.5f * static_cast<float>(ring + 1));
    // Rings count down from the zenith. Rings 2 to 6 carry the picture, with v falling by 1/7 per
    // ring from 1 to 2/7; the others hold a single texture coordinate, (0, 1).
    const bool textured = ring >= 2 && ring <= 6;
    const float v0 = textured ? 1.0f - static_cast<float>(ring - 2) / 7.0f : 1.0f;
    const float v1 = textured ? 1.0f - static_cast<float>(ring - 1) / 7.0f : 1.0f;
    // Black above 45 degrees, full brightness from 67.5 on.
    const uint8_t shade0 = ring >= 3 ? 255 : 0;
    const uint8_t shade1 = ring + 1 >= 3 ? 255 : 0;
    for (int32_t segment = 0; segment < DOME_SEGMENTS; segment++, quad++) {
      const float b0 = Deg2Rad(22.5f * static_cast<float>(segment));
      const float b1 = Deg2Rad(22.5f * static_cast<float>(segment + 1));
      const float u0 = textured ? static_cast<float>(segment) / 16.0f : 0.0f;
      const float u1 = textured ? static_cast<float>(segment + 1) / 16.0f : 0.0f;
      const struct {
        float a, b, u, v;
        uint8_t shade;
      } corners[4] = {{a0, b0, u0, v0, shade0}, {a0, b1, u1, v0, shade0}, {a1, b1, u1, v1, shade1},
                      {a1, b0, u0, v1, shade1}};
      for (int i = 0; i < 4; i++) {
        skarnSkyVertex_t& out = vertices[quad * 4 + static_cast<uint32_t>(i)];
        out.x = std::sin(corners[i].b) * DOME_RADIUS * std::sin(corners[i].a);
        out.y = std::cos(corners[i].b) * DOME_RADIUS * std::sin(corners[i].a);
        out.z = DOME_HEIGHT * std::cos(corners[i].a) + DOME_LIFT;
        out.u = corners[i].u;
        out.v = corners[i].v;
        out.color[0] = out.color[1] = out.color[2] = corners[i].shade;
        out.color[3] = 255;
      }
      // Quads share no vertices, so each starts at a multiple of four; the highest index, 511,
      // fits 16 bits. The two triangles, 0-2-1 and 3-2-0, wind the same way.
      const uint16_t first = static_cast<uint16_t>(quad * 4);
      const uint16_t order[6] = {0, 2, 1, 3, 2, 0};
      for (int i = 0; i < 6; i++) {
        indices[quad * 6 + static_cast<uint32_t>(i)] = static_cast<uint16_t>(first + order[i]);
      }
    }
  }
}

void qenSkarnSkyRenderResource::InitRHI() {
  if (qenRHI::cState == nullptr) {
    return;
  }
  // The picture stays in m_image after the upload, so a later InitRHI can build the texture again.
  m_pSkyTexture = qenRHI::cState->Create2DTexture(m_image.data(), RTW_REPEAT, RTF_NEAREST, PF_R8, 0, IMAGE_WIDTH,
                                                  IMAGE_HEIGHT, 1, 1, 1);
  std::vector<skarnSkyVertex_t> vertices(DOME_VERTICES);
  std::vector<uint16_t> indices(DOME_INDICES);
  BuildDome(vertices.data(), indices.data());
  // A repeated InitRHI still finds the previous buffers here, since ReleaseRHI keeps them; they go
  // before the pointers are overwritten.
  DropBuffers();
  m_pVertexBuffer =
      qenRHI::cState->CreateVertexBuffer(vertices.data(), DOME_VERTICES, sizeof(skarnSkyVertex_t), RBOU_STATIC);
  m_pIndexBuffer = qenRHI::cState->CreateIndexBuffer(indices.data(), DOME_INDICES, sizeof(uint16_t), RBOU_STATIC);
  // The buffer members are raw pointers, unlike the counted texture handle, so their reference is
  // taken by hand; DropBuffers is the counterpart.
  if (m_pVertexBuffer != nullptr) {
    m_pVertexBuffer->AddRef();
  }
  if (m_pIndexBuffer != nullptr) {
    m_pIndexBuffer->AddRef();
  }
}

void qenSkarnSkyRenderResource::ReleaseRHI() { m_pSkyTexture = nullptr; }

void qenSkarnSkyRenderResource::Draw(const qenMatrix& modelView, float eyeX, float eyeY, float eyeZ, int32_t shade,
                                     int32_t palette, int32_t paletteNumber) {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  g_skyShader.Bind();
  const cUniformBufferSkarnSkyObject block = UniformsFor(shade, palette);
  if (g_skyUniforms.uniformBuffer) {
    g_skyUniforms.uniformBuffer->Update(&block, 0, sizeof(block));
  }
  g_cColormaps.BindColormapTexture();
  g_cPalettes.BindPaletteTexture(paletteNumber);
  state->SetTextureUnit(0);
  state->BindTexture(m_pSkyTexture.Get());

  // The dome turns with the world but stays centred on the eye.
  qenMatrix model;
  model.RotateZ(Deg2Rad(-90.0f));
  // Elements 12 to 14 are the translation. In the product below the model matrix stands on the
  // left, so a vertex is turned and moved to the eye before the view applies.
  model.m[12] = eyeX;
  model.m[13] = eyeY;
  model.m[14] = eyeZ;
  // The view's matrix comes with the call: a buffer without a CPU copy cannot give it
  // back, and the view's own is put back after the dome.
  qenRHIUniformBuffer* viewBlock = RenderViewUniformBuffer().uniformBuffer.Get();
  const qenMatrix dome = model * modelView;
  if (viewBlock != nullptr) {
    viewBlock->Update(dome.m, offsetof(cUniformBufferRenderView, uModelViewMatrix), sizeof(dome.m));
  }

  state->SetBlend(false);
  state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
  // The dome neither tests nor writes depth, and the zero stencil mask keeps the marks intact; the
  // stencil comparison alone decides where it shows. These states are not put back at the end,
  // unlike the view matrix.
  state->SetDepthFunc(RCF_ALWAYS);
  state->SetDepthTest(false);
  state->SetDepthMask(0);
  state->SetStencilTest(true);
  state->SetStencilMask(0);
  // Seen from inside.
  state->SetCull(false);
  state->SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, SKY_STENCIL, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP,
                          STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP);
  if (m_pVertexBuffer != nullptr && m_pIndexBuffer != nullptr) {
    state->DrawIndexedGeometry(RPT_TRIANGLES, m_pVertexBuffer, m_pIndexBuffer, kDomeAttributes, 3, DOME_INDICES, 0);
  }
  if (viewBlock != nullptr) {
    viewBlock->Update(modelView.m, offsetof(cUniformBufferRenderView, uModelViewMatrix), sizeof(modelView.m));
  }
}

// ---------------------------------------------------------------------------------------
// Level start.

bool qenSkarnSkyResource::BuildImage(int32_t firstTile, std::vector<uint8_t>& image) {
  constexpr int32_t width = qenSkarnSkyRenderResource::IMAGE_WIDTH;
  constexpr int32_t height = qenSkarnSkyRenderResource::IMAGE_HEIGHT;
  constexpr int32_t band = qenSkarnSkyRenderResource::BAND_ROWS;
  // Whatever the tiles do not cover stays at index 0.
  image.assign(static_cast<size_t>(width) * height, 0);
  const artTile_t* first = ArtTiles() ? ArtTiles()->GetTile(firstTile, true, 0) : nullptr;
  if (first == nullptr) {
    return false;
  }
  const int32_t W = first->width;
  const int32_t H = first->height;
  if (W == 0 || H == 0) {
    qenSkarnDeveloperMessages::Warning("qenSkarnSkyResource::BuildResources: Invalid resource from tile #%03d\n",
                                       firstTile);
    return false;
  }
  // Centres the first tile's height in the 400-row band: a height of 128 gives (400 - 128) / 2 =
  // 136 rows above it. A tile taller than the band gives a negative value, which crops it evenly
  // at both ends.
  const int32_t D = (band - H) / 2;
  int32_t tileNumber = firstTile;
  // Consecutive tile numbers are laid side by side at the first tile's width; with a width of 128,
  // eight tiles fill the 1024 columns. A missing later tile ends the loop and the picture still
  // counts as built.
  for (int32_t X = 0; X < width; X += W, tileNumber++) {
    const artTile_t* tile = ArtTiles()->GetTile(tileNumber, true, 0);
    if (tile == nullptr) {
      break;
    }
    if (tile->height == 0) {
      qenSkarnDeveloperMessages::Warning("qenSkarnSkyResource::BuildResources: Invalid resource from tile #%03d\n",
                                         tileNumber);
      return false;
    }
    // A later tile without columns ends the picture with what is filled.
    if (tile->width == 0) {
      break;
    }
    const std::unique_ptr<uint8_t[]> pixels = ArtTiles()->GetTileIndices(tileNumber);
    if (!pixels) {
      break;
    }
    // Every tile is read within its own pixels, whatever its size against the first's.
    const int32_t tileWidth = tile->width;
    const int32_t tileHeight = tile->height;
    // The second condition cuts off the last tile when the first's width does not divide the
    // picture's.
    for (int32_t column = 0; column < W && X + column < width; column++) {
      const int32_t sourceColumn = column % tileWidth;
      for (int32_t y = 0; y < band; y++) {
        // The picture repeats above and below the centred tile. With H = 128 and D = 136, band row
        // 0 reads tile row 120 and band row 136 reads tile row 0.
        const int32_t sourceRow = PositiveModulo(y - D, H) % tileHeight;
        // Rows are stored bottom first, so band row 0 goes to image row 511 and band row 399 to
        // row 112; rows 0 to 111 are left unfilled.
        image[static_cast<size_t>(height - 1 - y) * width + static_cast<size_t>(X + column)] =
            pixels[static_cast<size_t>(sourceRow) * static_cast<size_t>(tileWidth) + static_cast<size_t>(sourceColumn)];
      }
    }
  }
  return true;
}

void qenSkarnSkyResource::BuildResources() {
  // The old sky goes first, so a level without a usable sky ends up with none rather than the
  // previous one.
  ReleaseCurrent();
  int32_t skyTile = -1;
  for (const sector_s& sector : qenSkarnLevel::g_nSectors) {
    // There is one sky per level: when several ceilings are parallax, the last sector in the list
    // decides the tile.
    if (sector.ceiling.cstat & SF_PARALLAX) {
      skyTile = sector.ceiling.picnum;
    }
  }
  if (skyTile < 0) {
    return;
  }
  std::vector<uint8_t> image;
  if (!BuildImage(skyTile, image)) {
    return;
  }
  auto* sky = new qenSkarnSkyRenderResource(std::move(image));
  qenSkarnSkyRenderResource::AssignRef(g_pCurrentSky, sky);
  sky->BeginInitResource();
}

qenSkarnSkyRenderResource* qenSkarnSkyResource::GetCurrent() { return g_pCurrentSky; }

void qenSkarnSkyResource::ReleaseCurrent() {
  // The global is cleared before the reference is given up, so GetCurrent no longer hands this sky
  // out. fetch_sub returns the count before the subtraction, so 1 means this was the last
  // reference; otherwise the remaining holder keeps the object alive.
  qenSkarnSkyRenderResource* sky = g_pCurrentSky;
  g_pCurrentSky = nullptr;
  if (sky == nullptr || sky->refCount.fetch_sub(1) != 1) {
    return;
  }
  // Queued behind its own initialisation, which may not have run yet.
  EnqueueRenderCommand([sky] {
    if (sky->initialised) {
      sky->ReleaseResource();
    }
    delete sky;
  });
}
