/*
 * Wraps each AngelScript registration call so that its result code passes through Check with the
 * call's name and the text it was given. The wrappers differ mainly in the calling convention or
 * type flags they fix, and these must agree with the native function or type handed in. Calls take
 * effect in order on one engine, so a type has to be registered before declarations that mention
 * it.
 */
#include "game/script/ScriptRegistrar.h"

#include "engine/platform/services/PlatformApp.h"

using namespace AngelScript;

void qenSkarnScriptRegistrar::Check(int result, const char* call, const char* declaration) {
  // AngelScript reports errors as negative codes. Zero and positive results, such as the ids some
  // calls return, count as success.
  if (result < 0) {
    qenPlatform::cApp->Error("qenSkarnScriptingLoader::RegisterTypes: %s refused \"%s\" (%d)\n", call, declaration,
                             result);
  }
}

void qenSkarnScriptRegistrar::Namespace(const char* name) {
  // Stays in force for later registrations until the next call changes it.
  Check(m_pEngine->SetDefaultNamespace(name), "SetDefaultNamespace", name);
}

void qenSkarnScriptRegistrar::HandleType(const char* name) {
  // Size 0 with asOBJ_NOCOUNT: scripts see only handles, and no reference counting keeps the
  // native object alive.
  Check(m_pEngine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT), "RegisterObjectType", name);
}

void qenSkarnScriptRegistrar::Property(const char* type, const char* declaration, size_t offset) {
  Check(m_pEngine->RegisterObjectProperty(type, declaration, static_cast<int>(offset)), "RegisterObjectProperty",
        declaration);
}

void qenSkarnScriptRegistrar::Method(const char* type, const char* declaration, const asSFuncPtr& method) {
  Check(m_pEngine->RegisterObjectMethod(type, declaration, method, asCALL_THISCALL), "RegisterObjectMethod",
        declaration);
}

void qenSkarnScriptRegistrar::ObjFirstMethod(const char* type, const char* declaration, const asSFuncPtr& function) {
  // The native function takes the object as an extra leading parameter that the script declaration
  // leaves out.
  Check(m_pEngine->RegisterObjectMethod(type, declaration, function, asCALL_CDECL_OBJFIRST), "RegisterObjectMethod",
        declaration);
}

void qenSkarnScriptRegistrar::Function(const char* declaration, const asSFuncPtr& function) {
  Check(m_pEngine->RegisterGlobalFunction(declaration, function, asCALL_CDECL), "RegisterGlobalFunction",
        declaration);
}

void qenSkarnScriptRegistrar::Constant(const char* declaration, const void* storage) {
  // The cast only satisfies the library's signature; a script is kept from writing by "const" in
  // the declaration itself.
  Check(m_pEngine->RegisterGlobalProperty(declaration, const_cast<void*>(storage)), "RegisterGlobalProperty",
        declaration);
}

void qenSkarnScriptRegistrar::Enum(const char* name) { Check(m_pEngine->RegisterEnum(name), "RegisterEnum", name); }

void qenSkarnScriptRegistrar::EnumValue(const char* type, const char* name, int value) {
  Check(m_pEngine->RegisterEnumValue(type, name, value), "RegisterEnumValue", name);
}

void qenSkarnScriptRegistrar::EnumValues(const char* name, std::initializer_list<enumValue_t> values) {
  // The enumeration must exist before values can be added to it.
  Enum(name);
  for (const enumValue_t& v : values) {
    EnumValue(name, v.name, v.value);
  }
}

void qenSkarnScriptRegistrar::ValueType(const char* name, int size) {
  // asOBJ_POD lets the library copy the value bitwise; asOBJ_APP_CLASS_CA describes a native class
  // with a constructor and an assignment operator, which affects how it is passed and returned.
  Check(m_pEngine->RegisterObjectType(name, size, asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CA), "RegisterObjectType",
        name);
}

void qenSkarnScriptRegistrar::Constructor(const char* type, const char* declaration, const asSFuncPtr& function) {
  Check(m_pEngine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, declaration, function, asCALL_CDECL_OBJLAST),
        "RegisterObjectBehaviour", declaration);
}
