#pragma once
// The object pass of a game tic: the status lists walked in their fixed order, each live
// object given the processing of its list. Lists are walked through their links, the
// next link read before an object is processed, so that an object may leave its list
// meanwhile; posted objects and empty pool slots are skipped. The heads of things and
// dudes are read again for each of their walks, the others once when the pass starts, so
// an effect spawned during the missile walk waits for the next tic.
//
// Threading: game thread only, inside the play loop's tic.

class qenStatPerformanceTimer;

void RunObjectPass();

// The pass's timers: "Sprite.Thing Time", "Sprite.Missile Time", "Sprite.Exp Time",
// "Sprite.Dude Time", "AI Time", "Sprite.Fx Time".
enum objectPassTimer_e { TIMER_THING, TIMER_MISSILE, TIMER_EXP, TIMER_DUDE, TIMER_AI, TIMER_FX, OBJECT_PASS_TIMERS };
qenStatPerformanceTimer& ObjectPassTimer(objectPassTimer_e timer);
