// qenbench: the engine's speed beside the libraries it is measured against, each pair on
// the same bytes in the same run. Every figure is printed as our throughput divided by
// the library's (1.00 = as fast), so the numbers compare across machines.
//
//   qenbench [crc] [package] [console] [families] [play]     (no argument: the first three)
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
//   play     frames per second of the game playing the sample level ("map sample1") at
//            1280 x 720 on OpenGL and on Vulkan against the bare loop, each in a child
//            process, and the fragment-shader runs a frame on OpenGL in screens (a
//            pipeline statistics query). "+<name> <value>" arguments go to both engines;
//            "opengl" or "vulkan" measures that family alone. Beside each family: its
//            fill floor (the frame's fragment-shader runs drawn as full-window quads of
//            the world's program by a bare loop on that back end, in the same child) and
//            the ratio play / floor.
//            Needs an X display (xvfb-run) for Vulkan.
//   families frames per second of the same engine frame (the console open, FXAA, ambient
//            occlusion and motion blur on) at 1280 x 720 on Vulkan against OpenGL, each
//            family in a child process of its own. Needs an X display (xvfb-run): SDL's
//            offscreen driver makes no Vulkan window.
//
// Where OpenAL opens no sound device the engines run on OpenAL Soft's null back end, and a
// line says so. An engine's fatal error ends its measure with the reason on standard error
// (no message box waits for a click), and the program then exits with 1.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <AL/alc.h>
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
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/Console.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/RenderView.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "game/core/PlayState.h"
#include "game/core/VertexPool.h"
#include "game/level/Level.h"
#include "game/resources/Palette.h"
#include "game/menu/Menu.h"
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

// Fragment-shader runs counted by the OpenGL driver (a pipeline statistics query) over
// the commands the main thread executes, where the context offers the query.
class fragmentCounter_t {
 public:
  fragmentCounter_t() {
    if (std::strcmp(cvarRHIRenderFamily.GetString(), "opengl") != 0 ||
        SDL_GL_GetCurrentContext() == nullptr ||
        !SDL_GL_ExtensionSupported("GL_ARB_pipeline_statistics_query")) {
      return;
    }
    m_gen = reinterpret_cast<gen_t>(SDL_GL_GetProcAddress("glGenQueries"));
    m_begin = reinterpret_cast<begin_t>(SDL_GL_GetProcAddress("glBeginQuery"));
    m_end = reinterpret_cast<end_t>(SDL_GL_GetProcAddress("glEndQuery"));
    m_get = reinterpret_cast<get_t>(SDL_GL_GetProcAddress("glGetQueryObjectui64v"));
    m_delete = reinterpret_cast<gen_t>(SDL_GL_GetProcAddress("glDeleteQueries"));
    if (m_gen && m_begin && m_end && m_get && m_delete) {
      m_gen(1, &m_query);
    }
  }
  ~fragmentCounter_t() {
    if (m_query != 0) {
      m_delete(1, &m_query);
    }
  }
  bool Works() const { return m_query != 0; }
  void Begin() { m_begin(kFragmentShaderInvocations, m_query); }
  uint64_t End() {
    m_end(kFragmentShaderInvocations);
    uint64_t count = 0;
    m_get(m_query, 0x8866 /* GL_QUERY_RESULT */, &count);
    return count;
  }

 private:
  static constexpr unsigned kFragmentShaderInvocations = 0x82F4;
  using gen_t = void (*)(int, unsigned*);
  using begin_t = void (*)(unsigned, unsigned);
  using end_t = void (*)(unsigned);
  using get_t = void (*)(unsigned, unsigned, uint64_t*);
  gen_t m_gen = nullptr;
  begin_t m_begin = nullptr;
  end_t m_end = nullptr;
  get_t m_get = nullptr;
  gen_t m_delete = nullptr;
  unsigned m_query = 0;
};

// Fragment-shader runs a frame of `pass` (one engine pass), over the window's pixels,
// from 40 passes; -1 where the driver does not count them.
template <class F>
double ScreensPerFrame(qenEngineLocal& engine, F pass) {
  fragmentCounter_t counter;
  if (!counter.Works()) {
    return -1.0;
  }
  const uint64_t firstFrame = engine.m_nFrameCount;
  counter.Begin();
  for (int i = 0; i < 40; i++) {
    pass();
  }
  const uint64_t runs = counter.End();
  const uint64_t frames = engine.m_nFrameCount - firstFrame;
  return frames > 0 ? static_cast<double>(runs) / static_cast<double>(frames) / (kWidth * kHeight) : -1.0;
}

struct consoleRates_t {
  frameRate_t open;
  frameRate_t closed;
  double screensOpen = -1.0;  // fragment-shader runs a frame over the window's pixels; -1 untold
  double screensClosed = -1.0;
};

// Starts the engine in `folder` at kWidth x kHeight with vsync off and `extra` arguments
// after the usual ones; true when it runs and, with `family` given, on that family.
bool StartEngine(const std::filesystem::path& folder, int argc, char** argv,
                 const std::vector<std::string>& extra, const char* family) {
  std::filesystem::create_directories(folder / "user");
  static std::vector<std::string> args;
  args = {argc > 0 ? argv[0] : "qenbench",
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
  static std::vector<char*> argvEngine;
  argvEngine.clear();
  for (std::string& arg : args) {
    argvEngine.push_back(arg.data());
  }
  argvEngine.push_back(nullptr);
  qenPlatform::cApp->SetArgs(static_cast<int>(args.size()), argvEngine.data());
  qenPlatform::cApp->ParseUserPathArg();
  qen::cEngine->Init();
  const bool bFamily = family == nullptr || std::strcmp(cvarRHIRenderFamily.GetString(), family) == 0;
  return bFamily && qenRHI::IsInitialised() && qen::EngineLocal().BeginRun();
}

// A key pressed and let go, then ten engine passes.
void PressKey(qenEngineLocal& engine, int32_t code) {
  qenInputEvent_t key{};
  key.type = IE_KEY_DOWN;
  key.data[0] = code;
  key.data[1] = code;
  qenPlatform::cInput->PushEvent(key);
  key.type = IE_KEY_UP;
  qenPlatform::cInput->PushEvent(key);
  for (int i = 0; i < 10; i++) {
    engine.RunPass();
  }
}

// Frames per second of the engine with the console open and full of lines, then closed.
// `extra` arguments go after the usual ones; `family`, when given, must be the family the
// engine started on, else the rates are 0. Without `withGame` the game the program links
// is swapped for one that draws nothing.
consoleRates_t EngineConsoleFrameRate(const std::filesystem::path& folder, int argc, char** argv,
                                      const std::vector<std::string>& extra, const char* family, bool withGame) {
  static qenBenchEmptyGame s_emptyGame;
  if (!withGame) {
    qen::SetGameLoop(&s_emptyGame);
  }
  qenEngineLocal& engine = qen::EngineLocal();
  consoleRates_t rates;
  if (StartEngine(folder, argc, argv, extra, family)) {
    Cmd_Execute("cl_engineFPS 1920");
    Cmd_Execute("cl_engineNoSleep 1");
    Cmd_Execute("listcmds");
    Cmd_Execute("listvars");
    PressKey(engine, qenKey::GRAVE);
    auto measure = [&engine] {
      return FrameRate([&engine] {
        const uint64_t firstFrame = engine.m_nFrameCount;
        engine.RunPass();
        return static_cast<int>(engine.m_nFrameCount - firstFrame);
      });
    };
    const auto pass = [&engine] { engine.RunPass(); };
    if (qen::cConsole->IsOpen()) {
      rates.open = measure();
      rates.screensOpen = ScreensPerFrame(engine, pass);
      // For comparison: the same engine with the console closed.
      PressKey(engine, qenKey::GRAVE);
      if (!qen::cConsole->IsOpen()) {
        rates.closed = measure();
        rates.screensClosed = ScreensPerFrame(engine, pass);
      }
    }
    engine.StopGame();
  }
  qen::cEngine->Shutdown();
  return rates;
}

// Set when a measuring child ended with a failure: the program's exit code then says so.
bool g_bChildFailed = false;

// An engine's fatal error ends its child at once, with the reason on standard error.
void EndOnEngineError(const char* message, void*) {
  std::fprintf(stderr, "qenbench: the engine stopped: %s\n", message);
  std::fflush(nullptr);
  _exit(2);
}

// Nobody answers a box during a benchmark: its text goes to standard error and it counts
// as one that cannot be shown.
int NoMessageBox(const qenMessageBoxData_t& data, void*) {
  std::fprintf(stderr, "qenbench: %s: %s\n", data.title != nullptr ? data.title : "",
               data.message != nullptr ? data.message : "");
  return -2;
}

// Whether OpenAL opens its default device here, as the engine's sound start does. Asked in
// a child process: OpenAL Soft reads its driver list once per process, and the engines'
// children must read the list this program settles on.
bool SoundDeviceOpens() {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ALCdevice* device = alcOpenDevice(nullptr);
    const bool opened = device != nullptr;
    if (opened) {
      alcCloseDevice(device);
    }
    _exit(opened ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// body() (a T of plain bytes) in a child process (the engine starts once per process);
// a T of zeros when the child did not report.
template <class T, class F>
T InChild(const std::filesystem::path& folder, F body) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::filesystem::create_directories(folder);
    const T result = body();
    const ssize_t written = write(fds[1], &result, sizeof(result));
    _exit(written == static_cast<ssize_t>(sizeof(result)) ? 0 : 1);
  }
  close(fds[1]);
  T result{};
  if (pid < 0 || read(fds[0], &result, sizeof(result)) != static_cast<ssize_t>(sizeof(result))) {
    result = {};
  }
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    g_bChildFailed = true;
  }
  return result;
}

consoleRates_t EngineConsoleFrameRateInChild(const std::filesystem::path& folder, int argc, char** argv,
                                             const std::vector<std::string>& extra, const char* family,
                                             bool withGame) {
  return InChild<consoleRates_t>(
      folder, [&] { return EngineConsoleFrameRate(folder, argc, argv, extra, family, withGame); });
}

struct playRates_t {
  frameRate_t play;
  double screens = -1.0;  // fragment-shader runs a frame over the window's pixels; -1 untold
  frameRate_t floor;      // the same pixels' fill floor
  double floorScreens = 0.0;
};

// The fill floor: the pixels of a frame alone, drawn by the smallest loop the back end
// allows. `screens` screens of full-window quads (the last one cut short) go through
// "progs/fillFloor", whose fragments do the three dependent lookups of an art-tile pixel
// (tile page, shade table, palette) and the depth test and nothing else; a clear, one
// draw, the present. No scene, no state changes, no per-frame uploads.
frameRate_t FillFloorFrameRate(double screens) {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr || qenRHI::cShaders == nullptr || screens <= 0.0) {
    return {};
  }
  qenRHIShader* shader = qenRHI::cShaders->LoadShader("progs/fillFloor");
  if (shader == nullptr || shader == qenRHI::cShaders->m_pDefaultShader) {
    return {};  // the package lacks the program: no floor rather than another program's
  }
  // A 64 x 64 tile at the start of a 2048-wide page, with no transparent index.
  constexpr int32_t kTile = 64;
  std::vector<uint8_t> page(2048 * 2, 0);
  for (int32_t y = 0; y < kTile; y++) {
    for (int32_t x = 0; x < kTile; x++) {
      page[static_cast<size_t>(y * kTile + x)] = static_cast<uint8_t>((x * 7 + y * 13) % 255);
    }
  }
  std::vector<uint8_t> palette(256 * 4);
  for (int32_t i = 0; i < 256; i++) {
    palette[i * 4 + 0] = static_cast<uint8_t>(i);
    palette[i * 4 + 1] = static_cast<uint8_t>(255 - i);
    palette[i * 4 + 2] = static_cast<uint8_t>(i * 3);
    palette[i * 4 + 3] = 255;
  }
  constexpr int32_t kTableBytes = 64 * 256;
  std::vector<uint8_t> tables(kTableBytes * 2);
  for (size_t i = 0; i < tables.size(); i++) {
    tables[i] = static_cast<uint8_t>((i % 256) * (64 - (i / 256) % 64) / 64);
  }
  qenRefCountPtr<qenRHITexture> pageTexture(
      state->Create2DTexture(page.data(), RTW_REPEAT, RTF_NEAREST, PF_R8, 0, 2048, 2, 1, 1, 1));
  qenRefCountPtr<qenRHITexture> paletteTexture(
      state->Create1DTexture(palette.data(), RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 256));
  qenRefCountPtr<qenRHITexture> tableTexture(
      state->Create2DTexture(tables.data(), RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, kTableBytes / 4, 2, 1, 1, 1));

  // Whole quads in clip space (the matrices are identities), then the remainder as a strip
  // from the bottom; a tile repeats every 64 pixels.
  std::vector<qenSkarnPoolVertex> vertices;
  std::vector<uint32_t> indices;
  double left = screens;
  while (left > 0.001) {
    const float part = static_cast<float>(std::min(left, 1.0));
    left -= part;
    const float top = -1.0f + 2.0f * part;
    const float u = static_cast<float>(kWidth) / kTile, v = static_cast<float>(kHeight) * part / kTile;
    const uint32_t first = static_cast<uint32_t>(vertices.size());
    const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, u, 0}, {1, top, u, v}, {-1, top, 0, v}};
    for (const auto& c : corners) {
      qenSkarnPoolVertex vertex{};
      vertex.x = c[0];
      vertex.y = c[1];
      vertex.z = 0.0f;
      vertex.u = c[2];
      vertex.v = c[3];
      vertex.color[0] = 128 + 8;  // shade 8
      vertex.color[1] = 255;
      vertex.color[2] = 0;
      vertex.tile[0] = 0;
      vertex.tile[1] = (kTile << 16) | kTile;
      vertex.tile[2] = (kTile << 16) | kTile;
      vertices.push_back(vertex);
    }
    indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
  }
  qenRefCountPtr<qenRHIBuffer> vertexBuffer(state->CreateVertexBuffer(
      vertices.data(), static_cast<uint32_t>(vertices.size()), sizeof(qenSkarnPoolVertex), RBOU_STATIC));
  qenRefCountPtr<qenRHIBuffer> indexBuffer(
      state->CreateIndexBuffer(indices.data(), static_cast<uint32_t>(indices.size()), sizeof(uint32_t), RBOU_STATIC));

  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (qenRHIUniformBuffer* view = RenderViewUniformBuffer().uniformBuffer.Get()) {
    view->Update(identity, 0, sizeof(identity));
    view->Update(identity, sizeof(identity), sizeof(identity));
  }
  if (qenRHIUniformBuffer* colors = ColorPaletteUniformBuffer().uniformBuffer.Get()) {
    const int32_t values[5] = {qenSkarnLevel::g_visibility, 0, 0, 0, 0};
    colors->Update(values, 0, sizeof(values));
  }
  state->UnbindRenderTarget();
  state->ResetViewport();
  state->SetScissor(false);
  state->SetStencilTest(false);
  state->SetCull(false);
  state->SetPolygonMode(RPM_FILL);
  state->SetColorMask(1);
  state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state->SetClearDepth(1.0f);
  shader->Bind();
  const qenRHITexture* units[3] = {pageTexture.Get(), paletteTexture.Get(), tableTexture.Get()};
  for (int32_t unit = 2; unit >= 0; unit--) {
    state->SetTextureUnit(unit);
    state->BindTexture(const_cast<qenRHITexture*>(units[unit]));
  }
  const int32_t count = static_cast<int32_t>(indices.size());
  // Depth-tested, as the world's fragments are (all pass: every quad lies at depth 0). An
  // untested opaque quad over a whole tile lets the rasteriser drop what the tile held
  // before, and the floor would shade one screen whatever it drew.
  state->SetDepthTest(true);
  state->SetDepthFunc(RCF_LEQUAL);
  state->SetDepthMask(1);
  state->SetBlend(false);
  frameRate_t rate = FrameRate([&] {
    state->Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
    state->DrawIndexedGeometry(RPT_TRIANGLES, vertexBuffer.Get(), indexBuffer.Get(),
                               qenSkarnVertexPoolLocal::GetAttributes(), qenSkarnVertexPoolLocal::NUM_ATTRIBUTES,
                               count, 0);
    qenRHI::SwapBuffers();
    return 1;
  });
  state->Finish();
  return rate;
}

// The frame rate of the game playing the sample level ("map sample1", the console and the
// menus closed, the player standing at the start), and on OpenGL the fragment-shader runs a frame.
playRates_t EnginePlayFrameRate(const std::filesystem::path& folder, int argc, char** argv,
                                const std::vector<std::string>& extra, const char* family, double floorScreens) {
  playRates_t rates;
  qenEngineLocal& engine = qen::EngineLocal();
  if (StartEngine(folder, argc, argv, extra, family)) {
    Cmd_Execute("cl_engineFPS 1920");
    Cmd_Execute("cl_engineNoSleep 1");
    for (int i = 0; i < 10; i++) {
      engine.RunPass();
    }
    Cmd_Execute("map sample1");
    const double deadline = Now() + 120.0;
    bool playing = false;
    while (!playing && Now() < deadline) {
      engine.RunPass();
      playing = qenSkarnGame::g_currentGameState == 2 && qenSkarnGame::g_pendingGameState == 0;
    }
    // The title's menus stay open over a level started from the console (and hold the
    // game): escape closes them, as a player would.
    for (int press = 0; playing && press < 5 && Menu_IsOpen(); press++) {
      PressKey(engine, qenKey::ESCAPE);
    }
    playing = playing && !Menu_IsOpen();
    for (int i = 0; playing && i < 30; i++) {
      engine.RunPass();
    }
    if (playing && !qen::cConsole->IsOpen()) {
      rates.play = FrameRate([&engine] {
        const uint64_t firstFrame = engine.m_nFrameCount;
        engine.RunPass();
        return static_cast<int>(engine.m_nFrameCount - firstFrame);
      });
      rates.screens = ScreensPerFrame(engine, [&engine] { engine.RunPass(); });
      // The floor's pixels: this family's count, else the one given (another family's).
      rates.floorScreens = rates.screens > 0.0 ? rates.screens : floorScreens;
      rates.floor = FillFloorFrameRate(rates.floorScreens);
    }
    engine.StopGame();
  }
  qen::cEngine->Shutdown();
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
  bool play = false;
  // "+<name> <value>" pairs go to the engine of the play measure (settings to compare).
  std::vector<std::string> playSettings;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '+' && i + 1 < argc) {
      playSettings.insert(playSettings.end(), {argv[i], argv[i + 1]});
      i++;
      continue;
    }
    families = families || std::strcmp(argv[i], "families") == 0;
    play = play || std::strcmp(argv[i], "play") == 0;
    crc = crc || std::strcmp(argv[i], "crc") == 0;
    package = package || std::strcmp(argv[i], "package") == 0;
    console = console || std::strcmp(argv[i], "console") == 0;
  }
  benchFolder_t folder;
  // The engine's log goes to a file of its own; only the figures reach standard output.
  FILE* log = std::fopen((folder.path / "engine-log.txt").c_str(), "w");
  qenPlatform::cApp->SetLogStream(log);
  qenPlatform::SetErrorHook(EndOnEngineError, nullptr);
  qenPlatform::SetMessageBoxHandler(NoMessageBox);
  // Sound is no part of any figure: without a device the engines run on OpenAL Soft's null
  // back end rather than stop at their sound start.
  if ((console || families || play) && !SoundDeviceOpens()) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    std::printf("qenbench: OpenAL opens no sound device here (ALSOFT_DRIVERS %s%s): measuring without sound "
                "(ALSOFT_DRIVERS=null)\n",
                drivers != nullptr ? "is " : "unset", drivers != nullptr ? drivers : "");
    std::fflush(stdout);
    setenv("ALSOFT_DRIVERS", "null", 1);
  }
  if (crc) {
    BenchCrc();
  }
  if (package) {
    BenchPackage(folder.path, argc, argv);
  }
  if (console) {
    const frameRate_t bare = BareSdlFrameRate();
    const consoleRates_t engine = EngineConsoleFrameRateInChild(folder.path / "engine", argc, argv, {}, nullptr, false);
    const consoleRates_t title =
        EngineConsoleFrameRateInChild(folder.path / "title", argc, argv, {"-skipmovies"}, nullptr, true);
    Report("console", engine.open.fps, bare.fps, "fps  ", engine.open.fps > 0.0 && bare.fps > 0.0);
    const auto line = [&bare](const char* what, const frameRate_t& rate, double screens) {
      std::printf("  %-40s %8.1f fps, ratio %.2fx, %6.2f ms of processor time a frame", what, rate.fps,
                  bare.fps > 0.0 ? rate.fps / bare.fps : 0.0, rate.processorMs);
      if (screens >= 0.0) {
        std::printf(", %.2f screens of fragment-shader runs", screens);
      }
      std::printf("\n");
    };
    line("bare clear-and-swap loop", bare, -1.0);
    line("console open", engine.open, engine.screensOpen);
    line("console closed", engine.closed, engine.screensClosed);
    line("console open over the title and menus", title.open, title.screensOpen);
    line("console closed over the title and menus", title.closed, title.screensClosed);
    std::fflush(stdout);
  }
  if (families) {
    const double opengl = FamilyFrameRate(folder.path, argc, argv, "opengl");
    const double vulkan = FamilyFrameRate(folder.path, argc, argv, "vulkan");
    std::printf("families vulkan %8.1f fps, opengl %8.1f fps, ratio %.2fx%s\n", vulkan, opengl,
                opengl > 0.0 ? vulkan / opengl : 0.0, vulkan > 0.0 && opengl > 0.0 ? "" : "  (A FAMILY DID NOT START)");
    std::fflush(stdout);
  }
  if (play) {
    const frameRate_t bare = BareSdlFrameRate();
    const auto playIn = [&](const char* family, double floorScreens) {
      std::vector<std::string> extra = {"-skipmovies", "+r_rhirenderfamily", family};
      extra.insert(extra.end(), playSettings.begin(), playSettings.end());
      return InChild<playRates_t>(folder.path / "play" / family, [&] {
        return EnginePlayFrameRate(folder.path / "play" / family, argc, argv, extra, family, floorScreens);
      });
    };
    // "play opengl" or "play vulkan" measures that family alone.
    bool onlyOpenGL = false, onlyVulkan = false;
    for (int i = 1; i < argc; i++) {
      onlyOpenGL = onlyOpenGL || std::strcmp(argv[i], "opengl") == 0;
      onlyVulkan = onlyVulkan || std::strcmp(argv[i], "vulkan") == 0;
    }
    // Vulkan counts no fragment-shader runs: its floor draws OpenGL's count of the same
    // frame (two screens when OpenGL is not measured).
    const playRates_t opengl = onlyVulkan && !onlyOpenGL ? playRates_t() : playIn("opengl", 2.0);
    const playRates_t vulkan =
        onlyOpenGL && !onlyVulkan ? playRates_t() : playIn("vulkan", opengl.screens > 0.0 ? opengl.screens : 2.0);
    Report("play", opengl.play.fps, bare.fps, "fps  ", opengl.play.fps > 0.0 && bare.fps > 0.0);
    const auto line = [](const char* what, const frameRate_t& rate, double against) {
      std::printf("  %-40s %8.1f fps, ratio %.2fx, %6.2f ms of processor time a frame\n", what, rate.fps,
                  against > 0.0 ? rate.fps / against : 0.0, rate.processorMs);
    };
    line("bare clear-and-swap loop", bare, bare.fps);
    line("playing sample1 on opengl", opengl.play, bare.fps);
    line("playing sample1 on vulkan", vulkan.play, bare.fps);
    line("vulkan against opengl", vulkan.play, opengl.play.fps);
    if (opengl.screens >= 0.0) {
      std::printf("  fragment-shader runs a frame on opengl: %.2f screens of %d x %d\n", opengl.screens,
                  kWidth, kHeight);
    } else {
      std::printf("  fragment-shader runs a frame on opengl: not counted (no pipeline statistics query)\n");
    }
    // The fill floor: the frame's own pixels alone, on the same back end in the same child.
    const auto floorLine = [&line, &bare](const char* family, const playRates_t& rates) {
      char what[64];
      std::snprintf(what, sizeof(what), "fill floor on %s (%.2f screens)", family, rates.floorScreens);
      line(what, rates.floor, bare.fps);
      std::snprintf(what, sizeof(what), "play / fill floor on %s", family);
      std::printf("  %-40s %8s     ratio %.2fx (processor time a frame: %.2fx)\n", what, "",
                  rates.floor.fps > 0.0 ? rates.play.fps / rates.floor.fps : 0.0,
                  rates.play.processorMs > 0.0 ? rates.floor.processorMs / rates.play.processorMs : 0.0);
    };
    floorLine("opengl", opengl);
    floorLine("vulkan", vulkan);
    std::fflush(stdout);
  }
  qenPlatform::cApp->SetLogStream(nullptr);
  if (log != nullptr) {
    std::fclose(log);
  }
  if (g_bChildFailed) {
    std::printf("qenbench: a measure's engine ended with an error (the reason is on standard error); its figures "
                "are 0\n");
    return 1;
  }
  return 0;
}
