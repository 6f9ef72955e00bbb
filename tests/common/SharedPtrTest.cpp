/*
 * These tests pin down the rules of two kinds of reference counting: a shared pointer with weak
 * holders, and an intrusive count stored in the object itself. The probe types add to an int owned
 * by the test each time they are destroyed, so a leak shows as too few and a double delete as too
 * many. Each test changes the holders step by step and compares the use count and these counters
 * after the step. The counters are declared before the pointers, because the destructors write
 * through raw addresses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/common/RefCount.h"
#include "engine/common/SharedPtr.h"
#include "tests/support/QenTest.h"

namespace {

struct tracked_t {
  explicit tracked_t(int* destroyed) : m_pDestroyed(destroyed) {}
  virtual ~tracked_t() { ++*m_pDestroyed; }
  int* m_pDestroyed;
};

struct derived_t : tracked_t {
  derived_t(int* destroyed, int* derivedDestroyed) : tracked_t(destroyed), m_pDerived(derivedDestroyed) {}
  ~derived_t() override { ++*m_pDerived; }
  int* m_pDerived;
};

TEST(qenSharedPtr, CountsCopiesAndDestroysOnceAtTheLastRelease) {
  int destroyed = 0;
  qenSharedPtr<tracked_t> a(new tracked_t(&destroyed));
  EXPECT_EQ(a.UseCount(), 1);
  {
    qenSharedPtr<tracked_t> b = a;
    EXPECT_EQ(a.UseCount(), 2);
    EXPECT_EQ(b.Get(), a.Get());
    // The move hands b's reference over instead of adding one, so the holders are a and c and the
    // count stays at 2.
    qenSharedPtr<tracked_t> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a.UseCount(), 2);
  }
  EXPECT_EQ(a.UseCount(), 1);
  EXPECT_EQ(destroyed, 0);
  a.Reset();
  EXPECT_FALSE(a);
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(destroyed, 1);
  a.Reset();  // empty: nothing
  EXPECT_EQ(destroyed, 1);

  qenSharedPtr<tracked_t> empty;
  EXPECT_EQ(empty.UseCount(), 0);
  qenSharedPtr<tracked_t> fromNull(static_cast<tracked_t*>(nullptr));
  EXPECT_FALSE(fromNull);
}

TEST(qenSharedPtr, AnObjectHeldAsItsBaseIsDestroyedAsWhatItWasMade) {
  int base = 0;
  int derived = 0;
  {
    qenSharedPtr<derived_t> d(new derived_t(&base, &derived));
    qenSharedPtr<tracked_t> b = d;
    EXPECT_EQ(b.UseCount(), 2);
    // The downcast result is an owner of its own: d, b and back make 3. Once d and back are reset
    // only b is left, so the destruction at the closing brace starts from a base pointer and must
    // still run both destructors.
    qenSharedPtr<derived_t> back = qenDynamicPointerCast<derived_t>(b);
    EXPECT_EQ(back.Get(), d.Get());
    EXPECT_EQ(b.UseCount(), 3);
    d.Reset();
    back.Reset();
    EXPECT_EQ(derived, 0);
  }
  EXPECT_EQ(base, 1);
  EXPECT_EQ(derived, 1);
}

TEST(qenSharedPtr, TheThreadThatDropsTheLastReferenceDestroysTheObject) {
  struct threadTracked_t {
    std::thread::id* destroyedOn;
    ~threadTracked_t() { *destroyedOn = std::this_thread::get_id(); }
  };
  std::thread::id destroyedOn;
  qenSharedPtr<threadTracked_t> p(new threadTracked_t{&destroyedOn});
  std::thread::id workerId;
  // The copy is captured before the thread starts, so the object stays alive however early p is
  // reset below. Reset changes the captured copy, which is why the lambda is mutable. Both ids are
  // read only after the join.
  std::thread worker([copy = p, &workerId]() mutable {
    workerId = std::this_thread::get_id();
    copy.Reset();
  });
  p.Reset();
  worker.join();
  // Whichever thread dropped last did the destruction, exactly once.
  EXPECT_TRUE(destroyedOn == workerId || destroyedOn == std::this_thread::get_id());
  EXPECT_NE(destroyedOn, std::thread::id());

  // Many threads copying and dropping one object: one destruction, counts back to 1.
  int destroyed = 0;
  qenSharedPtr<tracked_t> shared(new tracked_t(&destroyed));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread captures a reference of its own and makes 20000 more copies, 80000 in all. One
    // lost increment or decrement would leave the final count off 1 or destroy the object early.
    threads.emplace_back([shared]() {
      for (int i = 0; i < 10000; ++i) {
        qenSharedPtr<tracked_t> copy = shared;
        qenSharedPtr<tracked_t> other = copy;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(shared.UseCount(), 1);
  EXPECT_EQ(destroyed, 0);
  shared.Reset();
  EXPECT_EQ(destroyed, 1);
}

class counted_t : public qenRefCountObject {
 public:
  explicit counted_t(int* destroyed) : m_pDestroyed(destroyed) {}
  ~counted_t() override { ++*m_pDestroyed; }
  // Destroying the holder of this member releases the child as well, which lets one object be the
  // sole owner of another.
  qenRefCountPtr<counted_t> m_child;

 private:
  int* m_pDestroyed;
};

TEST(qenRefCountPtr, AssignAndReleaseCountTheObject) {
  int destroyed = 0;
  // The raw pointer is kept to read the count and owns nothing. It dangles after the last Release,
  // so the checks from there on use only a and the counter.
  counted_t* object = new counted_t(&destroyed);
  qenRefCountPtr<counted_t> a;
  a.Assign(object);
  EXPECT_EQ(object->GetRefCount(), 1);
  a.Assign(object);  // the one already held: no change
  EXPECT_EQ(object->GetRefCount(), 1);
  {
    qenRefCountPtr<counted_t> b = a;
    EXPECT_EQ(object->GetRefCount(), 2);
  }
  EXPECT_EQ(object->GetRefCount(), 1);
  a.Release();
  EXPECT_EQ(a.Get(), nullptr);
  // Destroyed once; its destructor found the count at 0 (a failed check fails the test).
  EXPECT_EQ(destroyed, 1);
  a.Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(qenRefCountPtr, HandingOverToAnObjectOnlyTheOldOneKeptAliveIsSafe) {
  int destroyed = 0;
  counted_t* parent = new counted_t(&destroyed);
  counted_t* child = new counted_t(&destroyed);
  parent->m_child.Assign(child);
  qenRefCountPtr<counted_t> holder(parent);
  // The child has to gain the holder's reference before the parent loses its own: its count goes
  // from 1 to 2, then back to 1 as the parent dies. In the reverse order the child would die with
  // the parent.
  holder.Assign(child);  // the parent goes, the child stays held
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(holder.Get(), child);
  EXPECT_EQ(child->GetRefCount(), 1);
  holder.Release();
  EXPECT_EQ(destroyed, 2);
}

TEST(qenRefCountObject, DestroyingAnObjectStillReferencedIsReported) {
  int destroyed = 0;
  counted_t* object = new counted_t(&destroyed);
  // No Release matches this AddRef, so the count is 1 when the object is deleted directly. The
  // capture collects the failed condition, and the destructor still runs to its end.
  object->AddRef();
  qenTest::AssertionCapture capture;
  delete object;
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"m_refCount == 0"}));
  EXPECT_EQ(destroyed, 1);
}

}  // namespace

namespace {

TEST(qenWeakPtr, ResolvesWhileASharedReferenceLivesAndOutlivesTheObject) {
  int destroyed = 0;
  qenWeakPtr<tracked_t> weak;
  EXPECT_FALSE(weak.Lock());
  {
    // Both counters are the same int, so one complete destruction adds 2.
    qenSharedPtr<tracked_t> owner(new derived_t(&destroyed, &destroyed));
    weak = qenWeakPtr<tracked_t>(owner);
    qenWeakPtr<tracked_t> copy = weak;
    qenSharedPtr<tracked_t> locked = copy.Lock();
    EXPECT_EQ(locked.Get(), owner.Get());
    EXPECT_EQ(owner.UseCount(), 2) << "a lock holds the object for its use";
    EXPECT_FALSE(weak.Expired());
  }
  // The object went with its last owner; the weak holders still read its block safely.
  EXPECT_EQ(destroyed, 2);
  EXPECT_TRUE(weak.Expired());
  EXPECT_FALSE(weak.Lock());
  weak.Reset();
}

}  // namespace
