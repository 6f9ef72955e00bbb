#pragma once
// The game's console commands (map, playdemo, noclip, fly, god, demigod, heal,
// giveweapons, weapon, powerup) and the typed cheats of the chat line. The cheat commands
// and the cheats share one gate (a single-player game: no demo playing back, no network
// session, at most one connected player) and lock the achievements of the running game
// through the game's SetCheatsUsed (PlayState.h).
//
// What the commands reach above the players goes up through PlayerFlowHooks() and
// PlayerHudHooks() (PlayerHooks.h): the level change (the game flow's own call), demo
// playback and recording (game/flow/Demo.h) and the HUD's chat flag (game/hudWidgets).
//
// Threading: game thread (commands run on the main thread while the game thread waits).

#include <cstdint>

class qenSkarnPlayer;

// No demo playing back, no network session and at most one connected player.
bool CheatsAllowed();

// The map command on an argument list (argv[0] is the command's name): the console's
// handler and the map-warp cheat both call it.
void MapCommand(int argc, const char* const* argv);

// The no-clipping and flying toggle of the commands and the cheat: turning off finds the
// sector at the body's position first, tells the player, clears the flag and moves the
// sprite into that sector; turning on tells, sets the flag and stops the body. With
// `console` the text is printed too.
void ToggleMovementFlag(qenSkarnPlayer* player, uint32_t flag, const char* offText, const char* onText,
                        bool console);
// Every weapon slot of the player in slot order, with 10000 ammunition.
void GiveAllWeapons(qenSkarnPlayer* player);

// A number as the commands read it: leading blanks, a sign and decimal digits; 0 without
// digits; wraps to 32 bits.
int32_t ParseCommandNumber(const char* text);

// Offers a line typed into the chat line to the cheat table for the local user's player.
// True when it was a cheat (the line is consumed); false sends it on as chat.
bool TryCheatCode(const char* text, int localUser);

// The code of table entry `index` (0-based), null past the end; the table's length.
const char* CheatCode(int index);
int CheatCount();

// The demo name the recording cheat uses.
inline constexpr const char* CHEAT_DEMO_NAME = "cheatrun";
