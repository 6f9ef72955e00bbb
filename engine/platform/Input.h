#pragma once
// The input layer: keyboard, mouse, text and game-controller input become fixed
// records (qenInputEvent_t) that any thread may push into one queue and that the main
// loop takes out one by one. The layer also owns the game-controller slots (one per
// local player), the relative-mouse capture and the stick dead zones.
//
// qenPlatformInput is the abstract service; the SDL implementation lives under
// engine/platform/sdl. Exactly one instance exists, built during static initialisation
// and reached through qenPlatform::cInput. Everything except the queue belongs to the
// main thread.

#include <atomic>
#include <cstdint>

#include "engine/framework/base/LockFreeList.h"

// Kinds of input events (qenInputEvent_t::type).
enum qenInputEventType : int32_t {
  IE_KEY_DOWN = 0,        // data[0] key code from the symbol, data[1] from the physical key
  IE_KEY_REPEAT = 1,      // as IE_KEY_DOWN
  IE_KEY_UP = 2,          // as IE_KEY_DOWN
  IE_MOUSE_MOTION = 3,    // data[0..1] movement, data[2..3] pointer position
  IE_MOUSE_DOWN = 4,      // data[0] mouse button code (4/5: wheel), data[1..2] position
  IE_MOUSE_UP = 5,        // as IE_MOUSE_DOWN
  IE_GAMEPAD_STICKS = 6,  // data[0] forward, [1] strafe, [2] turn, [3] look, [4..7] raw axes
  IE_GAMEPAD_UP = 7,      // data[0] button number (15, 16: triggers)
  IE_GAMEPAD_DOWN = 8,    // as IE_GAMEPAD_UP
  IE_TEXT = 9,            // data[0] code point of the first typed character
};

struct qenInputEvent_t {
  int32_t type = 0;
  int32_t index = -1;  // controller slot, -1 for keyboard and mouse
  int32_t data[8] = {};
};
static_assert(sizeof(qenInputEvent_t) == 40, "an input event is ten 32-bit words");

// Engine key codes. Printable ASCII keys use their character (letters lower case).
namespace qenKey {
enum : int32_t {
  BACKSPACE = 8,
  TAB = 9,
  ENTER = 13,
  ESCAPE = 27,
  SPACE = 32,
  GRAVE = 96,  // the console key
  CAPS_LOCK = 256,
  F1 = 257,    // F1..F12 are 257..268
  F12 = 268,
  PRINT_SCREEN = 269,
  SCROLL_LOCK = 270,
  PAUSE = 271,
  INSERT = 272,
  HOME = 273,
  PAGE_UP = 274,
  DELETE = 275,
  END = 276,
  PAGE_DOWN = 277,
  RIGHT = 278,
  LEFT = 279,
  DOWN = 280,
  UP = 281,
  NUM_LOCK = 282,
  KP_DIVIDE = 283,
  KP_MULTIPLY = 284,
  KP_MINUS = 285,
  KP_PLUS = 286,
  KP_ENTER = 287,
  KP_1 = 288,  // keypad 1..9 are 288..296
  KP_0 = 297,
  KP_PERIOD = 298,
  LCTRL = 299,
  LSHIFT = 300,
  LALT = 301,
  RCTRL = 302,
  RSHIFT = 303,
  RALT = 304,
  NONUS_BACKSLASH = 305,
  NONUS_HASH = 306,
  LGUI = 414,
  RGUI = 415,
  NUM_KEYBOARD = 446,  // keyboard codes are below this
};
}  // namespace qenKey

// Mouse button codes of IE_MOUSE_DOWN / IE_MOUSE_UP.
namespace qenMouseButton {
enum : int32_t { NONE = 0, LEFT = 1, MIDDLE = 2, RIGHT = 3, WHEEL_UP = 4, WHEEL_DOWN = 5, X1 = 6, X2 = 7 };
}

// Game-controller button numbers: 0..14 are the controller's buttons, then the triggers.
constexpr int32_t QEN_GAMEPAD_LEFT_TRIGGER = 15;
constexpr int32_t QEN_GAMEPAD_RIGHT_TRIGGER = 16;
constexpr int32_t QEN_GAMEPAD_NUM_BUTTONS = 17;

// Many producers (any thread), one consumer (the main loop). An intrusive linked queue
// that always holds one stub node; spent nodes go to a lock-free pool and are reused,
// so steady input allocates nothing.
class qenInputEventQueue {
 public:
  qenInputEventQueue();
  ~qenInputEventQueue();
  qenInputEventQueue(const qenInputEventQueue&) = delete;
  qenInputEventQueue& operator=(const qenInputEventQueue&) = delete;

  // Any thread. False only when no node could be had (the event is dropped).
  bool PushEvent(const qenInputEvent_t& event);
  // The consumer only: the oldest event, false when the queue is empty.
  bool PopEvent(qenInputEvent_t& out);

  int32_t GetNumUsed() const { return m_numUsed.load(); }
  int32_t GetNumPooled() const { return m_numPooled.load(); }

 private:
  struct node_t {
    std::atomic<node_t*> next{nullptr};
    qenInputEvent_t event;
  };
  node_t* TakeNode();

  std::atomic<node_t*> m_tail;
  node_t* m_head;
  moodycamel::ConcurrentQueue<node_t*> m_pool;
  std::atomic<int32_t> m_numUsed{0};
  std::atomic<int32_t> m_numPooled{0};
};

// What a rumble device is opened on. The base carries nothing; platform handles derive.
class qenGamepadHandle {
 public:
  virtual ~qenGamepadHandle() = default;
};

// Controller types, from the USB vendor and product ids.
enum qenGameControllerType : int32_t {
  GCT_NONE = 0,
  GCT_GENERIC = 1,
  GCT_PS4 = 2,        // 054C:09CC
  GCT_XBOX360 = 3,    // 045E:028E
  GCT_XBOXONE = 4,    // 045E:02EA
  GCT_SWITCHPRO = 5,  // 057E:2009
};

// Mask bits of IsGameControllerActive.
constexpr int32_t QEN_GAMEPAD_ACTIVE_STICKS = 1;
constexpr int32_t QEN_GAMEPAD_ACTIVE_BUTTONS = 2;

class qenVibrationPlayer;

// What the input layer needs from the engine, the renderer and the rumble code, all of
// which sit above it: the engine binds every member when it starts. A null member (an
// input layer used without the engine) skips the step; a query answers false.
struct qenInputHooks_t {
  bool (*isCursorShown)() = nullptr;            // the engine shows a mouse cursor
  void (*onWindowMinimized)() = nullptr;        // RHI state
  void (*onWindowRestored)() = nullptr;         // RHI state
  void (*setWindowedMode)(bool windowed) = nullptr;  // RHI context, fullscreen only
  // Rumble for a newly opened controller (its SDL joystick, instance id and slot): its
  // vibration device and player, the player listed with the others; null when it cannot.
  qenVibrationPlayer* (*attachVibration)(void* joystick, int32_t instanceId, int32_t slot) = nullptr;
  // Stops, unlists and deletes a player, then releases and deletes its device.
  void (*detachVibration)(qenVibrationPlayer* player) = nullptr;
};

class qenPlatformInput {
 public:
  virtual ~qenPlatformInput() = default;

  virtual bool IsShiftDown(int32_t key) { return key == qenKey::LSHIFT || key == qenKey::RSHIFT; }
  virtual bool IsCtrlDown(int32_t key) { return key == qenKey::LCTRL || key == qenKey::RCTRL; }
  virtual bool IsAltDown(int32_t key) { return key == qenKey::LALT || key == qenKey::RALT; }
  // Bit 0 left Shift, 1 left Ctrl, 2 left Alt, 4 right Shift, 5 right Ctrl, 6 right Alt.
  virtual uint32_t GetModifierFlags() { return 0; }
  // True when typed characters arrive as IE_TEXT events.
  virtual bool UsesTextInputEvents() { return false; }
  virtual void PollEvents() {}
  virtual void UpdateMouseCapture() {}
  virtual void UpdateWindowFocus() {}
  virtual void CenterMouse() {}
  virtual void Init() {}
  virtual void CaptureMouse() {}
  virtual void ReleaseMouse() {}
  virtual void StartTextInput() {}
  virtual void StopTextInput() {}
  virtual int32_t TranslateKeyToChar(int32_t symbol, int32_t /*scanCode*/) { return symbol; }
  virtual int32_t GetKeyCode(int32_t scanCode) { return scanCode; }
  virtual int32_t TranslateMouseButton(int32_t button) { return button; }
  virtual bool IsCapsLockOn() { return false; }
  virtual bool IsNumLockOff() { return false; }
  virtual void Shutdown() {}
  virtual void OpenGameController(int32_t /*slot*/) {}
  virtual int32_t GetNumGameControllers() { return 0; }
  virtual const char* GetGameControllerName(int32_t /*slot*/) { return nullptr; }
  virtual bool IsGameControllerOpen(int32_t /*slot*/) { return false; }
  virtual void SwapGameControllers(int32_t /*a*/, int32_t /*b*/) {}
  virtual bool IsGameControllerActive(int32_t /*slot*/, int32_t /*mask*/) { return false; }
  // Slot -1 asks for any slot.
  virtual bool WasGameControllerUsed(int32_t /*slot*/) { return false; }
  virtual bool IsGameControllerAttached(int32_t /*slot*/) { return false; }
  virtual int32_t GetGameControllerType(int32_t /*slot*/) { return GCT_NONE; }
  virtual qenGamepadHandle* GetGameControllerHandle(int32_t /*slot*/) { return nullptr; }
  virtual qenVibrationPlayer* GetVibrationPlayer(int32_t /*slot*/) { return nullptr; }
  // "Gamepad A" ... "Right Trigger" for 0..16, null otherwise.
  virtual const char* GetGamepadButtonName(int32_t button);
  // "$jb_xinput_a" ... "$jb_xinput_righttrigger" for 0..16, null otherwise.
  virtual const char* GetGamepadButtonCode(int32_t button);
  virtual void WarpMouseToCenter() {}
  // An empty handle that belongs to no controller.
  virtual qenGamepadHandle* GetGamepadHandle();
  virtual void CloseGameController(int32_t /*slot*/) {}

  // Any thread.
  bool PushEvent(const qenInputEvent_t& event) { return m_queue.PushEvent(event); }
  // The main loop only.
  bool PopEvent(qenInputEvent_t& out) { return m_queue.PopEvent(out); }
  qenInputEventQueue& GetQueue() { return m_queue; }

  void SetHooks(const qenInputHooks_t& hooks) { m_hooks = hooks; }
  const qenInputHooks_t& GetHooks() const { return m_hooks; }

  // Set by the game and menus; the capture follows it on every poll.
  std::atomic<bool> m_bWantMouseCapture{false};
  // Reports mouse motion while the mouse is not captured (nothing in the engine sets it).
  std::atomic<bool> m_bReportUncapturedMotion{false};
  std::atomic<bool> m_bGamepadCursorAllowed{true};
  // The pointer in window pixels, read by the console and the scripts.
  std::atomic<int32_t> m_pointerX{0};
  std::atomic<int32_t> m_pointerY{0};

 protected:
  qenInputEventQueue m_queue;
  qenInputHooks_t m_hooks;
};

namespace qenPlatform {
// The input layer every subsystem talks to. Tests may point it at another object.
extern qenPlatformInput* cInput;
// The built-in object (the SDL input layer).
qenPlatformInput* DefaultInput();
}  // namespace qenPlatform
