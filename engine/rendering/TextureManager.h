#pragma once
// Textures as render resources, and the texture manager that finds them by name.
//
// A texture render resource owns one RHI 2D texture and carries a name. The manager
// registers textures under their upper-cased names (so lookups ignore case), loads them
// from image files, creates them from images, pixel data or nothing, and reloads the
// file textures after a video restart. A fixed set of global textures always exists:
// "_default" (a checker that stands in for any texture without a GPU side), "_white",
// "_black", the two wireframe colours, and textures loaded from fixed files.
//
// Threading: the game thread may create textures through the manager; their GPU work
// then travels to the main thread as render commands, and a counted reference keeps the
// texture alive until it has run. Upload*, CreateEmpty, Bind and Draw are main-thread
// calls. The maps hold plain pointers and take no lock: a texture leaves them through
// its destructor.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Color.h"
#include "engine/common/RefCount.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"

class qenImage;

class qenTextureRenderResource : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  qenTextureRenderResource() = default;
  // Leaves the manager (unless the application is shutting down) and drops the RHI texture.
  ~qenTextureRenderResource() override;

  void ReleaseRHI() override;

  // Creates the RHI texture from an image; an image without pixels shares the default
  // texture's RHI texture instead.
  void UploadImage(const qenImage& image, int32_t wrap, int32_t filter);
  // One array texture of `count` layers from images of equal size and format.
  void UploadImageArray(const qenImage* images, int32_t count, int32_t wrap, int32_t filter);
  // The same from an array of image pointers.
  void UploadImageLayers(const qenImage* const* images, int32_t count, int32_t wrap, int32_t filter);
  // `data` holds `layers` layers of width x height texels of the format.
  void UploadPixels(const void* data, int32_t width, int32_t height, int32_t pixelFormat, int32_t wrap,
                    int32_t filter, int32_t layers);
  // Storage without contents (render targets, atlases).
  void CreateEmpty(int32_t width, int32_t height, int32_t pixelFormat, int32_t wrap, int32_t filter, int32_t layers);
  // Binds on the current texture unit; before the upload has run, the default texture.
  void Bind();
  // Draws the texture at pixel (x, y) through the 2D batch; a width or height not above
  // 0 means the texture's own. The caller sets the matrices and the program.
  void Draw(float x, float y, qenColor_t color, float width, float height);

  qenRHI2DTexture* GetRHITexture() const { return m_pRHITexture.Get(); }
  const qenStr& GetName() const { return m_name; }

  qenRefCountPtr<qenRHI2DTexture> m_pRHITexture;
  uint32_t m_srcWidth = 0;  // the picture's own size before it was widened
  uint32_t m_srcHeight = 0;
  uint32_t m_width = 0;  // the texture's size
  uint32_t m_height = 0;
  int32_t m_wrapMode = 0;
  int32_t m_filterMode = 0;
  int32_t m_pixelFormat = PF_RGBA8;
  int32_t m_layers = 1;
  qenStr m_name;  // upper-cased

 protected:
  // Takes the default texture's settings and shares its RHI texture.
  void UseDefaultTexture();
};

// The default texture "_default": a 64 x 64 checker.
class qenDefaultTexture : public qenTextureRenderResource {
 public:
  qenDefaultTexture() = default;
  explicit qenDefaultTexture(const char* /*hookName*/) {}
  void InitRHI() override;
};

// A 4 x 4 texture of one opaque colour.
template <uint8_t R, uint8_t G, uint8_t B>
class qenColorTexture : public qenGlobalRenderResource<qenTextureRenderResource> {
 public:
  explicit qenColorTexture(const char* configuredName) : m_configuredName(configuredName) {}
  void InitRHI() override;

  qenStr m_configuredName;
};

// A texture loaded from the image file named by its configured name, for the whole
// process. The template arguments are the wrap and filter modes of the upload.
template <int32_t WRAP, int32_t FILTER>
class qenGlobalTexture : public qenGlobalRenderResource<qenTextureRenderResource> {
 public:
  // Static objects: stores the literal only.
  explicit qenGlobalTexture(const char* fileName) : m_fileName(fileName) {}
  void InitRHI() override;

  const char* m_fileName;
};

class qenTextureManager {
 public:
  virtual ~qenTextureManager() = default;

  // Registers under the upper-cased name unless that name is registered (the older stays).
  virtual void AddTexture(const char* name, qenTextureRenderResource* texture) = 0;
  // When the upper-cased name is not registered, puts the texture into the file map.
  virtual void AddFileTexture(const char* name, qenTextureRenderResource* texture) = 0;
  // Removes the upper-cased name from both maps; nothing while the application shuts down.
  virtual void RemoveTexture(const char* name) = 0;
  // Main thread, after a video restart: empties the registered map and reloads every
  // file texture from its image.
  virtual void ReloadTextures() = 0;
  // The creators return the registered texture of the name when there is one, whatever
  // the other arguments say; null only when no texture could be allocated.
  virtual qenTextureRenderResource* LoadTexture(const char* fileName, int32_t wrap, int32_t filter) = 0;
  virtual qenTextureRenderResource* CreateTextureFromData(const qenSharedPtr<qenArray<uint8_t>>& data,
                                                          const char* name, int32_t width, int32_t height,
                                                          int32_t pixelFormat, int32_t wrap, int32_t filter,
                                                          int32_t layers) = 0;
  virtual qenTextureRenderResource* CreateTextureArray(const qenImage* images, int32_t count, const char* name,
                                                       int32_t wrap, int32_t filter) = 0;
  virtual qenTextureRenderResource* CreateTextureFromImage(const qenImage& image, const char* name, int32_t wrap,
                                                           int32_t filter) = 0;
  virtual qenTextureRenderResource* CreateTexture(const char* name, int32_t width, int32_t height,
                                                  int32_t pixelFormat, int32_t wrap, int32_t filter,
                                                  int32_t layers) = 0;
};

namespace qen {
extern qenTextureManager* const cTextureManager;
}

namespace qenTextureDetail {
// The bodies of the global textures' InitRHI.
void InitColorTexture(qenTextureRenderResource& texture, const qenStr& name, uint8_t r, uint8_t g, uint8_t b);
void InitFileTexture(qenTextureRenderResource& texture, const char* fileName, int32_t wrap, int32_t filter);
}  // namespace qenTextureDetail

template <uint8_t R, uint8_t G, uint8_t B>
void qenColorTexture<R, G, B>::InitRHI() {
  qenTextureDetail::InitColorTexture(*this, m_configuredName, R, G, B);
}

template <int32_t WRAP, int32_t FILTER>
void qenGlobalTexture<WRAP, FILTER>::InitRHI() {
  qenTextureDetail::InitFileTexture(*this, m_fileName, WRAP, FILTER);
}

namespace qenTextures {

// The objects of the start-up hooks (null outside Renderer_Init .. Renderer_Shutdown).
qenTextureRenderResource* Default();
qenTextureRenderResource* White();
qenTextureRenderResource* Black();
qenTextureRenderResource* WireframeMesh();
qenTextureRenderResource* WireframeMeshSelected();
// The default cursor image "gfx/cursor.png".
qenTextureRenderResource* Cursor();

// Tests: puts the hooks of the default textures back on the start-up list when a
// Renderer_Shutdown has emptied it, so that the next Renderer_Init creates them again.
void RelinkHooksForTests();

}  // namespace qenTextures
