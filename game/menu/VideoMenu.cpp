// The "Video" page: its table, the hidden menu variables whose list positions stand for
// the engine's video settings, the callbacks that translate them, and the entry hook that
// reads the settings back and builds the choices that depend on the machine.

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "game/menu/MenuPages.h"

namespace {

// These positions count from 0 in s_video: "Max FPS" is 2, "Resolution" 4 and "Display Monitor" 6.
// Moving a row in the table means changing them too, or Menu_VideoEnter attaches its lists to the
// wrong items.
constexpr uint32_t ROW_FRAMERATE = 2;
constexpr uint32_t ROW_RESOLUTION = 4;
constexpr uint32_t ROW_MONITOR = 6;

// A choice list built at run time: label and value texts, and the pointer pairs an item
// shows.
struct builtChoices_t {
  // labels and values grow together, one text per choice, while pointers holds two entries per
  // choice that point into those strings. The strings must stay unchanged for as long as an item
  // shows them.
  std::vector<std::string> labels;
  std::vector<std::string> values;
  std::vector<const char*> pointers;

  void Clear() {
    labels.clear();
    values.clear();
    pointers.clear();
  }
  void Add(std::string label) {
    labels.push_back(std::move(label));
    // The value is the list position, taken before the new entry is added: the first choice gets
    // "0", the second "1". The menu cvar therefore stores a position, not the label.
    values.push_back(std::to_string(values.size()));
  }
  // Points the item at the pairs; the last label may be shown as another text.
  void Attach(menuItem_s& item, const char* lastLabel = nullptr) {
    // Pointers are collected only once the list is complete. A growing vector may move its
    // strings, and a short string keeps its characters inside itself, so pointers taken during Add
    // could dangle.
    pointers.clear();
    for (size_t i = 0; i < labels.size(); i++) {
      const bool last = i + 1 == labels.size();
      // Only the shown text is replaced; labels keeps the real one. The last frame rate reads
      // "Max" on the row while its label stays "1920" for the search in Menu_VideoEnter.
      pointers.push_back(last && lastLabel != nullptr ? lastLabel : labels[i].c_str());
      pointers.push_back(values[i].c_str());
    }
    item.pszValues = pointers.empty() ? nullptr : pointers.data();
    // The count is of pointers, not of choices: seven choices give 14.
    item.nNumValues = static_cast<uint32_t>(pointers.size());
  }
};

// These outlive Menu_VideoEnter because the page's items keep pointing into the lists after it
// returns.
qenArray<qenDisplayMode_t> s_modes;
builtChoices_t s_resolutions;
builtChoices_t s_frameRates;
builtChoices_t s_monitors;

// menu_rhifamily position to r_rhirenderfamily, and back (compared ignoring case).
constexpr const char* s_rhiFamilies[] = {"d3d11", "opengl", "vulkan"};

// menu_aa position to r_antialiasing, and back.
constexpr int32_t s_antialiasingMethods[] = {0, 5, 6, 7, 1, 2, 3};

void ApplyChanges(int) { Restart_f(); }

// Label and value alternate, and the value is an index into s_rhiFamilies: "Vulkan" stores 2,
// which selects "vulkan". Both arrays need the same order.
const char* const s_families[] = {"DirectX 11", "0", "OpenGL 3.2", "1", "Vulkan", "2"};
const char* const s_windowModes[] = {"Windowed", "0", "Borderless", "1", "Fullscreen", "2"};
const char* const s_fixedFrameRates[] = {"30", "0", "60", "1", "120", "2", "144", "3", "240", "4", "1920", "5"};
// The order has to match s_antialiasingMethods: "SMAA" at position 3 gives method 7, and "MSAAx2"
// at position 4 gives method 1.
const char* const s_antialiasing[] = {"Off",    "0", "FXAA",    "1", "FXAA (Fast)", "2", "SMAA", "3",
                                      "MSAAx2", "4", "MSAAx4", "5", "MSAAx8",      "6"};

const menuItem_s s_video[] = {
    Menu_Choices("Graphics API", MENU_ITEM_LIST, "menu_rhifamily", s_families, 1),
    Menu_Choices("Window Mode", MENU_ITEM_LIST, "menu_videoMode", s_windowModes, 1),
    Menu_Choices("Max FPS", MENU_ITEM_LIST, "menu_framerate", s_fixedFrameRates, 1),
    Menu_Choices("VSync", MENU_ITEM_TOGGLE, "v_vsync", g_szMenuOffOn, 1),
    // Its choices come from the entry hook.
    Menu_ValueRow("Resolution", MENU_ITEM_LIST, "menu_videoResolution", nullptr, 0, 1),
    Menu_Choices("Interpolation", MENU_ITEM_TOGGLE, "cl_interpolation", g_szMenuOffOn, 1),
    Menu_Choices("Display Monitor", MENU_ITEM_LIST, "v_displaymonitor", g_szMenuOffOn, 1),
    Menu_Choices("Show FPS", MENU_ITEM_TOGGLE, "con_showFPS", g_szMenuOffOn, 1),
    Menu_Choices("Antialiasing", MENU_ITEM_LIST, "menu_aa", s_antialiasing, 1),
    Menu_Choices("Ambient Occlusion", MENU_ITEM_TOGGLE, "r_ambientOcclusion", g_szMenuOffOn, 1),
    Menu_Button("Apply Changes", nullptr, ApplyChanges),
};

constexpr uint32_t MENU_FLAGS = CVF_INT | CVF_HIDDEN;

void SetInt(const char* name, int32_t value) { Cvar_Set(name, std::to_string(value).c_str()); }

}  // namespace

// A position outside the table leaves the render family as it was.
void Menu_OnRHIFamilyChanged(qenCvar* cvar) {
  const int32_t family = cvar->GetInt();
  if (family >= 0 && family < static_cast<int32_t>(std::size(s_rhiFamilies))) {
    Cvar_Set("r_rhirenderfamily", s_rhiFamilies[family]);
  }
}

// Borderless counts as a window here, so positions 0 and 1 both set v_windowed and differ only in
// v_borderless. Menu_VideoEnter maps the same three positions back, so the two must change
// together.
void Menu_OnVideoModeChanged(qenCvar* cvar) {
  switch (cvar->GetInt()) {
    case 0:
      SetInt("v_windowed", 1);
      SetInt("v_borderless", 0);
      break;
    case 1:
      SetInt("v_windowed", 1);
      SetInt("v_borderless", 1);
      break;
    case 2:
      SetInt("v_windowed", 0);
      SetInt("v_borderless", 0);
      break;
    default:
      break;
  }
}

void Menu_OnFramerateChanged(qenCvar* cvar) {
  qenCvar* fps = Cvar_Find("cl_engineFPS");
  if (fps == nullptr) {
    return;
  }
  const int64_t choice = cvar->GetInt();
  // Counted as Attach lays them out, two texts per choice. With seven choices this is 14: position
  // 6 passes (12 < 14) and position 7 is refused. An empty list refuses every position, and 64
  // bits keep the doubling from overflowing.
  const int64_t strings = static_cast<int64_t>(s_frameRates.labels.size()) * 2;
  if (choice < 0 || 2 * choice >= strings) {
    return;
  }
  // The last choice, shown as "Max", takes the cvar's own upper limit instead of its label's
  // number. For position 6 of seven, 2 * 6 + 2 equals 14.
  if (2 * choice + 2 == strings) {
    fps->SetInt(static_cast<int>(fps->GetMax()));
  } else {
    fps->Set(s_frameRates.labels[static_cast<size_t>(choice)].c_str());
  }
}

void Menu_OnResolutionChanged(qenCvar* cvar) {
  // The chosen position goes through v_displayrestart as text and is read back as a number; a
  // missing cvar yields -1 and ends the change.
  Cvar_Set("v_displayrestart", cvar->GetString());
  const qenCvar* restart = Cvar_Find("v_displayrestart");
  const int32_t index = restart != nullptr ? restart->GetInt() : -1;
  if (index < 0) {
    return;
  }
  // The modes are asked for again instead of taken from s_modes, and the index is checked against
  // this new list, which may be shorter than the one the row showed.
  qenArray<qenDisplayMode_t> modes;
  qenPlatform::cApp->FindDisplayMode(modes);
  if (static_cast<uint32_t>(index) < modes.Length()) {
    const qenDisplayMode_t& mode = modes[static_cast<uint32_t>(index)];
    SetInt("v_width", mode.width);
    SetInt("v_height", mode.height);
    SetInt("v_refresh", mode.refreshRate);
  }
}

void Menu_OnAntialiasingChanged(qenCvar* cvar) {
  const int32_t choice = cvar->GetInt();
  if (choice >= 0 && choice < static_cast<int32_t>(std::size(s_antialiasingMethods))) {
    Cvar_SetAntialiasing(s_antialiasingMethods[choice]);
  }
}

// Searches s_modes, so the list must be filled first. Width, height and refresh rate must all
// agree; with no match or a missing cvar the answer is 0, the same as a match on the first mode.
int32_t Menu_FindCurrentDisplayMode() {
  const qenCvar* width = Cvar_Find("v_width");
  const qenCvar* height = Cvar_Find("v_height");
  const qenCvar* refresh = Cvar_Find("v_refresh");
  if (width == nullptr || height == nullptr || refresh == nullptr) {
    return 0;
  }
  for (uint32_t i = 0; i < s_modes.Length(); i++) {
    if (s_modes[i].width == width->GetInt() && s_modes[i].height == height->GetInt() &&
        s_modes[i].refreshRate == refresh->GetInt()) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

qenCvar cvarMenuAntialiasing("menu_aa", "0", "Set which antialiasing method to use", MENU_FLAGS, 0.0f, 1.0f, false,
                             Menu_OnAntialiasingChanged);
qenCvar cvarMenuVideoMode("menu_videoMode", "0", "Sets the video mode (window/fullscreen)", MENU_FLAGS, 0.0f, 1.0f,
                          false, Menu_OnVideoModeChanged);
qenCvar cvarMenuRhiFamily("menu_rhifamily", "0", "Set which graphics driver API to use", MENU_FLAGS, 0.0f, 1.0f, false,
                          Menu_OnRHIFamilyChanged);
qenCvar cvarMenuFrameRate("menu_framerate", "0", "Sets display framerate", MENU_FLAGS, 0.0f, 1.0f, false,
                          Menu_OnFramerateChanged);
qenCvar cvarMenuVideoResolution("menu_videoResolution", "0",
                                "Sets the video display resolution - Requires a restart for changes to take effect.",
                                MENU_FLAGS, 0.0f, 1.0f, false, Menu_OnResolutionChanged);

// Clears the lists, reads the engine's settings back into the menu positions, and attaches the
// finished lists last. Without the clearing, each further visit would append the choices a second
// time.
void Menu_VideoEnter(menu_s* page) {
  s_modes.Clear();
  s_resolutions.Clear();
  s_frameRates.Clear();
  s_monitors.Clear();

  if (const qenCvar* family = Cvar_Find("r_rhirenderfamily")) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(s_rhiFamilies)); i++) {
      // A family that matches no entry leaves the menu position as it was.
      if (qenStr::CompareNoCase(family->GetString(), s_rhiFamilies[i]) == 0) {
        cvarMenuRhiFamily.SetInt(i);
        break;
      }
    }
  }

  // This must come before Menu_FindCurrentDisplayMode, which looks through s_modes. The rows are
  // then added in the same order, so a mode's index is also its position on the row.
  qenPlatform::cApp->FindDisplayMode(s_modes);
  cvarMenuVideoResolution.Set(std::to_string(Menu_FindCurrentDisplayMode()).c_str(), true);
  for (uint32_t i = 0; i < s_modes.Length(); i++) {
    const qenDisplayMode_t& mode = s_modes[i];
    // A display that does not know its refresh rate reports 0: no "0Hz" on the row.
    s_resolutions.Add(mode.refreshRate > 0 ? qenStr::Format("%dx%d %dHz", mode.width, mode.height, mode.refreshRate)
                                           : qenStr::Format("%dx%d", mode.width, mode.height));
  }

  // The mode of the window as the video starts it, the command line's -window or
  // -fullscreen included, so that the row shows the window the player sees.
  const qenPlatform::qenWindowSettings_t window = qenPlatform::ChooseWindowSettings(qenPlatform::cApp->GetNumDisplays());
  // The reverse of Menu_OnVideoModeChanged: not windowed gives 2, windowed with a border 0,
  // windowed without one 1. The borderless flag is ignored for fullscreen.
  const int32_t windowMode = !window.bWindowed ? 2 : (!window.bBorderless ? 0 : 1);
  cvarMenuVideoMode.Set(std::to_string(windowMode).c_str(), true);

  // The monitor's own refresh rate, when known, joins the fixed caps in order.
  const qenCvar* refreshCvar = Cvar_Find("v_refresh");
  // With an unknown rate of 0 the first cap, 30, already satisfies the test below, so nothing is
  // inserted and the six fixed caps remain.
  const int32_t refresh = refreshCvar != nullptr ? refreshCvar->GetInt() : 0;
  bool inserted = false;
  for (int32_t rate : {30, 60, 120, 144, 240, 1920}) {
    // At a refresh rate of 75, the caps 30 and 60 go in, then 120 is the first not below 75, so
    // "75" lands before it and the list has seven entries. At 60 the cap equals the rate and no
    // duplicate is added.
    if (!inserted && rate >= refresh) {
      if (rate > refresh && refresh > 0 && refreshCvar != nullptr) {
        s_frameRates.Add(refreshCvar->GetString());
      }
      inserted = true;
    }
    s_frameRates.Add(std::to_string(rate));
  }
  const qenCvar* fps = Cvar_Find("cl_engineFPS");
  QEN_ASSERT(fps != nullptr && "pCvarFPS != nullptr");
  if (fps != nullptr) {
    // The labels must be complete here, since a position only has meaning within the finished
    // list. A frame rate that equals none of them leaves the menu position unchanged.
    for (size_t i = 0; i < s_frameRates.labels.size(); i++) {
      if (std::atoi(s_frameRates.labels[i].c_str()) == fps->GetInt()) {
        cvarMenuFrameRate.SetInt(static_cast<int>(i));
        break;
      }
    }
  }

  for (int32_t display = 0; display < qenPlatform::cApp->GetNumDisplays(); display++) {
    const char* name = qenPlatform::cApp->GetDisplayName(display);
    // Displays without a name still get a row, so the list position stays equal to the display
    // number.
    s_monitors.Add(qenStr::Format("(%d) %s", display, name != nullptr ? name : "No Name"));
  }

  if (const qenCvar* antialiasing = Cvar_Find("r_antialiasing")) {
    const int32_t method = antialiasing->GetInt();
    for (int32_t choice = 0; choice < static_cast<int32_t>(std::size(s_antialiasingMethods)); choice++) {
      // The reverse lookup of Menu_OnAntialiasingChanged: method 7 is found at position 3, "SMAA".
      if (s_antialiasingMethods[choice] == method) {
        cvarMenuAntialiasing.SetInt(choice);
        break;
      }
    }
  }

  // ROW_MONITOR is the highest of the three row numbers, so this one test covers all three items.
  if (page->ItemCount() > static_cast<int32_t>(ROW_MONITOR)) {
    s_resolutions.Attach(page->nItems[ROW_RESOLUTION]);
    s_frameRates.Attach(page->nItems[ROW_FRAMERATE], "Max");
    s_monitors.Attach(page->nItems[ROW_MONITOR]);
  }
}

menu_s g_cVideoMenu(160, 50, -1, 14, "Video", 0, 160, Menu_VideoEnter);
QEN_MENU_PAGE(g_cVideoMenu, s_video);
