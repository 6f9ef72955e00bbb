// Pipelines: the key made from the render state, its hash, the process-wide table and
// creation on a miss.

#include <algorithm>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/HashAlgorithm.h"
#include "engine/common/Map.h"
#include "engine/framework/base/Stats.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Key.

pipelineStateCacheInfo_s::pipelineStateCacheInfo_s() {
  // Padding included: keys are compared and hashed as bytes.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

// CRC of one record seeds the next, so the order here is part of the hash. Only the filled front
// part of bindings, attributes and stages is fed in: two bindings of 12 bytes each add 24 bytes,
// and none add nothing. The three counts are not hashed themselves; Equals compares them. The
// viewport state is in neither method, because BuildPipelineKey gives it the same values in each
// key. A field added to the key has to go into both methods, or different states would share a
// pipeline.
uint32_t pipelineStateCacheInfo_s::Hash() const {
  uint32_t crc = 0;
  crc = CRC32_Update(&rasterization, sizeof(rasterization), crc);
  crc = CRC32_Update(&depthStencil, sizeof(depthStencil), crc);
  crc = CRC32_Update(&blendAttachment, sizeof(blendAttachment), crc);
  crc = CRC32_Update(&multisample, sizeof(multisample), crc);
  crc = CRC32_Update(&dynamicState, sizeof(dynamicState), crc);
  crc = CRC32_Update(&inputAssembly, sizeof(inputAssembly), crc);
  crc = CRC32_Update(bindings, sizeof(bindings[0]) * numBindings, crc);
  crc = CRC32_Update(dynamicStates, sizeof(dynamicStates), crc);
  crc = CRC32_Update(attributes, sizeof(attributes[0]) * numAttributes, crc);
  crc = CRC32_Update(stages, sizeof(stages[0]) * numStages, crc);
  crc = CRC32_Update(&layout, sizeof(layout), crc);
  crc = CRC32_Update(&renderPass, sizeof(renderPass), crc);
  crc = CRC32_Update(&colorCount, sizeof(colorCount), crc);
  return crc;
}

bool pipelineStateCacheInfo_s::Equals(const pipelineStateCacheInfo_s& o) const {
  // The counts are compared first: && stops at a mismatch, so the array compares below run with a
  // length that holds for both keys.
  return numStages == o.numStages && numBindings == o.numBindings && numAttributes == o.numAttributes &&
         layout == o.layout && renderPass == o.renderPass && colorCount == o.colorCount &&
         std::memcmp(&rasterization, &o.rasterization, sizeof(rasterization)) == 0 &&
         std::memcmp(&depthStencil, &o.depthStencil, sizeof(depthStencil)) == 0 &&
         std::memcmp(&blendAttachment, &o.blendAttachment, sizeof(blendAttachment)) == 0 &&
         std::memcmp(&multisample, &o.multisample, sizeof(multisample)) == 0 &&
         std::memcmp(&dynamicState, &o.dynamicState, sizeof(dynamicState)) == 0 &&
         std::memcmp(&inputAssembly, &o.inputAssembly, sizeof(inputAssembly)) == 0 &&
         std::memcmp(stages, o.stages, sizeof(stages[0]) * numStages) == 0 &&
         std::memcmp(bindings, o.bindings, sizeof(bindings[0]) * numBindings) == 0 &&
         std::memcmp(attributes, o.attributes, sizeof(attributes[0]) * numAttributes) == 0 &&
         std::memcmp(dynamicStates, o.dynamicStates, sizeof(dynamicStates)) == 0;
}

// ---------------------------------------------------------------------------------------
// Table.

qenVKPipelineCache::qenVKPipelineCache()
    : m_ppBuckets(new node_t*[qenMapHash::INITIAL_SIZE]()),
      m_numBuckets(static_cast<uint32_t>(qenMapHash::INITIAL_SIZE)) {}

// With a null queue Release frees only the nodes and does not destroy the pipeline handles.
// Pipelines that have to go must be handed over through Release with a queue beforehand.
qenVKPipelineCache::~qenVKPipelineCache() {
  Release(nullptr);
  delete[] m_ppBuckets;
}

VkPipeline qenVKPipelineCache::Find(const pipelineStateCacheInfo_s& key, uint32_t hash) const {
  for (const node_t* node = m_ppBuckets[hash % m_numBuckets]; node != nullptr; node = node->pNext) {
    // The stored hash is a cheap filter that avoids most full key compares; Equals decides, since
    // different keys can share a CRC.
    if (node->hash == hash && node->key.Equals(key)) {
      return node->pipeline;
    }
  }
  // A null handle means a miss, which GetPipelineFor takes as the order to create the pipeline.
  return VK_NULL_HANDLE;
}

// Does not look for an equal key already in the table, so the caller must have missed in Find with
// the same hash first. The key is copied into the node and may be a local of the caller.
void qenVKPipelineCache::Insert(const pipelineStateCacheInfo_s& key, uint32_t hash, VkPipeline pipeline) {
  node_t* node = new node_t{key, pipeline, hash, nullptr};
  // A reference to the bucket itself, so that assigning head changes the table. It is dead once
  // Grow has replaced the array, hence the linking comes first.
  node_t*& head = m_ppBuckets[hash % m_numBuckets];
  node->pNext = head;
  head = node;
  m_count++;
  // With 53 buckets and a load limit of 0.75 the 40th insert is the first to grow the table, as 40
  // is above 39.75.
  if (static_cast<float>(m_count) > qenMapHash::MAX_LOAD * static_cast<float>(m_numBuckets)) {
    Grow();
  }
}

// Moves the existing nodes into a larger bucket array. No node is allocated or copied and no key
// is hashed again, since each node carries its full hash. The order inside a chain may change,
// which Find does not depend on.
void qenVKPipelineCache::Grow() {
  const uint32_t size = static_cast<uint32_t>(qenMapHash::NextSize(m_numBuckets));
  // No larger size is on offer: the table stays as it is and its chains just get longer.
  if (size == m_numBuckets) {
    return;
  }
  node_t** buckets = new node_t*[size]();
  for (uint32_t i = 0; i < m_numBuckets; i++) {
    for (node_t* node = m_ppBuckets[i]; node != nullptr;) {
      // The successor has to be read before pNext is overwritten for the new chain, or the rest of
      // the old chain would be lost.
      node_t* next = node->pNext;
      node->pNext = buckets[node->hash % size];
      buckets[node->hash % size] = node;
      node = next;
    }
  }
  delete[] m_ppBuckets;
  m_ppBuckets = buckets;
  m_numBuckets = size;
}

// Empties the chains but keeps the bucket array at its grown size, so the table can be filled
// again afterwards.
void qenVKPipelineCache::Release(qenVKDeletionQueue* queue) {
  for (uint32_t i = 0; i < m_numBuckets; i++) {
    for (node_t* node = m_ppBuckets[i]; node != nullptr;) {
      node_t* next = node->pNext;
      if (queue != nullptr) {
        // Destruction is left to the deletion queue because command buffers that are still running
        // may use the pipeline.
        queue->Enqueue(qenVKDeletionQueue::KIND_PIPELINE, reinterpret_cast<uint64_t>(node->pipeline));
      }
      delete node;
      node = next;
    }
    // Clearing the head keeps a later Find or a second Release from walking deleted nodes.
    m_ppBuckets[i] = nullptr;
  }
  m_count = 0;
}

// ---------------------------------------------------------------------------------------
// The state's pipelines.

qenVKPipelineCache& qenRHIStateVK::PipelineCache() {
  // Held by pointer, so no destructor runs at process exit, when the device may already be gone.
  // ReleasePipelines is what hands the pipelines over.
  static qenVKPipelineCache* s_cache = new qenVKPipelineCache();  // lives with the process
  return *s_cache;
}

// Translates the state's current settings into a key. Everything written here is fixed in the
// pipeline, so a change of, say, line width or stencil reference leads to another pipeline; only
// viewport and scissor stay dynamic.
void qenRHIStateVK::BuildPipelineKey(const qenVKPipelineProgram_t& program, const qenVKPipelineTarget_t& target,
                                     const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                                     pipelineStateCacheInfo_s& key) const {
  // Starting from a zeroed key makes fields not set below, such as pNext and flags, equal in all
  // keys, and starts numBindings and numAttributes at 0 for the appends further down.
  key = pipelineStateCacheInfo_s();
  VkPipelineRasterizationStateCreateInfo& r = key.rasterization;
  r.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  r.polygonMode = PolygonMode(m_polygonMode);
  r.cullMode = CullMode(m_bCull, m_cullFace);
  r.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  r.lineWidth = PipelineLineWidth();

  VkPipelineDepthStencilStateCreateInfo& d = key.depthStencil;
  d.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  d.depthTestEnable = m_bDepthTest ? VK_TRUE : VK_FALSE;
  d.depthWriteEnable = m_bDepthMask ? VK_TRUE : VK_FALSE;
  d.depthCompareOp = CompareOp(m_depthFunc);
  d.stencilTestEnable = m_bStencilTest ? VK_TRUE : VK_FALSE;
  // Index 0 of the state's stencil arrays is the back face and index 1 the front face. Both faces
  // share one compare mask, write mask and reference.
  VkStencilOpState* faces[2] = {&d.back, &d.front};
  for (int face = 0; face < 2; face++) {
    faces[face]->failOp = StencilOp(m_stencilOps[face][0]);
    faces[face]->depthFailOp = StencilOp(m_stencilOps[face][1]);
    faces[face]->passOp = StencilOp(m_stencilOps[face][2]);
    faces[face]->compareOp = CompareOp(m_stencilFunc[face]);
    faces[face]->compareMask = m_stencilMask;
    faces[face]->writeMask = m_stencilWriteMask;
    faces[face]->reference = static_cast<uint32_t>(m_stencilRef);
  }

  VkPipelineColorBlendAttachmentState& b = key.blendAttachment;
  b.blendEnable = m_bBlend ? VK_TRUE : VK_FALSE;
  b.srcColorBlendFactor = SrcBlendFactor(m_blendSrcColor);
  b.dstColorBlendFactor = DstBlendFactor(m_blendDstColor);
  b.colorBlendOp = VK_BLEND_OP_ADD;
  b.srcAlphaBlendFactor = SrcBlendFactor(m_blendSrcAlpha);
  b.dstAlphaBlendFactor = DstBlendFactor(m_blendDstAlpha);
  b.alphaBlendOp = VK_BLEND_OP_ADD;
  // 15 is the sum of the red, green, blue and alpha write bits (1 + 2 + 4 + 8); the mask switches
  // all four together.
  b.colorWriteMask = m_bColorMask ? 15u : 0u;

  VkPipelineMultisampleStateCreateInfo& m = key.multisample;
  m.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  // Vulkan's sample count bits have the value of the count itself, so 4 samples can be cast to
  // VK_SAMPLE_COUNT_4_BIT. The count must therefore be a power of two; 0 and 1 both mean a single
  // sample.
  m.rasterizationSamples =
      target.samples < 2 ? VK_SAMPLE_COUNT_1_BIT : static_cast<VkSampleCountFlagBits>(target.samples);

  // Viewport and scissor are set by commands while recording, so moving them needs no new
  // pipeline.
  key.dynamicStates[0] = VK_DYNAMIC_STATE_VIEWPORT;
  key.dynamicStates[1] = VK_DYNAMIC_STATE_SCISSOR;
  key.dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  key.dynamicState.dynamicStateCount = 2;  // the list is pointed at when the pipeline is made
  key.viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are needed, as the rectangles themselves are dynamic.
  key.viewportState.viewportCount = 1;
  key.viewportState.scissorCount = 1;
  key.inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  key.inputAssembly.topology = Topology(m_topology);

  QEN_ASSERT(program.numStages <= pipelineStateCacheInfo_s::MAX_STAGES);
  // The clamp keeps the copy below inside key.stages even if the assertion lets execution go on.
  key.numStages = program.numStages < pipelineStateCacheInfo_s::MAX_STAGES ? program.numStages
                                                                           : pipelineStateCacheInfo_s::MAX_STAGES;
  for (uint32_t i = 0; i < key.numStages; i++) {
    key.stages[i] = program.stages[i];
  }

  for (int32_t i = 0; i < numStreams; i++) {
    const rhiVertexLayoutSet_t& stream = streams[i];
    QEN_ASSERT(key.numBindings < pipelineStateCacheInfo_s::MAX_BINDINGS);
    if (key.numBindings >= pipelineStateCacheInfo_s::MAX_BINDINGS) {
      break;
    }
    VkVertexInputBindingDescription& binding = key.bindings[key.numBindings++];
    // Each stream takes one binding, even when none of its attributes is read, so the binding
    // number stays equal to the stream's index.
    binding.binding = static_cast<uint32_t>(i);
    // Either the pointer to the buffer slot or the slot itself may be null; the stride is then 0.
    const qenRHIBuffer* buffer = stream.ppVertexBuffer != nullptr ? *stream.ppVertexBuffer : nullptr;
    binding.stride = buffer != nullptr ? buffer->GetElementSize() : 0;
    // Vulkan sets the input rate per binding, so the first attribute's divisor speaks for the
    // whole stream. Any divisor other than 0 means one step per instance.
    binding.inputRate = stream.numAttributes > 0 && stream.pLayoutInfo[0].divisor != 0 ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                                        : VK_VERTEX_INPUT_RATE_VERTEX;
    for (int32_t a = 0; a < stream.numAttributes; a++) {
      const rhiVertexAttribute_t& attribute = stream.pLayoutInfo[a];
      bool bRead = false;
      // If a stream offers locations 0, 1 and 3 and the program reads 0 and 3, two attributes are
      // kept. Streams that differ only in unread attributes can thus share a pipeline.
      for (uint32_t k = 0; k < program.numInputs; k++) {
        bRead = bRead || program.inputLocations[k] == attribute.location;
      }
      // What the vertex stage does not read stays out of the pipeline (and its key).
      if (!bRead) {
        continue;
      }
      QEN_ASSERT(key.numAttributes < pipelineStateCacheInfo_s::MAX_ATTRIBUTES);
      if (key.numAttributes >= pipelineStateCacheInfo_s::MAX_ATTRIBUTES) {
        // Leaves only this stream's attribute loop; streams that follow still get their bindings.
        break;
      }
      VkVertexInputAttributeDescription& description = key.attributes[key.numAttributes++];
      description.location = static_cast<uint32_t>(attribute.location);
      description.binding = static_cast<uint32_t>(i);
      description.format = VertexFormat(attribute.type);
      description.offset = static_cast<uint32_t>(attribute.offset);
    }
  }
  key.layout = program.layout;
  key.renderPass = target.renderPass;
  // Capped at 4 because GetPipelineFor has four blend attachment states to point at. A count of 0
  // is kept for passes without colour.
  key.colorCount = target.colorCount < 4 ? target.colorCount : 4;
}

// Looks the key up and creates the pipeline on a miss. The create info points into the local key
// and other locals, which is enough because Vulkan reads it only during the create call.
VkPipeline qenRHIStateVK::GetPipelineFor(const qenVKPipelineProgram_t& program, const qenVKPipelineTarget_t& target,
                                         const rhiVertexLayoutSet_t* streams, int32_t numStreams) {
  pipelineStateCacheInfo_s key;
  BuildPipelineKey(program, target, streams, numStreams, key);
  const uint32_t hash = key.Hash();
  qenVKPipelineCache& cache = PipelineCache();
  if (VkPipeline pipeline = cache.Find(key, hash)) {
    return pipeline;
  }
  VkPipelineVertexInputStateCreateInfo vertexInput{};
  vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertexInput.vertexBindingDescriptionCount = key.numBindings;
  vertexInput.pVertexBindingDescriptions = key.bindings;
  vertexInput.vertexAttributeDescriptionCount = key.numAttributes;
  vertexInput.pVertexAttributeDescriptions = key.attributes;
  // As many attachment states as the render pass has colour attachments, so a target bound
  // with fewer bits than textures still gets a valid pipeline.
  VkPipelineColorBlendAttachmentState attachments[4] = {key.blendAttachment, key.blendAttachment,
                                                        key.blendAttachment, key.blendAttachment};
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = key.colorCount;
  blend.pAttachments = attachments;
  // The pointer goes into a copy, not into the key. The address of a local array inside the key
  // would make equal states hash and compare as different.
  VkPipelineDynamicStateCreateInfo dynamicState = key.dynamicState;
  dynamicState.pDynamicStates = key.dynamicStates;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.stageCount = key.numStages;
  info.pStages = key.stages;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &key.inputAssembly;
  info.pViewportState = &key.viewportState;
  info.pRasterizationState = &key.rasterization;
  info.pMultisampleState = &key.multisample;
  info.pDepthStencilState = &key.depthStencil;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamicState;
  info.layout = key.layout;
  info.renderPass = key.renderPass;
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  // A failure ends the process here, so no null handle reaches the table, where Find's answer
  // would look like a miss.
  QEN_VK_FATAL_IF_FAILED("Error",
                         vkCreateGraphicsPipelines(m_pDevice->Handle(), m_cPipelineCache, 1, &info, nullptr, &pipeline));
  cache.Insert(key, hash, pipeline);
  Stat(STAT_PIPELINES).Add(1);
  return pipeline;
}

void qenRHIStateVK::ReleasePipelines() {
  // Without a device there is no deletion queue, and Release then only empties the table.
  PipelineCache().Release(m_pDevice != nullptr ? m_pDevice->DeletionQueue() : nullptr);
  Stat(STAT_PIPELINES).Set(0);
}

// Collects what the bound shader and target contribute and passes it to GetPipelineFor. A null
// handle means there is nothing to draw with: no shader, target, render pass or pipeline layout.
VkPipeline qenRHIStateVK::GetPipeline(const rhiVertexLayoutSet_t* streams, int32_t numStreams) {
  const qenRHIShaderVK* shader = qenRHIVulkan::Shaders().BindedShader();
  const qenRHIRenderTargetVK* target = m_pBoundTarget.Get();
  if (shader == nullptr || target == nullptr || target->m_pRenderPass == nullptr ||
      shader->m_cPipelineLayout == VK_NULL_HANDLE) {
    return VK_NULL_HANDLE;
  }
  qenVKPipelineProgram_t program;
  program.numStages = std::min(shader->m_stageCreateInfos.Length(), pipelineStateCacheInfo_s::MAX_STAGES);
  for (uint32_t i = 0; i < program.numStages; i++) {
    program.stages[i] = shader->m_stageCreateInfos[i];
  }
  program.layout = shader->m_cPipelineLayout;
  const qenArray<uint32_t>& inputs = shader->m_stages[qenVKShader::STAGE_VERTEX].module.inputLocations;
  // The locations are borrowed from the shader, not copied, so program must not outlive this call.
  // Reading the unsigned values as int32_t matches the type of the attribute locations they are
  // compared with.
  program.inputLocations = reinterpret_cast<const int32_t*>(inputs.Ptr());
  program.numInputs = inputs.Length();
  qenVKPipelineTarget_t pipelineTarget;
  pipelineTarget.renderPass = target->m_pRenderPass->cRenderPass;
  // Samples and colour count come from the target's render pass key, as the pipeline has to agree
  // with the render pass it is made for.
  pipelineTarget.samples = static_cast<int32_t>(target->m_renderPassKey.samples);
  pipelineTarget.colorCount = target->m_renderPassKey.numColorAttachments;
  return GetPipelineFor(program, pipelineTarget, streams, numStreams);
}
