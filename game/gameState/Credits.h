#pragma once
// State 8: the credits. A full-screen QAV animation (257) plays first; then 37 lines
// roll upwards at half a unit per tick on a 640 x 480 screen over two dimmed logo
// pictures ("gfx/CRV.png", then "gfx/QEN.png") that cross-fade once line 6 has left the
// top; at the end the screen fades to black and the title screen returns. A press skips
// the animation, or during the roll starts the fade-out early; presses are ignored while
// any fade is under way. Entered from the title screen by `showcredits` and after an
// episode's outro.
//
// The line table and the fade values are file-level, as the state's steps share them;
// Init links every line's interpolant afresh, and Stop and the destructor unlink them, so
// a state destroyed without Stop leaves nothing linked.
//
// Threading: the thread that runs the tics; the draws record commands holding copies of
// the values and their own references to the logo textures.

#include <cstdint>

#include "engine/common/Color.h"
#include "engine/framework/Interpolation.h"
#include "game/flow/GameState.h"

class qenTextureRenderResource;
class qenSkarnQAVObject;

class qenSkarnCredits : public qenGameState {
  QEN_DECLARE_RUNTIME_CLASS(qenSkarnCredits)
 public:
  static constexpr int32_t QAV = 257;
  static constexpr int32_t NUM_LINES = 37;
  static constexpr float LINE_SPACING = 27.0f;
  static constexpr float ROLL_STEP = 0.5f;
  static constexpr float SCREEN_HEIGHT = 480.0f;

  struct line_t {
    line_t(uint32_t rgba, const char* line) : color(rgba), text(line) {}
    uint32_t color;  // bytes R, G, B, A in memory order
    const char* text;
    float y = 0.0f;  // the line's top on the 640 x 480 screen
    qenInterpolant<float> yLerp{qenInterpolantUnlinked};
  };

  ~qenSkarnCredits() override;

  void Init() override;
  void Start() override;
  void Stop() override;
  void Tick(int64_t milliseconds) override;
  void Draw() override;
  bool ProcessInput(const qenInputEvent_t& event) override;

  // The line table, the fade (1 black, 0 clear), the logos' blend (0 first, 1 second),
  // the press flag and the opening animation (null once it is over).
  static line_t* Lines();
  static float& Fade();
  static float& LogoBlend();
  static bool& ExitRequested();
  static qenSkarnQAVObject* Animation();
  // A line's height: its text in the big art font at 1.5 times the font's scale; 0 while
  // the font is not built.
  static float LineHeight();
  // One fade step of 1/60 towards the target, stopping exactly on it; true once there.
  static bool FadeStep(float& value, float target);
  // A colour of the table as the font draws it.
  static qenColor_t LineColor(uint32_t rgba);

  qenTextureRenderResource* m_pLogoTextures[2] = {};

 private:
  void ReleaseLogos();
};
