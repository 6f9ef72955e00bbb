#pragma once
// Back-end adapters and their registry. Each back end defines one static qenRHIAdapter
// with its family name ("d3d11", "opengl", "vulkan") and a factory that creates the
// back end's context, state and shader manager once per process and points the
// qenRHI globals at them. qenRHI::Initialize walks the registry to choose one.
//
// Registration before main: the constructor stores only its literal arguments and
// links the adapter into a list whose head is constant-initialised; the registry map
// is built from that list on first use (GetAdaptorList), in construction order. An
// adapter constructed after that registers at once; its destructor unregisters it.
//
// The registry map has 53 buckets and hashes the exact name (h = h * 65599 + c), so
// with the three back ends it iterates "opengl", "vulkan", "d3d11".
//
// Threading: main thread only.

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"

class qenRHIAdapterBase;

using qenRHIAdapterMap = qenTMap<qenRHIAdapterBase*, qenStr, qenStr>;

class qenRHIAdapterBase {
 public:
  constexpr qenRHIAdapterBase() = default;
  virtual ~qenRHIAdapterBase() = default;
  qenRHIAdapterBase(const qenRHIAdapterBase&) = delete;
  qenRHIAdapterBase& operator=(const qenRHIAdapterBase&) = delete;

  // Starts the back end; false when it cannot (the reason has been printed).
  virtual bool Init() = 0;
  virtual const char* GetFamilyName() const = 0;

  // The registry: family name to adapter. Created on first use.
  static qenRHIAdapterMap& GetAdaptorList();
  static qenRHIAdapterBase* FindAdapter(const char* family);
  // Takes a family out of the registry for the rest of the process (the window code
  // does so for "vulkan" when it cannot make a Vulkan window). False when not listed.
  static bool RemoveAdapter(const char* family);

  // Tests: empties the registry into saved (in iteration order) so that a test can
  // register adapters of its own; RestoreAdaptorListForTests puts them back as they were.
  static void TakeAdaptorListForTests(qenArray<qenRHIAdapterBase*>& saved);
  static void RestoreAdaptorListForTests(const qenArray<qenRHIAdapterBase*>& saved);
};

class qenRHIAdapter : public qenRHIAdapterBase {
 public:
  using factoryFn_t = void (*)();

  // Stores the factory and the family name (a literal that lives for the whole process)
  // and registers the adapter.
  qenRHIAdapter(factoryFn_t factory, const char* family);
  ~qenRHIAdapter() override;

  // Calls the factory, then Init of the context, the state and the shader manager. A
  // qenException from any of them becomes the red line "Failed to initialize %s - %s\n"
  // and false.
  bool Init() override;
  const char* GetFamilyName() const override { return m_pszFamily; }

 private:
  friend class qenRHIAdapterBase;
  factoryFn_t m_factory = nullptr;
  const char* m_pszFamily = nullptr;
  qenRHIAdapter* m_pNextPending = nullptr;  // the list of adapters built before first use
  bool m_bRegistered = false;
};

namespace qenRHI {

// Tests: the step that destroys and re-creates the window for a family (and rewrites
// r_rhirenderfamily) during the fall-back. Null restores the window code's own.
using recreateWindowFn_t = void (*)(const char* family);
recreateWindowFn_t SetRecreateWindowHook(recreateWindowFn_t hook);

}  // namespace qenRHI
