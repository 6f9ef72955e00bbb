// Shader programs: the reflection records of each stage, the "$Globals" shadow and its
// buffer, the uniform setters, binding, and the program archive.

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/common/Assert.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace {

// Turns bytecode for a vertex or pixel stage into a usable program: reflection records its
// parameters, constant buffers and variables, and an archive can store those records and give them
// back without reflection. Uniform setters write by name into a CPU shadow of "$Globals" in both
// stages; CommitConstants uploads a changed shadow and binds its buffer. Engine uniform buffers
// are looked up by name in shared RHI state and bound by Bind. A shader needs its two programs
// first, then CreateShaderObjects, then Bind, with CommitConstants after the setters.
constexpr int32_t kProgramBlocks = 13;
// The largest constant buffer the interface allows: 4096 vectors of 16 bytes.
constexpr uint32_t kMaxConstantBufferSize = 65536;

ID3D11Device* Device() { return qenRHID3D11::Context().m_pDevice; }
ID3D11DeviceContext* Immediate() { return qenRHID3D11::Context().m_pImmediateContext; }

// Case is ignored and null is simply no match. Reflect and Deserialize both rely on this test to
// tell which record gets the shadow.
bool IsGlobalsName(const char* name) { return name != nullptr && strcasecmp(name, "$Globals") == 0; }

// ---- writing

void AddInt(qenArchive& archive, int32_t value) {
  // Bytes go out lowest first whatever the host order, so 0x01020304 is stored as 04 03 02 01.
  // Negative values keep their bit pattern and come back unchanged through ReadInt.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 24)};
  archive.AddBlock(bytes, 4);
}

void AddName(qenArchive& archive, const char* name) {
  // A null name is stored as an empty string, a block with just the terminator, because ReadName
  // rejects a block that has none.
  const char* text = name != nullptr ? name : "";
  archive.AddBlock(text, static_cast<int32_t>(std::strlen(text) + 1));
}

// Each parameter becomes a record of eight blocks in the order ReadParameters expects: four ints,
// two one-byte masks, two ints. SemanticName is a pointer and is left out; Serialize stores the
// names in a separate list, matched by index.
void AddParameters(qenArchive& out, const std::vector<D3D11_SIGNATURE_PARAMETER_DESC>& params) {
  qenArchive list;
  for (const D3D11_SIGNATURE_PARAMETER_DESC& p : params) {
    qenArchive record;
    AddInt(record, static_cast<int32_t>(p.SemanticIndex));
    AddInt(record, static_cast<int32_t>(p.Register));
    AddInt(record, p.SystemValueType);
    AddInt(record, p.ComponentType);
    record.AddBlock(&p.Mask, 1);
    record.AddBlock(&p.ReadWriteMask, 1);
    AddInt(record, static_cast<int32_t>(p.Stream));
    AddInt(record, static_cast<int32_t>(p.MinPrecision));
    list.AddArchive(record);
  }
  out.AddArchive(list);
}

// ---- reading: every step checks what it reads against the block it came from

bool ReadInt(const qenArchive& archive, int32_t block, int32_t& out) {
  // The index is tested before the block is fetched, and out keeps its old value when the read
  // fails.
  if (block < 0 || block >= archive.GetBlockCount()) {
    return false;
  }
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(block, &size);
  if (data == nullptr || size < 4) {
    return false;
  }
  // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more shifted by
  // 24 would not fit a signed int. Bytes after the fourth are ignored.
  out = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                             static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
  return true;
}

bool ReadByte(const qenArchive& archive, int32_t block, uint8_t& out) {
  if (block < 0 || block >= archive.GetBlockCount()) {
    return false;
  }
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(block, &size);
  if (data == nullptr || size < 1) {
    return false;
  }
  out = data[0];
  return true;
}

// Opens the archive nested in one block. Fewer than 8 bytes are refused before SetView sees them,
// and SetView's own result decides the rest.
bool ReadArchiveAt(const qenArchive& archive, int32_t block, qenArchive& out) {
  if (block < 0 || block >= archive.GetBlockCount()) {
    return false;
  }
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(block, &size);
  return data != nullptr && size >= 8 && out.SetView(data, static_cast<uint64_t>(size));
}

// A name block must hold its terminator.
bool ReadName(const qenArchive& archive, int32_t block, std::string& out) {
  if (block < 0 || block >= archive.GetBlockCount()) {
    return false;
  }
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(block, &size);
  if (data == nullptr || size <= 0) {
    return false;
  }
  // The search stays inside the block, so a name without a terminator fails instead of being read
  // past its end. Text after the first zero is dropped, and a lone zero gives an empty name.
  const void* end = std::memchr(data, 0, static_cast<size_t>(size));
  if (end == nullptr) {
    return false;
  }
  out.assign(reinterpret_cast<const char*>(data), static_cast<const uint8_t*>(end) - data);
  return true;
}

// Appends to out without clearing it, so the vector must start empty. On failure the records read
// so far stay in it, and SemanticName is left null until Deserialize fills it from the name list.
bool ReadParameters(const qenArchive& archive, int32_t block, std::vector<D3D11_SIGNATURE_PARAMETER_DESC>& out) {
  qenArchive list;
  if (!ReadArchiveAt(archive, block, list)) {
    return false;
  }
  for (int32_t i = 0; i < list.GetBlockCount(); ++i) {
    qenArchive record;
    D3D11_SIGNATURE_PARAMETER_DESC p{};
    int32_t values[6] = {};
    // The record must have exactly eight blocks. Blocks 4 and 5 are the byte masks, so the int
    // array skips them: values[4] comes from block 6 (Stream) and values[5] from block 7
    // (MinPrecision).
    if (!ReadArchiveAt(list, i, record) || record.GetBlockCount() != 8 || !ReadInt(record, 0, values[0]) ||
        !ReadInt(record, 1, values[1]) || !ReadInt(record, 2, values[2]) || !ReadInt(record, 3, values[3]) ||
        !ReadByte(record, 4, p.Mask) || !ReadByte(record, 5, p.ReadWriteMask) || !ReadInt(record, 6, values[4]) ||
        !ReadInt(record, 7, values[5])) {
      return false;
    }
    p.SemanticIndex = static_cast<UINT>(values[0]);
    p.Register = static_cast<UINT>(values[1]);
    p.SystemValueType = static_cast<D3D_NAME>(values[2]);
    p.ComponentType = static_cast<D3D_REGISTER_COMPONENT_TYPE>(values[3]);
    p.Stream = static_cast<UINT>(values[4]);
    p.MinPrecision = static_cast<UINT>(values[5]);
    out.push_back(p);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Programs.

D3D11ShaderProgram::~D3D11ShaderProgram() {
  // The raw pointer holds the reference that CreateBuffer returned, so the program has to give it
  // back itself.
  if (globalsBuffer != nullptr) {
    globalsBuffer->Release();
    globalsBuffer = nullptr;
  }
}

// Copies the text into the program and returns a pointer that the records keep. The pointer is
// good only while internedNames leaves its strings in place, so that container must not move
// elements when it grows. Null becomes an empty string.
const char* D3D11ShaderProgram::Intern(const char* text) {
  internedNames.emplace_back(text != nullptr ? text : "");
  return internedNames.back().c_str();
}

// The slot number alone proves nothing, because it is also 0 in a program without globals. The
// record at that slot must carry bGlobal as well, and the range test keeps the lookup inside
// constBuffers.
bool D3D11ShaderProgram::HasGlobals() const {
  return globalsBuffer != nullptr && globalsSlot >= 0 && static_cast<size_t>(globalsSlot) < constBuffers.size() &&
         constBuffers[static_cast<size_t>(globalsSlot)].bGlobal;
}

// Replaces any earlier buffer and starts the shadow zeroed at the same size. The buffer is dynamic
// with CPU write access because UploadGlobals maps it with discard.
void D3D11ShaderProgram::CreateGlobals(UINT size) {
  if (globalsBuffer != nullptr) {
    globalsBuffer->Release();
    globalsBuffer = nullptr;
  }
  D3D11_BUFFER_DESC desc = {size, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  QEN_D3D11_CHECK("CreateBuffer", Device()->CreateBuffer(&desc, nullptr, &globalsBuffer));
  globalsShadow.assign(size, 0);
  globalsDirty = false;
}

// Fills in just the records that have no engine buffer yet, so repeated calls cost a lookup only
// for names still unmatched. The globals record is passed over because its data comes from the
// shadow.
void D3D11ShaderProgram::MatchUniformBuffers() {
  for (d3d11ConstBuffer_t& buffer : constBuffers) {
    if (!buffer.uniformBuffer && !buffer.bGlobal) {
      auto* node = qenRHID3D11::State().m_uniformBuffersByName.Find(qenStr(buffer.desc.Name));
      if (node != nullptr) {
        buffer.uniformBuffer = node->value;
      }
    }
  }
}

// Builds the records from bytecode, which must be set before the call. It appends to the
// parameter, buffer and variable lists, so it is meant for a fresh program. Names are interned
// because the reflection object owns the originals and is released at the end.
void D3D11ShaderProgram::Reflect() {
  ID3D11ShaderReflection* reflection = nullptr;
  QEN_D3D11_CHECK("Error", D3DReflect(bytecode.data(), bytecode.size(), IID_ID3D11ShaderReflection,
                                      reinterpret_cast<void**>(&reflection)));
  if (reflection == nullptr) {
    return;
  }
  D3D11_SHADER_DESC desc{};
  QEN_D3D11_CHECK("Error", reflection->GetDesc(&desc));
  for (UINT i = 0; i < desc.InputParameters; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC p{};
    reflection->GetInputParameterDesc(i, &p);
    p.SemanticName = Intern(p.SemanticName);
    inputParams.push_back(p);
  }
  for (UINT i = 0; i < desc.OutputParameters; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC p{};
    reflection->GetOutputParameterDesc(i, &p);
    p.SemanticName = Intern(p.SemanticName);
    outputParams.push_back(p);
  }
  constBufferCount = static_cast<int32_t>(desc.ConstantBuffers);
  interfaceSlots = static_cast<int32_t>(reflection->GetNumInterfaceSlots());
  constBufferBytes = 0;
  // Slot 0 doubles as the value for a program without globals, and Deserialize insists on it in
  // that case.
  globalsSlot = 0;
  for (UINT n = 0; n < desc.ConstantBuffers; ++n) {
    ID3D11ShaderReflectionConstantBuffer* buffer = reflection->GetConstantBufferByIndex(n);
    d3d11ConstBuffer_t record;
    // A null buffer is turned into E_FAIL so that both kinds of failure go through the same check.
    QEN_D3D11_CHECK("Error", buffer != nullptr ? buffer->GetDesc(&record.desc) : E_FAIL);
    record.desc.Name = Intern(record.desc.Name);
    record.slot = static_cast<int32_t>(n);
    constBufferBytes += static_cast<int32_t>(record.desc.Size);
    // An engine buffer registered under this name wins. The shadow is created only when there is
    // none and the name is "$Globals".
    auto* engineBuffer = qenRHID3D11::State().m_uniformBuffersByName.Find(qenStr(record.desc.Name));
    if (engineBuffer != nullptr) {
      record.uniformBuffer = engineBuffer->value;
    } else if (IsGlobalsName(record.desc.Name)) {
      CreateGlobals(record.desc.Size);
      globalsSlot = static_cast<int32_t>(n);
      record.bGlobal = true;
    }
    for (UINT v = 0; v < record.desc.Variables; ++v) {
      ID3D11ShaderReflectionVariable* variable = buffer->GetVariableByIndex(v);
      D3D11_SHADER_VARIABLE_DESC vd{};
      QEN_D3D11_CHECK("Error", variable != nullptr ? variable->GetDesc(&vd) : E_FAIL);
      vd.Name = Intern(vd.Name);
      // Variables of all buffers go into one flat list in buffer order. With buffers of 3 and 2
      // variables, entries 0 to 2 belong to the first and 3 to 4 to the second; Deserialize
      // divides the list by the same counts.
      variables.push_back(vd);
      // The first variable of a given name is kept and later ones do not replace it. Deserialize
      // follows the same rule, so both routes resolve a name alike.
      if (record.bGlobal && globalsVariables.Find(qenStr(vd.Name)) == nullptr) {
        globalsVariables.Add(qenStr(vd.Name), vd);
      }
    }
    constBuffers.push_back(std::move(record));
  }
  reflection->Release();
}

// Copies a value into the shadow; nothing reaches the device until UploadGlobals. A program
// without globals, a null source or an unknown name is quietly ignored, which lets SetBoth offer
// every name to both stages. A count of 0 means the variable's full size, so the source must then
// hold that many bytes.
void D3D11ShaderProgram::SetVariable(const char* name, const void* source, uint32_t count) {
  if (!HasGlobals() || source == nullptr) {
    return;
  }
  auto* node = globalsVariables.Find(qenStr(name != nullptr ? name : ""));
  if (node == nullptr) {
    return;
  }
  const D3D11_SHADER_VARIABLE_DESC& variable = node->value;
  // Never more than the variable holds, and never past the shadow.
  uint64_t bytes = count == 0 ? variable.Size : std::min<uint64_t>(count, variable.Size);
  // An offset at or beyond the end must leave first, or the subtraction below would wrap. With a
  // 64-byte shadow, an offset of 48 and a 32-byte value, the copy is cut to 16 bytes.
  if (variable.StartOffset >= globalsShadow.size()) {
    return;
  }
  bytes = std::min<uint64_t>(bytes, globalsShadow.size() - variable.StartOffset);
  uint8_t* destination = globalsShadow.data() + variable.StartOffset;
  // Writing the value already there leaves the dirty flag alone, so setting the same uniforms
  // again causes no new upload.
  if (std::memcmp(destination, source, bytes) != 0) {
    std::memcpy(destination, source, bytes);
    globalsDirty = true;
  }
}

// Returns whether there is a globals buffer to bind, not whether anything was uploaded.
// CommitConstants therefore binds the buffer even when the shadow has not changed.
bool D3D11ShaderProgram::UploadGlobals() {
  if (!HasGlobals()) {
    return false;
  }
  if (globalsDirty) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    QEN_D3D11_CHECK("Map", Immediate()->Map(globalsBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    if (mapped.pData != nullptr) {
      // Discard hands back memory with undefined contents, so the whole shadow is copied and not
      // just the changed variable.
      std::memcpy(mapped.pData, globalsShadow.data(), globalsShadow.size());
      Immediate()->Unmap(globalsBuffer, 0);
    }
    globalsDirty = false;
  }
  return true;
}

// Writes the 13 blocks that Deserialize reads by position: 0 to 3 are name lists, 4 and 5
// parameters, 6 to 9 single ints, 10 buffers, 11 variables and 12 bytecode. Adding or moving a
// block means changing kProgramBlocks and the reader's indices too, and archives already built
// will no longer load.
void D3D11ShaderProgram::Serialize(qenArchive& out) const {
  qenArchive inputNames;
  qenArchive outputNames;
  qenArchive bufferNames;
  qenArchive variableNames;
  for (const auto& p : inputParams) {
    AddName(inputNames, p.SemanticName);
  }
  for (const auto& p : outputParams) {
    AddName(outputNames, p.SemanticName);
  }
  for (const auto& b : constBuffers) {
    AddName(bufferNames, b.desc.Name);
  }
  for (const auto& v : variables) {
    AddName(variableNames, v.Name);
  }
  out.AddArchive(inputNames);
  out.AddArchive(outputNames);
  out.AddArchive(bufferNames);
  out.AddArchive(variableNames);
  AddParameters(out, inputParams);
  AddParameters(out, outputParams);
  AddInt(out, constBufferCount);
  AddInt(out, constBufferBytes);
  AddInt(out, interfaceSlots);
  AddInt(out, globalsSlot);
  qenArchive buffers;
  // The link to an engine buffer is not stored, since it is a run-time object; MatchUniformBuffers
  // finds it again by name.
  for (const auto& b : constBuffers) {
    qenArchive record;
    AddInt(record, b.slot);
    AddInt(record, b.bGlobal ? 1 : 0);
    qenArchive desc;
    AddInt(desc, b.desc.Type);
    AddInt(desc, static_cast<int32_t>(b.desc.Variables));
    AddInt(desc, static_cast<int32_t>(b.desc.Size));
    AddInt(desc, static_cast<int32_t>(b.desc.uFlags));
    record.AddArchive(desc);
    buffers.AddArchive(record);
  }
  out.AddArchive(buffers);
  qenArchive vars;
  for (const auto& v : variables) {
    qenArchive record;
    AddInt(record, static_cast<int32_t>(v.StartOffset));
    AddInt(record, static_cast<int32_t>(v.Size));
    AddInt(record, static_cast<int32_t>(v.uFlags));
    AddInt(record, static_cast<int32_t>(v.StartTexture));
    AddInt(record, static_cast<int32_t>(v.TextureSize));
    AddInt(record, static_cast<int32_t>(v.StartSampler));
    AddInt(record, static_cast<int32_t>(v.SamplerSize));
    vars.AddArchive(record);
  }
  out.AddArchive(vars);
  qenArchive code;
  AddInt(code, static_cast<int32_t>(bytecode.size()));
  code.AddBlock(bytecode.data(), static_cast<int32_t>(bytecode.size()));
  out.AddArchive(code);
}

// Rebuilds what Reflect would have produced, without calling the reflection API. The program must
// be new, because the lists are appended to. A false return can leave it half filled, so the
// caller has to throw it away, as LoadShaderArchiveFrom does.
bool D3D11ShaderProgram::Deserialize(qenArchive& in) {
  if (in.GetBlockCount() != kProgramBlocks) {
    return false;
  }
  qenArchive names[4];
  for (int32_t i = 0; i < 4; ++i) {
    if (!ReadArchiveAt(in, i, names[i])) {
      return false;
    }
  }
  if (!ReadParameters(in, 4, inputParams) || !ReadParameters(in, 5, outputParams) ||
      !ReadInt(in, 6, constBufferCount) || !ReadInt(in, 7, constBufferBytes) || !ReadInt(in, 8, interfaceSlots) ||
      !ReadInt(in, 9, globalsSlot)) {
    return false;
  }
  qenArchive buffers;
  qenArchive vars;
  if (!ReadArchiveAt(in, 10, buffers) || !ReadArchiveAt(in, 11, vars)) {
    return false;
  }
  for (int32_t i = 0; i < buffers.GetBlockCount(); ++i) {
    qenArchive record;
    qenArchive desc;
    d3d11ConstBuffer_t b;
    int32_t global = 0;
    int32_t values[4] = {};
    // Counts and sizes are refused while still signed, before the casts below could turn -1 into a
    // huge unsigned number. The size limit also bounds what CreateGlobals may be asked to
    // allocate.
    if (!ReadArchiveAt(buffers, i, record) || record.GetBlockCount() != 3 || !ReadInt(record, 0, b.slot) ||
        !ReadInt(record, 1, global) || !ReadArchiveAt(record, 2, desc) || desc.GetBlockCount() != 4 ||
        !ReadInt(desc, 0, values[0]) || !ReadInt(desc, 1, values[1]) || !ReadInt(desc, 2, values[2]) ||
        !ReadInt(desc, 3, values[3]) || values[1] < 0 || values[2] < 0 ||
        static_cast<uint32_t>(values[2]) > kMaxConstantBufferSize || (global != 0 && global != 1)) {
      return false;
    }
    b.bGlobal = global == 1;
    b.desc.Type = static_cast<D3D_CBUFFER_TYPE>(values[0]);
    b.desc.Variables = static_cast<UINT>(values[1]);
    b.desc.Size = static_cast<UINT>(values[2]);
    b.desc.uFlags = static_cast<UINT>(values[3]);
    constBuffers.push_back(b);
  }
  for (int32_t i = 0; i < vars.GetBlockCount(); ++i) {
    qenArchive record;
    int32_t values[7] = {};
    if (!ReadArchiveAt(vars, i, record) || record.GetBlockCount() != 7) {
      return false;
    }
    for (int32_t k = 0; k < 7; ++k) {
      if (!ReadInt(record, k, values[k])) {
        return false;
      }
    }
    D3D11_SHADER_VARIABLE_DESC v{};
    v.StartOffset = static_cast<UINT>(values[0]);
    v.Size = static_cast<UINT>(values[1]);
    v.uFlags = static_cast<UINT>(values[2]);
    v.StartTexture = static_cast<UINT>(values[3]);
    v.TextureSize = static_cast<UINT>(values[4]);
    v.StartSampler = static_cast<UINT>(values[5]);
    v.SamplerSize = static_cast<UINT>(values[6]);
    variables.push_back(v);
  }
  // Every record has its name, and the buffers own exactly the variables there are.
  if (static_cast<size_t>(names[0].GetBlockCount()) != inputParams.size() ||
      static_cast<size_t>(names[1].GetBlockCount()) != outputParams.size() ||
      static_cast<size_t>(names[2].GetBlockCount()) != constBuffers.size() ||
      static_cast<size_t>(names[3].GetBlockCount()) != variables.size()) {
    return false;
  }
  // Summed in 64 bits so that large counts cannot wrap around to a matching total. This equality
  // is what keeps nextVariable inside the variables list further down.
  uint64_t owned = 0;
  for (const d3d11ConstBuffer_t& b : constBuffers) {
    owned += b.desc.Variables;
  }
  if (owned != variables.size()) {
    return false;
  }
  std::string text;
  for (size_t i = 0; i < inputParams.size(); ++i) {
    if (!ReadName(names[0], static_cast<int32_t>(i), text)) {
      return false;
    }
    inputParams[i].SemanticName = Intern(text.c_str());
  }
  for (size_t i = 0; i < outputParams.size(); ++i) {
    if (!ReadName(names[1], static_cast<int32_t>(i), text)) {
      return false;
    }
    outputParams[i].SemanticName = Intern(text.c_str());
  }
  // Runs on across buffers without being reset, giving each buffer its own consecutive stretch of
  // the flat list.
  size_t nextVariable = 0;
  for (size_t i = 0; i < constBuffers.size(); ++i) {
    d3d11ConstBuffer_t& b = constBuffers[i];
    if (!ReadName(names[2], static_cast<int32_t>(i), text)) {
      return false;
    }
    b.desc.Name = Intern(text.c_str());
    // The globals record is named so, and a record so named is the globals record.
    if (IsGlobalsName(b.desc.Name) != b.bGlobal) {
      return false;
    }
    if (b.bGlobal) {
      // Since i equals the slot just once, no second globals record can pass. A negative slot
      // becomes a very large size_t and matches no index.
      if (static_cast<size_t>(globalsSlot) != i) {
        return false;
      }
      CreateGlobals(b.desc.Size);
    }
    for (UINT v = 0; v < b.desc.Variables; ++v, ++nextVariable) {
      D3D11_SHADER_VARIABLE_DESC& variable = variables[nextVariable];
      // The sum is taken in 64 bits: an offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to
      // 0x10 in 32 bits and seem to fit.
      if (!ReadName(names[3], static_cast<int32_t>(nextVariable), text) ||
          static_cast<uint64_t>(variable.StartOffset) + variable.Size > b.desc.Size) {
        return false;
      }
      variable.Name = Intern(text.c_str());
      if (b.bGlobal && globalsVariables.Find(qenStr(variable.Name)) == nullptr) {
        globalsVariables.Add(qenStr(variable.Name), variable);
      }
    }
  }
  bool hasGlobal = false;
  for (const d3d11ConstBuffer_t& b : constBuffers) {
    hasGlobal = hasGlobal || b.bGlobal;
  }
  // Without a globals record the slot must be the 0 that Reflect leaves there.
  if (!hasGlobal && globalsSlot != 0) {
    return false;
  }
  MatchUniformBuffers();

  qenArchive code;
  int32_t length = 0;
  int32_t size = 0;
  // The stored length decides how many bytes are kept. It must be positive and no larger than the
  // block; a longer block is accepted and its tail ignored.
  if (!ReadArchiveAt(in, 12, code) || code.GetBlockCount() != 2 || !ReadInt(code, 0, length) || length <= 0) {
    return false;
  }
  const uint8_t* data = code.GetBlockData(1, &size);
  if (data == nullptr || length > size) {
    return false;
  }
  bytecode.assign(data, data + length);
  return true;
}

// ---------------------------------------------------------------------------------------
// Shader objects.

qenRHIShaderD3D11::~qenRHIShaderD3D11() {
  // Bind compares addresses to skip work. If the pointer stayed, a new shader allocated at the
  // same address would be taken for the bound one and never set.
  if (qenRHID3D11::Shaders().m_pCurrentShader == this) {
    qenRHID3D11::Shaders().m_pCurrentShader = nullptr;
  }
  Release();
}

// Drops the device objects and both programs but leaves m_pCurrentShader alone, so ReloadShaders
// clears that itself before calling this.
void qenRHIShaderD3D11::Release() {
  if (m_pVertexShader != nullptr) {
    m_pVertexShader->Release();
    m_pVertexShader = nullptr;
  }
  if (m_pPixelShader != nullptr) {
    m_pPixelShader->Release();
    m_pPixelShader = nullptr;
  }
  m_cVertexProgram.reset();
  m_cFragmentProgram.reset();
}

// Overwrites the object pointers without releasing them, so call it on a new shader or after
// Release. A stage with no program or no bytecode keeps a null object.
void qenRHIShaderD3D11::CreateShaderObjects() {
  if (m_cVertexProgram && !m_cVertexProgram->bytecode.empty()) {
    QEN_D3D11_CHECK("CreateVertexShader",
                    Device()->CreateVertexShader(m_cVertexProgram->bytecode.data(), m_cVertexProgram->bytecode.size(),
                                                 nullptr, &m_pVertexShader));
  }
  if (m_cFragmentProgram && !m_cFragmentProgram->bytecode.empty()) {
    QEN_D3D11_CHECK("CreatePixelShader", Device()->CreatePixelShader(m_cFragmentProgram->bytecode.data(),
                                                                     m_cFragmentProgram->bytecode.size(), nullptr,
                                                                     &m_pPixelShader));
  }
}

// Returns true when this shader was already current and nothing was touched, false when it has
// just been bound. Globals are not bound here; CommitConstants does that.
bool qenRHIShaderD3D11::Bind() {
  qenRHIShaderManagerD3D11& shaders = qenRHID3D11::Shaders();
  if (shaders.m_pCurrentShader == this) {
    return true;
  }
  shaders.m_pCurrentShader = this;
  ID3D11DeviceContext* context = Immediate();
  context->VSSetShader(m_pVertexShader, nullptr, 0);
  context->PSSetShader(m_pPixelShader, nullptr, 0);
  context->GSSetShader(nullptr, nullptr, 0);
  context->DSSetShader(nullptr, nullptr, 0);
  context->CSSetShader(nullptr, nullptr, 0);
  QEN_ASSERT(m_cVertexProgram != nullptr);
  QEN_ASSERT(m_cFragmentProgram != nullptr);
  for (int stage = 0; stage < 2; ++stage) {
    D3D11ShaderProgram* program = stage == 0 ? m_cVertexProgram.get() : m_cFragmentProgram.get();
    if (program == nullptr) {
      continue;
    }
    // An engine buffer may have been registered after this program was built, so unmatched names
    // are tried again at each real bind.
    program->MatchUniformBuffers();
    for (const d3d11ConstBuffer_t& buffer : program->constBuffers) {
      auto* uniform = static_cast<qenRHIUniformBufferD3D11*>(buffer.uniformBuffer.Get());
      // The globals record and names still unmatched have no engine buffer, and their slots are
      // left as they were.
      if (uniform == nullptr) {
        continue;
      }
      ID3D11Buffer* d3dBuffer = uniform->GetD3DBuffer();
      if (stage == 0) {
        context->VSSetConstantBuffers(static_cast<UINT>(buffer.slot), 1, &d3dBuffer);
      } else {
        context->PSSetConstantBuffers(static_cast<UINT>(buffer.slot), 1, &d3dBuffer);
      }
    }
  }
  return false;
}

// Call this after the setters and before drawing. Each stage has its own shadow, buffer and slot,
// so either may upload or bind without the other.
void qenRHIShaderD3D11::CommitConstants() {
  if (m_cVertexProgram && m_cVertexProgram->UploadGlobals()) {
    Immediate()->VSSetConstantBuffers(static_cast<UINT>(m_cVertexProgram->globalsSlot), 1,
                                      &m_cVertexProgram->globalsBuffer);
  }
  if (m_cFragmentProgram && m_cFragmentProgram->UploadGlobals()) {
    Immediate()->PSSetConstantBuffers(static_cast<UINT>(m_cFragmentProgram->globalsSlot), 1,
                                      &m_cFragmentProgram->globalsBuffer);
  }
}

// The caller need not know which stage declares the name: each one looks it up in its own table,
// and a stage that lacks it ignores the call.
void qenRHIShaderD3D11::SetBoth(const qenStr& name, const void* data, uint32_t count) {
  QEN_ASSERT(m_cVertexProgram != nullptr);
  QEN_ASSERT(m_cFragmentProgram != nullptr);
  if (m_cVertexProgram) {
    m_cVertexProgram->SetVariable(name.c_str(), data, count);
  }
  if (m_cFragmentProgram) {
    m_cFragmentProgram->SetVariable(name.c_str(), data, count);
  }
}

// Single values pass their own size: a variable declared larger than the value (a
// float4 set with one float) must not read past the caller's value.
namespace {
// Three matrices of 64 bytes give 192. A count of zero or less gives 0, which SetVariable would
// read as the full variable size, so the array setters test the count before calling.
uint32_t Bytes(int32_t count, uint32_t each) { return count > 0 ? static_cast<uint32_t>(count) * each : 0u; }
}  // namespace

// The unnamed bool has no effect: the floats are copied in the order given, 64 bytes for each
// matrix.
void qenRHIShaderD3D11::SetUniformMat4Array(const qenStr& name, const float* data, bool, int32_t count) {
  if (count > 0) SetBoth(name, data, Bytes(count, 64));
}
void qenRHIShaderD3D11::SetUniformMat4(const qenStr& name, const float* data, bool) { SetBoth(name, data, 64); }
void qenRHIShaderD3D11::SetUniformVec4(const qenStr& name, const float* data) { SetBoth(name, data, 16); }
void qenRHIShaderD3D11::SetUniformVec4Array(const qenStr& name, const float* data, int32_t count) {
  if (count > 0) SetBoth(name, data, Bytes(count, 16));
}
void qenRHIShaderD3D11::SetUniformVec3Array(const qenStr& name, const float* data, int32_t count) {
  if (count > 0) SetBoth(name, data, Bytes(count, 12));
}
void qenRHIShaderD3D11::SetUniformVec2Array(const qenStr& name, const float* data, int32_t count) {
  if (count > 0) SetBoth(name, data, Bytes(count, 8));
}
void qenRHIShaderD3D11::SetUniformVec3(const qenStr& name, const float* data) { SetBoth(name, data, 12); }
void qenRHIShaderD3D11::SetUniformVec2(const qenStr& name, const float* data) { SetBoth(name, data, 8); }
// The address of the parameter is enough, because SetVariable copies the bytes before this call
// returns.
void qenRHIShaderD3D11::SetUniformFloat(const qenStr& name, float value) { SetBoth(name, &value, 4); }
void qenRHIShaderD3D11::SetUniformFloatArray(const qenStr& name, const float* data, int32_t count) {
  if (count > 0) SetBoth(name, data, Bytes(count, 4));
}
void qenRHIShaderD3D11::SetUniformIntArray(const qenStr& name, const int32_t* data, int32_t count) {
  if (count > 0) SetBoth(name, data, Bytes(count, 4));
}
void qenRHIShaderD3D11::SetUniformInt(const qenStr& name, int32_t value) { SetBoth(name, &value, 4); }
