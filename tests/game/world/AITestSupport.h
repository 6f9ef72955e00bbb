#pragma once
// Shared set-up of the AI tests: the object harness, a set of AI
// states and monster definitions, script callbacks 0-4 of one parameter (recorded, each
// able to run a handler on the AI record it is given) and 5 of two, and helpers that
// place monsters and a player's body.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/AI.h"
#include "game/world/AIStates.h"
#include "tests/game/ObjectTestSupport.h"

namespace qenGameTest {

// States: a walk of 60 ticks into a run that lasts while its animation plays, a state
// without a successor, recoil, shock, search and death states.
inline constexpr const char* AI_TEST_STATES =
    "aiWalk { \"state.seqID\" 1 \"state.seqCallback\" 4 \"state.ticks\" 60 \"state.onEnter\" 0 \"state.onMove\" 1 "
    "\"state.onThink\" 2 \"state.nextState\" aiRun }\n"
    "aiRun { \"state.seqID\" 2 \"state.ticks\" 0 \"state.nextState\" aiWalk }\n"
    "aiStay { \"state.seqID\" -20 \"state.seqCallback\" 0 \"state.onMove\" 1 \"state.onThink\" 2 }\n"
    "aiHurt { \"state.seqID\" 3 \"state.ticks\" 20 \"state.nextState\" aiStay }\n"
    "aiShock { \"state.seqID\" 4 }\n"
    "aiSearch { \"state.onEnter\" 3 }\n"
    "aiDead { \"state.seqID\" 6 }\n";

// 201 a full monster; 202 the same without a kill count; 203 one without any named state
// or hinder amount; 231 a player's body; 204 a plain dude.
inline constexpr const char* AI_TEST_ACTORS =
    "Actor 201 { actor.spawnSeq 10 ai.spawnState aiWalk ai.recoilState aiHurt ai.shockState aiShock "
    "ai.deathState aiDead ai.alertFindState aiSearch ai.hinderDamage 5 ai.turnSpeed 64 ai.frontSpeed 65536 "
    "ai.sideSpeed 32768 ai.seeDist 4096 ai.hearDist 2048 ai.periphery 341 ai.alertChance 65534 ai.recoilSfx_1 7 "
    "ai.changeTarget 65536 ai.changeTargetKin 0 ai.callback.activate 3 }\n"
    "Actor 202 { actor.nocountkill 1 ai.spawnState aiStay }\n"
    "Actor 203 { actor.spawnSeq 10 }\n"
    "Actor 204 { }\n"
    "Actor 231 { }\n";

class AITestBase : public ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    ResetPlayerMgr();
    FreeAllAI();
    DefineCallbacks({1, 1, 1, 1, 1, 2});
    for (int id = 0; id < 5; id++) {
      FakeScriptFunction& f = m_scripts.Add("void F" + std::to_string(id) + "(1)", 1);
      f.onCall = [id] {
        if (Handler(id)) {
          Handler(id)(ScriptCalls().back().args[0].ai);
        }
      };
      Handler(id) = nullptr;
    }
    LoadCallbackDefinitions();
    WriteDef("defs/aiStates/test.txt", AI_TEST_STATES);
    AIStates().OnGameStart();
    qenSkarnLevel::LevelInfo().m_dwTotalKills = 0;
  }
  void TearDown() override {
    for (int id = 0; id < 5; id++) {
      Handler(id) = nullptr;
    }
    FreeAllAI();
    ResetPlayerMgr();
    ObjectTestBase::TearDown();
  }

  // What callback id runs on the record it is given.
  static std::function<void(qenSkarnAI*)>& Handler(int id) {
    static std::function<void(qenSkarnAI*)> s_handlers[5];
    return s_handlers[id];
  }

  // Calls of callback id since the last clear, as the records they were given.
  static std::vector<qenSkarnAI*> CallsOf(int id) {
    std::vector<qenSkarnAI*> calls;
    const std::string declaration = "void F" + std::to_string(id) + "(1)";
    for (const scriptCall_t& call : ScriptCalls()) {
      if (call.declaration == declaration && call.args.size() == 1 &&
          call.args[0].kind == qenSkarnScriptArg::KIND_AI) {
        calls.push_back(call.args[0].ai);
      }
    }
    return calls;
  }

  // A monster with an xsprite on the dude list at map (x, y, z), facing map angle `angle`.
  static qenSkarnAI* Monster(int32_t x, int32_t y, uint16_t type = 201, int16_t angle = 0, int32_t z = -256,
                             int sector = 0) {
    sprite_s* sprite = qenFixtures::AddXSprite(sector, x, y, z, type, STAT_DUDE, angle);
    return sprite->object->m_pAI;
  }

  // Player 0 active with a body at map (x, y, z).
  static qenSkarnObject* PlayerBody(int32_t x, int32_t y, int32_t z = -256, int sector = 0) {
    sprite_s* sprite = qenFixtures::AddXSprite(sector, x, y, z, 231, STAT_DUDE);
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    player->m_bActive = true;
    player->m_pObject = sprite->object;
    sprite->object->m_pPlayer = player;
    sprite->GetXSprite()->refIndex = sprite->index;
    return sprite->object;
  }

  static xsprite_s& X(qenSkarnAI* ai) { return *ai->OwnerXSprite(); }
  static int SpriteNum(qenSkarnAI* ai) { return static_cast<int>(ai->m_pObjectOwner->m_pSpriteOwner->index); }
  static const skarnAIState_s* State(const char* name) { return AIStates().FindState(name); }

  // One AI step of every monster, then the next level tic.
  static void ThinkTic() {
    for (qenSkarnAI* ai : AIRecords()) {
      if (ai->m_pObjectOwner != nullptr && ai->m_pObjectOwner->m_pAI == ai) {
        ai->Think();
      }
    }
    qenSkarnGame::g_levelTics++;
  }
};

}  // namespace qenGameTest
