/*
 * Checks that the job manager runs each job of a list, in the order that sync points and
 * priorities demand, for several worker counts. A test sets the pretended hardware thread count,
 * initialises the manager, allocates a list, fills it, submits it and waits before reading results
 * or freeing the list. Jobs get a raw pointer to data owned by the test, so that data must stay in
 * place until the wait returns. The manager, its cvars and the console sink are global, and the
 * fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/JobManager.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"

namespace {

// Guards g_printed, so that prints from different threads can append to it.
std::mutex g_printMutex;
std::string g_printed;

void CapturePrint(const qenColor_t&, const char* text) {
  std::lock_guard<std::mutex> lock(g_printMutex);
  g_printed += text;
}

class qenParallelJobManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_printMutex);
      g_printed.clear();
    }
    m_previousSink = qenPlatform::SetConsoleSink(CapturePrint);
  }
  void TearDown() override {
    // Shutdown comes first, so the settings and the sink are not changed under a running manager.
    // Some tests have already shut it down, so this can be a second call.
    qen::cJobManager->Shutdown();
    JobManager_SetHardwareThreadCount(0);
    Cvar_Set("jobs_concurrentThreads", "-1");
    Cvar_Set("jobs_enable", "1");
    Cvar_Set("jobs_prioritize", "1");
    qenPlatform::SetConsoleSink(m_previousSink);
  }
  // Init as on a machine with `threads` hardware threads.
  static void InitWith(uint32_t threads) {
    // The count has to be in place before Init, which sizes the manager from it.
    JobManager_SetHardwareThreadCount(threads);
    qen::cJobManager->Init();
  }
  static std::string Printed() {
    std::lock_guard<std::mutex> lock(g_printMutex);
    return g_printed;
  }

  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
};

// data is the counter itself; it is atomic because several workers may add to it at once.
void CountJob(void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }

TEST_F(qenParallelJobManagerTest, WorkerCountFollowsConcurrentThreads) {
  struct row_t {
    uint32_t hardwareThreads;
    const char* concurrent;
    uint32_t workers;
  };
  // -1 takes half the hardware threads (8 gives 4, 1 gives 0), and larger requests are cut to the
  // thread count, as 100 on 8 threads gives 8.
  const row_t rows[] = {
      {8, "-1", 4}, {8, "0", 0},  {8, "100", 8},
      {8, "3", 3},  {1, "-1", 0}, {40, "100", 32},  // threads numbered 32 and above never run jobs
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.hardwareThreads << " threads, " << row.concurrent);
    Cvar_Set("jobs_concurrentThreads", row.concurrent);
    {
      // The scope ends before InitWith because Init prints through CapturePrint, which takes the
      // same mutex; holding it here would block for good.
      std::lock_guard<std::mutex> lock(g_printMutex);
      g_printed.clear();
    }
    InitWith(row.hardwareThreads);
    EXPECT_TRUE(qen::cJobManager->IsInit());
    // Threads are counted and named for the whole hardware count, even where fewer of them are
    // workers.
    ASSERT_EQ(qen::cJobManager->GetNumThreads(), row.hardwareThreads);
    EXPECT_EQ(qen::cJobManager->GetNumWorkerThreads(), row.workers);
    for (uint32_t i = 0; i < row.hardwareThreads; i++) {
      EXPECT_EQ(std::string(qen::cJobManager->GetThreadName(i)), "qthread_job_" + std::to_string(i));
    }
    // The core count comes from the application and not from the pretended hardware count, so the
    // two may differ.
    const std::string expected =
        "Max Worker Threads: " + std::to_string(row.workers) +
        "\nMax Logical CPU Cores: " + std::to_string(qenPlatform::cApp->GetCPUCount()) +
        "\nParallel Job Manager Initialized\n";
    EXPECT_EQ(Printed(), expected);

    // Every configuration runs a list to its end.
    std::atomic<int> count{0};
    // In the rows with 0 workers no worker can take the jobs, yet the count must still reach 64.
    qenParallelJobList* list = qen::cJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 64, 0);
    for (int i = 0; i < 64; i++) {
      list->AddJob(CountJob, &count);
    }
    list->Submit();
    list->Wait();
    EXPECT_EQ(count.load(), 64);
    qen::cJobManager->FreeJobList(list);

    qen::cJobManager->Shutdown();
    EXPECT_FALSE(qen::cJobManager->IsInit());
    // The text from Init is still in the buffer, so the message is searched for rather than
    // compared whole.
    EXPECT_NE(Printed().find("Shutting down job manager system\n"), std::string::npos);
  }
}

// total alone could hide an error: one job run twice and another skipped still add up. The counter
// per job shows both.
struct slotJob_t {
  std::atomic<int>* runs;
  std::atomic<int>* total;
};

void SlotJob(void* data) {
  slotJob_t* job = static_cast<slotJob_t*>(data);
  job->runs->fetch_add(1);
  job->total->fetch_add(1);
}

TEST_F(qenParallelJobManagerTest, TenThousandJobsEachRunExactlyOnce) {
  InitWith(4);
  constexpr int JOBS = 10000;
  std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[JOBS]);
  // Sized once, so the addresses handed to AddJob stay valid.
  std::vector<slotJob_t> jobs(JOBS);
  std::atomic<int> total{0};
  qenParallelJobList* list = qen::cJobManager->AllocJobList(7, JOB_PRIORITY_LOW, JOBS, 0);
  EXPECT_EQ(qen::cJobManager->GetNumJobLists(), 1);
  // One list in use and 15 free make a pool of 16.
  EXPECT_EQ(qen::cJobManager->GetNumFreeJobLists(), 15);
  EXPECT_EQ(qen::cJobManager->GetJobList(0), list);
  // Refilled and resubmitted: the list is reusable once waited for.
  for (int pass = 0; pass < 3; pass++) {
    SCOPED_TRACE(pass);
    total = 0;
    for (int i = 0; i < JOBS; i++) {
      runs[i] = 0;
      jobs[i] = {&runs[i], &total};
      list->AddJob(SlotJob, &jobs[i]);
    }
    list->Submit();
    list->Wait();
    EXPECT_TRUE(list->IsDone());
    EXPECT_EQ(total.load(), JOBS);
    // Summed into one number, so a failure is reported once and not up to 10000 times.
    int wrong = 0;
    for (int i = 0; i < JOBS; i++) {
      wrong += runs[i].load() != 1;
    }
    EXPECT_EQ(wrong, 0);
  }
  qen::cJobManager->FreeJobList(list);
  EXPECT_EQ(qen::cJobManager->GetNumJobLists(), 0);
}

TEST_F(qenParallelJobManagerTest, EmptyListCompletesAtOnce) {
  InitWith(4);
  qenParallelJobList* list = qen::cJobManager->AllocJobList(1, JOB_PRIORITY_LOW, 0, 0);
  list->Submit();
  // Even with no entries, a submitted list does not count as done until it has been waited for.
  EXPECT_FALSE(list->IsDone());
  EXPECT_EQ(list->GetNumEntries(), 0u);
  list->Wait();
  EXPECT_TRUE(list->IsDone());
  qen::cJobManager->WaitForAllJobLists();
  qen::cJobManager->FreeJobList(list);
}

// A list that waits for another still runs to its end, and the other one too; the
// version counters let the awaited list be resubmitted meanwhile.
TEST_F(qenParallelJobManagerTest, ListWaitingForAnotherCompletes) {
  InitWith(4);
  std::atomic<int> countA{0};
  std::atomic<int> countB{0};
  qenParallelJobList* a = qen::cJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 500, 0);
  qenParallelJobList* b = qen::cJobManager->AllocJobList(2, JOB_PRIORITY_HIGH, 500, 0);
  for (int pass = 0; pass < 5; pass++) {
    for (int i = 0; i < 500; i++) {
      a->AddJob(CountJob, &countA);
      b->AddJob(CountJob, &countB);
    }
    a->Submit();
    b->Submit(a);
    // b remembers the count that a will reach when this submission is done, which is why a is
    // submitted first.
    EXPECT_EQ(b->GetWaitForCounter(), a->GetDoneCounter());
    qen::cJobManager->WaitForAllJobLists();
    EXPECT_TRUE(a->IsDone());
    EXPECT_TRUE(b->IsDone());
  }
  // The counters run on through the passes: 5 * 500 = 2500.
  EXPECT_EQ(countA.load(), 2500);
  EXPECT_EQ(countB.load(), 2500);
  qen::cJobManager->FreeJobList(a);
  qen::cJobManager->FreeJobList(b);
}

struct syncJob_t {
  std::atomic<int>* firstGroupDone;
  std::atomic<int>* sawEarly;
  int group;
};

void SyncJob(void* data) {
  syncJob_t* job = static_cast<syncJob_t*>(data);
  // The yield gives a job of the second group more chance to start too early. The 200 below is the
  // size of the first group and must match the split in the test.
  if (job->group == 0) {
    std::this_thread::yield();
    job->firstGroupDone->fetch_add(1);
  } else if (job->firstGroupDone->load() != 200) {
    job->sawEarly->fetch_add(1);
  }
}

// Jobs after a sync point start only when every job before it has run; also when the
// submitting thread runs the list itself.
TEST_F(qenParallelJobManagerTest, SyncPointSeparatesGroups) {
  InitWith(4);
  for (const char* enable : {"1", "0"}) {
    SCOPED_TRACE(enable);
    Cvar_Set("jobs_enable", enable);
    std::atomic<int> firstGroupDone{0};
    std::atomic<int> sawEarly{0};
    std::vector<syncJob_t> jobs;
    // The vector is filled completely before addresses are taken, since push_back may move its
    // elements.
    for (int i = 0; i < 400; i++) {
      jobs.push_back({&firstGroupDone, &sawEarly, i < 200 ? 0 : 1});
    }
    qenParallelJobList* list = qen::cJobManager->AllocJobList(2, JOB_PRIORITY_MEDIUM, 400, 1);
    for (int i = 0; i < 400; i++) {
      if (i == 200) {
        list->InsertSyncPoint();
      }
      list->AddJob(SyncJob, &jobs[i]);
    }
    // 400 jobs plus two entries for the one sync point.
    EXPECT_EQ(list->GetNumEntries(), 402u);
    list->Submit();
    list->Wait();
    EXPECT_EQ(firstGroupDone.load(), 200);
    EXPECT_EQ(sawEarly.load(), 0);
    qen::cJobManager->FreeJobList(list);
  }
}

struct orderJob_t {
  std::mutex* mutex;
  std::string* order;
  char name;
  std::atomic<bool>* gate;  // the job waits until it opens
};

void OrderJob(void* data) {
  orderJob_t* job = static_cast<orderJob_t*>(data);
  // The wait comes before the lock, so a job held at the gate does not hold the mutex too.
  if (job->gate) {
    while (!job->gate->load()) {
      std::this_thread::yield();
    }
  }
  std::lock_guard<std::mutex> lock(*job->mutex);
  *job->order += job->name;
}

// One worker. While the first job of list h runs, a list x of higher priority arrives.
// With prioritising on, the worker re-chooses after every job, except in a list of
// priority 3, which runs to its end once chosen.
TEST_F(qenParallelJobManagerTest, PriorityDecidesTheOrder) {
  struct row_t {
    int32_t priority;
    bool prioritize;
    const char* expected;
  };
  // In the second row the worker finishes one h, then finds the list of priority 4 above its own
  // and runs four X before the other three h. In the third row it does not re-choose and stays
  // with its list.
  const row_t rows[] = {
      {JOB_PRIORITY_HIGH, true, "hhhhXXXX"},
      {JOB_PRIORITY_MEDIUM, true, "hXXXXhhh"},
      {JOB_PRIORITY_MEDIUM, false, "hhhhXXXX"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(::testing::Message() << "priority " << row.priority << " prioritize " << row.prioritize);
    // Two hardware threads give one worker, so the letters show the order in which lists were
    // chosen and not a race between workers.
    InitWith(2);
    ASSERT_EQ(qen::cJobManager->GetNumWorkerThreads(), 1u);
    Cvar_Set("jobs_prioritize", row.prioritize ? "1" : "0");
    EXPECT_EQ(JobManager_IsPrioritized(), row.prioritize);
    std::mutex mutex;
    std::string order;
    std::atomic<bool> gate{false};
    std::vector<orderJob_t> firstJobs;
    std::vector<orderJob_t> laterJobs;
    for (int i = 0; i < 4; i++) {
      firstJobs.push_back({&mutex, &order, 'h', i == 0 ? &gate : nullptr});
      laterJobs.push_back({&mutex, &order, 'X', nullptr});
    }
    qenParallelJobList* first = qen::cJobManager->AllocJobList(1, row.priority, 4, 0);
    qenParallelJobList* later = qen::cJobManager->AllocJobList(2, 4, 4, 0);
    for (int i = 0; i < 4; i++) {
      first->AddJob(OrderJob, &firstJobs[i]);
      later->AddJob(OrderJob, &laterJobs[i]);
    }
    first->Submit();
    later->Submit();
    // Opened only after both submits, so the first h cannot finish before the X list has arrived.
    gate = true;
    later->Wait();
    first->Wait();
    EXPECT_EQ(order, row.expected);
    qen::cJobManager->FreeJobList(first);
    qen::cJobManager->FreeJobList(later);
    // The next row calls Init again, so this row's worker is ended here.
    qen::cJobManager->Shutdown();
  }
}

TEST_F(qenParallelJobManagerTest, MisuseIsAnAssertion) {
  InitWith(2);
  qenTest::AssertionCapture capture;
  // The assertion is recorded and the call goes on, so the list is still usable below.
  qenParallelJobList* list = qen::cJobManager->AllocJobList(1, JOB_PRIORITY_NONE, 1, 0);
  EXPECT_EQ(capture.Conditions().at(0), "priority > JOB_PRIORITY_NONE");
  capture.Clear();
  std::atomic<int> count{0};
  list->AddJob(CountJob, &count);
  // The list was allocated for 1 job and no sync points, so a length of 2 breaks the limit 1 + 0 *
  // 2. The job is kept all the same, and the count reaches 2.
  list->AddJob(CountJob, &count);  // more than maxJobs
  // Waiting for itself could not end; the request is reported, and Wait still returns.
  list->Submit(list);
  list->Wait();
  EXPECT_EQ(count.load(), 2);
  const std::vector<std::string> conditions = capture.Conditions();
  ASSERT_EQ(conditions.size(), 2u);
  EXPECT_EQ(conditions[0], "(uint32_t)m_jobList.Length() <= (uint32_t)(m_maxJobs + m_nSyncs * 2)");
  EXPECT_EQ(conditions[1], "pWaitJob != this");
  capture.Clear();
  // This list did not come from AllocJobList, so freeing it is reported once and the number of
  // allocated lists stays 1.
  qenParallelJobList stranger(9, JOB_PRIORITY_LOW, 1, 0);
  qen::cJobManager->FreeJobList(&stranger);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(qen::cJobManager->GetNumJobLists(), 1);
  qen::cJobManager->FreeJobList(list);
}

}  // namespace
