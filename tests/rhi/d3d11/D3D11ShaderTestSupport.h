#pragma once
// The Direct3D 11 back end with its shader manager in compile mode: HLSL sources served
// from memory as package files, the base package's default program among them.

#include <string>
#include <vector>

#include "engine/framework/interface/PakFile.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace qenD3D11Test {

// The in-memory package, listing its files for the archive command.
class ShaderPak : public qenGLTest::MemoryPak {
 public:
  void ListFiles(qenArray<qenStr>& out, const char* pattern, int /*mode*/) override {
    for (const auto& file : files) {
      if (file.first.rfind(pattern, 0) == 0) {
        out.Append(qenStr(file.first.c_str()));
      }
    }
  }
};

// A program with engine and "$Globals" constants in both stages.
inline const char* kTestShader = R"(
#ifdef SHADER_VERTEX
cbuffer RenderView {
  float4x4 uProjectionMatrix;
  float4x4 uModelViewMatrix;
};
float4 uOffset;
float uScale;
struct vertexInput_t { float4 position : ATTRIB0; float2 uv : ATTRIB3; };
struct vertexOutput_t { float4 position : SV_Position; float2 uv : TEXCOORD0; };
vertexOutput_t main(vertexInput_t input) {
  vertexOutput_t output;
  output.position = mul(uProjectionMatrix, input.position) * uScale + uOffset;
  output.uv = input.uv;
  return output;
}
#endif
#ifdef SHADER_PIXEL
float4 uTint;
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return uTint * uv.x; }
#endif
)";

// No constant buffer in either stage.
inline const char* kPlainShader = R"(
#ifdef SHADER_VERTEX
float4 main(float4 position : ATTRIB0) : SV_Position { return position; }
#endif
#ifdef SHADER_PIXEL
float4 main() : SV_Target { return float4(1, 0, 0, 1); }
#endif
)";

class D3D11ShaderTest : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    m_pak.Set("progs/default.shader", qenGLTest::ReadSourceFile("base/progs/default.shader"));
    m_pak.Set("progs/test.shader", kTestShader);
    m_pak.Set("progs/plain.shader", kPlainShader);
    m_pak.Set("progs/broken.shader", "#ifdef SHADER_VERTEX\nfloat4 main( : SV_Position {}\n#endif\n");
    m_previousPak = qen::cPakFile;
    qen::cPakFile = &m_pak;
    cvarD3D11CompileShaders.Set("1");
    Start();
    try {
      shaders().Init();
    } catch (const std::exception& e) {
      FAIL() << e.what() << "\n" << PrintedText();  // the compiler's reasons
    }
  }
  void TearDown() override {
    shaders().Shutdown();
    cvarD3D11CompileShaders.ResetToDefault();
    qen::cPakFile = m_previousPak;
    D3D11Test::TearDown();
  }

  qenRHIShaderManagerD3D11& shaders() { return qenRHID3D11::Shaders(); }
  qenRHIShaderD3D11* Load(const char* name) { return static_cast<qenRHIShaderD3D11*>(shaders().LoadShader(name)); }

  ShaderPak m_pak;
  qenPakFile* m_previousPak = nullptr;
};

}  // namespace qenD3D11Test
