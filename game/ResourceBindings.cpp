// The resources' calls into the rooms above them, compiled with their owners: the sound
// effects' view of the level, the objects, the players and the reverb definitions, and
// the music's view of the level being played.

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/root/Engine.h"
#include "game/core/GameSettings.h"
#include "game/definitions/ReverbInfo.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Midi.h"
#include "game/resources/SFX.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"

namespace {

// The world's answers: the level's sprites and ambience list, the player manager's local
// players and their views, the engine's clock.
sprite_s* SpriteOf(qenSkarnObject* object) { return object != nullptr ? object->m_pSpriteOwner : nullptr; }

void AddSoundCount(qenSkarnObject* object, int32_t delta) {
  if (sprite_s* sprite = SpriteOf(object)) {
    const int32_t count = sprite->soundCount + delta;
    sprite->soundCount = count < 0 ? 0 : count;
  }
}

bool NearestListener(const qenVec3& p, qenVec3& origin, float& yaw, float& pitch) {
  const qenSkarnViewport* view = PlayerView(ClosestLocalPlayerEye(p, origin));
  if (view == nullptr) {
    return false;
  }
  yaw = view->GetYaw();
  pitch = view->GetPitch();
  return true;
}

qenVec3 ListenerPosition() {
  const int localUser = Cmd_GetLocalUser();
  qenSkarnPlayer* player =
      localUser >= 0 && localUser < qenSkarnGame::MAX_PLAYERS ? PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(localUser))
                                                              : nullptr;
  const qenSkarnViewport* view = PlayerView(player);
  return view != nullptr ? view->GetEye() : qenVec3();
}

int32_t AmbienceSprites(qenSkarnSFXWorld_t::ambience_t* out, int32_t max) {
  using namespace qenSkarnLevel;
  if (g_statusSpriteList.ListCount() <= STAT_AMBIENCE) {
    return 0;
  }
  int32_t count = 0;
  // A damaged chain cannot hold the walk longer than there are sprites.
  int64_t budget = static_cast<int64_t>(g_nSprites.Length());
  for (int i = g_statusSpriteList.Head(STAT_AMBIENCE); i >= 0 && count < max && budget-- > 0;
       i = g_statusSpriteList.Next(i)) {
    const sprite_s* sprite = GetSprite(i);
    if (sprite == nullptr) {
      break;
    }
    qenSkarnObject* object = sprite->object;
    if (object == nullptr || object->m_pSpriteOwner == nullptr || (object->m_flags & AF_POST)) {
      continue;
    }
    qenSkarnSFXWorld_t::ambience_t& a = out[count++];
    a = qenSkarnSFXWorld_t::ambience_t();
    a.object = object;
    a.sprite = i;
    if (const xsprite_s* x = sprite->extra >= 0 ? sprite->GetXSprite() : nullptr) {
      a.hasXSprite = true;
      a.on = x->bState;
      a.data1 = x->data1;
      a.data2 = x->data2;
      a.data3 = x->data3;
      a.data4 = x->data4;
      a.busy = x->busy;
    }
  }
  return count;
}

constexpr qenSkarnSFXWorld_t DEFAULT_WORLD = {
    .hasSprite = [](qenSkarnObject* object) { return SpriteOf(object) != nullptr; },
    .addSoundCount = AddSoundCount,
    .spriteSector =
        [](qenSkarnObject* object) { return SpriteOf(object) != nullptr ? SpriteOf(object)->sectnum : -1; },
    .isLocalPlayersBody =
        [](qenSkarnObject* object) {
          return SpriteOf(object) != nullptr &&
                 PlayerMgr()->IsLocalPlayerSprite(static_cast<int32_t>(SpriteOf(object)->index));
        },
    .nearestListener = NearestListener,
    .listenerPosition = ListenerPosition,
    .ambienceSprites = AmbienceSprites,
    .origin = [](qenSkarnObject* object) { return object->GetOrigin(); },
    .isPlayerBody = [](qenSkarnObject* object) { return object->m_pPlayer != nullptr; },
    .reverb = [](const char* name) { return ReverbInfo().Find(name); },
};

constexpr qenSkarnMidiHooks_t DEFAULT_MIDI_HOOKS = {
    .levelInEpisode =
        [] {
          const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
          return level != nullptr && level->m_episode != 0;
        },
};

}  // namespace

qenSkarnSFXWorld_t& SFX_World() {
  static qenSkarnSFXWorld_t s_world = DEFAULT_WORLD;
  return s_world;
}

const qenSkarnSFXWorld_t& DefaultSFXWorld() { return DEFAULT_WORLD; }

qenSkarnMidiHooks_t& MidiHooks() {
  static qenSkarnMidiHooks_t s_hooks = DEFAULT_MIDI_HOOKS;
  return s_hooks;
}

const qenSkarnMidiHooks_t& DefaultMidiHooks() { return DEFAULT_MIDI_HOOKS; }
