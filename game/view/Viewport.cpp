/*
 * Turns a player's state into a drawn picture in two steps that run at different rates. Once a tic
 * UpdateFromPlayer writes target eye, angles and pitch shift, then records the eye's sector on the
 * player; once a frame Draw calls SetupView, which blends those targets, adds shake and builds the
 * render view, then floods the portals from the view sector and builds the scene. m_renderView
 * links the two: the tic step reads the field of view the last frame left there. ComputeRect has
 * to fill m_rect before a frame, because SetupView takes its size and aspect from it. GPU work is
 * queued as render commands that carry their own copies of the data.
 */
#include "game/view/Viewport.h"

#include <cmath>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/common/Color.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/math/Quat.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rhi/RHI.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/core/MenuState.h"
#include "game/player/Player.h"
#include "game/player/PlayerSlots.h"
#include "game/view/Automap.h"
#include "game/view/SceneSprites.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"
#include "game/world/SectorSprites.h"

using namespace qenSkarnLevel;

qenCvar cvarShowPortals("r_showportals", "0", "Outline the portal windows of the visible sectors (debugging)",
                        CVF_BOOL);

namespace {

constexpr float PI = 3.14159265f;
constexpr uint32_t PORTAL_COLOR = 0xFFFFFF00u;
constexpr uint32_t CEILING_LINK_COLOR = 0xFF00FFFFu;
constexpr uint32_t FLOOR_LINK_COLOR = 0xFF00FF00u;
constexpr int32_t PLAY_LOOP_STATE = 2;

// The Hamilton product a ⊗ b.
qenQuat Hamilton(const qenQuat& a, const qenQuat& b) {
  return {a.w * b.x + a.x * b.w + (a.y * b.z - a.z * b.y), a.w * b.y + a.y * b.w + (a.z * b.x - a.x * b.z),
          a.w * b.z + a.z * b.w + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// The lowest byte goes to the first colour field and the highest to the last, so 0xFFFFFF00
// becomes {0x00, 0xFF, 0xFF, 0xFF}.
qenColor_t Unpack(uint32_t packed) {
  return {static_cast<uint8_t>(packed & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
          static_cast<uint8_t>((packed >> 16) & 0xFF), static_cast<uint8_t>(packed >> 24)};
}

// This accessor and those below build their stat on the first call, which also brings the group it
// registers with into being, so static initialisation order does not matter.
qenStatSimpleVector& StatViewOrigin() {
  static qenStatSimpleVector s_stat("View Origin", &qenSkarnViewport::StatGroup());
  return s_stat;
}
qenStatSimpleCounter& StatViewSector() {
  static qenStatSimpleCounter s_stat("View Sector", &qenSkarnViewport::StatGroup());
  return s_stat;
}
qenStatSimpleFloatCounter& StatViewYaw() {
  static qenStatSimpleFloatCounter s_stat("View Yaw", &qenSkarnViewport::StatGroup());
  return s_stat;
}
qenStatSimpleFloatCounter& StatViewPitch() {
  static qenStatSimpleFloatCounter s_stat("View Pitch", &qenSkarnViewport::StatGroup());
  return s_stat;
}
qenStatSimpleFloatCounter& StatCeilingHeight() {
  static qenStatSimpleFloatCounter s_stat("View Ceiling Height", &qenSkarnViewport::StatGroup());
  return s_stat;
}
qenStatSimpleFloatCounter& StatFloorHeight() {
  static qenStatSimpleFloatCounter s_stat("View Floor Height", &qenSkarnViewport::StatGroup());
  return s_stat;
}
qenStatPerformanceTimer& StatFloodTime() {
  static qenStatPerformanceTimer s_stat("Portal Flood Time", &qenSkarnViewport::StatGroup());
  return s_stat;
}

// Chooses how looking up and down is done: true gives a real pitch rotation, false keeps the view
// level and slides the projection by m_fPitchShift instead. UpdateFromPlayer asks it once and uses
// the answer for all its terms, so that the same look angle is not applied both ways.
bool FullPitch(const qenSkarnPlayer& player) { return player.m_bFull3DPitch || (player.m_flags & PF_FLY) != 0; }

// chasecam: the typing user's player, in a level with no menu open.
void Cmd_ChaseCam_f() {
  if (qenSkarnGame::g_currentGameState != PLAY_LOOP_STATE || Menu_IsOpen()) {
    return;
  }
  qenSkarnPlayer* player = GetLocalPlayer(Cmd_GetLocalUser());
  // A user without a player gets a null view here, and nothing is toggled.
  if (qenSkarnViewport* view = PlayerView(player)) {
    view->m_bChaseCamera = !view->m_bChaseCamera;
  }
}
QEN_COMMAND(chasecam, Cmd_ChaseCam_f);

}  // namespace


qenStatGroup& qenSkarnViewport::StatGroup() {
  static qenStatGroup s_group("SkarnEX Viewport", "skarn.viewport");
  return s_group;
}

// The interpolants are handed the addresses of this object's own fields, so a viewport has to stay
// where it was constructed; that is why it cannot be copied. The player is borrowed, not owned.
qenSkarnViewport::qenSkarnViewport(qenSkarnPlayer* player)
    : m_pPlayer(player),
      m_eyeInterpolant(&m_eye),
      m_yawInterpolant(&m_yaw),
      m_pitchInterpolant(&m_pitch),
      m_rollInterpolant(&m_roll),
      m_shiftInterpolant(&m_fPitchShift) {}

// The mirror scenes are held as raw pointers and belong to this viewport; nothing else may delete
// them.
qenSkarnViewport::~qenSkarnViewport() {
  for (qenSkarnScene* scene : m_mirrorScenes) {
    delete scene;
  }
}

void qenSkarnViewport::UpdateFromPlayer(bool snap, const qenVec3& offset) {
  if (m_pPlayer == nullptr || m_pPlayer->m_pObject == nullptr) {
    return;
  }
  qenSkarnPlayer& player = *m_pPlayer;
  qenSkarnObject& object = *player.m_pObject;
  const bool fullPitch = FullPitch(player);
  const float objectYaw = object.m_yaw;
  const float objectPitch = object.m_pitch;

  // In first person, recoil and view offset are added to the body's angles. Without full pitch
  // their x parts are left out here and go into the pitch shift further down.
  if (!m_bChaseCamera) {
    m_yaw = qenAngle(qenAngle(player.m_vRecoil.z + objectYaw) + player.m_vViewOffset.z);
    m_pitch = fullPitch ? qenAngle(qenAngle(qenAngle(-objectPitch) + player.m_vRecoil.x) + player.m_vViewOffset.x)
                        : qenAngle(0.0f);
    m_roll = qenAngle(player.m_vViewOffset.y + player.m_vRecoil.y);
  }
  m_eye = object.GetOrigin();
  // Moves the blend's starting point by the same distance the level moved the player, so a
  // teleport does not sweep the camera across the map. A zero offset changes nothing.
  m_eyeInterpolant.ShiftPrevious(offset);
  StatViewYaw().Set(objectYaw);
  StatViewPitch().Set(objectPitch);
  StatCeilingHeight().Set(object.m_fCeilingHeight);
  StatFloorHeight().Set(object.m_fFloorHeight);
  // The last factor turns degrees into radians. Dividing by the tangent of the half field of view
  // makes the shift smaller in a wide view and larger in a narrow one; the tangent is the one left
  // by the latest SetupView.
  m_fPitchShift = fullPitch ? 0.0f : player.m_fHorizon / (m_renderView.m_fTanHalfFov * 2.215f) * 0.017453292f;

  if (m_bChaseCamera) {
    m_yaw = qenAngle(objectYaw);
    m_pitch = fullPitch ? qenAngle(-objectPitch) : qenAngle(0.0f);
    m_roll = qenAngle(0.0f);
    const float yaw = m_yaw;
    // Forward is (sin yaw, cos yaw), so subtracting it puts the camera behind the body: at yaw 0
    // the eye moves 160 units towards negative y.
    m_eye.x -= std::sin(yaw) * CHASE_DISTANCE;
    m_eye.y -= std::cos(yaw) * CHASE_DISTANCE;
    const float h = player.m_fHorizon * 1.0471976f;
    // With a level horizon this is 4096 / 128 = 32 units above the view height, and each unit of
    // horizon adds about 0.98 more.
    m_eye.z = player.m_fViewHeight + (0.75f * h * CHASE_DISTANCE + 4096.0f) / 128.0f;
    const int sector = object.m_pSpriteOwner ? object.m_pSpriteOwner->sectnum : -1;
    const bool valid = sector >= 0 && sector < static_cast<int>(g_nSectors.Length());
    QEN_ASSERT(valid && "sector >= 0 && sector < (int)qenSkarnLevel::g_nSectors.Length()");
    if (valid) {
      clipInfo clip;
      const qenVec3 start(object.GetOrigin().x, object.GetOrigin().y, player.m_fViewHeight);
      // Traces from the player's head to the wanted camera position. On a hit the eye goes 8 units
      // out from the surface along its normal, which keeps walls from coming between camera and
      // player.
      if (Collision()->HitScan(clip, start, m_eye, &g_nSectors[static_cast<uint32_t>(sector)], false, 0x41u, 0x41u)) {
        m_eye = clip.vInterceptVector + clip.vContactNormal * 8.0f;
      }
    }
  } else {
    // Row 0 of the yaw matrix is the sideways axis, along which the walking bob swings the eye.
    // The height is replaced outright, so the object's own z plays no part in the eye's height.
    const qenMatrix yawMatrix(qenQuat(static_cast<float>(m_yaw), qenVec3(0.0f, 0.0f, 1.0f)));
    const qenVec3 side(yawMatrix.m[0], yawMatrix.m[1], yawMatrix.m[2]);
    m_eye = m_eye + side * player.m_moveBob.width;
    m_eye.z = player.m_moveBob.height + player.m_fViewHeight;
    if (!fullPitch) {
      m_fPitchShift += player.m_vViewOffset.x + player.m_vRecoil.x;
    }
  }

  // The game reads the eye's sector and what it is under: taken here, once a tic from the
  // live eye, never from a drawn frame's.
  UpdateEyeSector();

  // All five are reset together; one left out would still glide from its old value while the
  // others jump.
  if (snap) {
    m_eyeInterpolant.Reset();
    m_shiftInterpolant.Reset();
    m_yawInterpolant.Reset();
    m_pitchInterpolant.Reset();
    m_rollInterpolant.Reset();
  }
}

// A zero width or height is replaced by the window's. If either argument is non-zero the
// split-screen layout is skipped, so (640, 0) gives 640 by the window height at the origin.
void qenSkarnViewport::ComputeRect(int32_t width, int32_t height) {
  const int32_t windowWidth = qenPlatform::cApp ? qenPlatform::cApp->GetWindowWidth() : 0;
  const int32_t windowHeight = qenPlatform::cApp ? qenPlatform::cApp->GetWindowHeight() : 0;
  const int32_t w = width != 0 ? width : windowWidth;
  const int32_t h = height != 0 ? height : windowHeight;
  m_rect[0] = 0;
  m_rect[1] = 0;
  m_rect[2] = w;
  m_rect[3] = h;
  if (width != 0 || height != 0 || m_pPlayer == nullptr) {
    return;
  }
  const int32_t user = PlayerMgr()->GetLocalNumForPlayer(m_pPlayer);
  if (user < 0) {
    return;
  }
  const int32_t n = PlayerMgr()->GetNumLocalPlayers();
  // Cells as (column, row from the top) in a grid of the given size.
  int32_t columns = 1, rows = 1, column = 0, row = 0;
  int32_t cellWidth = w, cellHeight = h;
  // Grid size is chosen per user, so cells need not be equal. With three players in 1280 x 720,
  // user 0 keeps one column and gets 1280 x 360 on top, while user 2 gets 640 x 360 at x 640, y 0.
  switch (n) {
    case 2:
      rows = 2;
      row = user;
      break;
    case 3:
      rows = 2;
      if (user > 0) {
        columns = 2;
        row = 1;
        column = user - 1;
      }
      break;
    case 4:
      columns = rows = 2;
      column = user % 2;
      row = user / 2;
      break;
    case 5:
    case 6:
      columns = 3;
      rows = 2;
      column = user % 3;
      row = user / 3;
      break;
    case 7:
    case 8: {
      // The centre cell stays empty.
      static constexpr int32_t kCells[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
      // Table entries are column, then row: user 4 lands at column 2, row 1, to the right of the
      // empty centre. The mask keeps the index inside the eight entries.
      columns = rows = 3;
      column = kCells[user & 7][0];
      row = kCells[user & 7][1];
      break;
    }
    default:
      break;
  }
  cellWidth = w / columns;
  cellHeight = h / rows;
  int32_t x = cellWidth * column;
  // Rows count down from the top but the rectangle's y counts up from the bottom, so row 0 takes
  // the highest y.
  int32_t y = h - cellHeight * (row + 1);
  // Cells as tall as they are wide, or taller, are cut to 4:3 and centred in their space. A 500 x
  // 600 cell becomes 500 x 375 and moves up by 112. This also applies to a lone player in a tall
  // window.
  if (cellHeight >= cellWidth) {
    const int32_t shorter = static_cast<int32_t>(static_cast<float>(cellWidth) / 1.3333334f);
    y += (cellHeight - shorter) / 2;
    cellHeight = shorter;
  }
  m_rect[0] = x;
  m_rect[1] = y;
  m_rect[2] = cellWidth;
  m_rect[3] = cellHeight;
}

sector_s* qenSkarnViewport::EyeSector(qenVec3& eye, int32_t& sectorOut) const {
  const qenSkarnObject* object = m_pPlayer->m_pObject;
  const int objectSector = object && object->m_pSpriteOwner ? object->m_pSpriteOwner->sectnum : -1;
  // The search starts from the sector of the player's body. If it finds none, the body's own
  // sector stands in, so an eye slightly outside the level still has a view. sectorOut is written
  // even when null is returned and may then be -1.
  sector_s* found = FindSectorAtPointFromIndex(objectSector, eye, false);
  int32_t viewSector = found ? static_cast<int32_t>(found->index) : objectSector;
  sectorOut = viewSector;
  if (viewSector < 0 || viewSector >= static_cast<int32_t>(g_nSectors.Length())) {
    return nullptr;
  }
  sector_s* sector = &g_nSectors[static_cast<uint32_t>(viewSector)];
  if (sector->HasCeilingLink() || sector->HasFloorLink()) {
    int moved = viewSector;
    int markerType = 0;
    // The eye is passed by reference: a link that has been crossed moves it to the linked side,
    // and the sector has to change along with it.
    if (CheckSectorLink(*sector, eye, moved, markerType) && moved >= 0 && moved < static_cast<int>(g_nSectors.Length())) {
      viewSector = moved;
      sectorOut = viewSector;
      sector = &g_nSectors[static_cast<uint32_t>(viewSector)];
    }
  }
  return sector;
}

void qenSkarnViewport::UpdateEyeSector() {
  qenSkarnPlayer& player = *m_pPlayer;
  // Works on a copy because a link may move the eye; m_eye has to stay as the interpolation
  // target.
  qenVec3 eye = m_eye;
  const sector_s* sector = EyeSector(eye, player.m_nEyeSector);
  if (sector == nullptr) {
    return;
  }
  // Without a sector this point is not reached, so link type and submerged flag keep the last
  // tic's values.
  player.m_nSectorLinkType = static_cast<uint8_t>(sector->GetUnderwaterLinkType());
  // Decided from the sector's own link type, before the override below replaces it, so an override
  // palette changes the link type but not whether the player counts as submerged.
  if (player.m_nSectorLinkType == 1 || player.m_nSectorLinkType == 3) {
    player.m_flags |= PF_SUBMERGED;
  } else {
    player.m_flags &= ~PF_SUBMERGED;
  }
  // The second field remembers that an override was active. With palette 4 both values become 4
  // every tic; once the palette returns to 0, the remembered 4 brings us here one last time, which
  // sets the link type to 0 and clears the memory. From the next tic the sector's type holds
  // again.
  if (player.m_underwaterOverride != 0 || player.m_overridePalette != 0) {
    player.m_nSectorLinkType = player.m_overridePalette;
    player.m_underwaterOverride = player.m_overridePalette;
  }
}

bool qenSkarnViewport::SetupView() {
  qenSkarnPlayer& player = *m_pPlayer;
  qenRenderView& view = m_renderView;
  qenVec3 eye = m_eyeInterpolant.Get();
  view.m_fZNear = 0.1f;
  view.m_fZFar = 32768.0f;
  view.m_fWidth = static_cast<float>(m_rect[2]);
  view.m_fHeight = static_cast<float>(m_rect[3]);
  view.m_fAspect = m_rect[3] > 0 ? view.m_fWidth / view.m_fHeight : 1.0f;

  const int32_t user = PlayerMgr()->GetLocalNumForPlayer(m_pPlayer);
  float fov = m_fFovOverride != 0.0f ? m_fFovOverride : cvarFov.GetFloat(user < 0 ? 0 : user);
  if (fov <= MIN_FOV) {
    fov = MIN_FOV;
  }
  view.m_fFov = fov;
  // The setting is the full vertical angle in degrees, so dividing by 360 gives half of it in
  // radians: 90 yields a tangent of 1. The horizontal tangent follows from the aspect, about 1.78
  // at 16:9, so wider windows show more at the sides.
  view.m_fTanHalfFov = std::tan(fov * PI / 360.0f);
  view.m_fTanFovY = view.m_fTanHalfFov;
  view.m_fTanFovX = view.m_fTanHalfFov * view.m_fAspect;

  // The shake is a picture effect: drawn from the scene's own generator, so the frame
  // rate never moves the game's random sequence.
  const float shake = std::fmin(MAX_SHAKE, (player.m_fShake + player.m_fQuakeMagnitude) * 0.125f);
  // The summed strengths are divided by 8 and capped, with the cap reached at a sum of 160. For x
  // and y a draw of 0 gives minus the full shake, 10000 gives none and 19999 nearly plus the full
  // shake; a z draw of 16384 lifts the eye by half of it.
  if (shake > 0.0f) {
    const int32_t r1 = SceneVisualRandom();
    const int32_t r2 = SceneVisualRandom();
    const int32_t r3 = SceneVisualRandom();
    eye.x += static_cast<float>((r1 % 20000) - 10000) * 0.0001f * shake;
    eye.y += static_cast<float>((r2 % 20000) - 10000) * 0.0001f * shake;
    eye.z += static_cast<float>(r3) / 32768.0f * shake;
  }

  // Looked up after the shake, so that sector and drawn eye agree. On failure the render view has
  // no new origin or matrices, and the caller must not draw with it.
  sector_s* sector = EyeSector(eye, m_nViewSector);
  if (sector == nullptr) {
    return false;
  }

  // Keeps the eye one unit off solid planes; linked planes are left open because the view passes
  // through them. The floor comes last and wins in tight spaces: with floor 0 and ceiling 1.5, an
  // eye at 1 drops to 0.5 and ends at 1.
  if ((player.m_flags & PF_FLY) == 0) {
    if (!sector->HasCeilingLink()) {
      eye.z = std::fmin(eye.z, sector->GetZOfCeilingPlane(eye) - 1.0f);
    }
    if (!sector->HasFloorLink()) {
      eye.z = std::fmax(eye.z, sector->GetZOfFloorPlane(eye) + 1.0f);
    }
  }
  view.m_origin = eye;

  view.SetupProjection();
  // Entry 9 feeds depth into vertical screen position, so the picture slides up or down without
  // walls leaning. It relies on the projection being rebuilt just before: the view persists
  // between frames and the shift would otherwise pile up.
  view.m_projection.m[9] -= m_shiftInterpolant.Get();
  OrientView(view, m_yawInterpolant.Get(), m_pitchInterpolant.Get(), m_rollInterpolant.Get());
  view.SetupView();

  StatViewOrigin().Set(eye.x, eye.y, eye.z);
  StatViewSector().Set(m_nViewSector);
  SetViewRect();
  return true;
}

void qenSkarnViewport::OrientView(qenRenderView& view, float yaw, float pitch, float roll) {
  // Roll turns about y, the forward axis; the second quaternion combines yaw about z with the
  // negated pitch about x. With all angles zero both are the identity (0, 0, 0, 1).
  qenQuat qr(0.0f, std::sin(roll * 0.5f), 0.0f, std::cos(roll * 0.5f));
  const float sp = std::sin(-pitch * 0.5f), cp = std::cos(-pitch * 0.5f);
  const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
  qenQuat qyp(sp * cy, -sp * sy, cp * sy, cp * cy);
  qr.NormalizeExact();
  qyp.NormalizeExact();
  // Quaternion products depend on order, so swapping these arguments would give a different view
  // whenever roll is not zero.
  view.m_rotationQuat = Hamilton(qr, qyp);
  view.SetupModelView();
  view.m_modelView = qenMatrix(qr) * view.m_modelView;
  view.BuildFrustumPlanes();
}

float qenSkarnViewport::ForwardAngle(const qenRenderView& view) {
  const qenMatrix rotation(view.m_rotationQuat);
  // Row 1 of the rotation is the forward axis. Passing x before y makes (0, 1) angle 0 and (1, 0)
  // a quarter turn, the same yaw measure the chase camera uses.
  return std::atan2(rotation.m[4], rotation.m[5]);
}

void qenSkarnViewport::SetViewRect() {
  // Adjusts a copy, since SetupView reads its width and height from m_rect on later frames.
  int32_t rect[4] = {m_rect[0], m_rect[1], m_rect[2], m_rect[3]};
  const int32_t user = m_pPlayer ? PlayerMgr()->GetLocalNumForPlayer(m_pPlayer) : -1;
  if (PlayerMgr()->GetNumLocalPlayers() <= 1 && !m_bInset &&
      (ViewportHooks().hudStyle(user < 0 ? 0 : user) & 1) != 0) {
    rect[1] += rect[3] / 8;
    rect[3] -= 16;
  }
  // The values are captured by copy because the command may run after this function has returned.
  // The RHI state is tested when the command runs, not when it is queued.
  EnqueueRenderCommand([x = rect[0], y = rect[1], w = rect[2], h = rect[3]] {
    if (qenRHIState* state = qenRHI::cState) {
      state->SetViewport(x, y, w, h);
      state->SetScissor(true);
      state->SetScissorRect(x, y, w, h);
    }
  });
}

void qenSkarnViewport::Draw() {
  if (m_pPlayer == nullptr) {
    return;
  }
  // Without a view sector there is no view: the cleared target shows.
  if (!SetupView()) {
    return;
  }
  qenSkarnPlayer& player = *m_pPlayer;
  // Tested after SetupView, so the automap is drawn with this player's viewport and scissor
  // already queued.
  if (PlayerAutomapActive(&player)) {
    DrawPlayerAutomap(&player);
    return;
  }
  StatFloodTime().Start();
  m_mainScanner.Flood(m_renderView, m_nViewSector);
  StatFloodTime().Stop();
  // Zeroed for each view, so in split screen the numbers shown belong to the view drawn last.
  qenSkarnScene::StatVisibleSectors().Set(0);
  qenSkarnScene::StatVisibleSprites().Set(0);
  m_mainScene.Build(&player, player.m_pObject, m_renderView, m_mainScanner.VisibleSectors(), false, m_bChaseCamera,
                    player.m_bBeastVision, false);
  DrawSpecialViews();
  if (cvarShowPortals.GetBool()) {
    DrawPortalRects();
  }
}

void qenSkarnViewport::DrawPortalRects() {
  struct outline_t {
    float rect[4];
    uint32_t color;
  };
  std::vector<outline_t> outlines;
  // Link rectangles whose right or bottom edge lies before the left or top are skipped: {100, 50,
  // 20, 80} is dropped because 20 is less than 100. Portal rectangles are added whatever their
  // values.
  auto add = [&outlines](const sector_s::screenRect_s& r, uint32_t color, bool always) {
    if (always || (r.rect[2] >= r.rect[0] && r.rect[3] >= r.rect[1])) {
      outlines.push_back({{r.rect[0], r.rect[1], r.rect[2], r.rect[3]}, color});
    }
  };
  for (sector_s* sector : m_mainScanner.VisibleSectors()) {
    add(sector->screenRects[sector_s::RECT_PORTAL], PORTAL_COLOR, true);
    add(sector->screenRects[sector_s::RECT_CEILING_LINK], CEILING_LINK_COLOR, false);
    add(sector->screenRects[sector_s::RECT_FLOOR_LINK], FLOOR_LINK_COLOR, false);
  }
  const float width = qenPlatform::cApp ? static_cast<float>(qenPlatform::cApp->GetWindowWidth()) : 0.0f;
  const float height = qenPlatform::cApp ? static_cast<float>(qenPlatform::cApp->GetWindowHeight()) : 0.0f;
  // The outlines are moved into the command, so it reads no sector data when it runs.
  EnqueueRenderCommand([outlines = std::move(outlines), width, height] {
    if (qenRHI::cState == nullptr) {
      return;
    }
    // The outlines are drawn across the whole window, so the player's own viewport has to be
    // undone first.
    qenRHI::cState->ResetViewport();
    qenRenderUtils::SetOverlayState(width, height);
    for (const outline_t& o : outlines) {
      const qenColor_t c = Unpack(o.color);
      const float l = o.rect[0], t = o.rect[1], r = o.rect[2], b = o.rect[3];
      qenBatchedVertices::AddLine(l, t, 0.0f, r, t, 0.0f, c, c);
      qenBatchedVertices::AddLine(r, t, 0.0f, r, b, 0.0f, c, c);
      qenBatchedVertices::AddLine(r, b, 0.0f, l, b, 0.0f, c, c);
      qenBatchedVertices::AddLine(l, b, 0.0f, l, t, 0.0f, c, c);
    }
    qenBatchedVertices::DrawLines();
  });
}

qenMatrix qenSkarnViewport::Matrix2D(int32_t width, int32_t height, bool stretch, bool wide) {
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  const float virtualWidth = wide && H > 0.0f ? W / H * 240.0f : 320.0f;
  const float virtualHeight = 240.0f;
  // Virtual units to clip space, y downward, scaled uniformly and centred.
  const float scale = std::fmin(W / virtualWidth, H / virtualHeight);
  const float pixelsX = virtualWidth * scale, pixelsY = virtualHeight * scale;
  qenMatrix m;
  m.m[0] = W > 0.0f ? 2.0f * scale / W : 0.0f;
  m.m[5] = H > 0.0f ? -2.0f * scale / H : 0.0f;
  m.m[12] = W > 0.0f ? -pixelsX / W : 0.0f;
  m.m[13] = H > 0.0f ? pixelsY / H : 0.0f;
  // The stretch acts on virtual y before the rest: y becomes 1.2 * y - 48. The bottom edge 240
  // stays put while 40 moves to 0, so the lower 200 rows fill the full height.
  if (stretch) {
    qenMatrix s;
    s.m[5] = 1.2f;
    s.m[13] = -48.0f;
    m = s * m;
  }
  return m;
}

void qenSkarnViewport::Setup2D(const int32_t rect[4], bool stretch, bool wide) {
  EnqueueRenderCommand([x = rect[0], y = rect[1], w = rect[2], h = rect[3], stretch, wide] {
    if (qenRHI::cState == nullptr) {
      return;
    }
    qenRHI::cState->SetViewport(x, y, w, h);
    // The matrix follows the window's proportions, not the rectangle's; the viewport then squeezes
    // the result into the rectangle, so HUD positions stay the same in every split-screen cell.
    const int32_t width = qenPlatform::cApp ? qenPlatform::cApp->GetWindowWidth() : w;
    const int32_t height = qenPlatform::cApp ? qenPlatform::cApp->GetWindowHeight() : h;
    const qenMatrix matrix = Matrix2D(width, height, stretch, wide);
    if (qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get()) {
      const qenMatrix identity;
      // Two matrices of 16 floats, 64 bytes each, lie one after the other. The second already
      // leads to clip space, so the first has to be the identity.
      block->Update(identity.m, 0, 64);
      block->Update(matrix.m, 64, 64);
    }
  });
}

qenSkarnViewport* PlayerView(const qenSkarnPlayer* player) {
  static qenSkarnPlayerSlots<qenSkarnViewport> s_views;
  return s_views.Get(player);
}

void UpdateLocalPlayerViews() {
  qenSkarnPlayerMgr* manager = PlayerMgr();
  for (uint32_t j = 0; j < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); j++) {
    qenSkarnPlayer* player = manager->GetLocalPlayer(j);
    if (player != nullptr && player->m_nPlayerState == qenSkarnPlayer::STATE_IN_LEVEL) {
      if (qenSkarnViewport* view = PlayerView(player)) {
        // No snap and no offset, so frames blend from the last tic's values to the new ones.
        // Players not in the level are passed over and their views keep their old targets.
        view->UpdateFromPlayer(false, qenVec3());
      }
    }
  }
}

qenSkarnPlayer* ClosestLocalPlayerEye(const qenVec3& point, qenVec3& out) {
  return PlayerMgr()->GetClosestLocalPlayer(point, out, [](const qenSkarnPlayer& player, qenVec3& eye) {
    const qenSkarnViewport* view = PlayerView(&player);
    if (view == nullptr) {
      return false;
    }
    // This is the eye from the end of the tic, without interpolation or shake, so the answer does
    // not depend on the frame rate.
    eye = view->GetEye();
    return true;
  });
}
