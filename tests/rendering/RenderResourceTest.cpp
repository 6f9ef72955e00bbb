/*
 * Checks how render resources gain and lose their GPU side as the null RHI comes up, is released
 * and restarts, and how shader handles, uniform buffers and global hook objects follow along. The
 * tests set the null context's initialised flag, call the renderer's start, release, restart or
 * shutdown functions, and read counters kept by small types declared here. Work issued on another
 * thread waits in the render command list until the main thread swaps frames and runs it, so
 * several tests check the state both before and after that step. The engine's resource list,
 * delegates and hook list outlive a test, so tests compare against earlier counts or undo their
 * own registrations.
 */
#include "engine/rendering/RenderResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/rendering/RenderTestSupport.h"

namespace {

// Counts its GPU-side work; `deleted` reports the destructor.
class countingResource_t : public qenRenderResource {
 public:
  // The flag is optional: with null the destructor reports nothing. A flag that is passed must
  // outlive the resource, because the destructor writes through the pointer.
  explicit countingResource_t(bool* deleted = nullptr) : pDeleted(deleted) {}
  ~countingResource_t() override {
    if (pDeleted) {
      *pDeleted = true;
    }
  }
  // Counts calls and keeps no state, so a repeated or unexpected call shows up as a number instead
  // of being absorbed.
  void InitRHI() override { inits++; }
  void ReleaseRHI() override { releases++; }
  int inits = 0;
  int releases = 0;
  bool* pDeleted;
};

using countedResource_t = qenRenderResourceRefCounted<countingResource_t>;

// One row of four columns describes the four floats, so the member list covers the whole struct
// whose size the uniform buffer test compares.
struct testBlock_t {
  float values[4];
  static void GetMembers(qenArray<uniformMember_t>& members) {
    uniformMember_t member;
    member.name = "values";
    member.type = 3;
    member.rows = 1;
    member.columns = 4;
    member.count = 1;
    members.Append(member);
  }
};

class derivedShader_t : public qenShader {
 public:
  derivedShader_t() : qenShader("progs/derived") {}
  // Counts before handing on to the base. A call made from the base constructor cannot reach this
  // override, because the derived part does not exist yet, so the shader test expects a count of
  // exactly 1 after one reload.
  void InitRHI() override {
    ownInits++;
    qenShader::InitRHI();
  }
  int ownInits = 0;
};

class RenderResourceTest : public qenTest::RenderCommandTest {
 protected:
  void SetUp() override {
    RenderCommandTest::SetUp();
    qenRHI::UseNullAdapterForTests();
  }
  void TearDown() override {
    // The null adapter's shader state is reached through a shared accessor, so the name that the
    // shader test makes fail is overwritten here before another test runs.
    qenRHINull::Shaders().m_szFailingShader = "";
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
    RenderCommandTest::TearDown();
  }
  // Changes only the flag. No resource is initialised or released by it, which is why the tests
  // call the renderer's functions afterwards.
  static void SetRHIUp(bool up) { qenRHINull::Context().m_bInitialised = up; }

  // The main thread's part of one frame: what the game thread issued last frame runs.
  static void ExecutePreviousFrame() {
    // The swap has to come first: it hands the commands issued so far to the side that
    // RunFrameCommands executes. Without it they would still be waiting after the call.
    qenRenderCommandList::SwapFrames();
    qenRenderCommandList::RunFrameCommands();
  }
};

TEST_F(RenderResourceTest, ResourcesInitialisedWhileTheRHIIsDownGetTheirGPUSideFromRendererInit) {
  SetRHIUp(false);
  // Other resources in the program may already be listed, so the test counts relative to this
  // number.
  const int32_t listedBefore = qenRenderResource::CountGlobalList();
  countingResource_t plain;
  EXPECT_FALSE(plain.IsListed());
  plain.InitResource();
  qenGlobalRenderResource<countingResource_t> global;
  EXPECT_TRUE(plain.IsListed());
  EXPECT_TRUE(plain.IsInitialised());
  EXPECT_TRUE(global.IsInitialised());
  // Being initialised and having a GPU side are separate: both flags are set while the RHI is
  // down, yet InitRHI has not run for either object.
  EXPECT_EQ(plain.inits + global.inits, 0);
  EXPECT_EQ(qenRenderResource::CountGlobalList(), listedBefore + 2);
  // Newest first.
  EXPECT_EQ(qenRenderResource::GetGlobalList()->next->owner, &global);
  // The list head is not an entry itself; entries start at its next, so the older resource is two
  // steps away.
  EXPECT_EQ(qenRenderResource::GetGlobalList()->next->next->owner, &plain);

  SetRHIUp(true);
  // Raising the flag alone created nothing. Renderer_Init goes through the listed resources and
  // gives the waiting ones their InitRHI call.
  Renderer_Init();
  EXPECT_EQ(plain.inits, 1);
  EXPECT_EQ(global.inits, 1);
  // After start-up a global resource gets its GPU side at construction.
  qenGlobalRenderResource<countingResource_t> late;
  EXPECT_EQ(late.inits, 1);
}

TEST_F(RenderResourceTest, ReleaseThenRestartRecreatesExactlyTheFlaggedResources) {
  SetRHIUp(false);
  countingResource_t early;
  early.InitResource();
  SetRHIUp(true);
  countingResource_t late;
  late.InitResource();
  countingResource_t released;
  released.InitResource();
  // Clears the flag and calls ReleaseRHI but leaves the resource on the global list. The release
  // of the whole renderer therefore reaches it again, which makes its count 2 below.
  released.ReleaseResource();
  EXPECT_FALSE(released.IsInitialised());
  EXPECT_EQ(released.releases, 1);
  // Construction does not list a resource, so neither the release nor the restart can find this
  // one.
  countingResource_t neverInitialised;

  int rhiReleaseEvents = 0;
  struct owner_t {
    int* pCount;
    void OnRHIRelease() { (*pCount)++; }
  } owner{&rhiReleaseEvents};
  AddDelegate(EngineEvents(), qenMakeDelegate(&owner, &owner_t::OnRHIRelease, "OnRHIRelease"));

  Renderer_ReleaseRHIResources();
  // The delegate points at a local object, so it has to be removed before that object goes out of
  // scope.
  RemoveDelegate(EngineEvents(), "OnRHIRelease", &owner);
  EXPECT_EQ(rhiReleaseEvents, 1);
  EXPECT_EQ(early.releases, 1);
  EXPECT_EQ(late.releases, 1);
  EXPECT_EQ(released.releases, 2);  // every listed resource, whatever its flag
  EXPECT_EQ(neverInitialised.releases, 0);
  EXPECT_TRUE(early.IsInitialised());  // flags kept for the restart

  // The two counts differ here: early was initialised with the RHI down and has had no InitRHI
  // call, while late has had one. Taking them now lets the test ask for one more call each.
  const int earlyInits = early.inits;
  const int lateInits = late.inits;
  Renderer_Restart();
  EXPECT_EQ(early.inits, earlyInits + 1);
  EXPECT_EQ(late.inits, lateInits + 1);
  EXPECT_EQ(released.inits, 1);  // only its first InitResource
  EXPECT_EQ(neverInitialised.inits, 0);
  EXPECT_EQ(m_app.Printed(), std::vector<std::string>{"Restarting renderer\n"});
}

TEST_F(RenderResourceTest, RestartDropsPendingCommandsWithoutRunningThem) {
  bool ran = false;
  int destroyed = 0;
  struct counter_t {
    int* pCount;
    explicit counter_t(int* count) : pCount(count) {}
    // Nulls the source so that only the last holder counts. A command may be moved on its way into
    // the list, and its destruction must still add just one.
    counter_t(counter_t&& other) noexcept : pCount(other.pCount) { other.pCount = nullptr; }
    ~counter_t() {
      if (pCount) {
        (*pCount)++;
      }
    }
  };
  // Issued from another thread so that the command is queued. The swap then separates it from the
  // second command, leaving one pending on either side; the restart has to destroy both, hence the
  // count of 2.
  std::thread([&] { EnqueueRenderCommand([&ran, c = counter_t(&destroyed)] { ran = true; }); }).join();
  qenRenderCommandList::SwapFrames();
  std::thread([&] { EnqueueRenderCommand([&ran, c = counter_t(&destroyed)] { ran = true; }); }).join();
  Renderer_Restart();
  EXPECT_FALSE(ran);
  EXPECT_EQ(destroyed, 2);
}

TEST_F(RenderResourceTest, LastReferenceFromTheMainThreadDeletesAtOnce) {
  bool deleted = false;
  // Allocated with new because the last ReleaseRef deletes the object. The count goes 0, 1 for
  // holderA, 1 again for the repeated assignment, then 2 for holderB.
  auto* resource = new countedResource_t(&deleted);
  resource->InitResource();
  countedResource_t* holderA = nullptr;
  countedResource_t* holderB = nullptr;
  countedResource_t::AssignRef(holderA, resource);
  countedResource_t::AssignRef(holderA, resource);  // same resource: no new reference
  countedResource_t::AssignRef(holderB, resource);
  EXPECT_EQ(resource->GetRefCount(), 2);
  countedResource_t::ReleaseRef(holderA);
  EXPECT_EQ(holderA, nullptr);
  EXPECT_FALSE(deleted);
  countedResource_t::ReleaseRef(holderB);
  EXPECT_TRUE(deleted);
}

TEST_F(RenderResourceTest, LastReferenceFromAnotherThreadDeletesAtTheNextExecution) {
  bool deleted = false;
  auto* resource = new countedResource_t(&deleted);
  resource->InitResource();
  countedResource_t* holder = nullptr;
  countedResource_t::AssignRef(holder, resource);
  // The count reaches zero off the main thread, so the deletion is queued as a command instead of
  // being done here. The join makes it certain that the release has happened before the flag is
  // read.
  std::thread([&] { countedResource_t::ReleaseRef(holder); }).join();
  EXPECT_FALSE(deleted);
  ExecutePreviousFrame();
  EXPECT_TRUE(deleted);

  // Taken again before the command runs: kept, and a later last release deletes it.
  deleted = false;
  resource = new countedResource_t(&deleted);
  resource->InitResource();
  countedResource_t::AssignRef(holder, resource);
  std::thread([&] { countedResource_t::ReleaseRef(holder); }).join();
  // The raw pointer is still valid because the queued deletion has not run. When the command does
  // run it finds a count of 1 and leaves the object alone.
  countedResource_t::AssignRef(holder, resource);
  ExecutePreviousFrame();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(resource->GetRefCount(), 1);
  countedResource_t::ReleaseRef(holder);
  EXPECT_TRUE(deleted);
}

TEST_F(RenderResourceTest, TwoLastReleasesInOneFrameDeleteOnce) {
  bool deleted = false;
  auto* resource = new countedResource_t(&deleted);
  resource->InitResource();
  countedResource_t* holder = nullptr;
  // The count goes 1, 0, 1, 0, reaching zero twice before any command has run. Only one deletion
  // may come out of that.
  std::thread([&] {
    countedResource_t::AssignRef(holder, resource);
    countedResource_t::ReleaseRef(holder);
    countedResource_t::AssignRef(holder, resource);
    countedResource_t::ReleaseRef(holder);
  }).join();
  ExecutePreviousFrame();  // would touch freed memory if both releases were queued
  EXPECT_TRUE(deleted);
}

TEST_F(RenderResourceTest, UninitialisedCountedResourceIsNotDeletedAtZero) {
  bool deleted = false;
  auto* resource = new countedResource_t(&deleted);
  countedResource_t* holder = nullptr;
  countedResource_t::AssignRef(holder, resource);
  countedResource_t::ReleaseRef(holder);
  EXPECT_FALSE(deleted);
  // Without InitResource a count of zero does not delete the object, so ownership stays with the
  // test.
  delete resource;
}

TEST_F(RenderResourceTest, GameThreadInitialisationTravelsAsACommand) {
  countingResource_t resource;
  // Starts as true so that the check for false also proves that the frame body ran.
  std::atomic<bool> initialisedOnGameThread{true};
  qenTest::AssertionCapture capture;
  // Runs on the game thread. The resource being initialised is declared outside, because the
  // queued command uses it after this function has returned.
  m_host.draw = [&] {
    resource.BeginInitResource();
    initialisedOnGameThread = resource.IsInitialised();
    countingResource_t direct;
    direct.InitResource();  // a programming error on the game thread
  };
  StartGameThread();
  RunGameFrame();
  EXPECT_FALSE(initialisedOnGameThread.load());
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"!qen::cEngine->InGameThread()"});
  ExecutePreviousFrame();
  EXPECT_TRUE(resource.IsInitialised());
  EXPECT_EQ(resource.inits, 1);
}

TEST_F(RenderResourceTest, ShaderHandlesResolveBindAndReload) {
  // Set before the handles are constructed, since a handle looks up its program at construction.
  qenRHINull::Shaders().m_szFailingShader = "progs/broken";
  qenShader good("progs/good");
  qenShader broken("progs/broken");
  derivedShader_t derived;
  ASSERT_NE(good.program, nullptr);
  EXPECT_EQ(good.program->GetName(), "progs/good");

  qenRHINull::ClearCallLog();
  good.Bind();
  broken.Bind();  // a failed program falls back to the default one
  EXPECT_EQ(std::string(qenRHINull::DescribeCallLog().c_str()), "BindShader(progs/good)\nBindShader(_default)\n");

  // A plain handle resolves again by name, even one never loaded; a derived one re-runs
  // its own InitRHI.
  qenShader unloaded("progs/unloaded");
  // Puts the handle in the state of one that was never loaded, so the reload has to find the
  // program from the name alone.
  unloaded.program = nullptr;
  ReloadShaders();
  EXPECT_EQ(qenRHINull::CountCalls("ReloadShaders"), 1);
  ASSERT_NE(unloaded.program, nullptr);
  EXPECT_EQ(unloaded.program->GetName(), "progs/unloaded");
  EXPECT_EQ(derived.ownInits, 1);
  ASSERT_NE(Cmd_Find("reloadshaders"), nullptr);
}

TEST_F(RenderResourceTest, UniformBufferFollowsTheRHI) {
  qenUniformBuffer<testBlock_t> block("TestBlock");
  ASSERT_TRUE(block.uniformBuffer);
  EXPECT_EQ(block.uniformBuffer->GetStructName(), "TestBlock");
  EXPECT_EQ(block.uniformBuffer->GetSize(), sizeof(testBlock_t));
  EXPECT_EQ(qenRHINull::CountCalls("CreateUniformBuffer"), 1);
  // Drops the buffer but not the block object, which stays listed and gets a new buffer at the
  // restart.
  Renderer_ReleaseRHIResources();
  EXPECT_FALSE(block.uniformBuffer);
  Renderer_Restart();
  EXPECT_TRUE(block.uniformBuffer);
}

// Records names in static lists, so the order across several objects can be read even after they
// are deleted. The lists keep growing between uses and must be cleared before a test relies on
// them.
class countingHook_t {
 public:
  explicit countingHook_t(const char* name) : m_name(name) { created.push_back(name); }
  ~countingHook_t() { destroyed.push_back(m_name); }
  static inline std::vector<std::string> created;
  static inline std::vector<std::string> destroyed;
  std::string m_name;
};

TEST_F(RenderResourceTest, InitCreatesHookObjectsAndShutdownDeletesThem) {
  // A reference to the list head itself, so that the test can detach the program's own entries.
  // Otherwise Renderer_Init would create their objects too, and the shutdown would delete them.
  qenGlobalTexturePtrBase*& list = qenGlobalTexturePtrBase::GetList();
  qenGlobalTexturePtrBase* savedList = list;
  list = nullptr;
  countingHook_t::created.clear();
  countingHook_t::destroyed.clear();
  {
    qenGlobalTexturePtr<countingHook_t> first("first");
    qenGlobalTexturePtr<countingHook_t> second("second");
    std::vector<std::string> events;
    struct owner_t {
      std::vector<std::string>* pEvents;
      void OnInit() { pEvents->push_back("OnInit"); }
      void OnShutdown() { pEvents->push_back("OnShutdown"); }
    } owner{&events};
    AddDelegate(EngineEvents(), qenMakeDelegate(&owner, &owner_t::OnInit, "OnInit"));
    AddDelegate(EngineEvents(), qenMakeDelegate(&owner, &owner_t::OnShutdown, "OnShutdown"));

    // The two pointers above only registered themselves with a name; the hook objects are made by
    // this call.
    Renderer_Init();
    EXPECT_EQ(countingHook_t::created, (std::vector<std::string>{"second", "first"}));  // last pushed first
    EXPECT_NE(first.Get(), nullptr);
    Renderer_Shutdown();
    RemoveDelegate(EngineEvents(), "OnInit", &owner);
    RemoveDelegate(EngineEvents(), "OnShutdown", &owner);
    EXPECT_EQ(countingHook_t::destroyed, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"OnInit", "OnShutdown"}));
    EXPECT_EQ(m_app.Printed(), std::vector<std::string>{"Shutting down renderer\n"});
  }
  // Restored after the inner scope has ended, when the test's own two pointers are gone.
  list = savedList;
}

}  // namespace
