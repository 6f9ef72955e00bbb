/*
 * Plays one music track through a voice held from Play to Stop; a null m_pSource means that
 * nothing plays. Play stops the old track, checks the new one, sets up voice and buffers and then
 * hands over the stream. Stop silences the voice and takes the stream and buffers off it before
 * deleting them. FadeOut only records a start volume and a duration; Update lowers the voice from
 * them and calls Stop when the time is up.
 */
#include <new>

#include "engine/audio/AudioData.h"
#include "engine/audio/openAL/AudioOAL.h"
#include "engine/common/Str.h"
#include "engine/music/Music.h"
#include "engine/platform/services/PlatformApp.h"

// One music track at a time on a held streaming voice of four 2048-byte buffers.
class qenMusicStreaming final : public qenMusic {
 public:
  static constexpr uint32_t NUM_BUFFERS = 4;
  static constexpr uint32_t BUFFER_SIZE = 2048;
  static constexpr int32_t PRIORITY = 2;

  void Init() override {
    for (qenAudioBufferOAL*& buffer : m_pBuffers) {
      buffer = nullptr;
    }
  }
  void Shutdown() override {}

  bool Play(const char* name, bool loop) override {
    // Stop leaves m_name as it was, so the name alone would not show that the track still plays.
    if (m_pSource != nullptr && m_name == name) {
      return true;
    }
    // The old track ends before the new one is checked, so a refused track leaves silence.
    Stop();
    qenAudioData* data = qen::cAudio->GetAudioData(name);
    if (data == nullptr) {
      return false;
    }
    // Refused before a voice is taken: the voice can only play 16-bit mono or stereo
    // streams.
    if (!data->m_bStreamed) {
      qenPlatform::cApp->Warning("qenMusicStreaming::Play: %s cannot be streamed\n", name);
      return false;
    }
    if (data->m_channels != 1 && data->m_channels != 2) {
      qenPlatform::cApp->Warning("qenAudioBufferOAL::SetData: Unsupported number of channels - %i\n",
                                 static_cast<int>(data->m_channels));
      return false;
    }
    qenAudioSourceOAL* source = qen::cAudio->AcquireSourceByPriority(PRIORITY);
    if (source == nullptr) {
      return false;
    }
    source->m_refCount.exchange(1);
    m_pSource = source;
    // A relative source at the origin without rolloff sounds equally loud wherever the listener
    // is.
    source->SetRelative(true);
    source->SetRolloffFactor(0.0f);
    source->SetPosition(qenVec3());
    source->m_numBuffers = NUM_BUFFERS;
    source->m_bufferSize = BUFFER_SIZE;
    // Looping is left to the stream, through m_bLoop: a looping voice would repeat its queued
    // buffers instead of moving on.
    source->SetLooping(false);
    source->SetVolume(m_fVolume);
    source->m_priority = PRIORITY;
    // 2048 bytes hold 512 frames of 16-bit stereo, about 11.6 ms at 44100 Hz, so the four buffers
    // cover about 46 ms.
    for (qenAudioBufferOAL*& buffer : m_pBuffers) {
      buffer = qen::cAudio->CreateBuffer();
      buffer->m_channels = data->m_channels;
      buffer->m_sampleRate = data->m_sampleRate;
      buffer->m_size = BUFFER_SIZE;
      buffer->m_bits = 16;
    }
    m_pStream = data->CreateStream();
    if (m_pStream == nullptr) {
      qenPlatform::cApp->Warning("qenMusicStreaming::Play: %s gives no stream\n", name);
      // Gives back the voice and the buffers already made.
      Stop();
      return false;
    }
    m_pStream->m_bLoop = loop;
    // The stream goes last: the audio thread takes a voice up once it sees one.
    source->m_ppBuffers.store(m_pBuffers, std::memory_order_release);
    source->m_pStream.store(m_pStream, std::memory_order_release);
    m_name = name;
    return true;
  }

  void FadeOut(int32_t milliseconds) override {
    if (m_pSource == nullptr) {
      return;
    }
    // At zero volume there is nothing to fade. The negated test also sends NaN this way.
    if (!(m_fVolume > 0.0f)) {
      Stop();
      return;
    }
    m_bFading = true;
    m_fFadeStartVolume = m_fVolume;
    m_fFadeDuration = m_fFadeTimeLeft = static_cast<float>(milliseconds) / 1000.0f;
  }

  bool IsFading() override { return m_pSource != nullptr && m_bFading; }

  void Update(float seconds) override {
    if (!m_bFading) {
      return;
    }
    m_fFadeTimeLeft -= seconds;
    // Tested before the division, so a fade of 0 ms stops here and never divides by its zero
    // duration.
    if (m_fFadeTimeLeft <= 0.0f) {
      m_bFading = false;
      Stop();
      return;
    }
    if (m_pSource != nullptr) {
      // Fading 0.8 over 2 s gives 1.5 / 2 * 0.8 = 0.6 after half a second. m_fVolume keeps its
      // value, so the next track starts at the set volume.
      m_pSource->SetVolume(m_fFadeTimeLeft / m_fFadeDuration * m_fFadeStartVolume);
    }
  }

  void Stop() override {
    m_fFadeDuration = 1.0f;
    m_fFadeTimeLeft = 0.0f;
    m_fFadeStartVolume = 1.0f;
    m_bFading = false;
    if (m_pSource == nullptr) {
      return;
    }
    // Stop takes the audio mutex, so no streaming pass still reads stream or buffers.
    m_pSource->Stop();
    m_pSource->m_pStream.store(nullptr, std::memory_order_release);
    m_pSource->m_ppBuffers.store(nullptr, std::memory_order_release);
    // The voice is given up only after stream and buffers are off it, so its next user does not
    // find them.
    m_pSource->m_refCount.exchange(0);
    m_pSource = nullptr;
    delete m_pStream;
    m_pStream = nullptr;
    for (qenAudioBufferOAL*& buffer : m_pBuffers) {
      if (buffer != nullptr) {
        buffer->Release();
        delete buffer;
        buffer = nullptr;
      }
    }
  }

  void Pause() override {
    if (m_pSource != nullptr && !m_pSource->IsPaused()) {
      m_pSource->Pause();
    }
  }
  void Resume() override {
    if (m_pSource != nullptr && m_pSource->IsPaused()) {
      m_pSource->Resume();
    }
  }
  // A paused track still counts as playing, since it keeps its voice.
  bool IsPlaying() override { return m_pSource != nullptr; }
  void SetVolume(float volume) override {
    // Kept even without a voice, because Play applies it to the next one.
    m_fVolume = volume;
    if (m_pSource != nullptr) {
      m_pSource->SetVolume(volume);
    }
  }
  bool IsPaused() override { return m_pSource != nullptr && m_pSource->IsPaused(); }
  float GetVolume() override { return m_fVolume; }

  // For tests: the held voice and the current name.
  qenAudioSourceOAL* GetSource() const { return m_pSource; }

 private:
  float m_fFadeDuration = 1.0f;
  float m_fFadeTimeLeft = 0.0f;
  float m_fFadeStartVolume = 1.0f;
  bool m_bFading = false;
  qenStr m_name;
  float m_fVolume = 1.0f;
  qenAudioSourceOAL* m_pSource = nullptr;
  qenStreamedAudio* m_pStream = nullptr;
  // The voice is given the address of this array, not a copy, so it has to stay in place until
  // Stop clears m_ppBuffers.
  qenAudioBufferOAL* m_pBuffers[NUM_BUFFERS] = {};
};

qenMusic* Music_Streaming() {
  // Built once and never deleted, so the pointer stays valid until the program ends.
  static qenMusicStreaming* s_music = new qenMusicStreaming;
  return s_music;
}
