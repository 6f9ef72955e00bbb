#pragma once
// Termination requests from outside (SIGTERM, SIGINT) for the program's process.
//
// The program's entry installs the handlers before SDL starts, so SDL keeps its own out
// (its handler only queues a quit event, which nothing reads while the main thread waits
// in a fatal error's message box). A request asks for the orderly quit, which the main
// thread takes from its event pump (TakeTerminationRequest); the process then ends as a
// quit does. It ends at once, by the signal, on a second request or when the quit has not
// ended it within kTerminationGraceSeconds. Once a fatal error has reported its message
// (MarkFatalError), a request pending or arriving ends the process with the fatal exit
// code 3 without waiting for the error's message box.
//
// Tests that run in-process leave the handlers uninstalled; the whole-program tests send
// the signals to a child process.

namespace qenPlatform {

inline constexpr unsigned kTerminationGraceSeconds = 30;

// Installs the handlers; called once by the program's entry, on the main thread.
void InstallTerminationHandlers();
// True once for each request that was not taken yet; called on the main thread.
bool TakeTerminationRequest();
// Called by Error once its message is out, from any thread. Ends the process with exit
// code 3 at once when a termination request is already pending.
void MarkFatalError();

}  // namespace qenPlatform
