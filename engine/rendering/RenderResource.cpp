/*
 * Tracks render resources in one circular list and drives their GPU-side life: creation, release,
 * restart, resize and shader reload. g_globalList is the sentinel, so an empty list points at
 * itself and linking needs no special case. InitResource links a resource and calls InitRHI if the
 * RHI is up; otherwise Renderer_Init makes that call when it walks the list. Global textures sit
 * in a separate singly linked list and are created before that walk. Restart throws away recorded
 * commands before it rebuilds textures and resources.
 */
#include "engine/rendering/RenderResource.h"

#include <typeinfo>

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderView.h"
#include "engine/rendering/TextureManager.h"

namespace {

// Valid from program load, so static resources can link themselves in before main in
// any order.
constinit qenRenderResourceLink g_globalList{&g_globalList, &g_globalList, nullptr};

// Null from program load, so nodes built by static constructors can push themselves on in any
// order.
constinit qenGlobalTexturePtrBase* g_pGlobalTexturePtrs = nullptr;

// Calls fn on every listed resource, front to back. The next link is taken first, so a
// resource created by fn (linked at the front) is not visited.
template <class Fn>
void ForEachResource(Fn fn) {
  qenRenderResourceLink* link = g_globalList.next;
  while (link != &g_globalList) {
    qenRenderResourceLink* next = link->next;
    fn(link->owner);
    link = next;
  }
}

// With the switch off, commands run as they are issued and there is nothing to wait for.
void FlushIfGameThreadCommands() {
  if (qenRenderCommandList::IsGameThreadRenderCommands()) {
    qenRenderCommandList::FlushCommands();
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// qenRenderResource

qenRenderResource::~qenRenderResource() { UnlinkGlobal(); }

// Returns the sentinel, whose owner is null; a walk must stop there and not use it as a resource.
qenRenderResourceLink* qenRenderResource::GetGlobalList() { return &g_globalList; }

int32_t qenRenderResource::CountGlobalList() {
  int32_t count = 0;
  ForEachResource([&count](qenRenderResource*) { count++; });
  return count;
}

void qenRenderResource::LinkGlobal() {
  // Links in the ring are never null, so a null next means not linked and a repeated call does
  // nothing.
  if (link.next != nullptr) {
    return;
  }
  link.owner = this;
  link.previous = &g_globalList;
  link.next = g_globalList.next;
  // The old first node must be updated before g_globalList.next is overwritten. In an empty list
  // that node is the sentinel itself, and the same lines still work.
  g_globalList.next->previous = &link;
  g_globalList.next = &link;
}

void qenRenderResource::UnlinkGlobal() {
  if (link.next == nullptr) {
    return;
  }
  link.previous->next = link.next;
  link.next->previous = link.previous;
  // Clearing the links makes a second call harmless, which lets the destructor call this without
  // checking.
  link.next = nullptr;
  link.previous = nullptr;
}

void qenRenderResource::InitResource() {
  QEN_ASSERT(!qen::cEngine->InGameThread());
  if (initialised) {
    return;
  }
  LinkGlobal();
  // Without the RHI the resource is still linked and marked initialised; its GPU side is then
  // created by the walk in Renderer_Init.
  if (qenRHI::IsInitialised()) {
    InitRHI();
  }
  initialised = true;
}

void qenRenderResource::ReleaseResource() {
  if (!initialised) {
    return;
  }
  if (!qenPlatform::cApp->IsShuttingDown()) {
    QEN_ASSERT(!qen::cEngine->InGameThread());
  }
  if (qenRHI::IsInitialised()) {
    // The resource stays in the global list after release. The cleared flag makes Renderer_Restart
    // skip it and lets InitResource run again.
    ReleaseRHI();
    initialised = false;
  }
}

void qenRenderResource::BeginInitResource() {
  // GPU work belongs off the game thread, so there it is only queued and may not be done on
  // return.
  if (qen::cEngine->InGameThread()) {
    EnqueueInitResourceCommand(this);
  } else {
    InitResource();
  }
}

void EnqueueInitResourceCommand(qenRenderResource* resource) {
  // The command holds a bare pointer, so the resource must live until it has run.
  EnqueueRenderCommand([resource] { resource->InitResource(); });
}

// ---------------------------------------------------------------------------------------
// qenShader

qenShader::qenShader(const char* programName) : name(programName) {
  // A call made in a constructor does not reach overrides, so a derived shader gets
  // qenShader::InitRHI here. Shaders built before the RHI starts skip this.
  if (qenRHI::IsInitialised()) {
    InitRHI();
  }
}

void qenShader::InitRHI() {
  // Without a shader manager there is nothing to resolve; Renderer_Init resolves it later.
  if (qenRHI::cShaders != nullptr) {
    program = qenRHI::cShaders->LoadShader(name.c_str());
  }
}

// The distance-field text's program.
qenShader g_distanceFieldShader("progs/distanceField");
qenShader& DistanceFieldShader() { return g_distanceFieldShader; }

qenShader g_vertexColorShader("progs/vertexColor");
qenShader& VertexColorShader() { return g_vertexColorShader; }

// ---------------------------------------------------------------------------------------
// Start-up hooks

qenGlobalTexturePtrBase::qenGlobalTexturePtrBase(const char* nodeName) : next(g_pGlobalTexturePtrs), name(nodeName) {
  // The initialiser list has already saved the old head in next, so the newest node comes first.
  g_pGlobalTexturePtrs = this;
}

qenGlobalTexturePtrBase*& qenGlobalTexturePtrBase::GetList() { return g_pGlobalTexturePtrs; }


// ---------------------------------------------------------------------------------------
// The renderer's handlers

void Renderer_Init() {
  // The command blocks come first, since later steps and OnInit handlers may issue render
  // commands.
  qenRenderCommandList::Init();
  InvokeDelegate(EngineEvents(), "OnInit");
  for (qenGlobalTexturePtrBase* node = g_pGlobalTexturePtrs; node != nullptr; node = node->next) {
    node->Create();
  }
  // Calls InitRHI directly, whatever the initialised flag says, so it covers resources set up
  // before the RHI existed.
  ForEachResource([](qenRenderResource* resource) { resource->InitRHI(); });
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
  ResetRenderViewUniforms();
  FlushIfGameThreadCommands();
}

void Renderer_ReleaseRHIResources() {
  // Calls ReleaseRHI rather than ReleaseResource, so the initialised flags keep their values.
  ForEachResource([](qenRenderResource* resource) { resource->ReleaseRHI(); });
  InvokeDelegate(EngineEvents(), "OnRHIRelease");
}

void Renderer_Shutdown() {
  qenPlatform::cApp->Printf("Shutting down renderer\n");
  InvokeDelegate(EngineEvents(), "OnShutdown");
  Renderer_ReleaseRHIResources();
  for (qenGlobalTexturePtrBase* node = g_pGlobalTexturePtrs; node != nullptr;) {
    // Saved first because the node's own link is cleared below.
    qenGlobalTexturePtrBase* next = node->next;
    node->Destroy();
    node->next = nullptr;
    node = next;
  }
  g_pGlobalTexturePtrs = nullptr;
}

void Renderer_Restart() {
  qenPlatform::cApp->Printf("Restarting renderer\n");
  InvokeDelegate(EngineEvents(), "OnRestart");
  // Dropped, not run: they may refer to GPU objects of the old device.
  qenRenderCommandList::DiscardCommands(0);
  qenRenderCommandList::DiscardCommands(1);
  // Textures are reloaded before the resources, so an InitRHI that uses one finds it renewed.
  qen::cTextureManager->ReloadTextures();
  ForEachResource([](qenRenderResource* resource) {
    // Unlike start-up, only resources marked initialised are rebuilt; released ones stay released.
    if (resource->initialised && qenRHI::IsInitialised()) {
      resource->InitRHI();
    }
  });
  ResetRenderViewUniforms();
  FlushIfGameThreadCommands();
  InvokeDelegate(EngineEvents(), "OnPostRestart");
}

void Renderer_PostFrame() {
  TextureCache_PurgeStale();
  RenderTargetCache_PurgeStale();
  InvokeDelegate(EngineEvents(), "OnPostFrame");
}

void Renderer_NotifyResize() {
  ForEachResource([](qenRenderResource* resource) { resource->OnResize(); });
}

void ReloadShaders() {
  if (qenRHI::cShaders == nullptr) {
    return;
  }
  qenRHI::cShaders->ReloadShaders();
  ForEachResource([](qenRenderResource* resource) {
    qenShader* shader = dynamic_cast<qenShader*>(resource);
    if (shader == nullptr) {
      return;
    }
    // A plain qenShader only needs its program looked up again. A derived type goes through the
    // virtual InitRHI, so its own set-up is repeated too.
    if (typeid(*shader) == typeid(qenShader)) {
      shader->program = qenRHI::cShaders->LoadShader(shader->name.c_str());
    } else {
      shader->InitRHI();
    }
  });
}

QEN_COMMAND(reloadshaders, ReloadShaders);

void Renderer_InitWithRHI() {
  // The RHI must be up first, because Renderer_Init goes straight on to create GPU objects.
  qenRHI::Initialize();
  Renderer_Init();
}

void Renderer_SwapFrames() {
  // Swapping first means that a command recorded during the post-frame work lands in the new
  // current block.
  qenRenderCommandList::SwapFrames();
  Renderer_PostFrame();
}
