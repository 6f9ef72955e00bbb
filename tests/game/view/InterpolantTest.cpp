// What the game view relies on of the engine's interpolants: per-component vectors, the
// reset to the live value, and owners that go away while the manager keeps running.
#include <gtest/gtest.h>

#include <memory>

#include "engine/framework/Interpolation.h"
#include "engine/math/Vector.h"

namespace {

TEST(GameViewInterpolantTest, VectorsBlendPerComponentAndResetShowsTheLiveValue) {
  qenVec3 live(0.0f, 10.0f, -4.0f);
  qenInterpolant<qenVec3> lerp(&live);
  live.Set(8.0f, 20.0f, 4.0f);
  lerp.Interpolate(0.25f);
  EXPECT_FLOAT_EQ(lerp.Get().x, 2.0f);
  EXPECT_FLOAT_EQ(lerp.Get().y, 12.5f);
  EXPECT_FLOAT_EQ(lerp.Get().z, -2.0f);

  float liveFloat = 1.0f;
  qenInterpolant<float> lerpFloat(&liveFloat);
  qenAngle liveAngle(3.0f);
  qenInterpolant<qenAngle> lerpAngle(&liveAngle);
  liveFloat = 5.0f;
  liveAngle = -3.0f;
  lerp.Reset();
  lerpFloat.Reset();
  lerpAngle.Reset();
  for (float fraction : {0.0f, 0.3f, 1.0f}) {
    SCOPED_TRACE(fraction);
    lerp.Interpolate(fraction);
    lerpFloat.Interpolate(fraction);
    lerpAngle.Interpolate(fraction);
    EXPECT_EQ(lerp.Get().x, 8.0f);
    EXPECT_EQ(lerp.Get().z, 4.0f);
    EXPECT_EQ(lerpFloat.Get(), 5.0f);
    EXPECT_EQ(lerpAngle.Get().Value(), -3.0f);
  }
}

// An owner holding its live value and its interpolant, as the automap and widgets do.
struct owner_t {
  float value = 0.0f;
  qenInterpolant<float> lerp{&value};
};

TEST(GameViewInterpolantTest, ADeletedOwnerLeavesTheManagersPasses) {
  const uint32_t before = qen::cInterpolantManager->GetNumInterpolants();
  auto first = std::make_unique<owner_t>();
  auto second = std::make_unique<owner_t>();
  auto third = std::make_unique<owner_t>();
  second.reset();
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before + 2);
  // Under the address sanitizer a stale link would read freed memory here.
  qen::cInterpolantManager->SaveAllPrevious();
  third->value = 2.0f;
  qen::cInterpolantManager->Update();
  first.reset();
  third.reset();
  qen::cInterpolantManager->SaveAllPrevious();
  qen::cInterpolantManager->Update();
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before);
}

}  // namespace
