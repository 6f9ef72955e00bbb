#pragma once
// Shared set-up of the QAV, SEQ and voxel tests: the art-tile tests' renderer on the null
// back end, and a uniform block that keeps a copy of every upload, so a test can see the
// bytes a block held at the moment of a draw.

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/SharedPtr.h"
#include "engine/rhi/RHI.h"
#include "tests/game/resources/ArtTestSupport.h"
#include "tests/support/QenTest.h"

namespace qenAnimTest {

class RecordingUniformBlock : public qenRHIUniformBuffer {
 public:
  RecordingUniformBlock(const char* name, uint32_t size)
      : qenRHIUniformBuffer(name, size, nullptr), m_shadow(size, 0) {}
  void Update(const void* source, uint32_t offset, uint32_t length) override {
    if (length == 0) {
      length = m_size;
    }
    if (source == nullptr || static_cast<uint64_t>(offset) + length > m_size) {
      return;
    }
    std::memcpy(m_shadow.data() + offset, source, length);
    uploads.push_back({offset, std::string(static_cast<const char*>(source), length)});
  }
  void* GetShadowCopy() override { return m_shadow.data(); }

  struct upload_t {
    uint32_t offset;
    std::string bytes;
  };
  std::vector<upload_t> uploads;

 private:
  std::vector<uint8_t> m_shadow;
};

// Puts a recording block in place of a resource's block for the scope's life.
template <class Resource>
class ScopedRecordingBlock {
 public:
  ScopedRecordingBlock(Resource& resource, const char* name, uint32_t size)
      : m_resource(resource), m_saved(resource.uniformBuffer), m_block(new RecordingUniformBlock(name, size)) {
    if (m_saved.Get() != nullptr && m_saved->GetShadowCopy() != nullptr) {
      std::memcpy(m_block->GetShadowCopy(), m_saved->GetShadowCopy(), size);
    }
    m_resource.uniformBuffer = qenSharedPtr<qenRHIUniformBuffer>(m_block);
  }
  ~ScopedRecordingBlock() { m_resource.uniformBuffer = m_saved; }
  RecordingUniformBlock& operator*() { return *m_block; }
  RecordingUniformBlock* operator->() { return m_block; }

 private:
  Resource& m_resource;
  qenSharedPtr<qenRHIUniformBuffer> m_saved;
  RecordingUniformBlock* m_block;  // owned by the resource's shared pointer while in place
};

// A damaged lump and whether reading it fails the frame-count check (else it is refused
// with a warning).
struct damagedLump_t {
  int32_t id;
  std::string data;
  bool asserts;
};

// Every lump gives null on two requests in a row (nothing was cached), raising exactly
// the given check when its row says so and no check otherwise.
template <class Get>
void ExpectDamagedLumpsRefused(const std::vector<damagedLump_t>& rows, Get get, const char* check) {
  for (const damagedLump_t& row : rows) {
    SCOPED_TRACE(row.id);
    for (int call = 0; call < 2; call++) {
      qenTest::AssertionCapture capture;
      EXPECT_EQ(get(row.id), nullptr);
      EXPECT_EQ(capture.Conditions(), row.asserts ? std::vector<std::string>{check} : std::vector<std::string>{});
    }
  }
}

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

}  // namespace qenAnimTest
