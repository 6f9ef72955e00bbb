#pragma once
// The splash screen: a still picture in a borderless window in the middle of the screen
// while the engine starts. Main shows it before the engine's Init and hides it right
// after; it is independent of the game window, the renderer and the packages. Every
// failure leaves it hidden and start-up goes on.
//
// Threading: the main thread only.

class qenPlatformSplash {
 public:
  virtual ~qenPlatformSplash() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsShown() = 0;
};

namespace qenPlatform {
// The program's splash screen.
extern qenPlatformSplash* const cSplash;
}  // namespace qenPlatform
