// The lock-free queue under the pools synchronises the reuse of its blocks through
// memory fences. ThreadSanitizer does not model fences and reports those accesses as
// races; every build with it linked in gets this suppression. Items handed through the
// queue are still checked: enqueue and dequeue pair a release store with an acquire load.

#if defined(__SANITIZE_THREAD__)
#define QEN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEN_THREAD_SANITIZER 1
#endif
#endif

#if defined(QEN_THREAD_SANITIZER)
extern "C" const char* __tsan_default_suppressions() {
  return "race:concurrentqueue/concurrentqueue.h\n"
         "race:moodycamel::ConcurrentQueue\n"
         // OpenAL Soft (not built with the sanitizer) hands source updates to its mixer
         // thread through atomics the sanitizer cannot see.
         "race:libopenal.so\n"
         // FluidSynth renders through OpenMP; libgomp (not built with the sanitizer) hands
         // its work blocks between its own threads in ways the sanitizer cannot see.
         "race:libgomp.so\n";
}
#endif
