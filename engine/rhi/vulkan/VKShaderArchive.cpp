// Reflection of a stage's SPIR-V through SPIRV-Cross, and the archive "progs/vkShaders.bin":
// a stage is globals, block binding, block size, members, code size and code. Archives come
// from packages, user packages included: every count and size is checked against its block.

#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cstring>

#include "engine/framework/Archive.h"
#include "engine/framework/base/Exception.h"
#include "engine/rhi/vulkan/VKShader.h"

namespace {

// The magic is compared as one word in host byte order, so a module stored with swapped bytes is
// refused.
constexpr uint32_t kSpirvMagic = 0x07230203u;
// These three counts must equal the number of blocks qenVKWriteStage adds for a stage, a variable
// and a member. The reader compares them exactly, so a new field means changing the count, the
// writer and the reader together, and archives written before that are then refused.
constexpr int32_t kStageBlocks = 6;
constexpr int32_t kVariableBlocks = 6;
constexpr int32_t kMemberBlocks = 6;

// The value is stored as its raw bytes and ReadValue copies them back, so the variable read into
// must have the same size as the type written here.
void AddInt(qenArchive& archive, int32_t value) { archive.AddBlock(&value, sizeof(value)); }
void AddU64(qenArchive& archive, uint64_t value) { archive.AddBlock(&value, sizeof(value)); }
// The terminating zero is part of the block, because ReadString refuses text without one. A
// four-letter name makes a block of 5 bytes.
void AddString(qenArchive& archive, const qenStr& text) {
  archive.AddBlock(text.c_str(), static_cast<int32_t>(text.Length() + 1));
}

// Nested block i of archive as a checked view.
bool ViewBlock(const qenArchive& archive, int32_t i, qenArchive& out) {
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(i, &size);
  return data != nullptr && size >= 8 && out.SetView(data, static_cast<uint64_t>(size));
}
// Takes the first sizeof(T) bytes of block i. A longer block passes and its other bytes are
// ignored; a shorter one fails and leaves out unchanged. The copy goes through memcpy because a
// block need not start at an address aligned for T.
template <class T>
bool ReadValue(const qenArchive& archive, int32_t i, T& out) {
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(i, &size);
  if (data == nullptr || size < static_cast<int32_t>(sizeof(T))) {
    return false;
  }
  std::memcpy(&out, data, sizeof(T));
  return true;
}
bool ReadString(const qenArchive& archive, int32_t i, qenStr& out) {
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(i, &size);
  // The zero has to lie inside the block, since the assignment below reads up to it without
  // knowing the size. Bytes after the first zero are ignored.
  if (data == nullptr || size <= 0 || std::memchr(data, 0, static_cast<size_t>(size)) == nullptr) {
    return false;
  }
  out = reinterpret_cast<const char*>(data);
  return true;
}

bool Fail(qenStr& error, const char* what) {
  error = what;
  return false;
}

// Each kind listed in kDescriptorKinds needs a case here; a kind added there alone would be
// recorded with the MAX_ENUM placeholder.
VkDescriptorType DescriptorTypeOf(spvc_resource_type type) {
  switch (type) {
    case SPVC_RESOURCE_TYPE_UNIFORM_BUFFER:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case SPVC_RESOURCE_TYPE_STORAGE_BUFFER:
      return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case SPVC_RESOURCE_TYPE_SAMPLED_IMAGE:
      return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    case SPVC_RESOURCE_TYPE_SEPARATE_IMAGE:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
    case SPVC_RESOURCE_TYPE_STORAGE_IMAGE:
      return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    default:
      return VK_DESCRIPTOR_TYPE_MAX_ENUM;
  }
}

}  // namespace

// The -1 in descriptorSet means that no resource has been seen yet, which qenVKReflectSPIRV relies
// on when it compares sets.
void qenVKReflectModule_t::Clear() {
  bValid = false;
  executionModel = -1;
  descriptorSet = -1;
  bindings.Clear();
  inputLocations.Clear();
  code.Clear();
}

// Checks the header, copies the words into out, then lets SPIRV-Cross list the descriptors and,
// for a vertex stage, the input locations. On failure out is left cleared, apart from a context
// that cannot be created, where the copied code stays but bValid is false.
bool qenVKReflectSPIRV(const void* code, uint64_t size, qenVKReflectModule_t& out, qenStr& error) {
  out.Clear();
  // A SPIR-V header is five words, hence at least 20 bytes, and a module is whole words: 22 bytes
  // fail because 22 % 4 is 2. The upper limit of 256 MiB keeps the word count well within 32 bits.
  if (code == nullptr || size < 20 || size % 4 != 0 || size > (1u << 28)) {
    return Fail(error, "not a SPIR-V module (size)");
  }
  uint32_t magic = 0;
  std::memcpy(&magic, code, sizeof(magic));
  if (magic != kSpirvMagic) {
    return Fail(error, "not a SPIR-V module (magic number)");
  }
  // The parser gets this copy rather than the caller's bytes, which may be unaligned, as when they
  // point into an archive. Length() is then the word count the parser expects.
  out.code.SetLength(static_cast<uint32_t>(size / 4));
  std::memcpy(out.code.Ptr(), code, size);

  spvc_context context = nullptr;
  if (spvc_context_create(&context) != SPVC_SUCCESS) {
    return Fail(error, "reflection unavailable");
  }
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_resources resources = nullptr;
  // The chain stops at the first failing call, so no call receives a handle that was not created.
  // The compiler takes over the parsed module, and the context owns the remaining objects, so
  // destroying the context is the whole cleanup.
  bool ok = spvc_context_parse_spirv(context, out.code.Ptr(), out.code.Length(), &ir) == SPVC_SUCCESS &&
            spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                         &compiler) == SPVC_SUCCESS &&
            spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS;
  if (!ok) {
    // The message belongs to the context and must be copied into error before the context is
    // destroyed.
    error = qenStr("damaged SPIR-V module: ") + spvc_context_get_last_error_string(context);
    spvc_context_destroy(context);
    out.Clear();
    return false;
  }
  out.executionModel = static_cast<int32_t>(spvc_compiler_get_execution_model(compiler));
  constexpr spvc_resource_type kDescriptorKinds[] = {
      SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_BUFFER,   SPVC_RESOURCE_TYPE_SAMPLED_IMAGE,
      SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, SPVC_RESOURCE_TYPE_STORAGE_IMAGE};
  for (spvc_resource_type kind : kDescriptorKinds) {
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
    for (size_t i = 0; i < count; ++i) {
      const int32_t set = static_cast<int32_t>(spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationDescriptorSet));
      // The first resource fixes the set and later ones must agree: set 0 followed by set 1 fails.
      // The bindings gathered so far are dropped with the rest of out.
      if (out.descriptorSet >= 0 && out.descriptorSet != set) {
        spvc_context_destroy(context);
        out.Clear();
        return Fail(error, "a stage may use one descriptor set only");
      }
      out.descriptorSet = set;
      qenVKReflectBinding_t binding;
      binding.binding = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
      binding.descriptorType = DescriptorTypeOf(kind);
      // For buffers the name comes from the block type, not from the variable, so a global block
      // written by qenVKRewriteSource shows up as Global_Vertex or Global_Fragment if the module
      // kept its names.
      if (kind == SPVC_RESOURCE_TYPE_UNIFORM_BUFFER || kind == SPVC_RESOURCE_TYPE_STORAGE_BUFFER) {
        const char* name = spvc_compiler_get_name(compiler, list[i].base_type_id);
        binding.typeName = name != nullptr ? name : "";
      }
      out.bindings.Append(binding);
    }
  }
  // The list was gathered kind by kind, so a uniform buffer at binding 2 would stand before a
  // sampler at binding 0 without this sort.
  std::sort(out.bindings.begin(), out.bindings.end(),
            [](const qenVKReflectBinding_t& a, const qenVKReflectBinding_t& b) { return a.binding < b.binding; });
  if (out.executionModel == SpvExecutionModelVertex) {
    const spvc_reflected_resource* inputs = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &inputs, &count);
    for (size_t i = 0; i < count; ++i) {
      out.inputLocations.Append(spvc_compiler_get_decoration(compiler, inputs[i].id, SpvDecorationLocation));
    }
    std::sort(out.inputLocations.begin(), out.inputLocations.end());
  }
  // The lists point into memory of the context, so it is destroyed after the last of them has been
  // read. bValid is set last and therefore marks a complete reflection.
  spvc_context_destroy(context);
  out.bValid = true;
  return true;
}

// The order of the Add calls is the format: qenVKReadStage fetches the blocks by index. Of the
// module, the code alone is stored, since the reader reflects it again.
void qenVKWriteStage(qenArchive& out, const qenVKStageLayout_t& layout, const qenVKReflectModule_t& module) {
  qenArchive globals;
  for (const globalUniformVarInfo_s& var : layout.globals) {
    qenArchive variable;
    AddU64(variable, var.offset);
    AddU64(variable, var.elementSize);
    AddString(variable, var.name);
    AddString(variable, var.type);
    AddInt(variable, var.count);
    AddInt(variable, var.memberIndex);
    // The name is written twice, here and inside variable. The reader takes the inner one and
    // checks merely that the entry has two blocks.
    qenArchive entry;
    AddString(entry, var.name);
    entry.AddArchive(variable);
    globals.AddArchive(entry);
  }
  out.AddArchive(globals);
  AddInt(out, layout.blockBinding);
  AddInt(out, layout.blockSize);
  qenArchive members;
  for (const uniformMember_t& member : layout.members) {
    qenArchive entry;
    AddString(entry, member.name);
    AddInt(entry, member.type);
    AddInt(entry, member.alignment);
    AddInt(entry, member.rows);
    AddInt(entry, member.columns);
    AddInt(entry, member.count);
    members.AddArchive(entry);
  }
  out.AddArchive(members);
  AddInt(out, static_cast<int32_t>(module.CodeSize()));
  // The first word's address is taken only if there is one, as an empty array has no element 0.
  out.AddBlock(module.code.Length() > 0 ? static_cast<const void*>(&module.code[0]) : "", static_cast<int32_t>(module.CodeSize()));
}

// Sizes and counts are checked before the blocks they describe are used. On failure layout may be
// partly filled, so callers must go by the return value.
bool qenVKReadStage(const uint8_t* data, int32_t size, qenVKStageLayout_t& layout, qenVKReflectModule_t& module,
                    qenStr& error) {
  layout.Clear();
  module.Clear();
  qenArchive stage;
  if (data == nullptr || size < 8 || !stage.SetView(data, static_cast<uint64_t>(size)) ||
      stage.GetBlockCount() != kStageBlocks) {
    return Fail(error, "damaged stage");
  }
  qenArchive globals;
  qenArchive members;
  if (!ViewBlock(stage, 0, globals) || !ViewBlock(stage, 3, members) ||
      !ReadValue(stage, 1, layout.blockBinding) || !ReadValue(stage, 2, layout.blockSize)) {
    return Fail(error, "damaged stage");
  }
  // The parser adds one member for each global, so the two counts must agree. A binding of -1
  // stands for a stage without a block, and a block size of 0 is accepted just when there are no
  // members.
  if (globals.GetBlockCount() > qenVKShader::MAX_GLOBALS || members.GetBlockCount() != globals.GetBlockCount() ||
      layout.blockSize < 0 || layout.blockBinding < -1 || (layout.blockSize == 0) != (members.GetBlockCount() == 0)) {
    return Fail(error, "damaged global block");
  }
  // Members are read before globals because each global's memberIndex is checked against the
  // finished member list.
  for (int32_t i = 0; i < members.GetBlockCount(); ++i) {
    qenArchive entry;
    uniformMember_t member;
    if (!ViewBlock(members, i, entry) || entry.GetBlockCount() != kMemberBlocks || !ReadString(entry, 0, member.name) ||
        !ReadValue(entry, 1, member.type) || !ReadValue(entry, 2, member.alignment) ||
        !ReadValue(entry, 3, member.rows) || !ReadValue(entry, 4, member.columns) ||
        !ReadValue(entry, 5, member.count)) {
      return Fail(error, "damaged member");
    }
    layout.members.Append(member);
  }
  for (int32_t i = 0; i < globals.GetBlockCount(); ++i) {
    qenArchive entry;
    qenArchive variable;
    globalUniformVarInfo_s var;
    if (!ViewBlock(globals, i, entry) || entry.GetBlockCount() != 2 || !ViewBlock(entry, 1, variable) ||
        variable.GetBlockCount() != kVariableBlocks || !ReadValue(variable, 0, var.offset) ||
        !ReadValue(variable, 1, var.elementSize) || !ReadString(variable, 2, var.name) ||
        !ReadString(variable, 3, var.type) || !ReadValue(variable, 4, var.count) ||
        !ReadValue(variable, 5, var.memberIndex)) {
      return Fail(error, "damaged uniform");
    }
    // Every element must lie inside the block, since the setters write there.
    const bool fits = var.count >= 1 && var.count <= qenVKShader::MAX_ARRAY_COUNT && var.elementSize > 0 &&
                      var.elementSize <= 64 && var.offset <= static_cast<uint64_t>(layout.blockSize) &&
                      var.offset + (static_cast<uint64_t>(var.count) - 1) * ((var.elementSize + 15) / 16 * 16) +
                              var.elementSize <=
                          static_cast<uint64_t>(layout.blockSize);
    // Array elements are 16 bytes apart or a multiple of that: a float[3] at offset 16 needs 16 +
    // 2 * 16 + 4 = 52 bytes of block. Testing offset, count and element size first keeps that
    // 64-bit sum from wrapping.
    if (!fits || var.memberIndex < 0 || var.memberIndex >= static_cast<int32_t>(layout.members.Length())) {
      return Fail(error, "uniform outside its block");
    }
    layout.globals.Append(var);
  }
  int32_t codeSize = 0;
  int32_t codeBlockSize = 0;
  const uint8_t* code = stage.GetBlockData(5, &codeBlockSize);
  // The stored size decides how much is reflected. The block may be longer than that, but not
  // shorter.
  if (!ReadValue(stage, 4, codeSize) || code == nullptr || codeSize <= 0 || codeSize > codeBlockSize) {
    return Fail(error, "damaged SPIR-V size");
  }
  return qenVKReflectSPIRV(code, static_cast<uint64_t>(codeSize), module, error);
}

// Names and stage lists are parallel, so entry i of one belongs to entry i of the other. Damage is
// reported by an exception, and programs may by then hold entries already read, including an
// incomplete last one.
void qenVKReadShaderArchive(const void* data, uint64_t size, qenArray<qenVKArchivedProgram_t>& programs) {
  programs.Clear();
  qenArchive root;
  qenArchive names;
  qenArchive stagesList;
  if (data == nullptr || !root.SetView(data, size) || root.GetBlockCount() != 2 || !ViewBlock(root, 0, names) ||
      !ViewBlock(root, 1, stagesList) || names.GetBlockCount() != stagesList.GetBlockCount()) {
    throw qenException(qenVKShader::CORRUPTED);
  }
  for (int32_t i = 0; i < names.GetBlockCount(); ++i) {
    qenVKArchivedProgram_t& program = programs.AppendNew();
    qenArchive stages;
    if (!ReadString(names, i, program.name) || !ViewBlock(stagesList, i, stages) ||
        stages.GetBlockCount() != qenVKShader::NUM_STAGES) {
      throw qenException(qenVKShader::CORRUPTED);
    }
    // Slot 0 must hold a vertex stage and slot 1 a fragment stage. The execution model comes from
    // the code itself, so swapped stages are caught. The remaining slots are counted but not read.
    for (int32_t s = 0; s < 2; ++s) {
      int32_t stageSize = 0;
      const uint8_t* stageData = stages.GetBlockData(s, &stageSize);
      qenStr error;
      if (!qenVKReadStage(stageData, stageSize, program.layouts[s], program.modules[s], error) ||
          program.modules[s].executionModel != (s == 0 ? SpvExecutionModelVertex : SpvExecutionModelFragment)) {
        throw qenException(qenVKShader::CORRUPTED);
      }
    }
  }
}

// Adds one block to names and one to programs, which keeps their indices in step; both archives
// must be filled through the same calls. The name must not be null.
void qenVKAppendArchivedProgram(qenArchive& names, qenArchive& programs, const char* name,
                                const qenVKStageLayout_t layouts[2], const qenVKReflectModule_t modules[2]) {
  names.AddBlock(name, static_cast<int32_t>(std::strlen(name) + 1));
  qenArchive stages;
  for (int32_t s = 0; s < 2; ++s) {
    qenArchive stage;
    qenVKWriteStage(stage, layouts[s], modules[s]);
    stages.AddArchive(stage);
  }
  // Two empty archives stand in for the stages after vertex and fragment, so that the count
  // matches the NUM_STAGES the reader demands.
  const qenArchive empty;
  stages.AddArchive(empty);
  stages.AddArchive(empty);
  programs.AddArchive(stages);
}
