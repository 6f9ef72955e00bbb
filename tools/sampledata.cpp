// Writes the generated sample data set beside the program: small archives and tables of
// our own that stand in for the classic game data, so that the program starts on a
// machine without it, and a one-level sample episode. Everything here is plain, artificial
// test data.
//
// Usage: sampledata <folder> <font folder>, or sampledata --pictures <folder> for the
// pictures the base package carries (written under their package names: the credits' logos
// and the HUD strip). The art fonts' glyphs are drawn from the TrueType fonts of <font
// folder> (the base package's "fonts").

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/resources/RFFWriter.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/fixtures/GlyphRaster.h"
#include "tests/fixtures/KvxWriter.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/fixtures/SampleActors.h"
#include "tests/fixtures/SampleCredits.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/fixtures/SampleHelp.h"
#include "tests/fixtures/SampleMenu.h"
#include "tests/fixtures/SampleSounds.h"
#include "tests/fixtures/SampleWeapons.h"
#include "tests/fixtures/TableWriters.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "sampledata: cannot create %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

qenRFFWriterLump_t Lump(const std::string& fileName, const std::string& data) {
  const size_t dot = fileName.find('.');
  qenRFFWriterLump_t lump;
  lump.name = fileName.substr(0, dot);
  lump.extension = fileName.substr(dot + 1);
  lump.data = data;
  return lump;
}

qenRFFWriterLump_t Note(const char* archive) {
  qenRFFWriterLump_t lump;
  lump.name = "SAMPLE";
  lump.extension = "TXT";
  lump.data = std::string("Generated sample data standing in for ") + archive + ".\n";
  return lump;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--pictures") {
    // The credits' logos.
    const std::string folder = std::string(argv[2]) + "/";
    std::error_code error;
    std::filesystem::create_directories(folder + "gfx", error);
    bool ok = true;
    for (int n = 0; n < 2; n++) {
      ok = WriteFile(folder + qenFixtures::SampleLogoName(n), qenFixtures::SampleLogoPng(n)) && ok;
    }
    ok = WriteFile(folder + "gfx/hudstrip.png", qenFixture::SampleHudStripPng()) && ok;
    return ok ? 0 : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: sampledata <folder> <font folder> | sampledata --pictures <folder>\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  std::string error;
  const std::string tileSheet = qenFixture::SampleTileSheetWithFonts(argv[2], &error);
  if (tileSheet.empty()) {
    std::fprintf(stderr, "sampledata: %s\n", error.c_str());
    return 1;
  }
  bool ok = true;
  for (const char* archive : {"GUI.RFF", "SOUNDS.RFF", "SKARN.RFF"}) {
    std::vector<qenRFFWriterLump_t> lumps = {Note(archive)};
    if (std::string(archive) == "SOUNDS.RFF") {
      // The synthesised sound effects and the sample level's song.
      for (const qenRFFWriterLump_t& lump : qenFixtures::SampleSoundLumps()) {
        lumps.push_back(lump);
      }
      lumps.push_back(Lump(std::string(qenFixtures::SAMPLE_SONG) + ".MID", qenFixtures::SampleSongMidi()));
    }
    if (std::string(archive) == "SKARN.RFF") {
      qenRFFWriterLump_t cosine;
      cosine.name = "COSINE";
      cosine.extension = "DAT";
      cosine.data = qenFixture::CosineData();
      lumps.push_back(cosine);
      // The generated palettes, shade tables and the fire's colour lookup.
      for (size_t n = 0; n < qenFixture::PaletteLumpNames().size(); n++) {
        lumps.push_back(Lump(qenFixture::PaletteLumpNames()[n], qenFixture::PaletteData(static_cast<int>(n))));
      }
      for (size_t n = 0; n < qenFixture::ShadeTableLumpNames().size(); n++) {
        lumps.push_back(Lump(qenFixture::ShadeTableLumpNames()[n], qenFixture::ShadeTableData(static_cast<int>(n))));
      }
      lumps.push_back(Lump("RFIRE.CLU", qenFixture::FireLookupData()));
      // The sample episode's one level.
      lumps.push_back(Lump(std::string(qenFixtures::SAMPLE_MAP) + ".MAP", qenFixtures::SampleLevelMap()));
      // The club's first-person view.
      qenRFFWriterLump_t club = Lump("CLUB.QAV", qenFixtures::SampleClubQav());
      club.id = qenFixtures::SAMPLE_CLUB_QAV;
      lumps.push_back(club);
      // The credits' opening animation.
      qenRFFWriterLump_t credits = Lump("CREDITS.QAV", qenFixtures::SampleCreditsQav());
      credits.id = qenFixtures::SAMPLE_CREDITS_QAV;
      lumps.push_back(credits);
      // The club's swing and the pistol's views.
      for (const qenRFFWriterLump_t& lump : qenFixtures::SampleWeaponLumps(qenFixtures::SAMPLE_PISTOL_TILE)) {
        lumps.push_back(lump);
      }
      // The player bodies' and monsters' sequences and the sample voxel.
      for (const qenRFFWriterLump_t& lump : qenFixtures::SampleActorLumps()) {
        lumps.push_back(lump);
      }
      // The menus' background animation.
      qenRFFWriterLump_t menu = Lump("MENU.QAV", qenFixtures::SampleMenuQav());
      menu.id = qenFixtures::SAMPLE_MENU_QAV;
      lumps.push_back(menu);
      // The Help page's four animations.
      for (const qenRFFWriterLump_t& lump : qenFixtures::SampleHelpLumps()) {
        lumps.push_back(lump);
      }
    }
    ok = WriteFile(folder + archive, qenRFFWriter::Write(lumps)) && ok;
  }
  ok = WriteFile(folder + "tables.dat", qenFixture::TablesData()) && ok;
  ok = WriteFile(folder + "skarn.ini", qenFixtures::SampleEpisodeINI()) && ok;
  ok = WriteFile(folder + "tiles000.art", tileSheet) && ok;
  // The logo movies the game plays at start.
  std::error_code madeFolder;
  std::filesystem::create_directories(folder + "movie", madeFolder);
  for (int n = 0; n < qenFixture::SAMPLE_LOGO_MOVIES; n++) {
    ok = WriteFile(folder + qenFixture::SampleLogoMovieName(n), qenFixture::SampleLogoMovie(n)) && ok;
  }
  // Every tile of the sample data has the plain surface 0.
  ok = WriteFile(folder + "surface.dat", qenFixture::SurfaceData(4096, 0)) && ok;
  ok = WriteFile(folder + "tiles001.art", qenFixtures::SampleFigureTiles()) && ok;
  ok = WriteFile(folder + "voxel.dat", qenFixtures::SampleVoxelTable()) && ok;
  // The Help page's pictures, in a sheet of their own.
  const std::string helpTiles = qenFixtures::SampleHelpTiles(argv[2], &error);
  if (helpTiles.empty()) {
    std::fprintf(stderr, "sampledata: %s\n", error.c_str());
  }
  ok = !helpTiles.empty() && WriteFile(folder + qenFixtures::SAMPLE_HELP_SHEET, helpTiles) && ok;
  return ok ? 0 : 1;
}
