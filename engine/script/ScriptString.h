#pragma once
// qStr, the engine string in scripts, and the string factory that turns the literals of
// a script into shared constants: every literal text is stored once (one cache entry per
// text, counted), and the entry goes with the library's last release of it.
//
// The factory is made on the first registration of qStr and kept for the process; every
// engine gets the same one. Used only on the thread that compiles and runs scripts.

#include <cstdint>
#include <string>

#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "engine/script/AngelScript.h"

class qenScriptStringFactory final : public AngelScript::asIStringFactory {
 public:
  // A literal's bytes and the constant made for them. Keys hash over the text up to its
  // first zero byte (the engine's string hash, the same as the constant's) and compare by
  // length and every byte, so literals that differ only after a zero byte stay apart.
  struct constantAddress_s;
  struct stringKey_s {
    std::string bytes;
    const qenStr* constant = nullptr;  // the node's own value string
    uint32_t Hash() const { return qenStr::Hash(bytes.c_str()); }
    bool operator==(const stringKey_s& other) const { return bytes == other.bytes; }
    bool operator==(const constantAddress_s& other) const { return constant == other.constant; }
  };
  // Looks an entry up by the address of its constant (what the library releases).
  struct constantAddress_s {
    const qenStr* constant;
    uint32_t Hash() const { return constant->Hash(); }
  };
  struct constant_s {
    qenStr value;  // the object the library uses as the constant
    int32_t refCount = 0;
  };
  using cache_t = qenTMap<constant_s, stringKey_s>;

  qenScriptStringFactory() = default;
  ~qenScriptStringFactory() override = default;

  const void* GetStringConstant(const char* data, AngelScript::asUINT length) override;
  int ReleaseStringConstant(const void* str) override;
  int GetRawStringData(const void* str, char* data, AngelScript::asUINT* length) const override;

  const cache_t& GetCache() const { return m_cache; }

 private:
  cache_t m_cache;
};

// The process's factory, made on first use.
qenScriptStringFactory& ScriptStringFactory();
