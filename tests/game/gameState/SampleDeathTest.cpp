// A death in the sample game tells the player what to do: the body's death callback puts
// a line on the HUD saying that Use restarts, still showing when Use starts to work, and
// Use then restarts the level with a living body. The drawn HUD keeps the line, once,
// however long the player waits, and the restarted level shows it no more.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/Interpolation.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/Input.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/resources/ArtFont.h"
#include "tests/game/flow/DrawnSampleTest.h"
#include "tests/game/gameState/SampleGame.h"
#include "tests/rendering/BatchDrawsSupport.h"

namespace {

constexpr const char* DEATH_LINE = "You died. Press Use to restart.";

class SampleDeathTest : public qenGameTest::SampleGameTest {
 protected:
  static qenSkarnPlayer* Hero() { return PlayerMgr()->GetPlayer(0); }
  static const qenSkarnHudMessageWidget::message_s* Newest() {
    const qenSkarnHudMessageWidget* messages = Messages(Hero());
    return messages != nullptr ? &messages->Newest() : nullptr;
  }
};

TEST_F(SampleDeathTest, ADeathSaysThatUseRestartsAndUseDoes) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  Tic();
  ASSERT_NE(Newest(), nullptr) << "the play loop gave the hero a message widget";
  EXPECT_NE(Newest()->text, DEATH_LINE);

  // A blow far beyond the body's health, through the game's damage path.
  qenSkarnObject* body = Hero()->m_pObject;
  body->ApplyDamage(nullptr, 0, 16 * 1000);
  ASSERT_NE(Hero()->m_flags & PF_DEAD, 0u);
  ASSERT_NE(Newest(), nullptr);
  EXPECT_EQ(Newest()->text, DEATH_LINE);

  // Use does nothing for the first three seconds; the line is still there when it works.
  for (int tic = 0; tic < 180; tic++) {
    Hold(1u << INPUT_ACTION_USE);
    Tic();
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << "tic " << tic;
    ASSERT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE) << "tic " << tic;
  }
  EXPECT_EQ(Newest()->text, DEATH_LINE);
  EXPECT_GT(Newest()->timeLeft, 0) << "the line outlasts the wait";
  for (int tic = 0; tic < 10 && qenSkarnGame::g_pendingGameState == GAMESTATE_NONE; tic++) {
    Hold(1u << INPUT_ACTION_USE);
    Tic();
  }
  EXPECT_NE(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE) << "Use restarts the level";
  for (int tic = 0; tic < 20 && !(m_machine.m_currentGameState == GAMESTATE_PLAYLOOP &&
                                   qenSkarnGame::g_pendingGameState == GAMESTATE_NONE);
       tic++) {
    Tic();
  }
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  ASSERT_NE(Hero()->m_pObject, nullptr);
  EXPECT_EQ(Hero()->m_flags & PF_DEAD, 0u);
  EXPECT_GT(Hero()->m_pObject->GetXSprite()->health, 0);
}

// One message line as the HUD drew it: its glyphs' places in the font's atlas, left to
// right, and where and in which grey the line stands.
struct drawnLine_t {
  std::string glyphs;
  std::string placeAndGrey;
};

class DrawnDeathHintTest : public qenGameTest::DrawnSampleTest {
 protected:
  void SetUp() override {
    DrawnSampleTest::SetUp();
    // The callbacks and the level tick are the built package's script functions.
    SetScriptFunctionSource(nullptr);
    StartDrawnSample(640, 480);
  }
  void TearDown() override {
    StopDrawnSample();
    DrawnSampleTest::TearDown();
  }

  static qenSkarnPlayer* Hero() { return PlayerMgr()->GetPlayer(0); }

  // A tic of the game instance with the buttons held.
  static void Tic(uint32_t buttons = 0) {
    PlayerMgr()->LocalCommand(0).buttons = buttons;
    SkarnGameInstance().Tick(0);
  }
  // A frame drawn as the game thread draws it, and the message lines drawn in it, newest
  // first: the rows of glyph quads in the messages' font that start at x 8 in one of the
  // four greys of a message's age (the font's other texts stand elsewhere in other greys).
  static std::vector<drawnLine_t> Frame() {
    qen::cInterpolantManager->BeginDraw();
    SkarnGameInstance().Draw();
    qen::cInterpolantManager->EndDraw();
    qenRenderCommandList::SwapFrames();
    qenRenderCommandList::RunFrameCommands();
    uint32_t atlas = 0;
    for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
      if (font->GetFont() == HudMessageFont(0) && font->GetTexture() != nullptr &&
          font->GetTexture()->m_pTexture != nullptr && font->GetTexture()->m_pTexture->GetRHITexture() != nullptr) {
        atlas = font->GetTexture()->m_pTexture->GetRHITexture()->GetNativeHandle();
      }
    }
    std::vector<drawnLine_t> lines;
    bool inLine = false;
    float lineY = 0.0f;
    for (const qenBatchDraws::draw_t& draw : qenBatchDraws::Since(0)) {
      if (atlas == 0 || draw.texture != atlas) {
        continue;
      }
      for (const qenBatchDraws::vertex_t& corner : draw.QuadCorners(0)) {
        char text[64];
        if (!inLine || corner.y != lineY) {
          lineY = corner.y;
          const uint8_t grey = corner.color.r;
          inLine = corner.x == 8.0f && (grey == 224 || grey == 192 || grey == 160 || grey == 128);
          if (inLine) {
            std::snprintf(text, sizeof(text), "y %g grey %d", corner.y, grey);
            lines.push_back({"", text});
          }
        }
        if (inLine) {
          std::snprintf(text, sizeof(text), "%g,%g ", corner.u, corner.v);
          lines.back().glyphs += text;
        }
      }
    }
    qenRHINull::ClearCallLog();
    return lines;
  }
  // How many of the lines are `line`'s text.
  static int Copies(const std::vector<drawnLine_t>& lines, const drawnLine_t& line) {
    int copies = 0;
    for (const drawnLine_t& drawn : lines) {
      copies += drawn.glyphs == line.glyphs ? 1 : 0;
    }
    return copies;
  }
};

TEST_F(DrawnDeathHintTest, TheHintStaysOnTheHudOnceUntilUseRestartsAndGoesWithTheRestart) {
  m_sample.StartNewGame();
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  Tic();
  Frame();
  Hero()->m_pObject->ApplyDamage(nullptr, 0, 16 * 1000);
  ASSERT_NE(Hero()->m_flags & PF_DEAD, 0u);
  Tic();
  const std::vector<drawnLine_t> atDeath = Frame();
  ASSERT_FALSE(atDeath.empty()) << "the death drew a message line";
  const drawnLine_t hint = atDeath.front();
  EXPECT_EQ(hint.placeAndGrey, "y 56 grey 224") << "the newest line, at the top";

  // Eleven seconds without Use (it works from 3 s): the line stands at the top of the
  // messages, once, in every frame drawn, the frames around 5 s and 10 s (when a line
  // posted at death would fade, and the one after it) each drawn.
  for (int tic = 2; tic <= 11 * 60; tic++) {
    Tic();
    const bool drawn = tic % 20 == 0 || (tic >= 295 && tic <= 305) || (tic >= 595 && tic <= 605);
    if (!drawn) {
      continue;
    }
    SCOPED_TRACE(tic);
    const std::vector<drawnLine_t> lines = Frame();
    ASSERT_FALSE(lines.empty()) << "no message line drawn";
    EXPECT_EQ(lines.front().glyphs, hint.glyphs);
    EXPECT_EQ(lines.front().placeAndGrey, hint.placeAndGrey);
    ASSERT_EQ(Copies(lines, hint), 1);
    ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
    ASSERT_NE(Hero()->m_flags & PF_DEAD, 0u) << "still lying there";
  }

  // Use restarts the level with a living body, and the hint is gone, for good.
  for (int tic = 0; tic < 30 && !(m_sample.machine.m_currentGameState == GAMESTATE_PLAYLOOP &&
                                   qenSkarnGame::g_pendingGameState == GAMESTATE_NONE && Hero()->m_pObject != nullptr &&
                                   (Hero()->m_flags & PF_DEAD) == 0);
       tic++) {
    Tic(1u << INPUT_ACTION_USE);
  }
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  ASSERT_EQ(Hero()->m_flags & PF_DEAD, 0u) << "Use restarted the level";
  for (int tic = 0; tic <= 6 * 60; tic++) {
    Tic();
    if (tic % 20 == 0) {
      SCOPED_TRACE(tic);
      ASSERT_EQ(Copies(Frame(), hint), 0) << "the hint outlived the restart";
    }
  }
}

}  // namespace
