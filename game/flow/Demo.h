#pragma once
// Demos on the game's side: what goes into the demo file and how playback feeds it back
// through the command dispatcher and the frame reader, so that a played-back demo behaves
// like a client of the recorded game. The engine's qenNetDemo owns the file and its
// records (engine/network/NetDemo.h).
//
// A demo file written here:
//   first record   the recording start's commands: the assignment (5), one command 0 per
//                  server-replicated cvar and, when started in the play loop, the level's
//                  load, the add-on and the level commands (17, 6, 7)
//   then per tic   a command record (every command routed to the demo since the last
//                  tic; an empty one is the single byte 0) and a frame record (the tic's
//                  frame XORed with the previous frame, as long as the frame)
//
// Playback runs one command record per title-screen tic and record pairs in the play
// loop. A command record read while the previous one is unfinished (a command asked for
// a state change) waits behind it, and a demo whose level change was started by a later
// record at the title screen takes no command record on its first play tic (it ran at
// the title), so every demo stays in step.
//
// A demo may be recorded while another plays back: the recording and the playback each keep
// their own previous frame and command store. Such a recording holds the played command
// records as they were read, and per tic the frame this machine builds from the world the
// playback showed (in the current form, naming the load the played demo told).
//
// Console commands: record <filename>, stoprecord.
//
// Threading: game thread only.

#include <cstdint>

#include "game/core/PlayState.h"

class qenBitDeltaBuffer;
class qenNetBuffer;


// Starts a recording: the file "demos/<name>.qdem", then the first record. A new
// recording forms its first frame record against an empty frame.
void StartDemoRecording(const char* name);
// The play loop's automatic recording: the first of "<base>1", "<base>2", ... that is not
// yet in the demos folder.
void StartAutoDemoRecording(const char* base);
// Ends a recording (no closing record); nothing when idle.
void StopDemoRecording();
// Plays the demo of that file name in the demos folder. At the title screen it opens at
// once; elsewhere the running game is stopped first (the title screen requested) and the
// demo opens when the title screen has started.
void PlayDemo(const char* name);

// Frame writer: this tic's command record and frame record.
void StoreDemoFrame(const qenBitDeltaBuffer& frame);
// Frame reader in the play loop: this tic's command record run and its frame
// reconstructed (read position 0); null when the demo ended (the title screen requested).
qenBitDeltaBuffer* ReadDemoFrame();
// At the title screen: a demo waiting for it opens.
void OpenPendingDemo();
// Frame reader at the title screen: one command record runs.
void RunDemoTitleTic();

// A level starts: the recording's and the playback's previous frames emptied, so that the
// level's first frame record is the frame itself.
void ResetDemoFrames();

// Playback's bookkeeping back to idle (tests).
void ResetDemoPlayback();
