#pragma once
// The platform application: the one object through which the engine talks to the
// operating system for everything that is not files, threads or input. It runs the
// program's main routine after process entry, owns the log and the text output of every
// subsystem (Printf, Warning, DPrintf), reports fatal errors (Error) and shows message
// boxes, and answers questions about the command line and the per-user folder.
//
// Exactly one instance exists, built during static initialisation and reached through
// qenPlatform::cApp. Do not call it from static initialisers.
//
// Threading: Main, the message boxes, Shutdown and the window operations belong to the
// main thread. The print calls may be used from any thread; each call formats into a
// buffer of its own thread and hands the text to the console and the log in one step.
// Error may be called from any thread and ends the process from there.
//
// Test seams: cApp may be pointed at another object, ResetApp restores the built-in one;
// the console sink, the developer-mode query, the Error hook and the message-box
// handler are replaceable function pointers (see the end of this header).

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "engine/common/Array.h"
#include "engine/common/Color.h"
#include "engine/common/Str.h"

#define QEN_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

// Colours of the in-game console.
inline constexpr qenColor_t COLOR_GREEN{0, 255, 0, 255};
inline constexpr qenColor_t COLOR_CYAN{0, 255, 255, 255};
inline constexpr qenColor_t COLOR_BLACK{0, 0, 0, 255};
inline constexpr qenColor_t COLOR_WHITE{255, 255, 255, 255};
inline constexpr qenColor_t COLOR_BLUE{0, 0, 255, 255};
inline constexpr qenColor_t COLOR_YELLOW{255, 255, 0, 255};
inline constexpr qenColor_t COLOR_RED{255, 0, 0, 255};
inline constexpr qenColor_t COLOR_MAGENTA{255, 0, 255, 255};
// Developer lines (DPrintf).
inline constexpr qenColor_t COLOR_LIGHT_GREY{224, 224, 224, 255};

// Message boxes. The flag values are SDL's, so a description passes through unchanged.
constexpr uint32_t QEN_MESSAGEBOX_ERROR = 0x10;
constexpr uint32_t QEN_MESSAGEBOX_WARNING = 0x20;
constexpr uint32_t QEN_MESSAGEBOX_INFORMATION = 0x40;
constexpr uint32_t QEN_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT = 0x1;
constexpr uint32_t QEN_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT = 0x2;

struct qenMessageBoxButton_t {
  uint32_t flags;  // QEN_MESSAGEBOX_BUTTON_*
  int32_t buttonId;
  const char* text;
};

struct qenMessageBoxData_t {
  uint32_t flags;  // QEN_MESSAGEBOX_ERROR / WARNING / INFORMATION
  const char* title;
  const char* message;
  int32_t numButtons;
  const qenMessageBoxButton_t* buttons;
};

// The local calendar time: the first six fields of struct tm and its asctime text.
struct qenLocalTime_t {
  int32_t seconds = 0;
  int32_t minutes = 0;
  int32_t hours = 0;
  int32_t dayOfMonth = 0;
  int32_t month = 0;  // 0..11
  int32_t year = 0;   // years since 1900
  qenStr text;        // asctime: "Sun Sep 16 01:03:52 1973\n"
};

// One display mode: a resolution at a refresh rate on one display.
struct qenDisplayMode_t {
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshRate = 0;  // Hz as the system reports it; 0 when unknown
  int32_t display = 0;      // display index
  float aspect = 0.0f;      // width / height
};

class qenPlatformApp {
 public:
  static constexpr int PRINT_BUFFER_SIZE = 4096;
  static constexpr int LOG_COPY_SIZE = 3584;

  qenPlatformApp() = default;
  virtual ~qenPlatformApp();
  qenPlatformApp(const qenPlatformApp&) = delete;
  qenPlatformApp& operator=(const qenPlatformApp&) = delete;

  // Window and display (the window comes with the video layer; the base has none).
  virtual void DestroyWindow() {}
  virtual void Restart() {}
  virtual void CheckRestart() {}
  virtual void SetSwapInterval(int /*interval*/) {}
  virtual bool GetDisplayUsableBounds(int /*display*/, int* /*x*/, int* /*y*/, int* /*w*/, int* /*h*/) {
    return false;
  }
  virtual const char* GetDisplayName(int /*display*/) { return nullptr; }
  virtual void ApplyRestartDisplayMode() {}
  // Display-mode lists; each appends to the caller's list. FindDisplayMode gives the
  // selectable modes of the window's display in ascending order, always with the
  // configured resolution among them.
  virtual void FindDisplayMode(qenArray<qenDisplayMode_t>& /*list*/) {}
  virtual void GetAllDisplayModes(qenArray<qenDisplayMode_t>& /*list*/) {}
  virtual void GetDisplayModes(qenArray<qenDisplayMode_t>& /*list*/, int /*display*/) {}
  virtual void GetDesktopDisplayMode(qenArray<qenDisplayMode_t>& /*list*/, int /*display*/) {}
  virtual void GetDesktopDisplayModes(qenArray<qenDisplayMode_t>& /*list*/) {}

  // The window as the video layer last set it up (main thread).
  int32_t GetWindowWidth() const { return m_windowWidth; }
  int32_t GetWindowHeight() const { return m_windowHeight; }
  int32_t GetNumDisplays() const { return m_numDisplays; }
  int32_t GetDisplayIndex() const { return m_displayIndex; }
  float GetAspectRatio() const { return m_aspectRatio; }
  float GetInversePixelCount() const { return m_inversePixelCount; }
  bool IsWindowed() const { return m_bWindowed; }

  // The program's main routine on the main thread: stores the arguments, sets up the
  // log, fixes the user path and runs the engine until it stops.
  virtual void Main(int argc, char** argv);

  // Ends the process at once with exit code 0.
  virtual void Exit() {}
  // Asks the engine to stop.
  virtual void Quit();
  // Takes the engine and SDL down and ends the process with exit code 0.
  virtual void Shutdown() {}
  virtual void InitVideo() {}
  virtual void SwapWindow() {}

  // Index of the first argument after the program name equal to name ignoring case,
  // 0 when none is. A caller that wants a value takes index + 1 when it exists.
  virtual int FindArg(const char* name);

  virtual const char* GetPlatformName() { return "Standard PC Platform"; }
  virtual const char* GetDefaultConfigName() { return "default.cfg"; }
  virtual uint32_t GetWindowFlags() { return 0; }
  virtual const char* GetWindowTitle() { return nullptr; }
  virtual void SetWindowTitle(const char* /*title*/) {}
  virtual void SetWindowGrab(bool /*on*/) {}
  // The program's folder, ending with a separator; null when unknown.
  virtual const char* GetBasePath() { return nullptr; }
  virtual void OutputDebugText(const char* text);

  // Writes text to the log as it stands (it is never used as a format), behind a
  // "hh:mm:ss: " prefix unless the console writes through the inherited standard output.
  // A text cut to the log's buffers keeps its closing line end.
  virtual void LogLine(const char* text);
  // Console (white) and log.
  virtual void Printf(const char* format, ...) QEN_PRINTF_FORMAT(2, 3);
  virtual void ColorPrintf(const qenColor_t& color, const char* format, ...) QEN_PRINTF_FORMAT(3, 4);
  // Console (yellow) and log; no prefix is added.
  virtual void Warning(const char* format, ...) QEN_PRINTF_FORMAT(2, 3);
  virtual void VWarning(const char* format, va_list args) QEN_PRINTF_FORMAT(2, 0);
  // Console (light grey) and log, only in developer mode.
  virtual void DPrintf(const char* format, ...) QEN_PRINTF_FORMAT(2, 3);
  // Standard error ("Error - "), the log and a modal box, then exit code 3.
  [[noreturn]] virtual void Error(const char* format, ...) QEN_PRINTF_FORMAT(2, 3) = 0;
  // A Yes/No box: 0 for Yes, 1 for No, -1 when closed otherwise.
  virtual int InfoMessageBox(const char* format, ...) QEN_PRINTF_FORMAT(2, 3);
  // The pressed button's id, -1 when none, -2 when the box cannot be shown now.
  virtual int ShowMessageBox(const qenMessageBoxData_t& data);

  // Text owned by the application, valid until the next call.
  virtual const char* GetClipboardText() { return nullptr; }
  virtual void SetClipboardText(const char* /*text*/) {}
  virtual void* LoadObject(const char* /*file*/) { return nullptr; }
  virtual void* LoadFunction(void* /*handle*/, const char* /*name*/) { return nullptr; }
  virtual void* GLGetProcAddress(const char* /*name*/) { return nullptr; }
  virtual void UnloadObject(void* /*handle*/) {}
  virtual void GetLocalTime(qenLocalTime_t& out);
  virtual void DebugBreak() {}
  virtual int GetCPUCount();
  virtual const char* GetLocaleName() { return "en-US"; }
  virtual void* GetNativeWindowHandle() { return nullptr; }
  virtual void SetWindowSize(int /*width*/, int /*height*/) {}
  // The per-user folder for studio and application, ending with a separator.
  virtual qenStr& GetUserPath(qenStr& out, const char* studio, const char* application);
  // Ends the process at once with exit code 3.
  virtual void Terminate() {}
  virtual void RaiseException(uint32_t code);
  virtual void* GetWindowHandleField() { return nullptr; }
  virtual void OpenFolderInShell(const char* /*path*/) {}
  // Reopen standard output / error onto "stdout.txt" / "stderr.txt" in the output folder.
  virtual void RedirectStdout();
  virtual void RedirectStderr();
  // Writes the text to the standard error the process started with, when that was a
  // terminal and standard error now goes to "stderr.txt" (a fatal error must still be seen).
  void WriteToStartingTerminal(const char* text);

  // The arguments handed to Main.
  int GetArgc() const { return m_argc; }
  char** GetArgv() const { return m_argv; }
  // Sets the arguments without running Main (tools and tests).
  void SetArgs(int argc, char** argv);
  // Main's command-line steps: "-userpath <folder>" fixes the user path override and
  // "-outputpath <folder>" the output folder (made, with its parents, when missing); a
  // missing value or one that begins with '-' leaves them as they are.
  void ParseUserPathArg();
  void ParseOutputPathArg();
  const qenStr& GetUserPathOverride() const { return m_userPath; }
  bool IsShuttingDown() const { return m_bShuttingDown; }

  // The folder of "stdout.txt", "stderr.txt" and the crash files; the program's folder
  // (GetBasePath) until set, and "-outputpath <folder>" on the command line sets it.
  // An empty or null text restores the program's folder.
  void SetOutputPath(const char* folder);
  qenStr GetOutputPath();

  // Where log lines go; standard output (after redirection, "stdout.txt") until set.
  // Null restores standard output.
  void SetLogStream(FILE* stream) { m_pLogStream = stream; }

  // Routes failed checks to ShowMessageBox and Terminate; Main does it first.
  static void InstallAssertionHandlers();

  // Back to the state after construction: no arguments, no user path or output folder
  // override, standard output as the log stream. Open redirections are kept.
  virtual void ResetState();

  // Formats into a print buffer: a null format gives "", a failed one an empty text; a
  // text cut to the buffer keeps its closing line end.
  static void FormatText(char (&text)[PRINT_BUFFER_SIZE], const char* format, va_list args)
      QEN_PRINTF_FORMAT(2, 0);

 protected:
  // Formats into the calling thread's print buffer, then hands the text to the console
  // sink and to LogLine.
  void PrintColored(const qenColor_t& color, const char* format, va_list args) QEN_PRINTF_FORMAT(3, 0);
  // LogLine for a whole message (a fatal error, a box's text): the logged line ends even
  // when the text has no line end of its own, so the next line is not glued to it.
  void LogMessage(const char* text);
  // True when the dedicated console writes through the inherited standard output: log
  // lines then carry no time prefix and standard output is not redirected.
  bool ConsoleUsesInheritedStdout() const;
  FILE* LogStream() const { return m_pLogStream ? m_pLogStream : stdout; }
  // Sends a finished log line to an attached debugger; nothing on this platform.
  virtual void SendToDebugger(const char* /*text*/) {}
  // Runs the engine between the user-path step and the return of Main.
  virtual void RunEngine();
  FILE* ReopenStream(FILE* stream, const char* fileName);

  qenStr m_userPath;
  int32_t m_windowWidth = 0;
  int32_t m_windowHeight = 0;
  int32_t m_numDisplays = 0;
  int32_t m_displayIndex = 0;
  float m_aspectRatio = 0.0f;
  float m_inversePixelCount = 0.0f;
  bool m_bWindowed = false;
  bool m_bShuttingDown = false;
  FILE* m_pStdout = nullptr;  // redirected standard output, null until RedirectStdout succeeds
  FILE* m_pStderr = nullptr;  // redirected standard error, null until RedirectStderr succeeds
  int m_startingTerminal = -1;  // the terminal standard error was before RedirectStderr, or -1
  int32_t m_argc = 0;
  char** m_argv = nullptr;
  qenStr m_outputPath;
  FILE* m_pLogStream = nullptr;
};

namespace qenPlatform {

// The application every subsystem talks to.
extern qenPlatformApp* cApp;

// The built-in application object.
qenPlatformApp* DefaultApp();
// Points cApp back at the built-in object and resets its state; restores every hook
// below to its default.
void ResetApp();

// Restores every hook below to its default.
void ResetHooks();

// Receives every printed text with its colour; the in-game console installs itself
// here. Null (the default) drops the text. Returns the previous sink.
using consoleSinkFn_t = void (*)(const qenColor_t& color, const char* text);
consoleSinkFn_t SetConsoleSink(consoleSinkFn_t sink);

// Answers whether developer mode is on; the console variables install the reader of
// "developer". Without one, developer mode is off. Returns the previous query.
using developerQueryFn_t = bool (*)();
developerQueryFn_t SetDeveloperQuery(developerQueryFn_t query);

// Brings up the dedicated console with the program's arguments and answers whether it
// writes through the inherited standard output. Without one, it does not.
using consoleInitFn_t = bool (*)(int argc, char** argv);
consoleInitFn_t SetConsoleInit(consoleInitFn_t init);

// Sees the formatted message of every Error first. A hook may end the process or throw
// (tests turn a fatal error into an exception or a recorded failure); when it returns,
// Error goes on as usual. Returns the previous hook.
using errorHookFn_t = void (*)(const char* message, void* user);
errorHookFn_t SetErrorHook(errorHookFn_t hook, void* user, void** previousUser = nullptr);
// Calls the hook when one is installed.
void CallErrorHook(const char* message);

// Shows a modal box over parentWindow (may be null) and returns the pressed button's id,
// -1 when it was closed without one, -2 when it cannot be shown (no display). The
// default goes through SDL and never blocks without a display. Null restores it.
using messageBoxFn_t = int (*)(const qenMessageBoxData_t& data, void* parentWindow);
messageBoxFn_t SetMessageBoxHandler(messageBoxFn_t handler);
int ShowMessageBoxWith(const qenMessageBoxData_t& data, void* parentWindow);

}  // namespace qenPlatform
