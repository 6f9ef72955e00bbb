// The player's forwarding of script HUD objects to its two user-object widgets, through
// their weak references: nothing happens (and a query answers false) once a widget is
// gone, as for a player without a local HUD. These members of the player record act on
// the HUD above it, so they are defined here, beside the widget.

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

void AddQAV(const qenWeakPtr<qenSkarnHudWidget>& reference, int32_t id, float x, float y, int8_t shade,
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

}  // namespace

void qenSkarnPlayer::AddUserHudPicnum(int32_t id, float x, float y, float xScale, float yScale, int8_t shade,
                                      int32_t palette, float angle, int32_t picnum, uint8_t flags, float uMax,
                                      float vMax) {
  AddPicture(m_userHud, id, x, y, xScale, yScale, shade, palette, angle, picnum, flags, uMax, vMax);
}

void qenSkarnPlayer::AddFrontUserHudPicnum(int32_t id, float x, float y, float xScale, float yScale, int8_t shade,
                                           int32_t palette, float angle, int32_t picnum, uint8_t flags, float uMax,
                                           float vMax) {
  AddPicture(m_hudWidget, id, x, y, xScale, yScale, shade, palette, angle, picnum, flags, uMax, vMax);
}

void qenSkarnPlayer::AddUserHudQAV(int32_t id, float x, float y, int8_t shade, int32_t qavId, bool fixed) {
  AddQAV(m_userHud, id, x, y, shade, qavId, fixed);
}

void qenSkarnPlayer::AddFrontUserHudQAV(int32_t id, float x, float y, int8_t shade, int32_t qavId, bool fixed) {
  AddQAV(m_hudWidget, id, x, y, shade, qavId, fixed);
}

void qenSkarnPlayer::RemoveUserHudObject(int32_t id) { Remove(m_userHud, id); }
void qenSkarnPlayer::RemoveFrontUserHudObject(int32_t id) { Remove(m_hudWidget, id); }
bool qenSkarnPlayer::UserHudObjectExists(int32_t id) const { return Exists(m_userHud, id); }
bool qenSkarnPlayer::FrontUserHudObjectExists(int32_t id) const { return Exists(m_hudWidget, id); }
