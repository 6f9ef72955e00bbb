#include "engine/script/ScriptObjHandle.h"

#include <new>

#include "engine/common/Assert.h"
#include "engine/script/ScriptBinding.h"

using namespace AngelScript;

namespace {

asIScriptEngine* s_pEngine = nullptr;

}  // namespace

void qenScriptObjHandle::SetEngine(asIScriptEngine* engine) { s_pEngine = engine; }

qenScriptObjHandle::qenScriptObjHandle(const qenScriptObjHandle& other)
    : m_pReserved(other.m_pReserved), m_pObject(other.m_pObject), m_pType(other.m_pType) {
  AddRefHandle();
}

qenScriptObjHandle& qenScriptObjHandle::operator=(const qenScriptObjHandle& other) {
  if (other.m_pObject != m_pObject) {
    ReleaseHandle();
    m_pReserved = other.m_pReserved;
    m_pObject = other.m_pObject;
    m_pType = other.m_pType;
    AddRefHandle();
  }
  return *this;
}

void qenScriptObjHandle::AddRefHandle() {
  if (m_pObject != nullptr && m_pType != nullptr && s_pEngine != nullptr) {
    s_pEngine->AddRefScriptObject(m_pObject, m_pType);
  }
}

void qenScriptObjHandle::ReleaseHandle() {
  if (m_pObject == nullptr || m_pType == nullptr) {
    return;
  }
  if (s_pEngine != nullptr) {
    s_pEngine->ReleaseScriptObject(m_pObject, m_pType);
  }
  m_pReserved = nullptr;
  m_pObject = nullptr;
  m_pType = nullptr;
}

void qenScriptObjHandle::Set(void* object, asITypeInfo* type) {
  if (object == m_pObject) {
    return;
  }
  ReleaseHandle();
  m_pObject = object;
  m_pType = type;
  AddRefHandle();
}

qenScriptObjHandle& qenScriptObjHandle::AssignAny(void* reference, int typeId) {
  if (typeId == 0) {
    ReleaseHandle();
    m_pObject = nullptr;
    m_pType = nullptr;
    return *this;
  }
  if ((typeId & asTYPEID_OBJHANDLE) != 0) {
    // The argument is a handle: the object is what it points at.
    reference = reference != nullptr ? *static_cast<void**>(reference) : nullptr;
    typeId &= ~asTYPEID_OBJHANDLE;
  }
  Set(reference, s_pEngine != nullptr ? s_pEngine->GetTypeInfoById(typeId) : nullptr);
  return *this;
}

void qenScriptObjHandle::Cast(void** outReference, int typeId) {
  if (m_pType == nullptr) {
    *outReference = nullptr;
    return;
  }
  QEN_ASSERT(typeId & asTYPEID_OBJHANDLE);
  *outReference = nullptr;
  if ((typeId & asTYPEID_OBJHANDLE) == 0 || s_pEngine == nullptr) {
    return;
  }
  asITypeInfo* wanted = s_pEngine->GetTypeInfoById(typeId & ~asTYPEID_OBJHANDLE);
  s_pEngine->RefCastObject(m_pObject, m_pType, wanted, outReference);
}

bool qenScriptObjHandle::Equals(const qenScriptObjHandle& other) const {
  return m_pReserved == other.m_pReserved && m_pObject == other.m_pObject && m_pType == other.m_pType;
}

bool qenScriptObjHandle::EqualsAny(void* reference, int typeId) const {
  if (typeId == 0) {
    reference = nullptr;
  }
  if ((typeId & asTYPEID_OBJHANDLE) != 0 && reference != nullptr) {
    reference = *static_cast<void**>(reference);
  }
  return reference == m_pObject;
}

namespace {

void Construct(qenScriptObjHandle* self) { new (self) qenScriptObjHandle(); }
void CopyConstruct(qenScriptObjHandle* self, const qenScriptObjHandle& other) { new (self) qenScriptObjHandle(other); }
void ConstructAny(qenScriptObjHandle* self, void* reference, int typeId) {
  new (self) qenScriptObjHandle();
  self->AssignAny(reference, typeId);
}
void Destruct(qenScriptObjHandle* self) { self->~qenScriptObjHandle(); }

// Generic forms of the operations with a "?" argument, which carries a type id beside
// the address.
void ConstructAnyGeneric(asIScriptGeneric* gen) {
  ConstructAny(static_cast<qenScriptObjHandle*>(gen->GetObject()), gen->GetArgAddress(0), gen->GetArgTypeId(0));
}
void AssignAnyGeneric(asIScriptGeneric* gen) {
  auto* self = static_cast<qenScriptObjHandle*>(gen->GetObject());
  gen->SetReturnAddress(&self->AssignAny(gen->GetArgAddress(0), gen->GetArgTypeId(0)));
}
void CastGeneric(asIScriptGeneric* gen) {
  static_cast<qenScriptObjHandle*>(gen->GetObject())
      ->Cast(static_cast<void**>(gen->GetArgAddress(0)), gen->GetArgTypeId(0));
}
void EqualsAnyGeneric(asIScriptGeneric* gen) {
  const auto* self = static_cast<const qenScriptObjHandle*>(gen->GetObject());
  gen->SetReturnByte(self->EqualsAny(gen->GetArgAddress(0), gen->GetArgTypeId(0)) ? 1 : 0);
}

}  // namespace

namespace qenScriptTypes {

void RegisterObjHandle(asIScriptEngine* engine) {
  using namespace qenScript;
  using H = qenScriptObjHandle;
  static constexpr const char* T = "ref";
  qenScriptObjHandle::SetEngine(engine);
  CheckRegistration(
      engine->RegisterObjectType(T, sizeof(H), asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_APP_CLASS_CDAK), T, T);
  const bool generic = IsMaxPortability();
  auto choose = [generic](const binding_t& native, void (*wrapper)(asIScriptGeneric*)) {
    return generic ? GenericFn(wrapper) : native;
  };
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&Construct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const ref &in)", ObjFirst<&CopyConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const ?&in)",
                    choose({asFUNCTION(ConstructAny), asCALL_CDECL_OBJFIRST}, &ConstructAnyGeneric));
  RegisterBehaviour(engine, T, asBEHAVE_DESTRUCT, "void f()", ObjFirst<&Destruct>());
  RegisterMethod(engine, T, "void opCast(?&out)", choose({asMETHOD(H, Cast), asCALL_THISCALL}, &CastGeneric));
  RegisterMethod(engine, T, "ref &opHndlAssign(const ref &in)", Method<&H::operator=>());
  RegisterMethod(engine, T, "ref &opHndlAssign(const ?&in)",
                 choose({asMETHOD(H, AssignAny), asCALL_THISCALL}, &AssignAnyGeneric));
  RegisterMethod(engine, T, "bool opEquals(const ref &in) const", Method<&H::Equals>());
  RegisterMethod(engine, T, "bool opEquals(const ?&in) const",
                 choose({asMETHOD(H, EqualsAny), asCALL_THISCALL}, &EqualsAnyGeneric));
}

}  // namespace qenScriptTypes
