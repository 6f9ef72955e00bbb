/*
 * Ties a native object to an instance of a script class and runs that instance's methods on the
 * script manager's shared context. Spawn resolves the class, CreateInstance runs its factory, and
 * each call then goes through PrepareMethod, optional argument setting and ExecuteMethod. Since a
 * call may come from inside a running script, an active context is pushed before preparing and
 * popped by EndRun. Serialize and Deserialize pass a dictionary through optional script hooks and
 * store it beside the class name.
 */
#include "game/core/ScriptObject.h"

#include <cstring>

#include "engine/common/Dict.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptManager.h"
#include "game/core/DeveloperMessages.h"

using namespace AngelScript;

namespace {

constexpr const char* TICK_HOOK = "void OnTick()";
constexpr const char* SERIALIZE_HOOK = "void OnSerialize(qDict& out)";
constexpr const char* DESERIALIZE_HOOK = "void OnDeserialize(qDict& in)";

asIScriptContext* Context() { return qen::cScriptManager->GetContext(); }

// Hands a finished or failed run's context back: a run left suspended or aborted is
// ended for good (its result is never read), a pushed state popped, and an exception's
// text returned. The library keeps a pause or abort request until the next preparation,
// so the interrupted script would stop at once: preparing the same function again drops
// it before the pop.
qenStr EndRun(asIScriptContext* context, int result, int priorState) {
  // The text is put into a string before the pop, since the context's exception belongs to the run
  // being discarded.
  qenStr exception;
  if (result == asEXECUTION_EXCEPTION) {
    const char* text = context->GetExceptionString();
    exception = text != nullptr && text[0] != '\0' ? text : "Script exception";
  } else if (result == asEXECUTION_SUSPENDED || result == asEXECUTION_ABORTED) {
    asIScriptFunction* function = context->GetFunction();
    context->Abort();
    if (function != nullptr) {
      context->Prepare(function);
    }
  }
  // priorState must be the state read before the push: only an active context was pushed, and an
  // unmatched pop would upset the outer script's run.
  if (priorState == asEXECUTION_ACTIVE) {
    context->PopState();
  }
  return exception;
}

bool Damaged(const char* what) {
  qenPlatform::cApp->Warning("qenSkarnScriptObject::Deserialize: damaged %s\n", what);
  return false;
}

}  // namespace

qenSkarnScriptObject::~qenSkarnScriptObject() {
  // Cleared before the release, so GetInstance returns null to anything that runs while the handle
  // lets go.
  m_pInstance = nullptr;
  m_instance.ReleaseHandle();
}

bool qenSkarnScriptObject::Spawn(const char* className) {
  const char* name = className != nullptr ? className : "";
  asIScriptModule* module = qen::cScriptManager->GetModule();
  if (module == nullptr) {
    qenPlatform::cApp->Error("qenSkarnScriptObject::Spawn: attempted to spawn %s while no script is loaded", name);
    return false;
  }
  m_pType = nullptr;
  if (name[0] != '\0') {
    m_pType = module->GetEngine()->GetTypeInfoById(module->GetTypeIdByDecl(name));
  }
  // Only a class the scripts declare can be spawned; an engine type by that name cannot.
  if (m_pType == nullptr || (m_pType->GetFlags() & asOBJ_SCRIPT_OBJECT) == 0) {
    // A rejected engine type is dropped too, so after a failure m_pType is null and method lookups
    // find nothing.
    m_pType = nullptr;
    qenPlatform::cApp->Error("qenSkarnScriptObject::Spawn: %s not found\n", name);
    return false;
  }
  m_className = name;
  return true;
}

bool qenSkarnScriptObject::Bind(const char* className) {
  if (!Spawn(className)) {
    return false;
  }
  // For a class Foo this builds "Foo @Foo" followed by the text of FactoryParameters(), which must
  // match the script constructor's parameters exactly for the factory to be found. Bind's result
  // reports only that the class was found; GetInstance tells whether an instance exists.
  CreateInstance(qenStr::Format("%s @%s%s", m_className.c_str(), m_className.c_str(), FactoryParameters()));
  LookupHooks();
  return true;
}

bool qenSkarnScriptObject::CallByIndex(asUINT index) {
  return m_pType != nullptr && CallMethod(m_pType->GetMethodByIndex(index, true));
}

bool qenSkarnScriptObject::CreateInstance(const char* factoryDeclaration) {
  m_pInstance = nullptr;
  m_instance.ReleaseHandle();
  asIScriptFunction* factory = m_pType != nullptr ? m_pType->GetFactoryByDecl(factoryDeclaration) : nullptr;
  asIScriptContext* context = Context();
  if (factory == nullptr || context == nullptr) {
    qenPlatform::cApp->Warning("qenSkarnScriptObject::CreateInstance: %s not found\n", factoryDeclaration);
    return false;
  }
  const int state = context->GetState();
  if (state == asEXECUTION_ACTIVE && context->PushState() < 0) {
    return false;
  }
  if (context->Prepare(factory) < 0) {
    // Nothing ran, so passing the finished result makes EndRun do no more than pop a pushed state.
    EndRun(context, asEXECUTION_FINISHED, state);
    return false;
  }
  context->SetArgObject(0, m_pOwner);
  const int result = qenScriptRuns::Execute(context);
  if (result == asEXECUTION_FINISHED) {
    // The return value is a handle, so its address holds the object pointer. The object must be
    // stored in m_instance before EndRun, as popping the state discards the context's return
    // value.
    if (void* object = *static_cast<void**>(context->GetAddressOfReturnValue())) {
      m_instance.Set(object, m_pType);
      m_pInstance = object;
    }
  }
  const qenStr exception = EndRun(context, result, state);
  if (!exception.IsEmpty()) {
    // Raised only after EndRun, when the context is back with the interrupted script, if there was
    // one.
    qen::cScriptManager->RaiseScriptException(exception.c_str());
    return false;
  }
  return m_pInstance != nullptr;
}

void* qenSkarnScriptObject::GetInstance() const {
  // The raw pointer counts only while the handle still holds the same object and type, so a
  // changed or emptied handle yields null instead of a stale pointer.
  return m_pInstance != nullptr && m_instance.GetObject() == m_pInstance && m_instance.GetType() == m_pType
             ? m_pInstance
             : nullptr;
}

asIScriptFunction* qenSkarnScriptObject::FindMethod(const char* declaration) const {
  return m_pType != nullptr ? m_pType->GetMethodByDecl(declaration, true) : nullptr;
}

void qenSkarnScriptObject::LookupHooks() { m_pTickHook = FindMethod(TICK_HOOK); }

// Returns the context's state from before the call, which is never negative, or -1 on failure.
// Arguments are set after this succeeds, and the value must then go to ExecuteMethod, or a pushed
// state would stay on the context.
int qenSkarnScriptObject::PrepareMethod(asIScriptFunction* method) {
  asIScriptContext* context = Context();
  void* instance = GetInstance();
  if (method == nullptr || instance == nullptr || context == nullptr) {
    return -1;
  }
  const int state = context->GetState();
  if (state == asEXECUTION_ACTIVE && context->PushState() < 0) {
    return -1;
  }
  if (context->Prepare(method) < 0 || context->SetObject(instance) < 0) {
    EndRun(context, asEXECUTION_FINISHED, state);
    return -1;
  }
  return state;
}

bool qenSkarnScriptObject::ExecuteMethod(int state, void (*readReturn)(asIScriptContext*, void*), void* out) {
  asIScriptContext* context = Context();
  if (state < 0 || context == nullptr) {
    return false;
  }
  const int result = qenScriptRuns::Execute(context);
  const bool finished = result == asEXECUTION_FINISHED;
  // The return value is read before EndRun, because the pop restores the outer call. A suspended
  // or aborted run gives false without raising an exception.
  if (finished && readReturn != nullptr) {
    readReturn(context, out);
  }
  const qenStr exception = EndRun(context, result, state);
  if (!exception.IsEmpty()) {
    qen::cScriptManager->RaiseScriptException(exception.c_str());
  }
  return finished;
}

bool qenSkarnScriptObject::CallMethod(asIScriptFunction* method) { return ExecuteMethod(PrepareMethod(method)); }

// Two blocks are written in every case, the name and then the data, since Deserialize expects
// both. Without an instance or hook, or when the hook does not finish, the data archive is empty.
void qenSkarnScriptObject::Serialize(qenArchive& out) {
  qenArchive data;
  if (asIScriptFunction* hook = GetInstance() != nullptr ? FindMethod(SERIALIZE_HOOK) : nullptr) {
    qenDict dict;
    const int state = PrepareMethod(hook);
    if (state >= 0) {
      // The hook takes the dictionary by reference, so dict must outlive the run.
      Context()->SetArgAddress(0, &dict);
      if (ExecuteMethod(state)) {
        data.WriteDict(dict);
      }
    }
  }
  // The length includes the terminator that Deserialize looks for: "Foo" is written as 4 bytes.
  out.AddBlock(m_className.c_str(), static_cast<int32_t>(m_className.Length()) + 1);
  out.AddArchive(data);
}

// False means damaged input only. An unbound object, a different class, a missing hook or a failed
// hook still gives true, and by then both blocks have been read, so the caller can go on with what
// follows.
bool qenSkarnScriptObject::Deserialize(qenArchive& in) {
  int32_t size = 0;
  const uint8_t* name = in.GetCurrentBlock() + 1 < in.GetBlockCount() ? in.ReadBlock(&size) : nullptr;
  // A terminator must lie inside the block before the bytes are used as a C string; otherwise
  // reading could run past its end.
  if (name == nullptr || size <= 0 || std::memchr(name, '\0', static_cast<size_t>(size)) == nullptr) {
    return Damaged("class name");
  }
  qenArchive data;
  if (in.GetCurrentBlock() + 1 >= in.GetBlockCount() || !in.ReadArchive(data)) {
    return Damaged("script data");
  }
  const char* saved = reinterpret_cast<const char*>(name);
  if (m_pType == nullptr) {
    // With no class bound, only the saved name is kept, which a later Bind can be given.
    m_className = saved;
    return true;
  }
  if (!(m_className == saved)) {
    // A save from other scripts: its data would not fit the bound class.
    qenSkarnDeveloperMessages::Warning("qenSkarnScriptObject::Deserialize: saved class %s differs from %s\n", saved,
                                      m_className.c_str());
    return true;
  }
  asIScriptFunction* hook = GetInstance() != nullptr ? FindMethod(DESERIALIZE_HOOK) : nullptr;
  if (hook == nullptr || data.GetBlockCount() == 0) {
    return true;
  }
  qenDict dict;
  data.ReadDict(dict);
  const int state = PrepareMethod(hook);
  if (state >= 0) {
    Context()->SetArgAddress(0, &dict);
    ExecuteMethod(state);
  }
  return true;
}
