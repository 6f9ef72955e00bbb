/*
 * Gathers keyboard, mouse and game controller input from SDL and turns it into queued input events
 * for the rest of the engine. PollEvents drives it: it settles focus and mouse capture, drains
 * SDL's event queue through HandleEvent, then samples mouse motion and the sticks and triggers of
 * each controller slot. Presses are also recorded as held, so that losing focus or closing a
 * controller can push the releases that would otherwise not arrive. Window, keyboard and mouse
 * calls pass through a replaceable source object, while controller calls go straight to SDL. Init
 * must open the joystick subsystems before a slot can be filled, and slots must be closed before
 * those subsystems quit.
 */
#include "engine/platform/sdl/InputSDL.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/PointerWarps.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Termination.h"
#include "engine/platform/Thread.h"
#include "engine/platform/sdl/PlatformAppSDL.h"

// The input layer's settings; per-user ones are read with the controller slot as the user.
qenCvar in_joystick_xaxis("in_joystick_xaxis", "2", "Specifies the joystick 'x' axis",
                          CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
qenCvar in_joystick_xinvert("in_joystick_xinvert", "0", "Inverts joystick 'x' axis",
                            CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
// The axis numbers pick an entry of the four stick values built in PollController: 0 is left x, 1
// left y, 2 right x and 3 right y. Another number turns that movement off, see MappedAxisValue.
qenCvar in_joystick_yaxis("in_joystick_yaxis", "1", "Specifies the joystick 'y' axis",
                          CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
// On by default because SDL reports a stick pushed up as negative, while a positive forward value
// moves the gamepad cursor up.
qenCvar in_joystick_yinvert("in_joystick_yinvert", "1", "Inverts joystick 'y' axis",
                            CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
qenCvar in_joystick_strafeaxis("in_joystick_strafeaxis", "0", "Specifies the joystick axis for left/right",
                               CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
qenCvar in_joystick_strafeinvert("in_joystick_strafeinvert", "0", "Inverts joystick left/right",
                                 CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
qenCvar in_joystick_lookaxis("in_joystick_lookaxis", "3", "Specifies the joystick axis for up/down",
                             CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
qenCvar in_joystick_lookinvert("in_joystick_lookinvert", "0", "Inverts joystick up/down",
                               CVF_INT | CVF_ARCHIVE | CVF_PERUSER);
// A fraction of full stick travel. PollController multiplies it by 32768 on each poll, so a change
// takes effect at the next one.
qenCvar in_joystick_laxisdeadzone("in_joystick_laxisdeadzone", "0.24", "Sets dead zone threshold for left axis",
                                  CVF_FLOAT | CVF_ARCHIVE | CVF_PERUSER, 0.05f, 0.5f, true);
qenCvar in_joystick_raxisdeadzone("in_joystick_raxisdeadzone", "0.265", "Sets dead zone threshold for right axis",
                                  CVF_FLOAT | CVF_ARCHIVE | CVF_PERUSER, 0.05f, 0.5f, true);
qenCvar in_profilejoybuttons("in_profilejoybuttons", "0", "Display joystick button ID in console when pressed",
                             CVF_BOOL);
// Read in Init before the joystick subsystems are started. Setting it later does not close
// controllers that are already open.
qenCvar in_nojoy("in_nojoy", "0", "Disables joystick activation", CVF_BOOL | CVF_ARCHIVE);
// Read by both RefreshSlots and OpenEmptySlots: the first adds a spare slot, the second leaves
// slot 0 empty. With two controllers there are three slots, and slots 1 and 2 are filled.
qenCvar in_skipplayerone("in_skipplayerone", "0",
                         "Prevents player one from being assigned a controller, controllers are passed to the "
                         "next slot",
                         CVF_BOOL | CVF_ARCHIVE);

void ListJoysticks_f();
QEN_COMMAND(listjoysticks, ListJoysticks_f);

// The number printed is a slot index. Green means that the slot holds an opened controller, which
// says nothing of whether it is still attached.
void ListJoysticks_f() {
  qenPlatformInput* input = qenPlatform::cInput;
  const int32_t count = input->GetNumGameControllers();
  if (count == 0) {
    qenPlatform::cApp->ColorPrintf(COLOR_YELLOW, "No Joysticks\n");
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const char* name = input->GetGameControllerName(i);
    if (!name) {
      name = "(Not Assigned)";
    }
    if (input->IsGameControllerOpen(i)) {
      qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "%d   (valid)    %s\n", i, name);
    } else {
      qenPlatform::cApp->ColorPrintf(COLOR_RED, "%d (invalid)    %s\n", i, name);
    }
  }
}

namespace {

// Init and both shutdown paths must use the same set, since SDL counts the starts and quits of
// each subsystem separately.
constexpr uint32_t kJoystickSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER;
constexpr int32_t kNumScanCodes = 287;

// Maps an SDL scan code to the engine's key code, by key position and regardless of the keyboard
// layout. It is built at compile time, and entries that are not set stay 0, which stands for no
// key.
struct scanCodeTable_t {
  int16_t codes[kNumScanCodes] = {};
  constexpr scanCodeTable_t() {
    // Scan codes 4 to 29 are the letters in order: 4 gives 'a' and 29 gives 'a' + 25, which is
    // 'z'. The digits follow from 30, but '0' comes after '9' and so needs its own line.
    for (int i = 4; i <= 29; ++i) codes[i] = int16_t('a' + i - 4);
    for (int i = 30; i <= 38; ++i) codes[i] = int16_t('1' + i - 30);
    codes[39] = '0';
    codes[40] = qenKey::ENTER;
    codes[41] = qenKey::ESCAPE;
    codes[42] = qenKey::BACKSPACE;
    codes[43] = qenKey::TAB;
    codes[44] = qenKey::SPACE;
    codes[45] = '-';
    codes[46] = '=';
    codes[47] = '[';
    codes[48] = ']';
    codes[49] = '\\';
    codes[50] = qenKey::NONUS_HASH;
    codes[51] = ';';
    codes[52] = '\'';
    codes[53] = '`';
    codes[54] = ',';
    codes[55] = '.';
    codes[56] = '/';
    // The long runs differ from their key codes by a fixed offset: 57 to 99 become 256 to 298.
    // TranslateKeyToChar repeats this offset for the same range, so both must change together.
    for (int i = 57; i <= 99; ++i) codes[i] = int16_t(i + 199);
    codes[100] = qenKey::NONUS_BACKSLASH;
    // The offsets of these runs are chosen so that the key codes go on without a hole: 101 to 129
    // give 307 to 335, 133 to 164 give 336 to 367, and 176 to 221 give 368 to 413.
    for (int i = 101; i <= 129; ++i) codes[i] = int16_t(i + 206);
    for (int i = 133; i <= 164; ++i) codes[i] = int16_t(i + 203);
    for (int i = 176; i <= 221; ++i) codes[i] = int16_t(i + 192);
    codes[224] = qenKey::LCTRL;
    codes[225] = qenKey::LSHIFT;
    codes[226] = qenKey::LALT;
    codes[227] = qenKey::LGUI;
    codes[228] = qenKey::RCTRL;
    codes[229] = qenKey::RSHIFT;
    codes[230] = qenKey::RALT;
    codes[231] = qenKey::RGUI;
    for (int i = 257; i <= 286; ++i) codes[i] = int16_t(i + 159);
  }
};
constexpr scanCodeTable_t kScanCodes;
// The held-key array covers the whole SDL range, which is wider than the table above, so keys
// without a key code can still be released on focus loss.
static_assert(qenPlatformInputSDL::NUM_SCAN_CODES == SDL_NUM_SCANCODES, "a held key for every SDL scan code");
static_assert(kScanCodes.codes[286] == 445, "the scan-code table ends at the last keyboard code");

// Gives null when there is no application object or it is not the SDL one. The source methods
// below then do nothing or report zero, which UpdateWindowFocus reads as having no focus.
SDL_Window* AppWindow() {
  auto* app = dynamic_cast<qenPlatformAppSDL*>(qenPlatform::cApp);
  return app ? app->GetWindow() : nullptr;
}

// Vendor and product must both match, so a model that is not listed is generic even when its
// vendor is known.
int32_t ControllerType(SDL_GameController* controller) {
  const uint16_t vendor = SDL_GameControllerGetVendor(controller);
  const uint16_t product = SDL_GameControllerGetProduct(controller);
  if (vendor == 0x045E && product == 0x028E) return GCT_XBOX360;
  if (vendor == 0x045E && product == 0x02EA) return GCT_XBOXONE;
  if (vendor == 0x054C && product == 0x09CC) return GCT_PS4;
  if (vendor == 0x057E && product == 0x2009) return GCT_SWITCHPRO;
  return GCT_GENERIC;
}

// Scales one stick outside its radial dead zone; inside it both components become 0.
void ApplyRadialDeadZone(int32_t rawX, int32_t rawY, int32_t deadZone, float& outX, float& outY) {
  // Maps -32768..32767 onto -1..1. A raw 0 lands just above 0 (about 0.000015), because the
  // integer range has no exact middle; the dead zone removes that remainder.
  const float x = (float(rawX) + 32768.0f) * 2.0f / 65535.0f - 1.0f;
  const float y = (float(rawY) + 32768.0f) * 2.0f / 65535.0f - 1.0f;
  const float m = std::sqrt(x * x + y * y);
  const float d = float(deadZone) / 32767.0f;
  // Returning here also keeps a zero length from reaching the divisions below.
  if (m <= d) {
    outX = 0.0f;
    outY = 0.0f;
    return;
  }
  // Grows from 0 at the edge of the dead zone to 1 at full travel, so there is no jump on leaving
  // it. With d = 0.24 and m = 0.62 it is 0.38 / 0.76 = 0.5. The dead zone must stay below 1, or
  // this divides by zero.
  const float scale = (m - d) / (1.0f - d);
  outX = std::clamp(x / m / m * scale, -1.0f, 1.0f);
  outY = std::clamp(y / m / m * scale, -1.0f, 1.0f);
}

// Components lie in -1..1, so results lie in -32767..32767 and negating one cannot overflow. For
// example, 0.5 gives 16383, or -16383 when inverted.
int32_t MappedAxisValue(const float components[4], int32_t axis, bool invert) {
  if (axis < 0 || axis > 3) {
    return 0;
  }
  const int32_t value = int32_t(components[axis] * 32767.0f);
  return invert ? -value : value;
}

qenNeverDestroyed<qenPlatformInputSDL> g_inputSDL;

}  // namespace

qenPlatformInput* qenPlatform::cInput = nullptr;

qenPlatformInput* qenPlatform::DefaultInput() { return &g_inputSDL.object; }

namespace {
// Points cInput at the built-in object during static initialisation.
struct inputInstaller_t {
  inputInstaller_t() {
    // cInput starts as a constant null, set before any constructor runs. An input object installed
    // earlier by another unit's static initialisation is therefore seen here and kept.
    if (!qenPlatform::cInput) {
      qenPlatform::cInput = qenPlatform::DefaultInput();
    }
  }
} g_inputInstaller;
}  // namespace

// ---------------------------------------------------------------------------
// SDL source

void qenInputSourceSDL::PumpEvents() { SDL_PumpEvents(); }
bool qenInputSourceSDL::PollEvent(SDL_Event& event) { return SDL_PollEvent(&event) != 0; }
uint32_t qenInputSourceSDL::GetModState() { return uint32_t(SDL_GetModState()); }
uint32_t qenInputSourceSDL::GetMouseState(int* x, int* y) { return SDL_GetMouseState(x, y); }
uint32_t qenInputSourceSDL::GetRelativeMouseState(int* x, int* y) { return SDL_GetRelativeMouseState(x, y); }
void qenInputSourceSDL::SetRelativeMouseMode(bool on) { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }

// Without a window the request is dropped.
void qenInputSourceSDL::WarpMouseInWindow(int x, int y) {
  if (SDL_Window* window = AppWindow()) {
    SDL_WarpMouseInWindow(window, x, y);
  }
}

uint32_t qenInputSourceSDL::GetWindowFlags() {
  SDL_Window* window = AppWindow();
  return window ? SDL_GetWindowFlags(window) : 0;
}

// The sizes are zeroed first, so a caller gets 0 by 0 rather than unset values when there is no
// window.
void qenInputSourceSDL::GetWindowSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (SDL_Window* window = AppWindow()) {
    SDL_GetWindowSize(window, width, height);
  }
}

// Goes through the application object rather than SDL, unlike its neighbours.
void qenInputSourceSDL::SetWindowGrab(bool on) { qenPlatform::cApp->SetWindowGrab(on); }
void qenInputSourceSDL::StartTextInput() { SDL_StartTextInput(); }
void qenInputSourceSDL::StopTextInput() { SDL_StopTextInput(); }

// ---------------------------------------------------------------------------
// Construction and state

qenPlatformInputSDL::qenPlatformInputSDL() : m_slots(64) {
  std::copy(std::begin(DEFAULT_DEAD_ZONES), std::end(DEFAULT_DEAD_ZONES), m_deadZones);
}

qenPlatformInputSDL::~qenPlatformInputSDL() = default;

// Null goes back to the built-in SDL source. A source passed in is not deleted here, so it must
// outlive its use or be replaced first.
void qenPlatformInputSDL::SetSource(qenInputSourceSDL* source) { m_pSource = source ? source : &m_sdlSource; }

// The order matters. Controllers are closed while the subsystems run and the vibration hook is
// still set. Closing pushes release events, so the queue is drained only afterwards, and the
// source and hooks are put back last.
void qenPlatformInputSDL::ResetState() {
  for (int32_t i = 0; i < GetNumSlots(); ++i) {
    CloseGameController(i);
  }
  m_slots.Clear();
  if (m_bJoystickAvailable) {
    SDL_QuitSubSystem(kJoystickSubsystems);
  }
  m_bJoystickAvailable = false;
  qenInputEvent_t discard;
  while (PopEvent(discard)) {
  }
  std::copy(std::begin(DEFAULT_DEAD_ZONES), std::end(DEFAULT_DEAD_ZONES), m_deadZones);
  m_pSource = &m_sdlSource;
  m_hooks = qenInputHooks_t{};
  m_bFocused = false;
  std::fill(std::begin(m_heldKeys), std::end(m_heldKeys), heldKey_t{});
  m_heldMouseButtons = 0;
  m_bRelativeMouse = false;
  m_lastButtons = 0;
  m_bGamepadCursorActive = false;
  m_gamepadCursorX = m_gamepadCursorY = m_gamepadCursorPrevX = m_gamepadCursorPrevY = 0;
  m_gamepadCursorCounter = 0;
  m_bWantMouseCapture = false;
  m_bReportUncapturedMotion = false;
  m_bGamepadCursorAllowed = true;
  m_pointerX = 0;
  m_pointerY = 0;
}

void qenPlatformInputSDL::Push(int32_t type, int32_t index, int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  qenInputEvent_t event;
  event.type = type;
  event.index = index;
  event.data[0] = d0;
  event.data[1] = d1;
  event.data[2] = d2;
  event.data[3] = d3;
  PushEvent(event);
}

// ---------------------------------------------------------------------------
// Keyboard

bool qenPlatformInputSDL::IsShiftDown(int32_t) { return (m_pSource->GetModState() & KMOD_SHIFT) != 0; }
// The GUI (Command or Windows) key counts as Ctrl here, while GetModifierFlags does not report it
// at all.
bool qenPlatformInputSDL::IsCtrlDown(int32_t) {
  return (m_pSource->GetModState() & (KMOD_CTRL | KMOD_GUI)) != 0;
}
bool qenPlatformInputSDL::IsAltDown(int32_t) { return (m_pSource->GetModState() & KMOD_ALT) != 0; }
bool qenPlatformInputSDL::IsCapsLockOn() { return (m_pSource->GetModState() & KMOD_CAPS) != 0; }
bool qenPlatformInputSDL::IsNumLockOff() { return (m_pSource->GetModState() & KMOD_NUM) == 0; }

// Left-hand modifiers take bits 0 to 2 and right-hand ones bits 4 to 6, in the order shift, ctrl,
// alt. Left shift with right alt gives 1 + 64 = 65. Bits 3 and 7 stay clear.
uint32_t qenPlatformInputSDL::GetModifierFlags() {
  const uint32_t mods = m_pSource->GetModState();
  uint32_t flags = 0;
  if (mods & KMOD_LSHIFT) flags |= 1u << 0;
  if (mods & KMOD_LCTRL) flags |= 1u << 1;
  if (mods & KMOD_LALT) flags |= 1u << 2;
  if (mods & KMOD_RSHIFT) flags |= 1u << 4;
  if (mods & KMOD_RCTRL) flags |= 1u << 5;
  if (mods & KMOD_RALT) flags |= 1u << 6;
  return flags;
}

// Gives the layout-dependent symbol of a key, where GetKeyCode gives its position. Printable
// symbols pass through unchanged, then a few named keys are translated, and the rest fall back to
// the scan code. 65 to 90 are left out because SDL names letter keys by their lower-case symbols.
// 0 means that the key has no symbol here.
int32_t qenPlatformInputSDL::TranslateKeyToChar(int32_t symbol, int32_t scanCode) {
  if (symbol == SDLK_BACKSPACE || symbol == SDLK_TAB || symbol == SDLK_RETURN || symbol == SDLK_ESCAPE ||
      (symbol >= 32 && symbol <= 64) || (symbol >= 91 && symbol <= 122)) {
    return symbol;
  }
  switch (symbol) {
    case SDLK_DELETE: return qenKey::DELETE;
    case SDLK_LCTRL: return qenKey::LCTRL;
    case SDLK_LSHIFT: return qenKey::LSHIFT;
    case SDLK_LALT: return qenKey::LALT;
    case SDLK_RCTRL: return qenKey::RCTRL;
    case SDLK_RSHIFT: return qenKey::RSHIFT;
    case SDLK_RALT: return qenKey::RALT;
    default: break;
  }
  // The same offset as in the scan-code table, so for these keys the symbol and the key code
  // agree: scan code 58 gives 257 from both.
  if (scanCode >= 57 && scanCode <= 99) {
    return scanCode + 199;
  }
  if (scanCode == 50) {
    return qenKey::NONUS_HASH;
  }
  if (scanCode == 100) {
    return qenKey::NONUS_BACKSLASH;
  }
  return 0;
}

int32_t qenPlatformInputSDL::GetKeyCode(int32_t scanCode) {
  // SDL scan codes go past the end of the table, and those keys report 0.
  if (scanCode < 0 || scanCode >= kNumScanCodes) {
    return 0;
  }
  return kScanCodes.codes[scanCode];
}

int32_t qenPlatformInputSDL::TranslateMouseButton(int32_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return qenMouseButton::LEFT;
    case SDL_BUTTON_MIDDLE: return qenMouseButton::MIDDLE;
    case SDL_BUTTON_RIGHT: return qenMouseButton::RIGHT;
    case SDL_BUTTON_X1: return qenMouseButton::X1;
    case SDL_BUTTON_X2: return qenMouseButton::X2;
    default: return qenMouseButton::NONE;
  }
}

void qenPlatformInputSDL::StartTextInput() {
  // SDL's video and text input calls belong on the main thread.
  QEN_ASSERT(qenPlatform::cThread->IsInMainThread());
  m_pSource->StartTextInput();
}

void qenPlatformInputSDL::StopTextInput() {
  QEN_ASSERT(qenPlatform::cThread->IsInMainThread());
  m_pSource->StopTextInput();
}

// ---------------------------------------------------------------------------
// Events

void qenPlatformInputSDL::PollEvents() {
  if (qenPlatform::TakeTerminationRequest()) {
    qenPlatform::cApp->Quit();  // as a quit event would
    return;
  }
  // Focus and capture are settled before any event is read, because HandleEvent drops key, mouse
  // and controller button events while the window has no focus.
  UpdateWindowFocus();
  UpdateMouseCapture();
  SDL_Event event;
  while (m_pSource->PollEvent(event)) {
    HandleEvent(event);
    // Brings in whatever arrived while the event was handled, so this loop takes it in the same
    // round.
    m_pSource->PumpEvents();
  }
  // Sampled once after the queue is empty, so many motion events become at most one. Controllers
  // come after it, so a step of the gamepad cursor is reported as motion in the next round.
  PollMouseMotion();
  for (int32_t slot = 0; slot < GetNumSlots(); ++slot) {
    PollController(slot);
  }
}

// Called on mouse input to mark the mouse as the device in use. The separate button and stick
// flags of a slot are left alone.
void qenPlatformInputSDL::ClearUsedFlags() {
  for (auto& slot : m_slots) {
    slot.bUsed = false;
  }
}

void qenPlatformInputSDL::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      qenPlatform::cApp->Quit();
      break;
    case SDL_WINDOWEVENT: {
      const uint8_t what = event.window.event;
      // A close event does not touch size, focus or capture. For the others, a size with a zero
      // side is not passed on.
      if (what != SDL_WINDOWEVENT_CLOSE) {
        if ((what == SDL_WINDOWEVENT_SIZE_CHANGED || what == SDL_WINDOWEVENT_RESIZED) && event.window.data1 != 0 &&
            event.window.data2 != 0) {
          qenPlatform::cApp->SetWindowSize(event.window.data1, event.window.data2);
        }
        UpdateWindowFocus();
        UpdateMouseCapture();
      }
      if (what == SDL_WINDOWEVENT_MINIMIZED && m_hooks.onWindowMinimized) {
        m_hooks.onWindowMinimized();
      } else if (what == SDL_WINDOWEVENT_RESTORED && m_hooks.onWindowRestored) {
        m_hooks.onWindowRestored();
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Unfocused, no key is held: the focus loss released them all (UpdateWindowFocus).
      if (!m_bFocused) {
        break;
      }
      // SDL marks auto-repeat as a further key-down, which is split off here so that NoteKey can
      // ignore it.
      const int32_t type = event.type == SDL_KEYUP ? IE_KEY_UP : (event.key.repeat ? IE_KEY_REPEAT : IE_KEY_DOWN);
      const int32_t scanCode = int32_t(event.key.keysym.scancode);
      const int32_t symbol = TranslateKeyToChar(event.key.keysym.sym, scanCode);
      const int32_t code = GetKeyCode(scanCode);
      Push(type, -1, symbol, code);
      // Records the same symbol and code as were just pushed, so a release made up later matches
      // its press.
      NoteKey(type, scanCode, symbol, code);
      break;
    }
    case SDL_TEXTINPUT: {
      int64_t position = 0;
      const uint32_t codePoint = qenStr::DecodeUTF8Char(event.text.text, position);
      if (codePoint != 0) {
        Push(IE_TEXT, -1, int32_t(codePoint));
      }
      break;
    }
    case SDL_MOUSEMOTION:
      if (!m_bFocused) {
        break;
      }
      // The player has gone back to the real mouse. The system pointer is moved to where the
      // gamepad cursor stood, so it carries on from there. The motion itself is not pushed here
      // but read in PollMouseMotion.
      if (m_bGamepadCursorActive) {
        m_pSource->WarpMouseInWindow(m_gamepadCursorX, m_gamepadCursorY);
        m_bGamepadCursorActive = false;
      }
      ClearUsedFlags();
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (m_bFocused) {
        OnMouseButton(event);
      }
      break;
    case SDL_MOUSEWHEEL:
      if (!m_bFocused) {
        break;
      }
      // A wheel step is a press with no release, and it is not noted in m_heldMouseButtons.
      Push(IE_MOUSE_DOWN, -1, event.wheel.y >= 1 ? qenMouseButton::WHEEL_UP : qenMouseButton::WHEEL_DOWN,
           m_pointerX.load(), m_pointerY.load());
      ClearUsedFlags();
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      // Newer SDL has more buttons than 0..14; above that they would collide with the
      // trigger numbers.
      if (!m_bFocused || event.cbutton.button > SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        break;
      }
      // The event names the controller by instance id, not by slot or device index, so the slot
      // has to be looked up. A controller held by no slot is ignored.
      for (int32_t i = 0; i < GetNumSlots(); ++i) {
        qenGameControllerSlot_t& slot = m_slots[uint32_t(i)];
        if (slot.pController && slot.instanceId == event.cbutton.which) {
          if (SlotAttached(slot)) {
            const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
            Push(down ? IE_GAMEPAD_DOWN : IE_GAMEPAD_UP, i, int32_t(event.cbutton.button));
            const uint32_t bit = 1u << event.cbutton.button;
            // Mirrors what was pushed, so ReleaseHeld can send an up event for exactly the buttons
            // still down.
            slot.heldButtons = down ? (slot.heldButtons | bit) : (slot.heldButtons & ~bit);
            slot.bUsed = true;
            slot.bButtonsUsed = true;
          }
          break;
        }
      }
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      // The whole device list is scanned again instead of using the index in the event. Slots are
      // added first, so there is an empty one for the newcomer.
      RefreshSlots();
      OpenEmptySlots();
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Looks for slots whose controller is gone rather than matching the event. The emptied slot
      // stays in the list, so the other players keep their numbers.
      for (int32_t i = 0; i < GetNumSlots(); ++i) {
        const qenGameControllerSlot_t& slot = m_slots[uint32_t(i)];
        if (slot.pController && !SlotAttached(slot)) {
          CloseGameController(i);
        }
      }
      break;
    default:
      break;
  }
}

// Uses the pointer position carried by the event, which is where the click happened, rather than
// the last sampled one.
void qenPlatformInputSDL::OnMouseButton(const SDL_Event& event) {
  const bool down = event.type == SDL_MOUSEBUTTONDOWN;
  const int32_t button = TranslateMouseButton(event.button.button);
  Push(down ? IE_MOUSE_DOWN : IE_MOUSE_UP, -1, button, event.button.x, event.button.y);
  const uint32_t bit = 1u << button;
  m_heldMouseButtons = down ? (m_heldMouseButtons | bit) : (m_heldMouseButtons & ~bit);
  ClearUsedFlags();
}

// Remembers the symbol and code of a press until its release. A repeat changes nothing, since the
// key is held already.
void qenPlatformInputSDL::NoteKey(int32_t type, int32_t scanCode, int32_t symbol, int32_t code) {
  if (scanCode < 0 || scanCode >= NUM_SCAN_CODES || type == IE_KEY_REPEAT) {
    return;
  }
  m_heldKeys[scanCode] = {type == IE_KEY_DOWN, symbol, code};
}

void qenPlatformInputSDL::ReleaseEverythingHeld() {
  // Releases that come while the window has no focus are not taken (and SDL resets the
  // keyboard before it tells of the loss): let go of everything now, or it stays held on
  // return. What is still held then acts again once pressed anew.
  for (heldKey_t& key : m_heldKeys) {
    if (key.bHeld) {
      Push(IE_KEY_UP, -1, key.symbol, key.code);
      key.bHeld = false;
    }
  }
  for (int32_t button = qenMouseButton::LEFT; button <= qenMouseButton::X2; ++button) {
    if (m_heldMouseButtons & (1u << button)) {
      Push(IE_MOUSE_UP, -1, button, m_pointerX.load(), m_pointerY.load());
    }
  }
  m_heldMouseButtons = 0;
  for (int32_t i = 0; i < GetNumSlots(); ++i) {
    qenGameControllerSlot_t& slot = m_slots[uint32_t(i)];
    if (slot.pController) {
      // A trigger is read as a state: held on, it would be pressed again at the next poll.
      slot.triggersLetGo =
          uint8_t((slot.previousTriggers[0] != 0 ? 1 : 0) | (slot.previousTriggers[1] != 0 ? 2 : 0));
      ReleaseHeld(i);
    }
  }
}

// ---------------------------------------------------------------------------
// Focus and mouse

void qenPlatformInputSDL::UpdateWindowFocus() {
  m_pSource->PumpEvents();
  const uint32_t flags = m_pSource->GetWindowFlags();
  const bool wasFocused = m_bFocused;
  // The window must be shown and not minimised, and have the keyboard or the mouse; either one is
  // enough. Without a window the flags are 0 and this is false.
  m_bFocused = (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED) &&
               (flags & (SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS));
  if (wasFocused && !m_bFocused) {
    ReleaseEverythingHeld();
  }
  // Called at each update while the window is full screen, not just on a change, so the hook must
  // cope with being given the same value again.
  if ((flags & SDL_WINDOW_FULLSCREEN) && m_hooks.setWindowedMode) {
    m_hooks.setWindowedMode(!m_bFocused);
  }
}

// Brings the real capture in line with what is wanted. m_bRelativeMouse holds what was last
// applied, so SDL is called only on a change, and losing focus releases the mouse even while
// capture is still wanted.
void qenPlatformInputSDL::UpdateMouseCapture() {
  if (m_bFocused && m_bWantMouseCapture) {
    if (!m_bRelativeMouse) {
      m_pSource->SetRelativeMouseMode(true);
      m_pSource->SetWindowGrab(true);
      m_bRelativeMouse = true;
    }
  } else if (m_bRelativeMouse) {
    m_pSource->SetRelativeMouseMode(false);
    m_pSource->SetWindowGrab(false);
    // Does nothing if capture ended because focus was lost, so the pointer is not pulled out of
    // another window.
    CenterMouse();
    m_bRelativeMouse = false;
  }
}

void qenPlatformInputSDL::CenterMouse() {
  if (!m_bFocused) {
    return;
  }
  int width = 0;
  int height = 0;
  m_pSource->GetWindowSize(&width, &height);
  m_pSource->WarpMouseInWindow(int16_t(width / 2), int16_t(height / 2));
  // The warp itself counts as movement. Pumping and then reading the relative state throws that
  // away, or the next poll would report it as motion by the player.
  m_pSource->PumpEvents();
  int dx = 0;
  int dy = 0;
  m_pSource->GetRelativeMouseState(&dx, &dy);
  // While the gamepad cursor is active it owns the reported position, so that position is left
  // alone.
  if (!m_bGamepadCursorActive) {
    m_pointerX = width / 2;
    m_pointerY = height / 2;
  }
  qenPlatform::NotePointerWarp();
}

// Unlike CenterMouse, this works without focus and does not discard the relative motion.
void qenPlatformInputSDL::WarpMouseToCenter() {
  int width = 0;
  int height = 0;
  m_pSource->GetWindowSize(&width, &height);
  m_pSource->WarpMouseInWindow(width / 2, height / 2);
  if (!m_bGamepadCursorActive) {
    m_pointerX = width / 2;
    m_pointerY = height / 2;
  }
  qenPlatform::NotePointerWarp();
}

// Acts at once and leaves m_bRelativeMouse as it is; that flag belongs to UpdateMouseCapture.
void qenPlatformInputSDL::CaptureMouse() {
  m_pSource->SetRelativeMouseMode(true);
  m_pSource->SetWindowGrab(true);
}

void qenPlatformInputSDL::ReleaseMouse() {
  m_pSource->SetRelativeMouseMode(false);
  m_pSource->SetWindowGrab(false);
  CenterMouse();
}

void qenPlatformInputSDL::PollMouseMotion() {
  uint32_t buttons = 0;
  // The pointer position is refreshed even when nothing will be reported. The mask keeps the
  // button bits that fit the 8-bit m_lastButtons.
  if (!m_bGamepadCursorActive) {
    int x = 0;
    int y = 0;
    buttons = m_pSource->GetMouseState(&x, &y) & 0xFF;
    m_pointerX = x;
    m_pointerY = y;
  }
  if (!m_bFocused || !(m_bRelativeMouse || m_bReportUncapturedMotion)) {
    return;
  }
  int dx = 0;
  int dy = 0;
  // Motion is the distance since the last poll. Moving the previous position up to the current one
  // afterwards keeps the same step from being reported twice.
  if (m_bGamepadCursorActive) {
    dx = m_gamepadCursorX - m_gamepadCursorPrevX;
    dy = m_gamepadCursorY - m_gamepadCursorPrevY;
    m_pointerX = m_gamepadCursorX;
    m_pointerY = m_gamepadCursorY;
    m_gamepadCursorPrevX = m_gamepadCursorX;
    m_gamepadCursorPrevY = m_gamepadCursorY;
  } else {
    m_pSource->GetRelativeMouseState(&dx, &dy);
  }
  // A held button sends an event each round even if the mouse is still. The comparison with
  // m_lastButtons adds one more for the round in which the last button is let go.
  if (dx != 0 || dy != 0 || buttons != 0 || buttons != m_lastButtons) {
    Push(IE_MOUSE_MOTION, -1, dx, dy, m_pointerX.load(), m_pointerY.load());
  }
  m_lastButtons = uint8_t(buttons);
}

// ---------------------------------------------------------------------------
// Game controllers

void qenPlatformInputSDL::Init() {
  m_pSource->PumpEvents();
  CenterMouse();
  if (!in_nojoy.GetBool()) {
    if (SDL_InitSubSystem(kJoystickSubsystems) != 0) {
      qenPlatform::cApp->Warning("Joystick not supported on this machine\n");
      m_bJoystickAvailable = false;
    } else {
      m_bJoystickAvailable = true;
      const char* hint = SDL_GetHint(SDL_HINT_GAMECONTROLLERCONFIG);
      // Mappings already given through SDL's hint take precedence; the packaged file is read only
      // when there are none.
      if ((!hint || !hint[0]) && qen::cPakFile) {
        char* text = nullptr;
        const int64_t size = qen::cPakFile->ReadFile("gameControllerDB.txt", &text, qenMemory::StaticHeap());
        // SDL_RWFromConstMem takes an int, so a larger size must not reach it.
        if (size > 0 && size <= INT32_MAX) {
          // The 1 makes SDL close the stream. The stream reads straight from the buffer, which is
          // why the text is freed only after this call.
          SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text, int(size)), 1);
        }
        if (text) {
          QEN_FREE(text);
        }
      }
      // Comes after the mappings, because SDL counts a joystick as a game controller only if it
      // has a mapping for it.
      RefreshSlots();
      OpenEmptySlots();
    }
  }
  qenPlatform::cApp->Printf("Input Initialized\n");
}

// Controllers are closed while the subsystems still run: CloseGameController does nothing once
// m_bJoystickAvailable is false.
void qenPlatformInputSDL::Shutdown() {
  for (int32_t i = 0; i < GetNumSlots(); ++i) {
    CloseGameController(i);
  }
  if (m_bJoystickAvailable) {
    SDL_QuitSubSystem(kJoystickSubsystems);
    m_bJoystickAvailable = false;
  }
}

// Makes a slot empty, both when it is new and after a close. A null pController is what marks it
// as empty elsewhere.
void qenPlatformInputSDL::ClearSlot(qenGameControllerSlot_t& slot) {
  slot.pController = nullptr;
  slot.handle.m_pJoystick = nullptr;
  slot.handle.m_slot = -1;
  slot.pVibrationPlayer = nullptr;
  slot.instanceId = -1;
  slot.previousTriggers[0] = slot.previousTriggers[1] = 0;
  slot.currentTriggers[0] = slot.currentTriggers[1] = 0;
  slot.bUsed = slot.bButtonsUsed = slot.bSticksUsed = slot.bSticksMoved = false;
  slot.heldButtons = 0;
  slot.triggersLetGo = 0;
  slot.type = GCT_NONE;
}

// A slot can hold a controller that has been unplugged but not yet closed; this tells the two
// apart.
bool qenPlatformInputSDL::SlotAttached(const qenGameControllerSlot_t& slot) const {
  return slot.pController && SDL_GameControllerGetAttached(slot.pController);
}

int32_t qenPlatformInputSDL::GetNumGameControllers() {
  if (!m_bJoystickAvailable) {
    return 0;
  }
  int32_t count = 0;
  const int numJoysticks = SDL_NumJoysticks();
  for (int i = 0; i < numJoysticks; ++i) {
    if (SDL_IsGameController(i)) {
      ++count;
    }
  }
  return count;
}

// Only adds slots. When controllers go away their slots remain, empty, to be filled again.
void qenPlatformInputSDL::RefreshSlots() {
  const int32_t wanted = GetNumGameControllers() + (in_skipplayerone.GetBool() ? 1 : 0);
  while (GetNumSlots() < wanted) {
    ClearSlot(m_slots.AppendNew());
  }
}

void qenPlatformInputSDL::OpenEmptySlots() {
  for (int32_t slot = in_skipplayerone.GetBool() ? 1 : 0; slot < GetNumSlots(); ++slot) {
    if (!m_slots[uint32_t(slot)].pController) {
      OpenGameController(slot);
    }
  }
}

// Gives the slot the first controller, in SDL's order, that no other attached slot holds. If there
// is none, the slot is left empty.
void qenPlatformInputSDL::OpenGameController(int32_t slotIndex) {
  if (!m_bJoystickAvailable || !IsValidSlot(slotIndex)) {
    return;
  }
  // Frees the slot's own controller first, so that it does not count as taken and may be chosen
  // again.
  CloseGameController(slotIndex);
  const int numJoysticks = SDL_NumJoysticks();
  for (int i = 0; i < numJoysticks; ++i) {
    if (!SDL_IsGameController(i)) {
      continue;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(i);
    if (!controller) {
      continue;
    }
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    const int32_t instanceId = SDL_JoystickInstanceID(joystick);
    bool bTaken = false;
    // Compares instance ids because device indices shift as controllers come and go. A slot whose
    // controller is no longer attached does not block a match.
    for (const auto& other : m_slots) {
      if (SlotAttached(other) && other.instanceId == instanceId) {
        bTaken = true;
        break;
      }
    }
    if (bTaken) {
      // Opening again only took another reference; this close gives it back.
      SDL_GameControllerClose(controller);
      continue;
    }
    qenGameControllerSlot_t& slot = m_slots[uint32_t(slotIndex)];
    slot.pController = controller;
    slot.handle.m_pJoystick = joystick;
    slot.handle.m_slot = slotIndex;
    slot.instanceId = instanceId;
    slot.type = ControllerType(controller);
    if (m_hooks.attachVibration) {
      slot.pVibrationPlayer = m_hooks.attachVibration(joystick, instanceId, slotIndex);
    }
    // Takes the position at opening as rest and widens the dead zone to cover it; an entry of 100
    // with an axis resting at 500 becomes 500. The table is shared by all slots. The stick entries
    // are overwritten at each poll, so the effect lasts only for the triggers.
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
      const int32_t position = std::abs(int32_t(SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(axis))));
      m_deadZones[axis] = std::max(m_deadZones[axis], position);
    }
    return;
  }
}

void qenPlatformInputSDL::CloseGameController(int32_t slotIndex) {
  if (!m_bJoystickAvailable || !IsValidSlot(slotIndex)) {
    return;
  }
  qenGameControllerSlot_t& slot = m_slots[uint32_t(slotIndex)];
  if (!slot.pController) {
    return;
  }
  // Detached first, while the joystick it was attached to is still open.
  if (slot.pVibrationPlayer && m_hooks.detachVibration) {
    m_hooks.detachVibration(slot.pVibrationPlayer);
  }
  // Must come before ClearSlot, which wipes the record of what is held.
  ReleaseHeld(slotIndex);
  SDL_GameControllerClose(slot.pController);
  ClearSlot(slot);
}

void qenPlatformInputSDL::ReleaseHeld(int32_t slotIndex) {
  // A controller unplugged (or out of battery) with a button held sends its releases
  // when it is no longer attached, and they are not taken from it: its player would hold
  // that action until the menus cleared it. So with the window's focus gone.
  qenGameControllerSlot_t& slot = m_slots[uint32_t(slotIndex)];
  for (int32_t button = 0; button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++button) {
    if (slot.heldButtons & (1u << button)) {
      Push(IE_GAMEPAD_UP, slotIndex, button);
    }
  }
  // Triggers have no bit in heldButtons; a previous value other than 0 means that a press was
  // sent.
  if (slot.previousTriggers[0] != 0) {
    Push(IE_GAMEPAD_UP, slotIndex, QEN_GAMEPAD_LEFT_TRIGGER);
  }
  if (slot.previousTriggers[1] != 0) {
    Push(IE_GAMEPAD_UP, slotIndex, QEN_GAMEPAD_RIGHT_TRIGGER);
  }
  // A stick event with all values 0 stops movement that the last one started.
  if (slot.bSticksMoved) {
    Push(IE_GAMEPAD_STICKS, slotIndex, 0, 0, 0, 0);
  }
  slot.heldButtons = 0;
  slot.previousTriggers[0] = slot.previousTriggers[1] = 0;
  slot.bSticksMoved = false;
}

// An empty slot and a controller for which SDL knows no name give different texts, and neither
// gives null.
const char* qenPlatformInputSDL::GetGameControllerName(int32_t slot) {
  if (!IsValidSlot(slot) || !m_slots[uint32_t(slot)].pController) {
    return "(Not Assigned)";
  }
  const char* name = SDL_GameControllerName(m_slots[uint32_t(slot)].pController);
  return name ? name : "";
}

bool qenPlatformInputSDL::IsGameControllerOpen(int32_t slot) {
  return IsValidSlot(slot) && m_slots[uint32_t(slot)].pController != nullptr;
}

// Exchanges two players' controllers along with their held and trigger state, so a button held
// during the swap is later released under the new slot number. A field added to the slot must be
// swapped here too.
void qenPlatformInputSDL::SwapGameControllers(int32_t a, int32_t b) {
  if (!IsValidSlot(a) || !IsValidSlot(b) || a == b) {
    return;
  }
  qenGameControllerSlot_t& first = m_slots[uint32_t(a)];
  qenGameControllerSlot_t& second = m_slots[uint32_t(b)];
  // The handle objects stay where they are; what they refer to moves.
  std::swap(first.pController, second.pController);
  std::swap(first.handle.m_pJoystick, second.handle.m_pJoystick);
  std::swap(first.handle.m_slot, second.handle.m_slot);
  std::swap(first.pVibrationPlayer, second.pVibrationPlayer);
  std::swap(first.instanceId, second.instanceId);
  std::swap(first.previousTriggers, second.previousTriggers);
  std::swap(first.currentTriggers, second.currentTriggers);
  std::swap(first.bUsed, second.bUsed);
  std::swap(first.bButtonsUsed, second.bButtonsUsed);
  std::swap(first.bSticksUsed, second.bSticksUsed);
  std::swap(first.bSticksMoved, second.bSticksMoved);
  std::swap(first.heldButtons, second.heldButtons);
  std::swap(first.triggersLetGo, second.triggersLetGo);
  std::swap(first.type, second.type);
}

// Tells whether the buttons or the sticks, as chosen by the mask, have been used since the
// controller was opened. Triggers count as buttons.
bool qenPlatformInputSDL::IsGameControllerActive(int32_t slot, int32_t mask) {
  if (!IsGameControllerOpen(slot)) {
    return false;
  }
  const qenGameControllerSlot_t& s = m_slots[uint32_t(slot)];
  return ((mask & QEN_GAMEPAD_ACTIVE_BUTTONS) && s.bButtonsUsed) ||
         ((mask & QEN_GAMEPAD_ACTIVE_STICKS) && s.bSticksUsed);
}

// -1 asks about all slots at once, as in IsGameControllerAttached.
bool qenPlatformInputSDL::WasGameControllerUsed(int32_t slot) {
  if (slot == -1) {
    for (const auto& s : m_slots) {
      if (s.bUsed) {
        return true;
      }
    }
    return false;
  }
  return IsValidSlot(slot) && m_slots[uint32_t(slot)].bUsed;
}

bool qenPlatformInputSDL::IsGameControllerAttached(int32_t slot) {
  if (slot == -1) {
    for (const auto& s : m_slots) {
      if (SlotAttached(s)) {
        return true;
      }
    }
    return false;
  }
  return IsValidSlot(slot) && SlotAttached(m_slots[uint32_t(slot)]);
}

int32_t qenPlatformInputSDL::GetGameControllerType(int32_t slot) {
  return IsValidSlot(slot) ? m_slots[uint32_t(slot)].type : GCT_NONE;
}

// Points into the slot, so the caller does not own it. What it refers to changes when the slot is
// closed or swapped.
qenGamepadHandle* qenPlatformInputSDL::GetGameControllerHandle(int32_t slot) {
  return IsValidSlot(slot) ? &m_slots[uint32_t(slot)].handle : nullptr;
}

qenVibrationPlayer* qenPlatformInputSDL::GetVibrationPlayer(int32_t slot) {
  return IsValidSlot(slot) ? m_slots[uint32_t(slot)].pVibrationPlayer : nullptr;
}

// Moves a cursor with the sticks in place of the mouse. The first step starts from the real
// pointer position, and mouse motion ends it in HandleEvent.
void qenPlatformInputSDL::StepGamepadCursor(int32_t turn, int32_t forward, int32_t strafe, int32_t look) {
  if (!m_bGamepadCursorActive) {
    int x = 0;
    int y = 0;
    m_pSource->GetMouseState(&x, &y);
    m_gamepadCursorX = m_gamepadCursorPrevX = x;
    m_gamepadCursorY = m_gamepadCursorPrevY = y;
    m_gamepadCursorCounter = 0;
    m_bGamepadCursorActive = true;
  }
  int width = 0;
  int height = 0;
  m_pSource->GetWindowSize(&width, &height);
  // Speeds up the longer the stick is held: one more pixel for every 10 steps, up to 20 after 200.
  // PollController zeroes the counter when the sticks are at rest.
  const float a = float(std::min<uint32_t>(m_gamepadCursorCounter / 10, 20));
  // The base speed grows with the window. At 1920 by 1080 sx is 3 and sy is 2, so full sideways
  // tilt moves 3 pixels at first and 23 at top speed. The minimum of 1 also covers a size of 0.
  const float sx = float(std::max(width / 640, 1));
  const float sy = float(std::max(height / 480, 1));
  if (turn != 0 || strafe != 0) {
    const int32_t v = turn != 0 ? turn : strafe;
    m_gamepadCursorPrevX = m_gamepadCursorX;
    // The two minus signs cancel, so a positive value moves right. Turn wins over strafe when both
    // are set.
    m_gamepadCursorX -= int32_t((float(v) / -32767.0f) * (a + sx));
  }
  if (forward != 0 || look != 0) {
    const int32_t v = forward != 0 ? forward : look;
    m_gamepadCursorPrevY = m_gamepadCursorY;
    // Window y grows downwards, so a positive forward value moves up.
    m_gamepadCursorY -= int32_t((float(v) / 32767.0f) * (a + sy));
  }
  ++m_gamepadCursorCounter;
}

void qenPlatformInputSDL::PollController(int32_t slotIndex) {
  if (!IsValidSlot(slotIndex) || !m_slots[uint32_t(slotIndex)].pController) {
    return;
  }
  qenGameControllerSlot_t& slot = m_slots[uint32_t(slotIndex)];
  SDL_GameController* controller = slot.pController;

  // Read anew for each slot, since the settings are per user and the table is shared. At the
  // default 0.24 this gives 7864.
  m_deadZones[0] = m_deadZones[1] = int32_t(in_joystick_laxisdeadzone.GetFloat(slotIndex) * 32768.0f);
  m_deadZones[2] = m_deadZones[3] = int32_t(in_joystick_raxisdeadzone.GetFloat(slotIndex) * 32768.0f);

  const int32_t raw[4] = {SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX),
                          SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY),
                          SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX),
                          SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY)};
  float components[4];
  ApplyRadialDeadZone(raw[0], raw[1], std::max(m_deadZones[0], m_deadZones[1]), components[0], components[1]);
  ApplyRadialDeadZone(raw[2], raw[3], std::max(m_deadZones[2], m_deadZones[3]), components[2], components[3]);

  // With the default settings, the right stick turns and looks while the left one moves and
  // strafes.
  const int32_t turn = MappedAxisValue(components, in_joystick_xaxis.GetInt(slotIndex),
                                       in_joystick_xinvert.GetBool(slotIndex));
  const int32_t forward = MappedAxisValue(components, in_joystick_yaxis.GetInt(slotIndex),
                                          in_joystick_yinvert.GetBool(slotIndex));
  const int32_t strafe = MappedAxisValue(components, in_joystick_strafeaxis.GetInt(slotIndex),
                                         in_joystick_strafeinvert.GetBool(slotIndex));
  const int32_t look = MappedAxisValue(components, in_joystick_lookaxis.GetInt(slotIndex),
                                       in_joystick_lookinvert.GetBool(slotIndex));

  slot.bSticksMoved = turn != 0 || forward != 0 || strafe != 0 || look != 0;
  if (!slot.bSticksMoved) {
    m_gamepadCursorCounter = 0;
  } else {
    slot.bUsed = true;
    slot.bSticksUsed = true;
    // The cursor moves only while one is shown. The stick event below is pushed either way.
    if (m_hooks.isCursorShown && m_hooks.isCursorShown() && m_bGamepadCursorAllowed) {
      StepGamepadCursor(turn, forward, strafe, look);
    }
    // Filled in by hand because Push carries four values and this event has eight: the mapped
    // movements first, then the raw stick positions.
    qenInputEvent_t event;
    event.type = IE_GAMEPAD_STICKS;
    event.index = slotIndex;
    event.data[0] = forward;
    event.data[1] = strafe;
    event.data[2] = turn;
    event.data[3] = look;
    for (int i = 0; i < 4; ++i) {
      event.data[4 + i] = raw[i];
    }
    PushEvent(event);
  }

  const SDL_GameControllerAxis triggerAxes[2] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
  // Triggers are axes, turned here into button presses. Going 0, 12000, 20000, 0 gives one down
  // event at 12000 and one up event at the end; the change between two pressed values sends
  // nothing.
  for (int t = 0; t < 2; ++t) {
    int16_t value = SDL_GameControllerGetAxis(controller, triggerAxes[t]);
    // Anything within the dead zone becomes exactly 0, which is what the tests below take as
    // released.
    if (std::abs(int32_t(value)) <= m_deadZones[4 + t]) {
      value = 0;
    }
    const uint8_t letGo = uint8_t(1u << t);
    if (slot.triggersLetGo & letGo) {
      // Released when the focus went: it stays released until it has come back up.
      if (value == 0) {
        slot.triggersLetGo &= uint8_t(~letGo);
      } else {
        value = 0;
      }
    }
    slot.currentTriggers[t] = value;
    if (value != slot.previousTriggers[t]) {
      const int32_t button = t == 0 ? QEN_GAMEPAD_LEFT_TRIGGER : QEN_GAMEPAD_RIGHT_TRIGGER;
      bool bPushed = false;
      if (value == 0) {
        Push(IE_GAMEPAD_UP, slotIndex, button);
        bPushed = true;
      } else if (slot.previousTriggers[t] == 0) {
        Push(IE_GAMEPAD_DOWN, slotIndex, button);
        bPushed = true;
      }
      if (bPushed) {
        slot.bUsed = true;
        slot.bButtonsUsed = true;
      }
    }
    slot.previousTriggers[t] = slot.currentTriggers[t];
  }
}
