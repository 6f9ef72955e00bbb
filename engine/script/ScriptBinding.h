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
#include <new>
#include <type_traits>
#include <utility>

#include "engine/script/AngelScript.h"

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

// One argument of a generic call, as the native parameter type T wants it.
template <class T>
decltype(auto) GenericArg(asIScriptGeneric* gen, asDWORD index) {
  using value_t = std::remove_cvref_t<T>;
  if constexpr (std::is_reference_v<T>) {
    return *static_cast<value_t*>(gen->GetArgAddress(index));
  } else if constexpr (std::is_pointer_v<T>) {
    return static_cast<T>(gen->GetArgAddress(index));
  } else if constexpr (std::is_class_v<value_t>) {
    return *static_cast<value_t*>(gen->GetArgObject(index));
  } else {
    return *static_cast<value_t*>(gen->GetAddressOfArg(index));
  }
}

// Stores a native result in the generic call's return location.
template <class R, class V>
void GenericReturn(asIScriptGeneric* gen, V&& value) {
  if constexpr (std::is_reference_v<R>) {
    gen->SetReturnAddress(const_cast<void*>(static_cast<const void*>(&value)));
  } else {
    new (gen->GetAddressOfReturnLocation()) std::remove_cvref_t<R>(std::forward<V>(value));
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

// The object of a generic call as the first parameter type wants it (pointer or reference).
template <class T>
decltype(auto) GenericObject(asIScriptGeneric* gen) {
  using object_t = std::remove_cvref_t<std::remove_pointer_t<T>>;
  auto* object = static_cast<object_t*>(gen->GetObject());
  if constexpr (std::is_pointer_v<T>) {
    return object;
  } else {
    return *object;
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
    C* object = static_cast<C*>(gen->GetObject());
    GenericInvoke<R>(gen, [&]() -> R { return (object->*F)(GenericArg<A>(gen, I)...); });
  }
};

template <class R, class C, class... A, R (C::*F)(A...) const>
struct Generic<F> {
  static void Call(asIScriptGeneric* gen) { Run(gen, std::index_sequence_for<A...>{}); }
  template <size_t... I>
  static void Run(asIScriptGeneric* gen, std::index_sequence<I...>) {
    const C* object = static_cast<const C*>(gen->GetObject());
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
