#pragma once
// What the shader archive tools share: the files below a folder served as package files
// (they read base/ through it as the engine reads the base package), and an application
// whose errors end the tool.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"

// The files below the source folder, named relative to it.
class FolderPak : public qenPakFile {
 public:
  explicit FolderPak(std::string folder) : m_folder(std::move(folder)) {}
  void Shutdown() override {}
  void LoadUserPackages() override {}
  void LoadZipFile(const char*, bool, bool) override {}
  void RemoveFile(const char*, bool) override {}
  int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) override {
    *ppData = nullptr;
    std::ifstream in(std::filesystem::path(m_folder) / name, std::ios::binary);
    if (!in) {
      return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    char* data = static_cast<char*>(QEN_MALLOC(bytes.size() + 1, heap));
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = '\0';
    *ppData = data;
    return static_cast<int64_t>(bytes.size());
  }
  bool FileExists(const char* name) override { return std::filesystem::is_regular_file(std::filesystem::path(m_folder) / name); }
  void ListFiles(qenArray<qenStr>& out, const char* pattern, int /*mode*/) override {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder)) {
      const std::string name = std::filesystem::relative(entry.path(), m_folder).generic_string();
      if (entry.is_regular_file() && name.rfind(pattern, 0) == 0) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      out.Append(qenStr(name.c_str()));
    }
  }
  void Init() override {}
  void WrapUp() override {}
  qenStr GetArchiveKey() override { return qenStr(); }
  void RestartHash() override {}
  void GetModList(qenStr&, char) override {}
  void ListFolder(qenArray<qenStr>&, const char*) override {}

 private:
  std::string m_folder;
};

// A window of one pixel; errors are printed after the tool's name and end it.
class ToolApp : public qenPlatformApp {
 public:
  explicit ToolApp(const char* tool) : m_tool(tool) {
    m_windowWidth = 1;
    m_windowHeight = 1;
    m_bWindowed = true;
  }
  [[noreturn]] void Error(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: ", m_tool);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::exit(1);
  }

 private:
  const char* m_tool;
};
