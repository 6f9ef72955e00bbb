/*
 * Ties a native owner to an AngelScript class: Bind resolves the class and its hook functions,
 * CreateInstance builds the script object, and a method call then runs through PrepareMethod and
 * ExecuteMethod as a pair. Factory and method lookups go through m_pType, so Spawn has to succeed
 * first. Both ways of running script code share one context, and each pops the state it pushed so
 * that an interrupted script can go on.
 */
#include "game/script/ScriptObject.h"

#include "engine/platform/PlatformApp.h"
#include "engine/script/ScriptManager.h"

using namespace AngelScript;

namespace {

// Indexed by baseHook_e, so the order has to match it: HOOK_SPAWN is 2 and entry 2 is "void
// OnSpawn()". A swapped pair would still compile but run the wrong hook.
constexpr const char* BASE_HOOKS[qenSkarnScriptObject::NUM_BASE_HOOKS] = {
    "void OnTick()", "void OnBeginLevel()", "void OnSpawn()", "void OnEndLevel()", "void OnRestore()"};

}  // namespace

qenSkarnScriptObject::~qenSkarnScriptObject() { m_instance.ReleaseHandle(); }

bool qenSkarnScriptObject::Spawn(const char* className) {
  m_pType = nullptr;
  asIScriptModule* module = qen::cScriptManager->GetModule();
  if (module == nullptr || className == nullptr || className[0] == '\0') {
    qenPlatform::cApp->Warning("qenSkarnScriptObject::Spawn: no script class \"%s\"\n", className ? className : "");
    return false;
  }
  m_pType = module->GetTypeInfoByName(className);
  // A name can also resolve to something like an enum, which has no script object behind it; the
  // flag test turns those away.
  if (m_pType == nullptr || (m_pType->GetFlags() & asOBJ_SCRIPT_OBJECT) == 0) {
    m_pType = nullptr;
    qenPlatform::cApp->Warning("qenSkarnScriptObject::Spawn: no script class \"%s\"\n", className);
    return false;
  }
  return true;
}

bool qenSkarnScriptObject::Bind(const char* className) {
  if (!Spawn(className)) {
    return false;
  }
  LookupHooks();
  return true;
}

bool qenSkarnScriptObject::CallByIndex(int index) {
  return index >= 0 && index < NUM_BASE_HOOKS && CallMethod(m_baseHooks[index]);
}

bool qenSkarnScriptObject::CreateInstance(const char* factoryDeclaration) {
  // The old instance goes first, so after any failure below the object has no instance rather than
  // a stale one.
  m_instance.ReleaseHandle();
  if (m_pType == nullptr) {
    return false;
  }
  asIScriptFunction* factory = m_pType->GetFactoryByDecl(factoryDeclaration);
  asIScriptContext* context = qen::cScriptManager->GetContext();
  if (factory == nullptr || context == nullptr) {
    qenPlatform::cApp->Warning("qenSkarnScriptObject::CreateInstance: no factory \"%s\"\n", factoryDeclaration);
    return false;
  }
  const bool pushed = context->GetState() == asEXECUTION_ACTIVE;
  if (pushed && context->PushState() < 0) {
    return false;
  }
  bool made = false;
  if (context->Prepare(factory) >= 0) {
    context->SetArgObject(0, m_pOwner);
    const int result = context->Execute();
    if (result == asEXECUTION_FINISHED) {
      // The factory returns a handle, so the return slot holds a pointer to the object and needs
      // one dereference.
      if (void* object = *static_cast<void**>(context->GetAddressOfReturnValue())) {
        m_instance.Set(object, m_pType);
        made = true;
      }
    } else if (result == asEXECUTION_EXCEPTION) {
      // The text is copied before PopState, because the string belongs to the context whose state
      // is about to be replaced.
      const qenStr text = context->GetExceptionString() ? context->GetExceptionString() : "Script exception";
      if (pushed) {
        context->PopState();
      }
      qenPlatform::cApp->Error("%s", text.c_str());
      return false;
    }
  }
  if (pushed) {
    context->PopState();
  }
  return made;
}

asIScriptFunction* qenSkarnScriptObject::FindMethod(const char* declaration) const {
  return m_pType != nullptr ? m_pType->GetMethodByDecl(declaration) : nullptr;
}

void qenSkarnScriptObject::LookupHooks() {
  for (int i = 0; i < NUM_BASE_HOOKS; i++) {
    m_baseHooks[i] = FindMethod(BASE_HOOKS[i]);
  }
}

int qenSkarnScriptObject::PrepareMethod(asIScriptFunction* method) {
  asIScriptContext* context = qen::cScriptManager->GetContext();
  if (method == nullptr || GetInstance() == nullptr || context == nullptr) {
    return -1;
  }
  const int state = context->GetState();
  if (state == asEXECUTION_ACTIVE && context->PushState() < 0) {
    return -1;
  }
  if (context->Prepare(method) < 0 || context->SetObject(GetInstance()) < 0) {
    if (state == asEXECUTION_ACTIVE) {
      context->PopState();
    }
    return -1;
  }
  // The state read before the push is returned, since Prepare has changed it by now.
  // asEXECUTION_ACTIVE tells ExecuteMethod that there is a state to pop.
  return state;
}

bool qenSkarnScriptObject::ExecuteMethod(int state, void (*readReturn)(asIScriptContext*, void*), void* out) {
  asIScriptContext* context = qen::cScriptManager->GetContext();
  if (state < 0 || context == nullptr) {
    return false;
  }
  const int result = context->Execute();
  const bool finished = result == asEXECUTION_FINISHED;
  // Has to happen before PopState, which discards the finished call together with its return
  // value.
  if (finished && readReturn != nullptr) {
    readReturn(context, out);
  }
  qenStr exception;
  if (result == asEXECUTION_EXCEPTION) {
    exception = context->GetExceptionString() ? context->GetExceptionString() : "Script exception";
  }
  if (state == asEXECUTION_ACTIVE && context->IsNested()) {
    context->PopState();
  }
  if (!exception.IsEmpty()) {
    qenPlatform::cApp->Error("%s", exception.c_str());
  }
  return finished;
}

bool qenSkarnScriptObject::CallMethod(asIScriptFunction* method) { return ExecuteMethod(PrepareMethod(method)); }
