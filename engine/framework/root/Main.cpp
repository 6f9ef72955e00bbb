/*
 * Gives the social managers a chance to end the program early, then hands control to the platform
 * application and reports escaping exceptions through its Error.
 */
#include "engine/framework/interface/Main.h"

#include <exception>

#include "engine/platform/services/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"

int qenMain(int argc, char** argv) {
  try {
    // The first enabled interface whose manager asks to exit makes the result 1, before
    // InitSocialInterfaces or the application's Main runs; interfaces without a manager are passed
    // over.
    for (qenSocialInterface* social = SocialInterfaces().m_pHead; social; social = social->Next()) {
      if (!social->IsDisabled() && social->Manager() && social->Manager()->ShouldExitEarly()) {
        return 1;
      }
    }
    InitSocialInterfaces(argc, argv);
    qenPlatform::cApp->Main(argc, argv);
  } catch (const std::exception& e) {
    qenPlatform::cApp->Error("Caught standard C++ exception in main: %s\n", e.what());
  } catch (...) {
    // Anything not derived from std::exception lands here, with no what() text to report.
    qenPlatform::cApp->Error("Unknown exception caught in main\n");
  }
  return 0;
}
