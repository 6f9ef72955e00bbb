/*
 * Turns a file name or a file image in memory into a qenAudioData. AudioData_Load and
 * AudioData_LoadFromMemory look in the cache by name first, then pick a loader by the lower-cased
 * extension, and give a warning and null when none is registered. The loader adds a good result to
 * the cache itself, so the next call with the same name returns the same object. The two
 * registries and the cache are the shared state, and no lock guards them here. The WAV loader is
 * here too: it checks the chunks of a RIFF image and copies the samples out of it.
 */
#include "engine/audio/AudioData.h"

#include <cstring>
#include <new>

#include "engine/common/FilePath.h"
#include "engine/common/Map.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

using fileLoaderMap_t = qenTMap<qenAudioFileLoader_t, qenStr>;
using memoryLoaderMap_t = qenTMap<qenAudioMemoryLoader_t, qenStr>;
using dataCache_t = qenTMap<qenAudioData*, qenStr>;

// The map is made on first use, so a registration that runs before main finds it ready whatever
// the order of static constructors. It is never deleted, so it also stays usable during static
// destruction.
fileLoaderMap_t& FileLoaders() {
  static fileLoaderMap_t* s_map = new fileLoaderMap_t;
  return *s_map;
}
memoryLoaderMap_t& MemoryLoaders() {
  static memoryLoaderMap_t* s_map = new memoryLoaderMap_t;
  return *s_map;
}
dataCache_t& DataCache() {
  static dataCache_t* s_map = new dataCache_t;
  return *s_map;
}

// The lower-cased extension of a path (without the dot), "" when it has none.
qenStr LowerExtension(const char* path) {
  // "Music/Theme.OGG" gives "ogg", which matches the lower-cased keys of the registries.
  qenStr lower(path);
  lower.ToLower();
  qenFilePath split(lower);
  return split.HasExtension() ? split.GetExtension() : qenStr();
}

// The built-in formats register before main, in this order.
struct builtinLoaders_t {
  builtinLoaders_t() {
    qenAudio::AddFileLoader("flac", AudioData_LoadFlac);
    qenAudio::AddMemoryLoader("flac", AudioData_LoadFlacFromMemory);
    qenAudio::AddFileLoader("ogg", AudioData_LoadVorbis);
    qenAudio::AddMemoryLoader("ogg", AudioData_LoadVorbisFromMemory);
    qenAudio::AddFileLoader("wav", AudioData_LoadWave);
    qenAudio::AddMemoryLoader("wav", AudioData_LoadWaveFromMemory);
  }
} g_builtinLoaders;

// Reads a little-endian 32-bit value byte by byte, so neither alignment nor the host's byte order
// matters: 2C 01 00 00 gives 300.
uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Half(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Packs four letters in the byte order Word reads, so the two compare directly: "RIFF" gives
// 0x46464952. The array of 5 is the four letters and the terminator.
constexpr uint32_t FourCC(const char (&id)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) | static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

}  // namespace

bool qenAudio::AddFileLoader(const char* extension, qenAudioFileLoader_t loader) {
  // The key is lower-cased because lookups use LowerExtension; a key with capitals would never be
  // found.
  qenStr key(extension);
  key.ToLower();
  if (FileLoaders().Find(key) != nullptr) {
    return false;
  }
  FileLoaders().Add(key, loader);
  return true;
}

bool qenAudio::AddMemoryLoader(const char* extension, qenAudioMemoryLoader_t loader) {
  qenStr key(extension);
  key.ToLower();
  if (MemoryLoaders().Find(key) != nullptr) {
    return false;
  }
  MemoryLoaders().Add(key, loader);
  return true;
}

// A caller that deletes a data itself must remove it here first, or AudioData_DestroyAll would
// delete it again.
bool qenAudio::RemoveCachedData(const char* name) { return DataCache().RemoveKey(qenStr(name)); }

qenAudioData* AudioData_FindCached(const char* name) {
  dataCache_t::node_t* node = DataCache().Find(qenStr(name));
  return node ? node->value : nullptr;
}

// Does not look for an entry of the same name; AudioData_Load and AudioData_LoadFromMemory do that
// before they call a loader.
void AudioData_AddCached(const char* name, qenAudioData* data) { DataCache().Add(qenStr(name), data); }

void AudioData_DestroyAll() {
  // The nodes stay in the map while their values are deleted, so Next can still walk on; Clear
  // drops them afterwards.
  for (dataCache_t::node_t* node = DataCache().First(); node != nullptr; node = DataCache().Next(node)) {
    delete node->value;
  }
  DataCache().Clear();
}

qenAudioData* AudioData_Load(const char* path) {
  if (qenAudioData* cached = AudioData_FindCached(path)) {
    return cached;
  }
  fileLoaderMap_t::node_t* node = FileLoaders().Find(LowerExtension(path));
  if (node != nullptr) {
    return node->value(path);
  }
  qenPlatform::cApp->Warning("qenAudio::GetAudioData: File (%s) contains a unknown/unsupported audio format\n", path);
  return nullptr;
}

qenAudioData* AudioData_LoadFromMemory(const char* path, const void* image, uint64_t size) {
  if (qenAudioData* cached = AudioData_FindCached(path)) {
    return cached;
  }
  memoryLoaderMap_t::node_t* node = MemoryLoaders().Find(LowerExtension(path));
  if (node != nullptr) {
    return node->value(path, image, size);
  }
  qenPlatform::cApp->Warning(
      "qenAudio::GetAudioDataFromMemory: File (%s) contains a unknown/unsupported audio format\n", path);
  return nullptr;
}

bool AudioData_LooseFilePath(const char* path, qenStr& out) {
  // The empty name is ruled out before path[1] is read, so that read stays within the string.
  if (path == nullptr || path[0] == '\0' || path[0] == '/' || path[0] == '\\' ||
      (path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))) {
    return false;
  }
  // ".." as a whole path component climbs out of the base folder.
  for (const char* p = path; *p != '\0';) {
    // Each pass takes one component, up to a slash of either kind or the end. "a/../b" is refused,
    // while "a..b/c" passes because no whole component is "..".
    const char* end = p;
    while (*end != '\0' && *end != '/' && *end != '\\') {
      ++end;
    }
    if (end - p == 2 && p[0] == '.' && p[1] == '.') {
      return false;
    }
    p = (*end == '\0') ? end : end + 1;
  }
  out = JoinPath(cvarBasePath.GetString(), path);
  return true;
}

// WAV --------------------------------------------------------------------------------

bool qenAudioDataWave::GetRawWavData(const char* path, const uint8_t* image, uint64_t size) {
  // Twelve bytes hold the RIFF id, its size and the WAVE id, so the size word at offset 4 can be
  // read below.
  if (image == nullptr || size < 12) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: RIFF header not found in %s\n", path);
    return false;
  }
  // Chunk ids are looked for at multiples of 4 only, up to the RIFF size and never past
  // the image.
  const uint64_t riffWords = (static_cast<uint64_t>(Word(image + 4)) + 8) / 4;
  // The smaller of the two bounds wins. A RIFF size of 36 gives (36 + 8) / 4 = 11 words, and a
  // 40-byte image lowers that to 10.
  const uint64_t numWords = riffWords < size / 4 ? riffWords : size / 4;
  auto find = [&](uint32_t id) -> int64_t {
    for (uint64_t w = 0; w < numWords; ++w) {
      if (Word(image + w * 4) == id) {
        return static_cast<int64_t>(w * 4);
      }
    }
    return -1;
  };
  if (find(FourCC("RIFF")) < 0) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: RIFF header not found in %s\n", path);
    return false;
  }
  if (find(FourCC("WAVE")) < 0) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: WAVE header not found in %s\n", path);
    return false;
  }
  const int64_t fmt = find(FourCC("fmt "));
  if (fmt < 0) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: fmt header not found in %s\n", path);
    return false;
  }
  const int64_t data = find(FourCC("data"));
  if (data < 0) {
    qenPlatform::cApp->Warning("kqenAudioDataWave::GetRawWavData: data header not found in %s\n", path);
    return false;
  }
  // The format chunk's 16 bytes and the data chunk's size word must lie in the image.
  const uint64_t fmtStart = static_cast<uint64_t>(fmt) + 8;
  // The first test proves that the chunk's size word lies in the image before the second one reads
  // it.
  if (fmtStart + 16 > size || static_cast<uint64_t>(Word(image + fmt + 4)) < 16) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: format chunk is cut off in %s\n", path);
    return false;
  }
  if (static_cast<uint64_t>(data) + 8 > size) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: data chunk is cut off in %s\n", path);
    return false;
  }
  const uint8_t* f = image + fmtStart;
  const uint16_t formatTag = Half(f);
  const uint16_t channels = Half(f + 2);
  const uint16_t bits = Half(f + 14);
  if (bits != 8 && bits != 16) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: %u bits per sample are not supported in %s\n",
                               static_cast<uint32_t>(bits), path);
    return false;
  }
  // A zero channel count would make frameBytes zero and the division below fail.
  if (channels == 0) {
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: no channels in %s\n", path);
    return false;
  }
  const uint64_t sampleStart = static_cast<uint64_t>(data) + 8;
  uint64_t dataSize = Word(image + data + 4);
  if (dataSize > size - sampleStart) {
    // A data size past the image keeps the whole frames that are present.
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * (bits / 8);
    // With 16-bit stereo a frame is 4 bytes, so 1003 bytes present give 250 frames, or 1000 bytes.
    dataSize = (size - sampleStart) / frameBytes * frameBytes;
    qenPlatform::cApp->Warning("qenAudioDataWave::GetRawWavData: data chunk of %s cut to %llu bytes\n", path,
                               static_cast<unsigned long long>(dataSize));
  }
  // An empty data chunk still asks for one byte, so a request for zero bytes never reaches the
  // allocator.
  void* samples = QEN_MALLOC(dataSize ? dataSize : 1, qenMemory::SoundHeap());
  if (dataSize != 0) {
    std::memcpy(samples, image + sampleStart, dataSize);
  }
  m_pData = samples;
  // The value fits: it began as a 32-bit word and can only have been made smaller.
  m_size = static_cast<uint32_t>(dataSize);
  m_formatTag = formatTag;
  m_channels = channels;
  m_sampleRate = Word(f + 4);
  m_byteRate = Word(f + 8);
  m_blockAlign = Half(f + 12);
  m_bitsPerSample = bits;
  m_bFromDisk = false;
  m_bStreamed = false;
  return true;
}

// Caches the data only after a good parse. The samples are copied, so the caller may free the
// image as soon as this returns.
qenAudioData* AudioData_LoadWaveFromMemory(const char* path, const void* image, uint64_t size) {
  qenAudioDataWave* data = new qenAudioDataWave;
  if (!data->GetRawWavData(path, static_cast<const uint8_t*>(image), size)) {
    delete data;
    return nullptr;
  }
  AudioData_AddCached(path, data);
  return data;
}

qenAudioData* AudioData_LoadWave(const char* path) {
  uint8_t* image = nullptr;
  const int64_t size = qen::cPakFile->ReadFile(path, &image, qenMemory::SoundHeap());
  // An image can come back even with a size of zero or less, so it is freed on this path as well.
  if (size <= 0 || image == nullptr) {
    if (image != nullptr) {
      QEN_FREE(image);
    }
    return nullptr;
  }
  qenAudioData* data = AudioData_LoadWaveFromMemory(path, image, static_cast<uint64_t>(size));
  QEN_FREE(image);
  return data;
}
