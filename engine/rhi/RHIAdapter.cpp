/*
 * Keeps the registry of rendering back ends and starts the one the process will run on. Adapters
 * built before the registry's first use wait on an intrusive pending list, which GetAdaptorList
 * drains into the map once; later ones add themselves directly, and the destructor undoes
 * whichever of the two applied. qenRHI::Initialize looks up the configured family and calls its
 * Init; if that fails it works through the other listed adapters, rewriting the family variable
 * and re-creating the window before each attempt.
 */
#include "engine/rhi/RHIAdapter.h"

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/framework/interface/Cvar.h"

namespace {

// Adapters constructed before the registry exists, newest first.
constinit qenRHIAdapter* g_pPendingAdapters = nullptr;
// Tells where an adapter belongs: while false, constructors and destructors work on the pending
// list, afterwards on the map. Like the list head it is constant-initialised, so static adapters
// can be constructed in any file order.
constinit bool g_bRegistryBuilt = false;
// While this is null, the fall-back calls qenPlatform::RecreateWindowForFamily.
constinit qenRHI::recreateWindowFn_t g_recreateWindowHook = nullptr;

}  // namespace

// The map is never destroyed: static adapters of other files unregister in their
// destructors at exit, after a function-local static would already be gone.
qenRHIAdapterMap& qenRHIAdapterBase::GetAdaptorList() {
  static qenNeverDestroyed<qenRHIAdapterMap> s_map;
  if (!g_bRegistryBuilt) {
    g_bRegistryBuilt = true;
    // Construction order: reverse the pending list, which is newest first.
    qenArray<qenRHIAdapter*> pending;
    for (qenRHIAdapter* adapter = g_pPendingAdapters; adapter != nullptr; adapter = adapter->m_pNextPending) {
      pending.Append(adapter);
    }
    g_pPendingAdapters = nullptr;
    // The unsigned index is tested before it is decremented: three adapters are visited as 2, 1,
    // 0, and an empty list not at all.
    for (uint32_t i = pending.Length(); i-- > 0;) {
      pending[i]->m_pNextPending = nullptr;
      pending[i]->m_bRegistered = true;
      s_map.object.Add(qenStr(pending[i]->m_pszFamily), pending[i]);
    }
  }
  return s_map.object;
}

qenRHIAdapterBase* qenRHIAdapterBase::FindAdapter(const char* family) {
  qenRHIAdapterMap::node_t* node = GetAdaptorList().Find(qenStr(family ? family : ""));
  return node != nullptr ? node->value : nullptr;
}

bool qenRHIAdapterBase::RemoveAdapter(const char* family) {
  qenRHIAdapterMap& list = GetAdaptorList();
  qenRHIAdapterMap::node_t* node = list.Find(qenStr(family ? family : ""));
  if (node == nullptr) {
    return false;
  }
  // Only qenRHIAdapter carries the registered flag. Clearing it makes the destructor return early
  // instead of searching the map for an entry that is gone.
  if (qenRHIAdapter* adapter = dynamic_cast<qenRHIAdapter*>(node->value)) {
    adapter->m_bRegistered = false;
  }
  list.Remove(node);
  return true;
}

void qenRHIAdapterBase::TakeAdaptorListForTests(qenArray<qenRHIAdapterBase*>& saved) {
  qenRHIAdapterMap& list = GetAdaptorList();
  saved.Clear();
  for (const qenRHIAdapterMap::node_t& node : list) {
    saved.Append(node.value);
  }
  // Removal is a second pass over the copy, so no node is taken out while the loop above is still
  // walking the map.
  for (qenRHIAdapterBase* adapter : saved) {
    RemoveAdapter(adapter->GetFamilyName());
  }
}

void qenRHIAdapterBase::RestoreAdaptorListForTests(const qenArray<qenRHIAdapterBase*>& saved) {
  qenRHIAdapterMap& list = GetAdaptorList();
  // New nodes go to the head of their chain: adding in reverse keeps the chain order.
  for (uint32_t i = saved.Length(); i-- > 0;) {
    list.Add(qenStr(saved[i]->GetFamilyName()), saved[i]);
    if (qenRHIAdapter* adapter = dynamic_cast<qenRHIAdapter*>(saved[i])) {
      adapter->m_bRegistered = true;
    }
  }
}

qenRHIAdapter::qenRHIAdapter(factoryFn_t factory, const char* family) : m_factory(factory), m_pszFamily(family) {
  if (!g_bRegistryBuilt) {
    m_pNextPending = g_pPendingAdapters;
    g_pPendingAdapters = this;
    return;
  }
  m_bRegistered = true;
  GetAdaptorList().Add(qenStr(m_pszFamily ? m_pszFamily : ""), this);
}

qenRHIAdapter::~qenRHIAdapter() {
  if (!g_bRegistryBuilt) {
    // link addresses the pointer that leads to the current adapter, either the list head or a
    // predecessor's m_pNextPending, so unlinking the first entry needs no special case.
    for (qenRHIAdapter** link = &g_pPendingAdapters; *link != nullptr; link = &(*link)->m_pNextPending) {
      if (*link == this) {
        *link = m_pNextPending;
        break;
      }
    }
    return;
  }
  if (!m_bRegistered) {
    return;
  }
  qenRHIAdapterMap& list = GetAdaptorList();
  // Matched by address and not by name, so another adapter listed under the same family stays in
  // place.
  for (qenRHIAdapterMap::node_t* node = list.First(); node != nullptr; node = list.Next(node)) {
    if (node->value == this) {
      list.Remove(node);
      break;
    }
  }
  m_bRegistered = false;
}

bool qenRHIAdapter::Init() {
  QEN_ASSERT(m_factory);
  if (m_factory == nullptr) {
    return false;
  }
  m_factory();
  QEN_ASSERT(qenRHI::cCtx != nullptr);
  QEN_ASSERT(qenRHI::cState != nullptr);
  QEN_ASSERT(qenRHI::cShaders != nullptr);
  // Tested again after the asserts, so a factory that leaves a global null ends in false and not
  // in a null call below.
  if (qenRHI::cCtx == nullptr || qenRHI::cState == nullptr || qenRHI::cShaders == nullptr) {
    return false;
  }
  try {
    // The context goes first: in the Direct3D 11 back end its Init creates the device that buffers
    // are later made from. Only qenException is turned into false; other exceptions pass through
    // to the caller.
    qenRHI::cCtx->Init();
    qenRHI::cState->Init();
    qenRHI::cShaders->Init();
  } catch (const qenException& e) {
    // Some back ends end their message in a line feed of their own: the line ends once.
    const char* message = e.GetMessage();
    const size_t length = std::strlen(message);
    // The length test comes first so that an empty message is not read at index -1.
    const char* end = length > 0 && message[length - 1] == '\n' ? "" : "\n";
    qenPlatform::cApp->ColorPrintf(COLOR_RED, "Failed to initialize %s - %s%s", m_pszFamily, message, end);
    return false;
  }
  return true;
}

namespace qenRHI {

recreateWindowFn_t SetRecreateWindowHook(recreateWindowFn_t hook) {
  recreateWindowFn_t previous = g_recreateWindowHook;
  g_recreateWindowHook = hook;
  return previous;
}

void Initialize() {
  qenPlatformApp* app = qenPlatform::cApp;
  app->Printf("Initializing Rendering Hardware Interface\n");

  // A copy: the variable's text changes under us when a fall-back rewrites it.
  const qenStr family(cvarRHIRenderFamily.GetString());
  qenRHIAdapterMap& list = qenRHIAdapterBase::GetAdaptorList();
  qenRHIAdapterBase* chosen = qenRHIAdapterBase::FindAdapter(family.c_str());

  // Copied out of the map, so a family dropped through RemoveAdapter during the fall-back does not
  // disturb this walk. With three back ends listed and "d3d11" chosen, it holds "opengl", then
  // "vulkan".
  qenArray<qenRHIAdapterBase*> fallbacks;
  for (const qenRHIAdapterMap::node_t& node : list) {
    if (node.value != chosen) {
      fallbacks.Append(node.value);
    }
  }

  if (chosen == nullptr) {
    if (fallbacks.IsEmpty()) {
      // The code below reads fallbacks[0], so it depends on Error not returning here; the same
      // holds for the Error call inside the loop.
      app->Error("qenRHI::Initialize: No graphics drivers are available\n");
    }
    app->Warning("qenRHI::Initialize: Unsupported graphics driver (%s)\n", family.c_str());
    // The first fall-back stays listed, so a failure retries it once more.
    chosen = fallbacks[0];
  }

  if (chosen->Init()) {
    return;
  }
  // Each pass uses up one entry, so the loop ends with the first adapter that starts or with the
  // Error call once none is left.
  for (;;) {
    if (fallbacks.IsEmpty()) {
      app->Error("qenRHI::Initialize: Unable to initialize a suitable graphics driver\n");
    }
    qenRHIAdapterBase* next = fallbacks[0];
    fallbacks.RemoveIndex(0);
    const qenStr nextFamily(next->GetFamilyName());
    app->Warning("qenRHI::Initialize: Falling back to %s...\n", nextFamily.c_str());
    // Archived, so the next start goes straight to the family that works.
    cvarRHIRenderFamily.Set(nextFamily.c_str());
    // The window has to exist before Init, because a context may attach to it: the Direct3D 11 one
    // passes its native handle to the swap chain.
    if (g_recreateWindowHook != nullptr) {
      g_recreateWindowHook(nextFamily.c_str());
    } else {
      qenPlatform::RecreateWindowForFamily(nextFamily.c_str());
    }
    if (next->Init()) {
      return;
    }
  }
}

}  // namespace qenRHI
