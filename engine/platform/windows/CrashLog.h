#pragma once
// The crash writer: when a fault (invalid memory access, integer or float division by
// zero, illegal instruction, bus error), an abort or an exception that nothing caught
// ends a thread, it writes "CRASHLOG.TXT" and a dump named after the program with the
// extension "dmp" into the platform application's output folder, then ends the process
// with exit code 3 after one line on the error stream: the game-thread message when the
// crash came on the thread marked as the game thread, else main's message.
//
// Faults arrive as POSIX signals. The handler runs on an alternate stack (so a stack
// overflow is reported too), touches no heap and no lock, formats with its own small
// formatter into fixed static buffers and writes with write(2); foreign memory (code
// bytes, stack) is read through a pipe so that an unreadable address gives EFAULT
// instead of a second fault. What the handler cannot safely learn at crash time (the
// paths, the user name, the processor count, the time-zone offset) is prepared when the
// handlers are installed and whenever the output folder changes.
//
// Two threads crashing at once are serialised: the second waits for the first, which
// ends the process. A fault inside the writer on the same thread falls through to the
// operating system's default action (no second log).
//
// Dump format ("<program>.dmp", all numbers little-endian):
//   header (56 bytes): "QENDUMP1" (8), version = 1 (u32), exception code (u32),
//     instruction address (u64), fault address (u64), signal number (u32), signal code
//     (u32), thread id (u32), process id (u32), stream count (u32), reserved 0 (u32)
//   then per stream: type (u32), reserved 0 (u32), size in bytes (u64), the bytes:
//     type 1, registers: the 23 general registers of the signal context as u64, in the
//       order of the kernel's x86-64 context (r8..r15, rdi, rsi, rbp, rbx, rdx, rax, rcx,
//       rsp, rip, eflags, cs/gs/fs/ss, err, trapno, oldmask, cr2)
//     type 2, stack: the address of the first byte (u64), then up to 24 KiB from the
//       stack pointer towards the stack base
//     type 3, modules: the text of /proc/self/maps at the time of the crash

#include <cstdint>

#include "engine/platform/windows/ProcessEntry.h"

namespace qenCrash {

// Exception codes written into the log for the signals we handle.
constexpr uint32_t CODE_ACCESS_VIOLATION = 0xC0000005u;
constexpr uint32_t CODE_IN_PAGE_ERROR = 0xC0000006u;
constexpr uint32_t CODE_MISALIGNMENT = 0x80000002u;
constexpr uint32_t CODE_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr uint32_t CODE_PRIVILEGED_INSTRUCTION = 0xC0000096u;
constexpr uint32_t CODE_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr uint32_t CODE_INT_OVERFLOW = 0xC0000095u;
constexpr uint32_t CODE_STACK_OVERFLOW = 0xC00000FDu;
constexpr uint32_t CODE_CPP_EXCEPTION = 0xE06D7363u;  // an exception that nothing caught
constexpr uint32_t CODE_ABORT = 0x40000015u;          // abort(): described as "an Unknown"

// "a Ctrl+C", "an Access Violation", ...; "an Unknown" for any other code.
const char* ExceptionDescription(uint32_t code);

// The guard around the program's main routine (registered with SetCrashGuard before
// main): installs the handlers, runs body and restores the previous handlers when the
// body returns.
int CrashGuard(qenMainBody_t body, int argc, char** argv);

// Installs the signal handlers, the alternate stack of the calling thread and the
// handler for exceptions that nothing caught, and prepares the crash state. Remove puts
// back what was there before. Both belong to the main thread.
void InstallHandlers();
void RemoveHandlers();
bool HandlersInstalled();

// Gives the calling thread an alternate signal stack of its own, so that a stack
// overflow on it is still reported; threads started by the engine call it first.
void PrepareThread();

// Marks the calling thread as the game thread (or not): a crash on it ends the process
// with the game-thread message.
void SetGameThread(bool isGameThread = true);
bool IsGameThread();

// Re-reads the output folder and the program's name from the platform application.
// The application calls it whenever the output folder is set.
void RefreshPaths();

// The texts written to the error stream before the process ends.
const char* GameThreadMessage();  // "Game thread crashed, exiting. See CRASHLOG.TXT/<program>.dmp ..."
const char* MainThreadMessage();  // "Exception caught in main: see CRASHLOG.TXT for info\n"

}  // namespace qenCrash
