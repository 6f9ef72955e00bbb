// A client's tics on the host. Each input message of the client repeats its last tics:
// the buttons each sampled and the weapon it had when it began. The host's intake
// (ClientTicIntake.h) says which of them it holds and when each plays, on the host's own
// clock and by when they arrived; this file keeps what each tic says and plays them as
// told. A tic's think steps the client's weapon once, as the client's own think did (the
// weapon chosen between tics, the weapon keys, then the weapon with the tic's buttons). The
// host stays authoritative: it cycles and fires by its own weapons and rounds, and takes a
// chosen weapon only when the player owns it.
// Each block also says where the client had its body after the block's newest tic ran;
// that tic, once its buttons have played, moves the body there, so the host's body of the
// client goes only where the client's own was, in its order, and waits with the weapon
// while the client is silent. A tic whose place was lost goes between the places around
// it, through the same move as a place the client sent; its buttons play when it comes
// after all.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>
#include <utility>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/network/NetGameSession.h"
#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameUnits.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"

namespace {

constexpr uint32_t CLIENT_TIC_WARNING_GAP = 60;

// The longest way between two of a client's places that a tic between them takes its
// share of: a longer one is no walk (a pass through a sector link).
constexpr float PLACE_BETWEEN_MOST = 256.0f;

// A body's fall carried on over the tics between two of a client's places goes its way
// when it ends this near the later place: the client's body fell as its own move falls.
constexpr float FALL_REACH = 0.5f;
// The most tics between two places in one fall that the speed at the later is taken over:
// the drag, which the speed leaves aside, tells over longer.
constexpr int32_t FALL_SPAN_MOST = 16;
// The most tics a stream's first place follows the body's own fall down to it: longer falls
// have long reached the speed the drag holds them to.
constexpr int32_t FIRST_FALL_MOST = 256;

int32_t Ahead(uint32_t number, uint32_t of) { return static_cast<int32_t>(number - of); }

qenCvar cvarClientTicLog("sv_clientticlog", "0",
                         "Logs what the host takes of each client's tics: arrivals, press records, cuts, its "
                         "socket's late reads, tics that never came and the steps that press",
                         CVF_INT, 0.0f, 1.0f);

// A line of the client tics' log: what a failing run saw, to be replayed in one process.
__attribute__((format(printf, 1, 2))) void ClientTicLog(const char* format, ...) {
  if (cvarClientTicLog.GetInt() == 0) {
    return;
  }
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  qenPlatform::cApp->Printf("clientTics: %s\n", line);
}

}  // namespace

void qenSkarnPlayer::TakeClientTics(uint32_t first, uint32_t count, const inputTic_s* tics, int16_t body,
                                    const bodyPlace_s* place, const uint8_t* presses, int64_t arrival) {
  m_bClientTics = true;
  if (count == 0) {
    return;  // nothing to order it by
  }
  const uint32_t newest = first + count - 1;
  qenSkarnClientTicIntake& intake = m_clientStream.intake;
  if (body < 0) {
    // Not live: its tics were made for no body of this player's in play, and none of them
    // plays on one later.
    if (m_clientStream.body >= 0) {
      intake.PassTo(newest);
      m_clientStream.presses.DropUpTo(newest);
    }
    return;
  }
  if (body != m_clientStream.body) {
    // A new body (a join, a respawn): nothing sent for an earlier one plays on it.
    BeginClientTics(newest, body);
  } else if (Ahead(newest, intake.Last()) < -static_cast<int32_t>(CLIENT_TIC_WINDOW)) {
    // Far behind what was played: no link holds a datagram that long, the client counts
    // afresh.
    if (ClientTicWarningDue()) {
      qenPlatform::cApp->Warning(
          "qenSkarnPlayer::TakeClientTics: the tics of player %d went back %u; taken afresh\n", m_nPlayerNum,
          intake.Last() - newest);
    }
    BeginClientTics(newest, body);
  }
  const uint32_t before = intake.Newest();
  HearHostRead();
  const int64_t came = m_clientClock.Next(HostDropped()) + arrival;
  if (Ahead(newest, before) > 0) {
    // New tics after a silence of the client's: the tics before the message's first that
    // have not come were a cut's. The silence is the time the host listened between the
    // datagrams that brought new tics, by when they came: whatever time the host did not
    // read its socket (a stop, a late read, the catch-up after them) is no part of it.
    clientTicStream_s& stream = m_clientStream;
    const int64_t silence = stream.heard ? m_clientClock.Listened(stream.heardAt, came) : 0;
    if (silence >= qenSkarnClientTicPresses::CUT_SILENCE) {
      stream.presses.Drop(before, first);
      ClientTicLog("player %d silent for %lld tics the host listened: the presses of tics %u-%u dropped",
                   m_nPlayerNum, static_cast<long long>(silence), before + 1, first - 1);
    }
    stream.heard = true;
    stream.heardAt = came;
  }
  ClientTicLog("player %d tics %u-%u came at %lld%s", m_nPlayerNum, first, newest, static_cast<long long>(came),
               place != nullptr ? ", a place" : "");
  const uint32_t dropped = intake.Came(first, count, tics, place, came, presses);
  if (dropped > 0 && ClientTicWarningDue()) {
    qenPlatform::cApp->Warning(
        "qenSkarnPlayer::TakeClientTics: player %d is %u tics ahead of the host; %u waiting tics dropped\n",
        m_nPlayerNum, newest - intake.Last(), dropped);
  }
  if (place != nullptr && Ahead(newest, before) >= 0) {
    // The body the stream's places move; whether the client has seen the host's own moves
    // of it goes by its newest place.
    m_clientStream.placed = m_pObject;
    m_clientStream.placeMoves = place->forcedMoves;
    UpdateBodyRole();
  }
}

void qenSkarnPlayer::TakeClientPressRecords(const inputPressRecord_s* records, uint32_t count, uint32_t through) {
  // The frames tell the client the newest tic through which it has sent every press.
  if (!m_bClientHeard || static_cast<int32_t>(through - m_clientHeard) > 0) {
    m_bClientHeard = true;
    m_clientHeard = through;
  }
  for (uint32_t r = 0; r < count; r++) {
    if (m_clientStream.presses.Record(records[r], m_clientStream.intake)) {
      ClientTicLog("player %d record of press %u of action %u, tic %u", m_nPlayerNum, records[r].number,
                   records[r].action, records[r].tic);
    }
  }
}

void qenSkarnPlayer::DropClientTics() {
  m_clientStream.Reset();
  UpdateBodyRole();
}

void qenSkarnPlayer::BeginClientTics(uint32_t newest, int16_t body) {
  DropClientTics();
  m_clientStream.body = body;
  m_clientStream.intake.Begin(newest - 1);
}

bool qenSkarnPlayer::ClientTicWarningDue() {
  const uint32_t now = qenSkarnGame::g_levelTics + 1;
  if (m_clientTicWarned != 0 && now - m_clientTicWarned < CLIENT_TIC_WARNING_GAP) {
    return false;
  }
  m_clientTicWarned = now;
  return true;
}

uint32_t qenSkarnPlayer::HostDropped() { return static_cast<uint32_t>(qen::EngineDroppedTics()); }

void qenSkarnPlayer::HearHostRead() {
  const qenNetGameSession& session = qenNetwork::GameSession();
  const uint32_t reads = session.GetReadCount();
  if (m_bClientRead && reads == m_clientReads) {
    return;
  }
  m_bClientRead = true;
  m_clientReads = reads;
  // When the read began, which a host that stood between its timing and its read puts
  // after the pass's tics; unknown, the coming tic's.
  const int64_t at = m_clientClock.Next(HostDropped()) + qen::EngineTicsFromComing(session.GetReadTime());
  if (m_clientClock.Deaf(at)) {
    ClientTicLog("player %d: the host read its socket at %lld, %lld tics after it last did", m_nPlayerNum,
                 static_cast<long long>(at), static_cast<long long>(at - m_clientClock.LastRead()));
  }
  m_clientClock.Read(at);
  m_clientTicBudget.Read(at);
}

void qenSkarnPlayer::PlayClientTics() {
  HearHostRead();
  // The host's time: this tic, and the tics of time a stand dropped since the last.
  m_clientClock.Tic(HostDropped());
  if (m_pObject != nullptr && m_pObject->Role() == bodyRole_e::CLIENT_PLACES) {
    // What the body met stands for the tic that moved it: a body no place moves this tic
    // meets nothing, as a still body's own move does.
    m_pObject->m_clipInfo.Reset();
  }
  qenSkarnClientTicIntake& intake = m_clientStream.intake;
  const uint32_t count = intake.Due(m_clientClock.Now(), m_clientTicBudget);
  if (const uint32_t never = intake.TakeNeverCame(); never > 0) {
    ClientTicLog("player %d: %u tics never came by %lld", m_nPlayerNum, never,
                 static_cast<long long>(m_clientClock.Now()));
    if (ClientTicWarningDue()) {
      qenPlatform::cApp->Warning("qenSkarnPlayer::PlayClientTics: %u tics of player %d never came\n", never,
                                 m_nPlayerNum);
    }
  }
  for (uint32_t k = 0; k < count; k++) {
    const qenSkarnClientTicIntake::step_s step = intake.Steps()[k];
    const qenSkarnClientTicIntake::said_s& slot = intake.Said(step.number);
    switch (step.how) {
      case qenSkarnClientTicIntake::play_e::PLAY: {
        // A tic whose own datagram was lost came with a later one, without its place.
        const std::optional<bodyPlace_s> place = slot.place ? slot.place : PlaceBetween(step.number);
        PlayClientTic(slot, place ? &*place : nullptr, step.number, !slot.place, false);
        break;
      }
      case qenSkarnClientTicIntake::play_e::BRIDGE:
        // Its place between its neighbours; its buttons wait for it to come.
        if (const std::optional<bodyPlace_s> between = PlaceBetween(step.number)) {
          PlaceClientBody(*between, step.number, true);
        }
        break;
      case qenSkarnClientTicIntake::play_e::LATE:
        PlayClientTic(slot, nullptr, step.number, false, true);
        break;
    }
    // The stream ends with the body (a pickup that ends the level, a death).
    if (m_clientStream.body < 0) {
      break;
    }
  }
}

std::optional<bodyPlace_s> qenSkarnPlayer::PlaceBetween(uint32_t number) const {
  const qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr || body->Role() != bodyRole_e::CLIENT_PLACES) {
    return std::nullopt;
  }
  // The next place held, `steps` tics on from the body's.
  const bodyPlace_s* next = nullptr;
  const qenSkarnClientTicIntake& intake = m_clientStream.intake;
  int32_t steps = 0;
  for (uint32_t k = number + 1; Ahead(intake.Newest(), k) >= 0 && Ahead(k, number) <= static_cast<int32_t>(CLIENT_TIC_WINDOW); k++) {
    const std::optional<bodyPlace_s>& place = intake.Said(k).place;
    if (intake.Holds(k) && place) {
      next = &*place;
      steps = m_clientStream.placedAny ? Ahead(k, m_clientStream.placedTic) : Ahead(k, number) + 1;
      break;
    }
  }
  if (next == nullptr || steps < 2 || next->forcedMoves != m_wTeleportCount) {
    return std::nullopt;
  }
  const qenVec3 from = body->GetOrigin();
  const qenVec3 way = next->origin - from;
  if (!std::isfinite(way.x) || !std::isfinite(way.y) || !std::isfinite(way.z) ||
      way.x * way.x + way.y * way.y + way.z * way.z > PLACE_BETWEEN_MOST * PLACE_BETWEEN_MOST) {
    return std::nullopt;
  }
  const float share = 1.0f / static_cast<float>(steps);
  bodyPlace_s place = *next;
  place.origin = from + way * share;
  // A body falling freely goes on with its fall, when that reaches the next place, rather
  // than the straight way: its step here is the fall's, and a fall that reaches the floor
  // lands on the tic the client's did.
  const qenSkarnClientTicIntake::left_s* fall = m_clientStream.AtPlace();
  if (fall != nullptr && fall->falls && next->sector == body->m_pSpriteOwner->sectnum &&
      body->FallsFreelyTo(next->sector)) {
    const int32_t ahead = std::clamp(Ahead(number, m_clientStream.placedTic), 1, steps);
    qenSkarnObject::fall_s here, end = {from.z, fall->fallSpeed, false};
    for (int32_t t = 1; t <= steps; t++) {
      end = body->FallOneTic(end);
      if (t == ahead) {
        here = end;
      }
    }
    if (std::abs(end.z - next->origin.z) <= FALL_REACH) {
      place.origin.z = here.z;
    }
  }
  // In the next place's sector or the body's, whichever holds it.
  place.sector = -1;
  for (const int sector : {static_cast<int>(next->sector), static_cast<int>(body->m_pSpriteOwner->sectnum)}) {
    if (place.sector < 0 && sector >= 0 &&
        static_cast<uint32_t>(sector) < qenSkarnLevel::g_nSectors.Length() &&
        qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)].Inside(place.origin.x, place.origin.y)) {
      place.sector = static_cast<int16_t>(sector);
    }
  }
  if (place.sector < 0) {
    return std::nullopt;
  }
  // The facing turns the short way round.
  constexpr float turn = 2.0f * std::numbers::pi_v<float>;
  const float yaw = std::remainder(next->yaw - body->m_yaw, turn);
  place.yaw = body->m_yaw + (std::isfinite(yaw) ? yaw * share : 0.0f);
  place.pitch = body->m_pitch + (next->pitch - body->m_pitch) * share;
  return place;
}

void qenSkarnPlayer::TakeClientWeapon(int16_t current, int16_t pending) {
  // The weapon the client chose (a weapon's number, a pickup's switch), or the one it has
  // in hand when it differs.
  if (pending >= 0) {
    if (HasWeapon(pending)) {
      m_wPendingWeapon = pending;
    }
  } else if (current != m_wCurrentWeapon && HasWeapon(current)) {
    m_wPendingWeapon = current;
  }
}

void qenSkarnPlayer::PlaceClientBody(const bodyPlace_s& place, uint32_t number, bool between) {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  body->m_yaw = place.yaw;
  body->m_pitch = place.pitch;
  // A move the host made itself stands until the client has seen it.
  qenSkarnClientTicIntake::left_s left = {
      .known = true, .sent = !between, .z = place.origin.z, .sector = place.sector};
  if (place.forcedMoves == m_wTeleportCount) {
    // The tics since the body's last place: the step's speed is one tic's.
    const int32_t tics =
        std::clamp(m_clientStream.placedAny ? Ahead(number, m_clientStream.placedTic) : 1, 1, CLIENT_TIC_CATCH_UP);
    // A landing here is judged by the speed of the client's own fall carried on over those
    // tics, whichever places came: the step into the floor is cut short by it, and a step
    // in the air is faster than the speed by the drop gravity adds to it.
    const qenSkarnClientTicIntake::left_s* fall = m_clientStream.AtPlace();
    const float fromZ = body->GetOrigin().z;
    const float fell = body->GetVelocity().z;
    // A fall through a floor or ceiling link goes on elsewhere on the map at the speed it
    // had: the link moves the body, not its fall. Only a fall that passes no link is
    // followed down to the place, in a linked sector as in any other.
    const int here = body->m_pSpriteOwner->sectnum;
    const bool passes = body->PassesLinkTo(place.sector);
    const bool carries = fall != nullptr && fall->falls && body->FallsFreelyTo(here);
    const bool followed = carries && !passes;
    qenSkarnObject::fall_s carried = {fromZ, carries ? fall->fallSpeed : 0.0f, false};
    for (int32_t t = 0; carries && t < tics && !carried.landed; t++) {
      carried = body->FallOneTic(carried);
    }
    float cameDown = followed ? carried.speed : fell;
    const bool first = !m_clientStream.placedAny && body->FallsFreelyTo(place.sector);
    if (first) {
      // A stream's first place has no record of the client's fall (a join, a respawn above
      // the floor, its first messages come together): the body's own fall from where the
      // host has it, carried down to the place, lands there as the client's did (in a
      // linked sector too, where the fall passes no link), and goes on from there.
      qenSkarnObject::fall_s own = {fromZ, fell, false};
      for (int32_t t = 0; t < FIRST_FALL_MOST && !own.landed && own.z > place.origin.z; t++) {
        own = body->FallOneTic(own);
      }
      cameDown = own.speed;
    }
    body->MoveDudeTo(place.origin, place.sector, tics, cameDown);
    if (!followed && between && body->GetVelocity().z != 0.0f) {
      // A fall not followed (in water, through a sector link): a place between two keeps
      // the speed the body came down with, as the halves of a fall are each slower.
      body->SetVelocityZ(fell);
    }
    // The fall's speed at this place: the fall carried through a link, or the body's own
    // down to a stream's first place, or from the last place the client sent in the same
    // fall, or a place between that followed the fall, or else the step here.
    left.falls =
        body->FallsFreelyTo(body->m_pSpriteOwner->sectnum) && (!passes || (carries && !carried.landed));
    if (left.falls) {
      const qenSkarnClientTicIntake::left_s* sent = m_clientStream.LastSent();
      const int32_t span = sent != nullptr ? Ahead(number, m_clientStream.sentTic) : 0;
      if (passes) {
        left.fallSpeed = carried.speed;
      } else if (first) {
        left.fallSpeed = cameDown;
      } else if (between && followed && place.origin.z == carried.z) {
        left.fallSpeed = carried.speed;
      } else if (!between && sent != nullptr && sent->sector == place.sector && span >= 1 &&
                 (sent->falls ? span <= FALL_SPAN_MOST : span == 1)) {
        left.fallSpeed = body->SpeedAfterFall(place.origin.z - sent->z, span);
      } else {
        left.fallSpeed = body->SpeedAfterFall(place.origin.z - fromZ, tics);
      }
    }
    if (HasAuthority()) {
      CheckPickups();
    }
  }
  // What the tic left: the place the next tic began at, and the fall there.
  left.grounded = body->OnGround();
  m_clientStream.intake.Leaves(number, left);
  m_clientStream.placedTic = number;
  m_clientStream.placedAny = true;
  if (!between) {
    m_clientStream.sentTic = number;
    m_clientStream.sentAny = true;
  }
  body->UpdateSprite();
}

// What the presses ask of the player: its gun, its body, the host's time, and a step of
// the weapon and the jump between the client's tics.
class qenSkarnPlayer::clientPressSteps_t final : public qenSkarnClientTicPresses::player_i {
 public:
  explicit clientPressSteps_t(qenSkarnPlayer& player) : m_player(player) {}
  bool WeaponReady() const override {
    const qenSkarnWeaponObject* weapon = m_player.CurrentWeapon();
    return weapon == nullptr || (weapon->m_nState == WEAPON_STATE_IDLE && m_player.m_wPendingWeapon < 0);
  }
  bool JumpReady() const override {
    qenSkarnObject* body = m_player.m_pObject;
    return body != nullptr && body->m_pSpriteOwner != nullptr && body->Role() == bodyRole_e::CLIENT_PLACES &&
           !(body->m_flags & AF_SWIMMING) && !(m_player.m_flags & PF_JUMPHELD) && body->OnGround();
  }
  bool TakeStep() override {
    const qenSkarnObject* body = m_player.m_pObject;
    return body != nullptr && body->m_pSpriteOwner != nullptr && m_player.m_clientTicBudget.Take();
  }
  bool PlayBetween(uint32_t buttons, bool canJump, const inputTic_s* facing) override {
    if (buttons != 0) {
      ClientTicLog("player %d step of its own at %lld: buttons %#x", m_player.m_nPlayerNum,
                   static_cast<long long>(m_player.m_clientClock.Now()), buttons);
    }
    return m_player.StepClientTic(buttons, true, canJump, facing);
  }

 private:
  qenSkarnPlayer& m_player;
};

void qenSkarnPlayer::PlayClientTic(const qenSkarnClientTicIntake::said_s& said, const bodyPlace_s* place,
                                   uint32_t number, bool between, bool late) {
  qenSkarnClientTicPresses& presses = m_clientStream.presses;
  clientPressSteps_t steps(*this);
  const uint32_t buttons = presses.Step(number, late, m_clientStream.intake, said, steps);
  if (((buttons ^ m_clientLoggedButtons) & qenSkarnClientTicPresses::ACTING) != 0) {
    ClientTicLog("player %d tic %u%s at %lld: buttons %#x", m_nPlayerNum, number, late ? " (late)" : "",
                 static_cast<long long>(m_clientClock.Now()), buttons & qenSkarnClientTicPresses::ACTING);
    m_clientLoggedButtons = buttons;
  }
  // The steps before it may have ended the body (a death).
  if (m_pObject == nullptr || m_pObject->m_pSpriteOwner == nullptr) {
    return;
  }
  // A late tic's jump acts only as a press of its own: out of turn, its buttons say
  // nothing of whether the jump is held now.
  const bool takeJump = !late || (buttons & qenSkarnClientTicPresses::JUMP) != 0;
  const bool canJump =
      takeJump && presses.JumpCould(number, m_clientStream.intake, said.tic, late, m_pObject->OnGround());
  // The tic aims from the facing it began at on the client, wherever the host's body is
  // (bridged, late, a stall's backlog); a waiting press acting with it, from its own tic's.
  const inputTic_s* facing = presses.Aimed() != nullptr ? presses.Aimed() : &said.tic;
  TakeClientWeapon(said.tic.current, said.tic.pending);
  presses.Played(number, StepClientTic(buttons, takeJump, canJump, facing));
  // Then the body goes where the tic left it on the client.
  if (place != nullptr) {
    PlaceClientBody(*place, number, between);
  }
}

bool qenSkarnPlayer::StepClientTic(uint32_t buttons, bool takeJump, bool canJump, const inputTic_s* facing) {
  // A facing that is no number (a peer's) aims as the body faces.
  if (facing != nullptr && facing->began && std::isfinite(facing->yaw) && std::isfinite(facing->pitch)) {
    UpdateAutoAim(facing->yaw, facing->pitch);
  } else {
    UpdateAutoAim();
  }
  const bool jumped = takeJump && TakeClientJump(buttons, canJump);
  StepClientWeapon(buttons);
  return jumped;
}

bool qenSkarnPlayer::TakeClientJump(uint32_t buttons, bool canJump) {
  if (m_pObject->Role() != bodyRole_e::CLIENT_PLACES || (m_pObject->m_flags & AF_SWIMMING)) {
    return false;
  }
  const auto jumps = m_actions.jumps;
  TakeJump(buttons, false, canJump);
  return m_actions.jumps != jumps;
}

void qenSkarnPlayer::StepClientWeapon(uint32_t buttons) {
  const uint32_t held = m_cmd.buttons;
  m_cmd.buttons = buttons;
  CycleByWeaponKeys(buttons);
  if (CurrentWeapon() != nullptr) {
    UpdateWeapon();
  }
  m_cmd.buttons = held;
}
