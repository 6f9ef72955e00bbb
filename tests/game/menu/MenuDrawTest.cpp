// Menu drawing on the null back end with render commands run at once: the pieces a page
// records, in order, with their places, colours and texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderView.h"
#include "engine/framework/interface/KeyInput.h"
#include "game/menu/MenuPages.h"
#include "tests/game/menu/MenuTestSupport.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace {

using namespace qenMenuTest;

qenCvar cvarDrawToggle("menudraw_toggle", "1", "menu drawing test toggle", CVF_INT, 0.0f, 10.0f);
qenCvar cvarDrawList("menudraw_list", "2", "menu drawing test list", CVF_INT, 0.0f, 10.0f);
qenCvar cvarDrawSlider("menudraw_slider", "0.5", "menu drawing test slider", CVF_FLOAT, 0.0f, 2.0f);

const char* const s_toggle[4] = {"Off", "0", "On", "1"};
const char* const s_list[6] = {"A", "0", "B", "1", "C", "2"};

struct piece_t {
  std::string piece;
  int32_t tile;
  float x;
  float y;
  float width;
  float height;
  std::vector<int> color;
  std::string text;
  int32_t alignment;
  bool shadow;
  float scale;
  bool flip;
};

std::vector<piece_t>& Pieces() {
  static std::vector<piece_t> s_pieces;
  return s_pieces;
}

void RecordPiece(const menuDrawRecord_t& record) {
  Pieces().push_back({record.piece, record.tile, record.x, record.y, record.width, record.height,
                      {record.color[0], record.color[1], record.color[2], record.color[3]}, record.text.c_str(),
                      record.alignment, record.shadow, record.scale, record.flip});
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const piece_t& piece : Pieces()) {
    names.push_back(piece.piece);
  }
  return names;
}

menuItem_s Value(const char* label, int32_t type, const char* cvar, const char* const* values, uint32_t count,
                 uint8_t small) {
  return Menu_ValueRow(label, type, cvar, values, count, small);
}

class MenuDrawTest : public MenuTestOn<MenuMeasuresOn<qenTest::Draw2DTest>> {
 protected:
  void SetUp() override {
    MenuTestOn::SetUp();
    Pieces().clear();
    MenuDrawObserver() = RecordPiece;
    Key_Shutdown();
  }
  void TearDown() override {
    MenuDrawObserver() = nullptr;
    Key_Shutdown();
    MenuTestOn::TearDown();
  }
  // Opens the page and draws one frame.
  void Draw(menu_s& page) {
    Open(page);
    Pieces().clear();
    qenRHINull::ClearCallLog();
    Menu_Draw();
  }
  // The pieces of one name, in order.
  static std::vector<piece_t> Of(const std::string& name) {
    std::vector<piece_t> found;
    for (const piece_t& piece : Pieces()) {
      if (piece.piece == name) {
        found.push_back(piece);
      }
    }
    return found;
  }
  static void ExpectText(const piece_t& piece, const std::string& text, float x, float y, int32_t alignment,
                         bool shadow, std::vector<int> color) {
    SCOPED_TRACE(text);
    EXPECT_EQ(piece.text, text);
    EXPECT_FLOAT_EQ(piece.x, x);
    EXPECT_FLOAT_EQ(piece.y, y);
    EXPECT_EQ(piece.alignment, alignment);
    EXPECT_EQ(piece.shadow, shadow);
    EXPECT_EQ(piece.color, color);
  }
};

const std::vector<int> kGrey = {160, 160, 160, 255};
const std::vector<int> kWhite = {255, 255, 255, 255};

menu_s s_fixturePage(160, 40, -1, 14, "Fixture", 0, 160);

TEST_F(MenuDrawTest, APageDrawsItsPiecesInOrder) {
  const menuItem_s rows[] = {
      Menu_Button("Play"),
      Value("Toggle", MENU_ITEM_TOGGLE, "menudraw_toggle", s_toggle, 4, 0),
      Value("List", MENU_ITEM_LIST, "menudraw_list", s_list, 6, 1),
      Value("Slider", MENU_ITEM_SLIDER, "menudraw_slider", nullptr, 0, 0),
  };
  s_fixturePage.SetItems(rows, 4);
  g_nMenuTicks = 44;  // the tick of Open adds 2
  Draw(s_fixturePage);

  EXPECT_EQ(Names(), (std::vector<std::string>{"2D begin", "virtual screen", "veil", "aspect scale", "title bar",
                                               "title text", "item label", "item label", "item value", "item label",
                                               "item value", "item label", "slider bar", "slider knob",
                                               "slider value"}));
  EXPECT_EQ(Of("veil")[0].color, (std::vector<int>{0, 0, 0, 128}));
  const piece_t bar = Of("title bar")[0];
  EXPECT_EQ(bar.tile, 2038);
  EXPECT_FLOAT_EQ(bar.x, 110.0f);
  EXPECT_FLOAT_EQ(bar.y, 10.0f);
  EXPECT_FLOAT_EQ(bar.width, 100.0f);
  EXPECT_FLOAT_EQ(bar.height, 16.0f);
  EXPECT_TRUE(bar.flip);
  const piece_t title = Of("title text")[0];
  EXPECT_EQ(title.tile, 4192);
  ExpectText(title, "Fixture", 160.0f, 13.5f, 1, true, kWhite);

  // Rows: big rows 10 high, small rows 5; the selected one pulses (46 -> 252).
  const std::vector<piece_t> labels = Of("item label");
  ExpectText(labels[0], "Play", 160.125f, 40.125f, 1, true, {252, 252, 252, 255});
  ExpectText(labels[1], "Toggle", 64.125f, 50.125f, 0, true, kGrey);
  ExpectText(labels[2], "List", 64.125f, 60.125f, 0, false, kGrey);
  EXPECT_EQ(labels[2].tile, 4384);
  ExpectText(labels[3], "Slider", 64.125f, 65.125f, 0, true, kGrey);
  const std::vector<piece_t> values = Of("item value");
  // Big font: right-aligned ending at the value column 224; small font: left from it.
  ExpectText(values[0], "On", 224.125f, 50.125f, 2, true, kGrey);
  ExpectText(values[1], "C", 224.125f, 60.125f, 0, false, kGrey);
  // A big-font slider starts half the title bar minus 7 left of the value column.
  EXPECT_FLOAT_EQ(Of("slider bar")[0].x, 224.0f - 43.0f);
  EXPECT_FLOAT_EQ(Of("slider bar")[0].y, 65.0f);
  EXPECT_EQ(Of("slider value")[0].text, "25%");

  // Tiles go through the palette-index program, text and veils through the default one.
  const std::vector<std::string> shaders = ArgsOf("BindShader");
  EXPECT_NE(std::find(shaders.begin(), shaders.end(), "progs/skarnShaderRGBANoFog"), shaders.end());
  EXPECT_NE(std::find(shaders.begin(), shaders.end(), "_default"), shaders.end());
}

// The veil is one colour over the window: drawn through the colour-only program (no
// texture read per pixel), the default program bound again for the pieces after it.
TEST_F(MenuDrawTest, TheVeilGoesThroughTheColourOnlyProgram) {
  Menu_Begin2D();
  qenRHINull::ClearCallLog();
  Menu_DrawVeil(128);
  std::vector<std::string> calls;
  for (const rhiNullCall_t& call : qenRHINull::CallLog()) {
    const std::string name = call.name.c_str();
    if (name == "BindShader" || name == "DrawIndexedGeometry") {
      calls.push_back(name == "BindShader" ? call.args.c_str() : "draw");
    }
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"progs/vertexColor", "draw", "_default"}));
}

TEST_F(MenuDrawTest, TitleAndArrowsOnlyWhereThePageNeedsThem) {
  struct row_t {
    const char* title;
    int32_t rows;
    int32_t scroll;
    bool titled;
    float upY;    // -1: no arrow
    float downY;  // -1: no arrow
  };
  // Rows are 10 high from y 40: the fourteenth shown ends at 180, past the visible bottom.
  const row_t cases[] = {
      {"Fixture", 14, 0, true, -1.0f, -1.0f},
      {nullptr, 3, 0, false, -1.0f, -1.0f},
      {"", 3, 0, false, -1.0f, -1.0f},
      {"Fixture", 15, 0, true, -1.0f, 180.0f},
      {"Fixture", 16, 1, true, 33.0f, 180.0f},
      {"Fixture", 15, 1, true, 33.0f, -1.0f},
  };
  std::vector<menuItem_s> items(16, Menu_Button("Row"));
  for (const row_t& row : cases) {
    SCOPED_TRACE(row.rows * 10 + row.scroll);
    menu_s page(160, 40, -1, 14, row.title, 0, 0);
    page.SetItems(items.data(), static_cast<uint32_t>(row.rows));
    Open(page);
    page.nScroll = row.scroll;
    Pieces().clear();
    Menu_Draw();
    EXPECT_EQ(Of("title bar").size(), row.titled ? 1u : 0u);
    EXPECT_EQ(Of("title text").size(), row.titled ? 1u : 0u);
    const std::vector<piece_t> up = Of("arrow up");
    const std::vector<piece_t> down = Of("arrow down");
    ASSERT_EQ(up.size(), row.upY >= 0.0f ? 1u : 0u);
    ASSERT_EQ(down.size(), row.downY >= 0.0f ? 1u : 0u);
    for (const piece_t& arrow : up) {
      EXPECT_EQ(arrow.tile, 2331);
      EXPECT_FLOAT_EQ(arrow.x, 152.0f);
      EXPECT_FLOAT_EQ(arrow.y, row.upY);
      EXPECT_FLOAT_EQ(arrow.width, 16.0f);
      EXPECT_FLOAT_EQ(arrow.height, 8.0f);
    }
    for (const piece_t& arrow : down) {
      EXPECT_EQ(arrow.tile, 2332);
      EXPECT_FLOAT_EQ(arrow.y, row.downY);
    }
    // Rows from the scroll position; the first past the visible bottom is the last drawn.
    const std::vector<piece_t> labels = Of("item label");
    ASSERT_FALSE(labels.empty());
    EXPECT_FLOAT_EQ(labels[0].y, 40.125f);
    EXPECT_EQ(labels.size(), static_cast<size_t>(std::min(row.rows - row.scroll, 14)));
    Menu_CloseAll();
  }
}

TEST_F(MenuDrawTest, TheSelectedRowPulses) {
  struct row_t {
    int32_t ticks;
    int channel;
  };
  const row_t cases[] = {{0, 160}, {46, 252}, {47, 254}, {48, 255}, {79, 255}, {80, 160}, {126, 252}};
  const menuItem_s rows[] = {Menu_Button("One"), Menu_Button("Two")};
  s_fixturePage.SetItems(rows, 2);
  Open(s_fixturePage);
  for (const row_t& row : cases) {
    SCOPED_TRACE(row.ticks);
    g_nMenuTicks = row.ticks;
    Pieces().clear();
    Menu_Draw();
    const std::vector<piece_t> labels = Of("item label");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].color, (std::vector<int>{row.channel, row.channel, row.channel, 255}));
    EXPECT_EQ(labels[1].color, kGrey);
  }
}

TEST_F(MenuDrawTest, SliderKnobAndValueText) {
  struct row_t {
    float min;
    float max;
    float value;
    int32_t display;
    float knobX;
    const char* text;
  };
  // Bar 48 wide from x 100: the knob travels 40 units from 100.
  const row_t cases[] = {
      {0.0f, 100.0f, 50.0f, MENU_SLIDER_PERCENT, 120.0f, "50%"},
      {0.0f, 100.0f, 150.0f, MENU_SLIDER_PERCENT, 140.0f, "100%"},
      {10.0f, 100.0f, 5.0f, MENU_SLIDER_PERCENT, 100.0f, "0%"},    // below fMin
      {5.0f, 5.0f, 5.0f, MENU_SLIDER_PERCENT, 100.0f, "0%"},       // empty range
      {-10.0f, 0.0f, -5.0f, MENU_SLIDER_PERCENT, 100.0f, "0%"},    // maximum 0
      {0.0f, 2.0f, 0.5f, MENU_SLIDER_DECIMAL, 110.0f, "0.50"},
      {0.0f, 100.0f, 74.5f, MENU_SLIDER_INTEGER, 129.0f, "75"},
      {0.0f, 100.0f, 74.4f, MENU_SLIDER_INTEGER, 129.0f, "74"},
      {5.0f, 5.0f, 5.0f, MENU_SLIDER_INTEGER, 100.0f, "5"},
  };
  for (const row_t& row : cases) {
    SCOPED_TRACE(row.text);
    Pieces().clear();
    Menu_DrawSlider(100.0f, 60.0f, row.max, row.min, row.value, row.display);
    ASSERT_EQ(Names(), (std::vector<std::string>{"slider bar", "slider knob", "slider value"}));
    EXPECT_EQ(Pieces()[0].tile, 2204);
    EXPECT_FLOAT_EQ(Pieces()[0].x, 100.0f);
    EXPECT_EQ(Pieces()[1].tile, 2028);
    EXPECT_FLOAT_EQ(Pieces()[1].x, row.knobX);
    EXPECT_FLOAT_EQ(Pieces()[1].y, 60.0f);
    const piece_t& text = Pieces()[2];
    ExpectText(text, row.text, 124.0f, 62.0f, 1, false, kWhite);
    EXPECT_EQ(text.tile, 4384);
    EXPECT_FLOAT_EQ(text.scale, 0.65f);
  }
}

TEST_F(MenuDrawTest, ValuesOutsideTheChoicesAndMissingVariablesDrawNoValue) {
  const menuItem_s rows[] = {
      Value("Toggle", MENU_ITEM_TOGGLE, "menudraw_toggle", s_toggle, 4, 0),
      Value("List", MENU_ITEM_LIST, "menudraw_list", s_list, 6, 1),
      Value("Missing", MENU_ITEM_LIST, "menudraw_nothing", s_list, 6, 1),
      Value("Gone", MENU_ITEM_SLIDER, "menudraw_nothing", nullptr, 0, 1),
  };
  s_fixturePage.SetItems(rows, 4);
  cvarDrawToggle.SetInt(2);
  cvarDrawList.SetInt(-1);
  Draw(s_fixturePage);
  EXPECT_EQ(Of("item label").size(), 4u);
  EXPECT_TRUE(Of("item value").empty());
  EXPECT_TRUE(Of("slider bar").empty());
}

TEST_F(MenuDrawTest, BindingRowsShowTheirKeysOrUnbound) {
  Key_Bind('k', "jump", 0);
  Open(g_cBindingsMenu);
  g_nMenuItem = 5;  // "Jump"
  g_nMenuTicks = 46;
  Pieces().clear();
  Menu_Draw();
  const std::vector<piece_t> names = Of("binding names");
  ASSERT_EQ(names.size(), 1u);
  // The selected row keeps its pulse while its keys are drawn, at the value column 208.
  ExpectText(names[0], Menu_BindingNames("jump").c_str(), 208.125f, names[0].y, 0, false, {252, 252, 252, 255});
  EXPECT_FALSE(names[0].text.empty());
  const std::vector<piece_t> unbound = Of("unbound");
  ASSERT_FALSE(unbound.empty());
  ExpectText(unbound[0], "Unbound", 208.125f, 40.125f, 0, false, kGrey);

  // A big-font binding row ends its names a pixel per character left of the value column.
  menuItem_s row = Menu_ValueRow("Jump", MENU_ITEM_BINDING, "jump", nullptr, 0, 0, 0);
  row.szDataString = "jump";
  menu_s page(64, 40, -1, 14, nullptr, 0, 144);
  page.SetItems(&row, 1);
  Open(page);
  Pieces().clear();
  Menu_Draw();
  const qenStr keys = Menu_BindingNames("jump");
  const float width = 8.0f * static_cast<float>(keys.Length());
  ASSERT_EQ(Of("binding names").size(), 1u);
  ExpectText(Of("binding names")[0], keys.c_str(), 208.0f - width - static_cast<float>(keys.Length()) + 0.125f,
             40.125f, 0, true, kWhite);
}

TEST_F(MenuDrawTest, TextEntryLineWithItsBlinkingCursor) {
  menuItem_s entry = Menu_Button("Name");
  entry.nType = MENU_ITEM_TEXTINPUT;
  s_fixturePage.SetItems(&entry, 1);
  Open(s_fixturePage);
  Press("menu_select");
  EXPECT_EQ(m_input.textStarts, 1);
  std::strcpy(g_szMenuText, "abc");
  for (int32_t tics : {0x20, 0x40}) {
    SCOPED_TRACE(tics);
    qen::EngineLocal().m_nTicCount = tics;
    Pieces().clear();
    Menu_Draw();
    EXPECT_TRUE(Of("item label").empty());
    ASSERT_EQ(Of("text line").size(), 1u);
    ExpectText(Of("text line")[0], "abc", 160.0f, 40.0f, 1, false, kWhite);
    const std::vector<piece_t> cursor = Of("text cursor");
    ASSERT_EQ(cursor.size(), tics == 0x20 ? 1u : 0u);
    for (const piece_t& piece : cursor) {
      ExpectText(piece, "_", 172.0f, 40.0f, 1, false, kWhite);
    }
  }
  qen::EngineLocal().m_nTicCount = 0;
  Pieces().clear();
  EXPECT_TRUE(Key(qenKey::ESCAPE));
  EXPECT_EQ(Names(), std::vector<std::string>{"text input stop"});
  EXPECT_EQ(m_input.textStops, 1);
}

TEST_F(MenuDrawTest, BindPromptWhileCapturing) {
  Open(g_cBindingsMenu);
  g_nMenuItem = 5;
  Press("menu_select");
  ASSERT_TRUE(g_bBindCapture);
  Pieces().clear();
  Menu_Draw();
  const std::vector<piece_t> prompt = Of("bind prompt");
  ASSERT_EQ(prompt.size(), 2u);
  ExpectText(prompt[0], "Enter input for", 160.0f, 96.0f, 1, true, kWhite);
  EXPECT_EQ(prompt[1].text, "Jump");
  EXPECT_EQ(prompt[1].tile, 4192);
  // The prompt's veil comes after the rows, over them.
  const std::vector<piece_t> veils = Of("veil");
  ASSERT_EQ(veils.size(), 2u);
  EXPECT_EQ(veils[1].color, (std::vector<int>{0, 0, 0, 192}));
  EXPECT_EQ(Names().back(), "bind prompt");
}

TEST_F(MenuDrawTest, SessionNoticesAndClosedOrDisabledMenus) {
  struct row_t {
    int session;
    bool open;
    bool enabled;
    std::vector<std::string> names;
    const char* text;
  };
  const row_t cases[] = {
      {2, true, true, {"veil", "status text"}, "Connecting to host..."},
      {3, false, true, {"veil", "status text"}, "Searching for game..."},
      {0, false, true, {}, nullptr},
      {0, true, false, {"2D begin"}, nullptr},
  };
  const menuItem_s rows[] = {Menu_Button("One")};
  s_fixturePage.SetItems(rows, 1);
  for (const row_t& row : cases) {
    SCOPED_TRACE(row.session);
    Menu_CloseAll();
    if (row.open) {
      Open(s_fixturePage);
    }
    g_bMenusEnabled = row.enabled;
    qenNetwork::SetSessionState(row.session);
    Pieces().clear();
    Menu_Draw();
    EXPECT_EQ(Names(), row.names);
    if (row.text != nullptr) {
      EXPECT_EQ(Pieces()[0].color, (std::vector<int>{0, 0, 0, 64}));
      ExpectText(Pieces()[1], row.text, 160.0f, 96.0f, 1, true, kWhite);
      EXPECT_EQ(Pieces()[1].tile, 4192);
    }
    qenNetwork::SetSessionState(0);
    g_bMenusEnabled = true;
  }
}

TEST_F(MenuDrawTest, NoticePagesDrawTheirLines) {
  struct row_t {
    menu_s* page;
    const char* first;
    const char* second;
  };
  Menu_ShowError("Lost connection", "");
  const row_t cases[] = {
      {&g_cErrorMenu, "Lost connection", nullptr},
      {&g_cHostOnlyMenu, "Only the host can save, load,", "or start a new game"},
      {&g_cAddonConfirmMenu, "Do you want to load", "this game addon?"},
      {&g_cJoinMenu, "No lobby service available", "for the current platform"},
  };
  for (const row_t& row : cases) {
    SCOPED_TRACE(row.first);
    row.page->pfnDrawExtra(row.page);
    const std::vector<piece_t> lines = Of("notice line");
    ASSERT_EQ(lines.size(), row.second != nullptr ? 2u : 1u);
    ExpectText(lines[0], row.first, 160.0f, 50.0f, 1, true, kWhite);
    EXPECT_EQ(lines[0].tile, 4096);
    if (row.second != nullptr) {
      ExpectText(lines[1], row.second, 160.0f, 60.0f, 1, true, kWhite);
    }
    Pieces().clear();
  }
}

TEST_F(MenuDrawTest, SaveAndLoadPagesDrawTheirFrameAndTexts) {
  // The frame inside the page's 1.2 stretch: tile 2050 (save) or 2046 (load) over
  // (32, 40)-(192, 160), its bottom edge on line 192 of 240, where a status bar 40 rows
  // high begins in play.
  const struct {
    menu_s* page;
    int32_t tile;
  } frames[] = {{&g_cSaveGameMenu, 2050}, {&g_cLoadGameMenu, 2046}};
  for (const auto& row : frames) {
    Draw(*row.page);
    const std::vector<std::string> names = Names();
    const auto stretch = std::find(names.begin(), names.end(), "aspect scale");
    const auto frame = std::find(names.begin(), names.end(), "save frame");
    ASSERT_NE(frame, names.end()) << row.tile;
    EXPECT_LT(stretch, frame);
    const piece_t piece = Of("save frame")[0];
    EXPECT_EQ(piece.tile, row.tile);
    EXPECT_FLOAT_EQ(piece.x, 32.0f);
    EXPECT_FLOAT_EQ(piece.y, 40.0f);
    EXPECT_FLOAT_EQ(piece.width, 160.0f);
    EXPECT_FLOAT_EQ(piece.height, 120.0f);
    EXPECT_LE((piece.y + piece.height) * 1.2f, 240.0f - 40.0f * 1.2f);
    const std::vector<std::string> shaders = ArgsOf("BindShader");
    EXPECT_NE(std::find(shaders.begin(), shaders.end(), "progs/skarnShaderRGBANoFog"), shaders.end());
    Menu_CloseAll();
  }

  // The question and failure texts: the notice font at 0.75, centred at x 160.
  const struct {
    menu_s* page;
    const char* reason;
    std::vector<std::pair<std::string, float>> lines;
  } texts[] = {
      {&g_cLoadMismatchMenu, nullptr,
       {{"Save's game files don't match currently loaded ones.", 40.0f},
        {"Loading it could result in unexpected behavior.", 50.0f},
        {"Continue?", 60.0f}}},
      {&g_cLoadFailedMenu, nullptr, {{"Failed to load save game.", 70.0f}}},
      {&g_cLoadFailedMenu, "", {{"Failed to load save game.", 70.0f}}},
      {&g_cLoadFailedMenu, "Save too old to load.",
       {{"Failed to load save game.", 70.0f}, {"Save too old to load.", 90.0f}}},
  };
  for (const auto& row : texts) {
    g_szLoadFailReason = row.reason;
    Pieces().clear();
    row.page->pfnDrawExtra(row.page);
    const std::vector<piece_t> lines = Of("notice text");
    ASSERT_EQ(lines.size(), row.lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
      ExpectText(lines[i], row.lines[i].first, 160.0f, row.lines[i].second, 1, true, kWhite);
      EXPECT_EQ(lines[i].tile, 4096);
      EXPECT_FLOAT_EQ(lines[i].scale, 0.75f);
    }
  }
  g_szLoadFailReason = nullptr;
}

TEST_F(MenuDrawTest, HelpScreensDrawInsideTheCentredRectangle) {
  m_window.SetWindow(1280, 720);
  Draw(g_cHelpMenu);
  const std::vector<piece_t> scissor = Of("scissor");
  ASSERT_EQ(scissor.size(), 1u);
  EXPECT_FLOAT_EQ(scissor[0].x, 160.0f);
  EXPECT_FLOAT_EQ(scissor[0].y, 0.0f);
  EXPECT_FLOAT_EQ(scissor[0].width, 960.0f);
  EXPECT_FLOAT_EQ(scissor[0].height, 720.0f);
  EXPECT_EQ(ArgsOf("SetScissorRect").back(), "160, 0, 960, 720");
}

TEST_F(MenuDrawTest, TheCursorFollowsTheWindowsShape) {
  struct row_t {
    int32_t width;
    int32_t height;
    int32_t pointerX;
    int32_t pointerY;
  };
  // The window's centre is the menu plane's (160, 120) whatever the window's shape.
  const row_t cases[] = {{1920, 1080, 960, 540}, {600, 800, 300, 400}, {640, 480, 320, 240}};
  const menuItem_s rows[] = {Menu_Button("One")};
  s_fixturePage.SetItems(rows, 1);
  Open(s_fixturePage);
  for (const row_t& row : cases) {
    SCOPED_TRACE(row.width);
    m_window.SetWindow(row.width, row.height);
    qenRHINull::State().SetBackBufferSize(row.width, row.height);
    qenRHINull::State().ResetViewport();
    m_input.m_pointerX.store(row.pointerX);
    m_input.m_pointerY.store(row.pointerY);
    Menu_Draw();
    EXPECT_NEAR(g_fMenuCursorX, 160.0f, 0.01f);
    EXPECT_NEAR(g_fMenuCursorY, 120.0f, 0.01f);
  }
}

// The texts of a frame with the window pixels their glyphs cover: each text piece's vertices
// (from its record to the next record) through the view block in force as it drew.
struct drawnText_t {
  std::string piece;
  std::string text;
  float y = 0.0f;
  uint32_t firstVertex = 0;
  float view[16] = {};
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
};

std::vector<drawnText_t>& DrawnTexts() {
  static std::vector<drawnText_t> s_texts;
  return s_texts;
}

void RecordDrawnText(const menuDrawRecord_t& record) {
  RecordPiece(record);
  drawnText_t drawn;
  drawn.piece = record.piece;
  drawn.text = record.text.c_str();
  drawn.y = record.y;
  drawn.firstVertex = qenBatchedVertices::m_numVertices;
  qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
  if (block != nullptr) {
    // The model-view matrix after the projection (identity for 2D), column by column.
    std::memcpy(drawn.view, static_cast<const float*>(block->GetShadowCopy()) + 16, sizeof(drawn.view));
  }
  DrawnTexts().push_back(drawn);
}

class MenuNoticeFitTest : public MenuDrawTest {
 protected:
  bool WithNoticeFont() const override { return true; }
  void SetUp() override {
    MenuDrawTest::SetUp();
    MenuDrawObserver() = RecordDrawnText;
  }
  // One frame of the page in a window of this size; the texts of one piece name with the
  // extents of their glyphs in window pixels.
  std::vector<drawnText_t> DrawAt(menu_s& page, int32_t width, int32_t height, const std::string& piece) {
    m_window.SetWindow(width, height);
    qenRHINull::State().SetBackBufferSize(width, height);
    qenRHINull::State().ResetViewport();
    ResetBatch();
    DrawnTexts().clear();
    Draw(page);
    std::vector<drawnText_t> texts = DrawnTexts();
    std::vector<drawnText_t> found;
    for (size_t i = 0; i < texts.size(); i++) {
      drawnText_t& text = texts[i];
      const uint32_t end = i + 1 < texts.size() ? texts[i + 1].firstVertex : qenBatchedVertices::m_numVertices;
      for (uint32_t v = text.firstVertex; v < end; v++) {
        const batchedVertex_t& vertex = qenBatchedVertices::m_pVertices[v];
        const float* m = text.view;
        const float clipX = m[0] * vertex.x + m[4] * vertex.y + m[12];
        const float clipY = m[1] * vertex.x + m[5] * vertex.y + m[13];
        const float x = (clipX + 1.0f) * 0.5f * static_cast<float>(width);
        const float y = (1.0f - clipY) * 0.5f * static_cast<float>(height);
        text.left = std::min(text.left, x);
        text.right = std::max(text.right, x);
        text.top = std::min(text.top, y);
        text.bottom = std::max(text.bottom, y);
      }
      if (text.piece == piece) {
        found.push_back(text);
      }
    }
    return found;
  }
  // Every glyph of the texts inside the page's 4:3 rectangle of the window, and the texts'
  // letters those of `whole`, none lost or added (blanks and line breaks aside).
  static void ExpectOnThePage(const std::vector<drawnText_t>& texts, const std::string& whole, int32_t width,
                              int32_t height) {
    int32_t page[4] = {};
    Menu_HelpScissorRect(width, height, page);
    std::string letters;
    for (const drawnText_t& text : texts) {
      SCOPED_TRACE(text.text);
      ASSERT_LE(text.left, text.right) << "glyphs drawn";
      EXPECT_GE(text.left, static_cast<float>(page[0]));
      EXPECT_LE(text.right, static_cast<float>(page[0] + page[2]));
      EXPECT_GE(text.top, static_cast<float>(page[1]));
      EXPECT_LE(text.bottom, static_cast<float>(page[1] + page[3]));
      letters += text.text;
    }
    const auto squeezed = [](std::string text) {
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
      return text;
    };
    EXPECT_EQ(squeezed(letters), squeezed(whole));
  }

  struct window_t {
    const char* shape;
    int32_t width, height;
  };
  static constexpr window_t kWindows[] = {{"4:3", 1440, 1080}, {"16:9", 1280, 720}, {"21:9", 2520, 1080}};
};

// The refusal a joining player reads: the title on its line, the reason broken at blanks
// into even lines that stay on the page, the words as they are.
TEST_F(MenuNoticeFitTest, TheJoinRefusalBreaksAtBlanksAndStaysOnThePage) {
  const std::string title = "Failed to connect: Game in progress";
  const std::string reason = "Cannot add players to a single-player game in progress";
  // The page opens at the title screen.
  qenSkarnGame::g_currentGameState = 1;
  Menu_ShowError(title.c_str(), reason.c_str());
  for (const window_t& window : kWindows) {
    SCOPED_TRACE(window.shape);
    const std::vector<drawnText_t> lines = DrawAt(g_cErrorMenu, window.width, window.height, "notice line");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, title);
    EXPECT_FLOAT_EQ(lines[0].y, 50.0f);
    std::string joined;
    for (size_t i = 1; i < lines.size(); i++) {
      EXPECT_FLOAT_EQ(lines[i].y, 50.0f + 10.0f * static_cast<float>(i));
      joined += (i > 1 ? " " : "") + lines[i].text;
      EXPECT_NE(lines[i].text.find(' '), std::string::npos) << "no word left alone: " << lines[i].text;
    }
    EXPECT_EQ(joined, reason);
    ExpectOnThePage(lines, title + reason, window.width, window.height);
  }
}

// Whatever an error page is given: a long first line, lines of their own, a word longer
// than the page, a load failure's reason in the smaller notice text.
TEST_F(MenuNoticeFitTest, EveryErrorTextStaysOnThePage) {
  const std::string longWord(90, 'W');
  struct row_t {
    menu_s* page;
    std::string first;
    std::string second;
    const char* piece;
    size_t lines;  // at the least, as broken
  } rows[] = {
      {&g_cErrorMenu, "qenNetwork::CycleAndSend: Ran out of network space to push commands!", "", "notice line", 2},
      {&g_cErrorMenu, "Failed to connect: Build mismatch",
       "Server Qen (Skarn EX) 1.0 Skarn EX 1.0.0 on the host's machine\nClient Qen (Skarn EX) 0.9 Skarn EX 0.9.1 on "
       "this machine",
       "notice line", 5},
      {&g_cErrorMenu, "Content mismatch", longWord, "notice line", 3},
      {&g_cLoadFailedMenu, "",
       "The save was written by a build whose game files differ from the ones loaded now, and it cannot be read",
       "notice text", 3},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.first + row.second);
    qenSkarnGame::g_currentGameState = 1;
    const bool loading = row.page == &g_cLoadFailedMenu;
    if (!loading) {
      Menu_ShowError(row.first.c_str(), row.second.c_str());
    }
    g_szLoadFailReason = loading ? row.second.c_str() : nullptr;
    for (const window_t& window : kWindows) {
      SCOPED_TRACE(window.shape);
      const std::vector<drawnText_t> texts = DrawAt(*row.page, window.width, window.height, row.piece);
      const std::string whole = loading ? "Failed to load save game." + row.second : row.first + row.second;
      ExpectOnThePage(texts, whole, window.width, window.height);
      EXPECT_GE(texts.size(), row.lines) << "broken into lines";
    }
  }
  g_szLoadFailReason = nullptr;
}

// The width of a text in the notice font at a scale, as the page measures it.
float NoticeWidth(const std::string& text, float scale) {
  qenFont* font = ArtTileFont(1).GetFont();
  float width = 0.0f;
  float height = 0.0f;
  font->MeasureString(width, height, text.c_str(), scale * font->GetScale(), text.size());
  return width;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The widest line of the evenest breaking of whole words into `count` lines, found by
// trying every breaking.
float EvenestWidest(const std::vector<std::string>& words, size_t count, float scale) {
  const size_t n = words.size();
  const float none = 1e9f;
  // best[i][k]: the widest line of words i.. in k lines.
  std::vector<std::vector<float>> best(n + 1, std::vector<float>(count + 1, none));
  best[n][0] = 0.0f;
  for (size_t i = n; i-- > 0;) {
    for (size_t k = 1; k <= count; k++) {
      std::string line;
      for (size_t j = i; j < n; j++) {
        line += (j > i ? " " : "") + words[j];
        if (best[j + 1][k - 1] < none) {
          best[i][k] = std::min(best[i][k], std::max(NoticeWidth(line, scale), best[j + 1][k - 1]));
        }
      }
    }
  }
  return best[0][count];
}

// Texts of whole words in lines of whole words wherever a word fits a line: a word of 294
// units and one of exactly the page's 300 between short words, a word wider than the page,
// the join refusal and a long load failure. Lines stay within 300 units; where every word
// fits, as few as the words need and the widest of them as narrow as that count allows.
TEST_F(MenuNoticeFitTest, AWordThatFitsALineIsNeverCut) {
  const float w = NoticeWidth("W", 1.0f);
  ASSERT_FLOAT_EQ(w, 6.0f) << "the sample font's W, of which 50 fill a line";
  struct row_t {
    const char* name;
    std::string text;
    bool loading;  // the load failure's reason at 0.75, else the Error page's second line
  } rows[] = {
      {"294 units", "a " + std::string(49, 'W') + " c", false},
      {"300 units", "a " + std::string(50, 'W') + " c", false},
      {"words about a long one", "one two " + std::string(45, 'W') + " three four five six", false},
      {"wider than the page", "a " + std::string(60, 'W') + " c", false},
      {"join refusal", "Cannot add players to a single-player game in progress", false},
      {"load failure",
       "The save was written by a build whose game files differ from the ones loaded now, and it cannot be read "
       "back: its level, its players and every object it holds are left as they were before the load began",
       true},
  };
  qenSkarnGame::g_currentGameState = 1;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const float scale = row.loading ? 0.75f : 1.0f;
    if (!row.loading) {
      Menu_ShowError("Error", row.text.c_str());
    }
    g_szLoadFailReason = row.loading ? row.text.c_str() : nullptr;
    menu_s& page = row.loading ? g_cLoadFailedMenu : g_cErrorMenu;
    std::vector<std::string> lines;
    for (const drawnText_t& text : DrawAt(page, 1280, 720, row.loading ? "notice text" : "notice line")) {
      // The reason's lines: below the load page's first line or the Error page's title.
      if (text.y >= (row.loading ? 90.0f : 60.0f)) {
        lines.push_back(text.text);
      }
    }
    ASSERT_FALSE(lines.empty());
    float widest = 0.0f;
    std::vector<std::string> tokens;
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      widest = std::max(widest, NoticeWidth(line, scale));
      EXPECT_LE(NoticeWidth(line, scale), 300.0f);
      for (const std::string& token : Words(line)) {
        tokens.push_back(token);
      }
    }
    // Each word whole on a line, but for a word wider than the page, cut into heads that
    // fill a line and the rest.
    const std::vector<std::string> words = Words(row.text);
    bool cut = false;
    size_t t = 0;
    for (const std::string& word : words) {
      SCOPED_TRACE(word);
      ASSERT_LT(t, tokens.size());
      if (NoticeWidth(word, scale) <= 300.0f) {
        EXPECT_EQ(tokens[t++], word) << "a word that fits is whole";
        continue;
      }
      cut = true;
      std::string rest = word;
      while (t < tokens.size() && rest.size() > tokens[t].size() && rest.compare(0, tokens[t].size(), tokens[t]) == 0) {
        EXPECT_GT(NoticeWidth(rest.substr(0, tokens[t].size() + 1), scale), 300.0f) << "a head as long as fits";
        rest.erase(0, tokens[t++].size());
      }
      ASSERT_LT(t, tokens.size());
      EXPECT_EQ(tokens[t++], rest);
    }
    EXPECT_EQ(t, tokens.size());
    if (!cut) {
      // As few lines as whole words need: one more line than the evenest of fewer is not
      // possible, and the widest line the evenest of this count.
      EXPECT_GT(EvenestWidest(words, lines.size() - 1, scale), 300.0f) << "fewer lines would not fit";
      EXPECT_FLOAT_EQ(widest, EvenestWidest(words, lines.size(), scale));
    }
  }
  g_szLoadFailReason = nullptr;
}

// A text shown over many frames is laid out once; another text is laid out once more.
TEST_F(MenuNoticeFitTest, ANoticeIsLaidOutOncePerText) {
  qenSkarnGame::g_currentGameState = 1;
  Menu_ShowError("Laid out once", "A reason shown over many frames, long enough to be broken into lines at blanks");
  const auto layouts = [] {
    int32_t count = 0;
    for (const piece_t& piece : Of("notice layout")) {
      count += piece.text.empty() ? 0 : 1;
    }
    return count;
  };
  Draw(g_cErrorMenu);
  for (int frame = 1; frame < 30; frame++) {
    Menu_Draw();
  }
  EXPECT_EQ(layouts(), 2) << "the title and the reason";
  EXPECT_EQ(Of("notice line").size(), 30u * 3u) << "every frame draws the title and two lines of the reason";
  Menu_ShowError("Laid out once", "Another reason, shown from now on");
  Pieces().clear();
  for (int frame = 0; frame < 30; frame++) {
    Menu_Draw();
  }
  EXPECT_EQ(layouts(), 1) << "the new reason";
}

}  // namespace
