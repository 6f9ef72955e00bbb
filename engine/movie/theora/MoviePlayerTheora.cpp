/*
 * Plays a movie inside one blocking call, with three threads sharing m_state: a task reads and
 * decodes the file, the audio thread takes sound blocks, and the calling thread decodes due video
 * frames, uploads and draws them. StartVideoStream resets the state, launches the task and loops
 * until a stop, a failure or the end of the movie. EndPlayback then tears down in a fixed order:
 * voice, task, planes, and last the active flag that a Stop on another thread waits for.
 */
#include "engine/movie/theora/MoviePlayerTheora.h"

#include <cstring>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/framework/Console.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderUtils.h"

namespace {

qenShader g_yuvMovieShader("progs/yuvMovieDisplay");
qenMoviePlayerTheora g_player;

}  // namespace

namespace qen {
// The address of a global is a constant, so this pointer is set before any constructor runs; the
// player behind it is usable only once constructed.
qenMoviePlayer* cMoviePlayer = &g_player;
}  // namespace qen

qenMoviePlayerTheora& MoviePlayerTheora() { return g_player; }

qenMoviePlayerTheora::~qenMoviePlayerTheora() {
  // The task works on m_state through a plain pointer, so it has to finish before the members are
  // destroyed.
  if (m_bHasTask) {
    m_task.Get();
  }
}

// Runs on the audio thread while the playing thread sets and clears the flag, which is why the
// flag is atomic.
const uint8_t* qenMoviePlayerTheora::Update(bool& end) { return m_state.NextAudioBlock(end, m_bTexturesReady.load()); }

void qenMoviePlayerTheora::StartVoice() {
  qenAudioSourceOAL* source = qen::cAudio ? qen::cAudio->AcquireSource() : nullptr;
  if (source == nullptr) {
    return;  // the movie plays silently
  }
  source->m_refCount.exchange(1);
  source->SetRelative(true);
  // Relative to the listener, at position zero and without rolloff, the sound keeps its level
  // wherever the listener goes.
  source->SetRolloffFactor(0.0f);
  source->SetLooping(false);
  source->SetPosition(qenVec3());
  source->m_numBuffers = VOICE_BUFFERS;
  source->m_bufferSize = MOVIE_PCM_CHUNK;
  source->SetVolume(cvarSndVolume.GetFloat());
  for (qenAudioBufferOAL*& buffer : m_pVoiceBuffers) {
    buffer = qen::cAudio->CreateBuffer();
    buffer->m_channels = static_cast<uint16_t>(m_state.m_audioChannels);
    buffer->m_sampleRate = static_cast<uint32_t>(m_state.m_audioRate);
    buffer->m_size = MOVIE_PCM_CHUNK;
    buffer->m_bits = 16;
  }
  // The buffers are filled in before the release stores, so a thread that acquires these pointers
  // sees finished buffers. The buffer list is published before the stream, and m_pVoice comes
  // last.
  source->m_ppBuffers.store(m_pVoiceBuffers, std::memory_order_release);
  source->m_pStream.store(&m_stream, std::memory_order_release);
  m_pVoice.store(source);
}

void qenMoviePlayerTheora::StopVoice() {
  // The exchange hands the source to one caller only. A second call, as when PlaybackLoop stops
  // the voice and EndPlayback follows, finds neither a source nor buffers and does nothing.
  qenAudioSourceOAL* source = m_pVoice.exchange(nullptr);
  if (source != nullptr) {
    source->m_refCount.exchange(0);
    source->Stop();  // waits for a running streaming pass
    source->m_pStream.store(nullptr, std::memory_order_release);
    source->m_ppBuffers.store(nullptr, std::memory_order_release);
  }
  // The buffers are deleted only after the source has stopped and dropped its pointers to them;
  // earlier, a streaming pass could still be using them.
  for (qenAudioBufferOAL*& buffer : m_pVoiceBuffers) {
    if (buffer != nullptr) {
      buffer->Release();
      delete buffer;
      buffer = nullptr;
    }
  }
}

void qenMoviePlayerTheora::ReleaseResources() {
  m_frameBuffer.Clear();
  for (auto& plane : m_pPlanes) {
    plane = nullptr;
  }
  m_bTexturesReady = false;
  m_bFrameReady = false;
}

void qenMoviePlayerTheora::StartVideoStream(const char* name) {
  const qenStr path = Movie_FilePath(name);
  m_bTexturesReady = false;
  // The reset comes before the launch because the task starts writing to this state at once.
  m_state.Reset();
  m_bActive = true;
  m_bFrameReady = false;
  m_bVoiceStarted = false;
  for (qenAudioBufferOAL*& buffer : m_pVoiceBuffers) {
    buffer = nullptr;
  }
  qenTheoraDecodingState* state = &m_state;
  std::atomic<qenAudioSourceOAL*>* voice = &m_pVoice;
  // The path is captured by value, so the task holds its own string; the state and the voice are
  // captured by address and must outlive the task.
  m_task = LaunchAsync([state, voice, path]() { return state->OpenTheoraFile(path, voice); });
  m_bHasTask = true;
  m_path = path;
  m_playingThread = std::this_thread::get_id();

  PlaybackLoop();

  // A Stop from inside the loop has already run EndPlayback and cleared m_bHasTask; ending twice
  // would ask the future for its result again.
  if (m_bHasTask) {
    EndPlayback();
  }
}

void qenMoviePlayerTheora::EndPlayback() {
  // The decoding task waits for the voice to fall silent, so the voice stops first.
  StopVoice();
  QEN_ASSERT(m_task.IsValid());
  const bool failed = m_task.Get();
  m_bHasTask = false;
  m_playingThread = std::thread::id();
  if (failed) {
    qenPlatform::cApp->Warning("qenMoviePlayerTheora::StartVideoStream: An error occured while playing %s.\n",
                               m_path.c_str());
    qenPlatform::cApp->Warning(
        "Either file couldn't be found or there was an internal error during video streaming\n");
  }
  ReleaseResources();
  // Cleared last: a Stop waiting on another thread returns as soon as it sees this, and by then
  // the voice, task and planes must be gone.
  m_bActive = false;
}

void qenMoviePlayerTheora::ReadInput(int64_t loopStartUs) {
  qenPlatform::cInput->PollEvents();
  qenInputEvent_t event;
  bool skip = false;
  const bool late = Timer_Microseconds() - loopStartUs >= static_cast<int64_t>(SKIP_DELAY_SECONDS * 1e6f);
  // The queue is emptied even during the skip delay, so an early key press is dropped and cannot
  // skip the movie later.
  while (qenPlatform::cInput->PopEvent(event)) {
    if (!late) {
      continue;
    }
    const int32_t key = event.data[0];
    if (event.type == IE_KEY_DOWN && (key == qenKey::ENTER || key == qenKey::ESCAPE || key == qenKey::SPACE)) {
      skip = true;
    } else if (event.type == IE_GAMEPAD_DOWN) {
      skip = true;
    } else if (event.type == IE_KEY_UP) {
      // A press and its release in one pass do not skip. The release touches only the
      // skip keys' own flag: a stop set by the end, a failure or Stop stays set.
      skip = false;
    }
  }
  if (skip) {
    m_state.m_stop = 1;
  }
}

void qenMoviePlayerTheora::CreatePlanes() {
  const int32_t w = m_state.m_pictureWidth;
  const int32_t h = m_state.m_pictureHeight;
  m_frameBuffer.Clear();
  // Luma takes w * h bytes and each chroma plane a quarter of that: 640 x 480 fills 460800 of the
  // 614400 bytes.
  m_frameBuffer.SetLength(static_cast<uint32_t>(w * h * 2));
  // Without a renderer the frame buffer still exists, so UploadPicture can pack pictures and
  // simply skips the textures.
  if (qenRHI::cState == nullptr) {
    return;
  }
  const uint8_t* data = m_frameBuffer.Ptr();
  m_pPlanes[0] = qenRHI::cState->Create2DTexture(data, 1, 0, PF_R8, 0, w, h, 1, 1, 1);
  m_pPlanes[1] = qenRHI::cState->Create2DTexture(data, 1, 0, PF_R8, 0, w / 2, h / 2, 1, 1, 1);
  m_pPlanes[2] = qenRHI::cState->Create2DTexture(data, 1, 0, PF_R8, 0, w / 2, h / 2, 1, 1, 1);
}

int32_t qenMoviePlayerTheora::PlaybackLoop() {
  m_clockStartMs = qenPlatform::cTimer->GetMilliseconds();
  const int64_t loopStartUs = Timer_Microseconds();
  if (m_state.m_stop.load() != 0) {
    return 1;
  }
  while (!m_state.m_bFailed.load()) {
    ReadInput(loopStartUs);
    if (!m_bActive.load()) {
      break;  // a quit request read with the input ended the movie through Stop
    }
    // The voice waits for the first queued audio packet. It is tried once per movie, and
    // m_bVoiceDecided is set whether or not StartVoice found a source.
    if (!m_bVoiceStarted && m_state.m_bHasAudio && m_state.m_audioPackets.load() > 0) {
      m_bVoiceStarted = true;
      StartVoice();
      m_state.m_bVoiceDecided = true;
    }
    if (m_state.m_headersDone.load() == 1) {
      if (m_state.m_bHasVideo) {
        CreatePlanes();
      }
      // Clearing the flag makes this branch run once; m_bTexturesReady then opens the drawing
      // branch from the next pass on.
      m_state.m_headersDone = 0;
      m_bTexturesReady = true;
    } else if (m_bTexturesReady.load()) {
      // The swap comes first, so each pass shows what the pass before it drew.
      qenRHI::SwapBuffers();
      if (qenRHI::cState != nullptr) {
        qenRHI::cState->BeginFrameTiming();
      }
      PresentStep();
      Draw();
      if (m_pDrawObserver != nullptr) {
        m_pDrawObserver(*this, m_pDrawObserverUser);
      }
      if (qenRHI::cState != nullptr) {
        qenRHI::cState->EndFrameTiming();
      }
    }
    qenPlatform::cThread->Yield();
    if (m_state.m_stop.load() != 0) {
      break;
    }
  }
  if (m_pVoice.load() != nullptr) {
    StopVoice();
    return 0;
  }
  return m_state.m_stop.load();
}

void qenMoviePlayerTheora::PresentStep() {
  // Held through decoding and copying, as the decoder, the queue and the picture all belong to the
  // shared state.
  qenScopedMutexLock lock(m_state.Mutex());
  if (m_state.m_stop.load() != 0 || m_state.m_bFailed.load() || m_state.m_pDecoder == nullptr) {
    return;
  }
  if (m_state.m_videoPackets.load() > 0) {
    const int32_t audioTime = m_state.m_audioTimeMs.load();
    // Without a voice nothing takes the sound, so the video cannot wait for it.
    const bool followSound = m_pVoice.load() != nullptr;
    bool decoded = false;
    bool hadData = false;
    // Decodes until the video has caught up, and only the last picture is uploaded. At 25 frames a
    // second, with the video at 40 ms, the clock at 130 ms and the sound not holding it back,
    // three frames are decoded (80, 120, 160 ms) and the third is shown.
    for (;;) {
      if (m_state.m_videoPackets.load() == 0 || m_state.m_stop.load() != 0) {
        break;
      }
      // Video ahead of the sound waits, but only while sound is still queued; once it has run out,
      // the clock alone paces the remaining frames.
      if (followSound && audioTime < m_state.m_videoTimeMs.load() &&
          (m_state.m_audioPackets.load() > 0 || m_state.m_pcmChunks.load() > 0)) {
        break;
      }
      if (qenPlatform::cTimer->GetMilliseconds() - m_clockStartMs < m_state.m_videoTimeMs.load()) {
        if (decoded) {
          break;
        }
        qenPlatform::cTimer->Sleep(1);
        return;
      }
      qenTheoraVideoPacket* packet = m_state.m_videoQueue.Pop();
      if (packet == nullptr) {
        break;
      }
      m_state.m_videoPackets.fetch_sub(1);
      ogg_packet op{};
      op.packet = packet->bytes.IsEmpty() ? nullptr : packet->bytes.Ptr();
      op.bytes = static_cast<long>(packet->bytes.Length());
      op.b_o_s = packet->bos ? 1 : 0;
      op.e_o_s = packet->eos ? 1 : 0;
      op.granulepos = packet->granulePosition;
      op.packetno = packet->packetNumber;
      // Ogg marks a packet without a known position with -1; only real positions are passed to the
      // decoder.
      if (op.granulepos >= 0) {
        th_decode_ctl(m_state.m_pDecoder, TH_DECCTL_SET_GRANPOS, &op.granulepos, sizeof(op.granulepos));
      }
      ogg_int64_t granule = 0;
      const int result = th_decode_packetin(m_state.m_pDecoder, &op, &granule);
      const bool held = op.bytes > 0;
      // op points into the packet's bytes, so the packet goes back to the queue only after
      // decoding.
      m_state.m_videoQueue.Recycle(packet);
      if (result != 0) {
        continue;  // an error or a duplicate frame
      }
      m_state.m_videoTimeMs = static_cast<int32_t>(th_granule_time(m_state.m_pDecoder, granule) * 1000.0);
      decoded = true;
      hadData = held;
    }
    if (decoded && hadData) {
      th_ycbcr_buffer picture;
      // The picture points into the decoder's own memory and holds only until the next packet is
      // decoded, so it is copied out right away.
      th_decode_ycbcr_out(m_state.m_pDecoder, picture);
      UploadPicture(picture);
    }
  } else if (m_state.m_bInputFinished.load()) {
    // With sound, the end waits until the decoded chunks are taken and the voice has fallen quiet,
    // so the last of the sound is not cut off.
    if (m_state.m_bHasAudio) {
      qenAudioSourceOAL* voice = m_pVoice.load();
      if (m_state.m_pcmChunks.load() == 0 && (voice == nullptr || !voice->IsBusy())) {
        m_state.m_stop = 1;
      }
    } else {
      m_state.m_stop = 1;
    }
  }
}

void qenMoviePlayerTheora::UploadPicture(const th_ycbcr_buffer picture) {
  const uint64_t frequency = qenPlatform::cTimer->GetPerformanceFrequency();
  if (frequency != 0) {
    m_uploadStart = qenPlatform::cTimer->GetPerformanceCounter();
  }
  const th_info& info = m_state.m_theoraInfo;
  const int32_t w = m_state.m_pictureWidth;
  const int32_t h = m_state.m_pictureHeight;
  const int32_t x = static_cast<int32_t>(info.pic_x);
  const int32_t y = static_cast<int32_t>(info.pic_y);
  uint8_t* out = m_frameBuffer.Ptr();
  // The crop offset is rounded down to even so that luma and chroma stay aligned: pic_x = 5 starts
  // luma at column 4 and chroma at column 2. Rows are copied one by one because the stride can
  // differ from the picture width.
  const uint8_t* row = picture[0].data + (x & ~1) + static_cast<ptrdiff_t>(y & ~1) * picture[0].stride;
  for (int32_t r = 0; r < h; ++r, row += picture[0].stride, out += w) {
    std::memcpy(out, row, static_cast<size_t>(w));
  }
  // Each chroma plane advances by its own stride from its own start.
  for (int32_t plane = 1; plane <= 2; ++plane) {
    const uint8_t* chroma = picture[plane].data + x / 2 + static_cast<ptrdiff_t>(y / 2) * picture[plane].stride;
    for (int32_t r = 0; r < h / 2; ++r, chroma += picture[plane].stride, out += w / 2) {
      std::memcpy(out, chroma, static_cast<size_t>(w / 2));
    }
  }
  // The measured time covers the copying above, not the texture uploads below.
  if (frequency != 0) {
    m_uploadTicks += qenPlatform::cTimer->GetPerformanceCounter() - m_uploadStart;
  }
  const uint8_t* base = m_frameBuffer.Ptr();
  if (m_pPlanes[0].Get() != nullptr) {
    m_pPlanes[0]->Upload(base, 0, 0, m_pPlanes[0]->Width(), m_pPlanes[0]->Height(), 0, 0);
    // The planes lie back to back: for 320 x 240, U starts at byte 76800 and V at 96000.
    m_pPlanes[1]->Upload(base + w * h, 0, 0, m_pPlanes[1]->Width(), m_pPlanes[1]->Height(), 0, 0);
    m_pPlanes[2]->Upload(base + w * h + (h / 2) * (w / 2), 0, 0, m_pPlanes[2]->Width(), m_pPlanes[2]->Height(), 0,
                         0);
  }
  m_bFrameReady = true;
  m_lastUploadMs = frequency != 0 ? static_cast<double>(m_uploadTicks) * 1000.0 / static_cast<double>(frequency) : 0.0;
  m_uploadTicks = 0;
  if (m_pUploadObserver != nullptr) {
    m_pUploadObserver(*this, m_pUploadObserverUser);
  }
}

void qenMoviePlayerTheora::Draw() {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state->Clear(1);
  // Until the first picture is uploaded the screen is just cleared to black.
  if (!m_bFrameReady || m_pPlanes[0].Get() == nullptr) {
    return;
  }
  state->SetCull(true);
  state->SetCullMode(2);
  state->SetPolygonMode(0);
  state->SetBlend(false);
  state->SetBlendFunc(4, 5, 0, 0);
  qenRenderUtils::ResetDepthStencilState();
  // Units are bound from 2 down to 0, which leaves unit 0 selected for the drawing that follows.
  state->SetTextureUnit(2);
  state->BindTexture(m_pPlanes[2].Get());
  state->SetTextureUnit(1);
  state->BindTexture(m_pPlanes[1].Get());
  state->SetTextureUnit(0);
  state->BindTexture(m_pPlanes[0].Get());
  g_yuvMovieShader.Bind();
  qenRenderUtils::DrawLetterboxedQuad(static_cast<float>(m_pPlanes[0]->Width()),
                                      static_cast<float>(m_pPlanes[0]->Height()), COLOR_WHITE);
  qenRHI::cShaders->BindDefaultShader();
  if (cvarDeveloper.GetBool()) {
    qen::cConsole->Draw();
    if (qenFont* font = qen::cConsole->GetFont()) {
      // White: black text would vanish on the letterbox bars.
      const qenStr lines[5] = {
          qenStr(qenStr::Format("video time  %f", m_state.m_videoTimeMs.load() / 1000.0)),
          qenStr(qenStr::Format("audio time  %f", m_state.m_audioTimeMs.load() / 1000.0)),
          qenStr(qenStr::Format("video count %i", m_state.m_videoPackets.load())),
          qenStr(qenStr::Format("audio count %i", m_state.m_audioPackets.load())),
          qenStr(qenStr::Format("decode time %fms", m_lastUploadMs)),
      };
      for (int i = 0; i < 5; ++i) {
        font->DrawString(lines[i].c_str(), 32.0f, 32.0f + 16.0f * static_cast<float>(i), 1.0f, false, COLOR_WHITE);
      }
    }
  }
}

// Does nothing when no movie runs. Otherwise it returns only after the teardown, whichever thread
// calls it.
void qenMoviePlayerTheora::Stop() {
  if (!m_bActive.load()) {
    return;
  }
  // The playing thread leaves its loop, stops the voice, waits for the task and frees
  // everything; this waits until it has.
  m_state.m_stop = 1;
  if (m_playingThread.load() == std::this_thread::get_id()) {
    // Called from inside the playback loop (a quit request read with the skip keys): the
    // loop cannot end while this waits, so the ending is done here and the loop leaves.
    EndPlayback();
    return;
  }
  while (m_bActive.load()) {
    qenPlatform::cTimer->Sleep(1);
  }
}
