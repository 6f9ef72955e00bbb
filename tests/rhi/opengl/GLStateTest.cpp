/*
 * Checks the state object that stands between the renderer and OpenGL and remembers what it last
 * set. Tests reset its m_glCalls counter, make changes and compare the count, which shows whether
 * a repeated value was held back. They then ask OpenGL itself, so that the remembered state and
 * the real one are both covered. The clear test adds pixel checks on the window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

using namespace qenGLTest;
using namespace qenGL;

class qenRHIStateGLTest : public GLDeviceTest {
 protected:
  // For names with a single value only: glGetIntegerv writes as many integers as the name has, so
  // GL_SCISSOR_BOX, with four, would write past the variable.
  GLint Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
  }
};

// An index outside a table, including a negative one, gives a fixed fallback and never reads past
// the end: CompareFunc(99) is GL_ALWAYS. The flag of BlendFactor selects the destination side,
// where index 2 means GL_SRC_COLOR instead of GL_DST_COLOR.
TEST_F(qenRHIStateGLTest, ValueTablesEndInTheirLastRow) {
  EXPECT_EQ(qenRHIStateGL::CompareFunc(RCF_NEVER), static_cast<uint32_t>(GL_NEVER));
  EXPECT_EQ(qenRHIStateGL::CompareFunc(99), static_cast<uint32_t>(GL_ALWAYS));
  EXPECT_EQ(qenRHIStateGL::BlendFactor(2, false), static_cast<uint32_t>(GL_DST_COLOR));
  EXPECT_EQ(qenRHIStateGL::BlendFactor(2, true), static_cast<uint32_t>(GL_SRC_COLOR));
  EXPECT_EQ(qenRHIStateGL::BlendFactor(-1, true), static_cast<uint32_t>(GL_ZERO));
  EXPECT_EQ(qenRHIStateGL::StencilOp(9), static_cast<uint32_t>(GL_KEEP));
  EXPECT_EQ(qenRHIStateGL::CullFace(7), 0u);
  EXPECT_EQ(qenRHIStateGL::PolygonMode(5), static_cast<uint32_t>(GL_FILL));
  EXPECT_EQ(qenRHIStateGL::BufferSelection(4), static_cast<uint32_t>(GL_COLOR_ATTACHMENT1));
  EXPECT_EQ(qenRHIStateGL::BufferSelection(10), static_cast<uint32_t>(GL_NONE));
}

TEST_F(qenRHIStateGLTest, RedundantChangesReachOpenGLOnce) {
  // Start-up has already made calls, so the counter is zeroed just before the part being measured.
  state().m_glCalls = 0;
  state().SetBlend(true);
  state().SetBlend(true);
  EXPECT_EQ(state().m_glCalls, 1u);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);

  // The argument is not a plain boolean: 2 turns depth writes off and 1 turns them on.
  state().SetDepthMask(2);
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
  state().SetDepthMask(1);
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
  state().SetColorMask(0);
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], GL_FALSE);
  state().SetColorMask(1);

  state().SetDepthFunc(RCF_GREATER);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_GREATER);
  state().SetBlendFunc(RBF_ONE, RBF_DST_COLOR, RBF_ZERO, RBF_ONE);
  EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_ONE);
  // The same meaning swap as in the table: RBF_DST_COLOR given as the destination factor reaches
  // OpenGL as GL_SRC_COLOR.
  EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_SRC_COLOR);

  // A NaN never matches the remembered value.
  state().m_glCalls = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  state().SetClearDepth(nan);
  state().SetClearDepth(nan);
  EXPECT_EQ(state().m_glCalls, 2u);
  state().SetClearDepth(1.0f);
}

// OpenGL limits glClear to the scissor rectangle, so Clear has to get round the 8 by 8 box to fill
// the corners. Afterwards the box and the enabled test must be back as the caller set them.
TEST_F(qenRHIStateGLTest, ClearCoversTheWholeWindowWhateverTheScissor) {
  state().SetScissor(true);
  state().SetScissorRect(4, 4, 8, 8);
  state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  std::vector<uint8_t> pixels = ReadWindow();
  EXPECT_EQ(PixelAt(pixels, 0, 0), "0000FFFF");
  EXPECT_EQ(PixelAt(pixels, kSize - 1, kSize - 1), "0000FFFF");
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[0], 4);
  EXPECT_EQ(box[2], 8);
  EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);

  // With the test off, a rectangle given is not remembered, and a clear leaves the whole
  // window as the remembered rectangle, which is what OpenGL then holds.
  state().SetScissor(false);
  state().SetScissorRect(1, 1, 2, 2);
  state().Clear(RCLEAR_COLOR);
  EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
  EXPECT_EQ(state().GetScissorRect()[0], 0);
  EXPECT_EQ(state().GetScissorRect()[2], kSize);
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[2], kSize);
}

TEST_F(qenRHIStateGLTest, StencilReferenceAndMaskAreComparedOneByOne) {
  state().SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 1, 1, 1, 1, 1, 1, 1);
  state().m_glCalls = 0;
  // Reference 1 with mask 255 has the same AND as reference 1 with mask 1, yet OpenGL
  // must test other bits now.
  state().SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 255, 1, 1, 1, 1, 1, 1);
  // One call for each face. Comparing only reference AND mask would miss the change, since 1 & 255
  // and 1 & 1 are both 1.
  EXPECT_EQ(state().m_glCalls, 2u);
  EXPECT_EQ(Integer(GL_STENCIL_VALUE_MASK), 255);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_VALUE_MASK), 255);
  state().m_glCalls = 0;
  state().SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 255, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(state().m_glCalls, 0u);
  // Only the three operations after the mask differ, and they belong to the back face, so one call
  // is enough. Values 0, 2 and 3 arrive as replace, increment and decrement.
  state().SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 255, 0, 2, 3, 1, 1, 1);
  EXPECT_EQ(state().m_glCalls, 1u);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_FAIL), GL_REPLACE);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_PASS_DEPTH_FAIL), GL_INCR);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_DECR);
}

}  // namespace
