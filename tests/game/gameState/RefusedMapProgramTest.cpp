// A map refused at load, typed in the console, as the player meets it: the program's own
// start-up on the generated sample set in a child process (this test program again, on the
// "RefusedMapProgramChild" test), with a damaged "SAMPLE1.MAP" beside the archives (a moving
// floor's off height beyond the bound). First `map nosuch` leaves the Error page up with its
// reason; then `map sample1`, typed while that page is still open, must put its own reason
// there. The page is read back from the program's screenshots: the white letters of the
// notice band, against those of the earlier page and of the same page shown with the
// expected text; the notice lines the page drew name the text itself.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/Input.h"
#include "game/core/MenuState.h"
#include "game/level/Level.h"
#include "game/menu/MenuPages.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/game/SampleProgramChild.h"
#include "tests/game/flow/ProgramChildSupport.h"

namespace {

using namespace qenTest::childReport;
using program_t = qenTest::sampleProgramChild_t;

constexpr const char* DAMAGE = "qenSkarnMapLocal::LoadMap: SAMPLE1 is damaged (sector 1 floor's off height "
                               "-2147483648 beyond the bound of 268435456)";

// The notice lines of the last page drawn, as the page's pieces drew them (main thread).
std::vector<std::string>& DrawnLines() {
  static std::vector<std::string> s_lines;
  return s_lines;
}
void WatchPieces(const menuDrawRecord_t& record) {
  const std::string piece = record.piece;
  if (piece == "virtual screen") {
    DrawnLines().clear();  // a page's drawing starts here
  } else if (piece == "notice line") {
    DrawnLines().push_back(record.text.c_str());
  }
}
// Text run together without blanks and line ends, as wrapping may break a line anywhere.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
  }
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

// The letters of a screenshot's notice band (below the title bar, above the lowest fifth):
// whether each pixel is white, and the band's rows from the first to the last that hold
// any (the lines of a notice touch where a letter reaches below them).
struct band_t {
  std::vector<bool> white;
  int top = -1;
  int bottom = -1;
  bool operator==(const band_t& other) const { return white == other.white; }
};

band_t Band(const qenFixture::decodedImage_t& shot) {
  band_t band;
  if (!shot.error.empty() || shot.width == 0) {
    return band;
  }
  const uint32_t first = shot.height * 22 / 100;
  for (uint32_t y = first; y < shot.height * 80 / 100; y++) {
    bool any = false;
    for (uint32_t x = 0; x < shot.width; x++) {
      const uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
      const bool white = p[0] > 160 && p[1] > 160 && p[2] > 160;
      band.white.push_back(white);
      any = any || white;
    }
    if (any) {
      band.top = band.top < 0 ? static_cast<int>(y - first) : band.top;
      band.bottom = static_cast<int>(y - first);
    }
  }
  return band;
}

int g_shots = 0;

// A screenshot of the window as it is now, read back from the program's file.
band_t Shot(const std::filesystem::path& base) {
  const int number = g_shots++;
  Cmd_Execute("screenshot");
  char name[32];
  std::snprintf(name, sizeof(name), "shot%03d.png", number);
  return Band(qenFixture::DecodePng(qenTest::ReadFileText(base / name)));
}

// The program run for `seconds` of its own tics.
void Tics(double seconds) {
  qenGameTest::PassUntil(seconds, [] { return false; });
}

void Push(int32_t type, int32_t data0, int32_t data1 = 0) {
  qenInputEvent_t event{};
  event.type = type;
  event.data[0] = data0;
  event.data[1] = data1;
  qenPlatform::cInput->PushEvent(event);
}
void Tap(int32_t key) {
  Push(IE_KEY_DOWN, key, key);
  Push(IE_KEY_UP, key, key);
}
// The console opened with the key below Escape, the line typed and entered, the console
// closed again, as the README has a player do it.
void TypeInConsole(const std::string& line) {
  Tap(qenKey::GRAVE);
  Tics(0.1);
  for (char c : line) {
    Push(IE_TEXT, c);
  }
  Tap(qenKey::ENTER);
  Tap(qenKey::GRAVE);
}

bool ErrorPageUp() {
  return qenSkarnGame::g_currentGameState == GAMESTATE_TITLESCREEN && qenSkarnGame::g_pendingGameState == 0 &&
         g_pCurrentMenu == &g_cErrorMenu && !g_bMenuErrorPending;
}
// Passes until the Error page shows and has been drawn with `second` as its notice's second
// line (a second of the program's tics after the page shows, at most).
bool PageDrawnWith(const std::string& second) {
  const std::string expected = Joined({"Content load failure", second});
  return qenGameTest::PassUntil(qenGameTest::ChildPatience(), ErrorPageUp) &&
         qenGameTest::PassUntil(1.0, [&] { return Joined(DrawnLines()) == expected; });
}

TEST(RefusedMapProgramChild, Run) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  program_t program;
  {
    qenFixtures::BuildPortalPair();
    qenFixtures::SetBits(qenFixtures::AttachXSector(1).packed, 288, 32, static_cast<uint32_t>(INT32_MIN));
    std::ofstream(program.base.Path() / "SAMPLE1.MAP", std::ios::binary) << qenFixtures::WriteMap({});
    qenSkarnLevel::Clear();
  }
  // Tall enough for a blank row between the notice's lines.
  if (!program.Start({"-window", "-width", "640", "-height", "480"})) {
    Check("start", false, "the main loop did not begin");
    std::_Exit(1);
  }
  Check("the title", qenGameTest::PassUntil(qenGameTest::ChildPatience(),
                                            [] { return qenSkarnGame::g_currentGameState == GAMESTATE_TITLESCREEN; }),
        "no title screen");
  MenuDrawObserver() = WatchPieces;

  TypeInConsole("map nosuch");
  const bool earlier = PageDrawnWith("Unable to load map nosuch\nqenSkarnMapLocal::LoadMap: NOSUCH.MAP not found");
  Check("a missing map's page", earlier, "drawn: " + Joined(DrawnLines()));
  const band_t missing = Shot(program.base.Path());

  TypeInConsole("map sample1");
  const std::string second = std::string("Unable to load map sample1\n") + DAMAGE;
  const bool refused = PageDrawnWith(second);
  Check("the damaged map's page", refused, "drawn: " + Joined(DrawnLines()));
  const band_t damaged = Shot(program.base.Path());

  // The same page put up with the expected text: what the screen must show.
  Menu_ShowError("Content load failure", second.c_str());
  Tics(0.5);
  const band_t expected = Shot(program.base.Path());

  Check("the screen shows the damaged map's reason", damaged == expected && damaged.top >= 0,
        Text("letters in rows %g to %g of the band; the expected page's letters ", damaged.top, damaged.bottom) +
            (damaged == expected ? "alike" : "different"));
  // The damaged map's reason takes more lines than the missing map's.
  Check("not the earlier page", !(damaged == missing) && damaged.bottom > missing.bottom && missing.top >= 0,
        Text("letters down to row %g, then to row %g", missing.bottom, damaged.bottom));
  Check("the program stays at the title", qenSkarnGame::g_currentGameState == GAMESTATE_TITLESCREEN,
        Text("state %g", qenSkarnGame::g_currentGameState));
  MenuDrawObserver() = nullptr;
  Done();
  // The parent reads what was printed; the engine is not taken down here, so the folders
  // go by hand.
  std::filesystem::remove_all(program.base.Path());
  std::filesystem::remove_all(program.user.Path());
  std::_Exit(0);
}

TEST(RefusedMapProgramTest, AMapRefusedFromTheConsoleShowsItsOwnReasonOverAnEarlierErrorPage) {
  const qenTest::childReport_t report = qenTest::RunChildReport("RefusedMapProgramChild.Run");
  ASSERT_TRUE(report.Done()) << "the child did not finish (status " << report.status << "):\n" << report.out;
  EXPECT_EQ(report.failed, "") << report.out;
  for (const char* check : {"the title", "a missing map's page", "the damaged map's page",
                            "the screen shows the damaged map's reason", "not the earlier page",
                            "the program stays at the title"}) {
    EXPECT_TRUE(report.Held(check)) << check << "\n" << report.out;
  }
  EXPECT_EQ(report.status, 0) << report.out;
  // The program's log (the child's standard output, as Main did not move it to a file) has
  // a line for each failure: the missing map's as well as the damaged one's, and each
  // reason on that line alone.
  const struct {
    std::string line, reason;
  } failures[] = {
      {"Unable to load map nosuch: qenSkarnMapLocal::LoadMap: NOSUCH.MAP not found\n", "NOSUCH.MAP not found"},
      {std::string("Unable to load map sample1: ") + DAMAGE + "\n", DAMAGE},
  };
  for (const auto& failure : failures) {
    EXPECT_NE(report.out.find(failure.line), std::string::npos) << failure.line << "\n" << report.out;
    int lines = 0;
    for (size_t at = report.out.find(failure.reason); at != std::string::npos;
         at = report.out.find(failure.reason, report.out.find('\n', at))) {
      lines++;
    }
    EXPECT_EQ(lines, 1) << failure.reason << "\n" << report.out;
  }
}

}  // namespace
