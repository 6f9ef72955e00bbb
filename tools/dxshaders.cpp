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

#include "engine/framework/Cvar.h"
#include "engine/framework/Exception.h"
#include "engine/framework/PakFile.h"
#include "engine/framework/TaggedMemory.h"
#include "engine/platform/PlatformApp.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/d3d11/D3D11RHI.h"
#include "engine/rhi/d3d11/standin/D3D11Standin.h"

namespace fs = std::filesystem;

namespace {

std::string g_sourceFolder;
std::string g_outputFolder;

// The files below the source folder, named relative to it.
class FolderPak : public qenPakFile {
 public:
  void Shutdown() override {}
  void LoadUserPackages() override {}
  void LoadZipFile(const char*, bool, bool) override {}
  void RemoveFile(const char*, bool) override {}
  int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) override {
    *ppData = nullptr;
    std::ifstream in(fs::path(g_sourceFolder) / name, std::ios::binary);
    if (!in) {
      return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    char* data = static_cast<char*>(QEN_MALLOC(bytes.size() + 1, heap));
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = '\0';
    *ppData = data;
    return static_cast<int64_t>(bytes.size());
  }
  bool FileExists(const char* name) override { return fs::is_regular_file(fs::path(g_sourceFolder) / name); }
  void ListFiles(qenArray<qenStr>& out, const char* pattern, int /*mode*/) override {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(g_sourceFolder)) {
      const std::string name = fs::relative(entry.path(), g_sourceFolder).generic_string();
      if (entry.is_regular_file() && name.rfind(pattern, 0) == 0) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      out.Append(qenStr(name.c_str()));
    }
  }
  void Init() override {}
  void WrapUp() override {}
  qenStr GetArchiveKey() override { return qenStr(); }
  void RestartHash() override {}
  void GetModList(qenStr&, char) override {}
  void ListFolder(qenArray<qenStr>&, const char*) override {}
};

// A window of one pixel; errors end the tool.
class ToolApp : public qenPlatformApp {
 public:
  ToolApp() {
    m_windowWidth = 1;
    m_windowHeight = 1;
    m_bWindowed = true;
  }
  [[noreturn]] void Error(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "dxshaders: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::exit(1);
  }
};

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
  ToolApp* app = new ToolApp();
  FILE* quiet = std::fopen("/dev/null", "w");
  app->SetLogStream(quiet);
  qenPlatform::cApp = app;
  qen::cPakFile = new FolderPak();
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
