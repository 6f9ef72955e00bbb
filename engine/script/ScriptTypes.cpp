// qSys (the global Sys: console output, screen size, mouse, console variables), qDict and
// qDictMem (the engine dictionary) and qBitDelta (the network byte buffer) in scripts.

#include <new>

#include "engine/common/Dict.h"
#include "engine/common/Str.h"
#include "engine/framework/Cvar.h"
#include "engine/math/Vector.h"
#include "engine/network/NetBuffer.h"
#include "engine/platform/Input.h"
#include "engine/platform/PlatformApp.h"
#include "engine/script/ScriptBinding.h"

using namespace AngelScript;

namespace {

// ---------------------------------------------------------------------------------------
// qSys: a stateless one-byte object; its methods are always native.

class qenScriptSys {
 public:
  // Script texts are printed as they are, never used as formats.
  void Print(const qenStr& text) { qenPlatform::cApp->Printf("%s\n", text.c_str()); }
  void Warning(const qenStr& text) { qenPlatform::cApp->Warning("%s", text.c_str()); }
  int VideoWidth() { return qenPlatform::cApp->GetWindowWidth(); }
  int VideoHeight() { return qenPlatform::cApp->GetWindowHeight(); }
  int MouseX() { return qenPlatform::cInput->m_pointerX.load(); }
  int MouseY() { return qenPlatform::cInput->m_pointerY.load(); }
  // Variables that hold secrets are not there for scripts.
  bool GetCvarValue(const qenStr& name, qenStr& out) {
    qenCvar* cvar = Cvar_Find(name.c_str());
    if (cvar == nullptr || (cvar->GetFlags() & CVF_SECRET) != 0) {
      return false;
    }
    out = cvar->GetString();
    return true;
  }

 private:
  char m_unused = 0;
};
static_assert(sizeof(qenScriptSys) == 1);

qenScriptSys g_scriptSys;

// ---------------------------------------------------------------------------------------
// qDict: a value type with its own storage, so a script copy never shares the buckets
// of the dictionary it came from.

void DictConstruct(qenDict* self) { new (self) qenDict(); }
void DictCopyConstruct(qenDict* self, const qenDict& other) { new (self) qenDict(other); }
void DictDestruct(qenDict* self) { self->~qenDict(); }
qenDict& DictAssign(qenDict& self, const qenDict& other) {
  if (&self != &other) {
    self = other;
  }
  return self;
}

void DictAdd(qenDict& self, const qenStr& key, const qenStr& value) { self.Add(key, value); }
void DictEmpty(qenDict& self) { self.Empty(); }
void DictSetValue(qenDict& self, const qenStr& key, const qenStr& value) { self.SetValue(key.c_str(), value.c_str()); }
bool DictHasKey(const qenDict& self, const qenStr& key) { return self.HasKey(key.c_str()); }
bool DictGetFloat(const qenDict& self, const qenStr& key, float& out, float defaultValue) {
  return self.GetFloat(key.c_str(), out, defaultValue);
}
bool DictGetInt(const qenDict& self, const qenStr& key, int& out, int defaultValue) {
  return self.GetInt(key.c_str(), out, defaultValue);
}
bool DictGetBool(const qenDict& self, const qenStr& key, bool& out, bool defaultValue) {
  return self.GetBool(key.c_str(), out, defaultValue);
}
bool DictGetString(const qenDict& self, const qenStr& key, qenStr& out) { return self.GetString(key.c_str(), out); }
bool DictGetVector(const qenDict& self, const qenStr& key, qenVec3& out) { return self.GetVector(key.c_str(), out); }

void RegisterDictReaders(asIScriptEngine* engine, const char* type) {
  using namespace qenScript;
  RegisterMethod(engine, type, "bool GetFloat(const qStr &in, float &out, const float defaultValue = 0)",
                 ObjFirst<&DictGetFloat>());
  RegisterMethod(engine, type, "bool GetInt(const qStr &in, int &out, const int defaultValue = 0)",
                 ObjFirst<&DictGetInt>());
  RegisterMethod(engine, type, "bool GetBool(const qStr &in, bool &out, const bool defaultValue = false)",
                 ObjFirst<&DictGetBool>());
  RegisterMethod(engine, type, "bool GetString(const qStr &in, qStr &out)", ObjFirst<&DictGetString>());
  RegisterMethod(engine, type, "bool GetVector(const qStr &in, qVec3 &out)", ObjFirst<&DictGetVector>());
}

}  // namespace

namespace qenScriptTypes {

using namespace qenScript;

void RegisterSys(asIScriptEngine* engine) {
  using S = qenScriptSys;
  static constexpr const char* T = "qSys";
  CheckRegistration(engine->RegisterObjectType(T, sizeof(S), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS), T, T);
  const auto native = [](asSFuncPtr function) { return binding_t{function, asCALL_THISCALL}; };
  RegisterMethod(engine, T, "void Print(const qStr &in)", native(asMETHOD(S, Print)));
  RegisterMethod(engine, T, "void Warning(const qStr &in)", native(asMETHOD(S, Warning)));
  RegisterMethod(engine, T, "int VideoWidth()", native(asMETHOD(S, VideoWidth)));
  RegisterMethod(engine, T, "int VideoHeight()", native(asMETHOD(S, VideoHeight)));
  RegisterMethod(engine, T, "int Mouse_X()", native(asMETHOD(S, MouseX)));
  RegisterMethod(engine, T, "int Mouse_Y()", native(asMETHOD(S, MouseY)));
  RegisterMethod(engine, T, "const bool GetCvarValue(const qStr &in, qStr &out)", native(asMETHOD(S, GetCvarValue)));
  CheckRegistration(engine->RegisterGlobalProperty("qSys Sys", &g_scriptSys), T, "qSys Sys");
}

void RegisterDict(asIScriptEngine* engine) {
  static constexpr const char* T = "qDict";
  CheckRegistration(engine->RegisterObjectType(T, sizeof(qenDict), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK), T, T);
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", ObjFirst<&DictConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qDict &in)", ObjFirst<&DictCopyConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_DESTRUCT, "void f()", ObjFirst<&DictDestruct>());
  RegisterMethod(engine, T, "qDict &opAssign(const qDict &in)", ObjFirst<&DictAssign>());
  RegisterMethod(engine, T, "void Add(const qStr &in, const qStr &in)", ObjFirst<&DictAdd>());
  RegisterMethod(engine, T, "void Empty(void)", ObjFirst<&DictEmpty>());
  RegisterMethod(engine, T, "void SetValue(const qStr &in, const qStr &in)", ObjFirst<&DictSetValue>());
  RegisterMethod(engine, T, "const bool HasKey(const qStr &in)", ObjFirst<&DictHasKey>());
  RegisterDictReaders(engine, T);

  static constexpr const char* M = "qDictMem";
  CheckRegistration(engine->RegisterObjectType(M, sizeof(qenDict), asOBJ_REF | asOBJ_NOCOUNT), M, M);
  RegisterDictReaders(engine, M);
}

void RegisterBitDelta(asIScriptEngine* engine) {
  using B = qenBitDeltaBuffer;
  static constexpr const char* T = "qBitDelta";
  CheckRegistration(engine->RegisterObjectType(T, sizeof(B), asOBJ_REF | asOBJ_NOCOUNT), T, T);
  RegisterMethod(engine, T, "bool WriteByte(const uint8 i)", Method<&B::WriteByte>());
  RegisterMethod(engine, T, "uint8 ReadByte(void)", Method<&B::ReadByte>());
}

}  // namespace qenScriptTypes
