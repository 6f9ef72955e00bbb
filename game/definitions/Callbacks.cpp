#include "game/definitions/Callbacks.h"

#include "engine/common/Map.h"
#include "engine/framework/DefManager.h"
#include "engine/script/ScriptManager.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/StartupScreen.h"

qenArray<qenSkarnScriptFunction*> nCallbacks(64);

namespace {

// A function of the script host's compiled module, called on its shared context.
class scriptHostFunction_t final : public qenSkarnScriptFunction {
 public:
  explicit scriptHostFunction_t(AngelScript::asIScriptFunction* function) : m_pFunction(function) {}

  int GetParamCount() const override { return static_cast<int>(m_pFunction->GetParamCount()); }

  bool Invoke(const qenSkarnScriptArg* args, int count, int32_t* result) override {
    AngelScript::asIScriptContext* context = qen::cScriptManager->GetContext();
    if (context == nullptr) {
      return false;
    }
    const bool nested = context->GetState() == AngelScript::asEXECUTION_ACTIVE;
    if (!qen::cScriptManager->Prepare(m_pFunction)) {
      return false;
    }
    for (int i = 0; i < count && i < MAX_ARGS; i++) {
      if (args[i].kind == qenSkarnScriptArg::KIND_OBJECT) {
        context->SetArgObject(static_cast<AngelScript::asUINT>(i), args[i].object);
      } else if (args[i].kind == qenSkarnScriptArg::KIND_AI) {
        context->SetArgObject(static_cast<AngelScript::asUINT>(i), args[i].ai);
      } else {
        context->SetArgDWord(static_cast<AngelScript::asUINT>(i), static_cast<AngelScript::asDWORD>(args[i].value));
      }
    }
    const bool finished = qen::cScriptManager->Execute();
    if (result != nullptr) {
      // A call nested in a running script has its state popped by Execute, so its
      // return value is no longer there: it reads 0.
      const bool readable = finished && !nested &&
                            m_pFunction->GetReturnTypeId() != AngelScript::asTYPEID_VOID;
      *result = readable ? static_cast<int32_t>(context->GetReturnDWord()) : 0;
    }
    return finished;
  }

 private:
  AngelScript::asIScriptFunction* m_pFunction;
};

// Hands out one function per declaration of the current module and keeps it (or its
// absence) until the next Release or a new module: the play loop asks for the level's
// hooks every tic, and a wrapper made per ask would pile up for as long as the level runs.
class scriptHostSource_t final : public qenSkarnScriptFunctionSource {
 public:
  ~scriptHostSource_t() override { Release(); }

  qenSkarnScriptFunction* Find(const char* declaration) override {
    AngelScript::asIScriptModule* module = qen::cScriptManager->GetModule();
    if (module == nullptr || declaration == nullptr) {
      return nullptr;
    }
    // A module compiled since the last ask is told by its missing mark, even where it
    // took the address of the one released before it.
    if (module->GetUserData(ModuleMark()) != this) {
      Release();
      module->SetUserData(this, ModuleMark());
    }
    if (const functionMap_t::node_t* node = m_functions.Find(declaration)) {
      return node->value;
    }
    AngelScript::asIScriptFunction* function = module->GetFunctionByDecl(declaration);
    qenSkarnScriptFunction* wrapper = function != nullptr ? new scriptHostFunction_t(function) : nullptr;
    m_functions.Add(qenStr(declaration), wrapper);
    return wrapper;
  }

  void Release() override {
    for (const functionMap_t::node_t& node : m_functions) {
      delete node.value;
    }
    m_functions.Clear();
  }

 private:
  using functionMap_t = qenTMap<qenSkarnScriptFunction*, qenStr, const char*>;

  // The module's user-data slot this source marks: an address no one else uses.
  static AngelScript::asPWORD ModuleMark() {
    static const char s_mark = 0;
    return reinterpret_cast<AngelScript::asPWORD>(&s_mark);
  }

  functionMap_t m_functions;
};

scriptHostSource_t& ScriptHostSource() {
  static scriptHostSource_t s_source;
  return s_source;
}

qenSkarnScriptFunctionSource* g_pSource = nullptr;

}  // namespace

qenSkarnScriptFunctionSource* SetScriptFunctionSource(qenSkarnScriptFunctionSource* source) {
  qenSkarnScriptFunctionSource* previous = g_pSource;
  g_pSource = source;
  return previous;
}

qenSkarnScriptFunctionSource& ScriptFunctionSource() {
  return g_pSource != nullptr ? *g_pSource : ScriptHostSource();
}

void LoadCallbackDefinitions() {
  qenSkarnStartupScreen::Printf("...Parsing callback definitions\n");
  // No slot keeps a function of an earlier module.
  for (qenSkarnScriptFunction*& slot : nCallbacks) {
    slot = nullptr;
  }
  ScriptFunctionSource().Release();

  qenIndexedDefManager manager;
  manager.Load("Callback", "defs/");
  const qenIndexedDefManager::indexMap_t* map = manager.GetMap();
  if (map == nullptr) {
    return;
  }
  for (const auto& node : *map) {
    const int32_t id = node.key;
    if (id < 0) {
      // Would index before the table.
      qenSkarnDeveloperMessages::Warning("LoadCallbackDefinitions: Callback id %d is negative and is ignored\n", id);
      continue;
    }
    if (static_cast<uint32_t>(id) >= nCallbacks.Length()) {
      nCallbacks.SetLength(static_cast<uint32_t>(id) + 1);  // new slots are null
    }
    for (const qenIndexedDefManager::indexedDefEntry_s& entry : node.value) {
      qenStr declaration;
      if (entry.def && entry.def->GetString("decl", declaration)) {
        nCallbacks[static_cast<uint32_t>(id)] = ScriptFunctionSource().Find(declaration.c_str());
      }
    }
  }
}

void FreeCallbackDefinitions() {
  nCallbacks.Clear();
  ScriptFunctionSource().Release();
}
