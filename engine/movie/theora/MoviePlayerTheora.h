#pragma once
// The Theora movie player. StartVideoStream runs the playback loop on the calling
// (renderer) thread: it reads input for the skip keys, starts the movie's voice, decodes
// the video frames that are due, uploads their planes into three "R8" textures and draws
// them through "progs/yuvMovieDisplay". The decoding task (TheoraDecoding.h) runs beside
// it; the audio thread pulls the sound through qenStreamedAudioMovie.

#include <atomic>
#include <thread>

#include "engine/common/RefCount.h"
#include "engine/framework/Async.h"
#include "engine/movie/Movie.h"
#include "engine/movie/theora/TheoraDecoding.h"
#include "engine/rhi/RHI.h"

class qenAudioBufferOAL;

class qenMoviePlayerTheora final : public qenMoviePlayer {
 public:
  static constexpr uint32_t VOICE_BUFFERS = 4;

  ~qenMoviePlayerTheora() override;
  void Stop() override;
  void StartVideoStream(const char* name) override;
  const uint8_t* Update(bool& end) override;

  // One pass of decoding and uploading the frames that are due (main thread).
  void PresentStep();
  // Packs a decoded picture into the frame buffer and uploads the three planes.
  void UploadPicture(const th_ycbcr_buffer picture);
  // A zeroed frame buffer and the three planes for the state's picture size (done when
  // the headers are; also used by the benchmark).
  void CreatePlanes();

  bool IsActive() const { return m_bActive.load(); }
  qenRHI2DTexture* GetPlane(int32_t index) const { return m_pPlanes[index].Get(); }
  const qenTheoraDecodingState& GetState() const { return m_state; }
  qenTheoraDecodingState& GetState() { return m_state; }
  qenAudioSourceOAL* GetVoice() const { return m_pVoice.load(); }
  bool IsFrameReady() const { return m_bFrameReady; }

  // Tests: called on the presenting thread after every picture upload, and after every
  // pass's drawing (null: none).
  using observer_t = void (*)(qenMoviePlayerTheora& player, void* user);
  void SetUploadObserver(observer_t observer, void* user) {
    m_pUploadObserver = observer;
    m_pUploadObserverUser = user;
  }
  void SetDrawObserver(observer_t observer, void* user) {
    m_pDrawObserver = observer;
    m_pDrawObserverUser = user;
  }

 private:
  int32_t PlaybackLoop();
  void ReadInput(int64_t loopStartUs);
  void Draw();
  void StartVoice();
  void StopVoice();
  void ReleaseResources();
  // Stops the voice, waits for the decoding task, reports a failure and frees the planes.
  void EndPlayback();

  qenTheoraDecodingState m_state;
  std::atomic<bool> m_bActive{false};
  qenRefCountPtr<qenRHI2DTexture> m_pPlanes[3];  // Y, U, V
  qenArray<uint8_t> m_frameBuffer;
  int64_t m_clockStartMs = 0;
  std::atomic<bool> m_bTexturesReady{false};
  uint64_t m_uploadStart = 0;
  uint64_t m_uploadTicks = 0;
  double m_lastUploadMs = 0.0;
  qenFuture<bool> m_task;
  bool m_bHasTask = false;
  qenStr m_path;
  std::atomic<std::thread::id> m_playingThread{};
  std::atomic<qenAudioSourceOAL*> m_pVoice{nullptr};
  qenAudioBufferOAL* m_pVoiceBuffers[VOICE_BUFFERS] = {};
  qenStreamedAudioMovie m_stream;
  bool m_bFrameReady = false;
  bool m_bVoiceStarted = false;
  observer_t m_pUploadObserver = nullptr;
  void* m_pUploadObserverUser = nullptr;
  observer_t m_pDrawObserver = nullptr;
  void* m_pDrawObserverUser = nullptr;
};

// The one player (also qen::cMoviePlayer).
qenMoviePlayerTheora& MoviePlayerTheora();
