// qenbench: the engine's speed beside the libraries it is measured against, each pair on
// the same bytes in the same run. Every figure is printed as our throughput divided by
// the library's (1.00 = as fast), so the numbers compare across machines.
//
//   qenbench [crc] [package] [console] [families]     (no argument: the first three)
//
//   crc      CRC32_Update over 256 MiB against zlib's crc32.
//   package  every entry of a 250 MiB package (deflated and stored entries) read through
//            the package file system against zlib inflate plus crc32 of the same entries.
//   console  frames per second of the engine with the console open at 1280 x 720 against
//            a bare SDL clear-and-swap loop of the same size (SDL_VIDEODRIVER=offscreen
//            runs it without a display). The figure is the engine's own frame: cleared,
//            the console and the cursor, with no game picture behind. Two more lines show
//            that frame with the console closed, and the console over the game's title
//            screen and menus as the program starts. Each engine runs in a child process.
//   families frames per second of the same engine frame (the console open, FXAA, ambient
//            occlusion and motion blur on) at 1280 x 720 on Vulkan against OpenGL, each
//            family in a child process of its own. Needs an X display (xvfb-run): SDL's
//            offscreen driver makes no Vulkan window.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/HashAlgorithm.h"
#include "engine/framework/Cmd.h"
#include "engine/framework/Console.h"
#include "engine/framework/Cvar.h"
#include "engine/framework/Engine.h"
#include "engine/framework/PakFile.h"
#include "engine/framework/TaggedMemory.h"
#include "engine/platform/Input.h"
#include "engine/platform/PlatformApp.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "tests/fixtures/ZipWriter.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of `runs` timings of body(), in seconds.
template <class F>
double Best(int runs, F body) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    const double start = Now();
    body();
    best = std::min(best, Now() - start);
  }
  return best;
}

uint64_t g_random = 0x9E3779B97F4A7C15ull;
uint64_t NextRandom() {
  g_random ^= g_random << 13;
  g_random ^= g_random >> 7;
  g_random ^= g_random << 17;
  return g_random;
}

void Report(const char* what, double ours, double theirs, const char* unit, bool same) {
  std::printf("%-8s ours %10.1f %s, library %10.1f %s, ratio %.2fx%s\n", what, ours, unit, theirs, unit,
              ours / theirs, same ? "" : "  (RESULTS DIFFER)");
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------

void BenchCrc() {
  constexpr size_t kSize = 256u << 20;
  std::vector<uint8_t> data(kSize);
  for (size_t i = 0; i < kSize; i += 8) {
    const uint64_t r = NextRandom();
    std::memcpy(&data[i], &r, 8);
  }
  uint32_t ours = 0;
  uLong theirs = 0;
  const double oursTime = Best(3, [&] { ours = CRC32_Update(data.data(), data.size(), 0); });
  const double theirsTime = Best(3, [&] { theirs = crc32_z(0, data.data(), data.size()); });
  const double mib = static_cast<double>(kSize) / (1 << 20);
  Report("crc", mib / oursTime, mib / theirsTime, "MiB/s", ours == theirs);
}

// ---------------------------------------------------------------------------------------

struct benchFolder_t {
  std::filesystem::path path;
  benchFolder_t() {
    char pattern[] = "/tmp/qenbench-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp/qenbench";
  }
  ~benchFolder_t() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

void BenchPackage(const std::filesystem::path& folder, int argc, char** argv) {
  // Half the entries stored random bytes (2 MiB), half deflated text-like bytes (4 MiB,
  // about 2:1), 250 MiB of package in all.
  qenFixture::ZipWriter writer;
  std::vector<std::string> names;
  for (int i = 0; i < 124; i++) {
    const bool deflate = (i & 1) != 0;
    std::string data(static_cast<size_t>(deflate ? 4u << 20 : 2u << 20), '\0');
    for (size_t k = 0; k < data.size(); k++) {
      const uint64_t r = NextRandom();
      data[k] = deflate ? static_cast<char>('a' + (r % 7 == 0 ? 26 : r % 12)) : static_cast<char>(r);
    }
    char name[64];
    std::snprintf(name, sizeof(name), "entries/%s%03d.bin", deflate ? "deflated" : "stored", i);
    names.push_back(name);
    if (deflate) {
      writer.AddDeflated(name, data);
    } else {
      writer.AddStored(name, data);
    }
  }
  const std::filesystem::path packagePath = folder / "bench.qpk";
  qenFixture::zipLayout_t layout;
  if (!writer.WriteFile(packagePath.string(), &layout)) {
    std::printf("package: cannot write %s\n", packagePath.c_str());
    return;
  }
  const double packageMiB = static_cast<double>(std::filesystem::file_size(packagePath)) / (1 << 20);
  uint64_t totalBytes = 0;
  for (const auto& record : layout.records) {
    totalBytes += record.uncompressedSize;
  }

  // The library: each entry's bytes read from the file, inflated (or copied) and checked.
  const int fd = open(packagePath.c_str(), O_RDONLY | O_CLOEXEC);
  bool libraryOk = fd >= 0;
  const double theirsTime = Best(3, [&] {
    std::vector<uint8_t> compressed;
    for (const auto& record : layout.records) {
      compressed.resize(record.compressedSize);
      libraryOk = libraryOk && pread(fd, compressed.data(), compressed.size(),
                                     static_cast<off_t>(record.dataPosition)) ==
                                   static_cast<ssize_t>(compressed.size());
      uint8_t* out = static_cast<uint8_t*>(std::malloc(record.uncompressedSize + 1));
      if (record.method == 8) {
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = compressed.data();
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = out;
        stream.avail_out = record.uncompressedSize;
        libraryOk = libraryOk && inflate(&stream, Z_FINISH) == Z_STREAM_END;
        inflateEnd(&stream);
      } else {
        std::memcpy(out, compressed.data(), compressed.size());
      }
      libraryOk = libraryOk && crc32_z(0, out, record.uncompressedSize) == record.crc;
      std::free(out);
    }
  });
  if (fd >= 0) {
    close(fd);
  }

  // Ours: a fresh mount each run, so the package file system's cache starts empty.
  std::vector<std::string> args = {argc > 0 ? argv[0] : "qenbench", "-basepath", folder.string()};
  std::vector<char*> argvBench;
  for (std::string& arg : args) {
    argvBench.push_back(arg.data());
  }
  argvBench.push_back(nullptr);
  qenPlatform::cApp->SetArgs(static_cast<int>(args.size()), argvBench.data());
  bool oursOk = true;
  double oursTime = 1e30;
  for (int run = 0; run < 3; run++) {
    qen::ResetPakFile();
    qen::cPakFile->Init();
    qen::cPakFile->LoadZipFile("bench.qpk", true, true);
    // Only the reads count: the mount is not part of the library's work.
    const double start = Now();
    for (const std::string& name : names) {
      void* data = nullptr;
      oursOk = oursOk && qen::cPakFile->ReadFile(name.c_str(), &data, qenMemory::AutoHeap()) >= 0;
      QEN_FREE(data);
    }
    oursTime = std::min(oursTime, Now() - start);
  }
  qen::ResetPakFile();
  const double mib = static_cast<double>(totalBytes) / (1 << 20);
  std::printf("package: %.0f MiB file, %.0f MiB in %zu entries\n", packageMiB, mib, names.size());
  Report("package", mib / oursTime, mib / theirsTime, "MiB/s", oursOk && libraryOk);
}

// ---------------------------------------------------------------------------------------

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kSeconds = 3.0;
constexpr int kWindows = 12;

// Processor time of the whole process (every driver thread included), in seconds.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct frameRate_t {
  double fps = 0.0;           // the best window's
  double processorMs = 0.0;   // per frame, over all windows
};

// Frames per second of frame() (which returns the frames it made), the best of kWindows
// equal windows over kSeconds: other processes on the machine slow some windows down, the
// same way for both loops compared. The processor time per frame is told beside it, as
// it depends less on that load.
template <class F>
frameRate_t FrameRate(F frame) {
  frameRate_t rate;
  int total = 0;
  const double processorStart = ProcessorSeconds();
  for (int window = 0; window < kWindows; window++) {
    int frames = 0;
    const double start = Now();
    double elapsed = 0.0;
    while (elapsed < kSeconds / kWindows) {
      frames += frame();
      elapsed = Now() - start;
    }
    total += frames;
    rate.fps = std::max(rate.fps, frames / elapsed);
  }
  rate.processorMs = total > 0 ? (ProcessorSeconds() - processorStart) * 1000.0 / total : 0.0;
  return rate;
}

// Frames per second of a bare SDL window that clears and swaps.
frameRate_t BareSdlFrameRate() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return {};
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("qenbench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
                                        kHeight, SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  frameRate_t rate;
  if (context != nullptr) {
    SDL_GL_SetSwapInterval(0);
    using clearColor_t = void (*)(float, float, float, float);
    using clear_t = void (*)(unsigned);
    auto clearColor = reinterpret_cast<clearColor_t>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<clear_t>(SDL_GL_GetProcAddress("glClear"));
    rate = FrameRate([&] {
      clearColor(0.0f, 0.0f, 0.0f, 1.0f);
      clear(0x00004000u);  // GL_COLOR_BUFFER_BIT
      SDL_GL_SwapWindow(window);
      return 1;
    });
    SDL_GL_DeleteContext(context);
  }
  if (window != nullptr) {
    SDL_DestroyWindow(window);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return rate;
}

// A game that mounts the base package (the console's font and the programs are in it) and
// draws nothing: the engine's frame alone.
class qenBenchEmptyGame : public qenGameLoop {
 public:
  void Init() override { qen::cPakFile->LoadZipFile("SkarnEX.qpk", true, true); }
};

struct consoleRates_t {
  frameRate_t open;
  frameRate_t closed;
};

// Frames per second of the engine with the console open and full of lines, then closed.
// `extra` arguments go after the usual ones; `family`, when given, must be the family the
// engine started on, else the rates are 0. Without `withGame` the game the program links
// is swapped for one that draws nothing.
consoleRates_t EngineConsoleFrameRate(const std::filesystem::path& folder, int argc, char** argv,
                                      const std::vector<std::string>& extra, const char* family, bool withGame) {
  std::filesystem::create_directories(folder / "user");
  std::vector<std::string> args = {argc > 0 ? argv[0] : "qenbench",
                                   "-userpath",
                                   (folder / "user").string() + "/",
                                   "-basepath",
                                   QEN_BENCH_PROGRAM_DIR,
                                   "-outputpath",
                                   folder.string(),
                                   "-window",
                                   "-width",
                                   std::to_string(kWidth),
                                   "-height",
                                   std::to_string(kHeight),
                                   "-setvar",
                                   "v_vsync",
                                   "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argvEngine;
  for (std::string& arg : args) {
    argvEngine.push_back(arg.data());
  }
  argvEngine.push_back(nullptr);
  static qenBenchEmptyGame s_emptyGame;
  if (!withGame) {
    qen::SetGameLoop(&s_emptyGame);
  }
  qenPlatform::cApp->SetArgs(static_cast<int>(args.size()), argvEngine.data());
  qenPlatform::cApp->ParseUserPathArg();
  qen::cEngine->Init();
  qenEngineLocal& engine = qen::EngineLocal();
  consoleRates_t rates;
  const bool bFamily = family == nullptr || std::strcmp(cvarRHIRenderFamily.GetString(), family) == 0;
  if (bFamily && qenRHI::IsInitialised() && engine.BeginRun()) {
    Cmd_Execute("cl_engineFPS 1920");
    Cmd_Execute("cl_engineNoSleep 1");
    Cmd_Execute("listcmds");
    Cmd_Execute("listvars");
    qenInputEvent_t key{};
    key.type = IE_KEY_DOWN;
    key.data[0] = qenKey::GRAVE;
    key.data[1] = qenKey::GRAVE;
    qenPlatform::cInput->PushEvent(key);
    key.type = IE_KEY_UP;
    qenPlatform::cInput->PushEvent(key);
    for (int i = 0; i < 10; i++) {
      engine.RunPass();
    }
    auto measure = [&engine] {
      return FrameRate([&engine] {
        const uint64_t firstFrame = engine.m_nFrameCount;
        engine.RunPass();
        return static_cast<int>(engine.m_nFrameCount - firstFrame);
      });
    };
    if (qen::cConsole->IsOpen()) {
      rates.open = measure();
      // For comparison: the same engine with the console closed.
      key.type = IE_KEY_DOWN;
      qenPlatform::cInput->PushEvent(key);
      for (int i = 0; i < 10; i++) {
        engine.RunPass();
      }
      if (!qen::cConsole->IsOpen()) {
        rates.closed = measure();
      }
    }
    engine.StopGame();
  }
  qen::cEngine->Shutdown();
  return rates;
}

// EngineConsoleFrameRate in a child process (the engine starts once per process); zeros
// when the child did not report.
consoleRates_t EngineConsoleFrameRateInChild(const std::filesystem::path& folder, int argc, char** argv,
                                             const std::vector<std::string>& extra, const char* family,
                                             bool withGame) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::filesystem::create_directories(folder);
    const consoleRates_t rates = EngineConsoleFrameRate(folder, argc, argv, extra, family, withGame);
    const ssize_t written = write(fds[1], &rates, sizeof(rates));
    _exit(written == static_cast<ssize_t>(sizeof(rates)) ? 0 : 1);
  }
  close(fds[1]);
  consoleRates_t rates;
  if (pid < 0 || read(fds[0], &rates, sizeof(rates)) != static_cast<ssize_t>(sizeof(rates))) {
    rates = {};
  }
  close(fds[0]);
  if (pid > 0) {
    waitpid(pid, nullptr, 0);
  }
  return rates;
}

// The console frame rate of one family with the post effects on, measured in a child
// process (the engine starts once per process); 0 when that family did not start.
double FamilyFrameRate(const std::filesystem::path& folder, int argc, char** argv, const char* family) {
  const std::vector<std::string> extra = {"+r_rhirenderfamily", family, "+r_antialiasing", "5",
                                          "+r_ambientOcclusion", "1",     "+r_motionBlur",   "1"};
  const double rate = EngineConsoleFrameRateInChild(folder / family, argc, argv, extra, family, true).open.fps;
  if (rate <= 0.0) {
    // Why the family did not start, from the engine's log.
    std::FILE* log = std::fopen((folder / "engine-log.txt").c_str(), "r");
    char line[1024];
    while (log != nullptr && std::fgets(line, sizeof(line), log) != nullptr) {
      if (std::strstr(line, "Failed to initialize") != nullptr || std::strstr(line, "Falling back") != nullptr) {
        std::printf("%s: %s", family, line);
      }
    }
    if (log != nullptr) {
      std::fclose(log);
    }
  }
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  bool crc = argc <= 1;
  bool package = argc <= 1;
  bool console = argc <= 1;
  bool families = false;
  for (int i = 1; i < argc; i++) {
    families = families || std::strcmp(argv[i], "families") == 0;
    crc = crc || std::strcmp(argv[i], "crc") == 0;
    package = package || std::strcmp(argv[i], "package") == 0;
    console = console || std::strcmp(argv[i], "console") == 0;
  }
  benchFolder_t folder;
  // The engine's log goes to a file of its own; only the figures reach standard output.
  FILE* log = std::fopen((folder.path / "engine-log.txt").c_str(), "w");
  qenPlatform::cApp->SetLogStream(log);
  if (crc) {
    BenchCrc();
  }
  if (package) {
    BenchPackage(folder.path, argc, argv);
  }
  if (console) {
    const frameRate_t bare = BareSdlFrameRate();
    const consoleRates_t engine = EngineConsoleFrameRateInChild(folder.path / "engine", argc, argv, {}, nullptr, false);
    const consoleRates_t title = EngineConsoleFrameRateInChild(folder.path / "title", argc, argv, {}, nullptr, true);
    Report("console", engine.open.fps, bare.fps, "fps  ", engine.open.fps > 0.0 && bare.fps > 0.0);
    const auto line = [&bare](const char* what, const frameRate_t& rate) {
      std::printf("  %-40s %8.1f fps, ratio %.2fx, %6.2f ms of processor time a frame\n", what, rate.fps,
                  bare.fps > 0.0 ? rate.fps / bare.fps : 0.0, rate.processorMs);
    };
    line("bare clear-and-swap loop", bare);
    line("console open", engine.open);
    line("console closed", engine.closed);
    line("console open over the title and menus", title.open);
    line("console closed over the title and menus", title.closed);
    std::fflush(stdout);
  }
  if (families) {
    const double opengl = FamilyFrameRate(folder.path, argc, argv, "opengl");
    const double vulkan = FamilyFrameRate(folder.path, argc, argv, "vulkan");
    std::printf("families vulkan %8.1f fps, opengl %8.1f fps, ratio %.2fx%s\n", vulkan, opengl,
                opengl > 0.0 ? vulkan / opengl : 0.0, vulkan > 0.0 && opengl > 0.0 ? "" : "  (A FAMILY DID NOT START)");
    std::fflush(stdout);
  }
  qenPlatform::cApp->SetLogStream(nullptr);
  if (log != nullptr) {
    std::fclose(log);
  }
  return 0;
}
