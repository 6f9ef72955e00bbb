// The open console's frame on the recording back end: what it costs the driver (draws,
// uploads, programs), with the console font read from base/.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/framework/Console.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/TextureManager.h"
#include "tests/rendering/Draw2DTestSupport.h"
#include "tests/rendering/FontTestSupport.h"

namespace {

// A console of the test's own (the engine's stays as it is), opened and given a font.
class OpenConsole : public qenConsole {
 public:
  OpenConsole() {
    // The constructor makes this console the sink of printed lines: the engine's takes
    // them back.
    qenPlatform::SetConsoleSink(nullptr);
    m_state = STATE_OPEN;
  }
  void SetFont(qenFont* font) { m_pFont = font; }
};

class ConsoleDrawTest : public qenTest::Draw2DTest {
 protected:
  void SetUp() override {
    Draw2DTest::SetUp();
    m_previousSink = qenPlatform::SetConsoleSink(nullptr);
    const char* source = std::getenv("QEN_TEST_SOURCE_DIR");
    m_pak = new qenFontTest::FolderPak(std::string(source ? source : ".") + "/base");
    m_previousPak = qen::cPakFile;
    qen::cPakFile = m_pak;
    m_console = new OpenConsole;
    m_console->SetFont(qenFont::FindOrLoadTrueTypeFont("fonts/FreeUniversal-Regular.ttf", 16.0f, true));
    ASSERT_NE(m_console->GetFont(), nullptr);
  }
  void TearDown() override {
    delete m_console;
    qenFont::DestroyAllForTests();
    qen::cPakFile = m_previousPak;
    delete m_pak;
    qenPlatform::SetConsoleSink(m_previousSink);
    Draw2DTest::TearDown();
  }

  // The calls of one console frame whose names are listed.
  static std::vector<std::string> Calls(const std::vector<std::string>& names) {
    std::vector<std::string> calls;
    for (const rhiNullCall_t& call : qenRHINull::CallLog()) {
      for (const std::string& name : names) {
        if (name == call.name.c_str()) {
          calls.push_back(name + " " + call.args.c_str());
        }
      }
    }
    return calls;
  }

  OpenConsole* m_console = nullptr;

 private:
  qenFontTest::FolderPak* m_pak = nullptr;
  qenPakFile* m_previousPak = nullptr;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
};

// A full console (panel, version lines, input line, a screen of scroll-back in three
// colours) goes out as two draws: the panel from its own static buffers through the
// colour-only program, then every string from one upload of the 2D batch. With more lines
// only the text draw grows.
TEST_F(ConsoleDrawTest, AFullConsoleIsThePanelAndOneTextDrawFromOneUpload) {
  const qenColor_t colors[3] = {{255, 255, 255, 255}, {255, 0, 0, 255}, {192, 192, 192, 255}};
  for (int lines : {3, 80}) {
    SCOPED_TRACE(lines);
    m_console->Clear();
    for (int i = 0; i < lines; i++) {
      m_console->AddLine(colors[i % 3], ("line " + std::to_string(i)).c_str());
    }
    // The first frame makes the panel's buffers and the glyph pages; the second is a
    // steady frame.
    m_console->Draw();
    qenRHINull::State().SwapBuffers();
    qenRHINull::ClearCallLog();
    m_console->Draw();

    EXPECT_EQ(qenRHINull::CountCalls("CreateVertexBuffer") + qenRHINull::CountCalls("CreateIndexBuffer"), 0);
    // One upload: the batch's vertices and indices, each mapped once.
    EXPECT_EQ(qenRHINull::CountCalls("Map"), 2) << qenRHINull::DescribeCallLog().c_str();
    const std::vector<std::string> draws = Calls({"DrawIndexedGeometry"});
    ASSERT_EQ(draws.size(), 2u) << qenRHINull::DescribeCallLog().c_str();
    EXPECT_EQ(draws[0], "DrawIndexedGeometry 0, 3, 18, 0");  // the panel's 18 indices
    // The panel is drawn through the colour-only program, the text through another.
    const std::vector<std::string> order = Calls({"BindShader", "DrawIndexedGeometry"});
    const auto panel = std::find(order.begin(), order.end(), draws[0]);
    ASSERT_NE(panel, order.begin());
    EXPECT_EQ(*(panel - 1), "BindShader progs/vertexColor");
    const auto text = std::find(panel + 1, order.end(), draws[1]);
    std::string textProgram;
    for (auto call = panel; call != text; ++call) {
      if (call->rfind("BindShader ", 0) == 0) {
        textProgram = *call;
      }
    }
    EXPECT_FALSE(textProgram.empty());
    EXPECT_NE(textProgram, "BindShader progs/vertexColor");
  }
}

// The colour-only program gives the panel the white texture's pixels: without it (a
// failed program) the default program draws the panel over the white texture instead.
TEST_F(ConsoleDrawTest, WithoutTheColourProgramThePanelDrawsOverTheWhiteTexture) {
  m_console->Draw();
  ASSERT_NE(VertexColorShader().program, nullptr);
  VertexColorShader().program->m_bFailed = true;
  qenRHINull::State().SwapBuffers();
  qenRHINull::ClearCallLog();
  m_console->Draw();
  VertexColorShader().program->m_bFailed = false;
  const std::vector<std::string> order = Calls({"BindShader", "BindTexture", "DrawIndexedGeometry"});
  const auto panel = std::find(order.begin(), order.end(), std::string("DrawIndexedGeometry 0, 3, 18, 0"));
  ASSERT_NE(panel, order.end()) << qenRHINull::DescribeCallLog().c_str();
  EXPECT_EQ(std::find(order.begin(), panel, std::string("BindShader progs/vertexColor")), panel);
  std::string texture;
  for (auto call = order.begin(); call != panel; ++call) {
    if (call->rfind("BindTexture 0, ", 0) == 0) {
      texture = *call;
    }
  }
  qenTextureRenderResource* white = qenTextures::White();
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(texture, "BindTexture 0, " + std::to_string(white->GetRHITexture()->GetNativeHandle()));
}

}  // namespace
