#pragma once
// The dedicated console: with "-stdout" on the command line the program writes its
// console lines to an operating-system console so that it can be watched without the
// game window. Here the console is the inherited standard output when that is a
// terminal, pipe or socket (not a disk file), or else the controlling terminal
// ("/dev/tty"). A program without either runs with the console disabled.
//
// One instance exists from the start of the process (static data, no construction
// step), reached through qenPlatform::cPlatformConsole. Init runs on the main thread
// before anything else; Write may be called from any thread, one whole line per call.

#include <cstdint>

#include "engine/common/Str.h"

class qenPlatformConsole {
 public:
  virtual ~qenPlatformConsole() = default;
  virtual void Init(int argc, char** argv) = 0;
  // Runs Init again when neither active nor disabled; answers whether it is active.
  virtual bool EnsureActive() = 0;
  virtual bool IsActive() = 0;
  virtual bool WritesThroughStdout() { return false; }
  virtual void Write(const char* data, uint64_t length) = 0;
  // Non-blocking: the finished line once a line ending was typed, else an empty text.
  virtual qenStr ReadLine() = 0;
};

class qenPlatformConsoleWindows : public qenPlatformConsole {
 public:
  static constexpr int LINE_SIZE = 1024;

  void Init(int argc, char** argv) override;
  bool EnsureActive() override;
  bool IsActive() override;
  bool WritesThroughStdout() override { return m_bWritesThroughStdout; }
  void Write(const char* data, uint64_t length) override;
  qenStr ReadLine() override;

  // Back to the state before the first Init; closes a terminal it opened (tests).
  void Reset();
  // The descriptor lines are written to when not through standard output; -1 when none.
  int OutputHandle() const { return m_outputHandle; }
  bool IsDisabled() const { return m_bDisabled; }

 private:
  int m_outputHandle = -1;
  int m_inputHandle = -1;
  bool m_bOwnsHandle = false;
  bool m_bDisabled = false;
  bool m_bActive = false;
  bool m_bWritesThroughStdout = false;
  int m_argc = 0;
  char** m_argv = nullptr;
};

namespace qenPlatform {
extern qenPlatformConsole* cPlatformConsole;
// The built-in instance.
qenPlatformConsoleWindows* DefaultPlatformConsole();
}  // namespace qenPlatform
