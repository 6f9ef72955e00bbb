#pragma once
// The engine's connection layer: one session that is idle, a host that up to seven
// clients join, or a client of one host. It keeps a fixed table of eight nodes (one per
// machine), moves through a small state machine, runs its whole receive and send work on
// the game thread once per frame that runs tics (ReceiveAndUpdate before the tics,
// SendAndUpdateStats after), detects dead peers by silence and tears everything down in
// one place (Shutdown). It talks to the game only through qenNetGameInterface, to the
// wire only through the datagram transport (qenNetworkUDP), and to the social layer
// through qenNetworkSocialHooks.
//
// The program uses one process-wide session (qenNetwork::Session); tests make several and
// connect them over an in-memory transport. What the game asks of it in play is the
// interface qenNetGameSession, which the game reaches through qenNetwork::GameSession().
//
// Threading: everything on the game thread. The state word may be read from any thread.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/common/Array.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetConnectInfo.h"
#include "engine/network/NetGameSession.h"
#include "engine/network/NetworkUDP.h"

class qenNetDemo;
class qenNetGameInterface;
class qenNetworkSocialHooks;

class qenNetworkSession : public qenNetGameSession {
 public:
  // Session states.
  static constexpr int STATE_OFFLINE = 0;
  static constexpr int STATE_CONNECTING = 2;
  static constexpr int STATE_LOOKING_FOR_LOBBY = 3;
  static constexpr int STATE_HOSTING = 4;
  static constexpr int STATE_CONNECTED = 5;

  // Node states.
  static constexpr uint32_t NODE_FREE = 0;
  static constexpr uint32_t NODE_CONNECTED = 2;
  static constexpr uint32_t NODE_SELF = 3;

  static constexpr int MAX_NODES = 8;
  static constexpr int MAX_PLAYERS = 8;
  static constexpr int RING_SLOTS = 1024;
  static constexpr int RING_MASK = RING_SLOTS - 1;
  static constexpr uint16_t HOST_PORT = 5029;
  static constexpr int HOST_PORT_TRIES = 100;
  // The fixed key of datagrams from peers not yet accepted; the same on every machine.
  static constexpr uint32_t PEER_CHECK = 0x7A3C95E1;
  static constexpr double CONNECT_TIMEOUT = 20.0;
  // A peer silent for longer (cl_nettimeout, 20 seconds by default) is taken for gone.
  static double SilenceTimeout();
  // How often a client this host dropped is told so again while it goes on sending.
  static constexpr double DROPPED_ANSWER_INTERVAL = 0.25;
  static constexpr double PING_INTERVAL = 2.0;
  static constexpr int FRAME_SLOTS = 512;
  static constexpr uint32_t FRAME_MASK = FRAME_SLOTS - 1;
  static constexpr int MAX_FRAGMENTS = 127;
  static constexpr uint8_t LAST_FRAGMENT = 127;  // added to the index of a frame's last fragment
  static constexpr uint64_t FRAGMENT_PAYLOAD = 1182;
  static constexpr uint64_t MAX_STORED_FRAME = MAX_FRAGMENTS * FRAGMENT_PAYLOAD;
  static constexpr uint64_t MAX_RAW_FRAME = 4 * 1024 * 1024;

  // Message ids of the layer.
  static constexpr uint8_t MSG_CONNECT = 1;
  static constexpr uint8_t MSG_LEAVE = 2;
  static constexpr uint8_t MSG_PING = 3;
  static constexpr uint8_t MSG_TICS = 4;
  static constexpr uint8_t MSG_DELTA_FRAGMENT = 6;
  static constexpr uint8_t MSG_ACK = 9;
  static constexpr uint8_t MSG_COMPRESSED = 10;
  static constexpr uint8_t MSG_FULL_FRAGMENT = 14;

  // This build's names and versions, checked in every connect request.
  static constexpr const char* ENGINE_NAME = "Qen Engine";
  static constexpr const char* PROJECT_NAME = "Tollan";
  static constexpr uint8_t ENGINE_VERSION[2] = {3, 8};
  static constexpr const char* GAME_NAME = "Skarn EX";
  static constexpr uint8_t GAME_VERSION[3] = {1, 9, 10};
  // The request ends with the form of the world frames this build reads and writes
  // (qenNetwork::WORLD_FRAME_FORM), then the form of its input messages
  // (qenNetwork::CLIENT_INPUT_FORM).

  struct node_t {
    uint32_t state = NODE_FREE;
    qenNetAddress_t address = 0;
    int ackTic = 0;       // last of the peer's tics run here; sent back in acknowledgements
    int executedTic = 0;  // advances with ackTic
    std::vector<qenNetBuffer> incoming;
    int acknowledgedTic = 0;  // last of our tics the peer acknowledged
    int currentTic = 1;       // our tic whose slot is being filled
    int sendFromTic = 1;      // first of our tics not yet sent
    std::vector<qenNetBuffer> outgoing;
    uint32_t frameAck = 0;
    double fullFrameTimer = 0.0;
    double silenceTimer = 0.0;
    uint16_t ping = 0;
    bool firstSample = true;
    double pingWait = 0.0;
    uint8_t pingSequence = 0;
    uint8_t sampleIndex = 0;
    double samples[4] = {};
    bool pingAnswered = false;
    bool needsAck = false;
    uint32_t index = 0;
    uint32_t key = PEER_CHECK;
    qenArray<int> players;
  };

  qenNetworkSession();
  ~qenNetworkSession() override;
  qenNetworkSession(const qenNetworkSession&) = delete;
  qenNetworkSession& operator=(const qenNetworkSession&) = delete;

  // Once, by the game at start. True when a connection will start at the first game tick
  // ("+connect_lobby", "-connect", or a pending join request).
  bool Init(qenNetGameInterface* game);
  bool IsInitialised() const { return m_pGame != nullptr; }
  qenNetGameInterface* GetGame() const { return m_pGame; }
  // The transport of address joins and hosting (BSD sockets unless a test gives another).
  void SetAddressTransport(qenNetworkUDP* transport) { m_pAddressTransport = transport; }
  // The social layer; null restores the built-in answers.
  void SetSocialHooks(qenNetworkSocialHooks* hooks);
  qenNetworkSocialHooks& Social() const;
  // Where the connect request's archive hash comes from (the package file system's
  // archive key by default).
  void SetArchiveKeySource(qenStr (*source)()) { m_pArchiveKey = source; }
  // The command line that CheckStartupConnect reads (the application's by default).
  void SetCommandLine(int argc, char** argv);

  // Every game tick: the connection asked for on the command line (first call only), and
  // pending join requests.
  void CheckStartupConnect();
  // Hosting on the address transport, from port 5029 upward. False when no port was free.
  bool SpawnServer();
  // Hosting on the managed transport, with a lobby of that privacy.
  bool SpawnManagedServer(int privacy);
  // A client connect by address; true when the name resolved.
  bool ConnectToAddress(const char* host, uint16_t port);
  // A client connect through a lobby.
  void ConnectToLobby(const qenSharedPtr<qenNetConnectInfo>& target);
  // Ends the session; quiet suppresses the log line and the game's return to the title.
  void Shutdown(bool quiet) override;

  // The per-frame work around the tics; dt is the frame's time in seconds. stalled is the
  // time this machine stood still before the frame beyond dt (a stall's time the main loop
  // ran no tics for): a host counts it as its clients' silence.
  void ReceiveAndUpdate(double dt, double stalled = 0.0);
  void SendAndUpdateStats(double dt);

  bool IsNodeConnected(int n) const override;
  const qenArray<int>& GetNodePlayers(int n) const override;
  uint32_t GetReadCount() const override { return m_readCount; }
  int64_t GetReadTime() const override { return m_readTime; }
  void DisconnectNodeByIndex(int n, const char* reason) override;
  void DisconnectNode(node_t& node, const char* reason);
  void SwapNodePlayers(int a, int b);

  // Tic commands. The game writes one command at a time into the current command
  // message (reset, an id byte, its fields) and hands it on with SendCommand (every peer)
  // or AddCommandToNode (one); AppendDemoCommand adds it to the demo command buffer while
  // the demo store records.
  qenNetBuffer& CommandMessage() { return m_commandMessage; }
  // False, with error set, when the value does not fit.
  bool MsgWriteShort(int16_t value);
  bool MsgWriteFloat(float value);
  bool MsgWriteLongLong(int64_t value);
  void SendCommand() override;
  void AddCommandToNode(int node) override;
  void SetDemoStore(qenNetDemo* demo) { m_pDemo = demo; }
  void AppendDemoCommand() override;
  // Bytes of whole commands appended as AppendDemoCommand appends the message (a played
  // demo's command record, which a recording of the playback holds as it was read).
  void AppendDemoBytes(const uint8_t* data, uint64_t length);
  qenNetBuffer& DemoCommands() { return m_demoCommands; }
  // Runs the received commands of every node in order while the game is not busy.
  void ProcessNodeCommands();

  // Frames. Host: after writing a snapshot the game hands its buffer over; it is sent
  // after the frame's tics. Client: when HasDeltaFrame, the game clears the received flag
  // and reads GetRingFrame(GetFrameTic()) from position 0.
  void SetCurrentFrame(qenBitDeltaBuffer* frame) override;
  bool HasDeltaFrame() const override;
  void ClearFrameReceived() override { m_bFrameReceived = false; }
  uint32_t GetFrameTic() const override { return m_frameTic; }
  // The ring's frame of that number, or null when the ring does not hold it.
  qenBitDeltaBuffer* GetRingFrame(uint32_t tic) override;

  // The normal send path: compressed when allowed and smaller, framed with the node's key.
  void SendToNode(int node, qenNetBuffer& message, bool allowCompression) override;

  int GetState() const { return m_state.load(std::memory_order_acquire); }
  void SetState(int state) { m_state.store(state, std::memory_order_release); }
  const node_t& GetNode(int n) const { return m_nodes[static_cast<size_t>(n)]; }
  uint32_t GetSelfNode() const { return m_selfNode; }
  uint32_t GetServerNode() const override { return m_serverNode; }
  const int16_t* GetPingTable() const { return m_pingTable; }
  uint32_t GetSessionKey() const { return m_sessionKey; }
  qenNetAddress_t GetServerAddress() const { return m_serverAddress; }
  uint16_t GetHostPort() const { return m_hostPort; }
  qenNetworkUDP* GetSocketLib() const { return m_pSocketLib; }
  uint64_t GetBytesSent() const { return m_bytesSent; }
  uint64_t GetBytesReceived() const { return m_bytesReceived; }

  // Back to the state after construction (the rings stay allocated): for tests of the
  // process-wide session.
  void ResetForTest();

  // A fresh session key: never 0, the previous key or the peer-check constant.
  uint32_t NewSessionKey();

  // The connect request this machine sends, built into out.
  void BuildConnectRequest(qenNetBuffer& out);

 private:
  void ResetSession();
  void ResetNode(node_t& node);
  void SetSelfNode(uint32_t n);
  // Closes the socket and frees the packet through the socket library.
  void CloseTransport();
  // The leave (or, from a host, the shutdown) eight times to every peer of the session.
  void SendLeaves(bool allowCompression);
  void PostNotice(const char* title, const char* text);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void UpdateConnecting(double dt);
  void CountOwnStall(double dt, double stalled);
  void UpdateHostTimeouts(double dt);
  void UpdateClientTimeout(double dt);

  // Receive side.
  void CheckForMessages();
  void DropDatagram(qenNetAddress_t from, const char* reason);
  int FindNode(qenNetAddress_t address) const;
  void ReadClientMessage(int sender, qenNetAddress_t from);
  void ReadHostMessage();
  void ReadConnectReply();
  void HandleConnectRequest(qenNetAddress_t from);
  void RefuseConnect(qenNetAddress_t to, uint32_t key, const char* reason, const char* text);
  // Clients this host dropped, so that one that goes on sending is told it is gone.
  void RememberDroppedPeer(const node_t& node, const char* reason);
  void ForgetDroppedPeer(qenNetAddress_t address);
  // True when the datagram in m_incoming came from a dropped client in its key (and was
  // answered, at most once an interval); otherwise m_incoming is left as it was.
  bool AnswerDroppedPeer(qenNetAddress_t from);
  int AllocNode(qenNetAddress_t address);
  void SendConnectReply(int node);
  void UpdatePing(double dt);
  bool ReadPing(int node);

  // Tic commands.
  void CycleAndSend(node_t& node);
  void SendAck(node_t& node);
  bool ReadTicCommands(node_t& node);
  bool ReadAck(node_t& node, bool withFrame);

  // Frames.
  void ResetFrames();
  void ResetAssembly();
  void SendDeltaFrames(double dt);
  uint64_t SendDeltaFragment(const uint8_t* bytes, bool first, bool full, int& counter, uint64_t room, uint64_t total,
                             uint64_t offset, uint64_t rawLength, uint64_t storedLength, node_t& node);
  // Compressed into the scratch area when that saves bytes; data and length then name it.
  bool CompressBuffer(const uint8_t*& data, uint64_t& length);
  bool ReadDeltaFragment(uint8_t kind);
  bool DamagedFrame(uint32_t frameTic);

  // Send side.
  bool CheckOutgoing(const qenNetBuffer& message);
  int SendDatagram(const qenNetBufferBase& message, uint32_t key, qenNetAddress_t to);
  void SendPacket(qenNetBuffer& message);
  // The host's reply to an address that has no node.
  void SendPacketToAddress(const qenNetBuffer& message, qenNetAddress_t address, uint32_t key);

  uint16_t m_hostPort = 0;
  qenNetAddress_t m_serverAddress = 0;
  qenNetworkSocket* m_pSocket = nullptr;
  qenNetworkPacket* m_pPacket = nullptr;
  qenSharedPtr<qenNetConnectInfo> m_connectTarget;
  std::atomic<int> m_state{STATE_OFFLINE};
  double m_connectTimer = 0.0;
  int m_nextAttempt = 0;
  uint32_t m_sessionKey = 0;
  uint32_t m_previousSessionKey = 0;
  uint32_t m_peerCheck = PEER_CHECK;
  uint32_t m_selfNode = 0;
  uint32_t m_serverNode = 0;
  std::vector<node_t> m_nodes;
  int16_t m_pingTable[MAX_PLAYERS] = {};
  uint64_t m_bytesReceived = 0;
  uint64_t m_bytesSent = 0;
  double m_statsTimer = 0.0;
  double m_pingTimer = 0.0;
  qenNetworkUDP* m_pSocketLib = nullptr;
  qenNetworkUDP* m_pAddressTransport = nullptr;
  qenNetworkSocialHooks* m_pSocial = nullptr;
  qenNetGameInterface* m_pGame = nullptr;
  qenStr (*m_pArchiveKey)() = nullptr;

  // Start-up connect.
  bool m_bStartupChecked = false;
  int m_argc = -1;
  char** m_argv = nullptr;

  // Work buffers, made once.
  qenNetBuffer m_incoming{qenNetBuffer::DATAGRAM_CAPACITY};
  qenNetBuffer m_datagram{qenNetBuffer::DATAGRAM_CAPACITY};
  qenNetBuffer m_message{qenNetBuffer::MESSAGE_CAPACITY};
  qenNetBuffer m_compressed{qenNetBuffer::MESSAGE_CAPACITY};

  // Tic commands.
  qenNetBuffer m_commandMessage{qenNetBuffer::MESSAGE_CAPACITY};
  qenNetBuffer m_demoCommands{qenNetBuffer::MESSAGE_CAPACITY};
  qenNetDemo* m_pDemo = nullptr;
  qenNetBuffer m_ticDatagram{qenNetBuffer::MESSAGE_CAPACITY};
  qenNetBuffer m_ticRecord{qenNetBuffer::MESSAGE_CAPACITY};
  qenNetBuffer m_ackMessage{qenNetBuffer::MESSAGE_CAPACITY};

  // Frames.
  struct frameSlot_t {
    bool valid = false;
    uint32_t tic = 0;
    qenBitDeltaBuffer frame;
  };
  struct fragment_t {
    bool received = false;
    qenNetBuffer payload{qenNetBuffer::MESSAGE_CAPACITY};
  };
  static constexpr uint16_t NO_FRAGMENT = 0xFFFF;
  uint32_t m_frameTic = 0;
  uint32_t m_assemblingTic = 0;
  bool m_bFrameReceived = false;
  bool m_bFramePending = false;
  qenBitDeltaBuffer* m_pCurrentFrame = nullptr;
  std::vector<frameSlot_t> m_frameRing;
  uint32_t m_asmCommandTic = 0;
  uint32_t m_frameCommandTic = 0;  // the command tic of the newest frame taken
  uint32_t m_asmBaselineTic = 0;
  uint16_t m_lastFragment = NO_FRAGMENT;
  uint64_t m_rawLength = 0;
  uint64_t m_storedLength = 0;
  std::vector<fragment_t> m_fragments;
  qenBitDeltaBuffer m_deltaWork;
  qenBitDeltaBuffer m_assembly;
  std::vector<uint8_t> m_scratch;
  qenNetBuffer m_fragmentMessage{qenNetBuffer::MESSAGE_CAPACITY};

  struct droppedPeer_t {
    bool used = false;
    qenNetAddress_t address = 0;
    uint32_t key = 0;
    double droppedAt = 0.0;
    double answeredAt = -1.0;  // session time of the last answer; -1 none yet
    char reason[64] = {};
  };
  droppedPeer_t m_droppedPeers[MAX_NODES];

  // Session time, for the rate limits of drop lines and of answers to dropped clients.
  double m_clock = 0.0;
  uint32_t m_readCount = 0;  // reads of the wire by ReceiveAndUpdate
  int64_t m_readTime = 0;    // when the last of them began
  double m_lastDropLine = -1.0;
};
