// qSys (the global Sys: console output, screen size, mouse, console variables), qDict and
// qDictMem (the engine dictionary) and qBitDelta (the network byte buffer) in scripts.

#include <new>

#include "engine/common/Dict.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/math/Vector.h"
#include "engine/network/NetBuffer.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptBinding.h"

using namespace AngelScript;

namespace {

// ---------------------------------------------------------------------------------------
// qSys: a stateless one-byte object; its methods are always native.

using qenScript::ScriptRef;
using ConstStr = ScriptRef<const qenStr>;

// Holds no data: each method passes the call on to the platform application, the input state or
// the console variables.
class qenScriptSys {
 public:
  // Script texts are printed as they are, never used as formats.
  void Print(ConstStr text) { qenPlatform::cApp->Printf("%s\n", text->c_str()); }
  void Warning(ConstStr text) { qenPlatform::cApp->Warning("%s", text->c_str()); }
  int VideoWidth() { return qenPlatform::cApp->GetWindowWidth(); }
  int VideoHeight() { return qenPlatform::cApp->GetWindowHeight(); }
  // X and Y are loaded by separate calls, so a script reading both can get them from two different
  // pointer positions.
  int MouseX() { return qenPlatform::cInput->m_pointerX.load(); }
  int MouseY() { return qenPlatform::cInput->m_pointerY.load(); }
  // Variables that hold secrets are not there for scripts.
  bool GetCvarValue(ConstStr name, ScriptRef<qenStr> out) {
    qenCvar* cvar = Cvar_Find(name->c_str());
    // The null test must come first, as the flags are read through the pointer. A secret variable
    // gives the same false as an unknown one, with the output untouched.
    if (cvar == nullptr || (cvar->GetFlags() & CVF_SECRET) != 0) {
      return false;
    }
    *out = cvar->GetString();
    return true;
  }
};
// An empty class has size 1, so adding a field or a virtual function stops the build here. The
// type is registered as plain data without constructor or destructor, which fits only while it
// stays empty.
static_assert(sizeof(qenScriptSys) == 1);

// Scripts get this object by address, so it has to outlive the engines it is registered with;
// static storage gives it that.
qenScriptSys g_scriptSys;

// ---------------------------------------------------------------------------------------
// qDict: a value type with its own storage, so a script copy never shares the buckets
// of the dictionary it came from.

using Dict = ScriptRef<qenDict>;
using ConstDict = ScriptRef<const qenDict>;

// The library supplies raw memory, so the object is built in place; DictDestruct ends it without
// freeing that memory.
void DictConstruct(Dict self) { new (&*self) qenDict(); }
void DictCopyConstruct(Dict self, ConstDict other) { new (&*self) qenDict(*other); }
void DictDestruct(Dict self) { self->~qenDict(); }
void* DictAssign(Dict self, ConstDict other) {
  // A script can write "d = d", which passes the same address twice; the copy is skipped then.
  if (&*self != &*other) {
    *self = *other;
  }
  // The script declaration returns qDict &, which the library expects as an address.
  return self.Self();
}

void DictAdd(Dict self, ConstStr key, ConstStr value) { self->Add(*key, *value); }
void DictEmpty(Dict self) { self->Empty(); }
void DictSetValue(Dict self, ConstStr key, ConstStr value) { self->SetValue(key->c_str(), value->c_str()); }
bool DictHasKey(ConstDict self, ConstStr key) { return self->HasKey(key->c_str()); }
// The script's last argument is optional: GetFloat("speed", x) arrives here with defaultValue 0,
// as the declaration below states.
bool DictGetFloat(ConstDict self, ConstStr key, float& out, float defaultValue) {
  return self->GetFloat(key->c_str(), out, defaultValue);
}
bool DictGetInt(ConstDict self, ConstStr key, int& out, int defaultValue) {
  return self->GetInt(key->c_str(), out, defaultValue);
}
bool DictGetBool(ConstDict self, ConstStr key, bool& out, bool defaultValue) {
  return self->GetBool(key->c_str(), out, defaultValue);
}
bool DictGetString(ConstDict self, ConstStr key, ScriptRef<qenStr> out) { return self->GetString(key->c_str(), *out); }
bool DictGetVector(ConstDict self, ConstStr key, qenVec3& out) { return self->GetVector(key->c_str(), out); }

// Shared by qDict and qDictMem, so both read alike. The type named by the argument must already be
// registered, and so must qStr and qVec3, since the declarations mention them.
void RegisterDictReaders(asIScriptEngine* engine, const char* type) {
  using namespace qenScript;
  RegisterMethod(engine, type, "bool GetFloat(const qStr &in, float &out, const float defaultValue = 0)",
                 ObjFirst<&DictGetFloat>());
  RegisterMethod(engine, type, "bool GetInt(const qStr &in, int &out, const int defaultValue = 0)",
                 ObjFirst<&DictGetInt>());
  RegisterMethod(engine, type, "bool GetBool(const qStr &in, bool &out, const bool defaultValue = false)",
                 ObjFirst<&DictGetBool>());
  {
    // A missing key leaves the caller's text as it was.
    InOutReferenceScope inOut(engine);
    // With &out the script would receive a fresh string even on a miss, overwriting its text. By
    // default the library takes &inout for reference types only and qStr is a value type, so this
    // call has to stay inside the life of the scope object.
    RegisterMethod(engine, type, "bool GetString(const qStr &in, qStr &inout)", ObjFirst<&DictGetString>());
  }
  RegisterMethod(engine, type, "bool GetVector(const qStr &in, qVec3 &out)", ObjFirst<&DictGetVector>());
}

}  // namespace

namespace qenScriptTypes {

using namespace qenScript;

void RegisterSys(asIScriptEngine* engine) {
  using S = qenScriptSys;
  static constexpr const char* T = "qSys";
  // asOBJ_POD lets the library create and copy the value bytewise, so no behaviours are registered
  // for it.
  CheckRegistration(engine->RegisterObjectType(T, sizeof(S), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS), T, T);
  // Pairs a member function pointer with the this-call convention, in which the library passes the
  // object as this.
  const auto native = [](asSFuncPtr function) { return binding_t{function, asCALL_THISCALL}; };
  RegisterMethod(engine, T, "void Print(const qStr &in)", native(asMETHOD(S, Print)));
  RegisterMethod(engine, T, "void Warning(const qStr &in)", native(asMETHOD(S, Warning)));
  RegisterMethod(engine, T, "int VideoWidth()", native(asMETHOD(S, VideoWidth)));
  RegisterMethod(engine, T, "int VideoHeight()", native(asMETHOD(S, VideoHeight)));
  RegisterMethod(engine, T, "int Mouse_X()", native(asMETHOD(S, MouseX)));
  RegisterMethod(engine, T, "int Mouse_Y()", native(asMETHOD(S, MouseY)));
  {
    // An unknown or secret variable leaves the caller's text as it was.
    InOutReferenceScope inOut(engine);
    // Must run while the scope object lives, for the same reason as GetString of the dictionaries.
    RegisterMethod(engine, T, "const bool GetCvarValue(const qStr &in, qStr &inout)",
                   native(asMETHOD(S, GetCvarValue)));
  }
  // Comes after the type, since the declaration names it. Scripts work on g_scriptSys itself, not
  // on a copy.
  CheckRegistration(engine->RegisterGlobalProperty("qSys Sys", &g_scriptSys), T, "qSys Sys");
}

void RegisterDict(asIScriptEngine* engine) {
  static constexpr const char* T = "qDict";
  // For a value type the library allocates the storage itself, so the size given here must cover a
  // whole qenDict.
  CheckRegistration(engine->RegisterObjectType(T, ScriptSize<qenDict>(), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK), T, T);
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&DictConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qDict &in)", ObjFirst<&DictCopyConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_DESTRUCT, "void f()", ObjFirst<&DictDestruct>());
  // Without this a script assignment would have no way to copy the storage the dictionary owns.
  RegisterMethod(engine, T, "qDict &opAssign(const qDict &in)", ObjFirst<&DictAssign>());
  RegisterMethod(engine, T, "void Add(const qStr &in, const qStr &in)", ObjFirst<&DictAdd>());
  RegisterMethod(engine, T, "void Empty(void)", ObjFirst<&DictEmpty>());
  RegisterMethod(engine, T, "void SetValue(const qStr &in, const qStr &in)", ObjFirst<&DictSetValue>());
  RegisterMethod(engine, T, "const bool HasKey(const qStr &in)", ObjFirst<&DictHasKey>());
  RegisterDictReaders(engine, T);

  static constexpr const char* M = "qDictMem";
  // A second view of the same native class, as an uncounted reference type. No factory is
  // registered, so scripts cannot create one, and a handle does not keep the object alive: native
  // code that passes a dictionary in must keep it valid while scripts use it.
  CheckRegistration(engine->RegisterObjectType(M, sizeof(qenDict), asOBJ_REF | asOBJ_NOCOUNT), M, M);
  // Only the readers are added, so scripts can look values up through qDictMem but not change
  // them.
  RegisterDictReaders(engine, M);
}

void RegisterBitDelta(asIScriptEngine* engine) {
  using B = qenBitDeltaBuffer;
  static constexpr const char* T = "qBitDelta";
  // Uncounted and without a factory, like qDictMem: the buffer comes from native code, which
  // decides how long it lives, and a script must not use a handle kept beyond that.
  CheckRegistration(engine->RegisterObjectType(T, sizeof(B), asOBJ_REF | asOBJ_NOCOUNT), T, T);
  // Single bytes are the only unit scripts get, so a wider value has to be split by the writer and
  // joined in the same order by the reader: 0x1234 can go as 0x12 then 0x34.
  RegisterMethod(engine, T, "bool WriteByte(const uint8 i)", Method<&B::WriteByte>());
  RegisterMethod(engine, T, "uint8 ReadByte(void)", Method<&B::ReadByte>());
}

}  // namespace qenScriptTypes
