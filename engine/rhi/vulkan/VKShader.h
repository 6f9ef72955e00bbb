#pragma once
// Vulkan shader programs and their manager. A program is a vertex and a fragment stage,
// each a SPIR-V module with a reflection record and a generated uniform block
// ("Global_Vertex", "Global_Fragment") holding the stage's loose uniforms, which the
// named setters write. The SPIR-V comes from "progs/vkShaders.bin" or, with
// vk_compileShaders on, from the engine's sources rewritten into Vulkan GLSL and given to
// glslangValidator as a child process.
//
// The device-free pieces (type table, block layout, source rewrite, reflection record,
// stage archive) are free functions and plain records, shared with the archive tool in
// tools/, which runs without a device. Everything else belongs to the main thread.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/rhi/vulkan/VKRHI.h"

class qenArchive;
class qenLexer;

namespace qenVKShader {
constexpr int32_t NUM_STAGES = 4;  // NUMRHISHADERSTAGES: the archive keeps room for four
constexpr int32_t STAGE_VERTEX = 0;
constexpr int32_t STAGE_FRAGMENT = 1;
constexpr const char* ARCHIVE_NAME = "progs/vkShaders.bin";
constexpr const char* CORRUPTED =
    "qenRHIShaderManagerVK::LoadShaderArchive - Shader archive file is either corrupted or invalid!\n";
// Caps on what an archive may declare; far above any real program.
constexpr int32_t MAX_GLOBALS = 1024;
constexpr int32_t MAX_ARRAY_COUNT = 4096;
}  // namespace qenVKShader

// What reflection tells of one stage: at most one descriptor set, its bindings, the input
// locations and the code (kept for the archive writer).
struct qenVKReflectBinding_t {
  uint32_t binding = 0;
  VkDescriptorType descriptorType = VK_DESCRIPTOR_TYPE_MAX_ENUM;
  qenStr typeName;  // the block's type name for uniform blocks, else ""
};
struct qenVKReflectModule_t {
  bool bValid = false;
  int32_t executionModel = -1;  // 0 vertex, 4 fragment (SPIR-V's numbers)
  int32_t descriptorSet = -1;   // the one set the stage uses, -1 for none
  qenArray<qenVKReflectBinding_t> bindings;  // ordered by binding
  qenArray<uint32_t> inputLocations;         // ordered
  qenArray<uint32_t> code;
  uint32_t CodeSize() const { return code.Length() * 4u; }
  void Clear();
};
// Fills out from size bytes of SPIR-V. A module that is not SPIR-V, is truncated, or
// uses more than one descriptor set gives false with the reason in error.
bool qenVKReflectSPIRV(const void* code, uint64_t size, qenVKReflectModule_t& out, qenStr& error);

// A loose uniform of a stage, placed in the stage's global block.
struct globalUniformVarInfo_s {
  qenStr name;
  qenStr type;
  uint64_t elementSize = 0;
  uint64_t offset = 0;
  int32_t count = 1;
  int32_t memberIndex = 0;
};

// The element size of a GLSL type (4 for types outside the table).
uint32_t qenVKGLSLTypeSize(const char* type);
// The block member of a loose uniform; its alignment field is the member's alignment.
uniformMember_t qenVKGLSLUniformMember(const char* name, const char* type, int32_t count);
// Places the next variable: returns its offset and moves the running size past it.
uint64_t qenVKPlaceUniform(uint64_t& runningSize, const uniformMember_t& member, uint64_t elementSize);

// The loose uniforms of a stage and the layout of its global block.
struct qenVKStageLayout_t {
  qenArray<globalUniformVarInfo_s> globals;  // in declaration order
  qenArray<uniformMember_t> members;         // block order
  int32_t blockBinding = -1;
  int32_t blockSize = 0;

  const globalUniformVarInfo_s* Find(const char* name) const;
  void Clear();
};

// One token of a preprocessed source (white space and new lines included).
struct qenVKToken_t {
  int32_t type = 0;
  qenStr text;
  int32_t line = 0;
  int32_t column = 0;
};
// Every token the lexer gives with blanks and new lines returned as tokens.
void qenVKTokenize(qenLexer& lexer, qenArray<qenVKToken_t>& tokens);

// The rewrite of one stage's preprocessed source into Vulkan GLSL. Errors in the source
// are reported in error ("Expected %s, but found: %s (%i : %i)") and give false.
bool qenVKParseGlobalUniforms(const qenArray<qenVKToken_t>& tokens, qenVKStageLayout_t& layout, qenStr& error);
bool qenVKRewriteSource(const qenArray<qenVKToken_t>& tokens, int32_t stage, uint32_t set, uint32_t& binding,
                        qenVKStageLayout_t& layout, qenStr& out, qenStr& error);

// The defines of a stage's compilation ("SHADER_VERTEX GLSL_VERSION=450 VULKAN ...").
qenStr qenVKCompileDefines(int32_t stage, bool bVendorATI, bool bVendorNVIDIA);
// A program name that may become a file name: package-name characters, no "..", not
// absolute.
bool qenVKIsSafeProgramName(const char* name);
// The compiler from the registry store's "VK_SDK_PATHs" (the last of several paths);
// false with the warnings printed when there is none.
bool qenVKFindCompiler(qenStr& compiler);
// Folder and name joined with exactly one '/'.
qenStr qenVKJoinPath(const char* folder, const char* name);

// The stage archive: globals, block binding, block size, members, code size, code.
void qenVKWriteStage(qenArchive& out, const qenVKStageLayout_t& layout, const qenVKReflectModule_t& module);
// Reads a stage archive of size bytes; every count and size is checked against its block
// and the code must reflect. False with the reason in error.
bool qenVKReadStage(const uint8_t* data, int32_t size, qenVKStageLayout_t& layout, qenVKReflectModule_t& module,
                    qenStr& error);

// One program read from an archive.
struct qenVKArchivedProgram_t {
  qenStr name;
  qenVKStageLayout_t layouts[2];
  qenVKReflectModule_t modules[2];
};
// Reads a whole archive; throws qenException (CORRUPTED) when it is damaged.
void qenVKReadShaderArchive(const void* data, uint64_t size, qenArray<qenVKArchivedProgram_t>& programs);
// Appends one program to the names and programs archives.
void qenVKAppendArchivedProgram(qenArchive& names, qenArchive& programs, const char* name,
                                const qenVKStageLayout_t layouts[2], const qenVKReflectModule_t modules[2]);

// Compiles one stage's rewritten source with glslangValidator into SPIR-V. The temporary
// files go into folder; both are deleted. False with the compiler's output shown.
bool qenVKCompileGLSL(const char* compiler, const char* folder, const char* programName, int32_t stage,
                      const qenStr& source, qenArray<uint8_t>& spirv);
// Preprocesses, rewrites and compiles one stage of a program's source (name + ".shader").
// False with a warning when the source is missing or wrong or the compiler fails.
bool qenVKBuildStage(const char* programName, int32_t stage, uint32_t set, uint32_t& binding, bool bVendorATI,
                     bool bVendorNVIDIA, const char* compiler, const char* folder, qenVKStageLayout_t& layout,
                     qenVKReflectModule_t& module);

// ---------------------------------------------------------------------------------------

class qenVKDescriptorSets;

class qenRHIShaderVK final : public qenRHIShader {
 public:
  struct stageInfo_s {
    qenVKReflectModule_t module;
    VkShaderModule cModule = VK_NULL_HANDLE;
    qenVKStageLayout_t layout;
    qenTMap<int32_t, qenStr, qenStr> globalIndex;  // name -> index into layout.globals
    int32_t stage = 0;
    qenSharedPtr<qenRHIUniformBuffer> pGlobalBuffer;
  };

  qenRHIShaderVK(qenResourceList* list, const char* name);
  ~qenRHIShaderVK() override;

  bool Bind() override;
  void Release() override;
  void SetUniformMat4Array(const qenStr& name, const float* data, bool transpose, int32_t count) override;
  void SetUniformMat4(const qenStr& name, const float* data, bool transpose) override;
  void SetUniformVec4(const qenStr& name, const float* data) override;
  void SetUniformVec4Array(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformVec3Array(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformVec2Array(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformVec3(const qenStr& name, const float* data) override;
  void SetUniformVec2(const qenStr& name, const float* data) override;
  void SetUniformFloat(const qenStr& name, float value) override;
  void SetUniformFloatArray(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformIntArray(const qenStr& name, const int32_t* data, int32_t count) override;
  void SetUniformInt(const qenStr& name, int32_t value) override;

  // Takes the stage's layout and reflection, makes its global buffer and its module.
  // A module that does not reflect fails the stage (error flag) and gives false.
  bool SetStage(int32_t stage, qenVKStageLayout_t&& layout, qenVKReflectModule_t&& module);
  bool CreateShaderModule(int32_t stage, const void* code, uint64_t size);
  void AddStageCreateInfo(int32_t stage);
  void CreatePipelineLayout();
  void ReleaseStage(int32_t stage);
  // Compiles both stages from the source and makes the pipeline layout; true even when a
  // stage failed (the error flag tells).
  bool LoadProgram(const char* sourceName);
  void SetGlobalUniform(stageInfo_s& stage, const char* name, const void* data, int32_t count);

  stageInfo_s m_stages[2];
  qenVKDescriptorSets* m_pDescriptorSets = nullptr;  // owned by the descriptor code
  VkPipelineLayout m_cPipelineLayout = VK_NULL_HANDLE;
  uint32_t m_bindingNumber = 0;
  uint32_t m_setNumber = 0;
  qenArray<VkPipelineShaderStageCreateInfo> m_stageCreateInfos;
};

class qenRHIShaderManagerVK final : public qenRHIShaderManager {
 public:
  ~qenRHIShaderManagerVK() override = default;

  void Init() override;
  void Shutdown() override;
  qenRHIShader* LoadShader(const char* name) override;
  void BindDefaultShader() override;
  void ReloadShaders() override;

  // The default hook behind Init: archive or compilation, then the default's check.
  void InitShaders();
  qenRHIShaderVK* FindOrCreateShader(const char* name);
  void LoadShaderArchive();
  void LoadShaderArchiveFrom(const void* data, uint64_t size);
  // The archive image of every program without errors, bucket order.
  void BuildArchive(qenArchive& root) const;
  void BuildShaderArchive();
  void CreateDefaultShader();

  qenRHIShaderVK* BindedShader() const { return m_pBoundShader; }
  void SetBoundShader(qenRHIShaderVK* shader) { m_pBoundShader = shader; }

  // The compiler found for this run ("" until the first compilation looks).
  qenStr m_szCompiler;
  int32_t m_counter = 0;

 private:
  qenRHIShaderVK* m_pBoundShader = nullptr;
};

// The console command buildVKShaderArchive (Vulkan mode only).
void qenVKBuildShaderArchiveCommand();

// Descriptor sets, queries and memory statistics need the programs.
#include "engine/rhi/vulkan/VKDescriptor.h"
