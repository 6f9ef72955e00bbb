/*
 * Decodes one movie on a task thread and hands its sound out in blocks of fixed size.
 * OpenTheoraFile drives a movie from start to end: FindStreams picks the streams, TakeHeaders
 * completes their headers, PrepareDecoding checks them and builds the decoders, and Decode runs
 * until the input ends or m_stop is set. Sound goes from PushPcm through the PCM queue to
 * NextAudioBlock, which regroups it. The atomic counts follow what is queued, and OpenTheoraFile
 * waits on them before it frees the library state. A failure in the four steps is an exception
 * that OpenTheoraFile turns into m_bFailed.
 */
#include "engine/movie/theora/TheoraDecoding.h"

#include <cmath>
#include <cstring>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/movie/Movie.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"

namespace {

// Bytes asked of the file at a time. Pages need not line up with it, since libogg keeps a partial
// page until the rest arrives.
constexpr uint64_t INPUT_BLOCK = 4096;

// Ends the decoding of a movie; OpenTheoraFile catches it and sets failed.
[[noreturn]] void Fail() { throw qenException(""); }

void YieldTask() { qenPlatform::cThread->Yield(); }

}  // namespace

// The cast cuts toward zero: 0.5 scales to 16383.5 and gives 16383. A sample of -1.0 gives -32767;
// only samples slightly below that reach -32768.
int16_t Movie_PcmSample(float sample) {
  // NaN fails both range tests below and would reach the cast, whose result is undefined for it.
  if (std::isnan(sample)) {
    return 0;
  }
  const float scaled = sample * 32767.0f;
  if (scaled >= 32767.0f) {
    return 32767;
  }
  if (scaled <= -32768.0f) {
    return -32768;
  }
  return static_cast<int16_t>(scaled);
}

qenStr Movie_FilePath(const char* name) {
  qenStr path(name);
  const int64_t dot = [&] {
    // The index is signed so that an empty name starts at -1 and skips the loop. Going backwards
    // makes the last dot count: "a.b.avi" becomes "a.b.ogv".
    for (int64_t i = static_cast<int64_t>(path.Length()) - 1; i >= 0; --i) {
      if (path[static_cast<uint64_t>(i)] == '.') {
        return i;
      }
    }
    return int64_t{-1};
  }();
  if (dot >= 0) {
    path.Erase(dot);
  }
  path += ".ogv";
  return path;
}

// A file of 10000 bytes read in blocks of 4096 gives 4096, 4096, 1808 and then 0. A failed read
// also gives 0, so callers treat it as the end of the file.
uint64_t qenTheoraMovieFile::ReadSome(void* buffer, uint64_t count) {
  const uint64_t offset = GetOffset();
  const uint64_t size = GetSize();
  // Keeps the unsigned subtraction below from wrapping.
  if (offset >= size) {
    return 0;
  }
  const uint64_t n = count < size - offset ? count : size - offset;
  return ReadBytes(buffer, n) ? n : 0;
}

// Fills the whole destination in every case. Without a block from the player it is all silence,
// and the result turns false only when Update sets end.
bool qenStreamedAudioMovie::Read(void* destination, uint64_t byteCount) {
  bool end = false;
  const uint8_t* block = qen::cMoviePlayer->Update(end);
  // The block holds 4096 bytes; a larger request gets silence after them.
  const uint64_t n = block == nullptr ? 0 : (byteCount < MOVIE_PCM_CHUNK ? byteCount : MOVIE_PCM_CHUNK);
  if (n != 0) {
    std::memcpy(destination, block, n);
  }
  if (n < byteCount) {
    std::memset(static_cast<uint8_t*>(destination) + n, 0, byteCount - n);
  }
  return !end;
}

qenTheoraDecodingState::qenTheoraDecodingState() = default;

qenTheoraDecodingState::~qenTheoraDecodingState() { Reset(); }

// The decoder and setup pointers are dropped here, not freed, so FreeLibraryState must have run
// for the previous movie. The library structures themselves are initialised again by
// OpenTheoraFile.
void qenTheoraDecodingState::Reset() {
  m_stop = 0;
  m_audioTimeMs = 0;
  m_audioPackets = 0;
  m_videoPackets = 0;
  m_pcmChunks = 0;
  m_videoTimeMs = 0;
  m_msPerFrame = 0;
  m_bHasVideo = false;
  m_bHasAudio = false;
  m_bFailed = false;
  m_pictureWidth = m_pictureHeight = m_audioRate = m_audioChannels = 0;
  m_accumulated = 0;
  m_pDecoder = nullptr;
  m_pSetup = nullptr;
  m_vorbisHeaders = m_theoraHeaders = 0;
  m_bVorbisDspReady = m_bVorbisBlockReady = 0;
  m_frameRate = 0.0;
  m_pcmFramesDecoded = 0;
  // -1 stands for an end not yet known, because 0 would already be a valid length.
  m_pcmEnd = -1;
  m_headersDone = 0;
  m_bVoiceDecided = false;
  m_bInputFinished = false;
  m_videoQueue.Drain();
  m_pcmQueue.Drain();
  m_chunkQueue.Drain();
}

// The block is read straight into memory owned by libogg, and ogg_sync_wrote must then say how
// much of it was filled. A null buffer counts as the end of the input.
uint64_t qenTheoraDecodingState::ReadInput(qenTheoraMovieFile& file) {
  // The bytes actually read go on, so a short last block is not lost; 0 is the end.
  char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(INPUT_BLOCK));
  const uint64_t n = buffer ? file.ReadSome(buffer, INPUT_BLOCK) : 0;
  ogg_sync_wrote(&m_sync, static_cast<long>(n));
  return n;
}

// The page is offered to both streams, since ogg_stream_pagein refuses a page with a foreign
// serial number. A header count of 0 means that the stream state was never set up, so it must not
// be touched.
void qenTheoraDecodingState::QueuePage() {
  if (m_theoraHeaders > 0) {
    ogg_stream_pagein(&m_theoraStream, &m_page);
  }
  if (m_vorbisHeaders > 0) {
    ogg_stream_pagein(&m_vorbisStream, &m_page);
  }
}

// Ogg puts the first pages of all streams ahead of any other page. Each is tried in a temporary
// stream, and the first page of another sort ends the search. Running out of input before that
// fails.
void qenTheoraDecodingState::FindStreams(qenTheoraMovieFile& file) {
  for (;;) {
    if (m_stop.load() != 0 || ReadInput(file) == 0) {
      Fail();
    }
    while (ogg_sync_pageout(&m_sync, &m_page) > 0) {
      if (!ogg_page_bos(&m_page)) {
        // This page already belongs to the streams found and would be lost at the next
        // ogg_sync_pageout, so it is queued before returning.
        QueuePage();
        if (m_theoraHeaders == 0 && m_vorbisHeaders == 0) {
          Fail();
        }
        return;
      }
      ogg_stream_state test;
      ogg_stream_init(&test, ogg_page_serialno(&m_page));
      ogg_stream_pagein(&test, &m_page);
      const bool gotPacket = ogg_stream_packetout(&test, &m_packet) > 0;
      if (gotPacket && m_theoraHeaders == 0 &&
          th_decode_headerin(&m_theoraInfo, &m_theoraComment, &m_pSetup, &m_packet) >= 0) {
        // The copy takes over the heap memory that test points to, so test is not cleared on this
        // path. The flag makes FreeLibraryState clear the member instead.
        std::memcpy(&m_theoraStream, &test, sizeof(test));
        m_bStreamsInitialised[0] = true;
        m_theoraHeaders = 1;
      } else if (gotPacket && m_vorbisHeaders == 0 &&
                 vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &m_packet) >= 0) {
        std::memcpy(&m_vorbisStream, &test, sizeof(test));
        m_bStreamsInitialised[1] = true;
        m_vorbisHeaders = 1;
      } else {
        // Streams of other kinds, and further ones of a kind already found, end here. Their later
        // pages are refused in QueuePage by serial number.
        ogg_stream_clear(&test);
      }
    }
  }
}

// Both formats have three header packets and FindStreams took the first, so a count starts at 1
// here. A stream that was not found stays at 0 and is not waited for.
void qenTheoraDecodingState::TakeHeaders(qenTheoraMovieFile& file) {
  while ((m_theoraHeaders > 0 && m_theoraHeaders < 3) || (m_vorbisHeaders > 0 && m_vorbisHeaders < 3)) {
    if (m_stop.load() != 0) {
      Fail();
    }
    int result;
    // A result of 0 means that more pages are needed. Stopping at three leaves the first data
    // packet in the stream for Decode.
    while (m_theoraHeaders > 0 && m_theoraHeaders < 3 &&
           (result = ogg_stream_packetout(&m_theoraStream, &m_packet)) != 0) {
      // A hole, a damaged header or a data packet before the headers are done.
      if (result < 0 || th_decode_headerin(&m_theoraInfo, &m_theoraComment, &m_pSetup, &m_packet) <= 0) {
        Fail();
      }
      ++m_theoraHeaders;
    }
    while (m_vorbisHeaders > 0 && m_vorbisHeaders < 3 &&
           (result = ogg_stream_packetout(&m_vorbisStream, &m_packet)) != 0) {
      if (result < 0 || vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &m_packet) != 0) {
        Fail();
      }
      ++m_vorbisHeaders;
    }
    // One page goes in per pass, and the file is read only when libogg holds no complete page. If
    // the file ends while headers are missing, the movie fails.
    if (ogg_sync_pageout(&m_sync, &m_page) > 0) {
      QueuePage();
    } else if (ReadInput(file) == 0) {
      Fail();
    }
  }
}

// Fills in sizes, rates and decoders first and sets m_headersDone last, so a thread that sees it
// set also sees the values it stands for.
void qenTheoraDecodingState::PrepareDecoding() {
  const bool video = m_theoraHeaders == 3;
  bool audio = m_vorbisHeaders == 3;
  if (video) {
    const th_info& info = m_theoraInfo;
    // Sides are checked before anything is sized from them; libtheora's parser accepts a
    // picture of width 0 and colour space 3.
    if (info.frame_width > 99999 || info.frame_height > 99999 || info.pic_width == 0 || info.pic_height == 0 ||
        info.pic_width > MAX_PICTURE_SIDE || info.pic_height > MAX_PICTURE_SIDE) {
      Fail();
    }
    if (info.colorspace > TH_CS_ITU_REC_470BG) {
      Fail();
    }
    // A zero here would put a division by zero into the frame rate or the frame time.
    if (info.fps_numerator == 0 || info.fps_denominator == 0) {
      Fail();
    }
    m_frameRate = static_cast<double>(info.fps_numerator) / static_cast<double>(info.fps_denominator);
    // Whole milliseconds: 30000/1001 frames per second is about 33.37 ms and is stored as 33.
    m_msPerFrame = static_cast<uint64_t>(1000.0 / m_frameRate);
    m_pDecoder = th_decode_alloc(&m_theoraInfo, m_pSetup);
    if (m_pDecoder == nullptr) {
      Fail();
    }
    // The decoder keeps what it needs from the setup data, which can go as soon as th_decode_alloc
    // has succeeded.
    th_setup_free(m_pSetup);
    m_pSetup = nullptr;
    m_pictureWidth = static_cast<int32_t>(info.pic_width);
    m_pictureHeight = static_cast<int32_t>(info.pic_height);
  }
  if (audio && m_vorbisInfo.channels > 2) {
    qenPlatform::cApp->Warning(
        "qenTheoraMovieFile::OpenTheoraFile: %i sound channels are not supported; the movie plays silently\n",
        m_vorbisInfo.channels);
    audio = false;
  }
  if (audio) {
    if (vorbis_synthesis_init(&m_vorbisDsp, &m_vorbisInfo) != 0) {
      Fail();
    }
    // Set between the two calls, so that if vorbis_block_init fails, FreeLibraryState clears the
    // DSP state and leaves the block alone.
    m_bVorbisDspReady = 1;
    if (vorbis_block_init(&m_vorbisDsp, &m_vorbisBlock) != 0) {
      Fail();
    }
    m_bVorbisBlockReady = 1;
    m_audioRate = static_cast<int32_t>(m_vorbisInfo.rate);
    m_audioChannels = m_vorbisInfo.channels;
  }
  m_bHasVideo = video;
  m_bHasAudio = audio;
  m_headersDone = 1;
}

// Turns one float array per channel into interleaved samples, low byte first. The time comes from
// the frames pushed before: after 22050 frames at 44100 Hz the packet starts at 500 ms. 1024
// stereo frames take 4096 bytes.
void qenTheoraDecodingState::PushPcm(float** pcm, int32_t frames) {
  qenMoviePcmPacket* packet = m_pcmQueue.Acquire();
  packet->timeMs = static_cast<double>(m_pcmFramesDecoded) / static_cast<double>(m_audioRate) * 1000.0;
  packet->bytes.SetLength(static_cast<uint32_t>(frames * m_audioChannels * 2));
  uint8_t* out = packet->bytes.Ptr();
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < m_audioChannels; ++c) {
      const uint16_t s = static_cast<uint16_t>(Movie_PcmSample(pcm[c][i]));
      *out++ = static_cast<uint8_t>(s & 0xff);
      *out++ = static_cast<uint8_t>(s >> 8);
    }
  }
  m_pcmQueue.Push(packet);
  m_pcmFramesDecoded += static_cast<uint64_t>(frames);
  // Counted after the push, so a count above zero stands for packets already in the queue.
  m_audioPackets.fetch_add(1);
}

// Each pass decodes all the sound at hand, then queues at most one video packet, then reads on if
// needed. When there is video, it alone decides when to read. Nothing here waits for the
// consumers; OpenTheoraFile does that afterwards.
void qenTheoraDecodingState::Decode(qenTheoraMovieFile& file) {
  while (m_stop.load() == 0) {
    bool needInput = false;
    if (m_bHasAudio) {
      qenScopedMutexLock lock(Mutex());
      for (;;) {
        float** pcm = nullptr;
        int frames = vorbis_synthesis_pcmout(&m_vorbisDsp, &pcm);
        // The last packet's granule position tells where the sound ends inside its block.
        if (frames > 0 && m_pcmEnd >= 0 &&
            m_pcmFramesDecoded + static_cast<uint64_t>(frames) > static_cast<uint64_t>(m_pcmEnd)) {
          // With 10000 frames pushed, an end at 10500 and 1024 frames ready, 500 are pushed but
          // all 1024 are consumed. Later frames give left = 0 and are only consumed.
          const int64_t left = m_pcmEnd - static_cast<int64_t>(m_pcmFramesDecoded);
          if (left > 0) {
            PushPcm(pcm, static_cast<int32_t>(left));
          }
          vorbis_synthesis_read(&m_vorbisDsp, frames);
          continue;
        }
        if (frames > 0) {
          PushPcm(pcm, frames);
          // The pcm arrays belong to libvorbis, so they are copied by PushPcm before being marked
          // as read. All must be read before the next block goes in, hence packets are fetched
          // only when no frames are left.
          vorbis_synthesis_read(&m_vorbisDsp, frames);
        } else if (ogg_stream_packetout(&m_vorbisStream, &m_packet) > 0) {
          if (m_packet.e_o_s && m_packet.granulepos >= 0) {
            m_pcmEnd = m_packet.granulepos;
          }
          // A packet that cannot be decoded is dropped and the loop goes on with the next.
          if (vorbis_synthesis(&m_vorbisBlock, &m_packet) == 0) {
            vorbis_synthesis_blockin(&m_vorbisDsp, &m_vorbisBlock);
          }
        } else {
          needInput = !m_bHasVideo;
          break;
        }
      }
    }
    if (m_bHasVideo) {
      qenScopedMutexLock lock(Mutex());
      if (ogg_stream_packetout(&m_theoraStream, &m_packet) > 0) {
        qenTheoraVideoPacket* packet = m_videoQueue.Acquire();
        packet->bytes.SetLength(static_cast<uint32_t>(m_packet.bytes));
        // An empty Theora packet is valid and repeats the previous frame, so it is queued with
        // length 0. The bytes are copied because libogg may reuse its memory when the next page
        // goes in.
        if (m_packet.bytes > 0) {
          std::memcpy(packet->bytes.Ptr(), m_packet.packet, static_cast<size_t>(m_packet.bytes));
        }
        packet->granulePosition = m_packet.granulepos;
        packet->packetNumber = m_packet.packetno;
        packet->bos = m_packet.b_o_s != 0;
        packet->eos = m_packet.e_o_s != 0;
        m_videoQueue.Push(packet);
        m_videoPackets.fetch_add(1);
      } else {
        needInput = true;
      }
    }
    if (!m_bHasVideo && !m_bHasAudio) {
      break;
    }
    if (needInput) {
      // Pages already buffered go first: the header pass may have read past its pages.
      bool gotPage = false;
      while (ogg_sync_pageout(&m_sync, &m_page) > 0) {
        QueuePage();
        gotPage = true;
      }
      if (!gotPage) {
        if (ReadInput(file) == 0) {
          break;
        }
        // A block can complete several pages or none. With none, the next pass finds no packet and
        // reads again.
        while (ogg_sync_pageout(&m_sync, &m_page) > 0) {
          QueuePage();
        }
      }
    }
    YieldTask();
  }
  // Reached after a stop as well as at the end of the file. NextAudioBlock needs it to know that
  // no more packets will come.
  m_bInputFinished = true;
}

// The block goes before the DSP state it was built on, and vorbis_info after both, since the DSP
// state refers to it. The flags and pointers show how far a failed movie got.
void qenTheoraDecodingState::FreeLibraryState() {
  if (m_pDecoder != nullptr) {
    th_decode_free(m_pDecoder);
    m_pDecoder = nullptr;
  }
  if (m_pSetup != nullptr) {
    th_setup_free(m_pSetup);
    m_pSetup = nullptr;
  }
  if (m_bVorbisBlockReady) {
    vorbis_block_clear(&m_vorbisBlock);
    m_bVorbisBlockReady = 0;
  }
  if (m_bVorbisDspReady) {
    vorbis_dsp_clear(&m_vorbisDsp);
    m_bVorbisDspReady = 0;
  }
  if (m_bStreamsInitialised[0]) {
    ogg_stream_clear(&m_theoraStream);
    m_bStreamsInitialised[0] = false;
  }
  if (m_bStreamsInitialised[1]) {
    ogg_stream_clear(&m_vorbisStream);
    m_bStreamsInitialised[1] = false;
  }
  vorbis_comment_clear(&m_vorbisComment);
  vorbis_info_clear(&m_vorbisInfo);
  th_comment_clear(&m_theoraComment);
  th_info_clear(&m_theoraInfo);
  ogg_sync_clear(&m_sync);
}

bool qenTheoraDecodingState::OpenTheoraFile(const qenStr& path, std::atomic<qenAudioSourceOAL*>* voice) {
  // These run before anything can fail, because FreeLibraryState clears all five even when the
  // file did not open.
  ogg_sync_init(&m_sync);
  vorbis_info_init(&m_vorbisInfo);
  vorbis_comment_init(&m_vorbisComment);
  th_info_init(&m_theoraInfo);
  th_comment_init(&m_theoraComment);
  qenTheoraMovieFile file;
  try {
    qenStr full;
    if (!AudioData_LooseFilePath(path.c_str(), full) || !file.Open(full.c_str())) {
      qenPlatform::cApp->Warning("qenTheoraMovieFile::OpenTheoraFile: Could not open file '%s'\n", path.c_str());
      Fail();
    }
    if (file.GetSize() == 0) {
      qenPlatform::cApp->Warning("qenTheoraMovieFile::OpenTheoraFile: Bad data size\n");
      Fail();
    }
    FindStreams(file);
    TakeHeaders(file);
    PrepareDecoding();
    Decode(file);
  } catch (const qenException&) {
    m_bFailed = true;
  }

  // Drain: the presenter and the audio thread take what is queued, unless stopped. The
  // sound is waited for only through a voice that plays it, once the player has tried to
  // start one.
  if (!m_bFailed) {
    while (m_stop.load() == 0 && m_videoPackets.load() > 0) {
      YieldTask();
    }
    if (m_bHasAudio) {
      // Until the player has tried, an empty voice slot may only mean that the voice has not
      // started yet, and the next wait would end at once.
      while (m_stop.load() == 0 && m_audioPackets.load() > 0 && !m_bVoiceDecided.load()) {
        YieldTask();
      }
      // Chunks count too, because NextAudioBlock takes packets off their count before the sound
      // made from them is handed out.
      while (m_stop.load() == 0 && voice != nullptr && voice->load() != nullptr &&
             (m_audioPackets.load() > 0 || m_pcmChunks.load() > 0)) {
        YieldTask();
      }
    }
  }
  // This wait ignores m_stop and failure: the library state is not freed until the voice is idle
  // or its slot is empty.
  for (;;) {
    qenAudioSourceOAL* source = voice ? voice->load() : nullptr;
    if (source == nullptr || !source->IsBusy()) {
      break;
    }
    qenPlatform::cTimer->Sleep(1);
  }
  {
    // Under the mutex no other holder is using the decoder, and whoever locks it next sees the
    // null pointer together with the stop.
    qenScopedMutexLock lock(Mutex());
    FreeLibraryState();
    m_stop = 1;
  }
  return m_bFailed;
}

// A full accumulator is queued only when more bytes arrive. With 4000 bytes held and 5000 coming
// in, 96 complete the first chunk, 4096 make a second and 808 stay.
void qenTheoraDecodingState::AppendToAccumulator(const uint8_t* bytes, uint64_t count) {
  while (count > 0) {
    if (m_accumulated == MOVIE_PCM_CHUNK) {
      qenMoviePcmChunk* chunk = m_chunkQueue.Acquire();
      std::memcpy(chunk->bytes, m_accumulator, MOVIE_PCM_CHUNK);
      m_chunkQueue.Push(chunk);
      m_pcmChunks.fetch_add(1);
      m_accumulated = 0;
    }
    const uint64_t n = count < MOVIE_PCM_CHUNK - m_accumulated ? count : MOVIE_PCM_CHUNK - m_accumulated;
    std::memcpy(m_accumulator + m_accumulated, bytes, n);
    m_accumulated += n;
    bytes += n;
    count -= n;
  }
}

void qenTheoraDecodingState::FlushAccumulator() {
  qenMoviePcmChunk* chunk = m_chunkQueue.Acquire();
  // A recycled chunk still holds old sound, so it is cleared before the shorter rest is copied in.
  std::memset(chunk->bytes, 0, MOVIE_PCM_CHUNK);
  std::memcpy(chunk->bytes, m_accumulator, m_accumulated);
  m_chunkQueue.Push(chunk);
  m_pcmChunks.fetch_add(1);
  m_accumulated = 0;
}

// The pointer returned is to m_block or m_silence, so the sound must be used before the next call
// overwrites it. While a movie with video has not started its picture, only queued chunks or
// silence go out.
const uint8_t* qenTheoraDecodingState::NextAudioBlock(bool& end, bool videoStarted) {
  const bool pullAllowed = !m_bHasVideo || videoStarted;
  // The end of the sound: the accumulator's rest goes out, padded with silence, before
  // the end is told.
  if (pullAllowed && m_bInputFinished.load() && m_audioPackets.load() == 0 && m_pcmChunks.load() == 0 &&
      m_accumulated > 0) {
    FlushAccumulator();
  }
  // Worked out before a chunk is taken, so the last chunk goes out with end still false and the
  // following call reports it, with silence.
  end = (!m_bHasVideo || (m_bInputFinished.load() && m_videoPackets.load() == 0)) && m_audioPackets.load() == 0 &&
        m_pcmChunks.load() == 0;
  if (pullAllowed) {
    // Packets vary in size, so several may be needed for one chunk. The loop stops at the first
    // chunk and leaves later packets queued.
    while (m_pcmChunks.load() == 0 && m_audioPackets.load() > 0) {
      qenMoviePcmPacket* packet = m_pcmQueue.Pop();
      if (packet == nullptr) {
        break;
      }
      m_audioPackets.fetch_sub(1);
      m_audioTimeMs = static_cast<int32_t>(packet->timeMs);
      AppendToAccumulator(packet->bytes.Ptr(), packet->bytes.Length());
      m_pcmQueue.Recycle(packet);
      if (m_audioPackets.load() == 0 && m_bInputFinished.load() && m_pcmChunks.load() == 0 && m_accumulated > 0) {
        FlushAccumulator();
      }
    }
  }
  if (qenMoviePcmChunk* chunk = m_chunkQueue.Pop()) {
    m_pcmChunks.fetch_sub(1);
    // Copied out so that the chunk can go back to the free list at once.
    std::memcpy(m_block, chunk->bytes, MOVIE_PCM_CHUNK);
    m_chunkQueue.Recycle(chunk);
    return m_block;
  }
  return m_silence;
}
