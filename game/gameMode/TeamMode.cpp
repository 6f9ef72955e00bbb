// Team play and capture the flag.
#include <cstring>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetBuffer.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/gameMode/ModeFlowHooks.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/SFX.h"
#include "game/world/ActorFactory.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenGameModeTeam, qenGameMode);

using qenGameModePlayers::IsConnected;
using qenGameModePlayers::Player;

namespace {

const qenGameModeRegistration g_registerTeam(GAMEMODE_TEAM, &qenGameModeTeam::s_runtimeClass);

// Trigger commands and channels.
constexpr int32_t CMD_OFF = 0;
constexpr int32_t CMD_ON = 1;
constexpr int32_t CHANNEL_FRAG_ENEMY = 15;  // also a blue suicide
constexpr int32_t CHANNEL_FRAG_MATE = 16;   // also a red suicide
constexpr int32_t SOURCE_SPRITE = 3;
constexpr int32_t STAT_FLAG = 3;

constexpr int32_t DROPPED_XREPEAT = 48;
constexpr int32_t DROPPED_CLIPDIST = 32;
constexpr uint8_t PALETTE_BLUE = 10;
constexpr uint8_t PALETTE_RED = 2;

// Guards the two-entry score arrays and COLOURS, which a team number of -1 or 2 would index out of
// bounds.
bool ValidTeam(int32_t team) {
  return team == qenGameModeTeam::TEAM_BLUE || team == qenGameModeTeam::TEAM_RED;
}

// What differs between the two colours.
struct flagColour_t {
  // The bit in the player's m_flags while he holds this colour's flag.
  uint32_t carries;
  // The rxID by which MessageBase finds this colour's base sprites.
  int32_t baseChannel;
  int32_t droppedType;
  uint8_t palette;
  int32_t soundDropped, soundStolen, soundReturned, soundCaptured;
  const char* name;  // "Blue Flag"
  const char* returnedToBase;
};

// Indexed by team number, so the blue row stays at 0 and the red one at 1. The rows are positional
// and the four sounds share one type, so the compiler would not notice two of them swapped.
const flagColour_t COLOURS[2] = {
    {qenGameModeTeam::CARRIES_BLUE, qenGameModeTeam::BLUE_BASE_CHANNEL, qenGameModeTeam::DROPPED_BLUE,
     PALETTE_BLUE, qenGameModeTeam::SOUND_BLUE_DROPPED, qenGameModeTeam::SOUND_BLUE_STOLEN,
     qenGameModeTeam::SOUND_BLUE_RETURNED, qenGameModeTeam::SOUND_BLUE_CAPTURED, "Blue Flag",
     "Blue Flag returned to base."},
    {qenGameModeTeam::CARRIES_RED, qenGameModeTeam::RED_BASE_CHANNEL, qenGameModeTeam::DROPPED_RED,
     PALETTE_RED, qenGameModeTeam::SOUND_RED_DROPPED, qenGameModeTeam::SOUND_RED_STOLEN,
     qenGameModeTeam::SOUND_RED_RETURNED, qenGameModeTeam::SOUND_RED_CAPTURED, "Red Flag",
     "Red Flag returned to base."},
};


// A text to every player: the acting player's name (when there is one) and the rest.
void Broadcast(qenSkarnPlayer* player, const char* rest) {
  qenStr text;
  if (player != nullptr) {
    text = player->GetName();
  }
  text += rest;
  PlayerMgr()->BroadcastMessage(text);
}

// Every sprite of the flag list listening on the base's channel gets the command.
void MessageBase(int32_t team, int32_t command) {
  const qenSkarnLinkList& list = qenSkarnLevel::g_statusSpriteList;
  // List 3 exists only when there are at least four lists; otherwise there is no base to message.
  if (STAT_FLAG >= list.ListCount()) {
    return;
  }
  for (int32_t i = list.Head(STAT_FLAG); i >= 0;) {
    // Taken before the message goes out, because a sprite that changes lists while handling it
    // would lead the walk astray.
    const int32_t next = list.Next(i);
    const sprite_s* sprite = qenSkarnLevel::GetSprite(i);
    const xsprite_s* x = sprite != nullptr ? sprite->GetXSprite() : nullptr;
    if (x != nullptr && x->rxID == COLOURS[team].baseChannel) {
      Trigger().MessageSprite(i, qenSkarnEventMessage{i, command, SOURCE_SPRITE, 0});
    }
    i = next;
  }
}

// The body's record of the base whose flag it carries.
int32_t* FlagTarget(qenSkarnPlayer* player, int32_t team) {
  // Null without a body or without its extra record. DropFlag relies on this to tell that no base
  // is known for the flag.
  xsprite_s* x = player->m_pObject != nullptr ? player->m_pObject->GetXSprite() : nullptr;
  if (x == nullptr) {
    return nullptr;
  }
  return team == qenGameModeTeam::TEAM_BLUE ? &x->blueFlagTarget : &x->redFlagTarget;
}

// A base of -1 stands for no flag carried. Without a body the call does nothing, so callers clear
// the carry bit separately.
void SetFlagTarget(qenSkarnPlayer* player, int32_t team, int32_t base) {
  if (int32_t* target = FlagTarget(player, team)) {
    *target = base;
  }
}

// A dropped flag's object leaves at the end of the tic; its return event goes with it.
void DeleteDroppedFlag(qenSkarnObject* flag) {
  flag->RemoveFromEventQueue();
  flag->Postpone(STAT_FREE);
}

int32_t ReadScore(qenNetBuffer& buffer) {
  // The length is checked before reading, so a short buffer is marked as failed and the score
  // reads as 0.
  if (buffer.HasError() || buffer.BytesLeft() < 4) {
    buffer.SetError();
    return 0;
  }
  return buffer.ReadLong();
}

}  // namespace

qenGameModeTeam* TeamGameMode() {
  qenGameMode* mode = qenSkarnGame::GameMode();
  // The runtime class is checked before the cast, so the static_cast is reached only for a team
  // play object.
  return mode != nullptr && mode->IsKindOf(&qenGameModeTeam::s_runtimeClass)
             ? static_cast<qenGameModeTeam*>(mode)
             : nullptr;
}

void ReturnTeamFlag(qenSkarnObject* flag) {
  if (qenGameModeTeam* team = TeamGameMode()) {
    team->ReturnFlag(flag);
  }
}

void TouchTeamFlag(qenSkarnObject* flag, qenSkarnPlayer* player) {
  if (qenGameModeTeam* team = TeamGameMode()) {
    team->TouchFlag(flag, player);
  }
}

// Both arrays are filled whatever mode is live, so the caller need not clear them first.
void GetTeamScores(int32_t scores[2], int32_t timers[2]) {
  const qenGameModeTeam* team = TeamGameMode();
  for (int32_t i = 0; i < 2; i++) {
    scores[i] = team != nullptr ? team->m_teamScores[i] : 0;
    timers[i] = team != nullptr ? team->m_scoreFlashTimers[i] : 0;
  }
}

int32_t TeamScore(int32_t team) {
  const qenGameModeTeam* mode = TeamGameMode();
  return mode != nullptr && ValidTeam(team) ? mode->m_teamScores[team] : 0;
}

void SetTeamScore(int32_t team, int32_t score) {
  qenGameModeTeam* mode = TeamGameMode();
  if (mode != nullptr && ValidTeam(team)) {
    // Only the score is written: unlike AddTeamScore, this neither starts the flash nor tests the
    // frag limit.
    mode->m_teamScores[team] = score;
  }
}

void qenGameModeTeam::ResetScores() {
  m_teamScores[0] = m_teamScores[1] = 0;
  m_scoreFlashTimers[0] = m_scoreFlashTimers[1] = 0;
}

void qenGameModeTeam::Init() {
  m_flags &= static_cast<uint8_t>(~FLAG_SINGLEPLAYER);
  m_name = "Team";
  ResetScores();
}

void qenGameModeTeam::CollectPlayerStarts() {
  ResetScores();
  CollectStarts(START_TYPE);
}

void qenGameModeTeam::Tick() {
  ThinkConnectedPlayers();
  for (int32_t& timer : m_scoreFlashTimers) {
    // Counts down one per tic and stops at 0: 240 reaches 1 after 239 tics and 0 on the next. A
    // negative value also becomes 0.
    timer = timer > 1 ? timer - 1 : 0;
  }
  // Catches a carrier whose record went out of use with the flag still on it. Repeating this each
  // tic is harmless, since the first pass clears the carry bits and later ones find nothing to
  // return.
  if (HasAuthority()) {
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      if (!IsConnected(id)) {
        ReturnCarriedFlags(Player(id));
      }
    }
  }
  CheckTimeLimit();
}

void qenGameModeTeam::NewGame() {
  qenPlatform::cApp->DPrintf("-----qenGameModeTeam::NewGame: Initializing a new game-----\n");
  ResetScores();
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    // The lowest bit picks the team: player 4 gives 0 (blue), player 5 gives 1 (red). Connected or
    // not, each record gets its team before the reset below.
    Player(id)->m_nTeam = id & 1;
  }
  ResetConnectedPlayers();
}

void qenGameModeTeam::PlayerEnteredLevel() {
  EnterLevel("qenGameModeTeam::PlayerEnteredLevel: Not enough valid player starts in level\n",
             "qenGameModeTeam::PlayerEnteredLevel: Player object has no valid definition\n");
}

void qenGameModeTeam::OnPlayerLeaveLevel(int32_t id) {
  // The flags go home before the deathmatch handling runs, so the carry bits and the body are read
  // as the player left them. Only the host does this.
  if (HasAuthority()) {
    ReturnCarriedFlags(Player(id));
  }
  qenGameModeSB::OnPlayerLeaveLevel(id);
}

// The shared way home when no touching player is to be named: used for a carrier who left, a drop
// that found no place to lie and a dropped flag whose time ran out. The base is switched on again,
// which lets TouchFlag see its flag as present.
void qenGameModeTeam::ReturnFlagHome(int32_t team) {
  PlayFlagSound(COLOURS[team].soundReturned);
  MessageBase(team, CMD_ON);
  Broadcast(nullptr, COLOURS[team].returnedToBase);
}

void qenGameModeTeam::ReturnCarriedFlags(qenSkarnPlayer* player) {
  for (int32_t team : {TEAM_BLUE, TEAM_RED}) {
    if ((player->m_flags & COLOURS[team].carries) != 0) {
      // Cleared before the flag is sent home, so a later call cannot return the same flag twice.
      player->m_flags &= ~COLOURS[team].carries;
      SetFlagTarget(player, team, -1);
      ReturnFlagHome(team);
    }
  }
}

// Adds to the player's own frags first and to the team second, so a player with an invalid team
// still gets his frags. A negative amount is allowed: OnFrag passes -1 for a suicide.
void qenGameModeTeam::AddTeamScore(qenSkarnPlayer* player, int32_t amount, bool flash) {
  if (player == nullptr) {
    return;
  }
  if (qenSkarnPlayer* record = Player(player->m_nPlayerNum)) {
    record->m_nFrags += amount;
  }
  // The team number comes from the player record, which a save or a peer may fill.
  const int32_t team = player->m_nTeam;
  if (!ValidTeam(team)) {
    return;
  }
  m_teamScores[team] += amount;
  if (flash) {
    m_scoreFlashTimers[team] = FLASH_TICKS;
  }
  // A limit of 0 or less means none. The test is "at least" because a capture can jump past the
  // limit: with a limit of 50, a team at 45 goes to 55 and the level ends.
  const int32_t limit = cvarSvFragLimit.GetInt();
  if (limit > 0 && m_teamScores[team] >= limit) {
    qenSkarnGame::EndLevelFromMode();
  }
}

// Drops the victim's flags, then sorts the death into a kill or a suicide. The trigger events go
// out on host and client alike, but flags and scores change only with authority; clients get the
// scores through ReadSnapshot.
void qenGameModeTeam::OnFrag(qenSkarnPlayer* victim) {
  if (victim == nullptr) {
    return;
  }
  const bool authority = HasAuthority();
  if (authority) {
    if (victim->m_flags & CARRIES_BLUE) {
      DropFlag(victim, TEAM_BLUE);
    }
    if (victim->m_flags & CARRIES_RED) {
      DropFlag(victim, TEAM_RED);
    }
  }
  const int32_t k = victim->m_nFraggerPlayer;
  // The range is checked before the lookup, since the fragger number can lie outside the player
  // numbers when no player caused the death.
  qenSkarnPlayer* killer = k >= 0 && k < qenSkarnGame::MAX_PLAYERS ? Player(k) : nullptr;
  // A death by the victim's own hand, by no player or by one no longer connected falls through to
  // the suicide branch and costs the victim and his team one point.
  if (killer != nullptr && killer != victim && IsConnected(k)) {
    // A kill of a team mate differs only in the channel; the killer still scores one.
    const int32_t channel = killer->m_nTeam == victim->m_nTeam ? CHANNEL_FRAG_MATE : CHANNEL_FRAG_ENEMY;
    Trigger().SendEvent(0, SOURCE_SPRITE, channel, CMD_ON);
    if (authority) {
      AddTeamScore(killer, 1, false);
    }
    return;
  }
  Trigger().SendEvent(0, SOURCE_SPRITE, victim->m_nTeam == TEAM_BLUE ? CHANNEL_FRAG_ENEMY : CHANNEL_FRAG_MATE,
                      CMD_ON);
  if (authority) {
    AddTeamScore(victim, -1, false);
  }
}

void qenGameModeTeam::PlayFlagSound(int32_t soundId) {
  // Played locally and also sent through the flow hook, so host and clients hear the same sound.
  SFX()->StartSample(soundId, 255, false);
  ModeFlowHooks().sendPlaySound(-1, soundId, 255);  // no source object
}

// Turns a carried flag into a sprite on the floor, or sends it home when that is impossible. The
// base's index moves from the victim's record to the new sprite's owner, where TouchFlag picks it
// up for the next carrier.
void qenGameModeTeam::DropFlag(qenSkarnPlayer* victim, int32_t team) {
  if (victim == nullptr || !ValidTeam(team)) {
    return;
  }
  const flagColour_t& colour = COLOURS[team];
  // The carrier no longer holds it, whatever becomes of the dropped one.
  victim->m_flags &= ~colour.carries;
  qenSkarnObject* body = victim->m_pObject;
  const sprite_s* bodySprite = body != nullptr ? body->m_pSpriteOwner : nullptr;
  // Points into the body's record, so the base index must be read through it before it is
  // overwritten with -1.
  int32_t* target = FlagTarget(victim, team);
  if (bodySprite == nullptr || target == nullptr) {
    // Nowhere to lie: the flag goes home at once rather than being lost.
    ReturnFlagHome(team);
    return;
  }
  sprite_s* sprite = ActorFactory()->SpawnSprite(bodySprite->sectnum, body->GetOrigin(), STAT_FLAG, true);
  PlayFlagSound(colour.soundDropped);
  if (sprite == nullptr) {
    *target = -1;
    // The spawn failed, so no sprite exists whose timer could bring the flag back later; it has to
    // go home now.
    ReturnFlagHome(team);
    return;
  }
  sprite->picnum = DROPPED_FLAG_PICTURE;
  sprite->xrepeat = DROPPED_XREPEAT;
  sprite->yrepeat = DROPPED_XREPEAT;
  sprite->pal = colour.palette;
  sprite->SetClipdist(DROPPED_CLIPDIST);
  sprite->type = static_cast<uint16_t>(colour.droppedType);
  // Keeps the base's sprite index with the flag while nobody carries it.
  sprite->owner = static_cast<int16_t>(*target);
  qenSkarnObject* flag = sprite->object;
  // The height comes from the floor below the flag, not from the body, so a carrier killed in
  // mid-air leaves it within reach. The lower extent is subtracted to allow for the sprite's own
  // size.
  if (sector_s* sector = qenSkarnLevel::GetSector(sprite->sectnum)) {
    float top = 0.0f, bottom = 0.0f;
    sprite->GetExtents(top, bottom);
    flag->SetOriginZ(sector->GetZOfFloorPlane(flag->GetOrigin()) - bottom);
    flag->UpdateSprite();
  }
  // The event is tied to this sprite's index. A pickup before the 1800 ticks are over removes it
  // through DeleteDroppedFlag, so the flag is not sent home while someone carries it.
  Trigger().EventQueue().PostCallback(static_cast<int32_t>(sprite->index), FLAG_RETURN_TICKS,
                                      EV_CALLBACK_TEAM_FLAG);
  *target = -1;
  Broadcast(victim, team == TEAM_BLUE ? " dropped Blue Flag" : " dropped Red Flag");
}

// Handles dropped flags first, then the bases. A player of either team may pick up a dropped flag
// of either colour; one of his own colour must still be carried to its empty base to count as
// returned. At a base, its state, the player's team and his carry bits decide between steal,
// capture and return, and any other touch does nothing.
void qenGameModeTeam::TouchFlag(qenSkarnObject* flag, qenSkarnPlayer* player) {
  sprite_s* sprite = flag != nullptr ? flag->m_pSpriteOwner : nullptr;
  if (sprite == nullptr || player == nullptr || sprite->GetXSprite() == nullptr ||
      !ValidTeam(player->m_nTeam)) {
    return;
  }
  const int32_t type = sprite->type;
  if (type == DROPPED_BLUE || type == DROPPED_RED) {
    if (flag->IsPost()) {
      return;  // already taken this tic
    }
    const int32_t team = type == DROPPED_BLUE ? TEAM_BLUE : TEAM_RED;
    player->AddMessage(COLOURS[team].name, false);
    player->m_flags |= COLOURS[team].carries;
    // Hands the base index stored by DropFlag on to the new carrier.
    SetFlagTarget(player, team, sprite->owner);
    if (player->m_pObject != nullptr) {
      player->m_pObject->PlaySFX(DROPPED_FLAG_SOUND_PICKUP);
    }
    player->m_wPickupFlash = PICKUP_FLASH;
    DeleteDroppedFlag(flag);
    return;
  }
  if (type != BLUE_BASE && type != RED_BASE) {
    return;
  }
  const int32_t base = type == BLUE_BASE ? TEAM_BLUE : TEAM_RED;  // the flag kept at this base
  // The opposite team: 1 - 0 gives 1 and 1 - 1 gives 0.
  const int32_t other = 1 - base;
  // Read once before any base is messaged, because the choice of case and the scoring test at the
  // end must both use the state the player found.
  const bool atHome = sprite->GetXSprite()->bState;
  const flagColour_t& own = COLOURS[base];
  const flagColour_t& enemy = COLOURS[other];
  const char* rest = nullptr;  // after the player's name
  if (atHome && player->m_nTeam != base) {
    // Steal.
    player->m_flags |= own.carries;
    SetFlagTarget(player, base, static_cast<int32_t>(sprite->index));
    PlayFlagSound(own.soundStolen);
    MessageBase(base, CMD_OFF);
    rest = base == TEAM_BLUE ? " stole Blue Flag" : " stole Red Flag";
  } else if (atHome && player->m_nTeam == base && (player->m_flags & enemy.carries)) {
    // Capture.
    player->m_flags &= ~enemy.carries;
    PlayFlagSound(enemy.soundCaptured);
    MessageBase(other, CMD_ON);
    SetFlagTarget(player, other, -1);
    rest = other == TEAM_BLUE ? " captured Blue Flag!" : " captured Red Flag!";
  } else if (!atHome && player->m_nTeam == base && (player->m_flags & own.carries)) {
    // Return.
    player->m_flags &= ~own.carries;
    PlayFlagSound(own.soundReturned);
    MessageBase(base, CMD_ON);
    SetFlagTarget(player, base, -1);
    rest = base == TEAM_BLUE ? " returned Blue Flag" : " returned Red Flag";
  } else {
    return;
  }
  Broadcast(player, rest);
  player->m_wPickupFlash = PICKUP_FLASH;
  // Only a capture gets here with both conditions true: a steal needs the other team and a return
  // an empty base. A blue player (0) bringing the red flag to base 145 has base 0 and other 1: bit
  // 0x20000 is cleared, sound 8001 plays, the red base is switched on and blue gains 10.
  if (atHome && player->m_nTeam == base) {
    AddTeamScore(player, CAPTURE_SCORE, true);
  }
}

// Runs when a dropped flag's time is up. The colour is read from the sprite type before the
// deletion; a sprite of another type is removed without sound or message.
void qenGameModeTeam::ReturnFlag(qenSkarnObject* flag) {
  sprite_s* sprite = flag != nullptr ? flag->m_pSpriteOwner : nullptr;
  if (sprite == nullptr) {
    return;
  }
  if (sprite->type == DROPPED_BLUE) {
    ReturnFlagHome(TEAM_BLUE);
  } else if (sprite->type == DROPPED_RED) {
    ReturnFlagHome(TEAM_RED);
  }
  DeleteDroppedFlag(flag);
}

// Blue, then red, four bytes each: ReadSnapshot must read them in the same order.
void qenGameModeTeam::WriteSnapshot(qenNetBuffer& buffer) {
  buffer.WriteLong(m_teamScores[TEAM_BLUE]);
  buffer.WriteLong(m_teamScores[TEAM_RED]);
}

void qenGameModeTeam::ReadSnapshot(qenNetBuffer& buffer) {
  for (int32_t team : {TEAM_BLUE, TEAM_RED}) {
    const int32_t score = ReadScore(buffer);
    // Only a changed score is stored and restarts the flash, so repeated snapshots with equal
    // scores let the timer run out.
    if (score != m_teamScores[team]) {
      m_teamScores[team] = score;
      m_scoreFlashTimers[team] = FLASH_TICKS;
    }
  }
}

void qenGameModeTeam::Serialize(qenArchive& archive) {
  qenGameModeWithStarts::Serialize(archive);
  // Two blocks, first the scores and then the timers, each with one chunk of eight bytes.
  // Deserialize depends on this order and size.
  for (const int32_t* pair : {m_teamScores, m_scoreFlashTimers}) {
    qenChunkList list;
    list.AddChunk(pair, 2 * sizeof(int32_t));
    archive.AddBlock(list.GetData(), list.GetDataSize());
  }
}

void qenGameModeTeam::Deserialize(qenArchive& archive) {
  qenGameModeWithStarts::Deserialize(archive);
  // Zeroed first, so a damaged block leaves its own pair at 0 rather than at values from before
  // the load.
  ResetScores();
  for (int32_t* pair : {m_teamScores, m_scoreFlashTimers}) {
    int32_t size = 0;
    const uint8_t* block = archive.ReadBlock(&size);
    if (block == nullptr) {
      qenPlatform::cApp->Warning("qenGameModeTeam::Deserialize: damaged team scores\n");
      m_bLoadDamaged = true;
      return;
    }
    qenChunkList list(block, static_cast<uint64_t>(size));
    // The memcpy below copies exactly eight bytes, so a block with no chunk or another chunk size
    // is refused here and the load marked as damaged.
    if (list.GetChunkCount() < 1 || list.GetChunkSize() != 2 * static_cast<int32_t>(sizeof(int32_t))) {
      qenPlatform::cApp->Warning("qenGameModeTeam::Deserialize: damaged team scores\n");
      m_bLoadDamaged = true;
      return;
    }
    std::memcpy(pair, list.GetChunk(0), 2 * sizeof(int32_t));
  }
}
