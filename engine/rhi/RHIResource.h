#pragma once
// Bases of the objects the render hardware interface hands out.
//
// qenRefResource: an atomically counted object that links itself into an owner list at
// construction and unlinks at destruction, so the back end can walk every live object
// of a kind (textures, buffers, targets, queries). The count may drop on any thread;
// the lists are touched only where objects are created and destroyed, on the main
// thread (the renderer defers the final release of GPU objects to it).
//
// qenResource: a named object in a list of its own (the shader manager's buckets).

#include <cstdint>

#include "engine/common/RefCount.h"
#include "engine/common/Str.h"

class qenRefResource;
class qenResource;

// The head of a list of counted resources; newest first.
struct qenRefResourceList {
  qenRefResource* m_pHead = nullptr;
  int32_t m_nCount = 0;
};

class qenRefResource : public qenRefCountObject {
 public:
  // Links the object at the head of owner (which may be null: not listed).
  explicit qenRefResource(qenRefResourceList* owner);
  ~qenRefResource() override;
  qenRefResource(const qenRefResource&) = delete;
  qenRefResource& operator=(const qenRefResource&) = delete;

  qenRefResource* GetNextInList() const { return m_pNext; }
  qenRefResourceList* GetOwnerList() const { return m_pOwner; }

 private:
  qenRefResource* m_pNext = nullptr;
  qenRefResource* m_pPrev = nullptr;
  qenRefResourceList* m_pOwner = nullptr;
};

// The head of a list of named resources; newest first.
struct qenResourceList {
  qenResource* m_pHead = nullptr;
};

class qenResource {
 public:
  qenResource(qenResourceList* list, const char* name);
  virtual ~qenResource();
  qenResource(const qenResource&) = delete;
  qenResource& operator=(const qenResource&) = delete;

  const qenStr& GetName() const { return m_name; }
  bool IsLoaded() const { return m_bLoaded; }
  void SetLoaded(bool loaded) { m_bLoaded = loaded; }
  qenResource* GetNextInList() const { return m_pNext; }

 protected:
  bool m_bLoaded = false;  // set by the back end once the object is built
  qenStr m_name;

 private:
  qenResource* m_pNext = nullptr;
  qenResource* m_pPrev = nullptr;
  qenResourceList* m_pList = nullptr;
};

// The first resource of the list whose name equals name exactly (case-sensitive), or null.
qenResource* FindResourceByName(const char* name, const qenResourceList& list);
