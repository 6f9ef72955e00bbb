// Delta frames: the host keeps the game's world snapshots in a ring and sends each client
// the XOR difference against the last frame that client confirmed, or the whole frame at
// most once a second when it has no usable baseline; compressed when that pays, split in
// fragments of at most 1,182 payload bytes, up to 127 a frame. The client collects the
// fragments, rebuilds the frame against its own copy of the baseline, lets the game refuse
// it, and offers it to the game once it has run every command the host had closed before
// building it.
#include <zlib.h>

#include <cstring>

#include "engine/network/NetFraming.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

uint64_t VarintBytes(uint64_t value) {
  uint64_t bytes = 1;
  for (; value > 127; value >>= 7) {
    bytes++;
  }
  return bytes;
}

}  // namespace

void qenNetworkSession::ResetFrames() {
  for (frameSlot_t& slot : m_frameRing) {
    slot.valid = false;
    slot.tic = 0;
  }
  ResetAssembly();
  m_frameTic = 0;
  m_assemblingTic = 0;
  m_asmCommandTic = 0;
  m_frameCommandTic = 0;
  m_asmBaselineTic = 0;
  m_bFrameReceived = false;
  m_bFramePending = false;
  m_pCurrentFrame = nullptr;
}

void qenNetworkSession::ResetAssembly() {
  for (fragment_t& fragment : m_fragments) {
    fragment.received = false;
  }
  m_lastFragment = NO_FRAGMENT;
}

void qenNetworkSession::SetCurrentFrame(qenBitDeltaBuffer* frame) {
  // A frame replaced before it went out (the host ran two tics in one of its frames) keeps
  // its number unsent, so a frame's number counts the host's tics and a client can place
  // what it shows on the host's clock.
  if (m_bFramePending && frame != nullptr) {
    m_frameTic = m_frameTic == 0 ? 2 : m_frameTic + 1;
  }
  m_pCurrentFrame = frame;
  m_bFramePending = frame != nullptr;
}

bool qenNetworkSession::HasDeltaFrame() const {
  if (GetState() != STATE_CONNECTED || !m_bFrameReceived || m_frameRing.empty()) {
    return false;
  }
  const frameSlot_t& slot = m_frameRing[m_frameTic & FRAME_MASK];
  return m_nodes[m_serverNode].executedTic == static_cast<int>(m_frameCommandTic) && slot.valid &&
         slot.tic == m_frameTic;
}

qenBitDeltaBuffer* qenNetworkSession::GetRingFrame(uint32_t tic) {
  if (m_frameRing.empty()) {
    return nullptr;
  }
  frameSlot_t& slot = m_frameRing[tic & FRAME_MASK];
  return slot.valid && slot.tic == tic ? &slot.frame : nullptr;
}

bool qenNetworkSession::CompressBuffer(const uint8_t*& data, uint64_t& length) {
  if (m_scratch.size() < length) {
    m_scratch.resize(length);
  }
  uint64_t compressed = length;
  if (length == 0 || qenNetFraming::FrameZlib().Compress(m_scratch.data(), compressed, data, length) != Z_OK) {
    return false;
  }
  if (compressed + (VarintBytes(compressed) - 1) >= length) {
    return false;
  }
  data = m_scratch.data();
  length = compressed;
  return true;
}

uint64_t qenNetworkSession::SendDeltaFragment(const uint8_t* bytes, bool first, bool full, int& counter, uint64_t room,
                                              uint64_t total, uint64_t offset, uint64_t rawLength,
                                              uint64_t storedLength, node_t& node) {
  qenNetBuffer& message = m_fragmentMessage;
  message.Reset();
  message.WriteByte(full ? MSG_FULL_FRAGMENT : MSG_DELTA_FRAGMENT);
  uint64_t payload = room;
  if (room < total - offset) {
    message.WriteByte(static_cast<uint8_t>(counter));
    counter++;
  } else {
    message.WriteByte(static_cast<uint8_t>(counter + LAST_FRAGMENT));
    payload = total - offset;
  }
  if (first) {
    message.WriteVarint(rawLength);
    message.WriteVarint(storedLength);
  }
  message.WriteULong(m_frameTic);
  message.WriteULong(static_cast<uint32_t>(node.currentTic - 1));
  message.WriteULong(node.frameAck);
  message.WriteBytes(bytes + offset, payload);
  SendToNode(static_cast<int>(node.index), message, false);
  return payload;
}

void qenNetworkSession::SendDeltaFrames(double dt) {
  if (!m_bFramePending || m_pCurrentFrame == nullptr || m_frameRing.empty()) {
    return;
  }
  const qenBitDeltaBuffer& current = *m_pCurrentFrame;
  if (m_frameTic == 0) {
    m_frameTic = 1;
  }
  frameSlot_t& stored = m_frameRing[m_frameTic & FRAME_MASK];
  stored.frame.Reset();
  stored.frame.WriteBytes(current.GetData(), current.GetSize());
  stored.tic = m_frameTic;
  stored.valid = true;
  // Nodes on the same baseline get the same bytes: built and compressed once a frame.
  bool cached = false;
  bool cachedFull = false;
  uint32_t cachedBase = 0;
  const uint8_t* bytes = nullptr;
  uint64_t rawLength = 0;
  uint64_t total = 0;
  uint64_t storedLength = 0;
  for (node_t& node : m_nodes) {
    if (node.state != NODE_CONNECTED) {
      continue;
    }
    const uint32_t base = node.frameAck;
    const frameSlot_t& baseSlot = m_frameRing[base & FRAME_MASK];
    const bool hasBase = base != 0 && baseSlot.valid && baseSlot.tic == base;
    bool full = false;
    if (!hasBase) {
      if (node.fullFrameTimer < 1.0) {
        node.fullFrameTimer += dt;
        continue;
      }
      node.fullFrameTimer = 0.0;
      full = true;
    }
    if (!cached || cachedFull != full || (!full && cachedBase != base)) {
      m_deltaWork.Reset();
      if (full) {
        m_deltaWork.WriteBytes(current.GetData(), current.GetSize());
      } else {
        m_deltaWork.XorDelta(current, baseSlot.frame.GetData(), baseSlot.frame.GetSize(), 2);
      }
      bytes = m_deltaWork.GetData();
      rawLength = m_deltaWork.GetSize();
      total = rawLength;
      storedLength = CompressBuffer(bytes, total) ? total : 0;
      cached = true;
      cachedFull = full;
      cachedBase = base;
    }
    const uint64_t firstRoom = FRAGMENT_PAYLOAD - VarintBytes(storedLength) - VarintBytes(rawLength);
    uint64_t offset = 0;
    int counter = 0;
    int fragments = 0;
    while (offset < total && fragments < MAX_FRAGMENTS) {
      offset += SendDeltaFragment(bytes, fragments == 0, full, counter, fragments == 0 ? firstRoom : FRAGMENT_PAYLOAD,
                                  total, offset, rawLength, storedLength, node);
      fragments++;
    }
    if (offset < total) {
      qenPlatform::cApp->Warning("Delta frame is too big to send to node %d! %llu bytes\n",
                                 static_cast<int>(node.index), static_cast<unsigned long long>(total));
    }
  }
  m_frameTic++;
  m_pCurrentFrame = nullptr;
  m_bFramePending = false;
}

bool qenNetworkSession::DamagedFrame(uint32_t frameTic) {
  qenPlatform::cApp->Warning("qenNetwork::ReadDeltaFragment: damaged frame %u\n", frameTic);
  ResetAssembly();
  return true;
}

bool qenNetworkSession::ReadDeltaFragment(uint8_t kind) {
  const uint8_t byte = m_incoming.ReadByte();
  const bool last = byte >= LAST_FRAGMENT;
  const int index = last ? byte - LAST_FRAGMENT : byte;
  uint64_t rawLength = 0;
  uint64_t storedLength = 0;
  if (index == 0) {
    rawLength = m_incoming.ReadVarint();
    storedLength = m_incoming.ReadVarint();
  }
  const uint32_t frameTic = m_incoming.ReadULong();
  const uint32_t commandTic = m_incoming.ReadULong();
  const uint32_t baselineTic = m_incoming.ReadULong();
  if (m_incoming.HasError()) {
    return false;
  }
  if (index >= MAX_FRAGMENTS) {
    qenPlatform::cApp->DPrintf("qenNetwork::ReadDeltaFragment: fragment %d of frame %u out of range\n", index, frameTic);
    return true;
  }
  if (m_incoming.BytesLeft() == 0) {
    return true;
  }
  const frameSlot_t& baseSlot = m_frameRing[baselineTic & FRAME_MASK];
  if (kind == MSG_DELTA_FRAGMENT && !(baseSlot.valid && baseSlot.tic == baselineTic)) {
    return true;
  }
  if (frameTic != m_assemblingTic || commandTic != m_asmCommandTic || baselineTic != m_asmBaselineTic) {
    ResetAssembly();
    m_assemblingTic = frameTic;
    m_asmCommandTic = commandTic;
    m_asmBaselineTic = baselineTic;
  }
  if (index == 0) {
    // Lengths from the host size our buffers: a frame cannot be longer than its fragments
    // carry, nor its raw form beyond a sane world.
    if (storedLength > MAX_STORED_FRAME || rawLength > MAX_RAW_FRAME ||
        (storedLength == 0 && rawLength > MAX_STORED_FRAME)) {
      qenPlatform::cApp->DPrintf("qenNetwork::ReadDeltaFragment: frame %u too long (%llu, %llu)\n", frameTic,
                                 static_cast<unsigned long long>(rawLength), static_cast<unsigned long long>(storedLength));
      ResetAssembly();
      return true;
    }
    m_rawLength = rawLength;
    m_storedLength = storedLength;
  }
  if (last) {
    m_lastFragment = static_cast<uint16_t>(index);
  }
  fragment_t& fragment = m_fragments[static_cast<size_t>(index)];
  fragment.received = m_incoming.ReadInto(fragment.payload, m_incoming.BytesLeft());
  if (m_lastFragment == NO_FRAGMENT) {
    return true;
  }
  for (int i = 0; i <= m_lastFragment; i++) {
    if (!m_fragments[static_cast<size_t>(i)].received) {
      return true;
    }
  }
  // Every fragment is here.
  m_assembly.Reset();
  for (int i = 0; i <= m_lastFragment; i++) {
    const qenNetBuffer& payload = m_fragments[static_cast<size_t>(i)].payload;
    m_assembly.WriteBytes(payload.GetData(), payload.GetSize());
  }
  const uint64_t expected = m_storedLength != 0 ? m_storedLength : m_rawLength;
  if (m_assembly.GetSize() != expected) {
    return DamagedFrame(frameTic);
  }
  if (m_storedLength != 0) {
    if (m_scratch.size() < m_rawLength) {
      m_scratch.resize(m_rawLength);
    }
    uint64_t length = m_rawLength;
    if (m_rawLength == 0 ||
        qenNetFraming::FrameZlib().Uncompress(m_scratch.data(), length, m_assembly.GetData(), m_storedLength) != Z_OK ||
        length != m_rawLength) {
      return DamagedFrame(frameTic);
    }
    m_assembly.Reset();
    m_assembly.WriteBytes(m_scratch.data(), length);
  }
  if (kind == MSG_DELTA_FRAGMENT) {
    m_assembly.XorApply(baseSlot.frame);
  }
  // A frame the game refuses goes no further: not the frame it reads, not a baseline and
  // not acknowledged; the host goes on from the last frame this client took.
  m_assembly.SetPosition(0);
  if (m_pGame != nullptr && !m_pGame->AcceptsFrame(m_assembly)) {
    ResetAssembly();
    return true;
  }
  // A frame older than the newest one taken (a datagram late or repeated) may still serve
  // as a baseline, but the world never steps back to it.
  const bool newer = m_frameTic == 0 || static_cast<int32_t>(m_assemblingTic - m_frameTic) > 0;
  frameSlot_t& slot = m_frameRing[m_assemblingTic & FRAME_MASK];
  if (newer || !(slot.valid && static_cast<int32_t>(slot.tic - m_assemblingTic) > 0)) {
    slot.frame.Reset();
    slot.frame.WriteBytes(m_assembly.GetData(), m_assembly.GetSize());
    slot.frame.SetPosition(0);
    slot.tic = m_assemblingTic;
    slot.valid = true;
  }
  if (newer) {
    m_frameTic = m_assemblingTic;
    m_frameCommandTic = m_asmCommandTic;
    m_bFrameReceived = true;
  }
  m_nodes[m_serverNode].needsAck = true;
  ResetAssembly();
  return true;
}
