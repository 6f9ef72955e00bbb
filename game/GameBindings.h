#pragma once
// The game's composition root: where a lower room of the game calls a higher one, it goes
// through a hook of its own, and this binds each such hook to its owner. Most hooks are
// their owners' calls already as compiled: the tables' defaults live beside this file
// (game/*Bindings.cpp), so no room includes a room above it. The few left null there
// are bound here; the game instance runs it first thing in Init, before anything ticks.
//
// Tests that run a lower room alone may call it for the program's wiring; a test that
// installs a double restores the room's defaults and, where it needs the owners, calls
// this again.

void BindGameHooks();
