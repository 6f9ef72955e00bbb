#pragma once
// One reset of the world simulation's process-wide state, so that a new game (and a test)
// runs level after level in one process: the event queue, the pending status changes,
// the receive channels and the busy list are emptied and the level tic counter starts
// again. The parts of the simulation that keep state across levels add
// theirs here. Hooks to other subsystems are wiring, not state, and stay.
//
// Threading: game thread only.

void ResetWorld();
