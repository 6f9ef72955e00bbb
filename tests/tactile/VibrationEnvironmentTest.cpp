/*
 * Checks the vibration code with its default environment: real console variables and real packages
 * instead of the fakes that a test can install. Each test runs in a fresh temporary folder given
 * as the base path, so a package written there can be mounted by its bare name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/tactile/Vibration.h"
#include "tests/fixtures/BnvibWriter.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

// The engine's own readers: the two settings, and vibration files from the mounted packages.
class VibrationEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    // The arguments, with the base path among them, are set before the package files are
    // initialised below. They are held in a member so that argv stays valid for the whole test.
    m_args = std::make_unique<qenTest::args_t>(std::vector<std::string>{"SkarnEX", "-basepath", m_dir.Str()});
    m_app.SetArgs(m_args->argc(), m_args->argv.data());
    qen::ResetPakFile();
    qen::cPakFile->Init();
    qenVibration::ClearFileCache();
  }
  void TearDown() override {
    qenVibration::ClearFileCache();
    qen::ResetPakFile();
    // Undoes the volume that a test has set, which would otherwise carry over into later tests.
    Cvar_ResetAll();
    // m_app is destroyed with the fixture, so the global pointer must let go of it first.
    qenPlatform::ResetApp();
  }

  qenTest::ThrowingApp m_app;
  qenTest::TempDir m_dir;
  std::unique_ptr<qenTest::args_t> m_args;
};

TEST_F(VibrationEnvironmentTest, SettingsRegisterWithTheirDefaultsAndTheVolumeIsClamped) {
  qenCvar* enabled = Cvar_Find("g_vibration");
  qenCvar* volume = Cvar_Find("g_vibrationVolume");
  ASSERT_NE(enabled, nullptr);
  ASSERT_NE(volume, nullptr);
  EXPECT_STREQ(enabled->GetString(), "1");
  // The default is kept as its literal text, suffix included, so the string is "0.5f" and not
  // "0.5".
  EXPECT_STREQ(volume->GetString(), "0.5f");
  EXPECT_EQ(enabled->GetFlags(), CVF_BOOL | CVF_ARCHIVE);
  EXPECT_EQ(volume->GetFlags(), CVF_FLOAT | CVF_ARCHIVE);
  Cvar_Set("g_vibrationVolume", "3");
  // The 3 set above is out of range and reads back as the upper limit of 1.
  EXPECT_FLOAT_EQ(volume->GetFloat(), 1.0f);
}

TEST_F(VibrationEnvironmentTest, FilesComeFromTheMountedPackages) {
  qenFixtures::bnvibLayout_t layout;
  layout.frames = qenFixtures::BnvibFrames(4, 100, 50);
  const std::string bnvib = qenFixtures::BuildBnvib(layout);
  // The entry is stored compressed, so the comparison below also proves that it is unpacked
  // correctly.
  ASSERT_TRUE(qenFixture::ZipWriter()
                  .AddDeflated("rumble/hit.bnvib", bnvib)
                  .WriteFile((std::filesystem::path(m_dir.Str()) / "SkarnEX.qpk").string()));
  qen::cPakFile->LoadZipFile("SkarnEX.qpk", true, true);

  qenVibrationFile* file = qenVibration::GetVibrationFile("rumble/hit.bnvib");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->length, bnvib.size());
  // Built with an explicit length because the binary data may contain zero bytes, which would end
  // a C string early.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->bytes), file->length), bnvib);
  EXPECT_EQ(qenVibration::GetVibrationFile("rumble/missing.bnvib"), nullptr);
}

}  // namespace
