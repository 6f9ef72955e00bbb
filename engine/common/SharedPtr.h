#pragma once
// Non-intrusive shared ownership. The object knows nothing of its owners: a separate
// count block keeps a strong and a weak count and knows how to destroy the object and
// free itself. All holders of one object together own one weak reference, so the block
// outlives the object by exactly the moment it takes to destroy it.
//
// Counts change with atomic read-modify-write operations, so holders on different
// threads may copy and drop references to one object at the same time; whichever
// thread drops the last strong reference destroys the object. The object itself is not
// protected by the counts, and one holder must not be written by two threads at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// The count block. Slot order: destroy the object, free the block.
class qenSharedPtrCountBase {
 public:
  qenSharedPtrCountBase() = default;
  qenSharedPtrCountBase(const qenSharedPtrCountBase&) = delete;
  qenSharedPtrCountBase& operator=(const qenSharedPtrCountBase&) = delete;

  virtual void DestroyObject() = 0;
  virtual void FreeBlock() = 0;

  void AddStrong() { m_strong.fetch_add(1, std::memory_order_relaxed); }
  void AddWeak() { m_weak.fetch_add(1, std::memory_order_relaxed); }

  // A strong reference for a weak holder: false once the object is gone (the count never
  // climbs back from 0).
  bool TryAddStrong() {
    int32_t strong = m_strong.load(std::memory_order_relaxed);
    while (strong != 0) {
      if (m_strong.compare_exchange_weak(strong, strong + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }

  // Drops one weak reference; the last one frees the block.
  void ReleaseWeak() {
    if (m_weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      FreeBlock();
    }
  }

  // Drops one strong reference; the last one destroys the object and then drops the
  // weak reference that the strong holders shared.
  void ReleaseStrong() {
    if (m_strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      DestroyObject();
      if (m_weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FreeBlock();
      }
    }
  }

  int32_t StrongCount() const { return m_strong.load(std::memory_order_acquire); }
  int32_t WeakCount() const { return m_weak.load(std::memory_order_acquire); }

 protected:
  // Freed only through FreeBlock.
  ~qenSharedPtrCountBase() = default;

 private:
  std::atomic<int32_t> m_strong{1};
  std::atomic<int32_t> m_weak{1};
};

// The block made for a freshly created object; remembers the object's own type, so a
// pointer converted to a base class still deletes the object as what it was created.
template <class U>
class qenSharedPtrCount final : public qenSharedPtrCountBase {
 public:
  explicit qenSharedPtrCount(U* object) : m_pObject(object) {}

  void DestroyObject() override {
    U* object = m_pObject;
    m_pObject = nullptr;
    delete object;
  }
  void FreeBlock() override { delete this; }

 private:
  ~qenSharedPtrCount() = default;
  U* m_pObject;
};

template <class T>
class qenSharedPtr {
 public:
  qenSharedPtr() = default;
  qenSharedPtr(std::nullptr_t) {}

  // Takes ownership of a freshly created object (strong 1, weak 1). Null stays empty.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  explicit qenSharedPtr(U* object) {
    if (object != nullptr) {
      m_pObject = object;
      m_pCount = new qenSharedPtrCount<U>(object);
    }
  }

  qenSharedPtr(const qenSharedPtr& other) : m_pObject(other.m_pObject), m_pCount(other.m_pCount) { AddRef(); }
  qenSharedPtr(qenSharedPtr&& other) noexcept : m_pObject(other.m_pObject), m_pCount(other.m_pCount) {
    other.m_pObject = nullptr;
    other.m_pCount = nullptr;
  }

  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  qenSharedPtr(const qenSharedPtr<U>& other) : m_pObject(other.m_pObject), m_pCount(other.m_pCount) {
    AddRef();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  qenSharedPtr(qenSharedPtr<U>&& other) noexcept : m_pObject(other.m_pObject), m_pCount(other.m_pCount) {
    other.m_pObject = nullptr;
    other.m_pCount = nullptr;
  }

  ~qenSharedPtr() { Reset(); }

  qenSharedPtr& operator=(const qenSharedPtr& other) {
    qenSharedPtr(other).Swap(*this);
    return *this;
  }
  qenSharedPtr& operator=(qenSharedPtr&& other) noexcept {
    qenSharedPtr(std::move(other)).Swap(*this);
    return *this;
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  qenSharedPtr& operator=(const qenSharedPtr<U>& other) {
    qenSharedPtr(other).Swap(*this);
    return *this;
  }
  qenSharedPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Drops this holder's strong reference; the pointer becomes empty.
  void Reset() {
    qenSharedPtrCountBase* count = m_pCount;
    m_pObject = nullptr;
    m_pCount = nullptr;
    if (count != nullptr) {
      count->ReleaseStrong();
    }
  }
  // Drops the held reference and takes ownership of a freshly created object.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  void Reset(U* object) {
    qenSharedPtr(object).Swap(*this);
  }

  void Swap(qenSharedPtr& other) noexcept {
    std::swap(m_pObject, other.m_pObject);
    std::swap(m_pCount, other.m_pCount);
  }

  T* Get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  explicit operator bool() const { return m_pObject != nullptr; }
  bool IsValid() const { return m_pObject != nullptr; }

  // Strong references to the object (0 when empty).
  int32_t UseCount() const { return m_pCount != nullptr ? m_pCount->StrongCount() : 0; }

  template <class U>
  bool operator==(const qenSharedPtr<U>& other) const {
    return m_pObject == other.Get();
  }
  bool operator==(std::nullptr_t) const { return m_pObject == nullptr; }

 private:
  template <class U>
  friend class qenSharedPtr;
  template <class U>
  friend class qenWeakPtr;
  template <class U, class V>
  friend qenSharedPtr<U> qenStaticPointerCast(const qenSharedPtr<V>& from);
  template <class U, class V>
  friend qenSharedPtr<U> qenDynamicPointerCast(const qenSharedPtr<V>& from);

  // Shares an existing block (another view of the same object).
  qenSharedPtr(T* object, qenSharedPtrCountBase* count) : m_pObject(object), m_pCount(count) { AddRef(); }

  void AddRef() {
    if (m_pCount != nullptr) {
      m_pCount->AddStrong();
    }
  }

  T* m_pObject = nullptr;
  qenSharedPtrCountBase* m_pCount = nullptr;
};

template <class T, class... Args>
qenSharedPtr<T> qenMakeShared(Args&&... args) {
  return qenSharedPtr<T>(new T(std::forward<Args>(args)...));
}

template <class U, class V>
qenSharedPtr<U> qenStaticPointerCast(const qenSharedPtr<V>& from) {
  if (from.m_pObject == nullptr) {
    return qenSharedPtr<U>();
  }
  return qenSharedPtr<U>(static_cast<U*>(from.m_pObject), from.m_pCount);
}

// Empty when the object is not a U.
template <class U, class V>
qenSharedPtr<U> qenDynamicPointerCast(const qenSharedPtr<V>& from) {
  U* object = dynamic_cast<U*>(from.m_pObject);
  if (object == nullptr) {
    return qenSharedPtr<U>();
  }
  return qenSharedPtr<U>(object, from.m_pCount);
}

// A reference that does not keep the object alive: Lock gives a shared pointer while at
// least one exists, and an empty one after the last has gone.
template <class T>
class qenWeakPtr {
 public:
  qenWeakPtr() = default;
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  qenWeakPtr(const qenSharedPtr<U>& shared) : m_pObject(shared.m_pObject), m_pCount(shared.m_pCount) {
    AddRef();
  }
  qenWeakPtr(const qenWeakPtr& other) : m_pObject(other.m_pObject), m_pCount(other.m_pCount) { AddRef(); }
  qenWeakPtr& operator=(const qenWeakPtr& other) {
    qenWeakPtr(other).Swap(*this);
    return *this;
  }
  ~qenWeakPtr() { Reset(); }

  void Reset() {
    qenSharedPtrCountBase* count = m_pCount;
    m_pObject = nullptr;
    m_pCount = nullptr;
    if (count != nullptr) {
      count->ReleaseWeak();
    }
  }
  void Swap(qenWeakPtr& other) noexcept {
    std::swap(m_pObject, other.m_pObject);
    std::swap(m_pCount, other.m_pCount);
  }
  qenSharedPtr<T> Lock() const {
    if (m_pCount == nullptr || !m_pCount->TryAddStrong()) {
      return qenSharedPtr<T>();
    }
    qenSharedPtr<T> result;
    result.m_pObject = m_pObject;
    result.m_pCount = m_pCount;
    return result;
  }
  bool Expired() const { return m_pCount == nullptr || m_pCount->StrongCount() == 0; }

 private:
  void AddRef() {
    if (m_pCount != nullptr) {
      m_pCount->AddWeak();
    }
  }

  T* m_pObject = nullptr;
  qenSharedPtrCountBase* m_pCount = nullptr;
};
