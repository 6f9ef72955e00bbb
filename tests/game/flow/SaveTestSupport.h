#pragma once
// Save images for the save-manager tests: reading a slot's file, writing bytes into a
// slot, and rebuilding an image with one top-level block replaced, so damaged and older
// saves are made from real ones; and the fixture of a game that may be saved.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/flow/Game.h"
#include "game/flow/Demo.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/hudWidgets/Hud.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/INI.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/support/QenTest.h"

namespace qenSaveTest {

using bytes_t = std::vector<uint8_t>;

// The file of a slot below the per-user folder ('\' back to '/').
inline std::string SlotPath(int32_t slot) {
  std::string path = qenSkarnSaveManagerLocal::BuildUserPath(qenSkarnSaveManagerLocal::SlotFileName(slot).c_str()).c_str();
  for (char& c : path) {
    c = c == '\\' ? '/' : c;
  }
  return path;
}

inline bytes_t ReadSlotFile(int32_t slot) {
  std::ifstream in(SlotPath(slot), std::ios::binary);
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteSlotFile(int32_t slot, const bytes_t& bytes) {
  std::filesystem::create_directories(std::filesystem::path(SlotPath(slot)).parent_path());
  std::ofstream out(SlotPath(slot), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int32_t Int32At(const bytes_t& bytes, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

// One block's bytes as stored (padded to 8).
inline bytes_t BlockOf(const bytes_t& image, int32_t block) {
  qenArchive view(image.data(), image.size());
  int32_t size = 0;
  const uint8_t* data = view.GetBlockData(block, &size);
  return data != nullptr ? bytes_t(data, data + size) : bytes_t();
}

inline bytes_t ImageOf(const qenArchive& archive) {
  return bytes_t(archive.GetData(), archive.GetData() + archive.GetSize());
}

// The first block other than the time of saving (block 2) whose bytes differ, or -1.
inline int32_t FirstDifferentBlock(const bytes_t& a, const bytes_t& b) {
  for (int32_t block = 0; block < 25; block++) {
    if (block != 2 && BlockOf(a, block) != BlockOf(b, block)) {
      return block;
    }
  }
  return -1;
}

// The image with block `block` replaced by what `change` makes of it, or left out.
inline bytes_t RebuiltImage(const bytes_t& image, int32_t block, const std::function<void(bytes_t&)>* change) {
  qenArchive view(image.data(), image.size());
  qenArchive out;
  static const uint8_t s_none = 0;
  for (int32_t i = 0; i < view.GetBlockCount(); i++) {
    bytes_t data = BlockOf(image, i);
    if (i == block) {
      if (change == nullptr) {
        continue;
      }
      (*change)(data);
    }
    out.AddBlock(data.empty() ? &s_none : data.data(), static_cast<int32_t>(data.size()));
  }
  return ImageOf(out);
}

inline bytes_t WithBlock(const bytes_t& image, int32_t block, const std::function<void(bytes_t&)>& change) {
  return RebuiltImage(image, block, &change);
}

inline bytes_t WithoutBlock(const bytes_t& image, int32_t block) { return RebuiltImage(image, block, nullptr); }

// A nested archive of int32 blocks, and a text block with its zero.
inline bytes_t Int32ArchiveBytes(const std::vector<int32_t>& values) {
  qenArchive inner;
  inner.AddInt32Archive(values.data(), static_cast<int32_t>(values.size()));
  qenArchive view(inner.GetData(), inner.GetSize());
  int32_t size = 0;
  const uint8_t* data = view.GetBlockData(0, &size);
  return bytes_t(data, data + size);
}

inline bytes_t TextBytes(const std::string& text) {
  bytes_t bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The identity block with another version.
inline bytes_t IdentityBytes(int32_t major, int32_t minor, int32_t build) {
  return ImageOf(qenFixtures::SaveIdentity(major, minor, build));
}

// A single-player game in play that may be saved, over a world fixture (its SetArgs and
// base folder): a temporary per-user folder, the sample episode's INI, the game mode, one
// local player and the save manager started; all undone after the test.
template <class Base>
class SaveableGameOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // A load sets or clears the cheats flag of the process-wide social manager.
    m_socialFlags = qen::cSocialManager != nullptr ? qen::cSocialManager->GetFlags() : 0;
    this->SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
    ResetSaveManager();
    qen::cPakFile->Init();
    this->m_base.Write("skarn.ini", "[Episode1]\nMap1=SAMPLE1\n");
    m_savedINI = qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = nullptr;
    ASSERT_TRUE(qenSkarnGame::OpenINIFile("skarn.ini"));
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::CreateGameMode();
    qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    ResetPlayerMgr();
    PlayerMgr()->InitLocalPlayers(1);
    SaveManager().Init();
  }
  void TearDown() override {
    // A load builds HUD widgets for the players that go now.
    ResetHudForTests();
    ResetPlayerMgr();
    qenSkarnGame::DestroyGameMode();
    delete qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = m_savedINI;
    delete qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = nullptr;
    qenSkarnGame::g_currentGameState = GAMESTATE_NONE;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    g_demoStore = {};
    qenSkarnLevel::Clear();
    ResetSaveManager();
    if (qen::cSocialManager != nullptr) {
      qen::cSocialManager->SetFlags(m_socialFlags);
    }
    Base::TearDown();
  }

  qenTest::TempDir m_user;
  qenSkarnINI* m_savedINI = nullptr;
  uint32_t m_socialFlags = 0;
};

}  // namespace qenSaveTest
