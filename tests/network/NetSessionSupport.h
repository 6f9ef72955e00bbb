#pragma once
// Doubles for the session tests: an in-memory datagram wire joining any number of
// machines (it can drop, repeat, reorder and delay), a recording game interface, and a
// recording social layer.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/NetFraming.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/NetworkSession.h"
#include "engine/network/NetworkSocialHooks.h"
#include "engine/network/NetworkUDP.h"

namespace qenNetTest {

using bytes_t = std::vector<uint8_t>;

// Machine n has the address 10.0.0.n.
constexpr qenNetAddress_t MachineAddress(uint8_t machine, uint16_t port) {
  return qenNetAddress::FromIPv4(10, 0, 0, machine, port);
}

class MemoryWire {
 public:
  struct datagram_t {
    qenNetAddress_t from;
    qenNetAddress_t to;
    bytes_t bytes;
    int delay;
  };

  // Faults, drawn from a fixed-seed generator.
  double dropRate = 0.0;
  double repeatRate = 0.0;
  double reorderRate = 0.0;
  int maxDelay = 0;
  int fixedDelay = 0;  // frames every datagram waits, when above 0
  // A chosen loss: true loses the datagram (after it is kept in `sent`).
  std::function<bool(const datagram_t&)> lose;

  std::vector<datagram_t> inFlight;
  std::set<qenNetAddress_t> bound;
  std::vector<datagram_t> sent;  // every datagram handed to the wire, for inspection
  bool keepSent = true;           // off for benchmarks: the list grows with every datagram
  std::mt19937 rng{12345};

  void Send(qenNetAddress_t from, qenNetAddress_t to, const uint8_t* data, int length) {
    datagram_t d{from, to, bytes_t(data, data + length), 0};
    if (keepSent) {
      sent.push_back(d);
    }
    if (Chance(dropRate) || (lose && lose(d))) {
      return;
    }
    if (fixedDelay > 0) {
      d.delay = fixedDelay;
    } else if (maxDelay > 0) {
      d.delay = static_cast<int>(rng() % static_cast<unsigned>(maxDelay + 1));
    }
    if (Chance(reorderRate) && !inFlight.empty()) {
      inFlight.insert(inFlight.begin() + static_cast<long>(rng() % inFlight.size()), d);
    } else {
      inFlight.push_back(d);
    }
    if (Chance(repeatRate)) {
      inFlight.push_back(d);
    }
  }
  // One frame passes.
  void Advance() {
    for (datagram_t& d : inFlight) {
      if (d.delay > 0) {
        d.delay--;
      }
    }
  }
  bool Take(qenNetAddress_t to, datagram_t& out) {
    for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
      if (it->to == to && it->delay == 0) {
        out = std::move(*it);
        inFlight.erase(it);
        return true;
      }
    }
    return false;
  }
  size_t SentFrom(qenNetAddress_t from) const {
    return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [&](const datagram_t& d) { return d.from == from; }));
  }

 private:
  bool Chance(double rate) { return rate > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(rng) < rate; }
};

class MemoryPacket : public qenNetworkPacket {
 public:
  explicit MemoryPacket(int size) : m_data(static_cast<size_t>(size)) {}
  int Allocate(int length) override {
    m_data.assign(static_cast<size_t>(length), 0);
    return length;
  }
  uint8_t* GetData() override { return m_data.data(); }
  void SetLength(int length) override { m_length = length; }
  int GetLength() override { return m_length; }
  void SetAddress(qenNetAddress_t address) override { m_address = address; }
  qenNetAddress_t GetAddress() override { return m_address; }

 private:
  bytes_t m_data;
  int m_length = 0;
  qenNetAddress_t m_address = 0;
};

class MemorySocket : public qenNetworkSocket {
 public:
  MemorySocket(MemoryWire& wire, qenNetAddress_t self) : m_wire(wire), m_self(self) {}
  ~MemorySocket() override { m_wire.bound.erase(m_self); }
  int SendTo(const void* bytes, int length, qenNetAddress_t address) override {
    m_wire.Send(m_self, address, static_cast<const uint8_t*>(bytes), length);
    return length;
  }
  int SendPacket(qenNetworkPacket* packet) override {
    m_wire.Send(m_self, packet->GetAddress(), packet->GetData(), packet->GetLength());
    return packet->GetLength();
  }
  int ReceivePacket(qenNetworkPacket* packet) override {
    MemoryWire::datagram_t d;
    if (!m_wire.Take(m_self, d)) {
      return 0;
    }
    // Longer than a packet: refused whole, as the BSD sockets do.
    if (d.bytes.size() > static_cast<size_t>(qenNetworkUDP::MAX_DATAGRAM)) {
      return ReceivePacket(packet);
    }
    if (!d.bytes.empty()) {
      std::memcpy(packet->GetData(), d.bytes.data(), d.bytes.size());
    }
    packet->SetLength(static_cast<int>(d.bytes.size()));
    packet->SetAddress(d.from);
    return d.bytes.empty() ? 1 : static_cast<int>(d.bytes.size());
  }
  qenNetAddress_t Self() const { return m_self; }

 private:
  MemoryWire& m_wire;
  qenNetAddress_t m_self;
};

// One machine on the wire.
class MemoryTransport : public qenNetworkUDP {
 public:
  MemoryTransport(MemoryWire& wire, uint8_t machine) : m_wire(wire), m_machine(machine) {}
  qenNetworkPacket* CreateSizedPacket(int size) override { return new MemoryPacket(size); }
  void DestroyPacket(qenNetworkPacket*& packet) override {
    delete packet;
    packet = nullptr;
  }
  qenNetworkSocket* OpenSocket(uint16_t port) override { return OpenClientSocket(port); }
  void CloseSocket(qenNetworkSocket*& socket) override {
    delete socket;
    socket = nullptr;
  }
  qenNetworkSocket* OpenClientSocket(uint16_t port) override {
    // Any port: the lowest free one from 40000, so a machine's address is foreseeable.
    if (port == 0) {
      port = 40000;
      while (m_wire.bound.count(MachineAddress(m_machine, port)) != 0) {
        port++;
      }
    }
    const qenNetAddress_t self = MachineAddress(m_machine, port);
    if (m_wire.bound.count(self) != 0) {
      return nullptr;
    }
    m_wire.bound.insert(self);
    return new MemorySocket(m_wire, self);
  }
  // "10.0.0.n" names machine n.
  bool ResolveAddress(qenNetAddress_t& out, const char* hostName, uint16_t port) override {
    unsigned a, b, c, d;
    if (hostName == nullptr || std::sscanf(hostName, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
      return false;
    }
    out = qenNetAddress::FromIPv4(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                                  static_cast<uint8_t>(d), port);
    return true;
  }
  qenNetworkPacket* CreatePacket() override { return new MemoryPacket(MAX_DATAGRAM); }
  void Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) override {
    delete socket;
    delete packet;
  }

 private:
  MemoryWire& m_wire;
  uint8_t m_machine;
};

// The game's side, recording what the network layer asks.
class FakeGame : public qenNetGameInterface {
 public:
  bool atTitle = true;
  bool busy = false;
  bool canAccept = true;
  int localUsers = 1;
  int freeSlots = 8;
  const char* refusal = nullptr;  // why the game takes no one in
  int nextPlayer = 0;
  std::vector<std::pair<std::string, std::string>> notices;
  std::vector<std::pair<unsigned, std::string>> disconnected;
  std::vector<std::pair<int, std::vector<int>>> joins;
  std::vector<std::pair<int, bytes_t>> inputs;  // node, message bytes from the type byte
  std::vector<std::pair<int, bytes_t>> commands;
  int readyAsked = 0;
  int shutdowns = 0;
  bool handleInput = true;
  int readLimit = -1;          // bytes DoCommand reads a call; -1 all
  bool busyAfterRead = false;  // DoCommand makes the game busy
  std::vector<bytes_t> offeredFrames;  // every whole frame the client's session assembled
  bytes_t refusedFrame;                // a frame with these bytes is refused

  bool ReadyToConnect(bool) override {
    readyAsked++;
    return atTitle;
  }
  bool IsBusy() override { return busy; }
  void SetNetworkMessage(const char* line1, const char* line2) override { notices.emplace_back(line1, line2); }
  void OnNetworkShutdown() override { shutdowns++; }
  bool IsLocalUserActive(unsigned n) override { return static_cast<int>(n) < localUsers; }
  bool CanAcceptClients() override { return canAccept; }
  bool HasFreePlayerSlots(int count) override { return count <= freeSlots; }
  const char* JoinRefusal() override { return refusal; }
  bool AcceptsFrame(qenBitDeltaBuffer& frame) override {
    const bytes_t bytes(frame.GetData() + frame.GetPosition(), frame.GetData() + frame.GetSize());
    offeredFrames.push_back(bytes);
    return bytes != refusedFrame;
  }
  int AllocPlayer(uint64_t) override {
    freeSlots--;
    return nextPlayer++;
  }
  void PlayerDisconnected(unsigned id, const char* reason) override { disconnected.emplace_back(id, reason); }
  void SendJoinData(int node, const qenArray<int>& ids) override {
    std::vector<int> v;
    for (uint32_t i = 0; i < ids.Length(); i++) {
      v.push_back(ids[i]);
    }
    joins.emplace_back(node, v);
  }
  bool ReadInput(int node, qenNetBufferBase& message, uint8_t type) override {
    inputs.emplace_back(node, bytes_t{type});
    while (message.BytesLeft() > 0) {
      inputs.back().second.push_back(message.ReadByte());
    }
    return handleInput;
  }
  void DoCommand(int node, qenNetBufferBase& message) override {
    bytes_t b;
    while (message.BytesLeft() > 0 && (readLimit < 0 || static_cast<int>(b.size()) < readLimit)) {
      b.push_back(message.ReadByte());
    }
    commands.emplace_back(node, b);
    if (busyAfterRead) {
      busy = true;
    }
  }
  void ReplicateCvar(const char*, const char*) override {}
};

class FakeSocial : public qenNetworkSocialHooks {
 public:
  qenNetworkUDP* managed = nullptr;
  int lobbyState = LOBBY_NONE;
  std::vector<uint64_t> joined;
  int created = -1;
  qenNetAddress_t owner = 0;
  int leaves = 0;

  qenNetworkUDP* GetManagedTransport() override { return managed; }
  int LobbyGetState() override { return lobbyState; }
  void LobbyJoinNew(const qenSharedPtr<qenNetConnectInfo>& target) override {
    auto* managedTarget = static_cast<qenNetConnectInfoManaged*>(target.Get());
    joined.push_back(managedTarget != nullptr ? managedTarget->m_lobbyID : 0);
  }
  void LobbyCreateNew(int privacy) override { created = privacy; }
  qenNetAddress_t LobbyGetOwner() override { return owner; }
  void LobbyLeave() override { leaves++; }
};

// The archive hash of the tests' connect requests.
inline qenStr TestArchiveKey() { return qenStr("0123abcd"); }

// A machine: a session on its own transport with its game.
struct Machine {
  Machine(MemoryWire& wire, uint8_t number) : transport(wire, number) {
    session.SetAddressTransport(&transport);
    char* none = nullptr;
    session.SetCommandLine(0, &none);
    session.SetArchiveKeySource(TestArchiveKey);
    session.Init(&game);
  }
  MemoryTransport transport;
  FakeGame game;
  qenNetworkSession session;
  // Runs received commands during its frames, as the game's tics do.
  bool autoProcess = true;
};

// Runs frames of dt seconds on every machine: receive, then send, then the wire moves on.
inline void RunFrames(MemoryWire& wire, std::initializer_list<Machine*> machines, int frames, double dt = 0.05) {
  for (int f = 0; f < frames; f++) {
    for (Machine* m : machines) {
      m->session.ReceiveAndUpdate(dt);
      if (m->autoProcess) {
        m->session.ProcessNodeCommands();
      }
    }
    for (Machine* m : machines) {
      m->session.SendAndUpdateStats(dt);
    }
    wire.Advance();
  }
}

// The unscrambled message of a datagram, or empty when the key does not fit.
inline bytes_t Unwrap(const bytes_t& datagram, uint32_t key) {
  qenNetBuffer in(qenNetBuffer::DATAGRAM_CAPACITY);
  in.WriteBytes(datagram.data(), datagram.size());
  if (!qenNetFraming::UnwrapDatagram(in, key)) {
    return {};
  }
  if (in.GetSize() > 0 && in.GetData()[0] == qenNetFraming::MSG_COMPRESSED) {
    in.ReadByte();
    if (!qenNetFraming::DecompressMessage(in)) {
      return {};
    }
  }
  return bytes_t(in.GetData(), in.GetData() + in.GetSize());
}

// The datagram of a message.
inline bytes_t Wrap(const bytes_t& message, uint32_t key) {
  qenNetBuffer m;
  m.WriteBytes(message.data(), message.size());
  qenNetBuffer out(qenNetBuffer::DATAGRAM_CAPACITY);
  qenNetFraming::WrapDatagram(m, key, out);
  return bytes_t(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace qenNetTest
