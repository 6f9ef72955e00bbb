/*
 * Sets up a group of console variables and a statistics group with its counters while the
 * program's static objects are initialised. The variables are plain globals, built in the order
 * they stand here. The group and the counters live in function-local statics behind getters, so
 * code in another file can ask for them during its own start-up, before this file's globals exist.
 * The object at the end of the file calls the getters once, so the statistics exist even if no
 * other code asks for them.
 */
#include "engine/rendering/ResolutionScale.h"

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"

qenCvar cvarResolutionScale(
    "r_resolutionscale", "0",
    "Enable resolution scaling - can either be at a fixed scale or dynamically adjust based on performance",
    CVF_INT | CVF_ARCHIVE, 0.0f, 1.0f);
qenCvar cvarResolutionScaleFixedScale(
    "r_resolutionscale_fixedscale", "1.0",
    "Forces the resolution to scale at this value (ignored if dynamic scaling is enabled)", CVF_FLOAT | CVF_ARCHIVE,
    0.1f, 1.0f, true);
qenCvar cvarResolutionScaleTargetDrawTime(
    "r_resolutionscale_targetdrawtime", "1.125",
    "The targeted session draw time before downscaling the resolution (Note: use the statrhi command to see the "
    "session draw time)",
    CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
qenCvar cvarResolutionScaleGoodDrawTime(
    "r_resolutionscale_gooddrawtime", "0.9",
    "The required time in which the session draw time must fall under in order to upscale the resolution (Note: "
    "use the statrhi command to see the session draw time)",
    CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
qenCvar cvarResolutionScaleLowerSpeed("r_resolutionscale_lowerspeed", "0.1", "Sets how fast to downscale the resolution",
                                      CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
qenCvar cvarResolutionScaleIncreaseSpeed("r_resolutionscale_increasespeed", "0.1",
                                         "Sets how fast to upscale the resolution", CVF_FLOAT | CVF_ARCHIVE, 0.0f,
                                         1.0f);
qenCvar cvarResolutionScaleNumFramesBeforeRaising(
    "r_resolutionscale_numframesbeforeraising", "200",
    "Number of frames to wait before increasing resolution when performance is good", CVF_INT | CVF_ARCHIVE, 0.0f,
    1.0f);
qenCvar cvarResolutionScaleNumFramesBeforeLowering(
    "r_resolutionscale_numframesbeforelowering", "20",
    "Number of frames to wait before decreasing resolution when performance is bad", CVF_INT | CVF_ARCHIVE, 0.0f,
    1.0f);
qenCvar cvarResolutionScaleAggressive("r_resolutionscale_aggressive", "0",
                                      "If enabled, resolution scale will adjust aggressively", CVF_BOOL | CVF_ARCHIVE,
                                      0.0f, 1.0f);

// The static is built on the first call, once even if several threads arrive together. The pointer
// stays valid until the statics are destroyed at exit, and callers must not delete it.
qenStatGroup* GetResolutionScaleStatGroup() {
  static qenStatGroup s_group("Resolution Scale", "resolutionscale");
  return &s_group;
}

// Passing the group's getter to the constructor forces the group to be built before the counter,
// whichever getter is called first. Because the group is finished first, it is also destroyed
// after the counter at exit. The other counters rely on the same order.
qenStatSimpleFloatCounter& GetResolutionScaleActiveScaleStat() {
  static qenStatSimpleFloatCounter s_stat("Active Scale", GetResolutionScaleStatGroup());
  return s_stat;
}

qenStatSimpleFloatCounter& GetResolutionScaleTimeFractionStat() {
  static qenStatSimpleFloatCounter s_stat("Time Fraction", GetResolutionScaleStatGroup());
  return s_stat;
}

qenStatSimpleFloatCounter& GetResolutionScaleWidthPercentageStat() {
  static qenStatSimpleFloatCounter s_stat("Width Percentage", GetResolutionScaleStatGroup());
  return s_stat;
}

qenStatSimpleFloatCounter& GetResolutionScaleHeightPercentageStat() {
  static qenStatSimpleFloatCounter s_stat("Height Percentage", GetResolutionScaleStatGroup());
  return s_stat;
}

namespace {

// The group and its counters exist from start-up, in this order.
struct qenResolutionScaleStatsInit {
  // The returned values are dropped on purpose, since the calls matter for building the statics. A
  // static that an earlier caller has already built is left as it is.
  qenResolutionScaleStatsInit() {
    GetResolutionScaleStatGroup();
    GetResolutionScaleActiveScaleStat();
    GetResolutionScaleTimeFractionStat();
    GetResolutionScaleWidthPercentageStat();
    GetResolutionScaleHeightPercentageStat();
  }
} g_resolutionScaleStatsInit;

}  // namespace
