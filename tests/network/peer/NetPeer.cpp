// One machine of the two-process network test: "host <tics> [faults]" or
// "client <port> [faults]". Runs the process-wide session at 60 tics a second with a
// recording game, and prints what its game saw:
//   host:   "hostframe <number> <crc>" for every frame handed over, "hostcommand <n>"
//   client: "clientframe <number> <crc>" for every frame read, "clientcommand <n>"
// The host writes a frame every tic (4 to 40 KiB, a few percent changing) and a command
// every fifth tic, then shuts down; the client ends when the session does. With "faults"
// every 7th datagram is dropped, every 11th repeated, and every 5th held back behind the
// next one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/HashAlgorithm.h"
#include "engine/framework/Cmd.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/network/udp/bsd/UDPBSDSockets.h"

namespace {

constexpr double kTic = 1.0 / 60.0;

class PeerGame : public qenNetGameInterface {
 public:
  bool ReadyToConnect(bool) override { return true; }
  bool IsBusy() override { return false; }
  void SetNetworkMessage(const char* a, const char* b) override { std::printf("notice %s / %s\n", a, b); }
  void OnNetworkShutdown() override {}
  bool IsLocalUserActive(unsigned n) override { return n == 0; }
  bool CanAcceptClients() override { return true; }
  bool HasFreePlayerSlots(int count) override { return count <= 8 - m_next; }
  int AllocPlayer(uint64_t) override { return m_next++; }
  void PlayerDisconnected(unsigned, const char*) override {}
  void SendJoinData(int, const qenArray<int>&) override {}
  bool ReadInput(int, qenNetBufferBase&, uint8_t) override { return false; }
  void DoCommand(int, qenNetBufferBase& message) override {
    while (message.BytesLeft() >= 5) {
      const uint8_t id = message.ReadByte();
      const int32_t n = message.ReadLong();
      if (id == 100) {
        std::printf("clientcommand %d\n", n);
      }
    }
  }
  void ReplicateCvar(const char*, const char*) override {}

 private:
  int m_next = 0;
};

// A socket that loses, repeats and reorders what it sends.
class FaultySocket : public qenNetworkSocket {
 public:
  explicit FaultySocket(qenNetworkSocket* inner) : m_inner(inner) {}
  ~FaultySocket() override { delete m_inner; }
  int Bind(qenNetAddress_t address) override { return m_inner->Bind(address); }
  int SendTo(const void* bytes, int length, qenNetAddress_t address) override {
    return m_inner->SendTo(bytes, length, address);
  }
  int SendPacket(qenNetworkPacket* packet) override {
    const int length = packet->GetLength();
    m_count++;
    if (m_count % 7 == 0) {
      return length;
    }
    if (m_count % 5 == 0 && m_held.empty()) {
      m_held.assign(packet->GetData(), packet->GetData() + length);
      m_heldTo = packet->GetAddress();
      return length;
    }
    const int result = m_inner->SendPacket(packet);
    if (m_count % 11 == 0) {
      m_inner->SendPacket(packet);
    }
    if (!m_held.empty()) {
      m_inner->SendTo(m_held.data(), static_cast<int>(m_held.size()), m_heldTo);
      m_held.clear();
    }
    return result;
  }
  int ReceivePacket(qenNetworkPacket* packet) override { return m_inner->ReceivePacket(packet); }

 private:
  qenNetworkSocket* m_inner;
  uint64_t m_count = 0;
  std::vector<uint8_t> m_held;
  qenNetAddress_t m_heldTo = 0;
};

class FaultyUDP : public qenNetworkUDP {
 public:
  qenNetworkPacket* CreateSizedPacket(int size) override { return NetworkUDP->CreateSizedPacket(size); }
  void DestroyPacket(qenNetworkPacket*& packet) override { NetworkUDP->DestroyPacket(packet); }
  qenNetworkSocket* OpenSocket(uint16_t port) override { return OpenClientSocket(port); }
  void CloseSocket(qenNetworkSocket*& socket) override {
    delete socket;
    socket = nullptr;
  }
  qenNetworkSocket* OpenClientSocket(uint16_t port) override {
    qenNetworkSocket* inner = NetworkUDP->OpenClientSocket(port);
    return inner != nullptr ? new FaultySocket(inner) : nullptr;
  }
  bool ResolveAddress(qenNetAddress_t& out, const char* host, uint16_t port) override {
    return NetworkUDP->ResolveAddress(out, host, port);
  }
  qenNetworkPacket* CreatePacket() override { return NetworkUDP->CreatePacket(); }
  void Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) override {
    delete socket;
    delete packet;
  }
};

// Frame number k of the host: the same bytes for the same k on every run. A regular
// pattern with 3% of its bytes drawn anew each frame, so about 6% differ between frames.
void WriteFrame(qenBitDeltaBuffer& frame, std::vector<uint8_t>& world, uint32_t k) {
  std::mt19937 rng(k * 7919u + 1u);
  const size_t size = 4096 + (static_cast<size_t>(k) * 211) % (40 * 1024 - 4096);
  world.resize(size);
  for (size_t i = 0; i < size; i++) {
    world[i] = static_cast<uint8_t>(i % 64);
  }
  for (size_t i = 0; i < size * 3 / 100; i++) {
    world[rng() % size] = static_cast<uint8_t>(rng());
  }
  frame.Reset();
  frame.WriteBytes(world.data(), size);
}

void Sleep(std::chrono::steady_clock::time_point& next) {
  next += std::chrono::microseconds(16667);
  std::this_thread::sleep_until(next);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qen_net_peer host <tics> [faults] | client <port> [faults]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool host = std::strcmp(argv[1], "host") == 0;
  const bool faults = argc > 3 && std::strcmp(argv[3], "faults") == 0;
  FaultyUDP faulty;
  PeerGame game;
  qenNetworkSession& session = qenNetwork::Session();
  if (faults) {
    session.SetAddressTransport(&faulty);
  }
  char* none = nullptr;
  session.SetCommandLine(0, &none);
  session.SetArchiveKeySource([] { return qenStr(); });
  session.Init(&game);
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  if (host) {
    const int tics = std::atoi(argv[2]);
    Cmd_Execute("spawnipserver");
    qenBitDeltaBuffer frame;
    std::vector<uint8_t> world;
    int played = 0;
    int command = 0;
    while (played < tics && elapsed() < 30.0) {
      session.ReceiveAndUpdate(kTic);
      session.ProcessNodeCommands();
      if (session.IsNodeConnected(1)) {
        played++;
        if (played % 5 == 0) {
          qenNetBuffer& message = session.CommandMessage();
          message.Reset();
          message.WriteByte(100);
          message.WriteLong(++command);
          session.SendCommand();
          std::printf("hostcommand %d\n", command);
        }
        const uint32_t number = session.GetFrameTic() == 0 ? 1 : session.GetFrameTic();
        WriteFrame(frame, world, number);
        std::printf("hostframe %u %08x\n", number, CRC32_Update(frame.GetData(), frame.GetSize(), 0));
        session.SetCurrentFrame(&frame);
      }
      session.SendAndUpdateStats(kTic);
      Sleep(next);
    }
    // Every command acknowledged before the end, so none is lost to the shutdown.
    const double until = elapsed() + 5.0;
    while (session.IsNodeConnected(1) && session.GetNode(1).acknowledgedTic < session.GetNode(1).currentTic - 1 &&
           elapsed() < until) {
      session.ReceiveAndUpdate(kTic);
      session.SendAndUpdateStats(kTic);
      Sleep(next);
    }
    Cmd_Execute("netshutdown");
    std::printf("end\n");
    return played == tics ? 0 : 1;
  }

  Cmd_Execute((std::string("connectip 127.0.0.1 ") + argv[2]).c_str());
  bool connected = false;
  while (elapsed() < 30.0) {
    session.ReceiveAndUpdate(kTic);
    if (session.GetState() == qenNetworkSession::STATE_CONNECTED) {
      connected = true;
    } else if (connected || session.GetState() == qenNetworkSession::STATE_OFFLINE) {
      break;
    }
    session.ProcessNodeCommands();
    if (session.HasDeltaFrame()) {
      session.ClearFrameReceived();
      const qenBitDeltaBuffer* frame = session.GetRingFrame(session.GetFrameTic());
      std::printf("clientframe %u %08x\n", session.GetFrameTic(), CRC32_Update(frame->GetData(), frame->GetSize(), 0));
    }
    session.SendAndUpdateStats(kTic);
    Sleep(next);
  }
  std::printf("end\n");
  return connected ? 0 : 1;
}
