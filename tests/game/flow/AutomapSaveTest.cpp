// The automap remembers what the player explored across a save: the sectors the drawn
// views have seen before saving are seen after loading through the load-game state, and
// the map draws the same lines; a save without the seen block (an older one) loads with
// nothing seen, and a seen block that does not fit the level is a damaged save.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/Interpolation.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/core/VertexPool.h"
#include "game/hudWidgets/Hud.h"
#include "game/view/Automap.h"
#include "game/view/SceneDraw.h"
#include "game/view/Viewport.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/game/flow/PakKeyTestSupport.h"
#include "tests/game/flow/SaveTestSupport.h"
#include "tests/game/flow/DrawnSampleTest.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

using qenSaveTest::bytes_t;

// The 26th block of a save, after the 25 of the classic layout.
constexpr int32_t SEEN_BLOCK = 25;

struct mapLine_t {
  float x0, y0, x1, y1;
  uint8_t r, g, b;
  bool operator==(const mapLine_t&) const = default;
};

// The sample game drawn on the null back end, so the views mark what they see, with a
// per-user folder for the saves.
class AutomapSaveTest : public qenGameTest::DrawnSampleTest {
 protected:
  void SetUp() override {
    DrawnSampleTest::SetUp();
    StartDrawnSample(640, 480);
    ResetSaveManager();
    SaveManager().Init();
    m_pak = std::make_unique<qenTest::keyedPakFile_t>("sample-content");
  }
  void TearDown() override {
    m_pak.reset();
    ResetSaveManager();
    StopDrawnSample();
    DrawnSampleTest::TearDown();
  }

  // A tic with the buttons held, then a frame drawn as the game thread draws it.
  static void TicAndFrame(uint32_t buttons = 0) {
    PlayerMgr()->LocalCommand(0).buttons = buttons;
    SkarnGameInstance().Tick(0);
    qen::cInterpolantManager->BeginDraw();
    SkarnGameInstance().Draw();
    qen::cInterpolantManager->EndDraw();
    qenRenderCommandList::SwapFrames();
    qenRenderCommandList::RunFrameCommands();
    qenRHINull::ClearCallLog();
  }
  static std::vector<bool> Seen() {
    std::vector<bool> seen;
    for (const sector_s& sector : qenSkarnLevel::g_nSectors) {
      seen.push_back(sector.bSeen);
    }
    return seen;
  }
  // The first player's automap drawn over the level from its origin: the lines it batches.
  static std::vector<mapLine_t> DrawnMap() {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    PlayerView(player)->ComputeRect(640, 480);
    auto* map = static_cast<qenSkarnAutomapLocal*>(PlayerAutomap(player));
    map->SetActive(true);
    map->SetFollowMode(false);
    map->m_vPosition = qenVec3(0.0f, 0.0f, 0.0f);
    map->m_positionLerp.Reset();
    qenRHI::cState->SwapBuffers();
    VertexPool().ResetForTests();
    const uint32_t before = qenBatchedVertices::m_numVertices;
    map->Draw();
    std::vector<mapLine_t> lines;
    const uint32_t from = qenBatchedVertices::m_numVertices >= before ? before : 0;
    for (uint32_t i = from; i + 1 < qenBatchedVertices::m_numVertices; i += 2) {
      const batchedVertex_t& a = qenBatchedVertices::m_pVertices[i];
      const batchedVertex_t& b = qenBatchedVertices::m_pVertices[i + 1];
      lines.push_back({a.x, a.y, b.x, b.y, a.r, a.g, a.b});
    }
    map->SetActive(false);
    qenRenderCommandList::SwapFrames();
    qenRenderCommandList::RunFrameCommands();
    return lines;
  }
  // A new game, then a walk towards the door with the views drawn: the start room and what
  // shows through its openings are seen, the level's far end is not.
  void PlayAndExplore() {
    m_sample.StartNewGame();
    ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    for (int tic = 0; tic < 30; tic++) {
      TicAndFrame(1u << INPUT_ACTION_FORWARD);
    }
    const std::vector<bool> seen = Seen();
    ASSERT_NE(std::count(seen.begin(), seen.end(), true), 0);
    ASSERT_NE(std::count(seen.begin(), seen.end(), false), 0);
  }
  // Loads slot 0 through the load-game state, as the Load Game page asks for it.
  void LoadSlot0() {
    SaveManager().RequestLoad(0);
    TicAndFrame();
    ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_LOADGAME);
    SkarnGameInstance().Tick(0);
    ASSERT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_PLAYLOOP) << Warnings();
    SkarnGameInstance().Tick(0);
    ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  }

  std::unique_ptr<qenTest::keyedPakFile_t> m_pak;
};

TEST_F(AutomapSaveTest, TheSectorsSeenBeforeASaveAreSeenAfterItsLoadAndTheMapDrawsTheSame) {
  PlayAndExplore();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<bool> seen = Seen();
  const std::vector<mapLine_t> drawn = DrawnMap();
  ASSERT_FALSE(drawn.empty());
  ASSERT_TRUE(SaveManager().SaveGame(0, "Explored")) << Warnings();
  const bytes_t image = qenSaveTest::ReadSlotFile(0);
  EXPECT_EQ(qenArchive(image.data(), image.size()).GetBlockCount(), 26);

  // Whatever is seen after the save goes with the load.
  for (sector_s& sector : qenSkarnLevel::g_nSectors) {
    sector.bSeen = true;
  }
  LoadSlot0();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Seen(), seen);
  EXPECT_EQ(DrawnMap(), drawn);
}

TEST_F(AutomapSaveTest, ASaveWithoutTheSeenBlockLoadsWithNothingSeen) {
  PlayAndExplore();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(SaveManager().SaveGame(0, "Older")) << Warnings();
  const bytes_t image = qenSaveTest::ReadSlotFile(0);
  qenSaveTest::WriteSlotFile(0, qenSaveTest::WithoutBlock(image, SEEN_BLOCK));
  ASSERT_EQ(SaveManager().LoadSaveHeader(0), -1);
  LoadSlot0();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Seen(), std::vector<bool>(qenSkarnLevel::g_nSectors.Length(), false));
}

TEST_F(AutomapSaveTest, ASeenBlockThatDoesNotFitTheLevelIsADamagedSave) {
  PlayAndExplore();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(SaveManager().SaveGame(0, "Damaged")) << Warnings();
  const bytes_t image = qenSaveTest::ReadSlotFile(0);
  const int32_t sectors = static_cast<int32_t>(qenSkarnLevel::g_nSectors.Length());
  // A count, low byte first, then that many flags.
  const auto block = [](int32_t count, int32_t flags) {
    bytes_t bytes;
    for (int i = 0; i < 4; i++) {
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i)));
    }
    bytes.resize(bytes.size() + static_cast<size_t>(flags), 1);
    return bytes;
  };
  const struct {
    const char* what;
    bytes_t block;
  } rows[] = {
      {"shorter than its count", block(sectors, sectors - 1)},
      {"no count", {1, 0}},
      {"a negative count", block(-1, 0)},
      {"another level's sector count", block(sectors + 1, sectors + 1)},
  };
  // Each loads through the load-game state from the play loop, which the failure leaves
  // for the title screen; a new game then starts the next row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (m_sample.machine.m_currentGameState != GAMESTATE_PLAYLOOP) {
      m_sample.StartNewGame();
      ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    }
    qenSaveTest::WriteSlotFile(0, qenSaveTest::WithBlock(image, SEEN_BLOCK, [&](bytes_t& b) { b = row.block; }));
    SaveManager().RequestLoad(0);
    SkarnGameInstance().Tick(0);
    ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_LOADGAME);
    SkarnGameInstance().Tick(0);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
    EXPECT_STREQ(SaveManager().m_loadError.c_str(), "qenSkarnSaveManagerLocal::LoadGame: damaged save (block 25)");
    SkarnGameInstance().Tick(0);
  }
}

}  // namespace
