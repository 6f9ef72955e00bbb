#pragma once
// The movie fixture: the sound-system fixture's base folder and console capture, the
// recording null RHI, a scripted input source on an injected clock, and the player's
// hooks put back afterwards.

#include <theora/theoradec.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/movie/theora/MoviePlayerTheora.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/fixtures/MovieWriter.h"

namespace qenTest {

// The injected clock: every poll of the scripted input advances it by one step.
inline std::atomic<int64_t>& MovieClockNs() {
  static std::atomic<int64_t> s_now{0};
  return s_now;
}

// Input events at given clock times; each PollEvents advances the clock by stepMs and
// queues the events that became due.
class ScriptedInput : public qenPlatformInput {
 public:
  struct timedEvent_t {
    int64_t atMs;
    qenInputEvent_t event;
  };
  void PollEvents() override {
    // The clock stands still while the decoding task has nothing ready, so that the
    // movie's time follows the passes that show it.
    const qenTheoraDecodingState& state = MoviePlayerTheora().GetState();
    if (state.m_videoPackets.load() > 0 || state.m_bInputFinished.load() || state.m_stop.load() != 0) {
      MovieClockNs() += stepMs * 1000000;
    }
    ++polls;
    const int64_t nowMs = Timer_Milliseconds() - baseMs;
    while (next < events.size() && events[next].atMs <= nowMs) {
      PushEvent(events[next].event);
      ++next;
    }
  }
  static qenInputEvent_t Key(int32_t type, int32_t key) {
    qenInputEvent_t e;
    e.type = type;
    e.data[0] = key;
    return e;
  }
  std::vector<timedEvent_t> events;
  size_t next = 0;
  int64_t baseMs = 0;  // event times count from here
  int64_t stepMs = 10;
  int64_t polls = 0;
};

class MovieTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    MovieClockNs() = 1000000000;
    m_previousClock = Timer_SetClockSource([] { return MovieClockNs().load(); });
    Timer_ResetClocks();
    m_previousInput = qenPlatform::cInput;
    qenPlatform::cInput = &m_input;
    qenRHI::UseNullAdapterForTests();
    qen::ResetPakFile();
    qen::cPakFile->Init();  // the base folder
    AudioPrinted().clear();
  }
  void TearDown() override {
    MoviePlayerTheora().SetUploadObserver(nullptr, nullptr);
    MoviePlayerTheora().SetDrawObserver(nullptr, nullptr);
    qenPlatform::cInput = m_previousInput;
    Timer_SetClockSource(m_previousClock);
    Timer_ResetClocks();
    AudioTest::TearDown();
  }
  // Writes a movie under the base folder.
  void WriteMovie(const std::string& name, const qenFixture::movieSpec_t& spec,
                  std::vector<qenFixture::theoraPacket_t>* packets = nullptr) {
    m_dir.Write(name, qenFixture::WriteMovie(spec, packets));
  }
  // Plays a movie to its end (or its skip) and returns the clock's milliseconds it took.
  int64_t Play(const char* name) {
    const int64_t start = Timer_Milliseconds();
    m_input.baseMs = start;
    qen::cMoviePlayer->StartVideoStream(name);
    return Timer_Milliseconds() - start;
  }
  std::string Warnings() const {
    std::string all;
    for (const audioPrinted_t& p : AudioPrinted()) {
      if (p.color == COLOR_YELLOW) {
        all += p.text;
      }
    }
    return all;
  }

  ScriptedInput m_input;
  qenPlatformInput* m_previousInput = nullptr;
  timerClockSource_t m_previousClock = nullptr;
};

// Pictures of an independent decode of the Theora packets, cropped to the picture, each
// packed as Y, U, V planes; the index is the frame number.
inline std::vector<std::vector<uint8_t>> ReferencePictures(const std::vector<qenFixture::theoraPacket_t>& packets) {
  std::vector<std::vector<uint8_t>> out;
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  size_t i = 0;
  for (; i < packets.size(); ++i) {
    ogg_packet op{};
    op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].bytes.data()));
    op.bytes = static_cast<long>(packets[i].bytes.size());
    op.b_o_s = packets[i].bos;
    op.packetno = packets[i].packetNumber;
    op.granulepos = packets[i].granulePosition;
    if (th_decode_headerin(&info, &comment, &setup, &op) <= 0) {
      break;
    }
  }
  th_dec_ctx* decoder = th_decode_alloc(&info, setup);
  th_setup_free(setup);
  for (; i < packets.size(); ++i) {
    ogg_packet op{};
    op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].bytes.data()));
    op.bytes = static_cast<long>(packets[i].bytes.size());
    op.e_o_s = packets[i].eos;
    op.packetno = packets[i].packetNumber;
    op.granulepos = packets[i].granulePosition;
    th_decode_packetin(decoder, &op, nullptr);
    th_ycbcr_buffer picture;
    th_decode_ycbcr_out(decoder, picture);
    std::vector<uint8_t> packed;
    const int w = static_cast<int>(info.pic_width);
    const int h = static_cast<int>(info.pic_height);
    const int x = static_cast<int>(info.pic_x);
    const int y = static_cast<int>(info.pic_y);
    for (int r = 0; r < h; ++r) {
      const uint8_t* row = picture[0].data + (y + r) * picture[0].stride + x;
      packed.insert(packed.end(), row, row + w);
    }
    for (int p = 1; p <= 2; ++p) {
      for (int r = 0; r < h / 2; ++r) {
        const uint8_t* row = picture[p].data + (y / 2 + r) * picture[p].stride + x / 2;
        packed.insert(packed.end(), row, row + w / 2);
      }
    }
    out.push_back(packed);
  }
  th_decode_free(decoder);
  th_comment_clear(&comment);
  th_info_clear(&info);
  return out;
}

// The texels of a plane texture.
inline std::vector<uint8_t> PlaneTexels(qenRHI2DTexture* texture) {
  std::vector<uint8_t> texels(static_cast<size_t>(texture->Width()) * texture->Height());
  void* destination = texels.data();
  texture->ReadTexels(&destination);
  return texels;
}

}  // namespace qenTest
