#pragma once
// A package file system in front of the live one that answers the test's archive key and
// passes every other call on: a level message carries the key, and a test fixes it
// without building packages that hash to that text. Installed for its lifetime.

#include <string>
#include <utility>

#include "engine/framework/interface/PakFile.h"

namespace qenTest {

class keyedPakFile_t final : public qenPakFile {
 public:
  explicit keyedPakFile_t(std::string key) : key(std::move(key)), m_inner(qen::cPakFile) { qen::cPakFile = this; }
  ~keyedPakFile_t() override {
    if (qen::cPakFile == this) {
      qen::cPakFile = m_inner;
    }
  }
  keyedPakFile_t(const keyedPakFile_t&) = delete;
  keyedPakFile_t& operator=(const keyedPakFile_t&) = delete;

  void Shutdown() override { m_inner->Shutdown(); }
  void LoadUserPackages() override { m_inner->LoadUserPackages(); }
  void LoadZipFile(const char* name, bool bBase, bool bRelativeToBase) override {
    m_inner->LoadZipFile(name, bBase, bRelativeToBase);
  }
  void RemoveFile(const char* path, bool bBase) override { m_inner->RemoveFile(path, bBase); }
  int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) override {
    return m_inner->ReadFile(name, ppData, heap);
  }
  bool FileExists(const char* name) override { return m_inner->FileExists(name); }
  void ListFiles(qenArray<qenStr>& out, const char* pattern, int mode) override {
    m_inner->ListFiles(out, pattern, mode);
  }
  void Init() override { m_inner->Init(); }
  void WrapUp() override { m_inner->WrapUp(); }
  qenStr GetArchiveKey() override { return qenStr(key.c_str()); }
  void RestartHash() override { m_inner->RestartHash(); }
  void GetModList(qenStr& out, char separator) override { m_inner->GetModList(out, separator); }
  void ListFolder(qenArray<qenStr>& out, const char* folder) override { m_inner->ListFolder(out, folder); }

  std::string key;

 private:
  qenPakFile* m_inner;
};

}  // namespace qenTest
