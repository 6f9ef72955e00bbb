#pragma once
// The datagram transport the session layer talks through. It never touches sockets
// itself: a socket library (qenNetworkUDP) opens sockets, makes packets and resolves
// host names; a socket (qenNetworkSocket) sends and receives datagrams without ever
// blocking; a packet (qenNetworkPacket) is one datagram buffer with its length and peer.
//
// Two families implement them: BSD sockets over IPv4 UDP (engine/network/udp/bsd) for
// address joins and hosting, and the social layer's managed transport over its
// peer-to-peer packets for lobby sessions.
//
// Peers are named by a packed address, one 64-bit value. For IPv4: bits 0-31 hold the
// address in network byte order (the first octet in the lowest byte), bits 32-47 the
// port in network byte order, the rest 0. The session layer stores, compares and hands
// these back and never looks inside; a managed transport may put any peer identity into
// the 64 bits.
//
// What the session layer relies on from any implementation: CreatePacket buffers hold a
// whole datagram (MAX_DATAGRAM bytes); ReceivePacket returns at once with 0 when nothing
// waits, and GetLength is what counts as received; SendPacket returns a positive count
// on success; OpenClientSocket returning null makes a host's port search try the next
// port; a packet's address after ReceivePacket identifies the sender, and its arrival
// when it came.
//
// Threading: the game thread only.

#include <cstdint>

using qenNetAddress_t = uint64_t;

namespace qenNetAddress {

// The packed form of an IPv4 address (a.b.c.d) and a port, both given in host order.
constexpr qenNetAddress_t FromIPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  return uint64_t{a} | (uint64_t{b} << 8) | (uint64_t{c} << 16) | (uint64_t{d} << 24) |
         (uint64_t{static_cast<uint8_t>(port >> 8)} << 32) | (uint64_t{static_cast<uint8_t>(port)} << 40);
}
// The port of a packed IPv4 address in host order.
constexpr uint16_t Port(qenNetAddress_t address) {
  return static_cast<uint16_t>((((address >> 32) & 0xFF) << 8) | ((address >> 40) & 0xFF));
}

}  // namespace qenNetAddress

class qenNetworkPacket {
 public:
  virtual ~qenNetworkPacket() = default;
  // A new data buffer of that many bytes; returns the length.
  virtual int Allocate(int /*length*/) { return -1; }
  virtual uint8_t* GetData() { return nullptr; }
  virtual void SetLength(int /*length*/) {}
  virtual int GetLength() { return -1; }
  virtual void SetAddress(qenNetAddress_t /*address*/) {}
  virtual qenNetAddress_t GetAddress() { return 0; }
  // When the received datagram reached this machine, on the microsecond clock
  // (Timer_Microseconds): the system's own stamp where it gives one, else the time it was
  // read. 0 when the transport cannot tell.
  virtual int64_t GetArrival() { return 0; }
};

class qenNetworkSocket {
 public:
  virtual ~qenNetworkSocket() = default;
  virtual void Unused1() {}
  // Binds to the address's port on all local interfaces; the system's result (0 on
  // success).
  virtual int Bind(qenNetAddress_t /*address*/) { return -1; }
  virtual void Unused3() {}
  virtual int Unused4() { return 0; }
  // Raw bytes to a peer; bytes sent or -1.
  virtual int SendTo(const void* /*bytes*/, int /*length*/, qenNetAddress_t /*address*/) { return -1; }
  // The packet's length bytes to the packet's address; bytes sent or a negative value.
  virtual int SendPacket(qenNetworkPacket* /*packet*/) { return -1; }
  // One waiting datagram into the packet (data, length, sender): a positive value when
  // one was taken, 0 when none waits. Never blocks.
  virtual int ReceivePacket(qenNetworkPacket* /*packet*/) { return -1; }
};

class qenNetworkUDP {
 public:
  // The largest datagram of the network layer.
  static constexpr int MAX_DATAGRAM = 1200;

  virtual ~qenNetworkUDP() = default;
  // A new packet whose data buffer holds size bytes.
  virtual qenNetworkPacket* CreateSizedPacket(int size) = 0;
  // Deletes the packet and clears the reference.
  virtual void DestroyPacket(qenNetworkPacket*& packet) = 0;
  // A new socket bound to the port; null when that fails.
  virtual qenNetworkSocket* OpenSocket(uint16_t port) = 0;
  // Closes and deletes the socket and clears the reference.
  virtual void CloseSocket(qenNetworkSocket*& socket) = 0;
  // A new socket bound to the port (0: any); null when that fails. The session layer
  // opens every socket through this call.
  virtual qenNetworkSocket* OpenClientSocket(uint16_t port) = 0;
  // True when the host name resolved; out is then its packed address with the port.
  virtual bool ResolveAddress(qenNetAddress_t& out, const char* hostName, uint16_t port) = 0;
  // A new packet of MAX_DATAGRAM bytes.
  virtual qenNetworkPacket* CreatePacket() = 0;
  // Closes and deletes the socket and deletes the packet (each when present).
  virtual void Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) = 0;
  virtual void Unused8() {}
};
