/*
 * Keeps one map state per player and advances it each tic from the player's object and buttons.
 * Tick copies the object's angle, and its position while following; otherwise the movement buttons
 * scroll the map and are then taken from the player's command. The console command toggles the map
 * through SetActive. Both save forms read into locals first and hand them to Restore, which cleans
 * the numbers and resets the interpolation.
 */
#include "game/view/Automap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/PlayState.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/PlayerSlots.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"

namespace {

constexpr int32_t ARCHIVE_ENTRIES = 6;
constexpr float HALF_PI = 1.57079632679489661923f;

float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }
// Non-finite values are caught first because std::clamp would let a NaN through; infinity
// therefore gives the closest zoom, not the farthest.
float ClampZoom(float zoom) {
  if (!std::isfinite(zoom)) {
    return qenSkarnAutomapLocal::MIN_ZOOM;
  }
  return std::clamp(zoom, qenSkarnAutomapLocal::MIN_ZOOM, qenSkarnAutomapLocal::MAX_ZOOM);
}

// One entry of the archive block: a one-chunk chunk list of its bytes.
void AddEntry(qenArchive& block, const void* bytes, int32_t size) {
  qenChunkList list;
  list.AddChunk(bytes, size);
  block.AddBlock(list.GetData(), list.GetDataSize());
}

// The entry's bytes when it holds exactly size of them.
const uint8_t* Entry(const qenArchive& block, int32_t index, int32_t size) {
  int32_t blockSize = 0;
  const uint8_t* data = block.GetBlockData(index, &blockSize);
  if (data == nullptr) {
    return nullptr;
  }
  qenChunkList list(data, static_cast<uint64_t>(blockSize));
  if (list.GetChunkCount() != 1 || list.GetChunkSize() != size) {
    return nullptr;
  }
  // The result points into the block's own bytes, just past the chunk header, because list is gone
  // on return. It is valid only as long as block is.
  return list.GetChunk(0) ? data + qenChunkList::HEADER_SIZE : nullptr;
}

template <typename T>
bool ReadEntry(const qenArchive& block, int32_t index, T& out) {
  const uint8_t* data = Entry(block, index, static_cast<int32_t>(sizeof(T)));
  if (data == nullptr) {
    return false;
  }
  std::memcpy(&out, data, sizeof(T));
  return true;
}

void Automap_f() {
  if (qenSkarnGame::g_currentGameState != GAMESTATE_PLAYLOOP) {
    return;
  }
  qenSkarnPlayer* player = GetLocalPlayer(Cmd_GetLocalUser());
  if (qenSkarnAutomap* automap = PlayerAutomap(player)) {
    automap->SetActive(!automap->m_bActive);
  }
}

qenCmd cmdAutomap("automap", Automap_f);

}  // namespace

qenSkarnAutomapLocal::qenSkarnAutomapLocal(qenSkarnPlayer* owner) : m_pOwner(owner) {}

float qenSkarnAutomapLocal::StepZoom(float zoom, float target) {
  // A smoothstep over the zoom's share of MAX_ZOOM, with a floor of 0.05. At 1536 the curve gives
  // about 0.001, so the floor sets the step to 102.4; from 49152 upwards t is 1 and the step is
  // the full 2048.
  const float t = std::clamp((zoom / MAX_ZOOM - 0.007f) / 0.493f, 0.0f, 1.0f);
  const float rate = std::clamp((3.0f - 2.0f * t) * t * t, 0.05f, 1.0f) * 2048.0f;
  if (target > zoom) {
    // Stops at the target instead of stepping past it and swinging back.
    return std::min(zoom + rate, target);
  }
  if (target < zoom) {
    return std::max(zoom - rate, target);
  }
  return zoom;
}

void qenSkarnAutomapLocal::Tick() {
  qenSkarnObject* object = m_pOwner ? m_pOwner->m_pObject : nullptr;
  if (object == nullptr) {
    return;
  }
  m_angle = object->Yaw();
  if (m_bFollow) {
    m_vPosition = object->GetOrigin();
  }
  if (!m_bActive) {
    return;
  }
  // A reference, so that clearing the movement bits at the end reaches the player's command
  // itself.
  uint32_t& buttons = m_pOwner->m_cmd.buttons;
  if (buttons & BUTTON_ZOOM_IN) {
    m_fZoom = StepZoom(m_fZoom, MIN_ZOOM);
  }
  if (buttons & BUTTON_ZOOM_OUT) {
    m_fZoom = StepZoom(m_fZoom, MAX_ZOOM);
  }
  // Handled before the scroll test: switching follow on in this tic leaves the movement buttons to
  // the player.
  if (buttons & BUTTON_FOLLOW) {
    SetFollowMode(!m_bFollow);
  }
  if (m_bFollow || (buttons & MOVE_BUTTONS) == 0) {
    return;
  }
  // Scrolling speed grows with the zoom: 24 units a tic at 1536, 1536 units at 98304.
  const float step = std::max(m_fZoom / 64.0f, 10.0f);
  // At angle 0 forward is (0, step) and right is (step, 0); opposite buttons held together cancel
  // out.
  const float a = m_angle.Value();
  const float forwardX = std::sin(a) * step, forwardY = std::cos(a) * step;
  const float sideX = std::sin(a + HALF_PI) * step, sideY = std::cos(a + HALF_PI) * step;
  if (buttons & BUTTON_FORWARD) {
    m_vPosition.x += forwardX;
    m_vPosition.y += forwardY;
  }
  if (buttons & BUTTON_BACKWARD) {
    m_vPosition.x -= forwardX;
    m_vPosition.y -= forwardY;
  }
  if (buttons & BUTTON_LEFT) {
    m_vPosition.x -= sideX;
    m_vPosition.y -= sideY;
  }
  if (buttons & BUTTON_RIGHT) {
    m_vPosition.x += sideX;
    m_vPosition.y += sideY;
  }
  // The player stands still while the map scrolls.
  buttons &= ~MOVE_BUTTONS;
}

void qenSkarnAutomapLocal::SetActive(bool active) {
  m_bActive = active;
  if (active) {
    if (qenSkarnObject* object = m_pOwner ? m_pOwner->m_pObject : nullptr) {
      m_angle = object->Yaw();
      m_vPosition = object->GetOrigin();
    }
    // The position and angle have just jumped to the object's, so the interpolation starts afresh;
    // the zoom is kept and needs no reset.
    m_positionLerp.Reset();
    m_angleLerp.Reset();
  } else if (qenSkarnViewport* view = PlayerView(m_pOwner)) {
    view->UpdateFromPlayer(true, qenVec3());
  }
}

void qenSkarnAutomapLocal::SetFollowMode(bool follow) {
  // Only a change from off to on recentres the map; switching follow off leaves it where it is for
  // scrolling.
  if (follow && !m_bFollow) {
    if (qenSkarnObject* object = m_pOwner ? m_pOwner->m_pObject : nullptr) {
      m_vPosition = object->GetOrigin();
    }
    m_positionLerp.Reset();
  }
  m_bFollow = follow;
}

void qenSkarnAutomapLocal::WriteStream(qenBufferStream& stream) const {
  stream.WriteBool(m_bActive);
  stream.WriteBool(m_bHasMap);
  stream.WriteFloat(m_angle.Value());
  stream.WriteBool(m_bFollow);
  stream.WriteFloat(m_fZoom);
  stream.WriteVec3(m_vPosition);
}

bool qenSkarnAutomapLocal::ReadStream(qenBufferStream& stream) {
  // The whole size is checked before the first read, so a short stream cannot leave half a state
  // behind.
  if (!stream.HasBytesLeft(STREAM_SIZE)) {
    qenPlatform::cApp->Warning("qenSkarnAutomapLocal::ReadStream: damaged automap\n");
    return false;
  }
  const bool active = stream.ReadBool();
  const bool hasMap = stream.ReadBool();
  const float angle = stream.ReadAngle();
  const bool follow = stream.ReadBool();
  const float zoom = stream.ReadFloat();
  const qenVec3 position = stream.ReadVec3();
  Restore(active, hasMap, angle, follow, zoom, position);
  return true;
}

void qenSkarnAutomapLocal::WriteArchive(qenArchive& archive) const {
  qenArchive block;
  const int32_t active = m_bActive ? 1 : 0, hasMap = m_bHasMap ? 1 : 0, follow = m_bFollow ? 1 : 0;
  const float angle = m_angle.Value();
  const float position[3] = {m_vPosition.x, m_vPosition.y, m_vPosition.z};
  AddEntry(block, &active, 4);
  AddEntry(block, &hasMap, 4);
  AddEntry(block, &angle, 4);
  AddEntry(block, &follow, 4);
  AddEntry(block, &m_fZoom, 4);
  AddEntry(block, position, 12);
  archive.AddArchive(block);
}

bool qenSkarnAutomapLocal::ReadArchive(qenArchive& archive) {
  qenArchive block;
  int32_t active = 0, hasMap = 0, follow = 0;
  float angle = 0.0f, zoom = 0.0f, position[3] = {};
  // The chain stops at the first failure, and the entry count is checked before any entry is read.
  // Values land in locals only, so a damaged block leaves the automap as it was.
  const bool ok = archive.GetCurrentBlock() + 1 < archive.GetBlockCount() && archive.ReadArchive(block) &&
                  block.GetBlockCount() == ARCHIVE_ENTRIES && ReadEntry(block, 0, active) &&
                  ReadEntry(block, 1, hasMap) && ReadEntry(block, 2, angle) && ReadEntry(block, 3, follow) &&
                  ReadEntry(block, 4, zoom) && ReadEntry(block, 5, position);
  if (!ok) {
    qenPlatform::cApp->Warning("qenSkarnAutomapLocal::ReadArchive: damaged automap\n");
    return false;
  }
  // Only an exact 1 counts as true; any other stored number reads as false.
  Restore(active == 1, hasMap == 1, qenAngle(Finite(angle)).Value(), follow == 1, zoom,
          qenVec3(position[0], position[1], position[2]));
  return true;
}

// Sets the members directly and not through SetActive, which would replace the restored position
// and angle with those of the player's object.
void qenSkarnAutomapLocal::Restore(bool active, bool hasMap, float angle, bool follow, float zoom,
                                   const qenVec3& position) {
  m_bActive = active;
  m_bHasMap = hasMap;
  m_angle = Finite(angle);
  m_bFollow = follow;
  m_fZoom = ClampZoom(zoom);
  m_vPosition = qenVec3(Finite(position.x), Finite(position.y), Finite(position.z));
  m_positionLerp.Reset();
  m_zoomLerp.Reset();
  m_angleLerp.Reset();
}

qenSkarnAutomapLocal* PlayerAutomap(const qenSkarnPlayer* player) {
  // Built on the first call, so it does not depend on the order in which static objects are
  // constructed.
  static qenSkarnPlayerSlots<qenSkarnAutomapLocal> s_automaps;
  return s_automaps.Get(player);
}

bool PlayerAutomapActive(const qenSkarnPlayer* player) {
  const qenSkarnAutomap* automap = PlayerAutomap(player);
  return automap != nullptr && automap->m_bActive;
}

void DrawPlayerAutomap(qenSkarnPlayer* player) {
  if (qenSkarnAutomap* automap = PlayerAutomap(player)) {
    automap->Draw();
  }
}
