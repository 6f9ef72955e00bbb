#pragma once
// The mouse and the software cursor as the game states hand them between play and the
// screens around it. Without an input device (tools, headless runs) only the cursor flag
// moves.
//
// Threading: the thread that runs the tics.

void StateInput_SetMouseCapture(bool capture);
void StateInput_SetMenuCursor(bool show);
void StateInput_RecenterMouse();

// The screens' way in (loading, intermission): mouse free, no cursor, as in play; the menus
// show the cursor while they take the mouse.
void StateInput_ReleaseToScreen();
// The way back to the game: mouse captured and re-centred, no menu cursor.
void StateInput_CaptureForGame();
