#pragma once
// The input layer over SDL: SDL's events and device state become input events. Only
// platform code and tests include this header.
//
// What the layer asks SDL about events, the keyboard, the mouse and the window goes
// through a qenInputSourceSDL; tests inject their own source to feed events and focus
// without devices or a window. Game controllers are read from SDL directly (tests use
// SDL's virtual joysticks).

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/platform/Input.h"

union SDL_Event;
struct _SDL_GameController;
struct _SDL_Joystick;

class qenInputSourceSDL {
 public:
  virtual ~qenInputSourceSDL() = default;
  virtual void PumpEvents();
  // The next pending event; false when none is pending.
  virtual bool PollEvent(SDL_Event& event);
  // SDL_Keymod bits.
  virtual uint32_t GetModState();
  // SDL's button mask; the position in window pixels.
  virtual uint32_t GetMouseState(int* x, int* y);
  // Motion accumulated since the last call.
  virtual uint32_t GetRelativeMouseState(int* x, int* y);
  virtual void SetRelativeMouseMode(bool on);
  virtual void WarpMouseInWindow(int x, int y);
  // SDL_WINDOW_* flags of the application's window; 0 without a window.
  virtual uint32_t GetWindowFlags();
  // The window's size in pixels; 0 x 0 without a window.
  virtual void GetWindowSize(int* width, int* height);
  virtual void SetWindowGrab(bool on);
  virtual void StartTextInput();
  virtual void StopTextInput();
};

class qenGamepadHandleSDL : public qenGamepadHandle {
 public:
  _SDL_Joystick* m_pJoystick = nullptr;
  int32_t m_slot = -1;
};

struct qenGameControllerSlot_t {
  _SDL_GameController* pController = nullptr;
  qenGamepadHandleSDL handle;
  qenVibrationPlayer* pVibrationPlayer = nullptr;
  int32_t instanceId = -1;
  int16_t previousTriggers[2] = {0, 0};
  int16_t currentTriggers[2] = {0, 0};
  bool bUsed = false;
  bool bButtonsUsed = false;
  bool bSticksUsed = false;
  bool bSticksMoved = false;  // the last poll gave a stick position off centre
  uint32_t heldButtons = 0;   // buttons given as pressed and not yet released
  uint8_t triggersLetGo = 0;  // triggers released when the focus went; bit 0 left, bit 1 right
  int32_t type = GCT_NONE;
};

class qenPlatformInputSDL : public qenPlatformInput {
 public:
  // SDL axis order: left X, left Y, right X, right Y, left trigger, right trigger.
  static constexpr int32_t DEFAULT_DEAD_ZONES[6] = {7849, 7849, 8689, 8689, 30, 30};
  // SDL's scan codes: 0 .. NUM_SCAN_CODES - 1.
  static constexpr int32_t NUM_SCAN_CODES = 512;

  qenPlatformInputSDL();
  ~qenPlatformInputSDL() override;

  bool IsShiftDown(int32_t key) override;
  bool IsCtrlDown(int32_t key) override;
  bool IsAltDown(int32_t key) override;
  uint32_t GetModifierFlags() override;
  bool UsesTextInputEvents() override { return true; }
  void PollEvents() override;
  void UpdateMouseCapture() override;
  void UpdateWindowFocus() override;
  void CenterMouse() override;
  void Init() override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  void StartTextInput() override;
  void StopTextInput() override;
  int32_t TranslateKeyToChar(int32_t symbol, int32_t scanCode) override;
  int32_t GetKeyCode(int32_t scanCode) override;
  int32_t TranslateMouseButton(int32_t button) override;
  bool IsCapsLockOn() override;
  bool IsNumLockOff() override;
  void Shutdown() override;
  void OpenGameController(int32_t slot) override;
  int32_t GetNumGameControllers() override;
  const char* GetGameControllerName(int32_t slot) override;
  bool IsGameControllerOpen(int32_t slot) override;
  void SwapGameControllers(int32_t a, int32_t b) override;
  bool IsGameControllerActive(int32_t slot, int32_t mask) override;
  bool WasGameControllerUsed(int32_t slot) override;
  bool IsGameControllerAttached(int32_t slot) override;
  int32_t GetGameControllerType(int32_t slot) override;
  qenGamepadHandle* GetGameControllerHandle(int32_t slot) override;
  qenVibrationPlayer* GetVibrationPlayer(int32_t slot) override;
  void WarpMouseToCenter() override;
  void CloseGameController(int32_t slot) override;

  // Translates one SDL event (PollEvents does this for every pending event).
  void HandleEvent(const SDL_Event& event);
  void OnMouseButton(const SDL_Event& event);
  void PollMouseMotion();
  void PollController(int32_t slot);
  // Grows the slot array to the attached controllers (plus one to keep slot 0 free).
  void RefreshSlots();

  // Null restores SDL itself. The source belongs to the caller.
  void SetSource(qenInputSourceSDL* source);
  qenInputSourceSDL* GetSource() { return m_pSource; }

  int32_t GetNumSlots() const { return static_cast<int32_t>(m_slots.Length()); }
  bool HasFocus() const { return m_bFocused; }
  bool IsRelativeMouseActive() const { return m_bRelativeMouse; }
  bool IsGamepadCursorActive() const { return m_bGamepadCursorActive; }
  const int32_t* GetDeadZones() const { return m_deadZones; }

  // Back to the state after construction: every controller closed and the slots gone,
  // the queue drained, the dead zones and flags at their defaults, SDL as the source.
  // Quits the SDL subsystems Init started.
  void ResetState();

 private:
  bool IsValidSlot(int32_t slot) const { return slot >= 0 && slot < GetNumSlots(); }
  bool SlotAttached(const qenGameControllerSlot_t& slot) const;
  void ClearSlot(qenGameControllerSlot_t& slot);
  // Releases whatever the slot's controller holds (buttons, triggers, sticks).
  void ReleaseHeld(int32_t slotIndex);
  // Releases every key, mouse button and controller input given as pressed.
  void ReleaseEverythingHeld();
  void NoteKey(int32_t type, int32_t scanCode, int32_t symbol, int32_t code);
  void OpenEmptySlots();
  void ClearUsedFlags();
  void Push(int32_t type, int32_t index, int32_t d0 = 0, int32_t d1 = 0, int32_t d2 = 0, int32_t d3 = 0);
  void StepGamepadCursor(int32_t turn, int32_t forward, int32_t strafe, int32_t look);

  qenInputSourceSDL m_sdlSource;
  qenInputSourceSDL* m_pSource = &m_sdlSource;
  qenArray<qenGameControllerSlot_t> m_slots;
  int32_t m_deadZones[6];
  bool m_bJoystickAvailable = false;
  bool m_bFocused = false;
  // The keys given as pressed and not yet released, by SDL scan code, with the codes their
  // press carried: a release at a focus loss repeats them.
  struct heldKey_t {
    bool bHeld = false;
    int32_t symbol = 0;
    int32_t code = 0;
  };
  heldKey_t m_heldKeys[NUM_SCAN_CODES];
  uint32_t m_heldMouseButtons = 0;  // bit n: mouse button code n given as pressed
  bool m_bRelativeMouse = false;
  uint8_t m_lastButtons = 0;
  bool m_bGamepadCursorActive = false;
  int32_t m_gamepadCursorX = 0;
  int32_t m_gamepadCursorY = 0;
  int32_t m_gamepadCursorPrevX = 0;
  int32_t m_gamepadCursorPrevY = 0;
  uint32_t m_gamepadCursorCounter = 0;
};
