#pragma once
// Controller rumble from BNVIB vibration files. Each controller that can rumble gets a
// device handle and a vibration player with four channels; the game starts a file on a
// channel, and the game thread's update turns the frames that fell due (200 per second)
// into motor strengths, mixes the channels and sends the result to the device.
//
// Threading: Play, Update and the rest run on the game thread; attaching and detaching
// controllers happens on the main thread in the platform input. The players list and the
// caches have no lock of their own.
//
// Seams: the device sits behind qenHapticDevice (an SDL haptic device, or the fake in
// FakeHapticDevice.h); the outside state the player reads (g_vibration,
// g_vibrationVolume, whether the controller's buttons were used, the engine's tic count,
// reading a file) comes through qenVibration::environment_t, which the console
// variables, the platform input, the engine and the package file system install.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"

constexpr int32_t CHANNEL_WEAPON = 0;
constexpr int32_t CHANNEL_MAX = 4;

// A vibration file as read from the packages; kept in a process-wide cache until exit.
struct qenVibrationFile {
  qenStr name;
  uint8_t* bytes = nullptr;  // owned
  uint64_t length = 0;

  qenVibrationFile() = default;
  ~qenVibrationFile() { delete[] bytes; }
  qenVibrationFile(const qenVibrationFile&) = delete;
  qenVibrationFile& operator=(const qenVibrationFile&) = delete;
};

struct qenTactileFrame_t {
  uint8_t lowAmplitude;
  uint8_t lowFrequency;
  uint8_t highAmplitude;
  uint8_t highFrequency;
};
static_assert(sizeof(qenTactileFrame_t) == 4);

// A parsed BNVIB file. Loop fields are kept; playback plays a file once from start to end.
struct qenTactileBNVIBData {
  uint32_t headerSize = 0;
  uint16_t format = 0;
  uint16_t sampleRate = 0;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  uint32_t loopWait = 0;
  uint32_t dataSize = 0;
  bool hasLoopWait = false;
  bool hasLoop = false;
  bool valid = false;
  qenArray<qenTactileFrame_t> frames{64};

  // Checks the format's rules in order and fills the fields; a failure leaves it invalid.
  void Parse(const uint8_t* bytes, uint64_t length);
};

// What the player needs of one haptic device. Query bits and lengths are SDL's.
class qenHapticDevice {
 public:
  static constexpr uint32_t HAPTIC_LEFTRIGHT = 1u << 2;
  static constexpr uint32_t HAPTIC_PAUSE = 1u << 15;
  static constexpr uint32_t HAPTIC_INFINITY = 4294967295u;

  virtual ~qenHapticDevice() = default;
  virtual uint32_t Query() = 0;
  virtual bool RumbleSupported() = 0;
  virtual bool RumbleInit() = 0;
  virtual bool RumblePlay(float strength, uint32_t lengthMs) = 0;
  virtual bool RumbleStop() = 0;
  // A left/right effect; its id, negative on failure.
  virtual int NewLeftRightEffect(uint32_t length, uint16_t largeMagnitude, uint16_t smallMagnitude) = 0;
  virtual bool RunEffect(int effect, uint32_t iterations) = 0;
  virtual bool UpdateLeftRightEffect(int effect, uint32_t length, uint16_t largeMagnitude,
                                     uint16_t smallMagnitude) = 0;
  virtual void DestroyEffect(int effect) = 0;
  virtual bool Pause() = 0;
  virtual bool Unpause() = 0;
};

// A controller as the platform input hands it over: its SDL joystick, the joystick's
// instance id and its slot in the platform input.
struct qenRumbleController_t {
  void* joystick = nullptr;  // SDL_Joystick*
  int32_t instanceId = -1;
  int32_t controllerIndex = -1;
};

class qenVibrationDeviceHandle {
 public:
  virtual ~qenVibrationDeviceHandle() = default;
  virtual bool Open(const qenRumbleController_t& controller) = 0;
  virtual void Close() = 0;
  virtual bool MatchesDeviceIndex(int32_t deviceIndex) = 0;
  virtual bool MatchesController(const qenRumbleController_t& controller) = 0;
};

class qenVibrationDeviceHandleSDL : public qenVibrationDeviceHandle {
 public:
  ~qenVibrationDeviceHandleSDL() override;
  bool Open(const qenRumbleController_t& controller) override;
  void Close() override;
  bool MatchesDeviceIndex(int32_t deviceIndex) override;
  bool MatchesController(const qenRumbleController_t& controller) override;

  bool IsOpen() const { return m_pHaptic != nullptr; }
  // Neither an effect nor simple rumble: the handle never rumbles.
  bool IsUsable() const { return m_pHaptic && (m_bSimpleRumble || m_effectId >= 0); }

  int32_t m_instanceId = -1;
  qenHapticDevice* m_pHaptic = nullptr;  // owned
  bool m_bSimpleRumble = false;
  uint32_t m_effectLength = qenHapticDevice::HAPTIC_INFINITY;
  uint16_t m_largeMagnitude = 0;
  uint16_t m_smallMagnitude = 0;
  int m_effectId = -1;
  int32_t m_controllerIndex = -1;
};

class qenVibrationPlayer {
 public:
  // Stops nothing; the owner calls StopAll first.
  virtual ~qenVibrationPlayer() = default;
  // The channel, or -1 when nothing was started.
  virtual int32_t Play(const char* fileName, int32_t channel) = 0;
  virtual bool IsPlaying(int32_t channel, const char* fileName) = 0;
  virtual bool IsChannelActive(int32_t channel) = 0;
  virtual void SetPaused(bool paused) = 0;
  virtual void StopChannel(int32_t channel) = 0;
  virtual void StopAll() = 0;
  virtual void Update() = 0;
};

class qenTactileGenericBNVIBPlayer : public qenVibrationPlayer {
 public:
  qenTactileGenericBNVIBPlayer();
  ~qenTactileGenericBNVIBPlayer() override;

  int32_t Play(const char* fileName, int32_t channel) override;
  bool IsPlaying(int32_t channel, const char* fileName) override;
  bool IsChannelActive(int32_t channel) override;
  void SetPaused(bool paused) override;
  void StopChannel(int32_t channel) override;
  void StopAll() override;
  void Update() override;
  virtual void FeedFrames(int32_t channel, const qenTactileFrame_t* frames, uint32_t count) = 0;
  virtual void Commit() = 0;

  struct channelPlay_t {
    qenTactileBNVIBData* data = nullptr;  // null when inactive
    const qenTactileFrame_t* current = nullptr;
    const qenTactileFrame_t* end = nullptr;
    int64_t lastUpdateTime = 0;
    uint16_t fraction = 0;
  };
  struct channelState_t {
    qenStr fileName;
    float lowStrength = 0.0f;
    float highStrength = 0.0f;
    float combinedStrength = 0.0f;
  };

  const channelState_t& ChannelState(int32_t channel) const { return m_states[channel]; }

 protected:
  // Whether Play may start anything on this device.
  virtual bool CanPlay() = 0;
  virtual int32_t ControllerIndex() = 0;
  bool IsPaused() const { return m_bPaused; }
  bool AnyChannelActive() const;

  qenVibrationDeviceHandle* m_pDevice = nullptr;
  qenTMap<qenTactileBNVIBData*, qenStr> m_data;
  bool m_bPaused = false;
  channelPlay_t m_channels[CHANNEL_MAX];
  channelState_t m_states[CHANNEL_MAX];
  int64_t m_lastUpdateTic = INT64_MIN;
};

class qenVibrationPlayerSDL : public qenTactileGenericBNVIBPlayer {
 public:
  explicit qenVibrationPlayerSDL(qenVibrationDeviceHandleSDL* device);
  void SetPaused(bool paused) override;
  void StopAll() override;
  void FeedFrames(int32_t channel, const qenTactileFrame_t* frames, uint32_t count) override;
  void Commit() override;

 protected:
  bool CanPlay() override;
  int32_t ControllerIndex() override;
  void SendMagnitudes(uint16_t large, uint16_t small);

  qenVibrationDeviceHandleSDL* Device() const { return static_cast<qenVibrationDeviceHandleSDL*>(m_pDevice); }
};

// Factories register themselves from static initialisers at the head of their lists.
class qenVibrationDeviceHandleFactory {
 public:
  qenVibrationDeviceHandleFactory();
  virtual ~qenVibrationDeviceHandleFactory() = default;
  virtual qenVibrationDeviceHandle* Create(const qenRumbleController_t& controller) = 0;
  virtual bool Supports(const qenRumbleController_t& controller) = 0;
  qenVibrationDeviceHandleFactory* m_pNext = nullptr;
};

class qenVibrationPlayerFactory {
 public:
  qenVibrationPlayerFactory();
  virtual ~qenVibrationPlayerFactory() = default;
  virtual qenVibrationPlayer* Create(qenVibrationDeviceHandle* device) = 0;
  virtual bool Supports(qenVibrationDeviceHandle* device) = 0;
  qenVibrationPlayerFactory* m_pNext = nullptr;
};

namespace qenVibration {

struct environment_t {
  bool (*vibrationEnabled)() = nullptr;  // g_vibration; on when null
  float (*vibrationVolume)() = nullptr;  // g_vibrationVolume; 0.5 when null
  bool (*isGameControllerActive)(int32_t controllerIndex, int32_t mask) = nullptr;  // true when null
  int64_t (*ticCount)() = nullptr;  // no same-tic check when null
  // Reads a whole file through the package file system into a new[] buffer; returns the
  // length, 0 or less for none. Null reads through the platform file layer.
  int64_t (*readFile)(const char* name, uint8_t** bytes) = nullptr;
};
// Installs the readers (null members keep their defaults); returns the previous set.
environment_t SetEnvironment(const environment_t& environment);

// Opens a haptic device for a controller's joystick (null when it has none). The
// default goes through SDL; tests install one that hands out fakes.
using hapticOpenFn_t = qenHapticDevice* (*)(const qenRumbleController_t& controller);
hapticOpenFn_t SetHapticOpener(hapticOpenFn_t opener);
qenHapticDevice* OpenHaptic(const qenRumbleController_t& controller);

// The process-wide file cache: null when the file cannot be read (not cached then).
qenVibrationFile* GetVibrationFile(const char* name);
void ClearFileCache();

// Attaches rumble to a controller: a handle from the first factory that supports it and
// a player from the first player factory that supports the handle; the player joins the
// players list. Null when no factory fits.
qenVibrationPlayer* AttachController(const qenRumbleController_t& controller);
// StopAll, leave the list, destroy the player, close and destroy the handle.
void DetachController(qenVibrationPlayer* player);
// Updates every attached player; the game frame calls it after each tic and after drawing.
void UpdateAllPlayers();
// The attached players (created on first use).
qenArray<qenVibrationPlayer*>& Players();

}  // namespace qenVibration
