#pragma once
// Readers of the definition files under "defs/" in the packages: named blocks of key and
// value tokens. qenDefManager keeps named blocks as dictionaries found by name;
// qenIndexedDefManager keeps, per block number, every block of one type in load order
// with the file it came from. Both read through the lexer, so files are preprocessed.
//
// File syntax: a block is a name (or, for indexed files, a type name and a number), '{',
// key and value tokens in turn, and '}'. Keys and values are single tokens taken as their
// text; there is no '=' or ';' between them.
//
// Threading: none of its own; loading runs on the thread that (re)loads the game data.
// Syntax errors are parse errors (qenParser::Error).

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Dict.h"
#include "engine/common/Map.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"

class qenLexer;

class qenDefManager {
 public:
  using defMap_t = qenTMap<qenSharedPtr<qenDict>, qenStr, const char*>;

  qenDefManager() = default;
  virtual ~qenDefManager();
  qenDefManager(const qenDefManager&) = delete;
  qenDefManager& operator=(const qenDefManager&) = delete;

  // Reads every block of one lexer.
  virtual void Parse(qenLexer* lexer);

  // Parses one file; false when it was not found.
  bool LoadFile(const char* path);
  // Loads every ".txt" file listed under "defs/aiStates/".
  void LoadAIStateDefs();
  // The block with exactly that name (the later one when defined twice), or null.
  qenSharedPtr<qenDict> FindDef(const char* name) const;

  const defMap_t& GetDefs() const { return m_defs; }
  // Every block name in the order read (repeated names appear again).
  const qenArray<qenStr>& GetNames() const { return m_names; }

  // The files under a folder that definition loading reads, in load order: loose files
  // below the base path first when developer mode is on, then package entries (skipping
  // names beginning with '.' and, in developer mode, names already listed).
  static void ListFolder(const char* folder, qenArray<qenStr>& out);
  // Reads a block body ('{', pairs, '}') into def.
  static void ParseBody(qenLexer* lexer, qenDict& def);

 private:
  defMap_t m_defs;
  qenArray<qenStr> m_names;
};

class qenIndexedDefManager {
 public:
  struct indexedDefEntry_s {
    qenSharedPtr<qenDict> def;
    qenStr path;
  };
  using entryArray_t = qenArray<indexedDefEntry_s>;
  using indexMap_t = qenTMap<entryArray_t, int32_t>;

  qenIndexedDefManager() = default;
  ~qenIndexedDefManager();
  qenIndexedDefManager(const qenIndexedDefManager&) = delete;
  qenIndexedDefManager& operator=(const qenIndexedDefManager&) = delete;

  // Scans every ".txt" file listed under the folder for blocks of the type.
  void Load(const char* typeName, const char* folder);
  // Scans one file; false when it was not found.
  bool LoadFile(const char* typeName, const char* path);
  // Destroys every entry array (buckets kept).
  void Clear();
  // Clear, then free the buckets.
  void Destroy();

  // The entries of a block number in load order, or null.
  const entryArray_t* Find(int32_t number) const;
  const indexMap_t* GetMap() const { return m_pMap; }

 private:
  void Scan(qenLexer* lexer, const char* typeName, const char* path);

  indexMap_t* m_pMap = nullptr;  // made on first use; Destroy frees it
};
