/*
 * Carries the network layer's datagrams as unreliable Galaxy peer-to-peer packets. The transport
 * creates packets, the socket sends them or fills them from the SDK's queue, and DestroyPacket or
 * Shutdown frees them. Sending and reading both use channel 0 and must keep using the same one.
 * Opening a socket just hands out the shared channel object, which holds no state.
 */
#include "engine/social/galaxy/SocialP2PGalaxy.h"

#include "engine/social/galaxy/SocialGalaxyError.h"

namespace {

qenNetworkSocketGalaxy g_channel;

}  // namespace

int qenNetworkSocketGalaxy::SendTo(const void* bytes, int length, qenNetAddress_t address) {
  galaxy::api::INetworking* networking = galaxy::api::Networking();
  bool sent = false;
  if (networking && bytes && length >= 0) {
    GALAXY_TRY(sent = networking->SendP2PPacket(address, bytes, static_cast<uint32_t>(length),
                                                galaxy::api::P2P_SEND_UNRELIABLE_IMMEDIATE, 0));
  }
  return sent ? 1 : 0;
}

// Returns the packet's length when the platform took it, unlike SendTo, which returns 1. A refused
// packet gives 0, and so does an empty one.
int qenNetworkSocketGalaxy::SendPacket(qenNetworkPacket* packet) {
  galaxy::api::INetworking* networking = galaxy::api::Networking();
  if (!networking || !packet || packet->GetLength() < 0) {
    return 0;
  }
  bool sent = false;
  GALAXY_TRY(sent = networking->SendP2PPacket(packet->GetAddress(), packet->GetData(),
                                              static_cast<uint32_t>(packet->GetLength()),
                                              galaxy::api::P2P_SEND_UNRELIABLE_IMMEDIATE, 0));
  return sent ? packet->GetLength() : 0;
}

int qenNetworkSocketGalaxy::ReceivePacket(qenNetworkPacket* packet) {
  galaxy::api::INetworking* networking = galaxy::api::Networking();
  if (!networking || !packet) {
    return 0;
  }
  int result = 0;
  GALAXY_TRY({
    uint32_t size = 0;
    if (!networking->IsP2PPacketAvailable(&size, 0)) {
      // Leaves only the guarded block, not ReceivePacket; the result stays 0.
      return;
    }
    galaxy::api::GalaxyID sender = 0;
    uint32_t got = 0;
    auto* own = dynamic_cast<qenNetworkPacketGalaxy*>(packet);
    int capacity = own ? own->Capacity() : qenNetworkUDP::MAX_DATAGRAM;
    if (size > static_cast<uint32_t>(qenNetworkUDP::MAX_DATAGRAM) || size > static_cast<uint32_t>(capacity)) {
      // Larger than any datagram of the network layer: consumed and dropped.
      std::vector<uint8_t> discard(size);
      // The packet has to be read even though it is unwanted; left in the queue, it would be found
      // again by the next call and block those behind it.
      networking->ReadP2PPacket(discard.data(), size, &got, sender, 0);
      return;
    }
    if (networking->ReadP2PPacket(packet->GetData(), size, &got, sender, 0)) {
      packet->SetAddress(sender);
      packet->SetLength(static_cast<int>(got));
      result = 1;
    }
  });
  return result;
}

qenNetworkUDPGalaxy* qenNetworkUDPGalaxy::Get() {
  static qenNetworkUDPGalaxy s_transport;
  return &s_transport;
}

// A size of 0 or less gives a packet without room, and ReceivePacket then drops everything that is
// not empty.
qenNetworkPacket* qenNetworkUDPGalaxy::CreateSizedPacket(int size) { return new qenNetworkPacketGalaxy(size); }

qenNetworkPacket* qenNetworkUDPGalaxy::CreatePacket() { return new qenNetworkPacketGalaxy(MAX_DATAGRAM); }

void qenNetworkUDPGalaxy::DestroyPacket(qenNetworkPacket*& packet) {
  delete packet;
  packet = nullptr;
}

// The port is ignored: host and client sockets are the same object.
qenNetworkSocket* qenNetworkUDPGalaxy::OpenSocket(uint16_t) { return &g_channel; }

qenNetworkSocket* qenNetworkUDPGalaxy::OpenClientSocket(uint16_t) { return &g_channel; }

void qenNetworkUDPGalaxy::CloseSocket(qenNetworkSocket*& socket) {
  // The channel object is shared and lives with the program.
  socket = nullptr;
}

// Host names have no meaning on this transport, so the lookup fails and the address is left
// untouched.
bool qenNetworkUDPGalaxy::ResolveAddress(qenNetAddress_t&, const char*, uint16_t) { return false; }

void qenNetworkUDPGalaxy::Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) {
  (void)socket;
  // Only the packet is freed; the socket is the static channel and must not be deleted.
  delete packet;
}
