/*
 * Runs the Theora player from file to texture on the null RHI, with scripted input and an injected
 * clock in place of real ones. Most tests write a generated movie into the base folder, play it to
 * its end, and then compare the recorded uploads, the call log or the printed warnings. Play
 * returns only when the movie is over, so tests that act during playback do it from an observer,
 * from the input poll or from a second thread. Two tests at the end drive the upload and the sound
 * stream directly, without a movie.
 */
#include <AL/al.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "tests/movie/MovieTestSupport.h"
#include "tests/support/QenTest.h"

using qenFixture::movieSpec_t;
using qenTest::MovieTest;
using qenTest::ScriptedInput;

namespace {

struct upload_t {
  int32_t videoTimeMs;
  std::vector<uint8_t> packed;  // Y, U, V texels
};

// Upload observer: reads the three plane textures back and stores them one after another with the
// movie time. The user pointer must be a std::vector<upload_t> that lives until the movie ends.
void RecordUpload(qenMoviePlayerTheora& player, void* user) {
  upload_t upload;
  upload.videoTimeMs = player.GetState().m_videoTimeMs.load();
  for (int plane = 0; plane < 3; ++plane) {
    const std::vector<uint8_t> texels = qenTest::PlaneTexels(player.GetPlane(plane));
    upload.packed.insert(upload.packed.end(), texels.begin(), texels.end());
  }
  static_cast<std::vector<upload_t>*>(user)->push_back(std::move(upload));
}

// Writes "patched.ogv": a movie whose Theora identification header got a field changed.
std::string PatchedHeader(const movieSpec_t& spec, size_t offset, std::initializer_list<uint8_t> bytes) {
  // The result is the patched file as bytes in memory; the caller stores it. Offsets count from
  // the start of the identification packet.
  std::string file = qenFixture::WriteMovie(spec);
  // The identification packet follows the first page's header (27 bytes + 1 lacing byte).
  const size_t packet = 28;
  size_t i = 0;
  for (uint8_t b : bytes) {
    file[packet + offset + i++] = static_cast<char>(b);
  }
  ogg_page page;
  page.header = reinterpret_cast<unsigned char*>(file.data());
  page.header_len = 28;
  page.body = reinterpret_cast<unsigned char*>(file.data() + 28);
  page.body_len = static_cast<unsigned char>(file[27]);
  // The page checksum covers the changed bytes. Left stale, it would make libogg reject the page,
  // and the header checks under test would never see the new value.
  ogg_page_checksum_set(&page);
  return file;
}

}  // namespace

TEST(MovieNamesTest, TheFilePlayedIsTheOgvOneAndSamplesClamp) {
  struct nameRow_t {
    const char* name;
    const char* path;
  };
  for (const nameRow_t row : {nameRow_t{"movie/intro.avi", "movie/intro.ogv"}, nameRow_t{"logo", "logo.ogv"},
                              nameRow_t{"a.b/c", "a.ogv"}, nameRow_t{"x.ogv", "x.ogv"}}) {
    // The name is cut at its first dot, even one inside a folder, so "a.b/c" becomes "a.ogv"; a
    // name without a dot just gets the ending.
    EXPECT_STREQ(Movie_FilePath(row.name).c_str(), row.path) << row.name;
  }
  struct pcmRow_t {
    float sample;
    int16_t expected;
  };
  // Samples are scaled by 32767 and truncated towards zero: 0.5 gives 16383.5 and so 16383. -1
  // therefore gives -32767, and only louder samples clamp to -32768. NaN needs its own case, as
  // converting it to an integer is undefined.
  const pcmRow_t rows[] = {{0.0f, 0},          {0.5f, 16383},          {-0.5f, -16383},        {1.0f, 32767},
                           {-1.0f, -32767},     {1.5f, 32767},          {-1.5f, -32768},        {NAN, 0},
                           {INFINITY, 32767},   {-INFINITY, -32768},    {1e30f, 32767},         {0.99999f, 32766}};
  for (const pcmRow_t& row : rows) {
    EXPECT_EQ(Movie_PcmSample(row.sample), row.expected) << row.sample;
  }
}

TEST_F(MovieTest, UploadedPlanesEqualAnIndependentDecodeOfThePicture) {
  movieSpec_t spec;
  spec.audio = false;
  // The picture is smaller than the coded frame and sits at an offset, so an upload that ignored
  // the cropping would not match.
  spec.frameWidth = 48;
  spec.frameHeight = 32;
  spec.pictureWidth = 32;
  spec.pictureHeight = 16;
  spec.pictureX = 8;
  spec.pictureY = 10;
  spec.frames = 6;
  std::vector<qenFixture::theoraPacket_t> packets;
  WriteMovie("movie/intro.ogv", spec, &packets);
  const std::vector<std::vector<uint8_t>> reference = qenTest::ReferencePictures(packets);
  ASSERT_EQ(reference.size(), 6u);
  std::vector<upload_t> uploads;
  MoviePlayerTheora().SetUploadObserver(RecordUpload, &uploads);

  const int64_t took = Play("movie/intro.avi");
  EXPECT_EQ(Warnings(), "");
  // Playback follows the clock and may pass over a frame, so fewer than six uploads are accepted,
  // but each one must match its own frame.
  ASSERT_GE(uploads.size(), 4u);
  for (const upload_t& upload : uploads) {
    // The movie time of an upload is the end of its frame: at ten frames a second, 100 is frame 0
    // and 600 is frame 5.
    const int32_t frame = upload.videoTimeMs / 100 - 1;
    SCOPED_TRACE(frame);
    ASSERT_GE(frame, 0);
    ASSERT_LT(frame, 6);
    EXPECT_EQ(upload.packed, reference[static_cast<size_t>(frame)]);
  }
  EXPECT_GE(took, 500);  // six frames at ten a second, the last shown up to a frame early
  EXPECT_EQ(uploads.back().videoTimeMs, 600);
  // Three one-channel planes of the picture's size, released at the end.
  EXPECT_EQ(qenRHINull::CountCalls("Create2DTexture"), 3);
  EXPECT_EQ(MoviePlayerTheora().GetPlane(0), nullptr);
  EXPECT_FALSE(MoviePlayerTheora().IsActive());
}

TEST_F(MovieTest, FlatColourFramesStayCloseToTheirSource) {
  movieSpec_t spec;
  spec.audio = false;
  spec.flatY = 81;
  spec.flatU = 90;
  spec.flatV = 240;
  std::vector<upload_t> uploads;
  MoviePlayerTheora().SetUploadObserver(RecordUpload, &uploads);
  WriteMovie("movie/flat.ogv", spec);
  Play("movie/flat.ogv");
  ASSERT_FALSE(uploads.empty());
  const std::vector<uint8_t>& packed = uploads.back().packed;
  ASSERT_EQ(packed.size(), 32u * 32u + 2u * 16u * 16u);
  for (size_t i = 0; i < packed.size(); ++i) {
    // The 32 x 32 picture packs 1024 Y texels, then 256 U and 256 V, as chroma has half the size
    // in both directions. The codec is lossy, hence the tolerance of 3.
    const int expected = i < 1024 ? 81 : (i < 1024 + 256 ? 90 : 240);
    ASSERT_LE(std::abs(packed[i] - expected), 3) << i;
  }
}

TEST_F(MovieTest, DrawingBindsThePlanesAndClearsToBlack) {
  movieSpec_t spec;
  spec.audio = false;
  spec.frames = 2;
  WriteMovie("movie/draw.ogv", spec);
  Play("movie/draw.ogv");
  const std::string log = qenRHINull::DescribeCallLog().c_str();
  EXPECT_NE(log.find("SetClearColor(0, 0, 0, 1)"), std::string::npos) << log;
  // Each search starts where the previous one matched, so the units must be selected in the order
  // 2, 1, 0. A missing one makes the later searches fail too, because they start at npos.
  const size_t unit2 = log.find("SetTextureUnit(2)");
  const size_t unit1 = log.find("SetTextureUnit(1)", unit2);
  const size_t unit0 = log.find("SetTextureUnit(0)", unit1);
  EXPECT_NE(unit2, std::string::npos);
  EXPECT_NE(unit1, std::string::npos);
  EXPECT_NE(unit0, std::string::npos);
  EXPECT_NE(log.find("SetBlendFunc(4, 5, 0, 0)"), std::string::npos);
}

// The whole warning text is compared, so a repeated or additional message fails as well. Rows with
// an empty first text expect only the player's own two-line warning.
TEST_F(MovieTest, EveryFailureEndsTheMovieWithItsWarningsOnce) {
  movieSpec_t good;
  const std::string file = qenFixture::WriteMovie(good);
  movieSpec_t noBos = good;
  noBos.firstPageWithoutBos = true;
  movieSpec_t space3 = good;
  space3.colorSpace = 3;
  struct row_t {
    const char* name;
    std::string bytes;  // "" with missing set: no file
    bool missing;
    std::string first;  // the warning before the two of the player
  };
  const std::string quote = "'";
  const row_t rows[] = {
      {"movie/none.ogv", "", true, "qenTheoraMovieFile::OpenTheoraFile: Could not open file 'movie/none.ogv'\n"},
      {"../outside.ogv", "", true, "qenTheoraMovieFile::OpenTheoraFile: Could not open file '../outside.ogv'\n"},
      {"movie/empty.ogv", "", false, "qenTheoraMovieFile::OpenTheoraFile: Bad data size\n"},
      {"movie/cut.ogv", file.substr(0, 300), false, ""},
      {"movie/noise.ogv", std::string(5000, 'x'), false, ""},
      {"movie/nobos.ogv", qenFixture::WriteMovie(noBos), false, ""},
      {"movie/space3.ogv", qenFixture::WriteMovie(space3), false, ""},
      // frame width 7000 macroblocks (112000 pixels) with a picture as wide
      {"movie/huge.ogv", PatchedHeader(good, 10, {0x1b, 0x58, 0x00, 0x02, 0x01, 0xb5, 0x80}), false, ""},
      // a picture 0 pixels wide
      {"movie/zero.ogv", PatchedHeader(good, 14, {0x00, 0x00, 0x00}), false, ""},
  };
  qenTest::TempDir outside;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows marked missing are never written, which keeps them apart from the empty file: that one
    // opens and fails on its size.
    if (!row.missing) {
      m_dir.Write(row.name, row.bytes);
    }
    qenTest::AudioPrinted().clear();
    Play(row.name);
    EXPECT_EQ(Warnings(), row.first + "qenMoviePlayerTheora::StartVideoStream: An error occured while playing " +
                              row.name + ".\nEither file couldn't be found or there was an internal error during "
                                         "video streaming\n");
    // A failed start must leave nothing behind, neither planes nor a voice, or the next row would
    // begin with stale ones.
    EXPECT_FALSE(MoviePlayerTheora().IsActive());
    EXPECT_EQ(MoviePlayerTheora().GetPlane(0), nullptr);
    EXPECT_EQ(MoviePlayerTheora().GetVoice(), nullptr);
  }
}

TEST_F(MovieTest, ShortFilesPlayToTheirLastFrame) {
  // A 3-frame 16 x 16 movie is far below one 4096-byte read.
  movieSpec_t spec;
  spec.audio = false;
  spec.frameWidth = spec.frameHeight = spec.pictureWidth = spec.pictureHeight = 16;
  const std::string file = qenFixture::WriteMovie(spec);
  // Keeps the premise true: should the generated movie ever outgrow one read, the test would no
  // longer cover the short case.
  ASSERT_LT(file.size(), 4096u);
  m_dir.Write("movie/small.ogv", file);
  std::vector<upload_t> uploads;
  MoviePlayerTheora().SetUploadObserver(RecordUpload, &uploads);
  Play("movie/small.ogv");
  EXPECT_EQ(Warnings(), "");
  ASSERT_FALSE(uploads.empty());
  // Three frames at ten a second, so the last one ends at 300.
  EXPECT_EQ(uploads.back().videoTimeMs, 300);
}

// The five logo movies the build writes beside the program play through the real player
// under the names the game asks for (".avi"), every frame of the picture shown, no warning.
TEST_F(MovieTest, TheSampleLogoMoviesPlayToTheirEndUnderTheGamesNames) {
  const std::filesystem::path program = std::filesystem::path(qenTest::ProgramPath()).parent_path();
  for (int n = 0; n < qenFixture::SAMPLE_LOGO_MOVIES; n++) {
    const std::string file = qenFixture::SampleLogoMovieName(n);
    SCOPED_TRACE(file);
    const movieSpec_t spec = qenFixture::SampleLogoMovieSpec(n);
    // Copied from the program's folder into the base folder, the place where the player searches.
    m_dir.Write(file, qenTest::ReadFileText(program / file));
    std::vector<upload_t> uploads;
    MoviePlayerTheora().SetUploadObserver(RecordUpload, &uploads);
    qenTest::AudioPrinted().clear();
    Play((file.substr(0, file.size() - 4) + ".avi").c_str());
    EXPECT_EQ(Warnings(), "");
    // Stricter than the other playback tests: one upload for each frame, none passed over.
    ASSERT_EQ(uploads.size(), spec.frames);
    EXPECT_EQ(uploads.back().videoTimeMs, static_cast<int32_t>(1000 * spec.frames / spec.fpsNumerator));
    // A quarter-size U and V plane each add half of the Y size again, hence 3 / 2.
    EXPECT_EQ(uploads.back().packed.size(), size_t{spec.pictureWidth} * spec.pictureHeight * 3 / 2);
    // The field's brightness, and the band a step further down in each frame.
    EXPECT_NEAR(uploads[0].packed[spec.pictureWidth * 40], spec.flatY, 4);
    EXPECT_NEAR(uploads[1].packed[spec.pictureWidth * (spec.bandRows + 2)], 220, 8);
  }
  MoviePlayerTheora().SetUploadObserver(nullptr, nullptr);
}

TEST_F(MovieTest, SkipKeysWorkOnlyAfterHalfASecond) {
  movieSpec_t spec;
  spec.audio = false;
  spec.frameWidth = spec.frameHeight = spec.pictureWidth = spec.pictureHeight = 16;
  spec.frames = 30;  // three seconds
  WriteMovie("movie/long.ogv", spec);
  using E = ScriptedInput;
  // Event times are milliseconds from the start of the movie. Each poll advances the clock by 10,
  // so 300 falls before the half-second limit and 700 after it.
  struct row_t {
    const char* what;
    std::vector<E::timedEvent_t> events;
    bool skipped;
  };
  qenInputEvent_t pad;
  pad.type = IE_GAMEPAD_DOWN;
  pad.index = 0;
  qenInputEvent_t mouse;
  mouse.type = IE_MOUSE_DOWN;
  const row_t rows[] = {
      {"escape too early", {{300, E::Key(IE_KEY_DOWN, qenKey::ESCAPE)}}, false},
      {"escape", {{700, E::Key(IE_KEY_DOWN, qenKey::ESCAPE)}}, true},
      {"enter", {{700, E::Key(IE_KEY_DOWN, qenKey::ENTER)}}, true},
      {"space", {{700, E::Key(IE_KEY_DOWN, qenKey::SPACE)}}, true},
      {"controller button", {{700, pad}}, true},
      {"another key", {{700, E::Key(IE_KEY_DOWN, 'a')}}, false},
      {"mouse button", {{700, mouse}}, false},
      {"repeat", {{700, E::Key(IE_KEY_REPEAT, qenKey::ESCAPE)}}, false},
      {"press and release in one pass",
       {{700, E::Key(IE_KEY_DOWN, qenKey::ESCAPE)}, {700, E::Key(IE_KEY_UP, qenKey::ESCAPE)}},
       false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    m_input.events = row.events;
    // Rewinds the script; otherwise the events of this row would count as already sent.
    m_input.next = 0;
    const int64_t took = Play("movie/long.ogv");
    if (row.skipped) {
      // A skip at 700 has to end the movie well before its 3000. Without one it runs on, less up
      // to a frame because the last picture may be shown early.
      EXPECT_LT(took, 1000);
    } else {
      EXPECT_GE(took, 2900);
    }
    EXPECT_FALSE(MoviePlayerTheora().IsActive());
  }
}

TEST_F(MovieTest, StopEndsAPlayingMovieAndDoesNothingWhenIdle) {
  MoviePlayerTheora().Stop();  // idle: nothing to do
  EXPECT_FALSE(MoviePlayerTheora().IsActive());
  movieSpec_t spec;
  spec.audio = false;
  spec.frames = 200;
  WriteMovie("movie/stop.ogv", spec);
  // With 1 ms for each poll, the 200 frames take some 20000 polls, which gives the other thread
  // time to step in.
  m_input.stepMs = 1;
  std::thread stopper([] {
    // Waiting for the first plane as well as for the active flag puts the Stop in the middle of
    // playback, not in the start-up.
    while (!MoviePlayerTheora().IsActive() || MoviePlayerTheora().GetPlane(0) == nullptr) {
      std::this_thread::yield();
    }
    MoviePlayerTheora().Stop();
  });
  const int64_t took = Play("movie/stop.ogv");
  // Joined before the checks, so that Stop has returned when the state is looked at.
  stopper.join();
  EXPECT_LT(took, 20000);
  EXPECT_FALSE(MoviePlayerTheora().IsActive());
  EXPECT_EQ(Warnings(), "");
}

// A quit request is read with the skip keys, so the engine's Stop can come from inside the
// playback loop: it ends the movie there instead of waiting for the loop it sits in.
TEST_F(MovieTest, AStopFromInsideThePlaybackLoopEndsTheMovieAtOnce) {
  // Calls Stop from within the loop's own poll once a frame is ready. The stopped flag is set only
  // if the player is already inactive when Stop returns, and stopPoll keeps the poll count of that
  // moment, so one more pass of the loop would make the two counts differ.
  struct quittingInput_t : ScriptedInput {
    void PollEvents() override {
      ScriptedInput::PollEvents();
      if (!stopped && MoviePlayerTheora().IsFrameReady()) {
        MoviePlayerTheora().Stop();
        stopped = !MoviePlayerTheora().IsActive();
        stopPoll = polls;
      }
    }
    bool stopped = false;
    int64_t stopPoll = 0;
  };
  for (const bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "with sound" : "silent");
    movieSpec_t spec;
    spec.audio = audio;
    spec.frames = 200;
    WriteMovie("movie/quit.ogv", spec);
    quittingInput_t input;
    input.baseMs = Timer_Milliseconds();
    qenPlatform::cInput = &input;
    // Started directly because Play prepares m_input, which is not the input in use here.
    qen::cMoviePlayer->StartVideoStream("movie/quit.ogv");
    // The local input dies at the end of this pass, so the fixture's own one goes back at once.
    qenPlatform::cInput = &m_input;
    EXPECT_TRUE(input.stopped);
    EXPECT_EQ(input.polls, input.stopPoll);  // the loop left at once
    EXPECT_FALSE(MoviePlayerTheora().IsActive());
    EXPECT_EQ(MoviePlayerTheora().GetVoice(), nullptr);
    EXPECT_EQ(MoviePlayerTheora().GetPlane(0), nullptr);
    EXPECT_EQ(Warnings(), "");
  }
}

TEST_F(MovieTest, TheVoicePlaysTheWholeSoundWithItsTailPadded) {
  movieSpec_t spec;
  spec.video = false;
  spec.audioChannels = 2;
  spec.audioRate = 22050;
  // Four chunks of 4096 bytes make 16384, which leaves 3616 for the fifth; 480 bytes, or 120
  // stereo frames, are padding.
  spec.audioFrames = 5000;  // 20000 bytes: four whole chunks and a partial one
  WriteMovie("movie/sound.ogv", spec);
  // The loopback device at the movie's rate, so it passes the sound through unchanged;
  // a thread of the test streams and renders in small steps, as the audio thread and a
  // device would, never letting the voice run dry.
  OAL_TestHooks().bUseLoopback = true;
  // The hooks have to be set before the audio system starts, since it opens its device then.
  OAL_TestHooks().loopbackRate = 22050;
  StartAudioSystemWithoutThread();
  std::atomic<bool> done{false};
  std::vector<float> heard;
  float gain = 0.0f;
  std::thread device([&] {
    while (!done.load()) {
      qen::cAudio->UpdateStreams();
      // Fetched anew in each pass: there is no voice before the movie has started or after it has
      // ended.
      qenAudioSourceOAL* voice = MoviePlayerTheora().GetVoice();
      ALint state = AL_INITIAL;
      if (voice != nullptr) {
        alGetSourcei(voice->m_source, AL_SOURCE_STATE, &state);
        alGetSourcef(voice->m_source, AL_GAIN, &gain);
      }
      // Rendering only while the voice plays keeps the idle time of the device out of the
      // recording.
      if (state == AL_PLAYING) {
        std::vector<float> out(2 * 256);
        OAL_RenderLoopback(out.data(), 256);
        heard.insert(heard.end(), out.begin(), out.end());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // about the 256 frames' time
    }
  });
  Play("movie/sound.ogv");
  // The recording and the gain are not atomic; they may be read only after the join.
  done = true;
  device.join();
  EXPECT_EQ(Warnings(), "");
  qen::cAudio->Shutdown();
  qen::cAudio = nullptr;

  // Chunks of silence (1024 frames each, played from the voice's first) come before the
  // sound while the task has none ready; the sound follows in one piece and silence pads
  // its last chunk.
  ASSERT_GT(gain, 0.0f);
  std::vector<int32_t> pcm;
  bool started = false;
  // 2048 floats are one chunk of 1024 stereo frames. Silent chunks are dropped whole until one
  // holds a sound; from there everything is kept, so zero samples at the start of the sound do not
  // shift the comparison.
  for (size_t chunk = 0; chunk < heard.size(); chunk += 2048) {
    const size_t end = std::min(heard.size(), chunk + 2048);
    for (size_t i = chunk; i < end; ++i) {
      started = started || heard[i] != 0.0f;
    }
    for (size_t i = chunk; started && i < end; ++i) {
      // Undoes the voice's gain and the scaling to floats, which brings the samples back to the
      // 16-bit range.
      pcm.push_back(static_cast<int32_t>(std::lround(heard[i] / gain * 32768.0f)));
    }
  }
  const std::vector<int16_t> sine = qenFixture::MovieSound(spec);
  ASSERT_GE(pcm.size(), sine.size());
  // The padding: up to the end of the last 4096-byte chunk (1024 frames), then nothing
  // more was played.
  EXPECT_LE(pcm.size(), (sine.size() * 2 + 4095) / 4096 * 2048) << heard.size();
  // The first 32 samples past the end are left out, and the rest of the padding must be exactly
  // zero.
  for (size_t i = sine.size() + 32; i < pcm.size(); ++i) {
    ASSERT_EQ(pcm[i], 0) << i;
  }
  double error = 0;
  for (size_t i = 0; i < sine.size(); ++i) {
    error += std::pow(static_cast<double>(pcm[i]) - sine[i], 2);
  }
  // Vorbis is lossy, so the root mean square error is bounded, here by 360, instead of asking for
  // equal samples.
  EXPECT_LT(std::sqrt(error / static_cast<double>(sine.size())), 12000.0 * 0.03);
}

TEST_F(MovieTest, AMovieWithoutAFreeSourcePlaysSilently) {
  movieSpec_t spec;
  spec.frames = 5;
  WriteMovie("movie/silent.ogv", spec);
  StartAudioSystem();
  std::vector<qenAudioSourceOAL*> held;
  while (qenAudioSourceOAL* source = qen::cAudio->AcquireSource()) {
    // The raised count marks the source as taken, so the next call hands out another one and the
    // loop ends when none is left.
    source->m_refCount.exchange(1);
    held.push_back(source);
  }
  std::vector<upload_t> uploads;
  MoviePlayerTheora().SetUploadObserver(RecordUpload, &uploads);
  Play("movie/silent.ogv");
  EXPECT_EQ(Warnings(), "");
  ASSERT_FALSE(uploads.empty());
  // Five frames at ten a second: the pictures keep their full length without a voice.
  EXPECT_EQ(uploads.back().videoTimeMs, 500);
  for (qenAudioSourceOAL* source : held) {
    // The sources were never really used, so their counts go back to 0 before the audio system is
    // taken down.
    source->m_refCount.exchange(0);
  }
}

TEST_F(MovieTest, ASoundOfMoreThanTwoChannelsIsDropped) {
  movieSpec_t spec;
  spec.audioChannels = 3;
  spec.frames = 2;
  WriteMovie("movie/three.ogv", spec);
  Play("movie/three.ogv");
  // This text alone means that the movie itself went on: a failed one would add the player's own
  // warning.
  EXPECT_EQ(Warnings(),
            "qenTheoraMovieFile::OpenTheoraFile: 3 sound channels are not supported; the movie plays silently\n");
  EXPECT_FALSE(MoviePlayerTheora().GetState().m_bHasAudio.load());
}

TEST_F(MovieTest, EachPlaneIsPackedWithItsOwnStride) {
  qenMoviePlayerTheora& player = MoviePlayerTheora();
  qenTheoraDecodingState& state = player.GetState();
  state.Reset();
  // CreatePlanes takes its sizes from the state, so the picture size has to be set first.
  state.m_pictureWidth = 4;
  state.m_pictureHeight = 2;
  state.m_theoraInfo.pic_x = 2;
  state.m_theoraInfo.pic_y = 2;
  player.CreatePlanes();
  // A 6 x 4 frame; chroma planes of different strides, each texel naming its plane,
  // row and column.
  std::vector<uint8_t> y(6 * 4), u(5 * 2), v(9 * 2);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 6; ++c) {
      y[r * 6 + c] = static_cast<uint8_t>(r * 10 + c);
    }
  }
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      // U has a stride of 5 and V one of 9, and the bytes between the rows stay 0. Reading V with
      // the stride of U would hit such a gap and show up as a wrong texel.
      u[r * 5 + c] = static_cast<uint8_t>(100 + r * 10 + c);
      v[r * 9 + c] = static_cast<uint8_t>(200 + r * 10 + c);
    }
  }
  th_ycbcr_buffer picture;
  picture[0] = {6, 4, 6, y.data()};
  picture[1] = {3, 2, 5, u.data()};
  picture[2] = {3, 2, 9, v.data()};
  player.UploadPicture(picture);
  // The picture starts at row 2, column 2, which gives 22 to 25 and 32 to 35. Chroma halves the
  // offset to row 1, column 1 and the size to 2 x 1, hence 111 and 112 for U.
  EXPECT_EQ(qenTest::PlaneTexels(player.GetPlane(0)), (std::vector<uint8_t>{22, 23, 24, 25, 32, 33, 34, 35}));
  EXPECT_EQ(qenTest::PlaneTexels(player.GetPlane(1)), (std::vector<uint8_t>{111, 112}));
  EXPECT_EQ(qenTest::PlaneTexels(player.GetPlane(2)), (std::vector<uint8_t>{211, 212}));
  state.Reset();
}

TEST_F(MovieTest, TheMovieStreamNeverReadsPastItsBlock) {
  qenStreamedAudioMovie stream;
  // Filled with a value other than 0, so a byte that Read left unwritten would be noticed. The
  // request is larger than one chunk on purpose.
  std::vector<uint8_t> out(3 * MOVIE_PCM_CHUNK, 0x5A);
  stream.Read(out.data(), out.size());  // idle: a block of silence, then zeros
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
  EXPECT_TRUE(stream.IsEndless());
}
