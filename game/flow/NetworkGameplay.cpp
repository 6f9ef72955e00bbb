// The gameplay commands 10 to 16 (chat, HUD messages, sounds, a client's own damage and
// powerups) and the player-input message a client sends every tic.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/common/ByteOrder.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/network/NetworkObjectPool.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/InputCommand.h"
#include "game/flow/NetworkLocal.h"
#include "game/flow/Snapshot.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "game/world/SFX.h"

using namespace qenSkarnNet;

namespace {

constexpr int16_t PICKUP_FLASH = 30;
constexpr uint32_t BUTTON_CROUCH_STATE = 0x100;
constexpr uint32_t STATE_CROUCHING = 0x20;
constexpr uint32_t STATE_DEAD = 0x4;
constexpr uint32_t FIRE_BUTTONS = (1u << INPUT_ACTION_ATTACK) | (1u << INPUT_ACTION_ALTATTACK);
constexpr uint32_t WEAPON_KEYS = (1u << INPUT_ACTION_WEAPNEXT) | (1u << INPUT_ACTION_WEAPPREV);

qenSkarnObject* ObjectByNetID(int32_t netId) {
  if (netId < 0) {
    return nullptr;
  }
  // The game's only networked objects are its world objects.
  return static_cast<qenSkarnObject*>(NetworkObjectPool().GetObjectByNetID(netId));
}

// The player's body when it lies in a sector and has its sprite; null otherwise.
qenSkarnObject* PlacedBody(qenSkarnPlayer* player) {
  qenSkarnObject* body = player->m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr || body->GetSector() == nullptr) {
    return nullptr;
  }
  return body;
}

bool Finite(float v) { return std::isfinite(v); }

// A sound the host named for an object. A monster's sound never restarts the same sound
// on its channel: the host stops a monster's sounds first where one must restart.
void PlayAt(qenSkarnObject* object, int32_t sound, int32_t arg2, int32_t arg3) {
  const bool monster = object->m_pAI != nullptr && object->m_pPlayer == nullptr;
  object->PlaySFX(sound, arg2, monster ? arg3 | qenSkarnSFXLocal::PLAY_NO_RESTART : arg3);
}

// The sound commands: a sound of an object (or, for net id -1, one with no source) and
// the stop of every sound of an object.
void WritePlaySound(int32_t netId, int32_t soundId, int32_t arg2, int32_t arg3) {
  StartMessage(NETCMD_PLAY_SOUND);
  Msg().WriteShort(static_cast<int16_t>(netId));
  Msg().WriteLong(soundId);
  Msg().WriteLong(arg2);
  Msg().WriteLong(arg3);
}
void WriteStopSound(int32_t netId) {
  StartMessage(NETCMD_STOP_SOUND);
  Msg().WriteShort(static_cast<int16_t>(netId));
  Msg().WriteLong(-1);
  Msg().WriteLong(-1);
}

// Whether the presses hold one of these buttons (impulses or counted held actions).
bool Pressed(const inputPresses_s& presses, uint32_t buttons) {
  for (uint32_t k = 0; k < INPUT_IMPULSE_COUNT; k++) {
    if ((buttons & InputImpulseBit(k)) != 0 && presses.impulse[k] > 0) {
      return true;
    }
  }
  for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
    if ((buttons & InputHeldPressBit(k)) != 0 && presses.held[k] > 0) {
      return true;
    }
  }
  return false;
}

// The tics that follow a user's counts; false when it says more slots are filled than
// there are.
bool ReadTics(const uint8_t* p, qenNetworkMessages::pressCounts_t& out, uint32_t i) {
  out.firstTic[i] = LoadBE32(p);
  out.ticCount[i] = p[4];
  if (out.ticCount[i] > INPUT_TICS_SENT) {
    return false;
  }
  p += 5;
  for (uint32_t t = 0; t < out.ticCount[i]; t++, p += INPUT_TIC_SIZE) {
    out.tic[i][t].buttons = LoadBE32(p);
    out.tic[i][t].current = static_cast<int16_t>(LoadBE16(p + 4));
    out.tic[i][t].pending = static_cast<int16_t>(LoadBE16(p + 6));
  }
  return true;
}

// The forms of the counts that end an input message: the tag, the bytes from the tag to
// the first entry, an entry's bytes.
struct countsForm_t {
  uint8_t tag;
  uint64_t head;
  uint64_t entrySize;
};
constexpr countsForm_t COUNTS_FORMS[] = {
    {INPUT_LOAD_TAG, 2 + INPUT_LOAD_SIZE, INPUT_TIC_ENTRY_SIZE},
    {INPUT_TIC_TAG, 2, INPUT_TIC_ENTRY_SIZE},
    {INPUT_HELD_PRESS_TAG, 2, INPUT_HELD_PRESS_ENTRY_SIZE},
    {INPUT_PRESS_TAG, 2, INPUT_PRESS_ENTRY_SIZE},
};

// The blocks of a message of the form whose bytes after the type are `left`; 0 when none
// fit.
constexpr uint32_t FormBlocks(const countsForm_t& form, uint64_t left) {
  const uint64_t perBlock = INPUT_BLOCK_SIZE + form.entrySize;
  if (left < form.head + perBlock || (left - form.head) % perBlock != 0 || (left - form.head) / perBlock > 8) {
    return 0;
  }
  return static_cast<uint32_t>((left - form.head) / perBlock);
}

// No two forms are as long for any numbers of blocks, so at most one fits a message.
constexpr bool FormsApart() {
  for (const countsForm_t& form : COUNTS_FORMS) {
    for (uint64_t blocks = 1; blocks <= 8; blocks++) {
      const uint64_t left = form.head + blocks * (INPUT_BLOCK_SIZE + form.entrySize);
      int fit = 0;
      for (const countsForm_t& other : COUNTS_FORMS) {
        fit += FormBlocks(other, left) != 0 ? 1 : 0;
      }
      if (fit != 1) {
        return false;
      }
    }
  }
  return true;
}
static_assert(FormsApart());

float LoadBEFloat(const uint8_t* p) { return std::bit_cast<float>(LoadBE32(p)); }

// The form of records, whose entries are as long as their tics and records: read field by
// field, every count checked and the end met exactly. False when the bytes from `p` are
// not that form for `blocks` blocks.
bool ReadRecordForm(const uint8_t* p, const uint8_t* end, uint32_t blocks, qenNetworkMessages::pressCounts_t& out) {
  const auto has = [&](uint64_t bytes) { return static_cast<uint64_t>(end - p) >= bytes; };
  const auto facing = [](const uint8_t* at, bool& stood, float& yaw, float& pitch) {
    stood = (at[0] & 1) != 0;
    yaw = LoadBEFloat(at + 1);
    pitch = LoadBEFloat(at + 5);
  };
  if (!has(2 + INPUT_LOAD_SIZE) || p[0] != INPUT_RECORD_TAG || p[1] != blocks) {
    return false;
  }
  out.load = LoadBE32(p + 2);
  p += 2 + INPUT_LOAD_SIZE;
  for (uint32_t i = 0; i < blocks; i++) {
    if (!has(INPUT_HELD_PRESS_ENTRY_SIZE + 5) || p[0] >= 8) {
      return false;
    }
    out.user[i] = p[0];
    std::memcpy(out.count[i].impulse, p + 1, INPUT_IMPULSE_COUNT);
    std::memcpy(out.count[i].held, p + 1 + INPUT_IMPULSE_COUNT, INPUT_HELD_PRESS_COUNT);
    p += INPUT_HELD_PRESS_ENTRY_SIZE;
    out.firstTic[i] = LoadBE32(p);
    out.ticCount[i] = p[4];
    p += 5;
    if (out.ticCount[i] > INPUT_TICS_SENT || !has(out.ticCount[i] * INPUT_RECORD_TIC_SIZE + 5)) {
      return false;
    }
    for (uint32_t t = 0; t < out.ticCount[i]; t++, p += INPUT_RECORD_TIC_SIZE) {
      inputTic_s& tic = out.tic[i][t];
      tic.buttons = LoadBE32(p);
      tic.current = static_cast<int16_t>(LoadBE16(p + 4));
      tic.pending = static_cast<int16_t>(LoadBE16(p + 6));
      tic.began = true;
      facing(p + 8, tic.stood, tic.yaw, tic.pitch);
    }
    out.through[i] = LoadBE32(p);
    out.recordCount[i] = p[4];
    p += 5;
    if (out.recordCount[i] > INPUT_PRESS_RECORDS || !has(out.recordCount[i] * INPUT_PRESS_RECORD_SIZE)) {
      return false;
    }
    for (uint32_t r = 0; r < out.recordCount[i]; r++, p += INPUT_PRESS_RECORD_SIZE) {
      inputPressRecord_s& record = out.record[i][r];
      record.action = p[0];
      record.number = p[1];
      record.tic = LoadBE32(p + 2);
      facing(p + 6, record.stood, record.yaw, record.pitch);
    }
  }
  return p == end;
}

}  // namespace

bool qenNetworkMessages::PeekPressCounts(const qenNetBufferBase& message, pressCounts_t& out) {
  const uint64_t left = message.BytesLeft();
  // The form of records first: its tag after the blocks names their number.
  const uint8_t* start = message.GetData() + message.GetPosition();
  for (uint32_t blocks = 1; blocks <= 8 && left > 0; blocks++) {
    if (left >= blocks * INPUT_BLOCK_SIZE + 2 && ReadRecordForm(start + blocks * INPUT_BLOCK_SIZE, start + left, blocks, out)) {
      out.blocks = blocks;
      out.held = out.tics = out.loadNamed = out.records = true;
      return true;
    }
  }
  out = pressCounts_t();
  const countsForm_t* form = nullptr;
  uint32_t blocks = 0;
  for (const countsForm_t& each : COUNTS_FORMS) {
    if ((blocks = FormBlocks(each, left)) != 0) {
      form = &each;
      break;
    }
  }
  if (form == nullptr) {
    return false;
  }
  const uint8_t* p = message.GetData() + message.GetPosition() + blocks * INPUT_BLOCK_SIZE;
  if (p[0] != form->tag || p[1] != blocks) {
    return false;
  }
  out.loadNamed = form->tag == INPUT_LOAD_TAG;
  out.load = out.loadNamed ? LoadBE32(p + 2) : 0;
  p += form->head;
  out.held = form->tag != INPUT_PRESS_TAG;
  out.tics = form->tag == INPUT_TIC_TAG || form->tag == INPUT_LOAD_TAG;
  for (uint32_t i = 0; i < blocks; i++, p += form->entrySize) {
    if (p[0] >= 8) {
      return false;
    }
    out.user[i] = p[0];
    std::memcpy(out.count[i].impulse, p + 1, INPUT_IMPULSE_COUNT);
    if (out.held) {
      std::memcpy(out.count[i].held, p + 1 + INPUT_IMPULSE_COUNT, INPUT_HELD_PRESS_COUNT);
    }
    if (out.tics && !ReadTics(p + INPUT_HELD_PRESS_ENTRY_SIZE, out, i)) {
      return false;
    }
  }
  out.blocks = blocks;
  return true;
}

// The counts of `to` that are ahead of `from`, and `from` moved up to them; counts behind
// (a repeated or overtaken datagram) bring nothing.
void CountsAhead(uint8_t* from, const uint8_t* to, uint8_t* ahead, uint32_t count) {
  for (uint32_t k = 0; k < count; k++) {
    const int8_t by = static_cast<int8_t>(static_cast<uint8_t>(to[k] - from[k]));
    ahead[k] = by > 0 ? static_cast<uint8_t>(by) : 0;
    if (by > 0) {
      from[k] = to[k];
    }
  }
}

// ---------------------------------------------------------------------------------------
// Senders.

void qenNetworkMessages::SendChatMessage(uint32_t id, const char* text, uint64_t length) {
  if ((!Recording() && !InNetworkGame()) || !ValidPlayer(id)) {
    return;
  }
  StartMessage(NETCMD_CHAT);
  Msg().WriteByte(static_cast<uint8_t>(id));
  Msg().WriteString(text, length);
  Broadcast();
  const int mode = Mode();
  if (!g_demoStore.bPlaying && (mode == qenNetwork::STATE_OFFLINE || mode == qenNetwork::STATE_HOSTING)) {
    ShowChatLine(PlayerMgr()->GetPlayer(id)->GetName(), qenStr(qenStr(text), 0, static_cast<int64_t>(length)));
  }
}

void qenNetworkMessages::SendPlayerMessage(uint32_t id, const char* text, bool flag) {
  if ((!Recording() && !InNetworkGame()) || !ValidPlayer(id)) {
    return;
  }
  StartMessage(NETCMD_PLAYER_MESSAGE);
  Msg().WriteByte(static_cast<uint8_t>(id));
  Msg().WriteByte(flag ? 1 : 0);
  Msg().WriteString(text, std::strlen(text));
  int owner = 0;
  for (int node = 0; node < qenNetworkSession::MAX_NODES; node++) {
    if (NodeOwns(node, id)) {
      owner = node;
      break;
    }
  }
  ToNode(owner, IsHost());
}

void qenNetworkMessages::SendPlayerSound(uint32_t id, int32_t soundId, int32_t netId) {
  if ((!Recording() && !InNetworkGame()) || !ValidPlayer(id)) {
    return;
  }
  StartMessage(NETCMD_PLAYER_SOUND);
  Msg().WriteByte(static_cast<uint8_t>(id));
  Msg().WriteShort(static_cast<int16_t>(soundId));
  Msg().WriteShort(static_cast<int16_t>(netId));
  HostBroadcast();
}

void qenNetworkMessages::SendPlaySound(int32_t netId, int32_t soundId, int32_t arg) {
  if (!Recording() && !InNetworkGame()) {
    return;
  }
  WritePlaySound(netId, soundId, arg, 0);
  HostBroadcast();
}

void qenNetworkMessages::SendStopSound(int32_t netId) {
  if (!Recording() && !InNetworkGame()) {
    return;
  }
  WriteStopSound(netId);
  HostBroadcast();
}

void qenNetworkMessages::SendMonsterSound(int32_t netId, int32_t soundId, int32_t channel, bool stopOthers) {
  if (!IsHost() || netId < 0) {
    return;
  }
  if (stopOthers) {
    WriteStopSound(netId);
    qenNetwork::GameSession().SendCommand();
  }
  WritePlaySound(netId, soundId, channel, 0);
  qenNetwork::GameSession().SendCommand();
}

void qenNetworkMessages::SendPlayerDamage(uint32_t id, int32_t amount) {
  if ((!Recording() && !InNetworkGame()) || !ValidPlayer(id)) {
    return;
  }
  StartMessage(NETCMD_PLAYER_DAMAGE);
  Msg().WriteByte(static_cast<uint8_t>(id));
  Msg().WriteLong(0);  // pummel
  Msg().WriteLong(amount);
  if (ToDemo()) {
    qenNetwork::GameSession().AppendDemoCommand();
  }
  if (IsClient()) {
    qenNetwork::GameSession().SendCommand();
  }
}

void qenNetworkMessages::SendUsePowerup(uint32_t id, int32_t index) {
  if (!IsClient() || !ValidPlayer(id)) {
    return;
  }
  StartMessage(NETCMD_USE_POWERUP);
  Msg().WriteByte(static_cast<uint8_t>(id));
  Msg().WriteLong(index);
  qenNetwork::GameSession().SendCommand();
}

void qenNetworkMessages::TakeLocalInput(const inputCommand_s* commands) {
  m_localTic = localTic_t();
  if (!InPlay() || commands == nullptr) {
    return;
  }
  m_localTic.bTaken = true;
  m_localTic.load = m_inputLoad;
  qenSkarnPlayerMgr* manager = PlayerMgr();
  for (uint32_t user = 0; user < USERS; user++) {
    if (!manager->IsLocalUserActive(user)) {
      continue;
    }
    qenSkarnPlayer* player = manager->GetLocalPlayer(user);
    if (player == nullptr) {
      continue;
    }
    const inputCommand_s& cmd = commands[user];
    localBlock_t& block = m_localTic.users[user];
    block.bTaken = true;
    block.tic.buttons = cmd.buttons | ((player->m_flags & STATE_CROUCHING) != 0 ? BUTTON_CROUCH_STATE : 0u);
    block.tic.current = player->m_wCurrentWeapon;
    block.tic.pending = player->m_wPendingWeapon;
    // The tic aims from the facing it begins at, and jumps only where the body stands.
    if (qenSkarnObject* body = PlacedBody(player)) {
      block.tic.began = true;
      block.tic.stood = body->OnGround();
      block.tic.yaw = body->m_yaw;
      block.tic.pitch = body->m_pitch;
    }
    block.yaw = cmd.yaw;
    block.pitch = cmd.pitch;
    block.forwardMove = cmd.forwardMove;
    block.sideMove = cmd.sideMove;
    // The client's own player acts on the input it sends.
    player->m_cmd = cmd;
  }
}

void qenNetworkMessages::SendLocalInput() {
  static_assert(INPUT_MESSAGE_MAX <= qenNetBuffer::MESSAGE_CAPACITY,
                "eight users' input fits the command message");
  localTic_t tic = std::exchange(m_localTic, localTic_t());
  // A tic taken in the level before goes with none of this one's.
  if (!tic.bTaken || tic.load != m_inputLoad || !InPlay()) {
    return;
  }
  EndLocalTic(tic);
  WriteLocalInput(tic);
  const int server = static_cast<int>(qenNetwork::GameSession().GetServerNode());
  if (qenNetwork::GameSession().IsNodeConnected(server)) {
    qenNetwork::GameSession().SendToNode(server, g_commandMessage, true);
  }
}

void qenNetworkMessages::EndLocalTic(localTic_t& tic) {
  qenSkarnPlayerMgr* manager = PlayerMgr();
  for (uint32_t user = 0; user < USERS; user++) {
    localBlock_t& block = tic.users[user];
    if (!block.bTaken) {
      continue;
    }
    // The body as the tic left it (a player gone meanwhile has none).
    if (qenSkarnPlayer* player = manager->GetLocalPlayer(user)) {
      block.bodyId = player->m_pObject != nullptr ? player->m_pObject->m_netID : int16_t{-1};
      block.place.forcedMoves = player->m_wTeleportCount;
      if (qenSkarnObject* body = PlacedBody(player)) {
        block.place.origin = body->GetOrigin();
        block.place.sector = body->m_pSpriteOwner->sectnum;
        block.place.yaw = body->m_yaw;
        block.place.pitch = body->m_pitch;
      }
    }
    // The tic joins the user's sent ones, its presses the counts through the tic before
    // (none before the first: an empty record).
    const uint32_t buttons = block.tic.buttons;
    const sentTic_t& last = SentTic(user, m_sentTicCount[user] - 1);
    inputPresses_s sent = last.counts;
    const uint32_t lastButtons = last.block.tic.buttons;
    for (uint32_t k = 0; k < INPUT_IMPULSE_COUNT; k++) {
      sent.impulse[k] = static_cast<uint8_t>(sent.impulse[k] + ((buttons & InputImpulseBit(k)) ? 1 : 0));
    }
    // A held action's press is a block that has it after one that had not.
    const uint32_t pressed = buttons & ~lastButtons & INPUT_HELD_PRESS_BUTTONS;
    for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
      sent.held[k] = static_cast<uint8_t>(sent.held[k] + ((pressed & InputHeldPressBit(k)) ? 1 : 0));
    }
    // The tic leaving the repeated ones hands its presses on to the records.
    const uint32_t number = m_sentTicCount[user]++;
    if (number >= INPUT_TICS_SENT) {
      RecordPresses(user, number - INPUT_TICS_SENT);
    }
    m_sentTics[user][number % INPUT_TICS_SENT] = {block, sent, pressed & qenSkarnClientTicPresses::ACTING};
  }
}

const qenNetworkMessages::sentTic_t& qenNetworkMessages::SentTic(uint32_t user, uint32_t number) const {
  return m_sentTics[user][number % INPUT_TICS_SENT];
}

inputPressRecord_s qenNetworkMessages::PressRecord(const sentTic_t& sent, uint32_t action, uint32_t number) {
  const inputTic_s& tic = sent.block.tic;
  return {static_cast<uint8_t>(action), sent.counts.held[action], number, tic.stood, tic.yaw, tic.pitch};
}

bool qenNetworkMessages::PressesUnheard(uint32_t user, uint32_t number) const {
  const pressRecords_t& records = m_pressRecords[user];
  return static_cast<int32_t>(number - m_loadFirstTic[user]) >= 0 &&
         !(records.bHeard && static_cast<int32_t>(number - records.heard) <= 0);
}

void qenNetworkMessages::RecordPresses(uint32_t user, uint32_t number) {
  // The weapon's and the jump's presses act on the host with their tic's aim and footing;
  // a crouch is the body's, which its places carry.
  const sentTic_t& sent = SentTic(user, number);
  if (sent.pressed == 0 || !PressesUnheard(user, number)) {
    return;
  }
  pressRecords_t& records = m_pressRecords[user];
  for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
    if ((sent.pressed & InputHeldPressBit(k)) == 0) {
      continue;
    }
    if (records.count == INPUT_PRESS_RECORDS) {
      // Older than a host stop the session outlives.
      std::copy(records.record + 1, records.record + records.count, records.record);
      records.count--;
    }
    records.record[records.count++] = PressRecord(sent, k, number);
  }
}

uint32_t qenNetworkMessages::PressesBefore(uint32_t user, uint32_t first, inputPressRecord_s* out) const {
  const pressRecords_t& records = m_pressRecords[user];
  inputPressRecord_s all[INPUT_PRESS_RECORDS + INPUT_TICS_SENT * INPUT_HELD_PRESS_COUNT];
  uint32_t count = 0;
  for (uint32_t r = 0; r < records.count && static_cast<int32_t>(records.record[r].tic - first) < 0; r++) {
    all[count++] = records.record[r];
  }
  // A message with room for fewer tics than are repeated leaves the older of them out.
  const uint32_t repeated = std::min(m_sentTicCount[user], INPUT_TICS_SENT);
  for (uint32_t number = m_sentTicCount[user] - repeated; static_cast<int32_t>(number - first) < 0; number++) {
    const sentTic_t& sent = SentTic(user, number);
    for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT && PressesUnheard(user, number); k++) {
      if ((sent.pressed & InputHeldPressBit(k)) != 0) {
        all[count++] = PressRecord(sent, k, number);
      }
    }
  }
  const uint32_t skipped = count > INPUT_PRESS_RECORDS ? count - INPUT_PRESS_RECORDS : 0;
  std::copy(all + skipped, all + count, out);
  return count - skipped;
}

void qenNetworkMessages::ForgetHeardPresses(uint32_t user) {
  pressRecords_t& records = m_pressRecords[user];
  const qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(user);
  uint32_t heard = 0;
  if (player == nullptr || !player->HostHeardTics(heard)) {
    return;
  }
  // Only a tic this client sent, and never back: a frame of the host's from before it
  // heard this client (a join, a level) says nothing of its tics.
  const uint32_t newest = m_sentTicCount[user] - 1;
  if (static_cast<int32_t>(newest - heard) < 0 || (records.bHeard && static_cast<int32_t>(heard - records.heard) <= 0)) {
    return;
  }
  records.bHeard = true;
  records.heard = heard;
  uint32_t kept = 0;
  for (uint32_t r = 0; r < records.count; r++) {
    if (static_cast<int32_t>(records.record[r].tic - heard) > 0) {
      records.record[kept++] = records.record[r];
    }
  }
  records.count = kept;
}

void qenNetworkMessages::WriteLocalInput(const localTic_t& tic) {
  uint32_t blocks = 0;
  StartMessage(NETMSG_PLAYER_INPUT);
  for (uint32_t user = 0; user < USERS; user++) {
    if (!tic.users[user].bTaken) {
      continue;
    }
    blocks++;
    const localBlock_t& block = SentTic(user, m_sentTicCount[user] - 1).block;
    Msg().WriteULong(block.tic.buttons);
    Msg().WriteFloat(block.yaw);
    Msg().WriteFloat(block.pitch);
    Msg().WriteFloat(block.forwardMove);
    Msg().WriteFloat(block.sideMove);
    Msg().WriteShort(block.tic.current);
    Msg().WriteShort(block.tic.pending);
    Msg().WriteShort(block.bodyId);
    Msg().WriteUShort(block.place.forcedMoves);
    Msg().WriteVector(block.place.origin);
    Msg().WriteShort(block.place.sector);
    Msg().WriteFloat(block.place.yaw);
    Msg().WriteFloat(block.place.pitch);
  }
  // Every message repeats the counts of all presses so far and the last tics: a press
  // whose datagram the link loses arrives with the next, and the host plays each tic once
  // in its place. The message names the load of the level it was made in, and its tics
  // are of that load alone: the link may bring it after the host started the level again.
  if (blocks == 0) {
    return;
  }
  // Each press older than the tics repeated goes as a record of its own until the host's
  // frames say it has its tic, so a press whose tic the host never gets acts there with its
  // own tic's aim and footing.
  const recordRoom_t room = RecordRoom(blocks);
  // Whether the body stood as a tic began, and the facing it aimed with.
  const auto writeBegan = [](bool stood, float yaw, float pitch) {
    Msg().WriteByte(stood ? 1 : 0);
    Msg().WriteFloat(yaw);
    Msg().WriteFloat(pitch);
  };
  Msg().WriteByte(INPUT_RECORD_TAG);
  Msg().WriteByte(static_cast<uint8_t>(blocks));
  Msg().WriteULong(tic.load);
  for (uint32_t user = 0; user < USERS; user++) {
    if (!tic.users[user].bTaken) {
      continue;
    }
    Msg().WriteByte(static_cast<uint8_t>(user));
    const inputPresses_s& counts = SentTic(user, m_sentTicCount[user] - 1).counts;
    for (uint8_t count : counts.impulse) {
      Msg().WriteByte(count);
    }
    for (uint8_t count : counts.held) {
      Msg().WriteByte(count);
    }
    const uint32_t sent = std::min(m_sentTicCount[user] - m_loadFirstTic[user], room.tics);
    const uint32_t first = m_sentTicCount[user] - sent;
    Msg().WriteULong(first);
    Msg().WriteByte(static_cast<uint8_t>(sent));
    for (uint32_t t = 0; t < sent; t++) {
      const inputTic_s& sentTic = SentTic(user, first + t).block.tic;
      Msg().WriteULong(sentTic.buttons);
      Msg().WriteShort(sentTic.current);
      Msg().WriteShort(sentTic.pending);
      writeBegan(sentTic.stood, sentTic.yaw, sentTic.pitch);
    }
    ForgetHeardPresses(user);
    inputPressRecord_s records[INPUT_PRESS_RECORDS];
    const uint32_t older = PressesBefore(user, first, records);
    // The host has every press through the newest tic once it has this message, or, when
    // they do not all fit, through the tic before the first left out.
    const uint32_t carried = std::min(older, room.records);
    Msg().WriteULong(carried < older ? records[carried].tic - 1 : m_sentTicCount[user] - 1);
    Msg().WriteByte(static_cast<uint8_t>(carried));
    for (uint32_t r = 0; r < carried; r++) {
      const inputPressRecord_s& record = records[r];
      Msg().WriteByte(record.action);
      Msg().WriteByte(record.number);
      Msg().WriteULong(record.tic);
      writeBegan(record.stood, record.yaw, record.pitch);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Handlers.

void qenNetworkMessages::ReadChat(int node, qenNetBufferBase& message) {
  const uint8_t id = message.ReadByte();
  const qenStr text = message.ReadString();
  if (message.HasError()) {
    return;
  }
  if (!ValidPlayer(id)) {
    Refuse("ReadChat", qenStr::Format("a chat line of player %d", id), node);
    return;
  }
  if (IsHost()) {
    // Relayed only for the sender's own players.
    if (!NodeOwns(node, id)) {
      Refuse("ReadChat", qenStr::Format("a chat line of player %d", id), node);
      return;
    }
    SendChatMessage(id, text.c_str(), text.Length());
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadChat", "a chat line", node);
    return;
  }
  ShowChatLine(PlayerMgr()->GetPlayer(id)->GetName(), text);
}

void qenNetworkMessages::ReadPlayerMessage(int node, qenNetBufferBase& message) {
  const uint8_t id = message.ReadByte();
  const uint8_t flag = message.ReadByte();
  const qenStr text = message.ReadString();
  if (message.HasError() || !InPlay()) {
    return;
  }
  if (!FromServer(node) || !ValidPlayer(id)) {
    Refuse("ReadPlayerMessage", qenStr::Format("a message for player %d", id), node);
    return;
  }
  PlayerMgr()->GetPlayer(id)->AddMessage(text.c_str(), flag != 0);
}

void qenNetworkMessages::ReadPlayerSound(int node, qenNetBufferBase& message) {
  const uint8_t id = message.ReadByte();
  const int16_t sound = message.ReadShort();
  const int16_t netId = message.ReadShort();
  if (message.HasError() || !InPlay()) {
    return;
  }
  if (!FromServer(node) || !ValidPlayer(id)) {
    Refuse("ReadPlayerSound", qenStr::Format("a pickup of player %d", id), node);
    return;
  }
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
  player->m_wPickupFlash = PICKUP_FLASH;
  if (sound < 0) {
    return;
  }
  qenSkarnObject* object = netId < 0 ? player->m_pObject : ObjectByNetID(netId);
  if (object != nullptr) {
    object->PlaySFX(sound, -1, 0);
  }
}

void qenNetworkMessages::ReadPlaySound(int node, qenNetBufferBase& message) {
  const int16_t netId = message.ReadShort();
  const int32_t sound = message.ReadLong();
  const int32_t arg2 = message.ReadLong();
  const int32_t arg3 = message.ReadLong();
  if (message.HasError() || !InPlay() || sound < 0) {
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadPlaySound", "a sound", node);
    return;
  }
  if (netId < 0) {
    qenSkarnNet::PlaySample(sound, arg2);
  } else if (qenSkarnObject* object = ObjectByNetID(netId)) {
    PlayAt(object, sound, arg2, arg3);
  } else if (!HoldSound(netId, sound, arg2, arg3)) {
    qenPlatform::cApp->DPrintf("qenNetworkMessages::ReadPlaySound: more than %u sounds for objects not here yet\n",
                               HELD_SOUNDS);
  }
}

bool qenNetworkMessages::HoldSound(int16_t netId, int32_t sound, int32_t arg2, int32_t arg3) {
  if (m_heldCount == HELD_SOUNDS) {
    return false;
  }
  m_heldSounds[m_heldCount++] = {netId, sound, arg2, arg3};
  return true;
}

void qenNetworkMessages::PlayHeldSounds() {
  const uint32_t count = m_heldCount;
  m_heldCount = 0;
  for (uint32_t i = 0; i < count; i++) {
    const heldSound_t& held = m_heldSounds[i];
    if (qenSkarnObject* object = ObjectByNetID(held.netId)) {
      PlayAt(object, held.sound, held.arg2, held.arg3);
    }
  }
}

void qenNetworkMessages::ReadStopSound(int node, qenNetBufferBase& message) {
  const int16_t netId = message.ReadShort();
  const int32_t sound = message.ReadLong();
  const int32_t channel = message.ReadLong();
  if (message.HasError() || !InPlay()) {
    return;
  }
  if (!FromServer(node)) {
    Refuse("ReadStopSound", "a sound stop", node);
    return;
  }
  if (qenSkarnObject* object = ObjectByNetID(netId)) {
    object->StopSFX(sound, channel);
    return;
  }
  // A stop for an object not here yet stops the sounds held for it, as it stopped them
  // on the host.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m_heldCount; i++) {
    const heldSound_t& held = m_heldSounds[i];
    const bool stopped = held.netId == netId && (sound < 0 || held.sound == sound) && (channel < 0 || held.arg2 == channel);
    if (!stopped) {
      m_heldSounds[kept++] = held;
    }
  }
  m_heldCount = kept;
}

void qenNetworkMessages::ReadPlayerDamage(int node, qenNetBufferBase& message) {
  const uint8_t id = message.ReadByte();
  const int32_t type = message.ReadLong();
  const int32_t amount = message.ReadLong();
  if (message.HasError() || !IsHost() || !InPlay()) {
    return;
  }
  if (!NodeOwns(node, id) || !ValidPlayer(id) || type < 0 || type >= qenSkarnObject::DAMAGE_TYPES) {
    Refuse("ReadPlayerDamage", qenStr::Format("damage %d of type %d to player %d", amount, type, id), node);
    return;
  }
  qenSkarnObject* body = PlayerMgr()->GetPlayer(id)->m_pObject;
  if (amount >= 1 && body != nullptr) {
    body->ApplyDamage(nullptr, type, amount);
  }
}

void qenNetworkMessages::ReadUsePowerup(int node, qenNetBufferBase& message) {
  const uint8_t id = message.ReadByte();
  const int32_t index = message.ReadLong();
  if (message.HasError() || !IsHost() || !InPlay()) {
    return;
  }
  if (!NodeOwns(node, id) || !ValidPlayer(id)) {
    Refuse("ReadUsePowerup", qenStr::Format("a powerup of player %d", id), node);
    return;
  }
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
  if (index < 0 || static_cast<uint32_t>(index) >= player->m_powerups.Length()) {
    Refuse("ReadUsePowerup", qenStr::Format("powerup %d", index), node);
    return;
  }
  player->UsePowerup(index);
}

// ---------------------------------------------------------------------------------------
// The input message on the host.

void qenNetworkMessages::ReadLocalInput(int node, qenNetBufferBase& message) {
  if (message.BytesLeft() == 0) {
    return;
  }
  pressCounts_t counts;
  const bool counted = node >= 0 && node < NODES && PeekPressCounts(message, counts);
  // Made in another load of the level (the same map's bodies have the same ids): nothing
  // of it plays here, neither its tics, its presses nor its places.
  if (counted && counts.loadNamed && !OfThisLoad(node, counts.load)) {
    return;
  }
  const qenArray<int>& players = qenNetwork::GameSession().GetNodePlayers(node);
  for (uint32_t i = 0; i < players.Length() && message.BytesLeft() > 0 && (!counted || i < counts.blocks);
       i++) {
    const int id = players[i];
    if (id < 0) {
      break;
    }
    if (!ValidPlayer(id)) {
      Refuse("ReadLocalInput", qenStr::Format("input for player %d", id), node);
      return;
    }
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
    const uint32_t buttons = message.ReadULong();
    float analogue[4];
    for (float& a : analogue) {
      a = message.ReadFloat();
    }
    if (message.HasError()) {
      return;
    }
    // Without counts a press is in its one block.
    const inputPresses_s own = player->BlockPresses(buttons);
    inputPresses_s presses = own;
    if (counted) {
      CountedPresses(node, counts.user[i], counts.count[i], counts.held, presses);
    }
    const bool clickWaiting = player->ClientPressUnread(FIRE_BUTTONS);
    player->TakeClientBlock(buttons, presses);
    inputCommand_s& cmd = player->m_cmd;
    // A turn or move that is not a number would spread into the body's angles; a move
    // beyond the client's full stick would throw the body past the map in a tic.
    cmd.yaw = Finite(analogue[0]) ? analogue[0] : 0.0f;
    cmd.pitch = Finite(analogue[1]) ? analogue[1] : 0.0f;
    cmd.forwardMove = Finite(analogue[2]) ? std::clamp(analogue[2], -1.0f, 1.0f) : 0.0f;
    cmd.sideMove = Finite(analogue[3]) ? std::clamp(analogue[3], -1.0f, 1.0f) : 0.0f;

    const int16_t current = message.ReadShort();
    const int16_t pending = message.ReadShort();
    const int16_t objectId = message.ReadShort();
    const uint16_t forcedMoves = message.ReadUShort();
    const qenVec3 position = message.ReadVector();
    const int16_t sector = message.ReadShort();
    const float yaw = message.ReadFloat();
    const float pitch = message.ReadFloat();
    if (message.HasError()) {
      return;
    }

    qenSkarnObject* body = PlacedBody(player);
    const bool live = InPlay() && sector >= 0 && body != nullptr && (player->m_flags & STATE_DEAD) == 0 &&
                      objectId >= 0 && objectId == body->m_netID;
    const bodyPlace_s place = {position, yaw, pitch, sector, forcedMoves};
    const bool placeable = live && Placeable(node, id, place);
    if (counted && counts.tics) {
      // The weapon and the body follow the client's tics, by their numbers, in the
      // player's think; tics of no live body are passed over.
      player->TakeClientTics(counts.firstTic[i], counts.ticCount[i], counts.tic[i],
                             live ? body->m_netID : int16_t{-1}, placeable ? &place : nullptr,
                             counts.count[i].held, qen::EngineTicsFromComing(message.GetArrival()));
      if (counts.records) {
        player->TakeClientPressRecords(counts.record[i], counts.recordCount[i], counts.through[i]);
      }
    } else {
      player->EndClientTics();
    }
    if (!live) {
      continue;
    }
    // A client without tics: the weapon code checks a pending id against the player's
    // weapons before use. A change that comes while a click of fire stands unread waits
    // for the tic that reads it: the client made the change after the click (a last round
    // spent puts another weapon in hand), and its later blocks bring the change again. A
    // change that comes in the click's own block went first on the client, whose pending
    // weapon lowered the gun with no shot: a weapon key cycles as the client's tic did (the
    // client sends its choice in the next block), a weapon chosen before the tic is in the
    // block itself.
    if (!counts.tics) {
      const bool change = pending >= 0 || current != player->m_wCurrentWeapon;
      const bool clickNow = !clickWaiting && player->ClientPressUnread(FIRE_BUTTONS);
      if (clickNow && ((Pressed(own, FIRE_BUTTONS) && change) || Pressed(presses, WEAPON_KEYS))) {
        player->MarkClientPressesWithChange();
        if (!change && Pressed(presses, 1u << INPUT_ACTION_WEAPPREV)) {
          player->CyclePrevWeapon();
        }
        if (!change && Pressed(presses, 1u << INPUT_ACTION_WEAPNEXT)) {
          player->CycleNextWeapon();
        }
      }
      if (!player->ClientPressUnread(FIRE_BUTTONS) || player->ClientPressesCameWithChange()) {
        player->TakeClientWeapon(current, pending);
      }
    }
    if (counts.tics || !placeable) {
      continue;
    }
    // A client without tics moves the body with each block as it comes.
    // A move the host made itself stands until the client has seen it.
    if (forcedMoves == player->m_wTeleportCount) {
      sprite_s* sprite = body->m_pSpriteOwner;
      if (sprite->sectnum != sector) {
        sprite->ChangeSector(sector);
      }
      body->SetOrigin(position);
    }
    body->m_yaw = yaw;
    body->m_pitch = pitch;
    body->UpdateSprite();
  }
}

bool qenNetworkMessages::Placeable(int node, int id, const bodyPlace_s& place) {
  const qenVec3& position = place.origin;
  const bool valid = static_cast<uint32_t>(place.sector) < qenSkarnLevel::g_nSectors.Length() &&
                     Finite(position.x) && Finite(position.y) && Finite(position.z) && Finite(place.yaw) &&
                     Finite(place.pitch);
  if (!valid) {
    Refuse("ReadLocalInput", qenStr::Format("a position in sector %d for player %d", place.sector, id), node);
    return false;
  }
  // Map units out of range would overflow the sums of the body's next tic.
  if (!qenSkarnObject::OriginFitsTheMap(position)) {
    Refuse("ReadLocalInput",
           qenStr::Format("a position (%g, %g, %g) beyond the map for player %d", position.x, position.y,
                          position.z, id),
           node);
    return false;
  }
  return true;
}

void qenNetworkMessages::CountedPresses(int node, uint32_t user, const inputPresses_s& counts, bool held,
                                        inputPresses_s& presses) {
  readPresses_t& read = m_readPresses[node][user];
  // The first counts since the node joined give the block's own presses and the counts
  // from which the later ones are new.
  if (read.bKnown) {
    CountsAhead(read.count.impulse, counts.impulse, presses.impulse, INPUT_IMPULSE_COUNT);
  } else {
    std::memcpy(read.count.impulse, counts.impulse, INPUT_IMPULSE_COUNT);
    read.bKnown = true;
  }
  if (!held) {
    read.bHeldKnown = false;
  } else if (read.bHeldKnown) {
    CountsAhead(read.count.held, counts.held, presses.held, INPUT_HELD_PRESS_COUNT);
  } else {
    std::memcpy(read.count.held, counts.held, INPUT_HELD_PRESS_COUNT);
    read.bHeldKnown = true;
  }
}

bool qenNetworkMessages::OfThisLoad(int node, uint32_t load) {
  const uint32_t level = qenSkarnGame::g_levelLoad;
  if (load == level) {
    return true;
  }
  // Expected after every level change the link held datagrams over: said once.
  droppedSaid_t& said = m_droppedSaid[node];
  if (!said.bSaid || said.level != level) {
    said = {true, level};
    qenPlatform::cApp->Printf(
        "qenNetworkMessages::ReadLocalInput: input of node %d made in load %u of the level dropped: the level is load "
        "%u\n",
        node, load, level);
  }
  return false;
}

void qenNetworkMessages::StartLevelInput() {
  m_inputLoad = qenSkarnGame::g_levelLoad;
  for (uint32_t user = 0; user < USERS; user++) {
    m_loadFirstTic[user] = m_sentTicCount[user];
    m_pressRecords[user] = pressRecords_t();
  }
  if (!IsHost()) {
    return;
  }
  // The first counts of the level from each node give the presses from which the later
  // ones are new, as at a join.
  for (auto& node : m_readPresses) {
    for (readPresses_t& read : node) {
      read = readPresses_t();
    }
  }
  qenSkarnPlayerMgr* manager = PlayerMgr();
  for (uint32_t id = 0; id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); id++) {
    qenSkarnPlayer* player = manager->GetPlayer(id);
    if (player != nullptr && !manager->IsLocalPlayer(player)) {
      // What a client's block left standing would walk or act with the new body until the
      // client's first message of this level comes.
      player->ForgetClientPresses();
      player->m_cmd.Reset();
    }
  }
}

void qenNetworkMessages::ForgetPresses(int node, const qenArray<int>& playerIds) {
  static_assert(NODES == qenNetworkSession::MAX_NODES && USERS == QEN_MAX_USERS);
  if (node >= 0 && node < NODES) {
    for (readPresses_t& read : m_readPresses[node]) {
      read = readPresses_t();
    }
  }
  for (uint32_t i = 0; i < playerIds.Length(); i++) {
    if (ValidPlayer(playerIds[i])) {
      PlayerMgr()->GetPlayer(static_cast<uint32_t>(playerIds[i]))->ForgetClientPresses();
    }
  }
}
