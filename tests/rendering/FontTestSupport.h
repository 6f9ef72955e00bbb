#pragma once
// Shared set-up of the font and text tests: the console font read from base/ through a
// package stand-in, an application whose fatal errors throw and whose warnings are kept,
// and font graphics hooks that record every page, upload, bind, vertex and draw.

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

struct vertex_t {
  float x, y, u, v;
  qenColor_t color;
};

// Everything the fonts asked of the graphics hooks, in order.
struct Recorder {
  struct page_t : qenFontPage {
    explicit page_t(int32_t index) : index(index) {}
    void Upload(const uint8_t*) override { ++uploads; }
    void Bind() override { Current().events.push_back("bind " + std::to_string(index)); }
    int32_t GetWidth() const override { return 512; }
    int32_t GetHeight() const override { return 512; }
    int32_t index;
    int uploads = 0;
  };

  static Recorder& Current() {
    static Recorder recorder;
    return recorder;
  }
  void Reset() {
    pageNames.clear();
    events.clear();
    vertices.clear();
    triangles.clear();
    pending = 0;
  }

  static qenFontPage* CreatePage(const char* name, int32_t, int32_t, int32_t) {
    Recorder& r = Current();
    r.pageNames.push_back(name);
    return new page_t(static_cast<int32_t>(r.pageNames.size()) - 1);
  }
  static void BindShader() { Current().events.push_back("shader"); }
  static void Blend() { Current().events.push_back("blend"); }
  static void AddVertex(float x, float y, float, float u, float v, const qenColor_t& color) {
    Current().vertices.push_back({x, y, u, v, color});
    ++Current().pending;
  }
  static void AddTriangle(int32_t a, int32_t b, int32_t c) { Current().triangles.push_back({a, b, c}); }
  static int32_t Pending() { return Current().pending; }
  static void Draw() {
    Current().events.push_back("draw " + std::to_string(Current().pending));
    Current().pending = 0;
  }

  std::vector<std::string> pageNames;
  std::vector<std::string> events;
  std::vector<vertex_t> vertices;
  std::vector<std::vector<int32_t>> triangles;
  int32_t pending = 0;
};

using WarningApp = qenTest::WarningApp;

class FontTestBase : public ::testing::Test {
 protected:
  static constexpr const char* FONT = "fonts/FreeUniversal-Regular.ttf";

  void SetUp() override {
    const char* source = std::getenv("QEN_TEST_SOURCE_DIR");
    m_pak = new FolderPak(std::string(source ? source : ".") + "/base");
    m_previousPak = qen::cPakFile;
    qen::cPakFile = m_pak;
    m_previousApp = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
    Recorder::Current().Reset();
    qenFontGraphics_t& graphics = qen::FontGraphics();
    graphics.createPage = Recorder::CreatePage;
    graphics.bindDefaultShader = Recorder::BindShader;
    graphics.setTextBlend = Recorder::Blend;
    graphics.addVertex = Recorder::AddVertex;
    graphics.addTriangle = Recorder::AddTriangle;
    graphics.pendingVertices = Recorder::Pending;
    graphics.drawTriangles = Recorder::Draw;
  }
  void TearDown() override {
    qenFont::DestroyAllForTests();
    qen::FontGraphics() = qen::DefaultFontGraphics();
    qenPlatform::cApp = m_previousApp;
    qen::cPakFile = m_previousPak;
    delete m_pak;
  }
  Recorder& rec() { return Recorder::Current(); }

  WarningApp m_app;
  FolderPak* m_pak = nullptr;

 private:
  qenPakFile* m_previousPak = nullptr;
  qenPlatformApp* m_previousApp = nullptr;
};

}  // namespace qenFontTest
