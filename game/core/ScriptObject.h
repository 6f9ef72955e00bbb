#pragma once
// The base of game objects driven by a script class: the native owner, the class found
// in the compiled module, the instance its factory made (held in the script handle
// "obj"), the class's name and its tick hook. Hooks are called by their stored method
// handles on the script host's one context; a call made while a script runs pushes the
// context's state and pops it afterwards, so a native called from a script may call
// hooks again and the interrupted script resumes unchanged. A missing hook or instance
// skips the call. A script exception ends the program with its text.
//
// The instance's own state travels in saves as two blocks: the class name with its zero
// byte, then an archive image holding the dictionary of "void OnSerialize(qDict& out)"
// (the empty image without instance or hook). Save data is outside input: Deserialize
// checks both blocks and reports damage.
//
// Threading: only the thread that runs scripts.

#include "engine/common/Str.h"
#include "engine/script/AngelScript.h"
#include "engine/script/ScriptObjHandle.h"

class qenArchive;

class qenSkarnScriptObject {
 public:
  explicit qenSkarnScriptObject(void* owner) : m_pOwner(owner) {}
  // Releases the instance (the object's one reference).
  virtual ~qenSkarnScriptObject();
  qenSkarnScriptObject(const qenSkarnScriptObject&) = delete;
  qenSkarnScriptObject& operator=(const qenSkarnScriptObject&) = delete;

  // Spawns the class, makes its instance through FactoryDeclaration (a class without that
  // factory stays without instance) and looks up its hooks; false when Spawn fails.
  virtual bool Bind(const char* className);
  // Calls the class's method of that index in its method order, without arguments.
  virtual bool CallByIndex(AngelScript::asUINT index = 2);
  // Makes the instance through the factory of that declaration, handing it the owner.
  // A class without it keeps no instance: a warning, the context as it was, false.
  virtual bool CreateInstance(const char* factoryDeclaration);

  // Finds the class in the loaded module. A missing module or class is fatal.
  bool Spawn(const char* className);
  // The tick hook; subclasses look up theirs after it.
  virtual void LookupHooks();

  // The call protocol. PrepareMethod: the context's state before the call (pushed when a
  // script was running), or -1 when the method or the instance is missing or the call
  // could not be prepared (a pushed state is popped again). Between the two, the caller
  // sets the arguments on the context. ExecuteMethod: true when the call finished; the
  // reader (when given) sees the finished call, then a pushed state is popped. A run that
  // did not finish gives false with the state popped and the result unread; a script
  // exception is fatal.
  int PrepareMethod(AngelScript::asIScriptFunction* method);
  bool ExecuteMethod(int state, void (*readReturn)(AngelScript::asIScriptContext* context, void* out) = nullptr,
                     void* out = nullptr);
  bool CallMethod(AngelScript::asIScriptFunction* method);

  // The two save blocks of the instance's state (see above).
  void Serialize(qenArchive& out);
  // False, with "qenSkarnScriptObject::Deserialize: damaged ...", when the name does not end
  // inside its block or the data is no sound archive. A saved class other than the bound
  // one keeps the bound name and calls no hook.
  bool Deserialize(qenArchive& in);

  void* GetOwner() const { return m_pOwner; }
  AngelScript::asITypeInfo* GetScriptType() const { return m_pType; }
  // The live instance: null until CreateInstance succeeds, and null again when a script
  // has pointed "obj" elsewhere (the hooks then no longer run).
  void* GetInstance() const;
  const qenStr& GetClassName() const { return m_className; }
  // A method of the spawned class by declaration (virtual methods resolved), or null.
  AngelScript::asIScriptFunction* FindMethod(const char* declaration) const;
  AngelScript::asIScriptFunction* TickHook() const { return m_pTickHook; }

  // What scripts see as "ref @obj".
  qenScriptObjHandle m_instance;

 protected:
  // "(<owner type>@)" of the factory Bind looks for; the base's owner type is not declared
  // to scripts, so only subclasses find a factory.
  virtual const char* FactoryParameters() const { return "(qActor@)"; }

  void* m_pOwner;
  AngelScript::asIScriptFunction* m_pTickHook = nullptr;
  AngelScript::asITypeInfo* m_pType = nullptr;
  void* m_pInstance = nullptr;
  qenStr m_className;
};
