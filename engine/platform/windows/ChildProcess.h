#pragma once
// Child processes and the process list. A child is started from an argument vector
// (never through a shell) with its standard output and error on one pipe and its
// standard input on another; its output is echoed to our standard output and shown in
// the console, and the call returns once the child has closed its output and ended.
//
// One stateless instance exists from the start of the process, reached through
// qenPlatform::cProcess. CreateChildProcess blocks its caller for the child's run time.

#include <cstdint>

class qenPlatformProcess {
 public:
  virtual ~qenPlatformProcess() = default;
  // commandLine is split into arguments by the command-line rules of SplitCommandLine;
  // the first names the program, looked up along PATH when it has no '/'.
  virtual bool CreateChildProcess(const char* commandLine) = 0;
  // name with or without ".exe"; the name must match a running program's file name
  // exactly (case matters).
  virtual bool IsProcessRunning(const char* name) = 0;
  virtual uint32_t GetCurrentProcessId() = 0;
};

class qenPlatformProcessWindows : public qenPlatformProcess {
 public:
  static constexpr int READ_BLOCK_SIZE = 4096;

  bool CreateChildProcess(const char* commandLine) override;
  bool IsProcessRunning(const char* name) override;
  uint32_t GetCurrentProcessId() override;

  // The same run from an argument vector ending with a null pointer.
  bool CreateChildProcessArgv(const char* const* argv);
};

namespace qenPlatform {
extern qenPlatformProcess* cProcess;
qenPlatformProcessWindows* DefaultProcess();
}  // namespace qenPlatform
