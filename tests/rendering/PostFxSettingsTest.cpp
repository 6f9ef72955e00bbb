/*
 * Pins the console variables, statistics and sample counts that the resolution scale and the
 * anti-aliasing expose, without needing a device. The variables, counters and the anti-aliasing
 * object are global to the process, so a test that changes a variable resets it before it ends.
 * The anti-aliasing object also keeps a multisampled flag of its own, which needs one more
 * GetMSAASamples call after the reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/rendering/AntiAliasing.h"
#include "engine/rendering/ResolutionScale.h"

namespace {

TEST(qenResolutionScale, VariablesRegisterInOrderWithTheirDefaultsAndFlags) {
  struct row_t {
    const char* name;
    const char* value;
    uint32_t type;
  };
  const row_t rows[] = {
      {"r_resolutionscale", "0", CVF_INT},
      {"r_resolutionscale_fixedscale", "1.0", CVF_FLOAT},
      {"r_resolutionscale_targetdrawtime", "1.125", CVF_FLOAT},
      {"r_resolutionscale_gooddrawtime", "0.9", CVF_FLOAT},
      {"r_resolutionscale_lowerspeed", "0.1", CVF_FLOAT},
      {"r_resolutionscale_increasespeed", "0.1", CVF_FLOAT},
      {"r_resolutionscale_numframesbeforeraising", "200", CVF_INT},
      {"r_resolutionscale_numframesbeforelowering", "20", CVF_INT},
      {"r_resolutionscale_aggressive", "0", CVF_BOOL},
  };
  qenCvar* previous = nullptr;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenCvar* cvar = Cvar_Find(row.name);
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetDefault(), row.value);
    EXPECT_EQ(cvar->GetFlags(), row.type | CVF_ARCHIVE);
    // The comparison with std::string compares text, not pointers. Only the fixed scale has a
    // minimum of 0.1 and is clamped; the others report 0 to 1 without enforcing it, which is how
    // defaults such as 1.125 and 200 can lie above the maximum.
    EXPECT_EQ(cvar->GetMin(), row.name == std::string("r_resolutionscale_fixedscale") ? 0.1f : 0.0f);
    EXPECT_EQ(cvar->GetMax(), 1.0f);
    EXPECT_EQ(cvar->IsClamped(), row.name == std::string("r_resolutionscale_fixedscale"));
    if (previous != nullptr) {
      // Each variable must link directly to the one in the next row, so the order of the table is
      // part of the check and nothing may register in between.
      EXPECT_EQ(previous->GetNext(), cvar);
    }
    previous = cvar;
  }
}

TEST(qenResolutionScale, FixedScaleIsClampedAndTheOthersAreNot) {
  qenCvar* fixed = Cvar_Find("r_resolutionscale_fixedscale");
  ASSERT_NE(fixed, nullptr);
  // One value below the range, one above it and one inside: 0.05 is raised to 0.1, 2 is lowered to
  // 1, and 0.5 passes unchanged.
  for (const auto& [text, expected] : {std::pair<const char*, float>{"0.05", 0.1f}, {"2", 1.0f}, {"0.5", 0.5f}}) {
    SCOPED_TRACE(text);
    Cvar_Set("r_resolutionscale_fixedscale", text);
    EXPECT_FLOAT_EQ(fixed->GetFloat(), expected);
  }
  // Far above the reported maximum of 1, yet kept as it is because this variable is not clamped.
  Cvar_Set("r_resolutionscale_targetdrawtime", "5");
  EXPECT_FLOAT_EQ(cvarResolutionScaleTargetDrawTime.GetFloat(), 5.0f);
  fixed->ResetToDefault();
  cvarResolutionScaleTargetDrawTime.ResetToDefault();
}

TEST(qenResolutionScale, TheStatGroupListsFourCountersAtZero) {
  qenStatGroupMap::node_t* node = GetStatGroupMap().Find("resolutionscale");
  ASSERT_NE(node, nullptr);
  qenStatGroup* group = node->value;
  EXPECT_EQ(group, GetResolutionScaleStatGroup());
  EXPECT_STREQ(group->GetName(), "Resolution Scale");
  const char* names[] = {"Active Scale", "Time Fraction", "Width Percentage", "Height Percentage"};
  qenStatSimpleFloatCounter* counters[] = {
      &GetResolutionScaleActiveScaleStat(), &GetResolutionScaleTimeFractionStat(),
      &GetResolutionScaleWidthPercentageStat(), &GetResolutionScaleHeightPercentageStat()};
  // Asserted before the loop, which indexes the list up to 3.
  ASSERT_EQ(group->GetStats().Length(), 4u);
  for (uint32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(group->GetStats()[i], counters[i]);
    EXPECT_STREQ(group->GetStats()[i]->GetName().c_str(), names[i]);
    EXPECT_EQ(counters[i]->Get(), 0.0f);
  }
}

TEST(qenRenderPostProcessAA, TheVariableChoosesTheSampleCount) {
  qenCvar* cvar = Cvar_Find("r_antialiasing");
  ASSERT_NE(cvar, nullptr);
  EXPECT_STREQ(cvar->GetDefault(), "0");
  EXPECT_EQ(cvar->GetFlags(), CVF_INT | CVF_ARCHIVE);
  EXPECT_STREQ(cvar->GetDescription(), "Sets a antialiasing mode");
  EXPECT_FALSE(cvar->IsClamped());

  struct row_t {
    const char* value;
    int32_t samples;
  };
  // Modes 1 to 4 give two to the power of the mode, so 3 gives 8 samples. Any other value in the
  // table gives 0, including the negative and the large one.
  const row_t rows[] = {{"0", 0}, {"1", 2}, {"2", 4}, {"3", 8}, {"4", 16}, {"5", 0},
                        {"6", 0}, {"7", 0}, {"8", 0}, {"-1", 0}, {"100", 0}};
  qenRenderPostProcessAA* aa = qen::cPostProcessAA;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.value);
    cvar->Set(row.value);
    EXPECT_EQ(aa->GetMode(), std::atoi(row.value));
    // Has to come before the IsMultisampled check, since this call is what updates the flag.
    EXPECT_EQ(aa->GetMSAASamples(), row.samples);
    EXPECT_EQ(aa->IsMultisampled(), row.samples != 0);
  }
  // The flag follows the variable only at the next GetMSAASamples.
  cvar->Set("3");
  aa->GetMSAASamples();
  cvar->Set("5");
  EXPECT_TRUE(aa->IsMultisampled());
  EXPECT_EQ(aa->GetMSAASamples(), 0);
  EXPECT_FALSE(aa->IsMultisampled());
  cvar->ResetToDefault();
  // Brings the flag back in line with the reset variable for whatever test runs next.
  aa->GetMSAASamples();
}

}  // namespace
