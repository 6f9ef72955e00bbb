/*
 * Runs lists of jobs on worker threads, or on the calling thread when jobs are switched off or
 * there are no workers. A caller fills a list with AddJob and InsertSyncPoint, then calls Submit
 * and Wait; Wait must come before the list is filled again. The manager queues a submitted list on
 * every worker, and each worker keeps its own run state for it while claiming entries from the
 * list's shared index. Atomic counters, one per group of entries, hold back what follows a sync
 * point and tell Wait when the work is over.
 */
#include "engine/framework/JobManager.h"

#include <cstdio>
#include <thread>

#include "engine/common/Array.h"
#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/WorkThread.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"

namespace {

// Markers of the special entries; a special entry's data is its marker.
char g_signalMarker;
char g_synchronizeMarker;
char g_listDoneMarker;

// RunJobs calls a marker entry like any job and then lowers a counter for it, so markers need a
// function that can be called.
void Nop(void*) {}

std::atomic<uint32_t> g_hardwareThreadCount{0};
std::atomic<bool> g_prioritize{true};

uint32_t HardwareThreadCount() {
  uint32_t count = g_hardwareThreadCount.load();
  if (count == 0) {
    count = std::thread::hardware_concurrency();
  }
  // hardware_concurrency may return 0 when the count is unknown; Init needs at least one thread.
  return count ? count : 1;
}

}  // namespace

// Takes effect at the next Init that creates threads, as the count is read only there; 0 goes back
// to asking the system.
void JobManager_SetHardwareThreadCount(uint32_t count) { g_hardwareThreadCount = count; }

namespace {

// Copies the cvar into an atomic, which the job threads read on every round of Run.
void OnPrioritizeChanged(qenCvar* cvar) { JobManager_SetPrioritized(cvar->GetBool()); }

qenCvar jobs_enable("jobs_enable", "1", "Enables tasks to be distributed into job threads for performance",
                    CVF_BOOL | CVF_ARCHIVE);
qenCvar jobs_prioritize("jobs_prioritize", "1", "Prioritizes job lists", CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f,
                        false, OnPrioritizeChanged);
qenCvar jobs_concurrentThreads(
    "jobs_concurrentThreads", "-1",
    "Specifies number of concurrent threads to process jobs. if none specified then all "
    "jobs are executed immediately. (Requires restart)",
    CVF_INT | CVF_ARCHIVE);

}  // namespace

bool JobManager_IsEnabled() { return jobs_enable.GetBool(); }
bool JobManager_IsPrioritized() { return g_prioritize.load(); }
void JobManager_SetPrioritized(bool value) { g_prioritize = value; }
int32_t JobManager_ConcurrentThreads() { return jobs_concurrentThreads.GetInt(); }

// ---------------------------------------------------------------------------------------
// Job lists

qenParallelJobList::qenParallelJobList(int32_t id, int32_t priority, int32_t maxJobs, int32_t maxSyncs)
    : m_id(id), m_listPriority(priority), m_maxJobs(maxJobs), m_maxSyncs(maxSyncs) {
  QEN_ASSERT(priority > JOB_PRIORITY_NONE);
}

qenParallelJobList::~qenParallelJobList() { Wait(); }

void qenParallelJobList::AddJob(qenJobFunc_t function, void* data) {
  QEN_ASSERT(m_bDone);
  m_jobList.Push(job_t{function, data});
}

// Example: three jobs, a sync point, two jobs, then Submit. The first counter is 3 - 0 = 3 and
// m_lastSyncJobs becomes 3. The markers and two jobs bring the length to 7, so Submit pushes a
// second counter of 7 - 3 = 4: two markers and two jobs.
void qenParallelJobList::InsertSyncPoint() {
  QEN_ASSERT(m_bDone);
  QEN_ASSERT(m_nSyncs < m_maxSyncs);
  m_nSyncs++;
  // The signal entry closes the group; its counter counts the group's jobs. The entries
  // that follow, the two markers included, count toward the next group's counter.
  m_signalJobCount.Push(static_cast<int32_t>(m_jobList.Length()) - m_lastSyncJobs);
  m_lastSyncJobs = static_cast<int32_t>(m_jobList.Length());
  m_jobList.Push(job_t{Nop, &g_signalMarker});
  m_jobList.Push(job_t{Nop, &g_synchronizeMarker});
}

void qenParallelJobList::Submit(qenParallelJobList* pWaitJob) {
  QEN_ASSERT(m_bDone);
  QEN_ASSERT(m_nSyncs <= m_maxSyncs);
  // Each sync point adds two entries, and the list-done marker has not been pushed yet.
  QEN_ASSERT((uint32_t)m_jobList.Length() <= (uint32_t)(m_maxJobs + m_nSyncs * 2));
  QEN_ASSERT(m_fetchLock.load() == 0);
  QEN_ASSERT(pWaitJob != this);
  if (!m_bDone) {
    return;
  }
  m_bDone = false;
  m_currentJob = 0;
  // An empty list is never queued and keeps its version, but m_bDone is now false, so Wait is
  // still needed before the next AddJob.
  if (m_jobList.Length() == 0) {
    return;
  }
  m_pWaitFor = (pWaitJob && pWaitJob != this) ? pWaitJob->GetDoneCounter() : nullptr;
  // Versions run 0, 1, 2, 3 and back to 0. A list waiting on an earlier submission's done counter
  // is therefore not disturbed by the next one; the slot is set again only four non-empty
  // submissions later.
  m_version = (m_version.load() + 1) & 3;
  m_doneCounters[m_version.load()] = 1;
  // Counted before the list-done marker is pushed. That marker is held back until this counter
  // reaches zero, so counting the marker itself would block it forever.
  m_signalJobCount.Push(static_cast<int32_t>(m_jobList.Length()) - m_lastSyncJobs);
  m_jobList.Push(job_t{Nop, &g_listDoneMarker});

  if (JobManager_IsEnabled()) {
    qen::cJobManager->Submit(this);
    return;
  }
  RunInline();
}

void qenParallelJobList::RunInline() {
  runState_t state;
  state.pJobList = this;
  state.generation = m_generation.load();
  AddExecuting(1);
  RunJobs(0, state, false);
  AddExecuting(-1);
}

// Blocks until the last group's counter reaches zero, then empties the list for reuse. The last
// counter is enough, because entries of a later group cannot be claimed before the groups ahead of
// them have finished.
void qenParallelJobList::Wait() {
  if (m_jobList.Length() > 0) {
    QEN_ASSERT(!m_bDone && m_signalJobCount.Length() > 0);
    if (m_signalJobCount.Length() > 0) {
      while (SignalCounter(m_signalJobCount.Length() - 1).load() > 0) {
        qenPlatform::cThread->Yield();
      }
    }
    // Threads still holding a run state of this submission drop it.
    m_generation.fetch_add(1);
    // The generation is raised before this loop: a thread entering RunJobs from now on leaves at
    // its first check, and those already inside are waited for. Clearing earlier would pull the
    // entries and counters from under them, as RunJobs reads both without a lock.
    while (m_numThreadsExecuting.load() > 0) {
      qenPlatform::cThread->Yield();
    }
    m_jobList.Clear();
    m_signalJobCount.Clear();
    m_nSyncs = 0;
    m_lastSyncJobs = 0;
  }
  m_bDone = true;
}

bool qenParallelJobList::IsSpecial(const job_t& job) const {
  return job.data == &g_signalMarker || job.data == &g_synchronizeMarker || job.data == &g_listDoneMarker;
}

// An atomic view of a plain integer, which lets the counters sit in a growable array. While
// threads run the list, counters must be reached only through this, and the array must not grow.
std::atomic_ref<int32_t> qenParallelJobList::SignalCounter(uint32_t index) {
  return std::atomic_ref<int32_t>(m_signalJobCount[index]);
}

// Moves a run state past one entry, or returns false when the entry has to wait. The caller
// advances lastJobIndex only on true, so a state stalled at a synchronize marker does not pass the
// signal marker before it again, and signalIndex rises once per group.
bool qenParallelJobList::Examine(runState_t& state, uint32_t index, bool decrementDone) {
  const job_t& job = m_jobList[index];
  if (job.data == &g_signalMarker) {
    state.signalIndex++;
    QEN_ASSERT(state.signalIndex < (int)m_signalJobCount.Length());
  } else if (job.data == &g_synchronizeMarker) {
    QEN_ASSERT(state.signalIndex > 0);
    // signalIndex already names the group after the sync point, so the group to wait for is one
    // below.
    if (state.signalIndex > 0 && SignalCounter(state.signalIndex - 1).load() > 0) {
      return false;
    }
  } else if (job.data == &g_listDoneMarker) {
    // Tested with > 0 because the list-done marker is not counted: running it takes the last
    // counter from 0 to -1.
    if (SignalCounter(m_signalJobCount.Length() - 1).load() > 0) {
      return false;
    }
    if (decrementDone) {
      m_doneCounters[m_version.load()].fetch_sub(1);
    }
  }
  return true;
}

// Claims and runs entries until the list ends, the thread has to wait or, with singleJob, one
// entry has run. RUN_PROGRESS is combined with the other flags, so a caller can see that something
// ran before a stall. The run state carries the position on to the next call.
int32_t qenParallelJobList::RunJobs(uint32_t threadNum, runState_t& state, bool singleJob) {
  if (state.generation != m_generation.load()) {
    return RUN_DONE;
  }
  QEN_ASSERT(threadNum < MAX_THREADS);
  const int32_t numEntries = static_cast<int32_t>(m_jobList.Length());
  const int32_t lastCounter = static_cast<int32_t>(m_signalJobCount.Length()) - 1;
  int32_t result = 0;
  for (;;) {
    // Catch up with the entries other threads have claimed.
    while (state.lastJobIndex < m_currentJob.load() && state.lastJobIndex < numEntries) {
      if (!Examine(state, state.lastJobIndex, false)) {
        return result | RUN_STALLED;
      }
      state.lastJobIndex++;
    }

    // A try-lock: a thread that finds it taken backs out instead of spinning. Holding it across
    // claim and examination ensures that giving a claim back returns that same entry; otherwise
    // another thread could claim the entry behind a sync point in between.
    if (m_fetchLock.fetch_add(1) != 0) {
      m_fetchLock.fetch_sub(1);
      return result | RUN_STALLED;
    }
    state.nextJobIndex = m_currentJob.fetch_add(1);
    // The claimed entry itself is examined too: a sync point or the list end that is not
    // yet reached gives the claim back.
    while (state.lastJobIndex <= state.nextJobIndex && state.lastJobIndex < numEntries) {
      if (!Examine(state, state.lastJobIndex, true)) {
        m_currentJob.fetch_sub(1);
        m_fetchLock.fetch_sub(1);
        return result | RUN_STALLED;
      }
      state.lastJobIndex++;
    }
    m_fetchLock.fetch_sub(1);
    if (state.nextJobIndex >= numEntries) {
      return result | RUN_DONE;
    }

    const job_t& job = m_jobList[state.nextJobIndex];
    job.function(job.data);
    result |= RUN_PROGRESS;

    // signalIndex was brought up to the claimed entry above, so this lowers the counter of the
    // entry's own group. The job has returned by now, so a counter at zero means the group's work
    // is complete, not merely claimed.
    const int32_t before = SignalCounter(state.signalIndex).fetch_sub(1);
    if (before == 1 && state.signalIndex == lastCounter) {
      return result | RUN_DONE;
    }
    if (singleJob) {
      return result;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Job threads

namespace {

// A worker with a ring of up to 16 queued lists. Submitters take the mutex among themselves; Run,
// the single reader, takes no lock and relies on the order of the index stores.
class qenJobThread : public qenWorkThread {
 public:
  static constexpr uint32_t NUMJOBLISTTYPES = 16;

  qenJobThread() = default;
  ~qenJobThread() override {
    // Joined here and not left to the base destructor, since Run uses this class's members, which
    // are gone by then.
    StopAndJoin();
    qenPlatform::cThread->DestroyMutex(m_pJobMutex);
  }

  bool Init(uint32_t threadNum) {
    m_dwThreadNum = threadNum;
    m_pJobMutex = qenPlatform::cThread->CreateMutex();
    QEN_ASSERT(m_pJobMutex);
    return m_pJobMutex != nullptr;
  }

  void AddJobList(qenParallelJobList* list) {
    QEN_ASSERT(m_pJobMutex);
    qenScopedMutexLock lock(m_pJobMutex);
    // Waits, with the mutex held, until Run takes a list out of the full ring.
    while (m_dwLastJobList.load() - m_dwFirstJobList.load() >= NUMJOBLISTTYPES) {
      qenPlatform::cThread->Yield();
    }
    const uint32_t last = m_dwLastJobList.load(std::memory_order_relaxed);
    QEN_ASSERT(m_dwLastJobList - m_dwFirstJobList < NUMJOBLISTTYPES);
    // The indices only count up and the mask picks the slot, which needs a power-of-two size: with
    // first 5 and last 18, 13 lists are queued and the next goes into slot 2. The generation is
    // stored along with the list so that a later Wait makes this entry stale.
    m_jobLists[last & (NUMJOBLISTTYPES - 1)] = {list, list->GetGeneration()};
    // The release store comes after the slot is written and pairs with the acquire load in Run, so
    // Run cannot see the new index with old slot contents.
    m_dwLastJobList.store(last + 1, std::memory_order_release);
  }

  // Each round takes in at most one queued list and then gives one held list a turn. New lists
  // thus join the choice while older ones are still being worked on.
  int32_t Run() override {
    qenParallelJobList::runState_t states[NUMJOBLISTTYPES];
    uint32_t numStates = 0;
    if (IsStopRequested()) {
      return 0;
    }
    qenParallelJobList* lastStalled = nullptr;
    for (;;) {
      const uint32_t first = m_dwFirstJobList.load(std::memory_order_relaxed);
      if (numStates < NUMJOBLISTTYPES && first < m_dwLastJobList.load(std::memory_order_acquire)) {
        const queued_t& queued = m_jobLists[first & (NUMJOBLISTTYPES - 1)];
        qenParallelJobList::runState_t& state = states[numStates++];
        state = {};
        state.pJobList = queued.pJobList;
        state.generation = queued.generation;
        // Stored after the slot has been copied, since it allows AddJobList to overwrite the slot.
        m_dwFirstJobList.store(first + 1, std::memory_order_release);
      }
      if (numStates == 0) {
        return 0;
      }

      const uint32_t chosen = Choose(states, numStates, lastStalled);
      qenParallelJobList* list = states[chosen].pJobList;
      // With prioritizing on, lists below high priority give the thread back after each entry, so
      // a more urgent list is picked up quickly. High-priority lists keep it until they stall or
      // end.
      const bool singleJob = list->GetPriority() == JOB_PRIORITY_HIGH ? false : JobManager_IsPrioritized();

      // Raised before RunJobs checks the generation. In the opposite order, Wait could see no
      // thread executing and clear the list just after the check had passed.
      list->AddExecuting(1);
      const int32_t result = list->RunJobs(m_dwThreadNum, states[chosen], singleJob);
      list->AddExecuting(-1);

      if (result & qenParallelJobList::RUN_DONE) {
        // Shifting keeps the order of arrival, by which Choose settles equal priorities when
        // nothing has stalled.
        for (uint32_t i = chosen; i + 1 < numStates; i++) {
          states[i] = states[i + 1];
        }
        numStates--;
        // The removed list may be the stalled one, and Choose expects lastStalled to be among the
        // states.
        lastStalled = nullptr;
      } else if (result & qenParallelJobList::RUN_STALLED) {
        if (list == lastStalled && (result & qenParallelJobList::RUN_PROGRESS)) {
          qenPlatform::cThread->Yield();
        }
        lastStalled = list;
      } else {
        lastStalled = nullptr;
      }
      if (IsStopRequested()) {
        return 0;
      }
    }
  }

  uint32_t GetThreadNum() const { return m_dwThreadNum; }

 private:
  struct queued_t {
    qenParallelJobList* pJobList = nullptr;
    int32_t generation = 0;
  };

  static bool MayRun(const qenParallelJobList* list) {
    // A null counter means the list was submitted without another to wait for.
    const std::atomic<int32_t>* waitFor = list->GetWaitForCounter();
    return !waitFor || waitFor->load() <= 0;
  }

  static uint32_t Choose(const qenParallelJobList::runState_t* states, uint32_t numStates,
                         const qenParallelJobList* lastStalled) {
    if (!lastStalled) {
      int32_t best = -1;
      int32_t bestPriority = JOB_PRIORITY_NONE;
      for (uint32_t i = 0; i < numStates; i++) {
        const qenParallelJobList* list = states[i].pJobList;
        if (MayRun(list) && list->GetPriority() > bestPriority) {
          best = static_cast<int32_t>(i);
          bestPriority = list->GetPriority();
        }
      }
      return best >= 0 ? static_cast<uint32_t>(best) : 0;
    }
    // Prefer another list of at least the same priority to the one that stalled.
    uint32_t best = 0;
    // The same list can be held twice, as an old submission's state beside a new one, so the
    // search below compares the list pointer as well as the index.
    for (uint32_t i = 0; i < numStates; i++) {
      if (states[i].pJobList == lastStalled) {
        best = i;
        break;
      }
    }
    int32_t bestPriority = states[best].pJobList->GetPriority();
    for (uint32_t i = 0; i < numStates; i++) {
      const qenParallelJobList* list = states[i].pJobList;
      // If a list of priority 2 stalled, one of priority 3 is preferred to another of 2, while one
      // of priority 1 is passed over and the stalled list is tried again.
      if (i != best && list != lastStalled && list->GetPriority() >= bestPriority && MayRun(list)) {
        best = i;
        bestPriority = list->GetPriority();
      }
    }
    return best;
  }

  queued_t m_jobLists[NUMJOBLISTTYPES];
  std::atomic<uint32_t> m_dwFirstJobList{0};
  std::atomic<uint32_t> m_dwLastJobList{0};
  qenMutexHandle m_pJobMutex = nullptr;
  uint32_t m_dwThreadNum = 0;
  char m_name[16] = {};

 public:
  char* NameBuffer() { return m_name; }
};

// ---------------------------------------------------------------------------------------
// The manager

class qenParallelJobManagerLocal final : public qenParallelJobManager {
 public:
  ~qenParallelJobManagerLocal() override { Shutdown(); }

  void Init() override {
    if (m_bIsInit) {
      return;
    }
    m_dwThreadCount = HardwareThreadCount();
    m_pThreads = new qenJobThread[m_dwThreadCount];
    for (uint32_t i = 0; i < m_dwThreadCount; i++) {
      qenJobThread& thread = m_pThreads[i];
      thread.Init(i);
      // The prefix takes 12 of the 16 bytes and the terminator one, leaving three digits: numbers
      // up to 999 fit.
      snprintf(thread.NameBuffer(), 16, "qthread_job_%d", static_cast<int>(i));
      thread.Start(thread.NameBuffer());
    }
    const int32_t wanted = JobManager_ConcurrentThreads();
    // With 16 hardware threads, -1 gives 8 workers, 100 is cut to 16, and 0 makes Submit run lists
    // on the calling thread. All threads are started regardless; only the first m_dwWorkerCount
    // are given lists.
    uint32_t workers = wanted < 0 ? m_dwThreadCount / 2 : static_cast<uint32_t>(wanted);
    if (workers > m_dwThreadCount) {
      workers = m_dwThreadCount;
    }
    // A job thread numbered MAX_THREADS or above must never run jobs.
    if (workers > static_cast<uint32_t>(qenParallelJobList::MAX_THREADS)) {
      workers = qenParallelJobList::MAX_THREADS;
    }
    m_dwWorkerCount = workers;
    m_nCPUCount = qenPlatform::cApp->GetCPUCount();
    m_bIsInit = true;
    qenPlatform::cApp->Printf("Max Worker Threads: %i\n", static_cast<int>(m_dwWorkerCount));
    qenPlatform::cApp->Printf("Max Logical CPU Cores: %i\n", m_nCPUCount);
    qenPlatform::cApp->Printf("Parallel Job Manager Initialized\n");
  }

  void Shutdown() override {
    // After an explicit Shutdown the destructor of the static manager ends here, before it would
    // use cApp at process end.
    if (!m_pThreads) {
      m_bIsInit = false;
      return;
    }
    qenPlatform::cApp->Printf("Shutting down job manager system\n");
    // Every thread is told to stop before delete[] joins them one by one. Lists should be finished
    // by now: a stopping thread drops the run states it holds, and Wait would keep waiting for
    // their jobs.
    for (uint32_t i = 0; i < m_dwThreadCount; i++) {
      m_pThreads[i].Stop();
    }
    delete[] m_pThreads;
    m_pThreads = nullptr;
    m_dwThreadCount = 0;
    m_dwWorkerCount = 0;
    m_bIsInit = false;
  }

  qenParallelJobList* AllocJobList(int32_t id, int32_t priority, int32_t maxJobs, int32_t maxSyncs) override {
    QEN_ASSERT(m_bIsInit);
    QEN_ASSERT(priority > JOB_PRIORITY_NONE);
    qenParallelJobList* list = new qenParallelJobList(id, priority, maxJobs, maxSyncs);
    m_pJobLists.Append(list);
    return list;
  }

  void FreeJobList(qenParallelJobList* pJobList) override {
    QEN_ASSERT(m_bIsInit);
    if (!pJobList) {
      return;
    }
    // The workers must be idle before the delete because their rings and run states hold plain
    // list pointers. The generation cannot protect them here, since checking it reads the list
    // itself.
    for (uint32_t i = 0; i < m_dwWorkerCount && m_pThreads; i++) {
      m_pThreads[i].WaitIdle();
    }
    int32_t index = -1;
    for (uint32_t i = 0; i < m_pJobLists.Length(); i++) {
      if (m_pJobLists[i] == pJobList) {
        index = static_cast<int32_t>(i);
        break;
      }
    }
    QEN_ASSERT(index >= 0 && m_pJobLists[index] == pJobList);
    if (index < 0) {
      // Not ours: freeing it could free memory the caller still owns elsewhere.
      return;
    }
    pJobList->Wait();
    delete pJobList;
    m_pJobLists.RemoveIndex(static_cast<uint32_t>(index));
  }

  int32_t GetNumJobLists() override { return static_cast<int32_t>(m_pJobLists.Length()); }
  int32_t GetNumFreeJobLists() override { return MAX_JOB_LISTS - GetNumJobLists(); }

  qenParallelJobList* GetJobList(int32_t index) override {
    QEN_ASSERT(index >= 0 && static_cast<uint32_t>(index) < m_pJobLists.Length());
    if (index < 0 || static_cast<uint32_t>(index) >= m_pJobLists.Length()) {
      return nullptr;
    }
    return m_pJobLists[static_cast<uint32_t>(index)];
  }

  uint32_t GetNumWorkerThreads() override { return m_dwWorkerCount; }

  void WaitForAllJobLists() override {
    QEN_ASSERT(m_bIsInit);
    // A list that holds jobs must have been submitted, as Wait asserts; an empty one passes
    // straight through.
    for (uint32_t i = 0; i < m_pJobLists.Length(); i++) {
      m_pJobLists[i]->Wait();
    }
  }

  uint32_t GetNumThreads() override { return m_dwThreadCount; }
  bool IsInit() override { return m_bIsInit; }
  const char* GetThreadName(uint32_t index) override {
    return index < m_dwThreadCount && m_pThreads ? m_pThreads[index].GetName() : "";
  }

  void Submit(qenParallelJobList* list) override {
    QEN_ASSERT(m_bIsInit);
    // The whole list runs before Submit returns, but the caller still has to call Wait, which
    // empties it.
    if (!m_bIsInit || m_dwWorkerCount == 0) {
      qenParallelJobList::runState_t state;
      state.pJobList = list;
      state.generation = list->GetGeneration();
      list->AddExecuting(1);
      list->RunJobs(0, state, false);
      list->AddExecuting(-1);
      return;
    }
    for (uint32_t i = 0; i < m_dwWorkerCount; i++) {
      m_pThreads[i].AddJobList(list);
      // Woken only once the list is in the ring, since Run returns when it finds nothing queued or
      // held.
      m_pThreads[i].Wake();
    }
  }

 private:
  qenJobThread* m_pThreads = nullptr;
  uint32_t m_dwWorkerCount = 0;
  uint32_t m_dwThreadCount = 0;
  int32_t m_nCPUCount = 0;
  qenArray<qenParallelJobList*> m_pJobLists;
  bool m_bIsInit = false;
};

qenParallelJobManagerLocal g_jobManager;

}  // namespace

qenParallelJobManager* qen::cJobManager = &g_jobManager;
