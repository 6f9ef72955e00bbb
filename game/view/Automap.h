#pragma once
// The player's automap: a top-down map of what the player has seen, shown in the
// player's view rectangle in place of the 3D view while it is open. It follows the
// player or is scrolled with the movement keys, zooms smoothly, and its position, zoom
// and angle are interpolated between tics. There is one for each player record, kept
// here by player number and made on first use (PlayerAutomap); the game modes tick it
// just before the player's think, the save manager writes it inside the player's record.
//
// Threading: game thread only (tick, mode changes, save forms, drawing set-up).

#include <cstdint>

#include "engine/common/Str.h"

#include "engine/common/Stack.h"
#include "engine/framework/Interpolation.h"
#include "engine/math/Angle.h"
#include "engine/math/Vector.h"
#include "engine/rendering/RenderView.h"

class qenArchive;
class qenSkarnLevelInfo;
struct sector_s;
struct wall_s;
class qenBufferStream;
class qenSkarnPlayer;

class qenSkarnAutomap {
 public:
  virtual ~qenSkarnAutomap() = default;
  virtual void Draw() = 0;
  virtual void Tick() = 0;
  virtual void SetActive(bool active) = 0;
  virtual void SetFollowMode(bool follow) = 0;

  bool m_bActive = false;
  // Draw every sector, not only the mapped ones.
  bool m_bHasMap = false;
  // Draw every sprite as a coloured arrow; never saved.
  bool m_bMarkers = false;
};

class alignas(16) qenSkarnAutomapLocal : public qenSkarnAutomap {
 public:
  static constexpr float MIN_ZOOM = 1536.0f;
  static constexpr float MAX_ZOOM = 98304.0f;
  static constexpr uint64_t STREAM_SIZE = 23;
  static constexpr uint32_t MARKER_BLOCK = 768;  // lines per growth of the marker stacks
  // Owner's button bits.
  static constexpr uint32_t BUTTON_FORWARD = 1u << 4;
  static constexpr uint32_t BUTTON_BACKWARD = 1u << 5;
  static constexpr uint32_t BUTTON_LEFT = 1u << 6;
  static constexpr uint32_t BUTTON_RIGHT = 1u << 7;
  static constexpr uint32_t BUTTON_ZOOM_IN = 1u << 11;
  static constexpr uint32_t BUTTON_ZOOM_OUT = 1u << 12;
  static constexpr uint32_t BUTTON_FOLLOW = 1u << 26;
  static constexpr uint32_t MOVE_BUTTONS = BUTTON_FORWARD | BUTTON_BACKWARD | BUTTON_LEFT | BUTTON_RIGHT;

  explicit qenSkarnAutomapLocal(qenSkarnPlayer* owner);
  // The three interpolants leave the interpolation manager's list with their members.
  ~qenSkarnAutomapLocal() override = default;
  qenSkarnAutomapLocal(const qenSkarnAutomapLocal&) = delete;
  qenSkarnAutomapLocal& operator=(const qenSkarnAutomapLocal&) = delete;

  void Draw() override;
  void Tick() override;
  void SetActive(bool active) override;
  void SetFollowMode(bool follow) override;

  // One zoom step of z towards target: slow near the closest zoom, up to 2048 per tic.
  static float StepZoom(float zoom, float target);

  // 23 bytes: active, has map, angle, follow, zoom, position.
  void WriteStream(qenBufferStream& stream) const;
  // False (with a warning, nothing changed) on a short stream; a non-finite angle or
  // position reads as 0, a zoom outside its range is clamped into it.
  bool ReadStream(qenBufferStream& stream);
  // One block of six entries in the stream's order.
  void WriteArchive(qenArchive& archive) const;
  bool ReadArchive(qenArchive& archive);

  float m_fZoom = MIN_ZOOM;
  qenAngle m_angle;
  qenVec3 m_vPosition;
  bool m_bFollow = true;
  // Marker lines (x1, y1, x2, y2) and their colours, one pair per render-command buffer.
  qenStack<float> m_markerLines[2] = {qenStack<float>(MARKER_BLOCK * 4), qenStack<float>(MARKER_BLOCK * 4)};
  qenStack<uint32_t> m_markerColors[2] = {qenStack<uint32_t>(MARKER_BLOCK), qenStack<uint32_t>(MARKER_BLOCK)};
  qenInterpolant<qenVec3> m_positionLerp{&m_vPosition};
  qenInterpolant<float> m_zoomLerp{&m_fZoom};
  qenInterpolant<qenAngle> m_angleLerp{&m_angle};
  qenSkarnPlayer* m_pOwner = nullptr;
  qenRenderView m_renderView;

 private:
  void SetupCamera();
  void DrawMarkers();
  void DrawOverlay();
  void Restore(bool active, bool hasMap, float angle, bool follow, float zoom, const qenVec3& position);
};

namespace qenSkarnAutomapDraw {
constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t GREY = 0xFF808080u;
// A wall's outline colour, or 0 when it is not drawn: one-sided walls, and two-sided
// walls towards an unmapped sector that is no plain opening; grey for unmapped sectors
// under the has-map flag.
uint32_t WallColor(const sector_s& sector, const wall_s& wall, bool hasMap);
// The colour (r in the low byte) of a sprite marker by status list, and its size factor.
float MarkerStyle(int32_t statnum, uint32_t& color);
// The title line of the overlay: "E1M2: title", or the file name without the numbers.
qenStr Title(const qenSkarnLevelInfo& info);
}  // namespace qenSkarnAutomapDraw

// The automap of a player record, made on first use; null for no record (or one whose
// number lies outside the player ids).
qenSkarnAutomapLocal* PlayerAutomap(const qenSkarnPlayer* player);
// What the viewport asks of a player's automap.
bool PlayerAutomapActive(const qenSkarnPlayer* player);
void DrawPlayerAutomap(qenSkarnPlayer* player);
