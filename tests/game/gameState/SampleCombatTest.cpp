// The sample episode fought through as a player fights it, in the program itself: a child
// process (this test program again, on "SampleCombatChild") takes the program's own start
// (the engine's Init with its window on SDL's offscreen driver and null audio, the main
// loop's passes with their tics and frames), starts the sample episode with the title
// menu's keys, and plays: the monster in front of the start comes and strikes, the club
// held on the mouse button kills it, then the pistol kills the ranged monster brought into
// the room. Each check prints "ok <name>" or "FAIL <name>: <what happened>"; the parent
// fails on any FAIL or missing check. Sounds are counted where the sound effects are asked
// to start, whether or not the archive holds them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/world/SFX.h"
#include "game/world/AI.h"
#include "game/world/AIStates.h"
#include "game/world/Object.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/SampleProgramChild.h"
#include "tests/fixtures/SampleActors.h"
#include "tests/fixtures/SampleWeapons.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace sampleCombat {

// The sample's sound effect ids: weapons, then the melee monster's sight, pain, attack and
// death, then the ranged one's.
enum sound_e {
  CLUB_SWING = 9000,
  CLUB_HIT = 9001,
  PISTOL_SHOT = 9002,
  BULLET_HIT = 9003,
  WALKER_SIGHT = 9010,
  WALKER_PAIN = 9011,
  WALKER_ATTACK = 9012,
  WALKER_DEATH = 9013,
  SHOOTER_SIGHT = 9020,
  SHOOTER_PAIN = 9021,
  SHOOTER_ATTACK = 9022,
  SHOOTER_DEATH = 9023
};
constexpr int WALKER = 201, SHOOTER = 202, PISTOL_ITEM = 64, ROUNDS_ITEM = 60, FIRST_AID_ITEM = 62;
constexpr int MOUSE_LEFT = 1;
constexpr int KEY_NEXT_WEAPON = 'r';

using namespace qenTest::childReport;

void Push(int32_t type, int32_t code) {
  qenInputEvent_t event;
  event.type = type;
  event.data[0] = code;
  qenPlatform::cInput->PushEvent(event);
}

// The items each monster's death dropped, by the drop call the death makes.
std::vector<std::pair<int, int>>& Drops() {  // (dropping monster's sprite, item type)
  static std::vector<std::pair<int, int>> s_drops;
  return s_drops;
}
qenSkarnDropItemFn_t g_realDrop = nullptr;
void RecordingDrop(qenSkarnObject* object, int type) {
  int pickups = 0;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    pickups += sprite->statnum == STAT_PICKUP && sprite->type == type ? 1 : 0;
  }
  g_realDrop(object, type);
  int after = 0;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    after += sprite->statnum == STAT_PICKUP && sprite->type == type ? 1 : 0;
  }
  if (after == pickups + 1) {
    Drops().emplace_back(static_cast<int>(object->m_pSpriteOwner->index), type);
  }
}

bool Dropped(const qenSkarnObject* monster, int type) {
  for (const auto& [sprite, item] : Drops()) {
    if (sprite == static_cast<int>(monster->m_pSpriteOwner->index) && item == type) {
      return true;
    }
  }
  return false;
}

qenSkarnObject* NearestMonster(const qenSkarnObject* body, int type) {
  qenSkarnObject* best = nullptr;
  float bestDistance = 1e30f;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    qenSkarnObject* object = sprite->object;
    if (sprite->statnum != STAT_DUDE || sprite->type != type || object == nullptr ||
        object->m_pPlayer != nullptr) {
      continue;
    }
    const float d = object->GetOrigin().Distance(body->GetOrigin());
    if (d < bestDistance) {
      best = object;
      bestDistance = d;
    }
  }
  return best;
}

float FlatDistance(const qenSkarnObject* a, const qenSkarnObject* b) {
  const float dx = a->GetOrigin().x - b->GetOrigin().x, dy = a->GetOrigin().y - b->GetOrigin().y;
  return std::sqrt(dx * dx + dy * dy);
}

int Health(const qenSkarnObject* object) {
  const xsprite_s* x = object->GetXSprite();
  return x != nullptr ? x->health : -1;
}

// Turns the body to face the object, as the mouse would.
void Face(qenSkarnObject* body, const qenSkarnObject* target) {
  body->m_yaw =
      std::atan2(target->GetOrigin().x - body->GetOrigin().x, target->GetOrigin().y - body->GetOrigin().y);
}

// Asked-for starts of each sound between two moments.
struct soundTally_t {
  std::vector<int> ids;
  std::vector<int> before;
  explicit soundTally_t(std::vector<int> list) : ids(std::move(list)) {
    for (int id : ids) before.push_back(SFXLocal().Requests(id));
  }
  int Count(int id) const {
    for (size_t i = 0; i < ids.size(); i++) {
      if (ids[i] == id) {
        return SFXLocal().Requests(id) - before[i];
      }
    }
    return 0;
  }
  void CheckEach(const char* what) const {
    for (size_t i = 0; i < ids.size(); i++) {
      const int started = SFXLocal().Requests(ids[i]) - before[i];
      const std::string name = std::string(what) + " sound " + std::to_string(ids[i]);
      Check(name.c_str(), started > 0, "never started");
    }
  }
};

// The dead monster's death: its dying sequence ran to the corpse, which neither blocks nor
// stops shots, and it dropped its item.
void CheckDeath(const char* what, const qenSkarnObject* monster, int baseTile, int item) {
  const int deathSeq = monster->m_pActorInfo->spawnSeq + qenFixtures::SAMPLE_SEQ_DEATH;
  const sprite_s* sprite = monster->m_pSpriteOwner;
  const bool corpse = sprite->picnum == baseTile + 5 && (sprite->cstat & (SPRF_BLOCKING | SPRF_HITSCAN)) == 0;
  Check((std::string(what) + " dies through its death sequence").c_str(),
        Health(monster) == 0 && (monster->m_flags & AF_DEAD) != 0 && monster->m_seqState.seqID == deathSeq &&
            !monster->m_seqState.bPlaying && corpse,
        Text("health %g, sequence %g, tile %g", Health(monster), monster->m_seqState.seqID, sprite->picnum));
  Check((std::string(what) + " drops its item").c_str(), Dropped(monster, item),
        Text("%g drops, none of type %g", static_cast<double>(Drops().size()), item));
}

}  // namespace sampleCombat

TEST(SampleCombatChild, Play) {
  using namespace sampleCombat;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qenTest::sampleProgramChild_t program;
  if (!program.Start()) {
    Check("start", false, "the main loop did not begin");
    std::_Exit(1);
  }
  const auto passUntil = &qenTest::sampleProgramChild_t::PassUntil;
  // Runs passes (each its tics and a frame) until `done` or `tics` level tics have passed
  // (the tics follow the clock, slower on a loaded machine; a game whose tics stand still
  // shows the parent none and is ended as hung).
  auto play = [&](int tics, const std::function<bool()>& done) {
    const uint32_t end = qenSkarnGame::g_levelTics + static_cast<uint32_t>(tics);
    while (qenSkarnGame::g_levelTics < end) {
      qenTest::sampleProgramChild_t::RunPass();
      if (done()) {
        return true;
      }
    }
    return done();
  };
  // From the start: the walker may see the player in the level's first tics.
  const soundTally_t walkerSounds({WALKER_SIGHT, WALKER_ATTACK});
  Check("title screen", passUntil(GAMESTATE_TITLESCREEN, 600), "the title screen never came");
  if (!program.StartNewGame()) {
    Check("play loop", false, "the sample level never started");
    std::_Exit(1);
  }
  // The first event after the menus close is theirs (the release of the key that closed
  // them): the mouse is moved, as a player's hand would.
  Push(IE_MOUSE_MOTION, 0);
  qenTest::sampleProgramChild_t::RunPass();
  g_realDrop = DropItemHook();
  DropItemHook() = RecordingDrop;

  qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
  qenSkarnObject* body = player != nullptr ? player->m_pObject : nullptr;
  qenSkarnObject* walker = body != nullptr ? NearestMonster(body, WALKER) : nullptr;
  qenSkarnObject* shooter = body != nullptr ? NearestMonster(body, SHOOTER) : nullptr;
  if (walker == nullptr || shooter == nullptr || Health(body) <= 0) {
    Check("the player and both monsters", false, "missing");
    std::_Exit(1);
  }

  // 1. The walker in sight comes over and strikes.
  {
    const float start = FlatDistance(walker, body);
    const int health = Health(body);
    float nearest = start;
    const bool hurt = play(900, [&] {
      nearest = std::min(nearest, FlatDistance(walker, body));
      return Health(body) < health;
    });
    Check("the walker comes toward the player", nearest < start - 24.0f,
          Text("from %g to no nearer than %g units", start, nearest));
    Check("the walker hurts the player", hurt, Text("health %g of %g", Health(body), health));
    walkerSounds.CheckEach("walker's");
  }

  // 2. The club, held down, beats it to death.
  {
    const soundTally_t sounds({CLUB_SWING, CLUB_HIT, WALKER_PAIN, WALKER_DEATH});
    const int32_t kills = qenSkarnLevel::LevelInfo().m_dwKills;
    Check("the club in hand", player->m_wCurrentWeapon == 0, Text("weapon %g", player->m_wCurrentWeapon));
    Push(IE_MOUSE_DOWN, MOUSE_LEFT);
    const bool dead = play(600, [&] {
      Face(body, walker);
      return Health(walker) == 0;
    });
    // The blows that landed, each heard as a hit, when it died.
    const int blows = sounds.Count(CLUB_HIT);
    Push(IE_MOUSE_UP, MOUSE_LEFT);
    play(90, [] { return false; });  // the dying sequence runs out
    Check("the club kills the walker", dead, Text("walker's health %g", Health(walker)));
    Check("three blows that land kill the walker", blows == 3,
          Text("%g blows landed, %g swings", blows, sounds.Count(CLUB_SWING)));
    Check("the kill is counted", qenSkarnLevel::LevelInfo().m_dwKills == kills + 1,
          Text("kills %g then %g", kills, qenSkarnLevel::LevelInfo().m_dwKills));
    CheckDeath("the walker", walker, qenFixtures::SAMPLE_WALKER_TILE, ROUNDS_ITEM);
    sounds.CheckEach("club fight");
  }

  // 3. The ranged monster, brought into the room, shoots; the pistol, found beside the
  // player, kills it and spends rounds.
  {
    const soundTally_t sounds(
        {SHOOTER_SIGHT, SHOOTER_ATTACK, PISTOL_SHOT, BULLET_HIT, SHOOTER_PAIN, SHOOTER_DEATH});
    auto bring = [&](qenSkarnObject* object, float ahead) {
      sprite_s* sprite = object->m_pSpriteOwner;
      sprite->ChangeSector(body->m_pSpriteOwner->sectnum);
      const float yaw = body->m_yaw.Value();
      object->SetOrigin(body->GetOrigin() + qenVec3(std::sin(yaw) * ahead, std::cos(yaw) * ahead, 0.0f));
      object->SetVelocity(qenVec3());
      object->UpdateSprite();
    };
    // The player turns away from the corpse toward the room's open side first.
    body->m_yaw = std::atan2(1.0f, 0.0f);
    sprite_s* pistol = nullptr;
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      pistol = sprite->statnum == STAT_PICKUP && sprite->type == PISTOL_ITEM ? sprite : pistol;
    }
    if (pistol != nullptr && pistol->object != nullptr) {
      bring(pistol->object, 8.0f);
    }
    play(10, [&] { return player->m_nWeapons[1].m_bOwned; });
    Check("the pistol is picked up", player->m_nWeapons[1].m_bOwned, "not owned");
    if (player->m_wCurrentWeapon != 1 && player->m_wPendingWeapon != 1) {
      Push(IE_KEY_DOWN, KEY_NEXT_WEAPON);
      Push(IE_KEY_UP, KEY_NEXT_WEAPON);
    }
    play(120, [&] { return player->m_wCurrentWeapon == 1 && player->m_wPendingWeapon < 0; });
    Check("the pistol in hand", player->m_wCurrentWeapon == 1, Text("weapon %g", player->m_wCurrentWeapon));

    bring(shooter, 80.0f);
    const int health = Health(body);
    const bool shot = play(600, [&] { return Health(body) < health; });
    Check("the shooter shoots the player from across the room", shot && FlatDistance(shooter, body) > 40.0f,
          Text("health %g of %g at %g units", Health(body), health, FlatDistance(shooter, body)));

    const int rounds = player->m_nWeapons[1].AmmoCount();
    Push(IE_MOUSE_DOWN, MOUSE_LEFT);
    const bool dead = play(600, [&] {
      Face(body, shooter);
      return Health(shooter) == 0;
    });
    Push(IE_MOUSE_UP, MOUSE_LEFT);
    play(90, [] { return false; });
    const int left = player->m_nWeapons[1].AmmoCount();
    Check("the pistol kills the shooter", dead, Text("shooter's health %g", Health(shooter)));
    Check("the pistol spends its rounds", left < rounds, Text("%g rounds before, %g after", rounds, left));
    CheckDeath("the shooter", shooter, qenFixtures::SAMPLE_SHOOTER_TILE, FIRST_AID_ITEM);
    sounds.CheckEach("pistol fight");
  }
  Check("the player lives", Health(body) > 0, Text("health %g", Health(body)));

  DropItemHook() = g_realDrop;
  qenTest::childReport::Done();
  // The parent reads what was printed; the engine is not taken down here.
  std::_Exit(0);
}

TEST(SampleCombatTest, MonstersFightAndBothWeaponsKillInTheRunningProgram) {
  const qenTest::childReport_t report = qenTest::RunChildReport("SampleCombatChild.Play");
  const std::string& out = report.out;
  ASSERT_TRUE(report.Done()) << "the play did not finish (status " << report.status << "):\n" << out;
  EXPECT_EQ(report.failed, "") << out;
  for (const char* name : {"the walker comes toward the player",
                           "the walker hurts the player",
                           "the club kills the walker",
                           "three blows that land kill the walker",
                           "the walker dies through its death sequence",
                           "the walker drops its item",
                           "the pistol kills the shooter",
                           "the pistol spends its rounds",
                           "the shooter dies through its death sequence",
                           "the shooter drops its item",
                           "the shooter shoots the player from across the room",
                           "walker's sound 9010",
                           "walker's sound 9012",
                           "club fight sound 9000",
                           "club fight sound 9001",
                           "club fight sound 9011",
                           "club fight sound 9013",
                           "pistol fight sound 9002",
                           "pistol fight sound 9003",
                           "pistol fight sound 9020",
                           "pistol fight sound 9021",
                           "pistol fight sound 9022",
                           "pistol fight sound 9023"}) {
    EXPECT_TRUE(report.Held(name)) << name << " was not seen to hold";
  }
  EXPECT_EQ(report.status, 0) << out;
}
