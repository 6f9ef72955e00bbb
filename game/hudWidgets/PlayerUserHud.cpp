// Script HUD objects on a player's two user-object widgets, through their weak references,
// and the widgets' save records.

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/hudWidgets/UserObjectWidget.h"
#include "game/player/Player.h"

namespace {

// The uMax and vMax given to a QAV object. The widget's Draw does not read them for an object with
// a QAV, but they are written to the save record like those of a picture.
constexpr float kFullExtent = 0.999f;

qenSkarnHudUserObjectWidget* UserObjects(const qenWeakPtr<qenSkarnHudWidget>& reference) {
  // Lock gives an empty pointer once the widget is gone, and the cast turns that, or a widget of
  // another class, into null for the callers to test.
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

// The picnum of -1 marks the object as having no tile. With a negative qavId the widget stores an
// entry that has neither tile nor QAV: it is never drawn, yet Exists answers true for it until it
// is removed.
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
  // The function returns a reference, so the empty set that stands for a player without a record
  // has to outlive the call.
  static const qenSkarnPlayerHudWidgets s_none;
  const qenSkarnPlayerHudWidgets* widgets = PlayerHudWidgets(&player);
  const qenSkarnPlayerHudWidgets& refs = widgets != nullptr ? *widgets : s_none;
  return front ? refs.m_hudWidget : refs.m_userHud;
}

// The user-object widget of a side; without one a widget of no HUD stands in, so that a
// record is still written as an empty list and read past whole.
qenSharedPtr<qenSkarnHudWidget> SavedWidget(qenSkarnPlayer& player, bool front) {
  qenSharedPtr<qenSkarnHudWidget> widget = Widget(player, front).Lock();
  // A null cast covers both an expired reference and a widget of another class.
  if (dynamic_cast<qenSkarnHudUserObjectWidget*>(widget.Get()) == nullptr) {
    widget = qenSharedPtr<qenSkarnHudWidget>(new qenSkarnHudUserObjectWidget(&player));
  }
  return widget;
}

// The unchecked cast relies on SavedWidget, which returns nothing but user-object widgets; do not
// pass it a pointer from elsewhere.
qenSkarnHudUserObjectWidget& AsUserObjects(const qenSharedPtr<qenSkarnHudWidget>& widget) {
  return *static_cast<qenSkarnHudUserObjectWidget*>(widget.Get());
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

void WriteUserObjects(qenSkarnPlayer& player, qenBufferStream& out) {
  for (const bool front : {false, true}) {
    AsUserObjects(SavedWidget(player, front)).WriteStream(out);
  }
}

// The back list is read first, in the order WriteUserObjects wrote them. If it is damaged the
// front one is not tried, since the stream no longer stands at a known record, and the front
// widget keeps the objects it had.
bool ReadUserObjects(qenSkarnPlayer& player, qenBufferStream& in) {
  return AsUserObjects(SavedWidget(player, false)).ReadStream(in) &&
         AsUserObjects(SavedWidget(player, true)).ReadStream(in);
}

// Same order and same stop at the first failure as ReadUserObjects.
bool ReadUserObjectsLegacy(qenSkarnPlayer& player, qenArchive& archive) {
  return AsUserObjects(SavedWidget(player, false)).ReadArchive(archive) &&
         AsUserObjects(SavedWidget(player, true)).ReadArchive(archive);
}

}  // namespace qenSkarnPlayerHud
