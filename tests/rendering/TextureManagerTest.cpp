/*
 * Checks the texture manager on the null back end: what its creators return and register, what
 * reaches the back end, and what gets warned about. Tests create through qen::cTextureManager,
 * look names up through Manager(), and judge the result by the stored bytes, the call log and the
 * window's recorded warnings. Creators return a pointer without a reference for the caller, so a
 * test either ends the texture with Drop or holds it with AssignRef and ReleaseRef. Once the last
 * reference is gone the pointer is dead, and later checks go by name.
 */
#include "engine/rendering/TextureManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/rendering/Image.h"
#include "engine/rendering/TextureManagerLocal.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace {

class TextureManagerTest : public qenTest::Draw2DTest {
 protected:
  // Drops the one reference a test took; the texture goes at once on the main thread.
  static void Drop(qenTextureRenderResource* texture) {
    // AssignRef raises the count through holder and ReleaseRef lowers it again, so a texture
    // nobody else holds goes from 0 to 1 to 0 and is destroyed. One still held elsewhere survives
    // this.
    qenTextureRenderResource* holder = nullptr;
    qenTextureRenderResource::AssignRef(holder, texture);
    qenTextureRenderResource::ReleaseRef(holder);
  }

  // Mip 0 of every layer as the null back end stores it.
  static std::vector<uint8_t> Texels(qenRHI2DTexture* texture) {
    const qenArray<uint8_t>& bytes = static_cast<qenRHI2DTextureNull*>(texture)->m_storage.m_bytes;
    // One layer's mip 0 times the layers: three 2 x 2 RGBA8 layers give 16 * 3 = 48 bytes. A
    // single range covers them because the layers lie back to back from the start of the storage.
    const uint64_t size =
        qenRHI::GetTextureDataSize(texture->Width(), texture->Height(), 1, texture->GetPixelFormat(), 0) *
        static_cast<uint64_t>(texture->Layers());
    return std::vector<uint8_t>(bytes.Ptr(), bytes.Ptr() + size);
  }

  // Assumes four bytes a texel: at width 64, texel (63, 63) starts at byte (63 * 64 + 63) * 4 =
  // 16380. The caller keeps x and y inside the picture.
  static std::vector<uint8_t> Texel(const std::vector<uint8_t>& bytes, int32_t width, int32_t x, int32_t y) {
    const uint8_t* p = bytes.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  static qenTextureManagerLocal& Manager() { return qen::TextureManagerLocal(); }
};

TEST_F(TextureManagerTest, DefaultAndColourTexturesAreRegisteredWithTheirPictures) {
  struct row_t {
    const char* lookup;
    qenTextureRenderResource* expected;
    int32_t size;
    int32_t wrap;
    std::vector<uint8_t> topLeft;
    std::vector<uint8_t> right;  // texel (size / 2, 0)
  };
  // The lookups vary in case on purpose: "_default" must find the texture whose name reads back as
  // "_DEFAULT".
  const row_t rows[] = {
      {"_default", qenTextures::Default(), 64, 2, {0, 255, 255, 255}, {255, 255, 255, 255}},
      {"_WHITE", qenTextures::White(), 4, 1, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"_Black", qenTextures::Black(), 4, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"_wireframemesh", qenTextures::WireframeMesh(), 4, 1, {0, 128, 128, 255}, {0, 128, 128, 255}},
      {"_wireframeMeshSelected", qenTextures::WireframeMeshSelected(), 4, 1, {0, 255, 255, 255}, {0, 255, 255, 255}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.lookup);
    ASSERT_NE(row.expected, nullptr);
    EXPECT_EQ(Manager().FindTexture(row.lookup), row.expected);
    qenRHI2DTexture* rhiTexture = row.expected->GetRHITexture();
    ASSERT_NE(rhiTexture, nullptr);
    EXPECT_EQ(rhiTexture->Width(), row.size);
    EXPECT_EQ(rhiTexture->Height(), row.size);
    EXPECT_EQ(rhiTexture->GetPixelFormat(), PF_RGBA8);
    EXPECT_EQ(row.expected->m_wrapMode, row.wrap);
    EXPECT_EQ(row.expected->m_filterMode, 2);
    const std::vector<uint8_t> texels = Texels(rhiTexture);
    EXPECT_EQ(Texel(texels, row.size, 0, 0), row.topLeft);
    EXPECT_EQ(Texel(texels, row.size, row.size / 2, 0), row.right);
  }
  // The checker's bottom-right square is cyan too.
  const std::vector<uint8_t> checker = Texels(qenTextures::Default()->GetRHITexture());
  EXPECT_EQ(Texel(checker, 64, 63, 63), (std::vector<uint8_t>{0, 255, 255, 255}));
  // With (0, 0) cyan and (32, 0) white from the table, a white texel here rules out plain vertical
  // stripes, which would be cyan at (0, 63).
  EXPECT_EQ(Texel(checker, 64, 0, 63), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(qenTextures::Default()->GetName(), "_DEFAULT");
}

TEST_F(TextureManagerTest, CreatorsReturnTheRegisteredTextureOfANameInAnyCase) {
  qenTextureRenderResource* atlas = qen::cTextureManager->CreateTexture("Atlas", 16, 8, PF_RGBA8, 1, 2, 1);
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->GetName(), "ATLAS");
  EXPECT_EQ(ArgsOf("Create2DTexture"), std::vector<std::string>{"1, 16, 8, 1, 1, 1"});

  qenImage image;
  image.SetSize(2, 2, PF_RGBA8);
  ASSERT_TRUE(image.Allocate());
  // Size and format differ from the registered 16 x 8 RGBA8 texture, so a creator that replaced or
  // resized it would show up in the width, the format or the call count below.
  EXPECT_EQ(qen::cTextureManager->CreateTexture("ATLAS", 32, 32, PF_R8, 0, 0, 1), atlas);
  EXPECT_EQ(qen::cTextureManager->CreateTextureFromImage(image, "atlas", 0, 0), atlas);
  EXPECT_EQ(qen::cTextureManager->LoadTexture("aTlAs", 0, 0), atlas);
  EXPECT_EQ(qenRHINull::CountCalls("Create2DTexture"), 1);
  EXPECT_EQ(atlas->m_width, 16u);
  EXPECT_EQ(atlas->m_pixelFormat, PF_RGBA8);
  // The file lookup covers textures made by LoadTexture. This one came from CreateTexture, and
  // finding it again through LoadTexture does not enter it there.
  EXPECT_EQ(Manager().FindFileTexture("atlas"), nullptr);

  Drop(atlas);
  EXPECT_EQ(Manager().FindTexture("atlas"), nullptr);
}

TEST_F(TextureManagerTest, AMissingFileGivesATextureSharingTheDefaultPicture) {
  qenTextureRenderResource* first = qen::cTextureManager->LoadTexture("gfx/missing.png", 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qen::cTextureManager->LoadTexture("GFX/Missing.PNG", 1, 1), first);
  EXPECT_EQ(first->GetRHITexture(), qenTextures::Default()->GetRHITexture());
  // Width 64 and wrap mode 2 are the default texture's values; the 0 passed to LoadTexture is not
  // kept.
  EXPECT_EQ(first->m_width, 64u);
  EXPECT_EQ(first->m_wrapMode, 2);
  EXPECT_EQ(Manager().FindFileTexture("gfx/missing.png"), first);
  EXPECT_EQ(qenRHINull::CountCalls("Create2DTexture"), 0);

  // After a video restart the name is no longer registered: a new texture is made, and
  // dropping the old one leaves the new one's entries in place.
  Manager().ReloadTextures();
  EXPECT_EQ(Manager().FindTexture("gfx/missing.png"), nullptr);
  qenTextureRenderResource* second = qen::cTextureManager->LoadTexture("gfx/missing.png", 0, 0);
  EXPECT_NE(second, first);
  // Both textures carry the same name, so removal has to compare the texture as well: going by
  // name alone would take out the entries of second. That is why second is loaded before first is
  // dropped.
  Drop(first);
  EXPECT_EQ(Manager().FindTexture("gfx/missing.png"), second);
  EXPECT_EQ(Manager().FindFileTexture("gfx/missing.png"), second);
  Drop(second);
  EXPECT_EQ(Manager().FindFileTexture("gfx/missing.png"), nullptr);
}

TEST_F(TextureManagerTest, RemovingWhileTheApplicationShutsDownLeavesTheMapsAlone) {
  qenTextureRenderResource* texture = qen::cTextureManager->LoadTexture("gfx/kept.png", 0, 0);
  m_window.SetShuttingDown(true);
  qen::cTextureManager->RemoveTexture("gfx/kept.png");
  m_window.SetShuttingDown(false);
  EXPECT_EQ(Manager().FindTexture("GFX/KEPT.PNG"), texture);
  EXPECT_EQ(Manager().FindFileTexture("GFX/KEPT.PNG"), texture);
  // The same call now takes effect, which shows that the shutdown flag alone held it back. It only
  // unregisters the texture, so the object still has to be dropped afterwards.
  qen::cTextureManager->RemoveTexture("gfx/kept.png");
  EXPECT_EQ(Manager().FindTexture("GFX/KEPT.PNG"), nullptr);
  EXPECT_EQ(Manager().FindFileTexture("GFX/KEPT.PNG"), nullptr);
  Drop(texture);
}

TEST_F(TextureManagerTest, ATextureMadeOnTheGameThreadBindsTheDefaultUntilItsUploadHasRun) {
  qenTextureRenderResource* texture = nullptr;
  m_host.draw = [&texture] {
    // The reference is taken inside the game frame, so the texture stays alive for the checks
    // after the pending command has released its own.
    qenTextureRenderResource::AssignRef(texture,
                                        qen::cTextureManager->CreateTexture("late", 8, 8, PF_RGBA8, 1, 2, 1));
  };
  StartGameThread();
  RunGameFrame();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetRHITexture(), nullptr);
  EXPECT_EQ(texture->GetRefCount(), 2);  // the test's and the pending command's

  const uint32_t defaultHandle = qenTextures::Default()->GetRHITexture()->GetNativeHandle();
  // Cleared so that the list compared below holds just the one bind.
  qenRHINull::ClearCallLog();
  texture->Bind();
  EXPECT_EQ(ArgsOf("BindTexture"), std::vector<std::string>{"0, " + std::to_string(defaultHandle)});

  // Runs the queued upload, which creates the back end texture and gives up the command's
  // reference, taking the count from 2 to 1.
  ExecutePreviousFrame();
  ASSERT_NE(texture->GetRHITexture(), nullptr);
  EXPECT_EQ(texture->GetRefCount(), 1);
  texture->Bind();
  EXPECT_EQ(ArgsOf("BindTexture").back(), "0, " + std::to_string(texture->GetRHITexture()->GetNativeHandle()));
  StopGameThread();
  // Drop would not do here: it adds a reference and takes it back, leaving the count at 1.
  qenTextureRenderResource::ReleaseRef(texture);
}

TEST_F(TextureManagerTest, PixelDataShorterThanTheTextureIsRefusedNotOverread) {
  auto full = qenMakeShared<qenArray<uint8_t>>();
  // Each byte equals its own offset, so texels[5] == 5 and texels[15] == 15 prove an unshifted
  // copy up to the last byte.
  for (int i = 0; i < 2 * 2 * 4; i++) {
    full->Append(static_cast<uint8_t>(i));
  }
  qenTextureRenderResource* texture =
      qen::cTextureManager->CreateTextureFromData(full, "data", 2, 2, PF_RGBA8, 1, 2, 1);
  const std::vector<uint8_t> texels = Texels(texture->GetRHITexture());
  EXPECT_EQ(texels[5], 5);
  EXPECT_EQ(texels[15], 15);

  auto shortData = qenMakeShared<qenArray<uint8_t>>();
  shortData->Append(1);
  qenTextureRenderResource* refused =
      qen::cTextureManager->CreateTextureFromData(shortData, "short", 4, 4, PF_RGBA8, 1, 2, 1);
  // Refusing the data does not refuse the texture: it still exists at 4 x 4, and the warning
  // reports 1 byte against 4 * 4 * 4 = 64.
  ASSERT_NE(refused->GetRHITexture(), nullptr);
  EXPECT_EQ(refused->GetRHITexture()->Width(), 4);
  ASSERT_FALSE(m_window.Warnings().empty());
  EXPECT_EQ(m_window.Warnings().back(),
            "qenTextureManagerLocal::CreateTextureFromData: SHORT has 1 bytes of pixel data, 64 needed\n");
  Drop(texture);
  Drop(refused);
}

TEST_F(TextureManagerTest, ImageArraysStackTheirLayersAndCopyNoMoreThanALayer) {
  qenImage images[3];
  for (int layer = 0; layer < 3; layer++) {
    images[layer].SetSize(2, 2, PF_RGBA8);
    ASSERT_TRUE(images[layer].Allocate());
    for (int i = 0; i < 16; i++) {
      // Layers hold 0..15, 16..31 and 32..47, so a byte's value is also its offset in the stacked
      // array.
      images[layer].GetData()[i] = static_cast<uint8_t>(layer * 16 + i);
    }
  }
  // A layer of another size would be read past its end: it stays black.
  images[2].SetSize(1, 1, PF_RGBA8);
  ASSERT_TRUE(images[2].Allocate());
  qenTextureRenderResource* texture = qen::cTextureManager->CreateTextureArray(images, 3, "layers", 1, 2);
  EXPECT_EQ(ArgsOf("Create2DTexture"), std::vector<std::string>{"1, 2, 2, 1, 1, 3"});
  EXPECT_EQ(texture->m_layers, 3);
  const std::vector<uint8_t> texels = Texels(texture->GetRHITexture());
  // Guards the indexing below. Offset 17 is the second byte of layer 1; offset 32 opens layer 2
  // and must be 0, as that layer is skipped.
  ASSERT_EQ(texels.size(), 48u);
  EXPECT_EQ(texels[0], 0);
  EXPECT_EQ(texels[17], 17);
  EXPECT_EQ(texels[32], 0);
  EXPECT_EQ(m_window.Warnings().back(),
            "qenTextureRenderResource::UploadImageArray: layer 2 of LAYERS differs in size or format\n");
  Drop(texture);
}

}  // namespace
