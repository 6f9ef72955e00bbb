/*
 * Checks textures of the OpenGL back end against a real device: where texels land on screen, and
 * whether uploads, mip levels, sampler settings and window copies reach the driver. Each test
 * creates its texture through state(), changes it through the texture's own methods, and compares
 * the bytes that come back. Where the engine's interface offers no suitable read, the tests call
 * GL directly, which works on whatever is bound to the active unit, so the texture has to be bound
 * first. Read buffers mostly start with a value the result must not have, so that a read that
 * writes nothing fails.
 */
#include <gtest/gtest.h>

#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

using namespace qenGLTest;
using namespace qenGL;

class qenRHITextureGLTest : public GLDeviceTest {};

TEST_F(qenRHITextureGLTest, ATexturedQuadLandsWhereItShould) {
  // 2 x 2 texels, bottom row first: red, green / blue, white.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // The last two arguments are the number of mip levels and the number of layers, as the array and
  // mip tests below show.
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(texels, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 2, 2, 1, 1, 1);
  state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  // DrawQuad binds no texture itself, so this binding is the one it samples.
  state().BindTexture(texture.Get());
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The right half of the window only.
  DrawQuad(0.0f, -1.0f, 1.0f, 1.0f, white);
  const std::vector<uint8_t> pixels = ReadWindow();
  // x = 10 lies left of the quad, which covers columns 32 to 63, so the clear colour is still
  // there.
  EXPECT_EQ(PixelAt(pixels, 10, 10), "000000FF");
  // Each texel covers 16 x 32 pixels. Column 40 is about a quarter across the quad (8.5 / 32 =
  // 0.27) and takes texel 0; column 60 (28.5 / 32 = 0.89) takes texel 1. Row 10 falls in the lower
  // texel row and row 60 in the upper one.
  EXPECT_EQ(PixelAt(pixels, 40, 10), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, 60, 10), "00FF00FF");
  EXPECT_EQ(PixelAt(pixels, 40, 60), "0000FFFF");
  EXPECT_EQ(PixelAt(pixels, 60, 60), "FFFFFFFF");
}

TEST_F(qenRHITextureGLTest, EveryKindCreatesUploadsAndReadsBack) {
  // 1D.
  const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  qenRefCountPtr<qenRHI1DTexture> t1 = state().Create1DTexture(row, RTW_REPEAT, RTF_LINEAR, PF_R8, 0, 8);
  const uint8_t patch[2] = {90, 91};
  // Writes two texels from x = 3 at level 0, so 4 and 5 become 90 and 91 while their neighbours
  // stay.
  t1->Upload(patch, 3, 2, 0);
  uint8_t back1[8] = {};
  void* destination = back1;
  t1->ReadTexels(&destination);
  EXPECT_EQ(std::vector<uint8_t>(back1, back1 + 8), (std::vector<uint8_t>{1, 2, 3, 90, 91, 6, 7, 8}));

  // 2D array: an upload to layer 2 writes only that layer.
  std::vector<uint8_t> layers(4 * 4 * 4, 0);
  qenRefCountPtr<qenRHI2DTexture> t2 =
      state().Create2DTexture(layers.data(), RTW_REPEAT, RTF_NEAREST, PF_R8, 0, 4, 4, 1, 1, 4);
  EXPECT_EQ(GLTextureTarget(t2.Get()), static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
  const uint8_t layer2[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // A layer is 4 x 4 x 1 = 16 bytes, so layer 2 is bytes 32 to 47 of the read-back.
  t2->Upload(layer2, 0, 0, 4, 4, 0, 2);
  std::vector<uint8_t> back2(64, 0xCD);
  destination = back2.data();
  t2->ReadTexels(&destination);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(back2[i], i >= 32 && i < 48 ? 9 : 0) << i;
  }

  // 3D: a sub-box upload reads its own rows and slices.
  std::vector<uint8_t> volume(4 * 4 * 4, 0);
  qenRefCountPtr<qenRHI3DTexture> t3 =
      state().Create3DTexture(volume.data(), RTW_REPEAT, RTF_NEAREST, PF_R8, 0, 4, 4, 4);
  const uint8_t box[8] = {10, 11, 12, 13, 14, 15, 16, 17};  // 2 x 2 x 2
  // Puts a 2 x 2 x 2 box at (1, 1, 1). Its bytes run along x first, then y, then z, so (1, 2, 1)
  // gets box[2] = 12 and the far corner (2, 2, 2) gets box[7] = 17.
  static_cast<qenRHI3DTextureGL*>(t3.Get())->Upload(box, 1, 1, 1, 2, 2, 2);
  std::vector<uint8_t> back3(64, 0xCD);
  destination = back3.data();
  t3->ReadTexels(&destination);
  auto at = [&](int x, int y, int z) { return back3[static_cast<size_t>(z * 16 + y * 4 + x)]; };
  EXPECT_EQ(at(1, 1, 1), 10);
  EXPECT_EQ(at(2, 1, 1), 11);
  EXPECT_EQ(at(1, 2, 1), 12);
  EXPECT_EQ(at(2, 2, 2), 17);
  EXPECT_EQ(at(0, 0, 0), 0);
  EXPECT_EQ(at(3, 3, 3), 0);

  // Cube map: direction (0, -1, 0) replaces the -Y face.
  std::vector<uint8_t> face(2 * 2 * 4, 0);
  const void* faces[6] = {face.data(), face.data(), face.data(), face.data(), face.data(), face.data()};
  qenRefCountPtr<qenRHICubeMapTexture> cube =
      state().CreateCubeMapTexture(faces, RTW_REPEAT, RTF_LINEAR, PF_RGBA8, 0, 2, 2);
  std::vector<uint8_t> grey(16, 0x80);
  static_cast<qenRHICubeMapTextureGL*>(cube.Get())->Upload(0, -1, 0, grey.data());
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube->GetNativeHandle());
  // The two buffers start with opposite values: the -Y one must turn from 0 to grey and the +Y one
  // from 0xCD to 0, so neither check can pass without a real read.
  std::vector<uint8_t> backNegY(16, 0), backPosY(16, 0xCD);
  glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA, GL_UNSIGNED_BYTE, backNegY.data());
  glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_RGBA, GL_UNSIGNED_BYTE, backPosY.data());
  // The direct bind above went past state(), so it is undone here.
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  EXPECT_EQ(backNegY, grey);
  EXPECT_EQ(backPosY, face);
}

TEST_F(qenRHITextureGLTest, MipLevelsComeOneAfterAnother) {
  // RGBA8 4 x 4 with three levels: 64, 16 and 4 bytes.
  std::vector<uint8_t> data(64 + 16 + 4);
  for (size_t i = 0; i < data.size(); i++) {
    // There are 84 bytes, fewer than 256, so each value names its own offset and a level read from
    // the wrong place shows at once.
    data[i] = static_cast<uint8_t>(i);
  }
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(data.data(), RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 4, 4, 1, 3, 1);
  // glGetTexImage below reads the texture bound to the active unit.
  state().BindTexture(texture.Get());
  std::vector<uint8_t> level1(16), level2(4);
  glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
  glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, level2.data());
  EXPECT_EQ(level1, std::vector<uint8_t>(data.begin() + 64, data.begin() + 80));
  EXPECT_EQ(level2, std::vector<uint8_t>(data.begin() + 80, data.end()));
  // A 256 x 256 DXT1 level 1 starts after 32768 bytes and holds 8192.
  EXPECT_EQ(GLRegionSize(PF_DXT1, 256, 256), 32768u);
  // DXT1 packs 4 x 4 texels into 8 bytes: 32 * 32 blocks * 8 = 8192.
  EXPECT_EQ(GLRegionSize(PF_DXT1, 128, 128), 8192u);
  // Sizes round up to whole blocks, so a single texel still takes 8 bytes.
  EXPECT_EQ(GLRegionSize(PF_DXT1, 1, 1), 8u);
}

TEST_F(qenRHITextureGLTest, UnitsAndSamplersAreFiltered) {
  const uint8_t texel[4] = {1, 2, 3, 4};
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(texel, RTW_REPEAT, RTF_LINEAR, PF_RGBA8, 0, 1, 1, 1, 1, 1);
  state().SetTextureUnit(2);
  // Unit 4 is refused and the selection stays at 2.
  state().SetTextureUnit(4);
  EXPECT_EQ(state().GetCurrentUnit(), 2);
  state().m_glCalls = 0;
  state().BindTexture(texture.Get());
  state().BindTexture(texture.Get());
  // The second bind of the same texture makes no GL call.
  EXPECT_EQ(state().m_glCalls, 1u);
  // The texture is still bound to unit 2, so the direct queries below see its parameters.
  texture->SetSampler(RTW_CLAMP_TO_EDGE, RTF_NEAREST2);
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
  EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
  // Destroying a bound texture leaves no unit naming it.
  texture = nullptr;
  // The unit's record would otherwise be left pointing at a destroyed object.
  EXPECT_EQ(state().m_textureUnits[2].pTexture, nullptr);
  state().SetTextureUnit(0);
}

TEST_F(qenRHITextureGLTest, CopyFromTheWindowFillsLevelZero) {
  state().SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(nullptr, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 4, 4, 1, 1, 1);
  // A null render target means the window. The texture was created without data, so the green can
  // only come from this copy.
  texture->CopyFromRenderTarget(nullptr, 0, 0, 0);
  std::vector<uint8_t> back(64, 0);
  void* destination = back.data();
  texture->ReadTexels(&destination);
  EXPECT_EQ(Hex(back.data()), "00FF00FF");
  // Byte 60 is the last of the 16 texels (15 * 4), so both ends of the level are checked.
  EXPECT_EQ(Hex(back.data() + 60), "00FF00FF");
}

}  // namespace
