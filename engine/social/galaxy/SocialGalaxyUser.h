#pragma once
// Persona names by platform ID: the local user's ID and name and other users' names,
// read from the platform once and then kept in a cache that only persona-change
// callbacks update; a name change fires "OnUserNameUpdate" (ID, name) on the social events.
//
// Threading: callbacks arrive on the main thread, callers ask from the game thread. The
// caches sit behind a lock and every name is returned as an owned text, so a caller never
// reads a name while it is being replaced.

#include <cstdint>

#include "engine/common/Str.h"

namespace qenGalaxyUser {

void InitUser();
void ShutdownUser();

uint64_t GetLocalUserID();
qenStr GetLocalUserName();
qenStr GetRemoteUserName(uint64_t id);
// Reads a user's name from the platform again; a non-empty name replaces the cached one.
void RefreshRemoteUserName(uint64_t id);
// The cached name of an ID; false when the cache has none.
bool FindCachedName(uint64_t id, qenStr& out);

// Tests: forgets the caches and the local ID.
void ResetCaches();

}  // namespace qenGalaxyUser
