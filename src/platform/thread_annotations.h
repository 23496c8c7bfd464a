// Lock annotations checked by clang's -Wthread-safety; empty elsewhere.
#pragma once

#if defined(__clang__)
#define HV_THREAD_ANNOTATION(x) __attribute__((x))
#else
// The arguments vanish here, so a misspelled mutex name in an annotation still compiles with other
// compilers and shows up only under clang.
#define HV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) HV_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY HV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) HV_THREAD_ANNOTATION(guarded_by(x))
// GUARDED_BY covers the pointer itself, this one the object it points to; a pointer whose target
// is shared needs both.
#define PT_GUARDED_BY(x) HV_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) HV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) HV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller holds the lock before the call and still holds it afterwards, as with the Locked
// helpers of ActiveScans.
#define EXCLUSIVE_LOCKS_REQUIRED(...) HV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define SHARED_LOCKS_REQUIRED(...) HV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) HV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) HV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) HV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) HV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) HV_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) HV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// From this call on the analysis takes the lock as held, without proof.
#define ASSERT_EXCLUSIVE_LOCK(...) HV_THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS HV_THREAD_ANNOTATION(no_thread_safety_analysis)
