/*
 * Moves single IPv4 UDP datagrams between packet buffers and non-blocking sockets. The library
 * object opens and binds a socket, and the caller then passes packets to that socket to be sent or
 * filled. A packet holds its peer as a system socket address and converts to the packed 64-bit
 * form only at its interface, so a received packet can go straight back to its sender. Packets and
 * sockets are heap objects that belong to the caller until handed back through DestroyPacket,
 * CloseSocket or Shutdown.
 */
#include "engine/network/udp/bsd/UDPBSDSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/common/Assert.h"
#include "engine/platform/Timer.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

qenNetworkUDPBSD s_networkUDPBSD;

sockaddr_in ToSockAddr(qenNetAddress_t address) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  // Both parts are already in network order in memory order.
  const uint32_t ip = static_cast<uint32_t>(address);
  // The cast drops bits 48-63, so only addresses that leave them 0 come back unchanged from
  // GetAddress.
  const uint16_t port = static_cast<uint16_t>(address >> 32);
  std::memcpy(&out.sin_addr.s_addr, &ip, 4);
  std::memcpy(&out.sin_port, &port, 2);
  return out;
}

// The inverse of ToSockAddr. Bits 48-63 come out 0, so equal address and port give equal integers
// and peers can be compared with ==.
qenNetAddress_t FromSockAddr(const sockaddr_in& in) {
  uint32_t ip;
  uint16_t port;
  std::memcpy(&ip, &in.sin_addr.s_addr, 4);
  std::memcpy(&port, &in.sin_port, 2);
  return uint64_t{ip} | (uint64_t{port} << 32);
}

// Has to read the wall clock, because the kernel's stamps are on it; an age taken against any
// other clock would mean nothing.
int64_t RealtimeNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// When a datagram reached the machine, on the engine's microsecond clock: the kernel
// stamps it on the wall clock, so its age at this read is taken off the engine's now. A
// stamp from the future (the wall clock stepped back) is the read itself.
int64_t ArrivalOf(const msghdr& header) {
  const int64_t read = Timer_Microseconds();
  for (const cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&header), const_cast<cmsghdr*>(c))) {
    // The length test makes sure a whole timespec is present, and the copy avoids relying on the
    // alignment of the control data.
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
      const int64_t age = RealtimeNanoseconds() - (static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec);
      // With read at 10000000 and a stamp 2500000 ns old, the arrival is 10000000 - 2500 =
      // 9997500.
      return age > 0 ? read - age / 1000 : read;
    }
  }
  return read;
}

}  // namespace

qenNetworkUDP* const NetworkUDP = &s_networkUDPBSD;

// ---------------------------------------------------------------------------------------
// Packet

qenNetworkPacketBSD::qenNetworkPacketBSD(int size) { Allocate(size); }

qenNetworkPacketBSD::~qenNetworkPacketBSD() { std::free(m_pData); }

// Old contents are lost and pointers from an earlier GetData become invalid. Returns the new
// capacity, 0 for a length of 0 or less or when memory runs out. The packet's length restarts at
// 0, so SetLength has to follow before a send carries any data.
int qenNetworkPacketBSD::Allocate(int length) {
  std::free(m_pData);
  m_pData = nullptr;
  m_capacity = 0;
  m_length = 0;
  if (length > 0) {
    m_pData = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length), 1));
    m_capacity = m_pData != nullptr ? length : 0;
  }
  return m_capacity;
}

void qenNetworkPacketBSD::SetAddress(qenNetAddress_t address) { m_address = ToSockAddr(address); }

qenNetAddress_t qenNetworkPacketBSD::GetAddress() { return FromSockAddr(m_address); }

// ---------------------------------------------------------------------------------------
// Socket

qenNetworkSocketBSD::qenNetworkSocketBSD() {
  m_handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  // The handle stays negative here, and the other methods test for that, so a failed socket object
  // can still be called and deleted.
  if (m_handle < 0) {
    qenPlatform::cApp->Warning("qenNetworkSocketBSD: Socket failed with error: %ld\n", static_cast<long>(errno));
    return;
  }
  const int flags = fcntl(m_handle, F_GETFL, 0);
  // Adds the flag to those already set. Without it, a read with nothing waiting would stall the
  // game thread.
  fcntl(m_handle, F_SETFL, flags | O_NONBLOCK);
  // Keeps a program started from this one from inheriting the socket and holding its port.
  fcntl(m_handle, F_SETFD, FD_CLOEXEC);
  // Each datagram carries when it came: a frame that reads late (a busy machine, a stalled
  // loop) still knows when its datagrams arrived. Without it the read's time stands in.
  const int on = 1;
  setsockopt(m_handle, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
}

qenNetworkSocketBSD::~qenNetworkSocketBSD() { Close(); }

// Resetting the handle makes a second call harmless: the destructor calls this too, and by then
// the system may have given the same number to another file.
void qenNetworkSocketBSD::Close() {
  if (m_handle >= 0) {
    close(m_handle);
    m_handle = -1;
  }
}

// Only the port of the address counts, as the host part is replaced by all interfaces. With port 0
// the system picks one, which GetLocalPort then reports.
int qenNetworkSocketBSD::Bind(qenNetAddress_t address) {
  if (m_handle < 0) {
    return -1;
  }
  sockaddr_in local = ToSockAddr(address);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(m_handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
}

int qenNetworkSocketBSD::SendTo(const void* bytes, int length, qenNetAddress_t address) {
  if (m_handle < 0 || length < 0) {
    return -1;
  }
  const sockaddr_in to = ToSockAddr(address);
  return static_cast<int>(sendto(m_handle, bytes, static_cast<size_t>(length), 0,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
}

// The cast is unchecked, so the packet must come from this library and not from another transport.
int qenNetworkSocketBSD::SendPacket(qenNetworkPacket* packet) {
  auto* bsd = static_cast<qenNetworkPacketBSD*>(packet);
  const int length = bsd != nullptr ? bsd->GetLength() : -1;
  int result = -1;
  // SetLength accepts lengths beyond the buffer; this test stops such a packet from sending memory
  // past its end.
  if (m_handle >= 0 && bsd != nullptr && length >= 0 && length <= bsd->GetCapacity()) {
    const sockaddr_in& to = bsd->GetSockAddr();
    result = static_cast<int>(sendto(m_handle, bsd->GetData(), static_cast<size_t>(length), 0,
                                     reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
  } else {
    // The warning below prints errno, which would otherwise still hold the code of some earlier
    // call.
    errno = EINVAL;
  }
  if (result < 0) {
    qenPlatform::cApp->Warning("SendPacket: BSD Packet failed with error: %ld\n", static_cast<long>(errno));
  }
  return result;
}

int qenNetworkSocketBSD::ReceivePacket(qenNetworkPacket* packet) {
  auto* bsd = static_cast<qenNetworkPacketBSD*>(packet);
  if (m_handle < 0 || bsd == nullptr || bsd->GetData() == nullptr) {
    return 0;
  }
  // A larger buffer does not raise the limit: with 4000 bytes of room, a datagram of 1500 is still
  // refused at 1200.
  const int capacity = bsd->GetCapacity() < qenNetworkUDP::MAX_DATAGRAM ? bsd->GetCapacity() : qenNetworkUDP::MAX_DATAGRAM;
  bsd->SetLength(capacity);
  sockaddr_in from{};
  iovec data = {bsd->GetData(), static_cast<size_t>(capacity)};
  // Room for the one arrival stamp the constructor asks for, with space to spare, aligned for the
  // headers that ArrivalOf walks.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) * 2];
  msghdr header{};
  header.msg_name = &from;
  header.msg_namelen = sizeof(from);
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  // MSG_TRUNC reports the datagram's real length, so one longer than a whole message is
  // refused instead of read in part.
  const ssize_t result = recvmsg(m_handle, &header, MSG_TRUNC);
  // The packet's address and arrival keep their earlier values on this path; only its length is
  // cleared.
  if (result <= 0 || result > capacity) {
    bsd->SetLength(0);
    return 0;
  }
  bsd->SetLength(static_cast<int>(result));
  bsd->SetSockAddr(from);
  bsd->SetArrival(ArrivalOf(header));
  return static_cast<int>(result);
}

uint16_t qenNetworkSocketBSD::GetLocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  if (m_handle < 0 || getsockname(m_handle, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

// ---------------------------------------------------------------------------------------
// Socket library

qenNetworkPacket* qenNetworkUDPBSD::CreateSizedPacket(int size) { return new qenNetworkPacketBSD(size); }

qenNetworkPacket* qenNetworkUDPBSD::CreatePacket() { return new qenNetworkPacketBSD(MAX_DATAGRAM); }

void qenNetworkUDPBSD::DestroyPacket(qenNetworkPacket*& packet) {
  delete packet;
  packet = nullptr;
}

// One test covers both failures: if the system gave no socket, Bind returns -1 as well.
qenNetworkSocket* qenNetworkUDPBSD::OpenSocket(uint16_t port) {
  auto* socket = new qenNetworkSocketBSD;
  QEN_ASSERT(socket);
  if (socket->Bind(qenNetAddress::FromIPv4(0, 0, 0, 0, port)) != 0) {
    delete socket;
    return nullptr;
  }
  return socket;
}

qenNetworkSocket* qenNetworkUDPBSD::OpenClientSocket(uint16_t port) { return OpenSocket(port); }

void qenNetworkUDPBSD::CloseSocket(qenNetworkSocket*& socket) {
  delete socket;
  socket = nullptr;
}

// Takes the first IPv4 entry and leaves out untouched when it returns false.
bool qenNetworkUDPBSD::ResolveAddress(qenNetAddress_t& out, const char* hostName, uint16_t port) {
  if (hostName == nullptr) {
    return false;
  }
  addrinfo* list = nullptr;
  // No hints are given, so the list can hold IPv6 entries too; the family test below skips them.
  if (getaddrinfo(hostName, nullptr, nullptr, &list) != 0) {
    return false;
  }
  bool found = false;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      sockaddr_in address;
      std::memcpy(&address, entry->ai_addr, sizeof(address));
      // The lookup was given no service, so the port has to be filled in here.
      address.sin_port = htons(port);
      out = FromSockAddr(address);
      found = true;
      break;
    }
  }
  freeaddrinfo(list);
  return found;
}

// The pointers come by value, so the caller's own copies still point at deleted objects afterwards
// and must not be used.
void qenNetworkUDPBSD::Shutdown(qenNetworkPacket* packet, qenNetworkSocket* socket) {
  delete socket;
  delete packet;
}
