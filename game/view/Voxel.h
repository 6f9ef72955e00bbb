#pragma once
// Voxel models: sprites whose tile has a model are drawn as solid 3-D models instead of
// flat pictures. The tile table comes from "voxel.dat" in the game folder (one int16 per
// tile: -1 none, else the id of a KVX lump) and from user "Voxel" definition blocks under
// "defs/" (the block number is the tile; its KVX file comes from the packages). Models
// load on first use, stay cached for the run, and a model that fails once is never tried
// again (its tile's entry becomes -1).
//
// Threading: the table, the cache and the draw set-up run on the game thread; the GPU
// buffers are made and the draw is issued through render commands.

#include <cstdint>

#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "engine/math/Matrix.h"
#include "engine/math/Vector.h"
#include "engine/rendering/RenderResource.h"
#include "game/resources/KVX.h"
#include "game/resources/ReloadableResource.h"

class qenCvar;
class qenSkarnObject;
struct sprite_s;

// A user definition of one tile.
struct userVoxelInfo_s {
  qenStr filename;
  float scale = 1.0f;  // kept; drawing does not use it
  bool rotate = false;
  bool bRandomizedAngle = false;
  int32_t tile = 0;
};

class qenVoxelVertexBuffer : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  explicit qenVoxelVertexBuffer(kvxVoxel_s* model) : m_pModel(model) {}
  void InitRHI() override;
  void ReleaseRHI() override { m_pBuffer = nullptr; }

  kvxVoxel_s* m_pModel;
  qenRefCountPtr<qenRHIBuffer> m_pBuffer;
};

class qenVoxelIndexBuffer : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  explicit qenVoxelIndexBuffer(kvxVoxel_s* model) : m_pModel(model) {}
  void InitRHI() override;
  void ReleaseRHI() override { m_pBuffer = nullptr; }

  kvxVoxel_s* m_pModel;
  qenRefCountPtr<qenRHIBuffer> m_pBuffer;
  uint32_t m_nIndices = 0;
};

// The draw's uniform block "VoxelObject" (80 bytes).
struct cUniformBufferVoxelObject {
  qenMatrix uTransform;
  float uShadeFactor = 0.0f;
  float uPalette = 0.0f;
  float unused[2] = {};

  static void GetMembers(qenArray<uniformMember_t>& members);
};
static_assert(sizeof(cUniformBufferVoxelObject) == 80, "the VoxelObject block is 80 bytes");

class qenKVMManager final : public qenSkarnReloadableResource {
 public:
  static constexpr int16_t NO_MODEL = -1;
  static constexpr int16_t USER_MODEL = -2;
  // Tile numbers of user definitions stay below this; beyond it no sprite can show them.
  static constexpr int32_t MAX_TILES = 32768;

  qenKVMManager() : qenSkarnReloadableResource(ORDER_KVM_MANAGER) {}
  ~qenKVMManager() override;

  // Builds the tile table from "voxel.dat" and the user definitions.
  void OnGameStart() override;
  // The model of the sprite's (animated) tile, loaded on first use; null when none.
  kvxVoxel_s* GetVoxel(qenSkarnObject* object, int32_t picnum);
  // Queues the draw of the object's sprite with its model; false when the sprite has
  // none, or voxel drawing is off for it.
  bool DrawSpriteVoxel(qenSkarnObject* object, const float offset[3]);

  // The model-to-world matrix of a sprite (without the draw).
  qenMatrix SpriteTransform(qenSkarnObject* object, const kvxVoxel_s& model, const float offset[3]) const;

  int32_t GetTableSize() const { return static_cast<int32_t>(m_tableSize); }
  int16_t GetTableEntry(int32_t tile) const;
  const userVoxelInfo_s* GetUserInfo(int32_t tile) const;
  // Tests: the cache and the table emptied.
  void ResetForTests();

 private:
  void GrowTable(uint32_t size);
  // Reads and parses a new model into the cache; null (and a failed entry) when it fails.
  kvxVoxel_s* Load(const qenStr& key, const userVoxelInfo_s* user, int32_t lumpId);

  qenTMap<kvxVoxel_s*, qenStr, const char*> m_cache;
  int16_t* m_pTable = nullptr;
  uint8_t* m_pUserBytes = nullptr;
  uint32_t m_tableSize = 0;
  qenTMap<userVoxelInfo_s, int32_t> m_userInfo;
};

// The voxel manager.
qenKVMManager& KVMManager();

extern qenCvar cvarRenderVoxelSprites;      // r_rendervoxelsprites
extern qenCvar cvarRenderUserVoxelSprites;  // r_renderuservoxelsprites
qenUniformBuffer<cUniformBufferVoxelObject>& VoxelObjectUniformBuffer();
