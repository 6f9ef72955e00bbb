#pragma once
// The registration calls of the game's script API. Every call's result is checked: a
// declaration the library refuses ends the start with a fatal error naming the call, the
// declaration and the library's code, so no half-registered API ever reaches the scripts.
//
// Properties go through SKARN_PROPERTY, which checks at compile time that the script type
// of the declaration has the width and signedness of the native field: a record change
// that breaks a declaration fails the build.
//
// Threading: the thread that starts the script host, before any script runs.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "engine/math/Angle.h"
#include "engine/math/Vector.h"
#include "engine/script/AngelScript.h"

class qenSkarnScriptRegistrar {
 public:
  explicit qenSkarnScriptRegistrar(AngelScript::asIScriptEngine* engine) : m_pEngine(engine) {}

  AngelScript::asIScriptEngine* Engine() const { return m_pEngine; }

  void Namespace(const char* name);
  // A type the game owns; scripts hold handles to it and can neither create nor free it.
  void HandleType(const char* name);
  void Property(const char* type, const char* declaration, size_t offset);
  void Method(const char* type, const char* declaration, const AngelScript::asSFuncPtr& method);
  // A free function taking the object as its first argument.
  void ObjFirstMethod(const char* type, const char* declaration, const AngelScript::asSFuncPtr& function);
  void Function(const char* declaration, const AngelScript::asSFuncPtr& function);
  void Constant(const char* declaration, const void* storage);
  void Enum(const char* name);
  void EnumValue(const char* type, const char* name, int value);
  struct enumValue_t {
    const char* name;
    int value;
  };
  // The enumeration with its values in the order given.
  void EnumValues(const char* name, std::initializer_list<enumValue_t> values);
  // A plain value scripts declare as a local and copy freely; its constructor receives
  // the object's memory last. Script locals may sit at 4-byte boundaries, so natives of
  // types with 8-byte members copy through aligned storage.
  void ValueType(const char* name, int size);
  void Constructor(const char* type, const char* declaration, const AngelScript::asSFuncPtr& function);

 private:
  void Check(int result, const char* call, const char* declaration);

  AngelScript::asIScriptEngine* m_pEngine;
};

namespace qenSkarnScript {

// Whether the first word of a property declaration is the script type of native type F.
template <class F>
constexpr bool DeclaredTypeFits(std::string_view declaration) {
  const std::string_view t = declaration.substr(0, declaration.find(' '));
  if constexpr (std::is_same_v<F, bool>) {
    return t == "bool";
  } else if constexpr (std::is_same_v<F, int8_t>) {
    return t == "int8";
  } else if constexpr (std::is_same_v<F, uint8_t>) {
    return t == "uint8";
  } else if constexpr (std::is_same_v<F, int16_t>) {
    return t == "int16";
  } else if constexpr (std::is_same_v<F, uint16_t>) {
    return t == "uint16";
  } else if constexpr (std::is_same_v<F, int32_t>) {
    return t == "int32" || t == "int";
  } else if constexpr (std::is_same_v<F, uint32_t>) {
    return t == "uint32" || t == "uint";
  } else if constexpr (std::is_same_v<F, float>) {
    return t == "float";
  } else if constexpr (std::is_same_v<F, qenVec3>) {
    return t == "qVec3";
  } else if constexpr (std::is_same_v<F, qenAngle>) {
    return t == "qAngle";
  } else if constexpr (std::is_pointer_v<F>) {
    // "type@ name" or "type @name"
    return (t.size() > 1 && t.back() == '@') || declaration.find(" @") != std::string_view::npos;
  } else if constexpr (std::is_class_v<F>) {
    // An embedded record: any registered type name, never a primitive or a handle.
    for (std::string_view primitive : {"bool", "int8", "uint8", "int16", "uint16", "int32", "int", "uint32", "uint",
                                       "int64", "uint64", "float", "double", "qVec3", "qAngle"}) {
      if (t == primitive) {
        return false;
      }
    }
    return !t.empty() && t.back() != '@';
  } else {
    return false;
  }
}

}  // namespace qenSkarnScript

// Records with a base part are not standard layout; the compilers used place the field
// at the same offset either way.
#define SKARN_PROPERTY(reg, scriptType, Record, declaration, field)                                            \
  do {                                                                                                         \
    static_assert(qenSkarnScript::DeclaredTypeFits<decltype(Record::field)>(declaration),                      \
                  "script type of " #Record "::" #field " does not match \"" declaration "\"");                \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")(reg).Property(    \
        scriptType, declaration, offsetof(Record, field));                                                     \
    _Pragma("GCC diagnostic pop")                                                                              \
  } while (0)
