/*
 * Checks how sound images become audio data: choosing a format by extension, caching by name,
 * parsing wave files, and decoding Vorbis and FLAC through streams. A typical test puts generated
 * images into m_files or the base folder, calls StartAudio, loads them through qen::cAudio and
 * compares fields, samples and console text. Package sounds must be in m_files before StartAudio,
 * which mounts them; it also empties the captured text, so what is read later comes from the
 * test's own calls. The last test works on a byte source alone, without the sound system.
 */
#include <cmath>
#include <fstream>

#include "engine/audio/AudioByteSource.h"
#include "tests/audio/AudioTestSupport.h"

using qenTest::AudioTest;

namespace {

// bytes must be even: the vector holds bytes / 2 samples, while Read is asked for all the bytes. A
// short read fails the test but still returns the buffer, so the caller's comparison shows where
// it differs.
std::vector<int16_t> ReadAllPcm(qenStreamedAudio* stream, uint64_t bytes) {
  std::vector<int16_t> out(bytes / 2);
  EXPECT_TRUE(stream->Read(out.data(), bytes));
  return out;
}

// Puts 16-bit samples into the top of wider ones, with a filler in the low bits that a decoder has
// to drop. With shift 8, 3 becomes 768 + 85 = 853, and 853 >> 8 is 3 again; -2 becomes -427, which
// also shifts back to -2. Shift 0 leaves the values alone.
std::vector<int32_t> Widen(const std::vector<int16_t>& samples, int shift) {
  std::vector<int32_t> out;
  for (int16_t s : samples) {
    // A multiplication, because shifting a negative number left was undefined before C++20.
    out.push_back(static_cast<int32_t>(s) * (1 << shift) + (shift ? 0x55 : 0));
  }
  return out;
}

// Compares the samples both vectors have but divides by the length of a, so a must not be empty.
// An empty one gives NaN, which fails the caller's comparison.
double RmsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(a.size()));
}

}  // namespace

TEST_F(AudioTest, UnknownExtensionsWarnEveryTime) {
  StartAudio();
  // A dot in a folder name is not an extension, and x.WAVE shows that the whole extension has to
  // match, not just its start.
  for (const char* name : {"noext", "sound.mp3", "dir.wav/file", "x.WAVE"}) {
    SCOPED_TRACE(name);
    // The second attempt shows that a refused name is neither remembered nor silenced. The text is
    // cleared each time because AllText is compared whole.
    for (int attempt = 0; attempt < 2; ++attempt) {
      qenTest::AudioPrinted().clear();
      EXPECT_EQ(qen::cAudio->GetAudioData(name), nullptr);
      EXPECT_EQ(AllText(), std::string("qenAudio::GetAudioData: File (") + name +
                               ") contains a unknown/unsupported audio format\n");
    }
    qenTest::AudioPrinted().clear();
    // The one byte passed here is no image in any format, yet the warning is about the extension:
    // the name is judged first.
    EXPECT_EQ(qen::cAudio->GetAudioDataFromMemory(name, "x", 1), nullptr);
    EXPECT_EQ(AllText(), std::string("qenAudio::GetAudioDataFromMemory: File (") + name +
                             ") contains a unknown/unsupported audio format\n");
  }
}

// The package holds only Beep.WAV, so both loads reach the same file: the package lookup ignores
// case, while the cache keeps the spelling it was asked for.
TEST_F(AudioTest, NamesDifferingInCaseAreTwoCacheEntries) {
  qenFixture::wavSpec_t spec;
  spec.samples = qenFixture::PcmBytes({1, 2, 3, 4});
  m_files["Beep.WAV"] = qenFixture::WriteWav(spec);
  StartAudio();
  qenAudioData* upper = qen::cAudio->GetAudioData("Beep.WAV");
  qenAudioData* lower = qen::cAudio->GetAudioData("beep.wav");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(qen::cAudio->GetAudioData("Beep.WAV"), upper);
  EXPECT_EQ(AudioData_FindCached("beep.wav"), lower);
}

// The LIST chunk ahead of the format makes the parser step over a chunk it does not need. The
// derived fields follow from two 8-bit channels: 2 bytes a frame, and 11025 * 2 = 22050 bytes a
// second.
TEST_F(AudioTest, WaveImagesParseToTheirFieldsAndSamples) {
  StartAudio(/*loopback=*/true);
  qenFixture::wavSpec_t spec;
  spec.channels = 2;
  spec.rate = 11025;
  spec.bits = 8;
  spec.formatTag = 3;  // stored, never tested
  spec.listBeforeFmt = true;
  spec.samples = "\x01\x02\x03\x04\x05\x06";
  const std::string image = qenFixture::WriteWav(spec);
  qenAudioData* data = qen::cAudio->GetAudioDataFromMemory("list.wav", image.data(), image.size());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->m_formatTag, 3);
  EXPECT_EQ(data->m_channels, 2);
  EXPECT_EQ(data->m_sampleRate, 11025u);
  EXPECT_EQ(data->m_byteRate, 22050u);
  EXPECT_EQ(data->m_blockAlign, 2);
  EXPECT_EQ(data->m_bitsPerSample, 8);
  EXPECT_EQ(data->m_size, 6u);
  EXPECT_FALSE(data->m_bStreamed);
  EXPECT_EQ(std::string(static_cast<const char*>(data->GetSamples()), 6), spec.samples);
  // Data held whole in memory has no stream and plays from a buffer instead; the Vorbis test
  // expects the reverse.
  EXPECT_EQ(data->CreateStream(), nullptr);
  qenAudioBufferOAL* buffer = qen::cAudio->GetBuffer(data);
  ASSERT_NE(buffer, nullptr);
  // A second request must return the buffer already made, and the data keeps its id.
  EXPECT_EQ(qen::cAudio->GetBuffer(data), buffer);
  EXPECT_EQ(data->m_bufferId, buffer->m_mapId);
  // The device holds the samples: the buffer plays as the same bytes handed to OpenAL do.
  EXPECT_EQ(BufferSize(buffer->m_buffer), 6);
  const std::vector<float> played = RenderAlone(buffer->m_buffer, 16);
  // Without this check two silent renders would compare equal and prove nothing. 16 stereo frames
  // make the 32 floats.
  EXPECT_NE(played, std::vector<float>(32, 0.0f));
  EXPECT_EQ(played, RenderBytes(AL_FORMAT_STEREO8, 11025, spec.samples, 16));
}

TEST_F(AudioTest, DamagedWaveImagesWarnAndAreNotCached) {
  StartAudio();
  // Builds an intact four-sample image after letting the caller spoil one field of its spec.
  auto wav = [](auto change) {
    qenFixture::wavSpec_t spec;
    spec.samples = qenFixture::PcmBytes({100, -100, 200, -200});
    change(spec);
    return qenFixture::WriteWav(spec);
  };
  const std::string good = wav([](qenFixture::wavSpec_t&) {});
  std::string noData = good;
  // In this image the WAVE mark stands at byte 8 and the data chunk's id at byte 36; both
  // replacements keep the length, so just the id is wrong.
  noData.replace(36, 4, "dat_");
  std::string noWave = good;
  noWave.replace(8, 4, "WAVF");
  // The two extra bytes push the data id from 36 to 38, where a walk from chunk to chunk does not
  // land. The RIFF size is then set to 255, more than the image holds, so the walk has to stop at
  // the bytes really present.
  std::string misaligned = good.substr(0, 36) + "xx" + good.substr(36);
  misaligned.replace(4, 4, std::string("\xff\x00\x00\x00", 4));
  struct row_t {
    const char* name;
    std::string image;
    std::string warning;
  };
  // The warnings are compared letter for letter, including the leading k of two of them. The
  // cutfmt image needs its length of 32 spelled out, as a plain literal would end at the first
  // zero byte; its format chunk announces 16 bytes and has 4.
  const row_t rows[] = {
      {"tiny.wav", "RIFF\x04", "qenAudioDataWave::GetRawWavData: RIFF header not found in tiny.wav\n"},
      {"nowave.wav", noWave, "qenAudioDataWave::GetRawWavData: WAVE header not found in nowave.wav\n"},
      {"nodata.wav", noData, "kqenAudioDataWave::GetRawWavData: data header not found in nodata.wav\n"},
      {"misaligned.wav", misaligned,
       "kqenAudioDataWave::GetRawWavData: data header not found in misaligned.wav\n"},
      {"cutfmt.wav", std::string("RIFF\x64\0\0\0WAVEdata\0\0\0\0fmt \x10\0\0\0\x01\0\x01\0", 32),
       "qenAudioDataWave::GetRawWavData: format chunk is cut off in cutfmt.wav\n"},
      {"shortfmt.wav", wav([](qenFixture::wavSpec_t& s) { s.fmtSizeField = 8; }),
       "qenAudioDataWave::GetRawWavData: format chunk is cut off in shortfmt.wav\n"},
      {"bits24.wav", wav([](qenFixture::wavSpec_t& s) { s.bits = 24; }),
       "qenAudioDataWave::GetRawWavData: 24 bits per sample are not supported in bits24.wav\n"},
      {"nochannels.wav", wav([](qenFixture::wavSpec_t& s) { s.channels = 0; }),
       "qenAudioDataWave::GetRawWavData: no channels in nochannels.wav\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenTest::AudioPrinted().clear();
    // A copy of exactly the image's size, so a read past it is caught.
    std::vector<uint8_t> image(row.image.begin(), row.image.end());
    EXPECT_EQ(qen::cAudio->GetAudioDataFromMemory(row.name, image.data(), image.size()), nullptr);
    EXPECT_EQ(AllText(), row.warning);
    // A failed load must leave no entry, or the next request for the name would find it.
    EXPECT_EQ(AudioData_FindCached(row.name), nullptr);
  }
}

// Unlike the damaged images above, this one still loads, with a warning. Of the 13 sample bytes
// present, 13 / 4 gives three whole stereo frames, so 12 are kept.
TEST_F(AudioTest, AWaveDataSizePastTheImageKeepsTheWholeFramesPresent) {
  StartAudio();
  qenFixture::wavSpec_t spec;
  spec.channels = 2;
  spec.samples = qenFixture::PcmBytes({1, 2, 3, 4, 5, 6}) + "\x07";  // three frames and a byte
  // Close to the top of 32 bits: added to an offset of 44 in 32-bit arithmetic it would wrap round
  // to 28 and seem to fit.
  spec.dataSizeField = 0xFFFFFFF0;
  const std::string text = qenFixture::WriteWav(spec);
  std::vector<uint8_t> image(text.begin(), text.end());
  qenAudioData* data = qen::cAudio->GetAudioDataFromMemory("long.wav", image.data(), image.size());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->m_size, 12u);
  EXPECT_EQ(std::string(static_cast<const char*>(data->GetSamples()), 12), spec.samples.substr(0, 12));
  EXPECT_TRUE(Printed("qenAudioDataWave::GetRawWavData: data chunk of long.wav cut to 12 bytes\n"));
}

TEST_F(AudioTest, VorbisDecodesTheFixturesSamples) {
  struct row_t {
    uint32_t channels;
    uint32_t rate;
  };
  for (const row_t row : {row_t{1, 22050}, row_t{2, 44100}}) {
    SCOPED_TRACE(row.channels);
    // Half a second of sound: 11025 frames for the mono row and 22050 for the stereo one.
    const uint32_t frames = row.rate / 2;
    const std::vector<int16_t> source = qenFixture::SineSamples(frames, row.channels, row.rate, 440.0);
    const std::string name = "sine" + std::to_string(row.channels) + ".ogg";
    m_files[name] = qenFixture::WriteOggVorbis(source, row.channels, row.rate);
    StartAudio();
    qenAudioData* data = qen::cAudio->GetAudioData(name.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->m_bStreamed);
    EXPECT_FALSE(data->m_bFromDisk);
    EXPECT_EQ(data->m_channels, row.channels);
    EXPECT_EQ(data->m_sampleRate, row.rate);
    // The size is that of the decoded 16-bit samples, not of the compressed file: 11025 * 1 * 2 =
    // 22050 bytes for the mono row.
    EXPECT_EQ(data->m_size, frames * row.channels * 2);
    EXPECT_EQ(data->m_bitsPerSample, 16);
    EXPECT_EQ(data->m_blockAlign, row.channels * 2);
    EXPECT_EQ(qen::cAudio->GetBuffer(data), nullptr);
    std::unique_ptr<qenStreamedAudio> stream(data->CreateStream());
    EXPECT_TRUE(stream->IsEndless());
    EXPECT_EQ(stream->GetTotalBytes(), data->m_size);
    const std::vector<int16_t> pcm = ReadAllPcm(stream.get(), data->m_size);
    // Lossy: the waveform stays within 3% of the sine's amplitude (RMS).
    EXPECT_LT(RmsDifference(pcm, source), 12000.0 * 0.03);
    // The end: zeros and false.
    std::vector<int16_t> tail(64, 7);
    EXPECT_FALSE(stream->Read(tail.data(), tail.size() * 2));
    EXPECT_EQ(tail, std::vector<int16_t>(64, 0));
    // The next round mounts a new package and starts the sound system again, so this one has to be
    // shut down first.
    qen::cAudio->Shutdown();
  }
}

// One pass is 3000 * 2 = 6000 bytes, so every sixth read of 1000 finishes exactly at the end and
// the one after it has to start over and still return true.
TEST_F(AudioTest, LoopingStreamsNeverEnd) {
  const std::vector<int16_t> source = qenFixture::SineSamples(3000, 1, 22050, 300.0);
  m_files["loop.ogg"] = qenFixture::WriteOggVorbis(source, 1, 22050);
  // WriteFlac takes 32-bit samples whatever the bit depth.
  std::vector<int32_t> wide(source.begin(), source.end());
  m_files["loop.flac"] = qenFixture::WriteFlac(wide, 1, 22050, 16);
  StartAudio();
  for (const char* name : {"loop.ogg", "loop.flac"}) {
    SCOPED_TRACE(name);
    qenAudioData* data = qen::cAudio->GetAudioData(name);
    ASSERT_NE(data, nullptr);
    std::unique_ptr<qenStreamedAudio> stream(data->CreateStream());
    stream->m_bLoop = true;
    std::vector<uint8_t> chunk(1000);
    for (int i = 0; i < 40; ++i) {  // about seven times round
      ASSERT_TRUE(stream->Read(chunk.data(), chunk.size())) << i;
    }
  }
}

// FLAC is lossless, so the samples must match exactly, without the tolerance the Vorbis test
// needs. Both files decode to the same 16-bit source.
TEST_F(AudioTest, FlacDecodesExactlyAndKeepsTheTopSixteenBitsOfWiderSamples) {
  const std::vector<int16_t> source = qenFixture::SineSamples(5000, 2, 44100, 523.0, 30000.0);
  m_files["s16.flac"] = qenFixture::WriteFlac(Widen(source, 0), 2, 44100, 16);
  m_files["s24.flac"] = qenFixture::WriteFlac(Widen(source, 8), 2, 44100, 24);
  StartAudio();
  struct row_t {
    const char* name;
    uint16_t bits;
  };
  for (const row_t row : {row_t{"s16.flac", 16}, row_t{"s24.flac", 24}}) {
    SCOPED_TRACE(row.name);
    qenAudioData* data = qen::cAudio->GetAudioData(row.name);
    ASSERT_NE(data, nullptr);
    // The fields do not share one unit: the bit depth is the file's own, the size counts 5000 * 2
    // samples rather than bytes, and the byte rate is that of the 16-bit output. That is why the
    // read below takes its length from the source and not from m_size.
    EXPECT_EQ(data->m_bitsPerSample, row.bits);
    EXPECT_EQ(data->m_size, 5000u * 2u);
    EXPECT_EQ(data->m_channels, 2);
    EXPECT_EQ(data->m_byteRate, 44100u * 4u);
    std::unique_ptr<qenStreamedAudio> stream(data->CreateStream());
    EXPECT_EQ(ReadAllPcm(stream.get(), source.size() * 2), source);
  }
}

// Runs the broken images through both ways in, by name and from memory, since each prints its own
// warning. The missing names are in neither the package nor the base folder.
TEST_F(AudioTest, DecoderFailuresWarnAndAreNotCached) {
  const std::string ogg = qenFixture::WriteOggVorbis(qenFixture::SineSamples(2000, 1, 22050, 440.0), 1, 22050);
  m_files["broken.ogg"] = "OggS but not really a stream";
  m_files["broken.flac"] = "fLaC";
  StartAudio();
  struct row_t {
    const char* name;
    bool fromMemory;
    const char* warning;
  };
  const row_t rows[] = {
      {"broken.ogg", false, "qenAudioDataVorbis::Init - Error opening broken.ogg (error code: -132)\n"},
      {"broken.ogg", true, "qenAudioDataVorbis::InitMemory - Error opening broken.ogg (error code: -132)\n"},
      {"missing.ogg", false, "qenAudioDataVorbis::Init - Unable to open file missing.ogg\n"},
      {"broken.flac", false, "qenAudioDataFlac::Init - Error opening broken.flac\n"},
      {"broken.flac", true, "qenAudioDataFlac::InitMemory - Error opening broken.flac\n"},
      {"missing.flac", false, "qenAudioDataFlac::Init - File missing.flac doesn't exist\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.warning);
    qenTest::AudioPrinted().clear();
    // Only rows with fromMemory use these bytes. Asking count first keeps operator[] from adding
    // an empty entry for a missing name.
    const std::string& bytes = m_files.count(row.name) ? m_files[row.name] : ogg;
    qenAudioData* data = row.fromMemory ? qen::cAudio->GetAudioDataFromMemory(row.name, bytes.data(), bytes.size())
                                        : qen::cAudio->GetAudioData(row.name);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(AllText(), row.warning);
    EXPECT_EQ(AudioData_FindCached(row.name), nullptr);
  }
}

TEST_F(AudioTest, LooseFilesLiveUnderTheBaseFolderOnly) {
  const std::vector<int16_t> source = qenFixture::SineSamples(4000, 1, 22050, 440.0);
  m_dir.Write("music/loose.ogg", qenFixture::WriteOggVorbis(source, 1, 22050));
  std::vector<int32_t> wide(source.begin(), source.end());
  m_dir.Write("music/loose.flac", qenFixture::WriteFlac(wide, 1, 22050, 16));
  StartAudio();
  for (const char* name : {"music/loose.ogg", "music/loose.flac"}) {
    SCOPED_TRACE(name);
    qenAudioData* data = qen::cAudio->GetAudioData(name);
    ASSERT_NE(data, nullptr);
    // Tells a loose file from a packaged one, for which the Vorbis test expects false.
    EXPECT_TRUE(data->m_bFromDisk);
  }
  struct row_t {
    const char* path;
    bool accepted;
    std::string full;
  };
  // A part that merely begins with two dots is an ordinary folder name. Parent steps, a leading
  // slash or backslash, a drive letter and an empty name are refused, and a backslash separates
  // folders just as a slash does.
  const row_t rows[] = {
      {"music/a.ogg", true, m_base + "/music/a.ogg"},
      {"..x/a.ogg", true, m_base + "/..x/a.ogg"},
      {"../a.ogg", false, ""},
      {"music/../../a.ogg", false, ""},
      {"music\\..\\a.ogg", false, ""},
      {"/etc/a.ogg", false, ""},
      {"\\a.ogg", false, ""},
      {"C:a.ogg", false, ""},
      {"", false, ""},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.path);
    qenStr full;
    EXPECT_EQ(AudioData_LooseFilePath(row.path, full), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(std::string(full.c_str()), row.full);
    }
  }
  qenTest::AudioPrinted().clear();
  // The file exists, and music/../outside.ogg would lead to it inside the base folder, so the
  // refusal comes from the parent step in the name and not from a missing file.
  m_dir.Write("outside.ogg", qenFixture::WriteOggVorbis(source, 1, 22050));
  EXPECT_EQ(qen::cAudio->GetAudioData("music/../outside.ogg"), nullptr);
  EXPECT_EQ(AllText(),
            "qenAudioDataVorbis::Init - Refused file name music/../outside.ogg\n"
            "qenAudioDataVorbis::Init - Unable to open file music/../outside.ogg\n");
}

// If the streams shared one file position, each would take bytes the other needs. The reference is
// decoded by a stream running alone, because Vorbis does not give back the source exactly.
TEST_F(AudioTest, TwoStreamsOfOneLooseFileReadTheirOwnBytes) {
  const std::vector<int16_t> source = qenFixture::SineSamples(6000, 2, 22050, 330.0);
  m_dir.Write("two.ogg", qenFixture::WriteOggVorbis(source, 2, 22050));
  StartAudio();
  qenAudioData* data = qen::cAudio->GetAudioData("two.ogg");
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->m_bFromDisk);
  std::unique_ptr<qenStreamedAudio> alone(data->CreateStream());
  const std::vector<int16_t> reference = ReadAllPcm(alone.get(), data->m_size);
  std::unique_ptr<qenStreamedAudio> a(data->CreateStream());
  std::unique_ptr<qenStreamedAudio> b(data->CreateStream());
  std::vector<int16_t> pcmA(reference.size());
  std::vector<int16_t> pcmB(reference.size());
  const size_t step = 700;  // samples, so that both streams read in turns
  for (size_t at = 0; at < reference.size(); at += step) {
    // 12000 samples make 17 steps of 700 and a last one of 100. The step is even, so each read
    // holds whole stereo frames.
    const size_t n = std::min(step, reference.size() - at);
    a->Read(pcmA.data() + at, n * 2);
    b->Read(pcmB.data() + at, n * 2);
  }
  EXPECT_EQ(pcmA, reference);
  EXPECT_EQ(pcmB, reference);
}

TEST(AudioByteSourceTest, ReadsStopAtTheEndAndSeeksStayInside) {
  const char bytes[] = "0123456789";
  qenAudioByteSource source;
  // The length leaves out the literal's closing zero.
  source.OpenImage(bytes, 10);
  char out[16] = {};
  EXPECT_EQ(source.Read(out, 4), 4u);
  EXPECT_EQ(std::string(out, 4), "0123");
  struct row_t {
    int64_t target;
    bool ok;
    uint64_t position;
  };
  // The rows run in order on one source, so a refused seek must leave the position of the row
  // before. Seeking to 10, just past the last byte, is allowed; 11 is not.
  for (const row_t row : {row_t{10, true, 10}, row_t{11, false, 10}, row_t{-1, false, 10}, row_t{3, true, 3},
                          row_t{INT64_MAX, false, 3}}) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(source.SeekTo(row.target), row.ok);
    EXPECT_EQ(source.position, row.position);
  }
  // Asks for more than out can hold, which works only because the source stops at its own end:
  // from position 3, 10 - 3 = 7 bytes are left.
  EXPECT_EQ(source.Read(out, 100), 7u);
  EXPECT_EQ(std::string(out, 7), "3456789");
  EXPECT_EQ(source.Read(out, 100), 0u);
}
