#pragma once
// The decoding side of the movie player. A task on its own thread reads the movie file,
// demultiplexes its Ogg pages, parses the Theora and Vorbis headers, decodes the sound
// into 16-bit PCM and queues the Theora packets undecoded. Three single-producer,
// single-consumer queues join it to the presenter (video packets, main thread) and to
// the audio thread (PCM packets in, 4096-byte PCM chunks out). Queue items are recycled
// through free lists.
//
// The movie mutex serialises the task's audio and video steps and its clean-up with the
// presenter's decoding step. Stop, the packet counts, the times, headers done and input
// finished are atomic: every thread reads them.

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <atomic>
#include <cstdint>

#include "engine/audio/AudioData.h"
#include "engine/common/Array.h"
#include "engine/common/vectors/BufferStream.h"
#include "engine/common/Str.h"
#include "engine/framework/base/LockFreeList.h"
#include "engine/platform/Thread.h"

class qenAudioSourceOAL;

// One Theora packet as the task copied it.
struct qenTheoraVideoPacket {
  qenArray<uint8_t> bytes;
  int64_t granulePosition = -1;
  int64_t packetNumber = 0;
  bool bos = false;
  bool eos = false;
};

// Interleaved 16-bit PCM with the time of its first frame.
struct qenMoviePcmPacket {
  double timeMs = 0.0;
  qenArray<uint8_t> bytes;
};

constexpr uint32_t MOVIE_PCM_CHUNK = 4096;

struct qenMoviePcmChunk {
  uint8_t bytes[MOVIE_PCM_CHUNK];
};

// A single-producer, single-consumer queue whose items come from and go back to a free list.
template <class T>
class qenMovieQueue {
 public:
  ~qenMovieQueue() { Drain(); }
  // An item to fill: recycled, or new.
  T* Acquire() {
    T* item = m_free.Borrow();
    return item != nullptr ? item : new T;
  }
  void Push(T* item) { m_queue.enqueue(item); }
  T* Pop() {
    T* item = nullptr;
    return m_queue.try_dequeue(item) ? item : nullptr;
  }
  void Recycle(T* item) { m_free.Return(item); }
  bool IsEmpty() { return m_queue.size_approx() == 0; }
  // Every queued item back to the free list.
  void Drain() {
    while (T* item = Pop()) {
      Recycle(item);
    }
  }

 private:
  moodycamel::ConcurrentQueue<T*> m_queue;
  qenLockFreeList<T> m_free;
};

// The movie file: a buffered read stream at qf_basepath joined with the movie's path.
class qenTheoraMovieFile : public qenBufferStreamFileRead {
 public:
  // Up to count bytes from the offset; the number read, 0 at the end.
  uint64_t ReadSome(void* buffer, uint64_t count);
};

// The movie's sound for the streaming pass: every Read hands on the player's next block.
class qenStreamedAudioMovie final : public qenStreamedAudio {
 public:
  bool Read(void* destination, uint64_t byteCount) override;
  bool IsEndless() override { return true; }
};

class qenTheoraDecodingState {
 public:
  static constexpr int32_t MAX_PICTURE_SIDE = 16384;

  qenTheoraDecodingState();
  ~qenTheoraDecodingState();

  // Clears the state for a new movie and drains the queues.
  void Reset();
  // Decodes one movie on the calling (task) thread; returns the failed flag. voice is the
  // player's voice slot, which the final wait watches.
  bool OpenTheoraFile(const qenStr& path, std::atomic<qenAudioSourceOAL*>* voice);
  // The audio thread's next 4096-byte block of PCM; end tells that the sound is over.
  const uint8_t* NextAudioBlock(bool& end, bool videoStarted);

  qenMutexHandle Mutex() { return m_mutex.Get(); }

  std::atomic<int32_t> m_stop{0};
  std::atomic<int32_t> m_audioTimeMs{0};
  std::atomic<int32_t> m_audioPackets{0};
  std::atomic<int32_t> m_videoPackets{0};
  std::atomic<int32_t> m_pcmChunks{0};
  std::atomic<int32_t> m_videoTimeMs{0};
  uint64_t m_msPerFrame = 0;
  std::atomic<bool> m_bHasVideo{false};
  std::atomic<bool> m_bHasAudio{false};
  std::atomic<bool> m_bFailed{false};
  int32_t m_pictureWidth = 0;
  int32_t m_pictureHeight = 0;
  int32_t m_audioRate = 0;
  int32_t m_audioChannels = 0;
  qenMovieQueue<qenTheoraVideoPacket> m_videoQueue;
  qenMovieQueue<qenMoviePcmPacket> m_pcmQueue;
  qenMovieQueue<qenMoviePcmChunk> m_chunkQueue;
  uint8_t m_accumulator[MOVIE_PCM_CHUNK] = {};
  uint64_t m_accumulated = 0;
  // Library state.
  ogg_packet m_packet{};
  ogg_sync_state m_sync{};
  ogg_page m_page{};
  vorbis_info m_vorbisInfo{};
  vorbis_comment m_vorbisComment{};
  ogg_stream_state m_vorbisStream{};
  vorbis_dsp_state m_vorbisDsp{};
  th_info m_theoraInfo{};
  th_comment m_theoraComment{};
  ogg_stream_state m_theoraStream{};
  vorbis_block m_vorbisBlock{};
  th_dec_ctx* m_pDecoder = nullptr;
  th_setup_info* m_pSetup = nullptr;
  int32_t m_vorbisHeaders = 0;
  int32_t m_theoraHeaders = 0;
  int32_t m_bVorbisDspReady = 0;
  int32_t m_bVorbisBlockReady = 0;
  double m_frameRate = 0.0;
  uint64_t m_pcmFramesDecoded = 0;
  int64_t m_pcmEnd = -1;  // frames of the whole sound, once its last packet is seen
  std::atomic<int32_t> m_headersDone{0};
  // Set by the player once it has tried to start the movie's voice.
  std::atomic<bool> m_bVoiceDecided{false};
  std::atomic<bool> m_bInputFinished{false};

 private:
  uint64_t ReadInput(qenTheoraMovieFile& file);
  void QueuePage();
  void FindStreams(qenTheoraMovieFile& file);
  void TakeHeaders(qenTheoraMovieFile& file);
  void PrepareDecoding();
  void Decode(qenTheoraMovieFile& file);
  void PushPcm(float** pcm, int32_t frames);
  void AppendToAccumulator(const uint8_t* bytes, uint64_t count);
  void FlushAccumulator();
  void FreeLibraryState();

  qenLazyMutex m_mutex;
  uint8_t m_silence[MOVIE_PCM_CHUNK] = {};
  uint8_t m_block[MOVIE_PCM_CHUNK] = {};
  bool m_bStreamsInitialised[2] = {false, false};  // Theora, Vorbis stream states
};

// PCM conversion of one float sample: the integer part of sample x 32767, clamped; NaN
// gives 0.
int16_t Movie_PcmSample(float sample);
// The file to play for a movie name: everything from the last '.' replaced by ".ogv".
qenStr Movie_FilePath(const char* name);
