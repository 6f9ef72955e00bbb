/*
 * Drives the Galaxy SDK for the social layer and registers it as a platform interface before main
 * runs. Init starts the SDK, builds the listeners and services and asks for sign-in; the answers
 * come later, as listener calls made while Update runs ProcessData. The listeners register with
 * the SDK when constructed and unregister when destroyed, so they are created after the SDK's Init
 * and released before its Shutdown. Results of guarded SDK calls are preset to false or empty, and
 * that value stands when the call fails.
 */
#include "engine/social/galaxy/SocialManagerGalaxy.h"

#include <cstdlib>

#include "engine/common/Delegate.h"
#include "engine/social/SocialContent.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/galaxy/SocialAchievementsGalaxy.h"
#include "engine/social/galaxy/SocialGalaxyError.h"
#include "engine/social/galaxy/SocialGalaxyUser.h"
#include "engine/social/galaxy/SocialLobbyGalaxy.h"
#include "engine/social/galaxy/SocialLobbyMgrGalaxy.h"
#include "engine/social/galaxy/SocialP2PGalaxy.h"
#include "engine/social/galaxy/SocialSignInGalaxy.h"

qenSocialManagerGalaxy g_socialManagerGalaxy;

namespace {

qenSocialContentManager g_galaxyContent;
qenSocialInvitationMgr g_galaxyInvitations;

// Value 4 has no text of its own and gets the default one, as does any value below 0 or above 7.
const char* AuthFailureText(int reason) {
  switch (reason) {
    case 0:
      return "Undefined error.";
    case 1:
      return "Galaxy Service is not installed properly or fails to start.";
    case 2:
      return "Galaxy Service is not signed in properly.";
    case 3:
      return "Unable to communicate with backend services.";
    case 5:
      return "Username, password or session token is invalid.";
    case 6:
      return "Galaxy has not been initialized.";
    case 7:
      return "Unable to communicate with external service.";
    default:
      return "Unknown error.";
  }
}

// The state's number is the index into the table, so the order of the texts must follow the SDK's
// enumeration. State 4 gives "Initialized"; -1 or 5 lies outside and gives "Unknown".
const char* OverlayStateText(int state) {
  static const char* const texts[] = {"Undefined", "Not Supported", "Disabled", "Failed to Initialize",
                                      "Initialized"};
  return state >= 0 && state < 5 ? texts[state] : "Unknown";
}

}  // namespace

class qenGalaxyAuthListener final : public galaxy::api::SelfRegisteringListener<galaxy::api::IAuthListener> {
 public:
  void OnAuthSuccess() override {
    galaxy::api::IUser* user = galaxy::api::User();
    // Stays false without a user object or when the query fails, so both cases are logged as
    // offline mode.
    bool loggedOn = false;
    if (user) {
      GALAXY_TRY(loggedOn = user->IsLoggedOn());
    }
    if (!loggedOn) {
      SocialLog("GOG Galaxy: Successfully signed in, but in the offline mode\n");
    } else {
      qenStr name;
      if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
        GALAXY_TRY(name = friends->GetPersonaName());
      }
      SocialLog("GOG Galaxy: Successfully signed in as '%s'\n", name.c_str());
    }
    if (user) {
      // The request depends on SignedIn, not on IsLoggedOn, so a user who is signed in but offline
      // still gets statistics and achievements requested.
      GALAXY_TRY({
        if (user->SignedIn()) {
          if (galaxy::api::IStats* stats = galaxy::api::Stats()) {
            stats->RequestUserStatsAndAchievements();
          }
        }
      });
    }
  }
  void OnAuthFailure(galaxy::api::AuthFailureReason reason) override {
    SocialLog("GOG Galaxy: Failed to authorize with Galaxy client: %s\n", AuthFailureText(reason));
  }
  void OnAuthLost() override { SocialLog("Warning: GOG Galaxy authorization lost\n"); }
};

class qenGalaxyOverlayInitializationStateChangeListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IOverlayInitializationStateChangeListener> {
 public:
  void OnOverlayStateChanged(galaxy::api::OverlayState state) override {
    SocialLog("Galaxy overlay initialization state changed to '%s'\n", OverlayStateText(state));
  }
};

class qenGalaxyOverlayVisibilityChangeListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IOverlayVisibilityChangeListener> {
 public:
  void OnOverlayVisibilityChanged(bool visible) override {
    SocialLog("Galaxy overlay visibility state changed to %d\n", visible ? 1 : 0);
  }
};

// Constructor and destructor are defined here because the header only declares the listener
// classes, and a unique_ptr needs the complete type to delete its object.
qenSocialManagerGalaxy::qenSocialManagerGalaxy() = default;
qenSocialManagerGalaxy::~qenSocialManagerGalaxy() = default;

void qenSocialManagerGalaxy::InitOverlay() {
  m_pOverlayStateListener = std::make_unique<qenGalaxyOverlayInitializationStateChangeListener>();
  m_pOverlayVisibilityListener = std::make_unique<qenGalaxyOverlayVisibilityChangeListener>();
}

void qenSocialManagerGalaxy::InitServices() {
  InitOverlay();
  qenGalaxyUser::InitUser();
  g_socialLobbyMgrGalaxy.Init();
  g_socialLobbyGalaxy.Init();
}

// Only starts the sign-in; the outcome reaches qenGalaxyAuthListener during a later Update. There
// is no guard here: when called from Init, the GALAXY_TRY around the whole start covers it.
void qenSocialManagerGalaxy::SignIn() {
  if (galaxy::api::IUser* user = galaxy::api::User()) {
    user->SignInGalaxy(false);
  }
}

bool qenSocialManagerGalaxy::Init() {
  // The auth listener must exist before SignIn, or the outcome would find nobody to report to. The
  // services come after the SDK's Init because their listeners need its registrar.
  bool ok = GALAXY_TRY({
    // Settings of the product, read here because the SDK starts before the console
    // variables exist; handed to the SDK and never kept or shown by the layer.
    galaxy::api::InitOptions options;
    options.clientID = std::getenv("QEN_SOCIAL_CLIENT_ID");
    options.clientSecret = std::getenv("QEN_SOCIAL_CLIENT_SECRET");
    options.configFilePath = ".";
    options.storagePath = ".";
    galaxy::api::Init(options);
    m_pAuthListener = std::make_unique<qenGalaxyAuthListener>();
    InitServices();
    SignIn();
  });
  if (!ok) {
    return false;
  }
  // Handlers of OnInit run before the flag is set, so they still see IsInitialized() return false.
  InvokeDelegate(SocialEvents(), "OnInit");
  m_bInitialized = true;
  return true;
}

// Releases the services in the reverse order of InitServices, then shuts down the achievements,
// which InitServices does not start. The SDK must still be running here.
void qenSocialManagerGalaxy::ShutdownServices() {
  g_socialLobbyGalaxy.Shutdown();
  g_socialLobbyMgrGalaxy.Shutdown();
  qenGalaxyUser::ShutdownUser();
  m_pOverlayVisibilityListener.reset();
  m_pOverlayStateListener.reset();
  if (qen::cSocialAchievements) {
    GALAXY_TRY(qen::cSocialAchievements->Shutdown());
  }
}

void qenSocialManagerGalaxy::Shutdown() {
  ShutdownServices();
  // Has to happen before the SDK stops, because the listener's destructor unregisters it there.
  m_pAuthListener.reset();
  GALAXY_TRY(galaxy::api::Shutdown());
  InvokeDelegate(SocialEvents(), "OnShutdown");
}

void qenSocialManagerGalaxy::Update() {
  GALAXY_TRY(galaxy::api::ProcessData());
  UpdateSocialInterfaces();
}

bool qenSocialManagerGalaxy::InOverlay() {
  galaxy::api::IUtils* utils = galaxy::api::Utils();
  bool visible = false;
  if (utils) {
    // The visibility is asked only once the overlay is initialized; in the other states, and on
    // failure, the answer is false.
    GALAXY_TRY(visible = utils->GetOverlayState() == galaxy::api::OVERLAY_STATE_INITIALIZED && utils->IsOverlayVisible());
  }
  return visible;
}

qenNetworkUDP* qenSocialManagerGalaxy::GetNetworkUDP() { return qenNetworkUDPGalaxy::Get(); }

void qenSocialManagerGalaxy::Reset() {
  m_pAuthListener.reset();
  m_pOverlayStateListener.reset();
  m_pOverlayVisibilityListener.reset();
  m_bInitialized = false;
  m_dwFlags = 0;
}

// The platform's interface record, registered before main.
static qenSocialInterface g_galaxyInterface = [] {
  qenSocialInterface record;
  record.m_name = "Galaxy";
  record.m_capabilities = SOCIAL_CAP_ACHIEVEMENTS | SOCIAL_CAP_SIGNIN | SOCIAL_CAP_LOBBIES | 0x20;
  record.m_kind = SOCIAL_KIND_PRIMARY;
  // Only addresses are stored, so it does not matter whether the objects defined in other source
  // files have been constructed yet.
  record.m_pManager = &g_socialManagerGalaxy;
  record.m_pAchievements = &g_socialAchievementsGalaxy;
  record.m_pContentManager = &g_galaxyContent;
  record.m_pSignIn = &g_socialSignInGalaxy;
  record.m_pLobbyJoinListener = &g_socialLobbyJoinListenerGalaxy;
  record.m_pLobby = &g_socialLobbyGalaxy;
  record.m_pLobbyMgr = &g_socialLobbyMgrGalaxy;
  record.m_pInvitationMgr = &g_galaxyInvitations;
  return record;
}();

// The comma expression turns the registration call into an initializer, which makes it run during
// static initialization. It must stay below the record, since objects of one source file are
// initialized in the order of their definitions.
static const bool g_galaxyRegistered = (RegisterSocialInterface(g_galaxyInterface), true);
