// The shader compiler stand-in: HLSL through glslang to SPIR-V, reflection through
// SPIRV-Cross.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Debian builds glslang with its HLSL front end; its headers show that part only with this.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include "engine/rhi/d3d11/standin/D3DCompiler.h"
#include "engine/rhi/d3d11/standin/ReferenceObjects.h"

// D3DReflect and RefReflection::QueryInterface both compare against this value, so an id that
// differs in one field is refused by the first and handed to the base class by the second.
const GUID IID_ID3D11ShaderReflection = {0x71650001, 0x0006, 0x0001, {1, 0, 0, 0, 0, 0, 0, 6}};

namespace {

using qenD3D11Ref::RefObject;

// Compared with word 0 in host byte order, so D3DStageOfBytecode turns away a module stored in the
// opposite byte order instead of swapping it.
constexpr uint32_t kSpirvMagic = 0x07230203u;
// AddParameters reads the HLSL semantic text of an input or output from this decoration. The
// modules carry it because D3DCompile switches on setEnvTargetHlslFunctionality1.
constexpr SpvDecoration kUserSemantic = static_cast<SpvDecoration>(5635);

// Owns a private copy of the bytes, so the caller's memory may go away once the constructor
// returns. The pointer from GetBufferPointer lasts as long as the blob does.
class RefBlob final : public RefObject<ID3DBlob> {
 public:
  // Reads size bytes from data. A null pointer is acceptable just when size is 0.
  RefBlob(const void* data, size_t size) : m_bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
  void* GetBufferPointer() override { return m_bytes.data(); }
  SIZE_T GetBufferSize() override { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

// The extra byte takes in the terminator, so the buffer can be read as a C string: "abc" gives a
// blob of 4 bytes.
ID3DBlob* TextBlob(const std::string& text) { return new RefBlob(text.c_str(), text.size() + 1); }

void InitializeOnce() {
  static std::once_flag s_once;
  // Threads that arrive together wait here until glslang's process-wide setup has finished, so
  // none of them creates a TShader too early.
  std::call_once(s_once, [] { glslang::InitializeProcess(); });
}

// ---------------------------------------------------------------------------------------
// Reflection.

class RefReflectionVariable final : public ID3D11ShaderReflectionVariable {
 public:
  explicit RefReflectionVariable(const D3D11_SHADER_VARIABLE_DESC& desc) : m_desc(desc) {}
  ~RefReflectionVariable() override = default;
  HRESULT GetDesc(D3D11_SHADER_VARIABLE_DESC* pDesc) override {
    if (pDesc == nullptr) {
      return E_INVALIDARG;
    }
    *pDesc = m_desc;
    return S_OK;
  }
  // Name inside this record is borrowed from RefReflection::m_names, so the record must not
  // outlive the reflection object.
  D3D11_SHADER_VARIABLE_DESC m_desc;
};

class RefReflectionBuffer final : public ID3D11ShaderReflectionConstantBuffer {
 public:
  ~RefReflectionBuffer() override = default;
  HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* pDesc) override {
    if (pDesc == nullptr) {
      return E_INVALIDARG;
    }
    *pDesc = m_desc;
    return S_OK;
  }
  // The result points into m_variables and belongs to the reflection object. An index past the end
  // gives null.
  ID3D11ShaderReflectionVariable* GetVariableByIndex(UINT index) override {
    return index < m_variables.size() ? &m_variables[index] : nullptr;
  }
  D3D11_SHADER_BUFFER_DESC m_desc{};
  // A deque, because growing it at the end leaves existing elements in place and
  // GetVariableByIndex hands out their addresses.
  std::deque<RefReflectionVariable> m_variables;
};

// Build fills the records once and the getters then read them. The names and sub-objects it hands
// out live inside this object, so callers need to hold their reference while they use them.
class RefReflection final : public RefObject<ID3D11ShaderReflection> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppObject) override {
    if (ppObject != nullptr && riid == IID_ID3D11ShaderReflection) {
      AddRef();
      *ppObject = static_cast<ID3D11ShaderReflection*>(this);
      return S_OK;
    }
    return RefObject<ID3D11ShaderReflection>::QueryInterface(riid, ppObject);
  }
  HRESULT GetDesc(D3D11_SHADER_DESC* pDesc) override {
    if (pDesc == nullptr) {
      return E_INVALIDARG;
    }
    // Fields that are not set below read as 0.
    std::memset(pDesc, 0, sizeof(*pDesc));
    // The high half holds the program type, 1 for vertex and 0 for pixel, which is the reverse of
    // m_stage. The low half, 0x0040, is shader model 4.0.
    pDesc->Version = m_stage == 0 ? 0x10040u : 0x00040u;
    pDesc->Creator = "qen HLSL front end";
    pDesc->ConstantBuffers = static_cast<UINT>(m_buffers.size());
    pDesc->InputParameters = static_cast<UINT>(m_inputs.size());
    pDesc->OutputParameters = static_cast<UINT>(m_outputs.size());
    return S_OK;
  }
  ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT index) override {
    return index < m_buffers.size() ? &m_buffers[index] : nullptr;
  }
  HRESULT GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) override {
    if (pDesc == nullptr || index >= m_inputs.size()) {
      return E_INVALIDARG;
    }
    *pDesc = m_inputs[index];
    return S_OK;
  }
  HRESULT GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) override {
    if (pDesc == nullptr || index >= m_outputs.size()) {
      return E_INVALIDARG;
    }
    *pDesc = m_outputs[index];
    return S_OK;
  }
  UINT GetNumInterfaceSlots() override { return 0; }

  // Fills the records from a module; false when SPIRV-Cross cannot read it.
  bool Build(const uint32_t* words, size_t count);

 private:
  // Returns a pointer that stays good while more names are added, because push_back on a deque
  // does not move existing strings. In a vector, short strings stored inside the string object
  // would move when it grows.
  const char* Intern(const std::string& text) {
    m_names.push_back(text);
    return m_names.back().c_str();
  }
  void AddParameters(spvc_compiler compiler, spvc_resources resources, bool output);

  // Stays -1 until Build succeeds in parsing, then 0 for vertex and 1 for the other stage.
  int m_stage = -1;
  std::deque<std::string> m_names;
  std::vector<D3D11_SIGNATURE_PARAMETER_DESC> m_inputs;
  std::vector<D3D11_SIGNATURE_PARAMETER_DESC> m_outputs;
  std::deque<RefReflectionBuffer> m_buffers;
};

// Just the three 32-bit scalar kinds are mapped; bool, half and the rest are reported as unknown.
D3D_REGISTER_COMPONENT_TYPE ComponentTypeOf(spvc_type type) {
  switch (spvc_type_get_basetype(type)) {
    case SPVC_BASETYPE_UINT32:
      return D3D_REGISTER_COMPONENT_UINT32;
    case SPVC_BASETYPE_INT32:
      return D3D_REGISTER_COMPONENT_SINT32;
    case SPVC_BASETYPE_FP32:
      return D3D_REGISTER_COMPONENT_FLOAT32;
    default:
      return D3D_REGISTER_COMPONENT_UNKNOWN;
  }
}

// Fills one list in two passes: variables with a location first, in location order, then the
// built-ins that carry a semantic. A parameter's index is its place in that joint order, not its
// register.
void RefReflection::AddParameters(spvc_compiler compiler, spvc_resources resources, bool output) {
  std::vector<D3D11_SIGNATURE_PARAMETER_DESC>& list = output ? m_outputs : m_inputs;
  const spvc_reflected_resource* located = nullptr;
  size_t locatedCount = 0;
  spvc_resources_get_resource_list_for_type(resources,
                                            output ? SPVC_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_RESOURCE_TYPE_STAGE_INPUT,
                                            &located, &locatedCount);
  std::vector<std::pair<unsigned, D3D11_SIGNATURE_PARAMETER_DESC>> sorted;
  // Builds one record from an id. The name comes from the semantic decoration, or from the
  // variable's own name if that is absent or empty.
  const auto describe = [&](SpvId id, spvc_type_id typeId, unsigned location) {
    D3D11_SIGNATURE_PARAMETER_DESC desc{};
    const char* semantic = spvc_compiler_get_decoration_string(compiler, id, kUserSemantic);
    std::string name = semantic != nullptr && *semantic != 0 ? semantic : spvc_compiler_get_name(compiler, id);
    // "ATTRIB3" is the name "ATTRIB" with index 3.
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
      --digits;
    }
    // For "TEXCOORD12" digits stops at 8, which gives index 12 and the name "TEXCOORD". A name
    // without trailing digits gets index 0.
    desc.SemanticIndex = digits < name.size() ? static_cast<UINT>(std::stoul(name.substr(digits))) : 0u;
    name = name.substr(0, digits);
    // The upper-case copy serves the comparison alone, since HLSL semantics ignore case.
    // "SV_Target1" matches SV_TARGET, yet SemanticName keeps the spelling "SV_Target".
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    desc.SemanticName = Intern(name);
    desc.Register = location;
    desc.SystemValueType = upper == "SV_POSITION" ? D3D_NAME_POSITION
                           : upper == "SV_TARGET" ? D3D_NAME_TARGET
                                                  : D3D_NAME_UNDEFINED;
    spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
    desc.ComponentType = ComponentTypeOf(type);
    // One bit for each component: a float3 gives (1 << 3) - 1 = 7, meaning x, y and z. The cap of
    // 4 keeps the mask within 15.
    desc.Mask = static_cast<uint8_t>((1u << std::min(spvc_type_get_vector_size(type), 4u)) - 1u);
    desc.ReadWriteMask = output ? 0 : desc.Mask;
    return desc;
  };
  for (size_t i = 0; i < locatedCount; ++i) {
    const unsigned location = spvc_compiler_get_decoration(compiler, located[i].id, SpvDecorationLocation);
    sorted.push_back({location, describe(located[i].id, located[i].type_id, location)});
  }
  // SPIRV-Cross does not promise location order, so the list is sorted to give stable parameter
  // indices.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : sorted) {
    list.push_back(entry.second);
  }
  const spvc_reflected_builtin_resource* builtins = nullptr;
  size_t builtinCount = 0;
  spvc_resources_get_builtin_resource_list_for_type(
      resources, output ? SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT, &builtins,
      &builtinCount);
  for (size_t i = 0; i < builtinCount; ++i) {
    const char* semantic = spvc_compiler_get_decoration_string(compiler, builtins[i].resource.id, kUserSemantic);
    if (semantic == nullptr || *semantic == 0) {
      continue;  // a built-in of the compiler's own, not of the source
    }
    // Built-ins have no location, so they get register 0 and follow the located parameters. The
    // value type is used because the resource itself may be a member of a block.
    list.push_back(describe(builtins[i].resource.id, builtins[i].value_type_id, 0));
  }
}

// Returns false with the lists still empty if any setup step fails. The strings SPIRV-Cross
// returns belong to the context, which is why names are interned before it is destroyed at the
// end.
bool RefReflection::Build(const uint32_t* words, size_t count) {
  spvc_context context = nullptr;
  if (spvc_context_create(&context) != SPVC_SUCCESS) {
    return false;
  }
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_resources resources = nullptr;
  spvc_set active = nullptr;
  // The chain stops at the first failure, so no call receives a handle that was not created.
  // Restricting the resources to active variables leaves unused inputs and constant buffers out of
  // the reflection.
  bool ok = spvc_context_parse_spirv(context, words, count, &ir) == SPVC_SUCCESS &&
            spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                         &compiler) == SPVC_SUCCESS &&
            spvc_compiler_get_active_interface_variables(compiler, &active) == SPVC_SUCCESS &&
            spvc_compiler_create_shader_resources_for_active_variables(compiler, &resources, active) ==
                SPVC_SUCCESS;
  if (ok) {
    m_stage = spvc_compiler_get_execution_model(compiler) == SpvExecutionModelVertex ? 0 : 1;
    AddParameters(compiler, resources, false);
    AddParameters(compiler, resources, true);

    const spvc_reflected_resource* blocks = nullptr;
    size_t blockCount = 0;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &blocks, &blockCount);
    std::vector<const spvc_reflected_resource*> ordered;
    for (size_t i = 0; i < blockCount; ++i) {
      ordered.push_back(&blocks[i]);
    }
    // Orders the buffers by binding, so GetConstantBufferByIndex follows binding order and not
    // declaration order.
    std::sort(ordered.begin(), ordered.end(), [&](const auto* a, const auto* b) {
      return spvc_compiler_get_decoration(compiler, a->id, SpvDecorationBinding) <
             spvc_compiler_get_decoration(compiler, b->id, SpvDecorationBinding);
    });
    for (const spvc_reflected_resource* block : ordered) {
      spvc_type type = spvc_compiler_get_type_handle(compiler, block->base_type_id);
      size_t size = 0;
      spvc_compiler_get_declared_struct_size(compiler, type, &size);
      std::string name = spvc_compiler_get_name(compiler, block->base_type_id);
      if (name.empty()) {
        name = block->name != nullptr ? block->name : "";
      }
      // glslang and the D3D compiler name the buffer of loose globals differently; callers that
      // look it up expect the D3D name.
      if (name == "$Global") {
        name = "$Globals";
      }
      const spvc_buffer_range* ranges = nullptr;
      size_t rangeCount = 0;
      spvc_compiler_get_active_buffer_ranges(compiler, block->id, &ranges, &rangeCount);
      m_buffers.emplace_back();
      RefReflectionBuffer& buffer = m_buffers.back();
      buffer.m_desc.Name = Intern(name);
      buffer.m_desc.Type = D3D_CT_CBUFFER;
      // Constant buffers are sized in 16-byte registers: 20 declared bytes become (20 + 15) / 16 *
      // 16 = 32, while 32 stays 32.
      buffer.m_desc.Size = static_cast<UINT>((size + 15) / 16 * 16);
      const unsigned members = spvc_type_get_num_member_types(type);
      for (unsigned m = 0; m < members; ++m) {
        D3D11_SHADER_VARIABLE_DESC variable{};
        const char* memberName = spvc_compiler_get_member_name(compiler, block->base_type_id, m);
        variable.Name = Intern(memberName != nullptr ? memberName : "");
        unsigned offset = 0;
        spvc_compiler_type_struct_member_offset(compiler, type, m, &offset);
        size_t memberSize = 0;
        spvc_compiler_get_declared_struct_member_size(compiler, type, m, &memberSize);
        variable.StartOffset = offset;
        variable.Size = static_cast<UINT>(memberSize);
        // A range's index is a member number. Members without a matching range are still listed,
        // with uFlags 0, so offsets and counts describe the full layout.
        for (size_t r = 0; r < rangeCount; ++r) {
          variable.uFlags |= ranges[r].index == m ? D3D_SVF_USED : 0u;
        }
        variable.StartTexture = 0xFFFFFFFFu;
        variable.StartSampler = 0xFFFFFFFFu;
        buffer.m_variables.emplace_back(variable);
      }
      buffer.m_desc.Variables = members;
    }
  }
  // Frees the parsed module, compiler, resource lists and strings together, on success and on
  // failure alike.
  spvc_context_destroy(context);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Compilation.

HRESULT D3DCompile(const void* pSrcData, SIZE_T srcDataSize, const char* pSourceName,
                   const D3D_SHADER_MACRO* /*pDefines*/, ID3DInclude* /*pInclude*/, const char* pEntrypoint,
                   const char* pTarget, UINT /*flags1*/, UINT /*flags2*/, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  // Both outputs are cleared before any check, so an early return cannot leave a stale pointer
  // with the caller.
  if (ppCode != nullptr) {
    *ppCode = nullptr;
  }
  if (ppErrorMsgs != nullptr) {
    *ppErrorMsgs = nullptr;
  }
  // Reports a compile problem: E_FAIL plus a text blob if the caller asked for one. Null arguments
  // return E_INVALIDARG without a message.
  const auto fail = [&](const std::string& message) {
    if (ppErrorMsgs != nullptr) {
      *ppErrorMsgs = TextBlob(message);
    }
    return E_FAIL;
  };
  const std::string source = pSourceName != nullptr ? pSourceName : "shader";
  if (pSrcData == nullptr || ppCode == nullptr) {
    return E_INVALIDARG;
  }
  const std::string target = pTarget != nullptr ? pTarget : "";
  EShLanguage stage = EShLangVertex;
  if (target == "vs_4_0") {
    stage = EShLangVertex;
  } else if (target == "ps_4_0") {
    stage = EShLangFragment;
  } else {
    return fail(source + ": error: profile \"" + target + "\" is not supported (vs_4_0 and ps_4_0 are)\n");
  }
  // The name is fixed because "main" is also what the glslang setup below passes as entry point. A
  // null name is refused too.
  if (pEntrypoint == nullptr || std::strcmp(pEntrypoint, "main") != 0) {
    return fail(source + ": error: the entry point must be \"main\"\n");
  }
  InitializeOnce();

  glslang::TShader shader(stage);
  const char* text = static_cast<const char*>(pSrcData);
  const int length = static_cast<int>(srcDataSize);
  const char* name = source.c_str();
  // glslang keeps these pointers instead of copying the text, so text, length, name and source
  // have to stay alive until parse is done. The explicit length means the source needs no
  // terminator.
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint("main");
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  shader.setHlslIoMapping(true);
  // Resources and varyings without an explicit binding or location receive one in mapIO below, so
  // the HLSL need not spell them out.
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    return fail(shader.getInfoLog());
  }
  // Declared after the shader so that it is destroyed first; the program keeps a pointer to the
  // shader.
  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO works on the linked program, so the order matters. Messages may sit in either log, hence
  // both are returned.
  if (!program.link(messages) || !program.mapIO()) {
    return fail(std::string(shader.getInfoLog()) + program.getInfoLog());
  }
  std::vector<unsigned int> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &options);
  if (spirv.empty()) {
    return fail(source + ": error: no module was produced\n");
  }
  *ppCode = new RefBlob(spirv.data(), spirv.size() * sizeof(unsigned int));
  return S_OK;
}

HRESULT D3DReflect(const void* pSrcData, SIZE_T srcDataSize, REFIID riid, void** ppReflector) {
  if (ppReflector == nullptr) {
    return E_INVALIDARG;
  }
  *ppReflector = nullptr;
  // A stage of 0 or more also proves that the data is not null, holds a full header and is a
  // multiple of 4 bytes, so the copy below loses nothing.
  if (!(riid == IID_ID3D11ShaderReflection) || D3DStageOfBytecode(pSrcData, srcDataSize) < 0) {
    return E_INVALIDARG;
  }
  RefReflection* reflection = new RefReflection();
  // Copied into words because the caller's bytes may not be aligned for 32-bit access.
  std::vector<uint32_t> words(srcDataSize / 4);
  std::memcpy(words.data(), pSrcData, words.size() * 4);
  if (!reflection->Build(words.data(), words.size())) {
    reflection->Release();
    return E_FAIL;
  }
  *ppReflector = static_cast<ID3D11ShaderReflection*>(reflection);
  return S_OK;
}

// Returns 0 for vertex, 1 for fragment and -1 for anything else, including malformed data. The
// minimum of 20 bytes is the five-word SPIR-V header.
int D3DStageOfBytecode(const void* pData, SIZE_T size) {
  if (pData == nullptr || size < 20 || size % 4 != 0) {
    return -1;
  }
  std::vector<uint32_t> words(size / 4);
  std::memcpy(words.data(), pData, size);
  if (words[0] != kSpirvMagic) {
    return -1;
  }
  // The first OpEntryPoint names the stage: execution model 0 vertex, 4 fragment.
  for (size_t at = 5; at < words.size();) {
    // An instruction's first word packs its length and opcode: 0x0005000F is five words long with
    // opcode 15, OpEntryPoint.
    const uint32_t wordCount = words[at] >> 16;
    const uint32_t opcode = words[at] & 0xFFFF;
    // A length of 0 would keep the loop on the same word for ever, and one past the end would read
    // outside the module.
    if (wordCount == 0 || at + wordCount > words.size()) {
      return -1;
    }
    if (opcode == 15 && wordCount >= 2) {
      return words[at + 1] == 0 ? 0 : words[at + 1] == 4 ? 1 : -1;
    }
    at += wordCount;
  }
  return -1;
}

ID3DBlob* D3DCreateBlobFrom(const void* data, SIZE_T size) { return new RefBlob(data, size); }
