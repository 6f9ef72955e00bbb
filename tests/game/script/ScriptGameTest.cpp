// Game objects, AI records, players and weapons in scripts: clipInfo values, field
// methods writing the native fields, flag and record queries, and the checks on null
// arguments and indices.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/hudWidgets/UserObjectWidget.h"
#include "tests/game/script/ScriptGameTestSupport.h"

namespace {

using namespace qenScriptGameTest;
using qenGameTest::fatalError_t;

// ---- clipInfo, objects, AI, players, weapons

TEST_F(ScriptGameTest, NewClipInfoHasItsStartValuesAndZeroHiddenBytesAndCopiesApart) {
  // Fresh checks the start values from the script's side and hands its object to Inspect, so that
  // the raw bytes can be compared natively. Copies changes b after copying it from a, and then
  // checks that a still has its own fraction and its untouched contactWall of -1.
  Start(
      "int Fresh() { clipInfo c; Inspect(c);\n"
      "  return (c.pContactObject is null && c.pSteppedObject is null && c.pUndersideObject is null &&\n"
      "          c.contactSector == -1 && c.contactWall == -1 && c.fraction == 1.0f && c.clipResult == 0 &&\n"
      "          !c.bContactWallPoint && c.vInterceptVector.x == 0 && c.vContactNormal.z == 0) ? 1 : 0; }\n"
      "int Copies() { clipInfo a; a.fraction = 0.5f; clipInfo b = a; b.fraction = 0.25f; b.contactWall = 3;\n"
      "  return (a.fraction == 0.5f && a.contactWall == -1 && b.fraction == 0.25f) ? 1 : 0; }\n");
  // The buffer is filled with a byte pattern first, so a call that never wrote to it could not
  // match the zero bytes expected below.
  std::memset(g_inspected, 0xAB, sizeof(g_inspected));
  EXPECT_EQ(CallInt("int Fresh()"), 1);
  // The array starts as zeros and the constructor then sets the fields, so padding between them
  // stays zero. The comparison covers the whole size, which means the script's object must have
  // zero padding too, not only equal fields.
  unsigned char expected[sizeof(clipInfo)] = {};
  new (expected) clipInfo();
  EXPECT_EQ(std::memcmp(g_inspected, expected, sizeof(clipInfo)), 0);
  EXPECT_EQ(CallInt("int Copies()"), 1);
}

// These script methods return references, so an assignment to the call writes the native field
// itself, and Velocity().z changes one component and leaves the others. The floats are sums of
// powers of two, which are stored exactly, so comparing with == is sound. Negative numbers go to
// several integer fields to check that their sign survives.
TEST_F(ScriptGameTest, FieldMethodsWriteTheNativeFields) {
  qenSkarnObject* body = PlayerBody(700, 700);
  qenSkarnPlayer* player = PlayerOf(body->m_pPlayer);
  Start(
      "void Write(skarnObject@ o, skarnPlayer@ p) {\n"
      "  o.Origin() = qVec3(1, 2, 3); o.Yaw() = 0.5f; o.Pitch() = -0.25f; o.Velocity().z = 4;\n"
      "  o.FloorHeight() = 7; o.CeilingHeight() = 9; o.Flags() = AF_GRAVITY | AF_NOBURN; o.SeqCallback() = "
      "12;\n"
      "  o.ProximityRange() = -3;\n"
      "  p.WeaponHeight() = 1.5f; p.ViewHeight() = 2.5f; p.AimHeight() = 3.5f; p.RecoilVector().y = 6;\n"
      "  p.AimVector().x = 8; p.ViewOffset().z = 9; p.DamageFlash() = -20; p.PickupFlash() = 21;\n"
      "  p.SubtractFlash() = 22; p.ExtraVisibility() = 23; p.AirTime() = 24; p.QuakeMagnitude() = 0.75f;\n"
      "  p.OverridePalette() = 200; p.MuzzleFlashTime() = -5; p.MoveBob().phase = 0.125f;\n"
      "  p.SwayBob().height = 0.0625f;\n"
      "}\n");
  // The arguments are passed in the order of the declaration: the object first, then the player it
  // belongs to.
  Call("void Write(skarnObject@, skarnPlayer@)", {body, player});
  EXPECT_EQ(body->GetOrigin().y, 2.0f);
  EXPECT_EQ(static_cast<float>(body->m_yaw), 0.5f);
  EXPECT_EQ(static_cast<float>(body->m_pitch), -0.25f);
  EXPECT_EQ(body->GetVelocity().z, 4.0f);
  EXPECT_EQ(body->m_fFloorHeight, 7.0f);
  EXPECT_EQ(body->m_fCeilingHeight, 9.0f);
  EXPECT_EQ(body->m_flags, AF_GRAVITY | AF_NOBURN);
  EXPECT_EQ(body->m_seqCallback, 12);
  EXPECT_EQ(body->m_proximityRange, -3);
  EXPECT_EQ(player->m_fWeaponHeight, 1.5f);
  EXPECT_EQ(player->m_fViewHeight, 2.5f);
  EXPECT_EQ(player->m_fAimHeight, 3.5f);
  EXPECT_EQ(player->m_vRecoil.y, 6.0f);
  EXPECT_EQ(player->m_vAimVector.x, 8.0f);
  EXPECT_EQ(player->m_vViewOffset.z, 9.0f);
  EXPECT_EQ(player->m_wDamageFlash, -20);
  EXPECT_EQ(player->m_wPickupFlash, 21);
  EXPECT_EQ(player->m_wSubtractFlash, 22);
  EXPECT_EQ(player->m_wExtraVisibility, 23);
  EXPECT_EQ(player->m_nAirTime, 24);
  EXPECT_EQ(player->m_fQuakeMagnitude, 0.75f);
  EXPECT_EQ(player->m_overridePalette, 200);
  EXPECT_EQ(player->m_muzzleFlashTime, -5);
  EXPECT_EQ(player->m_moveBob.phase, 0.125f);
  EXPECT_EQ(player->m_swayBob.height, 0.0625f);
}

// Bits packs the seven answers so that each test lands on the value of the flag it should read.
// With only flag 4 set, IsFalling alone must be true and the result is 4. A test that reads a
// wrong or a second bit changes the number.
TEST_F(ScriptGameTest, FlagTestsReadOneBitEach) {
  qenSkarnObject* o = Decoration();
  Start(
      "int Bits(skarnObject@ o) {\n"
      "  return (o.IsConcuss() ? 1 : 0) | (o.IsGravity() ? 2 : 0) | (o.IsFalling() ? 4 : 0) |\n"
      "         (o.IsAutoTargeted() ? 8 : 0) | (o.IsRespawn() ? 16 : 0) | (o.IsPost() ? 32 : 0) |\n"
      "         (o.IsSwimming() ? 64 : 0); }\n"
      "int PostedFlags(skarnObject@ o) { o.PostDestroy(); return o.IsPost() ? int(o.Flags() & AF_POST) : -1; "
      "}\n");
  // The values 0, 128 and 0x400 match none of the seven tests, so the mask makes their expected
  // result 0.
  for (uint16_t bit : {0, 1, 2, 4, 8, 16, 32, 64, 128, 0x400}) {
    o->m_flags = bit;
    EXPECT_EQ(CallInt("int Bits(skarnObject@)", {o}), bit & 0x7f) << bit;
  }
  // Clearing the flags first means that the 32 can only come from PostDestroy, which sets the
  // AF_POST flag at once.
  o->m_flags = 0;
  EXPECT_EQ(CallInt("int PostedFlags(skarnObject@)", {o}), 32);
}

// The three objects cover the possible answers: a monster with an AI record but no player, a
// player's body with a player, and a decoration with no AI. Most results are compared with what
// the native call gives for the same monster.
TEST_F(ScriptGameTest, ObjectAndAIQueriesAnswerFromTheirRecords) {
  qenSkarnObject* monster = Dude();
  qenSkarnObject* decoration = Decoration();
  qenSkarnObject* body = PlayerBody(700, 700);
  ASSERT_NE(monster->m_pAI, nullptr);
  // Three different values, none of them zero, keep a default or swapped target position from
  // passing.
  monster->m_pAI->SetTargetPos(qenVec3(3.25f, -7.5f, 1.125f));
  Start(
      "int NoAI(skarnObject@ o) { return o.AIObject() is null ? 1 : 0; }\n"
      "int NoPlayer(skarnObject@ o) { return o.PlayerObj() is null ? 1 : 0; }\n"
      "int Eye(skarnObject@ o) { return o.EyeHeight() * 100 + o.AimHeight(); }\n"
      "int Speeds(skarnObject@ o) { skarnAI@ ai = o.AIObject(); return ai is null ? -1 :\n"
      "  ai.FrontSpeed() + ai.SideSpeed() + ai.TurnSpeed() + ai.SeeDist() + ai.HearDist() + ai.Periphery(); "
      "}\n"
      "qVec3 EyeOrigin(skarnObject@ o) { return o.GetEyeOrigin(); }\n"
      "qVec3 AimOrigin(skarnObject@ o) { return o.GetAimOrigin(); }\n"
      "qVec3 TargetOrigin(skarnObject@ o) { return o.AIObject().GetTargetOrigin(); }\n"
      "int Owner(skarnObject@ o) { return o.AIObject().Owner() is o ? 1 : 0; }\n");
  EXPECT_EQ(CallInt("int NoAI(skarnObject@)", {decoration}), 1);
  EXPECT_EQ(CallInt("int NoAI(skarnObject@)", {monster}), 0);
  EXPECT_EQ(CallInt("int NoPlayer(skarnObject@)", {monster}), 1);
  EXPECT_EQ(CallInt("int NoPlayer(skarnObject@)", {body}), 0);
  EXPECT_EQ(CallInt("int Eye(skarnObject@)", {decoration}), 0);
  // Multiplying by 100 keeps the two heights apart in one number. The expected value has nothing
  // added, so the monster's aim height must be 0.
  EXPECT_EQ(CallInt("int Eye(skarnObject@)", {monster}), monster->m_pActorInfo->eyeHeight * 100);
  // The six terms follow the order of the getters in the script and add up to 104853. The script's
  // own -1 would mean that the monster had no AI record at all.
  EXPECT_EQ(CallInt("int Speeds(skarnObject@)", {monster}), 65536 + 32768 + 64 + 4096 + 2048 + 341);
  // A record without an AI definition answers 0.
  skarnAIInfo_s* info = monster->m_pAI->m_pAIInfo;
  // The definition is taken away for one call only. The pointer is put back before the later
  // checks use the same AI record.
  monster->m_pAI->m_pAIInfo = nullptr;
  EXPECT_EQ(CallInt("int Speeds(skarnObject@)", {monster}), 0);
  monster->m_pAI->m_pAIInfo = info;
  EXPECT_EQ(CallInt("int Owner(skarnObject@)", {monster}), 1);
  // The returned vector belongs to the script context and is lost when the next call prepares it.
  // The lambda returns by value, so each result is copied out in time.
  const auto vec = [&](const char* declaration) {
    return *static_cast<qenVec3*>(Call(declaration, {monster})->GetReturnObject());
  };
  const qenVec3 eye = vec("qVec3 EyeOrigin(skarnObject@)");
  const qenVec3 aim = vec("qVec3 AimOrigin(skarnObject@)");
  const qenVec3 target = vec("qVec3 TargetOrigin(skarnObject@)");
  const qenVec3 nativeEye = monster->GetEyeOrigin();
  const qenVec3 nativeAim = monster->GetAimOrigin();
  const qenVec3 nativeTarget = monster->m_pAI->GetTargetOrigin();
  // Comparing bytes asks for the same bits as the native result, which is stricter than ==; 0 and
  // -0 would differ here.
  EXPECT_EQ(std::memcmp(&eye, &nativeEye, sizeof(qenVec3)), 0);
  EXPECT_EQ(std::memcmp(&aim, &nativeAim, sizeof(qenVec3)), 0);
  EXPECT_EQ(std::memcmp(&target, &nativeTarget, sizeof(qenVec3)), 0);
}

TEST_F(ScriptGameTest, RunningIsNeverReportedAndAWeaponWithoutAmmunitionHasNone) {
  qenSkarnObject* body = PlayerBody(700, 700);
  qenSkarnPlayer* player = PlayerOf(body->m_pPlayer);
  Start(
      "int Running(skarnPlayer@ p) { return p.IsActuallyRunning() ? 1 : 0; }\n"
      "int Ammo(skarnPlayer@ p) { skarnWeapon@ w = p.GetWeaponObject(0);\n"
      "  return w.AmmoCount() * 10 + (w.CheckAmmo(0) ? 1 : 0); }\n"
      "int Stopped(skarnPlayer@ p) { skarnWeapon@ w = p.GetWeaponObject(0); w.StopQAV();\n"
      "  return w.Duration() == 0.0f ? 1 : 0; }\n"
      "int Missing(skarnPlayer@ p) { return p.GetWeaponObject(99) is null && p.GetWeaponObject(-1) is null ? "
      "1 : 0; }\n");
  WriteDef("defs/weapons.txt", "Weapon 0 { owned 1 }\n");
  AmmoInfo().OnGameStart();
  WeaponInfo().OnGameStart();
  // The test indexes weapon 0 directly below, so it has to stop here if the definition produced no
  // weapon.
  ASSERT_GE(player->m_nWeapons.Length(), 1u);
  // Both the run animation flag and the run button are set, and the script must still get false.
  player->m_flags |= PF_RUNANIM;
  player->m_cmd.buttons = 1u << INPUT_ACTION_RUN;
  EXPECT_EQ(CallInt("int Running(skarnPlayer@)", {player}), 0);
  // The count and the check are folded into one number, so 0 means both no ammunition and a
  // refused CheckAmmo.
  EXPECT_EQ(CallInt("int Ammo(skarnPlayer@)", {player}), 0);
  // A duration other than zero is put in first, so the 0 afterwards is the work of StopQAV.
  player->m_nWeapons[0].m_remaining = 12.5f;
  EXPECT_EQ(CallInt("int Stopped(skarnPlayer@)", {player}), 1);
  EXPECT_EQ(player->m_nWeapons[0].Duration(), 0.0f);
  // Indices past either end of the weapon list give null here, and do not end the script.
  EXPECT_EQ(CallInt("int Missing(skarnPlayer@)", {player}), 1);
}

TEST_F(ScriptGameTest, HudMethodsReachThePlayersHudWidgets) {
  qenSkarnPlayer* player = PlayerOf(PlayerBody(700, 700)->m_pPlayer);
  // The player's message widget and its two user-object widgets, as a local HUD has them.
  qenSharedPtr<qenSkarnHudWidget> messages(new qenSkarnHudMessageWidget(player));
  qenSharedPtr<qenSkarnHudWidget> back(new qenSkarnHudUserObjectWidget(player));
  qenSharedPtr<qenSkarnHudWidget> front(new qenSkarnHudUserObjectWidget(player));
  PlayerHudWidgets(player)->m_chatLine = messages;
  PlayerHudWidgets(player)->m_userHud = back;
  PlayerHudWidgets(player)->m_hudWidget = front;
  // With no victim and no fragger recorded, only $1 is replaced, and the expected text still
  // contains $2.
  player->m_nLastVictim = -1;
  player->m_nFraggerSprite = -1;
  Start(
      "int Hud(skarnPlayer@ p) { p.KillMessage(\"$1 got $2\", true);\n"
      "  p.AddFrontUserHudPicnum(4, 1, 2, 3, 4, -5, 6, 7, 8, 250);\n"
      "  p.AddUserHudPicnum(5, 1, 2, 3, 4, -5, 6, 7, 8, 9, 0.5f, 0.25f);\n"
      "  return (p.FrontUserHudObjectExists(4) ? 1 : 0) + (p.UserHudObjectExists(4) ? 2 : 0); }\n");
  // Object 4 was added to the front widget alone. The script adds 1 for the front and 2 for the
  // back, so a result of 2 or 3 would mean that it reached the wrong widget.
  EXPECT_EQ(CallInt("int Hud(skarnPlayer@)", {player}), 1);
  // The kill message names the player for $1 and reaches its message widget as a level message.
  const auto& newest = static_cast<qenSkarnHudMessageWidget*>(messages.Get())->Newest();
  EXPECT_EQ(std::string(newest.text.c_str()), std::string(player->GetName().c_str()) + " got $2");
  EXPECT_TRUE(newest.bLevelMessage);
  // The ninth argument is the tile, the tenth the flags; u and v default to 0.999.
  const auto* onFront = static_cast<qenSkarnHudUserObjectWidget*>(front.Get())->FindObject(4);
  ASSERT_NE(onFront, nullptr);
  EXPECT_EQ(onFront->picnum, 8);
  EXPECT_EQ(onFront->flags, 250);
  EXPECT_EQ(onFront->vMax, 0.999f);
  const auto* onBack = static_cast<qenSkarnHudUserObjectWidget*>(back.Get())->FindObject(5);
  ASSERT_NE(onBack, nullptr);
  EXPECT_EQ(onBack->picnum, 8);
  EXPECT_EQ(onBack->flags, 9);
  EXPECT_EQ(onBack->vMax, 0.25f);
  // The reverse check: object 5 went to the back widget and must not appear in the front one.
  EXPECT_EQ(static_cast<qenSkarnHudUserObjectWidget*>(front.Get())->FindObject(5), nullptr);
}

// Argument numbers in the messages count from 1 and leave out the object itself. A sector number
// of -1 is accepted by GetSector but refused by the iterator, hence the different ranges.
// GetDifficulty takes an unsigned index, so -1 is reported as 4294967295. The extra 900 row stops
// before the record count, which depends on how many xsprites the level holds.
TEST_F(ScriptGameTest, NullArgumentsAndIndicesOutsideTheirTablesEndTheScript) {
  // A monster is used because the SetTarget row needs an object whose AIObject is not null.
  qenSkarnObject* monster = Dude();
  qenSkarnPlayer* player = PlayerOf(PlayerBody(700, 700)->m_pPlayer);
  struct row_t {
    const char* body;
    const char* message;
  } rows[] = {
      {"SkarnGame::Trigger().TriggerSector(null, 1);", "skarnTrigger::TriggerSector: null argument 1"},
      {"SkarnGame::Trigger().TriggerWall(null, 1);", "skarnTrigger::TriggerWall: null argument 1"},
      {"SkarnGame::Trigger().TriggerSprite(null, 1);", "skarnTrigger::TriggerSprite: null argument 1"},
      {"SkarnGame::Trigger().SetSectorState(null, true);", "skarnTrigger::SetSectorState: null argument 1"},
      {"SkarnGame::Trigger().SetWallState(null, true);", "skarnTrigger::SetWallState: null argument 1"},
      {"SkarnGame::Trigger().SetSpriteState(null, true);", "skarnTrigger::SetSpriteState: null argument 1"},
      {"SkarnGame::SFX().Play3DSound(null, 1, 0, 0);", "skarnSFX::Play3DSound: null argument 1"},
      {"SkarnGame::SFX().Kill3DSound(null);", "skarnSFX::Kill3DSound: null argument 1"},
      {"SkarnGame::ActorFactory().SpawnMissile(null, 1, qVec3(1, 0, 0), 0, 0);",
       "skarnActorFactory::SpawnMissile: null argument 1"},
      {"SkarnGame::ActorFactory().SpawnActor(null, qVec3(0, 0, 0), 201, STAT_DUDE, true);",
       "skarnActorFactory::SpawnActor: null argument 1"},
      {"SkarnGame::ActorFactory().FireActor(null, 1, 0, 0, 1, 0);",
       "skarnActorFactory::FireActor: null argument 1"},
      {"SkarnGame::ActorFactory().GibObject(null, 1);", "skarnActorFactory::GibObject: null argument 1"},
      {"SkarnGame::ActorFactory().GibObject(null, 1, qVec3(0, 0, 0), qVec3(0, 0, 0));",
       "skarnActorFactory::GibObject: null argument 1"},
      {"SkarnGame::ActorFactory().SpawnExplosion(null, \"big\");",
       "skarnActorFactory::SpawnExplosion: null argument 1"},
      {"sector@ s = null; o.CheckProximity(qVec3(0, 0, 0), 4, s);",
       "skarnObject::CheckProximity: null argument 3"},
      {"o.AIObject().SetTarget(null);", "skarnAI::SetTarget: null argument 1"},
      {"p.ButtonHeldTime(27);", "skarnPlayer::ButtonHeldTime: action 27 outside 0..26"},
      {"p.ButtonHeldTime(-1);", "skarnPlayer::ButtonHeldTime: action -1 outside 0..26"},
      {"SkarnGame::GetDifficulty(16);", "SkarnGame::GetDifficulty: index 16 outside 0..15"},
      {"SkarnGame::GetDifficulty(uint32(-1));", "SkarnGame::GetDifficulty: index 4294967295 outside 0..15"},
      {"o.Postpone(1025);", "skarnObject::Postpone: status 1025 outside 0..1024"},
      {"o.SpriteOwner().sectnum = 300; o.GetSector();", "skarnObject::GetSector: sectnum 300 outside -1..1"},
      {"o.SpriteOwner().extra = 900; o.GetXSprite();",
       "skarnObject::GetXSprite: extra 900 outside the level's"},
      {"skarnObjSectorIterator it(2);",
       "skarnObjSectorIterator::skarnObjSectorIterator: sector 2 outside 0..1"},
      {"skarnObjSectorIterator it(-1);",
       "skarnObjSectorIterator::skarnObjSectorIterator: sector -1 outside 0..1"},
  };
  std::string functions;
  for (size_t i = 0; i < std::size(rows); i++) {
    // Every function takes both parameters even if its body uses neither, so one call form serves
    // all rows.
    functions += "void F" + std::to_string(i) + "(skarnObject@ o, skarnPlayer@ p) { " + rows[i].body + " }\n";
  }
  Start(functions);
  // The event count and the sprite's extra are noted before the rows run: the first for the check
  // at the end, the second to undo what the rows write.
  const size_t events = Trigger().Events().Length();
  const int16_t extra = monster->m_pSpriteOwner->extra;
  for (size_t i = 0; i < std::size(rows); i++) {
    const std::string declaration = "void F" + std::to_string(i) + "(skarnObject@, skarnPlayer@)";
    const std::string fatal = CallFailing(declaration.c_str(), {monster, player});
    EXPECT_NE(fatal.find(rows[i].message), std::string::npos) << rows[i].body << "\n" << fatal;
    // Two rows store a bad sectnum or extra in the monster's sprite. Resetting both after each row
    // keeps one row's damage from causing the next row's error.
    monster->m_pSpriteOwner->sectnum = 0;
    monster->m_pSpriteOwner->extra = extra;
  }
  // A refused call must stop before it has any effect: no trigger event may have been queued, and
  // the refused Postpone must not have marked the monster as posted.
  EXPECT_EQ(Trigger().Events().Length(), events);
  EXPECT_EQ(monster->m_flags & AF_POST, 0);
}

}  // namespace
