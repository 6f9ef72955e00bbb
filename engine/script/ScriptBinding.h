#pragma once
// How the script host binds native code: every registration asks IsMaxPortability once
// per type and then registers either the native function (the library calls it
// directly through the platform's calling convention) or a generic wrapper that reads
// the object, the arguments and the return location from the generic call interface
// and calls the same function. The wrappers are built from the function's own
// signature, so both forms always agree.
//
// Internal to engine/script (and its tests); the game's bindings use the same helpers.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/script/AngelScript.h"

class qenStr;
class qenDict;
class qenScriptObjHandle;

namespace qenScript {

using AngelScript::asDWORD;
using AngelScript::asIScriptEngine;
using AngelScript::asIScriptGeneric;
using AngelScript::asSFuncPtr;

// True when the library was built without native calling conventions. Computed on the
// first query from the library's options and kept for the process.
bool IsMaxPortability();
// Tests: 1 or 0 forces the answer (every registration after the call follows it), -1
// goes back to the library's.
void SetMaxPortabilityForTests(int forced);

struct binding_t {
  asSFuncPtr function;
  asDWORD convention;
};

// Placement of script objects. The library keeps value objects on its own stack in
// 4-byte slots, so an object may start at an address that is not a multiple of 8. Types
// with 8-byte members (qStr, ref, qDict) are therefore registered with ScriptSize<T>
// bytes, and the native object lives at the first multiple of its alignment inside that
// space: ScriptObject(address). An address that is already aligned (a native object
// handed to a script) is the object itself.
template <class T>
struct IsPlaced : std::false_type {};
template <>
struct IsPlaced<qenStr> : std::true_type {};
template <>
struct IsPlaced<qenDict> : std::true_type {};
template <>
struct IsPlaced<qenScriptObjHandle> : std::true_type {};
template <class T>
inline constexpr bool IsPlacedV = IsPlaced<std::remove_cvref_t<T>>::value;

template <class T>
constexpr int ScriptSize() {
  return static_cast<int>(sizeof(T) + (IsPlacedV<T> ? alignof(T) : 0));
}

template <class T>
T* ScriptObject(const void* address) {
  using value_t = std::remove_const_t<T>;
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if constexpr (IsPlacedV<value_t>) {
    at = (at + alignof(value_t) - 1) & ~static_cast<uintptr_t>(alignof(value_t) - 1);
  }
  return reinterpret_cast<T*>(at);
}

// A script object as a native parameter: the library passes its address, which may be
// unaligned; the object is reached through ScriptObject. One pointer wide, so native
// calls pass it in a register like the pointer it wraps.
template <class T>
struct ScriptRef {
  const void* address;
  T& operator*() const { return *ScriptObject<T>(address); }
  T* operator->() const { return ScriptObject<T>(address); }
  // The library's own address, to return from a method declared to return the object.
  void* Self() const { return const_cast<void*>(address); }
};
template <class T>
struct IsScriptRef : std::false_type {};
template <class T>
struct IsScriptRef<ScriptRef<T>> : std::true_type {};

// One argument of a generic call, as the native parameter type T wants it.
template <class T>
decltype(auto) GenericArg(asIScriptGeneric* gen, asDWORD index) {
  using value_t = std::remove_cvref_t<T>;
  if constexpr (IsScriptRef<value_t>::value) {
    return value_t{gen->GetArgAddress(index)};
  } else if constexpr (std::is_reference_v<T>) {
    return *ScriptObject<value_t>(gen->GetArgAddress(index));
  } else if constexpr (std::is_pointer_v<T>) {
    return static_cast<T>(gen->GetArgAddress(index));
  } else if constexpr (std::is_class_v<value_t>) {
    return *ScriptObject<value_t>(gen->GetArgObject(index));
  } else {
    // Primitive arguments sit in 4-byte slots, so an 8-byte value may be unaligned.
    value_t value;
    std::memcpy(&value, gen->GetAddressOfArg(index), sizeof(value));
    return value;
  }
}

// Stores a native result in the generic call's return location. A function declared to
// return a reference returns a reference or the library's address (void*).
template <class R, class V>
void GenericReturn(asIScriptGeneric* gen, V&& value) {
  if constexpr (std::is_reference_v<R>) {
    gen->SetReturnAddress(const_cast<void*>(static_cast<const void*>(&value)));
  } else if constexpr (std::is_same_v<R, void*>) {
    gen->SetReturnAddress(value);
  } else {
    using result_t = std::remove_cvref_t<R>;
    new (ScriptObject<result_t>(gen->GetAddressOfReturnLocation())) result_t(std::forward<V>(value));
  }
}

template <class R, class Call>
void GenericInvoke(asIScriptGeneric* gen, Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
  } else {
    GenericReturn<R>(gen, call());
  }
}

// The object of a generic call as the first parameter type wants it.
template <class T>
decltype(auto) GenericObject(asIScriptGeneric* gen) {
  using value_t = std::remove_cvref_t<T>;
  if constexpr (IsScriptRef<value_t>::value) {
    return value_t{gen->GetObject()};
  } else {
    using object_t = std::remove_cvref_t<std::remove_pointer_t<T>>;
    auto* object = ScriptObject<object_t>(gen->GetObject());
    if constexpr (std::is_pointer_v<T>) {
      return object;
    } else {
      return *object;
    }
  }
}

// Generic<F>::Call: the wrapper of a free function, a member function, or (GenericObjFirst)
// a free function whose first parameter is the object.
template <auto F>
struct Generic;

template <class R, class... A, R (*F)(A...)>
struct Generic<F> {
  static void Call(asIScriptGeneric* gen) { Run(gen, std::index_sequence_for<A...>{}); }
  template <size_t... I>
  static void Run(asIScriptGeneric* gen, std::index_sequence<I...>) {
    GenericInvoke<R>(gen, [&]() -> R { return F(GenericArg<A>(gen, I)...); });
  }
};

template <class R, class C, class... A, R (C::*F)(A...)>
struct Generic<F> {
  static void Call(asIScriptGeneric* gen) { Run(gen, std::index_sequence_for<A...>{}); }
  template <size_t... I>
  static void Run(asIScriptGeneric* gen, std::index_sequence<I...>) {
    C* object = ScriptObject<C>(gen->GetObject());
    GenericInvoke<R>(gen, [&]() -> R { return (object->*F)(GenericArg<A>(gen, I)...); });
  }
};

template <class R, class C, class... A, R (C::*F)(A...) const>
struct Generic<F> {
  static void Call(asIScriptGeneric* gen) { Run(gen, std::index_sequence_for<A...>{}); }
  template <size_t... I>
  static void Run(asIScriptGeneric* gen, std::index_sequence<I...>) {
    const C* object = ScriptObject<const C>(gen->GetObject());
    GenericInvoke<R>(gen, [&]() -> R { return (object->*F)(GenericArg<A>(gen, I)...); });
  }
};

template <auto F>
struct GenericObjFirst;

template <class R, class O, class... A, R (*F)(O, A...)>
struct GenericObjFirst<F> {
  static void Call(asIScriptGeneric* gen) { Run(gen, std::index_sequence_for<A...>{}); }
  template <size_t... I>
  static void Run(asIScriptGeneric* gen, std::index_sequence<I...>) {
    GenericInvoke<R>(gen, [&]() -> R { return F(GenericObject<O>(gen), GenericArg<A>(gen, I)...); });
  }
};

// The binding of a member function (native: this call).
template <auto F>
binding_t Method() {
  if (IsMaxPortability()) {
    return {AngelScript::asFunctionPtr(&Generic<F>::Call), AngelScript::asCALL_GENERIC};
  }
  return {AngelScript::asSMethodPtr<sizeof(F)>::Convert(F), AngelScript::asCALL_THISCALL};
}

// The binding of a free function taking the object first (behaviours and helpers).
template <auto F>
binding_t ObjFirst() {
  if (IsMaxPortability()) {
    return {AngelScript::asFunctionPtr(&GenericObjFirst<F>::Call), AngelScript::asCALL_GENERIC};
  }
  return {AngelScript::asFunctionPtr(F), AngelScript::asCALL_CDECL_OBJFIRST};
}

// The binding of a global function.
template <auto F>
binding_t Function() {
  if (IsMaxPortability()) {
    return {AngelScript::asFunctionPtr(&Generic<F>::Call), AngelScript::asCALL_GENERIC};
  }
  return {AngelScript::asFunctionPtr(F), AngelScript::asCALL_CDECL};
}

// Bindings that are generic whatever the library offers.
template <auto F>
binding_t GenericMethod() {
  return {AngelScript::asFunctionPtr(&Generic<F>::Call), AngelScript::asCALL_GENERIC};
}
template <auto F>
binding_t GenericObjFirstFn() {
  return {AngelScript::asFunctionPtr(&GenericObjFirst<F>::Call), AngelScript::asCALL_GENERIC};
}
inline binding_t GenericFn(void (*function)(asIScriptGeneric*)) {
  return {AngelScript::asFunctionPtr(function), AngelScript::asCALL_GENERIC};
}

// Registration calls that end the program with a message naming the declaration when the
// library refuses it (a broken declaration is a programming error, caught at start-up).
void CheckRegistration(int result, const char* type, const char* declaration);
void RegisterBehaviour(asIScriptEngine* engine, const char* type, AngelScript::asEBehaviours behaviour,
                       const char* declaration, const binding_t& binding);
void RegisterMethod(asIScriptEngine* engine, const char* type, const char* declaration, const binding_t& binding);
void RegisterFunction(asIScriptEngine* engine, const char* declaration, const binding_t& binding);
void RegisterProperty(asIScriptEngine* engine, const char* type, const char* declaration, int offset);

// Declarations whose reference parameter is read as well as written ("&inout" on a value
// or primitive type: the native must see the caller's value, which "&out" replaces with
// a fresh one) are registered while one of these is alive. The library takes that form
// only under its unsafe-references option, which would also let every script pass "&in"
// arguments without a copy; the option is on for the registration alone, so compiled
// scripts keep the safe forms everywhere else.
class InOutReferenceScope {
 public:
  explicit InOutReferenceScope(asIScriptEngine* engine);
  ~InOutReferenceScope();
  InOutReferenceScope(const InOutReferenceScope&) = delete;
  InOutReferenceScope& operator=(const InOutReferenceScope&) = delete;

 private:
  asIScriptEngine* m_pEngine;
  AngelScript::asPWORD m_previous;
};

}  // namespace qenScript

// The registration steps of the engine's own script types, in the order Init runs them.
namespace qenScriptTypes {
void RegisterObjHandle(AngelScript::asIScriptEngine* engine);  // ref
void RegisterString(AngelScript::asIScriptEngine* engine);     // qStr and its string factory
void RegisterVec3(AngelScript::asIScriptEngine* engine);
void RegisterQuat(AngelScript::asIScriptEngine* engine);
void RegisterAngle(AngelScript::asIScriptEngine* engine);
void RegisterPlane(AngelScript::asIScriptEngine* engine);
void RegisterMath(AngelScript::asIScriptEngine* engine);  // namespace Math
void RegisterSys(AngelScript::asIScriptEngine* engine);   // qSys and the global Sys
void RegisterDict(AngelScript::asIScriptEngine* engine);  // qDict and qDictMem
void RegisterBitDelta(AngelScript::asIScriptEngine* engine);
}  // namespace qenScriptTypes
