/*
 * Starts, runs and ends a network session, as a host or as a client of one. Every start function
 * first ends what was running, resets the node table and opens a socket and packet from the chosen
 * transport; the state it then sets decides what the per-frame work does. ReceiveAndUpdate reads
 * the wire and moves the connect and silence timers, and SendAndUpdateStats sends tics,
 * acknowledgements and frames. Init must come before a start, because the node table is empty
 * until then. SendToNode, SendPacket and SendPacketToAddress all end in SendDatagram, which frames
 * a message with a key and hands it to the socket.
 */
#include "engine/network/NetworkSession.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/HashAlgorithm.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/Stats.h"
#include "engine/network/NetFraming.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSocialHooks.h"
#include "engine/network/udp/bsd/UDPBSDSockets.h"
#include "engine/platform/Timer.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

// Stands in while no hooks are set, so Social() can return a reference and its callers need no
// null test.
qenNetworkSocialHooks s_noSocialLayer;

// The usage line of connectip and of a bad "-connect".
void PrintConnectUsage() {
  qenPlatform::cApp->Printf("connectip <hostname/IP> [port = %i]\n", qenNetworkSession::HOST_PORT);
}

}  // namespace

qenNetworkSession::qenNetworkSession() : m_pAddressTransport(NetworkUDP) {}

qenNetworkSession::~qenNetworkSession() {
  // The program ends its session on its quit path and then leaves by _exit, so only a
  // process that returns from main gets here with a session running. By then this thread's
  // zlib states, the social layer and the game may be gone: the leaves go out uncompressed
  // (a one-byte message never shrinks, so the datagrams are the same) and nothing else is
  // called.
  SendLeaves(false);
  // Comes after the leaves, which still need the socket and the packet.
  CloseTransport();
}

void qenNetworkSession::ResetForTest() {
  // Must run before the pointers below are cleared: it calls the social layer and closes the
  // socket through m_pSocketLib.
  Shutdown(true);
  m_pGame = nullptr;
  m_pSocial = nullptr;
  m_pArchiveKey = nullptr;
  m_pSocketLib = nullptr;
  m_pAddressTransport = NetworkUDP;
  m_bStartupChecked = false;
  m_argc = -1;
  m_argv = nullptr;
  m_clock = 0.0;
  m_lastDropLine = -1.0;
  m_bytesSent = 0;
  m_bytesReceived = 0;
  m_statsTimer = 0.0;
}

void qenNetworkSession::SetSocialHooks(qenNetworkSocialHooks* hooks) { m_pSocial = hooks; }

qenNetworkSocialHooks& qenNetworkSession::Social() const { return m_pSocial != nullptr ? *m_pSocial : s_noSocialLayer; }

// An argc of 0 or more replaces the application's command line; the initial -1 leaves that one in
// use. The pointer is kept, not the strings, so argv must live until CheckStartupConnect has read
// it.
void qenNetworkSession::SetCommandLine(int argc, char** argv) {
  m_argc = argc;
  m_argv = argv;
}

void qenNetworkSession::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters. The finished text is then printed through "%s", so a
  // percent sign that came in with a name or a reason is not read as a format again.
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  qenPlatform::cApp->Printf("%s", text);
}

void qenNetworkSession::PostNotice(const char* title, const char* text) {
  if (m_pGame != nullptr) {
    m_pGame->SetNetworkMessage(title, text);
  }
}

// ---------------------------------------------------------------------------------------
// Set-up and reset

bool qenNetworkSession::Init(qenNetGameInterface* game) {
  if (game == nullptr) {
    qenAssertionFailed("iInterface != nullptr", __FILE__, __LINE__);
    return false;
  }
  m_pGame = game;
  m_peerCheck = PEER_CHECK;
  // Built on the first call only, so a later Init keeps the table. It makes 8 nodes x 2 rings x
  // 1024 slots = 16,384 message buffers up front.
  if (m_nodes.empty()) {
    m_nodes.resize(MAX_NODES);
    for (int i = 0; i < MAX_NODES; i++) {
      node_t& node = m_nodes[static_cast<size_t>(i)];
      // The node's fixed place in the table. ResetNode leaves it alone, and SendLeaves and
      // DisconnectNode compare it with m_serverNode.
      node.index = static_cast<uint32_t>(i);
      node.incoming.reserve(RING_SLOTS);
      node.outgoing.reserve(RING_SLOTS);
      for (int s = 0; s < RING_SLOTS; s++) {
        node.incoming.emplace_back(qenNetBuffer::MESSAGE_CAPACITY);
        node.outgoing.emplace_back(qenNetBuffer::MESSAGE_CAPACITY);
      }
      node.key = m_peerCheck;
    }
  }
  std::memset(m_pingTable, 0, sizeof(m_pingTable));
  if (m_frameRing.empty()) {
    m_frameRing.resize(FRAME_SLOTS);
    m_fragments.resize(MAX_FRAGMENTS);
  }
  ResetFrames();
  // This only reports that a connection is wanted; CheckStartupConnect reads the same arguments
  // again and makes it.
  bool startup = false;
  int argc = m_argc >= 0 ? m_argc : qenPlatform::cApp->GetArgc();
  char** argv = m_argc >= 0 ? m_argv : qenPlatform::cApp->GetArgv();
  for (int i = 1; i < argc && argv != nullptr; i++) {
    if (std::strcmp(argv[i], "+connect_lobby") == 0 || std::strcmp(argv[i], "-connect") == 0) {
      startup = true;
    }
  }
  if (!startup) {
    startup = Social().HasPendingJoin();
  }
  Social().SetJoinListenerEnabled(true);
  return startup;
}

// Puts a node back to free with its buffers kept. Tic 0 counts as already run and acknowledged in
// both directions, so the first tic that carries anything is 1.
void qenNetworkSession::ResetNode(node_t& node) {
  node.state = NODE_FREE;
  node.ackTic = 0;
  node.executedTic = 0;
  for (std::vector<qenNetBuffer>* ring : {&node.incoming, &node.outgoing}) {
    for (qenNetBuffer& slot : *ring) {
      // A slot whose buffer was given away or resized gets its full storage back, so any message
      // that passes the size limit fits in it.
      if (slot.GetCapacity() != qenNetBuffer::MESSAGE_CAPACITY || slot.GetData() == nullptr) {
        slot.Resize(qenNetBuffer::MESSAGE_CAPACITY);
      }
      slot.Reset();
    }
  }
  node.acknowledgedTic = 0;
  node.currentTic = 1;
  // The first tic not yet sent is the first one (slot 0 always stays empty).
  node.sendFromTic = 1;
  node.frameAck = 0;
  node.fullFrameTimer = 0.0;
  node.silenceTimer = 0.0;
  node.ping = 0;
  node.firstSample = true;
  node.pingWait = 0.0;
  node.pingSequence = 0;
  node.sampleIndex = 0;
  for (double& sample : node.samples) {
    sample = 0.0;
  }
  node.pingAnswered = false;
  node.address = 0;
  node.players.Clear();
  node.key = m_peerCheck;
  node.needsAck = false;
}

// Clears the state and the node table but not the socket or packet pointers, so the transport has
// to be closed first; the start functions get that from Shutdown.
void qenNetworkSession::ResetSession() {
  m_connectTarget.Reset();
  m_selfNode = 0;
  m_serverNode = 0;
  SetState(STATE_OFFLINE);
  for (node_t& node : m_nodes) {
    ResetNode(node);
  }
  // Offline first: a net-locked cvar refuses every set while hosting or connected.
  if (this == &qenNetwork::Session()) {
    // These cvars belong to the whole process, so a further session in the same process leaves
    // them alone.
    qenNetwork::ResetNetLockedCvars();
  }
  m_pingTimer = 0.0;
  for (droppedPeer_t& peer : m_droppedPeers) {
    peer = droppedPeer_t();
  }
  ResetFrames();
}

void qenNetworkSession::SetSelfNode(uint32_t n) {
  // The reset has to come first, since it sets the state back to NODE_FREE.
  ResetNode(m_nodes[n]);
  m_selfNode = n;
  m_nodes[n].state = NODE_SELF;
}

// Clearing both pointers makes a second call do nothing. m_pSocketLib stays set, because only the
// library that made the socket and the packet can release them.
void qenNetworkSession::CloseTransport() {
  if (m_pSocketLib != nullptr && (m_pSocket != nullptr || m_pPacket != nullptr)) {
    m_pSocketLib->Shutdown(m_pPacket, m_pSocket);
  }
  m_pSocket = nullptr;
  m_pPacket = nullptr;
}

uint32_t qenNetworkSession::NewSessionKey() {
  qenLocalTime_t now;
  qenPlatform::cApp->GetLocalTime(now);
  uint32_t key = CRC32_Update(now.text.c_str(), now.text.Length(), 0);
  // Tests again after each change, because a step can land on another forbidden value: 0xFFFFFFFF
  // + 1 wraps to 0, and the random number may itself be 0. While the time text is unchanged the
  // checksum is too: with checksum 500 and previous key 500 the result is 501, and the next call
  // then gives 500.
  for (;;) {
    if (key == 0) {
      key = static_cast<uint32_t>(std::rand() % 32768);
    } else if (key == m_previousSessionKey || key == m_peerCheck) {
      key++;
    } else {
      break;
    }
  }
  m_previousSessionKey = key;
  m_sessionKey = key;
  return key;
}

// ---------------------------------------------------------------------------------------
// Starting and ending sessions

bool qenNetworkSession::SpawnServer() {
  // A running session is ended first, so its socket is released and its peers are told.
  Shutdown(true);
  // Needed although Shutdown has run: from the offline and connecting states Shutdown returns
  // without resetting the nodes.
  ResetSession();
  m_pSocketLib = m_pAddressTransport;
  uint16_t port = HOST_PORT;
  // Tries 5029 to 5128 and keeps the first port that opens, so several hosts can run on one
  // machine.
  for (; port < HOST_PORT + HOST_PORT_TRIES; port++) {
    m_pSocket = m_pSocketLib->OpenClientSocket(port);
    if (m_pSocket != nullptr) {
      break;
    }
  }
  if (m_pSocket == nullptr) {
    const char* text = qenStr::Format("Failed to allocate a port for the server (%d - %d)", HOST_PORT, port);
    Log("%s\n", text);
    PostNotice(text, "");
    return false;
  }
  m_hostPort = port;
  m_pPacket = m_pSocketLib->CreatePacket();
  Log("Server spawned on port %d\n", port);
  // The host is node 0 of its own table. As NODE_SELF it counts as connected, but SendToNode sends
  // it nothing.
  SetState(STATE_HOSTING);
  SetSelfNode(0);
  return true;
}

bool qenNetworkSession::SpawnManagedServer(int privacy) {
  qenNetworkUDP* managed = Social().GetManagedTransport();
  Shutdown(true);
  ResetSession();
  m_pSocketLib = managed;
  // A null transport takes the same failure path as a port that does not open. Only HOST_PORT is
  // tried here.
  m_pSocket = managed != nullptr ? managed->OpenClientSocket(HOST_PORT) : nullptr;
  if (m_pSocket == nullptr) {
    Log("Failed to allocate a managed port for the server\n");
    PostNotice("Failed to allocate a managed port for the server", "");
    return false;
  }
  m_hostPort = HOST_PORT;
  m_pPacket = m_pSocketLib->CreatePacket();
  Log("Server spawned on managed service\n");
  SetState(STATE_HOSTING);
  SetSelfNode(0);
  // Comes after the socket is open, so a failed start creates no lobby, and after Shutdown, which
  // would leave it again.
  Social().LobbyCreateNew(privacy);
  return true;
}

bool qenNetworkSession::ConnectToAddress(const char* host, uint16_t port) {
  // Not quiet, so a game in play that this ends gets OnNetworkShutdown. From the offline or
  // connecting state Shutdown returns before that call.
  Shutdown(false);
  ResetSession();
  m_pSocketLib = m_pAddressTransport;
  const bool resolved = m_pSocketLib->ResolveAddress(m_serverAddress, host, port);
  m_pSocket = m_pSocketLib->OpenClientSocket(0);
  m_pPacket = m_pSocketLib->CreatePacket();
  if (m_pPacket != nullptr) {
    // SendPacket takes its destination from the packet, so the connect requests go to whatever
    // address is set here.
    m_pPacket->SetAddress(m_serverAddress);
  }
  // The state stays offline. The socket and packet opened above remain until the next Shutdown,
  // whose offline branch closes them.
  if (!resolved) {
    return false;
  }
  SetState(STATE_CONNECTING);
  NewSessionKey();
  m_connectTimer = 0.0;
  // Zero makes the first UpdateConnecting in the connecting state send a request at once.
  m_nextAttempt = 0;
  return true;
}

void qenNetworkSession::ConnectToLobby(const qenSharedPtr<qenNetConnectInfo>& target) {
  Shutdown(false);
  ResetSession();
  // Tested after the running session has ended, so a bad target still ends it. The argument must
  // not be m_connectTarget itself, which ResetSession has just cleared.
  if (!target.IsValid() || target->m_pSocketLib == nullptr) {
    qenAssertionFailed("socketLib != nullptr", __FILE__, __LINE__);
    return;
  }
  m_pSocketLib = target->m_pSocketLib;
  m_pSocket = m_pSocketLib->OpenClientSocket(0);
  m_pPacket = m_pSocketLib->CreatePacket();
  m_connectTarget = target;
  SetState(STATE_LOOKING_FOR_LOBBY);
  NewSessionKey();
  m_connectTimer = 0.0;
  m_nextAttempt = 0;
}

// Takes one of three ways by state. Offline and connecting sessions have no peers to tell and
// never call the game; a session in play sends leaves, resets the nodes and, unless quiet, calls
// OnNetworkShutdown. Each way closes the transport and leaves the lobby.
void qenNetworkSession::Shutdown(bool quiet) {
  const int state = GetState();
  if (state == STATE_OFFLINE) {
    CloseTransport();
    Social().LobbyLeave();
    Social().LobbyCleanUp();
    return;
  }
  if (state == STATE_CONNECTING || state == STATE_LOOKING_FOR_LOBBY) {
    CloseTransport();
    NewSessionKey();
    m_connectTarget.Reset();
    Social().LobbyLeave();
    Social().LobbyCleanUp();
    SetState(STATE_OFFLINE);
    return;
  }
  // Must precede the two calls below: the leaves need the open socket and the nodes' states,
  // addresses and keys, which the reset clears.
  SendLeaves(true);
  CloseTransport();
  ResetSession();
  if (!quiet) {
    Log("qenNetwork::Shutdown(): Network shutdown\n");
    if (m_pGame != nullptr) {
      // The game is called once the session is already offline and its nodes are reset.
      m_pGame->OnNetworkShutdown();
    }
  }
  Social().LobbyLeave();
  Social().LobbyCleanUp();
}

void qenNetworkSession::SendLeaves(bool allowCompression) {
  const int state = GetState();
  qenNetBuffer leave(1);
  // Leaves are not acknowledged and a datagram can be lost, so each peer gets eight. Going round
  // all peers in each pass spreads one peer's copies out; a host with seven clients sends 56
  // datagrams.
  for (int i = 0; i < 8; i++) {
    for (node_t& node : m_nodes) {
      // A client tells its server; a host tells every client.
      const bool told = state == STATE_CONNECTED ? node.index == m_serverNode
                                                 : state == STATE_HOSTING && node.state == NODE_CONNECTED;
      if (told) {
        // The buffer holds one byte, so it has to be emptied before each write.
        leave.Reset();
        leave.WriteByte(MSG_LEAVE);
        SendToNode(static_cast<int>(node.index), leave, allowCompression);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Start-up connect and join requests

void qenNetworkSession::CheckStartupConnect() {
  if (!m_bStartupChecked) {
    // Set before the arguments are read, so a connect that fails is not tried again on the next
    // tick.
    m_bStartupChecked = true;
    const int argc = m_argc >= 0 ? m_argc : qenPlatform::cApp->GetArgc();
    char** argv = m_argc >= 0 ? m_argv : qenPlatform::cApp->GetArgv();
    const char* lobby = nullptr;
    const char* connect = nullptr;
    // Stops one short of the end because each option needs a value after it. If an option is
    // repeated the last one counts, and a lobby goes before an address.
    for (int i = 1; i + 1 < argc && argv != nullptr; i++) {
      if (std::strcmp(argv[i], "+connect_lobby") == 0) {
        lobby = argv[i + 1];
      } else if (std::strcmp(argv[i], "-connect") == 0) {
        connect = argv[i + 1];
      }
    }
    if (lobby != nullptr) {
      char* end = nullptr;
      const uint64_t id = std::strtoull(lobby, &end, 10);
      // The whole argument must be a number: "12ab" stops at 'a' and an empty one reads no digits.
      // Either way the function returns without trying "-connect".
      if (end != lobby && *end == '\0') {
        Log("Fast tracking to lobby %" PRIu64 "\n", id);
        qenSharedPtr<qenNetConnectInfo> target = qenNetCreateConnectInfo(qenNetConnectInfoManaged::s_runtimeClass);
        static_cast<qenNetConnectInfoManaged*>(target.Get())->m_lobbyID = id;
        target->m_pSocketLib = Social().GetManagedTransport();
        ConnectToLobby(target);
      }
      return;
    }
    if (connect != nullptr) {
      qenStr host(connect);
      uint16_t port = HOST_PORT;
      const int64_t colon = host.IndexOf(":");
      if (colon >= 0) {
        // "myhost:5030" gives port 5030 and host "myhost". The port is read before the host is
        // shortened, because the pointer passed here points into that string.
        if (!qenNetwork::ParsePort(host.c_str() + colon + 1, port)) {
          PrintConnectUsage();
          return;
        }
        host = host.Left(colon);
      }
      ConnectToAddress(host.c_str(), port);
      return;
    }
  }
  if (!Social().HasPendingJoin()) {
    return;
  }
  qenSharedPtr<qenNetConnectInfo> target = Social().GetPendingJoinConnectInfo();
  Log("Got join request for %s\n", target.IsValid() ? target->GetInfoString().c_str() : "No Info");
  qenStr refusal;
  if (!Social().IsSignedIn(refusal)) {
    if (!refusal.IsEmpty()) {
      PostNotice("Unable to join lobby", refusal.c_str());
    }
    // Without this the same refused request would come up again on every tick.
    Social().DropPendingJoin();
    return;
  }
  // While the game is not ready the request stays pending and is looked at again next tick. Once
  // it is ready the request is dropped first; the shared pointer above still holds the target for
  // ConnectToLobby.
  if (m_pGame != nullptr && m_pGame->ReadyToConnect(true)) {
    Social().DropPendingJoin();
    ConnectToLobby(target);
  }
}

// ---------------------------------------------------------------------------------------
// Per-frame work

void qenNetworkSession::UpdateConnecting(double dt) {
  m_connectTimer += dt;
  const int state = GetState();
  // This applies to each stage separately, as finding the lobby restarts the timer. The notice is
  // how the game learns of the failure, since Shutdown does not call it from these states.
  if (m_connectTimer >= CONNECT_TIMEOUT) {
    Log("Failed to connect (Timeout at 20 seconds)\n");
    PostNotice("Failed to connect", state == STATE_LOOKING_FOR_LOBBY ? "Could not find lobby" : "No response from server");
    Shutdown(false);
    return;
  }
  if (state == STATE_LOOKING_FOR_LOBBY) {
    const int lobby = Social().LobbyGetState();
    if (Social().LobbyHasFailed()) {
      // Taken before LobbyCleanUp and Shutdown, which end the lobby the text is about.
      const qenStr error = Social().LobbyGetErrorText();
      Log("Failed to connect\n");
      PostNotice("Failed to connect", error.c_str());
      Social().LobbyCleanUp();
      Shutdown(false);
    } else if (lobby == qenNetworkSocialHooks::LOBBY_NONE) {
      Social().LobbyJoinNew(m_connectTarget);
    } else if (lobby == qenNetworkSocialHooks::LOBBY_JOINED) {
      m_serverAddress = Social().LobbyGetOwner();
      if (m_pPacket != nullptr) {
        m_pPacket->SetAddress(m_serverAddress);
      }
      SetState(STATE_CONNECTING);
      // The server gets its own full 20 seconds after the lobby search. m_nextAttempt is still 0,
      // so the first request goes out on the next update.
      m_connectTimer = 0.0;
    }
    return;
  }
  // At most one request per whole second: at 0.02 the second is 0 and one is sent, and the next
  // waits for 1.0. After a jump to 3.2 just one goes out and the next is due at 4; missed ones are
  // not made up.
  const int second = static_cast<int>(m_connectTimer);
  if (second >= m_nextAttempt) {
    m_nextAttempt = second + 1;
    BuildConnectRequest(m_message);
    SendPacket(m_message);
    Log("Connecting...\n");
  }
}

double qenNetworkSession::SilenceTimeout() { return cvarNetTimeout.GetFloat(); }

// The time this host stood still is time its clients went unheard. A stand longer than the
// timeout is also time they heard nothing from it: each has left by its own clock, so it is
// dropped at once, before what it sent long ago is read (a shorter one leaves that to tell).
void qenNetworkSession::CountOwnStall(double dt, double stalled) {
  if (stalled <= 0.0) {
    return;
  }
  // With a timeout of 20, a stall of 5 seconds only adds 5 to each client's silence, while one of
  // 25 drops them all. dt counts in this test but is not added below, because UpdateHostTimeouts
  // adds it later in the same frame.
  const bool clientsGaveUp = dt + stalled > SilenceTimeout();
  for (node_t& node : m_nodes) {
    if (node.state != NODE_CONNECTED) {
      continue;
    }
    node.silenceTimer += stalled;
    if (clientsGaveUp) {
      DisconnectNode(node, "Ping timeout");
    }
  }
}

void qenNetworkSession::UpdateHostTimeouts(double dt) {
  const double timeout = SilenceTimeout();
  for (node_t& node : m_nodes) {
    if (node.state != NODE_CONNECTED) {
      continue;
    }
    // Tested before dt is added and after this frame's messages were read, so a client is judged
    // on the silence of earlier frames.
    if (node.silenceTimer > timeout) {
      DisconnectNode(node, "Ping timeout");
    } else {
      node.silenceTimer += dt;
    }
  }
}

void qenNetworkSession::UpdateClientTimeout(double dt) {
  node_t& server = m_nodes[m_serverNode];
  // Only the host's silence counts here, not a stall of this machine's own: the host tells
  // a client it dropped as soon as that client speaks again, with its reason.
  if (server.silenceTimer > SilenceTimeout()) {
    Log("Server timed out\n");
    PostNotice("Server timed out", "");
    Shutdown(false);
    // Shutdown has reset the node that server refers to, so its timer must not be advanced after
    // this.
    return;
  }
  server.silenceTimer += dt;
}

void qenNetworkSession::ReceiveAndUpdate(double dt, double stalled) {
  // A negative stall counts as none, so it can neither turn the clock back nor shorten a client's
  // silence.
  stalled = stalled > 0.0 ? stalled : 0.0;
  m_clock += dt + stalled;
  // The clock above runs even when there is no session. The test relies on each active state
  // having a number of at least STATE_CONNECTING, and the node table is empty before Init.
  if (GetState() < STATE_CONNECTING || m_nodes.empty()) {
    return;
  }
  m_readCount++;
  m_readTime = Timer_Microseconds();
  if (GetState() == STATE_HOSTING) {
    CountOwnStall(dt, stalled);
  }
  CheckForMessages();
  UpdatePing(dt);
  // Read afresh, so a state change made while messages were read takes effect in this same frame.
  switch (GetState()) {
    case STATE_CONNECTING:
    case STATE_LOOKING_FOR_LOBBY:
      UpdateConnecting(dt);
      break;
    case STATE_HOSTING:
      UpdateHostTimeouts(dt);
      break;
    case STATE_CONNECTED:
      UpdateClientTimeout(dt);
      break;
    default:
      break;
  }
}

void qenNetworkSession::SendAndUpdateStats(double dt) {
  const int state = GetState();
  if (state == STATE_CONNECTED) {
    node_t& server = m_nodes[m_serverNode];
    CycleAndSend(server);
    // Asked again in case CycleAndSend ended the session; an acknowledgement would then go to a
    // node that has been reset. The host loop below also checks the node, which may have been
    // dropped alone. That loop can go on after a reset, because nodes are reset in place and the
    // table keeps its size.
    if (GetState() == STATE_CONNECTED) {
      SendAck(server);
    }
  } else if (state == STATE_HOSTING) {
    for (node_t& node : m_nodes) {
      if (node.state == NODE_CONNECTED) {
        CycleAndSend(node);
        if (node.state == NODE_CONNECTED && GetState() == STATE_HOSTING) {
          SendAck(node);
        }
      }
    }
    if (GetState() == STATE_HOSTING) {
      SendDeltaFrames(dt);
    }
  }
  m_statsTimer += dt;
  // Publishes the bytes counted since the last time, then starts from zero. The part beyond one
  // second is dropped, so a figure covers one second or slightly more.
  if (m_statsTimer >= 1.0) {
    qenNetwork::SentStat().Set(static_cast<int32_t>(m_bytesSent));
    qenNetwork::ReceivedStat().Set(static_cast<int32_t>(m_bytesReceived));
    m_bytesSent = 0;
    m_bytesReceived = 0;
    m_statsTimer = 0.0;
  }
}

// ---------------------------------------------------------------------------------------
// Nodes

bool qenNetworkSession::IsNodeConnected(int n) const {
  if (n < 0 || n >= static_cast<int>(m_nodes.size())) {
    return false;
  }
  const uint32_t state = m_nodes[static_cast<size_t>(n)].state;
  return state == NODE_CONNECTED || state == NODE_SELF;
}

const qenArray<int>& qenNetworkSession::GetNodePlayers(int n) const {
  // Lives as long as the program, so a bad index still returns a valid reference.
  static const qenArray<int> s_none;
  if (n < 0 || n >= static_cast<int>(m_nodes.size())) {
    return s_none;
  }
  return m_nodes[static_cast<size_t>(n)].players;
}

void qenNetworkSession::DisconnectNodeByIndex(int n, const char* reason) {
  if (n < 0 || n >= static_cast<int>(m_nodes.size())) {
    return;
  }
  DisconnectNode(m_nodes[static_cast<size_t>(n)], reason);
}

// On a client, losing the server ends the whole session. On a host just this node goes, and its
// players are reported to the game one by one; a node that is not connected is ignored.
void qenNetworkSession::DisconnectNode(node_t& node, const char* reason) {
  if (GetState() == STATE_CONNECTED && node.index == m_serverNode) {
    // Copied first, because reason may point into storage that Shutdown resets.
    const qenStr why(reason);
    Log("Disconnected from Server: %s\n", why.c_str());
    Shutdown(false);
    PostNotice("Disconnected from Server", why.c_str());
    return;
  }
  if (node.state != NODE_CONNECTED) {
    return;
  }
  // Set before the game is called, so a second disconnect of this node from inside
  // PlayerDisconnected returns at the test above. The address, key and player list stay, as the
  // steps below still read them.
  node.state = NODE_FREE;
  RememberDroppedPeer(node, reason);
  for (uint32_t i = 0; i < node.players.Length(); i++) {
    const int id = node.players[i];
    if (id >= 0 && id < MAX_PLAYERS && m_pGame != nullptr) {
      m_pGame->PlayerDisconnected(static_cast<unsigned>(id), reason);
    }
  }
}

void qenNetworkSession::SwapNodePlayers(int a, int b) {
  for (node_t& node : m_nodes) {
    if (node.state != NODE_CONNECTED && node.state != NODE_SELF) {
      continue;
    }
    // Both places are found before either is written; otherwise an a just turned into b could be
    // turned back. Swapping 2 and 5 makes {2, 5} into {5, 2}, and if the two sit on different
    // nodes each node gets the other's number.
    int* first = nullptr;
    int* second = nullptr;
    for (uint32_t i = 0; i < node.players.Length(); i++) {
      if (first == nullptr && node.players[i] == a) {
        first = &node.players[i];
      } else if (second == nullptr && node.players[i] == b) {
        second = &node.players[i];
      }
    }
    if (first != nullptr) {
      *first = b;
    }
    if (second != nullptr) {
      *second = a;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Send path

bool qenNetworkSession::CheckOutgoing(const qenNetBuffer& message) {
  if (message.HasError()) {
    qenAssertionFailed("!packet.Error()", __FILE__, __LINE__);
    return false;
  }
  // An oversized buffer is only reported. Whether the message may go is decided by its written
  // size below.
  if (message.GetCapacity() > qenNetBuffer::MESSAGE_CAPACITY) {
    qenAssertionFailed("packet.BufferSize() <= packetSize", __FILE__, __LINE__);
  }
  return message.GetSize() <= qenNetBuffer::MESSAGE_CAPACITY;
}

// Returns -1 when there is no transport, the framing fails or the packet has no storage; otherwise
// what the socket returned. Only a positive result is added to the byte count.
int qenNetworkSession::SendDatagram(const qenNetBufferBase& message, uint32_t key, qenNetAddress_t to) {
  if (m_pSocket == nullptr || m_pPacket == nullptr || !qenNetFraming::WrapDatagram(message, key, m_datagram)) {
    return -1;
  }
  uint8_t* data = m_pPacket->GetData();
  if (data == nullptr) {
    return -1;
  }
  // The packet must have room for a whole framed datagram, up to the capacity of m_datagram.
  std::memcpy(data, m_datagram.GetData(), m_datagram.GetSize());
  m_pPacket->SetLength(static_cast<int>(m_datagram.GetSize()));
  // This stays in the packet after the send, and SendPacket uses it as its destination next time.
  m_pPacket->SetAddress(to);
  const int result = m_pSocket->SendPacket(m_pPacket);
  if (result > 0) {
    m_bytesSent += static_cast<uint64_t>(result);
  }
  return result;
}

void qenNetworkSession::SendToNode(int n, qenNetBuffer& message, bool allowCompression) {
  if (m_pPacket == nullptr || n < 0 || n >= static_cast<int>(m_nodes.size())) {
    return;
  }
  const node_t& node = m_nodes[static_cast<size_t>(n)];
  // A free node has no peer and the self node is this machine, so neither is sent anything.
  if (node.state == NODE_FREE || node.state == NODE_SELF || !CheckOutgoing(message)) {
    return;
  }
  if (!allowCompression) {
    SendDatagram(message, node.key, node.address);
    return;
  }
  // Compressed in a copy: the caller's message stays as written.
  qenNetBuffer& packed = m_compressed;
  packed.Reset();
  packed.WriteBytes(message.GetData(), message.GetSize());
  qenNetFraming::CompressMessage(packed);
  SendDatagram(packed, node.key, node.address);
}

void qenNetworkSession::SendPacket(qenNetBuffer& message) {
  if (m_pPacket == nullptr) {
    Log("qenNetwork::SendPacket: Can't send if pack data is NULL\n");
    return;
  }
  if (!CheckOutgoing(message)) {
    return;
  }
  // The fixed key is used because this goes to a peer that has not accepted this machine yet, as
  // with the connect request.
  SendDatagram(message, m_peerCheck, m_pPacket->GetAddress());
}

void qenNetworkSession::SendPacketToAddress(const qenNetBuffer& message, qenNetAddress_t address, uint32_t key) {
  if (m_pPacket == nullptr) {
    Log("qenNetwork::SendPacketToAddress: Can't send if pack data is NULL\n");
    return;
  }
  if (!CheckOutgoing(message)) {
    return;
  }
  // The caller names the key, since the address has no node to take one from. The message goes out
  // uncompressed.
  SendDatagram(message, key, address);
}
