/*
 * Hooks the script host's init event when the static loader is constructed, and on each such event
 * wraps the current engine in a registrar and runs the registration steps. Each step registers
 * into the namespace set last, so the Namespace calls and the steps between them form one ordered
 * sequence. RaiseException is the error path for natives called later by running scripts.
 */
#include "game/script/ScriptingLoader.h"

#include <cstdarg>
#include <cstdio>

#include "engine/common/Delegate.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptManager.h"
#include "game/core/StartupScreen.h"
#include "game/script/ScriptRegistrar.h"

using namespace AngelScript;

qenSkarnScriptingLoader g_scriptingLoader;

qenSkarnScriptingLoader::qenSkarnScriptingLoader() {
  AddDelegate(ScriptEvents(),
              qenMakeDelegate(this, &qenSkarnScriptingLoader::RegisterTypes, "OnScriptObjectInit"));
}

void qenSkarnScriptingLoader::RegisterTypes() {
  asIScriptEngine* engine = qen::cScriptManager->GetEngine();
  if (engine == nullptr) {
    return;
  }
  qenSkarnScriptRegistrar reg(engine);
  qenSkarnStartupScreen::Printf("...Registering Skarn script object types\n");
  reg.Namespace("SkarnTimer");
  qenSkarnScript::RegisterTimer(reg);
  reg.Namespace("SkarnMetrics");
  qenSkarnScript::RegisterMetrics(reg);
  reg.Namespace("SkarnMath");
  qenSkarnScript::RegisterMath(reg);
  reg.Namespace("");
  qenSkarnScript::RegisterLevelRecords(reg);
  reg.Namespace("SkarnGame");
  qenSkarnScript::RegisterLevelAccessors(reg);
  reg.Namespace("");
  qenSkarnScript::RegisterPlayersAndWeapons(reg);
  qenSkarnScript::RegisterSectorIterator(reg);
  qenSkarnScript::RegisterServices(reg);
  qenSkarnScript::RegisterStatusIterators(reg);
  qenSkarnScript::RegisterGameEnums(reg);
  reg.Namespace("SkarnGame");
  qenSkarnScript::RegisterGameState(reg);
  reg.Namespace("SkarnNetwork");
  qenSkarnScript::RegisterNetwork(reg);
  reg.Namespace("");
  qenSkarnStartupScreen::Printf("...Compiling scripts\n");
}

void qenSkarnScript::RaiseException(const char* format, ...) {
  // Longer messages are cut to 511 characters plus the terminator.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (asIScriptContext* context = asGetActiveContext()) {
    // SetException only marks the context and then returns, so the calling native must still
    // return by itself before the script stops.
    context->SetException(text);
  } else {
    qenPlatform::cApp->Warning("%s\n", text);
  }
}
