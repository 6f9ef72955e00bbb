#include "game/view/Viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/math/Random.h"
#include "engine/rendering/RenderCommands.h"
#include "game/level/Level.h"
#include "game/view/Automap.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace {

using namespace qenSkarnLevel;

constexpr float kPiRadians = 3.14159265f;

// The window size the layouts are computed for.
struct windowSize_t : qenPlatformApp {
  static void Set(int32_t width, int32_t height) {
    qenPlatform::cApp->*(&windowSize_t::m_windowWidth) = width;
    qenPlatform::cApp->*(&windowSize_t::m_windowHeight) = height;
  }
};

int g_sceneDraws = 0;
void CountSceneDraw(const sceneDrawLists_t&) { g_sceneDraws++; }

class ViewportTest : public qenPlayerTest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    qenSkarnLevel::Clear();
    // Every picture 64 x 64 (a number no sheet holds reads tile 0).
    qenFixtures::LoadTiles(qenGameTest::BaseFolder(), {{0, {64, 64}}, {1, {64, 64}}});
    windowSize_t::Set(640, 480);
    // Scene lists live in the frame's command memory.
    qenRenderCommandList::ResetForTests();
    qenRenderCommandList::Init();
    m_previousDraw = SceneDrawHook();
    SceneDrawHook() = CountSceneDraw;
    g_sceneDraws = 0;
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    SceneDrawHook() = m_previousDraw;
    ViewportHooks() = DefaultViewportHooks();
    Cvar_Set("r_fov", "74");
    qenSkarnLevel::Clear();
    qenFixtures::UnloadTiles();
    qenRenderCommandList::ResetForTests();
    PlayerTest::TearDown();
  }

  // Player 0 with a body at (64, -64, 32) in a room of 128 x 128 world units, floor 0,
  // ceiling 64.
  qenSkarnPlayer* Player(int32_t roomSize = 1024) {
    qenFixtures::BuildSquare(roomSize);
    PrepareLevel();
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    sprite_s* sprite = qenFixtures::AddXSprite(0, 512, 512, 0, 231, 6);
    player->m_pObject = sprite->object;
    sprite->object->m_pPlayer = player;
    sprite->object->SetOrigin(qenVec3(64.0f, -64.0f, 32.0f));
    sprite->object->m_yaw = 0.0f;
    sprite->object->m_pitch = 0.0f;
    player->m_fViewHeight = 32.0f;
    return player;
  }

  sceneDrawFn_t m_previousDraw = nullptr;
};

TEST_F(ViewportTest, EachLocalUserGetsItsCellOfTheSplitScreen) {
  struct row_t {
    int n, user, x, y, w, h;
  };
  // 640 x 480, y from the bottom; cells at least as tall as wide shrink to width / 1.3333334
  // and move up by half of what they lost.
  const row_t rows[] = {
      {1, 0, 0, 0, 640, 480},     {2, 0, 0, 240, 640, 240},   {2, 1, 0, 0, 640, 240},
      {3, 0, 0, 240, 640, 240},   {3, 1, 0, 0, 320, 240},     {3, 2, 320, 0, 320, 240},
      {4, 1, 320, 240, 320, 240}, {4, 2, 0, 0, 320, 240},     {5, 4, 213, 40, 213, 159},
      {6, 2, 426, 280, 213, 159}, {7, 3, 0, 160, 213, 160},   {7, 4, 426, 160, 213, 160},
      {8, 0, 0, 320, 213, 160},   {8, 6, 213, 0, 213, 160},   {8, 7, 426, 0, 213, 160},
  };
  for (const row_t& row : rows) {
    PlayerMgr()->InitLocalPlayers(row.n);
    qenSkarnViewport* view = PlayerView(PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(row.user)));
    ASSERT_NE(view, nullptr);
    view->ComputeRect(0, 0);
    const int32_t* r = view->GetRect();
    EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}), (std::vector<int32_t>{row.x, row.y, row.w, row.h}))
        << row.n << " players, user " << row.user;
  }
  // No user of the middle cell of the 3 x 3 grid.
  PlayerMgr()->InitLocalPlayers(8);
  for (uint32_t user = 0; user < 8; user++) {
    qenSkarnViewport* view = PlayerView(PlayerMgr()->GetLocalPlayer(user));
    view->ComputeRect(0, 0);
    EXPECT_FALSE(view->GetRect()[0] == 213 && view->GetRect()[1] == 160) << user;
  }
  // A size passed in is used whole.
  PlayerMgr()->InitLocalPlayers(4);
  qenSkarnViewport* view = PlayerView(PlayerMgr()->GetLocalPlayer(3));
  view->ComputeRect(100, 50);
  EXPECT_EQ((std::vector<int32_t>{view->GetRect()[0], view->GetRect()[1], view->GetRect()[2], view->GetRect()[3]}),
            (std::vector<int32_t>{0, 0, 100, 50}));
}

TEST_F(ViewportTest, TargetsComeFromTheBodyWithWrappedAnglesBobAndShear) {
  qenSkarnPlayer* player = Player();
  qenSkarnViewport& view = *PlayerView(player);
  qenSkarnObject& body = *player->m_pObject;
  body.m_yaw = 3.0f;
  body.m_pitch = 0.5f;
  player->m_vRecoil = qenVec3(0.01f, 0.02f, 0.2f);
  player->m_vViewOffset = qenVec3(0.03f, 0.04f, 0.2f);
  player->m_fHorizon = 30.0f;
  player->m_moveBob.width = 2.0f;
  player->m_moveBob.height = 1.5f;
  view.UpdateFromPlayer(true, qenVec3());
  // 3.0 + 0.2 wraps before the offset is added.
  EXPECT_NEAR(view.GetYaw(), 3.2f - 2.0f * kPiRadians + 0.2f, 1e-5f);
  EXPECT_EQ(view.GetPitch(), 0.0f) << "no full pitch";
  EXPECT_NEAR(view.GetRoll(), 0.06f, 1e-6f);
  const float tanHalf = view.GetRenderView().m_fTanHalfFov;
  EXPECT_NEAR(view.GetPitchShift(), 30.0f / (tanHalf * 2.215f) * 0.017453292f + 0.03f + 0.01f, 1e-6f);
  // The bob along the side axis of the yaw (the view's right), the height from the eye
  // height.
  const float yaw = view.GetYaw();
  EXPECT_NEAR(view.GetEye().x, 64.0f + std::cos(yaw) * 2.0f, 1e-4f);
  EXPECT_NEAR(view.GetEye().y, -64.0f - std::sin(yaw) * 2.0f, 1e-4f);
  EXPECT_EQ(view.GetEye().z, 33.5f);
  // Snap: every interpolant at its new value.
  EXPECT_EQ(view.GetEyeInterpolant().Get().z, 33.5f);
  EXPECT_EQ(view.GetShiftInterpolant().Get(), view.GetPitchShift());

  // Full pitch: the pitch turns, the shear is gone.
  player->m_bFull3DPitch = true;
  view.UpdateFromPlayer(false, qenVec3());
  EXPECT_NEAR(view.GetPitch(), -0.5f + 0.01f + 0.03f, 1e-6f);
  EXPECT_EQ(view.GetPitchShift(), 0.0f);

  // An offset moves the previous eye along with the jump.
  const qenVec3 before = view.GetEyeInterpolant().GetPrevious();
  view.UpdateFromPlayer(false, qenVec3(10.0f, -4.0f, 0.0f));
  EXPECT_EQ(view.GetEyeInterpolant().GetPrevious().x, before.x + 10.0f);
  EXPECT_EQ(view.GetEyeInterpolant().GetPrevious().y, before.y - 4.0f);

  // Without a body nothing changes.
  player->m_pObject = nullptr;
  const qenVec3 eye = view.GetEye();
  view.UpdateFromPlayer(true, qenVec3(100.0f, 0.0f, 0.0f));
  EXPECT_EQ(view.GetEye().x, eye.x);
}

TEST_F(ViewportTest, TheChaseCameraStandsBehindAndStopsShortOfAWall) {
  // A big room: 160 units behind, at a height from the horizon (looking down here, so the
  // camera stays under the ceiling at 64).
  qenSkarnPlayer* player = Player(8192);
  qenSkarnViewport& view = *PlayerView(player);
  player->m_pObject->SetOrigin(qenVec3(512.0f, -512.0f, 32.0f));
  player->m_pObject->m_yaw = 0.5f;
  player->m_fHorizon = -12.0f;
  view.m_bChaseCamera = true;
  view.UpdateFromPlayer(true, qenVec3());
  const float h = -12.0f * 1.0471976f;
  EXPECT_NEAR(view.GetEye().x, 512.0f - std::sin(0.5f) * 160.0f, 1e-3f);
  EXPECT_NEAR(view.GetEye().y, -512.0f - std::cos(0.5f) * 160.0f, 1e-3f);
  EXPECT_NEAR(view.GetEye().z, 32.0f + (0.75f * h * 160.0f + 4096.0f) / 128.0f, 1e-4f);
  EXPECT_EQ(view.GetYaw(), 0.5f);
  EXPECT_EQ(view.GetRoll(), 0.0f);

  // Backed against the wall at y = -128 (yaw 0 looks away from it): 8 units in front.
  qenSkarnLevel::Clear();
  player = Player();
  player->m_pObject->SetOrigin(qenVec3(64.0f, -64.0f, 32.0f));
  player->m_fHorizon = 0.0f;
  view.UpdateFromPlayer(true, qenVec3());
  EXPECT_NEAR(view.GetEye().x, 64.0f, 0.05f);
  EXPECT_NEAR(view.GetEye().y, -120.0f, 0.05f);
  // Looking up, the camera would rise through the ceiling: it stops 8 under it.
  player->m_fHorizon = 12.0f;
  qenSkarnLevel::Clear();
  player = Player(8192);
  player->m_pObject->SetOrigin(qenVec3(512.0f, -512.0f, 32.0f));
  view.UpdateFromPlayer(true, qenVec3());
  EXPECT_NEAR(view.GetEye().z, 56.0f, 0.05f);
}

TEST_F(ViewportTest, SetupViewClampsTheFieldOfViewShakeAndEye) {
  qenSkarnPlayer* player = Player();
  qenSkarnViewport& view = *PlayerView(player);
  view.ComputeRect(0, 0);
  Cvar_Set("r_fov", "5");
  view.UpdateFromPlayer(true, qenVec3());
  ASSERT_TRUE(view.SetupView());
  EXPECT_EQ(view.GetRenderView().m_fFov, 8.0f);
  EXPECT_NEAR(view.GetRenderView().m_fTanHalfFov, std::tan(4.0f * kPiRadians / 180.0f), 1e-6f);
  EXPECT_EQ(view.GetRenderView().m_fZNear, 0.1f);
  EXPECT_EQ(view.GetRenderView().m_fZFar, 32768.0f);
  EXPECT_EQ(player->m_nEyeSector, 0);

  // Shake amounts summing to 400 shake by 20 at most, and the game's random sequence is
  // not touched by drawing.
  Cvar_Set("r_fov", "90");
  player->m_fShake = 250.0f;
  player->m_fQuakeMagnitude = 150.0f;
  Math::SetRandomSeed(7);
  float largest = 0.0f;
  for (int frame = 0; frame < 50; frame++) {
    ASSERT_TRUE(view.SetupView());
    const qenVec3 d = view.GetRenderView().m_origin - view.GetEye();
    largest = std::fmax(largest, std::fmax(std::fabs(d.x), std::fabs(d.y)));
  }
  EXPECT_LE(largest, 20.0f);
  EXPECT_GT(largest, 10.0f);
  const int drawn = Math::Rand();
  Math::SetRandomSeed(7);
  EXPECT_EQ(Math::Rand(), drawn);
  player->m_fShake = player->m_fQuakeMagnitude = 0.0f;

  // Above the ceiling (64) the eye is pulled 1 unit under it; flying it is not.
  player->m_moveBob.height = 40.0f;
  view.UpdateFromPlayer(true, qenVec3());
  ASSERT_TRUE(view.SetupView());
  EXPECT_EQ(view.GetRenderView().m_origin.z, 63.0f);
  player->m_flags |= PF_FLY;
  view.UpdateFromPlayer(true, qenVec3());
  ASSERT_TRUE(view.SetupView());
  EXPECT_EQ(view.GetRenderView().m_origin.z, 72.0f);

  // Looking up without full pitch shears the projection instead of turning the view.
  player->m_flags &= ~PF_FLY;
  player->m_moveBob.height = 0.0f;
  player->m_fHorizon = 40.0f;
  view.UpdateFromPlayer(true, qenVec3());
  ASSERT_TRUE(view.SetupView());
  qenRenderView plain = view.GetRenderView();
  plain.SetupProjection();
  EXPECT_NEAR(view.GetRenderView().m_projection.m[9], plain.m_projection.m[9] - view.GetPitchShift(), 1e-6f);
  EXPECT_EQ(view.GetPitch(), 0.0f);
}

TEST_F(ViewportTest, AViewOutsideEverySectorDrawsNothing) {
  qenSkarnPlayer* player = Player();
  qenSkarnViewport& view = *PlayerView(player);
  view.ComputeRect(0, 0);
  view.UpdateFromPlayer(true, qenVec3());
  Cvar_Set("r_maxsectordraw", "0");  // lists without tiles
  view.Draw();
  Cvar_Set("r_maxsectordraw", "-1");
  EXPECT_EQ(g_sceneDraws, 1);
  // The body left the level: no sector for the eye, no view.
  player->m_pObject->m_pSpriteOwner->sectnum = -1;
  player->m_pObject->SetOrigin(qenVec3(5000.0f, 5000.0f, 0.0f));
  view.UpdateFromPlayer(true, qenVec3());
  EXPECT_FALSE(view.SetupView());
  view.Draw();
  EXPECT_EQ(g_sceneDraws, 1);
  player->m_pObject->m_pSpriteOwner->sectnum = 0;
}

TEST_F(ViewportTest, TheOpenAutomapTakesThePlaceOfTheScene) {
  qenSkarnPlayer* player = Player();
  qenSkarnViewport& view = *PlayerView(player);
  view.ComputeRect(0, 0);
  view.UpdateFromPlayer(true, qenVec3());
  auto* automap = static_cast<qenSkarnAutomapLocal*>(PlayerAutomap(player));
  automap->m_bActive = true;
  view.Draw();
  // The automap set its camera over the view: its height is the map's zoom.
  EXPECT_EQ(automap->m_renderView.m_origin.z, automap->m_zoomLerp.Get()) << "the automap drew";
  EXPECT_EQ(view.GetMainScanner().VisibleSectors().Length(), 0u) << "no flood under the automap";
  EXPECT_EQ(g_sceneDraws, 0);
  automap->m_bActive = false;
  Cvar_Set("r_maxsectordraw", "0");  // lists without tiles
  view.Draw();
  Cvar_Set("r_maxsectordraw", "-1");
  EXPECT_EQ(g_sceneDraws, 1) << "the scene again once the automap is closed";
}

TEST_F(ViewportTest, ChaseCamToggledOnlyInALevelWithoutMenus) {
  qenSkarnPlayer* player = Player();
  qenSkarnViewport& view = *PlayerView(player);
  qenSkarnGame::g_currentGameState = 1;
  Cmd_Execute("chasecam");
  EXPECT_FALSE(view.m_bChaseCamera) << "title screen";
  qenSkarnGame::g_currentGameState = 2;
  Cmd_Execute("chasecam");
  EXPECT_TRUE(view.m_bChaseCamera);
  Cmd_Execute("chasecam");
  EXPECT_FALSE(view.m_bChaseCamera);
}

TEST(ViewportMatrixTest, TheTwoDimensionalProjectionFitsTheVirtualScreen) {
  struct row_t {
    int32_t width, height;
    bool stretch, wide;
    float vx, vy;  // a virtual point
    float cx, cy;  // where it lands in clip space
  };
  const row_t rows[] = {
      {640, 480, false, false, 0.0f, 0.0f, -1.0f, 1.0f},
      {640, 480, false, false, 320.0f, 240.0f, 1.0f, -1.0f},
      // 16:9: 320 x 240 pillar-boxed, centred.
      {1280, 720, false, false, 0.0f, 0.0f, -0.75f, 1.0f},
      {1280, 720, false, false, 160.0f, 120.0f, 0.0f, 0.0f},
      // Wide: 426.67 x 240 fills it.
      {1280, 720, false, true, 1280.0f / 720.0f * 240.0f, 240.0f, 1.0f, -1.0f},
      // The status-bar stretch: y x 1.2 - 48.
      {640, 480, true, false, 0.0f, 40.0f, -1.0f, 1.0f},
      {640, 480, true, false, 320.0f, 240.0f, 1.0f, 1.0f - (240.0f * 1.2f - 48.0f) / 120.0f},
  };
  for (const row_t& row : rows) {
    const qenMatrix m = qenSkarnViewport::Matrix2D(row.width, row.height, row.stretch, row.wide);
    const qenVec3 clip = m.TransformPoint(qenVec3(row.vx, row.vy, 0.0f));
    EXPECT_NEAR(clip.x, row.cx, 1e-5f) << row.width << " " << row.stretch << row.wide << " " << row.vx;
    EXPECT_NEAR(clip.y, row.cy, 1e-5f) << row.width << " " << row.stretch << row.wide << " " << row.vy;
  }
}

}  // namespace

TEST_F(ViewportTest, EachRecordHasItsOwnViewAndARebuiltManagerFreshOnes) {
  qenSkarnPlayer* first = PlayerMgr()->GetPlayer(0);
  qenSkarnViewport* view = PlayerView(first);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(PlayerView(first), view) << "made once";
  EXPECT_EQ(view->GetPlayer(), first);
  EXPECT_NE(PlayerView(PlayerMgr()->GetPlayer(1)), view);
  view->m_bChaseCamera = true;

  ResetPlayerMgr();
  qenSkarnPlayer* rebuilt = PlayerMgr()->GetPlayer(0);
  qenSkarnViewport* fresh = PlayerView(rebuilt);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetPlayer(), rebuilt);
  EXPECT_FALSE(fresh->m_bChaseCamera) << "the old record's view went with it";

  qenSkarnPlayer outside;
  outside.m_nPlayerNum = 8;
  EXPECT_EQ(PlayerView(&outside), nullptr);
  EXPECT_EQ(PlayerView(nullptr), nullptr);
}

TEST_F(ViewportTest, AtTheEndOfATicTheViewsOfPlayersInTheLevelFollowThem) {
  qenSkarnPlayer* player = Player();
  qenSkarnViewport& view = *PlayerView(player);
  player->m_nPlayerState = 0;
  UpdateLocalPlayerViews();
  EXPECT_EQ(view.GetEye().x, 0.0f) << "not yet in the level";
  player->m_nPlayerState = qenSkarnPlayer::STATE_IN_LEVEL;
  UpdateLocalPlayerViews();
  EXPECT_FLOAT_EQ(view.GetEye().x, 64.0f);
  PlayerMgr()->InitLocalPlayers(1);
  qenVec3 eye;
  EXPECT_EQ(ClosestLocalPlayerEye(qenVec3(), eye), player);
  EXPECT_EQ(eye, view.GetEye());
}
