/*
 * Checks how INI files are parsed, searched and chosen. The tests write files through m_base, open
 * them with OpenINIFile or OpenEpisodeINI, and query the object those calls leave in the global
 * qenSkarnGame::g_pINI. That pointer outlives a single test, so the fixture clears it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/resources/INI.h"
#include "tests/game/GameTestSupport.h"
#include "game/core/GamePath.h"

namespace {

// The same episode INI in both line-end styles.
std::string EpisodeText(const char* lineEnd) {
  // Order matters here: a key belongs to the last section line that was kept, and the first of two
  // equal keys wins, so moving an entry changes the results expected below.
  const char* lines[] = {
      "; an episode of the tests",
      "Intro = before any section",
      "[episode1]",
      "Title=The First",
      "song=lower case key",
      "Song   =   E1M1.MID",
      "Song = the second Song",
      "Music = E1M1 ; music",
      "   Indented=yes",
      "=5",
      "Title",
      "[Episode2",
      "Count=010",
      "Hex=0x10",
      "Mixed=12abc",
      "[Episode1] ; first",
      "Hidden=1",
      "[Blank]  ",
      "Hidden=2",
      "[E1M1]",
      "Title=Next section",
  };
  std::string text;
  for (const char* line : lines) {
    text += std::string(line) + lineEnd;
  }
  return text;
}

class INITest : public qenGameTest::GameTest {
 protected:
  // Frees the object the open calls left in the global, and nulls the pointer so that the next
  // test doesn't start with a dangling one.
  void TearDown() override {
    delete qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = nullptr;
    GameTest::TearDown();
  }
};

TEST_F(INITest, KeepRulesAndLookupsReadBothLineEndStylesAlike) {
  // A carriage return left on a line would show up at the end of values such as "The First", so
  // the same expectations must hold for both styles.
  for (const char* lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    m_base.Write("skarn.ini", EpisodeText(lineEnd));
    ASSERT_TRUE(qenSkarnGame::OpenINIFile("skarn.ini"));
    EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnGame::OpenINIFile: Opening skarn.ini\n"));
    qenSkarnINI& ini = *qenSkarnGame::g_pINI;
    EXPECT_TRUE(ini.IsOpen());
    EXPECT_STREQ(ini.GetName().c_str(), "skarn.ini");

    // "=5", "Title" and "[Episode2" are dropped; leading blanks go, trailing ones stay.
    EXPECT_EQ(ini.GetLines().Length(), 18u);
    // The count of 18 is the 21 lines of EpisodeText less the three dropped, so the comment line
    // is stored too. Index 8 is the ninth line, since nothing before it is dropped.
    EXPECT_STREQ(ini.GetLines()[8].c_str(), "Indented=yes");

    struct row_t {
      const char* section;
      const char* key;
      const char* value;  // null: the default
    };
    // The rows jump back to earlier sections after later ones, so a lookup may not depend on where
    // the previous one ended.
    const row_t rows[] = {
        {"Episode1", "Title", "The First"},
        {"EPISODE1", "Song", "E1M1.MID"},       // sections without regard to case; the first of two keys
        {"Episode1", "song", "lower case key"},  // keys exactly
        {"Episode1", "SONG", nullptr},
        {"Episode1", "Music", "E1M1 ; music"},
        {"Episode1", "Indented", "yes"},
        {"Episode1", "Count", "010"},            // "[Episode2" was dropped: still in Episode1
        {"Episode1", "Hidden", nullptr},         // "[Episode1] ; first" is another section
        {"Blank", "Hidden", nullptr},            // trailing blanks make another name
        {"Episode1", "Next", nullptr},
        {"E1M1", "Title", "Next section"},
        {nullptr, "Intro", "before any section"},
        {nullptr, "Title", nullptr},             // stops at the first section line
        {"Episode3", "Title", nullptr},
    };
    for (const row_t& row : rows) {
      // A null section is replaced first, because building a std::string from a null pointer is
      // undefined.
      SCOPED_TRACE(std::string(row.section ? row.section : "(null)") + " / " + row.key);
      EXPECT_STREQ(ini.GetString(row.section, row.key, "default"), row.value ? row.value : "default");
    }
    // The prefix picks the base: "010" is octal 8 and "0x10" is hexadecimal 16. "12abc" gives the
    // digits before the first letter, and a missing key gives the default.
    EXPECT_EQ(ini.GetInt("Episode1", "Count", -1), 8);
    EXPECT_EQ(ini.GetInt("Episode1", "Hex", -1), 16);
    EXPECT_EQ(ini.GetInt("Episode1", "Mixed", -1), 12);
    EXPECT_EQ(ini.GetInt("Episode1", "None", -1), -1);
  }
}

TEST_F(INITest, LongLinesAreCutAndTheRestSkipped) {
  const std::string longValue(400, 'v');
  m_base.Write("long.ini", "[S]\nLong=" + longValue + "\nAfter=1\n" + std::string(300, ' ') + "Far=2\n");
  ASSERT_TRUE(qenSkarnGame::OpenINIFile("long.ini"));
  qenSkarnINI& ini = *qenSkarnGame::g_pINI;
  // "Long=" takes 5 of the 255 characters kept, which leaves 250 of the 400 in the value. "After"
  // is found next, so the cut-off tail isn't taken for a line of its own.
  EXPECT_EQ(std::string(ini.GetString("S", "Long", "")), longValue.substr(0, 255 - 5));
  EXPECT_STREQ(ini.GetString("S", "After", ""), "1");
  EXPECT_STREQ(ini.GetString("S", "Far", "none"), "none") << "its text lay beyond 255 characters";
}

TEST_F(INITest, AnINIThatCannotBeOpenedIsEmptyAndGivesTheDefaults) {
  m_base.Write("secret.ini", "[S]\nKey=value\n");
  // The file exists in the base folder under its plain name, so a reader that merely dropped the
  // ".." parts would open it and fail here.
  for (const char* name : {"missing.ini", "../secret.ini", "sub/../../secret.ini", "/etc/secret.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(qenSkarnGame::OpenINIFile(name));
    // A failed open still leaves an object behind, so callers can query it without a null check.
    // Only the null section, meaning the start of the file, is found in it.
    qenSkarnINI& ini = *qenSkarnGame::g_pINI;
    EXPECT_FALSE(ini.IsOpen());
    EXPECT_STREQ(ini.GetName().c_str(), "Invalid");
    EXPECT_FALSE(ini.FindSection("S"));
    EXPECT_TRUE(ini.FindSection(nullptr));
    EXPECT_FALSE(ini.FindKey("Key"));
    EXPECT_EQ(ini.GetInt("S", "Key", 7), 7);
  }
}

TEST_F(INITest, TheEpisodeINIIsTheAddOnsFirstINIOrSkarnIni) {
  m_base.Write("skarn.ini", "[Base]\n");
  m_base.Write("addons/ep/desktop.ini", "[Desktop]\n");
  m_base.Write("addons/ep/sub/episode.ini", "[AddOn]\n");
  m_base.Write("addons/bare/readme.txt", "");

  qenSkarnGame::OpenEpisodeINI();
  EXPECT_TRUE(qenSkarnGame::g_pINI->FindSection("Base"));

  // desktop.ini lies nearer the top of the add-on than sub/episode.ini, yet it is passed over. The
  // printed name is relative to the add-on folder.
  qenSkarnGame::g_gamePath = "addons\\ep\\";
  qenSkarnGame::OpenEpisodeINI();
  EXPECT_TRUE(qenGameTest::WasPrinted("Custom INI file \"sub/episode.ini\" detected...\n"));
  EXPECT_TRUE(qenSkarnGame::g_pINI->FindSection("AddOn"));

  // An add-on without an INI of its own: the first one below the base folder.
  qenSkarnGame::g_gamePath = "addons\\bare\\";
  qenGameTest::Printed().clear();
  qenSkarnGame::OpenEpisodeINI();
  EXPECT_TRUE(qenSkarnGame::g_pINI->IsOpen());
  EXPECT_TRUE(qenSkarnGame::g_pINI->FindSection("Base")) << "skarn.ini comes first in the base folder";
}

}  // namespace
