#pragma once
// The level's parallax sky: one 8-bit palette-index picture assembled from the level's sky
// tiles at level start, drawn as a dome around the eye wherever the scene left stencil
// value 2. The sky shader looks the index up through the shade table and the palette, so
// one picture serves every palette and shade.
//
// Threading: BuildResources runs on the game thread at level start; InitRHI, ReleaseRHI
// and Draw run where render commands execute.

#include <cstdint>
#include <vector>

#include "engine/common/Array.h"
#include "engine/math/Matrix.h"
#include "engine/math/Vector.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"

// The "SkarnSkyObject" block of the sky shader (16 bytes).
struct cUniformBufferSkarnSkyObject {
  float uShadeFactor = 0.0f;  // ((shade + 128) mod 256) / 255
  float uPalette = 0.0f;
  float pad[2] = {0.0f, 0.0f};

  static void GetMembers(qenArray<uniformMember_t>& members);
};
static_assert(sizeof(cUniformBufferSkarnSkyObject) == 16, "the SkarnSkyObject block is 16 bytes");

// A dome vertex in the renderer's three-attribute layout.
struct skarnSkyVertex_t {
  float x, y, z;
  float u, v;
  uint8_t color[4];
};
static_assert(sizeof(skarnSkyVertex_t) == 24, "dome vertices are 24 bytes");

class qenSkarnSkyRenderResource : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  static constexpr int32_t IMAGE_WIDTH = 1024;
  static constexpr int32_t IMAGE_HEIGHT = 512;
  static constexpr int32_t BAND_ROWS = 400;
  static constexpr uint32_t DOME_VERTICES = 512;
  static constexpr uint32_t DOME_INDICES = 768;

  // Takes the assembled picture (IMAGE_WIDTH x IMAGE_HEIGHT, bottom row first).
  explicit qenSkarnSkyRenderResource(std::vector<uint8_t> image);
  ~qenSkarnSkyRenderResource() override;

  // The texture from the picture and the dome's static buffers.
  void InitRHI() override;
  // Drops the texture; the dome buffers stay until the next InitRHI replaces them.
  void ReleaseRHI() override;

  // Draws the dome around the eye where the stencil holds 2, with the shade (low 8 bits)
  // and palette of the sky's ceiling, on the view's palette texture; `modelView` is the
  // view's, in place again afterwards.
  void Draw(const qenMatrix& modelView, float eyeX, float eyeY, float eyeZ, int32_t shade, int32_t palette,
            int32_t paletteNumber);

  const std::vector<uint8_t>& GetImage() const { return m_image; }
  qenRHITexture* GetTexture() const { return m_pSkyTexture.Get(); }
  qenRHIBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }
  qenRHIBuffer* GetIndexBuffer() const { return m_pIndexBuffer; }

  // The dome of 8 rings by 16 segments: 512 vertices and 768 indices.
  static void BuildDome(skarnSkyVertex_t* vertices, uint16_t* indices);
  // The "SkarnSkyObject" values for a ceiling's shade and palette.
  static cUniformBufferSkarnSkyObject UniformsFor(int32_t shade, int32_t palette);

 private:
  void DropBuffers();

  qenRefCountPtr<qenRHI2DTexture> m_pSkyTexture;
  qenRHIBuffer* m_pVertexBuffer = nullptr;
  qenRHIBuffer* m_pIndexBuffer = nullptr;
  std::vector<uint8_t> m_image;
};

class qenSkarnSkyResource {
 public:
  // Level start: the sky of the level just loaded becomes the current sky (none without a
  // parallax ceiling or with an invalid first sky tile).
  static void BuildResources();
  // Assembles the picture from tile `firstTile` on; false (with the developer warning)
  // when a tile has no height or the first no width.
  static bool BuildImage(int32_t firstTile, std::vector<uint8_t>& image);
  // The current sky, or null.
  static qenSkarnSkyRenderResource* GetCurrent();
  // Drops the current sky (exit, tests).
  static void ReleaseCurrent();
};

// The sky program "progs/skarnSky" and the "SkarnSkyObject" block.
qenShader& SkyShader();
qenUniformBuffer<cUniformBufferSkarnSkyObject>& SkyUniformBuffer();
