/*
 * Checks how vertex, index, pixel and uniform buffers turn into D3D11 resources and Map calls, on
 * a device whose calls, errors and bytes can be read back. Each test calls Start() first, then
 * creates its objects and compares the log or the stored bytes with what it expects. Refused
 * ranges are checked both ways: no Map in the log and unchanged bytes. The last test talks to the
 * device directly and pins the usage and access rules that the buffer classes have to respect.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenD3D11Test;

namespace {

// The map type of the last "Map" call in the log.
int LastMapType() {
  // The map type is the third argument, so two separators are skipped. For arguments shaped like
  // "9, 0, 4, 0" the second separator is at index 4 and the number is read from index 6, giving 4.
  // Fewer separators give -1.
  const std::string args = LastArgs("Map");
  const size_t comma = args.find(", ", args.find(", ") + 2);
  return comma == std::string::npos ? -1 : std::stoi(args.substr(comma + 2));
}

}  // namespace

TEST_F(D3D11Test, BufferMapTypesAndTheDiscardFill) {
  Start();
  // A non-zero fill, so bytes zeroed by a later map stand out.
  std::vector<uint8_t> initial(1000, 0xAB);
  qenRefCountPtr<qenRHIBuffer> buffer(state().CreateVertexBuffer(initial.data(), 250, 4, RBOU_DYNAMIC));
  auto* d3d = static_cast<qenD3D11Buffer*>(buffer.Get());
  EXPECT_EQ(buffer->GetSize(), 1000u);
  EXPECT_EQ(D3D11Stat(D3D11_STAT_VERTEX_BUFFERS).Get(), 1);
  EXPECT_EQ(qenD3D11Stand::BufferBytes(d3d->GetBuffer()), initial);

  struct row_t {
    int32_t mode;
    bool discard;
    uint32_t length;
    uint32_t offset;
    int mapType;
  };
  // A discard at offset 0 may throw away the whole buffer. At offset 400 the bytes before it must
  // survive, so the map uses NO_OVERWRITE, as it does without discard.
  const row_t rows[] = {
      {RBMM_WRITE, true, 100, 0, D3D11_MAP_WRITE_DISCARD},
      {RBMM_WRITE, true, 100, 400, D3D11_MAP_WRITE_NO_OVERWRITE},
      {RBMM_WRITE, false, 0, 0, D3D11_MAP_WRITE_NO_OVERWRITE},
  };
  // The rows run in order on one buffer, and the byte check after the loop sees the result of all
  // three.
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.offset);
    uint8_t* mapped = static_cast<uint8_t*>(buffer->Map(row.mode, row.discard, row.length, row.offset));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(LastMapType(), row.mapType);
    buffer->Unmap();
  }
  const std::vector<uint8_t> bytes = qenD3D11Stand::BufferBytes(d3d->GetBuffer());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Just the discard at offset 400 zeroes its range, bytes 400 to 499. The discard at offset 0
    // is left unfilled, so its bytes still read 0xAB here.
    ASSERT_EQ(bytes[i], i >= 400 && i < 500 ? 0x00 : 0xAB) << i;
  }
  EXPECT_TRUE(qenD3D11Stand::Errors().empty());

  // A range past the end is refused before anything is mapped or written.
  qenD3D11Stand::ClearCallLog();
  EXPECT_EQ(buffer->Map(RBMM_WRITE, true, 200, 900), nullptr);
  EXPECT_EQ(qenD3D11Stand::CountCalls("Map"), 0);
  EXPECT_NE(PrintedText().find("qenD3D11Buffer::Map: range 900 + 200 is past the buffer's 1000 bytes"),
            std::string::npos);
  // Byte 950 lies inside both the refused range and the buffer, so a zero fill done before the
  // check would show.
  EXPECT_EQ(qenD3D11Stand::BufferBytes(d3d->GetBuffer())[950], 0xAB);

  // A static buffer is not mapped.
  qenRefCountPtr<qenRHIBuffer> fixed(state().CreateIndexBuffer(nullptr, 8, 2, RBOU_STATIC));
  EXPECT_EQ(D3D11Stat(D3D11_STAT_INDEX_BUFFERS).Get(), 1);
  qenTest::AssertionCapture asserts;
  fixed->Map(RBMM_WRITE, false, 0, 0);
  EXPECT_EQ(asserts.Count(), 1u);
}

TEST_F(D3D11Test, PixelBuffersAreStagingTexturesWithTheDevicePitch) {
  Start();
  const uint8_t pixels[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  qenRefCountPtr<qenRHIBuffer> buffer(state().CreatePixelBuffer(pixels, 3, 2, PF_RGBA8));
  EXPECT_EQ(buffer->GetSize(), 24u);
  // For a pixel buffer the element size is the row pitch in bytes, not the size of a pixel. A row
  // needs 3 * 4 = 12 bytes and the device pads it to 256.
  EXPECT_EQ(buffer->GetElementSize(), 256u);
  const uint8_t* mapped = static_cast<const uint8_t*>(buffer->Map(RBMM_READ, false, 0, 0));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::memcmp(mapped, pixels, 12), 0);
  // The second row starts one pitch later, not after 12 bytes; code that walks the mapped memory
  // must step by the pitch.
  EXPECT_EQ(std::memcmp(mapped + 256, pixels + 12, 12), 0);
  buffer->Unmap();
  EXPECT_TRUE(qenD3D11Stand::Errors().empty());
}

TEST_F(D3D11Test, UniformBuffersShareOneObjectPerNameAndWriteOnlyChanges) {
  Start();
  qenSharedPtr<qenRHIUniformBuffer> first;
  qenSharedPtr<qenRHIUniformBuffer> second;
  state().CreateUniformBuffer(first, "RenderView", 32, RBOU_DYNAMIC, nullptr);
  // The name already exists, so this returns the first object instead of making another. The
  // counter below still reads 2, one for each call.
  state().CreateUniformBuffer(second, "RenderView", 32, RBOU_DYNAMIC, nullptr);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(state().FindUniformBuffer("RenderView"), first.Get());
  // Names are matched with their case.
  EXPECT_EQ(state().FindUniformBuffer("renderview"), nullptr);
  EXPECT_EQ(D3D11Stat(D3D11_STAT_UNIFORM_BUFFERS).Get(), 2);

  auto* uniform = static_cast<qenRHIUniformBufferD3D11*>(first.Get());
  const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  qenD3D11Stand::ClearCallLog();
  // Length 0 stands for the whole block of 32 bytes.
  uniform->Update(values, 0, 0);
  EXPECT_EQ(qenD3D11Stand::CountCalls("Map"), 1);
  EXPECT_EQ(LastMapType(), D3D11_MAP_WRITE_DISCARD);
  std::vector<uint8_t> expected(32);
  std::memcpy(expected.data(), values, 32);
  EXPECT_EQ(qenD3D11Stand::BufferBytes(uniform->GetD3DBuffer()), expected);

  // The same bytes again: no map.
  qenD3D11Stand::ClearCallLog();
  // Floats 2 and 3 sit at bytes 8 to 15 and already hold these values, so the comparison with the
  // shadow copy finds no change.
  uniform->Update(values + 2, 8, 8);
  EXPECT_EQ(qenD3D11Stand::CountCalls("Map"), 0);
  // One changed byte rewrites the whole buffer once.
  const float nine = 9.0f;
  uniform->Update(&nine, 28, 4);
  EXPECT_EQ(qenD3D11Stand::CountCalls("Map"), 1);
  // Byte 28 is float 7. The other 28 bytes must still match, because a discard map does not keep
  // the old contents and they have to be written again.
  std::memcpy(expected.data() + 28, &nine, 4);
  EXPECT_EQ(qenD3D11Stand::BufferBytes(uniform->GetD3DBuffer()), expected);

  // Ranges past the block (the sum counted in 64 bits) write nothing.
  qenD3D11Stand::ClearCallLog();
  // 24 + 16 = 40 is past 32. The next call would wrap in 32 bits: 0xFFFFFFF0 + 0x20 becomes 0x10,
  // which looks like a valid end.
  uniform->Update(values, 24, 16);
  uniform->Update(values, 0xFFFFFFF0u, 0x20);
  EXPECT_EQ(qenD3D11Stand::CountCalls("Map"), 0);
  EXPECT_EQ(std::memcmp(uniform->GetShadowCopy(), expected.data(), 32), 0);
  EXPECT_NE(PrintedText().find("qenRHIUniformBufferD3D11::Update: range 24 + 16 is past the 32 bytes of \"RenderView\""),
            std::string::npos);

  // Init forgets the names.
  state().Init();
  EXPECT_EQ(state().FindUniformBuffer("RenderView"), nullptr);
}

TEST_F(D3D11Test, TheDeviceRefusesBuffersAndMapsTheInterfaceForbids) {
  Start();
  ID3D11Device* device = ctx().m_pDevice;
  ID3D11Buffer* buffer = nullptr;
  // Constant buffers must have a size that is a multiple of 16, and 20 is not. The output pointer
  // stays null on failure.
  D3D11_BUFFER_DESC constant = {20, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  EXPECT_EQ(device->CreateBuffer(&constant, nullptr, &buffer), E_INVALIDARG) << "not a multiple of 16";
  EXPECT_EQ(buffer, nullptr);

  struct row_t {
    D3D11_USAGE usage;
    UINT access;
    D3D11_MAP type;
    HRESULT result;
  };
  // A dynamic buffer takes only the discard and no-overwrite writes. A staging buffer needs a CPU
  // access flag for each direction it is mapped in, and it refuses the no-overwrite type. A
  // default buffer cannot be mapped here.
  const row_t rows[] = {
      {D3D11_USAGE_DEFAULT, 0, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
      {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_READ, E_INVALIDARG},
      {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE, E_INVALIDARG},
      {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD, S_OK},
      {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, D3D11_MAP_READ, S_OK},
      {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, D3D11_MAP_READ_WRITE, E_INVALIDARG},
      {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, D3D11_MAP_READ_WRITE, S_OK},
      {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE, S_OK},
      {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.type));
    // Staging resources cannot be bound to the pipeline, so they get no bind flag. Creation has to
    // succeed in each row, leaving Map as the call under test.
    D3D11_BUFFER_DESC desc = {64, row.usage, row.usage == D3D11_USAGE_STAGING ? 0u : D3D11_BIND_VERTEX_BUFFER,
                              row.access, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(ctx().m_pImmediateContext->Map(buffer, 0, row.type, 0, &mapped), row.result);
    // The structure starts zeroed, so a refused map must leave pData null.
    EXPECT_EQ(mapped.pData != nullptr, row.result == S_OK);
    if (row.result == S_OK) {
      ctx().m_pImmediateContext->Unmap(buffer, 0);
    }
    // A raw pointer that the next pass overwrites, so it is released here.
    buffer->Release();
  }
}
