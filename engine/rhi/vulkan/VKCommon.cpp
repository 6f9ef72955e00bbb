// The back end's settings, statistics, command pointers, failure reports and the hooks
// into its later parts.

#include <cstdio>
#include <cstdlib>

#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/vulkan/VKRHI.h"

// Holds what the rest of the back end leans on: the Vulkan entry points as null pointers with
// tables to fill them, the counters, and the text of failures. Start-up walks the tables and
// writes each pointer through its slot. A failed VkResult takes one of two ways out: an exception,
// which lets start-up be undone, or a fatal report that ends the program. This string links the
// validation callback to the fatal report: the callback stores the latest error message, and the
// report appends it when it is not empty.
qenStr qenVKLastKnownError;

qenCvar cvarVKWaitOnCommandDuringPresentation(
    "vk_waitOnCommandDuringPresentation", "0",
    "Always wait on all command buffers during swap chain presentation (debugging)", CVF_BOOL | CVF_ARCHIVE, 0.0f,
    1.0f, false);
qenCvar cvarVKCompileShaders(
    "vk_compileShaders", "0",
    "If enabled, then compile spriv shaders at RHI initialization (requires Vulkan SDK to be installed)",
    CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);
qenCvar cvarVKEnableDebugging("vk_enableDebugging", "0",
                              "Enables layer validation and debug outputs (requires a restart)",
                              CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);

// ---------------------------------------------------------------------------------------
// Command pointers.

namespace qenVK {

// Stands apart from the lists because the other pointers are looked up through it; it comes from
// the loaded library itself.
PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
// For vkCreateFence this yields "PFN_vkCreateFence vkCreateFence = nullptr;", so calls in this
// namespace look like ordinary Vulkan calls but go through the pointer.
#define QEN_VK_DEFINE(name) PFN_##name name = nullptr;
QEN_VK_GLOBAL_FUNCTIONS(QEN_VK_DEFINE)
QEN_VK_REQUIRED_FUNCTIONS(QEN_VK_DEFINE)
QEN_VK_OPTIONAL_FUNCTIONS(QEN_VK_DEFINE)
QEN_VK_INSTANCE_OPTIONAL_FUNCTIONS(QEN_VK_DEFINE)
#undef QEN_VK_DEFINE

#define QEN_VK_ENTRY(name) {#name, reinterpret_cast<PFN_vkVoidFunction*>(&name)},

namespace {
// The tables come from the same lists as the pointers, so a new name in a list gets both its
// pointer and its entry. They differ in how a missing command is met: global and required ones
// stop the start, the optional ones give a warning and stay null.
const entryPoint_t kGlobal[] = {QEN_VK_GLOBAL_FUNCTIONS(QEN_VK_ENTRY)};
const entryPoint_t kRequired[] = {QEN_VK_REQUIRED_FUNCTIONS(QEN_VK_ENTRY)};
const entryPoint_t kOptional[] = {QEN_VK_OPTIONAL_FUNCTIONS(QEN_VK_ENTRY)};
const entryPoint_t kInstanceOptional[] = {QEN_VK_INSTANCE_OPTIONAL_FUNCTIONS(QEN_VK_ENTRY)};
}  // namespace
#undef QEN_VK_ENTRY

// ClearFunctions uses NUM_REQUIRED_FUNCTIONS as its loop bound, so the constant has to match the
// table exactly.
static_assert(sizeof(kRequired) / sizeof(kRequired[0]) == NUM_REQUIRED_FUNCTIONS,
              "the required command list has 143 names");

const entryPoint_t* GlobalFunctions(int& count) {
  count = static_cast<int>(sizeof(kGlobal) / sizeof(kGlobal[0]));
  return kGlobal;
}
const entryPoint_t* RequiredFunctions(int& count) {
  count = static_cast<int>(sizeof(kRequired) / sizeof(kRequired[0]));
  return kRequired;
}
const entryPoint_t* OptionalFunctions(int& count) {
  count = static_cast<int>(sizeof(kOptional) / sizeof(kOptional[0]));
  return kOptional;
}
const entryPoint_t* InstanceOptionalFunctions(int& count) {
  count = static_cast<int>(sizeof(kInstanceOptional) / sizeof(kInstanceOptional[0]));
  return kInstanceOptional;
}

// After this no Vulkan command can be called until the tables are filled again. Code that may run
// in that state has to test the pointer first, as DestroyInstance does.
void ClearFunctions() {
  vkGetInstanceProcAddr = nullptr;
  for (const entryPoint_t* list : {kGlobal, kRequired, kOptional, kInstanceOptional}) {
    // In the loop each table is a bare pointer without its size, so the count is found by
    // comparing addresses.
    int count = list == kGlobal     ? static_cast<int>(sizeof(kGlobal) / sizeof(kGlobal[0]))
                : list == kRequired ? NUM_REQUIRED_FUNCTIONS
                : list == kOptional ? static_cast<int>(sizeof(kOptional) / sizeof(kOptional[0]))
                                    : static_cast<int>(sizeof(kInstanceOptional) / sizeof(kInstanceOptional[0]));
    for (int i = 0; i < count; i++) {
      *list[i].slot = nullptr;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Statistics.

qenStatGroup* StatGroup() {
  // A local static, so the group exists as soon as a counter asks for it, even during static
  // initialisation.
  static qenStatGroup s_group("Vulkan RHI", "rhi.vulkan");
  return &s_group;
}

// The first call creates the whole set of counters; later calls just index it. The counter value
// is used as the index unchecked, so it must be below STAT_NUM_COUNTERS.
qenStatSimpleCounter& Stat(statCounter_t counter) {
  struct counters_t {
    qenStatSimpleCounter* all[STAT_NUM_COUNTERS];
    counters_t() {
      // A name's position is its statCounter_t value, so the enum and this table must change
      // together.
      static const char* const kNames[STAT_NUM_COUNTERS] = {
          "Commands In Flight", "Descriptor Pools",          "Descriptor Layouts", "Descriptor Sets",
          "Draw Calls",         "Descriptor Updates",        "Render Passes",      "Frame Buffers",
          "Queued Deleted VK Objects", "Pipelines",          "Images",             "Image Views",
          "Samplers"};
      for (int i = 0; i < STAT_NUM_COUNTERS; i++) {
        all[i] = new qenStatSimpleCounter(kNames[i], StatGroup());
      }
    }
  };
  // The stats belong to their group for the rest of the process.
  static counters_t s_counters;
  return *s_counters.all[counter];
}

namespace {
// The group lists its counters from the start, in their order.
[[maybe_unused]] const bool s_bStatsMade = (Stat(STAT_COMMANDS_IN_FLIGHT), true);
}  // namespace

}  // namespace qenVK

// ---------------------------------------------------------------------------------------
// Failure reports.

const char* qenVKResultName(VkResult result) {
  // The cases are the numeric VkResult values, and the names drop the VK_ prefix. Success (0) has
  // no case and would read UNKNOWN_ERROR, as does a code not listed here.
  switch (static_cast<int64_t>(result)) {
    case 1: return "NOT_READY";
    case 2: return "TIMEOUT";
    case 3: return "EVENT_SET";
    case 4: return "EVENT_RESET";
    case 5: return "INCOMPLETE";
    case 1000001003: return "SUBOPTIMAL_KHR";
    case -1: return "ERROR_OUT_OF_HOST_MEMORY";
    case -2: return "ERROR_OUT_OF_DEVICE_MEMORY";
    case -3: return "ERROR_INITIALIZATION_FAILED";
    case -4: return "ERROR_DEVICE_LOST";
    case -5: return "ERROR_MEMORY_MAP_FAILED";
    case -6: return "ERROR_LAYER_NOT_PRESENT";
    case -7: return "ERROR_EXTENSION_NOT_PRESENT";
    case -8: return "ERROR_FEATURE_NOT_PRESENT";
    case -9: return "ERROR_INCOMPATIBLE_DRIVER";
    case -10: return "ERROR_TOO_MANY_OBJECTS";
    case -11: return "ERROR_FORMAT_NOT_SUPPORTED";
    case -1000000000: return "ERROR_SURFACE_LOST_KHR";
    case -1000000001: return "ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case -1000001004: return "ERROR_OUT_OF_DATE_KHR";
    case -1000003001: return "ERROR_INCOMPATIBLE_DISPLAY_KHR";
    case -1000011001: return "ERROR_VALIDATION_FAILED_EXT";
    case -1000012000: return "ERROR_INVALID_SHADER_NV";
    default: return "UNKNOWN_ERROR";
  }
}

qenStr qenVKThrowText(VkResult result, const char* file, int line) {
  const qenStr name = qenStr::UTF8ToCP1252(qenVKResultName(result));
  // Sized to the longest message an exception holds; snprintf cuts a longer text and still
  // terminates it.
  char text[qenException::kMaxMessage + 1];
  std::snprintf(text, sizeof(text), "%s\nFile: %s\nLine: %i", name.c_str(), file, line);
  return qenStr(text);
}

// With title "Error" and result -4 the first line reads "Error - ERROR_DEVICE_LOST". The stored
// validation message is added but not cleared.
qenStr qenVKFatalText(const char* title, VkResult result, const char* file, int line) {
  if (qenVKLastKnownError.IsEmpty()) {
    return qenStr(qenStr::Format("%s - %s\nFile: %s\nLine: %i", title, qenVKResultName(result), file, line));
  }
  qenStr text(qenStr::Format("%s - %s\nFile: %s\nLine: %i\nLast known error:\n", title,
                              qenVKResultName(result), file, line));
  text += qenVKLastKnownError;
  return text;
}

// Throws whatever the result is, so the test for failure belongs to the caller. Start-up relies on
// this path, since Init can catch the exception and clean up.
void qenVKCheckThrow(VkResult result, const char* file, int line) {
  throw qenException(qenVKThrowText(result, file, line).c_str());
}

void qenVKCheckFatal(const char* title, VkResult result, const char* file, int line) {
  const qenStr text = qenVKFatalText(title, result, file, line);
  // The text goes in as an argument because a validation message may contain percent signs.
  qenPlatform::cApp->Error("%s", text.c_str());
  std::abort();  // Error does not come back; this keeps the promise for the compiler
}

// ---------------------------------------------------------------------------------------
// Console commands.

namespace {

void DumpVKMemory_f() {
  qenVKDevice* device = qenRHIVulkan::Context().Device();
  // The command can be typed before the device is up or after it is gone, so both pointers are
  // tested.
  if (device == nullptr || device->Allocator() == nullptr) {
    qenPlatform::cApp->Printf("dumpvkmemory: the Vulkan back end is not running\n");
    return;
  }
  device->DumpMemory();
}

void BuildVKShaderArchive_f() { qenVKBuildShaderArchiveCommand(); }

}  // namespace

QEN_COMMAND(dumpvkmemory, DumpVKMemory_f);
QEN_COMMAND(buildVKShaderArchive, BuildVKShaderArchive_f);
