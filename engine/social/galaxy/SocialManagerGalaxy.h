#pragma once
// The manager of the platform interface "Galaxy": starts the SDK and the services in a
// fixed order, signs the user in, pumps the SDK once per turn of the main loop (every
// callback of the social layer runs inside that pump), reports sign-in and overlay events
// to the social log, and shuts everything down. The client ID and secret come from the
// environment (QEN_SOCIAL_CLIENT_ID, QEN_SOCIAL_CLIENT_SECRET) and go to the SDK only.

#include <memory>

#include "engine/social/SocialManager.h"

class qenGalaxyAuthListener;
class qenGalaxyOverlayInitializationStateChangeListener;
class qenGalaxyOverlayVisibilityChangeListener;

class qenSocialManagerGalaxy : public qenSocialManager {
 public:
  qenSocialManagerGalaxy();
  ~qenSocialManagerGalaxy() override;

  bool Init() override;
  void Shutdown() override;
  void Update() override;
  bool IsInitialized() const override { return m_bInitialized; }
  bool InOverlay() override;
  // The managed transport over peer-to-peer packets.
  qenNetworkUDP* GetNetworkUDP() override;
  void InitServices() override;
  void ShutdownServices() override;
  void SignIn() override;

  void InitOverlay();

  // Tests: back to the state before Init (listeners deleted, flags cleared).
  void Reset();

 private:
  bool m_bInitialized = false;
  std::unique_ptr<qenGalaxyAuthListener> m_pAuthListener;
  std::unique_ptr<qenGalaxyOverlayInitializationStateChangeListener> m_pOverlayStateListener;
  std::unique_ptr<qenGalaxyOverlayVisibilityChangeListener> m_pOverlayVisibilityListener;
};

extern qenSocialManagerGalaxy g_socialManagerGalaxy;
