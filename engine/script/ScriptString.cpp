/*
 * Gives scripts the engine string as qStr and stores the literals of compiled scripts as shared,
 * counted constants. The library asks the factory for a constant by text and later gives it back
 * by address, so each cache entry can be found by either key, and both must hash alike.
 * Registration first creates the type, then attaches the factory to it, then adds the operations,
 * some directly from the string class and some through the small adapters in this file.
 */
#include "engine/script/ScriptString.h"

#include <cstring>
#include <new>

#include "engine/common/Assert.h"
#include "engine/script/ScriptBinding.h"

using namespace AngelScript;

const void* qenScriptStringFactory::GetStringConstant(const char* data, asUINT length) {
  stringKey_s key;
  // A null pointer counts as empty text whatever length comes with it.
  key.bytes.assign(data != nullptr ? data : "", data != nullptr ? length : 0);
  cache_t::node_t* node = m_cache.Find(key);
  if (node == nullptr) {
    constant_s constant;
    constant.value = key.bytes.c_str();
    node = m_cache.Add(key, constant);
    // Set only once the node exists, because the address is that of the string inside the node.
    // The library keeps this address, so a node must not move while its constant is in use.
    node->key.constant = &node->value.value;
  }
  // The count starts at 0, so the first request makes it 1. Two requests for "abc" give 2 and the
  // same address; the second release brings it to 0 and removes the entry.
  node->value.refCount++;
  return &node->value.value;
}

int qenScriptStringFactory::ReleaseStringConstant(const void* str) {
  if (str == nullptr) {
    return 0;
  }
  // The lookup hashes the string behind the address and then compares addresses, so str must still
  // point at a live string, and a constant's text must not change while it is cached.
  cache_t::node_t* node = m_cache.Find(constantAddress_s{static_cast<const qenStr*>(str)});
  if (node != nullptr && --node->value.refCount <= 0) {
    m_cache.Remove(node);
  }
  // An address that is not in the cache also gives 0 and changes nothing.
  return 0;
}

int qenScriptStringFactory::GetRawStringData(const void* str, char* data, asUINT* length) const {
  // Either output may be null: the library asks for the length first, then calls again with a
  // buffer of that size. No terminating zero is written.
  if (str == nullptr) {
    return -1;
  }
  const qenStr& text = *static_cast<const qenStr*>(str);
  const asUINT count = static_cast<asUINT>(text.Length());
  if (length != nullptr) {
    *length = count;
  }
  if (data != nullptr && count != 0) {
    memcpy(data, text.c_str(), count);
  }
  return 0;
}

qenScriptStringFactory& ScriptStringFactory() {
  static qenScriptStringFactory s_factory;
  return s_factory;
}

namespace {

void Construct(qenStr* self) { new (self) qenStr(); }
void CopyConstruct(qenStr* self, const qenStr& other) { new (self) qenStr(other); }
void Destruct(qenStr* self) { self->~qenStr(); }

// The conditional is evaluated before the append, so the whole word "true" or "false" is added.
qenStr& AddAssignBool(qenStr& self, bool value) { return self += value ? "true" : "false"; }

// The pattern goes in as a C string and so ends at its first zero byte.
int64_t IndexOf(const qenStr& self, const qenStr& pattern) { return self.IndexOf(pattern.c_str()); }

// The byte at an index; outside the text the check fails and 0 is read, nothing beyond.
int8_t ByteAt(const qenStr& self, int64_t index) {
  // Worked out apart from the check, so the return below does not depend on what the check does.
  // For a text of length 3, indexes 0 to 2 are inside; 3 and -1 are not.
  const bool inside = index >= 0 && static_cast<uint64_t>(index) < self.Length();
  if (!inside) {
    const int64_t length = static_cast<int64_t>(self.Length());
    QEN_ASSERT(index >= 0 && index < length);
    return 0;
  }
  // Bytes above 127 come out negative: 0xE9 reads as -23.
  return static_cast<int8_t>(self.c_str()[index]);
}

bool Equals(qenScript::ScriptRef<const qenStr> self, qenScript::ScriptRef<const qenStr> other) { return *self == *other; }

}  // namespace

namespace qenScriptTypes {

void RegisterString(asIScriptEngine* engine) {
  using namespace qenScript;
  static constexpr const char* T = "qStr";
  CheckRegistration(engine->RegisterObjectType(T, ScriptSize<qenStr>(), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK), T, T);
  // The factory is tied to a type by name, so qStr must be registered by now. The engine keeps the
  // address, which stays valid because the factory is a function static.
  CheckRegistration(engine->RegisterStringFactory(T, &ScriptStringFactory()), T, "string factory");

  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f()", GenericObjFirstFn<&Construct>());
  RegisterBehaviour(engine, T, asBEHAVE_CONSTRUCT, "void f(const qStr &in)", GenericObjFirstFn<&CopyConstruct>());
  RegisterBehaviour(engine, T, asBEHAVE_DESTRUCT, "void f()", GenericObjFirstFn<&Destruct>());
  // The casts here and below pick one overload of a member; its bare name would be ambiguous as a
  // template argument. The chosen signature has to agree with the script declaration beside it.
  RegisterMethod(engine, T, "uint Hash(void) const",
                 GenericMethod<static_cast<uint32_t (qenStr::*)() const>(&qenStr::Hash)>());
  RegisterMethod(engine, T, "qStr &ToUpper(void)", GenericMethod<&qenStr::ToUpper>());
  RegisterMethod(engine, T, "qStr &ToLower(void)", GenericMethod<&qenStr::ToLower>());
  RegisterMethod(engine, T, "qStr &opAssign(const qStr &in)",
                 GenericMethod<static_cast<qenStr& (qenStr::*)(const qenStr&)>(&qenStr::operator=)>());
  RegisterMethod(engine, T, "qStr opAdd(const qStr &in) const",
                 GenericMethod<static_cast<qenStr (qenStr::*)(const qenStr&) const>(&qenStr::operator+)>());
  RegisterMethod(engine, T, "qStr opAdd(bool) const",
                 GenericMethod<static_cast<qenStr (qenStr::*)(bool) const>(&qenStr::operator+)>());
  RegisterMethod(engine, T, "qStr opAdd(int) const",
                 GenericMethod<static_cast<qenStr (qenStr::*)(int) const>(&qenStr::operator+)>());
  RegisterMethod(engine, T, "qStr opAdd(float) const",
                 GenericMethod<static_cast<qenStr (qenStr::*)(float) const>(&qenStr::operator+)>());
  RegisterMethod(engine, T, "qStr &opAddAssign(const qStr &in)",
                 GenericMethod<static_cast<qenStr& (qenStr::*)(const qenStr&)>(&qenStr::operator+=)>());
  RegisterMethod(engine, T, "qStr &opAddAssign(bool)", GenericObjFirstFn<&AddAssignBool>());
  RegisterMethod(engine, T, "int Atoi(void) const", GenericMethod<&qenStr::Atoi>());
  RegisterMethod(engine, T, "float Atof(void) const", GenericMethod<&qenStr::Atof>());
  RegisterMethod(engine, T, "bool Contains(const qStr &in) const",
                 GenericMethod<static_cast<bool (qenStr::*)(const qenStr&) const>(&qenStr::Contains)>());
  RegisterMethod(engine, T, "bool ContainsNoCase(const qStr &in) const",
                 GenericMethod<static_cast<bool (qenStr::*)(const qenStr&) const>(&qenStr::ContainsNoCase)>());
  RegisterMethod(engine, T, "int64 IndexOf(const qStr &in) const", GenericObjFirstFn<&IndexOf>());
  // Returns the byte by value, so a script can read text[i] but not write through it.
  RegisterMethod(engine, T, "int8 opIndex(const int64)", GenericObjFirstFn<&ByteAt>());

  // The one qStr operation whose binding depends on the library build: the native convention is
  // used only where the library supports it.
  if (IsMaxPortability()) {
    RegisterMethod(engine, T, "bool opEquals(const qStr& in)", GenericObjFirstFn<&Equals>());
  } else {
    RegisterMethod(engine, T, "bool opEquals(const qStr& in)",
                   {asFunctionPtr(&Equals), static_cast<asDWORD>(asCALL_CDECL_OBJFIRST)});
  }
}

}  // namespace qenScriptTypes
