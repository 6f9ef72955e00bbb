// Script HUD objects on a player's two user-object widgets, through their weak references.

#include "game/hudWidgets/PlayerHud.h"
#include "game/hudWidgets/UserObjectWidget.h"
#include "game/player/Player.h"

namespace {

constexpr float kFullExtent = 0.999f;

qenSkarnHudUserObjectWidget* UserObjects(const qenWeakPtr<qenSkarnHudWidget>& reference) {
  const qenSharedPtr<qenSkarnHudWidget> widget = reference.Lock();
  // The HUD's list keeps the widget alive for the rest of the call.
  return dynamic_cast<qenSkarnHudUserObjectWidget*>(widget.Get());
}

void AddPicture(const qenWeakPtr<qenSkarnHudWidget>& reference, int32_t id, float x, float y, float xScale,
                float yScale, int8_t shade, int32_t palette, float angle, int32_t picnum, uint8_t flags, float uMax,
                float vMax) {
  if (qenSkarnHudUserObjectWidget* widget = UserObjects(reference)) {
    widget->AddObject(id, x, y, xScale, yScale, shade, palette, angle, picnum, -1, flags, uMax, vMax);
  }
}

void AddQAVObject(const qenWeakPtr<qenSkarnHudWidget>& reference, int32_t id, float x, float y, int8_t shade,
                  int32_t qavId, bool fixed) {
  if (qenSkarnHudUserObjectWidget* widget = UserObjects(reference)) {
    widget->AddObject(id, x, y, 1.0f, 1.0f, shade, 0, 0.0f, -1, qavId,
                      fixed ? qenSkarnHudUserObjectWidget::FLAG_FIXED : 0, kFullExtent, kFullExtent);
  }
}

void Remove(const qenWeakPtr<qenSkarnHudWidget>& reference, int32_t id) {
  if (qenSkarnHudUserObjectWidget* widget = UserObjects(reference)) {
    widget->RemoveObject(id);
  }
}

bool Exists(const qenWeakPtr<qenSkarnHudWidget>& reference, int32_t id) {
  const qenSkarnHudUserObjectWidget* widget = UserObjects(reference);
  return widget != nullptr && widget->ObjectExists(id);
}

// The front widget is drawn over the others, the back one under them.
const qenWeakPtr<qenSkarnHudWidget>& Widget(const qenSkarnPlayer& player, bool front) {
  return front ? player.m_hudWidget : player.m_userHud;
}

}  // namespace

namespace qenSkarnPlayerHud {

void AddPicnum(qenSkarnPlayer& player, bool front, int32_t id, float x, float y, float xScale, float yScale,
               int8_t shade, int32_t palette, float angle, int32_t picnum, uint8_t flags, float uMax,
               float vMax) {
  AddPicture(Widget(player, front), id, x, y, xScale, yScale, shade, palette, angle, picnum, flags, uMax,
             vMax);
}

void AddQAV(qenSkarnPlayer& player, bool front, int32_t id, float x, float y, int8_t shade, int32_t qavId,
            bool fixed) {
  AddQAVObject(Widget(player, front), id, x, y, shade, qavId, fixed);
}

void RemoveObject(qenSkarnPlayer& player, bool front, int32_t id) { Remove(Widget(player, front), id); }

bool ObjectExists(const qenSkarnPlayer& player, bool front, int32_t id) {
  return Exists(Widget(player, front), id);
}

}  // namespace qenSkarnPlayerHud
