/*
 * Hosts the script library for the game: one engine, one context and one core module, driven by
 * declaration strings. Init comes first, as it registers the types, compiles the core script and
 * runs its main; later calls go through Prepare and Execute, through Call, or through CallFile,
 * which builds a module of its own. Each of these ends in qenScriptRuns::Execute, which keeps the
 * run counters. Errors met inside library callbacks are parked in m_pendingFatal and raised by
 * FlushFatal after the library has returned. The qenScript helpers further down serve the binding
 * code and turn a failed registration into a fatal error.
 */
#include "engine/script/ScriptManager.h"

#include <angelscript/scriptarray.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "engine/script/ScriptBinding.h"
#include "engine/script/ScriptObjHandle.h"

using namespace AngelScript;

qenCvar cvarDumpScripts("g_dumpscripts", "0", "Dumps compiled level scripts to disk", CVF_BOOL | CVF_ARCHIVE, 0.0f,
                        1.0f, false, nullptr);

namespace {

// A request for 0 bytes becomes 1 byte, so the heap is not asked for an empty block.
void* ScriptAlloc(size_t size) { return QEN_MALLOC(size != 0 ? size : 1, qenMemory::ScriptHeap()); }

void ScriptFree(void* pointer) {
  if (pointer != nullptr) {
    QEN_FREE(pointer);
  }
}

void DefaultQuitRequest() { qen::cEngine->Quit(); }

// Null stands for DefaultQuitRequest; RequestQuit makes that choice at the moment of the call.
constinit std::atomic<qenScriptManager::quitRequestFn_t> s_quitRequest{nullptr};

double SecondsNow() { return static_cast<double>(Timer_Microseconds()) / 1000000.0; }

// "%s (%d, %d) : %s\n" built without a length limit (compiler messages quote the source).
qenStr FormatMessageLine(const asSMessageInfo& info) {
  qenStr line(info.section != nullptr ? info.section : "");
  line += " (";
  line += qenStr(info.row);
  line += ", ";
  line += qenStr(info.col);
  line += ") : ";
  line += info.message != nullptr ? info.message : "";
  line += "\n";
  return line;
}

// A callfile name must name a file inside the base folder: relative, no "..".
bool IsInsideBaseFolder(const char* name) {
  // Refuses an empty name, a leading slash of either kind and a colon anywhere, which covers drive
  // prefixes such as "c:".
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\' || strchr(name, ':') != nullptr) {
    return false;
  }
  const char* part = name;
  // The loop also handles the terminator as the end of a part, so a closing ".." is caught. "a/.."
  // fails because its last part is exactly two dots, while "a/..b" passes because that part is
  // three characters long.
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') {
        return false;
      }
      if (*p == '\0') {
        return true;
      }
      part = p + 1;
    }
  }
}

// The library callbacks are static and reach the object through Local(), so the state below
// belongs to a single instance.
class qenScriptManagerLocal final : public qenScriptManager {
 public:
  void Init() override;
  void Shutdown() override;
  void CallFile(const char* fileName, const char* declaration) override;
  void Call(const char* declaration) override;
  void BeginNestedCall() override;
  void EndNestedCall() override;
  bool Prepare(asIScriptFunction* function) override;
  bool PrepareByDecl(const char* declaration) override;
  void RaiseScriptException(const char* fallback) override;
  bool Execute() override;
  int RegisterMethod(const char* type, const char* declaration, const asSFuncPtr& method) override;
  bool IsMaxPortability() override { return qenScript::IsMaxPortability(); }

  asIScriptEngine* GetEngine() override { return m_pEngine; }
  asIScriptContext* GetContext() override { return m_pCtx; }
  asIScriptModule* GetModule() override { return m_pModule; }

  static void MessageCallback(const asSMessageInfo* info, void* param);
  static void ExceptionCallback(asIScriptContext* context, void* param);

 private:
  // False when the author declined the recompile and the engine was asked to quit.
  bool Compile();
  void LoadCoreScript(asIScriptModule* module);
  // Fatal reports met inside the library's callbacks wait until the library has
  // returned, so the process never unwinds through the library's own frames.
  void ReportFatal(const qenStr& text);
  void FlushFatal();
  // The exception text of a run that ended in an exception, when its callback left none.
  void NoteException(int result);
  void RequestQuit();

  // Shutdown releases the engine and the context. The module belongs to the engine and is never
  // released by itself.
  asIScriptEngine* m_pEngine = nullptr;
  asIScriptContext* m_pCtx = nullptr;
  asIScriptModule* m_pModule = nullptr;
  qenStr m_joinedScript;
  // Set by MessageCallback for an error of a core build in developer mode; Compile reads it after
  // Build to decide whether to offer a retry.
  bool m_bErrors = false;
  bool m_bCompiling = false;
  // The context state found by the latest Prepare or BeginNestedCall. Active means a script was
  // interrupted, so Execute or EndNestedCall has a pushed state to pop.
  int m_savedState = asEXECUTION_FINISHED;
  qenStr m_compilerMessages;

  bool m_bCallFileBuild = false;  // messages of a callfile build are collected, never fatal
  qenStr m_callFileMessages;
  // Empty means that nothing is waiting to be reported.
  qenStr m_pendingFatal;
};

// The program's one manager, built before main.
qenScriptManagerLocal s_manager;

qenScriptManagerLocal& Local() { return s_manager; }

void qenScriptManagerLocal::ReportFatal(const qenStr& text) {
  // The first report wins, so a later one cannot replace the text closest to the cause.
  if (m_pendingFatal.IsEmpty()) {
    m_pendingFatal = text;
  }
}

void qenScriptManagerLocal::FlushFatal() {
  if (m_pendingFatal.IsEmpty()) {
    return;
  }
  // The text is copied and the member cleared before Error is called, so the same report cannot be
  // raised twice if Error leaves by unwinding.
  qenStr text = m_pendingFatal;
  m_pendingFatal = "";
  qenPlatform::cApp->Error("%s", text.c_str());
}

void qenScriptManagerLocal::RaiseScriptException(const char* fallback) {
  // A text left by ExceptionCallback takes precedence. The constant covers a null or empty
  // fallback, so FlushFatal has something to report in every case.
  if (m_pendingFatal.IsEmpty()) {
    m_pendingFatal = fallback != nullptr && fallback[0] != '\0' ? fallback : "Script exception";
  }
  FlushFatal();
}

void qenScriptManagerLocal::NoteException(int result) {
  // Must run before the context is popped or prepared again, because the exception string belongs
  // to the run that just ended.
  if (result == asEXECUTION_EXCEPTION && m_pendingFatal.IsEmpty()) {
    const char* text = m_pCtx->GetExceptionString();
    m_pendingFatal = text != nullptr && text[0] != '\0' ? text : "Script exception";
  }
}

void qenScriptManagerLocal::RequestQuit() {
  // Loaded once into a local, so the null test and the call use the same pointer even if
  // SetQuitRequest swaps it in between.
  quitRequestFn_t request = s_quitRequest.load();
  (request != nullptr ? request : DefaultQuitRequest)();
}

// Sorts library messages by type and by the build in progress. The order of the tests matters: the
// callfile test precedes the warning test, so warnings and errors of such a build both land in
// m_callFileMessages.
void qenScriptManagerLocal::MessageCallback(const asSMessageInfo* info, void*) {
  qenScriptManagerLocal& self = Local();
  qenStr line = FormatMessageLine(*info);
  if (info->type == asMSGTYPE_INFORMATION) {
    qenPlatform::cApp->Printf("%s", line.c_str());
    return;
  }
  if (self.m_bCallFileBuild) {
    self.m_callFileMessages += line;
    return;
  }
  if (info->type == asMSGTYPE_WARNING) {
    self.m_compilerMessages += line;
    return;
  }
  // In developer mode an error of the core build is collected for the recompile question. In other
  // cases it is parked as fatal, and the caller's next FlushFatal raises it.
  if (self.m_bCompiling && cvarDeveloper.GetBool()) {
    self.m_compilerMessages += line;
    self.m_bErrors = true;
    return;
  }
  self.ReportFatal(line);
}

// Builds the report while the context still holds the function, line and section of the exception.
// It only stores the text, since the library is still on the stack here.
void qenScriptManagerLocal::ExceptionCallback(asIScriptContext* context, void*) {
  const asIScriptFunction* function = context->GetExceptionFunction();
  int column = 0;
  const char* section = nullptr;
  const int line = context->GetExceptionLineNumber(&column, &section);
  const char* exception = context->GetExceptionString();
  qenStr text("Script exception has occured:");
  text += "\nException: ";
  text += exception != nullptr ? exception : "";
  text += "\nFunction: ";
  text += function != nullptr ? function->GetName() : "";
  text += "\nLine: ";
  text += qenStr(line);
  text += "\nColumn: ";
  text += qenStr(column);
  text += "\nSection: ";
  text += section != nullptr ? section : "";
  Local().ReportFatal(text);
}

void qenScriptManagerLocal::Init() {
  // A second start over a running engine would leak it, and the purge of the script heap
  // at the next shutdown would then free the library's shared thread state under it.
  if (m_pEngine != nullptr) {
    Shutdown();
  }
  // Set before the engine is created, so that the library takes its blocks from the script heap
  // and gives them back to the same heap.
  if (asSetGlobalMemoryFunctions(ScriptAlloc, ScriptFree) == -1) {
    qenPlatform::cApp->Error("qenScriptManager::Init: Unable to register memory functions\n");
  }
  m_pEngine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
  if (m_pEngine == nullptr) {
    qenPlatform::cApp->Error("qenScriptManager::Init: Unable to register script engine\n");
  }
  m_pModule = nullptr;
  m_pendingFatal = "";
  m_savedState = asEXECUTION_FINISHED;
  // With the value 2 the library treats warnings as errors, so a script that has only warnings
  // still fails to build.
  m_pEngine->SetEngineProperty(asEP_COMPILER_WARNINGS, 2);
  // Installed before anything is registered, so that registration errors also reach
  // MessageCallback and are raised by the flushes below.
  m_pEngine->SetMessageCallback(asFUNCTION(MessageCallback), nullptr, asCALL_CDECL);
  m_pCtx = m_pEngine->CreateContext();
  QEN_ASSERT(m_pCtx);
  if (m_pCtx == nullptr) {
    qenPlatform::cApp->Error("qenScriptManager::Init: Unable to create a script context\n");
  }
  m_pCtx->SetExceptionCallback(asFUNCTION(ExceptionCallback), nullptr, asCALL_CDECL);
  // The second argument makes this the default array type, which gives scripts the T[] syntax.
  RegisterScriptArray(m_pEngine, true);

  qenPlatform::cApp->Printf("qenScriptManagerLocal::Init: Registering internal classes...\n");
  const double start = SecondsNow();
  // The order matters: RegisterQuat adds methods to qVec3, and RegisterPlane and RegisterMath name
  // qVec3 in their declarations, so RegisterVec3 has to run before all three.
  qenScriptTypes::RegisterObjHandle(m_pEngine);
  qenScriptTypes::RegisterString(m_pEngine);
  qenScriptTypes::RegisterVec3(m_pEngine);
  qenScriptTypes::RegisterQuat(m_pEngine);
  qenScriptTypes::RegisterAngle(m_pEngine);
  qenScriptTypes::RegisterPlane(m_pEngine);
  qenScriptTypes::RegisterMath(m_pEngine);
  qenScriptTypes::RegisterSys(m_pEngine);
  qenScriptTypes::RegisterDict(m_pEngine);
  qenScriptTypes::RegisterBitDelta(m_pEngine);
  FlushFatal();
  qenPlatform::cApp->Printf(
      "qenScriptManagerLocal::Init: Registration of internal classes completed in %.4f seconds\n",
      SecondsNow() - start);

  // The game's own API has to be in place before Compile, because the core script is checked
  // against whatever is registered by then.
  InvokeDelegate(GetInitDelegates(), "OnScriptObjectInit");
  FlushFatal();

  qenPlatform::cApp->Printf("qenScriptManagerLocal::Init: Compiling core module...\n");
  if (!Compile()) {
    return;  // the engine is stopping
  }
  QEN_ASSERT(m_pModule);
  // A core script without "void main()" yields a null function, which Prepare refuses, so nothing
  // is run and Init still completes.
  if (m_pModule != nullptr && Prepare(m_pModule->GetFunctionByDecl("void main()"))) {
    Execute();
  }
  qenPlatform::cApp->Printf("Script System Initialized\n");
}

void qenScriptManagerLocal::Shutdown() {
  qenPlatform::cApp->Printf("Shutting down scripting system\n");
  // The context goes before the engine it was created from.
  if (m_pCtx != nullptr) {
    m_pCtx->Release();
  }
  if (m_pEngine != nullptr) {
    m_pEngine->Release();
  }
  // Nothing may reach the released library through stale handles.
  qenScriptObjHandle::SetEngine(nullptr);
  // Null handles make later calls such as Prepare, Execute and CallFile return early, and they let
  // Init start afresh.
  m_pCtx = nullptr;
  m_pEngine = nullptr;
  m_pModule = nullptr;
  m_bCompiling = false;
  m_bErrors = false;
  // Comes last, because the releases above still hand blocks back to this heap.
  qenMemory::ScriptHeap().Purge(__FILE__, __LINE__);
}

bool qenScriptManagerLocal::Compile() {
  m_bCompiling = true;
  double start = 0.0;
  for (;;) {
    // The flag replaces an existing module of that name, so each attempt starts with an empty one.
    m_pModule = m_pEngine->GetModule("core", asGM_ALWAYS_CREATE);
    LoadCoreScript(m_pModule);
    // Written before the build, so the dump exists even when the script does not compile.
    if (cvarDumpScripts.GetBool() && !m_joinedScript.IsEmpty()) {
      m_joinedScript.WriteToFile(BuildBasePath("scriptout.txt").c_str());
    }
    m_bErrors = false;
    // LoadCoreScript appends to this text, so without the reset a second attempt would dump the
    // script twice.
    m_joinedScript = "";
    m_compilerMessages = "";
    // Restarted for each attempt; the time printed at the end covers the successful build and not
    // the wait at the message box.
    start = SecondsNow();
    m_pModule->Build();
    FlushFatal();
    if (!m_bErrors) {
      break;
    }
    // Copied before the question is appended, so the clipboard holds the compiler messages alone.
    qenPlatform::cApp->SetClipboardText(m_compilerMessages.c_str());
    m_compilerMessages += "\n\nRecompile?";
    const int answer = qenPlatform::cApp->InfoMessageBox("%s", m_compilerMessages.c_str());
    // An answer of 0 means try again; any other value asks the engine to quit and makes Init stop
    // before main is run.
    if (answer != 0) {
      m_bErrors = false;
      RequestQuit();
      return false;
    }
    // The next pass creates the module anew and loads the script again, which is how an edited
    // file gets picked up.
    m_pModule->Discard();
    m_pModule = nullptr;
  }
  m_bCompiling = false;
  qenPlatform::cApp->Printf("qenScriptManagerLocal::Compile: Completed compilation of scripts in %.4f seconds\n",
                            SecondsNow() - start);
  return true;
}

void qenScriptManagerLocal::LoadCoreScript(asIScriptModule* module) {
  static constexpr const char* kFileName = "scripts/main.txt";
  qenParser* parser = qenParser::Acquire();
  qenLexer* lexer = parser->Open(kFileName, nullptr);
  if (lexer != nullptr) {
    // Every token comes back as written, blanks and line ends included, so the joined
    // text keeps the source's lines and the compiler's line numbers match it.
    lexer->SetOptions(qenLexer::LO_ACCEPT_UNKNOWN | qenLexer::LO_BLANK_TOKENS | qenLexer::LO_QUOTE_TOKENS |
                      qenLexer::LO_NEWLINES);
    qenStr section;
    bool content = false;
    // Ends at the end of the text or at the first failed Find, whichever comes first.
    while (lexer->GetPosition() < lexer->GetLength() && lexer->Find()) {
      const uint64_t length = static_cast<uint64_t>(lexer->GetTokenLength());
      m_joinedScript.Concat(lexer->GetToken(), length);
      section.Concat(lexer->GetToken(), length);
      const int32_t type = lexer->GetTokenType();
      // Only a token type inside this range counts as content. A file without one adds no section
      // to the module.
      if (type >= qenLexer::TT_NUMBER && type <= qenLexer::TT_LESS_EQUAL) {
        content = true;
      }
    }
    if (content) {
      qenStr name(kFileName);
      // "scripts/main.txt" becomes "main", the section name that compiler messages then show, as
      // in "main (12, 5) : ...".
      name.StripPath().StripExtension();
      module->AddScriptSection(name.c_str(), section.c_str(), section.Length(), 0);
    }
  }
  qenParser::Release(parser);
}

bool qenScriptManagerLocal::Prepare(asIScriptFunction* function) {
  if (function == nullptr || m_pCtx == nullptr) {
    return false;
  }
  const int state = m_pCtx->GetState();
  // A suspended run still occupies the context, and preparing another function would lose it.
  if (state == asEXECUTION_SUSPENDED) {
    return false;
  }
  // Tells the matching Execute whether it has to pop. After true the caller sets its arguments on
  // the context and then calls Execute.
  m_savedState = state;
  bool pushed = false;
  if (state == asEXECUTION_ACTIVE) {
    // Puts the running script aside so that the same context can take a nested call.
    if (m_pCtx->PushState() < 0) {
      return false;
    }
    pushed = true;
  }
  if (m_pCtx->Prepare(function) >= 0) {
    return true;
  }
  // Undoes the push when the function cannot be prepared, so the interrupted script finds its
  // context as it was.
  if (pushed) {
    m_pCtx->PopState();
  }
  return false;
}

bool qenScriptManagerLocal::PrepareByDecl(const char* declaration) {
  if (m_pModule == nullptr || declaration == nullptr) {
    return false;
  }
  return Prepare(m_pModule->GetFunctionByDecl(declaration));
}

bool qenScriptManagerLocal::Execute() {
  if (m_pCtx == nullptr) {
    return false;
  }
  const int result = qenScriptRuns::Execute(m_pCtx);
  // The steps run in a fixed order: read the exception, pop back to the outer script, and only
  // then report.
  NoteException(result);
  // A nested run hands the context back to the script it interrupted; a top-level run
  // never pops, even when a nested call in between left the saved state active.
  if (m_savedState == asEXECUTION_ACTIVE && m_pCtx->IsNested()) {
    m_pCtx->PopState();
  }
  FlushFatal();
  return result == asEXECUTION_FINISHED || result == asEXECUTION_SUSPENDED;
}

// For natives that prepare and run the context themselves; EndNestedCall must follow on the same
// thread once their run is over.
void qenScriptManagerLocal::BeginNestedCall() {
  if (m_pCtx == nullptr) {
    return;
  }
  m_savedState = m_pCtx->GetState();
  if (m_savedState == asEXECUTION_ACTIVE) {
    m_pCtx->PushState();
  }
}

void qenScriptManagerLocal::EndNestedCall() {
  if (m_pCtx != nullptr && m_savedState == asEXECUTION_ACTIVE && m_pCtx->IsNested()) {
    m_pCtx->PopState();
  }
}

void qenScriptManagerLocal::Call(const char* declaration) {
  if (m_pModule == nullptr || declaration == nullptr) {
    return;
  }
  asIScriptFunction* function = m_pModule->GetFunctionByDecl(declaration);
  if (function == nullptr) {
    return;
  }
  // The push is remembered in a local and not in m_savedState, so this call leaves alone what an
  // outer Prepare recorded for its Execute.
  bool pushed = false;
  if (m_pCtx->GetState() == asEXECUTION_ACTIVE) {
    pushed = m_pCtx->PushState() >= 0;
    if (!pushed) {
      return;
    }
  }
  if (m_pCtx->Prepare(function) >= 0) {
    NoteException(qenScriptRuns::Execute(m_pCtx));
  }
  if (pushed) {
    m_pCtx->PopState();
  }
  FlushFatal();
}

void qenScriptManagerLocal::CallFile(const char* fileName, const char* declaration) {
  if (m_pEngine == nullptr) {
    qenPlatform::cApp->Warning("qenScriptManager::CallFile: the script system is not running\n");
    return;
  }
  if (!IsInsideBaseFolder(fileName)) {
    qenPlatform::cApp->Warning("qenScriptManager::CallFile: %s is not a file of the base folder\n",
                               fileName != nullptr ? fileName : "");
    return;
  }
  // "tools/test.txt" gives the module name "test". Files in different folders that share a base
  // name therefore share a module name, and the later one replaces the earlier.
  qenStr moduleName(fileName);
  moduleName.StripPath().StripExtension();
  if (moduleName == "core") {
    // The core module stays the game's; a file of that name would replace it.
    qenPlatform::cApp->Warning("qenScriptManager::CallFile: %s would replace the core module\n", fileName);
    return;
  }

  char* data = nullptr;
  const int64_t size = qenPlatform::cFile->ReadFile(BuildBasePath(fileName).c_str(), &data);
  if (size == -1) {
    qenPlatform::cApp->Warning("No file named %s\n", fileName);
    return;
  }

  asIScriptModule* module = m_pEngine->GetModule(moduleName.c_str(), asGM_ALWAYS_CREATE);
  module->AddScriptSection("externalSection", data != nullptr ? data : "", static_cast<size_t>(size), 0);
  m_callFileMessages = "";
  // Set only around Build, so an exception while the function runs is still fatal.
  m_bCallFileBuild = true;
  const int built = module->Build();
  m_bCallFileBuild = false;
  if (built < 0) {
    // Only this command ends: the errors are shown and the module goes.
    if (!m_callFileMessages.IsEmpty()) {
      qenPlatform::cApp->Warning("%s", m_callFileMessages.c_str());
    }
    qenPlatform::cApp->Warning("qenScriptManager::CallFile: %s did not compile\n", fileName);
    module->Discard();
    std::free(data);
    return;
  }

  asIScriptFunction* function = declaration != nullptr ? module->GetFunctionByDecl(declaration) : nullptr;
  if (function == nullptr) {
    qenPlatform::cApp->Warning("No function declared as %s\n", declaration != nullptr ? declaration : "");
  } else {
    // Nothing is pushed here. On a context that is active or suspended the library returns a
    // negative code, and the call ends in the warning below.
    int result = m_pCtx->Prepare(function);
    if (result >= 0) {
      result = qenScriptRuns::Execute(m_pCtx);
      NoteException(result);
    }
    // Freed before FlushFatal, which may not return. The pointer is then nulled because the free
    // at the end of the function also runs on this path, where freeing null does nothing.
    std::free(data);
    data = nullptr;
    FlushFatal();
    // A suspended run may still need the module's code, so only a finished one discards it.
    if (result == asEXECUTION_FINISHED) {
      module->Discard();
    } else {
      qenPlatform::cApp->Warning("Execution of %s did not finish\n", declaration);
    }
  }
  std::free(data);
}

// Hands the library's result code back to the caller, unlike qenScript::RegisterMethod, which
// treats a negative one as fatal.
int qenScriptManagerLocal::RegisterMethod(const char* type, const char* declaration, const asSFuncPtr& method) {
  if (m_pEngine == nullptr) {
    return asERROR;
  }
  return m_pEngine->RegisterObjectMethod(type, declaration, method, asCALL_THISCALL);
}

void Call_f() {
  if (Cmd_Argc() < 2) {
    qenPlatform::cApp->Printf("Usage: call <\"function name\">\n");
    return;
  }
  // "call Foo" looks up "void Foo()", so the console reaches only functions without parameters or
  // a return value.
  const qenStr declaration(qenStr::Format("void %s()", Cmd_Argv(1)));
  qen::cScriptManager->Call(declaration.c_str());
}

void CallFile_f() {
  if (Cmd_Argc() < 3) {
    qenPlatform::cApp->Printf("Usage: callfile <\"file name\"> <\"function name\">\n");
    return;
  }
  const qenStr fileName(Cmd_Argv(1));
  const qenStr declaration(qenStr::Format("void %s()", Cmd_Argv(2)));
  qen::cScriptManager->CallFile(fileName.c_str(), declaration.c_str());
}

}  // namespace

QEN_COMMAND(call, Call_f);
QEN_COMMAND(callfile, CallFile_f);

qenScriptManager* const qen::cScriptManager = &s_manager;

qenEventMap& qenScriptManager::GetInitDelegates() { return ScriptEvents(); }

qenScriptManager::quitRequestFn_t qenScriptManager::SetQuitRequest(quitRequestFn_t request) {
  // Returns the previous function, so a caller can put it back later.
  return s_quitRequest.exchange(request);
}

// ---------------------------------------------------------------------------------------
// Binding helpers

namespace qenScript {

namespace {
// -1 means no override; 0 and 1 force the answer of IsMaxPortability.
constinit std::atomic<int> s_forcedMaxPortability{-1};
}

bool IsMaxPortability() {
  const int forced = s_forcedMaxPortability.load();
  if (forced >= 0) {
    return forced != 0;
  }
  // Searched once and kept, since the options are fixed when the library is built.
  static const bool s_library = strstr(asGetLibraryOptions(), "AS_MAX_PORTABILITY") != nullptr;
  return s_library;
}

// Normalizes the argument: -5 is stored as -1, and 7 is stored as 1.
void SetMaxPortabilityForTests(int forced) { s_forcedMaxPortability.store(forced < 0 ? -1 : (forced != 0)); }

void CheckRegistration(int result, const char* type, const char* declaration) {
  // The library signals failure with negative codes; zero and positive results, which may be ids,
  // pass.
  if (result < 0) {
    qenPlatform::cApp->Error("qenScriptManager::Init: registering \"%s\" of %s failed (%d)\n",
                             declaration != nullptr ? declaration : "", type != nullptr ? type : "global", result);
  }
}

void RegisterBehaviour(asIScriptEngine* engine, const char* type, asEBehaviours behaviour, const char* declaration,
                       const binding_t& binding) {
  CheckRegistration(engine->RegisterObjectBehaviour(type, behaviour, declaration, binding.function, binding.convention),
                    type, declaration);
}

void RegisterMethod(asIScriptEngine* engine, const char* type, const char* declaration, const binding_t& binding) {
  CheckRegistration(engine->RegisterObjectMethod(type, declaration, binding.function, binding.convention), type,
                    declaration);
}

void RegisterFunction(asIScriptEngine* engine, const char* declaration, const binding_t& binding) {
  CheckRegistration(engine->RegisterGlobalFunction(declaration, binding.function, binding.convention), nullptr,
                    declaration);
}

void RegisterProperty(asIScriptEngine* engine, const char* type, const char* declaration, int offset) {
  CheckRegistration(engine->RegisterObjectProperty(type, declaration, offset), type, declaration);
}

// Saves the current setting before the body changes it. The destructor restores that value and not
// a fixed 0, so scopes may be nested.
InOutReferenceScope::InOutReferenceScope(asIScriptEngine* engine)
    : m_pEngine(engine), m_previous(engine->GetEngineProperty(AngelScript::asEP_ALLOW_UNSAFE_REFERENCES)) {
  m_pEngine->SetEngineProperty(AngelScript::asEP_ALLOW_UNSAFE_REFERENCES, 1);
}

InOutReferenceScope::~InOutReferenceScope() {
  m_pEngine->SetEngineProperty(AngelScript::asEP_ALLOW_UNSAFE_REFERENCES, m_previous);
}

}  // namespace qenScript

namespace {
int g_scriptRunDepth = 0;
// Meant to be compared for equality with an earlier reading. Copies taken at 5 are stale once it
// reads 6, even if the depth is back at 0.
uint32_t g_scriptRunsEnded = 0;
}  // namespace

int qenScriptRuns::Depth() { return g_scriptRunDepth; }
uint32_t qenScriptRuns::Ended() { return g_scriptRunsEnded; }
qenScriptRuns::scope_t::scope_t() { g_scriptRunDepth++; }
// Runs on every way out of a run, including unwinding, so the depth cannot stay raised.
qenScriptRuns::scope_t::~scope_t() {
  g_scriptRunDepth--;
  g_scriptRunsEnded++;
}
int qenScriptRuns::Execute(AngelScript::asIScriptContext* context) {
  const scope_t run;
  return context->Execute();
}
