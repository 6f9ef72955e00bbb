// Ogg Vorbis (libvorbisfile) and FLAC (libFLAC) data and streams.
#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/audio/AudioByteSource.h"
#include "engine/audio/AudioData.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

// A full loose-file path for a name that is not in the packages, or "" when refused.
qenStr LoosePath(const char* path, const char* method) {
  // The empty string stands for a refusal, and Load then treats the file as missing. A refused
  // name therefore gives two warnings, this one and the caller's.
  qenStr full;
  if (!AudioData_LooseFilePath(path, full)) {
    qenPlatform::cApp->Warning("%s - Refused file name %s\n", method, path);
    return qenStr();
  }
  return full;
}

// Opens a stream on a data's loose file or on its image.
template <class Stream, class Data>
bool OpenOn(Stream& stream, const Data& data) {
  // The fields used depend on m_bFromDisk: the full path for a loose file, or the pointer and size
  // of the image otherwise. They must be set before a probe or CreateStream runs.
  return data.m_bFromDisk ? stream.OpenFile(data.m_fullPath.c_str()) : stream.OpenImage(data.m_pData, data.m_imageSize);
}

// A file of the packages read into the "sound" heap as the data's image; false when the
// packages do not hold it (the caller looks for a loose file).
template <class Data>
bool ReadPackaged(const char* path, Data& data) {
  // On success the image passes to the data and must stay allocated, because streams decode
  // straight from it. On failure whatever was read is freed and the data is left untouched.
  uint8_t* image = nullptr;
  const int64_t size = qen::cPakFile->ReadFile(path, &image, qenMemory::SoundHeap());
  if (size > 0 && image != nullptr) {
    data.m_pData = image;
    data.m_imageSize = static_cast<uint64_t>(size);
    return true;
  }
  if (image != nullptr) {
    QEN_FREE(image);
  }
  return false;
}

// A new data of the packaged file, or else of its loose file, probed; null with a warning
// when neither is there. Vorbis keeps its loose file open from here on (OpenLoose), FLAC
// opens it when it streams, so only its being there counts.
template <class Data, bool OpenLoose>
qenAudioData* Load(const char* path, const char* method, const char* missingFormat,
                   qenAudioData* (*probe)(const char*, Data*, const char*)) {
  // The packages are tried first, so a packaged file hides a loose one of the same name. From the
  // probe call on, the probe owns the data: it caches and returns it, or deletes it and returns
  // null.
  Data* data = new Data;
  if (!ReadPackaged(path, *data)) {
    data->m_fullPath = LoosePath(path, method);
    bool found = false;
    if constexpr (OpenLoose) {
      // An empty path means the name was refused, so no open is tried.
      data->m_pFile =
          data->m_fullPath.IsEmpty() ? nullptr : qenPlatform::cFile->OpenFileRead(data->m_fullPath.c_str());
      found = data->m_pFile != nullptr;
    } else {
      found = !data->m_fullPath.IsEmpty() && qenPlatform::cFile->FileExists(data->m_fullPath.c_str());
    }
    if (!found) {
      qenPlatform::cApp->Warning(missingFormat, path);
      delete data;
      return nullptr;
    }
    // Set before the probe, which opens its own stream through OpenOn and would otherwise look for
    // an image.
    data->m_bFromDisk = true;
  }
  return probe(path, data, method);
}

// A new data over bytes the caller keeps, probed.
template <class Data>
qenAudioData* LoadFromMemory(const char* path, const void* image, uint64_t size, const char* method,
                             qenAudioData* (*probe)(const char*, Data*, const char*)) {
  Data* data = new Data;
  // The bytes are not copied, so they must outlive every stream opened on this data. The
  // const_cast only fits the shared field; the streams just read from it.
  data->m_pData = const_cast<void*>(image);
  data->m_imageSize = size;
  return probe(path, data, method);
}

}  // namespace

// Ogg Vorbis ---------------------------------------------------------------------------

class qenStreamedAudioVorbis final : public qenStreamedAudio {
 public:
  // ov_clear runs only after a successful open, since a failed ov_open_callbacks has already
  // cleaned up its own state. It runs before the members are destroyed, while m_source still
  // exists.
  ~qenStreamedAudioVorbis() override {
    if (m_bOpened) {
      ov_clear(&m_vf);
    }
  }

  bool OpenImage(const void* image, uint64_t size) {
    m_source.OpenImage(image, size);
    return Open();
  }
  // When the file itself cannot be opened, Open is not reached and OpenResult stays 0.
  bool OpenFile(const char* fullPath) { return m_source.OpenFile(fullPath) && Open(); }
  int32_t OpenResult() const { return m_openResult; }

  bool Read(void* destination, uint64_t byteCount) override {
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    // Set by a rewind and cleared by the next decoded bytes, so a short sound can wrap many times
    // within one call. If 1000 bytes are asked for and 300 are left, the loop takes 300, gets 0,
    // rewinds and goes on with the other 700.
    bool rewound = false;
    while (done < byteCount) {
      if (!m_bOpened) {
        break;
      }
      const uint64_t want = byteCount - done;
      int section = 0;
      // One call may return far less than asked, hence the loop. The length is an int, so each
      // request is capped at 65536 bytes. The arguments 0, 2, 1 ask for little-endian, 16-bit,
      // signed samples.
      const long result =
          ov_read(&m_vf, reinterpret_cast<char*>(out + done), static_cast<int>(want > 65536 ? 65536 : want), 0, 2, 1,
                  &section);
      if (result > 0) {
        done += static_cast<uint64_t>(result);
        rewound = false;
        continue;
      }
      // An empty stream would rewind for ever.
      if (result == 0 && m_bLoop && !rewound && ov_pcm_seek(&m_vf, 0) == 0) {
        rewound = true;
        continue;
      }
      // Reached at the end without looping, after a rewind that gave nothing, and on a negative
      // result, which is a decoder error.
      break;
    }
    // The rest is filled with silence, so the caller can always use the whole buffer. A stream
    // that failed to open ends here with nothing but zeros.
    if (done < byteCount) {
      std::memset(out + done, 0, byteCount - done);
      return false;
    }
    return true;
  }
  void Seek(float seconds) override {
    if (!m_bOpened) {
      return;
    }
    const double total = ov_time_total(&m_vf, -1);
    // Times past the end are cut to the total length, because ov_time_seek refuses them.
    ov_time_seek(&m_vf, seconds < total ? seconds : total);
  }
  uint64_t GetTotalBytes() override {
    if (!m_bOpened) {
      return 0;
    }
    const ogg_int64_t frames = ov_pcm_total(&m_vf, -1);
    const vorbis_info* info = ov_info(&m_vf, -1);
    // Two bytes per sample: 44100 stereo frames give 44100 x 2 x 2 = 176400 bytes. ov_pcm_total
    // reports errors as negative values, and these give 0.
    return frames > 0 && info ? static_cast<uint64_t>(frames) * static_cast<uint64_t>(info->channels) * 2 : 0;
  }
  void ReadAll(void* destination) override {
    // Looping is off during the read, so a stream that is not at its start gives its remainder and
    // then zeros instead of wrapping round. The caller's setting is put back afterwards. The
    // destination must hold GetTotalBytes bytes.
    const bool loop = m_bLoop;
    m_bLoop = false;
    Read(destination, GetTotalBytes());
    m_bLoop = loop;
  }
  // Tells only whether the open succeeded; m_bLoop plays no part in it.
  bool IsEndless() override { return m_bOpened; }

  OggVorbis_File m_vf{};

 private:
  // Connects libvorbisfile to m_source. The library keeps the address of m_source for its
  // callbacks, so this object must stay where it is once opened.
  bool Open() {
    ov_callbacks callbacks{};
    // Works like fread: the result counts whole items, not bytes, and 0 means the end.
    callbacks.read_func = [](void* ptr, size_t size, size_t count, void* source) -> size_t {
      if (size == 0) {
        return 0;
      }
      return static_cast<size_t>(static_cast<qenAudioByteSource*>(source)->Read(ptr, size * count) / size);
    };
    // SEEK_SET leaves the base at 0. A target outside the source gives -1 and leaves the position
    // as it was.
    callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
      qenAudioByteSource* s = static_cast<qenAudioByteSource*>(source);
      int64_t base = 0;
      if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(s->position);
      } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(s->size);
      }
      return s->SeekTo(base + offset) ? 0 : -1;
    };
    // With no close callback, ov_clear leaves the source alone; the destructor of m_source closes
    // the file.
    callbacks.close_func = nullptr;
    callbacks.tell_func = [](void* source) -> long { return static_cast<long>(static_cast<qenAudioByteSource*>(source)->position); };
    m_openResult = ov_open_callbacks(&m_source, &m_vf, nullptr, 0, callbacks);
    // ov_open_callbacks returns 0 on success and a negative code on failure. ProbeVorbis prints
    // that code.
    m_bOpened = m_openResult >= 0;
    return m_bOpened;
  }

  qenAudioByteSource m_source;
  bool m_bOpened = false;
  int32_t m_openResult = 0;
};

// A successful probe has already set the pointer to null. The delete matters when the probe fails
// and the data goes with its file still open.
qenAudioDataVorbis::~qenAudioDataVorbis() { delete m_pFile; }

qenStreamedAudio* qenAudioDataVorbis::CreateStream() {
  // Every stream of a loose file reads through a handle of its own.
  qenStreamedAudioVorbis* stream = new qenStreamedAudioVorbis;
  // The result is not passed on: after a failed open the caller still gets a stream, whose Read
  // gives zeros and false.
  OpenOn(*stream, *this);
  return stream;
}

namespace {

// Opens a temporary stream to check the file and read its format. Success puts the data in the
// cache; failure deletes it, so the caller must not touch it again.
qenAudioData* ProbeVorbis(const char* path, qenAudioDataVorbis* data, const char* method) {
  qenStreamedAudioVorbis probe;
  if (!OpenOn(probe, *data)) {
    qenPlatform::cApp->Warning("%s - Error opening %s (error code: %d)\n", method, path, probe.OpenResult());
    delete data;
    return nullptr;
  }
  const vorbis_info* info = ov_info(&probe.m_vf, -1);
  const ogg_int64_t frames = ov_pcm_total(&probe.m_vf, -1);
  AudioData_AddCached(path, data);
  data->m_bStreamed = true;
  data->m_channels = static_cast<uint16_t>(info->channels);
  data->m_sampleRate = static_cast<uint32_t>(info->rate);
  // The decoded size, not the size of the file: one second of stereo at 48000 Hz gives 48000 x 2 x
  // 2 = 192000.
  data->m_size = frames > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(frames) * info->channels * 2) : 0;
  // The format fields describe the decoded output, 16-bit PCM, whatever the file stores.
  data->m_formatTag = 1;
  data->m_byteRate = data->m_sampleRate * data->m_channels * 2;
  data->m_blockAlign = static_cast<uint16_t>(data->m_channels * 2);
  data->m_bitsPerSample = 16;
  // CreateStream opens a handle of its own, so the one held during the probe can be closed.
  delete data->m_pFile;
  data->m_pFile = nullptr;
  return data;
}

}  // namespace

qenAudioData* AudioData_LoadVorbis(const char* path) {
  return Load<qenAudioDataVorbis, true>(path, "qenAudioDataVorbis::Init",
                                        "qenAudioDataVorbis::Init - Unable to open file %s\n", ProbeVorbis);
}

qenAudioData* AudioData_LoadVorbisFromMemory(const char* path, const void* image, uint64_t size) {
  return LoadFromMemory<qenAudioDataVorbis>(path, image, size, "qenAudioDataVorbis::InitMemory", ProbeVorbis);
}

// FLAC ---------------------------------------------------------------------------------

namespace {

// libFLAC behind the few calls the streams make: open on bytes, read interleaved 16-bit
// samples (wider samples keep their top 16 bits), rewind, and the stream's format.
class qenFlacDecoder {
 public:
  // Deleting the decoder also finishes it, so an open that failed halfway is cleaned up here too.
  ~qenFlacDecoder() {
    if (m_pDecoder != nullptr) {
      FLAC__stream_decoder_delete(m_pDecoder);
    }
  }

  // m_source must be opened first, because the metadata is read through it at once. Reading up to
  // the end of the metadata makes MetadataCb fill in the format, so the channels, rate and length
  // are known before any audio is decoded.
  bool Open() {
    m_pDecoder = FLAC__stream_decoder_new();
    if (m_pDecoder == nullptr) {
      return false;
    }
    if (FLAC__stream_decoder_init_stream(m_pDecoder, ReadCb, SeekCb, TellCb, LengthCb, EofCb, WriteCb, MetadataCb,
                                         ErrorCb, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      return false;
    }
    return FLAC__stream_decoder_process_until_end_of_metadata(m_pDecoder) && m_bHaveInfo && m_channels > 0 &&
           m_bits > 0;
  }

  // Up to count samples (over all channels); fewer only at the end or on an error.
  uint64_t ReadSamples(int16_t* out, uint64_t count) {
    // Serves samples left over from the last decoded frame first, then decodes one more at a time.
    // If a frame holds 8192 samples and 1000 are asked for, the other 7192 wait in m_pending for
    // the next call.
    uint64_t done = 0;
    while (done < count) {
      if (m_next < m_pending.size()) {
        const uint64_t n = std::min<uint64_t>(count - done, m_pending.size() - m_next);
        std::memcpy(out + done, m_pending.data() + m_next, n * sizeof(int16_t));
        m_next += n;
        done += n;
        continue;
      }
      m_pending.clear();
      m_next = 0;
      // m_bError is tested before and after the decode: ErrorCb may set it while process_single
      // still returns true. It stays set until Rewind, so later calls decode nothing more.
      if (m_bError || FLAC__stream_decoder_get_state(m_pDecoder) == FLAC__STREAM_DECODER_END_OF_STREAM ||
          !FLAC__stream_decoder_process_single(m_pDecoder) || m_bError) {
        break;
      }
      // An empty m_pending alone is no reason to stop, since a call may handle a block without
      // audio. Only the end of the stream ends the loop here.
      if (m_pending.empty() && FLAC__stream_decoder_get_state(m_pDecoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        break;
      }
    }
    return done;
  }

  bool Rewind() {
    // Cleared before the seek, not after it: seek_absolute itself decodes the frame that holds the
    // target and hands it to WriteCb, so m_pending may already hold the first samples when it
    // returns.
    m_pending.clear();
    m_next = 0;
    m_bError = false;
    if (FLAC__stream_decoder_seek_absolute(m_pDecoder, 0)) {
      return true;
    }
    // A failed seek leaves the decoder needing a flush before it decodes again.
    return FLAC__stream_decoder_flush(m_pDecoder) && FLAC__stream_decoder_seek_absolute(m_pDecoder, 0);
  }

  qenAudioByteSource m_source;
  uint32_t m_channels = 0;
  uint32_t m_sampleRate = 0;
  uint32_t m_bits = 0;
  // From the STREAMINFO block, where 0 means that the length is unknown.
  uint64_t m_totalFrames = 0;

 private:
  // On entry *bytes is the room in the buffer, on return the count read. A failed read also gives
  // 0 and so looks like the end of the stream.
  static FLAC__StreamDecoderReadStatus ReadCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* user) {
    qenFlacDecoder* self = static_cast<qenFlacDecoder*>(user);
    *bytes = static_cast<size_t>(self->m_source.Read(buffer, *bytes));
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  static FLAC__StreamDecoderSeekStatus SeekCb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* user) {
    return static_cast<qenFlacDecoder*>(user)->m_source.SeekTo(static_cast<int64_t>(offset))
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamDecoderTellStatus TellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
    *offset = static_cast<qenFlacDecoder*>(user)->m_source.position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus LengthCb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* user) {
    *length = static_cast<qenFlacDecoder*>(user)->m_source.size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool EofCb(const FLAC__StreamDecoder*, void* user) {
    const qenAudioByteSource& s = static_cast<qenFlacDecoder*>(user)->m_source;
    return s.position >= s.size;
  }
  // libFLAC calls this during process_single and during a seek, once for each decoded frame. It
  // replaces the contents of m_pending, so earlier samples must be used up by then.
  static FLAC__StreamDecoderWriteStatus WriteCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* user) {
    qenFlacDecoder* self = static_cast<qenFlacDecoder*>(user);
    const uint32_t channels = frame->header.channels;
    const uint32_t bits = frame->header.bits_per_sample;
    // The streams promise one fixed layout, so a frame with another channel count is treated as an
    // error instead of being mixed in.
    if (channels != self->m_channels) {
      self->m_bError = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const uint32_t frames = frame->header.blocksize;
    self->m_pending.resize(static_cast<size_t>(frames) * channels);
    int16_t* out = self->m_pending.data();
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        // libFLAC gives one array per channel, and these loops interleave them: left 0, right 0,
        // left 1, right 1. A 24-bit sample 0x123456 is shifted down by 8 to 0x1234, and an 8-bit
        // sample 5 becomes 5 x 256 = 1280.
        const int32_t s = buffer[c][i];
        *out++ = static_cast<int16_t>(bits >= 16 ? s >> (bits - 16) : s * (1 << (16 - bits)));
      }
    }
    self->m_next = 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  // STREAMINFO is the block that carries the format. m_bHaveInfo lets Open refuse a stream in
  // which it never arrived.
  static void MetadataCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* user) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) {
      return;
    }
    qenFlacDecoder* self = static_cast<qenFlacDecoder*>(user);
    self->m_channels = metadata->data.stream_info.channels;
    self->m_sampleRate = metadata->data.stream_info.sample_rate;
    self->m_bits = metadata->data.stream_info.bits_per_sample;
    self->m_totalFrames = metadata->data.stream_info.total_samples;
    self->m_bHaveInfo = true;
  }
  static void ErrorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
    static_cast<qenFlacDecoder*>(user)->m_bError = true;
  }

  FLAC__StreamDecoder* m_pDecoder = nullptr;
  std::vector<int16_t> m_pending;
  // Index in m_pending of the next sample to hand out, counted over all channels.
  uint64_t m_next = 0;
  bool m_bHaveInfo = false;
  bool m_bError = false;
};

}  // namespace

// Wraps qenFlacDecoder as a qenStreamedAudio: it turns byte counts into sample counts, rewinds
// when looping and fills what is missing with zeros. The decoder's format fields are valid once an
// open has succeeded.
class qenStreamedAudioFlac final : public qenStreamedAudio {
 public:
  bool OpenImage(const void* image, uint64_t size) {
    m_decoder.m_source.OpenImage(image, size);
    m_bOpened = m_decoder.Open();
    return m_bOpened;
  }
  bool OpenFile(const char* fullPath) {
    m_bOpened = m_decoder.m_source.OpenFile(fullPath) && m_decoder.Open();
    return m_bOpened;
  }

  bool Read(void* destination, uint64_t byteCount) override {
    int16_t* out = static_cast<int16_t*>(destination);
    // Only whole 16-bit samples are decoded. With an odd byteCount the last byte is set to zero
    // and the result is false.
    const uint64_t samples = byteCount / 2;
    uint64_t done = 0;
    bool rewound = false;
    while (m_bOpened && done < samples) {
      const uint64_t n = m_decoder.ReadSamples(out + done, samples - done);
      done += n;
      if (n != 0) {
        rewound = false;
        continue;
      }
      // Only one rewind is tried without new samples in between, so a stream that decodes to
      // nothing ends the loop instead of turning for ever.
      if (m_bLoop && !rewound && m_decoder.Rewind()) {
        rewound = true;
        continue;
      }
      break;
    }
    if (done * 2 < byteCount) {
      std::memset(reinterpret_cast<uint8_t*>(destination) + done * 2, 0, byteCount - done * 2);
      return false;
    }
    return true;
  }
  // Bytes of 16-bit PCM of the whole stream.
  uint64_t GetTotalBytes() override { return m_decoder.m_totalFrames * m_decoder.m_channels * 2; }
  void ReadAll(void* destination) override {
    // As in the Vorbis stream, looping is off so that the read stops at the end, and the caller's
    // setting comes back afterwards.
    const bool loop = m_bLoop;
    m_bLoop = false;
    Read(destination, GetTotalBytes());
    m_bLoop = loop;
  }
  bool IsEndless() override { return m_bOpened; }

  qenFlacDecoder m_decoder;

 private:
  bool m_bOpened = false;
};

qenStreamedAudio* qenAudioDataFlac::CreateStream() {
  qenStreamedAudioFlac* stream = new qenStreamedAudioFlac;
  OpenOn(*stream, *this);
  return stream;
}

namespace {

// Like ProbeVorbis, it caches the data on success and deletes it on failure. The format comes from
// the metadata alone; no audio frame is decoded for it.
qenAudioData* ProbeFlac(const char* path, qenAudioDataFlac* data, const char* method) {
  qenStreamedAudioFlac probe;
  if (!OpenOn(probe, *data)) {
    qenPlatform::cApp->Warning("%s - Error opening %s\n", method, path);
    delete data;
    return nullptr;
  }
  AudioData_AddCached(path, data);
  data->m_bStreamed = true;
  // Counts samples over all channels, not bytes: 48000 stereo frames give 96000, while
  // GetTotalBytes gives 192000.
  data->m_size = static_cast<uint32_t>(probe.m_decoder.m_totalFrames * probe.m_decoder.m_channels);
  data->m_formatTag = 1;
  data->m_channels = static_cast<uint16_t>(probe.m_decoder.m_channels);
  data->m_sampleRate = probe.m_decoder.m_sampleRate;
  // The width stored in the file, for example 24. The byte rate and block size below count the
  // 16-bit samples that the streams deliver.
  data->m_bitsPerSample = static_cast<uint16_t>(probe.m_decoder.m_bits);
  data->m_byteRate = data->m_channels * data->m_sampleRate * 2;
  data->m_blockAlign = static_cast<uint16_t>(data->m_channels * 2);
  return data;
}

}  // namespace

qenAudioData* AudioData_LoadFlac(const char* path) {
  return Load<qenAudioDataFlac, false>(path, "qenAudioDataFlac::Init",
                                       "qenAudioDataFlac::Init - File %s doesn't exist\n", ProbeFlac);
}

qenAudioData* AudioData_LoadFlacFromMemory(const char* path, const void* image, uint64_t size) {
  return LoadFromMemory<qenAudioDataFlac>(path, image, size, "qenAudioDataFlac::InitMemory", ProbeFlac);
}
