#pragma once
// The game's script API. One static loader subscribes "OnScriptObjectInit" to the script
// host's events; each time the host starts it runs RegisterTypes, which declares every
// game type, property, method, function, enumeration and constant in a fixed order before
// the host compiles "scripts/main.txt". The natives act on the live game data.
//
// Threading: the pass runs on the thread that starts the script host; the natives run on
// the thread that runs the calling script. Nothing is locked.

class qenSkarnScriptRegistrar;

class qenSkarnScriptingLoader {
 public:
  qenSkarnScriptingLoader();
  void RegisterTypes();
};

// The program's loader (tests take its delegate out and run the pass themselves).
extern qenSkarnScriptingLoader g_scriptingLoader;

namespace qenSkarnScript {
// The steps of the pass, in the order RegisterTypes runs them.
void RegisterTimer(qenSkarnScriptRegistrar& reg);          // SkarnTimer
void RegisterMetrics(qenSkarnScriptRegistrar& reg);        // SkarnMetrics
void RegisterMath(qenSkarnScriptRegistrar& reg);           // SkarnMath
void RegisterLevelRecords(qenSkarnScriptRegistrar& reg);   // global: records, their flags, skarnObject, skarnAI
void RegisterObjectsAndActors(qenSkarnScriptRegistrar& reg);  // its end: clipInfo, object and AI methods
void RegisterLevelAccessors(qenSkarnScriptRegistrar& reg); // SkarnGame
// Global again: viewBob, skarnPlayer, the weapon types, the sector iterator, the
// services with the game's enumerations and the 18 status-list iterators.
void RegisterPlayersAndWeapons(qenSkarnScriptRegistrar& reg);
void RegisterSectorIterator(qenSkarnScriptRegistrar& reg);
void RegisterServices(qenSkarnScriptRegistrar& reg);
void RegisterStatusIterators(qenSkarnScriptRegistrar& reg);
void RegisterGameEnums(qenSkarnScriptRegistrar& reg);
void RegisterGameState(qenSkarnScriptRegistrar& reg);  // SkarnGame
void RegisterNetwork(qenSkarnScriptRegistrar& reg);    // SkarnNetwork

// Ends the calling script with an exception (formatted text); without a running script
// the text goes to the console as a warning.
void RaiseException(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
}  // namespace qenSkarnScript
