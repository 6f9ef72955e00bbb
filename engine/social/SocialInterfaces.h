#pragma once
// The registry of social services (platform overlays, friends, lobbies, achievements).
// Each service registers one record during static initialisation; the records form a
// list in registration order. Before anything else starts, the program asks every
// enabled service whether the process should end at once, then initialises them and
// publishes the active ones into the global service pointers.
//
// Threading: the list is built before main and walked on the main thread only.

#include <cstdint>

// The service object of a registered social interface.
class qenSocialManager {
 public:
  virtual ~qenSocialManager() = default;
  // Brings the service up with the program's arguments; false when it cannot run.
  virtual bool Init(int argc, char** argv) = 0;
  virtual void Shutdown() {}
  // Asked before anything starts: true ends the process at once.
  virtual bool ShouldExitEarly() { return false; }
  // Called on every turn of the main loop's frame wait.
  virtual void Update() {}
};

// What a service offers; InitSocialInterfaces publishes a service into the global
// pointer of each bit it carries.
enum qenSocialCapability : uint32_t {
  SOCIAL_CAPABILITY_MANAGER = 1u << 0,  // becomes qenSocial::cManager
};

// One registered service. Constructing a record links it behind the last one; it stores
// only its arguments and calls nothing else, so records may be static objects anywhere.
class qenSocialInterface {
 public:
  qenSocialInterface(qenSocialManager* manager, uint32_t capabilities, int32_t disabled = 0);
  // Unlinks the record (and withdraws its service from the global pointers).
  ~qenSocialInterface();
  qenSocialInterface(const qenSocialInterface&) = delete;
  qenSocialInterface& operator=(const qenSocialInterface&) = delete;

  bool IsDisabled() const { return m_nDisabled != 0; }
  void SetDisabled(bool disabled) { m_nDisabled = disabled ? 1 : 0; }
  bool IsInitialised() const { return m_bInitialised; }
  qenSocialManager* Manager() const { return m_pManager; }
  uint32_t Capabilities() const { return m_capabilities; }
  qenSocialInterface* Next() const { return m_pNext; }

 private:
  friend bool InitSocialInterfaces(int argc, char** argv);

  int32_t m_nDisabled;
  bool m_bInitialised = false;
  qenSocialManager* m_pManager;
  uint32_t m_capabilities;
  qenSocialInterface* m_pNext = nullptr;
};

namespace qenSocial {
// The first registered record (registration order follows Next); null when none.
qenSocialInterface* FirstInterface();
// The active social manager; null until a service with SOCIAL_CAPABILITY_MANAGER is up.
extern qenSocialManager* cManager;
}  // namespace qenSocial

// Initialises every enabled record that is not initialised yet, once it succeeds, and
// publishes the active services. False when an enabled service failed to start.
bool InitSocialInterfaces(int argc, char** argv);
