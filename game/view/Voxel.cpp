/*
 * Draws sprites as voxel models where their tile has one. OnGameStart fills a table from tile
 * number to model entry, first from voxel.dat and then from user definitions that override it.
 * DrawSpriteVoxel asks GetVoxel for the model; GetVoxel consults the table and the cache and calls
 * Load on first use, which parses the data, builds the geometry and sets up the two buffers.
 * Transform, shade and palette are worked out right away, while the drawing itself runs as a
 * render command. Until the table is filled, no lookup finds a model.
 */
#include "game/view/Voxel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/DefManager.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/RenderCommands.h"
#include "game/core/GamePath.h"
#include "game/core/StartupScreen.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/RFF.h"
#include "game/world/Object.h"

namespace {

// Copies of the two console variables, refreshed by their callbacks, so that drawing tests a plain
// flag. They start as true to agree with the variables' default of 1.
bool g_bRenderVoxels = true;
bool g_bRenderUserVoxels = true;

void OnRenderVoxelsChanged(qenCvar* cvar) { g_bRenderVoxels = cvar->GetBool(); }
void OnRenderUserVoxelsChanged(qenCvar* cvar) { g_bRenderUserVoxels = cvar->GetBool(); }

// Each offset is the sum of the sizes before it: three floats take 12 bytes, and two more bring it
// to 20, where the four bytes start. This must match the layout of kvxVertex_t, whose size is
// given to the vertex buffer.
constexpr rhiVertexAttribute_t kVoxelAttributes[3] = {
    {0, RVA_FLOAT3, 0, 0, 0, 0},
    {1, RVA_FLOAT2, 12, 0, 0, 0},
    {2, RVA_UBYTE4_NORM, 20, 0, 0, 0},
};

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// Brings an angle in radians into the range -kPi to kPi, both ends included: 4.0 becomes about
// -2.28. Each full turn costs one pass of a loop, so the angle must be finite and not huge.
float WrapAngle(float angle) {
  while (angle > kPi) {
    angle -= kTwoPi;
  }
  while (angle < -kPi) {
    angle += kTwoPi;
  }
  return angle;
}

qenMatrix Scale(float x, float y, float z) {
  qenMatrix m;
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
  return m;
}

// Made at the first voxel draw (on the thread that runs render commands).
qenShader& VoxelShader() {
  static qenShader s_shader("progs/voxel");
  return s_shader;
}

// One block serves all voxel draws; each draw command fills it just before drawing.
qenUniformBuffer<cUniformBufferVoxelObject> g_voxelObjectUniforms("VoxelObject");

qenKVMManager g_kvmManager;

}  // namespace

qenCvar cvarRenderVoxelSprites("r_rendervoxelsprites", "1", "Render voxel sprites if available",
                               CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false, &OnRenderVoxelsChanged);
qenCvar cvarRenderUserVoxelSprites("r_renderuservoxelsprites", "1", "Render custom voxel sprites if available",
                                   CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false, &OnRenderUserVoxelsChanged);

qenKVMManager& KVMManager() { return g_kvmManager; }
qenUniformBuffer<cUniformBufferVoxelObject>& VoxelObjectUniformBuffer() { return g_voxelObjectUniforms; }

// The draw command uploads the whole struct in one piece, so the members listed here have to
// follow the struct's layout: the matrix first, then the two single values.
void cUniformBufferVoxelObject::GetMembers(qenArray<uniformMember_t>& members) {
  uniformMember_t transform;
  transform.name = "uTransform";
  transform.type = 3;
  transform.alignment = 16;
  transform.rows = 4;
  transform.columns = 4;
  transform.count = 1;
  members.Append(transform);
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

// Without vertices no buffer is made and m_pBuffer stays empty, which the draw command checks for.
// The data comes straight from the model's array, so the model must still exist when this runs.
void qenVoxelVertexBuffer::InitRHI() {
  if (m_pModel == nullptr || m_pModel->vertices.empty()) {
    return;
  }
  m_pBuffer = qenRHI::cState->CreateVertexBuffer(m_pModel->vertices.data(),
                                                 static_cast<uint32_t>(m_pModel->vertices.size()),
                                                 sizeof(kvxVertex_t), RBOU_STATIC);
}

void qenVoxelIndexBuffer::InitRHI() {
  if (m_pModel == nullptr || m_pModel->indices.empty()) {
    return;
  }
  m_nIndices = static_cast<uint32_t>(m_pModel->indices.size());
  m_pBuffer = qenRHI::cState->CreateIndexBuffer(m_pModel->indices.data(), m_nIndices, sizeof(uint32_t), RBOU_STATIC);
}

// ---------------------------------------------------------------------------------------
// The table.

// At exit the render side may be gone already: the models go, their buffers stay listed
// with the renderer.
qenKVMManager::~qenKVMManager() {
  for (auto* node = m_cache.First(); node != nullptr; node = m_cache.Next(node)) {
    delete node->value;
  }
  m_cache.Clear();
  std::free(m_pTable);
  std::free(m_pUserBytes);
}

// Unlike the destructor, this gives up the buffer references too, and does so before deleting the
// model that holds them. The pointers are then set to null so that nothing is freed twice later.
void qenKVMManager::ResetForTests() {
  for (auto* node = m_cache.First(); node != nullptr; node = m_cache.Next(node)) {
    kvxVoxel_s* model = node->value;
    qenVoxelVertexBuffer::ReleaseRef(model->pVertexBuffer);
    qenVoxelIndexBuffer::ReleaseRef(model->pIndexBuffer);
    delete model;
  }
  m_cache.Clear();
  m_userInfo.Clear();
  std::free(m_pTable);
  std::free(m_pUserBytes);
  m_pTable = nullptr;
  m_pUserBytes = nullptr;
  m_tableSize = 0;
}

// Both arrays are allocated before the old ones are touched. If either allocation fails, the old
// table and size stay, so callers have to look at m_tableSize afterwards. The new size must not be
// below the old one, because all the old user bytes are copied. Added entries hold NO_MODEL and a
// zero user byte.
void qenKVMManager::GrowTable(uint32_t size) {
  auto* table = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * size));
  auto* user = static_cast<uint8_t*>(std::calloc(size, 1));
  if (table == nullptr || user == nullptr) {
    std::free(table);
    std::free(user);
    return;
  }
  for (uint32_t i = 0; i < size; i++) {
    table[i] = i < m_tableSize ? m_pTable[i] : NO_MODEL;
  }
  if (m_pUserBytes != nullptr) {
    std::memcpy(user, m_pUserBytes, m_tableSize);
  }
  std::free(m_pTable);
  std::free(m_pUserBytes);
  m_pTable = table;
  m_pUserBytes = user;
  m_tableSize = size;
}

// Starts from an empty table but leaves the model cache alone, so models loaded in an earlier
// game, failed ones included, are not read again.
void qenKVMManager::OnGameStart() {
  std::free(m_pTable);
  std::free(m_pUserBytes);
  m_pTable = nullptr;
  m_pUserBytes = nullptr;
  m_tableSize = 0;
  m_userInfo.Clear();

  const qenStr path = qenSkarnGame::GetGamePath("voxel.dat", true);
  uint8_t* data = nullptr;
  const int64_t size = qenPlatform::cFile->ReadFile(path.c_str(), &data);
  // A file that cannot be read ends the work here, before the user definitions, so no tile gets a
  // voxel. An empty file has size 0 and goes on.
  if (size < 0) {
    qenPlatform::cApp->Warning("qenKVMManager::OnGameStart: voxel.dat file not found\n");
    return;
  }
  // Tile numbers fit in 16 bits; a longer file holds nothing a sprite could use.
  const uint32_t entries = static_cast<uint32_t>(std::min<int64_t>(size / 2, MAX_TILES));
  // Two bytes make one entry and an odd last byte is dropped: 5 bytes give 2 entries.
  if (entries > 0) {
    GrowTable(entries);
    // Running to m_tableSize rather than to entries means nothing is written if the allocation
    // failed. The low byte comes first: 0x34, 0x12 gives 0x1234, and values from 0x8000 up become
    // negative.
    for (uint32_t i = 0; i < m_tableSize; i++) {
      m_pTable[i] = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    }
  }
  std::free(data);

  qenSkarnStartupScreen::Printf("...Parsing user voxel definitions\n");
  qenIndexedDefManager defs;
  defs.Load("Voxel", "defs/");
  const qenIndexedDefManager::indexMap_t* map = defs.GetMap();
  if (map == nullptr) {
    return;
  }
  for (auto* node = map->First(); node != nullptr; node = map->Next(node)) {
    const int32_t tile = node->key;
    if (tile < 0 || tile >= MAX_TILES) {
      qenPlatform::cApp->Warning("qenKVMManager::OnGameStart: Voxel %i is not a tile number; ignored\n", tile);
      continue;
    }
    auto* infoNode = m_userInfo.Find(tile);
    if (infoNode == nullptr) {
      infoNode = m_userInfo.Add(tile);
    }
    userVoxelInfo_s& info = infoNode->value;
    info.tile = tile;
    if (static_cast<uint32_t>(tile) >= m_tableSize) {
      // The size doubles from 1 until it exceeds the tile number: tile 300 gives 512, and so does
      // 256, since index 256 needs 257 entries. If the table could not grow, the tile is skipped.
      uint32_t grown = 1;
      while (grown <= static_cast<uint32_t>(tile)) {
        grown *= 2;
      }
      GrowTable(grown);
      if (static_cast<uint32_t>(tile) >= m_tableSize) {
        continue;
      }
    }
    m_pTable[tile] = USER_MODEL;
    m_pUserBytes[tile] = 1;
    const qenIndexedDefManager::entryArray_t& blocks = node->value;
    // The blocks of one tile are applied in order to the same record; a block whose definition is
    // missing is passed over.
    for (uint32_t i = 0; i < blocks.Length(); i++) {
      const qenDict* dict = blocks[i].def.Get();
      if (dict == nullptr) {
        continue;
      }
      dict->GetString("filename", info.filename);
      dict->GetFloat("scale", info.scale, 1.0f);
      dict->GetBool("rotate", info.rotate, false);
      dict->GetBool("bRandomizedAngle", info.bRandomizedAngle, false);
    }
  }
}

int16_t qenKVMManager::GetTableEntry(int32_t tile) const {
  if (tile < 0 || static_cast<uint32_t>(tile) >= m_tableSize) {
    return NO_MODEL;
  }
  return m_pTable[tile];
}

// The pointer leads into m_userInfo and is good only until that map is cleared, as OnGameStart
// does.
const userVoxelInfo_s* qenKVMManager::GetUserInfo(int32_t tile) const {
  const auto* node = m_userInfo.Find(tile);
  return node != nullptr ? &node->value : nullptr;
}

// ---------------------------------------------------------------------------------------
// Models.

kvxVoxel_s* qenKVMManager::Load(const qenStr& key, const userVoxelInfo_s* user, int32_t lumpId) {
  auto* model = new kvxVoxel_s();
  // The model enters the cache before anything is read, so a failed load is remembered as well:
  // GetVoxel then finds it with failed set and does not try the data again.
  m_cache.Add(key, model);
  uint8_t* data = nullptr;
  int64_t size = 0;
  // Declared outside the branch because data may point into this stream's buffer, which has to
  // last until Parse is done.
  qenBufferStreamRFFLump stream;
  if (user != nullptr) {
    model->user = true;
    model->rotate = user->rotate;
    model->bRandomizedAngle = user->bRandomizedAngle;
    if (qen::cPakFile != nullptr) {
      size = qen::cPakFile->ReadFile(user->filename.c_str(), &data, qenMemory::StaticHeap());
    }
  } else {
    g_cRFF.OpenFileFromNameSpace(stream, lumpId, qenSkarnRFF::RFF_KVX);
    data = stream.GetBuffer();
    size = static_cast<int64_t>(stream.GetSize());
  }
  bool good = size > 0 && data != nullptr && model->Parse(data, static_cast<uint64_t>(size), key.c_str());
  // The pak file's data is owned here and must be freed; the lump's buffer stays with the stream.
  if (user != nullptr && data != nullptr) {
    QEN_FREE(data);
  }
  if (good && !model->BuildGeometry()) {
    qenPlatform::cApp->Warning("qenKVMManager::GetVoxel: %s has no visible face\n", key.c_str());
    good = false;
  }
  if (!good) {
    model->failed = true;
    model->vertices.clear();
    model->indices.clear();
    return nullptr;
  }
  // The model takes its reference before initialisation is started. InitRHI reads the model's
  // arrays, so they must be left alone until it has run.
  auto* vertices = new qenVoxelVertexBuffer(model);
  qenVoxelVertexBuffer::AssignRef(model->pVertexBuffer, vertices);
  vertices->BeginInitResource();
  auto* indices = new qenVoxelIndexBuffer(model);
  qenVoxelIndexBuffer::AssignRef(model->pIndexBuffer, indices);
  indices->BeginInitResource();
  return model;
}

kvxVoxel_s* qenKVMManager::GetVoxel(qenSkarnObject* /*object*/, int32_t picnum) {
  if (m_tableSize == 0 || picnum < 0 || static_cast<uint32_t>(picnum) >= m_tableSize) {
    return nullptr;
  }
  const artTile_t* tile = ArtTiles()->GetTile(picnum, false, 0);
  // The tile returned may carry another number than the one asked for, so that number is checked
  // as well before it indexes the table.
  if (tile == nullptr || tile->picnum < 0 || static_cast<uint32_t>(tile->picnum) >= m_tableSize) {
    return nullptr;
  }
  const int16_t entry = m_pTable[tile->picnum];
  if (entry == NO_MODEL) {
    return nullptr;
  }
  const userVoxelInfo_s* user = nullptr;
  qenStr key;
  if (entry == USER_MODEL) {
    user = GetUserInfo(tile->picnum);
    if (user == nullptr) {
      return nullptr;
    }
    // The key names the model's file and not the tile, so tiles that use the same file share one
    // cached model.
    key = user->filename;
  } else {
    const qenSkarnRFF::rffLumpInfo_s* lump = g_cRFF.GetLumpInfoFromNameSpace(entry, qenSkarnRFF::RFF_KVX);
    if (lump == nullptr) {
      return nullptr;
    }
    key = qenStr(lump->name) + "." + lump->extension;
  }
  kvxVoxel_s* model = nullptr;
  if (auto* node = m_cache.Find(key.c_str())) {
    model = node->value;
  } else {
    model = Load(key, user, entry);
  }
  if (model == nullptr || model->failed) {
    m_pTable[picnum] = NO_MODEL;
    return nullptr;
  }
  return model;
}

// ---------------------------------------------------------------------------------------
// Drawing.

qenMatrix qenKVMManager::SpriteTransform(qenSkarnObject* object, const kvxVoxel_s& model,
                                         const float offset[3]) const {
  const sprite_s* sprite = object->m_pSpriteOwner;
  const artTile_t* tile = ArtTiles()->GetTile(sprite->picnum, false, 0);
  const uint16_t seqFlags = static_cast<uint16_t>(object->m_seqState.frameValue);
  const bool fx = (sprite->cstat & SPRF_FLIPX) != 0 || (seqFlags & 0x4) != 0;
  const bool fy = (sprite->cstat & SPRF_FLIPY) != 0 || (seqFlags & 0x8) != 0;
  const bool wall = (sprite->cstat & SPRF_WALL) != 0;
  const bool floor = (sprite->cstat & SPRF_FLOOR) != 0;

  // The sign changes add up: a vertical flip on a wall sprite negates yo twice and leaves it as it
  // was, and on a floor sprite a flip cancels the floor's own change. With yo at 5, a flipped
  // sprite that is neither ends at -5, a flipped wall or floor sprite at 5.
  int32_t xo = (tile != nullptr ? tile->xOffset : 0) + sprite->xoffset;
  int32_t yo = sprite->yoffset + (tile != nullptr ? tile->yOffset : 0);
  if (fy && wall) {
    yo = -yo;
  }
  if (floor) {
    xo = -xo;
    yo = -yo;
  }
  if (fy) {
    yo = -yo;
  }
  if (fx) {
    xo = -xo;
  }
  // The factor is about 1.67 for a sprite that is neither wall nor floor and 2 otherwise, so an xo
  // of 6 moves the model by 10 or by 12 before the repeat scale.
  const float k = (wall || floor) ? 2.0f : 0.41666666f * 4.0f;
  qenMatrix t = Scale(k, 2.0f, 2.0f);
  t.m[12] = k * static_cast<float>(xo);
  t.m[14] = 2.0f * static_cast<float>(yo);

  // A repeat of 64 is full size and 32 is half. The y axis has no repeat of its own and follows
  // xrepeat.
  const float xr = static_cast<float>(sprite->xrepeat) / 64.0f;
  const qenMatrix s = Scale(xr, xr, static_cast<float>(sprite->yrepeat) / 64.0f);

  float angle = object->m_yaw.Value();
  if (model.user && model.bRandomizedAngle) {
    angle += object->m_fRandomAngle;
  }
  angle = WrapAngle(angle);

  qenMatrix r = Scale(fx ? -1.0f : 1.0f, 1.0f, fy ? -1.0f : 1.0f);
  if (!floor) {
    r.RotateZ(kPi - angle);
  } else {
    // A floor sprite gets a quarter turn about x first, then yaw, then pitch; turns about
    // different axes cannot be swapped. Pitch is used for floor sprites alone.
    r.RotateX(-kPi / 2.0f);
    r = r * qenMatrix(-angle, 2);
    r.RotateY(-WrapAngle(object->m_pitch.Value()));
  }
  const qenVec3 origin = object->m_originInterpolant.Get();
  // The position is added after the rotations so that it is not turned with the model. An mdxoff
  // of 16 moves it by 2 units, an mdzoff of 256 by -2, as y and z change sign.
  r.m[12] += origin.x + offset[0] + static_cast<float>(sprite->mdxoff) * 0.125f;
  r.m[13] += origin.y + offset[1] + -static_cast<float>(sprite->mdyoff) * 0.125f;
  r.m[14] += origin.z + offset[2] + -static_cast<float>(sprite->mdzoff) / 128.0f;

  qenMatrix f;
  if ((tile != nullptr && tile->extraBits == 7) || (model.user && model.rotate)) {
    // The sprite's index shifts the phase, so that sprites need not spin in step: index 3 at tic
    // 40 gives 808 and an angle of -40.4 radians. One full turn takes about 126 tics.
    const uint32_t turn = static_cast<uint32_t>(sprite->index) * 256u + static_cast<uint32_t>(qen::EngineLocal().m_nTicCount);
    f.RotateZ(static_cast<float>(turn) / -20.0f);
  }
  // The order matters: the spin acts first, about the model's own axis, then the tile offset, then
  // the repeat scale, which therefore scales the offset too, and last the rotation and world
  // position.
  return f * t * s * r;
}

// Returns false when nothing was queued, be it for a switched-off setting, a missing sprite or a
// tile without a model. True means the command was queued, even if that command then finds no
// buffers.
bool qenKVMManager::DrawSpriteVoxel(qenSkarnObject* object, const float offset[3]) {
  if (!g_bRenderVoxels || object == nullptr || object->m_pSpriteOwner == nullptr) {
    return false;
  }
  sprite_s* sprite = object->m_pSpriteOwner;
  kvxVoxel_s* model = GetVoxel(object, sprite->picnum);
  if (model == nullptr || (model->user && !g_bRenderUserVoxels)) {
    return false;
  }
  if (ArtTiles()->GetTile(sprite->picnum, false, 0) == nullptr) {
    return false;
  }
  cUniformBufferVoxelObject block;
  block.uTransform = SpriteTransform(object, *model, offset);

  int32_t shade = sprite->GetShade();
  const xsprite_s* xsprite = sprite->extra >= 0 ? sprite->GetXSprite() : nullptr;
  if (xsprite != nullptr && xsprite->burnTime > 0) {
    // A burning sprite gets a lower shade with a random part, so it flickers from draw to draw.
    // The clamp keeps the byte conversion below from wrapping: -136 would otherwise come out as
    // 248 instead of 0.
    shade += -16 - RandomMul15(8);
    shade = shade < -128 ? -128 : (shade > 127 ? 127 : shade);
  }
  int32_t palette = sprite->pal;
  if (sprite->sectnum >= 0 && static_cast<uint32_t>(sprite->sectnum) < qenSkarnLevel::g_nSectors.Length()) {
    const sector_s& sector = qenSkarnLevel::g_nSectors[sprite->sectnum];
    const xsector_s* xsector = sector.extra > 0 ? sector.GetXSector() : nullptr;
    // A floor palette that differs from its base palette takes precedence over coloured lighting,
    // and either replaces the sprite's own palette. A sprite whose sector number is out of range
    // keeps its own.
    if (sector.floor.pal != sector.floor.basePal) {
      palette = sector.floor.pal;
    } else if (xsector != nullptr && xsector->bColoredLighting && (xsector->phaseFlags & 0x2) == 0) {
      palette = xsector->lighting.florPal;
    }
  }
  // Shade -128 maps to 0, 0 to about 0.5 and 127 to 1.
  block.uShadeFactor = static_cast<float>((shade + 128) & 255) / 255.0f;
  block.uPalette = static_cast<float>(palette);

  qenVoxelVertexBuffer* vertices = model->pVertexBuffer;
  qenVoxelIndexBuffer* indices = model->pIndexBuffer;
  // The block is copied into the command, but the buffers are plain pointers with no reference
  // taken, so they must outlive the queued command.
  EnqueueRenderCommand([block, vertices, indices] {
    if (vertices == nullptr || indices == nullptr || vertices->m_pBuffer.Get() == nullptr ||
        indices->m_pBuffer.Get() == nullptr) {
      return;
    }
    VoxelShader().Bind();
    if (qenRHIUniformBuffer* uniforms = VoxelObjectUniformBuffer().uniformBuffer.Get()) {
      uniforms->Update(&block, 0, sizeof(block));
    }
    // A model flipped along one axis has its triangles wound the other way, and culling would drop
    // the faces that should be seen.
    qenRHI::cState->SetCull(false);
    qenRHI::cState->SetPolygonMode(0);
    qenRHI::cState->DrawIndexedGeometry(RPT_TRIANGLES, vertices->m_pBuffer.Get(), indices->m_pBuffer.Get(),
                                        kVoxelAttributes, 3, static_cast<int32_t>(indices->m_nIndices), 0);
  });
  return true;
}
