/*
 * Slides a ring of the player's owned weapon icons into view while a weapon switch is pending,
 * turns it towards the chosen weapon, holds it for a while and slides it out again. Update runs
 * the slide as a state machine (idle, sliding in, holding, sliding out) and steps the turn; Draw
 * packs the owned weapons into slots and queues a render command per icon. The two feed each
 * other: Draw sets the target slot that the next Update turns to, and Update sets the slide
 * position and part-slot turn that Draw places the icons by.
 */
#include <cmath>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/RHI.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtTiles.h"

qenCvar cvarShowWeaponWheel("g_showWeaponWheel", "1", "Display the weapon wheel when switching out weapons",
                            CVF_BOOL | CVF_ARCHIVE | CVF_PERUSER, 0.0f, 1.0f);
qenCvar cvarWeaponWheelScale("g_weaponWheelScale", "1.0", "The weapon wheel draw scale",
                             CVF_FLOAT | CVF_ARCHIVE | CVF_PERUSER, 0.0f, 1.0f);

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kStartX = -100.0f;
constexpr float kEndX = 32.0f;
constexpr float kSlideY = 120.0f;
constexpr float kSlideTics = 20.0f;
constexpr float kHoldTics = 100.0f;
// Each turn step covers an eighth of the angle still left, so the ring starts fast and slows down
// near its target.
constexpr float kTurnDivisor = 8.0f;
constexpr float kRadiusX = 12.0f;
constexpr float kRadiusY = 64.0f;

// Maps a progress of 0 to 1 onto a cosine curve that is flat at both ends: 0 gives 0, 0.5 gives
// 0.5 and 1 gives 1. Half way through a slide, x is -100 + 132 * 0.5 = -34.
float Ease(float progress) { return 0.5f - 0.5f * std::cos(progress * kPi); }

}  // namespace

qenSkarnHudWeaponWheelWidget::qenSkarnHudWeaponWheelWidget(qenSkarnPlayer* player)
    : qenSkarnHudInterchangeable(0),
      m_pPlayer(player),
      m_interpX(&m_slideX),
      m_interpY(&m_slideY) {
  m_ringCount = HudWeaponSlotCount(player);
  // Without weapons the ring has no slots to turn through.
  m_anglePerSlot = m_ringCount > 0 ? 2.0f * kPi / static_cast<float>(m_ringCount) : 0.0f;
  m_slots.assign(static_cast<size_t>(std::max(m_ringCount, 0)), -1);
  m_iconOffsets.assign(m_slots.size(), 0.0f);
  m_icons.assign(m_slots.size(), nullptr);
  for (int32_t weapon = 0; weapon < m_ringCount; weapon++) {
    hudWheelWeapon_t info;
    // The arrays are indexed by weapon number, so an undefined weapon keeps its place with a null
    // icon and an offset of 0.
    if (!HudWheelWeapon(player, weapon, info) || !info.bDefined) {
      continue;
    }
    qenSkarnArtTileRenderResource::AssignRef(m_icons[static_cast<size_t>(weapon)],
                                             new qenSkarnArtTileRenderResource(info.tileIcon));
    m_icons[static_cast<size_t>(weapon)]->BeginInitResource();
    m_iconOffsets[static_cast<size_t>(weapon)] = info.iconOffset;
  }
}

qenSkarnHudWeaponWheelWidget::~qenSkarnHudWeaponWheelWidget() {
  // The interpolators were given the addresses of m_slideX and m_slideY, so they are unlinked
  // while those members still exist.
  m_interpX.Unlink();
  m_interpY.Unlink();
  for (qenSkarnArtTileRenderResource*& icon : m_icons) {
    qenSkarnArtTileRenderResource::ReleaseRef(icon);
  }
}

// Takes one step towards the target slot. Whole slots passed move from m_turned into
// m_currentSlot, which leaves m_turned as the part of a slot that Draw shifts the icons by.
void qenSkarnHudWeaponWheelWidget::Turn() {
  if (m_anglePerSlot == 0.0f) {
    return;
  }
  const float full = static_cast<float>(m_ringCount) * m_anglePerSlot;
  m_targetAngle = static_cast<float>(m_targetSlot) * m_anglePerSlot;
  if (m_currentAngle != m_targetAngle) {
    m_remaining = m_targetAngle - m_currentAngle;
    // Always towards smaller angles.
    while (m_remaining > 0.0f) {
      // With 12 slots of 0.524 radians, going from slot 0 to slot 1 leaves 0.524 - 6.283 = -5.759,
      // so the ring goes the long way round instead of reversing.
      m_remaining -= full;
    }
    m_lastStep = m_remaining / kTurnDivisor;
    m_currentAngle += m_lastStep;
    m_turned += m_lastStep;
    if (m_currentAngle < 0.0f) {
      m_currentAngle += full;
    } else if (m_currentAngle > full) {
      m_currentAngle -= full;
    }
    // Steps of an eighth would come ever closer without arriving, so the last hundredth of a
    // radian is snapped. m_turned is zeroed with it because m_currentSlot is set directly here.
    if (std::fabs(m_remaining) < 0.01f) {
      m_currentAngle = m_targetAngle;
      m_currentSlot = m_targetSlot;
      m_lastStep = 0.0f;
      m_turned = 0.0f;
    }
  }
  while (m_turned >= m_anglePerSlot) {
    m_turned -= m_anglePerSlot;
    m_currentSlot = m_currentSlot + 1 >= m_ringCount ? 0 : m_currentSlot + 1;
  }
  while (m_turned <= -m_anglePerSlot) {
    m_currentSlot = m_currentSlot <= 0 ? m_ringCount - 1 : m_currentSlot - 1;
    m_turned += m_anglePerSlot;
  }
}

void qenSkarnHudWeaponWheelWidget::RequestSlide() {
  switch (m_state) {
    case WHEEL_IDLE:
      m_slideX = kStartX;
      m_slideY = kSlideY;
      m_state = WHEEL_SLIDING_IN;
      m_bRunning = true;
      m_progress = 0.0f;
      break;
    case WHEEL_HOLDING:
      m_progress = 0.0f;
      break;
    case WHEEL_SLIDING_OUT:
      // m_progress is kept: it was counting down from 1, and sliding in counts up from the same
      // value, so the wheel reverses from where it is without a jump.
      m_state = WHEEL_SLIDING_IN;
      break;
    default:
      break;
  }
}

void qenSkarnHudWeaponWheelWidget::RestartSlide(bool forward) { m_bForward = forward; }

void qenSkarnHudWeaponWheelWidget::Update() {
  // A switch that stays pending resets the hold on each update, so the wheel does not start to
  // leave before the switch is over.
  if (m_pPlayer->m_wPendingWeapon >= 0) {
    RequestSlide();
  }
  Turn();
  if (!m_bRunning) {
    return;
  }
  switch (m_state) {
    case WHEEL_SLIDING_IN:
      m_progress += 1.0f / kSlideTics;
      m_slideX = kStartX + (kEndX - kStartX) * Ease(m_progress);
      if (m_progress >= 1.0f) {
        m_state = WHEEL_HOLDING;
        m_progress = 0.0f;
      }
      break;
    case WHEEL_HOLDING:
      m_progress += 1.0f / kHoldTics;
      if (m_progress >= 1.0f) {
        // Sliding out counts down from 1, which eases to x 32, the place where the wheel was held.
        m_progress = 1.0f;
        m_state = WHEEL_SLIDING_OUT;
      }
      break;
    case WHEEL_SLIDING_OUT:
      m_progress -= 1.0f / kSlideTics;
      m_slideX = kStartX + (kEndX - kStartX) * Ease(m_progress);
      if (m_progress <= 0.0f) {
        m_slideX = kStartX;
        m_state = WHEEL_IDLE;
        m_bRunning = false;
      }
      break;
    default:
      break;
  }
}

void qenSkarnHudWeaponWheelWidget::Draw() {
  if (!m_bRunning) {
    return;
  }
  const int32_t selected = m_pPlayer->m_wPendingWeapon >= 0 ? m_pPlayer->m_wPendingWeapon : m_pPlayer->m_wCurrentWeapon;
  int32_t owned = 0;
  for (int32_t weapon = 0; weapon < m_ringCount; weapon++) {
    m_slots[static_cast<size_t>(weapon)] = -1;
  }
  for (int32_t weapon = 0; weapon < m_ringCount; weapon++) {
    hudWheelWeapon_t info;
    if (HudWheelWeapon(m_pPlayer, weapon, info) && info.bOwned) {
      if (weapon == selected) {
        // Slots number the owned weapons in weapon order: owning 0, 2 and 5 gives slots 0, 1 and
        // 2, so selecting 5 makes the target 2. When the selected weapon is not owned, the earlier
        // target stays.
        m_targetSlot = owned;
      }
      m_slots[static_cast<size_t>(owned++)] = weapon;
    }
  }
  int32_t localUser = PlayerMgr()->GetLocalNumForPlayer(m_pPlayer);
  // The settings are read per user; a player without a local number takes those of user 0.
  localUser = localUser < 0 ? 0 : localUser;
  if (owned < 2 || !cvarShowWeaponWheel.GetBool(localUser)) {
    return;
  }
  m_centreX = m_interpX.Get();
  m_centreY = m_interpY.Get();
  m_slotCount = owned;
  EnqueueRenderCommand([] { HudRGBAShader().Bind(); });
  const float scale = cvarWeaponWheelScale.GetFloat(localUser);
  const uint32_t tics = static_cast<uint32_t>(qen::EngineLocal().m_nTicCount);
  // A slot left from a larger set of owned weapons is taken within this one.
  int32_t k = m_currentSlot % owned - owned / 2;
  // The walk starts opposite the current slot and reaches it at i = owned / 2. With 6 owned and
  // slot 1 current, k starts at 1 - 3 = -2, wraps to 4 and runs 4, 5, 0, 1, so slot 1 gets the
  // angle 2 pi, the front.
  if (k < 0) {
    k += owned;
  }
  for (int32_t i = 0; i < owned; i++) {
    const int32_t weapon = m_slots[static_cast<size_t>(k)];
    if (weapon < 0 || weapon >= m_ringCount || m_icons[static_cast<size_t>(weapon)] == nullptr) {
      break;
    }
    const float a = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(owned) + kPi - m_turned;
    const float x = m_centreX + kRadiusX * std::cos(a);
    const float y = m_centreY + kRadiusY * std::sin(a) + m_iconOffsets[static_cast<size_t>(weapon)];
    // The cosine is 1 at the front and -1 at the back, so the size factor runs from 1.0 down to
    // 0.2 and the opacity from 255 down to 1.
    const float depth = 0.4f * std::cos(a) + 0.6f;
    const float opacity = 127.0f * std::cos(a) + 128.0f;
    if (opacity > 0.0f) {
      uint8_t green = static_cast<uint8_t>(static_cast<int32_t>(opacity) / 2);
      if (k == m_targetSlot && opacity > 224.0f) {
        // The value swings between -127 and -1, which as a byte is 129 to 255. The target icon
        // thus pulses above the 127 that other icons reach at most, once it is near the front.
        green = static_cast<uint8_t>(static_cast<int32_t>(63.0f * std::cos(static_cast<float>(tics) * 0.25f)) - 64);
      }
      const qenColor_t color{0, green, 0, static_cast<uint8_t>(static_cast<int32_t>(opacity))};
      qenSkarnArtTileRenderResource* icon = nullptr;
      // The command holds its own reference and releases it after drawing, so the icon outlives a
      // widget that is destroyed before the command runs.
      qenSkarnArtTileRenderResource::AssignRef(icon, m_icons[static_cast<size_t>(weapon)]);
      const float size = 0.75f * scale * depth;
      EnqueueRenderCommand([icon, x, y, color, size]() mutable {
        qenRHI2DTexture* texture = icon->m_pTexture.Get();
        const float w = texture != nullptr ? static_cast<float>(texture->Width()) : 0.0f;
        const float h = texture != nullptr ? static_cast<float>(texture->Height()) : 0.0f;
        icon->Draw(x, y, color, w * size, h * size, false);
        qenSkarnArtTileRenderResource::ReleaseRef(icon);
      });
    }
    k = k + 1 >= owned ? 0 : k + 1;
  }
}
