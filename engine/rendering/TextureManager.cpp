/*
 * Creates, names and uploads textures, and keeps them in maps keyed by upper-case name. A request
 * for a known name returns the existing texture; otherwise FindOrCreate registers a new one and
 * the caller uploads its pixels, at once or through a render command. Such a command owns a
 * counted reference and its own hold on the pixel data, so both outlive the call that recorded it.
 * Textures without usable image data fall back to the default checker, either by sharing its RHI
 * texture on upload or when they are bound. The built-in textures register themselves under their
 * names when they are initialised.
 */
#include "engine/rendering/TextureManager.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TextureManagerLocal.h"

namespace {

// 'a'..'z' become 'A'..'Z'; other bytes stay (no locale).
qenStr UpperName(const char* name) {
  // Both the maps' keys and the stored texture names go through here, which makes lookups ignore
  // the case of ASCII letters.
  qenStr upper(name);
  upper.ToUpper();
  return upper;
}

// A counted reference carried by a render command; dropped through the deferred release
// when the command is destroyed.
class qenTextureCommandRef {
 public:
  explicit qenTextureCommandRef(qenTextureRenderResource* texture) : m_pTexture(texture) {
    m_pTexture->refCount.fetch_add(1);
  }
  // The source is emptied so that the count is dropped once, by the object that ends up owning the
  // reference. Copying is deleted for the same reason.
  qenTextureCommandRef(qenTextureCommandRef&& other) noexcept : m_pTexture(other.m_pTexture) {
    other.m_pTexture = nullptr;
  }
  qenTextureCommandRef(const qenTextureCommandRef&) = delete;
  qenTextureCommandRef& operator=(const qenTextureCommandRef&) = delete;
  qenTextureCommandRef& operator=(qenTextureCommandRef&&) = delete;
  ~qenTextureCommandRef() {
    if (m_pTexture != nullptr) {
      qenTextureRenderResource::ReleaseRef(m_pTexture);
    }
  }
  qenTextureRenderResource* Get() const { return m_pTexture; }

 private:
  qenTextureRenderResource* m_pTexture;
};

// Runs step on the texture now, or, when a render command would be recorded, through a
// command that keeps the texture alive until it has run. A command that would run at once
// takes no reference: dropping it again would delete a texture nobody holds yet.
template <class Step>
void RunOrEnqueue(qenTextureRenderResource* texture, Step&& step) {
  if (!qenRenderCommandList::ShouldRecord()) {
    step(texture);
    return;
  }
  // The reference is taken while the command is being recorded, so the caller may drop its own
  // before the command runs.
  EnqueueRenderCommand([ref = qenTextureCommandRef(texture), step = std::forward<Step>(step)]() mutable {
    step(ref.Get());
  });
}

// Images carried by a render command.
struct imageCopies_t {
  imageCopies_t() = default;
  // The destructor deletes the images, so a copy of this object would delete them twice.
  imageCopies_t(const imageCopies_t&) = delete;
  imageCopies_t& operator=(const imageCopies_t&) = delete;
  ~imageCopies_t() {
    for (qenImage* image : images) {
      delete image;
    }
  }
  std::vector<qenImage*> images;
};

// The 64 x 64 checker of the default texture and of missing images: white, with the
// top-left and bottom-right 32 x 32 squares cyan.
void FillChecker(uint8_t* pixels) {
  // Filling with 0xff gives opaque white. Clearing the first byte of a pixel, its red, then leaves
  // cyan.
  std::memset(pixels, 0xff, 64 * 64 * 4);
  for (int row = 0; row < 32; row++) {
    for (int column = 0; column < 32; column++) {
      // The second write hits the same spot 32 rows down and 32 columns right. Row 1, column 2 is
      // byte (64 + 2) * 4 = 264, and its partner is byte (33 * 64 + 34) * 4 = 8584.
      pixels[(row * 64 + column) * 4] = 0;
      pixels[((row + 32) * 64 + column + 32) * 4] = 0;
    }
  }
}

// Start-up hooks, pushed in this order so that Renderer_Init creates them in reverse.
qenGlobalTexturePtr<qenGlobalRenderResource<qenDefaultTexture>> g_defaultTexturePtr("_default");
qenGlobalTexturePtr<qenColorTexture<255, 255, 255>> g_whiteTexturePtr("_white");
qenGlobalTexturePtr<qenColorTexture<0, 0, 0>> g_blackTexturePtr("_black");
qenGlobalTexturePtr<qenColorTexture<0, 128, 128>> g_wireframeTexturePtr("_wireframeMesh");
qenGlobalTexturePtr<qenColorTexture<0, 255, 255>> g_wireframeSelectedTexturePtr("_wireframeMeshSelected");

// The engine's default cursor image.
qenGlobalTexture<1, 2> g_cursorTexture("gfx/cursor.png");

// Texture destructors call back into the manager, so it must remain usable while static textures,
// such as the cursor above, are destroyed at exit.
qenNeverDestroyed<qenTextureManagerLocal> g_textureManager;

}  // namespace

// The public pointer and the accessor below give the same object, once as the interface and once
// as the concrete type.
qenTextureManager* const qen::cTextureManager = &g_textureManager.object;
qenTextureManagerLocal& qen::TextureManagerLocal() { return g_textureManager.object; }

// ---------------------------------------------------------------------------------------
// qenTextures

qenTextureRenderResource* qenTextures::Default() { return g_defaultTexturePtr.Get(); }
qenTextureRenderResource* qenTextures::White() { return g_whiteTexturePtr.Get(); }
qenTextureRenderResource* qenTextures::Black() { return g_blackTexturePtr.Get(); }
qenTextureRenderResource* qenTextures::WireframeMesh() { return g_wireframeTexturePtr.Get(); }
qenTextureRenderResource* qenTextures::WireframeMeshSelected() { return g_wireframeSelectedTexturePtr.Get(); }
// The cursor is itself a static texture and not reached through a hook, so this pointer is not
// null even before the image has been loaded.
qenTextureRenderResource* qenTextures::Cursor() { return &g_cursorTexture; }

// Puts hooks that have dropped off the global list back at its front. One that is still listed is
// left alone, because linking it again would make the list loop. Calling this twice therefore
// changes nothing the second time.
void qenTextures::RelinkHooksForTests() {
  qenGlobalTexturePtrBase* hooks[] = {&g_defaultTexturePtr, &g_whiteTexturePtr, &g_blackTexturePtr,
                                      &g_wireframeTexturePtr, &g_wireframeSelectedTexturePtr};
  for (qenGlobalTexturePtrBase* hook : hooks) {
    bool listed = false;
    for (qenGlobalTexturePtrBase* node = qenGlobalTexturePtrBase::GetList(); node != nullptr; node = node->next) {
      listed = listed || node == hook;
    }
    if (!listed) {
      hook->next = qenGlobalTexturePtrBase::GetList();
      qenGlobalTexturePtrBase::GetList() = hook;
    }
  }
}

// ---------------------------------------------------------------------------------------
// qenTextureRenderResource

qenTextureRenderResource::~qenTextureRenderResource() {
  // The texture itself is passed along with its name, so an entry of the same name that points to
  // another texture survives.
  qen::TextureManagerLocal().RemoveTextureEntries(m_name.c_str(), this);
  m_pRHITexture = nullptr;
}

void qenTextureRenderResource::ReleaseRHI() { m_pRHITexture = nullptr; }

// Shares the default texture's RHI texture and copies its size, format and sampling modes, so that
// the fields describe what is actually bound. The default texture cannot stand in for itself; in
// that case, or before it exists, the layer count is the one field that changes.
void qenTextureRenderResource::UseDefaultTexture() {
  qenTextureRenderResource* fallback = qenTextures::Default();
  if (fallback != nullptr && fallback != this) {
    m_wrapMode = fallback->m_wrapMode;
    m_filterMode = fallback->m_filterMode;
    m_srcWidth = fallback->m_srcWidth;
    m_srcHeight = fallback->m_srcHeight;
    m_width = fallback->m_width;
    m_height = fallback->m_height;
    m_pixelFormat = fallback->m_pixelFormat;
    m_pRHITexture = fallback->m_pRHITexture;
  }
  m_layers = 1;
}

// Replaces the RHI texture with one made from the image and records the image's size and format.
// An image without data gives the default texture, so callers may pass the result of a failed
// load.
void qenTextureRenderResource::UploadImage(const qenImage& image, int32_t wrap, int32_t filter) {
  if (image.GetData() == nullptr) {
    UseDefaultTexture();
    return;
  }
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_srcWidth = image.GetSourceWidth();
  m_srcHeight = image.GetSourceHeight();
  m_width = image.GetWidth();
  m_height = image.GetHeight();
  m_pixelFormat = image.GetPixelFormat();
  m_layers = 1;
  m_pRHITexture = qenRHI::cState->Create2DTexture(image.GetData(), wrap, filter, m_pixelFormat, 0,
                                                  static_cast<int32_t>(m_width), static_cast<int32_t>(m_height), 1,
                                                  1, 1);
}

void qenTextureRenderResource::UploadImageArray(const qenImage* images, int32_t count, int32_t wrap, int32_t filter) {
  std::vector<const qenImage*> layers;
  for (int32_t i = 0; images != nullptr && i < count; i++) {
    // Pointers are gathered so that a plain array and separately allocated images share one upload
    // path.
    layers.push_back(&images[i]);
  }
  UploadImageLayers(layers.data(), count, wrap, filter);
}

// Builds one array texture from separate images. The first image sets the size and format for all
// layers and must have data, or the default texture is used. A later image that doesn't match
// leaves its layer black, but the layer still counts, so the indices of the others do not shift.
void qenTextureRenderResource::UploadImageLayers(const qenImage* const* images, int32_t count, int32_t wrap,
                                                 int32_t filter) {
  if (images == nullptr || count <= 0 || images[0]->GetData() == nullptr) {
    UseDefaultTexture();
    return;
  }
  const qenImage& first = *images[0];
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_srcWidth = first.GetSourceWidth();
  m_srcHeight = first.GetSourceHeight();
  m_width = first.GetWidth();
  m_height = first.GetHeight();
  m_pixelFormat = first.GetPixelFormat();
  m_layers = count;
  // One layer as the RHI reads it (compressed formats count 4 x 4 blocks). A layer whose
  // image holds fewer bytes, or none, is copied as far as it goes and left black.
  const uint64_t layerSize = qenRHI::GetTextureDataSize(static_cast<int32_t>(m_width),
                                                        static_cast<int32_t>(m_height), 1, m_pixelFormat, 0);
  // The layers lie one after another without gaps, zeroed at first. With a layerSize of 1024 and 3
  // images the block has 3072 bytes, and layer 2 starts at byte 2048.
  std::vector<uint8_t> block(layerSize * static_cast<uint64_t>(count), 0);
  for (int32_t layer = 0; layer < count; layer++) {
    const qenImage& image = *images[layer];
    uint64_t length = image.GetData() != nullptr ? image.GetDataLength() : 0;
    if (image.GetWidth() != m_width || image.GetHeight() != m_height || image.GetPixelFormat() != m_pixelFormat) {
      qenPlatform::cApp->Warning("qenTextureRenderResource::UploadImageArray: layer %d of %s differs in size or format\n",
                                 layer, m_name.c_str());
      length = 0;
    }
    // An image may hold more bytes than one layer needs; the rest is cut off so that it cannot run
    // into the next layer or past the block.
    if (length > layerSize) {
      length = layerSize;
    }
    if (length > 0) {
      std::memcpy(block.data() + layerSize * static_cast<uint64_t>(layer), image.GetData(), length);
    }
  }
  m_pRHITexture = qenRHI::cState->Create2DTexture(block.data(), wrap, filter, m_pixelFormat, 0,
                                                  static_cast<int32_t>(m_width), static_cast<int32_t>(m_height), 1,
                                                  1, count);
}

// Passes the pointer to the RHI unchecked, so data must cover the full size in the given format
// for every layer, or be null for a texture without initial content. The source size is set equal
// to the texture size.
void qenTextureRenderResource::UploadPixels(const void* data, int32_t width, int32_t height, int32_t pixelFormat,
                                            int32_t wrap, int32_t filter, int32_t layers) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_srcWidth = static_cast<uint32_t>(width);
  m_srcHeight = static_cast<uint32_t>(height);
  m_width = static_cast<uint32_t>(width);
  m_height = static_cast<uint32_t>(height);
  m_pixelFormat = pixelFormat;
  m_layers = layers;
  m_pRHITexture = qenRHI::cState->Create2DTexture(data, wrap, filter, pixelFormat, 0, width, height, 1, 1, layers);
}

void qenTextureRenderResource::CreateEmpty(int32_t width, int32_t height, int32_t pixelFormat, int32_t wrap,
                                           int32_t filter, int32_t layers) {
  UploadPixels(nullptr, width, height, pixelFormat, wrap, filter, layers);
}

// Binds this texture, or the default one while it has no RHI texture. If neither exists the call
// returns, and whatever was bound before stays bound.
void qenTextureRenderResource::Bind() {
  qenRHI2DTexture* rhiTexture = m_pRHITexture.Get();
  if (rhiTexture == nullptr) {
    qenTextureRenderResource* fallback = qenTextures::Default();
    if (fallback == nullptr || fallback == this || fallback->m_pRHITexture.Get() == nullptr) {
      return;
    }
    rhiTexture = fallback->m_pRHITexture.Get();
  }
  qenRHI::cState->BindTexture(rhiTexture);
}

// ---------------------------------------------------------------------------------------
// The global textures

void qenDefaultTexture::InitRHI() {
  std::vector<uint8_t> pixels(64 * 64 * 4);
  FillChecker(pixels.data());
  // The name is stored in upper case because the destructor uses it to find this texture's entries
  // in the maps.
  m_name = UpperName("_default");
  qen::cTextureManager->AddTexture(m_name.c_str(), this);
  UploadPixels(pixels.data(), 64, 64, PF_RGBA8, 2, 2, 1);
}

void qenTextureDetail::InitColorTexture(qenTextureRenderResource& texture, const qenStr& name, uint8_t r, uint8_t g,
                                        uint8_t b) {
  uint8_t pixels[4 * 4 * 4];
  // Fills the 16 pixels with one opaque colour, four bytes each; pixel 5, for example, starts at
  // byte 20.
  for (int i = 0; i < 16; i++) {
    pixels[i * 4] = r;
    pixels[i * 4 + 1] = g;
    pixels[i * 4 + 2] = b;
    pixels[i * 4 + 3] = 255;
  }
  texture.m_name = UpperName(name.c_str());
  qen::cTextureManager->AddTexture(texture.m_name.c_str(), &texture);
  texture.m_srcWidth = texture.m_width = 4;
  texture.m_srcHeight = texture.m_height = 4;
  texture.m_wrapMode = 1;
  texture.m_filterMode = 2;
  texture.m_pixelFormat = PF_RGBA8;
  texture.m_layers = 1;
  texture.m_pRHITexture = qenRHI::cState->Create2DTexture(pixels, 1, 2, PF_RGBA8, 0, 4, 4, 1, 1, 1);
}

// Registers the texture before loading, so it can be found by name even when the file is missing.
// After a failed load it keeps no RHI texture, and Bind uses the default one in its place.
void qenTextureDetail::InitFileTexture(qenTextureRenderResource& texture, const char* fileName, int32_t wrap,
                                       int32_t filter) {
  texture.m_name = UpperName(fileName);
  qen::cTextureManager->AddTexture(texture.m_name.c_str(), &texture);
  qenImage image;
  image.LoadFromFile(texture.m_name.c_str());
  if (image.GetData() != nullptr) {
    texture.UploadImage(image, wrap, filter);
  }
}

// ---------------------------------------------------------------------------------------
// qenTextureManagerLocal

qenTextureRenderResource* qenTextureManagerLocal::FindTexture(const char* name) const {
  // Any spelling of the name finds the same entry, and an unknown name gives null.
  textureMap_t::node_t* node = m_textures.Find(UpperName(name));
  return node != nullptr ? node->value : nullptr;
}

// Searches the textures registered as coming from files. One made from data or an image in memory
// is not entered here by FindOrCreate, so it gives null.
qenTextureRenderResource* qenTextureManagerLocal::FindFileTexture(const char* name) const {
  textureMap_t::node_t* node = m_fileTextures.Find(UpperName(name));
  return node != nullptr ? node->value : nullptr;
}

void qenTextureManagerLocal::AddTexture(const char* name, qenTextureRenderResource* texture) {
  qenStr upper = UpperName(name);
  // The first texture registered under a name keeps it; a later one is ignored without notice.
  if (m_textures.Find(upper) == nullptr) {
    m_textures.Add(upper, texture);
  }
}

void qenTextureManagerLocal::AddFileTexture(const char* name, qenTextureRenderResource* texture) {
  qenStr upper = UpperName(name);
  if (m_textures.Find(upper) == nullptr) {
    m_fileTextures.Add(upper, texture);
  }
}

// Removes the name from both maps whichever texture it stands for, unlike RemoveTextureEntries,
// which also compares the texture. During shutdown both leave the maps alone.
void qenTextureManagerLocal::RemoveTexture(const char* name) {
  if (qenPlatform::cApp->IsShuttingDown()) {
    return;
  }
  qenStr upper = UpperName(name);
  m_textures.RemoveKey(upper);
  m_fileTextures.RemoveKey(upper);
}

void qenTextureManagerLocal::RemoveTextureEntries(const char* name, const qenTextureRenderResource* texture) {
  if (qenPlatform::cApp->IsShuttingDown()) {
    return;
  }
  qenStr upper = UpperName(name);
  for (textureMap_t* map : {&m_textures, &m_fileTextures}) {
    textureMap_t::node_t* node = map->First();
    while (node != nullptr) {
      // The next node is fetched first, because the current one may be removed and must not be
      // read afterwards.
      textureMap_t::node_t* next = map->Next(node);
      if (node->value == texture && node->key == upper) {
        map->Remove(node);
      }
      node = next;
    }
  }
}

void qenTextureManagerLocal::ReloadTextures() {
  // The uploads below go straight to the RHI and not through a render command, so this must not
  // run on the game thread.
  QEN_ASSERT(!qen::cEngine->InGameThread());
  m_textures.Clear();
  for (textureMap_t::node_t* node = m_fileTextures.First(); node != nullptr; node = m_fileTextures.Next(node)) {
    qenTextureRenderResource* texture = node->value;
    qenImage image;
    image.LoadFromFile(texture->m_name.c_str());
    // A file that can no longer be loaded keeps its previous image. Otherwise the same texture
    // object receives the new one, so pointers held elsewhere stay valid, and its wrap and filter
    // modes are kept.
    if (image.GetData() != nullptr) {
      texture->UploadImage(image, texture->m_wrapMode, texture->m_filterMode);
    }
  }
}

// Expects a name that is already in upper case. The created flag tells the caller whether an
// upload is still due: a known name returns its texture unchanged, whatever size, format or modes
// were asked for this time.
qenTextureRenderResource* qenTextureManagerLocal::FindOrCreate(const qenStr& upperName, bool fileTexture,
                                                               bool& created) {
  created = false;
  if (textureMap_t::node_t* node = m_textures.Find(upperName)) {
    return node->value;
  }
  qenTextureRenderResource* texture = new (std::nothrow) qenTextureRenderResource();
  if (texture == nullptr) {
    // A failed allocation returns null with created still false, so the callers pass the null on
    // through the same early return they use for known textures.
    QEN_ASSERT(0);
    return nullptr;
  }
  // File textures are entered in both maps: in this one so that ReloadTextures can read them
  // again, and in m_textures for lookup by name.
  if (fileTexture) {
    m_fileTextures.Add(upperName, texture);
  }
  m_textures.Add(upperName, texture);
  texture->m_name = upperName;
  texture->BeginInitResource();
  created = true;
  return texture;
}

// Reads the file on the calling thread. The main thread uploads at once, while other threads go
// through RunOrEnqueue. When loading fails the upload still runs and gives the texture the default
// image, and the name stays registered, so a later call does not try the file again.
qenTextureRenderResource* qenTextureManagerLocal::LoadTexture(const char* fileName, int32_t wrap, int32_t filter) {
  bool created = false;
  qenTextureRenderResource* texture = FindOrCreate(UpperName(fileName), true, created);
  if (!created) {
    return texture;
  }
  qenImage image;
  image.LoadFromFile(fileName);
  if (qenPlatform::cThread->IsInMainThread()) {
    texture->UploadImage(image, wrap, filter);
    return texture;
  }
  // Readable by the caller before the upload has run.
  if (image.GetData() != nullptr) {
    texture->m_srcWidth = image.GetSourceWidth();
    texture->m_srcHeight = image.GetSourceHeight();
    texture->m_width = image.GetWidth();
    texture->m_height = image.GetHeight();
    texture->m_pixelFormat = image.GetPixelFormat();
  }
  // The step holds its own copy of the image, since the local one is gone by the time a recorded
  // command runs.
  RunOrEnqueue(texture, [image = qenImage(image), wrap, filter](qenTextureRenderResource* target) {
    target->UploadImage(image, wrap, filter);
  });
  return texture;
}

// The step shares ownership of the pixel array, so the bytes stay alive until the upload has run.
// If the name is already known, the data is ignored and the existing texture returned.
qenTextureRenderResource* qenTextureManagerLocal::CreateTextureFromData(const qenSharedPtr<qenArray<uint8_t>>& data,
                                                                        const char* name, int32_t width,
                                                                        int32_t height, int32_t pixelFormat,
                                                                        int32_t wrap, int32_t filter,
                                                                        int32_t layers) {
  bool created = false;
  qenTextureRenderResource* texture = FindOrCreate(UpperName(name), false, created);
  if (!created) {
    return texture;
  }
  // The RHI reads a whole texture from the pointer: short data is refused, not overread.
  qenSharedPtr<qenArray<uint8_t>> pixels = data;
  // The size needed covers all layers, and a layer count below 1 counts as one. If one layer takes
  // 1024 bytes, two need 2048, and an array of 1500 bytes is refused.
  const uint64_t needed = static_cast<uint64_t>(qenRHI::GetTextureDataSize(width, height, 1, pixelFormat, 0)) *
                          static_cast<uint64_t>(layers > 1 ? layers : 1);
  const uint64_t given = pixels ? pixels->Length() : 0;
  if (given < needed) {
    qenPlatform::cApp->Warning(
        "qenTextureManagerLocal::CreateTextureFromData: %s has %llu bytes of pixel data, %llu needed\n",
        texture->m_name.c_str(), static_cast<unsigned long long>(given), static_cast<unsigned long long>(needed));
    // With the pointer emptied, the upload receives null and creates the texture at the requested
    // size without initial content.
    pixels = qenSharedPtr<qenArray<uint8_t>>();
  }
  auto step = [pixels, width, height, pixelFormat, wrap, filter, layers](qenTextureRenderResource* target) {
    target->UploadPixels(pixels ? pixels->Ptr() : nullptr, width, height, pixelFormat, wrap, filter, layers);
  };
  // The RHI may be called directly from outside the game thread, so the step runs at once there.
  // On the game thread RunOrEnqueue decides whether it has to be recorded.
  if (qen::cEngine->InGameThread()) {
    RunOrEnqueue(texture, std::move(step));
  } else {
    step(texture);
  }
  return texture;
}

qenTextureRenderResource* qenTextureManagerLocal::CreateTextureArray(const qenImage* images, int32_t count,
                                                                     const char* name, int32_t wrap, int32_t filter) {
  bool created = false;
  qenTextureRenderResource* texture = FindOrCreate(UpperName(name), false, created);
  if (!created) {
    return texture;
  }
  if (!qen::cEngine->InGameThread()) {
    // The images are read before this returns, so no copies are needed on this path.
    texture->UploadImageArray(images, count, wrap, filter);
    return texture;
  }
  // Copies of the images, freed with the command whether it runs or not.
  qenSharedPtr<imageCopies_t> copies = qenMakeShared<imageCopies_t>();
  for (int32_t i = 0; images != nullptr && i < count; i++) {
    copies->images.push_back(new qenImage(images[i]));
  }
  // The shared pointer lets copies of the step refer to one set of images, since imageCopies_t
  // cannot be copied. A null image array leaves the list empty, and its count of 0 makes
  // UploadImageLayers choose the default texture.
  RunOrEnqueue(texture, [copies, wrap, filter](qenTextureRenderResource* target) {
    std::vector<qenImage*>& list = copies->images;
    target->UploadImageLayers(list.data(), static_cast<int32_t>(list.size()), wrap, filter);
  });
  return texture;
}

qenTextureRenderResource* qenTextureManagerLocal::CreateTextureFromImage(const qenImage& image, const char* name,
                                                                         int32_t wrap, int32_t filter) {
  bool created = false;
  qenTextureRenderResource* texture = FindOrCreate(UpperName(name), false, created);
  if (!created) {
    return texture;
  }
  if (!qen::cEngine->InGameThread()) {
    texture->UploadImage(image, wrap, filter);
    return texture;
  }
  // The caller's image may be gone when the command runs, so the step carries a copy.
  RunOrEnqueue(texture, [copy = qenImage(image), wrap, filter](qenTextureRenderResource* target) {
    target->UploadImage(copy, wrap, filter);
  });
  return texture;
}

qenTextureRenderResource* qenTextureManagerLocal::CreateTexture(const char* name, int32_t width, int32_t height,
                                                                int32_t pixelFormat, int32_t wrap, int32_t filter,
                                                                int32_t layers) {
  bool created = false;
  qenTextureRenderResource* texture = FindOrCreate(UpperName(name), false, created);
  if (!created) {
    return texture;
  }
  // There are no pixels to keep alive here, so the step captures plain values. The content stays
  // unset until something writes to the texture.
  auto step = [width, height, pixelFormat, wrap, filter, layers](qenTextureRenderResource* target) {
    target->CreateEmpty(width, height, pixelFormat, wrap, filter, layers);
  };
  if (qen::cEngine->InGameThread()) {
    RunOrEnqueue(texture, std::move(step));
  } else {
    step(texture);
  }
  return texture;
}
