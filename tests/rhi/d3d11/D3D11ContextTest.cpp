/*
 * Drives the Direct3D 11 context through start-up, shutdown and failure against a scripted
 * Direct3D runtime, qenD3D11Stand, which can fake an adapter, fail a named call and count live
 * objects. A test first sets the window, setting, adapter or failure it needs and then calls Init,
 * because Init is what reads them; the outcome is checked in the context's fields, the printed
 * lines and the runtime's records. Settings, the runtime's switches and the package pointer are
 * shared by the whole process, so a test that changes one on its own puts it back. The last tests
 * cover registration, the factory's singletons and an adapter that cannot load its shaders.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/framework/base/Exception.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/windows/FormatMessage.h"
#include "engine/rhi/RHIAdapter.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"

using namespace qenD3D11Test;

namespace {

// Takes a plain function pointer, so a lambda passed here cannot capture anything. The empty
// string means that nothing was thrown, which fails a comparison with an expected message; an
// exception of another type passes through to the test framework.
std::string ExceptionOf(void (*call)()) {
  try {
    call();
  } catch (const qenException& e) {
    return e.GetMessage();
  }
  return "";
}

}  // namespace

TEST(D3D11StandinTest, ResultTextsComeFromOurTable) {
  struct row_t {
    // Unsigned, because codes such as 0x887A0004 do not fit a signed 32-bit literal; the cast to
    // HRESULT happens at the call.
    uint32_t code;
    const char* text;
  };
  const row_t rows[] = {
      {0x887A0004u, "Direct3D 11 hardware device not available"},
      {0x80070057u, "The parameter is incorrect."},
      {0x12345678u, "Unknown error 0x12345678"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_STREQ(D3D11ErrorText(static_cast<HRESULT>(row.code)).c_str(), row.text);
  }
  // Eight bytes hold seven characters and the terminator, so the text is cut to "Direct3" and the
  // returned length, 7, leaves the terminator out.
  char small[8];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x887A0004u, 0, small, sizeof(small), nullptr), 7u);
  EXPECT_STREQ(small, "Direct3");
  // Without the system flag there is no table to look the code up in, so the length is 0.
  EXPECT_EQ(FormatMessageA(0, nullptr, 0x887A0004u, 0, small, sizeof(small), nullptr), 0u);
}

TEST(D3D11StandinTest, TheHardwareDeviceIsRefusedUnlessTheReferenceDeviceIsOn) {
  qenD3D11Stand::Reset();
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  // The refusal can be seen only while the reference device is off, so this part is skipped if it
  // is still on after Reset.
  if (!qenD3D11Stand::IsReferenceDeviceEnabled()) {
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1, D3D11_SDK_VERSION, &device,
                                nullptr, &context),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device, nullptr);
  }
  qenD3D11Stand::EnableReferenceDevice(true);
  // Taken before the creation, so the later comparison holds even if other objects are alive.
  const int before = qenD3D11Stand::LiveObjects();
  // Starts at a level other than the expected one, which proves that the call wrote the granted
  // level.
  D3D_FEATURE_LEVEL granted = D3D_FEATURE_LEVEL_10_0;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1, D3D11_SDK_VERSION, &device,
                              &granted, &context),
            S_OK);
  EXPECT_EQ(granted, D3D_FEATURE_LEVEL_11_0);
  context->Release();
  device->Release();
  EXPECT_EQ(qenD3D11Stand::LiveObjects(), before) << "the device and its context are freed with their last reference";
  qenD3D11Stand::Reset();
}

TEST_F(D3D11Test, InitCreatesTheDeviceAndSwapChainAndPrintsTheAdapter) {
  // The size must be set before Init, which copies it into the swap chain description; the false
  // asks for full screen and comes back as Windowed being FALSE.
  m_app.SetWindow(320, 200, false);
  const int before = qenD3D11Stand::LiveObjects();
  ctx().Init();
  EXPECT_TRUE(ctx().m_bInitialised);
  EXPECT_EQ(ctx().m_featureLevel, D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(PrintedText(),
            "Dedicated Video: 0MB\nDedicated System: 0MB\nShared System: 256MB\nVendor ID: 0x1414\n"
            "Adaptor Feature Level: qen CPU reference device (11_0)\nDirectX 11 Initialized\n");
  EXPECT_EQ(m_app.m_title, "Skarn EX (Direct X)");
  EXPECT_FLOAT_EQ(ctx().m_maxAnisotropy, 16.0f);

  const qenD3D11Stand::swapChainRecord_t& chain = qenD3D11Stand::LastSwapChain();
  // Stops here if no swap chain was made, since the fields below would then describe nothing.
  ASSERT_TRUE(chain.created);
  EXPECT_EQ(chain.desc.BufferDesc.Width, 320u);
  EXPECT_EQ(chain.desc.BufferDesc.Height, 200u);
  EXPECT_EQ(chain.desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(chain.desc.BufferUsage, DXGI_USAGE_RENDER_TARGET_OUTPUT);
  EXPECT_EQ(chain.desc.BufferCount, 2u);
  EXPECT_EQ(chain.desc.OutputWindow, m_app.m_handle);
  EXPECT_EQ(chain.desc.Windowed, FALSE);
  EXPECT_EQ(chain.desc.SampleDesc.Count, 1u);
  EXPECT_EQ(chain.associatedWindow, m_app.m_handle);
  EXPECT_EQ(chain.associationFlags, DXGI_MWA_NO_ALT_ENTER);

  // Losing focus in full screen leaves the exclusive state; regaining it enters again.
  ctx().SetWindowedMode(true);
  EXPECT_FALSE(qenD3D11Stand::LastSwapChain().fullscreen);
  ctx().SetWindowedMode(false);
  EXPECT_TRUE(qenD3D11Stand::LastSwapChain().fullscreen);

  // A second Init after a shutdown (a video restart) titles the re-created window once.
  ctx().Shutdown();
  EXPECT_EQ(ctx().m_pDevice, nullptr);
  EXPECT_EQ(qenD3D11Stand::LiveObjects(), before) << "swap chain, context and device are all released";
  // Puts the bare title back, as a new window would carry it; a suffix added twice, or not at all,
  // would fail the comparison below.
  m_app.m_title = "Skarn EX";
  ctx().Init();
  EXPECT_EQ(m_app.m_title, "Skarn EX (Direct X)");
}

TEST_F(D3D11Test, AltEnterIsLeftToTheSystemWhenTheSettingIsOff) {
  // Has to be changed before Init, which makes the window association.
  cvarD3D11NoAltEnter.Set("0");
  ctx().Init();
  EXPECT_EQ(qenD3D11Stand::LastSwapChain().associationFlags, 0u);
  // Zero flags alone could also come from a call that passed 0; the count shows that the
  // association is not made at all.
  EXPECT_EQ(qenD3D11Stand::CountCalls("MakeWindowAssociation"), 0);
  cvarD3D11NoAltEnter.ResetToDefault();
}

TEST_F(D3D11Test, VendorFlagsAndNames) {
  struct row_t {
    UINT vendor;
    const char* name;
    bool ati, nvidia, intel, microsoft;
  };
  // The name and the flags are decided separately: 0x1414 sets the Microsoft flag yet is named
  // "Unknown", while 0x5143 gets the same name and no flag.
  const row_t rows[] = {
      {0x1002, "ATI Technologies", true, false, false, false},
      {0x10DE, "NVIDIA Corporation", false, true, false, false},
      {0x8086, "Intel Corporation", false, false, true, false},
      {0x1414, "Unknown", false, false, false, true},
      {0x5143, "Unknown", false, false, false, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenD3D11Stand::SetAdapter(u"Adapter", row.vendor);
    ctx().Init();
    EXPECT_STREQ(ctx().m_szVendor.c_str(), row.name);
    EXPECT_EQ(ctx().IsVendorATI(), row.ati);
    EXPECT_EQ(ctx().IsVendorNVIDIA(), row.nvidia);
    EXPECT_EQ(ctx().IsVendorIntel(), row.intel);
    EXPECT_EQ(ctx().m_bIsMicrosoft, row.microsoft);
    // Ends the round's device so that the next Init reads the newly set vendor.
    ctx().Shutdown();
  }
}

TEST_F(D3D11Test, TheRendererNameKeepsAtMost128LowBytes) {
  // Each UTF-16 unit is narrowed to its low byte rather than converted, so 0x0141 becomes 0x41. Of
  // the 200 units 128 are kept: one 'A' and 127 'x'.
  std::u16string longName(200, u'x');
  longName[0] = u'\u0141';  // low byte 0x41: 'A'
  qenD3D11Stand::SetAdapter(longName, 0x10DE);
  ctx().Init();
  const std::string name = ctx().m_szRenderer.c_str();
  EXPECT_EQ(name.size(), 128u);
  EXPECT_EQ(name[0], 'A');
  EXPECT_EQ(name.substr(1), std::string(127, 'x'));
}

TEST_F(D3D11Test, DeviceCreationFailurePrintsTheReasonAndThrows) {
  qenD3D11Stand::EnableReferenceDevice(false);
  qenD3D11Stand::FailNext("D3D11CreateDevice", DXGI_ERROR_UNSUPPORTED);
  // Goes through qenRHID3D11::Context() because a lambda using the fixture's ctx() would have to
  // capture this. The exception names the failed step, while the system's reason is printed
  // separately, in red.
  EXPECT_EQ(ExceptionOf([] { qenRHID3D11::Context().Init(); }), "Failed to create D3D11 device\n");
  // An assertion that stops the test, because the lines below index the first entry.
  ASSERT_EQ(Printed().size(), 1u);
  EXPECT_EQ(Printed()[0].text, "Direct3D 11 hardware device not available\n");
  EXPECT_EQ(Printed()[0].color.r, 255);
  EXPECT_EQ(Printed()[0].color.g, 0);
  EXPECT_FALSE(ctx().m_bInitialised);

  // Device creation has to succeed again, or Init would fail before it reaches CreateSwapChain.
  // This also shows that Init can be called again after a failed one.
  qenD3D11Stand::EnableReferenceDevice(true);
  qenD3D11Stand::FailNext("CreateSwapChain", E_OUTOFMEMORY);
  EXPECT_EQ(ExceptionOf([] { qenRHID3D11::Context().Init(); }), "Failed to create D3D11 swap chain\n");
}

TEST_F(D3D11Test, FailedCallsAreFatalWithTheOperationOrTheLostDeviceReason) {
  ctx().Init();
  EXPECT_EQ(qenTest::FatalOf([] { D3D11ReportFailure("CreateBuffer", E_INVALIDARG, "a.cpp", 12); }),
            "CreateBuffer - The parameter is incorrect.\nFile: a.cpp\nLine: 12");
  // A removed device whose reason is S_OK is reported as an ordinary failure.
  EXPECT_EQ(qenTest::FatalOf([] { D3D11ReportFailure("Present", DXGI_ERROR_DEVICE_REMOVED, "b.cpp", 3); }),
            "Present - The graphics device has been removed.\nFile: b.cpp\nLine: 3");

  struct row_t {
    HRESULT reason;
    const char* text;
  };
  // A known reason replaces the operation's name in the message, so "Present" is absent from the
  // expected text. E_FAIL is no device-removal reason and shows the fallback, "?".
  const row_t rows[] = {
      {DXGI_ERROR_INVALID_CALL, "INVALID CALL"},     {DXGI_ERROR_DEVICE_REMOVED, "REMOVED"},
      {DXGI_ERROR_DEVICE_HUNG, "HUNG"},              {DXGI_ERROR_DEVICE_RESET, "RESET"},
      {DXGI_ERROR_DRIVER_INTERNAL_ERROR, "INTERNAL ERROR"}, {E_FAIL, "?"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    qenD3D11Stand::SetDeviceRemovedReason(row.reason);
    EXPECT_EQ(qenTest::FatalOf([] { D3D11ReportFailure("Present", DXGI_ERROR_DEVICE_REMOVED, "c.cpp", 7); }),
              std::string("D3D11 Device Lost: Reason - ") + row.text + "\nFile: c.cpp\nLine: 7");
  }
  // Only a removed device asks for the reason.
  EXPECT_FALSE(D3D11CheckDeviceLost(E_FAIL, "d.cpp", 1));
}

TEST(D3D11ContextNamesTest, FeatureLevelNames) {
  EXPECT_STREQ(D3D11FeatureLevelName(D3D_FEATURE_LEVEL_10_0), "10_0");
  EXPECT_STREQ(D3D11FeatureLevelName(D3D_FEATURE_LEVEL_10_1), "10_1");
  EXPECT_STREQ(D3D11FeatureLevelName(D3D_FEATURE_LEVEL_11_0), "11_0");
  EXPECT_STREQ(D3D11FeatureLevelName(D3D_FEATURE_LEVEL_11_1), "11_1");
}

TEST(D3D11RegistrationTest, TheFamilyIsRegisteredWithItsSettings) {
  EXPECT_NE(qenRHIAdapterBase::FindAdapter("d3d11"), nullptr);
  struct row_t {
    qenCvar* cvar;
    const char* value;
    uint32_t flags;
    const char* description;
  };
  const row_t rows[] = {
      {&cvarRHIRenderFamily, "d3d11", CVF_STRING | CVF_ARCHIVE, "Set which graphics driver API to use"},
      {&cvarD3D11NoAltEnter, "1", CVF_BOOL | CVF_ARCHIVE,
       "Prevent DXGI from responding to an alt-enter sequence (requires restart)"},
      {&cvarD3D11CompileShaders, "0", CVF_BOOL | CVF_ARCHIVE,
       "If enabled, then compile direct x shaders at RHI initialization"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.description);
    // Compares the default, not the current value, which a test may have changed.
    EXPECT_STREQ(row.cvar->GetDefault(), row.value);
    // The mask keeps the type and archive bits, so other flags on a setting do not affect the
    // comparison.
    EXPECT_EQ(row.cvar->GetFlags() & (CVF_BOOL | CVF_INT | CVF_STRING | CVF_ARCHIVE), row.flags);
    EXPECT_STREQ(row.cvar->GetDescription(), row.description);
  }
}

TEST_F(D3D11Test, TheFactoryPointsTheGlobalsAtTheSameSingletons) {
  // Cleared first, so that a pointer left by an earlier start cannot pass for the factory's work.
  // The second factory call must find the existing objects, not make new ones.
  qenRHI::cCtx = nullptr;
  qenRHID3D11Factory();
  qenRHIContext* first = qenRHI::cCtx;
  qenRHID3D11Factory();
  EXPECT_EQ(qenRHI::cCtx, first);
  EXPECT_EQ(qenRHI::cCtx, &ctx());
  EXPECT_EQ(qenRHI::cState, &state());
  EXPECT_EQ(qenRHI::cShaders, &qenRHID3D11::Shaders());
}

// Without the shader archive in the packages the back end cannot start, even on the
// reference device: the adapter reports the shader manager's refusal.
TEST_F(D3D11Test, TheAdapterFailsWithoutTheShaderArchive) {
  qenPakFile* previous = qen::cPakFile;
  // With no package file the shader archive cannot be read. The pointer is global, so it is put
  // back as soon as Init returns.
  qen::cPakFile = nullptr;
  qenRHIAdapterBase* adapter = qenRHIAdapterBase::FindAdapter("d3d11");
  ASSERT_NE(adapter, nullptr);
  EXPECT_FALSE(adapter->Init());
  qen::cPakFile = previous;
  // The failure is the last line printed; lines from the device's start may come before it. The
  // shader manager's message is embedded after the adapter's own prefix, and Init answers false.
  EXPECT_EQ(Printed().back().text,
            "Failed to initialize d3d11 - qenRHIShaderManagerD3D11::LoadShaderArchive - Unable to read "
            "progs/dxShaders.bin\n");
}
