#pragma once
// Reading a definition block's values into record fields of any width. A missing key
// leaves the field as it is; an integer keeps the low bits its field holds; text that is
// not a number reads as 0; a boolean is an integer other than 0.

#include <type_traits>

#include "engine/common/Dict.h"
#include "engine/framework/DefManager.h"

namespace qenSkarnDefinitionFields {

template <typename T>
bool ReadInt(const qenDict& def, const char* key, T& field) {
  int value = 0;
  if (!def.GetInt(key, value)) {
    return false;
  }
  field = static_cast<T>(value);
  return true;
}

inline bool ReadFloat(const qenDict& def, const char* key, float& field) {
  float value = 0.0f;
  if (!def.GetFloat(key, value)) {
    return false;
  }
  field = value;
  return true;
}

template <typename T>
bool ReadBool(const qenDict& def, const char* key, T& field) {
  int value = 0;
  if (!def.GetInt(key, value)) {
    return false;
  }
  field = static_cast<T>(value != 0);
  return true;
}

// The record of a key, made with the record type's defaults when the map has none.
// Records live in their map's nodes and never move.
template <typename Map, typename FindKey, typename AddKey>
auto& FindOrAdd(Map& map, const FindKey& findKey, const AddKey& addKey) {
  auto* node = map.Find(findKey);
  using value_t = std::remove_reference_t<decltype(node->value)>;
  return node ? node->value : map.Add(addKey, value_t())->value;
}

// Every id of loaded indexed blocks into a map of records: `start(info, id)` readies the
// id's record (found, or added with the record type's defaults) once, then `read` takes
// every block of the id in file order (a later block overrides). Returns the number of ids.
template <typename Map, typename Start, typename Read>
int32_t ReadIndexedRecords(const qenIndexedDefManager& blocks, Map& map, Start&& start, Read&& read) {
  int32_t count = 0;
  if (const qenIndexedDefManager::indexMap_t* entries = blocks.GetMap()) {
    for (const auto& node : *entries) {
      auto& info = FindOrAdd(map, node.key, node.key);
      start(info, node.key);
      count++;
      for (const qenIndexedDefManager::indexedDefEntry_s& entry : node.value) {
        read(*entry.def, info);
      }
    }
  }
  return count;
}

// Loads every block of the type under "defs/" into a map of records with an id: each id's
// record starts from its defaults with that id, then `read` takes every block of the id in
// file order (a later block overrides). Returns the number of ids loaded.
template <typename Map, typename Read>
int32_t LoadIndexedRecords(Map& map, const char* type, Read&& read) {
  qenIndexedDefManager blocks;
  blocks.Load(type, "defs/");
  return ReadIndexedRecords(
      blocks, map,
      [](auto& info, int32_t id) {
        info = {};
        info.id = id;
      },
      read);
}

}  // namespace qenSkarnDefinitionFields
