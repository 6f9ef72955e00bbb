#pragma once
// Game data built from files that must be rebuilt when the game restarts with other data
// (another add-on): each such object loads on the game's "OnGameStart" and again on
// "OnGameRestart" (by default the same load).
//
// Registration: a resource built by a static initialiser only links itself into a list
// (no allocation, no call into another service). SubscribeAll, run once by the game's
// start-up, subscribes every listed resource in the fixed order of the class list below,
// whatever order the linker gave their static initialisers; a resource made afterwards
// subscribes at once. The destructor unsubscribes. UnsubscribeAll lets every resource go
// again (the game's stop, and tests).
//
// Threading: start-up, reload and stop run on the main thread or the game thread, one at
// a time; the list has no lock.

#include <cstdint>

class qenSkarnReloadableResource {
 public:
  // The order of subscription: that of the classes derived from this one.
  enum order_e : int32_t {
    ORDER_SURFACE_MANAGER,
    ORDER_COSINE_LOADER,
    ORDER_PALETTES,
    ORDER_COLORMAPS,
    ORDER_CELLULAR_FIRE,
    ORDER_PLAYER_POWERUPS,
    ORDER_KVM_MANAGER,
    ORDER_AI_STATES,
    ORDER_ACTOR_INFO,
    ORDER_AMMO_INFO,
    ORDER_DAMAGE_INFO,
    ORDER_DIFFICULTY_INFO,
    ORDER_EXP_INFO,
    ORDER_FX_INFO,
    ORDER_GIB_INFO,
    ORDER_REVERB_INFO,
    ORDER_VECTOR_INFO,
    ORDER_WEAPON_INFO,
    ORDER_OTHER  // resources of other kinds (tests): after the listed classes
  };

  explicit qenSkarnReloadableResource(order_e order);
  virtual ~qenSkarnReloadableResource();
  qenSkarnReloadableResource(const qenSkarnReloadableResource&) = delete;
  qenSkarnReloadableResource& operator=(const qenSkarnReloadableResource&) = delete;

  // Loads the resource.
  virtual void OnGameStart() = 0;
  // Reloads it; by default exactly as a start.
  virtual void OnGameRestart() { OnGameStart(); }

  // Subscribes every resource not yet subscribed, in the order above (equal orders in
  // the order they were made); from then on new resources subscribe when made.
  static void SubscribeAll();
  // Unsubscribes every resource; new ones wait for SubscribeAll again.
  static void UnsubscribeAll();

  order_e GetOrder() const { return m_order; }
  bool IsSubscribed() const { return m_bSubscribed; }

 private:
  void Subscribe();
  void Unsubscribe();
  void CallStart() { OnGameStart(); }
  void CallRestart() { OnGameRestart(); }

  static constinit qenSkarnReloadableResource* s_pFirst;
  static constinit bool s_bSubscribing;

  qenSkarnReloadableResource* m_pNext = nullptr;
  order_e m_order;
  bool m_bSubscribed = false;
};
