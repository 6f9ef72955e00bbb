#pragma once
// The game's side of network play: the interface object the network layer calls
// (qenNetSkarnInterface), the game commands that travel between machines as tic commands
// (qenNetworkMessages: the senders, the dispatcher DoCommand and its handlers), the
// player-input message a client sends every tic, the lobby's server information, the
// chat line display and the statistics group "Skarn Network Info".
//
// Wire forms: one id byte, then the fields, big-endian; texts are a variable-length
// length and the bytes; frags are sign-extended 64-bit variable-length numbers. Every
// command is built in the network session's one command message (g_commandMessage,
// 1196 bytes, never grows: a write that does not fit sets its error flag and writes
// nothing).
//
// Trust: every command from a peer is outside input. A host runs only the commands a
// client may send (chat, its own damage, its own powerups), each checked against the
// sending node's own players; a client runs commands only from its server node (and
// node 0 while a demo plays back). Player ids of 8 or more, a bad game path, a game mode
// outside the table, a sector outside the level and non-finite positions or angles are
// refused with a message naming the method.
//
// The network session's operations (node lists, sending, world frames, disconnecting)
// are asked of qenNetwork::GameSession(), the edge of this machine where tests stand in
// a session of their own; the sound without a source goes to the sound manager. The
// lobby's values, the packages' key and the team scores are used directly.
//
// Threading: game thread only; the lobby events run where the social layer fires them.

#include <algorithm>
#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetGameInterface.h"
#include "game/core/InputCommand.h"
#include "game/player/clientTics/ClientTicIntake.h"

class qenBitDeltaBuffer;
class qenNetBuffer;
class qenNetBufferBase;
class qenSkarnLevelInfo;
class qenSkarnObject;
class qenStatGroup;
class qenStatMemoryCounter;
class qenStatPerformanceTimer;

// The session's command message, which every sender fills.
extern qenNetBuffer& g_commandMessage;

// Game command ids; 18 and above are invalid.
enum EnumSkarnNetCommand : uint8_t {
  NETCMD_CVAR = 0,
  NETCMD_PLAYER_CONNECTED = 1,
  NETCMD_PLAYER_DISCONNECTED = 2,
  NETCMD_NONE = 3,
  NETCMD_SWAP_PLAYERS = 4,
  NETCMD_ASSIGN_PLAYERS = 5,
  NETCMD_ADDON = 6,
  NETCMD_LEVEL = 7,
  NETCMD_SCORES = 8,
  NETCMD_RETURN_TO_TITLE = 9,
  NETCMD_CHAT = 10,
  NETCMD_PLAYER_MESSAGE = 11,
  NETCMD_PLAYER_SOUND = 12,
  NETCMD_PLAY_SOUND = 13,
  NETCMD_STOP_SOUND = 14,
  NETCMD_PLAYER_DAMAGE = 15,
  NETCMD_USE_POWERUP = 16,
  // The host's count of its level changes, sent before the level command (g_levelLoad).
  NETCMD_LEVEL_LOAD = 17,
  NETCMD_COUNT = 18,
};

// The node of a recording's start: its commands go to the demo only, never to a peer.
inline constexpr int DEMO_ONLY_NODE = -2;

// The network message type of the player input (outside the command channel). What its
// fields mean is the input form a connect request names (qenNetwork::CLIENT_INPUT_FORM),
// which goes up with any change of them: a host and a client of two forms never join.
inline constexpr uint8_t NETMSG_PLAYER_INPUT = 7;
// Bytes of one local user's block in the input message.
inline constexpr uint64_t INPUT_BLOCK_SIZE = 50;
// After its blocks a client's input message carries its users' press counts: a tag, the
// number of blocks, then for each block its local user and, for each impulse action in id
// order and then each counted held action (attack, alternate attack, jump, crouch), how
// many presses the user has sent (modulo 256). A host reads each press from the counts
// once, whichever datagrams the link loses, repeats or swaps. Clients send the form with
// the user's last tics that names its level's load (both below); a host still reads the
// form with tics alone, the form with the held actions and the form of impulses alone,
// whose held presses, as every press of a message without counts, come from the blocks
// alone. A host that knows none of the forms reads its blocks and leaves the rest (so a
// host of an earlier build plays a client of this one by its blocks).
inline constexpr uint8_t INPUT_PRESS_TAG = 0x50;
inline constexpr uint64_t INPUT_PRESS_ENTRY_SIZE = 1 + INPUT_IMPULSE_COUNT;
inline constexpr uint8_t INPUT_HELD_PRESS_TAG = 0x51;
inline constexpr uint64_t INPUT_HELD_PRESS_ENTRY_SIZE = 1 + INPUT_IMPULSE_COUNT + INPUT_HELD_PRESS_COUNT;
// The form with tics: each entry of the held form goes on with the user's last tics, so
// that the host replays them in the client's order, each once, whatever the link loses,
// repeats, swaps or bunches: the number of the oldest (a 32-bit count of the user's tics),
// how many of the slots are filled (up to INPUT_TICS_SENT, oldest first), then the slots:
// each tic's buttons (32 bits), weapon in hand and weapon pending (16 bits each).
inline constexpr uint8_t INPUT_TIC_TAG = 0x52;
inline constexpr uint32_t INPUT_TICS_SENT = 8;
inline constexpr uint64_t INPUT_TIC_SIZE = 8;
inline constexpr uint64_t INPUT_TIC_ENTRY_SIZE =
    INPUT_HELD_PRESS_ENTRY_SIZE + 5 + INPUT_TICS_SENT * INPUT_TIC_SIZE;
// The form that names its level: the form with tics whose number of blocks is followed by
// the load of the level the message was made in (32 bits; g_levelLoad when the level
// started here), whose tics alone it carries. A host plays nothing of a message of another
// load than its level's; the forms without a load are read as before.
inline constexpr uint8_t INPUT_LOAD_TAG = 0x53;
inline constexpr uint64_t INPUT_LOAD_SIZE = 4;
// The form of records, which clients send: the tag, the number of blocks and the load as in
// the form that names its level, then each block's entry: its local user and counts as in
// the held form, the number of the oldest of the user's last tics and how many follow (as
// many as the message has room for, up to INPUT_TICS_SENT), each tic's buttons (32 bits),
// weapon in hand and pending (16 bits each), a byte of flags (bit 0: the body stood as the
// tic began) and the facing it aimed with (yaw and pitch, floats); then the tic through
// which the message and those before it have brought every press (32 bits), and the
// records of the presses of the counted held actions older than its tics that the host's
// frames have not yet said it has (a count, then each press's action, number, tic, a byte
// of flags as a tic's and the facing its tic aimed with). Entries are as long as their
// tics and records make them: a host reads the message field by field.
inline constexpr uint8_t INPUT_RECORD_TAG = 0x54;
inline constexpr uint64_t INPUT_RECORD_TIC_SIZE = 17;
inline constexpr uint64_t INPUT_PRESS_RECORD_SIZE = 15;
// Presses kept for a host that may not have their tics: a host stop of the session's 20 s
// timeout at two presses a second.
inline constexpr uint32_t INPUT_PRESS_RECORDS = 40;
// A block's entry without tics or records.
inline constexpr uint64_t INPUT_RECORD_ENTRY_LEAST = INPUT_HELD_PRESS_ENTRY_SIZE + 5 + 4 + 1;
// The longest input message of the earlier forms: the type, eight blocks, the load and
// the counts and tics of eight users.
inline constexpr uint64_t INPUT_MESSAGE_MAX =
    1 + 8 * INPUT_BLOCK_SIZE + 2 + INPUT_LOAD_SIZE + 8 * INPUT_TIC_ENTRY_SIZE;

// The one implementation of the network layer's game interface. No data; made once by
// the game instance and kept for the process.
class qenNetSkarnInterface final : public qenNetGameInterface {
 public:
  bool ReadyToConnect(bool returnToTitle) override;
  bool IsBusy() override;
  void Unused2() override {}
  void SetNetworkMessage(const char* line1, const char* line2) override;
  void OnNetworkShutdown() override;
  bool IsLocalUserActive(unsigned localnum) override;
  bool CanAcceptClients() override;
  bool Unused7() override { return false; }
  bool HasFreePlayerSlots(int count) override;
  int AllocPlayer(uint64_t userId) override;
  void PlayerDisconnected(unsigned id, const char* reason) override;
  void SendJoinData(int node, const qenArray<int>& playerIds) override;
  bool ReadInput(int node, qenNetBufferBase& message, uint8_t type) override;
  void DoCommand(int node, qenNetBufferBase& message) override;
  void ReplicateCvar(const char* name, const char* value) override;
  const char* JoinRefusal() override;
  bool AcceptsFrame(qenBitDeltaBuffer& frame) override;
};

// The game instance's interface object (made on first call) with the cvar replication
// pointed at the game's senders.
qenNetGameInterface* CreateSkarnNetInterface();

class qenNetworkMessages {
 public:
  // Subscribes "OnLobbyChatMsg", "OnLobbyCreated" and "OnStateChange".
  qenNetworkMessages();
  qenNetworkMessages(const qenNetworkMessages&) = delete;
  qenNetworkMessages& operator=(const qenNetworkMessages&) = delete;

  // Setup commands.
  void SendCvar(const char* name, const char* value);
  void SendPlayerConnected(uint32_t id);
  void SendPlayerDisconnected(uint32_t id, const char* reason);
  void SendSwapPlayers(uint32_t a, uint32_t b);
  void SendAssignPlayers(int node, const qenArray<int>& playerIds);
  // The level's load, the add-on and the level. Node -1: every client, for a level that
  // starts now (the load counts one more); a node: that client, for the running level.
  void SendLevelInfo(const qenSkarnLevelInfo* levelInfo, int node);
  void SendScores();
  void SendReturnToTitle();

  // Gameplay commands.
  void SendChatMessage(uint32_t id, const char* text, uint64_t length);
  void SendPlayerMessage(uint32_t id, const char* text, bool flag);
  void SendPlayerSound(uint32_t id, int32_t soundId, int32_t netId);
  void SendPlaySound(int32_t netId, int32_t soundId, int32_t arg);
  void SendStopSound(int32_t netId);
  // A sound a monster's mind played on the host, for every client to play at the monster
  // on the host's channel; with stopOthers the monster's other sounds stop first, as they
  // did on the host. The third sound argument goes as 0: a client plays a monster's
  // sound without restarting the same one on its channel, which is what the host did for
  // a sound that stops no others (after a stop there is nothing to restart). Only to the
  // clients: a demo's playback runs the monster's mind itself, which plays its sounds.
  void SendMonsterSound(int32_t netId, int32_t soundId, int32_t channel, bool stopOthers);
  void SendPlayerDamage(uint32_t id, int32_t amount);
  void SendUsePowerup(uint32_t id, int32_t index);
  // A client's tic, one record from when its commands are taken to when its message goes.
  // As the tic begins: each active local user's command (copied into its player), with the
  // buttons, the weapon the tic begins with and the level's load. Once the tic has run:
  // each user's body, its place and forced moves as the tic left them, then the press
  // counts and the message, written from the record alone. The host moves the body there
  // as it plays the tic, so the place the client's screen shows goes out with this tic.
  // A record of a level before the one now started goes unsent.
  void TakeLocalInput(const inputCommand_s* commands);
  void SendLocalInput();

  // A client: the sounds named for objects the frames had not brought yet, played at the
  // objects the frame just read brought (a monster crying in the tic it appeared); the
  // others are dropped, since every later frame is newer still. Each plays once.
  void PlayHeldSounds();
  void ForgetHeldSounds() { m_heldCount = 0; }

  // Runs the commands of a node's message from its read position (see the file comment).
  void DoCommand(int node, qenNetBufferBase& message);
  // Playback: the demo's next record run as a command record (game/flow/Demo.cpp).
  void RunDemoCommands();
  // The press counts at the end of an input message: the users and the counts of its
  // blocks, whether they count the held actions too, the level's load when the message
  // names it, and the users' last tics when the message has them.
  struct pressCounts_t {
    uint32_t blocks = 0;
    bool held = false;
    bool tics = false;
    bool loadNamed = false;
    bool records = false;  // the form of records: tics with their facings, and press records
    uint32_t load = 0;
    uint8_t user[8] = {};
    inputPresses_s count[8];
    uint32_t firstTic[8] = {};
    uint32_t ticCount[8] = {};
    inputTic_s tic[8][INPUT_TICS_SENT];
    uint32_t through[8] = {};
    uint32_t recordCount[8] = {};
    inputPressRecord_s record[8][INPUT_PRESS_RECORDS];
  };
  // Reads the press counts of the form that ends the message when it has them (its blocks
  // then fill the rest exactly); the read position stays where it was.
  static bool PeekPressCounts(const qenNetBufferBase& message, pressCounts_t& out);
  // How many tics and press records each of `users` users' entries has room for in a
  // message of the form of records.
  struct recordRoom_t {
    uint32_t tics = 0;
    uint32_t records = 0;
  };
  static constexpr recordRoom_t RecordRoom(uint32_t users) {
    const uint64_t fixed = 1 + 2 + INPUT_LOAD_SIZE + users * (INPUT_BLOCK_SIZE + INPUT_RECORD_ENTRY_LEAST);
    const uint64_t left = qenNetBuffer::MESSAGE_CAPACITY - fixed;
    const uint64_t tics = std::min<uint64_t>(INPUT_TICS_SENT, left / (users * INPUT_RECORD_TIC_SIZE));
    const uint64_t records =
        std::min<uint64_t>(INPUT_PRESS_RECORDS, (left - users * tics * INPUT_RECORD_TIC_SIZE) /
                                                    (users * INPUT_PRESS_RECORD_SIZE));
    return {static_cast<uint32_t>(tics), static_cast<uint32_t>(records)};
  }
  // The host's reading of a client's input message, after the type byte.
  void ReadLocalInput(int node, qenNetBufferBase& message);
  // A host: a node joined with these players; the presses read from the node and those
  // waiting for its players are forgotten.
  void ForgetPresses(int node, const qenArray<int>& playerIds);
  // A level starts on this machine. A client's input names its load from here and carries
  // only its tics made since. A host forgets what its clients sent in the level before:
  // their presses read and waiting, their tics, and the buttons and moves standing in their
  // players' commands.
  void StartLevelInput();

  // The lobby's six values, only while hosting.
  void UpdateServerInfo();
  // "name : text" on every active local user's HUD, and sound 778 once.
  void ShowChatLine(const qenStr& name, const qenStr& text);

 private:
  void OnLobbyChatMsg(qenStr& name, qenStr& text) { ShowChatLine(name, text); }
  void RunCommand(uint8_t id, int node, qenNetBufferBase& message);
  void ReadCvar(int node, qenNetBufferBase& message);
  void ReadPlayerConnected(int node, qenNetBufferBase& message);
  void ReadPlayerDisconnected(int node, qenNetBufferBase& message);
  void ReadSwapPlayers(int node, qenNetBufferBase& message);
  void ReadAssignPlayers(int node, qenNetBufferBase& message);
  void ReadAddon(int node, qenNetBufferBase& message);
  void ReadLevel(int node, qenNetBufferBase& message);
  void ReadLevelLoad(int node, qenNetBufferBase& message);
  void ReadScores(int node, qenNetBufferBase& message);
  void ReadReturnToTitle(int node);
  void ReadChat(int node, qenNetBufferBase& message);
  void ReadPlayerMessage(int node, qenNetBufferBase& message);
  void ReadPlayerSound(int node, qenNetBufferBase& message);
  void ReadPlaySound(int node, qenNetBufferBase& message);
  void ReadStopSound(int node, qenNetBufferBase& message);
  void ReadPlayerDamage(int node, qenNetBufferBase& message);
  void ReadUsePowerup(int node, qenNetBufferBase& message);

  // The new presses of a block from the counts its message carries for the block's user
  // (with the held actions' counts or without): the presses the block shows by itself are
  // replaced by those the counts give, where counts of that user were read before.
  void CountedPresses(int node, uint32_t user, const inputPresses_s& counts, bool held,
                      inputPresses_s& presses);
  // Whether the host plays a message that names this load: only one of its level's. A
  // message of another load is dropped, with one line for the node and the host's load.
  bool OfThisLoad(int node, uint32_t load);
  // Whether a block's place of the body is one the host can take: a sector of the level,
  // numbers that are numbers, an origin within the map. A place refused is logged.
  bool Placeable(int node, int id, const bodyPlace_s& place);

  // Holds a sound for an object not here yet; false when the few places are taken.
  bool HoldSound(int16_t netId, int32_t sound, int32_t arg2, int32_t arg3);

  static constexpr int NODES = 8, USERS = 8;
  static constexpr uint32_t HELD_SOUNDS = 16;
  struct heldSound_t {
    int16_t netId = -1;
    int32_t sound = 0, arg2 = 0, arg3 = 0;
  };
  heldSound_t m_heldSounds[HELD_SOUNDS];
  uint32_t m_heldCount = 0;
  struct readPresses_t {
    bool bKnown = false;      // impulse counts read from this user since its node joined
    bool bHeldKnown = false;  // held actions' counts read likewise
    inputPresses_s count;
  };
  // A client: each local user's last tics' records (tic n in slot n % INPUT_TICS_SENT; the
  // newest holds the counts of every press it has sent) and how many it has sent. A message
  // is written from these records alone.
  struct sentTic_t;
  const sentTic_t& SentTic(uint32_t user, uint32_t number) const;
  uint32_t m_sentTicCount[USERS] = {};
  // A client: each user's presses of the acting held actions in tics no longer repeated
  // that its host may not have, oldest first, and the tic through which the host's frames
  // said it has them all. A press is kept once: with its tic while the tic is repeated, here
  // after.
  struct pressRecords_t {
    inputPressRecord_s record[INPUT_PRESS_RECORDS];
    uint32_t count = 0;
    bool bHeard = false;
    uint32_t heard = 0;
  };
  pressRecords_t m_pressRecords[USERS];
  // The presses of sent tic `number`, leaving the repeated ones, join the user's records;
  // those the host has leave them.
  void RecordPresses(uint32_t user, uint32_t number);
  void ForgetHeardPresses(uint32_t user);
  // The record of the press of `action` that sent tic `number` made.
  static inputPressRecord_s PressRecord(const sentTic_t& sent, uint32_t action, uint32_t number);
  // Whether the host may not have the presses of the user's tic `number`: one of the load,
  // after the tic through which its frames said it has them all.
  bool PressesUnheard(uint32_t user, uint32_t number) const;
  // The records of presses older than the user's tic `first`, oldest first, at most
  // INPUT_PRESS_RECORDS (the newest): those kept, then those of repeated tics before it.
  uint32_t PressesBefore(uint32_t user, uint32_t first, inputPressRecord_s* out) const;
  // A client: the load its input names, and each user's count of tics at its start (the
  // tics of the load are those from there).
  uint32_t m_inputLoad = 0;
  uint32_t m_loadFirstTic[USERS] = {};
  // A client: its tic from when its commands are taken until its message goes. Each taken
  // user's block has the buttons (with the crouch state), moves and weapons the tic began
  // with, and once it has run the body and its place after it; the tic has the load of the
  // level it was taken in.
  struct localBlock_t {
    bool bTaken = false;
    inputTic_s tic;
    float yaw = 0.0f, pitch = 0.0f, forwardMove = 0.0f, sideMove = 0.0f;
    int16_t bodyId = -1;
    bodyPlace_s place;  // sector -1: no body in a sector
  };
  struct localTic_t {
    bool bTaken = false;
    uint32_t load = 0;
    localBlock_t users[USERS];
  };
  localTic_t m_localTic;
  // A user's tic as it was sent: its block (what it began with, the body and its place
  // after it) and the counts of presses through it.
  struct sentTic_t {
    localBlock_t block;
    inputPresses_s counts;
    uint32_t pressed = 0;  // the presses of acting held actions it made
  };
  sentTic_t m_sentTics[USERS][INPUT_TICS_SENT];
  // A client's tic as it ends: each user's body and place after it, its presses counted
  // and the tic kept with the user's sent ones.
  void EndLocalTic(localTic_t& tic);
  // The input message of the users' newest tics, those `tic` took.
  void WriteLocalInput(const localTic_t& tic);
  // A host: the counts read last from each node's local users.
  readPresses_t m_readPresses[NODES][USERS];
  // A host: the level's load for which each node's messages of another were said to be
  // dropped.
  struct droppedSaid_t {
    bool bSaid = false;
    uint32_t level = 0;
  };
  droppedSaid_t m_droppedSaid[NODES];
};

qenNetworkMessages& NetworkMessages();

// The statistics group "Skarn Network Info" ("skarn.network") and its four statistics.
qenStatGroup* NetworkStatGroup();
qenStatPerformanceTimer& FrameCreateTimeStat();
qenStatPerformanceTimer& FrameWriteTimeStat();
qenStatPerformanceTimer& FrameReadTimeStat();
qenStatMemoryCounter& FrameSizeStat();
