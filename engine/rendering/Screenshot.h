#pragma once
// The engine's screenshot and bug-report picture: the window's back buffer read into an
// RGBA8 image and written as PNG or JPEG. The engine reaches it through its
// writeBackBuffer hook, which this file fills when the program starts.
//
// Threading: main thread only (it reads the back buffer through the RHI).

#include <cstdio>

namespace qenScreenshot {

// Reads the back buffer at the window's size and writes it to the open file; with
// forceOpaque every alpha byte becomes 255. False when nothing was written.
bool WriteBackBuffer(FILE* file, bool jpeg, bool forceOpaque);

// True once the window has a size and the back end that owns its back buffer runs.
bool BackBufferReady();

}  // namespace qenScreenshot
