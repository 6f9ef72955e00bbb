#pragma once
// The managed transport: the network layer's datagram interfaces over the platform's
// peer-to-peer packets. A packed address is a peer's 64-bit platform ID; a client's first
// address is the lobby owner's, and a host answers each sender by the ID that came with
// its packet. There is one channel per user, so one socket object serves every caller.
//
// Threading: the game thread only (the SDK itself is pumped on the main thread).

#include <cstddef>
#include <vector>

#include "engine/network/NetworkUDP.h"

class qenNetworkPacketGalaxy : public qenNetworkPacket {
 public:
  explicit qenNetworkPacketGalaxy(int size) : m_data(size > 0 ? static_cast<size_t>(size) : 0) {}
  int Allocate(int) override { return -1; }
  uint8_t* GetData() override { return m_data.data(); }
  void SetLength(int length) override { m_nLength = length; }
  int GetLength() override { return m_nLength; }
  void SetAddress(qenNetAddress_t address) override { m_nPeer = address; }
  qenNetAddress_t GetAddress() override { return m_nPeer; }
  int Capacity() const { return static_cast<int>(m_data.size()); }

 private:
  std::vector<uint8_t> m_data;
  uint64_t m_nPeer = 0;
  int m_nLength = 0;
};

class qenNetworkSocketGalaxy : public qenNetworkSocket {
 public:
  int Bind(qenNetAddress_t) override { return -1; }
  // 1 when the platform took the packet, else 0.
  int SendTo(const void* bytes, int length, qenNetAddress_t address) override;
  int SendPacket(qenNetworkPacket* packet) override;
  int ReceivePacket(qenNetworkPacket* packet) override;
};

class qenNetworkUDPGalaxy : public qenNetworkUDP {
 public:
  // The one instance, made on first use.
  static qenNetworkUDPGalaxy* Get();

  qenNetworkPacket* CreateSizedPacket(int size) override;
  void DestroyPacket(qenNetworkPacket*& packet) override;
  qenNetworkSocket* OpenSocket(uint16_t port) override;
  void CloseSocket(qenNetworkSocket*& socket) override;
  qenNetworkSocket* OpenClientSocket(uint16_t port) override;
  bool ResolveAddress(qenNetAddress_t& out, const char* hostName, uint16_t port) override;
  qenNetworkPacket* CreatePacket() override;
  void Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) override;
};
