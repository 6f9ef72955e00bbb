/*
 * Turns text definition files into dictionaries, found by name in one manager and by block number
 * in the other. Loading lists a folder, opens its definition files through a pooled parser and
 * walks their tokens; both managers hand the part between the braces to the same ParseBody.
 * Results accumulate across loads: a repeated name changes what lookups return, while a repeated
 * number adds another entry.
 */
#include "engine/framework/DefManager.h"

#include <cstring>

#include "engine/framework/Lexer.h"
#include "engine/framework/interface/PakFile.h"

namespace {

bool IsDefinitionFile(const qenStr& name) { return strstr(name.c_str(), ".txt") != nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------
// qenDefManager

qenDefManager::~qenDefManager() = default;

// Without a package file object or a folder, out is left as it was, so the loaders find nothing to
// read.
void qenDefManager::ListFolder(const char* folder, qenArray<qenStr>& out) {
  if (qen::cPakFile != nullptr && folder != nullptr) {
    qen::cPakFile->ListFolder(out, folder);
  }
}

// The lexer must stand just before '{', so callers consume the name or number first. The text {
// speed 3 turn } yields speed = 3, and turn is dropped because '}' came where its value should be.
void qenDefManager::ParseBody(qenLexer* lexer, qenDict& def) {
  lexer->Find();
  if (lexer->GetTokenType() != qenLexer::TT_LBRACE) {
    lexer->Error("Expected %s, but found: %s (%i : %i)", "{", lexer->GetToken(), lexer->GetTokenType(),
                 static_cast<int>(qenLexer::TT_LBRACE));
  }
  // A block cut short by the end of the text keeps the pairs read so far; a key without
  // its value is dropped.
  for (;;) {
    if (!lexer->Find() || lexer->GetTokenType() == qenLexer::TT_RBRACE) {
      return;
    }
    // Copied into a string because the next Find moves the lexer on to the value.
    qenStr key(lexer->GetToken());
    if (!lexer->Find() || lexer->GetTokenType() == qenLexer::TT_RBRACE) {
      return;
    }
    def.Add(key.c_str(), lexer->GetToken());
  }
}

void qenDefManager::Parse(qenLexer* lexer) {
  if (lexer == nullptr) {
    return;
  }
  while (lexer->Find()) {
    int32_t type = lexer->GetTokenType();
    if (type != qenLexer::TT_STRING && type != qenLexer::TT_IDENTIFIER) {
      continue;
    }
    qenStr name(lexer->GetToken());
    qenSharedPtr<qenDict> def(new qenDict());
    // The map and this function share one dictionary, so the body read below lands in the stored
    // definition.
    m_defs.Add(name, def);
    m_names.Append(name);
    ParseBody(lexer, *def);
  }
}

bool qenDefManager::LoadFile(const char* path) {
  if (path == nullptr) {
    return false;
  }
  qenPooledParser parser;
  qenLexer* lexer = parser->Open(path, nullptr);
  if (lexer == nullptr) {
    return false;
  }
  Parse(lexer);
  parser->PopLexer();
  return true;
}

void qenDefManager::LoadAIStateDefs() {
  qenArray<qenStr> files;
  ListFolder("defs/aiStates/", files);
  for (const qenStr& file : files) {
    if (IsDefinitionFile(file)) {
      LoadFile(file.c_str());
    }
  }
}

qenSharedPtr<qenDict> qenDefManager::FindDef(const char* name) const {
  if (name == nullptr) {
    return qenSharedPtr<qenDict>();
  }
  defMap_t::node_t* node = m_defs.Find(name);
  return node != nullptr ? node->value : qenSharedPtr<qenDict>();
}

// ---------------------------------------------------------------------------------------
// qenIndexedDefManager

qenIndexedDefManager::~qenIndexedDefManager() { Destroy(); }

void qenIndexedDefManager::Clear() {
  if (m_pMap != nullptr) {
    m_pMap->Clear();
  }
}

void qenIndexedDefManager::Destroy() {
  Clear();
  delete m_pMap;
  // Null lets Scan build a fresh map later and makes a second Destroy do nothing.
  m_pMap = nullptr;
}

// The result points into the map's node, so it must not be kept across Clear or Destroy. It is
// null before the first scan as well as for an unknown number.
const qenIndexedDefManager::entryArray_t* qenIndexedDefManager::Find(int32_t number) const {
  if (m_pMap == nullptr) {
    return nullptr;
  }
  indexMap_t::node_t* node = m_pMap->Find(number);
  return node != nullptr ? &node->value : nullptr;
}

void qenIndexedDefManager::Scan(qenLexer* lexer, const char* typeName, const char* path) {
  if (m_pMap == nullptr) {
    m_pMap = new indexMap_t();
  }
  // Blocks of other types are skipped up to their first '}' (blocks do not nest).
  bool skipping = false;
  while (lexer->Find()) {
    int32_t type = lexer->GetTokenType();
    if (skipping) {
      if (type == qenLexer::TT_RBRACE) {
        skipping = false;
      }
      continue;
    }
    if (type != qenLexer::TT_IDENTIFIER) {
      continue;
    }
    if (!lexer->Matches(typeName)) {
      skipping = true;
      continue;
    }
    int32_t number = lexer->GetNumber();
    // Looked up first so that blocks with one number share an array: number 5 in two files gives
    // two entries, each with its own path.
    indexMap_t::node_t* node = m_pMap->Find(number);
    if (node == nullptr) {
      node = m_pMap->Add(number);
    }
    qenSharedPtr<qenDict> def(new qenDict());
    qenDefManager::ParseBody(lexer, *def);
    indexedDefEntry_s entry;
    entry.def = def;
    entry.path = path;
    node->value.Append(entry);
  }
}

bool qenIndexedDefManager::LoadFile(const char* typeName, const char* path) {
  if (typeName == nullptr || path == nullptr) {
    return false;
  }
  qenPooledParser parser;
  qenLexer* lexer = parser->Open(path, nullptr);
  if (lexer == nullptr) {
    return false;
  }
  Scan(lexer, typeName, path);
  parser->PopLexer();
  return true;
}

void qenIndexedDefManager::Load(const char* typeName, const char* folder) {
  if (typeName == nullptr) {
    return;
  }
  qenArray<qenStr> files;
  qenDefManager::ListFolder(folder, files);
  // One parser serves the whole folder, so each successful Open is matched by a PopLexer before
  // the next file.
  qenPooledParser parser;
  for (const qenStr& file : files) {
    if (!IsDefinitionFile(file)) {
      continue;
    }
    qenLexer* lexer = parser->Open(file.c_str(), nullptr);
    if (lexer == nullptr) {
      continue;
    }
    Scan(lexer, typeName, file.c_str());
    parser->PopLexer();
  }
}
