// The console command `trov`: builds an RFF archive from one or more RFS scripts.
//
// An RFS script lists the lumps: "resource" followed by a file path (relative to the
// script's folder) takes a file as it is, "as" followed by a number sets the id of the
// lump added last, and "data" followed by a lump path, "as", an id, a colon, five numbers
// and a sample name writes a 32-byte sound-effect record inline. Keywords count in all
// lower or all upper case only; every other token is skipped.
//
// The archive is written to a temporary file beside the target, which replaces the
// target only when the whole archive was written: a failed build leaves any old archive
// as it was. Output and script names stay inside the base folder.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/Lexer.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GamePath.h"
#include "game/resources/RFFWriter.h"

namespace {

constexpr int MAX_NAME = 11;  // a lump name this long or longer is refused

// The inline sound-effect record of a "data" lump.
struct sfxData_t {
  int32_t values[5] = {};
  char sample[12] = {};
};
static_assert(sizeof(sfxData_t) == 32, "the record is written as the lump's 32 bytes");

struct trovLump_t {
  qenStr path;        // the file read for a "resource" lump, as written for a "data" one
  qenRFFWriterLump_t lump;
  uint32_t size = 0;
  bool inline_ = false;  // a "data" lump: its bytes are its record
};

struct trovBuild_t {
  qenArray<trovLump_t> lumps;
  qenTMap<sfxData_t, qenStr, qenStr> records;  // by extension followed by name
};


// Name and extension of the last part of a path ("a/b/gun.raw" -> "gun", "raw").
void SplitFileName(const qenStr& path, qenStr& name, qenStr& extension) {
  qenStr file = path;
  file.StripPath();
  const char* text = file.c_str();
  const char* dot = std::strrchr(text, '.');
  if (dot == nullptr) {
    name = file;
    extension = "";
  } else {
    name = file.Left(dot - text);
    extension = dot + 1;
  }
}

std::string UpperCut(const qenStr& text, uint64_t count) {
  std::string out(text.c_str(), text.Length() < count ? text.Length() : count);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

qenStr RecordKey(const qenRFFWriterLump_t& lump) { return qenStr((lump.extension + lump.name).c_str()); }

// Appends a lump, warning when its stored name is that of an earlier lump of the build:
// readers will only ever find the later one.
void AddLump(trovBuild_t& build, trovLump_t&& entry, const qenStr& name, const qenStr& extension) {
  entry.lump.name = UpperCut(name, 7);
  entry.lump.extension = UpperCut(extension, 3);
  entry.lump.flags = qenRFFWriter::FLAG_ENCIPHERED;
  for (const trovLump_t& earlier : build.lumps) {
    if (earlier.lump.name == entry.lump.name && earlier.lump.extension == entry.lump.extension) {
      qenPlatform::cApp->Warning("%s is stored as %s.%s like %s; only the later one will be found\n",
                                 entry.path.c_str(), entry.lump.name.c_str(), entry.lump.extension.c_str(),
                                 earlier.path.c_str());
      break;
    }
  }
  build.lumps.Append(std::move(entry));
}

void Expect(qenLexer* lexer, int32_t type, const char* what) {
  lexer->Find();
  if (lexer->GetTokenType() != type) {
    lexer->Error("Expected %s, but found: %s (%i : %i)", what, lexer->GetToken(), lexer->GetTokenType(), type);
  }
}

void ParseResource(trovBuild_t& build, qenLexer* lexer, const qenStr& folder) {
  // The resource is named relative to its RFS file's folder, in either separator.
  const qenStr path = BuildBasePath(JoinPath(folder.c_str(), lexer->GetString()).c_str());
  if (!qenPlatform::cFile->FileExists(path.c_str())) {
    qenPlatform::cApp->Warning("Unable to locate %s\n", path.c_str());
    return;
  }
  qenStr name, extension;
  SplitFileName(path, name, extension);
  if (name.Length() >= MAX_NAME) {
    qenPlatform::cApp->Warning("%s exceeds 11 characters; cannot add\n", path.c_str());
    return;
  }
  trovLump_t entry;
  entry.path = path;
  entry.size = static_cast<uint32_t>(qenPlatform::cFile->FileSize(path.c_str()));
  AddLump(build, std::move(entry), name, extension);
}

void ParseData(trovBuild_t& build, qenLexer* lexer) {
  const qenStr path(lexer->GetString());
  qenStr name, extension;
  SplitFileName(path, name, extension);
  if (name.Length() >= MAX_NAME) {
    qenPlatform::cApp->Warning("%s exceeds 11 characters; cannot add\n", path.c_str());
    return;
  }
  lexer->Find();
  if (lexer->GetTokenType() != qenLexer::TT_IDENTIFIER) {
    lexer->Error("Invalid token: %s", lexer->GetToken());
  }
  if (std::strcmp(lexer->GetToken(), "as") != 0 && std::strcmp(lexer->GetToken(), "AS") != 0) {
    // Without its id the record cannot be placed; it is dropped like a missing resource.
    return;
  }
  trovLump_t entry;
  entry.path = path;
  entry.lump.id = lexer->GetNumber();
  Expect(lexer, qenLexer::TT_COLON, "a colon");
  sfxData_t record;
  for (int32_t& value : record.values) {
    value = lexer->GetNumber();
    Expect(lexer, qenLexer::TT_COMMA, "a comma");
  }
  std::strncpy(record.sample, lexer->GetString(), 9);
  entry.size = sizeof(sfxData_t);
  entry.inline_ = true;
  AddLump(build, std::move(entry), name, extension);
  const qenStr key = RecordKey(build.lumps[build.lumps.Length() - 1].lump);
  if (auto* node = build.records.Find(key)) {
    node->value = record;
  } else {
    build.records.Add(key, record);
  }
}

void ParseRFS(trovBuild_t& build, const qenStr& rfsName) {
  qenParser* parser = qenParser::Acquire();
  qenLexer* lexer = parser->Open(rfsName.c_str(), nullptr);
  if (lexer != nullptr) {
    qenStr folder = rfsName;
    folder = folder.Replace("\\", "/");
    const int64_t slash = static_cast<int64_t>(std::strrchr(folder.c_str(), '/') ? std::strrchr(folder.c_str(), '/') - folder.c_str() : -1);
    folder = slash >= 0 ? folder.Left(slash) : qenStr("");

    while (lexer->Find()) {
      if (lexer->GetTokenType() != qenLexer::TT_IDENTIFIER) {
        continue;
      }
      const char* token = lexer->GetToken();
      if (!std::strcmp(token, "resource") || !std::strcmp(token, "RESOURCE")) {
        ParseResource(build, lexer, folder);
      } else if (!std::strcmp(token, "as") || !std::strcmp(token, "AS")) {
        const int32_t id = lexer->GetNumber();
        if (build.lumps.IsEmpty()) {
          qenPlatform::cApp->Warning("\"as %i\" comes before any lump; ignored\n", id);
        } else {
          build.lumps[build.lumps.Length() - 1].lump.id = id;
        }
      } else if (!std::strcmp(token, "data") || !std::strcmp(token, "DATA")) {
        ParseData(build, lexer);
      }
    }
  }
  qenParser::Release(parser);
}

// Fills every lump's bytes: its record, or its file as it is now. False (with a warning)
// when a file can no longer be read.
bool ReadLumps(trovBuild_t& build) {
  for (trovLump_t& entry : build.lumps) {
    if (entry.inline_) {
      const auto* node = build.records.Find(RecordKey(entry.lump));
      const sfxData_t record = node != nullptr ? node->value : sfxData_t{};
      entry.lump.data.assign(reinterpret_cast<const char*>(&record), sizeof(record));
      for (int i = 0; i < 5; i++) {
        const uint32_t value = static_cast<uint32_t>(record.values[i]);
        for (int b = 0; b < 4; b++) {
          entry.lump.data[i * 4 + b] = static_cast<char>(value >> (8 * b));
        }
      }
      continue;
    }
    std::unique_ptr<char[]> holder;
    const int64_t size = qenPlatform::cFile->ReadFileIntoBuffer(entry.path.c_str(), holder);
    if (size < 0) {
      qenPlatform::cApp->Warning("Unable to locate %s\n", entry.path.c_str());
      return false;
    }
    entry.lump.data.assign(holder ? holder.get() : "", static_cast<size_t>(size));
  }
  return true;
}

void Banner() {
  const std::string dashes(101, '-');
  qenPlatform::cApp->Printf("%s\n", dashes.c_str());
  qenPlatform::cApp->Printf(" Trov Resource Builder (EX Edition)\n");
  qenPlatform::cApp->Printf(" Syntax: trov <filename.rff> <RFS file 1>, <RFS file 2> ...\n");
  qenPlatform::cApp->Printf("%s\n", dashes.c_str());
}

void FCmd_trov() {
  if (Cmd_Argc() < 2) {
    Banner();
    return;
  }
  qenArray<qenStr> rfsFiles;
  for (int i = 2; i < Cmd_Argc(); i++) {
    const qenStr path = BuildBasePath(Cmd_Argv(i));
    if (!qenSkarnGame::IsConfinedName(Cmd_Argv(i)) || !qenPlatform::cFile->FileExists(path.c_str())) {
      qenPlatform::cApp->Warning("Unable to locate or open %s\n", path.c_str());
    } else {
      rfsFiles.Append(qenStr(Cmd_Argv(i)));
    }
  }
  if (rfsFiles.IsEmpty()) {
    qenPlatform::cApp->Warning("No RFS files specified\n");
    return;
  }

  qenStr output = BuildBasePath(Cmd_Argv(1));
  if (!output.Contains(".rff") && !output.Contains(".RFF")) {
    output += ".rff";
  }
  const qenStr temporary = output + ".tmp";
  std::unique_ptr<qenFileHandle> file;
  if (qenSkarnGame::IsConfinedName(Cmd_Argv(1))) {
    file.reset(qenPlatform::cFile->OpenFileWrite(temporary.c_str()));
  }
  if (!file) {
    qenPlatform::cApp->Warning("Unable to create %s\n", output.c_str());
    return;
  }

  trovBuild_t build;
  for (const qenStr& rfs : rfsFiles) {
    ParseRFS(build, rfs);
  }
  bool written = false;
  if (build.lumps.IsEmpty()) {
    qenPlatform::cApp->Warning("No lumps were added to RFF file\n");
  } else if (ReadLumps(build)) {
    std::vector<qenRFFWriterLump_t> lumps;
    for (const trovLump_t& entry : build.lumps) {
      lumps.push_back(entry.lump);
    }
    const std::string bytes = qenRFFWriter::Write(lumps);
    written = file->Write(bytes.data(), bytes.size());
    if (!written) {
      qenPlatform::cApp->Warning("Unable to create %s\n", output.c_str());
    }
  }
  file.reset();

  if (written) {
    qenPlatform::cFile->RemoveFile(output.c_str());
    written = qenPlatform::cFile->MoveFile(output.c_str(), temporary.c_str());
    if (!written) {
      qenPlatform::cApp->Warning("Unable to create %s\n", output.c_str());
    }
  }
  if (!written) {
    qenPlatform::cFile->RemoveFile(temporary.c_str());
    return;
  }
  qenPlatform::cApp->Printf("Finished writing RFF file\n");
}

}  // namespace

QEN_COMMAND(trov, FCmd_trov);
