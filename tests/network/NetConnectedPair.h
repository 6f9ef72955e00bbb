#pragma once
// Fixture for the session tests that start from a host and one client already connected
// over the in-memory wire, with developer mode on and the wire's record emptied.

#include <gtest/gtest.h>

#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/network/NetSessionSupport.h"
#include "tests/network/NetTestSupport.h"

namespace qenNetTest {

class ConnectedPairTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    m_previousDeveloper = qenPlatform::SetDeveloperQuery([]() { return true; });
    ASSERT_TRUE(host.session.SpawnServer());
    ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
    RunFrames(wire, {&host, &client}, 3);
    ASSERT_EQ(client.session.GetState(), qenNetworkSession::STATE_CONNECTED);
    wire.sent.clear();
    key = client.session.GetSessionKey();
  }
  void TearDown() override {
    qenPlatform::SetDeveloperQuery(m_previousDeveloper);
    NetTest::TearDown();
  }
  // A datagram from the host's address to the client.
  void ToClient(const bytes_t& message) {
    const bytes_t d = Wrap(message, key);
    wire.Send(hostAddress, clientAddress, d.data(), static_cast<int>(d.size()));
  }

  MemoryWire wire;
  Machine host{wire, 1};
  Machine client{wire, 2};
  uint32_t key = 0;
  const qenNetAddress_t hostAddress = MachineAddress(1, 5029);
  const qenNetAddress_t clientAddress = MachineAddress(2, 40000);
  qenPlatform::developerQueryFn_t m_previousDeveloper = nullptr;
};

}  // namespace qenNetTest
