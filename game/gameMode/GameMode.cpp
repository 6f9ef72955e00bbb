/*
 * Keeps the table of mode classes and the one live mode object, and supplies what the modes share:
 * player record helpers, start lists and the making of player bodies. Registrations fill the table
 * by number, and CreateGameMode looks up the selected number there. Modes with starts gather them
 * through CollectStarts or a save, pick one in SpawnPlayer and pass its sprite index to
 * CreatePlayerBody. The list has to be filled before players spawn, or they land at the map's own
 * start.
 */
#include "game/gameMode/GameMode.h"

#include <cstring>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/gameMode/ModeFlowHooks.h"
#include "game/core/PlayState.h"
#include "game/player/Achievements.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Automap.h"
#include "game/world/Object.h"

QEN_IMPLEMENT_ABSTRACT_RUNTIME_CLASS(qenGameMode, qenObject);

// Constant initialisation puts the nulls in place before any constructor runs, so registrations in
// other source files can fill the table in any order without being overwritten.
constinit qenRuntimeClass* g_gameModeObjects[QEN_NUM_GAME_MODES] = {};

qenGameModeRegistration::qenGameModeRegistration(int32_t id, qenRuntimeClass* cls) {
  if (id >= 0 && id < QEN_NUM_GAME_MODES) {
    g_gameModeObjects[id] = cls;
  }
}

namespace {

qenGameMode* g_pGameMode = nullptr;

void GiveBody(qenSkarnPlayer& player, qenSkarnObject& body) { player.TakeBody(&body); }

}  // namespace

namespace qenGameModePlayers {

// A negative id becomes a huge unsigned number (-1 turns into 4294967295), so it falls outside the
// records like any other bad id.
qenSkarnPlayer* Player(int32_t id) { return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }

bool IsConnected(int32_t id) {
  // The range is tested first so that asking about a bad number does not raise the manager's
  // warning.
  const qenSkarnPlayer* player = id >= 0 && id < qenSkarnGame::MAX_PLAYERS ? Player(id) : nullptr;
  return player != nullptr && player->m_bActive;
}

void Think(qenSkarnPlayer* player) {
  const qenSkarnObject* body = player->m_pObject;
  if (body != nullptr && body->m_pSpriteOwner != nullptr) {
    if (qenSkarnAutomap* automap = PlayerAutomap(player)) {
      automap->Tick();
    }
  }
  player->Think();
}

void ResetForLevel(int32_t id) {
  if (qenSkarnPlayer* player = Player(id)) {
    player->Reset();
    player->m_nPlayerState = LEVEL_STATE_RESET;
  }
}

}  // namespace qenGameModePlayers

namespace qenSkarnGame {

qenGameMode* GameMode() { return g_pGameMode; }

void CreateGameMode() {
  const int32_t id = g_eGameMode;
  qenRuntimeClass* cls = id >= 0 && id < QEN_NUM_GAME_MODES ? g_gameModeObjects[id] : nullptr;
  if (cls == nullptr || cls->IsAbstract()) {
    // A number from a peer or a save, or a mode not built: the live rules stay.
    qenSkarnDeveloperMessages::Warning("qenSkarnGame::CreateGameMode: no game mode %i\n", id);
    return;
  }
  if (g_pGameMode != nullptr) {
    const qenRuntimeClass* wanted = qenRuntimeClass::Find(cls->GetName());
    // Walks up from the live object's class, so an object of a class derived from the selected one
    // is kept. The reverse does not hold: a live object of a parent class is replaced when a
    // derived class is selected.
    for (const qenRuntimeClass* c = g_pGameMode->GetClass(); c != nullptr && wanted != nullptr; c = c->GetParent()) {
      if (c->GetId() == wanted->GetId()) {
        return;
      }
    }
  }
  qenGameMode* mode = static_cast<qenGameMode*>(cls->CreateInstance());
  qenGameMode* old = g_pGameMode;
  // The new mode is installed before the old one is destroyed and before Init runs, so code that
  // calls GameMode() meanwhile does not get a deleted object.
  g_pGameMode = mode;
  if (old != nullptr && !qenPlatform::cApp->IsShuttingDown()) {
    delete old;
  }
  mode->Init();
}

void ReplaceGameMode(qenGameMode* mode) {
  qenGameMode* old = g_pGameMode;
  g_pGameMode = mode;
  // Comparing with mode keeps a call that passes the live object from deleting it.
  if (old != nullptr && old != mode && !qenPlatform::cApp->IsShuttingDown()) {
    delete old;
  }
}

void DestroyGameMode() {
  delete g_pGameMode;
  g_pGameMode = nullptr;
}

void EndLevelFromMode() {
  // The exit is written on each call, but the request and the achievement notice go out only while
  // no intermission is pending, so a limit that stays exceeded over several tics counts once.
  qenSkarnLevel::LevelInfo().m_exit = qenSkarnLevel::LevelInfo().m_endingA;
  if (ModeFlowHooks().stateLoopExists() && g_pendingGameState != GAMESTATE_INTERMISSION) {
    if (g_pAchievementState != nullptr) {
      g_pAchievementState->OnLevelExit(false);
    }
    g_pendingGameState = GAMESTATE_INTERMISSION;
  }
}

}  // namespace qenSkarnGame

void qenGameModeWithStarts::CollectStarts(int32_t type) {
  m_starts.Clear();
  for (uint32_t i = 0; i < qenSkarnLevel::g_nSprites.Length(); i++) {
    const sprite_s* sprite = qenSkarnLevel::g_nSprites[i];
    if (sprite == nullptr || !sprite->ValidStat() || sprite->type != type) {
      continue;
    }
    if (sprite->GetXSprite() == nullptr) {
      // Its player number would be read through no record.
      qenSkarnDeveloperMessages::Warning("qenGameMode::CollectPlayerStarts: start sprite %u has no xsprite\n", i);
      continue;
    }
    // Appending in ascending sprite order matters, because cooperative play picks a start by its
    // position in this list.
    m_starts.Append(qenPlayerStart_t{static_cast<int32_t>(i), sprite->extra});
  }
}

void qenGameModeWithStarts::Serialize(qenArchive& archive) {
  qenArchive list;
  for (const qenPlayerStart_t& start : m_starts) {
    const int32_t values[2] = {start.sprite, start.xsprite};
    list.AddInt32Archive(values, 2);
  }
  archive.AddArchive(list);
}

void qenGameModeWithStarts::Deserialize(qenArchive& archive) {
  m_starts.Clear();
  qenArchive list;
  if (!archive.ReadArchive(list)) {
    qenPlatform::cApp->Warning("qenGameModeWithStarts::Deserialize: damaged start list\n");
    m_bLoadDamaged = true;
    return;
  }
  const int32_t count = list.GetBlockCount();
  for (int32_t i = 0; i < count; i++) {
    qenArchive record;
    int32_t spriteSize = 0, xspriteSize = 0;
    const uint8_t* sprite = list.ReadArchive(record) ? record.ReadBlock(&spriteSize) : nullptr;
    const uint8_t* xsprite = sprite != nullptr ? record.ReadBlock(&xspriteSize) : nullptr;
    // Each record holds two blocks, sprite then xsprite, of at least 4 bytes. xsprite stays null
    // when the sprite block failed, so this test covers both. One bad record empties the whole
    // list rather than leaving part of it.
    if (xsprite == nullptr || spriteSize < 4 || xspriteSize < 4) {
      qenPlatform::cApp->Warning("qenGameModeWithStarts::Deserialize: damaged start %i of %i\n", i, count);
      m_starts.Clear();
      m_bLoadDamaged = true;
      return;
    }
    qenPlayerStart_t start;
    std::memcpy(&start.sprite, sprite, sizeof(int32_t));
    std::memcpy(&start.xsprite, xsprite, sizeof(int32_t));
    m_starts.Append(start);
  }
}

qenSkarnPlayer* SpawnPlayerAtMapStart(uint32_t id) {
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
  // The record is checked before the sprite is made, so a bad id leaves no ownerless body in the
  // map.
  if (player == nullptr) {
    return nullptr;
  }
  GiveBody(*player, *qenSkarnLevel::SpawnPlayerSprite());
  return player;
}

qenSkarnObject* CreatePlayerBody(int32_t startIndex, int32_t id) {
  sprite_s* start = qenSkarnLevel::GetSprite(startIndex);
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
  const xsprite_s* startX = start != nullptr ? start->GetXSprite() : nullptr;
  if (start == nullptr || startX == nullptr) {
    qenSkarnDeveloperMessages::Warning("CreatePlayerBody: start sprite %i has no xsprite\n", startIndex);
    return nullptr;
  }
  int32_t sector = start->sectnum;
  // A start with no stored sector is located by its position, scaled and with y and z negated: x
  // 800, y 800, z 1280 gives the point (100, -100, -10).
  if (sector < 0) {
    const qenVec3 point(static_cast<float>(start->x) / 8.0f, static_cast<float>(-start->y) / 8.0f,
                        static_cast<float>(-start->z) / 128.0f);
    const sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(-1, point, true);
    sector = found != nullptr ? static_cast<int32_t>(found->index) : -1;
  }
  if (sector < 0) {
    // A body in no sector could never move or be drawn: the map's own start takes it.
    qenSkarnDeveloperMessages::Warning("CreatePlayerBody: start sprite %i lies in no sector\n", startIndex);
    SpawnPlayerAtMapStart(static_cast<uint32_t>(id));
    return player->m_pObject;
  }
  sprite_s* body = qenSkarnLevel::InsertSprite(sector, 6);
  xsprite_s* bodyX = qenSkarnLevel::AllocXSprite(body->index);
  startX = start->GetXSprite();  // the xsprite array may have grown
  body->x = body->baseX = start->x;
  body->y = body->baseY = start->y;
  body->z = body->baseZ = start->z;
  body->ang = start->ang;
  body->type = 231;
  // The copy below overwrites the whole record, so the two fields that belong to the body's own
  // xsprite are saved first and put back; otherwise it would carry the start's index and
  // reference.
  const int16_t ownIndex = bodyX->index;
  const uint32_t ownRef = bodyX->refIndex;
  *bodyX = *startX;
  bodyX->index = ownIndex;
  bodyX->refIndex = ownRef;
  qenSkarnObject* object = qenSkarnLevel::GetSpriteObject(static_cast<int>(body->index));
  // Init comes after the sprite and xsprite are filled, so it works on the final position, type
  // and record, and before the player takes the object.
  object->Init(body, nullptr);
  GiveBody(*player, *object);
  return object;
}
