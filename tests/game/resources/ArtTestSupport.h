#pragma once
// Shared set-up of the tile, page, palette, font and fire tests: the renderer on the null
// back end (ArtTest derives from the 2D drawing tests), a fresh base folder as the game
// folder, the play tic at 0, and the art-tile manager purged before and after.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/framework/MemoryPool.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "game/core/GamePath.h"
#include "game/core/PlayState.h"
#include "game/flow/Game.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace qenArtTest {

inline std::string& BaseFolder() {
  static std::string s_base;
  return s_base;
}

inline int32_t& PoolTic() {
  static int32_t s_tic = 0;
  return s_tic;
}

class ArtTest : public qenTest::Draw2DTest {
 protected:
  void SetUp() override {
    Draw2DTest::SetUp();
    BaseFolder() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(BaseFolder().c_str()); });
    qenSkarnGame::g_gamePath = "/";
    qenSkarnGame::g_levelTics = 0;
    PoolTic() = 0;
    qenMemoryPool::SetTicCountSource([] { return PoolTic(); });
    ArtTiles()->PurgeForTests();
  }
  void TearDown() override {
    ArtTiles()->PurgeForTests();
    qenMemoryPool::SetTicCountSource(nullptr);
    qenSkarnGame::g_levelTics = 0;
    g_cRFF.OnShutdown();
    qen::ResetPakFile();
    SetBasePathSource(nullptr);
    Cvar_ResetAll();
    Draw2DTest::TearDown();
  }

  void WriteSheet(int number, const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof(name), "tiles%03d.art", number);
    m_base.Write(name, bytes);
  }
  // The palettes, shade tables and the fire's lookup in an archive of the base folder,
  // mounted; `extra` lumps replace or join them.
  void MountTables(const std::vector<qenRFFWriterLump_t>& extra = {}) {
    std::vector<qenRFFWriterLump_t> lumps;
    for (const qenRFFWriterLump_t& lump : extra) {
      lumps.push_back(lump);
    }
    auto add = [&](const std::string& file, const std::string& data) {
      const std::string name = file.substr(0, file.find('.'));
      const std::string extension = file.substr(file.find('.') + 1);
      for (const qenRFFWriterLump_t& lump : lumps) {
        if (lump.name == name && lump.extension == extension) {
          return;
        }
      }
      lumps.push_back(qenFixture::RffLump(name, extension, data));
    };
    for (size_t n = 0; n < qenFixture::PaletteLumpNames().size(); n++) {
      add(qenFixture::PaletteLumpNames()[n], qenFixture::PaletteData(static_cast<int>(n)));
    }
    for (size_t n = 0; n < qenFixture::ShadeTableLumpNames().size(); n++) {
      add(qenFixture::ShadeTableLumpNames()[n], qenFixture::ShadeTableData(static_cast<int>(n)));
    }
    add("RFIRE.CLU", qenFixture::FireLookupData());
    // A new archive each time: the one mounted last is searched first.
    const std::string archive = "ART" + std::to_string(m_archives++) + ".RFF";
    m_base.Write(archive, qenFixture::BuildRff(lumps));
    g_cRFF.AddFile(archive.c_str());
  }
  // A package of these files written to the base folder as `name` and mounted, as the
  // program mounts one found there at start.
  void MountPackage(const char* name, const std::vector<std::pair<std::string, std::string>>& files) {
    qenFixture::ZipWriter zip;
    for (const auto& [file, data] : files) {
      zip.AddStored(file, data);
    }
    ASSERT_TRUE(zip.WriteFile((m_base.Path() / name).string()));
    m_args = {"SkarnEX", "-basepath", m_base.Str()};
    m_argv.clear();
    for (std::string& arg : m_args) {
      m_argv.push_back(arg.data());
    }
    m_argv.push_back(nullptr);
    m_window.SetArgs(3, m_argv.data());
    qen::ResetPakFile();
    qen::cPakFile->Init();
    qen::cPakFile->LoadZipFile(name, false, true);
  }
  bool WasPrinted(const std::string& text) {
    for (const std::string& line : m_window.Printed()) {
      if (line == text) {
        return true;
      }
    }
    return false;
  }
  bool WasWarned(const std::string& part) {
    for (const std::string& line : m_window.Warnings()) {
      if (line.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // Texels of mip 0 as the null back end stores them.
  static const uint8_t* Texels(qenRHITexture* texture) {
    if (auto* t2 = dynamic_cast<qenRHI2DTextureNull*>(texture)) {
      return t2->m_storage.m_bytes.Ptr();
    }
    if (auto* t1 = dynamic_cast<qenRHI1DTextureNull*>(texture)) {
      return t1->m_storage.m_bytes.Ptr();
    }
    return nullptr;
  }

  qenTest::TempDir m_base;
  int m_archives = 0;
  std::vector<std::string> m_args;  // the program's arguments while a package is mounted
  std::vector<char*> m_argv;
};

}  // namespace qenArtTest
