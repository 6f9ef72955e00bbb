// A player's HUD messages and chat line, reached through the weak reference the HUD keeps
// to the player's message widget.

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/Input.h"
#include "engine/rendering/RenderCommands.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/player/Player.h"
#include "game/player/PlayerOptions.h"

namespace {

qenSkarnHudMessageWidget* MessageWidgetOf(const qenWeakPtr<qenSkarnHudWidget>& reference) {
  const qenSharedPtr<qenSkarnHudWidget> widget = reference.Lock();
  // The HUD's list keeps the widget alive for the rest of the call.
  return dynamic_cast<qenSkarnHudMessageWidget*>(widget.Get());
}

const qenWeakPtr<qenSkarnHudWidget>& ChatLine(const qenSkarnPlayer& player) {
  static const qenSkarnPlayerHudWidgets s_none;
  const qenSkarnPlayerHudWidgets* widgets = PlayerHudWidgets(&player);
  return widgets != nullptr ? widgets->m_chatLine : s_none.m_chatLine;
}

}  // namespace

namespace qenSkarnPlayerHud {

void QueueMessage(qenSkarnPlayer& player, const char* text, bool levelMessage) {
  qenSkarnHudMessageWidget* widget = MessageWidgetOf(ChatLine(player));
  // A message hidden by the option is dropped, not kept for later.
  if (widget == nullptr || !cvarShowMessages.GetBool()) {
    return;
  }
  widget->AddMessage(text, levelMessage);
}

bool IsChatLineActive(const qenSkarnPlayer& player) {
  const qenSkarnHudMessageWidget* widget = MessageWidgetOf(ChatLine(player));
  return widget != nullptr && widget->IsChatLineActive();
}

void OpenChatLine(qenSkarnPlayer& player) {
  qenSkarnHudMessageWidget* widget = MessageWidgetOf(ChatLine(player));
  if (widget == nullptr || widget->IsChatLineActive()) {
    return;
  }
  // Text-input events come from the platform on the main thread.
  EnqueueRenderCommand([] {
    if (qenPlatform::cInput != nullptr) {
      qenPlatform::cInput->StartTextInput();
    }
  });
  widget->OpenChatLine();
}

}  // namespace qenSkarnPlayerHud
