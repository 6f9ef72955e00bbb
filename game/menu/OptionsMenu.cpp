// The settings pages ("Options" and the pages it opens) and the two difficulty pages with
// the sixteen difficulty scale variables. Every row edits a console variable of another
// subsystem, for the menu's local user; a variable that is not registered shows no value
// and its row changes nothing.

#include "engine/framework/interface/Cvar.h"
#include "game/menu/MenuPages.h"

namespace {


// Describes the settings pages as constant tables in which each row ties a label to a console
// variable, a further page or a callback. Small helpers build the rows, so those of one kind share
// their layout and differ only in variable, choices or slider step. Value rows need no code of
// their own here, while the difficulty rows lead into the new-game callbacks: a preset starts the
// game at once, and "Made To Order" opens a page whose sixteen scales are copied to the game when
// "Start Game" is chosen. Row order on both difficulty pages is part of that contract, because the
// callbacks work by row index.
constexpr menuItem_s Button(const char* label, menu_s* subMenu) { return Menu_Button(label, subMenu); }

template <uint32_t N>
constexpr menuItem_s Choices(const char* label, int32_t type, const char* cvar, const char* const (&values)[N]) {
  return Menu_Choices(label, type, cvar, values, 1);
}

// A toggle is not limited to two states: the message colour rows pass a table of five choices.
template <uint32_t N>
constexpr menuItem_s Toggle(const char* label, const char* cvar, const char* const (&values)[N]) {
  return Choices(label, MENU_ITEM_TOGGLE, cvar, values);
}

// Shares g_szMenuOffOn with the multiplayer setup page, so on/off rows read the same on both.
constexpr menuItem_s OffOn(const char* label, const char* cvar) { return Toggle(label, cvar, g_szMenuOffOn); }

// Shows a percentage unless told otherwise. The step is a plain pointer, so the table's length is
// not passed on; the limits stay 0 unless the caller gives them, as "Field Of View" does with 74
// and 140.
constexpr menuItem_s Slider(const char* label, const char* cvar, const char* const* step,
                            int32_t display = MENU_SLIDER_PERCENT, float min = 0.0f, float max = 0.0f) {
  menuItem_s item = Menu_ValueRow(label, MENU_ITEM_SLIDER, cvar, step, 0, 1);
  item.nSliderDisplay = display;
  item.fMin = min;
  item.fMax = max;
  return item;
}

// Slider steps are written as text in one-entry tables because a row's values are an array of
// strings, whether they hold choices or a step.
const char* const s_step005[] = {"0.05"};
const char* const s_step01[] = {"0.1"};
const char* const s_step05[] = {"0.5"};
const char* const s_step0025[] = {"0.025"};
const char* const s_stepFov[] = {"2.12121212121212"};

// "Off" is stored as 1, not 0. The value 0 has a label of its own, so code that tests the variable
// must not take zero for "Off".
const char* const s_smoothness[] = {"invalid", "0", "Off", "1", "2x", "2", "3x", "3", "4x", "4"};
// Stored in g_fullhud with 0 for "Full" and 1 for "Minimal", the reverse of what the variable's
// name suggests.
const char* const s_hudStyle[] = {"Full", "0", "Minimal", "1"};
const char* const s_colours[] = {"Default", "0", "Gold", "1", "Blue", "2", "Orange", "3", "Red", "4"};
// These are other labels for sv_monsterSettings, which the multiplayer setup page edits as well,
// so the values 0 to 2 must mean the same in both tables. A single player preset sets the variable
// to 1, "On" here.
const char* const s_monsters[] = {"Off", "0", "On", "1", "Respawn", "2"};
// The numbers 0 to 4 are the same scale that the presets write, and they fill the 0 to 4 range of
// the menu_difficultyScale variables.
const char* const s_scales[] = {"Very Low", "0", "Low", "1", "Medium", "2", "High", "3", "Very High", "4"};

// "Manage Addons" goes through Menu_Button directly because it needs a callback, Menu_ListAddons,
// which the two-argument Button helper cannot take.
const menuItem_s s_options[] = {
    Button("Gameplay Setup", &g_cGameplayMenu), Button("Input Setup", &g_cInputMenu),
    Button("Audio Setup", &g_cAudioMenu),       Button("Display Setup", &g_cDisplayMenu),
    Button("Video Setup", &g_cVideoMenu),       Menu_Button("Manage Addons", &g_cAddonMenu, Menu_ListAddons),
};

const menuItem_s s_input[] = {
    Button("Configure Bindings", &g_cBindingsMenu), Button("Configure Mouse", &g_cMouseMenu),
    Button("Configure Gamepad", &g_cGamepadMenu),   Button("", nullptr),
    Button("Reset Binds", &g_cResetBindsMenu),
};

const menuItem_s s_mouse[] = {
    Slider("Mouse Overall Sensitivity", "cl_mbasesensitivity", s_step005),
    Slider("Mouse X Sensitivity", "cl_msensitivityx", s_step01),
    Slider("Mouse Y Sensitivity", "cl_msensitivityy", s_step01),
    Slider("Mouse Acceleration", "cl_maccel", s_step05),
    Choices("Mouse Smoothness", MENU_ITEM_LIST, "cl_mousesmooth", s_smoothness),
    OffOn("Mouse Invert Look", "cl_mlookinvert"),
};

const menuItem_s s_gamepad[] = {
    Slider("Gamepad Turn Sensitivity", "cl_joylooksensitivity_x", s_step0025),
    Slider("Gamepad Look Sensitivity", "cl_joylooksensitivity_y", s_step0025),
    Slider("Gamepad Move Sensitivity", "cl_joymovesensitivity", s_step0025),
    Slider("Gamepad Min Deadzone L", "in_joystick_laxisdeadzone", s_step0025),
    Slider("Gamepad Min Deadzone R", "in_joystick_raxisdeadzone", s_step0025),
    OffOn("Gamepad Invert Look", "cl_joyinvertlook"),
    OffOn("Gamepad Swap Sticks", "cl_swapjoysticks"),
};

const menuItem_s s_gameplay[] = {
    OffOn("Full 3D Aim Look", "g_full3DPitch"),
    OffOn("Auto Crouching", "g_autocrouch"),
    OffOn("Auto Aiming", "g_autoaim"),
    OffOn("Auto Switch New Weapon", "g_autoswitchnewweapon"),
    OffOn("Crouch Toggle", "g_crouchtoggle"),
    OffOn("Slope Tilting", "g_slopeTilting"),
};

const menuItem_s s_audio[] = {
    Slider("Music Volume", "snd_musicvolume", s_step0025),
    Slider("Sound Volume", "snd_volume", s_step0025),
    OffOn("CD Music", "g_cdmusic"),
    OffOn("Audio Velocity", "g_audioVelocity"),
    OffOn("Explosion Dialog", "g_explosionQuips"),
    OffOn("Idling Dialog", "g_idlingQuips"),
};

const menuItem_s s_display[] = {
    Slider("Brightness", "r_brightness", s_step01),
    OffOn("Show Crosshair", "g_crosshair"),
    OffOn("Show Player Weapons Overhead", "g_showweapons"),
    OffOn("View Bobbing", "g_viewBobbing"),
    OffOn("Weapon Sway", "g_weaponSwaying"),
    OffOn("Show Hud", "g_showHud"),
    Toggle("Hud Style", "g_fullhud", s_hudStyle),
    OffOn("Align Messages To 4:3 Aspect", "g_alignMessage"),
    Toggle("Hud Message Color", "g_messageColor", s_colours),
    Toggle("Hud Special Message Color", "g_levelTextColor", s_colours),
    OffOn("Weapon Wheel", "g_showWeaponWheel"),
    OffOn("Render Voxels", "r_rendervoxelsprites"),
    OffOn("Render Custom Voxels", "r_renderuservoxelsprites"),
    Slider("Field Of View", "r_fov", s_stepFov, MENU_SLIDER_INTEGER, 74.0f, 140.0f),
    OffOn("Show Splash Movies", "g_showintromovie"),
    OffOn("Show Cinematic Movies", "g_showcinematics"),
    OffOn("Show Messages", "g_showMessages"),
};

// Has no page to open: Menu_SelectDifficulty starts the game itself.
constexpr menuItem_s Preset(const char* label) {
  menuItem_s item = Button(label, nullptr);
  item.pfnSelect = Menu_SelectDifficulty;
  return item;
}

// The position of a preset is its value: Menu_SelectDifficulty copies the row index into every
// scale, so "Well Done", row 3, sets them all to 3. A row inserted above would shift the presets
// after it, and also the preselected row 2, "Lightly Broiled", which the new-game code sets by
// number.
const menuItem_s s_difficulty[] = {
    Preset("Still Kicking"), Preset("Pink On The Inside"), Preset("Lightly Broiled"),
    Preset("Well Done"),     Preset("Extra Crispy"),
    [] {
      // Row 5 lies beyond the scale values, so it must not use the preset callback. It opens the
      // custom page, and its own callback first puts the game's labels on the scale rows.
      menuItem_s item = Button("Made To Order", &g_cCustomDifficulty);
      item.pfnSelect = Menu_LabelCustomDifficulty;
      return item;
    }(),
};

// All sixteen scale rows share one table, so a stored number reads the same on each of them.
constexpr menuItem_s Scale(const char* label, const char* cvar) {
  return Choices(label, MENU_ITEM_LIST, cvar, s_scales);
}

// One "Monsters" row, sixteen scales and "Start Game" make 18 rows. Menu_LabelCustomDifficulty
// asserts that 18 less the 2 others equals NUMSKILLTYPES and labels scale n, counted from 0, on
// row n + 1: scale 3 is row 4, menu_difficultyScale4. A row added or moved here must keep that
// offset. "User Value" stays where the game has no label.
const menuItem_s s_customDifficulty[] = {
    Choices("Monsters", MENU_ITEM_LIST, "sv_monsterSettings", s_monsters),
    Scale("Player Damage Taken Scale", "menu_difficultyScale1"),
    Scale("Enemy Health Scale", "menu_difficultyScale2"),
    Scale("Enemy Count", "menu_difficultyScale3"),
    Scale("User Value", "menu_difficultyScale4"),
    Scale("User Value", "menu_difficultyScale5"),
    Scale("User Value", "menu_difficultyScale6"),
    Scale("User Value", "menu_difficultyScale7"),
    Scale("User Value", "menu_difficultyScale8"),
    Scale("User Value", "menu_difficultyScale9"),
    Scale("User Value", "menu_difficultyScale10"),
    Scale("User Value", "menu_difficultyScale11"),
    Scale("User Value", "menu_difficultyScale12"),
    Scale("User Value", "menu_difficultyScale13"),
    Scale("User Value", "menu_difficultyScale14"),
    Scale("User Value", "menu_difficultyScale15"),
    Scale("User Value", "menu_difficultyScale16"),
    [] {
      // Opens no page: the callback copies the sixteen variables into the game's scales, then
      // starts the game. Until then, changes on this page leave those scales untouched.
      menuItem_s item = Button("Start Game", nullptr);
      item.pfnSelect = Menu_StartCustomDifficulty;
      return item;
    }(),
};

// The variables are floats, but Menu_StartCustomDifficulty reads them with GetInt, so the game
// gets whole numbers.
constexpr uint32_t SCALE_FLAGS = CVF_FLOAT | CVF_HIDDEN;

}  // namespace

// The sixteen difficulty scales the player sets on "User Difficulty", in this order.
qenCvar cvarMenuDifficultyScales[16] = {
    {"menu_difficultyScale1", "2", "Difficulty Scale 1", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale2", "2", "Difficulty Scale 2", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale3", "2", "Difficulty Scale 3", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale4", "2", "Difficulty Scale 4", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale5", "2", "Difficulty Scale 5", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale6", "2", "Difficulty Scale 6", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale7", "2", "Difficulty Scale 7", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale8", "2", "Difficulty Scale 8", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale9", "2", "Difficulty Scale 9", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale10", "2", "Difficulty Scale 10", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale11", "2", "Difficulty Scale 11", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale12", "2", "Difficulty Scale 12", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale13", "2", "Difficulty Scale 13", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale14", "2", "Difficulty Scale 14", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale15", "2", "Difficulty Scale 15", SCALE_FLAGS, 0.0f, 4.0f, true},
    {"menu_difficultyScale16", "2", "Difficulty Scale 16", SCALE_FLAGS, 0.0f, 4.0f, true},
};

// Read by the HUD's scoreboard.
qenCvar cvarHudMaxPing("hud_maxping", "500", "Maximum ping time represented on hud", CVF_INT | CVF_ARCHIVE, 0.0f,
                       32767.0f, true);

// The records are global because other pages point to them by address; the tables above already
// hold those addresses.
menu_s g_cOptionsMenu(160, 55, -1, 14, "Options", 0, 160);
menu_s g_cInputMenu(160, 60, -1, 14, "Input", 0, 160);
menu_s g_cMouseMenu(160, 60, -1, 14, "Mouse", 0, 160);
menu_s g_cGamepadMenu(160, 60, -1, 14, "Gamepad", 0, 160);
menu_s g_cGameplayMenu(160, 60, -1, 14, "Gameplay", 0, 160);
menu_s g_cAudioMenu(160, 60, -1, 14, "Audio", 0, 160);
menu_s g_cDisplayMenu(160, 50, -1, 14, "Display", 0, 160);
// Its nLastItem is set to the preselected preset whenever an episode or map list with entries is
// built, so the cursor's starting row is decided outside this file.
menu_s g_cDifficultyMenu(160, 50, -1, 14, "Difficulty", 0, 160);
menu_s g_cCustomDifficulty(160, 50, -1, 14, "User Difficulty", 0, 160);

// Objects in one source file are initialised in the order of their definitions, so these lines
// stay below both the tables and the page records they name.
QEN_MENU_PAGE(g_cOptionsMenu, s_options);
QEN_MENU_PAGE(g_cInputMenu, s_input);
QEN_MENU_PAGE(g_cMouseMenu, s_mouse);
QEN_MENU_PAGE(g_cGamepadMenu, s_gamepad);
QEN_MENU_PAGE(g_cGameplayMenu, s_gameplay);
QEN_MENU_PAGE(g_cAudioMenu, s_audio);
QEN_MENU_PAGE(g_cDisplayMenu, s_display);
QEN_MENU_PAGE(g_cDifficultyMenu, s_difficulty);
// The page's rows have to be writable, unlike this constant table, since
// Menu_LabelCustomDifficulty changes their labels at run time.
QEN_MENU_PAGE(g_cCustomDifficulty, s_customDifficulty);
