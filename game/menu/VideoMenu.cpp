// The "Video" page as a table and the hidden menu variables whose choices stand for the
// engine's video settings.

#include "engine/framework/Cvar.h"
#include "engine/platform/ConfigFile.h"
#include "game/menu/MenuPages.h"

namespace {

template <uint32_t N>
constexpr menuItem_s Value(const char* label, int32_t type, const char* cvar, const char* const (&values)[N]) {
  menuItem_s item;
  item.szLabel = label;
  item.nType = type;
  item.bSmallFont = 1;
  item.szDataString = cvar;
  item.pszValues = values;
  item.nNumValues = N;
  item.nOffsetX = -96;
  return item;
}

// A list whose choices the page fills when it is entered.
constexpr menuItem_s EmptyList(const char* label, const char* cvar) {
  menuItem_s item;
  item.szLabel = label;
  item.nType = MENU_ITEM_LIST;
  item.bSmallFont = 1;
  item.szDataString = cvar;
  item.nOffsetX = -96;
  return item;
}

void ApplyChanges(int) { Restart_f(); }

constexpr menuItem_s ApplyButton() {
  menuItem_s item;
  item.szLabel = "Apply Changes";
  item.pfnSelect = ApplyChanges;
  item.bCenter = 1;
  return item;
}

const char* const s_families[] = {"DirectX 11", "0", "OpenGL 3.2", "1", "Vulkan", "2"};
const char* const s_windowModes[] = {"Windowed", "0", "Borderless", "1", "Fullscreen", "2"};
const char* const s_frameRates[] = {"30", "0", "60", "1", "120", "2", "144", "3", "240", "4", "1920", "5"};
const char* const s_antialiasing[] = {"Off",    "0", "FXAA",    "1", "FXAA (Fast)", "2", "SMAA", "3",
                                      "MSAAx2", "4", "MSAAx4", "5", "MSAAx8",      "6"};

const menuItem_s s_video[] = {
    Value("Graphics API", MENU_ITEM_LIST, "menu_rhifamily", s_families),
    Value("Window Mode", MENU_ITEM_LIST, "menu_videoMode", s_windowModes),
    Value("Max FPS", MENU_ITEM_LIST, "menu_framerate", s_frameRates),
    Value("VSync", MENU_ITEM_TOGGLE, "v_vsync", g_szMenuOffOn),
    EmptyList("Resolution", "menu_videoResolution"),
    Value("Interpolation", MENU_ITEM_TOGGLE, "cl_interpolation", g_szMenuOffOn),
    Value("Display Monitor", MENU_ITEM_LIST, "v_displaymonitor", g_szMenuOffOn),
    Value("Show FPS", MENU_ITEM_TOGGLE, "con_showFPS", g_szMenuOffOn),
    Value("Antialiasing", MENU_ITEM_LIST, "menu_aa", s_antialiasing),
    Value("Ambient Occlusion", MENU_ITEM_TOGGLE, "r_ambientOcclusion", g_szMenuOffOn),
    ApplyButton(),
};

constexpr uint32_t MENU_FLAGS = CVF_INT | CVF_HIDDEN;

}  // namespace

qenCvar cvarMenuAntialiasing("menu_aa", "0", "Set which antialiasing method to use", MENU_FLAGS, 0.0f, 1.0f);
qenCvar cvarMenuVideoMode("menu_videoMode", "0", "Sets the video mode (window/fullscreen)", MENU_FLAGS, 0.0f, 1.0f);
qenCvar cvarMenuRhiFamily("menu_rhifamily", "0", "Set which graphics driver API to use", MENU_FLAGS, 0.0f, 1.0f);
qenCvar cvarMenuFrameRate("menu_framerate", "0", "Sets display framerate", MENU_FLAGS, 0.0f, 1.0f);
qenCvar cvarMenuVideoResolution("menu_videoResolution", "0",
                                "Sets the video display resolution - Requires a restart for changes to take effect.",
                                MENU_FLAGS, 0.0f, 1.0f);

menu_s g_cVideoMenu(160, 50, -1, 14, "Video", 0, 160);
QEN_MENU_PAGE(g_cVideoMenu, s_video);
