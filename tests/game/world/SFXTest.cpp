#include "game/world/SFX.h"

#include <AL/al.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "game/definitions/ReverbInfo.h"
#include "game/resources/Tables.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SfxWriter.h"
#include "tests/game/GameTestSupport.h"
#include "tests/game/player/PlayerHookDefaults.h"

using qenFixture::BuildRff;
using qenFixture::RffLump;
using qenFixture::SfxLump;

namespace {

// The sounds' clock: the engine's elapsed time.
int32_t& SfxClock() { return qen::EngineLocal().m_nElapsedMs; }
qenVec3 g_listenerOrigin;

class SFXTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    SfxClock() = 1000;
    g_listenerOrigin = qenVec3();
    qenSkarnSFXWorld_t& world = SFX_World();
    m_savedWorld = world;
    world.listenerPosition = []() { return g_listenerOrigin; };
    world.nearestListener = [](const qenVec3&, qenVec3& origin, float& yaw, float& pitch) {
      origin = g_listenerOrigin;
      yaw = 0.0f;
      pitch = 0.0f;
      return true;
    };
    SFXLocal().ResetForTests();
    for (int i = 0; i < qenSkarnCosineLoader::ANGLES; ++i) {
      g_cCosineLoader.m_cosineTable[i] = static_cast<int32_t>(std::lround(std::cos(i * 3.14159265358979 / 1024) * 1073741824.0));
    }
    g_cCosineLoader.BuildSqrtTables();
    std::vector<qenRFFWriterLump_t> lumps = {
        RffLump("S1", "SFX", SfxLump(128, 65536, 0, 5, -1, "ONE"), 1),
        RffLump("S2", "SFX", SfxLump(200, 65536, 0, 1, 0, "LOOP"), 2),
        RffLump("S3", "SFX", SfxLump(128, 65536, 0, 13, -1, "ZERO"), 3),
        RffLump("S4", "SFX", SfxLump(128, 65536, 0, 9, -1, "NORAW"), 4),
        RffLump("S5", "SFX", SfxLump(128, 65536, 65536, 5, -1, "ONE"), 5),
        RffLump("S12", "SFX", SfxLump(255, 65536, 0, 9, -1, "ONE"), 12),
        // A minute long: the null device plays in real time, and a test on a loaded machine
        // must not see its sounds end (the next update would release their records).
        RffLump("ONE", "RAW", std::string(22050 * 60, '\x80')),
        RffLump("LOOP", "RAW", std::string(64, '\x40')),
        RffLump("ZERO", "RAW", std::string(64, '\x40')),
    };
    m_base.Write("SOUNDS.RFF", BuildRff(lumps));
    ASSERT_NE(g_cRFF.AddFile("SOUNDS.RFF"), nullptr);
    StartAudioSystemWithoutThread();
    SFX_RegisterLoaders();
    // The emitters are the level's sprites' objects.
    qenFixtures::BuildSquare(1024);
    qenSkarnLevel::PrepareLevel();
  }
  void TearDown() override {
    SfxClock() = 0;
    SFXLocal().ReleaseAllChannels();  // the records point at the level's objects
    SFXLocal().ResetForTests();
    qenSkarnLevel::Clear();
    SFX_World() = m_savedWorld;
    if (qen::cAudio != nullptr) {
      qen::cAudio->Shutdown();
      qen::cAudio = nullptr;
    }
    GameTest::TearDown();
  }
  // A new sprite's object, placed at p.
  static qenSkarnObject* Emitter(const qenVec3& p = qenVec3()) {
    qenSkarnObject* object = qenFixtures::AddXSprite(0, 256, 256, 0, 0, 0)->object;
    object->SetOrigin(p);
    return object;
  }
  // Runs the per-tick update so the manager's active count is current.
  static void Update() { SFXLocal().OnSoundUpdate(); }
  static int32_t ActiveRecords() {
    int32_t n = 0;
    for (int32_t i = 0; i < qenSkarnSFXLocal::NUM_CHANNELS; ++i) {
      n += SFXLocal().Channel(i).bActive ? 1 : 0;
    }
    return n;
  }

  qenSkarnSFXWorld_t m_savedWorld;
};

TEST(SFXLumpTest, ParsesFiveValuesAndAtMostElevenNameCharactersInsideTheLump) {
  struct case_t {
    std::string lump;
    bool ok;
    const char* name;
  };
  const case_t cases[] = {
      {SfxLump(1, 2, 3, 4, -5, "GUN"), true, "GUN"},
      {SfxLump(1, 2, 3, 4, -5, "ABCDEFGHIJKLMNOP"), true, "ABCDEFGHIJK"},
      {SfxLump(1, 2, 3, 4, -5, "AB", false), true, "AB"},  // no zero byte: stops at the lump's end
      {SfxLump(1, 2, 3, 4, -5, "", false), true, ""},
      {SfxLump(1, 2, 3, 4, -5, "", false).substr(0, 19), false, ""},
  };
  for (const case_t& c : cases) {
    sfx_t sfx;
    EXPECT_EQ(qenSkarnSFXLocal::ParseLump(reinterpret_cast<const uint8_t*>(c.lump.data()), c.lump.size(), sfx), c.ok);
    if (c.ok) {
      EXPECT_EQ(sfx.relVolume, 1);
      EXPECT_EQ(sfx.pitch, 2);
      EXPECT_EQ(sfx.pitchRange, 3);
      EXPECT_EQ(sfx.format, 4);
      EXPECT_EQ(sfx.loopStart, -5);
      EXPECT_STREQ(sfx.name, c.name);
    }
  }
}

TEST(SFXLumpTest, FormatClassesGiveTheirSampleRates) {
  const std::pair<int32_t, uint32_t> cases[] = {{0, 0},      {1, 11025},  {4, 11025}, {5, 22050},
                                                {8, 22050},  {9, 44100},  {12, 44100}, {13, 0}, {-1, 0}};
  for (auto [format, rate] : cases) {
    EXPECT_EQ(qenSkarnSFXLocal::SampleRateOfFormat(format), rate) << format;
  }
}

TEST_F(SFXTest, RawSampleIsEightBitMonoPcmAndSerialsCountEveryLumpRead) {
  sfx_t* sfx = SFXLocal().GetSFX(1);
  ASSERT_NE(sfx, nullptr);
  qenAudioData* data = sfx->pAudioData;
  EXPECT_EQ(data->m_formatTag, 1);
  EXPECT_EQ(data->m_channels, 1);
  EXPECT_EQ(data->m_bitsPerSample, 8);
  EXPECT_EQ(data->m_blockAlign, 1);
  EXPECT_EQ(data->m_sampleRate, 22050u);
  EXPECT_EQ(data->m_byteRate, 22050u);
  EXPECT_EQ(data->m_size, 22050u * 60);
  EXPECT_EQ(sfx->serial, 1);
  // A missing lump and a missing sample are remembered: no second read.
  EXPECT_EQ(SFXLocal().GetSFX(99), nullptr);
  EXPECT_EQ(SFXLocal().GetSFX(4), nullptr);
  EXPECT_EQ(SFXLocal().SerialCounter(), 3);
  EXPECT_EQ(SFXLocal().GetSFX(99), nullptr);
  EXPECT_EQ(SFXLocal().GetSFX(1), sfx);
  EXPECT_EQ(SFXLocal().SerialCounter(), 3);
}

TEST_F(SFXTest, ChannelRulesOfPlay3DSound) {
  qenSkarnObject& a = *Emitter(qenVec3(100, 0, 0));
  qenSkarnObject& b = *Emitter(qenVec3(200, 0, 0));
  EXPECT_EQ(SFX()->Play3DSound(&a, 1, 5, 0), 1);
  EXPECT_EQ(SFX()->Play3DSound(&a, 1, 5, qenSkarnSFXLocal::PLAY_NO_INTERRUPT), -1);
  EXPECT_EQ(SFX()->Play3DSound(&a, 1, 5, qenSkarnSFXLocal::PLAY_NO_RESTART), -1);
  // Another object's channel 5 is its own, unless any object may match.
  EXPECT_EQ(SFX()->Play3DSound(&b, 1, 5, qenSkarnSFXLocal::PLAY_NO_INTERRUPT), 1);
  EXPECT_EQ(SFX()->Play3DSound(&b, 12, 5, qenSkarnSFXLocal::PLAY_ANY_OBJECT | qenSkarnSFXLocal::PLAY_NO_INTERRUPT), -1);
  // A different sound replaces the old one on that record.
  EXPECT_EQ(SFX()->Play3DSound(&a, 12, 5, qenSkarnSFXLocal::PLAY_NO_RESTART), 1);
  EXPECT_EQ(ActiveRecords(), 2);
  // A looping sound on the channel is passed over and a free record used.
  EXPECT_EQ(SFX()->Play3DSound(&a, 2, 7, 0), 1);
  EXPECT_EQ(SFX()->Play3DSound(&a, 1, 7, 0), 1);
  EXPECT_EQ(ActiveRecords(), 4);
  // Without a channel, a looping SFX already playing for the object is refused.
  EXPECT_EQ(SFX()->Play3DSound(&a, 2, -1, 0), -1);
  EXPECT_EQ(SFX()->Play3DSound(&b, 2, -1, 0), 1);
  // Channel 60 plays at 2.0 whatever the volume.
  EXPECT_EQ(SFX()->Play3DSound(nullptr, 1, 60, 0), 1);
  EXPECT_EQ(SFXLocal().FindChannel(nullptr)->volume, 2.0f);
  // Id 0 with an object kills its sounds and is refused; soundCount follows.
  EXPECT_EQ(SFX()->Play3DSound(&a, 0, 5, 0), -1);
  EXPECT_EQ(SFXLocal().FindChannel(&a), nullptr);
  EXPECT_EQ(a.m_pSpriteOwner->soundCount, 0);
  EXPECT_NE(SFXLocal().FindChannel(&b), nullptr);
}

TEST_F(SFXTest, FarSoundsAndZeroRateSamplesAreNotStarted) {
  qenSkarnObject& a = *Emitter(qenVec3(8192, 0, 0));
  EXPECT_EQ(SFX()->Play3DSound(&a, 1, 1, 0), -1);
  a.SetOrigin(qenVec3(8191, 0, 0));
  EXPECT_EQ(SFX()->Play3DSound(&a, 1, 1, 0), 1);
  EXPECT_EQ(SFX()->Play3DSound(nullptr, 3, 2, 0), 0);
  EXPECT_EQ(SFX()->StartSample(3, -1, false), -1);
  EXPECT_EQ(ActiveRecords(), 1);
  EXPECT_GE(SFX()->StartSample(1, -1, false), 0);
}

TEST_F(SFXTest, NinthCopyWithinFourMillisecondsReplacesTheFarthestOrIsRefused) {
  std::vector<qenSkarnObject*> objects;
  for (int i = 0; i < 10; ++i) {
    objects.push_back(Emitter(qenVec3(100.0f * (i + 1), 0, 0)));
  }
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(SFX()->Play3DSound(objects[i], 1, 3, 0), 1) << i;
  }
  // Farther than every copy: refused.
  EXPECT_EQ(SFX()->Play3DSound(objects[9], 1, 3, 0), -1);
  EXPECT_EQ(ActiveRecords(), 8);
  // Nearer than the farthest (800): the farthest makes way.
  objects[8]->SetOrigin(qenVec3(50, 0, 0));
  EXPECT_EQ(SFX()->Play3DSound(objects[8], 1, 3, 0), 1);
  EXPECT_EQ(SFXLocal().FindChannel(objects[7]), nullptr);
  EXPECT_EQ(ActiveRecords(), 8);
  // After 4 ms the copies no longer count.
  SfxClock() += 5;
  EXPECT_EQ(SFX()->Play3DSound(objects[9], 1, 3, 0), 1);
}

TEST_F(SFXTest, FullTablesStealTheOldestOnAChannelAndTheNewestBeforeNowWithout) {
  std::vector<qenSkarnObject*> objects;
  for (int i = 0; i < qenSkarnSFXLocal::NUM_CHANNELS + 1; ++i) {
    objects.push_back(Emitter());
  }
  for (int i = 0; i < qenSkarnSFXLocal::NUM_CHANNELS; ++i) {
    SfxClock() = 1000 + i * 10;
    ASSERT_EQ(SFX()->Play3DSound(objects[i], 1, 100 + i, 0), 1) << i;
  }
  Update();
  ASSERT_EQ(SFXLocal().ActiveCount(), qenSkarnSFXLocal::NUM_CHANNELS);
  // Without a channel: refused while the last update saw all 63.
  EXPECT_EQ(SFX()->Play3DSound(objects[63], 1, -1, 0), -1);
  // On a channel nobody uses: the oldest record goes.
  EXPECT_EQ(SFX()->Play3DSound(objects[63], 1, 9, 0), 1);
  EXPECT_EQ(SFXLocal().FindChannel(objects[0]), nullptr);
  // Create3DSound refused at 63; with one record fewer seen active, AllocChannel steals
  // the newest started before this millisecond.
  EXPECT_EQ(SFX()->Create3DSound(qenVec3(), 1), -1);
}

TEST_F(SFXTest, PlaysfxCommandAndRestartMessages) {
  Cmd_Execute("playsfx 12");
  const sfxChannel_t* record = SFXLocal().FindChannel(nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->channel, 0);
  EXPECT_EQ(record->pSfx->id, 12);
  Cmd_Execute("playsfx");
  Cmd_Execute("playsfx 1 2");
  int usage = 0;
  for (const auto& line : qenGameTest::Printed()) {
    usage += line.text == "playsfx <num>\n" ? 1 : 0;
  }
  EXPECT_EQ(usage, 2);
  SFXLocal().OnGameRestart();
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnSFXLocal::OnGameRestart: Purging all sfx data and buffers\n"));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnSFXLocal::OnGameRestart: Precaching Sounds\n"));
  EXPECT_EQ(ActiveRecords(), 0);
  // Every SFX of the archive was read again.
  EXPECT_NE(SFXLocal().GetSFX(12), nullptr);
}

float VoicePitch(int32_t voice) {
  float pitch = 0.0f;
  alGetSourcef(qen::cAudio->GetSource(voice)->m_source, AL_PITCH, &pitch);
  return pitch;
}

TEST_F(SFXTest, PitchSpreadComesFromTheManagersGeneratorOncePerMillisecond) {
  // Id 5 spreads its pitch over a whole octave: pitch = (((r x 65536) >> 15) + 65536) / 65536.
  qenSkarnObject& a = *Emitter();
  qenSkarnObject& b = *Emitter();
  ASSERT_EQ(SFX()->Play3DSound(&a, 5, 1, 0), 1);
  ASSERT_EQ(SFX()->Play3DSound(&b, 5, 1, 0), 1);
  const uint32_t seed = 12345u;  // 0 x 1103515245 + 12345
  const float expected = static_cast<float>((((seed >> 16) & 0x7FFF) * 65536 >> 15) + 65536) / 65536.0f;
  EXPECT_FLOAT_EQ(SFXLocal().FindChannel(&a)->pitch, expected);
  EXPECT_FLOAT_EQ(SFXLocal().FindChannel(&b)->pitch, expected);  // same millisecond, same value
  SfxClock() += 1;
  qenSkarnObject& c = *Emitter();
  ASSERT_EQ(SFX()->Play3DSound(&c, 5, 1, 0), 1);
  const uint32_t next = seed * 1103515245u + 12345u;
  EXPECT_FLOAT_EQ(SFXLocal().FindChannel(&c)->pitch,
                  static_cast<float>((((next >> 16) & 0x7FFF) * 65536 >> 15) + 65536) / 65536.0f);
}

TEST_F(SFXTest, DopplerShiftFollowsTheVelocitiesAndCanBeSwitchedOff) {
  qenSkarnObject& emitter = *Emitter(qenVec3(1000, 0, 0));
  ASSERT_EQ(SFX()->Play3DSound(&emitter, 1, 1, 0), 1);
  // The record stays in the manager's table even if a slow machine lets the sample end.
  const sfxChannel_t* record = SFXLocal().FindChannel(&emitter);
  ASSERT_NE(record, nullptr);
  const int32_t voice = record->voice;
  Update();
  EXPECT_FLOAT_EQ(VoicePitch(voice), 1.0f);  // nothing moves
  // The emitter rushes toward the listener at the origin: higher pitch.
  emitter.SetOrigin(qenVec3(700, 0, 0));
  Update();
  EXPECT_GT(VoicePitch(voice), 1.0f);
  EXPECT_FLOAT_EQ(record->pitch, 1.0f);  // the start pitch is kept
  // A listener moving away faster than sound still gets a positive pitch.
  g_listenerOrigin = qenVec3(-100000, 0, 0);
  Update();
  EXPECT_GT(VoicePitch(voice), 0.0f);
  EXPECT_LT(VoicePitch(voice), 0.01f);
  cvarAudioVelocity.Set("0");
  qen::cAudio->SetPitch(voice, 1.0f);
  emitter.SetOrigin(qenVec3(400, 0, 0));
  g_listenerOrigin = qenVec3();
  Update();
  EXPECT_FLOAT_EQ(VoicePitch(voice), 1.0f);
}

TEST_F(SFXTest, AmbienceVolumeFromDistanceBusyAndData4) {
  // Sprites of the ambience list at the listener: data1 inner radius, data2 outer,
  // data3 the sound, data4 the volume.
  const auto ambience = [](int32_t inner, int32_t outer, int32_t sfx, int32_t volume, int32_t busy) {
    sprite_s* sprite = qenFixtures::AddXSprite(0, 256, 256, 0, 0, STAT_AMBIENCE);
    xsprite_s* xsprite = sprite->GetXSprite();
    xsprite->bState = true;
    xsprite->data1 = inner;
    xsprite->data2 = outer;
    xsprite->data3 = sfx;
    xsprite->data4 = volume;
    xsprite->busy = busy;
    sprite->object->SetOrigin(qenVec3(0, 0, 0));
    return sprite->object;
  };
  // Inner = outer radius: never sounds. A missing SFX: skipped. A good one at full busy.
  qenSkarnObject* objects[3] = {ambience(100, 100, 1, 255, 65536), ambience(0, 1000, 99, 255, 65536),
                                ambience(0, 1000, 1, 128, 32768)};
  SFX()->ProcessAmbience();
  EXPECT_EQ(SFXLocal().FindChannel(objects[0]), nullptr);
  EXPECT_EQ(SFXLocal().FindChannel(objects[1]), nullptr);
  const sfxChannel_t* record = SFXLocal().FindChannel(objects[2]);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->channel, 2);           // the sprite's ordinal in the list
  EXPECT_FLOAT_EQ(record->volume, 64 / 255.0f);  // (32768 x 128) >> 16 at distance 0
  EXPECT_TRUE(qen::cAudio->IsLooping(record->voice));
  // Out of the outer radius it is released.
  objects[2]->SetOrigin(qenVec3(0, 2000, 0));
  SFX()->ProcessAmbience();
  EXPECT_EQ(SFXLocal().FindChannel(objects[2]), nullptr);
  SFX()->PrecacheAmbientSfx();
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnSFXLocal::PrecacheAmbientSfx: Invalid ambience sfx (99) at sprite " +
                                      std::to_string(objects[1]->m_pSpriteOwner->index) + "\n"));
}

TEST_F(SFXTest, StopAllSoundsFiresOnStopSoundsAndLeavesHeldVoices) {
  qenSkarnObject& a = *Emitter();
  ASSERT_EQ(SFX()->Play3DSound(&a, 2, 1, 0), 1);
  const int32_t sample = SFX()->StartSample(2, -1, true);
  ASSERT_GE(sample, 0);
  qenAudioSourceOAL* held = qen::cAudio->AllocateSource();
  ASSERT_NE(held, nullptr);
  held->m_refCount.exchange(1);
  const int32_t heldIndex = qen::cAudio->GetSourceIndex(held);
  qenSkarnSFXLocal::StopAllSounds();
  EXPECT_EQ(ActiveRecords(), 0);
  EXPECT_EQ(qen::cAudio->GetSourceSerial(sample), 0);
  EXPECT_NE(qen::cAudio->GetSourceSerial(heldIndex), 0);
  held->m_refCount.exchange(0);
  held->Stop();
}

TEST_F(SFXTest, ReverbNamesThatTheDefinitionsLackKeepTheCurrentEffect) {
  const std::string developer = cvarDeveloper.GetString();
  cvarDeveloper.Set("1");
  qen::ResetPakFile();
  m_base.Write("defs/reverbDef.txt", "hall { \"decayTime\" 2 }\n");
  ReverbInfo().OnGameStart();
  const reverbEffectInfo_t* hall = ReverbInfo().Find("hall");
  ASSERT_NE(hall, nullptr);
  SFX()->SetReverbEffect("hall");
  EXPECT_EQ(SFXLocal().CurrentReverb(), hall);
  SFX()->SetReverbEffect("cave");
  EXPECT_EQ(SFXLocal().CurrentReverb(), hall);
  SFX()->ClearReverbEffect();
  EXPECT_EQ(SFXLocal().CurrentReverb(), nullptr);
  cvarDeveloper.Set(developer.c_str());
  qen::ResetPakFile();
}


// The sound effects against a real level and player manager: the world entries' defaults.
class SFXWorldTest : public SFXTest {
 protected:
  void SetUp() override {
    SFXTest::SetUp();
    SFX_World() = DefaultSFXWorld();
    qenGameTest::RestorePlayerManagerHooks();
    ResetPlayerMgr();
  }
  void TearDown() override {
    ResetPlayerMgr();
    SFXTest::TearDown();
  }
  // Local player 0's body, its view snapped to it.
  static qenSkarnObject* Body(const qenVec3& at, float yaw) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    sprite_s* sprite = qenFixtures::AddXSprite(0, 512, 512, 0, 231, 6);
    qenSkarnObject* body = sprite->object;
    player->m_pObject = body;
    body->m_pPlayer = player;
    body->SetOrigin(at);
    body->m_yaw = yaw;
    player->m_fViewHeight = at.z;  // the eye's height
    PlayerMgr()->SetLocalUserActive(0, true);
    PlayerView(player)->UpdateFromPlayer(true, qenVec3());
    return body;
  }
};

TEST_F(SFXWorldTest, SoundCountsFollowTheEmittersSprite) {
  sprite_s* sprite = qenFixtures::AddXSprite(0, 256, 256, 0, 0, 0);
  qenSkarnObject* object = sprite->object;
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(SFX()->Play3DSound(object, 1, 5, 0), 1);
  EXPECT_EQ(sprite->soundCount, 1);
  EXPECT_EQ(SFXLocal().FindChannel(object)->sector, 0);
  // A start that fails (a sample without a rate) leaves the running sound's count alone.
  EXPECT_EQ(SFX()->Play3DSound(object, 3, 6, 0), 0);
  EXPECT_EQ(sprite->soundCount, 1);
  ASSERT_EQ(SFX()->Play3DSound(object, 12, 7, 0), 1);
  EXPECT_EQ(sprite->soundCount, 2);
  SFX()->Kill3DSound(object);
  EXPECT_EQ(sprite->soundCount, 0);
  qenSkarnSFXLocal::AddSoundCount(object, -1);
  EXPECT_EQ(sprite->soundCount, 0);
  // An object without a sprite plays nothing.
  qenSkarnObject loose;
  EXPECT_EQ(SFX()->Play3DSound(&loose, 1, 5, 0), -1);
  EXPECT_EQ(qenSkarnSFXLocal::SpriteSector(&loose), -1);
}

TEST_F(SFXWorldTest, TheListenerIsTheLocalPlayersView) {
  // Without a local body nothing is heard in listener space: everything sits at 0.
  EXPECT_EQ(SFX()->ToListenerSpace(qenVec3(10, 20, 30)), qenVec3());
  qenSkarnObject* body = Body(qenVec3(64.0f, -64.0f, 32.0f), 1.5707964f);
  sprite_s* other = qenFixtures::AddXSprite(0, 256, 256, 0, 0, 0);
  EXPECT_TRUE(SFX_World().isLocalPlayersBody(body));
  EXPECT_FALSE(SFX_World().isLocalPlayersBody(other->object));
  EXPECT_EQ(SFX_World().listenerPosition(), qenVec3(64.0f, -64.0f, 32.0f));
  // Ten units along x from the eye, turned by the view's quarter turn.
  const qenVec3 p = SFX()->ToListenerSpace(qenVec3(74.0f, -64.0f, 32.0f));
  EXPECT_NEAR(p.x, 0.0f, 1e-4f);
  EXPECT_NEAR(p.y, 10.0f, 1e-4f);
  EXPECT_NEAR(p.z, 0.0f, 1e-4f);
  // The local player's own sounds play at the listener; another sprite's where it is.
  ASSERT_EQ(SFX()->Play3DSound(body, 1, 5, 0), 1);
  EXPECT_EQ(SFXLocal().FindChannel(body)->position, qenVec3());
  other->object->SetOrigin(qenVec3(74.0f, -64.0f, 32.0f));
  ASSERT_EQ(SFX()->Play3DSound(other->object, 1, 5, 0), 1);
  EXPECT_NEAR(SFXLocal().FindChannel(other->object)->position.y, 10.0f, 1e-4f);
}

TEST_F(SFXWorldTest, AmbienceWalksTheLevelsAmbienceList) {
  const auto ambience = [](int32_t x, uint16_t sfx) {
    sprite_s* sprite = qenFixtures::AddXSprite(0, x, 256, 0, 0, STAT_AMBIENCE);
    xsprite_s* xsprite = sprite->GetXSprite();
    xsprite->bState = true;
    xsprite->data1 = 0;
    xsprite->data2 = 1000;
    xsprite->data3 = sfx;
    xsprite->data4 = 255;
    xsprite->busy = 65536;
    return sprite;
  };
  sprite_s* first = ambience(100, 1);
  sprite_s* removed = ambience(200, 1);
  removed->object->m_flags |= AF_POST;
  qenFixtures::AddXSprite(0, 300, 256, 0, 0, 0);  // another status list
  sprite_s* off = ambience(400, 1);
  off->GetXSprite()->bState = false;
  sprite_s* last = ambience(500, 99);

  qenSkarnSFXLocal::ambience_t list[8];
  ASSERT_EQ(qenSkarnSFXLocal::AmbienceSprites(list, 8), 3);
  EXPECT_EQ(list[0].sprite, static_cast<int32_t>(first->index));
  EXPECT_EQ(list[1].sprite, static_cast<int32_t>(off->index));
  EXPECT_FALSE(list[1].on);
  EXPECT_EQ(list[2].sprite, static_cast<int32_t>(last->index));
  EXPECT_EQ(list[2].object, last->object);
  EXPECT_TRUE(list[2].hasXSprite && list[2].on);
  EXPECT_EQ(list[2].data2, 1000);
  EXPECT_EQ(list[2].data3, 99);
  EXPECT_EQ(list[2].busy, 65536);
  EXPECT_EQ(qenSkarnSFXLocal::AmbienceSprites(list, 2), 2);

  // The ordinals count the listed sprites only; sprite 'last' names a missing sound.
  last->GetXSprite()->data3 = 1;
  SFX()->ProcessAmbience();
  ASSERT_NE(SFXLocal().FindChannel(first->object), nullptr);
  EXPECT_EQ(SFXLocal().FindChannel(first->object)->channel, 0);
  EXPECT_EQ(SFXLocal().FindChannel(removed->object), nullptr);
  EXPECT_EQ(SFXLocal().FindChannel(off->object), nullptr);
  ASSERT_NE(SFXLocal().FindChannel(last->object), nullptr);
  EXPECT_EQ(SFXLocal().FindChannel(last->object)->channel, 2);
  EXPECT_EQ(first->soundCount, 1);
  last->GetXSprite()->data3 = 99;
  SFX()->PrecacheAmbientSfx();
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnSFXLocal::PrecacheAmbientSfx: Invalid ambience sfx (99) at sprite " +
                                      std::to_string(last->index) + "\n"));
}

}  // namespace
