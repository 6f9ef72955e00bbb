// The world's scene cases on OpenGL (SDL's offscreen driver, llvmpipe).
#include <gtest/gtest.h>

#include <string>

#include "tests/game/view/ScenePixelSupport.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

// Joins the shared scene cases to an OpenGL device: the template supplies the case bodies and
// calls the overrides below for whatever differs between devices.
class SceneGLTest : public qenScenePixels::ScenePixelTest<qenGLTest::GLDeviceTest> {
 protected:
  // The cases take the window size from the device's own pixel size, not from a fixed number.
  int WindowWidth() const override { return PixelWidth(); }
  int WindowHeight() const override { return PixelHeight(); }
  // The real uniform-buffer path, as after a first start.
  bool FirstStart() const override { return false; }
  // Puts the named text into the fixture's pak, so the files a case asks for can be found there.
  void ServeFile(const std::string& name, const std::string& text) override { m_pak.Set(name, text); }
};

// Each case calls the inherited member of the same name. The macro's class joins the fixture and
// case names, so it does not hide that member.
TEST_F(SceneGLTest, AWallFillsItsProjectedSpanWithFloorAndCeilingAroundIt) {
  AWallFillsItsProjectedSpanWithFloorAndCeilingAroundIt();
}

TEST_F(SceneGLTest, TheSkyDomePaintsOnlyWhereTheStencilHoldsTwo) {
  TheSkyDomePaintsOnlyWhereTheStencilHoldsTwo();
}

TEST_F(SceneGLTest, TheSkyShowsAboveTheWallsOfAParallaxRoom) { TheSkyShowsAboveTheWallsOfAParallaxRoom(); }

// A failed ASSERT inside a shared body returns only from that body. The call is the last statement
// of the case, so nothing runs on after it.
TEST_F(SceneGLTest, TheFrameStraightIntoTheWindowIsTheFrameThroughTheSceneTarget) {
  TheFrameStraightIntoTheWindowIsTheFrameThroughTheSceneTarget();
}

TEST_F(SceneGLTest, TwoLocalPlayersDrawTheUpperAndLowerHalves) {
  TwoLocalPlayersDrawTheUpperAndLowerHalves();
}

TEST_F(SceneGLTest, OcclusionRunsOnOneViewAndCanReplaceThePicture) {
  OcclusionRunsOnOneViewAndCanReplaceThePicture();
}

TEST_F(SceneGLTest, APictureThroughTheRGBAProgramTakesItsShadeAndBrightness) {
  APictureThroughTheRGBAProgramTakesItsShadeAndBrightness();
}

TEST_F(SceneGLTest, AFaceSpriteShowsItsColourAndATranslucentOneIsBlended) {
  AFaceSpriteShowsItsColourAndATranslucentOneIsBlended();
}

TEST_F(SceneGLTest, AMirrorShowsTheRoomBehindTheEyeInsideItsOwnScreenArea) {
  AMirrorShowsTheRoomBehindTheEyeInsideItsOwnScreenArea();
}

// googletest creates a new fixture object for each case and runs SetUp and TearDown around it.
TEST_F(SceneGLTest, TwoMirrorsOnScreenBothDraw) { TwoMirrorsOnScreenBothDraw(); }

TEST_F(SceneGLTest, APortalShowsItsTargetRoomDarkenedByTheTargetsShade) {
  APortalShowsItsTargetRoomDarkenedByTheTargetsShade();
}

TEST_F(SceneGLTest, AMirrorBehindAPillarShowsNothingWhereThePillarIs) {
  AMirrorBehindAPillarShowsNothingWhereThePillarIs();
}

TEST_F(SceneGLTest, AMirrorShowsASpriteBehindTheEyesLeftShoulderInItsLeftHalf) {
  AMirrorShowsASpriteBehindTheEyesLeftShoulderInItsLeftHalf();
}
TEST_F(SceneGLTest, ALinkedFloorShowsTheRoomBelowWithItsEdgesMeetingTheRoomAbove) {
  ALinkedFloorShowsTheRoomBelowWithItsEdgesMeetingTheRoomAbove();
}
TEST_F(SceneGLTest, AMirrorShowsTheSkyOfTheMirroredRoom) { AMirrorShowsTheSkyOfTheMirroredRoom(); }
TEST_F(SceneGLTest, TwoMirrorsShowTwoSkyGroupsOfTheMirroredRooms) {
  TwoMirrorsShowTwoSkyGroupsOfTheMirroredRooms();
}

}  // namespace
