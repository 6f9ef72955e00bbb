#pragma once
// ref: a handle that holds any script object or registered reference object together
// with its type, keeping one reference on it while both are set. Native code (the game's
// scripted objects) keeps script objects alive with it; scripts assign, compare and cast
// it like a handle.
//
// Used only on the thread that runs scripts.

#include "engine/script/AngelScript.h"

class qenScriptObjHandle {
 public:
  qenScriptObjHandle() = default;
  qenScriptObjHandle(const qenScriptObjHandle& other);
  ~qenScriptObjHandle() { ReleaseHandle(); }
  qenScriptObjHandle& operator=(const qenScriptObjHandle& other);

  // Releases the held reference and clears the handle; nothing when it holds none.
  void ReleaseHandle();
  // Holds object of type (adding a reference when both are set); nothing when the
  // object is already the one held.
  void Set(void* object, AngelScript::asITypeInfo* type);

  // Script operations: assignment from any value (address and type id of a "?" argument),
  // the cast to a requested handle type, and the two comparisons.
  qenScriptObjHandle& AssignAny(void* reference, int typeId);
  void Cast(void** outReference, int typeId);
  bool Equals(const qenScriptObjHandle& other) const;
  bool EqualsAny(void* reference, int typeId) const;

  void* GetObject() const { return m_pObject; }
  AngelScript::asITypeInfo* GetType() const { return m_pType; }

  // The engine whose objects handles refer to: the current script engine.
  static void SetEngine(AngelScript::asIScriptEngine* engine);

 private:
  void AddRefHandle();

  void* m_pReserved = nullptr;
  void* m_pObject = nullptr;
  AngelScript::asITypeInfo* m_pType = nullptr;
};
