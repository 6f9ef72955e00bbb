#pragma once
// Named events. A subsystem announces a moment of its life ("OnRestart", "OnTick") by
// name and other objects listen without the announcer knowing them. A listener is a
// delegate: one member function of one owner object bound to an event name. Delegates
// of one name form a chain held by an event map (event name -> first delegate); firing
// a name calls the chain in subscription order.
//
// Ownership: delegates live in shared pointers. The map holds the first delegate of a
// chain, each delegate holds its successor, and the first of a chain of two or more also
// holds the last one (`m_pLast`) so that adding is cheap. A firing walk holds the
// delegate it is calling, so a delegate removed during the walk (by itself or by another
// listener) stays alive until the walk has moved past it, and its own next link still
// leads on.
//
// An owner must remove its delegates before it goes away: firing calls its member
// function.
//
// Threading: maps and chains take no locks; subscribing, removing and firing on one map
// happen on one thread at a time. Shared-pointer counts are atomic.

#include <type_traits>

#include "engine/common/Map.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"

class qenDelegateCallbackBase {
 public:
  qenDelegateCallbackBase() = default;
  qenDelegateCallbackBase(const qenDelegateCallbackBase&) = delete;
  qenDelegateCallbackBase& operator=(const qenDelegateCallbackBase&) = delete;
  virtual ~qenDelegateCallbackBase();

  // Address of the object whose member function this delegate calls.
  virtual void* GetOwner() const = 0;

  void SetEventName(const char* name) { m_eventName = name; }
  const qenStr& GetEventName() const { return m_eventName; }
  // The following delegate of the chain, or empty.
  const qenSharedPtr<qenDelegateCallbackBase>& GetNext() const { return m_pNext; }

 private:
  friend void AddDelegate(qenTMap<qenSharedPtr<qenDelegateCallbackBase>, qenStr, qenStr>& map,
                          const qenSharedPtr<qenDelegateCallbackBase>& delegate);
  friend void RemoveDelegate(qenTMap<qenSharedPtr<qenDelegateCallbackBase>, qenStr, qenStr>& map,
                             const char* name, const void* owner);

  qenStr m_eventName;
  qenSharedPtr<qenDelegateCallbackBase> m_pNext;
  qenSharedPtr<qenDelegateCallbackBase> m_pLast;
};

// What a firing with the argument types Args calls. Delegates are told apart by this
// dynamic type: a firing calls only those callable with exactly its argument types.
// Argument lists in use: none; qenDict&; int&; void*; qenStr&, qenStr&; uint64_t&, qenStr&.
template <class... Args>
class qenDelegateCallableWith {
 public:
  virtual void Invoke(Args... args) = 0;

 protected:
  // Delegates are destroyed through qenDelegateCallbackBase.
  ~qenDelegateCallableWith() = default;
};

template <class Owner, class... Args>
class qenDelegateCallback final : public qenDelegateCallbackBase, public qenDelegateCallableWith<Args...> {
 public:
  using function_t = void (Owner::*)(Args...);

  qenDelegateCallback(Owner* owner, function_t function) : m_pOwner(owner), m_function(function) {}
  qenDelegateCallback(Owner* owner, function_t function, const char* eventName)
      : m_pOwner(owner), m_function(function) {
    SetEventName(eventName);
  }

  void* GetOwner() const override { return const_cast<void*>(static_cast<const void*>(m_pOwner)); }
  void Invoke(Args... args) override { (m_pOwner->*m_function)(static_cast<Args>(args)...); }

 private:
  Owner* m_pOwner;
  function_t m_function;
};

// Event name -> first delegate of its chain.
using qenEventMap = qenTMap<qenSharedPtr<qenDelegateCallbackBase>, qenStr, qenStr>;

// A shared delegate bound to owner->function under eventName, ready for AddDelegate.
template <class Owner, class... Args>
qenSharedPtr<qenDelegateCallbackBase> qenMakeDelegate(Owner* owner, void (Owner::*function)(Args...),
                                                      const char* eventName) {
  return qenSharedPtr<qenDelegateCallbackBase>(
      new qenDelegateCallback<Owner, Args...>(owner, function, eventName));
}

// Subscribes the delegate under its own event name, after the last delegate of that name.
void AddDelegate(qenEventMap& map, const qenSharedPtr<qenDelegateCallbackBase>& delegate);

// The first delegate of the name, or null.
qenDelegateCallbackBase* FindDelegate(const qenEventMap& map, const char* name);

// Removes the first delegate of the name's chain whose owner is `owner` (one per call).
void RemoveDelegate(qenEventMap& map, const char* name, const void* owner);

// Fires `name`: calls, in subscription order, every delegate of the chain that is
// callable with exactly Args; others are skipped silently. Without explicit Args this
// is the firing without arguments: InvokeDelegate(map, "OnTick"); with arguments the
// types are named: InvokeDelegate<int&>(map, "OnHudStyleChange", style).
template <class... Args>
void InvokeDelegate(const qenEventMap& map, const char* name, std::type_identity_t<Args>... args) {
  qenEventMap::node_t* node = map.Find(name);
  if (node == nullptr) {
    return;
  }
  // A reference of the walk's own, so the first delegate survives its removal.
  qenSharedPtr<qenDelegateCallbackBase> current = node->value;
  while (current) {
    if (auto* callable = dynamic_cast<qenDelegateCallableWith<Args...>*>(current.Get())) {
      callable->Invoke(static_cast<Args>(args)...);
    }
    // Read the link only after the call: the delegate may have been unlinked meanwhile,
    // and its own next still leads on.
    qenSharedPtr<qenDelegateCallbackBase> next = current->GetNext();
    current = std::move(next);
  }
}

// The process's event maps, each created on first use and kept until the process ends.
qenEventMap& EngineEvents();   // "OnInit", "OnShutdown", "OnRestart", "OnRHIRelease", ...
qenEventMap& ScriptEvents();   // the script host: "OnScriptObjectInit"
qenEventMap& SocialEvents();   // the social layer
qenEventMap& GameEvents();     // the game: "OnGameStart", "OnTick", "OnProcessInput", ...
qenEventMap& ArtTileEvents();  // the game's tile art: "ArtTileRestart"
