#pragma once
// A Vulkan device started with the programs of the archive the build writes, ready to draw.

#include "engine/rhi/vulkan/VKRHI.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace qenVKTest {

// VKDeviceTest with its frame timing begun, for tests that draw.
class VKProgramsDeviceTest : public VKDeviceTest {
 protected:
  void SetUp() override {
    VKDeviceTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    state().BeginFrameTiming();
    m_bStarted = true;
  }

  bool m_bStarted = false;
};

}  // namespace qenVKTest
