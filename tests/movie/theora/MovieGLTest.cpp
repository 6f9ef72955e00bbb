// The whole playback loop on OpenGL (SDL's offscreen driver, llvmpipe): a flat-colour
// movie is drawn letterboxed through "progs/yuvMovieDisplay".
#include "engine/rendering/RenderResource.h"
#include "tests/movie/MovieTestSupport.h"
#include "tests/rhi/opengl/GLTestSupport.h"

#include <functional>

using qenTest::MovieClockNs;
using qenTest::ScriptedInput;

namespace {

// Joins the OpenGL device fixture with the scripted input and injected clock of the movie tests,
// since a test class cannot take both fixtures as they are without mixing two back ends.
class MovieGLTest : public qenGLTest::GLDeviceTest {
 protected:
  void SetUp() override {
    // Served before the back end starts and loads the global shaders.
    m_pak.Set("progs/yuvMovieDisplay.shader", qenGLTest::ReadSourceFile("base/progs/yuvMovieDisplay.shader"));
    GLDeviceTest::SetUp();
    Renderer_Init();  // the 2D batch and the "RenderView" block
    // The player looks for movies under the base path, so it has to point at the temporary folder
    // before a movie starts.
    cvarBasePath.Set(m_base.Str().c_str());
    MovieClockNs() = 1000000000;
    m_previousClock = Timer_SetClockSource([] { return MovieClockNs().load(); });
    Timer_ResetClocks();
    m_previousInput = qenPlatform::cInput;
    qenPlatform::cInput = &m_input;
  }
  void TearDown() override {
    // The observer holds a pointer to a local of the test body, which is gone by now.
    MoviePlayerTheora().SetDrawObserver(nullptr, nullptr);
    // The input and clock are global, and m_input dies with this fixture, so the previous ones go
    // back before the base class shuts down.
    qenPlatform::cInput = m_previousInput;
    Timer_SetClockSource(m_previousClock);
    Timer_ResetClocks();
    cvarBasePath.ResetToDefault();
    Renderer_Shutdown();
    GLDeviceTest::TearDown();
  }

  qenTest::TempDir m_base;
  ScriptedInput m_input;
  qenPlatformInput* m_previousInput = nullptr;
  timerClockSource_t m_previousClock = nullptr;
};

struct capture_t {
  MovieGLTest* test;
  std::vector<uint8_t> pixels;
};

}  // namespace

TEST_F(MovieGLTest, AFlatColourMovieShowsItsColourBetweenBlackBars) {
  qenFixture::movieSpec_t spec;
  spec.audio = false;
  spec.pictureHeight = 16;  // 2:1 in a square window: bars above and below
  // Worked out: 1.164 · 65 = 75.7 for the luma, plus 1.596 · 112 = 178.8 for red, gives 254; green
  // and blue come out just below 0 and clamp.
  spec.flatY = 81;          // BT.601 limited range: (254, 0, 0)
  spec.flatU = 90;
  spec.flatV = 240;
  m_base.Write("movie/red.ogv", qenFixture::WriteMovie(spec));
  struct reader_t {
    std::vector<uint8_t> pixels;
    std::function<std::vector<uint8_t>()> read;
  } reader;
  // The observer is a plain function with a user pointer and cannot capture, so the fixture's
  // ReadWindow travels inside the reader.
  reader.read = [this] { return ReadWindow(); };
  MoviePlayerTheora().SetDrawObserver(
      [](qenMoviePlayerTheora& player, void* user) {
        // Passes before the first picture are ignored, and each later one overwrites the pixels,
        // so the last drawn frame remains.
        if (player.IsFrameReady()) {
          auto* r = static_cast<reader_t*>(user);
          r->pixels = r->read();
        }
      },
      &reader);
  qen::cMoviePlayer->StartVideoStream("movie/red.avi");
  // Stays empty if no frame was ever ready; stopping here keeps the indexing below in range.
  ASSERT_EQ(reader.pixels.size(), static_cast<size_t>(kSize * kSize * 4));
  const uint8_t* centre = &reader.pixels[static_cast<size_t>((32 * kSize + 32) * 4)];
  EXPECT_NEAR(centre[0], 254, 12) << PixelAt(reader.pixels, 32, 32);
  EXPECT_NEAR(centre[1], 0, 12) << PixelAt(reader.pixels, 32, 32);
  EXPECT_NEAR(centre[2], 0, 12) << PixelAt(reader.pixels, 32, 32);
  // The picture fills the middle half of the height, so a quarter of the window stays black at the
  // top and at the bottom.
  EXPECT_EQ(PixelAt(reader.pixels, 32, 4), "000000FF");
  EXPECT_EQ(PixelAt(reader.pixels, 32, 60), "000000FF");
  EXPECT_EQ(qenGLTest::CountPrinted("qenMoviePlayerTheora::StartVideoStream: An error occured while playing movie/red.ogv.\n"), 0);
}
