#pragma once
// The parallel job manager: spreads lists of small independent jobs (a function and a
// data pointer) over persistent job threads, one per hardware thread, named
// "qthread_job_%d". A caller allocates a list with a priority, fills it, submits it and
// later waits for it; every worker takes jobs from the list one by one, so the list
// drains as fast as the workers allow. Sync points divide a list into groups (later
// jobs wait until every job before the point has run), and a list can be made to
// prefer waiting for another list. With jobs_enable off, or no workers, the submitting
// thread runs the whole list itself.
//
// Threading: a list belongs to one owner thread at a time (AddJob, InsertSyncPoint,
// Submit, Wait); each job runs exactly once, on any worker. Wait spins with yields on
// atomic counters. Init, Shutdown, AllocJobList and FreeJobList belong to one thread.

#include <atomic>
#include <cstdint>

#include "engine/common/Stack.h"

using qenJobFunc_t = void (*)(void* data);

enum qenJobPriority_t : int32_t {
  JOB_PRIORITY_NONE = 0,
  JOB_PRIORITY_LOW = 1,
  JOB_PRIORITY_MEDIUM = 2,
  // Once chosen, a list of this priority runs to its end without re-choosing.
  JOB_PRIORITY_HIGH = 3,
};

class qenParallelJobList {
 public:
  static constexpr uint32_t STACK_GROWTH = 128;
  static constexpr int32_t MAX_THREADS = 32;
  // RunJobs result flags.
  static constexpr int32_t RUN_PROGRESS = 1;
  static constexpr int32_t RUN_DONE = 2;
  static constexpr int32_t RUN_STALLED = 4;

  // What a thread remembers about a list it works on.
  struct runState_t {
    qenParallelJobList* pJobList = nullptr;
    int32_t generation = 0;
    int32_t signalIndex = 0;
    int32_t lastJobIndex = 0;
    int32_t nextJobIndex = -1;
  };

  qenParallelJobList(int32_t id, int32_t priority, int32_t maxJobs, int32_t maxSyncs);
  // Waits for a submitted list, then frees the stacks.
  ~qenParallelJobList();
  qenParallelJobList(const qenParallelJobList&) = delete;
  qenParallelJobList& operator=(const qenParallelJobList&) = delete;

  void AddJob(qenJobFunc_t function, void* data);
  // Closes the group of jobs added so far: jobs added after the point start only when
  // every job before it has run. At most maxSyncs points per submission.
  void InsertSyncPoint();
  // Hands the list to the workers (or runs it here). waitFor, when given, is another
  // list whose current submission this one prefers to let finish first.
  void Submit(qenParallelJobList* waitFor = nullptr);
  // Returns once every job of the submission has run; the list can then be refilled.
  void Wait();

  // Runs jobs of the list on the calling thread (RUN_* flags).
  int32_t RunJobs(uint32_t threadNum, runState_t& state, bool singleJob);

  bool IsDone() const { return m_bDone; }
  bool IsSubmitted() const { return !m_bDone; }
  int32_t GetId() const { return m_id; }
  int32_t GetPriority() const { return m_listPriority; }
  int32_t GetGeneration() const { return m_generation.load(); }
  uint32_t GetNumEntries() const { return m_jobList.Length(); }
  int32_t GetNumSyncs() const { return m_nSyncs; }
  // The current submission's done counter (1 while running, 0 or below when done).
  std::atomic<int32_t>* GetDoneCounter() { return &m_doneCounters[m_version.load()]; }
  // Job threads may still read it for a list they hold from an earlier submission.
  const std::atomic<int32_t>* GetWaitForCounter() const { return m_pWaitFor.load(); }
  // Adds to / subtracts from the number of threads executing the list.
  void AddExecuting(int32_t delta) { m_numThreadsExecuting.fetch_add(delta); }

 private:
  struct job_t {
    qenJobFunc_t function;
    void* data;
  };

  bool IsSpecial(const job_t& job) const;
  // Looks at a special entry passed before claiming. Returns false to stall.
  bool Examine(runState_t& state, uint32_t index, bool decrementDone);
  std::atomic_ref<int32_t> SignalCounter(uint32_t index);
  void RunInline();

  bool m_bDone = true;
  int32_t m_id;
  int32_t m_listPriority;
  int32_t m_maxJobs;
  int32_t m_maxSyncs;
  int32_t m_nSyncs = 0;
  int32_t m_lastSyncJobs = 0;
  std::atomic<const std::atomic<int32_t>*> m_pWaitFor{nullptr};
  std::atomic<int32_t> m_doneCounters[4] = {};
  std::atomic<uint32_t> m_version{0};
  std::atomic<int32_t> m_generation{0};
  qenStack<job_t> m_jobList{STACK_GROWTH};
  qenStack<int32_t> m_signalJobCount{STACK_GROWTH};
  std::atomic<int32_t> m_currentJob{0};
  std::atomic<int32_t> m_fetchLock{0};
  std::atomic<int32_t> m_numThreadsExecuting{0};
};

class qenParallelJobManager {
 public:
  static constexpr int32_t MAX_JOB_LISTS = 16;

  // Frees the list array.
  virtual ~qenParallelJobManager() = default;
  // Starts one job thread per hardware thread; reads jobs_concurrentThreads once.
  virtual void Init() = 0;
  // Stops and destroys every job thread.
  virtual void Shutdown() = 0;
  virtual qenParallelJobList* AllocJobList(int32_t id, int32_t priority, int32_t maxJobs,
                                           int32_t maxSyncs) = 0;
  // Waits for the list and destroys it; nothing for null.
  virtual void FreeJobList(qenParallelJobList* list) = 0;
  virtual int32_t GetNumJobLists() = 0;
  // MAX_JOB_LISTS minus the allocated lists (allocation does not enforce the maximum).
  virtual int32_t GetNumFreeJobLists() = 0;
  virtual qenParallelJobList* GetJobList(int32_t index) = 0;
  virtual uint32_t GetNumWorkerThreads() = 0;
  // Wait on every allocated list in order.
  virtual void WaitForAllJobLists() = 0;

  // Inspection.
  virtual uint32_t GetNumThreads() = 0;
  virtual bool IsInit() = 0;
  // Name of job thread `index` ("" when out of range).
  virtual const char* GetThreadName(uint32_t index) = 0;

  // Hands a submitted list to the workers, or runs it here when there are none.
  virtual void Submit(qenParallelJobList* list) = 0;
};

namespace qen {
extern qenParallelJobManager* cJobManager;
}

// The hardware thread count Init uses; 0 (the default) asks the standard library. Tests
// set it to model other machines.
void JobManager_SetHardwareThreadCount(uint32_t count);

// Console variables of the job manager, as the job manager reads them.
bool JobManager_IsEnabled();      // jobs_enable
bool JobManager_IsPrioritized();  // the process-wide prioritise flag (jobs_prioritize)
void JobManager_SetPrioritized(bool value);
int32_t JobManager_ConcurrentThreads();  // jobs_concurrentThreads
