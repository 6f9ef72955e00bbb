/*
 * Keeps an interchangeable widget's hidden flag in step with the HUD style, either on the style
 * event or when ApplyHudType reads the setting and calls the same handler.
 */
#include "game/hudWidgets/HudWidget.h"

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"

namespace {
constexpr const char* kStyleEvent = "OnHudStyleChange";
}  // namespace

qenSkarnHudInterchangeable::qenSkarnHudInterchangeable(int32_t styleMask) : m_styleMask(styleMask) {
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenSkarnHudInterchangeable::OnHudStyleChange, kStyleEvent));
}

qenSkarnHudInterchangeable::~qenSkarnHudInterchangeable() { RemoveDelegate(GameEvents(), kStyleEvent, this); }

void qenSkarnHudInterchangeable::ApplyHudType() {
  const qenCvar* hudType = Cvar_Find("g_hudType");
  if (hudType == nullptr) {
    return;
  }
  int32_t style = hudType->GetInt();
  OnHudStyleChange(style);
}

void qenSkarnHudInterchangeable::OnHudStyleChange(int32_t& style) {
  // Mask 2 is hidden in style 1 (1 & 2 is 0) and shown in style 3.
  m_bHidden = m_styleMask != 0 && (style & m_styleMask) == 0;
}
