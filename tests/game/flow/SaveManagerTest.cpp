// The save manager on a small world: the file's bytes, the slots and their descriptions,
// when saving is allowed, the header check before a load, the pending-load requests and
// the two console commands, and loads of damaged and older saves. Every test runs with a
// temporary per-user folder.

#include "game/flow/Game.h"
#include "game/flow/SaveManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/math/Random.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/INI.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/flow/SaveTestSupport.h"

namespace {

using namespace qenSaveTest;
using qenGameTest::Printed;

// The list is a function-local static because the HUD hook in SetUp is a lambda without captures
// and needs a place it can reach without the fixture. It outlives a test, so SetUp has to empty
// it.
std::vector<std::string>& Broadcasts() {
  static std::vector<std::string> s_messages;
  return s_messages;
}

// Puts a message recorder on top of the saveable small world: what the game would show on the HUD
// lands in Broadcasts(), where the command tests read it. SavedImage gives the other tests a real
// save to take apart.
class SaveManagerTest : public SaveableGameOn<qenGameTest::WorldTest> {
 protected:
  void SetUp() override {
    SaveableGameOn<qenGameTest::WorldTest>::SetUp();
    Broadcasts().clear();
    // The text is copied into a std::string, so the caller's buffer need not live on until a test
    // compares it.
    PlayerHudHooks().addMessage = [](qenSkarnPlayer*, const char* text, bool) {
      Broadcasts().push_back(text);
    };
  }
  // Hooks are reached through global accessors, so a lambda left in place would carry over into
  // the next test. The mode and flow hooks go back to their defaults too, although SetUp replaces
  // only the HUD one. The base fixture is taken down last.
  void TearDown() override {
    PlayerHudHooks() = DefaultPlayerHudHooks();
    PlayerModeHooks() = DefaultPlayerModeHooks();
    PlayerFlowHooks() = DefaultPlayerFlowHooks();
    SaveableGameOn<qenGameTest::WorldTest>::TearDown();
  }

  // A saved game in slot 0 and its bytes.
  bytes_t SavedImage(const char* description = "Before the gate") {
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns bytes. After a failed save the test goes on with whatever slot 0
    // holds.
    EXPECT_TRUE(SaveManager().SaveGame(0, description)) << Warnings();
    return ReadSlotFile(0);
  }
};

// ---------------------------------------------------------------------------------------
// The file.

TEST_F(SaveManagerTest, TheSaveImageHasTheHeaderBlocksAndTheGameBlocksInOrder) {
  // These three values differ from what the blocks would otherwise hold, so blocks 8, 12 and 13
  // can match below only if the save took them from the running game.
  qenSkarnGame::g_levelTics = 345;
  SetRandomSeed(0x1234567);
  qenSkarnGame::g_difficultyScales[3] = 4;
  const bytes_t image = SavedImage("");
  ASSERT_GE(image.size(), 136u);

  // Count 26 (the 25 blocks and the seen sectors), 27 offsets (112 bytes); block 0 at
  // 112, block 1 at 120.
  EXPECT_EQ(Int32At(image, 0), 26);
  // The offset of block i is the int32 at 4 + 4 * i, counted from the start of the file. Block 0
  // starts right after the table, at 4 + 27 * 4 = 112, and each of the first two blocks takes 8
  // bytes, giving 120 and 128.
  EXPECT_EQ(Int32At(image, 4), 112);
  EXPECT_EQ(Int32At(image, 8), 120);
  EXPECT_EQ(Int32At(image, 12), 128);
  // The 27th offset, at 4 + 26 * 4 = 108, starts no block: it is the end of the last one. A
  // block's size is the difference of two neighbouring offsets, so this last one has to equal the
  // file size.
  EXPECT_EQ(Int32At(image, 108), static_cast<int32_t>(image.size()));
  const bytes_t magic = {'Q', 'S', 'A', 'V', 0, 0, 0, 0};
  EXPECT_EQ(bytes_t(image.begin() + 112, image.begin() + 120), magic);
  const bytes_t order = {8, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes_t(image.begin() + 120, image.begin() + 128), order);

  // Block 2: the 24-character local time, a newline and the zero.
  const bytes_t time = BlockOf(image, 2);
  // At least 26 rather than exactly 26, as blocks are padded with zeros to a multiple of eight.
  ASSERT_GE(time.size(), 26u);
  const std::string text(time.begin(), time.begin() + 24);
  // regex_match has to cover all 24 characters. A one-digit day is padded with a blank, hence the
  // [ 0-9] before the digit.
  EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}"))) << text;
  EXPECT_EQ(time[24], '\n');
  EXPECT_EQ(time[25], 0);
  // Block 3: no package key yet, the empty text.
  EXPECT_EQ(BlockOf(image, 3), bytes_t(8, 0));
  EXPECT_EQ(BlockOf(image, 4), IdentityBytes(1, 9, 10));
  EXPECT_EQ(BlockOf(image, 5).size(), 8u);

  // The game globals.
  EXPECT_EQ(BlockOf(image, 7), bytes_t(8, 0));  // empty description: one zero
  EXPECT_EQ(Int32At(BlockOf(image, 8), 0), 345);
  EXPECT_EQ(BlockOf(image, 9), (bytes_t{'/', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Int32At(BlockOf(image, 10), 0), 0);
  // The mode block is an archive of its own inside the outer one, with its own count and offsets,
  // so it is opened with a second qenArchive.
  const bytes_t mode = BlockOf(image, 11);
  qenArchive modeView(mode.data(), mode.size());
  ASSERT_EQ(modeView.GetBlockCount(), 2);  // single player: class name and id only
  EXPECT_STREQ(reinterpret_cast<const char*>(modeView.GetBlockData(0)), "qenGameModeSP");
  // Sixteen scales, each 2 by default. With index 3 changed to 4 above, a block written from
  // defaults or shifted by one entry would not match.
  std::vector<int32_t> scales(16, 2);
  scales[3] = 4;
  EXPECT_EQ(BlockOf(image, 12), Int32ArchiveBytes(scales));
  EXPECT_EQ(Int32At(BlockOf(image, 13), 0), 0x1234567);
  // The nine characters and their zero make 10 bytes, padded to 16.
  EXPECT_EQ(BlockOf(image, 15), (bytes_t{'s', 'k', 'a', 'r', 'n', '.', 'i', 'n', 'i', 0, 0, 0, 0, 0, 0, 0}));
  // Objects: a count (none in this world), padded to the stream's 4096-byte steps.
  const bytes_t objects = BlockOf(image, 17);
  EXPECT_EQ(objects.size(), 4096u);
  EXPECT_EQ(Int32At(objects, 0), 0);
  EXPECT_EQ(BlockOf(image, 18), Int32ArchiveBytes({0, 0}));
  // No "void OnSerialize(qDict& out)": an empty archive.
  EXPECT_EQ(BlockOf(image, 21), (bytes_t{0, 0, 0, 0, 8, 0, 0, 0}));
}

TEST_F(SaveManagerTest, SlotsNameTheirFilesAndDescribeTheirSaves) {
  // SlotExists has three answers: 1 for a file, 0 for a usable slot without one, and 0xFF when the
  // slot number is invalid or, as the Init test shows, the save folder could not be made. Code
  // that takes any nonzero answer as a save would be wrong.
  EXPECT_EQ(SaveManager().SlotExists(3), 0);
  ASSERT_TRUE(SaveManager().SaveGame(3, "Third"));
  EXPECT_TRUE(std::filesystem::exists(m_user.Path() / "saves" / "save_03.sav"));
  EXPECT_EQ(SaveManager().SlotExists(3), 1);
  EXPECT_STREQ(SaveManager().GetSlotDescription(3).c_str(), "Third");
  ASSERT_TRUE(SaveManager().QuickSave());
  EXPECT_TRUE(std::filesystem::exists(m_user.Path() / "saves" / "quicksave.sav"));
  // Slot -1 stands for the quick save when a slot is looked up, read or described. SaveGame does
  // not take it, as checked below; QuickSave is the way to write it.
  EXPECT_STREQ(SaveManager().GetSlotDescription(-1).c_str(), "Quicksave");
  ASSERT_TRUE(SaveManager().SaveGame(4, ""));
  EXPECT_STREQ(SaveManager().GetSlotDescription(4).c_str(), "<Empty>");

  // Invalid slots: above 15 and below -1.
  for (int32_t slot : {16, 99, -2}) {
    EXPECT_FALSE(SaveManager().SaveGame(slot, "No")) << slot;
    EXPECT_EQ(SaveManager().SlotExists(slot), 0xFF) << slot;
    EXPECT_STREQ(SaveManager().GetSlotDescription(slot).c_str(), "<Empty>") << slot;
    EXPECT_EQ(SaveManager().LoadSaveHeader(slot), 0) << slot;
    EXPECT_FALSE(SaveManager().DeleteSave(slot)) << slot;
  }
  EXPECT_FALSE(SaveManager().SaveGame(-1, "Numbered slots only"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_user.Path() / "saves")) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  // The three files are slot 3, slot 4 and the quick save: the refused saves left nothing behind,
  // not even under another name.
  EXPECT_EQ(files, 3u);

  // A short or damaged file is an empty slot, not a broken load page.
  WriteSlotFile(5, bytes_t{25, 0, 0});
  // Three bytes are fewer than the four of the block count, so not even the count can be read.
  EXPECT_STREQ(SaveManager().GetSlotDescription(5).c_str(), "<Empty>");
  // Eight 'x' fill the description block without a zero, so reading it as a C string would run
  // past its end.
  WriteSlotFile(6, WithBlock(ReadSlotFile(3), 7, [](bytes_t& b) { b = bytes_t(8, 'x'); }));
  EXPECT_STREQ(SaveManager().GetSlotDescription(6).c_str(), "<Empty>");
  // Seven blocks are numbers 0 to 6. The description is block 7, so the count has to be checked
  // before the block is asked for.
  qenArchive sevenBlocks;
  for (int i = 0; i < 7; i++) {
    sevenBlocks.AddBlock("QSAV", 5);
  }
  WriteSlotFile(7, ImageOf(sevenBlocks));
  EXPECT_STREQ(SaveManager().GetSlotDescription(7).c_str(), "<Empty>");

  EXPECT_TRUE(SaveManager().DeleteSave(3));
  EXPECT_EQ(SaveManager().SlotExists(3), 0);
}

TEST_F(SaveManagerTest, InitWarnsWhenTheFolderCannotBeMadeAndSavingStaysAllowed) {
  // The per-user folder is a file: no folder can be made below it.
  SetArgs({"-userpath", m_user.Write("user", "a file") + "/"});
  qenPlatform::cApp->ParseUserPathArg();
  // Set by hand so that the check after Init shows that Init itself drops a pending load.
  SaveManager().m_bLoadPending = true;
  SaveManager().Init();
  EXPECT_FALSE(SaveManager().IsLoadPending());
  const std::string folder = SaveManager().GetSaveFolder().c_str();
  EXPECT_NE(Warnings().find("Couldn't create " + folder + ". No save games will be stored.\n"), std::string::npos)
      << Warnings();
  // CanSave looks at the state of the game, not at the disk. A missing folder shows up only when
  // SaveGame tries to write and returns false.
  EXPECT_TRUE(SaveManager().CanSave());
  EXPECT_FALSE(SaveManager().SaveGame(1, "Nowhere"));
  EXPECT_EQ(SaveManager().SlotExists(1), 0xFF);
}

// Each row breaks one condition in a game that could be saved a moment before, then the loop puts
// all of them back. A new row needs its undo in that block as well, or the rows after it would be
// refused for the wrong reason.
TEST_F(SaveManagerTest, SavingIsRefusedOutsideASinglePlayerGameInPlay) {
  struct row_t {
    const char* what;
    void (*set)();
  };
  const row_t rows[] = {
      {"outside the play loop", [] { qenSkarnGame::g_currentGameState = GAMESTATE_TITLESCREEN; }},
      {"hosting", [] { qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING); }},
      {"connected", [] { qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED); }},
      {"two players", [] { PlayerMgr()->GetPlayer(1)->m_bActive = true; }},
      {"hero dead", [] { PlayerMgr()->GetPlayer(0)->m_flags |= PF_DEAD; }},
      {"demo playback", [] { g_demoStore.bPlaying = true; }},
  };
  ASSERT_TRUE(SaveManager().CanSave());
  for (const row_t& row : rows) {
    row.set();
    EXPECT_FALSE(SaveManager().CanSave()) << row.what;
    EXPECT_FALSE(SaveManager().SaveGame(2, row.what)) << row.what;
    EXPECT_EQ(SaveManager().SlotExists(2), 0) << row.what;
    // Starts as a pointer that is not null, so the check below proves that a refused SaveToMemory
    // writes null itself. A caller may then delete[] the pointer whatever the result was.
    uint8_t* memory = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(SaveManager().SaveToMemory(&memory), 0) << row.what;
    EXPECT_EQ(memory, nullptr);
    // Back to a game that may be saved.
    qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    PlayerMgr()->GetPlayer(1)->m_bActive = false;
    PlayerMgr()->GetPlayer(0)->m_flags = 0;
    g_demoStore.bPlaying = false;
    // An ASSERT, since a condition left over from this row would make the next rows pass without
    // testing anything.
    ASSERT_TRUE(SaveManager().CanSave()) << row.what;
  }
  // A dead hero only matters in single player.
  PlayerMgr()->GetPlayer(0)->m_flags |= PF_DEAD;
  // The same dead hero as in the table, with the mode as the one difference, so the answer changes
  // because of the mode alone.
  qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
  EXPECT_TRUE(SaveManager().CanSave());
  uint8_t* memory = nullptr;
  const int32_t size = SaveManager().SaveToMemory(&memory);
  ASSERT_GT(size, 0);
  qenArchive view(memory, static_cast<uint64_t>(size));
  EXPECT_EQ(view.GetBlockCount(), 26);
  // SaveToMemory takes no description; it puts this fixed text in the description block.
  EXPECT_STREQ(reinterpret_cast<const char*>(view.GetBlockData(7)), "Network Save");
  // The buffer belongs to the caller and comes from new[]. It is released after the last read
  // through the archive.
  delete[] memory;
}

// ---------------------------------------------------------------------------------------
// The header check.

TEST_F(SaveManagerTest, TheHeaderCheckAnswersTheFirstFailedTest) {
  const bytes_t good = SavedImage();
  // Copies the good save block by block and adds one more, which gives 27 blocks. The lambda is
  // called on the spot so the result can be const.
  const bytes_t withExtraBlock = [&good] {
    qenArchive view(good.data(), good.size());
    qenArchive out;
    for (int32_t i = 0; i < view.GetBlockCount(); i++) {
      const bytes_t block = BlockOf(good, i);
      out.AddBlock(block.data(), static_cast<int32_t>(block.size()));
    }
    const uint8_t extra[4] = {};
    out.AddBlock(extra, 4);
    return ImageOf(out);
  }();
  struct row_t {
    const char* what;
    int32_t slot;
    bytes_t image;  // written to slot 0 when not empty; an empty one removes the file
    bool developer;
    int32_t result;
  };

  // Zero and the positive numbers name the failed test, and -1 means the save may be loaded, so
  // the result must not be used as a plain true or false. In the 24-block row, block 25 goes
  // before block 24: removing 24 first would move the last block down and leave no number 25. The
  // two version rows sit on either side of the limit: 1.8.5 is refused and 1.8.6 is accepted.
  const row_t rows[] = {
      {"slot 16", 16, good, false, 0},
      {"missing file", 0, {}, false, 1},
      {"24 blocks", 0, WithoutBlock(WithoutBlock(good, 25), 24), false, 2},
      {"25 blocks, without the seen sectors", 0, WithoutBlock(good, 25), false, -1},
      {"27 blocks", 0, withExtraBlock, false, 2},
      {"other packages", 0, WithBlock(good, 3, [](bytes_t& b) { b = TextBytes("0123abcd"); }), false, 6},
      {"other packages, developer", 0, WithBlock(good, 3, [](bytes_t& b) { b = TextBytes("0123abcd"); }), true, -1},
      {"QSAX", 0, WithBlock(good, 0, [](bytes_t& b) { b = TextBytes("QSAX"); }), false, 3},
      {"byte order", 0, WithBlock(good, 1, [](bytes_t& b) { b = {4, 0, 0, 0}; }), false, 4},
      {"1.8.5", 0, WithBlock(good, 4, [](bytes_t& b) { b = IdentityBytes(1, 8, 5); }), false, 5},
      {"1.8.6", 0, WithBlock(good, 4, [](bytes_t& b) { b = IdentityBytes(1, 8, 6); }), false, -1},
      {"untouched", 0, good, false, -1},
      {"quick save", -1, good, false, -1},
  };
  for (const row_t& row : rows) {
    // Both files go before each row, so a row never sees the image of an earlier one. Removing a
    // file that is not there is no error.
    std::filesystem::remove(SlotPath(0));
    std::filesystem::remove(SlotPath(-1));
    if (!row.image.empty()) {
      // Slot 16 has no file, so its image goes to slot 0: a good save is then on disk and the
      // refusal can come only from the slot number.
      WriteSlotFile(row.slot == 16 ? 0 : row.slot, row.image);
    }
    // Set for each row because the cvar keeps its value. With developer on, a different package
    // key no longer stops the load.
    cvarDeveloper.Set(row.developer ? "1" : "0");
    EXPECT_EQ(SaveManager().LoadSaveHeader(row.slot), row.result) << row.what;
  }
  EXPECT_STREQ(SaveHeaderText(0), "Tried loading save from from invalid slot.");
  EXPECT_STREQ(SaveHeaderText(-1), "");
}

// ---------------------------------------------------------------------------------------
// Requests and commands.

TEST_F(SaveManagerTest, LoadRequestsPendStateFiveOnlyWhenNothingElseIsPending) {
  // A request only records the slot and asks for the load state; nothing is read from disk here,
  // so slot 4 need not exist.
  SaveManager().RequestLoad(4);
  EXPECT_TRUE(SaveManager().IsLoadPending());
  EXPECT_EQ(SaveManager().GetPendingSlot(), 4);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_LOADGAME);

  // A change already pending wins.
  SaveManager().ClearPendingLoad();
  // After a clear the slot is -1, which is also the quick save's number. IsLoadPending tells the
  // two apart, so it has to be asked before the slot is used.
  EXPECT_EQ(SaveManager().GetPendingSlot(), -1);
  qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
  SaveManager().RequestLoad(2);
  SaveManager().QuickLoad();
  EXPECT_FALSE(SaveManager().IsLoadPending());
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);

  // With no change pending, the refusals in the loop can come only from the slot number.
  // RequestLoad refuses -1 as well: the quick save is requested through QuickLoad.
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  for (int32_t slot : {-1, 16, -2}) {
    SaveManager().RequestLoad(slot);
    EXPECT_FALSE(SaveManager().IsLoadPending()) << slot;
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  SaveManager().RequestLoad(1);
  EXPECT_FALSE(SaveManager().IsLoadPending());
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  SaveManager().QuickLoad();
  EXPECT_TRUE(SaveManager().IsLoadPending());
  EXPECT_EQ(SaveManager().GetPendingSlot(), -1);
}

// Runs the two console commands end to end, from command text to HUD message and pending request.
// quickload makes the header check before it requests anything, so a bad quick save never gets as
// far as the load state.
TEST_F(SaveManagerTest, QuickCommandsSaveBroadcastAndLoadOnlyAGoodQuickSave) {
  Cmd_Execute("quickload", 0);
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{"Quickload empty"});
  EXPECT_FALSE(SaveManager().IsLoadPending());

  Cmd_Execute("quicksave", 0);
  EXPECT_EQ(Broadcasts().back(), "Quick saved...");
  EXPECT_EQ(SaveManager().SlotExists(-1), 1);

  // A quick save of other packages is not loaded: the page's text instead.
  cvarDeveloper.Set("0");
  WriteSlotFile(-1, WithBlock(ReadSlotFile(-1), 3, [](bytes_t& b) { b = TextBytes("feed"); }));
  Cmd_Execute("quickload", 0);
  EXPECT_EQ(Broadcasts().back(), "Save's game files don't match currently loaded ones.");
  EXPECT_FALSE(SaveManager().IsLoadPending());

  cvarDeveloper.Set("1");
  Cmd_Execute("quickload", 0);
  EXPECT_TRUE(SaveManager().IsLoadPending());
  EXPECT_EQ(SaveManager().GetPendingSlot(), -1);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_LOADGAME);

  // Not while saving is refused; no message either.
  const size_t before = Broadcasts().size();
  qenSkarnGame::g_currentGameState = GAMESTATE_TITLESCREEN;
  Cmd_Execute("quicksave", 0);
  EXPECT_EQ(Broadcasts().size(), before);
}

// ---------------------------------------------------------------------------------------
// Loading.

TEST_F(SaveManagerTest, ALoadRestoresTheGlobalsAndCheatFlagsOnce) {
  // The values are set, saved, then overwritten with others before the load, so what is found
  // afterwards must have come from the file. Two random generators are covered, the seed and the
  // 64-bit Math state, and a save has to carry both.
  qenSkarnGame::g_levelTics = 77;
  SetRandomSeed(4242);
  qenSkarnGame::g_difficultyScales[0] = 5;
  qenSkarnGame::g_bCheatsUsed = true;
  qenSkarnGame::SetCheatsUsed();
  Math::SetRandomState(0x0102030405060708ull);
  SavedImage();

  qenSkarnGame::g_levelTics = 1;
  SetRandomSeed(1);
  qenSkarnGame::g_difficultyScales[0] = 2;
  qenSkarnGame::g_bCheatsUsed = false;
  Math::SetRandomState(9);
  // Drops what was printed while the cheats were first set, so the last check sees only the load's
  // own output.
  Printed().clear();
  ASSERT_TRUE(SaveManager().LoadGame(0)) << Warnings();
  EXPECT_EQ(qenSkarnGame::g_levelTics, 77u);
  EXPECT_EQ(GetRandomSeed(), 4242u);
  EXPECT_EQ(qenSkarnGame::g_difficultyScales[0], 5);
  EXPECT_TRUE(qenSkarnGame::g_bCheatsUsed);
  EXPECT_EQ(Math::GetRandomState(), 0x0102030405060708ull);
  // The version parts sit one byte each in a single number: 1, 9 and 10 give 0x01090a. A part
  // above 255 would spill into its neighbour, which is why the damage test expects such a save to
  // be refused.
  EXPECT_EQ(SaveManager().CombinedVersion(), 0x01090au);
  ASSERT_NE(qenSkarnGame::GameMode(), nullptr);
  EXPECT_STREQ(qenSkarnGame::GameMode()->GetClass()->GetName(), "qenGameModeSP");
  // The cheats flag was already set: no second warning.
  EXPECT_EQ(Warnings().find("Cheats have been enabled"), std::string::npos) << Warnings();
}

TEST_F(SaveManagerTest, ASinglePlayerSaveLoadedWithTwoPlayersBecomesCooperative) {
  // A single-player save holding two players in use (built directly: saving refuses it).
  PlayerMgr()->GetPlayer(1)->m_bActive = true;
  // BuildSave fills the archive without asking CanSave, which would say no with two players
  // active.
  qenArchive save;
  SaveManager().BuildSave(save, "Two");
  WriteSlotFile(2, ImageOf(save));
  ASSERT_TRUE(SaveManager().LoadGame(2)) << Warnings();
  EXPECT_EQ(PlayerMgr()->GetNumPlayers(), 2);
  // The mode number and the mode object are separate and both have to change, or the rules in play
  // would not match the number that other code asks for.
  EXPECT_EQ(qenSkarnGame::g_eGameMode, GAMEMODE_COOPERATIVE);
  ASSERT_NE(qenSkarnGame::GameMode(), nullptr);
  EXPECT_STREQ(qenSkarnGame::GameMode()->GetClass()->GetName(), "qenGameModeCooperative");
}

// A load starts the id table again: every loaded object holds a new id of its own, the
// one the pool maps to it, and the ids go with the objects when the level goes, also
// after a second load in a row.
TEST_F(SaveManagerTest, ALoadGivesEveryObjectANewNetworkId) {
  qenFixtures::BuildSquare(512);
  for (int32_t x : {64, 128, 192}) {
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, x, 64, 0, 0, STAT_DECORATION);
    // The object pool is sized from the number of sprites and indexed by sprite index, so it has
    // to grow after each AddSprite and before the slot is read on the next line.
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
    sprite->object->Init(sprite, nullptr);
  }
  // Called for the file it leaves in slot 0; the returned bytes are not needed.
  SavedImage();
  qenNetworkObjectPool& pool = NetworkObjectPool();
  // Walks the whole id table rather than the ids the objects report. An id left behind by an
  // earlier level makes this count larger than the number of objects.
  const auto heldIds = [&pool] {
    int held = 0;
    for (int id = 0; id < pool.GetLength(); id++) {
      held += pool.GetObjectByNetID(id) != nullptr ? 1 : 0;
    }
    return held;
  };
  // The second load starts with the table filled by the first one, which is where ids that were
  // not released would show up.
  for (int load = 0; load < 2; load++) {
    SCOPED_TRACE(load);
    ASSERT_TRUE(SaveManager().LoadGame(0)) << Warnings();
    int objects = 0;
    for (const qenSkarnObject* object : qenSkarnLevel::g_nObjects) {
      if (object == nullptr) {
        continue;
      }
      objects++;
      EXPECT_GE(object->GetNetID(), 0);
      EXPECT_EQ(object->m_netID, object->GetNetID());
      EXPECT_EQ(pool.GetObjectByNetID(object->GetNetID()), object);
    }
    // Guards the loop above: with no objects loaded, its checks would pass without having run.
    EXPECT_GE(objects, 3);
    EXPECT_EQ(heldIds(), objects);
  }
  qenSkarnLevel::Clear();
  EXPECT_EQ(heldIds(), 0);
}

// Every block damaged in turn: the checks made before anything changes leave the running
// game as it was; a reader's damage ends the load with the level cleared. Either way the
// load fails naming the block, and nothing crashes.
TEST_F(SaveManagerTest, DamagedSavesFailNamingTheBlock) {
  // The good save stays in slot 0 while the damaged copies go to slot 1, and each copy is made
  // from these bytes, so damage does not add up from one pass to the next.
  const bytes_t good = SavedImage();
  // Blocks only the header check or the slot list read.
  const std::vector<int32_t> unread = {0, 1, 2, 3, 7};
  // Blocks checked before anything changes.
  const std::vector<int32_t> checkedFirst = {4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 17, 18, 21};
  // Stops before block 25, the seen sectors, which a save may lack. Blocks in neither list, such
  // as 16, may fail after the running game has begun to change, so for them only the failure and
  // its message are checked.
  for (int32_t block = 0; block < 25; block++) {
    SCOPED_TRACE(block);
    WriteSlotFile(1, WithBlock(good, block, [](bytes_t& b) { b.clear(); }));
    // A marker the save does not hold. A load that got as far as restoring the globals would
    // overwrite it, so finding 999 afterwards shows the failure came first. It is set on each pass
    // because a load that succeeds replaces it.
    qenSkarnGame::g_levelTics = 999;
    Printed().clear();
    const bool loaded = SaveManager().LoadGame(1);
    // LoadGame does not repeat the header check: with its magic or version time emptied the save
    // still loads. Callers that want those tests have to call LoadSaveHeader first.
    if (std::find(unread.begin(), unread.end(), block) != unread.end()) {
      EXPECT_TRUE(loaded) << Warnings();
      continue;
    }
    EXPECT_FALSE(loaded);
    const std::string message = "qenSkarnSaveManagerLocal::LoadGame: damaged save (block " + std::to_string(block) + ")\n";
    EXPECT_NE(Warnings().find(message), std::string::npos) << Warnings();
    if (std::find(checkedFirst.begin(), checkedFirst.end(), block) != checkedFirst.end()) {
      EXPECT_EQ(qenSkarnGame::g_levelTics, 999u);
    }
  }

  // Values a reader would take at face value.
  struct row_t {
    const char* what;
    int32_t block;
    bytes_t bytes;
    int32_t reported;
  };
  // Each value has a readable form but lies outside what the game can use. The modes run from 0 to
  // 3, so 4 and -1 are the nearest values outside. The last row's count is 0x7FFFFFFF in a block
  // of eight bytes, so it has to be compared with the bytes present before anything is sized or
  // looped by it.
  const row_t rows[] = {
      {"mode 4", 10, {4, 0, 0, 0}, 10},
      {"mode -1", 10, {0xFF, 0xFF, 0xFF, 0xFF}, 10},
      {"version part above 255", 4, IdentityBytes(1, 256, 10), 4},
      {"game path leaving the base folder", 9, TextBytes("..\\elsewhere\\"), 9},
      {"absolute game path", 9, TextBytes("C:\\games\\"), 9},
      {"INI in a folder", 15, TextBytes("addons/skarn.ini"), 15},
      {"INI upwards", 15, TextBytes(".."), 15},
      {"object count past the bytes", 17, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 17},
  };
  for (const row_t& row : rows) {
    WriteSlotFile(1, WithBlock(good, row.block, [&](bytes_t& b) { b = row.bytes; }));
    qenSkarnGame::g_levelTics = 999;
    Printed().clear();
    EXPECT_FALSE(SaveManager().LoadGame(1)) << row.what;
    EXPECT_NE(Warnings().find("damaged save (block " + std::to_string(row.reported) + ")"), std::string::npos)
        << row.what << Warnings();
    EXPECT_EQ(qenSkarnGame::g_levelTics, 999u) << row.what;
  }

  // Any registered class other than the four modes is refused before it is created.
  for (const char* name : {"qenSkarnLoadGame", "qenObject", "qenGameMode", "noSuchClass"}) {
    const bytes_t image = WithBlock(good, 11, [&](bytes_t& b) {
      qenArchive record;
      // The record has the two blocks of a single-player mode, the class name with its zero and an
      // id, so the name is the one thing wrong with it.
      record.AddBlock(name, static_cast<int32_t>(std::strlen(name) + 1));
      const int32_t id = 0;
      record.AddBlock(&id, 4);
      b = ImageOf(record);
    });
    WriteSlotFile(1, image);
    // The pointer is compared afterwards: the running mode has to be the same object, not a new
    // one of the same class.
    const qenGameMode* before = qenSkarnGame::GameMode();
    Printed().clear();
    EXPECT_FALSE(SaveManager().LoadGame(1)) << name;
    EXPECT_NE(Warnings().find("damaged save (block 11)"), std::string::npos) << name;
    EXPECT_EQ(qenSkarnGame::GameMode(), before) << name;
  }

  // A corrupted byte pattern in each block loads or fails naming that block.
  for (int32_t block = 4; block < 25; block++) {
    SCOPED_TRACE(block);
    // Flips bits in bytes 0, 3, 6 and so on and leaves the size alone, so size checks do not catch
    // it. The object count 0 of block 17 becomes A5 00 00 A5, a negative number. Other blocks
    // still hold usable values and may load, so success is accepted too.
    WriteSlotFile(1, WithBlock(good, block, [](bytes_t& b) {
      for (size_t i = 0; i < b.size(); i++) {
        b[i] = static_cast<uint8_t>(b[i] ^ (i % 3 == 0 ? 0xA5 : 0x00));
      }
    }));
    Printed().clear();
    try {
      if (!SaveManager().LoadGame(1)) {
        EXPECT_NE(Warnings().find("damaged save (block " + std::to_string(block) + ")"), std::string::npos)
            << Warnings();
      }
    } catch (const qenException& e) {
      // Another INI name that does not exist, shown with its unprintable bytes escaped.
      EXPECT_EQ(block, 15);
      const std::string message = e.GetMessage();
      EXPECT_EQ(message.rfind("INI File not found: ", 0), 0u) << message;
      // Both bounds are needed, as char may be signed or not: a byte of 0x80 or more fails the
      // lower bound when signed and the upper one when unsigned.
      EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
          << message;
    }
  }
  // The good save still loads after all that.
  WriteSlotFile(1, good);
  EXPECT_TRUE(SaveManager().LoadGame(1)) << Warnings();
}

// A well-formed name of a file that does not exist is not damage. LoadGame then throws instead of
// returning false, so its callers have to be ready for both.
TEST_F(SaveManagerTest, AMissingINIEndsTheLoadWithItsException) {
  const bytes_t good = SavedImage();
  WriteSlotFile(1, WithBlock(good, 15, [](bytes_t& b) { b = TextBytes("missing.ini"); }));
  try {
    SaveManager().LoadGame(1);
    // Without this, a LoadGame that simply returned would let the test pass with nothing checked.
    ADD_FAILURE() << "no exception";
  } catch (const qenException& e) {
    EXPECT_STREQ(e.GetMessage(), "INI File not found: missing.ini");
  }
}

}  // namespace
