#pragma once
// The texture manager's implementation: two name maps keyed by upper-cased names, the
// registered map (every texture) and the file map (textures made by LoadTexture, which
// ReloadTextures reloads). The maps hold plain pointers, never references.

#include "engine/common/Map.h"
#include "engine/rendering/TextureManager.h"

class qenTextureManagerLocal final : public qenTextureManager {
 public:
  using textureMap_t = qenTMap<qenTextureRenderResource*, qenStr, qenStr>;

  void AddTexture(const char* name, qenTextureRenderResource* texture) override;
  void AddFileTexture(const char* name, qenTextureRenderResource* texture) override;
  void RemoveTexture(const char* name) override;
  void ReloadTextures() override;
  qenTextureRenderResource* LoadTexture(const char* fileName, int32_t wrap, int32_t filter) override;
  qenTextureRenderResource* CreateTextureFromData(const qenSharedPtr<qenArray<uint8_t>>& data, const char* name,
                                                  int32_t width, int32_t height, int32_t pixelFormat, int32_t wrap,
                                                  int32_t filter, int32_t layers) override;
  qenTextureRenderResource* CreateTextureArray(const qenImage* images, int32_t count, const char* name, int32_t wrap,
                                               int32_t filter) override;
  qenTextureRenderResource* CreateTextureFromImage(const qenImage& image, const char* name, int32_t wrap,
                                                   int32_t filter) override;
  qenTextureRenderResource* CreateTexture(const char* name, int32_t width, int32_t height, int32_t pixelFormat,
                                          int32_t wrap, int32_t filter, int32_t layers) override;

  // The destructor's removal: only the entries of that name that hold this texture, so
  // that a newer texture registered under the same name keeps its entry.
  void RemoveTextureEntries(const char* name, const qenTextureRenderResource* texture);

  // The registered texture of a name in any letter case, or null.
  qenTextureRenderResource* FindTexture(const char* name) const;
  // The file-map entry of a name in any letter case, or null.
  qenTextureRenderResource* FindFileTexture(const char* name) const;

  const textureMap_t& RegisteredMap() const { return m_textures; }
  const textureMap_t& FileMap() const { return m_fileTextures; }

 private:
  // The registered texture of upperName, or a new one registered under it (and put in the
  // file map when asked) with BeginInitResource done; `created` tells which.
  qenTextureRenderResource* FindOrCreate(const qenStr& upperName, bool fileTexture, bool& created);

  textureMap_t m_textures;
  textureMap_t m_fileTextures;
};

namespace qen {
qenTextureManagerLocal& TextureManagerLocal();
}
