#pragma once
// Continuous sector motion: each tic the level moves the planes of every sector in
// continuous motion up and down (the xsector's motion flags: 1 always, not only while
// busy; 2 the floor; 4 the ceiling), and the world carries the objects resting on them,
// in the one order a tic always takes: the movers of the sector by the whole step, the
// floor, the objects standing on the floor, the ceiling, the objects touching it.
// Authoritative side only.
//
// Threading: game thread only.

void ProcessSectorMotion();
