#pragma once
// The datagram transport over BSD sockets: non-blocking IPv4 UDP. The system socket
// library needs no start-up or clean-up here, so those steps do nothing.
//
// Threading: the game thread only; nothing blocks.

#include <netinet/in.h>

#include "engine/network/NetworkUDP.h"

class qenNetworkPacketBSD final : public qenNetworkPacket {
 public:
  explicit qenNetworkPacketBSD(int size = qenNetworkUDP::MAX_DATAGRAM);
  ~qenNetworkPacketBSD() override;
  qenNetworkPacketBSD(const qenNetworkPacketBSD&) = delete;
  qenNetworkPacketBSD& operator=(const qenNetworkPacketBSD&) = delete;

  int Allocate(int length) override;
  uint8_t* GetData() override { return m_pData; }
  void SetLength(int length) override { m_length = length > 0 ? static_cast<uint32_t>(length) : 0; }
  int GetLength() override { return static_cast<int>(m_length); }
  void SetAddress(qenNetAddress_t address) override;
  qenNetAddress_t GetAddress() override;
  int64_t GetArrival() override { return m_arrival; }
  void SetArrival(int64_t arrival) { m_arrival = arrival; }

  int GetCapacity() const { return m_capacity; }
  const sockaddr_in& GetSockAddr() const { return m_address; }
  void SetSockAddr(const sockaddr_in& address) { m_address = address; }

 private:
  uint8_t* m_pData = nullptr;
  int m_capacity = 0;
  sockaddr_in m_address{};
  uint32_t m_length = 0;
  int64_t m_arrival = 0;
};

class qenNetworkSocketBSD final : public qenNetworkSocket {
 public:
  qenNetworkSocketBSD();
  ~qenNetworkSocketBSD() override;
  qenNetworkSocketBSD(const qenNetworkSocketBSD&) = delete;
  qenNetworkSocketBSD& operator=(const qenNetworkSocketBSD&) = delete;

  int Bind(qenNetAddress_t address) override;
  int SendTo(const void* bytes, int length, qenNetAddress_t address) override;
  int SendPacket(qenNetworkPacket* packet) override;
  int ReceivePacket(qenNetworkPacket* packet) override;

  // The port the socket is bound to in host order (0 when unbound).
  uint16_t GetLocalPort() const;
  void Close();

 private:
  int m_handle = -1;
};

class qenNetworkUDPBSD final : public qenNetworkUDP {
 public:
  qenNetworkPacket* CreateSizedPacket(int size) override;
  void DestroyPacket(qenNetworkPacket*& packet) override;
  qenNetworkSocket* OpenSocket(uint16_t port) override;
  void CloseSocket(qenNetworkSocket*& socket) override;
  qenNetworkSocket* OpenClientSocket(uint16_t port) override;
  bool ResolveAddress(qenNetAddress_t& out, const char* hostName, uint16_t port) override;
  qenNetworkPacket* CreatePacket() override;
  void Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) override;
};

// The program's one BSD socket library.
extern qenNetworkUDP* const NetworkUDP;
