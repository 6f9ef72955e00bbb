#pragma once
// The datagram parser under fuzzing: a host with one connected client, both on the
// in-memory wire. Feed hands one datagram body (the message before framing) to the host
// as if from the client, from a stranger, and to the client as if from the host, each
// framed with the key its receiver expects; whatever the bytes, both sessions must stay
// in a known state, and a session that ended is connected again.

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/fixtures/NetMessageWriter.h"
#include "tests/network/NetSessionSupport.h"

namespace qenNetTest {

class NetworkFuzzHarness {
 public:
  NetworkFuzzHarness() { Reconnect(); }

  // One input; the first byte picks the route, the rest is the message.
  void Feed(const uint8_t* data, size_t size) {
    if (size == 0) {
      return;
    }
    const uint8_t route = data[0] % 4;
    const bytes_t message(data + 1, data + size);
    const uint32_t clientKey = m_client->session.GetSessionKey();
    switch (route) {
      case 0:
        Send(MachineAddress(2, 40000), MachineAddress(1, 5029), Wrap(message, clientKey));
        break;
      case 1:
        Send(MachineAddress(2, 40000), MachineAddress(1, 5029), Wrap(message, qenNetworkSession::PEER_CHECK));
        break;
      case 2:
        Send(MachineAddress(5, 7000), MachineAddress(1, 5029), Wrap(message, qenNetworkSession::PEER_CHECK));
        break;
      default:
        Send(MachineAddress(1, 5029), MachineAddress(2, 40000), Wrap(message, clientKey));
        break;
    }
    RunFrames(m_wire, {m_host.get(), m_client.get()}, 1);
    m_wire.inFlight.clear();
    if (m_host->session.GetState() != qenNetworkSession::STATE_HOSTING ||
        m_client->session.GetState() != qenNetworkSession::STATE_CONNECTED) {
      Reconnect();
    }
  }

  bool Healthy() const {
    return m_host->session.GetState() == qenNetworkSession::STATE_HOSTING &&
           m_client->session.GetState() == qenNetworkSession::STATE_CONNECTED;
  }

 private:
  void Send(qenNetAddress_t from, qenNetAddress_t to, const bytes_t& datagram) {
    m_wire.Send(from, to, datagram.data(), static_cast<int>(datagram.size()));
  }
  // The machines stay (their rings are large); only the sessions start again.
  void Reconnect() {
    if (m_host == nullptr) {
      m_host = std::make_unique<Machine>(m_wire, 1);
      m_client = std::make_unique<Machine>(m_wire, 2);
    }
    m_client->session.Shutdown(true);
    m_host->session.Shutdown(true);
    m_wire.inFlight.clear();
    m_host->game = FakeGame();
    m_client->game = FakeGame();
    m_host->session.SpawnServer();
    m_client->session.ConnectToAddress("10.0.0.1", 5029);
    RunFrames(m_wire, {m_host.get(), m_client.get()}, 3);
  }

  MemoryWire m_wire;
  std::unique_ptr<Machine> m_host;
  std::unique_ptr<Machine> m_client;
};

// Seeds: one message of every kind the parser knows, made by the fixture writers.
inline std::vector<bytes_t> FuzzSeeds() {
  qenFixture::connectRequest_t request;
  std::vector<bytes_t> seeds = {
      qenFixture::ConnectRequest(request),
      {1, 1, 1, 0},
      {2},
      {3, 0, 0, 0, 20},
      {3, 1},
      {4, 0, 0, 0, 1, 2, 7, 7},
      {7, 1, 2, 3},
      {9, 0, 0, 0, 1, 0, 0, 0, 0},
      {6, 127, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 1, 2, 3},
  };
  qenFixture::frameFragment_t full;
  full.rawLength = 3;
  full.payload = {1, 2, 3};
  seeds.push_back(qenFixture::FrameFragment(full));
  qenFixture::frameFragment_t second;
  second.kind = 6;
  second.first = false;
  second.fragment = 128;
  second.frameTic = 2;
  second.baselineTic = 1;
  second.payload = {4, 5};
  seeds.push_back(qenFixture::FrameFragment(second));
  seeds.push_back(qenFixture::TicCommands({{1, {100, 0, 0, 0, 1}}, {2, {7}}}));
  {
    // A compressed ping echo.
    qenNetBuffer packed;
    packed.WriteByte(3);
    packed.WriteZeros(60);
    qenNetFraming::CompressMessage(packed);
    seeds.emplace_back(packed.GetData(), packed.GetData() + packed.GetSize());
  }
  {
    // A client's input: one block that names a body far beyond the map, and press counts.
    qenFixture::inputBlock_t far;
    far.buttons = 0x9;
    far.objectId = 0;
    far.x = 16.0f;
    far.z = -1e30f;
    far.sector = 0;
    seeds.push_back(qenFixture::PlayerInput({far}, {qenFixture::inputCounts_t{}}));
    // The same in the form that names the level's load.
    seeds.push_back(qenFixture::PlayerInputOfLoad({far}, {qenFixture::inputCounts_t{}}, 0));
  }
  bytes_t refusal = {2};
  qenFixture::AppendNetString(refusal, "Server full");
  qenFixture::AppendNetString(refusal, "No node slots free");
  seeds.push_back(refusal);
  return seeds;
}

}  // namespace qenNetTest
