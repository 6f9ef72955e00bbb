#pragma once
// The program's platform application: the SDL layer plus the operating-system services
// around it (process termination, faults, locale, shell). Only platform code includes it.

#include "engine/platform/sdl/PlatformAppSDL.h"

class qenPlatformAppSDLWindows : public qenPlatformAppSDL {
 public:
  qenPlatformAppSDLWindows() = default;
  ~qenPlatformAppSDLWindows() override = default;

  void Exit() override;
  void OutputDebugText(const char* text) override;
  void DebugBreak() override;
  const char* GetLocaleName() override;
  void Terminate() override;
  void RaiseException(uint32_t code) override;
  void OpenFolderInShell(const char* path) override;
};

// "en_US.UTF-8" -> "en-US": the language and territory of a POSIX locale name, cut to 5
// characters; "en-US" for the C/POSIX locale and for no name at all.
void qenLocaleNameFromPosix(const char* posixName, char* out, int outSize);
