// The world's scene cases on Vulkan (lavapipe under the test's X server, validation layer
// on): the same cases and expected pixels as on OpenGL, drawn through the world programs of
// the build's Vulkan archive.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/view/ScenePixelSupport.h"
#include "tests/rhi/vulkan/VKShaderTestSupport.h"

namespace {

// Binds the shared scene cases to a Vulkan device by passing the device fixture as the template's
// base, so one class carries both the cases and the device they draw on. The overrides are the
// points where the shared code asks this fixture for its window size and hands it files.
class SceneVKTest : public qenScenePixels::ScenePixelTest<qenVKTest::VKProgramsDeviceTest> {
 protected:
  int WindowWidth() const override { return PixelWidth(); }
  int WindowHeight() const override { return PixelHeight(); }
  // Stores the text in the inherited m_pak under the name the case gave.
  void ServeFile(const std::string& name, const std::string& text) override { m_pak.Set(name, text); }
};

// TEST_F generates a class with a longer name, derived from SceneVKTest, so the call in the body
// finds the inherited case and doesn't recurse. An inherited case runs on this fixture only if a
// TEST_F here calls it.
TEST_F(SceneVKTest, AWallFillsItsProjectedSpanWithFloorAndCeilingAroundIt) {
  AWallFillsItsProjectedSpanWithFloorAndCeilingAroundIt();
}

TEST_F(SceneVKTest, TheSkyDomePaintsOnlyWhereTheStencilHoldsTwo) { TheSkyDomePaintsOnlyWhereTheStencilHoldsTwo(); }

TEST_F(SceneVKTest, TheSkyShowsAboveTheWallsOfAParallaxRoom) { TheSkyShowsAboveTheWallsOfAParallaxRoom(); }

TEST_F(SceneVKTest, TheFrameStraightIntoTheWindowIsTheFrameThroughTheSceneTarget) {
  TheFrameStraightIntoTheWindowIsTheFrameThroughTheSceneTarget();
}

TEST_F(SceneVKTest, TwoLocalPlayersDrawTheUpperAndLowerHalves) { TwoLocalPlayersDrawTheUpperAndLowerHalves(); }

TEST_F(SceneVKTest, OcclusionRunsOnOneViewAndCanReplaceThePicture) {
  OcclusionRunsOnOneViewAndCanReplaceThePicture();
}

TEST_F(SceneVKTest, APictureThroughTheRGBAProgramTakesItsShadeAndBrightness) {
  APictureThroughTheRGBAProgramTakesItsShadeAndBrightness();
}

TEST_F(SceneVKTest, AFaceSpriteShowsItsColourAndATranslucentOneIsBlended) {
  AFaceSpriteShowsItsColourAndATranslucentOneIsBlended();
}

// A fatal assertion inside a case returns from that case only; nothing follows the call here, so
// no further check is needed.
TEST_F(SceneVKTest, AMirrorShowsTheRoomBehindTheEyeInsideItsOwnScreenArea) {
  AMirrorShowsTheRoomBehindTheEyeInsideItsOwnScreenArea();
}

TEST_F(SceneVKTest, TwoMirrorsOnScreenBothDraw) { TwoMirrorsOnScreenBothDraw(); }

TEST_F(SceneVKTest, APortalShowsItsTargetRoomDarkenedByTheTargetsShade) {
  APortalShowsItsTargetRoomDarkenedByTheTargetsShade();
}

TEST_F(SceneVKTest, AMirrorBehindAPillarShowsNothingWhereThePillarIs) {
  AMirrorBehindAPillarShowsNothingWhereThePillarIs();
}

TEST_F(SceneVKTest, AMirrorShowsASpriteBehindTheEyesLeftShoulderInItsLeftHalf) {
  AMirrorShowsASpriteBehindTheEyesLeftShoulderInItsLeftHalf();
}

TEST_F(SceneVKTest, ALinkedFloorShowsTheRoomBelowWithItsEdgesMeetingTheRoomAbove) {
  ALinkedFloorShowsTheRoomBelowWithItsEdgesMeetingTheRoomAbove();
}

TEST_F(SceneVKTest, AMirrorShowsTheSkyOfTheMirroredRoom) { AMirrorShowsTheSkyOfTheMirroredRoom(); }

// Test names must stay unique within the suite; the filter SceneVKTest.TwoMirrors* selects this
// test and TwoMirrorsOnScreenBothDraw.
TEST_F(SceneVKTest, TwoMirrorsShowTwoSkyGroupsOfTheMirroredRooms) { TwoMirrorsShowTwoSkyGroupsOfTheMirroredRooms(); }

}  // namespace
