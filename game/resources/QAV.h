#pragma once
// QAV animations: layered 2D animations (weapon views, HUD pieces, logos, menu
// decorations) read from QAV lumps of the RFF archives into a cache keyed by id that
// lives for the whole run, and the playing instance that steps frames once per game tic,
// raises each frame's trigger and sound events and draws the current frame as up to
// eight textured quads on the 320 x 200 QAV plane, stretched over the 320 x 240 virtual
// screen.
//
// Lumps are outside input: a frame count of 0, or one whose frames do not fit in the
// lump, is refused and nothing is cached.
//
// Threading: lookups, ticking and drawing run on the game thread and take no lock; the
// drawing itself goes through render commands to the thread that executes them.

#include <cstdint>
#include <vector>

#include "engine/math/Matrix.h"

class qenBufferStream;

inline constexpr int32_t QAV_LAYER_COUNT = 8;

class qenSkarnQAV {
 public:
  static constexpr uint32_t HEADER_SIZE = 36;
  static constexpr uint32_t FRAME_SIZE = 204;
  static constexpr uint32_t LAYER_SIZE = 24;

  // Layer flags.
  enum layerFlags_e : uint32_t {
    LAYER_TRANSLUCENT = 0x01,
    LAYER_FLIP_Y = 0x04,
    LAYER_CORNER = 0x10,  // the tile's top-left corner sits on the position
    LAYER_TRANSLUCENT_R = 0x20,
    LAYER_FLIP_X = 0x100,
  };

  struct qavLayer_t {
    int16_t tile = 0;  // 0 or less: empty
    int32_t x = 0;
    int32_t y = 0;
    int32_t scale = 0;  // 16.16
    int8_t shade = 0;
    uint8_t palette = 0;
    int16_t angle = 0;  // 2048ths of a turn
    uint32_t flags = 0;
  };

  struct qavFrame_t {
    int32_t trigger[2] = {};
    int32_t sound[2] = {};
    uint16_t soundValue[2] = {};
    qavLayer_t layers[QAV_LAYER_COUNT];
  };

  struct qav_t {
    uint8_t format[2] = {};
    uint16_t reserved = 0;
    uint32_t dwFrames = 0;
    uint32_t ticksPerFrame = 0;
    uint32_t duration = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    uint8_t reserved2[8] = {};
    std::vector<qavFrame_t> frames;
  };

  // The animation of that id, parsed on first use; null for a missing, empty or damaged
  // lump, on this and every later call.
  static qav_t* GetQAV(int32_t id);
  // Parses a whole lump; false (nothing usable in `out`) for a damaged one. `id` only
  // names the lump in messages.
  static bool Parse(qenBufferStream& stream, int32_t id, qav_t& out);
  // Tests: the cache emptied, and an animation built in memory cached under an id.
  static void ClearCacheForTests();
  static qav_t* AddForTests(int32_t id, qav_t qav);
};

// A playing animation. Weapons derive from it and override the two frame events.
struct cUniformBufferColorPalette;

class qenSkarnQAVObject {
 public:
  virtual ~qenSkarnQAVObject() = default;
  // Raised when a frame whose trigger is above 0 is left.
  virtual void OnTrigger(int32_t /*trigger*/) {}
  // Raised when a frame whose sound is above 0 is left, with the frame's value + 16.
  virtual void OnSound(int32_t /*sound*/, int32_t /*value*/) {}

  // Starts the animation from frame 0, unless a one-shot still has time left.
  void PlayQAV(int32_t id, bool loop = false);
  // One game tic.
  void Tick();
  const qenSkarnQAV::qavFrame_t& GetCurrentFrame() const;
  // The layer's position in the current frame.
  void GetLayerOrigin(int32_t layer, float& x, float& y) const;
  // Draws the current frame offset by (x, y). A non-zero palette replaces every layer's;
  // stateSet tells that the caller has set the drawing state already (SetDrawState).
  void Draw(float x, float y, uint8_t alpha, int8_t shade, uint8_t palette, bool stateSet);
  // The drawing state of QAVs, for callers that draw several in a row.
  static void SetDrawState();
  // Render-command side: the current model-view stretched by 1.2 in y, which puts a
  // 320 x 200 plane on the 320 x 240 virtual screen (QAVs and the classic screens).
  static qenMatrix PlaneModelView();
  // The same with that palette's texture and the screen-effect values of the
  // "ColorPalette" block (a player's weapon over the view).
  static void SetDrawState(uint8_t palette, const cUniformBufferColorPalette& tint);

  qenSkarnQAV::qav_t* m_pQAV = nullptr;  // owned by the cache
  int32_t m_id = 0;
  float m_frameClock = 0.0f;
  uint32_t m_dwCurFrame = 0;
  bool m_bPlaying = false;
  bool m_bLooping = false;
  float m_remaining = 0.0f;
  float m_blend = 0.0f;
  float m_originX = 0.0f;
  float m_originY = 0.0f;
};
