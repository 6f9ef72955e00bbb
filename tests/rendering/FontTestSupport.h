#pragma once
// Shared set-up of the font and text tests: the console font read from base/ through a
// package stand-in, the renderer on the recording back end, and what the fonts drew read
// back from its call log and the 2D batch's buffers.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/TextureManagerLocal.h"
#include "tests/rendering/BatchDrawsSupport.h"
#include "tests/rendering/Draw2DTestSupport.h"
#include "tests/support/TestApp.h"

namespace qenFontTest {

// Serves files below one folder; everything else answers "nothing here".
class FolderPak : public qenPakFile {
 public:
  explicit FolderPak(std::string folder) : m_folder(std::move(folder)) {}
  void Shutdown() override {}
  void LoadUserPackages() override {}
  void LoadZipFile(const char*, bool, bool) override {}
  void RemoveFile(const char*, bool) override {}
  int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) override {
    *ppData = nullptr;
    ++reads;
    std::ifstream in(m_folder + "/" + name, std::ios::binary);
    if (!in) {
      return -1;
    }
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    auto* data = static_cast<char*>(qenTaggedMemory::Malloc(bytes.size() + 1, heap, __FILE__, __LINE__));
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = '\0';
    *ppData = data;
    return static_cast<int64_t>(bytes.size());
  }
  bool FileExists(const char*) override { return false; }
  void ListFiles(qenArray<qenStr>&, const char*, int) override {}
  void Init() override {}
  void WrapUp() override {}
  qenStr GetArchiveKey() override { return qenStr(); }
  void RestartHash() override {}
  void GetModList(qenStr&, char) override {}
  void ListFolder(qenArray<qenStr>&, const char*) override {}

  int reads = 0;

 private:
  std::string m_folder;
};

// A bitmap font's texture as its owner supplies it: a texture of the texture manager.
class BitmapPage : public qenFontPage {
 public:
  explicit BitmapPage(const char* name) {
    qenTextureRenderResource::AssignRef(
        m_pTexture, qen::cTextureManager->CreateTexture(name, 512, 512, PF_RGBA8, RTW_CLAMP_TO_EDGE, 1, 1));
  }
  ~BitmapPage() override { qenTextureRenderResource::ReleaseRef(m_pTexture); }
  void Upload(const uint8_t*) override {}
  void Bind() override { m_pTexture->Bind(); }
  int32_t GetWidth() const override { return 512; }
  int32_t GetHeight() const override { return 512; }
  uint32_t Handle() const { return m_pTexture->GetRHITexture()->GetNativeHandle(); }

 private:
  qenTextureRenderResource* m_pTexture = nullptr;
};

// Fonts on the recording back end with the renderer started: pages are textures of the
// texture manager, and what the fonts drew is read back from the call log.
class FontTestBase : public qenTest::Draw2DTest {
 protected:
  static constexpr const char* FONT = "fonts/FreeUniversal-Regular.ttf";

  void SetUp() override {
    Draw2DTest::SetUp();
    const char* source = std::getenv("QEN_TEST_SOURCE_DIR");
    m_pak = new FolderPak(std::string(source ? source : ".") + "/base");
    m_previousPak = qen::cPakFile;
    qen::cPakFile = m_pak;
    // A state unlike text's, so that what drawing text sets shows in the call log.
    qenRHI::cState->SetBlend(false);
    qenRHI::cState->SetBlendFunc(1, 0, 1, 0);
    qenRHI::cShaders->LoadShader("fontTestOther")->Bind();
    m_mark = qenBatchDraws::Mark();
  }
  void TearDown() override {
    qenFont::DestroyAllForTests();
    qen::cPakFile = m_previousPak;
    delete m_pak;
    Draw2DTest::TearDown();
  }

  // Only what is drawn from here on counts.
  void ResetDraws() { m_mark = qenBatchDraws::Mark(); }
  std::vector<qenBatchDraws::draw_t> Draws() const { return qenBatchDraws::Since(m_mark); }
  // Every vertex drawn, in index order.
  std::vector<qenBatchDraws::vertex_t> DrawnVertices() const {
    std::vector<qenBatchDraws::vertex_t> vertices;
    for (const qenBatchDraws::draw_t& draw : Draws()) {
      vertices.insert(vertices.end(), draw.vertices.begin(), draw.vertices.end());
    }
    return vertices;
  }
  // The texture a font page is, by its name "qenFont_<font>_atlas_<page>".
  static qenTextureRenderResource* PageTexture(const qenFont* font, int32_t page) {
    char name[64];
    std::snprintf(name, sizeof(name), "qenFont_%p_atlas_%d", static_cast<const void*>(font), page);
    return static_cast<const qenTextureManagerLocal*>(qen::cTextureManager)->FindTexture(name);
  }
  static uint32_t PageHandle(const qenFont* font, int32_t page) {
    qenTextureRenderResource* texture = PageTexture(font, page);
    return texture != nullptr && texture->GetRHITexture() != nullptr ? texture->GetRHITexture()->GetNativeHandle()
                                                                      : 0;
  }
  // How often the back end was given texels for this texture.
  static int CountUploads(uint32_t handle) {
    int uploads = 0;
    for (const rhiNullCall_t& call : qenRHINull::CallLog()) {
      if (call.name == "Upload2D" && static_cast<uint32_t>(std::strtoul(call.args.c_str(), nullptr, 10)) == handle) {
        ++uploads;
      }
    }
    return uploads;
  }
  // The program bound now.
  static std::string BoundShader() {
    std::string shader;
    for (const rhiNullCall_t& call : qenRHINull::CallLog()) {
      if (call.name == "BindShader") {
        shader = call.args.c_str();
      }
    }
    return shader;
  }
  std::vector<std::string> Warnings() { return m_window.Warnings(); }

  FolderPak* m_pak = nullptr;

 private:
  qenPakFile* m_previousPak = nullptr;
  uint32_t m_mark = 0;
};

}  // namespace qenFontTest
