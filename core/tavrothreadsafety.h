// Lock annotations that clang checks with -Wthread-safety: which lock guards
// a member, which a function needs held, and which it takes or gives up.
// Other compilers see nothing. An escape (TAVRO_NO_THREAD_SAFETY_ANALYSIS)
// goes on one function at a time, where a lock is handed through a helper
// the analysis cannot follow; its comment says who holds what.
#ifndef TAVRO_CORE_THREADSAFETY_H
#define TAVRO_CORE_THREADSAFETY_H

#if defined(__clang__)
#define TAVRO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVRO_THREAD_ANNOTATION(x)
#endif

#define TAVRO_CAPABILITY(x) TAVRO_THREAD_ANNOTATION(capability(x))
#define TAVRO_SCOPED_CAPABILITY TAVRO_THREAD_ANNOTATION(scoped_lockable)
#define TAVRO_GUARDED_BY(x) TAVRO_THREAD_ANNOTATION(guarded_by(x))
#define TAVRO_PT_GUARDED_BY(x) TAVRO_THREAD_ANNOTATION(pt_guarded_by(x))
#define TAVRO_REQUIRES(...) TAVRO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TAVRO_EXCLUDES(...) TAVRO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TAVRO_ACQUIRE(...) TAVRO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TAVRO_RELEASE(...) TAVRO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TAVRO_TRY_ACQUIRE(...) TAVRO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TAVRO_ASSERT_CAPABILITY(x) TAVRO_THREAD_ANNOTATION(assert_capability(x))
#define TAVRO_RETURN_CAPABILITY(x) TAVRO_THREAD_ANNOTATION(lock_returned(x))
#define TAVRO_NO_THREAD_SAFETY_ANALYSIS TAVRO_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
