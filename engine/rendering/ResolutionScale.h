#pragma once
// Resolution-scale settings: the variables and the "resolutionscale" statistics group
// reserved for scaling the drawn resolution, at a fixed factor or by the measured draw
// time. Nothing reads the variables or updates the counters yet: frames are always drawn
// at the full size of their targets.

class qenCvar;
class qenStatGroup;
class qenStatSimpleFloatCounter;

extern qenCvar cvarResolutionScale;                           // r_resolutionscale
extern qenCvar cvarResolutionScaleFixedScale;                 // r_resolutionscale_fixedscale
extern qenCvar cvarResolutionScaleTargetDrawTime;             // r_resolutionscale_targetdrawtime
extern qenCvar cvarResolutionScaleGoodDrawTime;               // r_resolutionscale_gooddrawtime
extern qenCvar cvarResolutionScaleLowerSpeed;                 // r_resolutionscale_lowerspeed
extern qenCvar cvarResolutionScaleIncreaseSpeed;              // r_resolutionscale_increasespeed
extern qenCvar cvarResolutionScaleNumFramesBeforeRaising;     // r_resolutionscale_numframesbeforeraising
extern qenCvar cvarResolutionScaleNumFramesBeforeLowering;    // r_resolutionscale_numframesbeforelowering
extern qenCvar cvarResolutionScaleAggressive;                 // r_resolutionscale_aggressive

// The group "Resolution Scale" ("resolutionscale") and its four counters, each made on
// first use.
qenStatGroup* GetResolutionScaleStatGroup();
qenStatSimpleFloatCounter& GetResolutionScaleActiveScaleStat();
qenStatSimpleFloatCounter& GetResolutionScaleTimeFractionStat();
qenStatSimpleFloatCounter& GetResolutionScaleWidthPercentageStat();
qenStatSimpleFloatCounter& GetResolutionScaleHeightPercentageStat();
