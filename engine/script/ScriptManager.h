#pragma once
// The script host: one script engine for the whole program, one execution context
// through which every call runs, and one module "core" compiled from the preprocessed
// "scripts/main.txt". Init registers the engine's own script types, lets the game
// register its API (every "OnScriptObjectInit" delegate of GetInitDelegates), compiles
// the module and runs its "void main()". Native code then calls script functions by
// declaration: Prepare, set the arguments on GetContext(), Execute; a native function
// called by a running script may do the same (the context's state is pushed and popped).
//
// All memory of the script library comes from the "script" tagged heap, which Shutdown
// purges after releasing the engine.
//
// Threading: no lock. Init, Shutdown, the console commands and every call into script
// are made by the thread that runs the game instance, one at a time.

#include <cstdint>

#include "engine/common/Delegate.h"
#include "engine/script/AngelScript.h"

class qenScriptManager {
 public:
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  // Compiles a loose file of the base folder into a module of its own and runs the
  // declared function; the module goes when the function finishes.
  virtual void CallFile(const char* fileName, const char* declaration) = 0;
  // Runs the core module's function of that declaration (nothing when there is none).
  virtual void Call(const char* declaration) = 0;
  virtual void BeginNestedCall() = 0;
  virtual void EndNestedCall() = 0;
  // False for a null function, a suspended context or a failed preparation.
  virtual bool Prepare(AngelScript::asIScriptFunction* function) = 0;
  virtual bool PrepareByDecl(const char* declaration) = 0;
  // True when the function finished (or was suspended); false after an exception or an
  // aborted run, when there is no return value to read.
  virtual bool Execute() = 0;
  // Ends the process with the report of the script exception that just ended a run on
  // the context (as the exception callback wrote it), or with `fallback` when there is
  // none. For natives that run script methods on the context themselves.
  virtual void RaiseScriptException(const char* fallback) = 0;
  virtual int RegisterMethod(const char* type, const char* declaration, const AngelScript::asSFuncPtr& method) = 0;
  virtual bool IsMaxPortability() = 0;
  virtual ~qenScriptManager() = default;

  // The handles other parts call scripts through; null before the first Init.
  virtual AngelScript::asIScriptEngine* GetEngine() = 0;
  virtual AngelScript::asIScriptContext* GetContext() = 0;
  virtual AngelScript::asIScriptModule* GetModule() = 0;

  // The map whose "OnScriptObjectInit" delegates Init invokes (ScriptEvents()).
  static qenEventMap& GetInitDelegates();

  // How Compile asks the engine to stop after a declined recompile; the default calls
  // the engine's Quit. Tests record the request instead. Null restores the default.
  using quitRequestFn_t = void (*)();
  static quitRequestFn_t SetQuitRequest(quitRequestFn_t request);
};

namespace qen {
extern qenScriptManager* const cScriptManager;
}

// Script runs on any context: how deeply they are nested now and how many have ended.
// Native code that keeps copies of what a script may write (a script writes object and
// sprite fields directly) trusts them only while no script runs and none has ended since
// it took them. Every Execute of a context goes through Execute here.
namespace qenScriptRuns {
int Depth();
uint32_t Ended();
// The context's Execute, counted as a run.
int Execute(AngelScript::asIScriptContext* context);
struct scope_t {
  scope_t();
  ~scope_t();
  scope_t(const scope_t&) = delete;
  scope_t& operator=(const scope_t&) = delete;
};
}  // namespace qenScriptRuns

// g_dumpscripts: "Dumps compiled level scripts to disk".
class qenCvar;
extern qenCvar cvarDumpScripts;
