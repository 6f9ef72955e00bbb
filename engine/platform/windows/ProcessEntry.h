#pragma once
// Process entry: what runs between the C entry point and the program's main routine.
// The operating system hands the arguments over already split; ProcessEntry tells SDL
// that start-up has run and calls GuardedMain, which runs the main routine under the
// crash guard.

// Runs body(argc, argv) and returns its result. The crash handler installs itself here:
// it sets up its signal handlers around the call (a crash then writes the crash log and
// ends the process itself). Without one, the body runs unguarded.
using qenMainBody_t = int (*)(int argc, char** argv);
using qenCrashGuardFn_t = int (*)(qenMainBody_t body, int argc, char** argv);

namespace qenPlatform {
// Returns the previous guard; null restores running unguarded.
qenCrashGuardFn_t SetCrashGuard(qenCrashGuardFn_t guard);
}  // namespace qenPlatform

// The program's entry routine: SDL start-up, then GuardedMain; returns its result.
int ProcessEntry(int argc, char** argv);

// Runs the main routine (qenMain) inside the crash guard.
int GuardedMain(int argc, char** argv);
