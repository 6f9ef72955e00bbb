/*
 * Runs the credits in two phases, told apart by whether the animation object still exists. While
 * it plays, Tick clears the fade; once it is dropped, Tick moves the lines, blends the logos and
 * finally requests the title screen. A press just sets a flag that the next Tick acts on. Init has
 * to come before the first Tick, since it places the lines and creates the animation, and Stop
 * undoes the menu and mouse changes.
 */
#include "game/gameState/Credits.h"

#include <memory>

#include "engine/framework/interface/Cmd.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderScreen.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/gameState/Intermission.h"
#include "game/gameState/StateInput.h"
#include "game/menu/Menu.h"
#include "game/resources/ArtFont.h"
#include "game/resources/QAV.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnCredits, qenGameState);
static const qenGameStateRegistration g_registerCredits(GAMESTATE_CREDITS, &qenSkarnCredits::s_runtimeClass);

namespace {

constexpr uint32_t kRed = 0xff0000ff;
constexpr uint32_t kRole = 0xff8080e0;
constexpr uint32_t kWhite = 0xffffffff;
// The big art font: tiles from 4192, shade table 0.
constexpr int32_t kLineFont = 4;
constexpr float kLineScale = 1.5f;
constexpr float LOGO_ASPECT_WIDTH = 1920.0f;
constexpr float LOGO_ASPECT_HEIGHT = 1080.0f;

// Empty entries are spacing and take a full 27 unit slot. Tick ties the logo blend to index 6 and
// the ending to the last index, so inserting lines near the top moves the moment of the blend.
// line_t has no default constructor, so the number of entries must match NUM_LINES for this to
// compile.
qenSkarnCredits::line_t g_creditsLines[qenSkarnCredits::NUM_LINES] = {
    {kRed, "Corvane Studios"},
    {kWhite, ""},
    {kRole, "CEO"},
    {kWhite, "Morgan Tessaly"},
    {kWhite, ""},
    {kRole, "Director of Business Development"},
    {kWhite, "Idris Vantcourt"},
    {kWhite, ""},
    {kRole, "Producers"},
    {kWhite, "Sela Brannock"},
    {kWhite, "Oren Kestwick"},
    {kWhite, ""},
    {kWhite, ""},
    {kWhite, ""},
    {kWhite, ""},
    {kWhite, ""},
    {kWhite, ""},
    {kRed, "Qen Development Team"},
    {kWhite, ""},
    {kRole, "Engine and Game Programmer"},
    {kWhite, "Talia Verhoven"},
    {kWhite, ""},
    {kRole, "Network Programmer"},
    {kWhite, "Ansel Drummond"},
    {kWhite, ""},
    {kRole, "Additional Programming"},
    {kWhite, "Petra Lindqvall"},
    {kWhite, "Casimir Otieno"},
    {kWhite, "Wren Ashcombe"},
    {kWhite, ""},
    {kRole, "QA Lead"},
    {kWhite, "Jonah Pellinor"},
    {kWhite, ""},
    {kRole, "QA Testing"},
    {kWhite, "Mirela Castellan"},
    {kWhite, "Dov Hartigan"},
    {kWhite, ""},
};

float g_creditsFade = 1.0f;
float g_creditsLogoBlend = 0.0f;
bool g_bCreditsExit = false;
std::unique_ptr<qenSkarnQAVObject> g_creditsQAV;

// Can run on lines that are already unlinked, as both Stop and the destructor call it.
void UnlinkLines() {
  for (qenSkarnCredits::line_t& line : g_creditsLines) {
    line.yLerp.Unlink();
  }
}

// A counted reference to a texture for as long as a command that draws it lives.
class textureRef_t {
 public:
  explicit textureRef_t(qenTextureRenderResource* texture) { qenTextureRenderResource::AssignRef(m_pTexture, texture); }
  // Each copy of a recorded command's captures takes its own reference. A plain pointer copy would
  // be released twice.
  textureRef_t(const textureRef_t& other) { qenTextureRenderResource::AssignRef(m_pTexture, other.m_pTexture); }
  textureRef_t& operator=(const textureRef_t&) = delete;
  ~textureRef_t() { qenTextureRenderResource::ReleaseRef(m_pTexture); }
  qenTextureRenderResource* Get() const { return m_pTexture; }

 private:
  qenTextureRenderResource* m_pTexture = nullptr;
};

void DrawLogo(const textureRef_t& logo, uint8_t alpha) {
  if (logo.Get() == nullptr) {
    return;
  }
  logo.Get()->Bind();
  qenRenderUtils::DrawLetterboxedQuad(LOGO_ASPECT_WIDTH, LOGO_ASPECT_HEIGHT, qenColor_t{80, 80, 80, alpha});
}

// The window rectangle the logos fill, letterboxed as DrawLetterboxedQuad places them
// (centred, so the same from either edge): the lines are clipped to it, so that none runs
// over the bars beside the pictures.
void ClipToLogos() {
  const float windowWidth = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
  const float windowHeight = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
  float width = windowWidth;
  float height = windowHeight;
  // A 2560 x 1080 window is wider than the pictures: width 1920, x 320. A 1280 x 1024 one is
  // narrower: height 720, y 152. The height test keeps the division from dividing by zero.
  if (windowHeight > 0.0f && LOGO_ASPECT_WIDTH / LOGO_ASPECT_HEIGHT < windowWidth / windowHeight) {
    width = windowHeight * LOGO_ASPECT_WIDTH / LOGO_ASPECT_HEIGHT;
  } else {
    height = windowWidth * LOGO_ASPECT_HEIGHT / LOGO_ASPECT_WIDTH;
  }
  const auto x = static_cast<int32_t>((windowWidth - width) * 0.5f);
  const auto y = static_cast<int32_t>((windowHeight - height) * 0.5f);
  // The scissor stays on after this returns, for the line commands that follow; the last command
  // of Draw turns it off.
  qenRHI::cState->SetScissor(true);
  qenRHI::cState->SetScissorRect(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

void ShowCredits_f() {
  if (qenSkarnGame::g_currentGameState != GAMESTATE_TITLESCREEN) {
    qenPlatform::cApp->Printf("Must be at the titlescreen to access credits\n");
    return;
  }
  // Just a request: the running state is not touched here.
  qenSkarnGame::g_pendingGameState = GAMESTATE_CREDITS;
}

qenCmd cmdShowCredits("showcredits", ShowCredits_f);

}  // namespace

qenSkarnCredits::line_t* qenSkarnCredits::Lines() { return g_creditsLines; }
float& qenSkarnCredits::Fade() { return g_creditsFade; }
float& qenSkarnCredits::LogoBlend() { return g_creditsLogoBlend; }
bool& qenSkarnCredits::ExitRequested() { return g_bCreditsExit; }
// A borrowed pointer, good until Tick, Stop or a new Init drops the animation.
qenSkarnQAVObject* qenSkarnCredits::Animation() { return g_creditsQAV.get(); }

// With a height of 0, Tick treats a line as gone as soon as its top passes y 0.
float qenSkarnCredits::LineHeight() {
  const qenFont* font = ArtTileFont(kLineFont).GetFont();
  return font != nullptr ? font->LineHeight(font->GetScale() * kLineScale) : 0.0f;
}

// A full fade takes about 60 calls. Overshoot is set to the target itself, so the exact comparison
// at the end, and the callers' tests against 0, are reliable.
bool qenSkarnCredits::FadeStep(float& value, float target) {
  const float step = 1.0f / 60.0f;
  if (value < target) {
    value += step;
    if (value > target) {
      value = target;
    }
  } else if (value > target) {
    value -= step;
    if (value < target) {
      value = target;
    }
  }
  return value == target;
}

// Shifts make the result independent of the machine's byte order: 0xff8080e0 gives R 224, G 128, B
// 128, A 255.
qenColor_t qenSkarnCredits::LineColor(uint32_t rgba) {
  return qenColor_t{static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
                    static_cast<uint8_t>(rgba >> 24)};
}

qenSkarnCredits::~qenSkarnCredits() {
  // A state dropped without Stop (a failed switch, the end of the program) leaves no line
  // in the interpolation list.
  UnlinkLines();
  ReleaseLogos();
}

void qenSkarnCredits::Init() {
  for (int32_t i = 0; i < NUM_LINES; i++) {
    line_t& line = g_creditsLines[i];
    line.y = SCREEN_HEIGHT + LINE_SPACING * static_cast<float>(i);
    // Unlinked first, so a second entry moves the line to the tail instead of leaving it
    // where the first entry put it.
    line.yLerp.Unlink();
    line.yLerp.Start(&line.y);
  }
  ReleaseLogos();
  if (qen::cTextureManager != nullptr) {
    const char* const names[2] = {"gfx/CRV.png", "gfx/QEN.png"};
    for (int n = 0; n < 2; n++) {
      qenTextureRenderResource::AssignRef(m_pLogoTextures[n], qen::cTextureManager->LoadTexture(names[n], 0, 0));
    }
  }
  g_creditsQAV = std::make_unique<qenSkarnQAVObject>();
  g_creditsQAV->PlayQAV(QAV, false);
  Menu_CloseAll();
  // Stays off for the whole state; Stop turns the menus on again.
  g_bMenusEnabled = false;
}

void qenSkarnCredits::Start() {
  // Starts black. As ProcessInput refuses presses while the fade is above 0, the animation cannot
  // be skipped until it has faded in.
  g_creditsFade = 1.0f;
  g_creditsLogoBlend = 0.0f;
  g_bCreditsExit = false;
  StateInput_SetMouseCapture(false);
  // Init closed the menus, which may wait to drop the release of the key that chose the
  // credits; the credits read their own input, so nothing is left waiting here.
  g_bMenuJustClosed = false;
}

void qenSkarnCredits::Stop() {
  StateInput_SetMouseCapture(true);
  StateInput_SetMenuCursor(false);
  UnlinkLines();
  ReleaseLogos();
  g_creditsQAV.reset();
  g_bMenusEnabled = true;
}

// Draw commands already recorded hold their own references, so the textures outlast this call for
// them.
void qenSkarnCredits::ReleaseLogos() {
  for (qenTextureRenderResource*& logo : m_pLogoTextures) {
    qenTextureRenderResource::ReleaseRef(logo);
  }
}

void qenSkarnCredits::Tick(int64_t /*milliseconds*/) {
  if (g_creditsQAV != nullptr) {
    g_creditsQAV->Tick();
    // While the animation plays, the tick ends here unless a press was made; then it falls through
    // and the roll begins at once.
    if (g_creditsQAV->m_bPlaying) {
      FadeStep(g_creditsFade, 0.0f);
      if (!g_bCreditsExit) {
        return;
      }
    }
    g_creditsQAV.reset();
    // The roll fades in from black in its turn, and the flag is cleared so that the press that
    // skipped the animation does not end the roll as well.
    g_creditsFade = 1.0f;
    g_bCreditsExit = false;
  }
  const float h = LineHeight();
  for (int32_t i = 0; i < NUM_LINES; i++) {
    line_t& line = g_creditsLines[i];
    line.y -= ROLL_STEP;
    if (line.y >= -h) {
      continue;
    }
    // Holds the line just above the top. The next tick moves it up by 0.5 and brings it back here,
    // so the fade steps below run once per tick from now on.
    line.y = -h;
    if (i == 6) {
      FadeStep(g_creditsLogoBlend, 1.0f);
    }
    // The last line is gone, so the screen fades out. The return keeps the fade-in at the end of
    // the function from undoing this step; with an exit requested, the code below does the fading
    // instead, so it advances one step per tick.
    if (i == NUM_LINES - 1 && !g_bCreditsExit) {
      if (FadeStep(g_creditsFade, 1.0f)) {
        qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
      }
      return;
    }
  }
  // The lines go on rolling while an early exit fades to black.
  if (g_bCreditsExit) {
    if (FadeStep(g_creditsFade, 1.0f)) {
      qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
    }
  } else {
    FadeStep(g_creditsFade, 0.0f);
  }
}

bool qenSkarnCredits::ProcessInput(const qenInputEvent_t& event) {
  if (g_creditsFade > 0.0f) {
    return false;
  }
  if (!IsGameStatePress(event)) {
    return false;
  }
  // Tick decides what this means: the end of the animation while there is one, otherwise the
  // fade-out.
  g_bCreditsExit = true;
  return true;
}

void qenSkarnCredits::Draw() {
  if (g_creditsQAV != nullptr) {
    qenSkarnQAVObject::SetDrawState();
    g_creditsQAV->Draw(0.0f, 0.0f, 255, 0, 0, true);
    // An animation that has finished but has not yet been dropped by Tick is drawn, and the roll
    // goes over it.
    if (g_creditsQAV->m_bPlaying) {
      return;
    }
  }
  const float blend = g_creditsLogoBlend;
  EnqueueRenderCommand([first = textureRef_t(m_pLogoTextures[0]), second = textureRef_t(m_pLogoTextures[1]), blend] {
    qenRHIState* state = qenRHI::cState;
    if (qenRHI::cShaders != nullptr) {
      qenRHI::cShaders->BindDefaultShader();
    }
    state->SetBlend(true);
    state->SetBlendFunc(4, 5, 0, 0);
    state->SetDepthTest(false);
    // The two alphas add up to 255: a blend of 0.5 gives 128 for the first logo and 127 for the
    // second.
    const auto second255 = static_cast<int32_t>(255.0f * blend);
    DrawLogo(first, static_cast<uint8_t>(255 - second255));
    DrawLogo(second, static_cast<uint8_t>(second255));
    qen::cRenderScreen->SetVirtualScreen(640.0f, SCREEN_HEIGHT);
    ClipToLogos();
  });
  const float h = LineHeight();
  for (int32_t i = 0; i < NUM_LINES; i++) {
    const float y = g_creditsLines[i].yLerp.Get();
    // Lines still waiting below the screen and those held at -h above it record no command.
    if (y >= SCREEN_HEIGHT || y <= -h) {
      continue;
    }
    // y is copied because Tick changes it. The text and colour are read through the index when the
    // command runs, as they stay as initialised in the static table.
    EnqueueRenderCommand([y, i] {
      const line_t& line = g_creditsLines[i];
      qenFont* font = ArtTileFont(kLineFont).GetFont();
      if (line.text[0] == '\0' || font == nullptr) {
        return;
      }
      const qenColor_t color = LineColor(line.color);
      font->DrawStringShadowed(line.text, 320.0f, y, font->GetScale() * kLineScale, true, 1.0f, 1.0f, color, color);
    });
  }
  const float fade = g_creditsFade;
  EnqueueRenderCommand([fade] {
    // Scissor off and a projection in window pixels, so that the fade covers the bars beside the
    // pictures too. Recorded last, it darkens logos and lines alike.
    qenRHI::cState->SetScissor(false);
    qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, static_cast<float>(qenPlatform::cApp->GetWindowWidth()),
                                       static_cast<float>(qenPlatform::cApp->GetWindowHeight()));
    if (fade > 0.0f) {
      qenRenderUtils::DrawScreenFade(fade);
    }
  });
}
