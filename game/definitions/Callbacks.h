#pragma once
// The script callback table: callback ids from "Callback" definition blocks, each slot
// the compiled script function named by the block's "decl", or null. Ids index the
// table directly; negative ids are the event queue's built-in actions and never reach it.
//
// Script functions are reached through a small invoker interface, so that the event
// queue and the AI call them without knowing the script engine; the script host's
// functions come from a source that tests may replace.
//
// Threading: game thread only (loaded by game flow, read by the event queue and the AI).

#include <cstdint>

#include "engine/common/Array.h"

class qenSkarnAI;
class qenSkarnObject;

// One argument of a script call: an object handle, an AI record handle or a 32-bit
// integer.
struct qenSkarnScriptArg {
  enum kind_e : uint8_t { KIND_OBJECT, KIND_INT, KIND_AI };
  kind_e kind;
  qenSkarnObject* object;
  int32_t value;
  qenSkarnAI* ai;

  static qenSkarnScriptArg Object(qenSkarnObject* o) { return {KIND_OBJECT, o, 0, nullptr}; }
  static qenSkarnScriptArg Int(int32_t v) { return {KIND_INT, nullptr, v, nullptr}; }
  static qenSkarnScriptArg AI(qenSkarnAI* a) { return {KIND_AI, nullptr, 0, a}; }
};

// A callable script function.
class qenSkarnScriptFunction {
 public:
  static constexpr int MAX_ARGS = 4;

  virtual ~qenSkarnScriptFunction() = default;
  virtual int GetParamCount() const = 0;
  // Runs the function with count (at most MAX_ARGS) arguments; false when it could not
  // be prepared or did not finish. result (may be null) gets the 32-bit return value.
  virtual bool Invoke(const qenSkarnScriptArg* args, int count, int32_t* result) = 0;
};

// Where the table finds functions by declaration. The default asks the script host's
// compiled module.
class qenSkarnScriptFunctionSource {
 public:
  virtual ~qenSkarnScriptFunctionSource() = default;
  // The function of exactly this declaration, or null; asked again, the same one (the
  // play loop asks every tic). Valid until the next Release.
  virtual qenSkarnScriptFunction* Find(const char* declaration) = 0;
  // Lets go of every function handed out (the table is about to be refilled).
  virtual void Release() = 0;
};

// Replaces the source (null restores the script host's); returns the previous one.
qenSkarnScriptFunctionSource* SetScriptFunctionSource(qenSkarnScriptFunctionSource* source);
qenSkarnScriptFunctionSource& ScriptFunctionSource();

// The table: capacity in steps of 64, never shrinks.
extern qenArray<qenSkarnScriptFunction*> nCallbacks;

// Empties every slot, then fills the slots named by the "Callback" blocks under "defs/".
// A negative id is refused with a warning.
void LoadCallbackDefinitions();
// Frees the table and lets go of the functions (program exit, tests).
void FreeCallbackDefinitions();
