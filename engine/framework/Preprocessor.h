#pragma once
// The macro preprocessor (mcpp) run as a library on memory buffers, and the stream layer
// through which it reads its files.
//
// mcpp opens its main file and every #include through the stream layer below. The engine
// installs open and close callbacks at start-up: the open callback reads the whole file
// through the package file system into a "static" block and hands back a memory stream
// over it; the close callback frees the block. Without an open callback the layer uses
// the standard file functions.
//
// mcpp is not re-entrant (it keeps global state): callers serialise runs (qenParser holds
// its mutex around Run).

#include <cstdint>
#include <cstdio>

#include "engine/common/Str.h"

// One open stream: a standard file, the standard input, or a block of memory.
struct qenMcppStream_t {
  FILE* file = nullptr;
  bool isStdin = false;
  uint8_t* memStart = nullptr;
  uint8_t* memCurrent = nullptr;
  uint8_t* memEnd = nullptr;
};

namespace qenMcppStream {

// Gives a memory stream over the named file, or null when it does not exist.
using openCallback_t = qenMcppStream_t* (*)(const char* name);
// Frees the memory a memory stream was made over (its start).
using closeCallback_t = void (*)(void* start);

void SetOpenCallback(openCallback_t callback);
void SetCloseCallback(closeCallback_t callback);
openCallback_t GetOpenCallback();
closeCallback_t GetCloseCallback();

// Through the open callback when one is set, else fopen with the mode.
qenMcppStream_t* Open(const char* name, const char* mode);
// A stream over [start, start + size); closing it hands start to the close callback.
qenMcppStream_t* OpenMemory(void* start, uint64_t size);
qenMcppStream_t* OpenStdin();

// Memory streams clamp to [start, end] and return the position from the start; an origin
// other than 0 (start), 1 (current) or 2 (end) gives -1. File streams: fseek, then ftell.
int64_t Seek(qenMcppStream_t* stream, int64_t offset, int origin);
// Copies min(remaining, size * count) bytes; returns the bytes copied / size, 0 when size
// or count is 0 or their product overflows.
uint64_t Read(qenMcppStream_t* stream, void* destination, uint64_t size, uint64_t count);
// At most n - 1 bytes, carriage returns dropped (not counted), stops after a line feed
// (kept); null when nothing was left to read.
char* Gets(qenMcppStream_t* stream, char* buffer, int n);
// Copies as many whole items as fit before the end; returns their number.
uint64_t Write(qenMcppStream_t* stream, const void* source, uint64_t size, uint64_t count);
// Frees the record; the standard input is never closed.
int Close(qenMcppStream_t* stream);
int Error(qenMcppStream_t* stream);

// A standard FILE whose reads, seeks and close go through the stream (so a library that
// uses stdio reads the stream unchanged). The FILE owns the stream.
FILE* AsFile(qenMcppStream_t* stream);

}  // namespace qenMcppStream

namespace qenPreprocessor {

struct result_t {
  qenStr output;       // preprocessed text (empty when none)
  qenStr errors;       // errors and warnings
  qenStr diagnostics;  // mcpp's debug output
  int status = 0;      // mcpp's return value
};

// Runs mcpp with the given arguments (argv[0] is the program name) on memory buffers.
// Not re-entrant: the caller holds the parser mutex.
void Run(int argc, char** argv, result_t& result);

// Whether the file exists for the preprocessor (in the packages). With reportMissing a
// missing file gets the open callback's developer-mode warning.
bool FileExists(const char* name, bool reportMissing);

// Installs the package-backed open and close callbacks (done by a static initialiser).
void InstallPackageCallbacks();

}  // namespace qenPreprocessor
