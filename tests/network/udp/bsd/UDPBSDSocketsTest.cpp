/*
 * Exercises the UDP layer behind NetworkUDP with real sockets on the loopback interface. Tests
 * open sockets on port 0, so the system picks a free port, and then read the chosen number back
 * through the BSD class to know where to send or what to bind again. A packet object carries data,
 * length and address in both directions. Loopback reads that must not race with delivery go
 * through a polling helper, because the sockets do not block. The base classes are also called
 * directly for their default answers.
 */
#include "engine/network/udp/bsd/UDPBSDSockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/platform/Timer.h"
#include "tests/network/NetTestSupport.h"

namespace {

// Port 0 will do here: the base-class calls that take this address fail without sending.
constexpr qenNetAddress_t kLoopback = qenNetAddress::FromIPv4(127, 0, 0, 1, 0);

qenNetAddress_t LoopbackPort(uint16_t port) { return qenNetAddress::FromIPv4(127, 0, 0, 1, port); }

// Polls the non-blocking socket for a short while: the datagram is on loopback.
int ReceiveSoon(qenNetworkSocket* socket, qenNetworkPacket* packet) {
  // 200 tries with 5 ms between them wait about one second. A negative result ends the wait just
  // as a byte count does; 0 after the last try means that nothing came.
  for (int i = 0; i < 200; i++) {
    const int result = socket->ReceivePacket(packet);
    if (result != 0) {
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

class UDPBSDSocketsTest : public qenNetTest::NetTest {};

TEST_F(UDPBSDSocketsTest, PackedAddressLayout) {
  qenNetAddress_t address = 0;
  ASSERT_TRUE(NetworkUDP->ResolveAddress(address, "127.0.0.1", 5029));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
  EXPECT_EQ(bytes[0], 127);
  EXPECT_EQ(bytes[3], 1);
  // 5029 is 0x13A5 and the high byte is stored first, which is network order.
  EXPECT_EQ(bytes[4], 0x13);
  EXPECT_EQ(bytes[5], 0xA5);
  // Four address bytes and two port bytes fill 48 bits. The upper 16 must be zero, since packed
  // addresses are compared as whole integers.
  EXPECT_EQ(address >> 48, 0u);
  EXPECT_EQ(address, qenNetAddress::FromIPv4(127, 0, 0, 1, 5029));
  EXPECT_EQ(qenNetAddress::Port(address), 5029);

  // A packet hands back the address it was given.
  qenNetworkPacket* packet = NetworkUDP->CreatePacket();
  packet->SetAddress(address);
  EXPECT_EQ(packet->GetAddress(), address);
  NetworkUDP->DestroyPacket(packet);
  EXPECT_EQ(packet, nullptr);

  // The top-level domain "invalid" is reserved and never resolves, so this fails with or without a
  // network.
  EXPECT_FALSE(NetworkUDP->ResolveAddress(address, "name.invalid", 1));
  EXPECT_FALSE(NetworkUDP->ResolveAddress(address, nullptr, 1));
}

TEST_F(UDPBSDSocketsTest, DatagramsTravelOverLoopback) {
  qenNetworkSocket* receiver = NetworkUDP->OpenClientSocket(0);
  qenNetworkSocket* sender = NetworkUDP->OpenClientSocket(0);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(sender, nullptr);
  const uint16_t port = static_cast<qenNetworkSocketBSD*>(receiver)->GetLocalPort();
  const uint16_t senderPort = static_cast<qenNetworkSocketBSD*>(sender)->GetLocalPort();
  ASSERT_NE(port, 0);

  qenNetworkPacket* packet = NetworkUDP->CreatePacket();
  // Idle: 0 at once, whatever the packet held.
  EXPECT_EQ(receiver->ReceivePacket(packet), 0);

  std::memcpy(packet->GetData(), "hello", 5);
  packet->SetLength(5);
  packet->SetAddress(LoopbackPort(port));
  EXPECT_EQ(sender->SendPacket(packet), 5);
  EXPECT_EQ(sender->SendTo("xy", 2, LoopbackPort(port)), 2);

  qenNetworkPacket* in = NetworkUDP->CreatePacket();
  // Two sends give two reads, 5 bytes and then 2: datagrams keep their boundaries and are not
  // joined into 7.
  ASSERT_EQ(ReceiveSoon(receiver, in), 5);
  EXPECT_EQ(in->GetLength(), 5);
  EXPECT_EQ(std::memcmp(in->GetData(), "hello", 5), 0);
  // The received packet now names the sender, so it could be answered without further lookup.
  EXPECT_EQ(in->GetAddress(), LoopbackPort(senderPort));
  ASSERT_EQ(ReceiveSoon(receiver, in), 2);
  EXPECT_EQ(std::memcmp(in->GetData(), "xy", 2), 0);

  // A datagram longer than 1,200 bytes is not taken in part: the next one read is the short
  // one sent after it.
  char big[1300] = {};
  // The full count shows that the size limit applies on the receiving side, not when sending.
  EXPECT_EQ(sender->SendTo(big, sizeof(big), LoopbackPort(port)), 1300);
  EXPECT_EQ(sender->SendTo("zz", 2, LoopbackPort(port)), 2);
  // ReceiveSoon stops at the first non-zero result, so an error code for the dropped datagram
  // would fail here. The drop has to look like "nothing yet" or be passed over inside the call.
  ASSERT_EQ(ReceiveSoon(receiver, in), 2);
  EXPECT_EQ(std::memcmp(in->GetData(), "zz", 2), 0);

  NetworkUDP->Shutdown(in, sender);
  NetworkUDP->CloseSocket(receiver);
  EXPECT_EQ(receiver, nullptr);
  NetworkUDP->DestroyPacket(packet);
}

// A datagram read long after it came says when it came, on the engine's clock.
TEST_F(UDPBSDSocketsTest, ADatagramKeepsWhenItCame) {
  qenNetworkSocket* receiver = NetworkUDP->OpenClientSocket(0);
  qenNetworkSocket* sender = NetworkUDP->OpenClientSocket(0);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(sender, nullptr);
  const uint16_t port = static_cast<qenNetworkSocketBSD*>(receiver)->GetLocalPort();
  const int64_t sent = Timer_Microseconds();
  EXPECT_EQ(sender->SendTo("late", 4, LoopbackPort(port)), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  qenNetworkPacket* in = NetworkUDP->CreatePacket();
  // Taken before the read, so a stamp made by ReceivePacket itself would be at least this value
  // and fail the upper bound below. With the send at 0 and this at about 200,000 microseconds, the
  // arrival must lie between -1,000 and 50,000.
  const int64_t read = Timer_Microseconds();
  ASSERT_EQ(receiver->ReceivePacket(in), 4);
  EXPECT_GE(in->GetArrival(), sent - 1000);
  EXPECT_LT(in->GetArrival(), read - 150000) << "the arrival, not the read";
  NetworkUDP->Shutdown(in, sender);
  NetworkUDP->CloseSocket(receiver);
}

TEST_F(UDPBSDSocketsTest, SecondSocketOnABoundPortFails) {
  qenNetworkSocket* first = NetworkUDP->OpenSocket(0);
  ASSERT_NE(first, nullptr);
  const uint16_t port = static_cast<qenNetworkSocketBSD*>(first)->GetLocalPort();
  // Both ways of opening must refuse the port while the first socket holds it.
  EXPECT_EQ(NetworkUDP->OpenSocket(port), nullptr);
  EXPECT_EQ(NetworkUDP->OpenClientSocket(port), nullptr);
  NetworkUDP->CloseSocket(first);
  // Free again once closed.
  qenNetworkSocket* again = NetworkUDP->OpenSocket(port);
  EXPECT_NE(again, nullptr);
  NetworkUDP->CloseSocket(again);
}

TEST_F(UDPBSDSocketsTest, BaseClassAnswers) {
  qenNetworkPacket packet;
  EXPECT_EQ(packet.Allocate(10), -1);
  EXPECT_EQ(packet.GetData(), nullptr);
  EXPECT_EQ(packet.GetLength(), -1);
  EXPECT_EQ(packet.GetAddress(), 0u);
  qenNetworkSocket socket;
  EXPECT_EQ(socket.Bind(kLoopback), -1);
  EXPECT_EQ(socket.Unused4(), 0);
  EXPECT_EQ(socket.SendTo("a", 1, kLoopback), -1);
  EXPECT_EQ(socket.SendPacket(&packet), -1);
  EXPECT_EQ(socket.ReceivePacket(&packet), -1);
}

TEST_F(UDPBSDSocketsTest, FailedSendWarns) {
  qenNetworkSocket* socket = NetworkUDP->OpenClientSocket(0);
  ASSERT_NE(socket, nullptr);
  qenNetworkPacket* packet = NetworkUDP->CreatePacket();
  packet->SetLength(5000);  // beyond the packet's buffer
  packet->SetAddress(LoopbackPort(9));
  EXPECT_LT(socket->SendPacket(packet), 0);
  ASSERT_FALSE(qenNetTest::Printed().empty());
  // Searching backwards from position 0 is a "starts with" test, which leaves the error number
  // behind the prefix open.
  EXPECT_EQ(qenNetTest::Printed().back().rfind("SendPacket: BSD Packet failed with error: ", 0), 0u);
  NetworkUDP->Shutdown(packet, socket);
}

}  // namespace
