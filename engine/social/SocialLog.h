#pragma once
// The social log "qenGalaxy.log": every line of the social layer goes to it and to the
// platform application's warning output. The file is opened at the first line, in the
// program's output folder, else in $TMPDIR, else in $TEMP; a failed open is retried at
// the next line. It is opened without following a symbolic link and readable by the user
// only, so a link planted in a shared temporary folder is never written through.
//
// Threading: lines may come from the main and the game thread; the file sits behind a lock.

#include "engine/common/Str.h"

void SocialLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests: closes the log so that the next line opens it again; the path it has open.
void SocialLogReset();
qenStr SocialLogPath();
