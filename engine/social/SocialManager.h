#pragma once
// The manager of one social platform: starts and stops its services, pumps the platform
// once per turn of the main loop, and hands out the managed datagram transport that
// lobby games travel on.
//
// Threading: Init, Update and Shutdown run on the main thread; the flags word is read and
// written by game code on the game thread between frames.

#include <cstdint>

class qenNetworkUDP;

// Bit of the flags word: a cheat was used, achievements and stats are refused.
constexpr uint32_t SOCIAL_FLAG_CHEATS = 0x1;

class qenSocialManager {
 public:
  virtual ~qenSocialManager() = default;
  // Starts the platform and its services; the arguments are in SocialInterfaces().
  virtual bool Init() = 0;
  virtual void Shutdown() {}
  // Asked by main before anything starts: true ends the process at once.
  virtual bool ShouldExitEarly() { return false; }
  virtual void Update() {}
  virtual bool IsInitialized() const { return false; }
  virtual bool InOverlay() { return false; }
  // The datagram transport over the platform's peer-to-peer packets, or null.
  virtual qenNetworkUDP* GetNetworkUDP() { return nullptr; }
  virtual void InitServices() {}
  virtual void ShutdownServices() {}
  virtual void SignIn() {}

  uint32_t GetFlags() const { return m_dwFlags; }
  void SetFlags(uint32_t flags) { m_dwFlags = flags; }

 protected:
  uint32_t m_dwFlags = 0;
};
