/*
 * Converts the text values of a key/value dictionary to numbers, vectors and lists on each call.
 * Every getter looks its key up through Find, and its result says only that the key exists, not
 * that the text was well formed.
 */
#include "engine/common/Dict.h"

#include <cstdio>
#include <cstdlib>

#include "engine/math/Vector.h"

// Changes an existing entry only; an unknown key is ignored and not added.
void qenDict::SetValue(const char* key, const char* value) {
  if (entry_t* entry = Find(key)) {
    entry->value = value;
  }
}

// A missing key leaves out untouched, unlike the numeric getters, which store a default first.
bool qenDict::GetString(const char* key, qenStr& out) const {
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  out = entry->value;
  return true;
}

bool qenDict::GetInt(const char* key, int& out, int defaultValue) const {
  out = defaultValue;
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  out = std::atoi(entry->value.c_str());
  return true;
}

bool qenDict::GetFloat(const char* key, float& out, float defaultValue) const {
  out = defaultValue;
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  out = static_cast<float>(std::atof(entry->value.c_str()));
  return true;
}

bool qenDict::GetBool(const char* key, bool& out, bool defaultValue) const {
  out = defaultValue;
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  // Only a leading non-zero number counts as true, so "1" is true and "true" is false.
  out = std::atoi(entry->value.c_str()) != 0;
  return true;
}

bool qenDict::GetVec3(const char* key, qenVec3& out) const {
  out = qenVec3(0.0f, 0.0f, 0.0f);
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  // Components that cannot be parsed keep the zero set above: "1 2" gives (1, 2, 0).
  std::sscanf(entry->value.c_str(), "%f %f %f", &out.x, &out.y, &out.z);
  return true;
}

bool qenDict::GetStringList(const char* name, qenArray<qenStr>& out) const {
  bool found = false;
  // Numbering starts at 1 and ends at the first gap, so with name_1 and name_3 only name_1 is
  // found. Values are added to whatever out already holds.
  for (int i = 1;; ++i) {
    const entry_t* entry = Find(qenStr::Format("%s_%i", name, i));
    if (entry == nullptr) {
      return found;
    }
    out.Append(entry->value);
    found = true;
  }
}

bool qenDict::GetShortList(const char* name, qenArray<int16_t>& out) const {
  bool found = false;
  for (int i = 1;; ++i) {
    const entry_t* entry = Find(qenStr::Format("%s_%i", name, i));
    if (entry == nullptr) {
      return found;
    }
    out.Append(static_cast<int16_t>(std::atoi(entry->value.c_str())));
    found = true;
  }
}
