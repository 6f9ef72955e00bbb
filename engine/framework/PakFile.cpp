#include "engine/framework/PakFile.h"

#include "engine/framework/TaggedMemory.h"

bool g_bUserPackagesLoaded = false;

namespace {

class qenPakFileStub final : public qenPakFile {
 public:
  void Shutdown() override {}
  void LoadUserPackages() override {}
  void LoadZipFile(const char*, bool, bool) override {}
  void RemoveFile(const char*, bool) override {}
  int64_t ReadFile(const char*, void** ppData, qenTaggedMemory&) override {
    *ppData = nullptr;
    return -1;
  }
  bool FileExists(const char*) override { return false; }
  void ListFiles(qenArray<qenStr>&, const char*, int) override {}
  void Init() override {}
  void WrapUp() override {}
  qenStr GetArchiveKey() override { return qenStr(); }
  void RestartHash() override {}
  void GetModList(qenStr& out, char) override { out = ""; }
  void ListFolder(qenArray<qenStr>&, const char*) override {}
};

qenPakFileStub g_stub;

}  // namespace

namespace qen {
qenPakFile* cPakFile = &g_stub;
qenPakFile* DefaultPakFile() { return &g_stub; }
void ResetPakFile() { cPakFile = &g_stub; }
}  // namespace qen
