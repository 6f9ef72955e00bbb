// Vulkan shader programs (modules, stage infos, pipeline layout, the global blocks' setters)
// and the shader manager (buckets, archive, run-time compilation, buildVKShaderArchive).

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/FileWindows.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/vulkan/VKShader.h"

namespace {

// The member list a new global buffer copies (process-wide, main thread only).
qenArray<uniformMember_t>& PendingMembers() {
  // Built on first use and kept for the whole run. It holds whatever SetStage stored last, so the
  // contents mean something only around the buffer creation there.
  static qenArray<uniformMember_t> s_members;
  return s_members;
}
// Passed by name as the callback for buffer creation. A plain function carries no state of its
// own, which is why the members travel through the static list.
void CopyPendingMembers(qenArray<uniformMember_t>& out) { out = PendingMembers(); }

bool DeviceReady() { return qenRHIVulkan::State().Device() != nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Programs.

qenRHIShaderVK::qenRHIShaderVK(qenResourceList* list, const char* name) : qenRHIShader(list, name) {
  // The slot number in m_stages equals the stage number, so slot 0 is vertex and slot 1 is
  // fragment everywhere below.
  m_stages[0].stage = qenVKShader::STAGE_VERTEX;
  m_stages[1].stage = qenVKShader::STAGE_FRAGMENT;
  m_stageCreateInfos.SetGranularity(64);
}

qenRHIShaderVK::~qenRHIShaderVK() {
  // Any one remaining handle is enough to call for a Release; after an explicit Release the module
  // and layout handles are already null.
  if (m_stages[0].cModule != VK_NULL_HANDLE || m_stages[1].cModule != VK_NULL_HANDLE ||
      m_cPipelineLayout != VK_NULL_HANDLE || m_pDescriptorSets != nullptr) {
    Release();
  }
  qenRHIShaderManagerVK& shaders = qenRHIVulkan::Shaders();
  // The manager keeps a raw pointer to the bound program, which would dangle past this point if it
  // were not cleared.
  if (shaders.BindedShader() == this) {
    shaders.SetBoundShader(nullptr);
  }
}

// The result tells whether the program was already bound: true means nothing changed, false means
// it has just become the bound one. Only a change marks the shader and the pipeline dirty, so
// binding the same program repeatedly costs no state work.
bool qenRHIShaderVK::Bind() {
  qenRHIShaderManagerVK& shaders = qenRHIVulkan::Shaders();
  if (shaders.BindedShader() == this) {
    return true;
  }
  shaders.SetBoundShader(this);
  qenRHIVulkan::State().m_dwDirtyBits |= qenRHIStateVK::DIRTY_SHADER | qenRHIStateVK::DIRTY_PIPELINE;
  return false;
}

// Returns the program to an empty state while the object itself lives on, which lets ReloadShaders
// fill it again. Vulkan handles go to the device's deletion queue instead of being destroyed here;
// with no device they are simply set to null. The error flag and the set number stay as they are
// until LoadProgram resets them.
void qenRHIShaderVK::Release() {
  m_bindingNumber = 0;
  ReleaseStage(0);
  ReleaseStage(1);
  qenVKDevice* device = qenRHIVulkan::State().Device();
  if (m_cPipelineLayout != VK_NULL_HANDLE && device != nullptr) {
    device->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_PIPELINE_LAYOUT,
                                     reinterpret_cast<uint64_t>(m_cPipelineLayout));
  }
  m_cPipelineLayout = VK_NULL_HANDLE;
  if (m_pDescriptorSets != nullptr) {
    qenVKDestroyDescriptorSets(*this);
  }
  // The entries hold copies of the module handles just given up. As AddStageCreateInfo only
  // appends, a reload without this would leave four entries, two of them stale.
  m_stageCreateInfos.Clear();
}

void qenRHIShaderVK::ReleaseStage(int32_t stage) {
  stageInfo_s& info = m_stages[stage];
  qenVKDevice* device = qenRHIVulkan::State().Device();
  if (info.cModule != VK_NULL_HANDLE && device != nullptr) {
    device->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_SHADER_MODULE, reinterpret_cast<uint64_t>(info.cModule));
  }
  // Nulling the handle keeps a second call from queueing the same module twice.
  info.cModule = VK_NULL_HANDLE;
  info.module.Clear();
  info.globalIndex.Clear();
  info.layout.Clear();
  info.pGlobalBuffer = nullptr;
}

bool qenRHIShaderVK::SetStage(int32_t stage, qenVKStageLayout_t&& layout, qenVKReflectModule_t&& module) {
  stageInfo_s& info = m_stages[stage];
  info.layout = static_cast<qenVKStageLayout_t&&>(layout);
  info.globalIndex.Clear();
  // The index stores positions in layout.globals, so that array must not be reordered or shortened
  // while the index is in use.
  for (uint32_t i = 0; i < info.layout.globals.Length(); ++i) {
    info.globalIndex.Add(info.layout.globals[i].name, static_cast<int32_t>(i));
  }
  info.pGlobalBuffer = nullptr;
  // A stage without loose uniforms gets no buffer, and neither does a run without a device;
  // SetGlobalUniform then drops its writes.
  if (!info.layout.members.IsEmpty() && DeviceReady()) {
    // The list must be in place before the create call, because CopyPendingMembers reads it from
    // there.
    PendingMembers() = info.layout.members;
    info.pGlobalBuffer = qenVKCreateGlobalUniformBuffer(static_cast<uint32_t>(info.layout.blockSize), CopyPendingMembers);
  }
  // The words are held in a separate array because reflection writes its result into info.module,
  // and the input must not change under it. An empty array is passed on as null with size 0, since
  // element 0 may not be touched then.
  const qenArray<uint32_t> code = module.code;
  if (!CreateShaderModule(stage, code.Length() > 0 ? &code[0] : nullptr, code.Length() * 4ull)) {
    return false;
  }
  AddStageCreateInfo(stage);
  return true;
}

// Reflection runs first, so code that does not reflect never reaches the driver. Without a device
// the stage still succeeds with its reflection record filled and cModule null, which is all
// BuildArchive needs.
bool qenRHIShaderVK::CreateShaderModule(int32_t stage, const void* code, uint64_t size) {
  stageInfo_s& info = m_stages[stage];
  qenStr error;
  if (!qenVKReflectSPIRV(code, size, info.module, error)) {
    qenPlatform::cApp->Warning("qenRHIShaderVK::CreateShaderModule: %s: %s\n", GetName().c_str(), error.c_str());
    m_bFailed = true;
    return false;
  }
  qenVKDevice* device = qenRHIVulkan::State().Device();
  if (device == nullptr) {
    return true;
  }
  VkShaderModuleCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan wants this size in bytes though pCode points to 32-bit words: 300 words give 1200.
  create.codeSize = info.module.CodeSize();
  create.pCode = info.module.code.Ptr();
  QEN_VK_FATAL_IF_FAILED("qenRHIShaderVK::CreateShaderModule",
                         qenVK::vkCreateShaderModule(device->Handle(), &create, nullptr, &info.cModule));
  return true;
}

void qenRHIShaderVK::AddStageCreateInfo(int32_t stage) {
  // Indexed by the engine's stage number, so the order must follow the STAGE constants. The range
  // check below lets only the first two entries be used.
  static constexpr VkShaderStageFlagBits kStageBits[qenVKShader::NUM_STAGES] = {
      VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT, VK_SHADER_STAGE_GEOMETRY_BIT,
      VK_SHADER_STAGE_COMPUTE_BIT};
  QEN_ASSERT(stage >= 0 && stage < 2);
  // Repeats the assert's condition so that a bad stage reads neither the table nor m_stages even
  // when execution goes on past the assert.
  if (stage < 0 || stage >= 2) {
    return;
  }
  VkPipelineShaderStageCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  create.stage = kStageBits[stage];
  // The handle is copied by value, so the module has to exist before this runs; SetStage keeps
  // that order.
  create.module = m_stages[stage].cModule;
  // The string is a literal and outlives the stored entry, which keeps only the pointer.
  create.pName = "main";
  m_stageCreateInfos.Append(create);
}

// Call it once both stages are set, since the descriptor sets are made from the whole program. The
// set layouts come back in a local array that has to live until vkCreatePipelineLayout returns.
void qenRHIShaderVK::CreatePipelineLayout() {
  qenVKDevice* device = qenRHIVulkan::State().Device();
  if (device == nullptr) {
    return;
  }
  qenArray<VkDescriptorSetLayout> setLayouts;
  qenVKCreateDescriptorSets(*this, setLayouts);
  VkPipelineLayoutCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  create.setLayoutCount = setLayouts.Length();
  create.pSetLayouts = setLayouts.Length() > 0 ? setLayouts.Ptr() : nullptr;
  QEN_VK_FATAL_IF_FAILED("qenRHIShaderVK::CreatePipelineLayout",
                         qenVK::vkCreatePipelineLayout(device->Handle(), &create, nullptr, &m_cPipelineLayout));
}

bool qenRHIShaderVK::LoadProgram(const char* sourceName) {
  // Cleared first so that a program which failed earlier can succeed on a reload.
  m_bFailed = false;
  m_bindingNumber = 0;
  m_setNumber = 0;
  if (!qenVKIsSafeProgramName(sourceName)) {
    qenPlatform::cApp->Warning("qenRHIShaderVK::LoadProgram: refusing the program name %s\n", sourceName);
    m_bFailed = true;
    return true;
  }
  qenRHIShaderManagerVK& shaders = qenRHIVulkan::Shaders();
  if (!qenVKFindCompiler(shaders.m_szCompiler)) {
    m_bFailed = true;
    return true;
  }
  qenRHIContextVK& context = qenRHIVulkan::Context();
  const bool ati = context.IsVendorATI();
  const bool nvidia = context.IsVendorNVIDIA();
  const qenStr folder = GetBasePath();
  // Both stages are built into locals and installed only when both succeeded, so a compile error
  // in the fragment stage leaves no half-filled vertex stage in m_stages.
  qenVKStageLayout_t layouts[2];
  qenVKReflectModule_t modules[2];
  for (int32_t stage = 0; stage < 2 && !m_bFailed; ++stage) {
    if (stage == 1) {
      // Each stage has its own descriptor set with bindings counted from 0: vertex uses set 0,
      // fragment set 1. The binding counter goes to qenVKBuildStage by reference, so it must be
      // reset between the two.
      m_bindingNumber = 0;
      m_setNumber++;
    }
    if (!qenVKBuildStage(sourceName, stage, m_setNumber, m_bindingNumber, ati, nvidia, shaders.m_szCompiler.c_str(),
                         folder.c_str(), layouts[stage], modules[stage])) {
      m_bFailed = true;
    }
  }
  if (!m_bFailed && SetStage(0, static_cast<qenVKStageLayout_t&&>(layouts[0]),
                             static_cast<qenVKReflectModule_t&&>(modules[0])) &&
      SetStage(1, static_cast<qenVKStageLayout_t&&>(layouts[1]), static_cast<qenVKReflectModule_t&&>(modules[1]))) {
    CreatePipelineLayout();
  }
  // Covers reflection errors as well, because CreateShaderModule raises the same flag from within
  // SetStage.
  SetLoaded(!m_bFailed);
  return true;
}

// Writes one uniform into one stage's block. A name the stage does not declare is silently
// ignored, which is normal: the setters try both stages and many uniforms exist in just one.
void qenRHIShaderVK::SetGlobalUniform(stageInfo_s& stage, const char* name, const void* data, int32_t count) {
  const auto* node = stage.globalIndex.Find(qenStr(name));
  if (node == nullptr || count <= 0 || data == nullptr || stage.pGlobalBuffer == nullptr) {
    return;
  }
  const globalUniformVarInfo_s& var = stage.layout.globals[static_cast<uint32_t>(node->value)];
  // Never past the declared array, so never past the block.
  const int32_t elements = count < var.count ? count : var.count;
  uint64_t offset = var.offset;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < elements; ++i) {
    // The caller's elements lie packed, elementSize bytes apart, while the block's offsets advance
    // separately below. That is why an array goes out one element at a time and not as a single
    // copy.
    stage.pGlobalBuffer->Update(bytes + static_cast<uint64_t>(i) * var.elementSize, static_cast<uint32_t>(offset),
                                static_cast<uint32_t>(var.elementSize));
    // Each element starts on the next multiple of 16, the std140 array stride. With 4-byte floats
    // from offset 16 the next offset is (16 + 4 + 15) / 16 * 16 = 32, then 48. A 64-byte matrix at
    // 0 gives 64, so matrices stay adjacent.
    offset = (offset + var.elementSize + 15) / 16 * 16;
  }
}

// Writes the value to the vertex and the fragment block, so a uniform declared in both stays the
// same in both. It takes the uniform's name from the enclosing function's parameter, which must be
// called name.
#define QEN_VK_SET_BOTH(data, count)                       \
  do {                                                     \
    SetGlobalUniform(m_stages[0], name.c_str(), data, count); \
    SetGlobalUniform(m_stages[1], name.c_str(), data, count); \
  } while (0)

// The transpose flag is left unnamed and has no effect; the floats are written in the order given.
void qenRHIShaderVK::SetUniformMat4Array(const qenStr& name, const float* data, bool, int32_t count) {
  QEN_VK_SET_BOTH(data, count);
}
void qenRHIShaderVK::SetUniformMat4(const qenStr& name, const float* data, bool) { QEN_VK_SET_BOTH(data, 1); }
void qenRHIShaderVK::SetUniformVec4(const qenStr& name, const float* data) { QEN_VK_SET_BOTH(data, 1); }
void qenRHIShaderVK::SetUniformVec4Array(const qenStr& name, const float* data, int32_t count) {
  QEN_VK_SET_BOTH(data, count);
}
void qenRHIShaderVK::SetUniformVec3Array(const qenStr& name, const float* data, int32_t count) {
  QEN_VK_SET_BOTH(data, count);
}
void qenRHIShaderVK::SetUniformVec2Array(const qenStr& name, const float* data, int32_t count) {
  QEN_VK_SET_BOTH(data, count);
}
void qenRHIShaderVK::SetUniformVec3(const qenStr& name, const float* data) { QEN_VK_SET_BOTH(data, 1); }
void qenRHIShaderVK::SetUniformVec2(const qenStr& name, const float* data) { QEN_VK_SET_BOTH(data, 1); }
// A scalar goes through the array path as one element, read from the address of the parameter.
void qenRHIShaderVK::SetUniformFloat(const qenStr& name, float value) { QEN_VK_SET_BOTH(&value, 1); }
void qenRHIShaderVK::SetUniformFloatArray(const qenStr& name, const float* data, int32_t count) {
  QEN_VK_SET_BOTH(data, count);
}
void qenRHIShaderVK::SetUniformIntArray(const qenStr& name, const int32_t* data, int32_t count) {
  QEN_VK_SET_BOTH(data, count);
}
void qenRHIShaderVK::SetUniformInt(const qenStr& name, int32_t value) { QEN_VK_SET_BOTH(&value, 1); }

#undef QEN_VK_SET_BOTH

// ---------------------------------------------------------------------------------------
// The manager.

void qenVKBuildShaderArchiveCommand() {
  // The comparison is exact and case-sensitive, and it comes before the Vulkan manager is touched.
  if (std::strcmp(cvarRHIRenderFamily.GetString(), "vulkan") != 0) {
    qenPlatform::cApp->Warning("Must be in Vulkan mode before compiling SPIRV shaders\n");
    return;
  }
  qenRHIVulkan::Shaders().BuildShaderArchive();
}

void qenRHIShaderManagerVK::InitShaders() {
  if (cvarVKCompileShaders.GetBool()) {
    CreateDefaultShader();
  } else {
    LoadShaderArchive();
  }
  // LoadShader falls back on the default program for anything that fails, so the renderer cannot
  // start without a working one.
  if (m_pDefaultShader == nullptr || m_pDefaultShader->HasFailed()) {
    throw qenException("Default shader contains errors");
  }
  // With nothing recorded as bound, the first Bind is sure to set the dirty bits.
  m_pBoundShader = nullptr;
}

void qenRHIShaderManagerVK::Shutdown() {
  // The default program is also linked into a bucket. Deleting it first and clearing the pointer
  // keeps the loop below from leaving m_pDefaultShader dangling.
  if (m_pDefaultShader != nullptr) {
    m_pDefaultShader->Release();
    delete m_pDefaultShader;
    m_pDefaultShader = nullptr;
  }
  for (qenResourceList& bucket : m_buckets) {
    // The head is read anew on each pass; the loop moves on because deleting a program takes it
    // off its bucket.
    while (bucket.m_pHead != nullptr) {
      auto* shader = static_cast<qenRHIShaderVK*>(bucket.m_pHead);
      shader->Release();
      delete shader;
    }
  }
  m_pBoundShader = nullptr;
}

qenRHIShader* qenRHIShaderManagerVK::LoadShader(const char* name) {
  qenRHIShaderVK* shader = FindOrCreateShader(name);
  // The failure test is needed here too, because FindOrCreateShader returns a newly created
  // program even when its compilation failed.
  return shader == nullptr || shader->HasFailed() ? m_pDefaultShader : shader;
}

void qenRHIShaderManagerVK::BindDefaultShader() {
  QEN_ASSERT(m_pDefaultShader != nullptr);
  if (m_pDefaultShader != nullptr) {
    m_pDefaultShader->Bind();
  }
}

qenRHIShaderVK* qenRHIShaderManagerVK::FindOrCreateShader(const char* name) {
  auto* found = static_cast<qenRHIShaderVK*>(FindShader(name));
  if (found != nullptr) {
    // A failed program stays in its bucket, so later requests get the default at once instead of
    // compiling the same broken source again. ReloadShaders gives it another try.
    return found->HasFailed() ? static_cast<qenRHIShaderVK*>(m_pDefaultShader) : found;
  }
  // Without run-time compilation, a name that the archive did not supply ends up as the default
  // program.
  if (!cvarVKCompileShaders.GetBool()) {
    return static_cast<qenRHIShaderVK*>(m_pDefaultShader);
  }
  auto* created = new qenRHIShaderVK(&Bucket(name), name);
  created->LoadProgram(name);
  return created;
}

void qenRHIShaderManagerVK::CreateDefaultShader() {
  if (m_pDefaultShader != nullptr) {
    m_pDefaultShader->Release();
    delete m_pDefaultShader;
  }
  auto* shader = new qenRHIShaderVK(&Bucket("_default"), "_default");
  // Stored before loading, so after a failure InitShaders finds the program and sees its error
  // flag.
  m_pDefaultShader = shader;
  // The program is registered as "_default" but its source has another name; ReloadShaders has to
  // make the same translation.
  shader->LoadProgram("progs/default");
}

// Rebuilds each program inside its existing object, so pointers handed out earlier stay valid. A
// caller that was given the default in place of a failed program keeps the default until it asks
// again.
void qenRHIShaderManagerVK::ReloadShaders() {
  if (!cvarVKCompileShaders.GetBool()) {
    return;
  }
  m_counter = 0;
  // Forgetting the bound program makes the Bind at the end take effect and set the dirty bits,
  // even if the default was bound before.
  m_pBoundShader = nullptr;
  for (qenResourceList& bucket : m_buckets) {
    for (qenResource* resource = bucket.m_pHead; resource != nullptr;) {
      qenResource* next = resource->GetNextInList();
      auto* shader = static_cast<qenRHIShaderVK*>(resource);
      shader->Release();
      shader->LoadProgram(shader == m_pDefaultShader ? "progs/default" : shader->GetName().c_str());
      resource = next;
    }
  }
  BindDefaultShader();
}

void qenRHIShaderManagerVK::LoadShaderArchive() {
  qenPlatform::cApp->Printf("Deserializing %s...\n", qenVKShader::ARCHIVE_NAME);
  void* data = nullptr;
  // A missing pak file is turned into size -1, so it takes the same error path as a failed read.
  const int64_t size =
      qen::cPakFile != nullptr ? qen::cPakFile->ReadFile(qenVKShader::ARCHIVE_NAME, &data, qenMemory::StaticHeap()) : -1;
  if (size <= 0 || data == nullptr) {
    // A buffer may have been handed back even though the size is not positive, so it is freed
    // before the throw.
    if (data != nullptr) {
      QEN_FREE(data);
    }
    throw qenException(qenStr::Format("qenRHIShaderManagerVK::LoadShaderArchive - Unable to read %s\n",
                                      qenVKShader::ARCHIVE_NAME));
  }
  // Reading a damaged archive throws; the buffer is freed on that path as well and the exception
  // passed on unchanged.
  try {
    LoadShaderArchiveFrom(data, static_cast<uint64_t>(size));
  } catch (...) {
    QEN_FREE(data);
    throw;
  }
  QEN_FREE(data);
}

void qenRHIShaderManagerVK::LoadShaderArchiveFrom(const void* data, uint64_t size) {
  qenArray<qenVKArchivedProgram_t> programs;
  // The whole archive is decoded before the first program is created, so a damaged file throws
  // with the buckets still untouched.
  qenVKReadShaderArchive(data, size, programs);
  for (qenVKArchivedProgram_t& program : programs) {
    const char* name = program.name.c_str();
    qenRHIShaderVK* shader = nullptr;
    if (program.name == "_default") {
      if (m_pDefaultShader != nullptr) {
        m_pDefaultShader->Release();
        delete m_pDefaultShader;
      }
      shader = new qenRHIShaderVK(&Bucket(name), name);
      m_pDefaultShader = shader;
    } else {
      shader = new qenRHIShaderVK(&Bucket(name), name);
    }
    // The second stage is set only if the first succeeded. When either fails, the program stays in
    // its bucket with the error flag raised and is not marked loaded.
    if (shader->SetStage(0, static_cast<qenVKStageLayout_t&&>(program.layouts[0]),
                         static_cast<qenVKReflectModule_t&&>(program.modules[0])) &&
        shader->SetStage(1, static_cast<qenVKStageLayout_t&&>(program.layouts[1]),
                         static_cast<qenVKReflectModule_t&&>(program.modules[1]))) {
      shader->CreatePipelineLayout();
      shader->SetLoaded(true);
    }
  }
}

void qenRHIShaderManagerVK::BuildArchive(qenArchive& root) const {
  qenArchive names;
  qenArchive programs;
  for (const qenResourceList& bucket : m_buckets) {
    for (qenResource* resource = bucket.m_pHead; resource != nullptr; resource = resource->GetNextInList()) {
      const auto* shader = static_cast<const qenRHIShaderVK*>(resource);
      // Both stages need a valid reflection record, as the archive stores a program as a pair.
      if (shader->HasFailed() || !shader->m_stages[0].module.bValid || !shader->m_stages[1].module.bValid) {
        continue;
      }
      // The stages are copied out because the append function wants two layouts and two modules
      // side by side, whereas m_stages interleaves them with other fields.
      const qenVKStageLayout_t layouts[2] = {shader->m_stages[0].layout, shader->m_stages[1].layout};
      const qenVKReflectModule_t modules[2] = {shader->m_stages[0].module, shader->m_stages[1].module};
      qenVKAppendArchivedProgram(names, programs, shader->GetName().c_str(), layouts, modules);
    }
  }
  root.AddArchive(names);
  root.AddArchive(programs);
}

void qenRHIShaderManagerVK::BuildShaderArchive() {
  qenArray<qenStr> files;
  // Loose files under the base path count only in developer mode; the pak file is listed in either
  // case. A file found in both places does no harm, since the second lookup returns the program
  // made by the first.
  if (cvarDeveloper.GetBool()) {
    qenArray<qenStr> local;
    qenPlatform::cFile->ListFilesRecursive(local, "progs/", GetBasePath().c_str());
    files.Append(local);
  }
  if (qen::cPakFile != nullptr) {
    qen::cPakFile->ListFiles(files, "progs/", 1);
  }
  for (const qenStr& file : files) {
    const char* text = file.c_str();
    if (std::strstr(text, ".shader") == nullptr) {
      continue;
    }
    const char* dot = std::strrchr(text, '.');
    // Cuts at the last dot: "progs/gui.shader" has it at index 9 and gives "progs/gui". The dot is
    // sure to exist because ".shader" was found above.
    const qenStr name = file.Left(dot - text);
    // The result is not needed: the call matters for putting the program into its bucket, which
    // BuildArchive then walks. With vk_compileShaders off it adds nothing, and the archive holds
    // just the programs already loaded.
    FindOrCreateShader(name.c_str());
  }
  // The archive is written into this folder, so it has to be created before WriteToFile.
  Win32_CreateDirectory(qenVKJoinPath(GetBasePath().c_str(), "progs").c_str());
  qenArchive root;
  BuildArchive(root);
  root.WriteToFile(qenVKJoinPath(GetBasePath().c_str(), qenVKShader::ARCHIVE_NAME).c_str());
}
