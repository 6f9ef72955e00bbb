#pragma once
// Shared set-up of the game-object tests: the world harness, an empty level, art tiles
// from a small table the test fills (written as tile sheets and loaded), the engine's integer cosine table computed, the
// actor and sprite-effect tables emptied, and the sounds the objects ask for recorded.
// Sequences, AI records and damage are the objects' own: tests read them back from the
// objects.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "game/definitions/ActorInfo.h"
#include "game/definitions/SpriteEffectInfo.h"
#include "game/gameMode/GameMode.h"
#include "game/gameState/PlayLoop.h"
#include "game/hudWidgets/Hud.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/resources/RFF.h"
#include "game/world/SEQ.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "game/world/ObjectPass.h"
#include "game/world/StatusList.h"
#include "game/world/WorldHooks.h"
#include "tests/fixtures/CosineTable.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SeqWriter.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/WorldTestSupport.h"

namespace qenGameTest {

// One recorded call of an object hook: its name and the sprite number of the object.
struct hookCall_t {
  std::string what;
  int sprite;
  int value;
  bool operator==(const hookCall_t&) const = default;
};

inline std::vector<hookCall_t>& HookCalls() {
  static std::vector<hookCall_t> s_calls;
  return s_calls;
}

// Damage read back from the objects' health. A watched object gets a health that no
// test's damage uses up; Taken lists, in the order the objects were watched, "damage
// <the object's last damage type>" with the health each has lost since the last look.
class DamageWatch {
 public:
  static constexpr int32_t FULL = 1 << 24;

  void Watch(qenSkarnObject* object, int32_t health = FULL) {
    object->GetXSprite()->health = health;
    m_objects.push_back({object, health});
  }
  std::vector<hookCall_t> Taken(const std::string& prefix = "damage") {
    std::vector<hookCall_t> taken;
    for (const auto& [object, health] : m_objects) {
      xsprite_s* x = object->m_pSpriteOwner != nullptr ? object->GetXSprite() : nullptr;
      if (x == nullptr || x->health == health) {
        continue;
      }
      const hookCall_t call{"damage " + std::to_string(object->m_lastDamageType),
                            static_cast<int>(object->m_pSpriteOwner->index),
                            static_cast<int>(static_cast<int64_t>(health) - x->health)};
      x->health = health;
      if (call.what.rfind(prefix, 0) == 0) {
        taken.push_back(call);
      }
    }
    return taken;
  }
  void Clear() { m_objects.clear(); }

 private:
  std::vector<std::pair<qenSkarnObject*, int32_t>> m_objects;
};

inline std::map<int32_t, qenFixtures::testTile_t>& TileSizes() {
  static std::map<int32_t, qenFixtures::testTile_t> s_tiles;
  return s_tiles;
}

inline int SpriteOf(const qenSkarnObject* object) {
  return object != nullptr && object->m_pSpriteOwner != nullptr ? static_cast<int>(object->m_pSpriteOwner->index)
                                                                 : -1;
}

// "void OnLevelTick()" of the pretend module: recorded with the object hooks.
class LevelTickRecorder final : public qenSkarnScriptFunction {
 public:
  int GetParamCount() const override { return 0; }
  bool Invoke(const qenSkarnScriptArg*, int, int32_t*) override {
    HookCalls().push_back({"OnLevelTick", -1, 0});
    return true;
  }
};

// The pretend module with its "void OnLevelTick()" recorded with the object hooks.
class LevelTickSource final : public qenSkarnScriptFunctionSource {
 public:
  explicit LevelTickSource(qenSkarnScriptFunctionSource& module) : m_module(module) {}
  qenSkarnScriptFunction* Find(const char* declaration) override {
    return std::string(declaration) == "void OnLevelTick()" ? &m_levelTick : m_module.Find(declaration);
  }
  void Release() override { m_module.Release(); }

 private:
  qenSkarnScriptFunctionSource& m_module;
  LevelTickRecorder m_levelTick;
};

class ObjectTestBase : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    qenSkarnSEQ::ClearCacheForTests();
    qenSkarnLevel::Clear();
    ActorInfoDef().Clear();
    qenSkarnSpriteEffectInfo::Clear();
    HookCalls().clear();
    TileSizes().clear();
    qenFixtures::UnloadTiles();
    qenFixtures::FillCosineTable();
    WorldHooks().land = [](qenSkarnBodyControl*, sector_s*, int impact) {
      HookCalls().push_back({"player land", -1, impact});
    };
    WorldHooks().unlockAchievement = [](const char* name) { HookCalls().push_back({name, -1, 0}); };
    // The play tic runs the real play loop: no live mode, the session offline and no menu
    // page open; the level-tick script records its call.
    qenSkarnGame::DestroyGameMode();
    SetScriptFunctionSource(&m_levelTickSource);
    StatusChanges().Clear();
    m_sfx.play = [](qenSkarnObject* o, int id, int, int) {
      HookCalls().push_back({"sound", SpriteOf(o), id});
      return 70 + id;
    };
    m_sfx.stop = [](qenSkarnObject* o, int id, int) { HookCalls().push_back({"stop", SpriteOf(o), id}); };
    NetworkObjectPool().ResetForTest();
  }
  void TearDown() override {
    FreeAllAI();  // the records of the monsters bound
    qenSkarnSEQ::ClearCacheForTests();
    qenSkarnLevel::Clear();
    ActorInfoDef().Clear();
    qenSkarnSpriteEffectInfo::Clear();
    std::fill(std::begin(g_cCosineLoader.m_cosineTable), std::end(g_cCosineLoader.m_cosineTable), 0);
    qenFixtures::UnloadTiles();
    WorldHooks() = DefaultWorldHooks();
    LevelInfoSeams() = DefaultLevelInfoSeams();
    StatusChanges().Clear();
    NetworkObjectPool().ResetForTest();
    // PlayTic ticks the HUD, which takes its style (and with it the view's size) from the cvars.
    ResetHudForTests();
    WorldTest::TearDown();
  }

  // The audio edge: the object sounds asked to start and stop are recorded.
  SfxRecorder m_sfx;
  // The damage the watched objects took.
  DamageWatch m_damage;

  // The sequence the object plays: its id, or -1 when none plays.
  static int PlayingSeq(const qenSkarnObject* object) {
    return object->m_seqState.bPlaying ? object->m_seqState.seqID : -1;
  }

  // SEQ lumps by id in an archive of the base folder, mounted.
  void MountSeqs(const std::vector<std::pair<int32_t, qenFixture::seqSpec_t>>& sequences) {
    std::vector<qenRFFWriterLump_t> entries;
    for (const auto& [id, spec] : sequences) {
      entries.push_back(qenFixture::RffLump("S" + std::to_string(id), "SEQ", qenFixture::MakeSeq(spec), id));
    }
    m_base.Write("OBJSEQ.RFF", qenFixture::BuildRff(entries));
    g_cRFF.AddFile("OBJSEQ.RFF");
  }
  // A sequence of one frame per tile, each shown for ticksPerFrame game-clock ticks.
  static qenFixture::seqSpec_t SeqOfTiles(std::vector<int32_t> tiles, uint16_t ticksPerFrame, uint32_t endRule) {
    qenFixture::seqSpec_t spec;
    spec.ticksPerFrame = ticksPerFrame;
    spec.flags = endRule;
    for (int32_t tile : tiles) {
      qenFixture::seqFrameSpec_t frame;
      frame.tile = tile;
      spec.frames.push_back(frame);
    }
    return spec;
  }

  // Sequences of the given ids that loop on one frame of `tile`, so they play until stopped.
  void MountLoopingSeqs(std::initializer_list<int32_t> ids, int32_t tile = 0) {
    std::vector<std::pair<int32_t, qenFixture::seqSpec_t>> sequences;
    for (int32_t id : ids) {
      sequences.push_back({id, SeqOfTiles({tile}, 1, qenSkarnSEQ::END_LOOP)});
    }
    MountSeqs(sequences);
  }

  // Defines callback ids 0.. with the given parameter counts (recording script functions).
  void DefineCallbacks(std::initializer_list<int> params = {1}) {
    std::string text;
    int id = 0;
    for (int count : params) {
      std::string decl = "void F" + std::to_string(id) + "(" + std::to_string(count) + ")";
      m_scripts.Add(decl, count);
      text += "Callback " + std::to_string(id++) + " { decl \"" + decl + "\" }\n";
    }
    WriteDef("defs/callbacks.txt", text);
    LoadCallbackDefinitions();
  }

  // The commands that reach an actor given "actor.callback.command 0" are recorded as
  // "command" calls (sprite, command), in order with the other calls: callback 0 is the
  // script function F0(object, command).
  void RecordCommands() {
    DefineCallbacks({2});
    static_cast<FakeScriptFunction*>(m_scripts.Find("void F0(2)"))->onCall = [] {
      const scriptCall_t& call = ScriptCalls().back();
      HookCalls().push_back({"command", SpriteOf(call.args[0].object), call.args[1].value});
    };
  }

  // Writes the actor files and loads the table (with its sprite effects).
  void LoadActors(const std::string& text, const std::string& effects = "") {
    WriteDef("defs/actors/actors.txt", text);
    if (!effects.empty()) {
      WriteDef("defs/spriteEffects.txt", effects);
    }
    ActorInfoDef().OnGameStart();
  }

  // One play tic of the play loop.
  static void PlayTic() {
    qenPlayLoop loop;
    loop.Tick(0);
  }

  // A tile of the given size whose origin is at its centre, loaded with the table's others
  // (a number no sheet holds reads tile 0).
  static void AddTile(int picnum, uint16_t width, uint16_t height) {
    TileSizes()[picnum] = qenFixtures::testTile_t{width, height};
    qenFixtures::LoadTiles(BaseFolder(), TileSizes());
  }
  static void RemoveTile(int picnum) {
    TileSizes().erase(picnum);
    qenFixtures::LoadTiles(BaseFolder(), TileSizes());
  }

  // A sprite with its pool object, not yet bound.
  static sprite_s* AddSprite(int sector, int32_t x, int32_t y, int32_t z, uint16_t type, int status) {
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(sector, x, y, z, type, status);
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
    if (sprite->object == nullptr) {
      // A slot the level's own growth of the pool left empty (it grows by powers of two):
      // the level makes its object.
      qenSkarnLevel::GetSpriteObject(static_cast<int>(sprite->index));
    }
    return sprite;
  }

  LevelTickSource m_levelTickSource{m_scripts};
};

}  // namespace qenGameTest
