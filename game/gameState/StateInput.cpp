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
  StateInput_SetMenuCursor(true);
}

void StateInput_CaptureForGame() {
  StateInput_SetMouseCapture(true);
  StateInput_RecenterMouse();
  StateInput_SetMenuCursor(false);
}
