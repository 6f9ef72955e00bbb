// Descriptor-set layouts per program, pools held by command buffers, and the groups of
// sets written and bound before draws.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Layouts.

qenVKDescriptorSets::qenVKDescriptorSets(qenVKDevice* device) : m_pDevice(device) {
  m_bindings.SetGranularity(64);
  m_layouts.SetGranularity(64);
  Stat(STAT_DESCRIPTOR_LAYOUTS).Add(1);
}

qenVKDescriptorSets::~qenVKDescriptorSets() {
  ReleaseLayouts();
  Stat(STAT_DESCRIPTOR_LAYOUTS).Add(-1);
}

// Layouts are destroyed one by one, and the list is cleared even without a usable device handle.
// Both the destructor and CreateLayouts come here, the latter so that a second call starts from an
// empty list.
void qenVKDescriptorSets::ReleaseLayouts() {
  for (VkDescriptorSetLayout layout : m_layouts) {
    if (m_pDevice != nullptr && m_pDevice->Handle() != VK_NULL_HANDLE) {
      vkDestroyDescriptorSetLayout(m_pDevice->Handle(), layout, nullptr);
    }
  }
  m_layouts.Clear();
}

// Only gathers bindings and counts; no Vulkan object exists until CreateLayouts runs. A stage with
// a negative set number or no bindings adds nothing, not even an empty set.
void qenVKDescriptorSets::AddStageBindings(int32_t stage, const qenVKReflectModule_t& module) {
  if (module.descriptorSet < 0 || module.bindings.IsEmpty()) {
    return;
  }
  static constexpr VkShaderStageFlags kStageFlags[4] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT,
                                                        VK_SHADER_STAGE_GEOMETRY_BIT, VK_SHADER_STAGE_COMPUTE_BIT};
  const uint32_t set = static_cast<uint32_t>(module.descriptorSet);
  // The sets the rewritten sources name: a set below this one stays, empty if need be.
  while (m_bindings.Length() <= set) {
    // For a stage naming set 1 while the list is empty, this runs twice and creates entries 0 and
    // 1, so the position in m_bindings equals the set number.
    m_bindings.Append(qenArray<VkDescriptorSetLayoutBinding>());
  }
  // The reference is taken after the loop above because appending can move the inner lists.
  qenArray<VkDescriptorSetLayoutBinding>& list = m_bindings[set];
  for (const qenVKReflectBinding_t& reflected : module.bindings) {
    const int32_t type = static_cast<int32_t>(reflected.descriptorType);
    QEN_ASSERT(type >= 0 && type < NUM_TYPES && "index < N");
    if (type < 0 || type >= NUM_TYPES) {
      continue;
    }
    bool bDuplicate = false;
    for (const VkDescriptorSetLayoutBinding& existing : list) {
      bDuplicate = bDuplicate || existing.binding == reflected.binding;
    }
    QEN_ASSERT(!bDuplicate && "nDescSetLayout[i].binding != dwBindIndex");
    // Vulkan allows a binding number once in a layout, so the first entry stays and a repeat is
    // dropped before it is counted.
    if (bDuplicate) {
      continue;
    }
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = reflected.binding;
    binding.descriptorType = reflected.descriptorType;
    // One descriptor for each binding, matching the descriptorCount of 1 that Update writes.
    binding.descriptorCount = 1;
    binding.stageFlags = kStageFlags[stage & 3];
    list.Append(binding);
    // Counts run over all stages and sets together, since the device limits they are compared with
    // apply to a whole pipeline layout and not to one set.
    m_nNumLayouts[type]++;
  }
}

// The comparisons are strict: with a limit of 16, a count of 15 passes and 16 fails. Combined
// image samplers count twice, once against the sampler limit and once against the sampled image
// limit.
bool qenVKDescriptorSets::WithinLimits(const int32_t n[NUM_TYPES], const VkPhysicalDeviceLimits& limits) {
  bool bOk = true;
  const auto check = [&bOk](bool condition, const char* text) {
    if (!condition) {
      // A failed check does not end the function, so one call reports each limit that was reached.
      qenAssertionFailed(text, __FILE__, __LINE__);
      bOk = false;
    }
  };
  check(static_cast<uint32_t>(n[VK_DESCRIPTOR_TYPE_SAMPLER] + n[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER]) <
            limits.maxDescriptorSetSamplers,
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_SAMPLER] + m_nNumLayouts[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER] < "
        "cLimits.maxDescriptorSetSamplers");
  check(static_cast<uint32_t>(n[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] + n[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC]) <
            limits.maxDescriptorSetUniformBuffers,
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] + m_nNumLayouts[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] "
        "< cLimits.maxDescriptorSetUniformBuffers");
  check(static_cast<uint32_t>(n[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC]) < limits.maxDescriptorSetUniformBuffersDynamic,
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] < cLimits.maxDescriptorSetUniformBuffersDynamic");
  check(static_cast<uint32_t>(n[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER] + n[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC]) <
            limits.maxDescriptorSetStorageBuffers,
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER] + m_nNumLayouts[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC] "
        "< cLimits.maxDescriptorSetStorageBuffers");
  check(static_cast<uint32_t>(n[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC]) < limits.maxDescriptorSetStorageBuffersDynamic,
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC] < cLimits.maxDescriptorSetStorageBuffersDynamic");
  check(static_cast<uint32_t>(n[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER] + n[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE] +
                              n[VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER]) < limits.maxDescriptorSetSampledImages,
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER] + m_nNumLayouts[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE] + "
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER] < cLimits.maxDescriptorSetSampledImages");
  check(static_cast<uint32_t>(n[VK_DESCRIPTOR_TYPE_STORAGE_IMAGE] + n[VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER]) <
            limits.maxDescriptorSetStorageImages,
        "m_nNumLayouts[VK_DESCRIPTOR_TYPE_STORAGE_IMAGE] + m_nNumLayouts[VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER] < "
        "cLimits.maxDescriptorSetStorageImages");
  return bOk;
}

void qenVKDescriptorSets::CreateLayouts() {
  // The result is not used: a reached limit is reported, and the layouts are still created.
  WithinLimits(m_nNumLayouts, m_pDevice->Properties().limits);
  ReleaseLayouts();
  // Every set gets a layout, an empty one included, which keeps the index in m_layouts equal to
  // the set number when the sets are bound from 0 upwards.
  for (const qenArray<VkDescriptorSetLayoutBinding>& list : m_bindings) {
    VkDescriptorSetLayoutCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    create.bindingCount = list.Length();
    create.pBindings = list.IsEmpty() ? nullptr : list.Ptr();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    QEN_VK_FATAL_IF_FAILED("Error", vkCreateDescriptorSetLayout(m_pDevice->Handle(), &create, nullptr, &layout));
    m_layouts.Append(layout);
  }
  m_allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  m_allocateInfo.descriptorSetCount = m_layouts.Length();
  // Taken once the last layout is appended, because the pointer refers to the storage of m_layouts
  // and has to be renewed whenever that list is rebuilt.
  m_allocateInfo.pSetLayouts = m_layouts.IsEmpty() ? nullptr : m_layouts.Ptr();
}

// The shader programs' calls.
void qenVKCreateDescriptorSets(qenRHIShaderVK& shader, qenArray<VkDescriptorSetLayout>& layouts) {
  qenVKDevice* device = qenRHIVulkan::State().Device();
  // Without a device, neither the shader nor the caller's list is changed.
  if (device == nullptr) {
    return;
  }
  delete shader.m_pDescriptorSets;
  auto* sets = new qenVKDescriptorSets(device);
  sets->AddStageBindings(0, shader.m_stages[qenVKShader::STAGE_VERTEX].module);
  sets->AddStageBindings(1, shader.m_stages[qenVKShader::STAGE_FRAGMENT].module);
  // Has to follow both stages: a layout cannot gain bindings after creation, and the two stages
  // may name the same set.
  sets->CreateLayouts();
  shader.m_pDescriptorSets = sets;
  layouts = sets->Layouts();
}

void qenVKDestroyDescriptorSets(qenRHIShaderVK& shader) {
  qenVKDevice* device = qenRHIVulkan::Context().Device();
  if (device != nullptr && device->DescriptorPoolsIfMade() != nullptr) {
    // Pools recognise a program by the address of its layouts, so they must drop that address
    // before the object is deleted. Otherwise a later program placed at the same address could be
    // given groups made for the old layouts.
    device->DescriptorPoolsIfMade()->ForgetProgram(shader.m_pDescriptorSets);
  }
  delete shader.m_pDescriptorSets;
  shader.m_pDescriptorSets = nullptr;
}

// ---------------------------------------------------------------------------------------
// Pools.

const VkDescriptorPoolSize* qenVKDescriptorPool::Sizes(uint32_t& count) {
  // Amounts are for the whole pool, not for one set. A program with two uniform buffers uses up
  // the 2048 after 1024 groups, long before MAX_SETS is reached.
  static const VkDescriptorPoolSize kSizes[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2048},        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2048},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 1024},               {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4096},
      {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 512},   {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 512},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 512},         {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 512},
  };
  count = sizeof(kSizes) / sizeof(kSizes[0]);
  return kSizes;
}

uint32_t qenVKDescriptorPool::s_maxSetsForTests = 0;

qenVKDescriptorPool::qenVKDescriptorPool(qenVKDevice* device) : m_pDevice(device) {
  uint32_t count = 0;
  const VkDescriptorPoolSize* sizes = Sizes(count);
  // No flags are set, so sets cannot be freed singly; they go back only when the pool is reset or
  // destroyed. This is why groups are kept and reused.
  VkDescriptorPoolCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  create.maxSets = s_maxSetsForTests != 0 ? s_maxSetsForTests : MAX_SETS;
  create.poolSizeCount = count;
  create.pPoolSizes = sizes;
  QEN_VK_FATAL_IF_FAILED("Error", vkCreateDescriptorPool(device->Handle(), &create, nullptr, &m_cPool));
  Stat(STAT_DESCRIPTOR_POOLS).Add(1);
}

qenVKDescriptorPool::~qenVKDescriptorPool() {
  for (entry_t& entry : m_groups) {
    delete entry.pGroup;
    // The statistic counts groups, not single sets: AllocateSets adds one for each entry it
    // appends, so one is taken off for each entry, whether or not its allocation succeeded.
    Stat(STAT_DESCRIPTOR_SETS).Add(-1);
  }
  m_groups.Clear();
  vkDestroyDescriptorPool(m_pDevice->Handle(), m_cPool, nullptr);
  Stat(STAT_DESCRIPTOR_POOLS).Add(-1);
}

// A group stamped at use count 5 stays taken while its command buffer is still at 5 and becomes
// reusable at 6. A group with no command buffer is free at once.
bool qenVKDescriptorPool::IsReusable(const qenVKDescriptorSetGroup& group) {
  return group.m_pCommandBuffer == nullptr || group.m_useCount < group.m_pCommandBuffer->UseCount();
}

qenVKDescriptorSetGroup* qenVKDescriptorPool::AllocateSets(const qenVKDescriptorSets& sets) {
  // A command buffer must be active, since its use count is read for reused and new groups alike.
  qenVKCommandBuffer* active = m_pDevice->CommandBuffers()->GetActiveCommandBuffer();
  for (entry_t& entry : m_groups) {
    if (entry.pSets == &sets && entry.pGroup->m_bAllocated && IsReusable(*entry.pGroup)) {
      // The new stamp makes the group taken again. Without it, the next draw in the same recording
      // would receive the same sets and overwrite descriptors the earlier draw still needs.
      entry.pGroup->m_pCommandBuffer = active;
      entry.pGroup->m_useCount = active->UseCount();
      return entry.pGroup;
    }
  }
  // Drivers may allocate past a pool's size; the tests' smaller size is kept here.
  if (s_maxSetsForTests != 0 && m_numSets + sets.NumSets() > s_maxSetsForTests) {
    // With a test size of 4 and programs of two sets, two groups fit; a third would make 6 and
    // gets null before anything is counted or created.
    return nullptr;
  }
  m_numSets += sets.NumSets();
  auto* group = new qenVKDescriptorSetGroup(m_pDevice, sets.NumSets());
  Stat(STAT_DESCRIPTOR_SETS).Add(1);
  // Listed before the Vulkan call so the pool owns the group even if allocation fails. Such a
  // group keeps m_bAllocated false, and the search above passes over it.
  m_groups.Append(entry_t{&sets, group});
  group->m_pCommandBuffer = active;
  group->m_useCount = active->UseCount();
  // Vulkan does not accept a request for zero sets, so a program without bindings gets a ready
  // group with no call; Update then has nothing to bind.
  if (sets.NumSets() == 0) {
    group->m_bAllocated = true;
    return group;
  }
  // A copy, because the program's structure is shared by all pools and names none of them.
  VkDescriptorSetAllocateInfo info = sets.AllocateInfo();
  info.descriptorPool = m_cPool;
  group->m_bAllocated = vkAllocateDescriptorSets(m_pDevice->Handle(), &info, group->m_sets.Ptr()) == VK_SUCCESS;
  return group->m_bAllocated ? group : nullptr;
}

void qenVKDescriptorPool::Forget(const qenVKDescriptorSets* sets) {
  // The program's sets stay allocated in the pool until it is destroyed; its groups go.
  for (uint32_t i = m_groups.Length(); i-- > 0;) {
    if (m_groups[i].pSets == sets) {
      // Clearing the flag keeps the search in AllocateSets from choosing this group again; the
      // object itself lives until the pool's destructor.
      m_groups[i].pGroup->m_bAllocated = false;
      m_groups[i].pSets = nullptr;
    }
  }
}

qenVKDescriptorPoolManager::~qenVKDescriptorPoolManager() {
  // A pool sits in one list at a time, so walking both deletes each pool once.
  for (qenArray<qenVKDescriptorPool*>* list : {&m_free, &m_inUse}) {
    for (qenVKDescriptorPool* pool : *list) {
      delete pool;
    }
    list->Clear();
  }
}

qenVKDescriptorPool* qenVKDescriptorPoolManager::GetPool(qenVKCommandBuffer* commandBuffer) {
  qenVKDescriptorPool* chosen = nullptr;
  for (uint32_t i = 0; i < m_free.Length(); i++) {
    if (!m_free[i]->m_bInUse) {
      chosen = m_free[i];
      // The index is not valid for further steps after the removal, hence the break.
      m_free.RemoveIndex(i);
      break;
    }
  }
  if (chosen == nullptr) {
    chosen = new qenVKDescriptorPool(m_pDevice);
  }
  chosen->m_bInUse = true;
  m_inUse.Append(chosen);
  if (commandBuffer != nullptr) {
    // ReturnPools finds pools only through this list, so a pool taken with a null command buffer
    // is not handed back by it.
    commandBuffer->HeldDescriptorPools().Append(chosen);
  }
  return chosen;
}

// Pools are not reset here. Their groups and sets remain, and the next holder can reuse them once
// IsReusable agrees.
void qenVKDescriptorPoolManager::ReturnPools(qenVKCommandBuffer& commandBuffer) {
  for (qenVKDescriptorPool* pool : commandBuffer.HeldDescriptorPools()) {
    for (uint32_t i = 0; i < m_inUse.Length(); i++) {
      if (m_inUse[i] == pool) {
        m_inUse.RemoveIndex(i);
        break;
      }
    }
    pool->m_bInUse = false;
    m_free.Append(pool);
  }
  // Returning the same pools twice would put them into m_free twice, and the destructor would then
  // delete them twice.
  commandBuffer.HeldDescriptorPools().Clear();
}

void qenVKDescriptorPoolManager::ForgetProgram(const qenVKDescriptorSets* sets) {
  // Pools in use are searched too, as they can hold the program's groups just like free ones.
  for (qenArray<qenVKDescriptorPool*>* list : {&m_free, &m_inUse}) {
    for (qenVKDescriptorPool* pool : *list) {
      pool->Forget(sets);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Groups.

qenVKDescriptorSetGroup::qenVKDescriptorSetGroup(qenVKDevice* device, uint32_t numSets) : m_pDevice(device) {
  // The length is set up front because vkAllocateDescriptorSets writes the handles straight into
  // this storage.
  m_sets.SetLength(numSets);
  for (VkDescriptorSet& set : m_sets) {
    set = VK_NULL_HANDLE;
  }
}

// Collects the writes of both stages first, then updates and binds once at the end. An early
// return therefore leaves the sets and the command buffer untouched.
bool qenVKDescriptorSetGroup::Update(qenRHIShaderVK& program) {
  qenRHIStateVK& state = qenRHIVulkan::State();
  VkWriteDescriptorSet writes[MAX_WRITES];
  uint32_t count = 0;
  for (int32_t stage = 0; stage < 2; stage++) {
    qenRHIShaderVK::stageInfo_s& info = program.m_stages[stage];
    const qenVKReflectModule_t& module = info.module;
    if (module.descriptorSet < 0 || static_cast<uint32_t>(module.descriptorSet) >= m_sets.Length()) {
      continue;
    }
    // Texture units follow the order of samplers within a stage, not their binding numbers. With a
    // uniform buffer at binding 0 and samplers at 1 and 2, the samplers read units 0 and 1. Each
    // stage starts again at unit 0.
    uint32_t samplerIndex = 0;
    for (const qenVKReflectBinding_t& binding : module.bindings) {
      QEN_ASSERT(count < MAX_WRITES);
      if (count >= MAX_WRITES) {
        // More than the array holds: nothing is written or bound for this draw.
        return false;
      }
      // The slot counts only once a branch below raises count; a binding of another type leaves it
      // to be overwritten by the next one.
      VkWriteDescriptorSet& write = writes[count];
      write = VkWriteDescriptorSet{};
      write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      write.dstSet = m_sets[static_cast<uint32_t>(module.descriptorSet)];
      write.dstBinding = binding.binding;
      write.dstArrayElement = 0;
      write.descriptorCount = 1;
      write.descriptorType = binding.descriptorType;
      if (binding.descriptorType == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
        QEN_ASSERT(samplerIndex < static_cast<uint32_t>(MAX_TEXTURE_UNITS) && "index < N");
        if (samplerIndex >= static_cast<uint32_t>(MAX_TEXTURE_UNITS)) {
          return false;
        }
        // The write keeps a pointer, so the image info must outlive this loop. A row per stage
        // stops the second stage from replacing what the first stage's writes still point to.
        m_imageInfos[stage][samplerIndex] = state.UnitImageInfo(static_cast<int32_t>(samplerIndex));
        write.pImageInfo = &m_imageInfos[stage][samplerIndex];
        samplerIndex++;
        count++;
      } else if (binding.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
        qenRHIUniformBufferVK* buffer = nullptr;
        // A buffer bound under the block's type name wins over the stage's own global buffer,
        // which is tried when the name is not found or its value is of another class.
        if (qenRHIStateVK::uniformBufferMap_t::node_t* node = state.UniformBufferMap().Find(binding.typeName)) {
          buffer = dynamic_cast<qenRHIUniformBufferVK*>(node->value.Get());
        }
        if (buffer == nullptr) {
          buffer = dynamic_cast<qenRHIUniformBufferVK*>(info.pGlobalBuffer.Get());
        }
        if (buffer != nullptr) {
          // Flushed before the descriptor info is taken, so the write refers to the buffer as it
          // stands after the flush.
          buffer->Flush();
          write.pBufferInfo = &buffer->DescriptorInfo();
        } else {
          // A block nothing was bound for reads zeros rather than an unwritten descriptor.
          write.pBufferInfo = &state.EmptyUniformInfo();
        }
        count++;
      } else {
        QEN_ASSERT(0);
      }
    }
  }
  if (count > 0) {
    // Takes effect at once rather than being recorded, so it must come before the bind and must
    // not touch sets a pending command buffer uses. The reuse test in AllocateSets upholds the
    // latter.
    vkUpdateDescriptorSets(m_pDevice->Handle(), count, writes, 0, nullptr);
  }
  if (!m_sets.IsEmpty()) {
    // Binds all sets from number 0, empty ones included, so their order has to match the program's
    // pipeline layout. No dynamic offsets are passed, as the writes above use no dynamic
    // descriptor types.
    vkCmdBindDescriptorSets(state.ActiveCommandBuffer()->Handle(), VK_PIPELINE_BIND_POINT_GRAPHICS,
                            program.m_cPipelineLayout, 0, m_sets.Length(), m_sets.Ptr(), 0, nullptr);
  }
  return true;
}
