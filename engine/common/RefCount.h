#pragma once
// Intrusive reference counting. A `qenRefCountObject` carries its own atomic count; a
// `qenRefCountPtr` adds a reference when it takes an object and drops it when it lets go,
// and the last drop deletes the object. The adaptor parameter lets the same holder
// manage objects that count themselves some other way (they only need AddRef and
// Release through the adaptor).
//
// Count changes are atomic, so holders on different threads may share one object; the
// object's own data is not protected by the count.

#include <atomic>
#include <cstdint>
#include <utility>

#include "engine/common/Assert.h"

class qenRefCountObject {
 public:
  qenRefCountObject() = default;
  // A copy is a new object: it starts without references.
  qenRefCountObject(const qenRefCountObject&) {}
  qenRefCountObject& operator=(const qenRefCountObject&) { return *this; }

  virtual ~qenRefCountObject() { QEN_ASSERT(m_refCount == 0); }

  // Returns the new count.
  int32_t AddRef() const { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Returns the new count; at 0 the object is destroyed and freed.
  int32_t Release() const {
    int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
      delete this;
    }
    return count;
  }

  int32_t GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int32_t> m_refCount{0};
};

// How `qenRefCountPtr` counts objects that derive from `qenRefCountObject`.
struct qenRefCountAdaptor {
  template <class T>
  static void AddRef(T* object) {
    object->AddRef();
  }
  template <class T>
  static void Release(T* object) {
    object->Release();
  }
};

template <class T, class Adaptor = qenRefCountAdaptor>
class qenRefCountPtr {
 public:
  qenRefCountPtr() = default;
  qenRefCountPtr(T* object) { Assign(object); }
  qenRefCountPtr(const qenRefCountPtr& other) { Assign(other.m_pObject); }
  qenRefCountPtr(qenRefCountPtr&& other) noexcept : m_pObject(other.m_pObject) { other.m_pObject = nullptr; }
  ~qenRefCountPtr() { Release(); }

  qenRefCountPtr& operator=(const qenRefCountPtr& other) {
    Assign(other.m_pObject);
    return *this;
  }
  qenRefCountPtr& operator=(qenRefCountPtr&& other) noexcept {
    if (this != &other) {
      Release();
      m_pObject = other.m_pObject;
      other.m_pObject = nullptr;
    }
    return *this;
  }
  qenRefCountPtr& operator=(T* object) {
    Assign(object);
    return *this;
  }

  // Holding the same object again changes no count. The new object gets its reference
  // before the old one is dropped, so handing over an object that only the old holding
  // kept alive is safe.
  void Assign(T* object) {
    if (object == m_pObject) {
      return;
    }
    if (object != nullptr) {
      Adaptor::AddRef(object);
    }
    T* old = m_pObject;
    m_pObject = object;
    if (old != nullptr) {
      Adaptor::Release(old);
    }
  }

  // Drops the held reference (the last one destroys the object); the pointer becomes null.
  void Release() {
    T* old = m_pObject;
    m_pObject = nullptr;
    if (old != nullptr) {
      Adaptor::Release(old);
    }
  }

  T* Get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  explicit operator bool() const { return m_pObject != nullptr; }
  bool IsValid() const { return m_pObject != nullptr; }

 private:
  T* m_pObject = nullptr;
};
