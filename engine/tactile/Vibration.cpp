/*
 * Plays vibration files on controllers. AttachController lets the factories build a device handle
 * and a player for it; Play loads and parses a file and sets one of the player's channels to its
 * first frame. UpdateAllPlayers then moves every player on by the elapsed time: Update passes the
 * due frames to FeedFrames, which turns them into strengths per channel, and Commit sums the
 * channels into one command to the device. The file cache, the list of players and the environment
 * hooks are shared by all players and have no locks here.
 */
#include "engine/tactile/Vibration.h"

#include <cstring>
#include <memory>

#include "engine/common/Assert.h"
#include "engine/platform/services/File.h"
#include "engine/platform/Timer.h"

namespace {

// Builds the value from little-endian bytes, so neither the alignment of the data nor the byte
// order of the machine matters. The casts come before the shifts because a top byte of 128 or more
// would overflow a signed int.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

qenVibration::environment_t g_environment;

bool VibrationEnabled() { return g_environment.vibrationEnabled ? g_environment.vibrationEnabled() : true; }

// Without a hook the volume is 0.5; a hook's value is clamped to 0 to 1.
float VibrationVolume() {
  float v = g_environment.vibrationVolume ? g_environment.vibrationVolume() : 0.5f;
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Copies the platform's buffer into a uint8_t array, so that the cache gets the same kind of
// buffer from here as from the readFile hook. On failure the platform's buffer is still freed and
// the caller's pointer stays untouched.
int64_t ReadThroughPlatform(const char* name, uint8_t** bytes) {
  void* data = nullptr;
  int64_t length = qenPlatform::cFile->ReadFile(name, &data);
  if (length <= 0 || !data) {
    if (data) {
      delete[] static_cast<char*>(data);
    }
    return length;
  }
  *bytes = new uint8_t[static_cast<size_t>(length)];
  std::memcpy(*bytes, data, static_cast<size_t>(length));
  delete[] static_cast<char*>(data);
  return length;
}

qenTMap<qenVibrationFile*, qenStr>& FileCache() {
  // Allocated once and never deleted, so the cache stays usable while other static objects are
  // destroyed at exit.
  static auto* cache = new qenTMap<qenVibrationFile*, qenStr>();
  return *cache;
}

// Remembers which handle belongs to which player, so that DetachController can delete both.
struct attached_t {
  qenVibrationPlayer* player;
  qenVibrationDeviceHandle* handle;
};

qenArray<attached_t>& Attached() {
  static auto* list = new qenArray<attached_t>(64);
  return *list;
}

// Constant initialization sets both list heads before any constructor runs, so factories in any
// source file can link themselves in during static initialization.
constinit qenVibrationDeviceHandleFactory* g_deviceFactories = nullptr;
constinit qenVibrationPlayerFactory* g_playerFactories = nullptr;

}  // namespace

// ---- BNVIB ----

void qenTactileBNVIBData::Parse(const uint8_t* bytes, uint64_t length) {
  // Stays false until every check has passed. After a failure the frames are empty, but header
  // fields may already hold values from the file.
  valid = false;
  frames.Clear();
  // The smallest file that can pass has a 4-byte size field, a 4-byte header and a 4-byte data
  // size, 12 bytes in all.
  if (!bytes || length < 12) {
    return;
  }
  headerSize = ReadU32(bytes);
  // The size does not count its own field. A header of 4 holds the format and the rate, 12 adds
  // the loop's start and end, and 16 adds the loop wait.
  if (headerSize != 4 && headerSize != 12 && headerSize != 16) {
    return;
  }
  format = ReadU16(bytes + 4);
  if (format != 3) {
    return;
  }
  sampleRate = ReadU16(bytes + 6);
  // Update advances by a fixed 0.2 frames per millisecond, which is right only for 200 frames per
  // second.
  if (sampleRate != 200) {
    return;
  }
  // The data size lies behind the header; the header itself must be in the file.
  if (length < 8ull + headerSize) {
    return;
  }
  dataSize = ReadU32(bytes + 4 + headerSize);
  // With a header of 12 and 400 bytes of data, the data size lies at offset 16, the frames start
  // at 20, and the file needs 420 bytes for its 100 frames. The sum is done in 64 bits so that a
  // huge data size cannot wrap around and pass.
  if (dataSize == 0 || dataSize % 4 != 0 || length < static_cast<uint64_t>(headerSize) + dataSize + 8) {
    return;
  }
  hasLoop = headerSize >= 12;
  hasLoopWait = headerSize == 16;
  loopStart = hasLoop ? ReadU32(bytes + 8) : 0;
  loopEnd = hasLoop ? ReadU32(bytes + 12) : 0;
  loopWait = hasLoopWait ? ReadU32(bytes + 16) : 0;
  const uint8_t* source = bytes + 8 + headerSize;
  uint32_t count = dataSize / 4;
  frames.SetLength(count);
  for (uint32_t i = 0; i < count; i++) {
    frames[i] = qenTactileFrame_t{source[i * 4], source[i * 4 + 1], source[i * 4 + 2], source[i * 4 + 3]};
  }
  valid = true;
}

// ---- the generic player ----

qenTactileGenericBNVIBPlayer::qenTactileGenericBNVIBPlayer() = default;

qenTactileGenericBNVIBPlayer::~qenTactileGenericBNVIBPlayer() {
  // The map holds plain pointers that belong to the player, so they are deleted before the map is
  // cleared. Deleting a value leaves its node intact for the step to the next one.
  for (auto* node = m_data.First(); node; node = m_data.Next(node)) {
    delete node->value;
  }
  m_data.Clear();
}

bool qenTactileGenericBNVIBPlayer::AnyChannelActive() const {
  for (const channelPlay_t& play : m_channels) {
    if (play.data) {
      return true;
    }
  }
  return false;
}

// Returns the channel on success and -1 when nothing is started. A new file replaces whatever the
// channel was playing.
int32_t qenTactileGenericBNVIBPlayer::Play(const char* fileName, int32_t channel) {
  if (!VibrationEnabled() || !CanPlay()) {
    return -1;
  }
  if (g_environment.isGameControllerActive && !g_environment.isGameControllerActive(ControllerIndex(), 2)) {
    return -1;
  }
  // A bad channel is a caller's error; after the report nothing is started, so no
  // record outside the four is touched.
  QEN_ASSERT(channel >= CHANNEL_WEAPON && channel < CHANNEL_MAX);
  if (channel < CHANNEL_WEAPON || channel >= CHANNEL_MAX || !fileName) {
    return -1;
  }
  qenVibrationFile* file = qenVibration::GetVibrationFile(fileName);
  if (!file) {
    return -1;
  }
  qenTactileBNVIBData* data = nullptr;
  qenStr key(fileName);
  if (auto* node = m_data.Find(key)) {
    data = node->value;
  }
  if (!data) {
    // The parsed frames are a copy kept per player and file name until the player is destroyed.
    // The channels' frame pointers therefore stay valid even when the file cache is cleared. A
    // file that fails to parse is kept too and is not parsed again.
    data = new qenTactileBNVIBData();
    data->Parse(file->bytes, file->length);
    m_data.Add(key, data);
  }
  channelPlay_t& play = m_channels[channel];
  if (data->valid) {
    play.data = data;
    play.current = data->frames.Ptr();
    play.end = data->frames.Ptr() + data->frames.Length();
    play.lastUpdateTime = Timer_Milliseconds();
    play.fraction = 0;
  }
  channelState_t& state = m_states[channel];
  state.fileName = fileName;
  state.lowStrength = 0.0f;
  state.highStrength = 0.0f;
  state.combinedStrength = 0.0f;
  return channel;
}

// The name stays in the channel's state after playback ends, so the channel must be found active
// first. That test also keeps the index in range.
bool qenTactileGenericBNVIBPlayer::IsPlaying(int32_t channel, const char* fileName) {
  if (!IsChannelActive(channel) || !fileName) {
    return false;
  }
  return std::strcmp(m_states[channel].fileName.c_str(), fileName) == 0;
}

bool qenTactileGenericBNVIBPlayer::IsChannelActive(int32_t channel) {
  return channel >= 0 && channel < CHANNEL_MAX && m_channels[channel].data != nullptr;
}

void qenTactileGenericBNVIBPlayer::SetPaused(bool paused) {
  if (m_bPaused && !paused) {
    // Paused time is not played.
    int64_t now = Timer_Milliseconds();
    // Without the new start time, a pause of 3000 ms would skip about 600 frames on the first
    // Update afterwards.
    for (channelPlay_t& play : m_channels) {
      play.lastUpdateTime = now;
    }
  }
  m_bPaused = paused;
}

// Sends nothing itself; the device follows at the next Commit.
void qenTactileGenericBNVIBPlayer::StopChannel(int32_t channel) {
  if (channel < 0 || channel >= CHANNEL_MAX) {
    return;
  }
  m_states[channel].lowStrength = 0.0f;
  m_states[channel].highStrength = 0.0f;
  m_states[channel].combinedStrength = 0.0f;
  m_channels[channel].data = nullptr;
}

void qenTactileGenericBNVIBPlayer::StopAll() {
  for (channelPlay_t& play : m_channels) {
    play.data = nullptr;
  }
}

void qenTactileGenericBNVIBPlayer::Update() {
  if (m_bPaused) {
    return;
  }
  if (g_environment.ticCount) {
    int64_t tic = g_environment.ticCount();
    // Several calls within one tic count as one, so the device gets at most one command per tic.
    // Without the hook, every call goes through.
    if (tic == m_lastUpdateTic) {
      return;
    }
    m_lastUpdateTic = tic;
  }
  int64_t now = Timer_Milliseconds();
  for (int32_t channel = 0; channel < CHANNEL_MAX; channel++) {
    channelPlay_t& play = m_channels[channel];
    if (!play.data) {
      continue;
    }
    if (play.current < play.end) {
      // Elapsed milliseconds in 16.16 fixed point at 0.2 frames per millisecond.
      uint64_t step = static_cast<uint64_t>(now - play.lastUpdateTime) * 13107u;
      uint64_t left = static_cast<uint64_t>(play.end - play.current);
      uint64_t whole = step >> 16;
      uint64_t n = whole < left ? whole : left;
      // 5 ms give 5 * 13107 = 65535, just short of a frame; 6 ms give 78642, which is one frame.
      // When none is due, the start time is left alone so that short intervals add up instead of
      // being lost.
      if (n > 0) {
        FeedFrames(channel, play.current, static_cast<uint32_t>(n));
        play.lastUpdateTime = now;
        // The rest below one frame is carried over. Updates every 16 ms give 209712 each, which is
        // 3 frames and a rest of 13104; at the sixth the carried 65520 brings the total to 275232
        // and the position moves by 4.
        uint64_t total = step + play.fraction;
        uint64_t advance = total >> 16;
        // The advance is compared with the frames left before it is added, so the pointer cannot
        // pass the end.
        play.current = advance < left ? play.current + advance : play.end;
        play.fraction = static_cast<uint16_t>(total & 0xFFFF);
      }
    }
    if (play.current >= play.end) {
      play.data = nullptr;
    }
  }
  // Runs after all channels are done, including those that just ended, so when the last one ends
  // Commit silences the device.
  Commit();
}

// ---- the SDL player ----

qenVibrationPlayerSDL::qenVibrationPlayerSDL(qenVibrationDeviceHandleSDL* device) { m_pDevice = device; }

bool qenVibrationPlayerSDL::CanPlay() { return Device() && Device()->IsUsable(); }

int32_t qenVibrationPlayerSDL::ControllerIndex() { return Device() ? Device()->m_controllerIndex : -1; }

// Does not check the device; callers must have found it usable. The effect runs without end from
// Open on, so changing its magnitudes is enough to change the rumble.
void qenVibrationPlayerSDL::SendMagnitudes(uint16_t large, uint16_t small) {
  qenVibrationDeviceHandleSDL* device = Device();
  device->m_largeMagnitude = large;
  device->m_smallMagnitude = small;
  device->m_pHaptic->UpdateLeftRightEffect(device->m_effectId, device->m_effectLength, large, small);
}

// Averages the frames that fell due, so a longer interval does not give a stronger rumble. At
// volume 1, one frame with amplitudes 162 low and 48 high gives 6144 and 24576; a simple-rumble
// device gets their sum over 65536, about 0.47.
void qenVibrationPlayerSDL::FeedFrames(int32_t channel, const qenTactileFrame_t* frames, uint32_t count) {
  if (count == 0 || channel < 0 || channel >= CHANNEL_MAX) {
    return;
  }
  float v = VibrationVolume();
  float low = 0.0f;
  float high = 0.0f;
  for (uint32_t i = 0; i < count; i++) {
    low += static_cast<float>(frames[i].lowAmplitude) * v / 648.0f * 24576.0f;
    high += static_cast<float>(frames[i].highAmplitude) * v / 48.0f * 24576.0f;
  }
  low /= static_cast<float>(count);
  high /= static_cast<float>(count);
  channelState_t& state = m_states[channel];
  if (Device()->m_bSimpleRumble) {
    float combined = (low + high) / 65536.0f;
    state.combinedStrength = combined < 0.0f ? 0.0f : (combined > 1.0f ? 1.0f : combined);
  } else {
    state.lowStrength = low;
    state.highStrength = high;
  }
}

void qenVibrationPlayerSDL::Commit() {
  qenVibrationDeviceHandleSDL* device = Device();
  if (!device || !device->IsUsable()) {
    return;
  }
  if (!AnyChannelActive()) {
    if (device->m_bSimpleRumble) {
      device->m_pHaptic->RumbleStop();
    } else {
      SendMagnitudes(0, 0);
    }
    return;
  }
  if (device->m_bSimpleRumble) {
    float sum = 0.0f;
    for (channelState_t& state : m_states) {
      sum += state.combinedStrength;
      // Strengths are used up by each Commit, so a channel that feeds nothing before the next one
      // adds nothing to it.
      state.combinedStrength = 0.0f;
    }
    device->m_pHaptic->RumblePlay(sum < 0.0f ? 0.0f : (sum > 1.0f ? 1.0f : sum), 5);
    return;
  }
  float large = 0.0f;
  float small = 0.0f;
  for (channelState_t& state : m_states) {
    large += state.lowStrength;
    small += state.highStrength;
    state.lowStrength = 0.0f;
    state.highStrength = 0.0f;
  }
  // Clamped before the conversion, because a float outside the range of uint16_t has no defined
  // result. A high amplitude of 255 at volume 1 gives 130560 and is sent as 32767.
  auto clamp = [](float x) { return static_cast<uint16_t>(x < 0.0f ? 0.0f : (x > 32767.0f ? 32767.0f : x)); };
  SendMagnitudes(clamp(large), clamp(small));
}

void qenVibrationPlayerSDL::SetPaused(bool paused) {
  // Read before the base class changes it, so that repeating the same state sends no command to
  // the device.
  bool wasPaused = IsPaused();
  qenTactileGenericBNVIBPlayer::SetPaused(paused);
  qenVibrationDeviceHandleSDL* device = Device();
  if (!device || !device->IsUsable() || wasPaused == paused) {
    return;
  }
  bool canPause = (device->m_pHaptic->Query() & qenHapticDevice::HAPTIC_PAUSE) != 0;
  if (paused) {
    if (device->m_bSimpleRumble) {
      device->m_pHaptic->RumbleStop();
    } else if (canPause) {
      device->m_pHaptic->Pause();
    } else {
      // A device that cannot pause is silenced instead. Update does nothing while paused, so it
      // stays silent until the first Commit after the pause.
      SendMagnitudes(0, 0);
    }
  } else if (canPause) {
    device->m_pHaptic->Unpause();
  }
}

void qenVibrationPlayerSDL::StopAll() {
  // The base class only ends the channels. Their strengths are cleared below, or they would add to
  // the sum of the next Commit.
  qenTactileGenericBNVIBPlayer::StopAll();
  qenVibrationDeviceHandleSDL* device = Device();
  if (!device || !device->IsUsable()) {
    return;
  }
  if (device->m_bSimpleRumble) {
    for (channelState_t& state : m_states) {
      state.combinedStrength = 0.0f;
    }
    device->m_pHaptic->RumblePlay(0.0f, qenHapticDevice::HAPTIC_INFINITY);
  } else {
    for (channelState_t& state : m_states) {
      state.lowStrength = 0.0f;
      state.highStrength = 0.0f;
    }
    SendMagnitudes(0, 0);
  }
}

// ---- the SDL device handle ----

qenVibrationDeviceHandleSDL::~qenVibrationDeviceHandleSDL() { Close(); }

// True means that the device was opened, not that it can rumble. The left-right effect is
// preferred, since it drives both motors separately; simple rumble is the fallback.
bool qenVibrationDeviceHandleSDL::Open(const qenRumbleController_t& controller) {
  m_instanceId = controller.instanceId;
  m_pHaptic = qenVibration::OpenHaptic(controller);
  if (!m_pHaptic) {
    return false;
  }
  if (m_pHaptic->Query() & qenHapticDevice::HAPTIC_LEFTRIGHT) {
    m_effectLength = qenHapticDevice::HAPTIC_INFINITY;
    m_largeMagnitude = 0;
    m_smallMagnitude = 0;
    m_controllerIndex = controller.controllerIndex;
    // Created with zero magnitudes and an endless length, then started once: it runs silently
    // until SendMagnitudes changes it.
    m_effectId = m_pHaptic->NewLeftRightEffect(m_effectLength, 0, 0);
    if (m_effectId >= 0) {
      m_pHaptic->RunEffect(m_effectId, 1);
    }
  } else if (m_pHaptic->RumbleSupported() && m_pHaptic->RumbleInit()) {
    m_bSimpleRumble = true;
    m_controllerIndex = controller.controllerIndex;
  }
  return true;
}

// Can be called repeatedly, and the destructor calls it again. The effect is ended before the
// device is deleted because it needs the open device.
void qenVibrationDeviceHandleSDL::Close() {
  if (m_pHaptic) {
    if (m_bSimpleRumble) {
      m_pHaptic->RumbleStop();
    } else if (m_effectId >= 0) {
      m_pHaptic->DestroyEffect(m_effectId);
    }
    delete m_pHaptic;
    m_pHaptic = nullptr;
  }
  m_effectId = -1;
  m_bSimpleRumble = false;
  m_instanceId = -1;
}

bool qenVibrationDeviceHandleSDL::MatchesController(const qenRumbleController_t& controller) {
  return m_instanceId >= 0 && controller.instanceId == m_instanceId;
}

// ---- factories and the players list ----

qenVibrationDeviceHandleFactory::qenVibrationDeviceHandleFactory() : m_pNext(g_deviceFactories) {
  // New factories go to the front of the list, so the one constructed last is asked first.
  g_deviceFactories = this;
}

qenVibrationPlayerFactory::qenVibrationPlayerFactory() : m_pNext(g_playerFactories) {
  g_playerFactories = this;
}

namespace {

class qenVibrationDeviceHandleFactorySDL : public qenVibrationDeviceHandleFactory {
 public:
  qenVibrationDeviceHandle* Create(const qenRumbleController_t& controller) override {
    auto* handle = new qenVibrationDeviceHandleSDL();
    // The result is not used: a controller without haptics still gets a handle and a player, and
    // the player tests IsUsable before it sends commands.
    handle->Open(controller);
    return handle;
  }
  bool Supports(const qenRumbleController_t& controller) override { return controller.controllerIndex >= 0; }
};

class qenVibrationPlayerFactorySDL : public qenVibrationPlayerFactory {
 public:
  qenVibrationPlayer* Create(qenVibrationDeviceHandle* device) override {
    // The plain cast relies on Supports having checked the type first, as AttachController does.
    return new qenVibrationPlayerSDL(static_cast<qenVibrationDeviceHandleSDL*>(device));
  }
  bool Supports(qenVibrationDeviceHandle* device) override {
    return dynamic_cast<qenVibrationDeviceHandleSDL*>(device) != nullptr;
  }
};

qenVibrationDeviceHandleFactorySDL g_deviceFactorySDL;
qenVibrationPlayerFactorySDL g_playerFactorySDL;

}  // namespace

namespace qenVibration {

environment_t SetEnvironment(const environment_t& environment) {
  environment_t old = g_environment;
  g_environment = environment;
  return old;
}

// Files stay owned by the cache, and callers must not delete them. A failed read is not
// remembered, so the next call tries again. A readFile hook must allocate its buffer with new[],
// since it is released with delete[].
qenVibrationFile* GetVibrationFile(const char* name) {
  if (!name) {
    return nullptr;
  }
  qenStr key(name);
  if (auto* node = FileCache().Find(key)) {
    return node->value;
  }
  uint8_t* bytes = nullptr;
  int64_t length =
      g_environment.readFile ? g_environment.readFile(name, &bytes) : ReadThroughPlatform(name, &bytes);
  if (length <= 0 || !bytes) {
    delete[] bytes;
    return nullptr;
  }
  auto* file = new qenVibrationFile();
  file->name = name;
  file->bytes = bytes;
  file->length = static_cast<uint64_t>(length);
  FileCache().Add(key, file);
  return file;
}

// Pointers returned earlier by GetVibrationFile become invalid here.
void ClearFileCache() {
  qenTMap<qenVibrationFile*, qenStr>& cache = FileCache();
  for (auto* node = cache.First(); node; node = cache.Next(node)) {
    delete node->value;
  }
  cache.Clear();
}

qenArray<qenVibrationPlayer*>& Players() {
  static auto* players = new qenArray<qenVibrationPlayer*>(64);
  return *players;
}

// The first device factory that supports the controller decides: if it makes no handle, or no
// player factory accepts the handle, the result is null and no other device factory is tried.
qenVibrationPlayer* AttachController(const qenRumbleController_t& controller) {
  for (qenVibrationDeviceHandleFactory* f = g_deviceFactories; f; f = f->m_pNext) {
    if (!f->Supports(controller)) {
      continue;
    }
    qenVibrationDeviceHandle* handle = f->Create(controller);
    if (!handle) {
      return nullptr;
    }
    for (qenVibrationPlayerFactory* p = g_playerFactories; p; p = p->m_pNext) {
      if (p->Supports(handle)) {
        qenVibrationPlayer* player = p->Create(handle);
        if (!Players().Contains(player)) {
          Players().Append(player);
        }
        Attached().Append(attached_t{player, handle});
        return player;
      }
    }
    handle->Close();
    delete handle;
    return nullptr;
  }
  return nullptr;
}

void DetachController(qenVibrationPlayer* player) {
  if (!player) {
    return;
  }
  // Stopping needs the device, so it comes first. The player leaves the list before it is deleted
  // so that UpdateAllPlayers cannot reach it, and the handle goes last because the player points
  // to it.
  player->StopAll();
  Players().Remove(player);
  qenVibrationDeviceHandle* handle = nullptr;
  qenArray<attached_t>& attached = Attached();
  for (uint32_t i = 0; i < attached.Length(); i++) {
    if (attached[i].player == player) {
      handle = attached[i].handle;
      attached.RemoveIndex(i);
      break;
    }
  }
  delete player;
  if (handle) {
    handle->Close();
    delete handle;
  }
}

void UpdateAllPlayers() {
  qenArray<qenVibrationPlayer*>& players = Players();
  for (uint32_t i = 0; i < players.Length(); i++) {
    players[i]->Update();
  }
}

}  // namespace qenVibration
