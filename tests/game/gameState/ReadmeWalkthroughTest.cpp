// The README's way into the game as a newcomer takes it: the program on the generated
// sample set in a window on the test's X server (Xvfb), the logo movies of the first start,
// the pointer resting over the title menu, then the keys the README names (Enter three
// times) start the sample episode. The title menu is read back from the screen: its labels
// are letters, not filled or framed squares.
//
// The keys and the pointer go through the X server's test extension, loaded at run time
// (setup installs its library).

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "tests/fixtures/ProgramFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"
#include "tests/support/XServer.h"
#include "tests/support/XTestInput.h"

namespace {

// Waits for the program's log to hold `line`, for a minute of the program's own tics at most
// once it ticks.
bool WaitForLine(qenFixture::programFolders_t& folders, qenTest::childProcess_t& program, const std::string& line) {
  return qenTest::ReadChildrenWithin({&program}, program, 3600,
                                     [&] { return folders.Log().find(line) != std::string::npos; });
}

// The light pixels of the screen (the menu's letters, white for the selected row and grey
// for the others, over a dark blue picture), row by row.
struct screen_t {
  int width = 0, height = 0;
  std::vector<uint8_t> light;  // width * height
  bool At(int x, int y) const { return light[static_cast<size_t>(y) * width + x] != 0; }
};

bool ReadScreen(qenTest::xTestCalls_t& x, Display* display, screen_t& screen) {
  qenTest::screenPixels_t pixels;
  if (!qenTest::ReadScreenPixels(x, display, pixels)) {
    return false;
  }
  screen.width = pixels.width;
  screen.height = pixels.height;
  screen.light.assign(static_cast<size_t>(screen.width) * screen.height, 0);
  for (int y = 0; y < screen.height; y++) {
    for (int x0 = 0; x0 < screen.width; x0++) {
      const uint32_t pixel = pixels.At(x0, y);
      const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      screen.light[static_cast<size_t>(y) * screen.width + x0] = r > 100 && g > 100 && b > 100;
    }
  }
  return true;
}

// One line of text on the screen: a band of rows with light pixels, separated from the
// next by empty rows.
struct textLine_t {
  int top = 0, bottom = 0, left = INT32_MAX, right = -1;
  int ink = 0;
  int widestRow = 0;   // the most light pixels in one row
  int columnGroups = 0;  // runs of columns with light pixels (letters and their gaps)
};

std::vector<textLine_t> TextLines(const screen_t& screen) {
  std::vector<textLine_t> lines;
  int y = 0;
  while (y < screen.height) {
    auto rowInk = [&](int row) {
      int n = 0;
      for (int x = 0; x < screen.width; x++) n += screen.At(x, row) ? 1 : 0;
      return n;
    };
    if (rowInk(y) == 0) {
      y++;
      continue;
    }
    textLine_t line;
    line.top = y;
    while (y < screen.height && rowInk(y) > 0) {
      const int n = rowInk(y);
      line.ink += n;
      line.widestRow = std::max(line.widestRow, n);
      for (int x = 0; x < screen.width; x++) {
        if (screen.At(x, y)) {
          line.left = std::min(line.left, x);
          line.right = std::max(line.right, x);
        }
      }
      y++;
    }
    line.bottom = y - 1;
    bool inGroup = false;
    for (int x = line.left; x <= line.right; x++) {
      bool any = false;
      for (int r = line.top; r <= line.bottom && !any; r++) any = screen.At(x, r);
      if (any && !inGroup) line.columnGroups++;
      inGroup = any;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadmeWalkthroughTest, EnterThreeTimesAtTheTitleStartsTheSampleEpisode) {
  qenTest::xTestCalls_t x;
  std::string why;
  Display* display = qenTest::OpenDisplayPointerCentred(x, why);
  ASSERT_NE(display, nullptr) << why;

  qenFixture::programFolders_t folders;
  // The tics' "State:" lines show the test the program's clock.
  qenTest::childProcess_t program = qenTest::SpawnProgram(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", folders.out,
       "+developer", "1", "+g_statelog", "1"},
      {"DISPLAY=" + qenTest::XDisplay(), "SDL_VIDEODRIVER=x11"}, folders.LogPath(), folders.dir.Path());
  ASSERT_GT(program.pid, 0);
  // The start plays the five logo movies (about eight seconds), then opens the episode INI
  // and the title screen; the screen is read once the title menu's labels are up (lines of
  // the big font), however long a loaded machine takes to draw them.
  const bool titled = WaitForLine(folders, program, "skarn.ini");
  screen_t screen;
  const auto labelLines = [&screen] {
    int n = 0;
    for (const textLine_t& line : TextLines(screen)) {
      n += line.bottom - line.top >= 10 ? 1 : 0;
    }
    return n;
  };
  const bool read = titled && qenTest::ReadChildrenWithin({&program}, program, 3600, [&] {
    return ReadScreen(x, display, screen) && labelLines() >= 7;
  });
  // Keys pressed before the title menu has shown for half a second are still the movies'
  // (a player reacts to it no sooner): the first press waits that long in the program's
  // tics, which never run ahead of the clock. Each press held five of them, then a second
  // and a half of them for the page it opens.
  if (read) {
    qenTest::WaitTics(program, 45);
  }
  const KeyCode enter = x.keysymToKeycode(display, XK_Return);
  for (int press = 0; press < 3 && titled; press++) {
    x.fakeKey(display, enter, True, 0);
    x.flush(display);
    qenTest::WaitTics(program, 5);
    x.fakeKey(display, enter, False, 0);
    x.flush(display);
    qenTest::WaitTics(program, 90);
  }
  const bool started =
      titled && WaitForLine(folders, program, "-----qenGameModeSP::NewGame: Initializing a new game-----");
  const int status = qenTest::EndChild(program);
  x.closeDisplay(display);

  const std::string log = folders.Log();
  ASSERT_TRUE(titled) << log;
  EXPECT_TRUE(started) << "Enter three times starts the sample episode\n" << log;
  EXPECT_EQ(status, 0) << log;
  for (const char* absent : {"An error occured while playing", "Could not open file", "Unable to load map"}) {
    EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
  }

  // The title menu's labels: seven lines of white letters below the title, each made of
  // separate letters (runs of columns), no row of one mostly lit as the frames of
  // square glyph stand-ins would be.
  ASSERT_TRUE(read);
  const std::vector<textLine_t> lines = TextLines(screen);
  ASSERT_GE(lines.size(), 7u);
  int labels = 0;
  for (const textLine_t& line : lines) {
    SCOPED_TRACE(::testing::Message() << "line at rows " << line.top << "-" << line.bottom);
    const int width = line.right - line.left + 1;
    if (line.bottom - line.top < 10) {
      continue;  // not a label of the big font
    }
    labels++;
    EXPECT_GE(line.columnGroups, 3) << "letters apart";
    EXPECT_LT(line.widestRow * 2, width) << "no row mostly lit";
    EXPECT_LT(line.ink * 2, width * (line.bottom - line.top + 1)) << "not filled";
  }
  EXPECT_GE(labels, 7);
}

}  // namespace
