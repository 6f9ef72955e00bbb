#pragma once
// The one handler for broken invariants. It is compiled into every build: a failed
// check reports the condition, file and line, leaves an "assert_%04d.txt" with a
// backtrace and asks the user to exit or continue. Any thread may fail a check; the
// handler keeps no state and takes no lock of its own.
//
// The message box, the assertion-file writer and process termination are replaceable:
// the platform application installs its own box and terminator when it starts, and
// tests install a hook that turns an assertion into a test failure instead of a box.

#include <cstdint>

// Returns only when the user chose "Continue" (or a hook chose to continue).
void qenAssertionFailed(const char* condition, const char* path, uint32_t line);

#define QEN_ASSERT(cond) (static_cast<bool>(cond) ? (void)0 : qenAssertionFailed(#cond, __FILE__, __LINE__))

namespace qenAssertion {

struct messageBoxButton_t {
  uint32_t flags;  // 1: default for Return, 2: default for Escape
  int id;
  const char* text;
};

// Shows a modal box; returns the id of the pressed button, -1 when it was closed
// without one, -2 when there is no window to show it on.
using showMessageBoxFn_t = int (*)(uint32_t flags, const char* title, const char* text,
                                   const messageBoxButton_t* buttons, int numButtons);
// Writes the message and a backtrace to the first free assertion file.
using writeFileFn_t = void (*)(const char* message);
// Ends the process at once with the given exit code; does not return.
using terminateFn_t = void (*)(int exitCode);
// Sees every failed check first. Returning true makes the handler return at once
// (as after "Continue"); false runs the normal sequence.
using hookFn_t = bool (*)(const char* condition, const char* path, uint32_t line, const char* message,
                          void* user);

struct handlers_t {
  showMessageBoxFn_t showMessageBox;
  writeFileFn_t writeFile;
  terminateFn_t terminate;
};

constexpr uint32_t BOX_FLAG_ERROR = 16;
constexpr int BUTTON_EXIT = 0;
constexpr int BUTTON_CONTINUE = 1;
constexpr int EXIT_CODE = 3;

// Replaces the handlers; a null member restores that member's default. Returns the old set.
handlers_t SetHandlers(const handlers_t& handlers);
handlers_t GetHandlers();

// Installs the hook for all threads; returns the previous hook and its user pointer.
hookFn_t SetHook(hookFn_t hook, void* user, void** previousUser = nullptr);

// Folder of the assertion files. Unset (or reset with an empty text) they go to the base
// folder of BuildBasePath, or to the current folder while that is empty.
void SetFileFolder(const char* folder);

// The default writer: the message, "Backtrace:" and one return address per line to
// the first free "assert_%04d.txt" (0..9999; when all exist, 9999 is overwritten).
void WriteAssertionBacktrace(const char* message);

// The name the writer would use now, including the folder.
void FindFreeAssertionFileName(char* out, uint64_t outSize);

}  // namespace qenAssertion
