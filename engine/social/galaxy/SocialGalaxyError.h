#pragma once
// Every call into the platform SDK goes through GalaxyTry, so that no exception leaves the
// social layer: an SDK error is written to the social log as
// "GOG Galaxy exception caught at <file>:<line> (<name>): <type text>", anything else as
// "Unknown exception caught at <file>:<line>". GalaxyGuard is the outer catch-all of a
// public operation ("<operation>: Illegal operation caught at <file>:<line>").

#include <cstdint>
#include <exception>
#include <new>

#include "engine/social/SocialLog.h"
#include "engine/social/galaxy/GalaxySdk.h"

// "Unauthorized access", "Invalid argument", "Invalid state", "Runtime error", "Unknown".
const char* GalaxyErrorTypeText(int type);
void ReportGalaxyError(const galaxy::api::IError& error, const char* file, int line);
// The file's name without its folders, for log lines.
const char* GalaxySourceName(const char* file);

// Runs f; false when it threw (the error is logged).
template <class F>
bool GalaxyTry(const char* file, int line, F&& f) noexcept {
  try {
    f();
    return true;
  } catch (const galaxy::api::IError& e) {
    ReportGalaxyError(e, file, line);
  } catch (...) {
    SocialLog("Unknown exception caught at %s:%d\n", GalaxySourceName(file), line);
  }
  return false;
}

template <class F>
bool GalaxyGuard(const char* operation, const char* file, int line, F&& f) noexcept {
  try {
    f();
    return true;
  } catch (...) {
    SocialLog("%s: Illegal operation caught at %s:%d\n", operation, GalaxySourceName(file), line);
  }
  return false;
}

#define GALAXY_TRY(...) GalaxyTry(__FILE__, __LINE__, [&]() { __VA_ARGS__; })
#define GALAXY_GUARD(operation, ...) GalaxyGuard(operation, __FILE__, __LINE__, [&]() { __VA_ARGS__; })

// Length of the longest prefix of `text` of at most maxBytes bytes that does not end
// inside a UTF-8 sequence.
uint64_t GalaxyCutLength(const char* text, uint64_t maxBytes);
