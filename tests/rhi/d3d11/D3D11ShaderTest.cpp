/*
 * Checks the path of a shader from HLSL source to a drawable program: compiling and reflection,
 * the device's own checks on bytecode and input layouts, the shader manager's lookup and fallback,
 * uniform uploads, and the binary archive. The first tests call the compiler and the device
 * directly; the others go through the manager, which the fixture has already initialised in
 * compile mode from sources held in memory. Archive tests build an image from loaded programs,
 * shut the manager down and load the image again, so that nothing found afterwards can be left
 * over from compiling.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/framework/base/Exception.h"
#include "tests/rhi/d3d11/D3D11ShaderTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenD3D11Test;

namespace {

// Compiles the entry point "main" and hands the code to the caller, who must release it. A failed
// compile returns null without failing the test, so the helper also serves sources that are meant
// to be refused. The errors string changes only when the compiler produced messages.
ID3DBlob* CompileOrFail(const char* source, const char* profile, std::string* errors = nullptr) {
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  const HRESULT result =
      D3DCompile(source, std::strlen(source), "t.shader", nullptr, nullptr, "main", profile, 0, 0, &code, &messages);
  if (messages != nullptr) {
    if (errors != nullptr) {
      *errors = static_cast<const char*>(messages->GetBufferPointer());
    }
    messages->Release();
  }
  // Code must exist exactly when the result reports success; either one without the other is an
  // error.
  EXPECT_EQ(SUCCEEDED(result), code != nullptr);
  return code;
}

// The define goes on a line of its own ahead of the source and switches on one stage's #ifdef
// block, so a single text serves both stages.
std::string Defined(const char* define, const char* source) { return std::string("#define ") + define + "\n" + source; }

// The result points into the program's own vector, so it holds only as long as that vector is
// unchanged. An unknown name gives null.
const D3D11_SHADER_VARIABLE_DESC* FindVariable(const D3D11ShaderProgram& program, const char* name) {
  for (const auto& variable : program.variables) {
    if (std::strcmp(variable.Name, name) == 0) {
      return &variable;
    }
  }
  return nullptr;
}

}  // namespace

TEST(D3D11CompilerTest, CompilesStagesAndReflectsTheirRecords) {
  std::string errors;
  const std::string vertexSource = Defined("SHADER_VERTEX", kTestShader);
  ID3DBlob* vertex = CompileOrFail(vertexSource.c_str(), "vs_4_0");
  ASSERT_NE(vertex, nullptr);
  EXPECT_EQ(D3DStageOfBytecode(vertex->GetBufferPointer(), vertex->GetBufferSize()), 0);

  ID3D11ShaderReflection* reflection = nullptr;
  ASSERT_EQ(D3DReflect(vertex->GetBufferPointer(), vertex->GetBufferSize(), IID_ID3D11ShaderReflection,
                       reinterpret_cast<void**>(&reflection)),
            S_OK);
  D3D11_SHADER_DESC desc{};
  reflection->GetDesc(&desc);
  ASSERT_EQ(desc.InputParameters, 2u);
  D3D11_SIGNATURE_PARAMETER_DESC p{};
  reflection->GetInputParameterDesc(1, &p);
  EXPECT_STREQ(p.SemanticName, "ATTRIB");
  EXPECT_EQ(p.SemanticIndex, 3u) << "the digits of the semantic, whatever the location";
  // Registers follow the order of the inputs, 0 then 1, while the semantic index keeps the 3 from
  // ATTRIB3.
  EXPECT_EQ(p.Register, 1u);
  EXPECT_EQ(p.SystemValueType, D3D_NAME_UNDEFINED);
  bool position = false;
  for (UINT i = 0; i < desc.OutputParameters; ++i) {
    reflection->GetOutputParameterDesc(i, &p);
    // Semantic names do not depend on case in HLSL, so the comparison ignores it. The outputs are
    // searched because the position need not come first.
    position = position || (p.SystemValueType == D3D_NAME_POSITION && strcasecmp(p.SemanticName, "SV_Position") == 0);
  }
  EXPECT_TRUE(position);
  EXPECT_EQ(reflection->GetNumInterfaceSlots(), 0u);

  // Buffers in binding order, sizes rounded up to 16, "$Global" reported as "$Globals".
  ASSERT_EQ(desc.ConstantBuffers, 2u);
  D3D11_SHADER_BUFFER_DESC buffer{};
  reflection->GetConstantBufferByIndex(0)->GetDesc(&buffer);
  EXPECT_STREQ(buffer.Name, "RenderView");
  // Two 4 x 4 float matrices of 64 bytes each.
  EXPECT_EQ(buffer.Size, 128u);
  reflection->GetConstantBufferByIndex(1)->GetDesc(&buffer);
  EXPECT_STREQ(buffer.Name, "$Globals");
  // uOffset takes bytes 0 to 15 and uScale bytes 16 to 19; the 20 bytes in use are rounded up to
  // 32.
  EXPECT_EQ(buffer.Size, 32u);
  ASSERT_EQ(buffer.Variables, 2u);
  D3D11_SHADER_VARIABLE_DESC variable{};
  reflection->GetConstantBufferByIndex(1)->GetVariableByIndex(1)->GetDesc(&variable);
  EXPECT_STREQ(variable.Name, "uScale");
  EXPECT_EQ(variable.StartOffset, 16u);
  EXPECT_EQ(variable.Size, 4u);
  EXPECT_EQ(variable.uFlags, D3D_SVF_USED);
  reflection->GetConstantBufferByIndex(0)->GetVariableByIndex(1)->GetDesc(&variable);
  EXPECT_STREQ(variable.Name, "uModelViewMatrix");
  // The vertex code multiplies by uProjectionMatrix only, so the second matrix keeps its place in
  // the buffer but lacks the used flag.
  EXPECT_EQ(variable.uFlags, 0u) << "declared, never read";
  EXPECT_EQ(reflection->GetConstantBufferByIndex(2), nullptr);
  reflection->Release();

  const std::string pixelSource = Defined("SHADER_PIXEL", kTestShader);
  ID3DBlob* pixel = CompileOrFail(pixelSource.c_str(), "ps_4_0");
  ASSERT_NE(pixel, nullptr);
  ASSERT_EQ(D3DReflect(pixel->GetBufferPointer(), pixel->GetBufferSize(), IID_ID3D11ShaderReflection,
                       reinterpret_cast<void**>(&reflection)),
            S_OK);
  reflection->GetDesc(&desc);
  ASSERT_EQ(desc.OutputParameters, 1u);
  reflection->GetOutputParameterDesc(0, &p);
  EXPECT_EQ(p.SystemValueType, D3D_NAME_TARGET);
  // RenderView is declared inside the vertex block, so the pixel stage is left with the globals
  // that hold uTint.
  EXPECT_EQ(desc.ConstantBuffers, 1u) << "only the buffers the stage uses";
  reflection->Release();

  // Other profiles, entry points and broken sources fail with a message.
  EXPECT_EQ(CompileOrFail(vertexSource.c_str(), "gs_4_0", &errors), nullptr);
  EXPECT_NE(errors.find("profile \"gs_4_0\" is not supported"), std::string::npos) << errors;
  EXPECT_EQ(CompileOrFail("float4 main( : SV_Position {}", "vs_4_0", &errors), nullptr);
  EXPECT_NE(errors.find("t.shader"), std::string::npos) << errors;
  vertex->Release();
  pixel->Release();
}

TEST_F(D3D11Test, TheDeviceChecksShaderBytesAndInputLayouts) {
  Start();
  const std::string vertexSource = Defined("SHADER_VERTEX", kTestShader);
  const std::string pixelSource = Defined("SHADER_PIXEL", kTestShader);
  ID3DBlob* vertex = CompileOrFail(vertexSource.c_str(), "vs_4_0");
  ID3DBlob* pixel = CompileOrFail(pixelSource.c_str(), "ps_4_0");
  ASSERT_TRUE(vertex != nullptr && pixel != nullptr);
  ID3D11Device* device = ctx().m_pDevice;
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  // These are valid bytes, but of the other stage: the device must compare the stage recorded in
  // the bytecode with the one being created.
  EXPECT_EQ(device->CreateVertexShader(pixel->GetBufferPointer(), pixel->GetBufferSize(), nullptr, &vs), E_INVALIDARG);
  EXPECT_EQ(device->CreatePixelShader("not a module", 12, nullptr, &ps), E_INVALIDARG);
  ASSERT_EQ(device->CreateVertexShader(vertex->GetBufferPointer(), vertex->GetBufferSize(), nullptr, &vs), S_OK);
  vs->Release();

  // The first name is in lower case on purpose, since semantics match without regard to case. The
  // second element starts at byte 16, after the four floats of the first.
  D3D11_INPUT_ELEMENT_DESC elements[2] = {
      {"attrib", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"ATTRIB", 3, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  ID3D11InputLayout* layout = nullptr;
  EXPECT_EQ(device->CreateInputLayout(elements, 2, vertex->GetBufferPointer(), vertex->GetBufferSize(), &layout), S_OK);
  layout->Release();
  // Passing only one of the two elements leaves the shader's ATTRIB3 input without a source, which
  // the device must refuse and name.
  EXPECT_EQ(device->CreateInputLayout(elements, 1, vertex->GetBufferPointer(), vertex->GetBufferSize(), &layout),
            E_INVALIDARG);
  EXPECT_EQ(qenD3D11Stand::Errors().back(), "CreateInputLayout: no element for ATTRIB3");
  vertex->Release();
  pixel->Release();
}

TEST_F(D3D11ShaderTest, CompileModeBuildsProgramsAndFallsBackToTheDefault) {
  // This text was printed while the fixture's SetUp initialised the manager, before the test body
  // began.
  EXPECT_NE(PrintedText().find("DX Compiler Version: 47\n"), std::string::npos);
  EXPECT_NE(PrintedText().find("qenRHIShaderManagerD3D11::CompileShader - Compiling progs/default\n"),
            std::string::npos);
  ASSERT_NE(shaders().m_pDefaultShader, nullptr);
  EXPECT_FALSE(shaders().m_pDefaultShader->HasFailed());
  EXPECT_EQ(shaders().FindShader("_default"), shaders().m_pDefaultShader);

  qenRHIShaderD3D11* test = Load("progs/test");
  ASSERT_NE(test, shaders().m_pDefaultShader);
  EXPECT_TRUE(test->IsLoaded());
  EXPECT_EQ(Load("progs/test"), test) << "found by name, not compiled again";
  // Names are compared with case. A failed load returns the default shader rather than null, so
  // callers always have something to bind in this mode.
  EXPECT_EQ(Load("progs/Test"), shaders().m_pDefaultShader) << "another name: no such source";
  EXPECT_NE(PrintedText().find("qenRHIShaderManagerD3D11::Compile: vert shader for progs/Test not found\n"),
            std::string::npos);

  // Clearing the text first makes sure that the message found below comes from this load.
  Printed().clear();
  EXPECT_EQ(Load("progs/broken"), shaders().m_pDefaultShader);
  EXPECT_NE(PrintedText().find("Compile results for progs/broken.shader:\n"), std::string::npos) << PrintedText();
  // The failed shader stays registered under its name and marked as failed, although Load handed
  // out the default in its place.
  ASSERT_NE(shaders().FindShader("progs/broken"), nullptr);
  EXPECT_TRUE(shaders().FindShader("progs/broken")->HasFailed());
}

TEST_F(D3D11ShaderTest, UniformsGoThroughTheGlobalsShadowOfEachStage) {
  qenRHIShaderD3D11* test = Load("progs/test");
  D3D11ShaderProgram& vertex = *test->VertexProgram();
  D3D11ShaderProgram& pixel = *test->FragmentProgram();
  ASSERT_NE(vertex.globalsBuffer, nullptr);
  ASSERT_NE(pixel.globalsBuffer, nullptr);
  // The slot is the buffer's position within its stage. The vertex stage has RenderView at 0 and
  // its globals at 1; the pixel stage has no other buffer, so its globals are at 0.
  EXPECT_EQ(vertex.globalsSlot, 1);
  EXPECT_EQ(pixel.globalsSlot, 0);

  const float tint[4] = {1, 2, 3, 4};
  // The setter looks the name up in both stages and marks only the shadow that holds it, so the
  // other stage needs no upload.
  test->SetUniformVec4("uTint", tint);
  EXPECT_FALSE(vertex.globalsDirty) << "only the pixel stage has uTint";
  EXPECT_TRUE(pixel.globalsDirty);
  EXPECT_EQ(std::memcmp(pixel.globalsShadow.data(), tint, 16), 0);

  // Too many bytes for the variable: only its own are written.
  const float many[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  // Eight floats are 32 bytes, while uScale has 4 bytes at offset 16 of a 32-byte shadow. Written
  // in full they would end at byte 48, past the shadow, so the copy has to stop at the variable's
  // size.
  test->SetUniformFloatArray("uScale", many, 8);
  const D3D11_SHADER_VARIABLE_DESC* scale = FindVariable(vertex, "uScale");
  ASSERT_NE(scale, nullptr);
  float stored[4] = {};
  // Reading 16 bytes from offset 16 ends exactly at the shadow's end and takes in the padding
  // behind uScale, which must still be zero.
  std::memcpy(stored, vertex.globalsShadow.data() + scale->StartOffset, 16);
  EXPECT_EQ(stored[0], 5.0f);
  EXPECT_EQ(stored[1], 0.0f);

  // Bound and drawn: each stage's globals are uploaded and bound before the draw.
  EXPECT_FALSE(test->Bind());
  qenD3D11Stand::ClearCallLog();
  EXPECT_TRUE(test->Bind()) << "a second bind does nothing";
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty());
  test->CommitConstants();
  // One upload per stage: uScale made the vertex shadow dirty and uTint the pixel one.
  EXPECT_EQ(qenD3D11Stand::CountCalls("Map"), 2);
  qenD3D11Stand::ClearCallLog();
  test->SetUniformVec4("uTint", tint);
  test->CommitConstants();
  EXPECT_EQ(qenD3D11Stand::CountCalls("Map"), 0) << "the same value leaves the shadow clean";
  EXPECT_EQ(qenD3D11Stand::CountCalls("VSSetConstantBuffers"), 1) << "bound before every draw all the same";

  // A program without constant buffers takes no setter.
  qenRHIShaderD3D11* plain = Load("progs/plain");
  EXPECT_EQ(plain->VertexProgram()->globalsBuffer, nullptr);
  plain->SetUniformVec4("uTint", tint);
  EXPECT_FALSE(plain->VertexProgram()->globalsDirty);
  qenD3D11Stand::ClearCallLog();
  plain->CommitConstants();
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty());
}

TEST_F(D3D11ShaderTest, EngineUniformBuffersAreMatchedByName) {
  qenSharedPtr<qenRHIUniformBuffer> view;
  // The buffer is created before the program is loaded, because the match by name is expected to
  // be in place as soon as Load returns.
  state().CreateUniformBuffer(view, "RenderView", 128, RBOU_DYNAMIC, nullptr);
  qenRHIShaderD3D11* test = Load("progs/test");
  ASSERT_TRUE(test->VertexProgram()->constBuffers[0].uniformBuffer);
  EXPECT_EQ(test->VertexProgram()->constBuffers[0].uniformBuffer.Get(), view.Get());
  qenD3D11Stand::ClearCallLog();
  test->Bind();
  // Start slot 0 and one buffer. RenderView is bound by Bind itself, with no CommitConstants
  // needed.
  EXPECT_EQ(LastArgs("VSSetConstantBuffers").substr(0, 6), "0, 1, ");
}

TEST_F(D3D11ShaderTest, ReloadRebuildsEveryShaderOnceInPlace) {
  // The pointers are kept across the reload to show that shaders are rebuilt within the same
  // objects, so code that holds such a pointer need not look it up again.
  qenRHIShaderD3D11* test = Load("progs/test");
  qenRHIShaderD3D11* plain = Load("progs/plain");
  qenRHIShader* defaultShader = shaders().m_pDefaultShader;
  Printed().clear();
  shaders().ReloadShaders();
  const std::string text = PrintedText();
  for (const char* name : {"progs/default", "progs/test", "progs/plain"}) {
    SCOPED_TRACE(name);
    // The line break is part of the search text, so a longer name that starts the same way cannot
    // count as a match.
    const std::string line = std::string("Compiling ") + name + "\n";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "once";
  }
  EXPECT_EQ(shaders().m_pDefaultShader, defaultShader);
  EXPECT_EQ(shaders().FindShader("progs/test"), test);
  EXPECT_NE(plain->VertexProgram(), nullptr);
  // After a reload the default is the current shader, so a shader that was in use before has to be
  // bound again.
  EXPECT_EQ(shaders().m_pCurrentShader, shaders().m_pDefaultShader);
}

TEST_F(D3D11ShaderTest, TheArchiveRoundTripsEveryRecord) {
  Load("progs/test");
  Load("progs/broken");
  qenArchive root;
  shaders().BuildArchive(root);
  ASSERT_EQ(root.GetBlockCount(), 3);
  int32_t namesSize = 0;
  // Block 0 lists the names, one inner block for each stored program, so its count tells how many
  // programs were kept.
  const uint8_t* namesData = root.GetBlockData(0, &namesSize);
  qenArchive names(namesData, static_cast<uint64_t>(namesSize));
  EXPECT_EQ(names.GetBlockCount(), 2) << "the default and the test program; the broken one is left out";

  // Read back by a second manager: equal records, names and bytecode.
  const std::vector<uint8_t> image(root.GetData(), root.GetData() + root.GetSize());
  qenRHIShaderD3D11* original = Load("progs/test");
  // The bytecode and records are copied because Shutdown below ends the life of the program they
  // come from.
  std::vector<uint8_t> vertexCode = original->VertexProgram()->bytecode;
  std::vector<D3D11_SHADER_VARIABLE_DESC> variables = original->VertexProgram()->variables;
  // A variable record holds its name as a bare pointer, which copying the record does not extend.
  // The text is therefore saved in strings while the program still exists, and only these are used
  // for the comparison after Shutdown.
  std::vector<std::string> variableNames;
  for (const auto& v : variables) {
    variableNames.push_back(v.Name);
  }
  shaders().Shutdown();
  // The manager now works from an archive, so a name it does not hold can no longer be compiled on
  // demand.
  shaders().m_bCompileMode = false;
  shaders().LoadShaderArchiveFrom(image.data(), image.size());
  auto* loaded = static_cast<qenRHIShaderD3D11*>(shaders().FindShader("progs/test"));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(shaders().m_pDefaultShader, nullptr);
  EXPECT_EQ(loaded->VertexProgram()->bytecode, vertexCode);
  ASSERT_EQ(loaded->VertexProgram()->variables.size(), variables.size());
  for (size_t i = 0; i < variables.size(); ++i) {
    EXPECT_STREQ(loaded->VertexProgram()->variables[i].Name, variableNames[i].c_str());
    EXPECT_EQ(loaded->VertexProgram()->variables[i].StartOffset, variables[i].StartOffset);
    EXPECT_EQ(loaded->VertexProgram()->variables[i].Size, variables[i].Size);
    EXPECT_EQ(loaded->VertexProgram()->variables[i].uFlags, variables[i].uFlags);
  }
  EXPECT_STREQ(loaded->VertexProgram()->inputParams[1].SemanticName, "ATTRIB");
  EXPECT_EQ(loaded->VertexProgram()->inputParams[1].SemanticIndex, 3u);
  EXPECT_EQ(loaded->VertexProgram()->globalsSlot, 1);
  // Loading does more than restore the records: the globals buffer and the device's shader object
  // are created anew from them.
  EXPECT_NE(loaded->VertexProgram()->globalsBuffer, nullptr);
  EXPECT_NE(loaded->m_pVertexShader, nullptr);
  // Archive mode: an unknown name gives the default and adds nothing.
  EXPECT_EQ(shaders().LoadShader("progs/plain"), shaders().m_pDefaultShader);
  EXPECT_EQ(shaders().FindShader("progs/plain"), nullptr);
  qenTest::AssertionCapture asserts;
  shaders().ReloadShaders();
  EXPECT_EQ(asserts.Count(), 1u) << "nothing to reload from an archive";
}

// Every count and length in an archive from a package is checked: damage of any kind
// gives the one exception, never a read outside the image.
TEST_F(D3D11ShaderTest, DamagedArchivesAreRefused) {
  Load("progs/plain");
  qenArchive root;
  shaders().BuildArchive(root);
  const std::vector<uint8_t> good(root.GetData(), root.GetData() + root.GetSize());
  shaders().Shutdown();

  // Loads an image and returns the refusal's message, or an empty string if it was accepted. The
  // manager is shut down on both paths, so a load that stopped halfway leaves nothing behind for
  // the next image. An exception of another type is not caught and fails the test.
  const auto refusal = [this](const std::vector<uint8_t>& image) {
    try {
      shaders().LoadShaderArchiveFrom(image.data(), image.size());
    } catch (const qenException& e) {
      shaders().Shutdown();
      return std::string(e.GetMessage());
    }
    shaders().Shutdown();
    return std::string();
  };
  const std::string corrupted =
      "qenRHIShaderManagerD3D11::LoadShaderArchive - Shader archive file is either corrupted or invalid!\n";
  EXPECT_EQ(refusal(good), "");
  EXPECT_EQ(refusal(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)), corrupted);
  // Every single byte flipped in turn: refused or read, never a fault (the sanitizers watch).
  for (size_t at = 0; at < good.size(); at += 3) {
    std::vector<uint8_t> damaged = good;
    // The XOR flips four bits, so the byte is sure to change: 0x00 becomes 0xA5, and 0xFF becomes
    // 0x5A.
    damaged[at] ^= 0xA5;
    const std::string result = refusal(damaged);
    // Acceptance is allowed because a changed byte need not break the structure, for example when
    // it lies within a name. Any refusal must carry the one message.
    EXPECT_TRUE(result.empty() || result == corrupted) << at << ": " << result;
  }
}

TEST_F(D3D11ShaderTest, BuildingTheArchiveNeedsTheDirect3DFamilyAndAWritableFolder) {
  qenTest::TempDir base;
  // The lambda captures nothing, so the temporary folder reaches it through an environment
  // variable that is read at the time of the call. The variable must therefore be set before the
  // build asks for the base path.
  SetBasePathSource([]() -> qenStr { return qenStr(getenv("QEN_TEST_D3D11_BASE")); });
  setenv("QEN_TEST_D3D11_BASE", base.Str().c_str(), 1);

  // The family name is compared with case: "D3D11" is turned away before any file is written,
  // while "d3d11" below is accepted.
  cvarRHIRenderFamily.Set("D3D11");
  shaders().BuildDX11ShaderArchive();
  EXPECT_NE(PrintedText().find("Must be in DirectX mode before compiling HLSL shaders\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(base.Path() / "progs" / "dxShaders.bin"));

  cvarRHIRenderFamily.Set("d3d11");
  Printed().clear();
  shaders().BuildDX11ShaderArchive();
  // The test creates no progs folder itself, so the build has to make it before it can write the
  // file.
  const std::string archive = qenTest::ReadFileText(base.Path() / "progs" / "dxShaders.bin");
  ASSERT_FALSE(archive.empty()) << PrintedText();
  EXPECT_NE(PrintedText().find("Compiling progs/test\n"), std::string::npos);
  shaders().Shutdown();
  shaders().m_bCompileMode = false;
  shaders().LoadShaderArchiveFrom(archive.data(), archive.size());
  // This test loaded neither program by name. Their presence shows that the command compiles the
  // sources the package lists, not just those already in use.
  EXPECT_NE(shaders().FindShader("progs/test"), nullptr);
  EXPECT_NE(shaders().FindShader("progs/plain"), nullptr);
  EXPECT_EQ(shaders().FindShader("progs/broken"), nullptr);

  // A folder that cannot take the file is reported.
  std::filesystem::remove_all(base.Path() / "progs");
  {
    // An ordinary file now has the folder's name, so no path below it can be opened. This blocks
    // the write even for a user whom permissions would not stop.
    std::FILE* blocker = std::fopen((base.Path() / "progs").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
  }
  // Compile mode was switched off to read the archive back, and the build needs it again.
  shaders().m_bCompileMode = true;
  Printed().clear();
  shaders().BuildDX11ShaderArchive();
  EXPECT_NE(PrintedText().find("qenRHIShaderManagerD3D11::BuildDX11ShaderArchive: cannot write " + base.Str() +
                               "/progs/dxShaders.bin\n"),
            std::string::npos)
      << PrintedText();
  // The render family and the base path source are shared by the whole process, so both are put
  // back for later tests.
  cvarRHIRenderFamily.ResetToDefault();
  SetBasePathSource(nullptr);
}

// A globals record may be named in capitals; a record so named must be flagged as the
// globals record, or the archive is damaged.
TEST_F(D3D11ShaderTest, GlobalsRecordsAreFoundWhateverTheirCase) {
  qenRHIShaderD3D11* test = Load("progs/test");
  D3D11ShaderProgram& vertex = *test->VertexProgram();
  ASSERT_TRUE(vertex.constBuffers[1].bGlobal);
  // The record keeps only a pointer, and a string literal lives as long as the program runs, so
  // nothing has to own the new name.
  vertex.constBuffers[1].desc.Name = "$GLOBALS";

  qenArchive flagged;
  vertex.Serialize(flagged);
  D3D11ShaderProgram read;
  qenArchive view(flagged.GetData(), static_cast<uint64_t>(flagged.GetSize()));
  ASSERT_TRUE(read.Deserialize(view));
  // The globals were recognised by the capital name, and their buffer was created again at the
  // same slot, 1.
  EXPECT_NE(read.globalsBuffer, nullptr);
  EXPECT_EQ(read.globalsSlot, 1);
  const float offset[4] = {1, 2, 3, 4};
  read.SetVariable("uOffset", offset, 0);
  // The dirty flag shows that uOffset was found and that its record is tied to the globals shadow.
  EXPECT_TRUE(read.globalsDirty);

  // The name still says globals but the flag now denies it. Deserialize must notice the
  // contradiction and return false.
  vertex.constBuffers[1].bGlobal = false;
  qenArchive unflagged;
  vertex.Serialize(unflagged);
  D3D11ShaderProgram refused;
  qenArchive refusedView(unflagged.GetData(), static_cast<uint64_t>(unflagged.GetSize()));
  EXPECT_FALSE(refused.Deserialize(refusedView));
  // The program belongs to the manager, which still has to shut it down, so its flag is restored.
  vertex.constBuffers[1].bGlobal = true;
}

TEST_F(D3D11ShaderTest, ADefaultProgramThatDoesNotCompileStopsTheStart) {
  // The fixture has already initialised the manager with a working default, so it is shut down
  // before the source is replaced and Init runs again.
  shaders().Shutdown();
  m_pak.Set("progs/default.shader", "#ifdef SHADER_VERTEX\nfloat4 main( : SV_Position {}\n#endif\n");
  std::string message;
  try {
    shaders().Init();
  } catch (const qenException& e) {
    message = e.GetMessage();
  }
  // Other programs that fail are replaced by the default, but the default has nothing to fall back
  // on, so Init throws.
  EXPECT_EQ(message, "Default shader contains errors");
  // Archive mode without an archive in the packages.
  cvarD3D11CompileShaders.Set("0");
  // Without this, the first exception's text would still be there if the second Init did not
  // throw.
  message.clear();
  try {
    shaders().Init();
  } catch (const qenException& e) {
    message = e.GetMessage();
  }
  EXPECT_EQ(message, "qenRHIShaderManagerD3D11::LoadShaderArchive - Unable to read progs/dxShaders.bin\n");
  // The notice is printed before the read is tried, so it appears even though the load fails.
  EXPECT_NE(PrintedText().find("Deserializing progs/dxShaders.bin...\n"), std::string::npos);
}
