// Player movement: the tic's input command turned into the body's yaw, the look pitch
// and the body's velocity (walking, swimming, flying); the dude movement of the world
// then moves the body. Afterwards the eye and weapon heights follow the body through
// their springs, and the bob and sway are computed.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cvar.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/core/MenuState.h"
#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/world/SFX.h"
#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float TURN_AROUND_STEP = PI / 30.0f;  // 0.10471976
constexpr float KEY_TURN_SPEED = PI / 60.0f;    // 3 degrees per tic at full speed
constexpr float KEY_LOOK_SPEED = PI / 90.0f;
constexpr float RECENTRE_SPEED = PI / 60.0f;
constexpr float FULL_3D_PITCH_UP = -0.7531513f;   // atan(-120 / 128)
constexpr float FULL_3D_PITCH_DOWN = 0.9526521f;  // atan(180 / 128)
constexpr int TURN_RAMP_TICS = 20;
constexpr float FLY_SPEED = 32.0f;
constexpr float FLY_CLIMB = 16.0f;
constexpr float MAX_BOB = 60.0f;
constexpr int32_t IDLE_QUIP_TICS = 1200;
constexpr int IDLE_QUIP_FIRST = 3100;
constexpr int LAND_HARD_SOUND = 701;
constexpr int LAND_HARD_IMPACT = 481;

// Actions are bit positions in the 32-bit buttons word, so an action must lie in 0..31 for the
// shift to be defined.
constexpr uint32_t Bit(int action) { return 1u << action; }

// A per-user option; a player no local user controls reads user 0's.
bool UserOption(const char* name, int localUser) {
  // An option whose cvar isn't registered reads as off.
  const qenCvar* cvar = Cvar_Find(name);
  return cvar != nullptr && cvar->GetBool(std::max(localUser, 0));
}

// Negative for a player no local user controls; callers test for that before they write a user's
// settings.
int LocalUser(const qenSkarnPlayer* player) { return PlayerMgr()->GetLocalNumForPlayer(player); }

// Null for a body without a sprite, so callers handle a missing sector and need no sprite test of
// their own.
sector_s* BodySector(const qenSkarnObject* body) {
  return body->m_pSpriteOwner != nullptr ? LevelSectorOrNull(body->m_pSpriteOwner->sectnum) : nullptr;
}

// World height of the feet: the sprite's extents are offsets from the origin. The body must have a
// sprite, which ProcessInput checks before it reaches any movement method.
float BodyBottom(const qenSkarnObject* body) {
  float top = 0.0f, bottom = 0.0f;
  body->m_pSpriteOwner->GetExtents(top, bottom);
  return body->GetOrigin().z + bottom;
}

float BodyTop(const qenSkarnObject* body) {
  float top = 0.0f, bottom = 0.0f;
  body->m_pSpriteOwner->GetExtents(top, bottom);
  return body->GetOrigin().z + top;
}

// Points into the body's actor info and is null without one; callers then fall back to sequence -1
// or a speed of 0.
const skarnPlayerInfo_s* PlayerInfo(const qenSkarnObject* body) {
  return body->m_pActorInfo != nullptr ? &body->m_pActorInfo->player : nullptr;
}

// Stops the current sequence even when seq is negative, so -1 leaves the body with none playing.
void RestartSeq(qenSkarnObject* body, int seq) {
  body->KillSEQ();
  if (seq >= 0) {
    body->PlaySEQ(seq);
  }
}

// Digital or analog forward and side input added to the velocity along the two
// directions; true when anything was added.
bool AddMoveInput(qenVec3& velocity, const inputCommand_s& cmd, const qenVec3& forward, const qenVec3& right, float F,
                  float B, float S) {
  bool moving = false;
  // An analog value beyond the small threshold takes the place of the buttons on its axis. Forward
  // and backward held together add F - B and still count as moving.
  if (std::fabs(cmd.forwardMove) < 1e-5f) {
    if (cmd.buttons & Bit(INPUT_ACTION_FORWARD)) {
      velocity += forward * F;
      moving = true;
    }
    if (cmd.buttons & Bit(INPUT_ACTION_BACKWARD)) {
      velocity += forward * -B;
      moving = true;
    }
  } else {
    // The sign of the analog value picks the speed, and also the direction: -0.5 with B = 8 adds
    // forward * -4, which is backwards.
    velocity += forward * (cmd.forwardMove >= 0.0f ? cmd.forwardMove * F : cmd.forwardMove * B);
    moving = true;
  }
  if (std::fabs(cmd.sideMove) < 1e-5f) {
    if (cmd.buttons & Bit(INPUT_ACTION_STRAFERIGHT)) {
      velocity += right * S;
      moving = true;
    }
    if (cmd.buttons & Bit(INPUT_ACTION_STRAFELEFT)) {
      velocity += right * -S;
      moving = true;
    }
  } else {
    velocity += right * (cmd.sideMove * S);
    moving = true;
  }
  return moving;
}

// Yaw 0 looks along +y and yaw PI/2 along +x, hence sine for x and cosine for y. Right is the same
// vector a quarter turn on, (1, 0) at yaw 0.
qenVec3 Facing(float yaw) { return qenVec3(std::sin(yaw), std::cos(yaw), 0.0f); }
qenVec3 Right(float yaw) { return qenVec3(std::cos(yaw), -std::sin(yaw), 0.0f); }

// One step of a height spring towards target, coupled to the body's vertical speed.
void StepSpring(heightSpring_s& s, float bodyVelocityZ, float target) {
  // The spring's speed is first drawn towards 1.25 times the body's, then pulled by the distance
  // to the target, with its own stiffness for each side. With gain 0.5, a resting spring, body
  // speed 8, distance 4 and stiffness 0.5 it becomes 5, then 6, and the position moves by 6.
  s.velocity += (bodyVelocityZ * 1.25f - s.velocity) * s.gain;
  const float d = target - s.position;
  s.velocity += (d >= 0.0f ? s.stiffUp : s.stiffDown) * d * 0.5f;
  s.position += s.velocity;
}

}  // namespace

// Runs one tic of the command. A missing body, a frozen mode and death each end it early;
// otherwise exactly one of Fly, Swim and Walk runs, and each of these calls UpdateView first, so
// that the movement uses this tic's yaw.
void qenSkarnPlayer::ProcessInput() {
  if (m_pObject == nullptr || m_pObject->m_pSpriteOwner == nullptr) {
    return;
  }
  if (PlayerModeHooks().modeFreezesInput()) {
    // The command is emptied as well as ignored, so later readers of m_cmd in the tic see no
    // movement or buttons either.
    m_cmd.yaw = m_cmd.pitch = 0.0f;
    m_cmd.forwardMove = m_cmd.sideMove = 0.0f;
    m_cmd.mouseX = m_cmd.mouseY = 0;
    m_cmd.buttons = 0;
    return;
  }
  // A body without an xsprite has no health to read and is treated as alive.
  const xsprite_s* x = m_pObject->GetXSprite();
  if (x != nullptr && x->health <= 0) {
    DeadThink();
    return;
  }
  // Pickups and use change the world, so they are left to the machine with authority; movement
  // below runs without it too.
  if (HasAuthority()) {
    CheckPickups();
    if (m_cmd.buttons & Bit(INPUT_ACTION_USE)) {
      Use();
    }
  }
  // Flips the player's default and then stores it in the controlling user's g_autorun, which has
  // the opposite sense: walking by default is 0. For a player with no local user just the record
  // changes.
  if (m_cmd.buttons & Bit(INPUT_ACTION_AUTORUN)) {
    m_bWalkDefault = !m_bWalkDefault;
    AddMessage(m_bWalkDefault ? "Auto Run Off" : "Auto Run On");
    const int user = LocalUser(this);
    if (user >= 0) {
      if (qenCvar* autorun = Cvar_Find("g_autorun")) {
        autorun->SetInt(m_bWalkDefault ? 0 : 1, user);
      }
    }
  }
  // Flying is tested first, so a flying player in water still flies.
  if (m_flags & PF_FLY) {
    Fly();
  } else if (m_pObject->m_flags & AF_SWIMMING) {
    Swim();
  } else {
    Walk();
  }
}

// Turns view input into body yaw, look pitch and horizon. It applies to local users only: for
// another player it leaves the angles as they are. An open menu also halts a turnaround or
// recentring in progress, which resumes when the menu closes.
void qenSkarnPlayer::UpdateView() {
  const int user = LocalUser(this);
  if (user < 0 || m_pObject == nullptr || Menu_IsOpen()) {
    return;
  }
  qenSkarnObject* body = m_pObject;
  inputCommand_s& cmd = m_cmd;
  const uint32_t b = cmd.buttons;

  if (m_flags & PF_TURNAROUND) {
    // The turn runs alone: no other view input until it ends.
    body->m_yaw += TURN_AROUND_STEP;
    m_fTurnAround += TURN_AROUND_STEP;
    // The steps are summed in floats and may pass PI; the excess is taken back so that the body
    // ends exactly half a turn from where it began.
    if (m_fTurnAround >= PI) {
      body->m_yaw -= (m_fTurnAround - PI);
      m_flags &= ~PF_TURNAROUND;
      m_fTurnAround = 0.0f;
    }
    return;
  }
  // This tic's other view input still applies; the turn itself starts on the next call, about 30
  // tics for the half circle.
  if (b & Bit(INPUT_ACTION_TURNAROUND)) {
    m_flags |= PF_TURNAROUND;
    m_fTurnAround = 0.0f;
  }

  const bool left = (b & Bit(INPUT_ACTION_TURNLEFT)) != 0;
  const bool right = (b & Bit(INPUT_ACTION_TURNRIGHT)) != 0;
  if (left || right) {
    // The key speed eases in along a cosine over 20 tics: at tic 10, t is PI/2 and the speed is
    // half, 1.5 degrees per tic; from tic 20 on it stays at 3. Releasing both keys restarts the
    // ramp.
    m_turnTicks = static_cast<int8_t>(std::min(m_turnTicks + 1, TURN_RAMP_TICS));
    const float t = static_cast<float>(m_turnTicks) / static_cast<float>(TURN_RAMP_TICS) * PI;
    const float speed = (0.5f - 0.5f * std::cos(t)) * KEY_TURN_SPEED;
    // A single key replaces the yaw already in the command. With both held, that yaw stands while
    // the ramp keeps counting.
    if (left && !right) {
      cmd.yaw = -speed;
    } else if (right && !left) {
      cmd.yaw = speed;
    }
  } else {
    m_turnTicks = 0;
  }

  const bool up = (b & Bit(INPUT_ACTION_LOOKUP)) != 0;
  const bool down = (b & Bit(INPUT_ACTION_LOOKDOWN)) != 0;
  if (up && !down) {
    cmd.pitch = -KEY_LOOK_SPEED;
  } else if (down && !up) {
    cmd.pitch = KEY_LOOK_SPEED;
  }

  // The flag latches the request, so recentring goes on after the key is released. It ends once
  // the pitch reaches or crosses zero.
  if (!(m_flags & PF_LOOKCENTER) && (b & Bit(INPUT_ACTION_LOOKCENTER))) {
    m_flags |= PF_LOOKCENTER;
  }
  if (m_flags & PF_LOOKCENTER) {
    // Look input is dropped while recentring, or it would fight the return to level.
    cmd.pitch = 0.0f;
    if (m_fLookPitch > 0.0f) {
      m_fLookPitch -= RECENTRE_SPEED;
      if (m_fLookPitch <= 0.0f) {
        m_fLookPitch = 0.0f;
        m_flags &= ~PF_LOOKCENTER;
      }
    } else if (m_fLookPitch < 0.0f) {
      m_fLookPitch += RECENTRE_SPEED;
      if (m_fLookPitch >= 0.0f) {
        m_fLookPitch = 0.0f;
        m_flags &= ~PF_LOOKCENTER;
      }
    } else {
      m_flags &= ~PF_LOOKCENTER;
    }
  }

  body->m_yaw += qenAngle::Wrap(cmd.yaw);

  float lowest, highest;
  // Positive pitch looks down. The full 3D limits are uneven, about 43 degrees up and 55 down; the
  // other mode allows 60 each way here and scales the input by 1.25.
  if (m_bFull3DPitch) {
    m_fLookPitch += cmd.pitch;
    lowest = FULL_3D_PITCH_UP;
    highest = FULL_3D_PITCH_DOWN;
  } else {
    m_fLookPitch += 1.25f * cmd.pitch;
    lowest = -PI / 3.0f;
    highest = PI / 3.0f;
  }
  m_fLookPitch = std::clamp(qenAngle::Wrap(m_fLookPitch), lowest, highest);

  // The slope tilt goes into h alone. m_fLookPitch keeps the pitch the player chose, so the tilt
  // doesn't build up in it from tic to tic.
  float h = m_fLookPitch;
  sector_s* sector = BodySector(body);
  if (UserOption("g_slopeTilting", user) && sector != nullptr && !sector->HasFloorLink()) {
    // In the air the target stays 0, so the tilt eases back to level instead of holding the last
    // slope's value.
    float target = 0.0f;
    float a = 0.0f;
    if (body->OnGround(true)) {
      const qenVec3& normal = sector->FloorPlane().normal;
      target = qenAngle::Wrap(normal.ToPitch() - PI / 2.0f);
      // The normal's heading, in the same convention as yaw. The cosine of a gives the tilt full
      // weight when the player looks straight up or down the slope, with opposite signs, and none
      // when looking across it.
      const float facing = std::atan2(normal.x, normal.y);
      a = qenAngle::Wrap(qenAngle::Wrap(facing - body->m_yaw.Value()) + PI);
    }
    m_fSlopeTilt = qenAngle(m_fSlopeTilt).Interpolate(target * std::cos(a), 0.2f);
    h = std::clamp(qenAngle::Wrap(m_fLookPitch + m_fSlopeTilt), lowest, highest);
  }

  // Maps PI/3 down to 180 and PI/3 up to -120, the sides having different scales.
  m_fHorizon = h * (h > 0.0f ? 180.0f : 120.0f) / (PI / 3.0f);
  if (m_bFull3DPitch) {
    body->m_pitch = h;
  } else {
    // Equals atan(m_fHorizon / 128), since PI/8 over PI/1024 is 128. A horizon of 180 gives 0.9527
    // and -120 gives -0.7532, the same limits as full 3D pitch.
    body->m_pitch = PI / 2.0f - std::atan2(PI / 8.0f, m_fHorizon * (PI / 1024.0f));
  }
}

// Combines the crouch button, the toggle and the forced crouch into one wish, and acts only when
// that differs from PF_CROUCHING. A sequence is therefore restarted on a change of posture, not on
// each tic.
void qenSkarnPlayer::UpdateCrouch() {
  qenSkarnObject* body = m_pObject;
  const uint32_t b = m_cmd.buttons;
  const int user = LocalUser(this);
  if (user >= 0) {
    // With the option off, a toggle left over from before is dropped, or the player would stay
    // crouched with no key to undo it.
    if (!UserOption("g_crouchtoggle", user)) {
      m_flags &= ~PF_CROUCHTOGGLED;
    } else if ((b & Bit(INPUT_ACTION_CROUCH)) && m_cmd.heldTime[INPUT_ACTION_CROUCH] == 1) {
      // Only the first tic of a press flips the toggle; without the held time test it would flip
      // on each tic the key is down.
      m_flags ^= PF_CROUCHTOGGLED;
    }
  }
  const skarnPlayerInfo_s* info = PlayerInfo(body);
  const bool wanted = (b & Bit(INPUT_ACTION_CROUCH)) || (m_flags & (PF_CROUCHTOGGLED | PF_FORCECROUCH));
  int seq = -1;
  if (wanted && !(m_flags & PF_CROUCHING)) {
    m_flags |= PF_CROUCHING;
    // Walk must forget that the run sequence was playing: otherwise stopping while crouched would
    // start the standing sequence, and rising on the move would not start the run again.
    m_flags &= ~PF_RUNANIM;
    seq = info != nullptr ? info->crouchSeq : -1;
  } else if (!wanted && (m_flags & PF_CROUCHING)) {
    m_flags &= ~PF_CROUCHING;
    seq = info != nullptr ? info->standSeq : -1;
  } else {
    return;
  }
  // OnLand ignores a body without this flag, so a change of posture makes the next contact with
  // the floor count as a landing.
  body->m_flags |= AF_FALLING;
  RestartSeq(body, seq);
}

// Sets PF_FORCECROUCH when the space one tic ahead fits the crouching body but not the standing
// one. Walk calls it after setting the velocity, which it needs for the probe; UpdateCrouch has
// already run by then, so the flag acts from the next tic.
void qenSkarnPlayer::CheckCrawlSpace() {
  qenSkarnObject* body = m_pObject;
  sprite_s* sprite = body->m_pSpriteOwner;
  sector_s* sector = BodySector(body);
  if (LocalUser(this) < 0 || !UserOption("g_autocrouch", LocalUser(this)) || m_wCrouchTile < 0 ||
      sector == nullptr) {
    m_flags &= ~PF_FORCECROUCH;
    return;
  }
  // Probe the room ahead with the crouching body standing on its floor.
  const int16_t ownTile = sprite->picnum;
  const qenVec3 origin = body->GetOrigin();
  sprite->picnum = m_wCrouchTile;
  float top = 0.0f, bottom = 0.0f;
  sprite->GetExtents(top, bottom);
  // Puts the feet on the floor: with the floor at 100 and bottom at -30 the origin goes to 130.
  body->SetOriginZ(body->m_fFloorHeight - bottom);
  const qenVec3 probe = body->GetOrigin() + body->GetVelocity();
  float ceilingZ = 0.0f, c = 0.0f, floorZ = 0.0f, f = 0.0f;
  Collision()->GetZRange(body, sector, probe, ceilingZ, c, floorZ, f, 0x3001, 1);
  sprite->picnum = ownTile;
  body->SetOrigin(origin);

  // Half the opening's height, to match the half heights it is compared with below: a ceiling at
  // 160 over a floor at 100 gives 30.
  float gap = (c - f) / 2.0f;
  float sectorCeiling = 0.0f, sectorFloor = 0.0f;
  sector->GetCeilingFloorZ(probe.x, probe.y, &sectorCeiling, &sectorFloor);
  // The floor found is this sector's but the ceiling isn't, so the probe reaches under a
  // neighbour. The first neighbour whose ceiling matches supplies the floor, and the gap is
  // measured again.
  if (f == sectorFloor && c != sectorCeiling && sector->HasValidWalls()) {
    // Under the ceiling of a neighbour: its floor is the one that counts.
    for (int w = sector->wallptr; w < sector->wallptr + sector->wallnum; w++) {
      const sector_s* next = LevelSectorOrNull(qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)].nextsector);
      if (next == nullptr) {
        continue;
      }
      float nextCeiling = 0.0f, nextFloor = 0.0f;
      next->GetCeilingFloorZ(probe.x, probe.y, &nextCeiling, &nextFloor);
      if (nextCeiling == c) {
        f = nextFloor;
        gap = (c - f) / 2.0f;
        break;
      }
    }
  }
  // Measured with the body's own tile and origin restored. The 16 units let the opening's floor
  // lie that much above the feet; a higher one doesn't force a crouch.
  const float feet = BodyBottom(body) + 16.0f;
  if (feet >= f && feet <= c && m_fCrouchHalfHeight <= gap && gap < m_fStandHalfHeight) {
    m_flags |= PF_FORCECROUCH;
  } else {
    m_flags &= ~PF_FORCECROUCH;
  }
}

// Adds steering to the body's present velocity, then handles jumping, the crawl space and the
// sequences. UpdateCrouch precedes the choice of sequence, which asks whether the crouch sequence
// is playing.
void qenSkarnPlayer::Walk() {
  UpdateView();
  UpdateCrouch();
  qenSkarnObject* body = m_pObject;
  const uint32_t b = m_cmd.buttons;
  const skarnPlayerInfo_s* info = PlayerInfo(body);

  float F = m_pPosture != nullptr ? m_pPosture->frontSpeed : 0.0f;
  float B = m_pPosture != nullptr ? m_pPosture->backSpeed : 0.0f;
  float S = m_pPosture != nullptr ? m_pPosture->sideSpeed : 0.0f;
  const bool run = (b & Bit(INPUT_ACTION_RUN)) != 0;
  // The run button inverts the default: walking by default, full speed needs the button; running
  // by default, the button halves the speed.
  if (m_bWalkDefault != run) {
    F *= 0.5f;
    B *= 0.5f;
    S *= 0.5f;
  }

  // Steering fades with the height above the floor. A drag height of 0 or less would
  // divide by it: then only a body on the floor steers.
  const float height = std::max(BodyBottom(body) - body->m_fFloorHeight, 0.0f);
  const float dragHeight = body->m_pActorInfo != nullptr ? body->m_pActorInfo->dragHeight : 256.0f;
  float Q;
  if (dragHeight > 0.0f) {
    // With a drag height of 256, steering is half at 256 units above the floor and gone at 512.
    Q = std::clamp(1.0f - height * 0.5f / dragHeight, 0.0f, 1.0f);
  } else {
    Q = height <= 0.0f ? 1.0f : 0.0f;
  }
  if (Q <= 0.0f) {
    m_flags |= PF_NOCONTROL;
  } else {
    m_flags &= ~PF_NOCONTROL;
  }
  F *= Q;
  B *= Q;
  S *= Q;

  const float yaw = body->m_yaw.Value();
  qenVec3 velocity = body->GetVelocity();
  // The result is kept even where the velocity isn't used below, since the running and standing
  // sequences depend on it.
  const bool moving = AddMoveInput(velocity, m_cmd, Facing(yaw), Right(yaw), F, B, S);
  // A body another machine places moves by its places alone: on a host its jumps are taken
  // with the client's tics, on a client they come with the host's frames.
  if (!body->PlacedElsewhere()) {
    // The velocity must be set before the jump: it carries the old vertical speed and would
    // overwrite the jump's.
    body->SetVelocity(velocity);
    TakeJump(b, true, m_pObject->OnGround());
  }

  CheckCrawlSpace();

  const int standSeq = info != nullptr ? info->standSeq : -1;
  // Swim leaves its sequence playing when the player comes out of the water, so it is ended here.
  if (info != nullptr && info->swimmingSeq >= 0 && body->IsCurrentSEQ(info->swimmingSeq)) {
    RestartSeq(body, standSeq);
  }
  if (moving && !(info != nullptr && body->IsCurrentSEQ(info->crouchSeq)) && !(m_flags & PF_RUNANIM)) {
    m_flags |= PF_RUNANIM;
    RestartSeq(body, info != nullptr ? info->runningSeq : -1);
  } else if (!moving && (m_flags & PF_RUNANIM)) {
    m_flags &= ~PF_RUNANIM;
    RestartSeq(body, standSeq);
  }

  // Idle quips, single player only.
  const xsprite_s* x = body->GetXSprite();
  if (qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER && UserOption("g_idlingQuips", 0) &&
      Action_GetTicCount() % 4 == 0 && x != nullptr && x->health > 0 && m_nIdleTicks >= IDLE_QUIP_TICS) {
    // A failed roll leaves the idle count past its limit, so the next chance comes four tics
    // later; a success restarts the wait.
    if (Random() <= 256) {
      m_nIdleTicks = -1;
      const int r = Random();
      // Scales r to one of eleven sounds: r = 16384 gives 5, hence sound 3105, and values below
      // 32768 stay within 3100..3110.
      SFX()->Play3DSound(body, IDLE_QUIP_FIRST + (r * 11 >> 15), 0, 2);
    }
  }
}

// Allows one jump per press: PF_JUMPHELD blocks another until the button is released. A press in
// the air doesn't set it, so a button pressed there and still held jumps on landing. Without
// impulse the sound, the count and the flags are handled but the velocity is left alone.
void qenSkarnPlayer::TakeJump(uint32_t buttons, bool impulse, bool onGround) {
  qenSkarnObject* body = m_pObject;
  if (!(buttons & Bit(INPUT_ACTION_JUMP))) {
    m_flags &= ~PF_JUMPHELD;
  } else if (!(m_flags & PF_JUMPHELD) && onGround) {
    const skarnPlayerInfo_s* info = PlayerInfo(body);
    PlayJumpSound();
    m_actions.jumps++;
    if (impulse) {
      body->SetVelocityZ(info != nullptr ? info->jumpHeight : 0.0f);
    }
    m_flags |= PF_JUMPHELD;
    // A jump cancels a toggled crouch, so the player rises without pressing crouch again.
    m_flags &= ~PF_CROUCHTOGGLED;
  }
}

// Like Walk it adds to the present velocity, but forward follows the look pitch, and neither the
// run button nor the height above the floor changes the speeds.
void qenSkarnPlayer::Swim() {
  UpdateView();
  qenSkarnObject* body = m_pObject;
  const skarnPlayerInfo_s* info = PlayerInfo(body);
  if (info != nullptr && info->swimmingSeq >= 0 && !body->IsCurrentSEQ(info->swimmingSeq)) {
    RestartSeq(body, info->swimmingSeq);
  }
  // At the surface under a linked ceiling the swimmer keeps level.
  float p = m_fLookPitch;
  const sector_s* sector = BodySector(body);
  if (sector != nullptr && sector->HasCeilingLink()) {
    float ceilingZ = 0.0f, floorZ = 0.0f;
    sector->GetCeilingFloorZ(body->GetOrigin().x, body->GetOrigin().y, &ceilingZ, &floorZ);
    // With the head above the linked ceiling, forward is level, so looking up doesn't drive the
    // swimmer out of the water. Looking down by 0.6 radians, about 34 degrees, or more restores
    // the pitch and allows a dive.
    if (ceilingZ < BodyTop(body) && m_fLookPitch < 0.6f) {
      p = 0.0f;
    }
  }
  const float yaw = body->m_yaw.Value();
  qenVec3 forward;
  AnglesToVectors(&forward, nullptr, nullptr, yaw, p, 0.0f);
  const float F = m_pPosture != nullptr ? m_pPosture->frontSpeed : 0.0f;
  const float B = m_pPosture != nullptr ? m_pPosture->backSpeed : 0.0f;
  const float S = m_pPosture != nullptr ? m_pPosture->sideSpeed : 0.0f;
  // Cleared before the early return below, so the toggle is dropped for bodies placed by another
  // machine as well.
  m_flags &= ~PF_CROUCHTOGGLED;
  // A body another machine places moves by its places alone, its rise and dive too.
  if (body->PlacedElsewhere()) {
    return;
  }
  qenVec3 velocity = body->GetVelocity();
  AddMoveInput(velocity, m_cmd, forward, Right(yaw), F, B, S);
  body->SetVelocity(velocity);
  const float ascent = info != nullptr ? info->swimAcentVelocity * 0.5f : 0.0f;
  // Added on each tic the button is held, on top of any climb from the look pitch; jump and crouch
  // together cancel out.
  if (m_cmd.buttons & Bit(INPUT_ACTION_JUMP)) {
    body->SetVelocityZ(body->GetVelocity().z + ascent);
  }
  if (m_cmd.buttons & Bit(INPUT_ACTION_CROUCH)) {
    body->SetVelocityZ(body->GetVelocity().z - ascent);
  }
}

// Sets the velocity from the buttons alone, so flight keeps no momentum and analog movement isn't
// read. Where opposite buttons are held, backward, strafe left and climbing win.
void qenSkarnPlayer::Fly() {
  UpdateView();
  qenSkarnObject* body = m_pObject;
  const uint32_t b = m_cmd.buttons;
  const float yaw = body->m_yaw.Value();
  qenVec3 velocity;
  if (b & Bit(INPUT_ACTION_BACKWARD)) {
    velocity.x = -std::sin(yaw) * FLY_SPEED;
    velocity.y = -std::cos(yaw) * FLY_SPEED;
  } else if (b & Bit(INPUT_ACTION_FORWARD)) {
    velocity.x = std::sin(yaw) * FLY_SPEED;
    velocity.y = std::cos(yaw) * FLY_SPEED;
  }
  if (b & (Bit(INPUT_ACTION_STRAFELEFT) | Bit(INPUT_ACTION_STRAFERIGHT))) {
    qenVec3 right;
    AnglesToVectors(nullptr, nullptr, &right, yaw, 0.0f, 0.0f);
    if (b & Bit(INPUT_ACTION_STRAFELEFT)) {
      velocity -= right * FLY_SPEED;
    } else {
      velocity += right * FLY_SPEED;
    }
  }
  velocity.z = (b & Bit(INPUT_ACTION_JUMP)) ? FLY_CLIMB : (b & Bit(INPUT_ACTION_CROUCH)) ? -FLY_CLIMB : 0.0f;
  body->SetVelocity(velocity);
  // No clipping: the body goes where the input takes it, into the sector found there.
  body->AddOrigin(velocity);
  sprite_s* sprite = body->m_pSpriteOwner;
  // The sprite's sector must follow a move made without clipping. When no sector is found at the
  // new place, the sprite keeps the one it had.
  if (sector_s* found =
          qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, body->GetOrigin(), false)) {
    if (static_cast<int>(found->index) != sprite->sectnum) {
      sprite->ChangeSector(static_cast<int>(found->index));
    }
  }
}

// The spring follows the eye's world height and the view moves half the remaining way to it each
// tic, which smooths steps and landings. Flight skips both and fixes the eye to the body.
void qenSkarnPlayer::UpdateViewHeight() {
  qenSkarnObject* body = m_pObject;
  const float target = (m_pPosture != nullptr ? m_pPosture->viewHeight : 0.0f) + body->GetOrigin().z;
  if (m_flags & PF_FLY) {
    m_fLandingDip = 0.0f;
    m_fViewHeight = target;
    return;
  }
  StepSpring(m_viewSpring, body->GetVelocity().z, target);
  m_fViewHeight += (m_viewSpring.position - m_fViewHeight) * 0.5f;
  if (const sector_s* sector = BodySector(body)) {
    float ceilingZ = 0.0f, floorZ = 0.0f;
    sector->GetCeilingFloorZ(body->GetOrigin().x, body->GetOrigin().y, &ceilingZ, &floorZ);
    // Keeps the eye 4 units inside the room, except at linked floors and ceilings, which it may
    // cross. In a room lower than 8 units the ceiling decides, being tested last: floor 0 and
    // ceiling 6 end at 2.
    if (m_fViewHeight < floorZ + 4.0f && !sector->HasFloorLink()) {
      m_fViewHeight = floorZ + 4.0f;
    }
    if (m_fViewHeight > ceilingZ - 4.0f && !sector->HasCeilingLink()) {
      m_fViewHeight = ceilingZ - 4.0f;
    }
  }
}

void qenSkarnPlayer::UpdateWeaponHeight() {
  qenSkarnObject* body = m_pObject;
  const float target = (m_pPosture != nullptr ? m_pPosture->weaponHeight : 0.0f) + body->GetOrigin().z;
  StepSpring(m_weaponSpring, body->GetVelocity().z, target);
  m_fWeaponHeight += (m_weaponSpring.position - m_fWeaponHeight) * 0.5f;
  // m_fWeaponHeight is a world height; the aim height is the same value relative to the body's
  // origin.
  m_fAimHeight = m_fWeaponHeight - body->GetOrigin().z;
}

// Phases set the rhythm and m_fBobAmplitude the strength, which loses 4 a tic and regains the
// horizontal speed on the ground, up to 60. Standing still thus fades the motion out.
void qenSkarnPlayer::UpdateBob() {
  qenSkarnObject* body = m_pObject;
  // The amplitude is divided by this value, so a drag height below 1 is raised to 1.
  const float a = body->m_pActorInfo != nullptr ? std::max(body->m_pActorInfo->dragHeight, 1.0f) : 256.0f;
  m_fBobAmplitude = std::max(m_fBobAmplitude - 4.0f, 0.0f);
  const skarnPosture_s zero;
  const skarnPosture_s& posture = m_pPosture != nullptr ? *m_pPosture : zero;
  auto swayFrom = [&](float amplitude) {
    // The height uses twice the phase and the width once, so the weapon goes up and down twice for
    // each swing from side to side.
    m_swayBob.height = std::sin(2.0f * m_swayBob.phase) * (amplitude / a) * 0.5f * posture.swayV;
    m_swayBob.width = std::cos(m_swayBob.phase - PI / 3.0f) * (amplitude / a) * 0.5f * posture.swayH;
  };
  if (m_flags & PF_FLY) {
    m_fBobAmplitude = 0.0f;
    m_moveBob.phase = m_swayBob.phase = 0.0f;
  } else if (body->m_flags & AF_SWIMMING) {
    m_moveBob.phase += 2.0f * PI / 256.0f;
    m_swayBob.phase += 2.0f * PI / 256.0f;
    // A fixed 0.4 replaces the amplitude here, so a swimmer at rest keeps bobbing up and down
    // while the sideways motion fades.
    m_moveBob.height = std::sin(2.0f * m_moveBob.phase) * posture.bobV * 0.4f;
    m_moveBob.width = std::cos(m_moveBob.phase - PI / 4.0f) * (m_fBobAmplitude / a) * posture.bobH;
    swayFrom(m_fBobAmplitude);
  } else {
    const xsprite_s* x = body->GetXSprite();
    // Farther above the floor than the drag height, phases and offsets hold their last values;
    // just the amplitude goes on falling.
    if (x != nullptr && a > static_cast<float>(x->distToFloor)) {
      // A bobSpeed of 16 advances the phase by 2 * PI / 64, a full cycle in 64 tics. The sway runs
      // at half that pace.
      const float g = posture.bobSpeed * 2.0f * 2.0f * PI / 2048.0f;
      m_moveBob.phase += g;
      m_swayBob.phase += g / 2.0f;
      if (m_fBobAmplitude < MAX_BOB) {
        const float speed = std::sqrt(body->GetVelocity().x * body->GetVelocity().x +
                                      body->GetVelocity().y * body->GetVelocity().y);
        m_fBobAmplitude = std::min(m_fBobAmplitude + speed, MAX_BOB);
      }
      m_moveBob.height = std::sin(2.0f * m_moveBob.phase) * (m_fBobAmplitude / a) * posture.bobV;
      m_moveBob.width = std::cos(m_moveBob.phase - PI / 4.0f) * (m_fBobAmplitude / a) * posture.bobH;
      swayFrom(m_fBobAmplitude);
    }
  }
  const int user = LocalUser(this);
  // Only the offsets are zeroed: phase and amplitude run on, so switching the option back on picks
  // up the current motion.
  if (!UserOption("g_viewBobbing", user)) {
    m_moveBob.width = m_moveBob.height = 0.0f;
  }
  if (!UserOption("g_weaponSwaying", user)) {
    m_swayBob.width = m_swayBob.height = 0.0f;
  }
}

// Acts on a falling body and, past the contacts, only on an impact above the actor's landImpact;
// softer landings leave no dip, count or sound.
void qenSkarnPlayer::OnLand(sector_s* sector, int impact) {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr || !(body->m_flags & AF_FALLING)) {
    return;
  }
  body->ProcessContacts();
  const skarnPlayerInfo_s* info = PlayerInfo(body);
  if (info == nullptr || impact <= info->landImpact) {
    return;
  }
  m_fLandingDip = body->GetVelocity().z * 2.0f;
  if (sector == nullptr) {
    sector = BodySector(body);
  }
  int picnum = sector != nullptr ? sector->floor.picnum : -1;
  const qenSkarnObject* stepped = body->m_clipInfo.pSteppedObject;
  // A blocking object underfoot decides the surface instead of the sector's floor, so landing on a
  // crate sounds like the crate.
  if (stepped != nullptr && stepped->m_pSpriteOwner != nullptr && (stepped->m_pSpriteOwner->cstat & SPRF_BLOCKING)) {
    picnum = stepped->m_pSpriteOwner->picnum;
  }
  const int surface = g_cSurfaceManager.GetSurfaceType(picnum);
  const int sound = surface < skarnPlayerInfo_s::SURFACE_TYPES ? info->landSFX[surface] : -1;
  m_actions.landings++;
  // The record holds 16 bits, so a sound number that doesn't fit becomes -1, meaning no surface
  // sound. The hard flag is separate: an impact of 481 or more sets it even then.
  m_lastLanding = {static_cast<int16_t>(sound >= 0 && sound <= INT16_MAX ? sound : -1), impact >= LAND_HARD_IMPACT};
  PlayLandingSounds(m_lastLanding);
}

void qenSkarnPlayer::PlayJumpSound() {
  const skarnPlayerInfo_s* info = PlayerInfo(m_pObject);
  if (info != nullptr && info->jumpSFX >= 0) {
    m_pObject->PlaySFX(info->jumpSFX);
  }
}

// Works from the record alone, without the impact or the surface, and the two sounds are
// independent: a hard landing with surface -1 plays just the second.
void qenSkarnPlayer::PlayLandingSounds(const landingSounds_s& landing) {
  qenSkarnObject* body = m_pObject;
  if (landing.surface >= 0) {
    body->PlaySFX(landing.surface, -1, 0);
  }
  if (landing.hard) {
    body->m_soundChannel = SFX()->Play3DSound(body, LAND_HARD_SOUND, 0, 0);
  }
}
