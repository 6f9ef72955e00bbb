/*
 * Keeps one counted reference to a script object beside its type, and offers that pair to scripts
 * as the type ref. Assignment from native code or from a script drops the old reference, stores
 * the new pair and adds a reference, all through one file-wide engine pointer that has to be set
 * before objects are held. The free functions further down adapt the class to the calling forms of
 * the library, and registration picks a native or a generic form for the operations with a "?"
 * argument.
 */
#include "engine/script/ScriptObjHandle.h"

#include <cstring>
#include <new>

#include "engine/common/Assert.h"
#include "engine/script/ScriptBinding.h"

using namespace AngelScript;

namespace {

// Shared by all handles. While it is null, objects are stored without a reference and cleared
// without a release, so changing it between the two would unbalance an object's count.
asIScriptEngine* s_pEngine = nullptr;

// Handles sit in the library's 4-byte stack slots: read and write them bytewise.
void* LoadPointer(const void* at) {
  // Copies sizeof(void*) bytes, 8 on a 64-bit build, from an address that may be aligned to 4
  // only; reading it through a void** would be undefined there.
  void* pointer = nullptr;
  std::memcpy(&pointer, at, sizeof(pointer));
  return pointer;
}
void StorePointer(void* at, void* pointer) { std::memcpy(at, &pointer, sizeof(pointer)); }

}  // namespace

void qenScriptObjHandle::SetEngine(asIScriptEngine* engine) { s_pEngine = engine; }

qenScriptObjHandle::qenScriptObjHandle(const qenScriptObjHandle& other)
    : m_pReserved(other.m_pReserved), m_pObject(other.m_pObject), m_pType(other.m_pType) {
  // The copy needs its own reference: both destructors release one.
  AddRefHandle();
}

qenScriptObjHandle& qenScriptObjHandle::operator=(const qenScriptObjHandle& other) {
  // Also covers self-assignment, where the release would clear the very fields about to be copied.
  if (other.m_pObject != m_pObject) {
    // Comes before the fields change, because the release needs the old object and its old type.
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
  // A handle with an object but no type never took a reference, so there is none to give back, and
  // the fields stay as they are.
  if (m_pObject == nullptr || m_pType == nullptr) {
    return;
  }
  if (s_pEngine != nullptr) {
    s_pEngine->ReleaseScriptObject(m_pObject, m_pType);
  }
  // Cleared so that a second call, such as the destructor after an explicit release, finds nothing
  // to release.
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
  // The library passes type id 0 for a null literal.
  if (typeId == 0) {
    ReleaseHandle();
    // Needed for an object stored without a type: ReleaseHandle returns early for it and leaves
    // the pointer set.
    m_pObject = nullptr;
    m_pType = nullptr;
    return *this;
  }
  if ((typeId & asTYPEID_OBJHANDLE) != 0) {
    // The argument is a handle: the object is what it points at.
    reference = reference != nullptr ? LoadPointer(reference) : nullptr;
    // The type kept beside the object is the object's own, not that of a handle to it.
    typeId &= ~asTYPEID_OBJHANDLE;
  }
  // An id without a type, or no engine, gives a null type; the object is then held uncounted.
  Set(reference, s_pEngine != nullptr ? s_pEngine->GetTypeInfoById(typeId) : nullptr);
  return *this;
}

void qenScriptObjHandle::Cast(void** outReference, int typeId) {
  if (m_pType == nullptr) {
    StorePointer(outReference, nullptr);
    return;
  }
  QEN_ASSERT(typeId & asTYPEID_OBJHANDLE);
  // Null goes out first, so an early return or a failed cast leaves the script with a null handle
  // instead of stale bytes.
  StorePointer(outReference, nullptr);
  if ((typeId & asTYPEID_OBJHANDLE) == 0 || s_pEngine == nullptr) {
    return;
  }
  asITypeInfo* wanted = s_pEngine->GetTypeInfoById(typeId & ~asTYPEID_OBJHANDLE);
  // On success the library writes the pointer and adds a reference to it, which belongs to the
  // script's handle and not to this one.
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
    reference = LoadPointer(reference);
  }
  // Compares addresses only; unlike Equals, the type plays no part. A null argument equals a
  // handle that holds nothing.
  return reference == m_pObject;
}

namespace {

using qenScript::ScriptRef;
using H = qenScriptObjHandle;

void Construct(ScriptRef<H> self) { new (&*self) H(); }
void CopyConstruct(ScriptRef<H> self, ScriptRef<const H> other) { new (&*self) H(*other); }
void ConstructAny(ScriptRef<H> self, void* reference, int typeId) {
  // Constructs first, since AssignAny releases what the handle holds and would otherwise read raw
  // memory as an object and a type.
  new (&*self) H();
  self->AssignAny(reference, typeId);
}
void Destruct(ScriptRef<H> self) { self->~H(); }
void Cast(ScriptRef<H> self, void** outReference, int typeId) { self->Cast(outReference, typeId); }
void* Assign(ScriptRef<H> self, ScriptRef<const H> other) {
  *self = *other;
  return self.Self();
}
void* AssignAny(ScriptRef<H> self, void* reference, int typeId) {
  self->AssignAny(reference, typeId);
  return self.Self();
}
bool Equals(ScriptRef<const H> self, ScriptRef<const H> other) { return self->Equals(*other); }
bool EqualsAny(ScriptRef<const H> self, void* reference, int typeId) { return self->EqualsAny(reference, typeId); }

// Generic forms of the operations with a "?" argument, which carries a type id beside
// the address.
void ConstructAnyGeneric(asIScriptGeneric* gen) {
  ConstructAny({gen->GetObject()}, gen->GetArgAddress(0), gen->GetArgTypeId(0));
}
void AssignAnyGeneric(asIScriptGeneric* gen) {
  gen->SetReturnAddress(AssignAny({gen->GetObject()}, gen->GetArgAddress(0), gen->GetArgTypeId(0)));
}
void CastGeneric(asIScriptGeneric* gen) {
  Cast({gen->GetObject()}, static_cast<void**>(gen->GetArgAddress(0)), gen->GetArgTypeId(0));
}
void EqualsAnyGeneric(asIScriptGeneric* gen) {
  // A script bool is one byte wide, hence the byte return.
  gen->SetReturnByte(EqualsAny({gen->GetObject()}, gen->GetArgAddress(0), gen->GetArgTypeId(0)) ? 1 : 0);
}

}  // namespace

namespace qenScriptTypes {

void RegisterObjHandle(asIScriptEngine* engine) {
  using namespace qenScript;
  static constexpr const char* T = "ref";
  qenScriptObjHandle::SetEngine(engine);
  // The type has to exist before its behaviours and methods. asOBJ_ASHANDLE makes scripts use the
  // value with handle syntax, so "@r = @x" ends in opHndlAssign.
  CheckRegistration(
      engine->RegisterObjectType(T, ScriptSize<H>(), asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_APP_CLASS_CDAK), T, T);
  // A library built for maximum portability has no native calling conventions, so functions must
  // then go through asIScriptGeneric.
  const bool generic = IsMaxPortability();
  auto choose = [generic](const binding_t& native, void (*wrapper)(asIScriptGeneric*)) {
    return generic ? GenericFn(wrapper) : native;
  };
  // In the native form a "?" argument arrives as two parameters, the address and the type id,
  // after the object.
  const binding_t castNative{asFUNCTION(Cast), asCALL_CDECL_OBJFIRST};
  const binding_t assignAnyNative{asFUNCTION(AssignAny), asCALL_CDECL_OBJFIRST};
  const binding_t equalsAnyNative{asFUNCTION(EqualsAny), asCALL_CDECL_OBJFIRST};
  const binding_t constructAnyNative{asFUNCTION(ConstructAny), asCALL_CDECL_OBJFIRST};
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&Construct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const ref &in)", ObjFirst<&CopyConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const ?&in)", choose(constructAnyNative, &ConstructAnyGeneric));
  RegisterBehaviour(engine, T, asBEHAVE_DESTRUCT, "void f()", ObjFirst<&Destruct>());
  RegisterMethod(engine, T, "void opCast(?&out)", choose(castNative, &CastGeneric));
  RegisterMethod(engine, T, "ref &opHndlAssign(const ref &in)", ObjFirst<&Assign>());
  RegisterMethod(engine, T, "ref &opHndlAssign(const ?&in)", choose(assignAnyNative, &AssignAnyGeneric));
  RegisterMethod(engine, T, "bool opEquals(const ref &in) const", ObjFirst<&Equals>());
  RegisterMethod(engine, T, "bool opEquals(const ?&in) const", choose(equalsAnyNative, &EqualsAnyGeneric));
}

}  // namespace qenScriptTypes
