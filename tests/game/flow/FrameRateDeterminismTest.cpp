// One game at any frame rate: the sample level played through the game instance's own
// tics and frames (BeginTic and Tick per tic; BeginDraw, Draw and EndDraw per frame, on
// the recording back end with a fixed clock) with 0, 1, 3 and 7 frames drawn between
// tics. The player opens the door, rides the lift, jumps and fires while the monsters
// move; every tic's whole state is the same in the four runs.

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/Interpolation.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/flow/Demo.h"
#include "game/flow/Network.h"
#include "game/flow/SavePlayers.h"
#include "game/core/PlayState.h"
#include "game/core/VertexPool.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/level/LevelArchive.h"
#include "game/menu/Menu.h"
#include "game/view/SceneDraw.h"
#include "game/world/AI.h"
#include "game/world/EventQueue.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/game/flow/DrawnSampleTest.h"
#include "tests/game/gameState/SampleGame.h"
#include "tests/game/flow/PakKeyTestSupport.h"

namespace {

constexpr int FRAME_TICS = 480;
constexpr int64_t TIC_MS = 16;

int64_t g_frameRateNowNs = 0;
int64_t FrameRateClock() { return g_frameRateNowNs; }

// The bytes of a tic's state, and where each record starts (named for the message).
struct state_t {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, std::string>> records;
  bool operator==(const state_t& other) const { return bytes == other.bytes; }
  void Mark(const std::string& name) { records.emplace_back(bytes.size(), name); }
  // The record holding the first byte that differs from other's, and the byte within it.
  std::string FirstDifference(const state_t& other) const {
    size_t at = 0;
    while (at < bytes.size() && at < other.bytes.size() && bytes[at] == other.bytes[at]) {
      at++;
    }
    std::string name = "end";
    size_t start = 0;
    for (const auto& [offset, record] : records) {
      if (offset <= at) {
        name = record;
        start = offset;
      }
    }
    std::string text = name + " byte " + std::to_string(at - start) + ":";
    for (const state_t* s : {this, &other}) {
      text += "\n ";
      for (size_t i = std::max(start, at - std::min(at, size_t{24})); i < at + 24 && i < s->bytes.size(); i++) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), " %02x", s->bytes[i]);
        text += hex;
      }
    }
    return text;
  }
};

void Append(state_t& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.bytes.insert(out.bytes.end(), p, p + size);
}
template <typename T>
void Put(state_t& out, const T& value) {
  Append(out, &value, sizeof(value));
}

// Everything a tic reads or writes: sprite, xsprite, sector, xsector, wall and xwall
// records (without the caches that drawing fills), every object's save record (floats
// included), the AI records, the players, the event queue and the game's random seed.
state_t WholeState() {
  using namespace qenSkarnLevel;
  state_t out;
  uint8_t record[512];
  out.Mark("level tics");
  Put(out, qenSkarnGame::g_levelTics);
  out.Mark("menu");
  Put(out, Menu_IsOpen());
  for (const sprite_s* s : g_nSprites) {
    // A free slot keeps whatever its last sprite left; it is not state.
    if (s->statnum == STAT_FREE) {
      continue;
    }
    out.Mark("sprite " + std::to_string(s->index));
    // The view's own bookkeeping of a frame's effect sprites is left out.
    sprite_s sprite = *s;
    sprite.effectIndex = sprite.effectCount = 0;
    EncodeSpriteRecord(sprite, record);
    Append(out, record, SPRITE_RECORD_BYTES);
  }
  for (const xsprite_s* x : g_nXSprites) {
    out.Mark("xsprite");
    EncodeXSpriteRecord(*x, record);
    Append(out, record, XSPRITE_RECORD_BYTES);
  }
  for (const sector_s& s : g_nSectors) {
    out.Mark("sector " + std::to_string(s.index));
    for (int32_t v : {int32_t{s.wallptr}, int32_t{s.wallnum}, int32_t{s.type}, int32_t{s.hitag}, int32_t{s.extra},
                      int32_t{s.lightLevel}, static_cast<int32_t>(s.flags)}) {
      Put(out, v);
    }
    for (const sector_s::planeInfo_s* p : {&s.ceiling, &s.floor}) {
      for (int32_t v : {int32_t{p->z}, int32_t{p->cstat}, int32_t{p->picnum}, int32_t{p->slope}, int32_t{p->shade},
                        int32_t{p->pal}, int32_t{p->xpanning}, int32_t{p->ypanning}}) {
        Put(out, v);
      }
    }
  }
  for (const xsector_s& x : g_nXSectors) {
    out.Mark("xsector");
    EncodeXSectorRecord(x, record);
    Append(out, record, XSECTOR_RECORD_BYTES);
  }
  for (const wall_s& w : g_nWalls) {
    out.Mark("wall " + std::to_string(w.index));
    for (int32_t v : {int32_t{w.x}, int32_t{w.y}, int32_t{w.cstat}, int32_t{w.picnum}, int32_t{w.overpicnum},
                      int32_t{w.shade}, int32_t{w.pal}, int32_t{w.xpanning}, int32_t{w.ypanning},
                      static_cast<int32_t>(w.flags)}) {
      Put(out, v);
    }
  }
  for (const xwall_s& x : g_nXWalls) {
    out.Mark("xwall");
    EncodeXWallRecord(x, record);
    Append(out, record, XWALL_RECORD_BYTES);
  }
  for (uint32_t i = 0; i < g_nObjects.Length(); i++) {
    const qenSkarnObject* object = g_nObjects[i];
    if (object != nullptr && object->m_pSpriteOwner != nullptr && object->m_pSpriteOwner->statnum != STAT_FREE) {
      qenBufferStreamGrowable object;
      g_nObjects[i]->WriteArchive(object);
      out.Mark("object " + std::to_string(i));
      // Without the record's last float: the angle a voxel model is drawn at, from the
      // system generator, different in every process and read by drawing alone.
      Append(out, object.GetBuffer(), object.GetOffset() - sizeof(float));
    }
  }
  const struct {
    const char* name;
    void (*write)(qenArchive&);
  } archives[] = {{"AI", [](qenArchive& a) { WriteAIArchive(a); }},
                  {"players", [](qenArchive& a) { WritePlayerBlock(a); }},
                  {"event queue", [](qenArchive& a) { Trigger().WriteArchive(a); }}};
  for (const auto& [name, write] : archives) {
    qenArchive archive;
    write(archive);
    out.Mark(name);
    Append(out, archive.GetData(), static_cast<size_t>(archive.GetSize()));
  }
  out.Mark("random seed");
  Put(out, GetRandomSeed());
  return out;
}

// The scripted player: forward into the door with use held now and then, on through the
// corridor onto the lift, jumping, firing and turning on the way.
uint32_t FrameRateButtons(int tic) {
  uint32_t buttons = 1u << INPUT_ACTION_FORWARD;
  // Use only at the door (reached after some 140 tics): the walk east ends at the exit
  // switch, and a use there would end the level.
  if (tic >= 120 && tic < 200 && tic % 20 < 3) {
    buttons |= 1u << INPUT_ACTION_USE;
  }
  if (tic % 45 == 20) {
    buttons |= 1u << INPUT_ACTION_JUMP;
  }
  if (tic % 30 == 5) {
    buttons |= 1u << INPUT_ACTION_ATTACK;
  }
  if (tic >= 420 && tic % 60 < 10) {
    buttons |= 1u << INPUT_ACTION_TURNLEFT;
  }
  return buttons;
}

class FrameRateDeterminismTest : public qenGameTest::DrawnSampleTest {
 protected:
  void SetUp() override {
    DrawnSampleTest::SetUp();
    m_previousClock = Timer_SetClockSource(FrameRateClock);
    g_frameRateNowNs = 0;
    Timer_ResetClocks();
    (void)Timer_Milliseconds();
    // Demos go to this test's own user folder.
    StartDrawnSample(320, 240);
    m_pak = std::make_unique<qenTest::keyedPakFile_t>("sample-content");
    g_demoStore = qenSkarnDemoStore();
    ResetDemoPlayback();
    qen::cInterpolantManager->ResetTiming();
    qen::cInterpolantManager->SetTicRate(60.0);
    Cvar_Set("cl_interpolation", "1");
    // Every run starts at the title screen, as the one before it ends.
    ToTitle(1000);
  }
  void TearDown() override {
    g_demoStore = qenSkarnDemoStore();
    ResetDemoPlayback();
    m_pak.reset();
    ResetHudDigitsForTests();
    ResetScoreboardForTests();
    StopDrawnSample();
    qen::cInterpolantManager->ResetTiming();
    Timer_SetClockSource(m_previousClock);
    Timer_ResetClocks();
    DrawnSampleTest::TearDown();
  }

  static void SetNow(int64_t ms) { g_frameRateNowNs = ms * 1000000; }

  // A new game from fixed seeds, then FRAME_TICS scripted tics with `frames` frames drawn
  // after each, as the game thread runs them. The state after every tic.
  static std::vector<qenVec3> MonsterOrigins() {
    std::vector<qenVec3> origins;
    for (const sprite_s* s : qenSkarnLevel::g_nSprites) {
      if (s->statnum == STAT_DUDE && s->object != nullptr && s->object->m_pPlayer == nullptr) {
        origins.push_back(s->object->GetOrigin());
      }
    }
    return origins;
  }

  // The player cannot die, so the monsters' attacks never end the scripted walk early.
  static void MakePlayerInvulnerable() {
    if (qenSkarnPlayer* player = GetPlayer(0)) {
      player->m_flags |= PF_GOD;
    }
  }

  // A tic of the game thread at `now`, then `frames` frames drawn before the next tic.
  static void TicAndFrames(int64_t now, int frames) {
    SetNow(now);
    qen::cInterpolantManager->BeginTic(now);
    SkarnGameInstance().Tick(now);
    for (int f = 1; f <= frames; f++) {
      SetNow(now + TIC_MS * f / (frames + 1));
      qen::cInterpolantManager->BeginDraw();
      SkarnGameInstance().Draw();
      SetNow(now + TIC_MS * f / (frames + 1) + 1);
      qen::cInterpolantManager->EndDraw();
      qenRenderCommandList::SwapFrames();
      qenRenderCommandList::RunFrameCommands();
      qenRHINull::ClearCallLog();
    }
  }

  // A new game from fixed seeds, then FRAME_TICS scripted tics with `frames` frames drawn
  // after each, recorded as the demo `demo` when one is named. The state after every tic.
  std::vector<state_t> Run(int frames, const char* demo = nullptr) {
    ResetPlayerMgr();
    PlayerMgr()->InitLocalPlayers(1);
    SeedRandom(4242, 99, 7);
    SetNow(1000);
    m_sample.StartNewGame();
    EXPECT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
    MakePlayerInvulnerable();
    if (demo != nullptr) {
      StartDemoRecording(demo);
    }
    std::vector<state_t> states;
    int64_t now = 1000;
    const sector_s& door = qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR];
    const sector_s& lift = qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_LIFT_SECTOR];
    const int32_t doorClosed = door.ceiling.z, liftDown = lift.floor.z;
    const std::vector<qenVec3> monstersAtStart = MonsterOrigins();
    m_doorMoved = m_liftMoved = m_monstersMoved = false;
    for (int tic = 0; tic < FRAME_TICS; tic++) {
      now += TIC_MS;
      PlayerMgr()->LocalCommand(0).buttons = FrameRateButtons(tic);
      TicAndFrames(now, frames);
      if (m_sample.machine.m_currentGameState != GAMESTATE_PLAYLOOP) {
        ADD_FAILURE() << "the level ended at tic " << tic;
        break;
      }
      states.push_back(WholeState());
      m_doorMoved |= door.ceiling.z != doorClosed;
      m_liftMoved |= lift.floor.z != liftDown;
      m_monstersMoved |= MonsterOrigins() != monstersAtStart;
    }
    if (demo != nullptr) {
      StopDemoRecording();
    }
    ToTitle(now);
    return states;
  }

  // The demo played back from the title screen with `frames` frames drawn after each tic;
  // the state after every play tic.
  std::vector<state_t> Play(const char* demo, int frames) {
    // As in a fresh program: player records of no earlier game.
    ResetPlayerMgr();
    PlayerMgr()->InitLocalPlayers(1);
    SeedRandom(1, 2, 3);
    PlayDemo(demo);
    std::vector<state_t> states;
    int64_t now = 100000;
    bool invulnerable = false;
    for (int tic = 0; tic < FRAME_TICS + 100 && (g_demoStore.bPlaying || tic < 5); tic++) {
      const bool playTic = m_sample.machine.m_currentGameState == GAMESTATE_PLAYLOOP &&
                           m_sample.machine.m_pendingGameState == GAMESTATE_NONE;
      if (playTic && !invulnerable) {
        MakePlayerInvulnerable();
        invulnerable = true;
      }
      now += TIC_MS;
      TicAndFrames(now, playTic ? frames : 0);
      if (playTic && g_demoStore.bPlaying) {
        states.push_back(WholeState());
      }
    }
    EXPECT_FALSE(g_demoStore.bPlaying);
    ToTitle(now);
    return states;
  }
  void ToTitle(int64_t now) {
    m_sample.machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
    SkarnGameInstance().Tick(now);
    EXPECT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_TITLESCREEN);
  }

  bool m_doorMoved = false, m_liftMoved = false, m_monstersMoved = false;
  std::unique_ptr<qenTest::keyedPakFile_t> m_pak;
  timerClockSource_t m_previousClock = nullptr;
};

// FNV-1a over every tic's state, the figure the determinism script compares between
// frame counts and builds.
uint64_t RunHash(const std::vector<state_t>& states) {
  uint64_t value = 1469598103934665603ull;
  for (const state_t& state : states) {
    for (uint8_t byte : state.bytes) {
      value = (value ^ byte) * 1099511628211ull;
    }
  }
  return value;
}

TEST_F(FrameRateDeterminismTest, EveryTicIsTheSameWithZeroOneThreeOrSevenFramesBetweenTics) {
  const std::vector<state_t> none = Run(0);
  ASSERT_EQ(none.size(), static_cast<size_t>(FRAME_TICS));
  // The run moves what interpolation shows between tics.
  EXPECT_TRUE(m_doorMoved);
  EXPECT_TRUE(m_liftMoved);
  EXPECT_TRUE(m_monstersMoved);
  std::printf("world hash over %d tics with 0 frames a tic: %016" PRIx64 "\n", FRAME_TICS, RunHash(none));
  for (int frames : {1, 3, 7}) {
    SCOPED_TRACE(frames);
    const std::vector<state_t> drawn = Run(frames);
    std::printf("world hash over %d tics with %d frames a tic: %016" PRIx64 "\n", FRAME_TICS, frames,
                RunHash(drawn));
    ASSERT_EQ(drawn.size(), none.size());
    for (size_t tic = 0; tic < none.size(); tic++) {
      if (!(drawn[tic] == none[tic])) {
        ADD_FAILURE() << "tic " << tic << " differs first in " << drawn[tic].FirstDifference(none[tic]);
        break;
      }
    }
  }
}

// A demo recorded with frames drawn plays back to the same state, tic for tic, without
// them and with another number of them.
TEST_F(FrameRateDeterminismTest, ADemoRecordedAtOneFrameRatePlaysBackTheSameAtAnother) {
  const std::vector<state_t> recorded = Run(3, "frames");
  const std::vector<state_t> none = Play("frames.qdem", 0);
  ASSERT_EQ(none.size(), recorded.size());
  const std::vector<state_t> seven = Play("frames.qdem", 7);
  ASSERT_EQ(seven.size(), recorded.size());
  for (size_t tic = 0; tic < recorded.size(); tic++) {
    if (!(none[tic] == seven[tic])) {
      ADD_FAILURE() << "tic " << tic << " differs first in " << seven[tic].FirstDifference(none[tic]);
      break;
    }
  }
}

}  // namespace
