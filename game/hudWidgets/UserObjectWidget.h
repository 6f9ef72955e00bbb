#pragma once
// Pictures and QAV animations that scripts place on a player's HUD, by an id the script
// chooses: the back widget draws under every other widget, the front one over the
// messages. A picture with the crystal-ball flag shows another player's view inside it.
// The objects travel in the player's state stream (and, for old saves, an archive).
//
// Objects are drawn in the map's order: bucket by bucket, each chain from its front,
// where new entries go. A load rebuilds that order.
//
// Threading: game thread; the crystal ball's target, view and quad are render commands.

#include <cstdint>
#include <memory>

#include "engine/common/Map.h"
#include "game/hudWidgets/HudWidget.h"

class qenArchive;
class qenMatrix;
class qenShader;
class qenBufferStream;
class qenSkarnQAVObject;
class qenSkarnViewport;

class qenSkarnHudUserObjectWidget final : public qenSkarnHudInterchangeable {
 public:
  enum : uint8_t {
    FLAG_FLIP_X = 0x01,
    FLAG_FLIP_Y = 0x02,
    FLAG_FIXED = 0x04,        // not moved down when the status bar is hidden
    FLAG_FULL_WIDTH = 0x08,   // on a wide window the 320 units span it
    FLAG_TRANSLUCENT = 0x10,
    FLAG_CRYSTAL_BALL = 0x20,  // another player's view inside the picture
  };
  static constexpr uint32_t STREAM_RECORD = 46;  // bytes per object in the stream
  static constexpr int32_t VIEW_SWITCH = 240;     // switch units between viewed players
  static constexpr int32_t BALL_TARGET = 512;     // the view's target, square

  struct userObjectInfo_s {
    std::shared_ptr<qenSkarnQAVObject> qav;  // an animation; empty for a picture
    int32_t picnum = -1;
    float xScale = 0.0f, yScale = 0.0f;  // 0 in either hides the object
    float x = 0.0f, y = 0.0f;            // the HUD's 320 x 240 space
    int8_t shade = 0;
    int32_t palette = 0;
    float angle = 0.0f;  // radians
    uint8_t flags = 0;
    float uMax = 0.999f, vMax = 0.999f;
  };
  using objectMap_t = qenTMap<userObjectInfo_s, int32_t, int32_t>;

  explicit qenSkarnHudUserObjectWidget(qenSkarnPlayer* player);
  ~qenSkarnHudUserObjectWidget() override;

  void Update() override;
  void Draw() override;

  // Sets every field of the object of that id (made when new). A QAV id of 0 or more
  // gives it a new QAV object, started looping from its first frame when the QAV exists
  // (one that draws nothing otherwise).
  void AddObject(int32_t id, float x, float y, float xScale, float yScale, int8_t shade, int32_t palette,
                 float angle, int32_t picnum, int32_t qavId, uint8_t flags, float uMax, float vMax);
  // False when no object has the id.
  bool RemoveObject(int32_t id);
  bool ObjectExists(int32_t id) const;
  const userObjectInfo_s* FindObject(int32_t id) const;

  // Little-endian: a 4-byte count, then 46 bytes per object in map order (QAV id -1 for
  // none). A reader empties the widget first; a count or record that the bytes left
  // cannot hold fails with "damaged object list" and leaves the widget empty.
  void WriteStream(qenBufferStream& stream) const;
  bool ReadStream(qenBufferStream& stream);
  // The older form: the next block of the archive holds one sub-archive per object, each
  // with the id and an archive of the twelve values.
  bool ReadArchive(qenArchive& archive);

  // The player whose view a crystal ball shows, choosing the next connected other player
  // once the switch time has run out; -1 when neither it nor the own player is connected.
  int32_t ViewedPlayer();

  objectMap_t m_objects;
  int32_t m_viewedPlayer = 0;
  int32_t m_viewSwitchTime = 0;
  qenSkarnPlayer* m_pPlayer;

 private:
  void Insert(int32_t id, const userObjectInfo_s& object, int32_t qavId);
  void DrawCrystalBall(const userObjectInfo_s& object, float y, bool fullWidth);

  // The crystal ball's views, one per player number, made on first use and kept while the
  // widget lives: the recorded commands of the frame before may still use a view.
  std::unique_ptr<qenSkarnViewport> m_views[8];
  int32_t m_lastViewed = -1;
};

// The full-width matrix of a window of aspect a (width / height): a uniform scaling by
// a x 240 / 320 about the HUD centre (160, 120).
qenMatrix HudFullWidthMatrix(float aspect);

// "progs/skarnCrystalBallProjection": its texture only inside the circle inscribed in the
// quad (texture coordinates 0 to 1 across it), nothing outside.
qenShader& CrystalBallShader();
