/*
 * Turns a plain message into the bytes of one datagram and back, and deflates or inflates through
 * zlib states that outlive a call. Outbound, CompressMessage has to run before WrapDatagram, which
 * checksums and scrambles whatever the message then holds; inbound, UnwrapDatagram comes first and
 * DecompressMessage follows once the id byte is read. Steps that rewrite a buffer in place go
 * through a stack array, since source and target share storage. They reset that buffer only after
 * success, so a failure leaves its bytes as they were.
 */
#include "engine/network/NetFraming.h"

#include <zlib.h>

#include <cstring>

#include "engine/common/HashAlgorithm.h"

// The zeroed streams make zlib use its default allocator, and each flag records that an init
// succeeded, so the destructor ends only what was set up. Deflate's state points back at its
// z_stream, so this struct must stay at one address.
struct qenNetZlib::streams_t {
  z_stream deflater{};
  z_stream inflater{};
  bool deflaterReady = false;
  bool inflaterReady = false;
};

static_assert(qenNetZlib::DEFAULT_LEVEL == Z_DEFAULT_COMPRESSION && qenNetZlib::FASTEST_LEVEL == Z_BEST_SPEED);

qenNetZlib::qenNetZlib(int level) : m_pStreams(std::make_unique<streams_t>()), m_level(level) {}

qenNetZlib::~qenNetZlib() {
  if (m_pStreams->deflaterReady) {
    deflateEnd(&m_pStreams->deflater);
  }
  if (m_pStreams->inflaterReady) {
    inflateEnd(&m_pStreams->inflater);
  }
}

int qenNetZlib::Compress(uint8_t* dest, uint64_t& destLength, const uint8_t* source, uint64_t sourceLength) {
  // zlib counts in 32-bit fields: without this test a length of 4294967297 would be cut to 1 by
  // the casts below.
  if (sourceLength > UINT32_MAX || destLength > UINT32_MAX) {
    return Z_BUF_ERROR;
  }
  z_stream& z = m_pStreams->deflater;
  if (!m_pStreams->deflaterReady) {
    // compress()'s settings (at its level), so the bytes are the same.
    const int result = deflateInit(&z, m_level);
    if (result != Z_OK) {
      return result;
    }
    m_pStreams->deflaterReady = true;
  } else if (deflateReset(&z) != Z_OK) {
    return Z_STREAM_ERROR;
  }
  z.next_in = const_cast<Bytef*>(source);
  z.avail_in = static_cast<uInt>(sourceLength);
  z.next_out = dest;
  z.avail_out = static_cast<uInt>(destLength);
  const int result = deflate(&z, Z_FINISH);
  destLength = z.total_out;
  // With Z_FINISH and all input at hand, Z_OK from deflate means the output filled up before the
  // stream ended, so it becomes Z_BUF_ERROR.
  return result == Z_STREAM_END ? Z_OK : (result == Z_OK ? Z_BUF_ERROR : result);
}

int qenNetZlib::Uncompress(uint8_t* dest, uint64_t& destLength, const uint8_t* source, uint64_t sourceLength) {
  if (sourceLength > UINT32_MAX || destLength > UINT32_MAX || destLength == 0) {
    return Z_BUF_ERROR;
  }
  z_stream& z = m_pStreams->inflater;
  if (!m_pStreams->inflaterReady) {
    const int result = inflateInit(&z);
    if (result != Z_OK) {
      return result;
    }
    m_pStreams->inflaterReady = true;
  } else if (inflateReset(&z) != Z_OK) {
    return Z_STREAM_ERROR;
  }
  z.next_in = const_cast<Bytef*>(source);
  z.avail_in = static_cast<uInt>(sourceLength);
  z.next_out = dest;
  z.avail_out = static_cast<uInt>(destLength);
  const int result = inflate(&z, Z_FINISH);
  destLength = z.total_out;
  if (result == Z_STREAM_END) {
    return Z_OK;
  }
  // Input that ends before the stream does is damaged; a full output is too small.
  return result == Z_BUF_ERROR && z.avail_out == 0 ? Z_BUF_ERROR : Z_DATA_ERROR;
}

namespace qenNetFraming {

qenNetZlib& MessageZlib() {
  thread_local qenNetZlib s_zlib;
  return s_zlib;
}

qenNetZlib& FrameZlib() {
  thread_local qenNetZlib s_zlib(qenNetZlib::FASTEST_LEVEL);
  return s_zlib;
}

namespace {

// Scrambles (or unscrambles) n bytes with the key, key byte 0 first.
void XorWithKey(uint8_t* out, const uint8_t* in, uint64_t n, uint32_t key) {
  // Key 0x11223344 gives the bytes 11 22 33 44 on any machine, so message byte 5 is XORed with 22.
  const uint8_t keyBytes[4] = {static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                               static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
  // Eight bytes at a time, the key repeated twice in memory order.
  uint8_t pattern[8];
  std::memcpy(pattern, keyBytes, 4);
  std::memcpy(pattern + 4, keyBytes, 4);
  uint64_t word;
  std::memcpy(&word, pattern, 8);
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, in + i, 8);
    v ^= word;
    std::memcpy(out + i, &v, 8);
  }
  // The word loop stops at a multiple of 8, so i & 3 carries on in step with the key: for n = 13,
  // bytes 8 to 12 take key bytes 0, 1, 2, 3, 0.
  for (; i < n; i++) {
    out[i] = in[i] ^ keyBytes[i & 3];
  }
}

}  // namespace

bool WrapDatagram(const qenNetBufferBase& message, uint32_t key, qenNetBuffer& out) {
  // out must be a different buffer from message, as it is emptied before the message is read.
  out.Reset();
  const uint64_t size = message.GetSize();
  if (size > qenNetBuffer::MESSAGE_CAPACITY || out.GetCapacity() < size + 4) {
    out.SetError();
    return false;
  }
  out.WriteULong(CRC32_Update(message.GetData(), size, 0));
  uint8_t* dst = out.GetData() + 4;
  XorWithKey(dst, message.GetData(), size, key);
  // The scrambled bytes went straight into the storage, past the write calls, so size and position
  // are set by hand: a 5-byte message gives 9.
  out.SetSize(size + 4);
  out.SetPosition(size + 4);
  return true;
}

bool UnwrapDatagram(qenNetBuffer& incoming, uint32_t key) {
  if (incoming.HasError() || incoming.GetSize() < 4) {
    return false;
  }
  const uint8_t* data = incoming.GetData();
  const uint32_t checksum = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
  uint64_t length = incoming.GetSize() - 4;
  // A longer payload is handled as an empty one, which keeps the XOR from running past plain.
  if (length > qenNetBuffer::MESSAGE_CAPACITY) {
    length = 0;
  }
  uint8_t plain[qenNetBuffer::MESSAGE_CAPACITY];
  XorWithKey(plain, data + 4, length, key);
  // A wrong key produces other plain bytes, so it shows here as a mismatch, just as damage does.
  if (CRC32_Update(plain, length, 0) != checksum) {
    return false;
  }
  incoming.Reset();
  incoming.WriteBytes(plain, length);
  incoming.SetPosition(0);
  return true;
}

void CompressMessage(qenNetBuffer& message, qenNetZlib& zlib) {
  const uint64_t size = message.GetSize();
  if (size == 0) {
    return;
  }
  uint8_t work[WORK_AREA];
  work[0] = MSG_COMPRESSED;
  uint64_t compressedLength = WORK_AREA - 1;
  if (zlib.Compress(work + 1, compressedLength, message.GetData(), size) != Z_OK) {
    return;
  }
  // The id byte counts too: for a 100-byte message, 98 compressed bytes make 99 and replace it,
  // while 99 make 100 and it stays plain.
  if (1 + compressedLength >= size) {
    return;
  }
  message.Reset();
  message.WriteBytes(work, 1 + compressedLength);
}

bool DecompressMessage(qenNetBuffer& incoming, qenNetZlib& zlib) {
  const uint64_t rest = incoming.BytesLeft();
  if (incoming.HasError() || rest > qenNetBuffer::MESSAGE_CAPACITY) {
    return false;
  }
  uint8_t packed[qenNetBuffer::MESSAGE_CAPACITY];
  std::memcpy(packed, incoming.GetData() + incoming.GetPosition(), rest);
  uint8_t work[WORK_AREA];
  uint64_t length = WORK_AREA;
  // The work area is larger than a message, so a result of 1197 to 2000 bytes inflates completely
  // and is refused by the length test; a longer one already fails in Uncompress.
  if (zlib.Uncompress(work, length, packed, rest) != Z_OK || length > qenNetBuffer::MESSAGE_CAPACITY) {
    return false;
  }
  incoming.Reset();
  incoming.WriteBytes(work, length);
  incoming.SetPosition(0);
  return true;
}

void CompressMessage(qenNetBuffer& message) { CompressMessage(message, MessageZlib()); }

bool DecompressMessage(qenNetBuffer& incoming) { return DecompressMessage(incoming, MessageZlib()); }

}  // namespace qenNetFraming
