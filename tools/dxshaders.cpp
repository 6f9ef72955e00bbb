// dxshaders: builds the Direct3D 11 shader archive for the base package.
//
//   dxshaders <source folder> <output folder>
//
// Serves the files below the source folder as package files, starts the Direct3D 11
// back end on its reference device with the shader manager in compile mode, and runs
// the engine's own buildDX11ShaderArchive with the output folder as base folder, so
// "<output folder>/progs/dxShaders.bin" holds every program whose source has an HLSL
// branch; sources without one fail to compile and are left out.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/d3d11/D3D11RHI.h"
#include "engine/rhi/d3d11/standin/D3D11Standin.h"
#include "tools/ToolSupport.h"

namespace fs = std::filesystem;

namespace {

std::string g_sourceFolder;
std::string g_outputFolder;

qenStr OutputFolder() { return qenStr(g_outputFolder.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dxshaders <source folder> <output folder>\n");
    return 2;
  }
  g_sourceFolder = argv[1];
  g_outputFolder = argv[2];
  std::error_code error;
  fs::create_directories(g_outputFolder, error);

  // Both live to the end of the process: objects destroyed at exit still reach them.
  ToolApp* app = new ToolApp("dxshaders");
  FILE* quiet = std::fopen("/dev/null", "w");
  app->SetLogStream(quiet);
  qenPlatform::cApp = app;
  qen::cPakFile = new FolderPak(g_sourceFolder);
  SetBasePathSource(OutputFolder);

  qenD3D11Stand::EnableReferenceDevice(true);
  cvarD3D11CompileShaders.Set("1");
  cvarRHIRenderFamily.Set("d3d11");
  qenRHID3D11Factory();
  try {
    qenRHID3D11::Context().Init();
    qenRHID3D11::State().Init();
    qenRHID3D11::Shaders().Init();
  } catch (const qenException& e) {
    std::fprintf(stderr, "dxshaders: %s", e.GetMessage());
    return 1;
  }
  qenRHID3D11::Shaders().BuildDX11ShaderArchive();
  const fs::path archive = fs::path(g_outputFolder) / "progs" / "dxShaders.bin";
  if (!fs::is_regular_file(archive)) {
    std::fprintf(stderr, "dxshaders: %s was not written\n", archive.c_str());
    return 1;
  }
  qenRHID3D11::Shaders().Shutdown();
  qenRHID3D11::Context().Shutdown();
  // The singletons go before the objects that ask the globals at exit.
  qenRHI::cCtx = nullptr;
  qenRHI::cState = nullptr;
  qenRHI::cShaders = nullptr;
  return 0;
}
