// The receive side of the session: draining the socket, finding the sender, unwrapping
// with the right key, and the messages that carry a machine from connecting to playing
// (connect request, acceptance, refusal, leave, shutdown, pings), and the answer that
// tells a client this host dropped that it is gone.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/network/NetFrameForm.h"
#include "engine/network/NetFraming.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/Timer.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

const char* AddressText(qenNetAddress_t address) {
  return qenStr::Format("%u.%u.%u.%u:%u", static_cast<unsigned>(address & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                        static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                        static_cast<unsigned>(qenNetAddress::Port(address)));
}

// Two packed addresses of one peer: equal whole, or in the IPv4 address and port.
bool SameAddress(qenNetAddress_t a, qenNetAddress_t b) {
  // Keeps the low 48 bits, which is 32 of address and 16 of port. Two values that differ in the
  // top 16 bits alone still count as one peer.
  constexpr qenNetAddress_t kAddressAndPort = (uint64_t{1} << 48) - 1;
  return a == b || (a & kAddressAndPort) == (b & kAddressAndPort);
}

}  // namespace

// Writes the log line and nothing else: the caller itself has to skip the datagram.
void qenNetworkSession::DropDatagram(qenNetAddress_t from, const char* reason) {
  // At most one line a second, so a flood cannot flood the log.
  if (m_lastDropLine >= 0.0 && m_clock - m_lastDropLine < 1.0) {
    return;
  }
  // Just a printed line moves this mark. After a line at 10.0, drops at 10.4 and 10.9 are silent
  // and one at 11.0 prints. If silent drops moved it too, a steady flood would keep the log quiet
  // for good.
  m_lastDropLine = m_clock;
  qenPlatform::cApp->DPrintf("qenNetwork::CheckForMessages: dropped datagram from %s (%s)\n", AddressText(from), reason);
}

// Returns an index into m_nodes, or -1 when no node in use has the address. Free nodes are passed
// over, so an address left in one cannot match. The node found need not be connected: callers
// check its state.
int qenNetworkSession::FindNode(qenNetAddress_t address) const {
  for (const node_t& node : m_nodes) {
    if (node.state != NODE_FREE && SameAddress(node.address, address)) {
      return static_cast<int>(node.index);
    }
  }
  return -1;
}

// Keeps a dropped node's address, key and reason after its slot is given up. AnswerDroppedPeer
// needs the key to recognize what the peer still sends and to wrap the answer.
void qenNetworkSession::RememberDroppedPeer(const node_t& node, const char* reason) {
  // Its own record again, else a free one, else the one dropped longest ago.
  droppedPeer_t* slot = nullptr;
  for (droppedPeer_t& peer : m_droppedPeers) {
    if (peer.used && SameAddress(peer.address, node.address)) {
      slot = &peer;
      break;
    }
    // With records dropped at 5.0 and 3.0 followed by a free one, the choice moves from the first
    // to the second to the free one and then stays there. Only a record of the same address,
    // tested above, can still replace it.
    if (slot == nullptr || (slot->used && (!peer.used || peer.droppedAt < slot->droppedAt))) {
      slot = &peer;
    }
  }
  *slot = droppedPeer_t();
  slot->used = true;
  slot->address = node.address;
  slot->key = node.key;
  slot->droppedAt = m_clock;
  // A null reason is stored as an empty string, and a long one is cut to fit. The client reads an
  // empty reason as the host ending the session, not as a drop.
  std::snprintf(slot->reason, sizeof(slot->reason), "%s", reason != nullptr ? reason : "");
}

// Called when the address gets a node again or leaves by itself, so that an old reason is not sent
// to it later.
void qenNetworkSession::ForgetDroppedPeer(qenNetAddress_t address) {
  for (droppedPeer_t& peer : m_droppedPeers) {
    if (peer.used && SameAddress(peer.address, address)) {
      peer = droppedPeer_t();
    }
  }
}

// Returns true when the datagram was the dropped peer's and is dealt with, even if nothing was
// sent. False lets CheckForMessages go on with the same buffer and the fixed key, which is how a
// dropped machine can connect again.
bool qenNetworkSession::AnswerDroppedPeer(qenNetAddress_t from) {
  droppedPeer_t* dropped = nullptr;
  for (droppedPeer_t& peer : m_droppedPeers) {
    if (peer.used && SameAddress(peer.address, from)) {
      dropped = &peer;
    }
  }
  // Only its own key proves the datagram its own: a stranger gets nothing, and what goes
  // out goes to the dropped peer's address alone, so no one can turn it on another peer.
  if (dropped == nullptr || !qenNetFraming::UnwrapDatagram(m_incoming, dropped->key)) {
    return false;
  }
  if (m_incoming.GetSize() == 1 && m_incoming.GetData()[0] == MSG_LEAVE) {
    // It has ended its session by itself: nothing more to tell.
    *dropped = droppedPeer_t();
    return true;
  }
  // One small datagram for a whole burst, so a peer that goes on sending cannot make the
  // host send more than it does.
  if (dropped->answeredAt >= 0.0 && m_clock - dropped->answeredAt < DROPPED_ANSWER_INTERVAL) {
    return true;
  }
  dropped->answeredAt = m_clock;
  m_message.Reset();
  m_message.WriteByte(MSG_LEAVE);
  // The reason after the id is what makes ReadHostMessage treat this as a drop and not as a
  // shutdown.
  m_message.WriteString(qenStr(dropped->reason));
  SendPacketToAddress(m_message, dropped->address, dropped->key);
  return true;
}

// Drains the socket in one call. Each datagram is copied into m_incoming, matched to a node,
// unwrapped with the key that the session state calls for, inflated if marked so, and passed to
// the reader for that state. The readers work on m_incoming from its message id on.
void qenNetworkSession::CheckForMessages() {
  if (m_pSocket == nullptr || m_pPacket == nullptr) {
    Log("qenNetwork::CheckForMessages: Network state was dirty\n");
    Shutdown(false);
    return;
  }
  // Both pointers are tested before each receive, because a message handled in the loop can end
  // the session through Shutdown.
  while (m_pSocket != nullptr && m_pPacket != nullptr && m_pSocket->ReceivePacket(m_pPacket) > 0) {
    const int length = m_pPacket->GetLength();
    const qenNetAddress_t from = m_pPacket->GetAddress();
    const int64_t arrival = m_pPacket->GetArrival();
    // Counted before any check, so dropped datagrams are in the total as well.
    m_bytesReceived += length > 0 ? static_cast<uint64_t>(length) : 0;
    m_incoming.Reset();
    // A datagram that does not fit is not copied at all. The buffer stays empty and the size check
    // below drops it.
    if (length > 0 && static_cast<uint64_t>(length) <= m_incoming.GetCapacity() && m_pPacket->GetData() != nullptr) {
      m_incoming.WriteBytes(m_pPacket->GetData(), static_cast<uint64_t>(length));
    }
    const int sender = FindNode(from);
    // Read afresh for each datagram, since the one before may have changed it. Once an acceptance
    // is taken, the next datagram in the same pass already goes to ReadHostMessage.
    const int state = GetState();
    if (state == STATE_LOOKING_FOR_LOBBY) {
      DropDatagram(from, "joining a lobby");
      continue;
    }
    if (m_incoming.GetSize() <= 4) {
      DropDatagram(from, m_incoming.GetSize() == 0 ? "empty or too long" : "too short");
      continue;
    }
    if (state == STATE_HOSTING) {
      // A client this host dropped, still sending in its session's key, is told it is gone.
      // Its own key is tried first: a one-byte leave of its could also pass the fixed one.
      if (sender < 0 && AnswerDroppedPeer(from)) {
        continue;
      }
      // A known client's datagrams use the key it sent in its connect request. A new machine's key
      // is still inside the request, so that has to come under the fixed one.
      const uint32_t key = sender >= 0 ? m_nodes[static_cast<size_t>(sender)].key : m_peerCheck;
      if (!qenNetFraming::UnwrapDatagram(m_incoming, key)) {
        // A known client repeating its connect request, which crossed our acceptance.
        if (sender >= 0 && qenNetFraming::UnwrapDatagram(m_incoming, m_peerCheck) && m_incoming.GetSize() > 0 &&
            m_incoming.GetData()[0] == MSG_CONNECT && m_nodes[static_cast<size_t>(sender)].state == NODE_CONNECTED) {
          // The node and its players stay as first given. Only the answer is sent again, so a
          // repeated request cannot take a second node.
          SendConnectReply(sender);
        } else {
          DropDatagram(from, "bad checksum or key");
        }
        continue;
      }
    } else if (!qenNetFraming::UnwrapDatagram(m_incoming, m_sessionKey)) {
      DropDatagram(from, "bad checksum or key");
      continue;
    }
    if (m_incoming.GetSize() > 0 && m_incoming.GetData()[0] == MSG_COMPRESSED) {
      // Only a known peer's datagrams are worth inflating.
      if (state == STATE_HOSTING && sender < 0) {
        DropDatagram(from, "compressed message from an unknown sender");
        continue;
      }
      // Takes the marker off first, so that decompression starts at the packed data. The inflated
      // message then begins with its real id, as the readers expect.
      m_incoming.ReadByte();
      if (!qenNetFraming::DecompressMessage(m_incoming)) {
        Log("qenNetwork::CheckForMessages: Packet decompression failure\n");
        continue;
      }
    }
    // An arrival time of zero counts as none given, and the current time stands in for it.
    m_incoming.SetArrival(arrival != 0 ? arrival : Timer_Microseconds());
    switch (state) {
      case STATE_CONNECTING:
        ReadConnectReply();
        break;
      case STATE_HOSTING:
        ReadClientMessage(sender, from);
        break;
      case STATE_CONNECTED:
        ReadHostMessage();
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Host

void qenNetworkSession::ReadClientMessage(int sender, qenNetAddress_t from) {
  const uint8_t id = m_incoming.ReadByte();
  // Without a node the one thing a sender can do is ask to connect.
  if (sender < 0) {
    if (id == MSG_CONNECT) {
      HandleConnectRequest(from);
    } else {
      DropDatagram(from, "unknown sender");
    }
    return;
  }
  node_t& node = m_nodes[static_cast<size_t>(sender)];
  if (node.state != NODE_CONNECTED) {
    return;
  }
  // Set by messages that were read to some effect, and only these restart the silence timer.
  // Connect and leave return early, so a client that just repeats its connect request still runs
  // into the silence limit.
  bool progress = false;
  switch (id) {
    case MSG_CONNECT:
      SendConnectReply(sender);
      return;
    case MSG_LEAVE:
      // Disconnecting comes first, so that any record of the drop it leaves is cleared by the next
      // step.
      DisconnectNode(node, "Left the game");
      // It has gone and hears nothing more; its other leaves are not answered.
      ForgetDroppedPeer(from);
      return;
    case MSG_PING:
      progress = ReadPing(sender);
      break;
    case MSG_TICS:
      progress = ReadTicCommands(node);
      break;
    case MSG_ACK:
      progress = ReadAck(node, true);
      break;
    default:
      progress = m_pGame != nullptr && m_pGame->ReadInput(sender, m_incoming, id);
      break;
  }
  // Checked once for all the readers above. A message that ran past its end disconnects the client
  // even if its reader reported progress.
  if (m_incoming.HasError()) {
    DisconnectNode(node, qenStr::Format("Illegal packet read from client with h/l %d, %zu", id,
                                        static_cast<size_t>(m_incoming.GetSize())));
  } else if (progress) {
    node.silenceTimer = 0.0;
  }
}

// The order of the fields must match the reads in HandleConnectRequest. The host tells builds
// apart by how many bytes follow the player count, so a change at the end of the request needs a
// matching change there.
void qenNetworkSession::BuildConnectRequest(qenNetBuffer& out) {
  out.Reset();
  out.WriteByte(MSG_CONNECT);
  // The host stores this as the node's key and wraps refusals in it too, so the client can unwrap
  // either answer with m_sessionKey.
  out.WriteULong(m_sessionKey);
  if (m_pArchiveKey != nullptr) {
    out.WriteString(m_pArchiveKey());
  } else {
    // A string has to be written even when there is no pak file, because the host reads one here
    // before the engine name.
    out.WriteString(qen::cPakFile != nullptr ? qen::cPakFile->GetArchiveKey() : qenStr());
  }
  out.WriteString(qenStr(ENGINE_NAME));
  out.WriteString(qenStr(PROJECT_NAME));
  out.WriteByte(ENGINE_VERSION[0]);
  out.WriteByte(ENGINE_VERSION[1]);
  out.WriteString(qenStr(GAME_NAME));
  out.WriteByte(GAME_VERSION[0]);
  out.WriteByte(GAME_VERSION[1]);
  out.WriteByte(GAME_VERSION[2]);
  // Stays 0 when there is no game, as the loop then does not run.
  uint8_t players = 0;
  for (unsigned i = 0; i < MAX_PLAYERS && m_pGame != nullptr; i++) {
    if (m_pGame->IsLocalUserActive(i)) {
      players++;
    }
  }
  out.WriteByte(players);
  out.WriteByte(qenNetwork::WORLD_FRAME_FORM);
  out.WriteByte(qenNetwork::CLIENT_INPUT_FORM);
}

// Needs the key from the request, because a refused machine has no node to take it from.
// ReadConnectReply puts the reason in the notice's title and shows the text below it.
void qenNetworkSession::RefuseConnect(qenNetAddress_t to, uint32_t key, const char* reason, const char* text) {
  m_message.Reset();
  m_message.WriteByte(MSG_LEAVE);
  m_message.WriteString(qenStr(reason));
  m_message.WriteString(qenStr(text));
  SendPacketToAddress(m_message, to, key);
}

// Checks the build first, then the message forms, then whether the game has room, and takes a node
// only after all of that. A refusal up to there leaves nothing to undo. When the game accepts no
// clients the request gets no answer at all.
void qenNetworkSession::HandleConnectRequest(qenNetAddress_t from) {
  if (m_pGame == nullptr || !m_pGame->CanAcceptClients()) {
    return;
  }
  const uint32_t key = m_incoming.ReadULong();
  m_incoming.ReadString();  // the archive hash: content is the game's to check
  const qenStr engine = m_incoming.ReadString();
  const qenStr project = m_incoming.ReadString();
  uint8_t engineVersion[2];
  engineVersion[0] = m_incoming.ReadByte();
  engineVersion[1] = m_incoming.ReadByte();
  const qenStr game = m_incoming.ReadString();
  uint8_t gameVersion[3];
  for (uint8_t& v : gameVersion) {
    v = m_incoming.ReadByte();
  }
  // A request cut short may not even hold its key, so it is dropped without an answer.
  if (m_incoming.HasError()) {
    DropDatagram(from, "connect request cut short");
    return;
  }
  if (!(engine == ENGINE_NAME) || !(project == PROJECT_NAME) || engineVersion[0] != ENGINE_VERSION[0] ||
      engineVersion[1] != ENGINE_VERSION[1] || !(game == GAME_NAME) || gameVersion[0] != GAME_VERSION[0] ||
      gameVersion[1] != GAME_VERSION[1] || gameVersion[2] != GAME_VERSION[2]) {
    char text[1024];
    // The client's strings can be of any length; snprintf cuts the text to the buffer.
    std::snprintf(text, sizeof(text), "Server %s (%s) %i.%i %s %i.%i.%i\nClient %s (%s) %i.%i %s %i.%i.%i", ENGINE_NAME,
                  PROJECT_NAME, ENGINE_VERSION[0], ENGINE_VERSION[1], GAME_NAME, GAME_VERSION[0], GAME_VERSION[1],
                  GAME_VERSION[2], engine.c_str(), project.c_str(), engineVersion[0], engineVersion[1], game.c_str(),
                  gameVersion[0], gameVersion[1], gameVersion[2]);
    RefuseConnect(from, key, "Build mismatch", text);
    return;
  }
  // What follows the versions tells the build's age. One byte is the count alone, from a build
  // that names no frame form; two add the frame form; three add the input form as well; more is a
  // bad header. A count above MAX_PLAYERS is a bad header in each case.
  const uint8_t count = m_incoming.ReadByte();
  if (!m_incoming.HasError() && count <= MAX_PLAYERS && m_incoming.BytesLeft() == 0) {
    RefuseConnect(from, key, "Build mismatch", "Client is out of date: it cannot read this server's world frames");
    return;
  }
  const uint8_t form = m_incoming.ReadByte();
  // A build from before the input's form was named ends its request with the frame form.
  const bool inputNamed = m_incoming.BytesLeft() > 0;
  // The 0 is never compared: a request without an input form is refused before inputForm is looked
  // at.
  const uint8_t inputForm = inputNamed ? m_incoming.ReadByte() : 0;
  // No machine brings more local users than a game has players.
  if (m_incoming.HasError() || m_incoming.BytesLeft() != 0 || count > MAX_PLAYERS) {
    RefuseConnect(from, key, "Bad header", "Client is incompatible, out of date or malformed");
    return;
  }
  // A client whose world frames or input are of another form than this build's.
  const auto refuseForm = [&](const char* what, int server, int client) {
    char text[128];
    std::snprintf(text, sizeof(text), "Server %s of form %i\nClient %s of form %i", what, server, what, client);
    RefuseConnect(from, key, "Build mismatch", text);
  };
  if (form != qenNetwork::WORLD_FRAME_FORM) {
    refuseForm("world frames", qenNetwork::WORLD_FRAME_FORM, form);
    return;
  }
  if (!inputNamed) {
    RefuseConnect(from, key, "Build mismatch", "Client is out of date: this server reads its input differently");
    return;
  }
  if (inputForm != qenNetwork::CLIENT_INPUT_FORM) {
    refuseForm("input", qenNetwork::CLIENT_INPUT_FORM, inputForm);
    return;
  }
  // A null result means that the game can be joined; otherwise it is the text shown to the client.
  if (const char* refusal = m_pGame->JoinRefusal()) {
    RefuseConnect(from, key, "Game in progress", refusal);
    return;
  }
  if (!m_pGame->HasFreePlayerSlots(count)) {
    RefuseConnect(from, key, "Server full", "Not enough slots for all players");
    return;
  }
  // From here on the request holds a node, which AllocNode has already marked as connected.
  const int n = AllocNode(from);
  if (n < 0) {
    RefuseConnect(from, key, "Server full", "No node slots free");
    return;
  }
  node_t& node = m_nodes[static_cast<size_t>(n)];
  for (int i = 0; i < count; i++) {
    const int pnum = m_pGame->AllocPlayer(from);
    if (pnum < 0) {
      // The free slots were checked above, so this is not expected. The player is left out, and
      // the reply then lists fewer players than were asked for.
      qenAssertionFailed("pnum >= 0", __FILE__, __LINE__);
      continue;
    }
    node.players.Append(pnum);
  }
  // Has to come after AllocNode, which resets the node, and before the reply, because the client
  // unwraps that with this key.
  node.key = key;
  SendConnectReply(n);
  // Sent after the acceptance, since a client that is still connecting acts on nothing but a
  // connect reply or a leave.
  m_pGame->SendJoinData(n, node.players);
}

// Takes the first free node other than the host's own and returns its index, or -1 if there is
// none. The caller still has to fill in the players and the key.
int qenNetworkSession::AllocNode(qenNetAddress_t address) {
  for (node_t& node : m_nodes) {
    if (node.state == NODE_FREE && node.index != m_selfNode) {
      ResetNode(node);
      node.state = NODE_CONNECTED;
      node.address = address;
      ForgetDroppedPeer(address);
      Log("Got new connect, node %d\n", static_cast<int>(node.index));
      return static_cast<int>(node.index);
    }
  }
  Log("Got new connect but no nodes free\n");
  return -1;
}

// Changes nothing in the node, so it serves for the first answer and for repeats. Node 2 with
// players 3 and 4 gives the connect id followed by the bytes 2, 2, 3, 4: node, count, then the
// players.
void qenNetworkSession::SendConnectReply(int n) {
  const node_t& node = m_nodes[static_cast<size_t>(n)];
  m_message.Reset();
  m_message.WriteByte(MSG_CONNECT);
  m_message.WriteByte(static_cast<uint8_t>(n));
  m_message.WriteByte(static_cast<uint8_t>(node.players.Length()));
  for (uint32_t i = 0; i < node.players.Length(); i++) {
    m_message.WriteByte(static_cast<uint8_t>(node.players[i]));
  }
  SendToNode(n, m_message, true);
}

// ---------------------------------------------------------------------------------------
// Client

void qenNetworkSession::ReadConnectReply() {
  const uint8_t id = m_incoming.ReadByte();
  if (id == MSG_CONNECT) {
    const uint8_t self = m_incoming.ReadByte();
    const uint8_t count = m_incoming.ReadByte();
    uint8_t players[MAX_PLAYERS] = {};
    // The count is checked before the loop, because players has room for MAX_PLAYERS entries, and
    // the loop stops at the first bad id.
    bool valid = !m_incoming.HasError() && self != 0 && self < MAX_NODES && count <= MAX_PLAYERS;
    for (int i = 0; valid && i < count; i++) {
      players[i] = m_incoming.ReadByte();
      valid = !m_incoming.HasError() && players[i] < MAX_PLAYERS;
    }
    // A node index or player id from the host indexes our tables: check it all first.
    if (!valid) {
      qenPlatform::cApp->Warning("qenNetwork::ReadConnectReply: malformed connect reply\n");
      // The state is still connecting and no node was touched, so a later good reply can be taken.
      return;
    }
    // All nodes are reset before any is filled, so nothing of an earlier session stays in the
    // table.
    for (node_t& node : m_nodes) {
      ResetNode(node);
    }
    SetSelfNode(self);
    for (int i = 0; i < count; i++) {
      m_nodes[self].players.Append(players[i]);
    }
    node_t& server = m_nodes[m_serverNode];
    server.state = NODE_CONNECTED;
    server.address = m_serverAddress;
    server.key = m_sessionKey;
    Log("Connected!\n");
    Log("I am node %d\n", static_cast<int>(self));
    // Comes last, so that the tables are filled by the time ReadHostMessage gets the next
    // datagram.
    SetState(STATE_CONNECTED);
    return;
  }
  if (id == MSG_LEAVE) {
    // A refusal carries a reason and a text. A bare leave has neither and does not end the
    // attempt.
    if (m_incoming.BytesLeft() == 0) {
      if (cvarDeveloper.GetBool()) {
        Log("Ignoring possible bunk packet data!\n");
      }
      return;
    }
    const qenStr reason = m_incoming.ReadString();
    const qenStr text = m_incoming.ReadString();
    char title[512];
    std::snprintf(title, sizeof(title), "Failed to connect: %s", reason.c_str());
    Log("%s : %s\n", title, text.c_str());
    PostNotice(title, text.c_str());
    Shutdown(false);
  }
}

void qenNetworkSession::ReadHostMessage() {
  const uint8_t id = m_incoming.ReadByte();
  node_t& server = m_nodes[m_serverNode];
  bool progress = false;
  switch (id) {
    case MSG_CONNECT:
      // The host answers each repeated request it can read, so another acceptance may arrive after
      // the first was taken. Reading it again would reset the nodes in mid-session.
      Log("Discarded extra connect\n");
      return;
    case MSG_LEAVE:
      // With a reason the host dropped this machine (it had gone silent for too long, say)
      // and tells it so; without one the host itself ended the session.
      if (m_incoming.BytesLeft() > 0) {
        const qenStr reason = m_incoming.ReadString();
        if (!m_incoming.HasError() && !reason.IsEmpty()) {
          DisconnectNode(server, reason.c_str());
          return;
        }
      }
      // Reached when the leave has no reason, an empty one, or one that cannot be read.
      Log("Server shutdown\n");
      Shutdown(false);
      return;
    case MSG_PING:
      progress = ReadPing(static_cast<int>(m_serverNode));
      break;
    case MSG_TICS:
      progress = ReadTicCommands(server);
      break;
    case MSG_DELTA_FRAGMENT:
    case MSG_FULL_FRAGMENT:
      progress = ReadDeltaFragment(id);
      break;
    case MSG_ACK:
      progress = ReadAck(server, false);
      break;
    default:
      progress = m_pGame != nullptr && m_pGame->ReadInput(static_cast<int>(m_serverNode), m_incoming, id);
      break;
  }
  if (m_incoming.HasError()) {
    DisconnectNode(server, qenStr::Format("Illegal packet read from host with h/l %d, %zu", id,
                                          static_cast<size_t>(m_incoming.GetSize())));
  } else if (progress) {
    server.silenceTimer = 0.0;
  }
}

// ---------------------------------------------------------------------------------------
// Pings

void qenNetworkSession::UpdatePing(double dt) {
  // Only the host measures. A client's part is to echo, in ReadPing.
  if (GetState() != STATE_HOSTING) {
    return;
  }
  m_pingTimer += dt;
  for (node_t& node : m_nodes) {
    // The wait grows by whole updates while an echo is due, so a ping is no finer than the update
    // step. It stands still once the node has answered.
    if ((node.state == NODE_CONNECTED || node.state == NODE_SELF) && !node.pingAnswered) {
      node.pingWait += dt;
    }
  }
  if (m_pingTimer < PING_INTERVAL) {
    return;
  }
  // Set to zero, not reduced by the interval, so one long update sends a single ping and not
  // several to catch up.
  m_pingTimer = 0.0;
  // One table goes to all clients, at three bytes a player: the id, then a 16-bit ping. Players of
  // the host's own node are not in it.
  qenNetBuffer table(qenNetBuffer::MESSAGE_CAPACITY);
  for (node_t& node : m_nodes) {
    if ((node.state != NODE_CONNECTED && node.state != NODE_SELF) || node.index == m_selfNode) {
      continue;
    }
    for (uint32_t i = 0; i < node.players.Length(); i++) {
      const int id = node.players[i];
      table.WriteByte(static_cast<uint8_t>(id));
      table.WriteShort(id >= 0 && id < MAX_PLAYERS ? m_pingTable[id] : 0);
    }
    node.pingAnswered = false;
    // The wait counts from this ping, not from the last echo.
    node.pingWait = 0.0;
  }
  // A second pass, because the table must hold every client's players before the first ping goes
  // out.
  for (node_t& node : m_nodes) {
    if (node.state != NODE_CONNECTED || node.index == m_selfNode) {
      continue;
    }
    m_message.Reset();
    m_message.WriteByte(MSG_PING);
    m_message.WriteByte(node.pingSequence);
    m_message.WriteBytes(table.GetData(), table.GetSize());
    SendToNode(static_cast<int>(node.index), m_message, true);
  }
}

// Reads the same message id in both roles: on the host it is a client's echo, on a client it is
// the host's ping with the table. Returns whether the message shows that the peer is alive.
bool qenNetworkSession::ReadPing(int n) {
  node_t& node = m_nodes[static_cast<size_t>(n)];
  const uint8_t sequence = m_incoming.ReadByte();
  if (m_incoming.HasError()) {
    return false;
  }
  if (GetState() == STATE_HOSTING) {
    // A stale echo leaves the ping as it is, but the peer is alive.
    if (sequence != node.pingSequence) {
      return true;
    }
    // Filling all four samples makes the first average real at once. A first echo after 0.125 s
    // gives 125 ms; a second after 0.25 s gives (3 * 0.125 + 0.25) / 4, which is stored as 156 ms.
    if (node.firstSample) {
      for (double& sample : node.samples) {
        sample = node.pingWait;
      }
      node.firstSample = false;
    }
    // Runs 0 to 3 and round again. Moving on here makes a second copy of the same echo stale, so
    // it cannot add another sample.
    node.pingSequence = static_cast<uint8_t>((node.pingSequence + 1) & 3);
    node.samples[node.sampleIndex] = node.pingWait;
    node.sampleIndex = static_cast<uint8_t>((node.sampleIndex + 1) & 3);
    double ms = (node.samples[0] + node.samples[1] + node.samples[2] + node.samples[3]) / 4.0 * 1000.0;
    // Limited before the cast, because converting a double outside the range of uint16_t is
    // undefined.
    ms = ms < 0.0 ? 0.0 : (ms > 65535.0 ? 65535.0 : ms);
    node.ping = static_cast<uint16_t>(ms);
    node.pingWait = 0.0;
    // Stops UpdatePing from adding to the wait until the next ping goes out.
    node.pingAnswered = true;
    for (uint32_t i = 0; i < node.players.Length(); i++) {
      const int id = node.players[i];
      if (id >= 0 && id < MAX_PLAYERS) {
        m_pingTable[id] = static_cast<int16_t>(node.ping);
      }
    }
    return true;
  }
  // Cleared first, so a player missing from the message shows 0 and not an old ping.
  std::memset(m_pingTable, 0, sizeof(m_pingTable));
  while (m_incoming.BytesLeft() > 0 && !m_incoming.HasError()) {
    const uint8_t id = m_incoming.ReadByte();
    const int16_t ping = m_incoming.ReadShort();
    // An entry cut short is not stored, and the error makes ReadHostMessage disconnect afterwards.
    if (m_incoming.HasError()) {
      break;
    }
    if (id < MAX_PLAYERS) {
      m_pingTable[id] = ping;
    }
  }
  // The echo carries the sequence alone, which the host compares with the one it is waiting for.
  m_message.Reset();
  m_message.WriteByte(MSG_PING);
  m_message.WriteByte(sequence);
  SendToNode(n, m_message, true);
  return true;
}
