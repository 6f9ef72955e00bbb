// The save records of weapons and players and the player manager's block: exact bytes,
// reading back to identical bytes, a weapon resuming mid-fire, the older nested layouts,
// and damaged blocks refused.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/common/Dict.h"
#include "engine/framework/Archive.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/hudWidgets/UserObjectWidget.h"
#include "game/flow/SavePlayers.h"
#include "game/player/PlayerMgrSave.h"
#include "game/view/Automap.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;

// Turns weapons, players and the manager's block into byte vectors, reads them back and in many
// tests judges the result by writing again and comparing bytes. Records hold numbers where the
// live objects hold pointers (owner, ammo, animation, posture), so definitions, level, body and
// local users must be in place before a read can restore the links. Damage is made by overwriting
// or cutting a good record, and a refusal is recognised by the false result, often together with
// the printed message.
std::vector<uint8_t> Bytes(qenBufferStreamGrowable& out) {
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetOffset());
}

// Serves types that archive themselves. For a player the plain overload further down is chosen
// instead, because a non-template function wins over an equally good template.
template <typename T>
std::vector<uint8_t> WriteRecord(T& record) {
  qenBufferStreamGrowable out;
  record.WriteArchive(out);
  return Bytes(out);
}

// The bytes are taken by value because the stream works on mutable memory; the caller's good
// record stays as it was.
template <typename T>
bool ReadRecord(T& record, std::vector<uint8_t> bytes) {
  qenBufferStreamDirect in(bytes.data(), bytes.size());
  return record.ReadArchive(in);
}

// A player's record as the save's player block holds it (with its automap's record).
std::vector<uint8_t> WriteRecord(qenSkarnPlayer& record) {
  qenBufferStreamGrowable out;
  WritePlayerRecord(record, out);
  return Bytes(out);
}

// Being a plain function, this is also the one that the template ExpectRefused picks when it is
// given a player.
bool ReadRecord(qenSkarnPlayer& record, std::vector<uint8_t> bytes) {
  qenBufferStreamDirect in(bytes.data(), bytes.size());
  return ReadPlayerRecord(record, in);
}

// Builds expected records by chained calls, low byte first, independently of the stream classes
// under test. I32(-2), for example, appends fe ff ff ff.
struct le_t {
  std::vector<uint8_t> v;
  le_t& U8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  le_t& U16(uint16_t x) { return U8(static_cast<uint8_t>(x)).U8(static_cast<uint8_t>(x >> 8)); }
  le_t& I32(int32_t x) {
    // Converted to unsigned first, so that the shift moves plain bits and no sign.
    const uint32_t u = static_cast<uint32_t>(x);
    return U16(static_cast<uint16_t>(u)).U16(static_cast<uint16_t>(u >> 16));
  }
  le_t& F32(float f) {
    // The float's bit pattern is copied, not its value: 1.5 is 0x3fc00000 and gives 00 00 c0 3f.
    int32_t u;
    std::memcpy(&u, &f, 4);
    return I32(u);
  }
  le_t& Raw(const std::vector<uint8_t>& bytes) {
    v.insert(v.end(), bytes.begin(), bytes.end());
    return *this;
  }
};

// A script object without a script: the real save blocks carry its class name and the
// empty archive (the dictionary's journey is WeaponScriptTest's, with real classes).
class SavingWeaponScript final : public qenSkarnScriptObjectWeapon {
 public:
  explicit SavingWeaponScript(qenSkarnWeaponObject* weapon) : qenSkarnScriptObjectWeapon(weapon) {}
  bool Bind(const char* className) override {
    // Keeps the name without looking for a class, so any scriptClass in the test definitions
    // binds.
    m_className = className;
    return true;
  }
  bool RunHook(int32_t, int32_t, bool* result) override {
    // Callers may pass no result pointer when they do not want the answer.
    if (result != nullptr) {
      *result = true;
    }
    return true;
  }
};

// The script data of a class without instance: its name, then the empty archive.
qenArchive ScriptData(const char* className) {
  qenArchive data;
  // The length includes the closing zero byte, which is part of the stored name.
  data.AddBlock(className, static_cast<int32_t>(std::strlen(className)) + 1);
  data.AddArchive(qenArchive());
  return data;
}

// Only weapon 1 uses ammo, and it uses number 1 rather than 0, so a counter bound to the wrong
// entry shows.
constexpr const char* WEAPONS =
    "Ammo 0 { max 50 }\nAmmo 1 { max 9 }\n"
    "Weapon 0 { defaultWeapon 1 owned 1 initialQAV 10 scriptClass Fist }\n"
    "Weapon 1 { owned 1 initialQAV 10 ammo 1 scriptClass Gun }\n";

// Supplies the two weapons, the animations and the powerups that the records refer to by number,
// and the table-driven check for damaged records.
class SaveRecordTest : public WeaponTestBase {
 protected:
  void SetUp() override {
    WeaponTestBase::SetUp();
    // Set before the first weapon is built, so that the weapons of these tests get the stand-alone
    // script object.
    WeaponScriptFactory() = [](qenSkarnWeaponObject* w) -> qenSkarnScriptObjectWeapon* {
      return new SavingWeaponScript(w);
    };
    qenFixtures::BuildSquare(4096);
    LoadActors("Actor 231 { }\n");
    // Animation 10 is the initial one of both weapons; 20 is the one the firing tests play.
    MakeQAV(10, 2, 4, 8);
    MakeQAV(20, 4, 4, 16);
    // The powerup numbers leave a gap at 1, so a number and a position in the list are not the
    // same thing.
    WriteDef("defs/powerups.txt", "Powerup 0 { isTimed 1 maxPower 100 }\nPowerup 2 { maxPower 60 }\n");
    PlayerPowerups().OnGameStart();
    LoadWeapons(WEAPONS);
    // Pins the save version that readers see to a current one. The nested-layout test replaces it
    // with a lower value, and the tear-down restores the default.
    SaveVersionHook() = [] { return 0x01090au; };
    // Drops what loading the definitions printed, so later checks see only the messages of the
    // records.
    qenGameTest::Printed().clear();
  }
  void TearDown() override {
    SaveVersionHook() = DefaultSaveVersionHook();
    WeaponTestBase::TearDown();
  }

  // A 32-bit value written over a good record at an offset, and the message it gives.
  struct patch_t {
    const char* name;
    size_t offset;
    int32_t value;
    const char* message;
  };
  // Each patched record is refused with its message, and so is the record cut short at
  // every `cutStep`th length.
  template <typename T>
  void ExpectRefused(T& record, const std::vector<uint8_t>& good, const std::vector<patch_t>& patches,
                     size_t cutStep) {
    for (const patch_t& patch : patches) {
      SCOPED_TRACE(patch.name);
      qenGameTest::Printed().clear();
      std::vector<uint8_t> bytes = good;
      // Overwrites four bytes in the machine's own order, which matches the record on a
      // little-endian machine. The offset must leave four bytes within the record.
      std::memcpy(&bytes[patch.offset], &patch.value, 4);
      EXPECT_FALSE(ReadRecord(record, bytes));
      EXPECT_NE(PrintedText().find(patch.message), std::string::npos) << PrintedText();
    }
    // Runs from the empty record up to one short of the full length at most; the complete record
    // is never among the cuts.
    for (size_t cut = 0; cut < good.size(); cut += cutStep) {
      SCOPED_TRACE(cut);
      EXPECT_FALSE(ReadRecord(record, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))));
    }
  }
};

// ---- weapons ----

TEST_F(SaveRecordTest, TheWeaponRecordFollowsTheLayoutTable) {
  // A player other than 0 is used so that the owner number in the bytes cannot be mistaken for a
  // cleared field.
  qenSkarnPlayer& player = Player(3);
  InitWeapons(player);
  qenSkarnWeaponObject& gun = player.m_nWeapons[1];
  gun.m_nState = WEAPON_STATE_FIRE;
  gun.m_vOffset = qenVec2(1.5f, -2.0f);
  gun.m_bHidden = true;
  // Must come before the assignments below: it starts the animation and would overwrite the clock
  // and frame set by hand.
  gun.PlayQAV(20, true);
  gun.m_frameClock = 3.0f;
  gun.m_dwCurFrame = 2;
  gun.m_remaining = 7.5f;
  gun.m_blend = 0.25f;
  gun.m_originX = 160.0f;
  gun.m_originY = 100.0f;
  const qenArchive script = ScriptData("Gun");
  le_t expected;
  // State, the owned byte, owner 3, then the numbers, offset, hidden byte and animation. The
  // fields have distinct values where possible, so a swapped pair changes the bytes.
  expected.I32(WEAPON_STATE_FIRE).U8(1).I32(3).I32(1).I32(1).F32(1.5f).F32(-2.0f).U8(1).I32(20).F32(3.0f).I32(2);
  // The playing byte is taken from the weapon, since starting the animation decides it. The
  // looping byte is 1 because of the second argument to PlayQAV.
  expected.U8(gun.m_bPlaying ? 1 : 0).F32(7.5f).U8(1).F32(0.25f).F32(160.0f).F32(100.0f);
  // The script data is preceded by its length, which lets a reader check it against the bytes
  // left.
  expected.I32(script.GetSize()).Raw(std::vector<uint8_t>(script.GetData(), script.GetData() + script.GetSize()));
  EXPECT_EQ(WriteRecord(gun), expected.v);

  // A class without the hook ends its record with the empty archive's eight bytes.
  const std::vector<uint8_t> fist = WriteRecord(player.m_nWeapons[0]);
  ASSERT_GE(fist.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(fist.end() - 8, fist.end()), (std::vector<uint8_t>{0, 0, 0, 0, 8, 0, 0, 0}));
}

TEST_F(SaveRecordTest, AWeaponSavedMidFireResumesOnTheSameFrame) {
  qenSkarnPlayer& player = Player(0);
  GiveBody(player);
  InitWeapons(player);
  player.m_wCurrentWeapon = 1;
  qenSkarnWeaponObject& gun = player.m_nWeapons[1];
  gun.m_nState = WEAPON_STATE_FIRE;
  gun.PlayQAV(20, true);
  // Five ticks leave the animation part way through, so a resume from its start would differ in
  // clock or frame.
  for (int i = 0; i < 5; i++) {
    gun.Tick();
  }
  const std::vector<uint8_t> saved = WriteRecord(gun);
  std::vector<float> clocks;
  std::vector<uint32_t> frames;
  // The original weapon runs on after the save, and its clock and frame values become the
  // reference for the one read back.
  for (int i = 0; i < 6; i++) {
    gun.Tick();
    clocks.push_back(gun.m_frameClock);
    frames.push_back(gun.m_dwCurFrame);
  }

  // Rebuilding replaces the weapon objects, so the earlier reference must not be used any more and
  // a new one is taken.
  player.m_nWeapons.Rebuild(2);
  qenSkarnWeaponObject& read = player.m_nWeapons[1];
  ASSERT_TRUE(ReadRecord(read, saved));
  EXPECT_EQ(WriteRecord(read), saved);
  // The pointers come back from numbers: the owner, the animation and the ammo counter must be the
  // live objects.
  EXPECT_EQ(read.m_pPlayerOwner, &player);
  EXPECT_EQ(read.m_pQAV, qenSkarnQAV::GetQAV(20));
  EXPECT_EQ(read.m_pAmmoCount, &player.m_ammo[1]);
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    read.Tick();
    // Compared exactly, since the same state and the same steps must give the same float.
    EXPECT_EQ(read.m_frameClock, clocks[static_cast<size_t>(i)]);
    EXPECT_EQ(read.m_dwCurFrame, frames[static_cast<size_t>(i)]);
  }
}

TEST_F(SaveRecordTest, AVanishedAmmoDefinitionLeavesNoCounter) {
  qenSkarnPlayer& player = Player(0);
  InitWeapons(player);
  const std::vector<uint8_t> saved = WriteRecord(player.m_nWeapons[1]);
  // The record still names ammo 1, while the new definitions know only ammo 0. The weapons are
  // fetched again afterwards because loading may replace them.
  LoadWeapons("Ammo 0 { max 50 }\nWeapon 0 { scriptClass Fist }\nWeapon 1 { scriptClass Gun }\n");
  qenSkarnWeaponObject& read = player.m_nWeapons[1];
  ASSERT_TRUE(ReadRecord(read, saved));
  EXPECT_EQ(read.m_pAmmoCount, nullptr);
  // Without a counter even a single round counts as not available.
  EXPECT_FALSE(read.CheckAmmo(1));
}

TEST_F(SaveRecordTest, DamagedWeaponRecordsAreRefused) {
  qenSkarnPlayer& player = Player(0);
  InitWeapons(player);
  const std::vector<uint8_t> good = WriteRecord(player.m_nWeapons[1]);
  // The offsets follow from the layout: the owner comes after the four-byte state and one byte, so
  // at 5. The fixed fields add up to 56 bytes, which puts the script length there and its data at
  // 60. Owner 8 is the first number past the eight players. A cut step of 1 tries each shorter
  // length.
  ExpectRefused(player.m_nWeapons[1], good,
                {
                    {"owner 8", 5, 8, "qenSkarnWeaponObject::ReadArchive: damaged owner\n"},
                    {"script length beyond the bytes", 56, 100000, "qenSkarnWeaponObject::ReadArchive: damaged record\n"},
                    {"negative script length", 56, -8, "qenSkarnWeaponObject::ReadArchive: damaged record\n"},
                    {"script data not an archive", 60, 99, "qenSkarnWeaponObject::ReadArchive: damaged script data\n"},
                },
                1);
}

TEST_F(SaveRecordTest, TheOlderWeaponBlockReadsLikeTheRecord) {
  qenSkarnPlayer& player = Player(2);
  InitWeapons(player);
  qenSkarnWeaponObject& weapon = player.m_nWeapons[1];
  weapon.m_nState = WEAPON_STATE_FIRE;
  weapon.m_vOffset = qenVec2(1.5f, -2.0f);
  weapon.m_bHidden = true;
  // The fields are filled by hand with no animation started, since the old layout is written from
  // the fields alone.
  weapon.m_id = 20;
  weapon.m_frameClock = 3.0f;
  weapon.m_dwCurFrame = 2;
  weapon.m_bPlaying = true;
  weapon.m_remaining = 7.5f;
  weapon.m_bLooping = true;
  weapon.m_blend = 0.25f;
  weapon.m_originX = 160.0f;
  weapon.m_originY = 100.0f;
  qenArchive weapons;
  // The old form nests one archive per weapon inside an outer archive, and here the outer one
  // holds this single weapon.
  weapons.AddArchive(qenFixtures::OldWeaponRecord(weapon));
  // Returns the weapons to their starting state, so the values found below must come from the
  // block.
  InitWeapons(player);
  qenSkarnWeaponObject& read = player.m_nWeapons[1];
  ASSERT_TRUE(read.ReadArchiveLegacy(weapons)) << PrintedText();
  EXPECT_EQ(read.m_nState, WEAPON_STATE_FIRE);
  EXPECT_TRUE(read.m_bHidden && read.m_bPlaying && read.m_bLooping);
  EXPECT_EQ(read.m_pPlayerOwner, &player);
  EXPECT_EQ(read.m_pAmmoCount, &player.m_ammo[1]);
  EXPECT_EQ(read.m_dwCurFrame, 2u);
  EXPECT_EQ(read.m_remaining, 7.5f);
  EXPECT_EQ(read.m_originX, 160.0f);
}

// ---- players ----

TEST_F(SaveRecordTest, ANeverJoinedSlotSavesEmptyAndReadsBackUnchanged) {
  // The reset alone is not relied on for the lists: they are emptied here, so that their counts in
  // the record are zero.
  ResetPlayerMgr();
  qenSkarnPlayer& slot = Player(6);
  slot.m_nWeapons.Rebuild(0);
  slot.m_armor.Clear();
  slot.m_powerups.Clear();
  slot.m_ammo.Clear();
  const std::vector<uint8_t> bytes = WriteRecord(slot);
  le_t start;
  // State, number, health and the two zero counts for armour and powerups: 4 + 4 + 2 + 4 + 4 = 18
  // bytes.
  start.I32(slot.m_nPlayerState).I32(6).U16(static_cast<uint16_t>(slot.m_wHealth)).I32(0).I32(0);
  ASSERT_GT(bytes.size(), start.v.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start.v.size())), start.v);
  // ... the empty name's one zero byte, no weapons, muzzle flash, the automap's 23 bytes, posture -1.
  le_t end;
  // The closing zero of the name, a weapon count of zero and the muzzle flash byte make the six
  // bytes cut out below.
  end.U8(0).I32(0).U8(0);
  // Four ff bytes are the number -1, which stands for no posture and reads back as a null pointer.
  const std::vector<uint8_t> tail(bytes.end() - 4, bytes.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}));
  const std::vector<uint8_t> beforeMap(bytes.end() - 4 - 23 - 6, bytes.end() - 4 - 23);
  EXPECT_EQ(beforeMap, end.v);
  ASSERT_TRUE(ReadRecord(slot, bytes));
  EXPECT_EQ(WriteRecord(slot), bytes);
  EXPECT_EQ(slot.m_pObject, nullptr);
  EXPECT_EQ(slot.m_pPosture, nullptr);
}

TEST_F(SaveRecordTest, AFilledPlayerReadsBackToTheSameBytes) {
  qenSkarnPlayer& player = Player(2);
  // The body has to exist first, because the posture list is reached through its actor definition.
  GiveBody(player);
  InitWeapons(player);
  player.m_armor.Clear();
  player.m_armor.Append(static_cast<int16_t>(160));
  // A negative armour value shows that the sign survives the sixteen bits.
  player.m_armor.Append(static_cast<int16_t>(-3));
  player.m_powerups[0].bActive = true;
  player.m_powerups[0].power = 90;
  player.m_wSelectedPowerup = 2;
  player.m_keys = 0x85;
  player.m_fViewHeight = 3.5f;
  player.m_moveBob.width = 0.5f;
  player.m_vRecoil = qenVec3(1, 2, 3);
  player.m_viewSpring.velocity = -0.75f;
  player.m_wDrownCounter = 12;
  player.m_ammo[1] = 7;
  player.m_nEyeSector = 0;
  player.m_bActive = true;
  player.m_wCurrentWeapon = 1;
  player.m_aim[5] = 0.125f;
  player.m_flags = PF_CROUCHING | PF_BLEEDING;
  player.m_nFraggerPlayer = 4;
  player.m_turnTicks = -2;
  player.m_nTeam = 1;
  player.m_name = "Blue Four";
  player.m_muzzleFlashTime = 3;
  const skarnPosture_s* postures = player.m_pObject->m_pActorInfo->player.postures;
  // Posture 0 is tried as well, so that the first entry is told apart from having no posture.
  for (int posture : {1, 2, 0}) {
    SCOPED_TRACE(posture);
    player.m_pPosture = &postures[posture];
    const std::vector<uint8_t> bytes = WriteRecord(player);
    int32_t stored = 0;
    // The posture number closes the record of this player. It is not a local one, so no lists of
    // user objects follow.
    std::memcpy(&stored, &bytes[bytes.size() - 4], 4);
    EXPECT_EQ(stored, posture);
    // Spoils what was saved before reading, so that values left over in the player cannot pass for
    // restored ones.
    player.m_pPosture = nullptr;
    player.m_name = "x";
    player.m_armor.Clear();
    ASSERT_TRUE(ReadRecord(player, bytes));
    EXPECT_EQ(player.m_pPosture, &postures[posture]);
    EXPECT_EQ(std::string(player.m_name.c_str()), "Blue Four");
    ASSERT_EQ(player.m_armor.Length(), 2u);
    // The definition pointer is not in the record; reading looks it up again by the powerup's
    // number.
    EXPECT_EQ(player.m_powerups[0].pInfo, PlayerPowerups().Find(0));
    EXPECT_EQ(player.m_nWeapons.Length(), 2u);
    EXPECT_EQ(WriteRecord(player), bytes);
  }
}

// Local user 0's player carries its back and front user objects in its record: each an
// object list of its own, written from and read into the player's newest widget set (an
// empty list for a widget that is not there).
TEST_F(SaveRecordTest, ALocalPlayersUserObjectsTravelWithItsRecord) {
  qenSkarnPlayer& player = Player(0);
  GiveBody(player);
  player.m_bActive = true;
  ResetHudForTests();
  // Whether the lists are written depends on the player, not on the widgets, so they are present
  // even with none created.
  ASSERT_TRUE(player.SavesHudWidgets());
  // Each empty list is a four-byte count of zero, which makes the eight zero bytes at the end. The
  // length of this record is the base for the size check below.
  const std::vector<uint8_t> bare = WriteRecord(player);
  ASSERT_GE(bare.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(bare.end() - 8, bare.end()), std::vector<uint8_t>(8, 0)) << "two empty lists";

  qenSkarnPlayerHud::CreateWidgets(player, 0);
  auto widget = [&player](bool front) {
    // The widgets are reached through weak references and cast, so the result is null when the
    // widget is gone or of another type.
    return dynamic_cast<qenSkarnHudUserObjectWidget*>((front ? PlayerHudWidgets(&player)->m_hudWidget : PlayerHudWidgets(&player)->m_userHud).Lock().Get());
  };
  ASSERT_NE(widget(false), nullptr);
  ASSERT_NE(widget(true), nullptr);
  // Different numbers go to the back and the front, so lists read into the wrong side would be
  // noticed.
  widget(false)->AddObject(7, 10.0f, 20.0f, 1.0f, 1.0f, -3, 2, 0.5f, 3, -1, 0x01, 0.999f, 0.999f);
  widget(true)->AddObject(9, 30.0f, 40.0f, 2.0f, 2.0f, 0, 0, 0.0f, 4, -1, 0x10, 0.5f, 0.5f);
  const std::vector<uint8_t> bytes = WriteRecord(player);
  // An object adds a fixed number of bytes to its list, and nothing else in the record may grow.
  EXPECT_EQ(bytes.size(), bare.size() + 2 * qenSkarnHudUserObjectWidget::STREAM_RECORD);

  // The level's widgets are gone; reading builds the set anew and fills it.
  ResetHudForTests();
  ASSERT_TRUE(ReadRecord(player, bytes)) << PrintedText();
  ASSERT_NE(widget(false), nullptr);
  ASSERT_NE(widget(true), nullptr);
  EXPECT_TRUE(widget(false)->ObjectExists(7));
  EXPECT_FALSE(widget(false)->ObjectExists(9));
  EXPECT_TRUE(widget(true)->ObjectExists(9));
  EXPECT_EQ(WriteRecord(player), bytes);
  // A list cut inside its object fails the record.
  EXPECT_FALSE(ReadRecord(player, std::vector<uint8_t>(bytes.begin(), bytes.end() - 10)));
  // Drops the widgets again, so that the next test does not find this player's set.
  ResetHudForTests();
}

// The automap's record sits inside the player's whatever number the record holds: one
// outside the player ids reads past it and the record keeps its layout.
TEST_F(SaveRecordTest, ARecordNumberOutsideThePlayersKeepsTheAutomapsPlace) {
  qenSkarnPlayer& player = Player(2);
  GiveBody(player);
  std::vector<uint8_t> bytes = WriteRecord(player);
  const int32_t outside = 9;
  std::memcpy(&bytes[4], &outside, 4);  // the number follows the state
  ASSERT_TRUE(ReadRecord(player, bytes)) << PrintedText();
  EXPECT_EQ(player.m_nPlayerNum, 9);
  EXPECT_EQ(WriteRecord(player), bytes);
  // The player slot is shared between tests, so its proper number is put back.
  player.m_nPlayerNum = 2;
}

TEST_F(SaveRecordTest, DamagedPlayerRecordsAreRefused) {
  qenSkarnPlayer& player = Player(1);
  GiveBody(player);
  InitWeapons(player);
  const std::vector<uint8_t> good = WriteRecord(player);
  // The armour count follows state, number and health.
  const size_t armorCount = 10;
  ExpectRefused(player, good,
                {
                    {"armour count", armorCount, 0x40000000, "qenSkarnPlayer::ReadArchive: damaged record\n"},
                    {"negative armour count", armorCount, -2, "qenSkarnPlayer::ReadArchive: damaged record\n"},
                },
                3);
  // A body outside the object pool.
  GiveBody(player);
  std::vector<uint8_t> bytes = WriteRecord(player);
  // Shrinks the pool after the record is written, so a number that was valid then now lies outside
  // it.
  qenSkarnLevel::ResizeObjectPool(1);
  qenGameTest::Printed().clear();
  EXPECT_FALSE(ReadRecord(player, bytes));
  // The whole text is compared, so this one message must be all that is printed.
  EXPECT_EQ(PrintedText(), "qenSkarnPlayer::ReadArchive: damaged sprite number\n");
}

// ---- the manager's block ----

std::vector<uint8_t> WriteManager() {
  qenArchive save;
  WritePlayerBlock(save);
  int32_t size = 0;
  // The player data is the first and only block of the archive; the bytes are copied out before
  // the archive goes.
  const uint8_t* data = save.GetBlockData(0, &size);
  return std::vector<uint8_t>(data, data + size);
}

bool ReadManager(const std::vector<uint8_t>& block) {
  qenArchive save;
  // Wraps the raw bytes as a single block again, the form in which WriteManager found them.
  save.AddBlock(block.data(), static_cast<int32_t>(block.size()));
  qenArchive view(save);
  return ReadPlayerBlock(view);
}

// Clears the widget sets before and after each test, since they are global and hold on to players.
class PlayerMgrSaveTest : public SaveRecordTest {
 protected:
  void SetUp() override {
    SaveRecordTest::SetUp();
    ResetHudForTests();
  }
  void TearDown() override {
    ResetHudForTests();
    SaveRecordTest::TearDown();
  }
  // The widget sets of local users 0 and 1, each with a back object (10 n + 1) and a front
  // one (10 n + 2) naming its player and side.
  static void MarkedWidgets() {
    // Player 0 gets objects 1 and 2, player 1 gets 11 and 12, so a mix-up of players or sides
    // shows in the number.
    for (int n : {0, 1}) {
      qenSkarnPlayerHud::CreateWidgets(Player(n), n);
      for (const bool front : {false, true}) {
        qenSkarnPlayerHud::AddPicnum(Player(n), front, 10 * n + (front ? 2 : 1), 1.0f, 2.0f, 1.0f, 1.0f, 0, 0,
                                     0.0f, 3, 0, 0.5f, 0.5f);
      }
    }
  }
  // Two local users on players 0 and 1, both in the game.
  static void TwoLocalUsers() {
    // The number of users comes first and the tables of user 1 are then filled in. User 0 needs no
    // such calls, as it is on player 0 from the start.
    PlayerMgr()->InitLocalPlayers(2);
    PlayerMgr()->SetClientPlayerID(1, 1);
    PlayerMgr()->SetAssignedPlayerID(1, 1);
    PlayerMgr()->SetLocalUserActive(1, true);
    Player(0).m_bActive = true;
    Player(1).m_bActive = true;
  }
};

TEST_F(PlayerMgrSaveTest, TwoLocalUsersReadBackOnTheSamePlayers) {
  TwoLocalUsers();
  MarkedWidgets();
  const std::vector<uint8_t> block = WriteManager();
  ResetHudForTests();
  ResetPlayerMgr();
  // The local users must be set up as they were when saving: they decide which player records are
  // read with object lists.
  PlayerMgr()->InitLocalPlayers(2);
  PlayerMgr()->SetClientPlayerID(1, 1);
  PlayerMgr()->SetLocalUserActive(1, true);
  ASSERT_TRUE(ReadManager(block)) << PrintedText();
  // Each local user's set was built anew for its player and holds that player's objects,
  // each on its side.
  for (int n : {0, 1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Hud().GetUser(n)->player, &Player(n));
    EXPECT_EQ(Hud().GetUser(n)->widgets.Length(), 12u);
    EXPECT_TRUE(qenSkarnPlayerHud::ObjectExists(Player(n), false, 10 * n + 1));
    // The back object must not turn up in front, which would happen if the two lists were read in
    // the other order.
    EXPECT_FALSE(qenSkarnPlayerHud::ObjectExists(Player(n), true, 10 * n + 1));
    EXPECT_TRUE(qenSkarnPlayerHud::ObjectExists(Player(n), true, 10 * n + 2));
  }
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 2);
  for (uint32_t user : {0u, 1u}) {
    EXPECT_TRUE(PlayerMgr()->IsLocalUserActive(user));
    EXPECT_EQ(PlayerMgr()->GetClientPlayerID(user), user);
    EXPECT_EQ(PlayerMgr()->GetLocalNumForPlayer(&Player(static_cast<int>(user))), static_cast<int>(user));
  }
  EXPECT_FALSE(PlayerMgr()->IsLocalUserActive(2));
  // Writing again covers the fields that are not checked one by one above.
  EXPECT_EQ(WriteManager(), block);
}

TEST_F(PlayerMgrSaveTest, TheGroupFieldsFollowEachRecord) {
  TwoLocalUsers();
  // Users 0 and 2 both on player 0: the group stores the lower user only.
  PlayerMgr()->SetClientPlayerID(2, 0);
  const std::vector<uint8_t> block = WriteManager();
  // The stream's constructor wants mutable memory, although the test only reads through it.
  qenBufferStreamDirect in(const_cast<uint8_t*>(block.data()), block.size());
  struct group_t {
    int32_t user;
    uint8_t client, assigned, active;
    int32_t count;
  };
  // After each record come eleven bytes: the user number, three single bytes and the number of
  // local users, which is the same in each group. A player without a local user has -1 and zeros.
  const group_t expected[8] = {{0, 0, 0, 1, 2},  {1, 1, 1, 1, 2},  {-1, 0, 0, 0, 2}, {-1, 0, 0, 0, 2},
                               {-1, 0, 0, 0, 2}, {-1, 0, 0, 0, 2}, {-1, 0, 0, 0, 2},            {-1, 0, 0, 0, 2}};
  for (int n = 0; n < 8; n++) {
    SCOPED_TRACE(n);
    // The record is read back into its own player to step over it.
    ASSERT_TRUE(ReadPlayerRecord(Player(n), in));
    const int32_t user = in.ReadInt();
    // Declarators are evaluated from left to right, so the three bytes are read in the order they
    // are stored.
    const uint8_t client = in.ReadByte(), assigned = in.ReadByte(), active = in.ReadByte();
    const int32_t count = in.ReadInt();
    EXPECT_EQ(user, expected[n].user);
    EXPECT_EQ(client, expected[n].client);
    EXPECT_EQ(assigned, expected[n].assigned);
    EXPECT_EQ(active, expected[n].active);
    EXPECT_EQ(count, expected[n].count);
  }
}

TEST_F(PlayerMgrSaveTest, DamagedBlocksAreRefused) {
  TwoLocalUsers();
  const std::vector<uint8_t> good = WriteManager();
  // The first group's local user field follows player 0's record.
  qenBufferStreamDirect probe(const_cast<uint8_t*>(good.data()), good.size());
  ASSERT_TRUE(ReadPlayerRecord(Player(0), probe));
  // The records vary in length, so the position is found by reading player 0 rather than by adding
  // up fields.
  const size_t group = probe.GetOffset();
  struct row_t {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* what;
  };
  // In a group the user number is at 0, the client byte at 4 and the count at 7. User 8 and client
  // 9 lie past the eight players, -2 is below the -1 for no user, and a count of 0 cannot hold
  // with users present.
  const row_t rows[] = {
      {"local user 8", group, {8, 0, 0, 0}, "local user tables"},
      {"local user -2", group, {0xfe, 0xff, 0xff, 0xff}, "local user tables"},
      {"client id 9", group + 4, {9}, "local user tables"},
      {"count 0", group + 7, {0, 0, 0, 0}, "local user tables"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // A refused read may already have changed the tables, so each row starts from newly built
    // ones.
    ResetPlayerMgr();
    TwoLocalUsers();
    qenGameTest::Printed().clear();
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[row.offset], row.bytes.data(), row.bytes.size());
    EXPECT_FALSE(ReadManager(bytes));
    EXPECT_NE(PrintedText().find(std::string("qenSkarnPlayerMgrLocal::ReadArchive: damaged ") + row.what),
              std::string::npos)
        << PrintedText();
  }
  // Bytes beyond the eight groups.
  ResetPlayerMgr();
  TwoLocalUsers();
  std::vector<uint8_t> longer = good;
  // The eight groups themselves are intact here, so only the check for left-over bytes can refuse
  // the block.
  longer.insert(longer.end(), 16, 1);
  qenGameTest::Printed().clear();
  EXPECT_FALSE(ReadManager(longer));
  EXPECT_NE(PrintedText().find("damaged player block length"), std::string::npos);
}

TEST_F(PlayerMgrSaveTest, ASaveReadUnderOtherLocalUsersIsRefused) {
  TwoLocalUsers();
  // Both players' records carry their user-object lists; read under one local user the
  // second player's lists are left over and the block is refused.
  const std::vector<uint8_t> block = WriteManager();
  // Player 1 is now not local, so its record is read without the two list counts. The eight bytes
  // stay in the stream, and its group fields are read from the wrong place.
  ResetPlayerMgr();  // one local user this time
  qenGameTest::Printed().clear();
  EXPECT_FALSE(ReadManager(block));
  EXPECT_NE(PrintedText().find("qenSkarnPlayerMgrLocal::ReadArchive: damaged"), std::string::npos)
      << PrintedText();
}

TEST_F(PlayerMgrSaveTest, ASaveBefore197ReadsTheNestedLayout) {
  // The reader chooses the layout by this version. With one byte for each part, 0x010906 lies
  // below 1.9.7 and selects the nested form.
  SaveVersionHook() = [] { return 0x010906u; };
  PlayerMgr()->InitLocalPlayers(1);
  qenSkarnPlayer& three = Player(3);
  // The values are put on the live player because the block below is built from the players as
  // they stand.
  three.m_wHealth = 800;
  three.m_name = "Old Three";
  three.m_armor.Clear();
  three.m_armor.Append(48);
  three.m_ammo.Clear();
  three.m_ammo.Append(6);
  three.m_ammo.Append(0);
  three.m_viewSpring.stiffDown = 0.5f;
  three.m_fLandingDip = 10.0f;
  three.m_wPendingWeapon = -1;
  qenArchive save;
  save.AddArchive(qenFixtures::OldPlayerBlock());
  // Read into fresh records under the same local user.
  ResetPlayerMgr();
  PlayerMgr()->InitLocalPlayers(1);
  // Makes sure of that for the health, which would otherwise pass the check below without any
  // reading.
  ASSERT_NE(Player(3).m_wHealth, 800);
  qenArchive view(save);
  ASSERT_TRUE(ReadPlayerBlock(view)) << PrintedText();
  EXPECT_EQ(Player(3).m_wHealth, 800);
  EXPECT_EQ(std::string(Player(3).m_name.c_str()), "Old Three");
  ASSERT_EQ(Player(3).m_armor.Length(), 1u);
  EXPECT_EQ(Player(3).m_armor[0], 48);
  ASSERT_EQ(Player(3).m_ammo.Length(), 2u);
  EXPECT_EQ(Player(3).m_ammo[0], 6);
  EXPECT_EQ(Player(3).m_viewSpring.stiffDown, 0.5f);
  EXPECT_EQ(Player(3).m_fLandingDip, 10.0f);
  EXPECT_EQ(Player(3).m_wPendingWeapon, -1);
  EXPECT_TRUE(PlayerMgr()->IsLocalUserActive(0));
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 1);
  // A block holding one player's record and nothing after it.
  qenArchive cut;
  // The single record is intact, so the refusal is due to the block ending before the remaining
  // players.
  qenFixtures::AppendOldPlayerRecord(cut, Player(0));
  qenArchive shortSave;
  shortSave.AddArchive(cut);
  qenArchive shortView(shortSave);
  EXPECT_FALSE(ReadPlayerBlock(shortView));
}

}  // namespace
