#pragma once
// The base of game objects driven by a script class: the native owner, the class found
// in the compiled module, the instance its factory made (held in a script handle), and
// the hooks every scripted object may declare. Hooks are called by their stored method
// handles on the script host's one context; a call made while a script runs pushes the
// context's state and pops it afterwards, so native code called from a script may call
// hooks again. A missing handle or instance skips the call. A script exception ends the
// program with its text, as every script call does.
//
// Threading: only the thread that runs scripts.

#include "engine/common/Str.h"
#include "engine/script/AngelScript.h"
#include "engine/script/ScriptObjHandle.h"

class qenSkarnScriptObject {
 public:
  explicit qenSkarnScriptObject(void* owner) : m_pOwner(owner) {}
  // Releases the instance.
  virtual ~qenSkarnScriptObject();
  qenSkarnScriptObject(const qenSkarnScriptObject&) = delete;
  qenSkarnScriptObject& operator=(const qenSkarnScriptObject&) = delete;

  // Spawns the class by name and looks up its hooks; false when it cannot.
  virtual bool Bind(const char* className);
  // Calls the hook of that index (HOOK_*); false when skipped or failed.
  virtual bool CallByIndex(int index);
  // Makes the instance through the factory of that declaration, handing it the owner.
  virtual bool CreateInstance(const char* factoryDeclaration);

  enum baseHook_e { HOOK_TICK, HOOK_BEGINLEVEL, HOOK_SPAWN, HOOK_ENDLEVEL, HOOK_RESTORE, NUM_BASE_HOOKS };

  // Prepares a method call on the instance: the context's earlier state (pushed when it
  // was executing), or -1 when the method or the instance is missing or the preparation
  // failed.
  int PrepareMethod(AngelScript::asIScriptFunction* method);
  // Runs a prepared call; a pushed state is popped after `readReturn` has seen the
  // finished call. False when the call did not finish.
  bool ExecuteMethod(int state, void (*readReturn)(AngelScript::asIScriptContext* context, void* out) = nullptr,
                     void* out = nullptr);
  bool CallMethod(AngelScript::asIScriptFunction* method);
  // The five base hooks of the class.
  void LookupHooks();
  // Finds the script class in the compiled module; false, with a warning, when missing.
  bool Spawn(const char* className);

  void* GetOwner() const { return m_pOwner; }
  AngelScript::asITypeInfo* GetScriptType() const { return m_pType; }
  void* GetInstance() const { return m_instance.GetObject(); }
  // A method of the spawned class by declaration, or null.
  AngelScript::asIScriptFunction* FindMethod(const char* declaration) const;

  // What scripts see as "ref @obj".
  qenScriptObjHandle m_instance;

 protected:
  void* m_pOwner;
  AngelScript::asITypeInfo* m_pType = nullptr;
  AngelScript::asIScriptFunction* m_baseHooks[NUM_BASE_HOOKS] = {};
};
