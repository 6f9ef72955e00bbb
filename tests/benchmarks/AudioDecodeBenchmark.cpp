// Prints the stream decode throughput of Ogg Vorbis and FLAC on one 30-second stereo
// 44.1 kHz file each, read in 4096-byte blocks as the streaming voices do.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioData.h"
#include "tests/fixtures/AudioWriters.h"

// Synthesizes one stereo sine wave, encodes it to both formats in memory, then decodes each stream
// to its end and prints the speed. Encoding, opening and creating the stream happen before the
// clock starts, so the figure covers the Read loop alone.
int main() {
  constexpr uint32_t rate = 44100;
  constexpr uint32_t seconds = 30;
  const std::vector<int16_t> pcm = qenFixture::SineSamples(rate * seconds, 2, rate, 440.0);
  // The FLAC writer takes 32-bit samples, so the values are widened but stay in the 16-bit range,
  // matching the depth of 16 passed below.
  const std::vector<int32_t> wide(pcm.begin(), pcm.end());
  struct file_t {
    const char* name;
    std::string bytes;
  } files[] = {{"bench.ogg", qenFixture::WriteOggVorbis(pcm, 2, rate)},
               {"bench.flac", qenFixture::WriteFlac(wide, 2, rate, 16)}};
  for (const file_t& file : files) {
    qenAudioData* data = AudioData_LoadFromMemory(file.name, file.bytes.data(), file.bytes.size());
    if (data == nullptr) {
      std::printf("%s: failed to open\n", file.name);
      return 1;
    }
    std::unique_ptr<qenStreamedAudio> stream(data->CreateStream());
    std::vector<uint8_t> block(4096);
    uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    // The count grows in whole blocks; the source holds 44100 x 30 x 2 channels x 2 bytes =
    // 5,292,000 bytes, just under 1,292 blocks.
    while (stream->Read(block.data(), block.size())) {
      bytes += block.size();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-10s %8.1f MB/s of PCM, %6.1f x real time (%llu bytes in %.3f s)\n", file.name,
                static_cast<double>(bytes) / elapsed / 1e6, seconds / elapsed, static_cast<unsigned long long>(bytes),
                elapsed);
  }
  return 0;
}
