#pragma once
// Checksums and digests.
//
// CRC32_Update is the fast CRC-32 (reflected polynomial 0xEDB88320, through zlib) for
// large buffers; callers chain it over consecutive pieces, starting with 0.
//
// The HashAlgorithm family works byte by byte on a caller-owned HashState and is meant
// for small amounts of data (the package archive key is a SHA-1 through it). A state is
// plain data: copy it to fork a running hash. A state belongs to one thread at a time.
//
//   HashState state;
//   state.Start(HASH_SHA1);                 // or zero it, set algorithm, call Init
//   state.Update(bytes, count);
//   state.Final();
//   char* text = state.ToHexString();       // "static" tagged heap; caller frees it
//
// MD5 and SHA-1 count message bits in 32 bits: the byte that completes 2^29 bytes of
// input sets the corrupted flag and all later input is ignored. Final on a corrupted
// state does not produce a digest: every digest word is 0, the flag stays set and
// ToHexString gives an empty text, so a wrong digest can never pass for a real one.

#include <cstddef>
#include <cstdint>

// CRC-32/ISO-HDLC of count bytes continuing from crc (0 for the first piece).
uint32_t CRC32_Update(const void* bytes, size_t count, uint32_t crc);

enum hashAlgorithm_t : int32_t {
  HASH_CRC32 = 0,
  HASH_ADLER32 = 1,
  HASH_MD5 = 2,
  HASH_SHA1 = 3,
  HASH_NUM_ALGORITHMS = 4,
};

struct HashState {
  uint32_t digest[5];     // CRC-32/Adler-32: word 0; MD5: 0..3; SHA-1: 0..4
  uint32_t bitCount;      // message bits fed so far (MD5, SHA-1)
  uint8_t block[64];      // the message block being filled (MD5, SHA-1)
  int32_t blockFill;      // bytes in the block (0..63)
  uint32_t corrupted;     // set when the bit count overflowed
  int32_t algorithm;      // hashAlgorithm_t

  // Zeroes the record, sets the algorithm and calls its Init.
  void Start(int32_t algorithmIndex);
  // Shorthands for the state's algorithm.
  void Update(const void* bytes, size_t count);
  void Final();
  bool IsCorrupted() const { return corrupted != 0; }

  // Digest words as lowercase hexadecimal text, eight digits per word, most significant
  // first. Allocated zero-filled from the "static" tagged heap; the caller frees it with
  // QEN_FREE. Empty text for a corrupted state.
  char* ToHexString() const;
};
static_assert(sizeof(HashState) == 100, "HashState is a 100-byte record");

class HashAlgorithm {
 public:
  virtual void Init(HashState& state) = 0;
  virtual void Update(HashState& state, const uint8_t* bytes, size_t count) = 0;
  virtual void Final(HashState& state) = 0;
  virtual int GetDigestWords() = 0;

  // The one instance of each algorithm, by algorithm index (0..3). Asserts on a bad index
  // and then returns null.
  static HashAlgorithm* Get(int32_t algorithmIndex);

 protected:
  ~HashAlgorithm() = default;
};

class CRC32Hash final : public HashAlgorithm {
 public:
  void Init(HashState& state) override;
  void Update(HashState& state, const uint8_t* bytes, size_t count) override;
  void Final(HashState& state) override;
  int GetDigestWords() override { return 1; }
};

class Adler32Hash final : public HashAlgorithm {
 public:
  void Init(HashState& state) override;
  void Update(HashState& state, const uint8_t* bytes, size_t count) override;
  void Final(HashState& state) override;
  int GetDigestWords() override { return 1; }
};

class MD5Hash final : public HashAlgorithm {
 public:
  void Init(HashState& state) override;
  void Update(HashState& state, const uint8_t* bytes, size_t count) override;
  void Final(HashState& state) override;
  int GetDigestWords() override { return 4; }
};

class SHA1Hash final : public HashAlgorithm {
 public:
  void Init(HashState& state) override;
  void Update(HashState& state, const uint8_t* bytes, size_t count) override;
  void Final(HashState& state) override;
  int GetDigestWords() override { return 5; }
};
