#include "game/gameState/StateInput.h"

#include "engine/framework/root/Engine.h"
#include "engine/platform/Input.h"

void StateInput_SetMouseCapture(bool capture) {
  if (qenPlatform::cInput != nullptr) {
    qenPlatform::cInput->m_bWantMouseCapture = capture;
  }
}

void StateInput_SetMenuCursor(bool show) { qen::EngineLocal().m_bCursorVisible = show; }

void StateInput_RecenterMouse() {
  if (qenPlatform::cInput != nullptr) {
    qenPlatform::cInput->WarpMouseToCenter();
  }
}

void StateInput_ReleaseToScreen() {
  StateInput_SetMouseCapture(false);
  // Nothing on these screens follows the pointer; a menu opened over one shows it itself.
  StateInput_SetMenuCursor(false);
}

void StateInput_CaptureForGame() {
  StateInput_SetMouseCapture(true);
  StateInput_RecenterMouse();
  StateInput_SetMenuCursor(false);
}
