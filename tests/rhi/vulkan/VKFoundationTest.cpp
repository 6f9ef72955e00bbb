// The Vulkan back end's tables, texts and rules that need no device.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/vulkan/VKRHI.h"
#include "tests/support/TestApp.h"

namespace {

using namespace qenVK;

// The rows probe both sides of the table: every listed code must give its own text, while
// neighbours just past a listed value (6, -12, 1000001004) must fall through to UNKNOWN_ERROR.
// Zero, which is VK_SUCCESS, falls through too, so the lookup is only meaningful for results that
// are not a success.
TEST(VKFoundation, ResultNamesCoverTheTableAndNameEverythingElseUnknown) {
  const struct {
    int64_t code;
    const char* name;
  } rows[] = {
      {1, "NOT_READY"},
      {2, "TIMEOUT"},
      {3, "EVENT_SET"},
      {4, "EVENT_RESET"},
      {5, "INCOMPLETE"},
      {1000001003, "SUBOPTIMAL_KHR"},
      {-1, "ERROR_OUT_OF_HOST_MEMORY"},
      {-2, "ERROR_OUT_OF_DEVICE_MEMORY"},
      {-3, "ERROR_INITIALIZATION_FAILED"},
      {-4, "ERROR_DEVICE_LOST"},
      {-5, "ERROR_MEMORY_MAP_FAILED"},
      {-6, "ERROR_LAYER_NOT_PRESENT"},
      {-7, "ERROR_EXTENSION_NOT_PRESENT"},
      {-8, "ERROR_FEATURE_NOT_PRESENT"},
      {-9, "ERROR_INCOMPATIBLE_DRIVER"},
      {-10, "ERROR_TOO_MANY_OBJECTS"},
      {-11, "ERROR_FORMAT_NOT_SUPPORTED"},
      {-1000000000, "ERROR_SURFACE_LOST_KHR"},
      {-1000000001, "ERROR_NATIVE_WINDOW_IN_USE_KHR"},
      {-1000001004, "ERROR_OUT_OF_DATE_KHR"},
      {-1000003001, "ERROR_INCOMPATIBLE_DISPLAY_KHR"},
      {-1000011001, "ERROR_VALIDATION_FAILED_EXT"},
      {-1000012000, "ERROR_INVALID_SHADER_NV"},
      {0, "UNKNOWN_ERROR"},
      {-12, "UNKNOWN_ERROR"},
      {6, "UNKNOWN_ERROR"},
      {1000001004, "UNKNOWN_ERROR"},
  };
  for (const auto& row : rows) {
    // The code is streamed into the failure message because several rows share the name
    // UNKNOWN_ERROR and could not be told apart by text.
    EXPECT_STREQ(qenVKResultName(static_cast<VkResult>(row.code)), row.name) << row.code;
  }
}

// The exception's message and qenVKThrowText share one layout: result name, then file, then line,
// each on its own line. The short path shows the whole layout, the long one shows what happens
// when it does not fit.
TEST(VKFoundation, CheckThrowCarriesNameFileAndLineCutTo1023Characters) {
  try {
    qenVKCheckThrow(VK_ERROR_INITIALIZATION_FAILED, "engine/rhi/vulkan/VKContext.cpp", 42);
    FAIL() << "no exception";
  } catch (const qenException& e) {
    EXPECT_STREQ(e.GetMessage(), "ERROR_INITIALIZATION_FAILED\nFile: engine/rhi/vulkan/VKContext.cpp\nLine: 42");
  }
  // The text before the path takes 24 characters (17 for the name, a newline, 6 for "File: "), so
  // a limit of 1023 leaves room for 999 of the 2000 p's and the line number is lost.
  const std::string longPath(2000, 'p');
  const qenStr text = qenVKThrowText(VK_ERROR_DEVICE_LOST, longPath.c_str(), 7);
  EXPECT_EQ(text.Length(), 1023u);
  // rfind with position 0 can only match at the start, so this is a prefix test: the cut has to
  // take the end of the text and leave the result name readable.
  EXPECT_EQ(std::string(text.c_str()).rfind("ERROR_DEVICE_LOST\nFile: ppp", 0), 0u);
}

// The report depends on the global qenVKLastKnownError: while it is empty the "Last known error:"
// section is left out entirely, heading included. FatalOf hands back the text of the fatal error
// as a string to compare.
TEST(VKFoundation, FatalReportAddsTheLastKnownErrorOnlyOnceOneWasSeen) {
  qenTest::ThrowingApp app;
  // The app lives on this test's stack, so the global pointer must be put back before the function
  // ends. Only EXPECT checks are used in between, since a failing ASSERT would return early and
  // leave cApp dangling.
  qenPlatformApp* previous = qenPlatform::cApp;
  qenPlatform::cApp = &app;
  qenVKLastKnownError = "";
  EXPECT_EQ(qenTest::FatalOf([] { qenVKCheckFatal("Error", VK_ERROR_DEVICE_LOST, "f.cpp", 3); }),
            "Error - ERROR_DEVICE_LOST\nFile: f.cpp\nLine: 3");
  qenVKLastKnownError = "vkCmdDraw: no pipeline bound";
  EXPECT_EQ(qenTest::FatalOf([] { qenVKCheckFatal("qenVKFenceManager::GetFenceStatus", VK_TIMEOUT, "g.cpp", 9); }),
            "qenVKFenceManager::GetFenceStatus - TIMEOUT\nFile: g.cpp\nLine: 9\nLast known error:\n"
            "vkCmdDraw: no pipeline bound");
  // The stored error is global state; left set, it would be appended to the fatal text of whatever
  // runs next in this process.
  qenVKLastKnownError = "";
  qenPlatform::cApp = previous;
}

// Console lines seen by RecordLine, each paired with whether it was printed in pure red. A
// function-local static, because the sink is a plain function and cannot capture a list.
std::vector<std::pair<std::string, bool>>& Lines() {
  static std::vector<std::pair<std::string, bool>> s_lines;
  return s_lines;
}
void RecordLine(const qenColor_t& color, const char* text) {
  Lines().emplace_back(text, color.r == 255 && color.g == 0 && color.b == 0);
}

// Covers two parts that build one console line: DebugPrefix turns the flags into text, and
// DebugReportCallback prints the message, stores it when it is an error and picks the return
// value.
TEST(VKFoundation, DebugCallbackPrefixesStoresErrorsAndSkipsTheOverlayLayer) {
  const struct {
    VkDebugReportFlagsEXT flags;
    const char* prefix;
  } prefixes[] = {
      {VK_DEBUG_REPORT_ERROR_BIT_EXT, "VK Error"},
      {VK_DEBUG_REPORT_WARNING_BIT_EXT, "VK Warning"},
      {VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT, "VK Perf"},
      {VK_DEBUG_REPORT_INFORMATION_BIT_EXT, "VK Info"},
      {VK_DEBUG_REPORT_DEBUG_BIT_EXT, "VK Debug"},
      {VK_DEBUG_REPORT_ERROR_BIT_EXT | VK_DEBUG_REPORT_DEBUG_BIT_EXT, "VK ErrorVK Debug"},
      {0, ""},
  };
  // Prefixes are appended per set bit and without a separator, so error plus debug gives "VK
  // ErrorVK Debug", and flags of 0 give an empty string.
  for (const auto& row : prefixes) {
    EXPECT_STREQ(qenRHIContextVK::DebugPrefix(row.flags).c_str(), row.prefix);
  }

  qenPlatform::ResetApp();
  Lines().clear();
  qenPlatform::SetConsoleSink(RecordLine);
  qenVKLastKnownError = "";
  // Fixes the arguments that do not matter here. The code 17 and the layer prefix "Val" reappear
  // in the printed line expected below.
  const auto call = [](VkDebugReportFlagsEXT flags, const char* message) {
    return qenRHIContextVK::DebugReportCallback(flags, VK_DEBUG_REPORT_OBJECT_TYPE_UNKNOWN_EXT, 0, 0, 17, "Val",
                                                message, nullptr);
  };
  // A warning must neither overwrite the stored error nor return VK_TRUE, which in Vulkan's debug
  // report extension asks the layer to abort the call that triggered the message.
  EXPECT_EQ(call(VK_DEBUG_REPORT_WARNING_BIT_EXT, "just a warning"), VK_FALSE);
  EXPECT_STREQ(qenVKLastKnownError.c_str(), "");
  // Has the error bit set, yet is treated as no error because the message mentions the overlay's
  // layer: VK_FALSE comes back and the stored text stays empty.
  EXPECT_EQ(call(VK_DEBUG_REPORT_ERROR_BIT_EXT, "in SteamOverlayVulkanLayer.dll"), VK_FALSE);
  EXPECT_STREQ(qenVKLastKnownError.c_str(), "");
  EXPECT_EQ(call(VK_DEBUG_REPORT_ERROR_BIT_EXT, "bad barrier"), VK_TRUE);
  EXPECT_STREQ(qenVKLastKnownError.c_str(), "bad barrier");

  bool redError = false;
  // Looks for one exact line among all that were recorded, so additional console output does not
  // break the test. The flag stays false both when the line is absent and when it was printed in
  // another colour.
  for (const auto& [line, red] : Lines()) {
    if (line == "VK Error: [Val] Code: 17 : bad barrier\n") {
      redError = red;
    }
  }
  EXPECT_TRUE(redError);
  qenVKLastKnownError = "";
  qenPlatform::ResetApp();
}

TEST(VKFoundation, VendorNamesAndDriverVersionDecoding) {
  EXPECT_STREQ(qenRHIContextVK::VendorName(0x1002), "ATI Technologies");
  EXPECT_STREQ(qenRHIContextVK::VendorName(0x10DE), "NVIDIA Corporation");
  EXPECT_STREQ(qenRHIContextVK::VendorName(0x1414), "Mesa/Generic");
  EXPECT_STREQ(qenRHIContextVK::VendorName(0x8086), "Intel Corporation");
  EXPECT_STREQ(qenRHIContextVK::VendorName(0x10005), "Unknown");
  int major = 0;
  int minor = 0;
  int patch = 0;
  // The version is packed as 10 bits major, 10 bits minor and 12 bits patch, from the top down.
  // Here 397, 64 and 5 are packed by hand and must come back unchanged.
  qenRHIContextVK::DecodeDriverVersion((397u << 22) | (64u << 12) | 5u, major, minor, patch);
  EXPECT_EQ(major, 397);
  EXPECT_EQ(minor, 64);
  EXPECT_EQ(patch, 5);
  // All bits set gives the largest value of each field: 1023, 1023 and 4095. It also catches a
  // signed shift, which would drag the top bit down and yield a major of -1.
  qenRHIContextVK::DecodeDriverVersion(0xFFFFFFFFu, major, minor, patch);
  EXPECT_EQ(major, 1023);
  EXPECT_EQ(minor, 1023);
  EXPECT_EQ(patch, 4095);
}

// Message boxes recorded by BoxApp, one string per box; cleared by the test before use because the
// list outlives it.
std::vector<std::string>& Boxes() {
  static std::vector<std::string> s_boxes;
  return s_boxes;
}
// Replaces the real message box with a record of its contents, so the test never waits for a
// click.
class BoxApp : public qenTest::ThrowingApp {
 public:
  int ShowMessageBox(const qenMessageBoxData_t& data) override {
    // Flattens title, message, first button text, box flags and button flags into one string
    // separated by bars, so a single comparison covers them all. The first button is read without
    // a check, so a box needs at least one.
    Boxes().push_back(std::string(data.title) + "|" + data.message + "|" + data.buttons[0].text + "|" +
                      std::to_string(data.flags) + "|" + std::to_string(data.buttons[0].flags));
    return 0;
  }
};

// The return value tells whether a box was shown. Version 397.31.2 on vendor 0x10DE shows one,
// 398.0.0 does not, and another vendor gets none however low its version is.
TEST(VKFoundation, OutOfDateDriverBoxOnlyForNVIDIABelow398) {
  BoxApp app;
  qenPlatformApp* previous = qenPlatform::cApp;
  qenPlatform::cApp = &app;
  Boxes().clear();
  EXPECT_TRUE(qenRHIContextVK::WarnOutOfDateDriver(0x10DE, (397u << 22) | (31u << 12) | 2u));
  EXPECT_FALSE(qenRHIContextVK::WarnOutOfDateDriver(0x10DE, 398u << 22));
  EXPECT_FALSE(qenRHIContextVK::WarnOutOfDateDriver(0x1002, 1u << 22));
  // Restored before the ASSERT below, which returns from the test on failure and would otherwise
  // leave cApp pointing at a destroyed object.
  qenPlatform::cApp = previous;
  // Exactly one box for three calls proves that the two calls returning false showed nothing; it
  // also guards the index on the next line.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            "Out of date drivers detected!|Your drivers are out of date and may experience erratic crashes. Please "
            "update your drivers to the latest version\nCurrent version: 397.31.2\nRequired version: 398.144.0|OK|1|32");
}

TEST(VKFoundation, SettingsCommandsAndStatGroupAreRegistered) {
  const struct {
    const char* name;
    const char* description;
  } cvars[] = {
      {"vk_waitOnCommandDuringPresentation",
       "Always wait on all command buffers during swap chain presentation (debugging)"},
      {"vk_compileShaders",
       "If enabled, then compile spriv shaders at RHI initialization (requires Vulkan SDK to be installed)"},
      {"vk_enableDebugging", "Enables layer validation and debug outputs (requires a restart)"},
  };
  for (const auto& row : cvars) {
    qenCvar* cvar = Cvar_Find(row.name);
    // ASSERT rather than EXPECT, because the following lines dereference the pointer.
    ASSERT_NE(cvar, nullptr) << row.name;
    EXPECT_STREQ(cvar->GetDefault(), "0");
    EXPECT_STREQ(cvar->GetDescription(), row.description);
    // Masking first means both flags must be present while further flags are tolerated.
    EXPECT_EQ(cvar->GetFlags() & (CVF_BOOL | CVF_ARCHIVE), CVF_BOOL | CVF_ARCHIVE);
    EXPECT_FALSE(cvar->IsClamped());
  }
  EXPECT_NE(Cmd_Find("dumpvkmemory"), nullptr);
  EXPECT_NE(Cmd_Find("buildVKShaderArchive"), nullptr);

  // The group is found by its key "rhi.vulkan", which differs from its display name "Vulkan RHI".
  qenStatGroupMap::node_t* node = GetStatGroupMap().Find(qenStr("rhi.vulkan"));
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->value->GetName(), "Vulkan RHI");
  const char* const names[] = {"Commands In Flight", "Descriptor Pools", "Descriptor Layouts",
                               "Descriptor Sets", "Draw Calls", "Descriptor Updates",
                               "Render Passes", "Frame Buffers", "Queued Deleted VK Objects",
                               "Pipelines", "Images", "Image Views",
                               "Samplers"};
  const qenArray<qenStatBase*>& stats = node->value->GetStats();
  // Guards the indexing in the loop. The names are compared by position, so adding, removing or
  // reordering a stat in the group means changing this list as well.
  ASSERT_EQ(stats.Length(), 13u);
  for (uint32_t i = 0; i < 13; i++) {
    EXPECT_STREQ(stats[i]->GetName().c_str(), names[i]);
  }
}

TEST(VKFoundation, FactoryPointsTheGlobalsAtTheSameSingletonsEveryTime) {
  qenRHIAdapterBase* adapter = qenRHIAdapterBase::FindAdapter("vulkan");
  ASSERT_NE(adapter, nullptr);
  EXPECT_STREQ(adapter->GetFamilyName(), "vulkan");
  // Nulled first so that the comparisons below can only succeed if Factory itself wrote the
  // pointers.
  qenRHI::cCtx = nullptr;
  qenRHI::cState = nullptr;
  qenRHI::cShaders = nullptr;
  qenRHIVulkan::Factory();
  EXPECT_EQ(qenRHI::cCtx, &qenRHIVulkan::Context());
  EXPECT_EQ(qenRHI::cShaders, &qenRHIVulkan::Shaders());
  EXPECT_EQ(qenRHI::cState, &qenRHIVulkan::State());
  // A second call must not create new objects: the context pointer still has to equal the address
  // that Context() returns.
  qenRHIVulkan::Factory();
  EXPECT_EQ(qenRHI::cCtx, &qenRHIVulkan::Context());
  // Nulled again so that no later test finds a back end selected by this one.
  qenRHI::cCtx = nullptr;
  qenRHI::cState = nullptr;
  qenRHI::cShaders = nullptr;
}

TEST(VKFoundation, MissingLoaderLibraryThrowsItsName) {
  qenTest::ThrowingApp app;  // its LoadObject opens nothing
  qenPlatformApp* previous = qenPlatform::cApp;
  qenPlatform::cApp = &app;
  qenVKPlatformSDL& platform = qenVKGetPlatform();
  // The platform object is shared, so an earlier user may have loaded the library; unloading first
  // makes the load below start from a known state.
  platform.UnloadVulkanLibrary();
  try {
    platform.LoadVulkanLibrary();
    // ADD_FAILURE records the problem and carries on, whereas FAIL would return and skip restoring
    // cApp.
    ADD_FAILURE() << "no exception";
  } catch (const qenException& e) {
    EXPECT_STREQ(e.GetMessage(), "Unable to load libvulkan.so.1");
  }
  EXPECT_FALSE(platform.IsLoaded());
  qenPlatform::cApp = previous;
}

// A loader stand-in that knows every name but one.
const char* g_missing = nullptr;
// Every name requested from the fake loader, in order; its size tells how far the walk got.
std::vector<std::string> g_asked;
// Only supplies a non-null address for the function slots; its signature matches none of the real
// commands, so nothing may call through a slot filled with it.
void FakeCommand() {}
// Logs the name before deciding, so the missing name is counted among those asked for as well.
PFN_vkVoidFunction VKAPI_CALL FakeGetInstanceProcAddr(VkInstance, const char* name) {
  g_asked.emplace_back(name);
  if (g_missing != nullptr && std::strcmp(name, g_missing) == 0) {
    return nullptr;
  }
  return FakeCommand;
}

std::vector<std::string>& Warnings() {
  static std::vector<std::string> s_warnings;
  return s_warnings;
}
// Records every console line whatever its colour, which lets the test demand that the one expected
// warning was the only output.
void RecordWarning(const qenColor_t&, const char* text) { Warnings().emplace_back(text); }

// Required names are looked up first and optional ones after them. A missing required name ends
// the walk with false, a missing optional one only prints a warning, so a full walk asks for 143 +
// 4 = 147 names.
TEST(VKFoundation, RequiredCommandsResolveInOrderAndStopAtTheFirstMissingOne) {
  int count = 0;
  const entryPoint_t* required = RequiredFunctions(count);
  ASSERT_EQ(count, 143);
  EXPECT_STREQ(required[0].name, "vkDestroyInstance");
  EXPECT_STREQ(required[132].name, "vkDestroySurfaceKHR");
  EXPECT_STREQ(required[142].name, "vkGetDeviceProcAddr");
  int optionalCount = 0;
  const entryPoint_t* optional = OptionalFunctions(optionalCount);
  ASSERT_EQ(optionalCount, 4);
  for (int i = 0; i < optionalCount; i++) {
    EXPECT_STRNE(optional[i].name, "vkCreateWin32SurfaceKHR");
  }

  qenPlatform::ResetApp();
  qenPlatform::SetConsoleSink(RecordWarning);
  ClearFunctions();
  vkGetInstanceProcAddr = FakeGetInstanceProcAddr;
  struct row_t {
    const char* missing;
    bool result;
    int asked;
  } rows[] = {
      {"vkGetDeviceProcAddr", false, 143},   // the last one: everything before it stays set
      {"vkCreateFence", false, 31},           // the first missing one ends the walk
      {"vkCmdWriteBufferMarkerAMD", true, 147},  // optional: one warning, the start goes on
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.missing);
    // Each row starts from empty slots; otherwise the 142 slots filled by the first row would
    // still look set in the second, which expects only 30.
    ClearFunctions();
    vkGetInstanceProcAddr = FakeGetInstanceProcAddr;
    g_missing = row.missing;
    g_asked.clear();
    Warnings().clear();
    // The instance handle is a dummy value, which works because the fake loader ignores it.
    EXPECT_EQ(qenVKGetPlatform().LoadInstanceFunctions(reinterpret_cast<VkInstance>(0x1)), row.result);
    EXPECT_EQ(static_cast<int>(g_asked.size()), row.asked);
    for (int i = 0; i < count; i++) {
      const bool bSet = *required[i].slot != nullptr;
      // Of the names asked for, the last is the missing one, hence the minus one. For
      // vkCreateFence 31 names are asked, so slots 0 to 29 are set and slot 30 onwards is null.
      // When the load succeeds, every required slot must be set.
      EXPECT_EQ(bSet, i < row.asked - 1 || (row.result && i < count)) << required[i].name;
    }
  }
  int warned = 0;
  // The list is cleared per row, so this sees only the last row, the one with the optional command
  // missing.
  for (const std::string& line : Warnings()) {
    warned += line == "vkGetInstanceProcAddr: vkCmdWriteBufferMarkerAMD not found\n" ? 1 : 0;
  }
  EXPECT_EQ(warned, 1);
  EXPECT_EQ(Warnings().size(), 1u);
  // The slots still hold FakeCommand at this point; clearing them keeps later code from calling it
  // as a real Vulkan command.
  ClearFunctions();
  g_missing = nullptr;
  qenPlatform::ResetApp();
}

// Graphics takes the first family with the graphics bit, compute the first with compute but no
// graphics, transfer the first with neither of those. In {C, G, C|T, T} that gives 1, 0 and 3:
// family 2 can transfer but also computes, so it is passed over.
TEST(VKFoundation, QueueFamiliesAreChosenInOnePass) {
  const VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
  const VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;
  const VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;
  const uint32_t none = qenVKDevice::kNoFamily;
  const struct {
    std::vector<VkQueueFlags> families;
    uint32_t graphics, compute, transfer;
  } rows[] = {
      {{G | C | T}, 0, none, none},                  // one universal family
      {{G | C | T, T}, 0, none, 1},                  // a transfer-only family
      {{T, C | T, G | C | T}, 2, 1, 0},              // order of the families does not matter
      {{C, G, C | T, T}, 1, 0, 3},                   // the first of each kind
      {{}, none, none, none},
  };
  for (const auto& row : rows) {
    std::vector<VkQueueFamilyProperties> props;
    for (VkQueueFlags flags : row.families) {
      VkQueueFamilyProperties p{};
      p.queueFlags = flags;
      p.queueCount = 1;
      props.push_back(p);
    }
    // Preset to 0, a valid family index, so that a result of kNoFamily proves the function wrote
    // it, also for an empty list.
    uint32_t g = 0;
    uint32_t c = 0;
    uint32_t t = 0;
    qenVKDevice::ChooseQueueFamilies(props.data(), static_cast<uint32_t>(props.size()), g, c, t);
    EXPECT_EQ(g, row.graphics);
    EXPECT_EQ(c, row.compute);
    EXPECT_EQ(t, row.transfer);
  }
}

// Names must match in full: VK_KHR_swapchain_mutable_format begins with a wanted name and is still
// dropped. The three that remain appear in the order the device offered them.
TEST(VKFoundation, WantedDeviceExtensionsKeepTheDevicesOrder) {
  const char* offered[] = {"VK_EXT_debug_report", "VK_KHR_foo", "VK_KHR_maintenance1", "VK_KHR_swapchain",
                           "VK_KHR_swapchain_mutable_format"};
  std::vector<VkExtensionProperties> props;
  for (const char* name : offered) {
    VkExtensionProperties p{};
    std::strcpy(p.extensionName, name);
    props.push_back(p);
  }
  qenArray<const char*> names;
  qenVKDevice::FilterDeviceExtensions(props.data(), static_cast<uint32_t>(props.size()), names);
  ASSERT_EQ(names.Length(), 3u);
  EXPECT_STREQ(names[0], "VK_EXT_debug_report");
  EXPECT_STREQ(names[1], "VK_KHR_maintenance1");
  EXPECT_STREQ(names[2], "VK_KHR_swapchain");
}

// A device whose format table says which formats exist, without a GPU.
struct FormatCase {
  std::vector<VkFormat> sampled;  // optimal tiling, sampled
  // Formats usable for vertex buffers but not for sampling; they must not count as a match for a
  // texture.
  std::vector<VkFormat> bufferOnly;
  // A plain integer rather than an enum, so that rows can hold values outside the range, such as
  // -1 and PF_NUM_FORMATS.
  int32_t pixelFormat;
  VkFormat expected;
};

// Some formats have a substitute, and the two depth-stencil formats swap to each other. Compressed
// ones become VK_FORMAT_UNDEFINED when unsupported, while PF_R16F is returned with no support
// listed at all. PF_RGB8 can fall back twice: to RGBA8, and from there to B8G8R8A8, as the last
// row shows.
TEST(VKFoundation, FormatChoiceAndFallbacks) {
  const FormatCase rows[] = {
      {{VK_FORMAT_R8G8B8A8_UNORM}, {}, PF_RGBA8, VK_FORMAT_R8G8B8A8_UNORM},
      {{VK_FORMAT_B8G8R8A8_UNORM}, {}, PF_RGBA8, VK_FORMAT_B8G8R8A8_UNORM},
      {{VK_FORMAT_D32_SFLOAT_S8_UINT}, {}, PF_D248, VK_FORMAT_D32_SFLOAT_S8_UINT},
      {{VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}, {}, PF_D248, VK_FORMAT_D24_UNORM_S8_UINT},
      {{VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}, {}, PF_D32F8, VK_FORMAT_D32_SFLOAT_S8_UINT},
      {{VK_FORMAT_D24_UNORM_S8_UINT}, {}, PF_D32F8, VK_FORMAT_D24_UNORM_S8_UINT},
      {{}, {}, PF_DXT1, VK_FORMAT_UNDEFINED},
      {{VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK}, {}, PF_DXT3, VK_FORMAT_BC2_UNORM_BLOCK},
      {{}, {}, PF_DXT5, VK_FORMAT_UNDEFINED},
      {{}, {}, PF_R16F, VK_FORMAT_R16_SFLOAT},
      {{}, {}, PF_NUM_FORMATS, VK_FORMAT_UNDEFINED},
      {{}, {}, -1, VK_FORMAT_UNDEFINED},
      // Three-byte formats: the first that can be sampled...
      {{VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}, {}, PF_RGB8, VK_FORMAT_R8G8B8_UNORM},
      {{VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}, {}, PF_RGB8, VK_FORMAT_B8G8R8_UNORM},
      // ...and RGBA8 when neither can be sampled, even where buffers may use them.
      {{VK_FORMAT_R8G8B8A8_UNORM}, {VK_FORMAT_R8G8B8_UNORM}, PF_RGB8, VK_FORMAT_R8G8B8A8_UNORM},
      {{VK_FORMAT_B8G8R8A8_UNORM}, {}, PF_RGB8, VK_FORMAT_B8G8R8A8_UNORM},
  };
  for (const FormatCase& row : rows) {
    // A null physical device suffices because the table is filled by hand. A new object per row
    // keeps the formats of one row from leaking into the next.
    qenVKDevice device(VK_NULL_HANDLE);
    for (VkFormat format : row.sampled) {
      device.m_formatProperties[format].optimalTilingFeatures = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    }
    for (VkFormat format : row.bufferOnly) {
      device.m_formatProperties[format].bufferFeatures = VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
    }
    EXPECT_EQ(device.GetFormat(row.pixelFormat), row.expected) << row.pixelFormat;
  }
}

// The table is indexed by the VkFormat value and ends at 184, the last format of core Vulkan 1.0.
// Extension formats have values around a billion, so the range has to be checked before indexing,
// below zero too.
TEST(VKFoundation, FormatSupportIsFalseOutsideTheTable) {
  qenVKDevice device(VK_NULL_HANDLE);
  for (VkFormatProperties& p : device.m_formatProperties) {
    // Only linear tiling is set, which shows that it alone is enough for a format to count as
    // supported.
    p.linearTilingFeatures = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  }
  EXPECT_TRUE(device.IsFormatSupported(0));
  EXPECT_TRUE(device.IsFormatSupported(184));
  EXPECT_FALSE(device.IsFormatSupported(185));
  EXPECT_FALSE(device.IsFormatSupported(-1));
  EXPECT_FALSE(device.IsFormatSupported(VK_FORMAT_G8B8G8R8_422_UNORM));
}

TEST(VKFoundation, ComponentMappingsByPixelFormat) {
  VkComponentMapping mappings[PF_NUM_FORMATS];
  qenVKDevice::FillComponentMappings(mappings);
  // Turns a mapping into four letters, one per channel, so that a mismatch prints readably.
  // Identity ('i') and an explicit channel are kept apart, even where they mean the same to
  // Vulkan, such as 'i' and 'R' in the red slot.
  const auto text = [](const VkComponentMapping& m) {
    const auto one = [](VkComponentSwizzle s) {
      switch (s) {
        case VK_COMPONENT_SWIZZLE_IDENTITY: return 'i';
        case VK_COMPONENT_SWIZZLE_ONE: return '1';
        case VK_COMPONENT_SWIZZLE_R: return 'R';
        case VK_COMPONENT_SWIZZLE_G: return 'G';
        case VK_COMPONENT_SWIZZLE_B: return 'B';
        case VK_COMPONENT_SWIZZLE_A: return 'A';
        default: return '?';
      }
    };
    return std::string{one(m.r), one(m.g), one(m.b), one(m.a)};
  };
  // One entry per pixel format in enum order. A new format needs an entry here too, since a
  // missing one would be a null pointer in the comparison below. Entry 14 is the only one that
  // forces alpha to one.
  const char* const expected[PF_NUM_FORMATS] = {"RGBi", "RGBA", "Riii", "RGii", "RGBA", "Riii",
                                                "RGii", "RGBA", "Riii", "RGii", "Riii", "Riii",
                                                "Riii", "Riii", "RGB1", "RGBA", "RGBA"};
  for (int i = 0; i < PF_NUM_FORMATS; i++) {
    EXPECT_EQ(text(mappings[i]), expected[i]) << i;
  }
}

}  // namespace
