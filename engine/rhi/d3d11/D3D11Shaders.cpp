// The shader manager: the table of programs by name, compile mode (HLSL sources through
// the engine's preprocessor and the compiler) and archive mode ("progs/dxShaders.bin"),
// and the command that builds the archive.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "engine/platform/windows/FileWindows.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace {

// Keeps the table of shaders by name and fills it by a route chosen at Init: compiling sources on
// demand, or loading all programs from one archive up front. Both routes end with a vertex and a
// pixel program from which the device objects are created. A default shader, without which Init
// throws, takes the place of one that is absent or failed. The build command goes the other way,
// passing the sources through LoadShader and serializing the shaders in the table that did not
// fail.
constexpr const char* kCorrupted =
    "qenRHIShaderManagerD3D11::LoadShaderArchive - Shader archive file is either corrupted or invalid!\n";

void BuildArchiveCommand() { qenRHID3D11::Shaders().BuildDX11ShaderArchive(); }

}  // namespace

QEN_COMMAND(buildDX11ShaderArchive, BuildArchiveCommand);

qenRHIShaderManagerD3D11::~qenRHIShaderManagerD3D11() { Shutdown(); }

void qenRHIShaderManagerD3D11::Init() {
  m_bCompileMode = cvarD3D11CompileShaders.GetBool();
  if (m_bCompileMode) {
    qenPlatform::cApp->Printf("DX Compiler Version: %i\n", 47);
    CreateDefaultShader();
  } else {
    LoadShaderArchive();
  }
  // LoadShader hands out the default without testing it, so startup stops here if it is absent or
  // failed. This also catches a well-formed archive that has no "_default" entry.
  if (m_pDefaultShader == nullptr || m_pDefaultShader->HasFailed()) {
    throw qenException("Default shader contains errors");
  }
  m_pCurrentShader = nullptr;
}

// The default shader goes first through its own pointer, which is then cleared. The loop reads the
// head again after each delete, so it ends only because a deleted resource takes itself out of its
// bucket. A second call finds nothing left to delete.
void qenRHIShaderManagerD3D11::Shutdown() {
  delete m_pDefaultShader;
  m_pDefaultShader = nullptr;
  for (qenResourceList& bucket : m_buckets) {
    while (bucket.m_pHead != nullptr) {
      delete bucket.m_pHead;
    }
  }
  m_pCurrentShader = nullptr;
}

// In archive mode an unknown name gives the default at once, since there is no source route. In
// compile mode the new shader joins its bucket before it is compiled and stays there on failure,
// and the caller receives the default in its place.
qenRHIShader* qenRHIShaderManagerD3D11::LoadShader(const char* name) {
  qenRHIShader* shader = FindShader(name);
  if (shader == nullptr) {
    if (!m_bCompileMode) {
      return m_pDefaultShader;
    }
    auto* created = new qenRHIShaderD3D11(&Bucket(name), name);
    CompileShader(name, *created);
    shader = created;
  }
  return shader->HasFailed() ? m_pDefaultShader : shader;
}

void qenRHIShaderManagerD3D11::BindDefaultShader() {
  QEN_ASSERT(m_pDefaultShader != nullptr);
  if (m_pDefaultShader != nullptr) {
    m_pDefaultShader->Bind();
  }
}

// The table name and the source name differ: it is listed as "_default" but compiled from
// "progs/default". ReloadShaders has to make the same switch.
void qenRHIShaderManagerD3D11::CreateDefaultShader() {
  delete m_pDefaultShader;
  auto* shader = new qenRHIShaderD3D11(&Bucket("_default"), "_default");
  m_pDefaultShader = shader;
  CompileShader("progs/default", *shader);
}

// Compiles both stages into an existing shader. The loaded flag is raised only at the end, so a
// failure leaves it down with m_bFailed set. Device objects held from before must be released by
// the caller, because CreateShaderObjects overwrites them.
void qenRHIShaderManagerD3D11::CompileShader(const char* name, qenRHIShaderD3D11& shader) {
  qenPlatformApp* app = qenPlatform::cApp;
  shader.SetLoaded(false);
  shader.m_bFailed = false;
  app->Printf("\n");
  app->Printf("qenRHIShaderManagerD3D11::CompileShader - Compiling %s\n", name);
  const int64_t start = Timer_Microseconds();
  // The vertex stage runs first and its failure skips the pixel stage, so one pass reports errors
  // from a single stage.
  if (!Compile(name, shader.m_cVertexProgram, "SHADER_VERTEX", "vs_4_0", "vert") ||
      !Compile(name, shader.m_cFragmentProgram, "SHADER_PIXEL", "ps_4_0", "frag")) {
    shader.m_bFailed = true;
    return;
  }
  shader.CreateShaderObjects();
  app->ColorPrintf(COLOR_GREEN, "Compile time: %fms\n", static_cast<double>(Timer_Microseconds() - start) / 1000.0);
  shader.SetLoaded(true);
}

// Produces one stage: the same ".shader" file serves both, and the define passed to the
// preprocessor, such as "SHADER_VERTEX HLSL", selects the part to use. The program is replaced
// before anything can fail, so after a false return it is present but has no bytecode.
bool qenRHIShaderManagerD3D11::Compile(const char* name, std::unique_ptr<D3D11ShaderProgram>& program,
                                       const char* stageDefine, const char* profile, const char* stageText) {
  qenPlatformApp* app = qenPlatform::cApp;
  program = std::make_unique<D3D11ShaderProgram>();
  const qenStr options = qenStr(stageDefine) + " HLSL";
  const qenStr path = qenStr(name) + ".shader";
  qenParser* parser = qenParser::Acquire();
  qenLexer* lexer = parser->Open(path.c_str(), options.c_str());
  if (lexer == nullptr) {
    app->Warning("qenRHIShaderManagerD3D11::Compile: %s shader for %s not found\n", stageText, name);
    qenParser::Release(parser);
    return false;
  }
  // The lexer came from the parser, so its text is taken before the parser is given back.
  const qenStr text = lexer->PreprocessedText();
  qenParser::Release(parser);

  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT result = D3DCompile(text.c_str(), text.Length(), path.c_str(), nullptr, nullptr, "main", profile,
                                    D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
  if (FAILED(result)) {
    // Without an error blob there is no compiler text to print, so just the result code is
    // reported.
    if (errors == nullptr) {
      D3D11ReportFailure("qenRHIShaderManagerD3D11::CompileShader", result, __FILE__, __LINE__);
      return false;
    }
    app->ColorPrintf(COLOR_GREEN, "Compile results for %s:\n", path.c_str());
    // The blob's size bounds the search for a terminator, so the message is cut at the first zero
    // or at the end of the blob.
    const std::string message(static_cast<const char*>(errors->GetBufferPointer()),
                              strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
    size_t at = 0;
    // Prints one warning for each line that is not empty. For "a\n\nb" the position goes 0, 2, 3,
    // 4 and the output is "a" and "b".
    while (at < message.size()) {
      const size_t end = message.find('\n', at);
      const std::string line = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!line.empty()) {
        app->Warning("%s\n", line.c_str());
      }
      at = end == std::string::npos ? message.size() : end + 1;
    }
    errors->Release();
    if (code != nullptr) {
      code->Release();
    }
    return false;
  }
  // A successful compile can still return a blob of warnings. They are not printed, but the blob
  // must be released.
  if (errors != nullptr) {
    errors->Release();
  }
  QEN_ASSERT(code != nullptr && code->GetBufferSize() != 0);
  if (code == nullptr) {
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
  program->bytecode.assign(bytes, bytes + code->GetBufferSize());
  code->Release();
  // Reflect reads program->bytecode, so the copy above has to come first.
  program->Reflect();
  return true;
}

// Rebuilds each shader at its existing address, so pointers held elsewhere stay valid. It needs
// the sources and therefore does nothing in archive mode.
void qenRHIShaderManagerD3D11::ReloadShaders() {
  QEN_ASSERT(m_bCompileMode);
  if (!m_bCompileMode) {
    return;
  }
  // The shaders keep their addresses, so a current pointer left in place would make Bind skip the
  // newly created objects.
  m_pCurrentShader = nullptr;
  for (qenResourceList& bucket : m_buckets) {
    // Take the next link first: the shader is rebuilt in place, never deleted here.
    for (qenResource* resource = bucket.m_pHead; resource != nullptr;) {
      qenResource* next = resource->GetNextInList();
      auto* shader = static_cast<qenRHIShaderD3D11*>(resource);
      shader->Release();
      CompileShader(shader == m_pDefaultShader ? "progs/default" : shader->GetName().c_str(), *shader);
      resource = next;
    }
  }
  QEN_ASSERT(m_pDefaultShader != nullptr);
  // The shader bound before has lost its device objects, so a rebuilt one is set at once.
  BindDefaultShader();
}

// ---------------------------------------------------------------------------------------
// The archive.

void qenRHIShaderManagerD3D11::LoadShaderArchive() {
  qenPlatform::cApp->Printf("Deserializing %s...\n", ARCHIVE_NAME);
  void* data = nullptr;
  // With no pak file the size is -1 and takes the same failure path as an unreadable file.
  const int64_t size = qen::cPakFile != nullptr ? qen::cPakFile->ReadFile(ARCHIVE_NAME, &data, qenMemory::StaticHeap())
                                                : -1;
  if (size <= 0 || data == nullptr) {
    if (data != nullptr) {
      QEN_FREE(data);
    }
    char message[256];
    std::snprintf(message, sizeof(message), "qenRHIShaderManagerD3D11::LoadShaderArchive - Unable to read %s\n",
                  ARCHIVE_NAME);
    throw qenException(message);
  }
  // The buffer must be freed on both paths. Freeing it after success is possible because the
  // programs copy their names and bytecode out of it.
  try {
    LoadShaderArchiveFrom(data, static_cast<uint64_t>(size));
  } catch (...) {
    QEN_FREE(data);
    throw;
  }
  QEN_FREE(data);
}

// Reads three parallel lists: names, vertex programs and pixel programs. Entry i of each belongs
// to the same shader, so their counts must agree. Damage of any kind found here ends in the same
// exception.
void qenRHIShaderManagerD3D11::LoadShaderArchiveFrom(const void* data, uint64_t size) {
  qenArchive root;
  qenArchive lists[3];
  if (!root.SetView(data, size) || root.GetBlockCount() != 3) {
    throw qenException(kCorrupted);
  }
  for (int32_t i = 0; i < 3; ++i) {
    int32_t blockSize = 0;
    const uint8_t* block = root.GetBlockData(i, &blockSize);
    if (block == nullptr || blockSize < 8 || !lists[i].SetView(block, static_cast<uint64_t>(blockSize))) {
      throw qenException(kCorrupted);
    }
  }
  if (lists[0].GetBlockCount() != lists[1].GetBlockCount() || lists[0].GetBlockCount() != lists[2].GetBlockCount()) {
    throw qenException(kCorrupted);
  }
  for (int32_t i = 0; i < lists[0].GetBlockCount(); ++i) {
    int32_t nameSize = 0;
    const uint8_t* nameData = lists[0].GetBlockData(i, &nameSize);
    const void* terminator = nameData != nullptr && nameSize > 0 ? std::memchr(nameData, 0, static_cast<size_t>(nameSize)) : nullptr;
    if (terminator == nullptr) {
      throw qenException(kCorrupted);
    }
    const std::string name(reinterpret_cast<const char*>(nameData), static_cast<const uint8_t*>(terminator) - nameData);
    // Both programs are held by unique_ptr until the entry has passed its checks, so a throw frees
    // them.
    auto vertex = std::make_unique<D3D11ShaderProgram>();
    auto pixel = std::make_unique<D3D11ShaderProgram>();
    qenArchive vertexArchive;
    qenArchive pixelArchive;
    int32_t vertexSize = 0;
    int32_t pixelSize = 0;
    const uint8_t* vertexData = lists[1].GetBlockData(i, &vertexSize);
    const uint8_t* pixelData = lists[2].GetBlockData(i, &pixelSize);
    if (vertexData == nullptr || pixelData == nullptr || vertexSize < 8 || pixelSize < 8 ||
        !vertexArchive.SetView(vertexData, static_cast<uint64_t>(vertexSize)) ||
        !pixelArchive.SetView(pixelData, static_cast<uint64_t>(pixelSize)) || !vertex->Deserialize(vertexArchive) ||
        !pixel->Deserialize(pixelArchive)) {
      throw qenException(kCorrupted);
    }
    // Bytes the device would refuse make the archive damaged, not the device lost.
    if (D3DStageOfBytecode(vertex->bytecode.data(), vertex->bytecode.size()) != 0 ||
        D3DStageOfBytecode(pixel->bytecode.data(), pixel->bytecode.size()) != 1) {
      throw qenException(kCorrupted);
    }
    qenRHIShaderD3D11* shader = nullptr;
    if (name == "_default") {
      // If the name occurs again, the earlier default is deleted before the pointer to it is
      // replaced.
      delete m_pDefaultShader;
      shader = new qenRHIShaderD3D11(&Bucket(name.c_str()), name.c_str());
      m_pDefaultShader = shader;
    } else {
      shader = new qenRHIShaderD3D11(&Bucket(name.c_str()), name.c_str());
    }
    // The programs must be moved in before CreateShaderObjects, which takes its bytecode from
    // them.
    shader->m_cVertexProgram = std::move(vertex);
    shader->m_cFragmentProgram = std::move(pixel);
    shader->CreateShaderObjects();
    shader->SetLoaded(true);
    shader->m_bFailed = false;
  }
}

// Writes the layout that LoadShaderArchiveFrom reads. A shader that failed or lacks a stage is
// left out of all three lists at once, which keeps the indices in step.
void qenRHIShaderManagerD3D11::BuildArchive(qenArchive& root) const {
  qenArchive names;
  qenArchive vertexPrograms;
  qenArchive pixelPrograms;
  for (const qenResourceList& bucket : m_buckets) {
    for (qenResource* resource = bucket.m_pHead; resource != nullptr; resource = resource->GetNextInList()) {
      const auto* shader = static_cast<const qenRHIShaderD3D11*>(resource);
      if (shader->HasFailed() || !shader->m_cVertexProgram || !shader->m_cFragmentProgram) {
        continue;
      }
      const qenStr& name = shader->GetName();
      // The added byte stores the terminator, which the loader requires in each name block.
      names.AddBlock(name.c_str(), static_cast<int32_t>(name.Length() + 1));
      qenArchive vertex;
      shader->m_cVertexProgram->Serialize(vertex);
      vertexPrograms.AddArchive(vertex);
      qenArchive pixel;
      shader->m_cFragmentProgram->Serialize(pixel);
      pixelPrograms.AddArchive(pixel);
    }
  }
  root.AddArchive(names);
  root.AddArchive(vertexPrograms);
  root.AddArchive(pixelPrograms);
}

// Loads each source under "progs/" and then writes the whole table, so shaders loaded earlier are
// included too. Sources are compiled only in compile mode; otherwise LoadShader adds nothing and
// the archive holds what was already in the table.
void qenRHIShaderManagerD3D11::BuildDX11ShaderArchive() {
  qenPlatformApp* app = qenPlatform::cApp;
  if (std::strcmp(cvarRHIRenderFamily.GetString(), "d3d11") != 0) {
    app->Warning("Must be in DirectX mode before compiling HLSL shaders\n");
    return;
  }
  qenArray<qenStr> files;
  if (qen::cPakFile != nullptr) {
    qen::cPakFile->ListFiles(files, "progs/", 1);
  }
  for (const qenStr& file : files) {
    if (std::strstr(file.c_str(), ".shader") == nullptr) {
      continue;
    }
    // The name loses its extension, as "progs/sky.shader" becomes "progs/sky", because Compile
    // adds ".shader" itself.
    std::string name = file.c_str();
    name = name.substr(0, name.rfind('.'));
    // The result is not needed: the call is made to get the shader into the table, where
    // BuildArchive finds it.
    LoadShader(name.c_str());
  }
  // The folder is created before the write, as it may not exist yet under the base path.
  const qenStr folder = BuildBasePath("progs");
  Win32_CreateDirectory(folder.c_str());
  qenArchive root;
  BuildArchive(root);
  const qenStr path = BuildBasePath(ARCHIVE_NAME);
  if (!root.WriteToFile(path.c_str())) {
    app->Warning("qenRHIShaderManagerD3D11::BuildDX11ShaderArchive: cannot write %s\n", path.c_str());
  }
}
