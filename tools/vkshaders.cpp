// vkshaders: builds the Vulkan shader archive for the base package.
//
//   vkshaders <source folder> <output folder> [<SDK folder>]
//
// Serves the files below the source folder as package files and runs the Vulkan shader
// manager in compile mode without a device: the sources are rewritten, compiled by
// "<SDK folder>/bin/glslangValidator" (by default "/usr", Debian's glslang-tools) and
// reflected as the back end does it, and the manager's own archive writer puts
// "<output folder>/progs/vkShaders.bin" there. The temporary files of the compiler go
// into the output folder and are removed.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/Registry.h"
#include "engine/rhi/vulkan/VKRHI.h"
#include "tools/ToolSupport.h"

namespace fs = std::filesystem;

namespace {

std::string g_outputFolder;

qenStr OutputFolder() { return qenStr(g_outputFolder.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: vkshaders <source folder> <output folder> [<SDK folder>]\n");
    return 2;
  }
  g_outputFolder = argv[2];
  std::error_code error;
  fs::create_directories(g_outputFolder, error);

  // Both live to the end of the process: objects destroyed at exit still reach them.
  ToolApp* app = new ToolApp("vkshaders");
  FILE* quiet = std::fopen("/dev/null", "w");
  app->SetLogStream(quiet);
  qenPlatform::cApp = app;
  qen::cPakFile = new FolderPak(argv[1]);
  SetBasePathSource(OutputFolder);
  // The SDK is told here, never read from the machine's store.
  qenRegistry::SetStoreFile("/nonexistent/registry.ini");
  qenRegistry::SetValue(qenRegistryView::VIEW_DEFAULT, "Software\\LunarG\\VulkanSDK", "VK_SDK_PATHs",
                        argc == 4 ? argv[3] : "/usr");
  cvarVKCompileShaders.Set("1");

  qenRHIShaderManagerVK& shaders = qenRHIVulkan::Shaders();
  try {
    shaders.InitShaders();
  } catch (const qenException& e) {
    std::fprintf(stderr, "vkshaders: %s\n", e.GetMessage());
    return 1;
  }
  shaders.BuildShaderArchive();
  shaders.Shutdown();
  const fs::path archive = fs::path(g_outputFolder) / "progs" / "vkShaders.bin";
  if (!fs::is_regular_file(archive)) {
    std::fprintf(stderr, "vkshaders: %s was not written\n", archive.c_str());
    return 1;
  }
  return 0;
}
