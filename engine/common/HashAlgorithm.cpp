/*
 * Computes CRC-32, Adler-32, MD5 and SHA-1 incrementally over a HashState that holds all running
 * data. HashState looks its algorithm index up in a table of shared instances and forwards Init,
 * Update and Final to the one found, so Start has to come before Update, and Final before
 * ToHexString. The two checksums keep a finished value in digest word 0 after every Update. MD5
 * and SHA-1 share one buffering loop and one padding routine, and differ in the compression
 * function, the byte order of the length and a last swap of the digest words.
 */
#include "engine/common/HashAlgorithm.h"

#include <array>
#include <cstring>

#include <zlib.h>

#include "engine/common/Assert.h"
#include "engine/common/ByteOrder.h"
#include "engine/framework/base/TaggedMemory.h"

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
inline uint32_t ByteSwap(uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

// ---------------------------------------------------------------------------------------
// Block compression

void MD5Compress(uint32_t digest[4], const uint8_t block[64]) {
  static constexpr uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t m[16];
  for (int i = 0; i < 16; i++) {
    m[i] = LoadLE32(block + i * 4);
  }
  uint32_t a = digest[0], b = digest[1], c = digest[2], d = digest[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    // Each group of 16 steps has its own mixing function and its own order of reading the message
    // words. The "& 15" is a modulo 16: step 16 reads word (5 * 16 + 1) & 15 = 1, step 32 reads
    // word 5 and step 48 word 0.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The four words shift by one place per step. The old d is saved first because it becomes the
    // new a, while line order also lets b still be read with its old value.
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + K[i] + m[g], S[i]);
    a = t;
  }
  // The result is added to the previous digest, not stored over it, which chains each block to
  // those before it. The sums wrap modulo 2^32.
  digest[0] += a;
  digest[1] += b;
  digest[2] += c;
  digest[3] += d;
}

void SHA1Compress(uint32_t digest[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) {
    w[i] = LoadBE32(block + i * 4);
  }
  // Stretches the 16 big-endian message words to 80. The furthest look back is 16 words, so the
  // first new word, w[16], uses w[13], w[8], w[2] and w[0].
  for (int i = 16; i < 80; i++) {
    w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  }
  uint32_t a = digest[0], b = digest[1], c = digest[2], d = digest[3], e = digest[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  digest[0] += a;
  digest[1] += b;
  digest[2] += c;
  digest[3] += d;
  digest[4] += e;
}

using compressFn_t = void (*)(uint32_t* digest, const uint8_t* block);

// Shared byte loop of MD5 and SHA-1.
void BlockUpdate(HashState& state, const uint8_t* bytes, size_t count, compressFn_t compress) {
  if (count == 0 || state.corrupted) {
    return;
  }
  // Between calls blockFill is 0 to 63, as a full block is compressed at once. The test is
  // repeated after the assert so that a continued failure marks the state corrupted instead of
  // writing outside the block.
  QEN_ASSERT(state.blockFill >= 0 && state.blockFill < 64);
  if (state.blockFill < 0 || state.blockFill >= 64) {
    state.corrupted = 1;
    return;
  }
  for (size_t i = 0; i < count; i++) {
    state.block[state.blockFill++] = bytes[i];
    state.bitCount += 8;
    if (state.bitCount == 0) {
      // The 32-bit bit count cannot describe the message any more.
      state.corrupted = 1;
      // The wrap comes at 2^29 bytes, a multiple of 64, so blockFill is left at 64 here with the
      // block not compressed. Later calls must therefore test corrupted before they check
      // blockFill.
      return;
    }
    if (state.blockFill == 64) {
      compress(state.digest, state.block);
      state.blockFill = 0;
    }
  }
}

// Padding and length; bigEndianLength selects SHA-1's byte order for the length.
void BlockFinal(HashState& state, compressFn_t compress, bool bigEndianLength) {
  if (state.corrupted || state.blockFill < 0 || state.blockFill >= 64) {
    // No digest for a message whose length was lost: never hand out a plausible value.
    state.corrupted = 1;
    memset(state.digest, 0, sizeof(state.digest));
    return;
  }
  // There is always room for this byte, since blockFill is at most 63 here.
  state.block[state.blockFill++] = 0x80;
  // The length takes the last 8 bytes, so the marker must end by byte 56. With 55 message bytes
  // the fill is now exactly 56 and one block is enough; with 56 it is 57, so this block is
  // zero-filled and compressed and the length goes into a second one.
  if (state.blockFill > 56) {
    memset(state.block + state.blockFill, 0, 64 - size_t(state.blockFill));
    compress(state.digest, state.block);
    state.blockFill = 0;
  }
  memset(state.block + state.blockFill, 0, 56 - size_t(state.blockFill));
  const uint32_t bits = state.bitCount;
  // The length field is 64 bits wide and its high half is always 0. For a 3-byte message (24 bits)
  // the value 0x18 lands in byte 63 for SHA-1 and in byte 56 for MD5.
  for (int i = 0; i < 4; i++) {
    if (bigEndianLength) {
      state.block[56 + i] = 0;
      state.block[60 + i] = uint8_t(bits >> (24 - 8 * i));
    } else {
      state.block[56 + i] = uint8_t(bits >> (8 * i));
      state.block[60 + i] = 0;
    }
  }
  compress(state.digest, state.block);
  // The digest and bitCount are kept, so the state must go through Start again before it takes
  // another message.
  state.blockFill = 0;
}

void MD5CompressAdapter(uint32_t* digest, const uint8_t* block) { MD5Compress(digest, block); }
void SHA1CompressAdapter(uint32_t* digest, const uint8_t* block) { SHA1Compress(digest, block); }

// The instances have no data members, so one of each can serve any number of states.
CRC32Hash g_crc32Hash;
Adler32Hash g_adler32Hash;
MD5Hash g_md5Hash;
SHA1Hash g_sha1Hash;

// Indexed by hashAlgorithm_t, so the order here must match the enum values.
HashAlgorithm* const g_hashAlgorithms[HASH_NUM_ALGORITHMS] = {&g_crc32Hash, &g_adler32Hash, &g_md5Hash,
                                                              &g_sha1Hash};

}  // namespace

// ---------------------------------------------------------------------------------------

uint32_t CRC32_Update(const void* bytes, size_t count, uint32_t crc) {
  // zlib's CRC-32 is the same checksum and as fast as the machine allows.
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), count));
}

HashAlgorithm* HashAlgorithm::Get(int32_t algorithmIndex) {
  QEN_ASSERT(algorithmIndex >= 0 && algorithmIndex < HASH_NUM_ALGORITHMS);
  if (algorithmIndex < 0 || algorithmIndex >= HASH_NUM_ALGORITHMS) {
    return nullptr;
  }
  return g_hashAlgorithms[algorithmIndex];
}

// CRC-32 --------------------------------------------------------------------------------

void CRC32Hash::Init(HashState&) {}

// zlib applies the initial and final inversion inside each call, so word 0 is a complete CRC after
// every piece and the zero set by Start is the right beginning.
void CRC32Hash::Update(HashState& state, const uint8_t* bytes, size_t count) {
  state.digest[0] = CRC32_Update(bytes, count, state.digest[0]);
}

void CRC32Hash::Final(HashState&) {}

// Adler-32 ------------------------------------------------------------------------------

void Adler32Hash::Init(HashState& state) { state.digest[0] = 1; }

void Adler32Hash::Update(HashState& state, const uint8_t* bytes, size_t count) {
  constexpr uint32_t MOD_ADLER = 65521;
  uint32_t a = state.digest[0] & 0xFFFF;
  uint32_t b = state.digest[0] >> 16;
  // Reducing at every byte keeps both sums below 65521, so they fit 16 bits each and cannot
  // overflow for any count. Starting from 1, the single byte 97 gives a = 98 and b = 98, packed as
  // 0x00620062.
  for (size_t i = 0; i < count; i++) {
    a = (a + bytes[i]) % MOD_ADLER;
    b = (b + a) % MOD_ADLER;
  }
  state.digest[0] = (b << 16) | a;
}

void Adler32Hash::Final(HashState&) {}

// MD5 -----------------------------------------------------------------------------------

void MD5Hash::Init(HashState& state) {
  state.digest[0] = 0x67452301u;
  state.digest[1] = 0xefcdab89u;
  state.digest[2] = 0x98badcfeu;
  state.digest[3] = 0x10325476u;
}

void MD5Hash::Update(HashState& state, const uint8_t* bytes, size_t count) {
  BlockUpdate(state, bytes, count, MD5CompressAdapter);
}

void MD5Hash::Final(HashState& state) {
  BlockFinal(state, MD5CompressAdapter, false);
  if (state.corrupted) {
    return;
  }
  // Printed most significant digit first, the words then read as the standard text.
  for (int i = 0; i < 4; i++) {
    // The digest of "abc" has 0x98500190 as its first word; swapped, it prints as "90015098".
    state.digest[i] = ByteSwap(state.digest[i]);
  }
}

// SHA-1 ---------------------------------------------------------------------------------

void SHA1Hash::Init(HashState& state) {
  state.digest[0] = 0x67452301u;
  state.digest[1] = 0xEFCDAB89u;
  state.digest[2] = 0x98BADCFEu;
  state.digest[3] = 0x10325476u;
  state.digest[4] = 0xC3D2E1F0u;
}

void SHA1Hash::Update(HashState& state, const uint8_t* bytes, size_t count) {
  BlockUpdate(state, bytes, count, SHA1CompressAdapter);
}

// No swap is needed as in MD5: SHA-1 words are big-endian already.
void SHA1Hash::Final(HashState& state) { BlockFinal(state, SHA1CompressAdapter, true); }

// HashState -----------------------------------------------------------------------------

void HashState::Start(int32_t algorithmIndex) {
  // Must come before the algorithm is set. CRC32Hash::Init relies on this zeroing, as do
  // blockFill, bitCount and corrupted for the block digests.
  memset(this, 0, sizeof(*this));
  algorithm = algorithmIndex;
  if (HashAlgorithm* hash = HashAlgorithm::Get(algorithm)) {
    hash->Init(*this);
  }
}

void HashState::Update(const void* bytes, size_t count) {
  if (HashAlgorithm* hash = HashAlgorithm::Get(algorithm)) {
    hash->Update(*this, static_cast<const uint8_t*>(bytes), count);
  }
}

void HashState::Final() {
  if (HashAlgorithm* hash = HashAlgorithm::Get(algorithm)) {
    hash->Final(*this);
  }
}

char* HashState::ToHexString() const {
  HashAlgorithm* hash = HashAlgorithm::Get(algorithm);
  // An invalid algorithm index gives 0 words and so a one-byte empty text. SHA-1 needs 5 * 8 + 1 =
  // 41 bytes.
  const int words = hash ? hash->GetDigestWords() : 0;
  const size_t size = size_t(words) * 8 + 1;
  char* text = static_cast<char*>(QEN_MALLOC(size, qenMemory::StaticHeap()));
  // Supplies the terminating zero, and the empty text returned for a corrupted state.
  memset(text, 0, size);
  if (corrupted) {
    return text;
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  for (int w = 0; w < words; w++) {
    for (int d = 0; d < 8; d++) {
      // The shift runs from 28 down to 0, so leading zeros are kept: 0x1a prints as "0000001a".
      text[w * 8 + d] = DIGITS[(digest[w] >> (28 - 4 * d)) & 0xF];
    }
  }
  return text;
}
