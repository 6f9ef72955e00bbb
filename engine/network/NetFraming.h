#pragma once
// Datagram framing: every message travels as one datagram of at most 1,200 bytes, the
// CRC-32 of the plain message (most significant byte first) followed by the message with
// each byte i XORed with key byte (i mod 4), key byte 0 being bits 31-24. The checksum
// rejects damaged and foreign datagrams; the key ties a datagram to one pairing of
// peers. A message that shrinks under zlib travels as {10, zlib stream of the whole
// message} instead.
//
// Threading: the game thread only.

#include <cstdint>
#include <memory>

#include "engine/network/NetBuffer.h"

// A zlib deflate and inflate state kept from message to message. Every message is still a
// whole zlib stream of its own: the state is reset in between, so at the default level
// Compress gives exactly the bytes of zlib's compress() and Uncompress reads what
// uncompress() reads; only the set-up of a fresh state per message (a quarter megabyte
// for deflate) is saved.
class qenNetZlib {
 public:
  static constexpr int DEFAULT_LEVEL = -1;  // zlib's Z_DEFAULT_COMPRESSION
  static constexpr int FASTEST_LEVEL = 1;   // Z_BEST_SPEED

  explicit qenNetZlib(int level = DEFAULT_LEVEL);
  ~qenNetZlib();
  qenNetZlib(const qenNetZlib&) = delete;
  qenNetZlib& operator=(const qenNetZlib&) = delete;

  // As zlib's compress and uncompress: Z_OK with destLength set to the bytes written,
  // else a zlib error (Z_BUF_ERROR when the output does not fit, Z_DATA_ERROR for damaged
  // or incomplete input).
  int Compress(uint8_t* dest, uint64_t& destLength, const uint8_t* source, uint64_t sourceLength);
  int Uncompress(uint8_t* dest, uint64_t& destLength, const uint8_t* source, uint64_t sourceLength);

 private:
  struct streams_t;
  std::unique_ptr<streams_t> m_pStreams;
  int m_level;
};

namespace qenNetFraming {

constexpr uint8_t MSG_COMPRESSED = 10;
// Room for zlib's output behind the id byte, and for an inflated message.
constexpr uint64_t WORK_AREA = 2000;

// out (capacity 1200) becomes the datagram of the message's size bytes. The message is
// not changed. False when the message does not fit a datagram.
bool WrapDatagram(const qenNetBufferBase& message, uint32_t key, qenNetBuffer& out);
// Checks and unscrambles the datagram in incoming in place: true when the checksum
// matches, incoming then holding the message (size = length, position 0, error clear).
// Otherwise incoming is left as it was.
bool UnwrapDatagram(qenNetBuffer& incoming, uint32_t key);
// Replaces the message by {10, zlib stream} when that is smaller.
void CompressMessage(qenNetBuffer& message, qenNetZlib& zlib);
// After the id 10 was read: replaces incoming by the inflated message. False on a zlib
// error, more than 1196 unread bytes, or a result longer than 1196 bytes.
bool DecompressMessage(qenNetBuffer& incoming, qenNetZlib& zlib);
// The same with this thread's state for messages.
void CompressMessage(qenNetBuffer& message);
bool DecompressMessage(qenNetBuffer& incoming);

// This thread's zlib states, reused by every session on it: one for messages (zlib's
// default level, compress()'s bytes), one for delta frames. A frame is tens of kilobytes,
// deflated every tic for every baseline, so it takes zlib's fastest level (any level
// inflates the same way).
qenNetZlib& MessageZlib();
qenNetZlib& FrameZlib();

}  // namespace qenNetFraming
