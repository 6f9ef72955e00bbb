/*
 * Tests one player's automap through its state and drawing none of it: creation, zoom steps, the
 * tic, scrolling, opening and closing, the console command, and the stream and archive forms. The
 * fixture puts a body for player 0 in a one-room level; a test then sets fields or command
 * buttons, calls Tick or a setter and reads the live values and their interpolants. Position and
 * angle come from the body, so the body has to exist before a tic has any effect. The saved forms
 * are read into a second automap, or fed with short and non-finite data.
 */
#include "game/view/Automap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "game/level/Level.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace {

using Automap = qenSkarnAutomapLocal;

// Starts each test with an empty level; tests that need a body call Player(), which builds the
// level first.
class AutomapTest : public qenPlayerTest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    qenSkarnLevel::Clear();
  }
  void TearDown() override {
    // The bodies belong to sprites of the level, so the players let go of them before the level is
    // cleared; otherwise they would keep pointers into a level that is gone.
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    qenSkarnLevel::Clear();
    PlayerTest::TearDown();
  }

  // Player 0 with a body at (64, -64, 32) facing yaw.
  qenSkarnPlayer* Player(float yaw = 0.0f) {
    // Map units are 8 to a world unit with y flipped, so the sprite at (512, 512) stands at world
    // (64, -64). SetOrigin then lifts it to z 32. Player and object are linked both ways.
    qenFixtures::BuildSquare(1024);
    qenSkarnLevel::PrepareLevel();
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    sprite_s* sprite = qenFixtures::AddXSprite(0, 512, 512, 0, 231, 6);
    player->m_pObject = sprite->object;
    sprite->object->m_pPlayer = player;
    sprite->object->SetOrigin(qenVec3(64.0f, -64.0f, 32.0f));
    sprite->object->m_yaw = yaw;
    return player;
  }
  static Automap& Map(qenSkarnPlayer* player) { return *static_cast<Automap*>(PlayerAutomap(player)); }
};

TEST_F(AutomapTest, EveryPlayerGetsAFreshAlignedAutomapWhoseInterpolantsLeaveWithIt) {
  qenSkarnPlayer player;
  auto* first = dynamic_cast<Automap*>(PlayerAutomap(&player));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  EXPECT_FALSE(first->m_bActive || first->m_bHasMap || first->m_bMarkers);
  EXPECT_TRUE(first->m_bFollow);
  EXPECT_EQ(first->m_fZoom, 1536.0f);
  EXPECT_EQ(first->m_angle.Value(), 0.0f);
  EXPECT_EQ(first->m_vPosition.x, 0.0f);
  EXPECT_TRUE(first->m_positionLerp.IsLinked() && first->m_zoomLerp.IsLinked() && first->m_angleLerp.IsLinked());

  // A second request for the same record must return the same object, or state such as the zoom
  // would be lost between calls.
  EXPECT_EQ(PlayerAutomap(&player), first) << "made once";
  EXPECT_EQ(first->m_pOwner, &player);

  // Another record of the same number gets a fresh one and the old one is deleted; its
  // interpolants leave the manager's list (the sanitizer reports a stale link on the
  // passes below).
  const uint32_t linked = qen::cInterpolantManager->GetNumInterpolants();
  // Marks the old map, so that handing it on to the next player instead of making a new one would
  // show in the check of m_bActive below.
  first->m_bActive = true;
  qenSkarnPlayer next;
  const qenSkarnAutomapLocal* second = PlayerAutomap(&next);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->m_pOwner, &next);
  EXPECT_FALSE(second->m_bActive);
  // The count stays equal because the old map's interpolants leave as the new map's join; a larger
  // count would mean that stale ones are still linked.
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), linked);
  qen::cInterpolantManager->SaveAllPrevious();
  qen::cInterpolantManager->Update();
}

// The step depends on the current zoom, not on the target: 2048 far out, shrinking to 102.4 at the
// closest zoom, so 1536 goes to 1536 + 102.4 = 1638.4. A target nearer than one step is taken
// exactly: 1600 is 64 away from 1536 and lands on it.
TEST_F(AutomapTest, ZoomingEasesOffNearTheClosestZoomAndStopsOnTheTarget) {
  struct step_t {
    float from, target, to;
  };
  const step_t steps[] = {
      {98304.0f, 1536.0f, 96256.0f},  // fastest far out
      {50000.0f, 98304.0f, 52048.0f},
      {24920.064f, 1536.0f, 23896.064f},  // half way up the ease: 1024
      {1536.0f, 98304.0f, 1638.4f},       // slowest at the closest zoom
      {1600.0f, 1536.0f, 1536.0f},        // never past the target
      {98000.0f, 98304.0f, 98304.0f},
      {1536.0f, 1536.0f, 1536.0f},
  };
  for (const step_t& step : steps) {
    SCOPED_TRACE(step.from);
    EXPECT_NEAR(Automap::StepZoom(step.from, step.target), step.to, 0.05f);
  }
  // Whole sweeps in and out end exactly on the limits, every step moving.
  for (const float target : {1536.0f, 98304.0f}) {
    // Each sweep starts at the opposite limit.
    float zoom = target == 1536.0f ? 98304.0f : 1536.0f;
    int32_t tics = 0;
    // The exact comparison works because the last step lands on the target itself. The cap ends a
    // sweep that gets stuck; even at the slowest step of 102.4 the 96768 units between the limits
    // need only 945 tics.
    while (zoom != target && tics < 1000) {
      const float next = Automap::StepZoom(zoom, target);
      // The final step may be shorter than the minimum, so it is exempt from the size check.
      if (next != target) {
        EXPECT_GT(std::fabs(next - zoom), 100.0f);
      }
      zoom = next;
      tics++;
    }
    EXPECT_EQ(zoom, target);
  }
}

TEST_F(AutomapTest, TheTicFollowsTheBodyAndActsOnTheKeysOnlyWhileOpen) {
  qenSkarnPlayer* player = Player(1.0f);
  Automap& map = Map(player);
  // One set of buttons serves both halves of the test: zoom, follow and move are all held, first
  // with the map closed and then with it open.
  player->m_cmd.buttons = Automap::BUTTON_ZOOM_OUT | Automap::BUTTON_FOLLOW | Automap::BUTTON_FORWARD;
  map.Tick();
  EXPECT_EQ(map.m_angle.Value(), 1.0f);
  EXPECT_EQ(map.m_vPosition.x, 64.0f);
  EXPECT_EQ(map.m_fZoom, 1536.0f) << "closed: no zoom";
  EXPECT_TRUE(map.m_bFollow);
  // A closed map must leave the movement button in the command, or the player could not walk.
  EXPECT_NE(player->m_cmd.buttons & Automap::BUTTON_FORWARD, 0u);

  map.SetActive(true);
  map.Tick();  // zoom out and into scroll mode; the scroll starts next tic
  EXPECT_NEAR(map.m_fZoom, 1638.4f, 0.01f);
  EXPECT_FALSE(map.m_bFollow);
  EXPECT_EQ(player->m_cmd.buttons & Automap::MOVE_BUTTONS, 0u) << "the player stands while the map scrolls";

  // Without an owner body nothing happens at all.
  player->m_pObject = nullptr;
  // Zooming in would bring 1638.4 back towards 1536, so the unchanged zoom shows that the tic
  // stopped before the keys.
  player->m_cmd.buttons = Automap::BUTTON_ZOOM_IN | Automap::BUTTON_FORWARD;
  map.Tick();
  EXPECT_NEAR(map.m_fZoom, 1638.4f, 0.01f);
  EXPECT_NE(player->m_cmd.buttons & Automap::BUTTON_FORWARD, 0u);
}

// The step is a 64th of the zoom and at least 10: 1536 gives 24, 64000 gives 1000, and 320 would
// give 5 but moves 10. Two keys together move a full step along both axes, so a diagonal is not
// shortened.
TEST_F(AutomapTest, ScrollModeMovesByAZoomSizedStepInTheMapsFrame) {
  struct scroll_t {
    float zoom;
    uint32_t buttons;
    float dx, dy;
  };
  const scroll_t cases[] = {
      {1536.0f, Automap::BUTTON_FORWARD, 0.0f, 24.0f},
      {1536.0f, Automap::BUTTON_BACKWARD, 0.0f, -24.0f},
      {1536.0f, Automap::BUTTON_RIGHT, 24.0f, 0.0f},
      {1536.0f, Automap::BUTTON_LEFT | Automap::BUTTON_FORWARD, -24.0f, 24.0f},
      {64000.0f, Automap::BUTTON_FORWARD, 0.0f, 1000.0f},
      {320.0f, Automap::BUTTON_RIGHT, 10.0f, 0.0f},  // never below 10
  };
  qenSkarnPlayer* player = Player(0.0f);
  Automap& map = Map(player);
  for (const scroll_t& c : cases) {
    SCOPED_TRACE(c.zoom);
    SCOPED_TRACE(c.buttons);
    map.SetActive(true);
    map.SetFollowMode(false);
    map.m_fZoom = c.zoom;
    // The position goes in after SetActive and SetFollowMode, since opening the map moves it onto
    // the body and would overwrite the start point.
    map.m_vPosition = qenVec3(100.0f, 200.0f, 0.0f);
    player->m_cmd.buttons = c.buttons;
    map.Tick();
    EXPECT_NEAR(map.m_vPosition.x, 100.0f + c.dx, 0.001f);
    EXPECT_NEAR(map.m_vPosition.y, 200.0f + c.dy, 0.001f);
    EXPECT_EQ(player->m_cmd.buttons, 0u);
  }
}

TEST_F(AutomapTest, OpeningAndFollowingJumpWithoutASweepAndClosingSnapsTheView) {
  qenSkarnPlayer* player = Player(0.5f);
  Automap& map = Map(player);
  map.m_fZoom = 4000.0f;
  map.m_bFollow = false;
  map.m_vPosition = qenVec3(-900.0f, 900.0f, 0.0f);
  // Saves the far point as the previous value too; if opening only set the live position, the map
  // would still blend in from -900.
  map.m_positionLerp.SavePrevious();
  map.SetActive(true);
  EXPECT_EQ(map.m_angleLerp.Get().Value(), 0.5f);
  EXPECT_EQ(map.m_positionLerp.GetPrevious().x, 64.0f);
  EXPECT_EQ(map.m_fZoom, 4000.0f) << "the zoom keeps its value";

  map.m_vPosition = qenVec3(-900.0f, 900.0f, 0.0f);
  map.m_positionLerp.SavePrevious();
  map.SetFollowMode(true);
  EXPECT_EQ(map.m_positionLerp.GetPrevious().x, 64.0f);
  EXPECT_EQ(map.m_positionLerp.Get().y, -64.0f);

  player->m_pObject->SetOrigin(qenVec3(300.0f, 300.0f, 32.0f));
  // The body has jumped to 300, so closing must also bring the eye's previous value there; an
  // older one would make the view slide across the gap.
  PlayerView(player)->UpdateFromPlayer(false, qenVec3());
  map.SetActive(false);
  EXPECT_FALSE(map.m_bActive);
  EXPECT_NEAR(PlayerView(player)->GetEyeInterpolant().GetPrevious().x, 300.0f, 0.001f)
      << "the view resumes without a slide";
}

TEST_F(AutomapTest, TheCommandTogglesTheIssuersMapOnlyInThePlayLoop) {
  qenSkarnPlayer* player = Player();
  Automap& map = Map(player);
  // The command is ignored in state 1 and toggles the map in state 2. The state is global, so it
  // is set before each group of commands.
  qenSkarnGame::g_currentGameState = 1;
  Cmd_Execute("automap", 0);
  EXPECT_FALSE(map.m_bActive);
  qenSkarnGame::g_currentGameState = 2;
  Cmd_Execute("automap", 0);
  EXPECT_TRUE(map.m_bActive);
  EXPECT_TRUE(PlayerAutomapActive(player));
  Cmd_Execute("automap", 0);
  EXPECT_FALSE(map.m_bActive);
}

// The stream holds active, has-map, angle, follow, zoom and position in that order: 1 + 1 + 4 + 1
// + 4 + 12 = 23 bytes, floats low byte first. The markers flag is set here but has no byte of its
// own, so a change to the layout breaks existing saves.
TEST_F(AutomapTest, TheStreamFormIs23BytesAndReadsBackWithoutTheMarkers) {
  qenSkarnPlayer* player = Player();
  Automap& map = Map(player);
  map.m_bActive = true;
  map.m_bHasMap = true;
  map.m_bMarkers = true;
  map.m_angle = 1.5f;
  map.m_bFollow = false;
  map.m_fZoom = 2048.0f;
  map.m_vPosition = qenVec3(1.0f, -2.0f, 0.5f);
  qenBufferStreamGrowable written;
  map.WriteStream(written);
  ASSERT_EQ(written.GetOffset(), 23u);
  qenBufferStreamDirect stream(written.GetBuffer(), 23);
  const uint8_t expected[23] = {1, 1, 0x00, 0x00, 0xC0, 0x3F, 0, 0x00, 0x00, 0x00, 0x45, 0x00,
                                0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F};
  EXPECT_EQ(std::memcmp(stream.GetBuffer(), expected, 23), 0);

  Automap copy(player);
  copy.m_bMarkers = false;
  // Reading begins at the current offset, so the stream is rewound to its first byte.
  stream.SetOffset(0);
  ASSERT_TRUE(copy.ReadStream(stream));
  EXPECT_TRUE(copy.m_bActive && copy.m_bHasMap);
  EXPECT_FALSE(copy.m_bFollow);
  EXPECT_FALSE(copy.m_bMarkers);
  EXPECT_EQ(copy.m_angle.Value(), 1.5f);
  EXPECT_EQ(copy.m_fZoom, 2048.0f);
  EXPECT_EQ(copy.m_vPosition.y, -2.0f);

  qenArchive archive;
  map.WriteArchive(archive);
  qenArchive read(archive.GetData(), archive.GetSize());
  Automap fromArchive(player);
  ASSERT_TRUE(fromArchive.ReadArchive(read));
  EXPECT_TRUE(fromArchive.m_bActive && fromArchive.m_bHasMap && !fromArchive.m_bFollow);
  EXPECT_EQ(fromArchive.m_angle.Value(), 1.5f);
  EXPECT_EQ(fromArchive.m_fZoom, 2048.0f);
  EXPECT_EQ(fromArchive.m_vPosition.z, 0.5f);
}

TEST_F(AutomapTest, DamagedOrOutOfRangeSavesAreRefusedOrTamed) {
  qenSkarnPlayer* player = Player();
  Automap& map = Map(player);
  // Short stream and archive: refused, nothing changed.
  uint8_t bytes[23] = {1, 1};
  // One byte short of a full record. Its two leading ones would switch on active and has-map if
  // the reader applied fields before noticing the end, which the m_bActive check below would
  // catch.
  qenBufferStreamDirect shortStream(bytes, 22);
  map.m_fZoom = 5000.0f;
  EXPECT_FALSE(map.ReadStream(shortStream));
  EXPECT_NE(Warnings().find("qenSkarnAutomapLocal::ReadStream: damaged automap"), std::string::npos);
  qenArchive empty;
  qenArchive emptyView(empty.GetData(), empty.GetSize());
  EXPECT_FALSE(map.ReadArchive(emptyView));
  EXPECT_NE(Warnings().find("qenSkarnAutomapLocal::ReadArchive: damaged automap"), std::string::npos);
  EXPECT_EQ(map.m_fZoom, 5000.0f);
  EXPECT_FALSE(map.m_bActive);

  // Non-finite angle and position read as 0; zooms clamp into range.
  struct tame_t {
    float angle, zoom, x, wantZoom;
  };
  const float inf = INFINITY, nan = NAN;
  // A zoom of 1 rises to 1536, 1e9 drops to 98304, and a NaN zoom becomes 1536; a NaN compares
  // false with everything, so a plain pair of range comparisons would let it through.
  for (const tame_t& c : {tame_t{nan, 1.0f, inf, 1536.0f}, tame_t{inf, 1e9f, nan, 98304.0f},
                          tame_t{0.25f, nan, -inf, 1536.0f}}) {
    qenBufferStreamGrowable written;
    // The fields follow the order that WriteStream uses; the reader has no tags to tell them
    // apart.
    written.WriteBool(false);
    written.WriteBool(false);
    written.WriteFloat(c.angle);
    written.WriteBool(true);
    written.WriteFloat(c.zoom);
    written.WriteVec3(qenVec3(c.x, 1.0f, 2.0f));
    qenBufferStreamDirect stream(written.GetBuffer(), written.GetOffset());
    ASSERT_TRUE(map.ReadStream(stream));
    EXPECT_TRUE(std::isfinite(map.m_angle.Value()));
    EXPECT_EQ(map.m_vPosition.x, 0.0f);
    // Only the bad component is replaced: y keeps its 1 while x becomes 0.
    EXPECT_EQ(map.m_vPosition.y, 1.0f);
    EXPECT_EQ(map.m_fZoom, c.wantZoom);
  }
}

}  // namespace
