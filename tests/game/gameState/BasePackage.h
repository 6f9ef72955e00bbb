#pragma once
// The built base package (base/ packed beside the program) copied into a test's base folder
// and mounted, so the game reads its definitions and scripts as the program does.

#include <filesystem>

#include "engine/framework/interface/PakFile.h"
#include "tests/support/QenTest.h"

namespace qenGameTest {

inline void MountBasePackage(const std::filesystem::path& baseFolder) {
  std::filesystem::copy_file(std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk",
                             baseFolder / "SkarnEX.qpk", std::filesystem::copy_options::overwrite_existing);
  qen::cPakFile->LoadZipFile("SkarnEX.qpk", true, true);
}

}  // namespace qenGameTest
