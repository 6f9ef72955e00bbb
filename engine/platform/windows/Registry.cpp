/*
 * Answers string lookups from two layers: values held in memory, then an ini-style text file that
 * is reopened for each lookup memory cannot answer. ReadRegistryString builds the key path and
 * tries both views through QueryValue, which searches g_values and falls back to QueryFile. One
 * mutex guards g_values and the store path; the file itself is read without it.
 */
#include "engine/platform/windows/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct value_t {
  qenRegistryView view;
  std::string key;
  std::string name;
  std::string value;
};

std::mutex g_mutex;
std::string g_storeFile;
std::vector<value_t> g_values;

const char* DEFAULT_STORE_FILE = "/etc/skarnex/registry.ini";

std::string NormaliseKey(const char* path) {
  std::string key = path ? path : "";
  for (char& c : key) {
    if (c == '/') {
      c = '\\';
    }
  }
  return key;
}

bool SameName(const std::string& a, const std::string& b) {
  return qenStr::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) {
    return "";
  }
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

bool QueryFile(const std::string& file, qenRegistryView view, const std::string& key, const char* valueName,
               std::string& out) {
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) {
    return false;
  }
  // The 64-bit view is told apart by a prefix on the section name: the key Software\A is sought as
  // [64\Software\A] in VIEW_64 and as [Software\A] in the default view.
  const std::string wantedSection = view == qenRegistryView::VIEW_64 ? "64\\" + key : key;
  bool inSection = false;
  bool found = false;
  char buffer[4096];
  std::string line;
  while (!found && std::fgets(buffer, sizeof(buffer), f)) {
    line = buffer;
    // A line longer than the buffer is read on as one line.
    while (!line.empty() && line.back() != '\n' && std::fgets(buffer, sizeof(buffer), f)) {
      line += buffer;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
      continue;
    }
    if (trimmed[0] == '[') {
      // Text after the last ']' is dropped, so "[Software\A] ; note" names Software\A; without a
      // bracket the rest of the line is the name.
      size_t close = trimmed.rfind(']');
      std::string section =
          NormaliseKey(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str());
      inSection = SameName(section, wantedSection);
      continue;
    }
    size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) {
      continue;
    }
    if (SameName(Trim(line.substr(0, equals)), valueName)) {
      // Taken from the untrimmed line, so blanks around the value stay: "A = x" gives " x", though
      // the name is trimmed. The first match ends the scan, so later duplicates are ignored.
      out = line.substr(equals + 1);
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

}  // namespace

namespace qenRegistry {

void SetStoreFile(const char* path) {
  std::lock_guard lock(g_mutex);
  g_storeFile = path ? path : "";
}

qenStr GetStoreFile() {
  std::lock_guard lock(g_mutex);
  if (!g_storeFile.empty()) {
    return qenStr(g_storeFile.c_str());
  }
  // Looked up at each call while no path is set, so clearing the path brings the environment
  // variable back ahead of the built-in default.
  const char* fromEnvironment = std::getenv("QEN_REGISTRY_FILE");
  return qenStr(fromEnvironment && fromEnvironment[0] ? fromEnvironment : DEFAULT_STORE_FILE);
}

void SetValue(qenRegistryView view, const char* keyPath, const char* valueName, const char* value) {
  std::lock_guard lock(g_mutex);
  std::string key = NormaliseKey(keyPath);
  std::string name = valueName ? valueName : "";
  for (value_t& v : g_values) {
    if (v.view == view && SameName(v.key, key) && SameName(v.name, name)) {
      v.value = value ? value : "";
      return;
    }
  }
  g_values.push_back(value_t{view, key, name, value ? value : ""});
}

void ClearValues() {
  std::lock_guard lock(g_mutex);
  g_values.clear();
}

bool QueryValue(qenRegistryView view, const char* keyPath, const char* valueName, qenStr& out) {
  std::string key = NormaliseKey(keyPath);
  std::string name = valueName ? valueName : "";
  {
    // The lock ends with this block because GetStoreFile takes the same non-recursive mutex;
    // calling it with the lock still held would deadlock.
    std::lock_guard lock(g_mutex);
    for (const value_t& v : g_values) {
      if (v.view == view && SameName(v.key, key) && SameName(v.name, name)) {
        out = v.value.c_str();
        // An entry with an empty value still counts as present and hides the file's value for this
        // view.
        return true;
      }
    }
  }
  std::string value;
  if (QueryFile(GetStoreFile().c_str(), view, key, name.c_str(), value)) {
    out = value.c_str();
    return true;
  }
  return false;
}

}  // namespace qenRegistry

bool ReadRegistryString(const char* company, const char* product, const char* valueName, qenStr& out) {
  // QueryValue turns the slashes into backslashes.
  std::string path = std::string("Software/") + (company ? company : "") + "/" + (product ? product : "");
  for (qenRegistryView view : {qenRegistryView::VIEW_64, qenRegistryView::VIEW_DEFAULT}) {
    qenStr value;
    // An empty value counts as none.
    if (qenRegistry::QueryValue(view, path.c_str(), valueName ? valueName : "", value) && !value.IsEmpty()) {
      out = value;
      return true;
    }
  }
  return false;
}
