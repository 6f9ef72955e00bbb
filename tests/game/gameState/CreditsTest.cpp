// The credits on the null back end: `showcredits`, the line table and its interpolants,
// the fade steps, the phases with and without a press, and what each phase draws. Texts
// use fixture fonts whose glyphs are 6 x 8 squares.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/Interpolation.h"
#include "engine/platform/Input.h"
#include "game/GameInstance.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/Credits.h"
#include "game/menu/Menu.h"
#include "game/resources/ArtFont.h"
#include "game/resources/QAV.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

// The lines, the fade, the logo blend and the animation are reached through static members of the
// credits, and input, menus and game states are globals, so the fixture sets up and takes back
// whatever outlives a state object. Tests drive a state by hand in the game loop's order, Init,
// Start, Tick, Draw, Stop, and read the results from those statics, the pending game state, the
// batched vertices and the call log.
class CreditsTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    std::vector<qenFixture::artTileSpec_t> tiles;
    // 480 glyph tiles, 4096 to 4575. The range also contains 4100, which AddAnimation uses for its
    // frames.
    for (int32_t picnum = 4096; picnum < 4576; picnum++) {
      tiles.push_back(qenFixture::ArtTile(6, 8, [](uint32_t, uint32_t) { return 1; }));
    }
    WriteSheet(0, qenFixture::MakeArt(4096, tiles));
    ArtTiles()->OnGameInit();
    // The start event goes out after the tiles are loaded, so fonts that react to it find their
    // glyphs.
    InvokeDelegate(GameEvents(), "OnPostGameStart");
    qenSkarnQAV::ClearCacheForTests();
    m_savedInput = qenPlatform::cInput;
    qenPlatform::cInput = &m_input;
    Menu_ResetForTests();
    qenSkarnGame::g_currentGameState = GAMESTATE_CREDITS;
    // Nothing is pending at the start, so a title request seen later comes from the credits under
    // test.
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  }
  void TearDown() override {
    Menu_ResetForTests();
    qen::EngineLocal().m_bCursorVisible = false;
    // The global points into this fixture, so the saved input must be back before m_input is
    // destroyed.
    qenPlatform::cInput = m_savedInput;
    qenSkarnQAV::ClearCacheForTests();
    qenSkarnGame::g_currentGameState = GAMESTATE_NONE;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenArtTileFontBase::SetGameStartedForTests(false);
    // The fonts form a global list that outlives the test; each one is dropped so that none
    // carries this test's glyphs into the next.
    for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
      font->Drop();
    }
    ArtTest::TearDown();
  }

  // An animation of `frames` frames of 8 ticks' length each (the QAV object's clock
  // advances 1.125 per tick against half the frame length).
  static void AddAnimation(uint32_t frames) {
    qenSkarnQAV::qav_t qav;
    qav.dwFrames = frames;
    // Half of 18 is 9, and 9 / 1.125 = 8 ticks for a frame: 2 frames last about 16 ticks, 100
    // frames about 800.
    qav.ticksPerFrame = 18;
    qav.duration = frames * 18;
    qav.frames.resize(frames);
    for (auto& frame : qav.frames) {
      frame.layers[0].tile = 4100;
      frame.layers[0].scale = 65536;
    }
    // Stored under the id the credits ask for, so Init finds it in the cache. A test that skips
    // this call gets credits without an animation.
    qenSkarnQAV::AddForTests(qenSkarnCredits::QAV, qav);
  }
  static qenInputEvent_t Press() {
    qenInputEvent_t event;
    event.type = IE_KEY_DOWN;
    event.data[0] = ' ';
    return event;
  }
  static qenColor_t Color(const batchedVertex_t& v) { return qenColor_t{v.r, v.g, v.b, v.a}; }
  // Ticks until the title is asked for (at most `limit`); the count.
  static int TicksToTitle(qenSkarnCredits& state, int limit) {
    // The tick that makes the request is counted too, so a request on the very first tick gives 1.
    // The result -1 means the limit ran out.
    for (int n = 1; n <= limit; n++) {
      state.Tick(0);
      if (qenSkarnGame::g_pendingGameState == GAMESTATE_TITLESCREEN) {
        return n;
      }
    }
    return -1;
  }

  // A menu page open with the menus enabled, as the credits are chosen from one.
  void OpenMenuPage() {
    g_pCurrentMenu = Menu_GetMainMenu();
    g_bMenusEnabled = true;
  }

  qenPlatformInput m_input;
  qenPlatformInput* m_savedInput = nullptr;
};

TEST_F(CreditsTest, ShowCreditsWorksOnlyFromTheTitleScreen) {
  struct {
    int32_t current;
    int32_t pending;
    bool refused;
  } cases[] = {{GAMESTATE_TITLESCREEN, GAMESTATE_CREDITS, false},
               {GAMESTATE_PLAYLOOP, GAMESTATE_NONE, true},
               {GAMESTATE_INTERMISSION, GAMESTATE_NONE, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    qenSkarnGame::g_currentGameState = c.current;
    // Cleared for every case, since the accepted one leaves the credits pending and would hide a
    // wrong request in the next.
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    // The window keeps everything printed so far; only the text after this point belongs to the
    // command.
    const size_t before = m_window.Printed().size();
    Cmd_Execute("showcredits");
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, c.pending);
    const std::vector<std::string> all = m_window.Printed();
    const std::vector<std::string> printed(all.begin() + static_cast<long>(before), all.end());
    using lines_t = std::vector<std::string>;
    EXPECT_EQ(printed, c.refused ? lines_t{"Must be at the titlescreen to access credits\n"} : lines_t{});
  }
}

TEST_F(CreditsTest, TheFadeTakesSixtyOneStepsEachWayAndStopsExactlyOnItsTarget) {
  struct {
    float from, to;
  } cases[] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    float value = c.from;
    int steps = 0;
    // FadeStep returns true once the value is on its target. The body runs for the 60 calls that
    // return false, and the call that returns true ends the loop uncounted, hence the + 1 below.
    // The limit of 100 ends a fade that never arrives.
    while (!qenSkarnCredits::FadeStep(value, c.to) && steps < 100) {
      steps++;
    }
    EXPECT_EQ(steps + 1, 61);
    // Exact equality matters: the tests below wait for the fade and the blend by comparing with 0
    // and 1.
    EXPECT_EQ(value, c.to);
    EXPECT_TRUE(qenSkarnCredits::FadeStep(value, c.to)) << "it stays there";
    EXPECT_EQ(value, c.to);
  }
}

TEST_F(CreditsTest, InitPlacesEveryLineBelowTheScreenWithItsInterpolantLinkedOnceAndNothingOutlivesTheState) {
  AddAnimation(4);
  // Other interpolants may be registered already, so the checks compare against this count and not
  // against zero.
  const uint32_t before = qen::cInterpolantManager->GetNumInterpolants();
  {
    // The inner block destroys the state before the last checks, which shows that its destructor
    // unlinks the lines even when Stop was not called.
    qenSkarnCredits state;
    for (int entry = 0; entry < 2; entry++) {
      SCOPED_TRACE(entry);
      // Reopened for each entry, because the Init of the first one has closed the menus.
      OpenMenuPage();
      state.Init();
      EXPECT_EQ(g_pCurrentMenu, nullptr) << "the menus closed";
      EXPECT_FALSE(g_bMenusEnabled);
      for (int32_t i = 0; i < qenSkarnCredits::NUM_LINES; i++) {
        const qenSkarnCredits::line_t& line = qenSkarnCredits::Lines()[i];
        EXPECT_EQ(line.y, 480.0f + 27.0f * static_cast<float>(i));
        EXPECT_TRUE(line.yLerp.IsLinked());
        EXPECT_EQ(line.yLerp.Get(), line.y);
        // Each interpolant follows the y inside the static table, so the table's entries must stay
        // where they are while linked.
        EXPECT_EQ(line.yLerp.GetRefValue(), &line.y);
      }
      // A second entry links no line twice.
      EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before + 37);
      ASSERT_NE(qenSkarnCredits::Animation(), nullptr);
      EXPECT_TRUE(qenSkarnCredits::Animation()->m_bPlaying);
      ASSERT_NE(state.m_pLogoTextures[0], nullptr);
      EXPECT_STREQ(state.m_pLogoTextures[0]->GetName().c_str(), "GFX/CRV.PNG");
      EXPECT_STREQ(state.m_pLogoTextures[1]->GetName().c_str(), "GFX/QEN.PNG");
    }
    // Dropped without Stop.
  }
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before);
  for (int32_t i = 0; i < qenSkarnCredits::NUM_LINES; i++) {
    EXPECT_FALSE(qenSkarnCredits::Lines()[i].yLerp.IsLinked());
  }
}

TEST_F(CreditsTest, TheTableHoldsItsHeadingsInTheirColours) {
  struct {
    int32_t line;
    const char* text;
    qenColor_t color;
  } cases[] = {{0, "Corvane Studios", {255, 0, 0, 255}},
               {1, "", {255, 255, 255, 255}},
               {5, "Director of Business Development", {224, 128, 128, 255}},
               {17, "Qen Development Team", {255, 0, 0, 255}},
               {33, "QA Testing", {224, 128, 128, 255}},
               {36, "", {255, 255, 255, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const qenSkarnCredits::line_t& line = qenSkarnCredits::Lines()[c.line];
    EXPECT_STREQ(line.text, c.text);
    // The table stores a colour code; LineColor turns it into the RGBA value that is compared
    // here.
    EXPECT_EQ(qenSkarnCredits::LineColor(line.color), c.color);
  }
}

TEST_F(CreditsTest, APressSkipsTheAnimationOnlyOnceItHasFadedInAndTheRollFadesInAgain) {
  // At 8 ticks a frame this lasts about 800 ticks, far beyond the 61 of the fade, so only the
  // press can end it.
  AddAnimation(100);
  qenSkarnCredits state;
  // Set by hand so that the check after Start shows it was Start that released the mouse.
  m_input.m_bWantMouseCapture = true;
  state.Init();
  ASSERT_FALSE(g_bMenuJustClosed) << "no key is down at the close in Init: nothing waits";
  state.Start();
  EXPECT_FALSE(m_input.m_bWantMouseCapture);
  EXPECT_FALSE(g_bMenuJustClosed) << "the player's first real press is taken";
  // The fade-in takes 61 ticks. During the first 60 the screen is still partly black and a press
  // is refused; the tick after the loop brings the fade to 0.
  for (int tick = 1; tick <= 60; tick++) {
    state.Tick(0);
    EXPECT_FALSE(state.ProcessInput(Press())) << "tick " << tick;
  }
  state.Tick(0);
  EXPECT_EQ(qenSkarnCredits::Fade(), 0.0f);
  qenInputEvent_t repeat = Press();
  repeat.type = IE_KEY_REPEAT;
  // A key held down sends repeats, and these must not skip anything; only a new press does.
  EXPECT_FALSE(state.ProcessInput(repeat));
  EXPECT_TRUE(state.ProcessInput(Press()));
  // The next tick ends the animation and rolls once, from black.
  const float y0 = qenSkarnCredits::Lines()[0].y;
  state.Tick(0);
  EXPECT_EQ(qenSkarnCredits::Animation(), nullptr);
  EXPECT_FALSE(qenSkarnCredits::ExitRequested());
  // One tick of the roll moves a line up by 0.5, here from 480 to 479.5.
  EXPECT_EQ(qenSkarnCredits::Lines()[0].y, y0 - 0.5f);
  // The fade was 0 before this tick, so a value just under 1 means that it went back to black and
  // has already taken its first step.
  EXPECT_LT(qenSkarnCredits::Fade(), 1.0f);
  int ignored = 0;
  while (qenSkarnCredits::Fade() > 0.0f) {
    EXPECT_FALSE(state.ProcessInput(Press()));
    state.Tick(0);
    ignored++;
  }
  // With the step taken on the tick that ended the animation, that makes the usual 61.
  EXPECT_EQ(ignored, 60);
  // A press in the roll fades out to the title while the lines keep scrolling.
  EXPECT_TRUE(state.ProcessInput(Press()));
  const float y1 = qenSkarnCredits::Lines()[0].y;
  EXPECT_EQ(TicksToTitle(state, 200), 61);
  EXPECT_EQ(qenSkarnCredits::Lines()[0].y, y1 - 0.5f * 61.0f);
  EXPECT_EQ(qenSkarnCredits::Fade(), 1.0f);
}

TEST_F(CreditsTest, WithoutAPressTheTitleReturnsOnceTheLastLineHasLeftAndTheScreenHasFaded) {
  struct {
    const char* name;
    bool animation;
  } cases[] = {{"a missing animation rolls at once", false}, {"a short animation first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves the first case with no animation at all.
    qenSkarnQAV::ClearCacheForTests();
    if (c.animation) {
      AddAnimation(2);
    }
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnCredits state;
    state.Init();
    state.Start();
    int animationTicks = 0;
    // Counts the ticks until the animation is gone. Without one the loop ends after at most one
    // tick, which is what the comparison with 1 below tells apart; the limit of 1000 ends an
    // animation that never finishes.
    while (qenSkarnCredits::Animation() != nullptr && animationTicks < 1000) {
      state.Tick(0);
      animationTicks++;
    }
    EXPECT_EQ(animationTicks > 1, c.animation);
    const float h = qenSkarnCredits::LineHeight();
    ASSERT_GT(h, 0.0f);
    // Ticks of the roll (the first one included) until a line starting at y is above -h.
    const auto leaves = [h](float y) { return static_cast<int>(std::floor((y + h) / 0.5f)) + 1; };
    const float line6 = 480.0f + 27.0f * 6.0f;
    const float line36 = 480.0f + 27.0f * 36.0f;
    // The tick that ended the animation rolled once already.
    int rolled = animationTicks > 0 ? 1 : 0;
    // This relies on Init putting the blend back to 0, as the previous case ends with it at 1.
    while (qenSkarnCredits::LogoBlend() == 0.0f && rolled < 10000) {
      state.Tick(0);
      rolled++;
    }
    EXPECT_EQ(rolled, leaves(line6)) << "the logos cross-fade once line 6 has left";
    while (qenSkarnGame::g_pendingGameState == GAMESTATE_NONE && rolled < 10000) {
      state.Tick(0);
      rolled++;
    }
    EXPECT_EQ(rolled, leaves(line36) + 60) << "61 fade steps, the first on the tick line 36 leaves";
    EXPECT_EQ(qenSkarnCredits::LogoBlend(), 1.0f);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
  }
}

TEST_F(CreditsTest, StopUnlinksTheLinesDropsTheLogosAndTheAnimationAndEnablesTheMenus) {
  AddAnimation(4);
  const uint32_t before = qen::cInterpolantManager->GetNumInterpolants();
  qenSkarnCredits state;
  state.Init();
  state.Start();
  // Shown by hand, so that the check below proves Stop hides it. Likewise Start released the mouse
  // and Init disabled the menus before Stop reverses both.
  qen::EngineLocal().m_bCursorVisible = true;
  state.Stop();
  EXPECT_TRUE(m_input.m_bWantMouseCapture);
  EXPECT_FALSE(qen::EngineLocal().m_bCursorVisible);
  EXPECT_TRUE(g_bMenusEnabled);
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before);
  EXPECT_EQ(state.m_pLogoTextures[0], nullptr);
  EXPECT_EQ(state.m_pLogoTextures[1], nullptr);
  EXPECT_EQ(qenSkarnCredits::Animation(), nullptr);
}

TEST_F(CreditsTest, TheRollDrawsBothLogosByTheirBlendTheVisibleLinesAndTheFade) {
  qenSkarnCredits state;
  state.Init();
  state.Start();
  state.Tick(0);  // no animation: straight into the roll
  ASSERT_EQ(qenSkarnCredits::Animation(), nullptr);
  // LogoBlend and Fade return references, so the test sets the middle of both transitions directly
  // and need not tick through hundreds of frames.
  qenSkarnCredits::LogoBlend() = 0.5f;
  qenSkarnCredits::Fade() = 0.25f;
  // Line 0 on screen, line 1 just below it, the rest further down.
  qenSkarnCredits::Lines()[0].yLerp.Reset();
  const uint32_t first = qenBatchedVertices::m_numVertices;
  qenRHINull::ClearCallLog();
  state.Draw();
  // At least three quads of four vertices: the two logos and the fade. Whatever the text adds lies
  // between them, so the logos are read from the front and the fade from the back.
  ASSERT_GE(qenBatchedVertices::m_numVertices, first + 12);
  const batchedVertex_t* v = qenBatchedVertices::m_pVertices + first;
  // The first logo at 255 - 127, the second at 127, both dimmed to 80; letterboxed 16:9
  // on the 16:9 window: the whole window.
  EXPECT_EQ(Color(v[0]), (qenColor_t{80, 80, 80, 128}));
  // The blend becomes a whole number first: 0.5 * 255 = 127.5 is cut to 127 for the second logo,
  // and the first gets the remaining 128.
  EXPECT_EQ(Color(v[4]), (qenColor_t{80, 80, 80, 127}));
  EXPECT_EQ(v[4].x, 0.0f);
  EXPECT_EQ(v[7].x, 1920.0f);
  // The fade last: black at a quarter over the window.
  const batchedVertex_t* fade = qenBatchedVertices::m_pVertices + qenBatchedVertices::m_numVertices - 4;
  // 0.25 * 255 = 63.75, cut to 63.
  EXPECT_EQ(Color(fade[0]), (qenColor_t{0, 0, 0, 63}));
}

// On a 4:3 window the logos are letterboxed; the lines are drawn clipped to the logos'
// rectangle, so none runs over the bars above and below, and the fade covers the whole
// window again.
TEST_F(CreditsTest, TheLinesAreClippedToTheLetterboxedLogos) {
  m_window.SetWindow(1440, 1080);
  // The window and the back buffer must agree on the size, and the viewport is reset afterwards to
  // take it over.
  qenRHINull::State().SetBackBufferSize(1440, 1080);
  qenRHINull::State().ResetViewport();
  qenSkarnCredits state;
  state.Init();
  state.Start();
  state.Tick(0);
  ASSERT_EQ(qenSkarnCredits::Animation(), nullptr);
  qenSkarnCredits::Fade() = 0.25f;
  qenSkarnCredits::Lines()[0].yLerp.Reset();
  qenRHINull::ClearCallLog();
  const uint32_t first = qenBatchedVertices::m_numVertices;
  state.Draw();
  // The logo: 1440 x 810 from y 135.
  const batchedVertex_t* logo = qenBatchedVertices::m_pVertices + first;
  // A 16:9 picture 1440 wide is 1440 * 9 / 16 = 810 high, which leaves (1080 - 810) / 2 = 135 for
  // each bar.
  EXPECT_EQ(logo[0].y, 135.0f);
  EXPECT_EQ(logo[2].y - logo[0].y, 810.0f);
  std::vector<std::string> calls;
  for (const rhiNullCall_t& call : qenRHINull::CallLog()) {
    const std::string name = call.name.c_str();
    // Only scissor and draw calls are kept, in their order, so positions in the list can be
    // compared.
    if (name == "SetScissor" || name == "SetScissorRect" || name.rfind("Draw", 0) == 0) {
      calls.push_back(name + "(" + call.args.c_str() + ")");
    }
  }
  const auto at = [&calls](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const auto on = at("SetScissor(1)");
  const auto rect = at("SetScissorRect(0, 135, 1440, 810)");
  const auto off = at("SetScissor(0)");
  // A call that was not found gets the position calls.size(). With off below that and on < rect <
  // off, all three calls are present and in order.
  ASSERT_LT(off, static_cast<std::ptrdiff_t>(calls.size())) << testing::PrintToString(calls);
  EXPECT_LT(on, rect);
  EXPECT_LT(rect, off);
  int linesDrawn = 0;
  // Counts the draws strictly between setting the rectangle and switching the scissor off, the
  // only ones clipped to the logos.
  for (auto n = rect + 1; n < off; n++) {
    linesDrawn += calls[static_cast<size_t>(n)].rfind("Draw", 0) == 0 ? 1 : 0;
  }
  EXPECT_GE(linesDrawn, 1) << "the visible line is drawn inside the clip: " << testing::PrintToString(calls);
  EXPECT_GT(static_cast<std::ptrdiff_t>(calls.size()), off + 1) << "the fade is drawn after the clip ends";
  // The fade has to be the last call and outside the clip, or the bars would stay at full
  // brightness while the picture fades.
  EXPECT_EQ(calls.back().rfind("Draw", 0), 0u);
}

}  // namespace
