// Every seam through which a part of the program takes its owner's call (a Set...Hooks or
// Set...Source function declared in engine/ or game/) is called somewhere in the program,
// not only by tests: a seam with no caller outside tests means the program runs on its
// stand-in. The few seams that exist only for tests, whose defaults are the real thing,
// are listed here with what they let a test replace.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

struct sourceLine_t {
  std::string file;
  int number = 0;
  std::string text;  // without its // comment
};

std::vector<sourceLine_t> ProgramLines(const std::filesystem::path& root) {
  std::vector<sourceLine_t> lines;
  for (const char* folder : {"engine", "game", "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
        continue;
      }
      const std::string file = std::filesystem::relative(entry.path(), root).string();
      std::ifstream in(entry.path());
      std::string text;
      for (int number = 1; std::getline(in, text); number++) {
        const size_t comment = text.find("//");
        lines.push_back({file, number, comment == std::string::npos ? text : text.substr(0, comment)});
      }
    }
  }
  return lines;
}

// A declaration or definition has a type word right before the (qualified) name; a call
// has none (line start, ".", "->", "(", "=", ...).
bool IsDeclaration(const std::string& text, size_t nameStart) {
  size_t at = nameStart;
  while (at >= 2 && text.compare(at - 2, 2, "::") == 0) {
    at -= 2;
    while (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) {
      at--;
    }
  }
  while (at > 0 && text[at - 1] == ' ') {
    at--;
  }
  if (at == 0) {
    return false;
  }
  const char before = text[at - 1];
  if (!(std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '*' || before == '&' ||
        before == '>')) {
    return false;
  }
  if (before == '>' && at >= 2 && text[at - 2] == '-') {
    return false;  // ->
  }
  return !(at >= 6 && text.compare(at - 6, 6, "return") == 0);
}

TEST(SeamCallersTest, EverySetHooksAndSetSourceSeamHasACallerOutsideTests) {
  const char* root = std::getenv("QEN_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const std::vector<sourceLine_t> lines = ProgramLines(root);
  const std::regex seam(R"(\b(\w*Set\w*(Hooks|Source))\s*\()");

  std::map<std::string, std::string> declared;  // name -> where
  std::map<std::string, int> calls;
  for (const sourceLine_t& line : lines) {
    // The regular expression only where it can match: it is slow on the whole tree.
    if (line.text.find("Set") == std::string::npos ||
        (line.text.find("Hooks") == std::string::npos && line.text.find("Source") == std::string::npos)) {
      continue;
    }
    for (auto it = std::sregex_iterator(line.text.begin(), line.text.end(), seam); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1].str();
      const size_t at = static_cast<size_t>(it->position(1));
      if (!IsDeclaration(line.text, at)) {
        calls[name]++;
      } else if (line.file.size() > 2 && line.file.compare(line.file.size() - 2, 2, ".h") == 0 &&
                 !declared.count(name)) {
        declared[name] = line.file + ":" + std::to_string(line.number);
      }
    }
  }
  ASSERT_GE(declared.size(), 5u) << "the scan found too few seams to be reading the tree";
  // Seams for tests only: the default is the owner itself.
  const std::map<std::string, const char*> testOnly = {
      {"Timer_SetClockSource", "the platform clock"},
      {"SetScriptFunctionSource", "the script host's compiled module"},
      {"SetArchiveKeySource", "the package file system's archive key"},
      {"SetSource", "SDL itself under the SDL input layer"},
  };
  std::string uncalled;
  for (const auto& [name, where] : declared) {
    if (calls[name] == 0 && !testOnly.count(name)) {
      uncalled += name + " (" + where + ")\n";
    }
  }
  EXPECT_EQ(uncalled, "") << "seams with no caller outside tests: the program runs on their stand-ins";
  for (const auto& [name, owner] : testOnly) {
    EXPECT_TRUE(declared.count(name)) << name << " (for tests; default " << owner << ") is gone: drop it here";
  }
}

}  // namespace
