#pragma once
// A viewport: one player's camera on the world. Each tic it takes the player's eye and
// angles as targets (interpolated between tics); each frame it builds the render view
// from the interpolated values (field of view, shake, view sector, shear for looking up
// and down without full pitch), floods the portal scanner from the view sector and has
// the scene turn the result into draws. It also owns the chase camera, the split-screen
// rectangle of its player and the 2D projection HUD drawing uses inside that rectangle.
//
// There is one for each player record, kept here by player number and made on first use
// (PlayerView). Mirrors, wall-to-wall portals
// and linked planes the flood found are drawn as second views masked by the stencil
// (ViewportMirror.cpp). While the player's automap is open it is drawn in place of the
// world; the HUD style above this room is asked through ViewportHooks().
//
// Threading: game thread; the RHI is reached through render commands (or at once when
// they are off).

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/framework/Interpolation.h"
#include "engine/math/Angle.h"
#include "engine/math/Vector.h"
#include "engine/rendering/RenderView.h"
#include "game/view/PortalScanner.h"
#include "game/view/Scene.h"

class qenCvar;
class qenSkarnPlayer;
class qenSkarnViewport;
class qenStatGroup;
struct wall_s;

extern qenCvar cvarShowPortals;  // r_showportals

// What a view asks of the rooms above it; compiled with their owners at the game's
// composition root (game/ViewBindings.cpp).
struct qenSkarnViewportHooks_t {
  // The HUD style bits of a local user (1 normal HUD with the status bar).
  int32_t (*hudStyle)(int32_t localUser);
};
qenSkarnViewportHooks_t& ViewportHooks();
const qenSkarnViewportHooks_t& DefaultViewportHooks();

// The eye interpolant, whose previous value moves with the eye when the level moves it.
class qenSkarnEyeInterpolant : public qenInterpolant<qenVec3> {
 public:
  using qenInterpolant<qenVec3>::qenInterpolant;
  void ShiftPrevious(const qenVec3& offset) { m_previous = m_previous + offset; }
};

class qenSkarnViewport {
 public:
  static constexpr float CHASE_DISTANCE = 160.0f;
  static constexpr float MIN_FOV = 8.0f;
  static constexpr float MAX_SHAKE = 20.0f;

  explicit qenSkarnViewport(qenSkarnPlayer* player);
  ~qenSkarnViewport();
  qenSkarnViewport(const qenSkarnViewport&) = delete;
  qenSkarnViewport& operator=(const qenSkarnViewport&) = delete;

  // End of a tic (and after teleports with the distance moved as offset): eye and angles
  // from the player; snap resets the interpolation.
  void UpdateFromPlayer(bool snap, const qenVec3& offset);
  // The view rectangle for the split-screen layout; a size passed in (non-zero) is used
  // whole.
  void ComputeRect(int32_t width, int32_t height);
  // The render view of the frame; false when the view has no sector (nothing to draw).
  bool SetupView();
  // The player's eye sector, underwater link type and submerged flag from the live eye.
  void UpdateEyeSector();
  // RHI viewport and scissor on the view rectangle.
  void SetViewRect();
  // The frame's view: set-up, flood, scene, special views, portal outlines.
  void Draw();
  // 2D projection inside a rectangle: 320 x 240 virtual units (wider with `wide`),
  // stretched for the status bar with `stretch`.
  static void Setup2D(const int32_t rect[4], bool stretch, bool wide);
  // The matrix Setup2D uploads as the model-view, for a back buffer of width x height.
  static qenMatrix Matrix2D(int32_t width, int32_t height, bool stretch, bool wide);

  // The second views of the main flood's special walls, each drawn only where the stencil
  // mask of all of them holds 1. Special walls found by these views' own floods get no
  // view of their own: one level of mirrors and portals per frame.
  void DrawSpecialViews();
  // Turn a copy of the main view into the view of mirror `wall` or out of the portal
  // `wall`'s target, flood the mirror scanner with it and set mirror scene `index`'s tint.
  void DrawMirrorView(qenRenderView& view, wall_s& wall, uint32_t index);
  void DrawPortalView(qenRenderView& view, wall_s& wall, uint32_t index);
  // The rotation from yaw, pitch and roll, then the model-view (with the roll matrix) and
  // the frustum planes; the projection is left as it is.
  static void OrientView(qenRenderView& view, float yaw, float pitch, float roll);
  // The yaw of the view's forward axis (from its rotation).
  static float ForwardAngle(const qenRenderView& view);

  qenSkarnPlayer* GetPlayer() const { return m_pPlayer; }
  qenRenderView& GetRenderView() { return m_renderView; }
  const int32_t* GetRect() const { return m_rect; }
  qenSkarnPortalScanner& GetMainScanner() { return m_mainScanner; }
  qenSkarnPortalScanner& GetMirrorScanner() { return m_mirrorScanner; }
  qenSkarnScene& GetMainScene() { return m_mainScene; }
  qenArray<qenSkarnScene*>& GetMirrorScenes() { return m_mirrorScenes; }
  const qenVec3& GetEye() const { return m_eye; }
  float GetYaw() const { return m_yaw; }
  float GetPitch() const { return m_pitch; }
  float GetRoll() const { return m_roll; }
  float GetPitchShift() const { return m_fPitchShift; }
  const qenSkarnEyeInterpolant& GetEyeInterpolant() const { return m_eyeInterpolant; }
  const qenInterpolant<float>& GetShiftInterpolant() const { return m_shiftInterpolant; }

  float m_fFovOverride = 0.0f;  // degrees; 0 takes the user's r_fov
  bool m_bInset = false;        // drawn inside a HUD widget
  bool m_bChaseCamera = false;
  bool m_bHideWeaponIcons = false;  // no weapon icons over players' heads in this view
  // The sector of the drawn eye (the flood starts there); the game's own eye sector is the
  // player's, set once a tic.
  int32_t m_nViewSector = -1;

  static qenStatGroup& StatGroup();

 private:
  // The sector of eye (moved through a floor or ceiling link it has passed) into sectorOut;
  // null when it has none.
  sector_s* EyeSector(qenVec3& eye, int32_t& sectorOut) const;
  void DrawPortalRects();

  int32_t m_rect[4] = {0, 0, 0, 0};  // x, y (from the bottom), width, height
  qenRenderView m_renderView;
  qenSkarnPlayer* m_pPlayer;
  qenSkarnPortalScanner m_mainScanner;
  qenSkarnPortalScanner m_mirrorScanner;
  float m_fPitchShift = 0.0f;
  qenVec3 m_eye;
  qenAngle m_yaw;
  qenAngle m_pitch;
  qenAngle m_roll;
  qenSkarnEyeInterpolant m_eyeInterpolant;
  qenInterpolant<qenAngle> m_yawInterpolant;
  qenInterpolant<qenAngle> m_pitchInterpolant;
  qenInterpolant<qenAngle> m_rollInterpolant;
  qenInterpolant<float> m_shiftInterpolant;
  qenSkarnScene m_mainScene;
  qenArray<qenSkarnScene*> m_mirrorScenes{64};
};

// The view of a player record, made on first use; null for no record (or one whose number
// lies outside the player ids).
qenSkarnViewport* PlayerView(const qenSkarnPlayer* player);
// The end of a tic: the view of each local user's player in the level takes its targets
// from the player (the game's tic calls it after the player manager's end of commands).
void UpdateLocalPlayerViews();
// The active local user's player with a body whose view's eye is closest to point, with
// that eye in out (the player manager's GetClosestLocalPlayer over the views' eyes).
qenSkarnPlayer* ClosestLocalPlayerEye(const qenVec3& point, qenVec3& out);

// The frame's world drawing for every active local player (the play loop's draw calls it
// once per frame on the game thread).
void DrawLocalPlayerViews();
