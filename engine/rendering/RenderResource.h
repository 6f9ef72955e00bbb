#pragma once
// Render resources: engine objects that own a GPU-side object made through the RHI (a
// texture, a buffer, a uniform block, a shader program handle), and the renderer's
// handlers of start-up, shutdown, video restart and the per-frame upkeep.
//
// The engine object may be created and referenced on any thread, but its GPU side is
// created and released only on the main thread and is re-created after the RHI restarts.
// Every initialised resource sits in one process-wide list (newest first) so that the
// renderer can release and re-create all GPU sides at once. Global resources (static
// objects, or objects made by start-up hooks) are listed from construction.
//
// Threading: the game thread may construct resources, call BeginInitResource and take
// and drop references (atomic counts); a last reference dropped there releases through a
// render command. InitResource, ReleaseResource, the list walks and every Renderer_ call
// belong to the main thread. The list has no lock.

#include <atomic>
#include <cstdint>
#include <utility>

#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/RHI.h"

class qenRenderResource;

// A link of the global list. The head is a self-linked node with no owner.
struct qenRenderResourceLink {
  qenRenderResourceLink* next = nullptr;
  qenRenderResourceLink* previous = nullptr;
  qenRenderResource* owner = nullptr;
};

class qenRenderResource {
 public:
  qenRenderResource() = default;
  // Unlinks the resource from the global list.
  virtual ~qenRenderResource();
  qenRenderResource(const qenRenderResource&) = delete;
  qenRenderResource& operator=(const qenRenderResource&) = delete;

  // Creates the GPU side (main thread, RHI up).
  virtual void InitRHI() {}
  // Requests initialisation from any thread: a render command on the game thread,
  // otherwise InitResource at once.
  virtual void BeginInitResource();
  // Drops the GPU side.
  virtual void ReleaseRHI() {}
  // Reacts to a window size change.
  virtual void OnResize() {}

  // Main thread: lists the resource and creates its GPU side when the RHI is up.
  void InitResource();
  // Main thread (or during shutdown): drops the GPU side when the RHI is up; the resource
  // stays listed.
  void ReleaseResource();

  bool IsInitialised() const { return initialised; }
  bool IsListed() const { return link.next != nullptr; }

  // The head of the global list; iterate with link.next until the head comes back.
  static qenRenderResourceLink* GetGlobalList();
  // Number of listed resources (diagnostics and tests).
  static int32_t CountGlobalList();

  bool initialised = false;
  qenRenderResourceLink link;

 protected:
  // Links at the front of the global list (nothing when already listed).
  void LinkGlobal();
  void UnlinkGlobal();
};

// Issues a render command that runs InitResource; runs it at once when render commands
// are not recorded (switch off, main thread, shutdown).
void EnqueueInitResourceCommand(qenRenderResource* resource);

// A reference-counted resource. Holders are plain pointer fields handled by AssignRef and
// ReleaseRef; the last release of an initialised resource releases and deletes it on the
// main thread (deferred through a render command when dropped elsewhere). The object must
// come from new.
template <class T>
class qenRenderResourceRefCounted : public T {
 public:
  using T::T;

  template <class R>
  static void AssignRef(R*& holder, R* resource) {
    if (holder == resource) {
      return;
    }
    if (holder != nullptr) {
      ReleaseOne(holder);
    }
    holder = resource;
    if (resource != nullptr) {
      resource->refCount.fetch_add(1);
    }
  }

  template <class R>
  static void ReleaseRef(R*& holder) {
    if (holder != nullptr) {
      R* resource = holder;
      holder = nullptr;
      ReleaseOne(resource);
    }
  }

  static void ReleaseOne(qenRenderResourceRefCounted* resource) {
    if (resource->refCount.fetch_sub(1) == 1 && resource->initialised) {
      EnqueueReleaseResourceCommand(resource);
    }
  }

  // The deferred release of a resource whose count reached 0. At most one release is in
  // flight per resource: dropping the count to 0 twice before the first command runs
  // must not delete the object twice.
  static void EnqueueReleaseResourceCommand(qenRenderResourceRefCounted* resource) {
    if (resource->releasePending.exchange(true)) {
      return;
    }
    EnqueueRenderCommand([resource] { ReleaseIfUnreferenced(resource); });
  }

  int32_t GetRefCount() const { return refCount.load(); }

  std::atomic<int32_t> refCount{0};
  std::atomic<bool> releasePending{false};

 private:
  static void ReleaseIfUnreferenced(qenRenderResourceRefCounted* resource) {
    if (resource->refCount.load() != 0) {
      // Taken again meanwhile; its next last release queues a new command.
      resource->releasePending.store(false);
      return;
    }
    resource->ReleaseResource();
    delete resource;
  }
};

// A resource that exists for the whole process. Listed and flagged at construction; its
// GPU side is made at once when the RHI is up, else by Renderer_Init.
template <class T>
class qenGlobalRenderResource : public T {
 public:
  template <class... Args>
  explicit qenGlobalRenderResource(Args&&... args) : T(std::forward<Args>(args)...) {
    this->LinkGlobal();
    if (qenRHI::IsInitialised()) {
      this->InitRHI();
    }
    this->initialised = true;
  }
  ~qenGlobalRenderResource() override {
    if (this->initialised && qenRHI::IsInitialised()) {
      T::ReleaseRHI();
    }
    this->initialised = false;
  }
};

// A shader program handle resolved by name through the shader manager, which owns the
// programs (there is no ReleaseRHI of its own).
class qenShader : public qenGlobalRenderResource<qenRenderResource> {
 public:
  explicit qenShader(const char* programName);

  void InitRHI() override;
  // Binds the program, or the default program while it is missing or failed.
  void Bind() const {
    if (program == nullptr || program->m_bFailed) {
      qenRHI::cShaders->BindDefaultShader();
      if (qenRHI::cShaders->m_pDefaultShader != nullptr) {
        qenRHI::cShaders->m_pDefaultShader->Bind();
      }
    } else {
      program->Bind();
    }
  }

  qenRHIShader* program = nullptr;
  qenStr name;
};

// A uniform block resource for the block type T, which provides
//   static void GetMembers(qenArray<uniformMember_t>& members);
template <class T>
class qenUniformBuffer : public qenGlobalRenderResource<qenRenderResource> {
 public:
  explicit qenUniformBuffer(const char* blockStructName) : structName(blockStructName) {
    if (qenRHI::IsInitialised()) {
      InitRHI();
    }
  }
  ~qenUniformBuffer() override {
    if (initialised && qenRHI::IsInitialised()) {
      ReleaseRHI();
    }
    initialised = false;
  }

  void InitRHI() override {
    qenRHI::cState->CreateUniformBuffer(uniformBuffer, structName.c_str(), static_cast<uint32_t>(sizeof(T)), 1,
                                        &T::GetMembers);
  }
  void ReleaseRHI() override { uniformBuffer = nullptr; }

  qenSharedPtr<qenRHIUniformBuffer> uniformBuffer;
  qenStr structName;
};

// Start-up hooks: static nodes that Renderer_Init turns into objects (newest node first)
// and Renderer_Shutdown deletes.
class qenGlobalTexturePtrBase {
 public:
  // Pushes the node onto the hook list; stores only the literal name.
  explicit qenGlobalTexturePtrBase(const char* nodeName);
  virtual ~qenGlobalTexturePtrBase() = default;
  qenGlobalTexturePtrBase(const qenGlobalTexturePtrBase&) = delete;
  qenGlobalTexturePtrBase& operator=(const qenGlobalTexturePtrBase&) = delete;

  virtual void Create() = 0;
  virtual void Destroy() = 0;

  // The front of the hook list; Renderer_Shutdown empties it.
  static qenGlobalTexturePtrBase*& GetList();

  qenGlobalTexturePtrBase* next = nullptr;
  const char* name;
};

template <class T>
class qenGlobalTexturePtr final : public qenGlobalTexturePtrBase {
 public:
  using qenGlobalTexturePtrBase::qenGlobalTexturePtrBase;
  void Create() override { object = new T(name); }
  void Destroy() override {
    delete object;
    object = nullptr;
  }
  T* Get() const { return object; }

  T* object = nullptr;
};

// The program of distance-field text ("progs/distanceField").
qenShader& DistanceFieldShader();
// The program of flat 2D shapes ("progs/vertexColor"): the vertex colour with no texture
// read, for large one-colour quads that would otherwise sample the white texture per pixel.
qenShader& VertexColorShader();

// The renderer's handlers (main thread).
void Renderer_Init();
void Renderer_Shutdown();
void Renderer_Restart();
void Renderer_ReleaseRHIResources();
void Renderer_PostFrame();
void Renderer_NotifyResize();
void ReloadShaders();

// The engine's steps: the RHI, then the renderer; the renderer's shutdown; the
// render-command swap followed by the renderer's upkeep.
void Renderer_InitWithRHI();
void Renderer_SwapFrames();
