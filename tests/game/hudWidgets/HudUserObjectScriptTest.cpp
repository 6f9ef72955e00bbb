// The player's eight script entries for HUD objects, called by a compiled script through
// the real script host and the game's own registration pass.

#include <gtest/gtest.h>

#include <string>

#include "engine/script/ScriptBinding.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/hudWidgets/UserObjectWidget.h"
#include "game/player/Player.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

// A compiled script fetches its player through a registered native function, calls the HUD object
// entries on it and returns what it found as bits; the test then reads the stored values straight
// from the two widgets. The player passes through the static slot declared here, which SetUp
// fills, TestPlayer reads and TearDown clears, because a function given as a template argument
// carries no fixture. SetUp must hook in Register before Start compiles source that calls
// TestPlayer(), and attach both widgets before the script runs.
qenSkarnPlayer*& ScriptPlayer() {
  static qenSkarnPlayer* s_player = nullptr;
  return s_player;
}
qenSkarnPlayer* TestPlayer() { return ScriptPlayer(); }

class HudUserObjectScriptTest : public qenTest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    OnScriptObjectInit(this, &HudUserObjectScriptTest::Register);
    m_player = PlayerMgr()->GetPlayer(0);
    ScriptPlayer() = m_player;
    // The entries without "Front" in their name work on m_userHud, the others on m_hudWidget. The
    // player's HUD set holds weak pointers, so the fixture's own members keep the two widgets
    // alive.
    PlayerHudWidgets(m_player)->m_userHud = m_back;
    PlayerHudWidgets(m_player)->m_hudWidget = m_front;
  }
  void TearDown() override {
    // Cleared before ResetPlayerMgr, so the static slot does not carry this test's player into the
    // next one.
    ScriptPlayer() = nullptr;
    ScriptTest::TearDown();
    ResetPlayerMgr();
  }
  void Register() {
    AngelScript::asIScriptEngine* engine = qen::cScriptManager->GetEngine();
    qenScript::RegisterFunction(engine, "skarnPlayer@ TestPlayer()", qenScript::Function<&TestPlayer>());
  }

  qenSkarnPlayer* m_player = nullptr;
  qenSharedPtr<qenSkarnHudWidget> m_back{new qenSkarnHudUserObjectWidget(nullptr)};
  qenSharedPtr<qenSkarnHudWidget> m_front{new qenSkarnHudUserObjectWidget(nullptr)};
};

TEST_F(HudUserObjectScriptTest, AScriptPlacesFindsAndRemovesObjects) {
  // Each check that holds adds its own bit. Bit 16 must stay clear, since id 2 was added to the
  // front widget only, so the expected sum is 47. The first call leaves out its last two arguments
  // to take the declared defaults.
  Start(
      "int Place() {\n"
      "  skarnPlayer@ p = TestPlayer();\n"
      "  p.AddUserHudPicnum(1, 10.0f, 20.0f, 2.0f, 3.0f, -5, 4, 0.5f, 2210, 0x21);\n"
      "  p.AddFrontUserHudPicnum(2, 1.0f, 2.0f, 1.0f, 1.0f, 0, 0, 0.0f, 2210, 0, 0.5f, 0.25f);\n"
      "  p.AddUserHudQAV(3, 40.0f, 50.0f, -2, 999, true);\n"
      "  p.AddFrontUserHudQAV(4, 40.0f, 50.0f, 0, 999, false);\n"
      "  int found = 0;\n"
      "  if (p.UserHudObjectExists(1)) found |= 1;\n"
      "  if (p.FrontUserHudObjectExists(2)) found |= 2;\n"
      "  if (p.UserHudObjectExists(3)) found |= 4;\n"
      "  if (p.FrontUserHudObjectExists(4)) found |= 8;\n"
      "  if (p.UserHudObjectExists(2)) found |= 16;\n"
      "  p.RemoveUserHudObject(3);\n"
      "  p.RemoveFrontUserHudObject(4);\n"
      "  if (!p.UserHudObjectExists(3) && !p.FrontUserHudObjectExists(4)) found |= 32;\n"
      "  return found;\n"
      "}\n"
      "void main() {}\n");
  EXPECT_EQ(RunInt("int Place()"), 1 | 2 | 4 | 8 | 32);
  auto* back = static_cast<qenSkarnHudUserObjectWidget*>(m_back.Get());
  auto* front = static_cast<qenSkarnHudUserObjectWidget*>(m_front.Get());
  const qenSkarnHudUserObjectWidget::userObjectInfo_s* picture = back->FindObject(1);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->y, 20.0f);
  EXPECT_EQ(picture->yScale, 3.0f);
  EXPECT_EQ(picture->shade, -5);
  EXPECT_EQ(picture->palette, 4);
  EXPECT_EQ(picture->picnum, 2210);
  EXPECT_EQ(picture->flags, 0x21);
  EXPECT_EQ(picture->uMax, 0.999f) << "the declaration's default";
  ASSERT_NE(front->FindObject(2), nullptr);
  EXPECT_EQ(front->FindObject(2)->vMax, 0.25f);
}

}  // namespace
