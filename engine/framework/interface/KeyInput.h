#pragma once
// Key bindings: keys, mouse buttons and gamepad buttons bound, per local user, to input
// actions (Action.h) or to command strings. A key may carry several bindings; they act
// in the order they were made. A command binding runs its text when the key goes down;
// one whose text begins with '*' runs the rest with " 0" on the press and " 1" on the
// release.
//
// Binding key codes run from 0 to 1824: keyboard codes 0..445 (the engine key codes of
// Input.h) with "shift+", "ctrl+" and "alt+" variants at +446, +892 and +1338, mouse
// buttons at 1785..1792 (mouse button code + 1784) and gamepad buttons joy_0..joy_31 at
// 1793..1824. Key names are lower case.
//
// Threading: the main thread (input pass, console commands, menus).

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

class qenFileHandle;

constexpr int32_t QEN_NUM_BINDING_KEYS = 1825;
constexpr int32_t QEN_KEY_SHIFT_OFFSET = 446;
constexpr int32_t QEN_KEY_CTRL_OFFSET = 892;
constexpr int32_t QEN_KEY_ALT_OFFSET = 1338;
constexpr int32_t QEN_KEY_MOUSE_BASE = 1784;    // + mouse button code
constexpr int32_t QEN_KEY_GAMEPAD_BASE = 1793;  // + gamepad button number
// Longest text a binding may carry (a command holds at most 1023 stored characters).
constexpr int32_t QEN_MAX_BINDING_TEXT = 1023;

// One entry of the key-name tables.
struct qenKeyName_t {
  int32_t code;
  const char* name;         // used by bind and the configuration files
  const char* locKey;       // "$key_..." / "$mouse_...", or null
  const char* displayName;  // or null
};

// The menus' current local user, whose keys Key_GetKeysForAction/Command list.
extern int32_t g_menuLocalUser;

// The table entry of a key code, null when the code has none.
const qenKeyName_t* Key_GetEntry(int32_t keyCode);
// The key code of a name (matched in lower case), or -1.
int32_t Key_FromName(const char* name);
// Display name, else key name; "Gamepad A" ... "Right Trigger" for joy_0..joy_16; null
// for a code without an entry.
const char* Key_Name(int32_t keyCode);

void Key_Bind(int32_t keyCode, const char* text, int32_t localUser);
// Removes every binding of the key whose text equals text ignoring case.
void Key_Unbind(int32_t keyCode, const char* text, int32_t localUser);
// Removes every binding of local user 0.
void Key_UnbindAll();
bool Key_IsBoundTo(int32_t keyCode, const char* text, int32_t localUser);
// The texts bound to a key, in binding order (empty for an invalid key or user).
void Key_GetBindings(int32_t keyCode, int32_t localUser, qenArray<qenStr>& out);
// Whether any binding of the user changed since the last Key_UnbindAll.
bool Key_BindingsChanged(int32_t localUser);

// For g_menuLocalUser: the Key_Name of every key with a binding to the action / text.
void Key_GetKeysForAction(qenArray<qenStr>& out, const char* actionName);
void Key_GetKeysForCommand(qenArray<qenStr>& out, const char* command);

// Writes one "bind %s \"%s\"\r\n" line per binding of the user. A binding text holding a
// double quote or a line break would break out of its quotes in the file, so it is
// left out with a warning.
void Key_WriteBindings(qenFileHandle* file, int32_t localUser);

// Turns one key, mouse-button or gamepad-button event into binding work (kind is the
// input event type: 0/2 keys, 4/5 mouse, 7/8 gamepad).
void Key_ProcessEvent(int32_t keyCode, bool bReleased, int32_t kind, int32_t localUser);

// Frees every binding of every user.
void Key_Shutdown();

// Console commands.
void Key_Bind_f();
void Key_Unbind_f();
void Key_ListBinds_f();
