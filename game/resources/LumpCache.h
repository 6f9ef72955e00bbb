#pragma once
// The run-long caches of classic lumps parsed by type and id (QAV, SEQ): a lump is read
// and parsed at its first request and kept until the program exits. A missing, empty or
// damaged lump is never cached, so every request for it answers null again.
//
// Threading: game thread; the archive manager guards its own lookups.

#include <cstdint>
#include <utility>

#include "engine/common/Map.h"
#include "game/resources/RFF.h"

template <class T>
using qenSkarnLumpParseFn_t = bool (*)(qenBufferStream& stream, int32_t id, T& out);

template <class T>
T* GetCachedLump(qenTMap<T, int32_t>& cache, int32_t id, int32_t type, qenSkarnLumpParseFn_t<T> parse) {
  if (auto* node = cache.Find(id)) {
    return &node->value;
  }
  qenSkarnRFF::rffLumpInfo_s* info = g_cRFF.GetLumpInfoFromNameSpace(id, type);
  if (info == nullptr) {
    return nullptr;
  }
  qenBufferStreamRFFLump stream;
  g_cRFF.OpenFileFromLumpInfo(stream, info);
  if (stream.GetSize() == 0) {
    return nullptr;
  }
  T parsed;
  if (!parse(stream, id, parsed)) {
    return nullptr;
  }
  return &cache.Add(id, std::move(parsed))->value;
}
