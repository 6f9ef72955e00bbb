/*
 * Turns platform key events into game actions and console commands for each local user. One table
 * of key names, built on first use, gives the code for a name typed in a command and the name or
 * display text for a code. Each user has one binding list per key code in g_users; Key_Bind fills
 * the lists and notes whether a text names an action or is a command. Key_ProcessEvent maps a
 * device code to a key code, and ProcessKey then walks that key's list, setting action state or
 * executing text. Key_WriteBindings saves a user's lists as bind lines, and Key_Shutdown frees the
 * lists of every user.
 */
#include "engine/framework/interface/KeyInput.h"

#include <cstdio>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/File.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"

// The user whose bindings Key_GetKeysForAction and Key_GetKeysForCommand look through; the other
// functions take the user as an argument or from the running command.
int32_t g_menuLocalUser = 0;

QEN_COMMAND(bind, Key_Bind_f);
QEN_COMMAND(unbind, Key_Unbind_f);
QEN_COMMAND(listbinds, Key_ListBinds_f);

namespace {

struct baseKey_t {
  int32_t code;
  const char* name;
  // Null when the plain name will do: Key_Name then returns name instead.
  const char* displayName;
  bool bLocalised;  // has a "$key_" localisation key
};

// The keyboard names in table order. Digits, letters and f1-f12 have no localisation key.
constexpr baseKey_t kBaseKeys[] = {
    {13, "enter", nullptr, true}, {27, "escape", nullptr, true}, {8, "backspace", nullptr, true},
    {9, "tab", nullptr, true}, {32, "space", nullptr, true},
    {48, "0", nullptr, false}, {49, "1", nullptr, false}, {50, "2", nullptr, false}, {51, "3", nullptr, false},
    {52, "4", nullptr, false}, {53, "5", nullptr, false}, {54, "6", nullptr, false}, {55, "7", nullptr, false},
    {56, "8", nullptr, false}, {57, "9", nullptr, false},
    {59, "semicolon", nullptr, true}, {60, "less", nullptr, true}, {61, "equals", nullptr, true},
    {62, "greater", nullptr, true}, {63, "question_mark", "Question Mark", true},
    {91, "left_brack", "Left Bracket", true}, {92, "backslash", nullptr, true},
    {93, "right_brack", "Right Bracket", true}, {94, "caret", nullptr, true},
    {97, "a", nullptr, false}, {98, "b", nullptr, false}, {99, "c", nullptr, false}, {100, "d", nullptr, false},
    {101, "e", nullptr, false}, {102, "f", nullptr, false}, {103, "g", nullptr, false}, {104, "h", nullptr, false},
    {105, "i", nullptr, false}, {106, "j", nullptr, false}, {107, "k", nullptr, false}, {108, "l", nullptr, false},
    {109, "m", nullptr, false}, {110, "n", nullptr, false}, {111, "o", nullptr, false}, {112, "p", nullptr, false},
    {113, "q", nullptr, false}, {114, "r", nullptr, false}, {115, "s", nullptr, false}, {116, "t", nullptr, false},
    {117, "u", nullptr, false}, {118, "v", nullptr, false}, {119, "w", nullptr, false}, {120, "x", nullptr, false},
    {121, "y", nullptr, false}, {122, "z", nullptr, false},
    {256, "caps_lock", "Caps Lock", true},
    {257, "f1", nullptr, false}, {258, "f2", nullptr, false}, {259, "f3", nullptr, false}, {260, "f4", nullptr, false},
    {261, "f5", nullptr, false}, {262, "f6", nullptr, false}, {263, "f7", nullptr, false}, {264, "f8", nullptr, false},
    {265, "f9", nullptr, false}, {266, "f10", nullptr, false}, {267, "f11", nullptr, false},
    {268, "f12", nullptr, false},
    {269, "prnscreen", "Print Screen", true}, {270, "scrlock", "Scroll Lock", true}, {271, "pause", nullptr, true},
    {272, "insert", nullptr, true}, {273, "home", nullptr, true}, {274, "pageup", nullptr, true},
    {275, "delete", nullptr, true}, {276, "end", nullptr, true}, {277, "pagedown", nullptr, true},
    {278, "right", nullptr, true}, {279, "left", nullptr, true}, {280, "down", nullptr, true},
    {281, "up", nullptr, true}, {282, "numlock", nullptr, true},
    {283, "kp_divide", "NumPad Divide", true}, {284, "kp_mul", "NumPad Multiply", true},
    {285, "kp_minus", "NumPad Minus", true}, {286, "kp_plus", "NumPad Plus", true},
    {287, "kp_enter", "NumPad Enter", true},
    {288, "kp_1", "NumPad 1", true}, {289, "kp_2", "NumPad 2", true}, {290, "kp_3", "NumPad 3", true},
    {291, "kp_4", "NumPad 4", true}, {292, "kp_5", "NumPad 5", true}, {293, "kp_6", "NumPad 6", true},
    {294, "kp_7", "NumPad 7", true}, {295, "kp_8", "NumPad 8", true}, {296, "kp_9", "NumPad 9", true},
    {297, "kp_0", "NumPad 0", true}, {298, "kp_period", "NumPad Period", true},
    {299, "lctrl", "Left Ctrl", true}, {300, "lshift", "Left Shift", true}, {301, "lalt", "Left Alt", true},
    {302, "rctrl", "Right Ctrl", true}, {303, "rshift", "Right Shift", true}, {304, "ralt", "Right Alt", true},
    {45, "minus", nullptr, true}, {44, "comma", nullptr, true}, {46, "period", nullptr, true},
    {47, "slash", nullptr, true}, {39, "quote", nullptr, true},
};

// Codes 305 onwards, consecutive.
struct extraKey_t {
  const char* name;
  const char* displayName;
};
// An entry's code is 305 plus its index, so f13 at index 5 is code 310. Inserting or moving an
// entry shifts the code of every entry behind it. There is no localisation flag here because the
// table constructor treats all of these as localised.
constexpr extraKey_t kExtraKeys[] = {
    {"isokey1", "ISO Key 1"}, {"isokey2", "ISO Key 2"}, {"application", nullptr}, {"power", nullptr},
    {"kp_equals", "NumPad Equals"},
    {"f13", nullptr}, {"f14", nullptr}, {"f15", nullptr}, {"f16", nullptr}, {"f17", nullptr}, {"f18", nullptr},
    {"f19", nullptr}, {"f20", nullptr}, {"f21", nullptr}, {"f22", nullptr}, {"f23", nullptr}, {"f24", nullptr},
    {"execute", nullptr}, {"help", nullptr}, {"menu", nullptr}, {"select", nullptr}, {"stop", nullptr},
    {"again", nullptr}, {"undo", nullptr}, {"cut", nullptr}, {"copy", nullptr}, {"paste", nullptr},
    {"find", nullptr}, {"mute", nullptr}, {"volumeup", "Volume Up"}, {"volumedown", "Volume Down"},
    {"kp_comma", "NumPad Comma"}, {"kp_equalsas400", "NumPad Equals AS/400"},
    {"international1", "International 1"}, {"international2", "International 2"},
    {"international3", "International 3"}, {"international4", "International 4"},
    {"international5", "International 5"}, {"international6", "International 6"},
    {"international7", "International 7"}, {"international8", "International 8"},
    {"international9", "International 9"},
    {"lang1", "Language 1"}, {"lang2", "Language 2"}, {"lang3", "Language 3"}, {"lang4", "Language 4"},
    {"lang5", "Language 5"}, {"lang6", "Language 6"}, {"lang7", "Language 7"}, {"lang8", "Language 8"},
    {"lang9", "Language 9"},
    {"alterase", "Erase Eaze"}, {"sysreq", "SysReq"}, {"cancel", nullptr}, {"clear", nullptr},
    {"prior", nullptr}, {"return2", "Return 2"}, {"separator", nullptr}, {"out", nullptr}, {"oper", nullptr},
    {"clearagain", "Clear Again"}, {"crsel", "CrSel"}, {"exsel", "ExSel"}, {"kp_00", "NumPad 00"},
    {"kp_000", "NumPad 000"}, {"thousandsseparator", "Thousands Separator"},
    {"decimalseparator", "Decimal Separator"}, {"currencyunit", "Currency Unit"},
    {"currencysubunit", "Currency Subunit"}, {"kp_leftparen", "NumPad Left Parenthesis"},
    {"kp_rightparen", "NumPad Right Parenthesis"}, {"kp_leftbrace", "NumPad Left Brace"},
    {"kp_rightbrace", "NumPad Right Brace"}, {"kp_tab", "NumPad Tab"}, {"kp_backspace", "NumPad Backspace"},
    {"kp_a", "NumPad A"}, {"kp_b", "NumPad B"}, {"kp_c", "NumPad C"}, {"kp_d", "NumPad D"},
    {"kp_e", "NumPad E"}, {"kp_f", "NumPad F"}, {"kp_xor", "NumPad XOR"}, {"kp_power", "NumPad Power"},
    {"kp_percent", "NumPad Percent"}, {"kp_less", "NumPad Less"}, {"kp_greater", "NumPad Greater"},
    {"kp_ampersand", "NumPad Ampersand"}, {"kp_dblampersand", "Numpad Double Ampersand"},
    {"kp_verticalbar", "NumPad Vertical Bar"}, {"kp_dblverticalbar", "NumPad Double Vertical Bar"},
    {"kp_colon", "NumPad Colon"}, {"kp_hash", "NumPad Hash"}, {"kp_space", "NumPad Space"},
    {"kp_at", "NumPad At"}, {"kp_exclam", "NumPad Exclamation"}, {"kp_memstore", "NumPad MemStore"},
    {"kp_memrecall", "NumPad MemRecall"}, {"kp_memclear", "NumPad MemClear"}, {"kp_memadd", "NumPad MemAdd"},
    {"kp_memsubtract", "NumPad MemSubtract"}, {"kp_memmultiply", "NumPad MemMultiply"},
    {"kp_memdivide", "NumPad MemDivide"}, {"kp_plusminus", "NumPad PlusMinus"}, {"kp_clear", "NumPad Clear"},
    {"kp_clearentry", "NumPad ClearEntry"}, {"kp_binary", "NumPad Binary"}, {"kp_octal", "NumPad Octal"},
    {"kp_decimal", "NumPad Decimal"}, {"kp_hexadecimal", "NumPad Hexadecimal"},
    {"lgui", "Left GUI"}, {"rgui", "Right GUI"}, {"mode", nullptr},
    {"audionext", "Audio Next"}, {"audioprev", "Audio Previous"}, {"audiostop", "Audio Stop"},
    {"audioplay", "Audio Play"}, {"audiomute", "Audio Mute"}, {"mediaselect", "Media Select"},
    {"www", nullptr}, {"mail", nullptr}, {"calculator", nullptr}, {"computer", nullptr},
    {"ac_search", "AC Search"}, {"ac_home", "AC Home"}, {"ac_back", "AC Back"}, {"ac_forward", "AC Forward"},
    {"ac_stop", "AC Stop"}, {"ac_refresh", "AC Refresh"}, {"ac_bookmarks", "AC Bookmarks"},
    {"brightnessdown", "Brightness Down"}, {"brightnessup", "Brightness Up"},
    {"displayswitch", "Display Switch"}, {"kbdillumtoggle", "Keyboard Illumination Toggle"},
    {"kbdillumdown", "Keyboard Illumination Down"}, {"kbdillumup", "Keyboard Illumination Up"},
    {"eject", nullptr}, {"sleep", nullptr}, {"app1", "Application 1"}, {"app2", "Application 2"},
    {"audiorewind", "Audio Rewind"}, {"audiofastforward", "Audio Fast Forward"},
};
static_assert(sizeof(kExtraKeys) / sizeof(kExtraKeys[0]) == 141, "codes 305 to 445");
constexpr int32_t kNumBaseKeys = int32_t(sizeof(kBaseKeys) / sizeof(kBaseKeys[0])) + 141;
// 104 base keys plus the 141 extra ones. The arrays of keyTable_t are sized with the literal 245,
// so adding a key means changing those sizes along with both asserts, or Add would write past the
// end.
static_assert(kNumBaseKeys == 245, "245 keyboard names");

struct mouseKey_t {
  const char* name;
  const char* locKey;
  const char* displayName;
};
// The order sets the codes: entry i becomes QEN_KEY_MOUSE_BASE + 1 + i, so mouse_left is base + 1
// and the base code itself has no name.
constexpr mouseKey_t kMouseKeys[] = {
    {"mouse_left", "$mouse_left", "Mouse Left"},
    {"mouse_middle", "$mouse_middle", "Mouse Middle"},
    {"mouse_right", "$mouse_right", "Mouse Right"},
    {"mouse_wheel_up", "$mouse_wheel_up", "Mouse Wheel Up"},
    {"mouse_wheel_down", "$mouse_wheel_down", "Mouse Wheel Down"},
    {"mouse_misc1", "$mouse_misc1", "Mouse X1"},
    {"mouse_misc2", "$mouse_misc2", "Mouse X2"},
    {"mouse_misc3", "$mouse_misc3", "Mouse X3"},
};

// Every entry, built once: the keyboard table with its three variants, then the mouse
// and gamepad tables; entries of the keyboard part keep table order for the name search.
struct keyTable_t {
  static constexpr int kMaxText = 64;
  // 245 keyboard names in four variants, 8 mouse keys and 32 gamepad buttons: 1020 entries, which
  // the constructor fills exactly.
  qenKeyName_t entries[245 * 4 + 8 + 32];
  // One row for each keyboard variant and each gamepad button. Mouse entries point straight at the
  // literals in kMouseKeys and need no row.
  char texts[245 * 4 + 32][3][kMaxText];  // name, localisation key, display name
  // Null for a code without a name. The pointers lead into entries of this same object, and the
  // entries into texts, so a table must stay where it was built and not be copied.
  const qenKeyName_t* byCode[QEN_NUM_BINDING_KEYS] = {};
  int32_t numEntries = 0;
  int32_t numKeyboard = 0;

  // Makes four passes over the keyboard names: plain, shift, ctrl and alt. In the shift pass, f1
  // (257) becomes "shift+f1" with code 257 + QEN_KEY_SHIFT_OFFSET. The localisation key is built
  // without the prefix, so the four variants of a key share one "$key_" text.
  keyTable_t() {
    const char* const prefixes[4] = {"", "shift+", "ctrl+", "alt+"};
    const int32_t offsets[4] = {0, QEN_KEY_SHIFT_OFFSET, QEN_KEY_CTRL_OFFSET, QEN_KEY_ALT_OFFSET};
    int textIndex = 0;
    for (int variant = 0; variant < 4; ++variant) {
      for (int32_t k = 0; k < kNumBaseKeys; ++k) {
        int32_t code;
        const char* name;
        const char* display;
        bool bLocalised = true;
        // The first 104 values of k come from kBaseKeys and the rest from kExtraKeys: k = 104
        // gives index 0 and code 305, k = 244 gives index 140 and code 445.
        if (k < kNumBaseKeys - 141) {
          code = kBaseKeys[k].code;
          name = kBaseKeys[k].name;
          display = kBaseKeys[k].displayName;
          bLocalised = kBaseKeys[k].bLocalised;
        } else {
          code = 305 + (k - (kNumBaseKeys - 141));
          name = kExtraKeys[k - (kNumBaseKeys - 141)].name;
          display = kExtraKeys[k - (kNumBaseKeys - 141)].displayName;
        }
        // The entry keeps only pointers, so each one gets a row of its own that lives as long as
        // the table.
        char(&t)[3][kMaxText] = texts[textIndex++];
        std::snprintf(t[0], kMaxText, "%s%s", prefixes[variant], name);
        std::snprintf(t[1], kMaxText, "$key_%s", name);
        if (display) {
          std::snprintf(t[2], kMaxText, "%s%s", prefixes[variant], display);
        }
        Add({code + offsets[variant], t[0], bLocalised ? t[1] : nullptr, display ? t[2] : nullptr});
      }
    }
    numKeyboard = numEntries;
    for (int32_t i = 0; i < 8; ++i) {
      Add({QEN_KEY_MOUSE_BASE + 1 + i, kMouseKeys[i].name, kMouseKeys[i].locKey, kMouseKeys[i].displayName});
    }
    // Unlike the mouse codes, these start at the base itself: joy_0 is QEN_KEY_GAMEPAD_BASE. With
    // no display name here, Key_Name asks the input device first and falls back to "joy_0".
    for (int32_t i = 0; i < 32; ++i) {
      char(&t)[3][kMaxText] = texts[textIndex++];
      std::snprintf(t[0], kMaxText, "joy_%d", i);
      Add({QEN_KEY_GAMEPAD_BASE + i, t[0], nullptr, nullptr});
    }
  }

  // Does no range check: the code must be below QEN_NUM_BINDING_KEYS and there must be room in
  // entries. If two entries had the same code, byCode would keep the later one, while a search by
  // name would still find both.
  void Add(const qenKeyName_t& entry) {
    entries[numEntries] = entry;
    byCode[entry.code] = &entries[numEntries];
    ++numEntries;
  }
};

// A function-local static, so the table is ready even for a caller that runs during static
// initialisation, and the language guarantees that it is built only once.
const keyTable_t& KeyTable() {
  static const keyTable_t table;
  return table;
}

struct binding_t {
  qenStr text;
  // Otherwise an index into Action_GetList, looked up when the binding was made.
  int32_t actionId = -1;  // -1: a command binding
};

struct userBindings_t {
  // Null until the first Key_Bind for that key. Key_Unbind may leave a list allocated but empty,
  // so readers must cope with both forms.
  qenArray<binding_t>* keys[QEN_NUM_BINDING_KEYS] = {};
  bool bChanged = false;
};

userBindings_t g_users[QEN_MAX_USERS];

bool ValidUser(int32_t localUser) { return localUser >= 0 && localUser < QEN_MAX_USERS; }
bool ValidKey(int32_t keyCode) { return keyCode >= 0 && keyCode < QEN_NUM_BINDING_KEYS; }

// Gives null for a bad user, a bad key and a key that was never bound alike, so callers need just
// the one test.
const qenArray<binding_t>* BindingsOf(int32_t keyCode, int32_t localUser) {
  if (!ValidUser(localUser) || !ValidKey(keyCode)) {
    return nullptr;
  }
  return g_users[localUser].keys[keyCode];
}

// A text that would end its quotes early or start a new line in a configuration file.
bool BreaksQuotes(const char* text) { return std::strpbrk(text, "\"\r\n") != nullptr; }

void RunBindingCommand(const char* text, int32_t localUser) { Cmd_Execute(text, localUser); }

// Runs the bindings of one key in the order they were made. The caller must have checked key and
// localUser, since both index g_users directly. A binding takes one of four ways: an impulse
// action, a held action, a command for both press and release, or a command for the press alone.
void ProcessKey(int32_t key, bool bReleased, int32_t localUser) {
  const int32_t now = Action_GetTicCount();
  // A command may change this key's bindings while it runs: walk by index and re-check.
  for (uint32_t i = 0;; ++i) {
    // Fetched again on each pass because the command just run may have deleted the list, or added
    // or removed entries.
    const qenArray<binding_t>* list = g_users[localUser].keys[key];
    if (!list || i >= list->Length()) {
      break;
    }
    const binding_t& binding = (*list)[i];
    if (binding.actionId >= 0) {
      qenActionState* state = Action_GetState(binding.actionId, localUser);
      const qenArray<qenAction>& actions = Action_GetList();
      if (!state || uint32_t(binding.actionId) >= actions.Length()) {
        continue;
      }
      // Actions whose name starts with '+' are impulses: a press stores -1 and a release changes
      // nothing.
      if (actions[uint32_t(binding.actionId)].name.c_str()[0] == '+') {
        // A release leaves an impulse the game has not read yet: a tap shorter than a
        // tic acts once.
        if (!bReleased) {
          state->value = -1;
        }
      } else if (!bReleased || state->tic != now) {
        state->pending = QEN_ACTION_NO_PENDING;
        state->value = bReleased ? 0 : 1;
        state->tic = now;
        // Kept until read: a press released in a later tic before any read still acts.
        if (!bReleased) {
          state->unread = 1;
        }
      } else {
        // Released in the tic of its press: the press stays visible for this tic.
        state->pending = 0;
      }
      continue;
    }
    // A leading '*' asks for both edges: "*zoom" runs "zoom 0" on the press and "zoom 1" on the
    // release. Note that 0 stands for pressed.
    if (binding.text.c_str()[0] == '*') {
      qenStr command = qenStr(binding.text.c_str() + 1) + (bReleased ? " 1" : " 0");
      RunBindingCommand(command.c_str(), localUser);
    } else if (!bReleased) {
      // Copied first, because the command may remove this very binding and with it the text being
      // executed.
      const qenStr command = binding.text;
      RunBindingCommand(command.c_str(), localUser);
    }
  }
}

}  // namespace

// Null for a code outside the range and for one inside it that no table names; callers use this to
// pass over unnamed codes.
const qenKeyName_t* Key_GetEntry(int32_t keyCode) {
  if (!ValidKey(keyCode)) {
    return nullptr;
  }
  return KeyTable().byCode[keyCode];
}

// Finds a key code by its table name, not by its display name: "Shift+F1" is lowered to "shift+f1"
// and found, while "Caps Lock" is not, since that key is called "caps_lock". Returns -1 for null
// or an unknown name.
int32_t Key_FromName(const char* name) {
  if (!name) {
    return -1;
  }
  char lowered[keyTable_t::kMaxText];
  const size_t length = std::strlen(name);
  // Table names are cut to fit kMaxText, so a longer name cannot match, and refusing it here keeps
  // the copy below inside its buffer.
  if (length >= sizeof(lowered)) {
    return -1;
  }
  // Runs to length inclusive so that the terminator is copied too.
  for (size_t i = 0; i <= length; ++i) {
    const char c = name[i];
    lowered[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  const keyTable_t& table = KeyTable();
  for (int32_t i = 0; i < table.numEntries; ++i) {
    if (std::strcmp(table.entries[i].name, lowered) == 0) {
      return table.entries[i].code;
    }
  }
  return -1;
}

// Gives the text to show to a player: the device's own button name for a gamepad, then the display
// name, then the table name. The result may be a text that Key_FromName does not accept, so
// anything to be read back must use the entry's name instead.
const char* Key_Name(int32_t keyCode) {
  const qenKeyName_t* entry = Key_GetEntry(keyCode);
  if (!entry) {
    return nullptr;
  }
  if (keyCode >= QEN_KEY_GAMEPAD_BASE && keyCode < QEN_KEY_GAMEPAD_BASE + QEN_GAMEPAD_NUM_BUTTONS &&
      qenPlatform::cInput) {
    if (const char* name = qenPlatform::cInput->GetGamepadButtonName(keyCode - QEN_KEY_GAMEPAD_BASE)) {
      return name;
    }
  }
  return entry->displayName ? entry->displayName : entry->name;
}

// Adds a binding behind those the key already has; it replaces nothing and does not look for
// duplicates. Key_Bind_f makes that check before it calls here. The text is stored as given, so a
// binding can be found again by its text even when it names an action.
void Key_Bind(int32_t keyCode, const char* text, int32_t localUser) {
  QEN_ASSERT(ValidUser(localUser));
  if (!ValidUser(localUser) || !ValidKey(keyCode) || !text) {
    return;
  }
  userBindings_t& user = g_users[localUser];
  if (!user.keys[keyCode]) {
    user.keys[keyCode] = new qenArray<binding_t>(4);
  }
  binding_t& binding = user.keys[keyCode]->AppendNew();
  binding.text = text;
  // Looked up only now. If actions are registered after their bindings are made, those bindings
  // stay commands until they are bound again.
  binding.actionId = Action_FindByName(text);
  user.bChanged = true;
}

// Removes every binding of the key whose text matches, ignoring case. The list itself stays
// allocated for later binds.
void Key_Unbind(int32_t keyCode, const char* text, int32_t localUser) {
  if (!ValidUser(localUser) || !ValidKey(keyCode) || !text) {
    return;
  }
  qenArray<binding_t>* list = g_users[localUser].keys[keyCode];
  if (!list) {
    return;
  }
  // Goes backwards so that a removal disturbs only entries already tested. An empty list never
  // enters the loop, although i is unsigned, because the test comes before the decrement takes
  // effect.
  for (uint32_t i = list->Length(); i-- > 0;) {
    if (qenStr::CompareNoCase((*list)[i].text.c_str(), text) == 0) {
      list->RemoveIndex(i);
    }
  }
}

// Works on user 0 alone. A bound command may lead here while ProcessKey is walking one of these
// lists, which is why the pointers are set to null and not just deleted.
void Key_UnbindAll() {
  userBindings_t& user = g_users[0];
  for (auto*& list : user.keys) {
    delete list;
    list = nullptr;
  }
  user.bChanged = false;
}

// Leaves null pointers behind, so a second call does no harm and a later Key_Bind simply allocates
// new lists.
void Key_Shutdown() {
  for (userBindings_t& user : g_users) {
    for (auto*& list : user.keys) {
      delete list;
      list = nullptr;
    }
    user.bChanged = false;
  }
}

bool Key_IsBoundTo(int32_t keyCode, const char* text, int32_t localUser) {
  const qenArray<binding_t>* list = BindingsOf(keyCode, localUser);
  if (!list || !text) {
    return false;
  }
  for (const binding_t& binding : *list) {
    if (binding.text == text) {
      return true;
    }
  }
  return false;
}

// Appends to out without clearing it, so a caller can gather the bindings of several keys in one
// array.
void Key_GetBindings(int32_t keyCode, int32_t localUser, qenArray<qenStr>& out) {
  if (const qenArray<binding_t>* list = BindingsOf(keyCode, localUser)) {
    for (const binding_t& binding : *list) {
      out.Append(binding.text);
    }
  }
}

bool Key_BindingsChanged(int32_t localUser) { return ValidUser(localUser) && g_users[localUser].bChanged; }

// Lists the display names of the menu user's keys bound to an action, in key code order. It goes
// by the action index stored in the binding and compares that action's registered name, so a
// command binding is not considered.
void Key_GetKeysForAction(qenArray<qenStr>& out, const char* actionName) {
  if (!actionName) {
    return;
  }
  const qenArray<qenAction>& actions = Action_GetList();
  for (int32_t key = 0; key < QEN_NUM_BINDING_KEYS; ++key) {
    const qenArray<binding_t>* list = BindingsOf(key, g_menuLocalUser);
    if (!list || !Key_GetEntry(key)) {
      continue;
    }
    for (const binding_t& binding : *list) {
      if (binding.actionId >= 0 && uint32_t(binding.actionId) < actions.Length() &&
          actions[uint32_t(binding.actionId)].name == actionName) {
        out.Append(qenStr(Key_Name(key)));
        // One match is enough: a key bound twice to the action is listed once.
        break;
      }
    }
  }
}

// The counterpart for command texts. It compares the bound text itself, so it also finds an action
// binding whose text equals the argument.
void Key_GetKeysForCommand(qenArray<qenStr>& out, const char* command) {
  if (!command) {
    return;
  }
  for (int32_t key = 0; key < QEN_NUM_BINDING_KEYS; ++key) {
    const qenArray<binding_t>* list = BindingsOf(key, g_menuLocalUser);
    if (!list || !Key_GetEntry(key)) {
      continue;
    }
    for (const binding_t& binding : *list) {
      if (binding.text == command) {
        out.Append(qenStr(Key_Name(key)));
        break;
      }
    }
  }
}

// Writes lines that the bind command can read back, such as bind f1 "say hi". It uses the table
// name and not Key_Name, whose display text the bind command would refuse.
void Key_WriteBindings(qenFileHandle* file, int32_t localUser) {
  if (!file || !ValidUser(localUser)) {
    return;
  }
  for (int32_t key = 0; key < QEN_NUM_BINDING_KEYS; ++key) {
    const qenKeyName_t* entry = Key_GetEntry(key);
    const qenArray<binding_t>* list = BindingsOf(key, localUser);
    if (!entry || !list) {
      continue;
    }
    for (const binding_t& binding : *list) {
      if (BreaksQuotes(binding.text.c_str())) {
        qenPlatform::cApp->Warning("Key_WriteBindings: binding of %s not saved: its text holds a quote or a line break\n",
                                   entry->name);
        continue;
      }
      file->Printf("bind %s \"%s\"\r\n", entry->name, binding.text.c_str());
    }
  }
}

// Keyboard codes are used as they come; mouse and gamepad codes are relative to their device and
// are moved into their own ranges first. Mouse code 1 becomes mouse_left, gamepad code 0 becomes
// joy_0. Codes that fall outside their range are dropped.
void Key_ProcessEvent(int32_t keyCode, bool bReleased, int32_t kind, int32_t localUser) {
  QEN_ASSERT(localUser >= 0 && localUser < QEN_MAX_USERS);
  if (!ValidUser(localUser)) {
    return;
  }
  int32_t key = keyCode;
  if (kind == IE_MOUSE_DOWN || kind == IE_MOUSE_UP) {
    key = keyCode + QEN_KEY_MOUSE_BASE;
    // The base code is no button, so mouse code 0 is refused. The upper bound keeps a large mouse
    // code from acting as a gamepad button.
    if (key <= QEN_KEY_MOUSE_BASE || key >= QEN_KEY_GAMEPAD_BASE) {
      return;
    }
  } else if (kind == IE_GAMEPAD_UP || kind == IE_GAMEPAD_DOWN) {
    key = keyCode + QEN_KEY_GAMEPAD_BASE;
    if (key < QEN_KEY_GAMEPAD_BASE || key >= QEN_NUM_BINDING_KEYS) {
      return;
    }
  }
  if (!ValidKey(key)) {
    return;
  }
  // The modifier may be let go before the key, so the release can arrive under another variant
  // than the press. Releasing all four forms keeps an action bound to "shift+f1" from staying
  // held. In return, a '*' command on any variant also runs for a release whose press it did not
  // see.
  if (bReleased && key < qenKey::NUM_KEYBOARD) {
    // A binding made on a modifier variant is released with its key.
    ProcessKey(key + QEN_KEY_ALT_OFFSET, true, localUser);
    ProcessKey(key + QEN_KEY_CTRL_OFFSET, true, localUser);
    ProcessKey(key + QEN_KEY_SHIFT_OFFSET, true, localUser);
    ProcessKey(key, true, localUser);
  } else {
    // Presses run only the exact code they arrive with, so pressing "shift+f1" does not also run
    // the bindings of "f1". Mouse and gamepad keys have no variants.
    ProcessKey(key, bReleased, localUser);
  }
}

// ---------------------------------------------------------------------------
// Commands

void Key_Bind_f() {
  // Everything after the key is joined with single blanks, so bind f1 say hi stores "say hi" just
  // as the quoted form written by Key_WriteBindings does.
  if (Cmd_Argc() < 3) {
    qenPlatform::cApp->Printf("bind <key> <command>\n");
    return;
  }
  const int32_t key = Key_FromName(Cmd_Argv(1));
  if (key == -1) {
    qenPlatform::cApp->Warning("\"%s\" isn't a valid key\n", Cmd_Argv(1));
    return;
  }
  qenStr text;
  for (int i = 2; i < Cmd_Argc(); ++i) {
    if (i > 2) {
      text += " ";
    }
    text += Cmd_Argv(i);
  }
  // A longer text could not run as one command anyway.
  if (text.Length() > uint64_t(QEN_MAX_BINDING_TEXT)) {
    qenPlatform::cApp->Warning("Key_Bind_f: binding for %s is too long (%i limit)\n", Cmd_Argv(1),
                               QEN_MAX_BINDING_TEXT);
    return;
  }
  const int32_t localUser = Cmd_GetLocalUser();
  // Key_Bind would append a second copy, and one press would then run the command twice.
  if (Key_IsBoundTo(key, text.c_str(), localUser)) {
    qenPlatform::cApp->Warning("\"%s\" is already binded to %s\n", Cmd_Argv(1), text.c_str());
    return;
  }
  Key_Bind(key, text.c_str(), localUser);
}

// Takes exactly one text argument and, unlike bind, does not join words, so a binding with blanks
// in it must arrive as a single argument.
void Key_Unbind_f() {
  if (Cmd_Argc() != 3) {
    qenPlatform::cApp->Printf("unbind <key> <command>\n");
    return;
  }
  const int32_t key = Key_FromName(Cmd_Argv(1));
  if (key == -1) {
    qenPlatform::cApp->Warning("\"%s\" isn't a valid key\n", Cmd_Argv(1));
    return;
  }
  Key_Unbind(key, Cmd_Argv(2), Cmd_GetLocalUser());
}

// Prints the table names, which are the ones that bind and unbind accept.
void Key_ListBinds_f() {
  qenPlatform::cApp->Printf("\n");
  const int32_t localUser = Cmd_GetLocalUser();
  for (int32_t key = 0; key < QEN_NUM_BINDING_KEYS; ++key) {
    const qenKeyName_t* entry = Key_GetEntry(key);
    const qenArray<binding_t>* list = BindingsOf(key, localUser);
    if (!entry || !list) {
      continue;
    }
    for (const binding_t& binding : *list) {
      qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "%s : \"%s\"\n", entry->name, binding.text.c_str());
    }
  }
}
