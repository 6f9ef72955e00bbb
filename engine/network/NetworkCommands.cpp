// Tic commands: every pair of machines shares a numbered sequence of nettics, each one
// buffer of game commands. The sender keeps each nettic until the peer acknowledges it
// and sends every unacknowledged one again, oldest first, with each send cycle toward
// that peer; the receiver stores them by number, runs them strictly in order once each,
// and acknowledges the last one it ran. A lost datagram (or a lost acknowledgement, which
// the next repeat asks for again) so costs one cycle, not a timer's wait: a client reads a
// frame only after the commands before it, and every body the frames place waits with it.
#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetDemo.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"

bool qenNetworkSession::MsgWriteShort(int16_t value) { return m_commandMessage.WriteShort(value); }

bool qenNetworkSession::MsgWriteFloat(float value) { return m_commandMessage.WriteFloat(value); }

bool qenNetworkSession::MsgWriteLongLong(int64_t value) { return m_commandMessage.WriteLongLong(value); }

void qenNetworkSession::AppendDemoCommand() {
  AppendDemoBytes(m_commandMessage.GetData(), m_commandMessage.GetSize());
}

void qenNetworkSession::AppendDemoBytes(const uint8_t* data, uint64_t length) {
  if (m_pDemo == nullptr || !m_pDemo->IsRecording() || length == 0) {
    return;
  }
  const uint64_t needed = m_demoCommands.GetSize() + length;
  if (needed > m_demoCommands.GetCapacity()) {
    uint64_t capacity = 1;
    while (capacity < needed) {
      capacity *= 2;
    }
    m_demoCommands.Resize(capacity);
  }
  m_demoCommands.SetPosition(m_demoCommands.GetSize());
  m_demoCommands.WriteBytes(data, length);
}

void qenNetworkSession::SendCommand() {
  const int state = GetState();
  if (state == STATE_CONNECTED) {
    AddCommandToNode(static_cast<int>(m_serverNode));
  } else if (state == STATE_HOSTING) {
    for (node_t& node : m_nodes) {
      AddCommandToNode(static_cast<int>(node.index));
    }
  }
}

void qenNetworkSession::AddCommandToNode(int n) {
  const int state = GetState();
  if ((state != STATE_HOSTING && state != STATE_CONNECTED) || m_commandMessage.GetSize() == 0 || n < 0 ||
      n >= static_cast<int>(m_nodes.size())) {
    return;
  }
  node_t& node = m_nodes[static_cast<size_t>(n)];
  if (node.state != NODE_CONNECTED) {
    return;
  }
  qenNetBuffer* slot = &node.outgoing[static_cast<size_t>(node.currentTic & RING_MASK)];
  const uint64_t reached = slot->GetSize() + m_commandMessage.GetSize() + 8;
  if (reached > qenNetBuffer::MESSAGE_CAPACITY) {
    qenPlatform::cApp->DPrintf("node %i cycled nettic %i (reached %i)\n", n, node.currentTic,
                               static_cast<int>(reached));
    node.currentTic++;
    slot = &node.outgoing[static_cast<size_t>(node.currentTic & RING_MASK)];
    if (slot->GetSize() != 0) {
      DisconnectNode(node, "More than 1024 commands in stack");
      return;
    }
  }
  slot->WriteBytes(m_commandMessage.GetData(), m_commandMessage.GetSize());
}

void qenNetworkSession::CycleAndSend(node_t& node) {
  const int limit = cvarMaxResendQueue.GetInt();
  // Everything the peer has not acknowledged goes again, the oldest first.
  const int first = node.acknowledgedTic + 1;
  qenNetBuffer& datagram = m_ticDatagram;
  datagram.Reset();
  datagram.WriteByte(MSG_TICS);
  bool unsent = false;
  int restarted = 0;
  const int index = static_cast<int>(node.index);
  for (int t = first; t <= node.currentTic; t++) {
    const qenNetBuffer& slot = node.outgoing[static_cast<size_t>(t & RING_MASK)];
    if (slot.GetSize() == 0) {
      break;
    }
    m_ticRecord.Reset();
    m_ticRecord.WriteLong(t);
    m_ticRecord.WriteVarint(slot.GetSize());
    m_ticRecord.WriteBytes(slot.GetData(), slot.GetSize());
    if (m_ticRecord.HasError()) {
      PostNotice("qenNetwork::CycleAndSend: Ran out of network space to push commands!", "");
      Shutdown(false);
      return;
    }
    if (datagram.GetSize() + m_ticRecord.GetSize() > qenNetBuffer::MESSAGE_CAPACITY) {
      SendToNode(index, datagram, true);
      datagram.Reset();
      datagram.WriteByte(MSG_TICS);
      unsent = false;
      if (restarted < limit || t >= node.sendFromTic) {
        restarted++;
      } else {
        // Old tics beyond the limit wait for the next cycle; new tics always go.
        t = node.sendFromTic - 1;
        continue;
      }
    }
    datagram.WriteBytes(m_ticRecord.GetData(), m_ticRecord.GetSize());
    unsent = true;
  }
  if (unsent) {
    SendToNode(index, datagram, true);
  }
  if (node.outgoing[static_cast<size_t>(node.currentTic & RING_MASK)].GetSize() != 0) {
    node.currentTic++;
    node.sendFromTic = node.currentTic;
    if (node.outgoing[static_cast<size_t>(node.currentTic & RING_MASK)].GetSize() != 0) {
      DisconnectNode(node, "More than 1024 commands in stack");
    }
  }
}

bool qenNetworkSession::ReadTicCommands(node_t& node) {
  node.needsAck = true;
  while (m_incoming.BytesLeft() > 0 && !m_incoming.HasError()) {
    const int tic = m_incoming.ReadLong();
    const uint64_t length = m_incoming.ReadVarint();
    if (m_incoming.HasError()) {
      DisconnectNode(node, "Malformed packet");
      return false;
    }
    if (tic <= node.ackTic) {
      // Already run: skip the bytes.
      if (length > m_incoming.BytesLeft()) {
        m_incoming.SetError();
      } else {
        m_incoming.SetPosition(m_incoming.GetPosition() + length);
      }
      continue;
    }
    if (static_cast<int64_t>(tic) - node.executedTic > RING_SLOTS) {
      DisconnectNode(node, "Node going too fast (sent message beyound 1024 tics)");
      return false;
    }
    qenNetBuffer& slot = node.incoming[static_cast<size_t>(tic & RING_MASK)];
    if (slot.GetSize() == 0) {
      // A record that runs past its message fills no slot.
      if (!m_incoming.ReadInto(slot, length)) {
        slot.Reset();
        DisconnectNode(node, "Malformed packet");
        return false;
      }
    } else if (length > m_incoming.BytesLeft()) {
      m_incoming.SetError();
    } else {
      m_incoming.SetPosition(m_incoming.GetPosition() + length);
    }
  }
  return true;
}

bool qenNetworkSession::ReadAck(node_t& node, bool withFrame) {
  const int tic = m_incoming.ReadLong();
  const uint32_t frameTic = withFrame ? m_incoming.ReadULong() : 0;
  if (m_incoming.HasError()) {
    return false;
  }
  // The current tic is still being filled and was never sent: no peer can have run it.
  if (tic >= node.currentTic) {
    Log("Illegal acknowledgment received (recv %d, have %d)\n", tic, node.currentTic);
    return false;
  }
  bool progress = false;
  while (node.acknowledgedTic < tic) {
    node.acknowledgedTic++;
    node.outgoing[static_cast<size_t>(node.acknowledgedTic & RING_MASK)].Reset();
    progress = true;
  }
  if (withFrame) {
    node.frameAck = frameTic;
  }
  return progress;
}

void qenNetworkSession::SendAck(node_t& node) {
  if (!node.needsAck) {
    return;
  }
  node.needsAck = false;
  m_ackMessage.Reset();
  m_ackMessage.WriteByte(MSG_ACK);
  m_ackMessage.WriteLong(node.ackTic);
  if (GetState() == STATE_CONNECTED) {
    m_ackMessage.WriteULong(m_frameTic);
  }
  SendToNode(static_cast<int>(node.index), m_ackMessage, true);
}

void qenNetworkSession::ProcessNodeCommands() {
  const int state = GetState();
  if ((state != STATE_HOSTING && state != STATE_CONNECTED) || m_pGame == nullptr || m_pGame->IsBusy()) {
    return;
  }
  for (node_t& node : m_nodes) {
    if (node.state != NODE_CONNECTED) {
      continue;
    }
    for (;;) {
      qenNetBuffer& slot = node.incoming[static_cast<size_t>((node.executedTic + 1) & RING_MASK)];
      if (slot.GetSize() == 0) {
        break;
      }
      m_pGame->DoCommand(static_cast<int>(node.index), slot);
      if (m_pGame->IsBusy()) {
        // The rest of this tic runs from where it stopped, once the game takes commands.
        return;
      }
      slot.Reset();
      node.executedTic++;
      node.ackTic = node.executedTic;
    }
    if (node.state != NODE_CONNECTED || GetState() != state) {
      return;
    }
  }
}
