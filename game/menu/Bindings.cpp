// The "Bindings" page with key capture, and "Reset Bindings".

#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/Input.h"
#include "game/menu/MenuPages.h"

namespace {

// Ticks before a started capture takes keys. Menu_KeyCaptureTick decrements before it tests, so 5
// runs down through 4, 3, 2 and 1 and the fifth tick arms the capture.
constexpr int32_t CAPTURE_DELAY = 5;
// Ticks of quiet after a key was taken. Menu_Tick drops the action bits while the count it reads
// is above 1, so 10 gives nine ignored ticks and the tenth acts again.
constexpr int32_t AFTER_CAPTURE_DELAY = 10;

constexpr menuItem_s BindingRow(const char* label, const char* command) {
  return Menu_ValueRow(label, MENU_ITEM_BINDING, command, nullptr, 0, 1, 0);
}

// Labels and command numbers part company after 6: "Weapon 7" binds "weapon 9", while "weapon 7"
// and "weapon 8" belong to the bomb rows. Do not derive one from the other.
const menuItem_s s_bindingRows[] = {
    BindingRow("Forward", "forward"),
    BindingRow("Backward", "backward"),
    BindingRow("Strafe Left", "strafeleft"),
    BindingRow("Strafe Right", "straferight"),
    BindingRow("Crouch", "crouch"),
    BindingRow("Jump", "jump"),
    BindingRow("Use/Interact", "+use"),
    BindingRow("Turn Left", "turn_left"),
    BindingRow("Turn Right", "turn_right"),
    BindingRow("Turn Around", "turnaround"),
    BindingRow("Attack", "attack"),
    BindingRow("Alternate Attack", "altattack"),
    BindingRow("Run", "run"),
    BindingRow("Next Weapon", "+weapnext"),
    BindingRow("Previous Weapon", "+weapprev"),
    BindingRow("Weapon 0", "weapon 0"),
    BindingRow("Weapon 1", "weapon 1"),
    BindingRow("Weapon 2", "weapon 2"),
    BindingRow("Weapon 3", "weapon 3"),
    BindingRow("Weapon 4", "weapon 4"),
    BindingRow("Weapon 5", "weapon 5"),
    BindingRow("Weapon 6", "weapon 6"),
    BindingRow("Weapon 7", "weapon 9"),
    BindingRow("Weapon 8", "weapon 10"),
    BindingRow("Weapon 9", "weapon 11"),
    BindingRow("Proximity Bombs", "weapon 7"),
    BindingRow("Remote Bombs", "weapon 8"),
    BindingRow("Jump Boots", "powerup 3"),
    BindingRow("Diving Suit", "powerup 6"),
    BindingRow("Crystal Ball", "powerup 9"),
    BindingRow("Beast Vision", "powerup 13"),
    BindingRow("Medkit", "powerup 29"),
    BindingRow("Holster Weapon", "+holdster"),
    BindingRow("Toggle Auto Run", "+autorun"),
    BindingRow("Chat", "+chat"),
    BindingRow("Look Up", "look_up"),
    BindingRow("Look Down", "look_down"),
    BindingRow("Look Center", "look_center"),
    BindingRow("Toggle Automap", "automap"),
    BindingRow("Automap Zoom In", "mapzoomin"),
    BindingRow("Automap Zoom Out", "mapzoomout"),
    BindingRow("Automap Follow Mode", "+mapfollowmode"),
    BindingRow("Previous Inventory", "+inventory_left"),
    BindingRow("Next Inventory", "+inventory_right"),
    BindingRow("Use Inventory", "+inventory_use"),
    BindingRow("Toggle Chase Cam", "chasecam"),
    BindingRow("Quick Save", "quicksave"),
    BindingRow("Quick Load", "quickload"),
    BindingRow("Take Screenshot", "screenshot"),
};

// Cancel must stay second: g_cResetBindsMenu opens with row 1 selected, so a hasty select does not
// wipe the bindings.
const menuItem_s s_resetRows[] = {Menu_Button("Continue", nullptr, Menu_ResetBindings),
                                  Menu_Button("Cancel", nullptr, Menu_BackSelect)};

struct shortName_t {
  const char* name;
  const char* shown;
};

// Matched by exact, case-sensitive comparison with the full key name. A key without an entry is
// shown under its full name.
const shortName_t s_shortNames[] = {
    {"Mouse Left", "M_Left"},       {"Mouse Right", "M_Right"},   {"Mouse Middle", "M_Mid"},
    {"Mouse Wheel Up", "MW_Up"},    {"Mouse Wheel Down", "MW_Down"}, {"Mouse X1", "M_X1"},
    {"Mouse X2", "M_X2"},           {"Mouse X3", "M_X3"},         {"Left Stick", "L_Stick"},
    {"Right Stick", "R_Stick"},     {"Left Bumper", "L_Bumper"},  {"Right Bumper", "R_Bumper"},
    {"Left Trigger", "L_Trig"},     {"Right Trigger", "R_Trig"},  {"D-Pad Up", "GP_Up"},
    {"D-Pad Down", "GP_Down"},      {"D-Pad Left", "GP_Left"},    {"D-Pad Right", "GP_Right"},
    {"Gamepad A", "GP_A"},          {"Gamepad B", "GP_B"},        {"Gamepad X", "GP_X"},
    {"Gamepad Y", "GP_Y"},          {"NumPad Divide", "NP_/"},    {"NumPad Multiply", "NP_*"},
    {"NumPad Minus", "NP_-"},       {"NumPad Plus", "NP_+"},      {"NumPad Enter", "NP_Enter"},
    {"NumPad 1", "NP_1"},           {"NumPad 2", "NP_2"},         {"NumPad 3", "NP_3"},
    {"NumPad 4", "NP_4"},           {"NumPad 5", "NP_5"},         {"NumPad 6", "NP_6"},
    {"NumPad 7", "NP_7"},           {"NumPad 8", "NP_8"},         {"NumPad 9", "NP_9"},
    {"NumPad 0", "NP_0"},           {"NumPad Period", "NP_Period"}, {"Left Ctrl", "L_Ctrl"},
    {"Left Shift", "L_Shift"},      {"Left Alt", "L_Alt"},        {"Right Ctrl", "R_Ctrl"},
    {"Right Shift", "R_Shift"},     {"Right Alt", "R_Alt"},
};

// Returns either a literal of the table or the caller's own pointer, so the result may live no
// longer than the argument. Menu_BindingNames copies it into its string at once.
const char* ShortName(const char* name) {
  for (const shortName_t& entry : s_shortNames) {
    if (std::strcmp(entry.name, name) == 0) {
      return entry.shown;
    }
  }
  return name;
}

// The binding key code of an input event, or -1 when the event names no key of the tables.
int32_t CaptureKeyCode(const qenInputEvent_t& event) {
  int32_t code = -1;
  switch (event.type) {
    case IE_KEY_DOWN:
      code = event.data[0];
      break;
    case IE_MOUSE_DOWN:
      // Mouse and gamepad buttons are shifted by their own base, which puts the three devices into
      // one code space for the lookup below.
      code = QEN_KEY_MOUSE_BASE + event.data[0];
      break;
    case IE_GAMEPAD_DOWN:
      code = QEN_KEY_GAMEPAD_BASE + event.data[0];
      break;
    default:
      // Releases, text and movement end here, so letting go of the key that selected the row
      // cannot be captured.
      return -1;
  }
  return Key_GetEntry(code) != nullptr ? code : -1;
}

// Leaves g_nBindDelay alone because the two endings differ: a cancel sets it to 0, a captured key
// to AFTER_CAPTURE_DELAY.
void EndCapture() {
  g_szBindCommand = nullptr;
  g_szBindLabel = nullptr;
  g_bBindArmed = false;
  g_bBindCapture = false;
}

}  // namespace

menu_s g_cBindingsMenu(64, 40, -1, 14, "Bindings", 0, 144);
menu_s g_cResetBindsMenu(160, 70, -1, 14, "Reset Bindings", 1, 0);
QEN_MENU_PAGE(g_cBindingsMenu, s_bindingRows);
QEN_MENU_PAGE(g_cResetBindsMenu, s_resetRows);

// Lists the keys of a row's command for the menu user, joined with commas: "Left Ctrl" and "Mouse
// Left" become "L_Ctrl, M_Left". A command without keys gives an empty string.
qenStr Menu_BindingNames(const char* command) {
  g_menuLocalUser = g_nMenuUser;
  qenArray<qenStr> keys;
  Key_GetKeysForAction(keys, command);
  // The rows mix actions and console commands. The second lookup runs just when the first finds
  // nothing, so the two results are not merged.
  if (keys.IsEmpty()) {
    Key_GetKeysForCommand(keys, command);
  }
  qenStr joined;
  for (uint32_t i = 0; i < keys.Length(); i++) {
    if (i > 0) {
      joined += ", ";
    }
    joined += ShortName(keys[i].c_str());
  }
  return joined;
}

// Keeps the row's string pointers without copying them, so those strings must outlive the capture.
// The binding rows use literals.
void Menu_StartKeyCapture(const menuItem_s& item) {
  g_szBindCommand = item.szDataString;
  g_szBindLabel = item.szLabel;
  g_bBindCapture = true;
  g_bBindArmed = false;
  g_nBindDelay = CAPTURE_DELAY;
}

// Menu_Tick calls this in place of its normal work while a capture runs, so the page neither moves
// nor changes meanwhile.
void Menu_KeyCaptureTick() {
  if (!g_bBindArmed) {
    if (--g_nBindDelay <= 0) {
      g_bBindArmed = true;
    }
    return;
  }
  // The activate bit cancels without touching the bindings. Menu_Tick clears that bit right after
  // this call, so the same press does not also leave the page.
  if (g_nMenuActions.load() & MENU_ACTION_ACTIVATE) {
    g_nBindDelay = 0;
    EndCapture();
  }
}

bool Menu_KeyCaptureListening() { return g_bBindCapture && g_bBindArmed; }

// Returns true when a binding changed. On false the capture keeps running and the event stays
// available to others.
bool Menu_KeyCaptureEvent(const qenInputEvent_t& event) {
  const int32_t code = CaptureKeyCode(event);
  if (code == -1 || g_szBindCommand == nullptr) {
    return false;
  }
  // The key that opens the menus cannot be taken.
  if (Key_IsBoundTo(code, "menu_activate", 0)) {
    return false;
  }
  // Capturing a key that already has the command removes it, so the same gesture binds and
  // unbinds. Other keys of the command are not touched here, which lets one command collect
  // several.
  if (Key_IsBoundTo(code, g_szBindCommand, 0)) {
    Key_Unbind(code, g_szBindCommand, 0);
  } else {
    Key_Bind(code, g_szBindCommand, 0);
  }
  // Must follow the bind or unbind, since it sets g_szBindCommand to null.
  EndCapture();
  g_nMenuActions.store(0);
  g_nBindDelay = AFTER_CAPTURE_DELAY;
  return true;
}

// Restores the default keys without losing settings: default.cfg may also set variables, so the
// visible ones are saved first and written back after it has run. Hidden variables are not saved
// and keep what the file gives them.
void Menu_ResetBindings(int) {
  struct remembered_t {
    qenStr name;
    qenStr value;
  };
  qenArray<remembered_t> remembered;
  for (qenCvar* cvar = qen::cCvars.head; cvar != nullptr; cvar = cvar->GetNext()) {
    if ((cvar->GetFlags() & CVF_HIDDEN) == 0) {
      remembered.Append({cvar->GetName(), cvar->GetString()});
    }
  }
  // Must come before the config file, or keys the file does not mention would keep their old
  // bindings.
  Key_UnbindAll();
  qenPlatform::ExecConfigFile("default.cfg", 0);
  for (const remembered_t& entry : remembered) {
    Cvar_Set(entry.name.c_str(), entry.value.c_str());
  }
  Menu_Back();
}
