#pragma once
// Hand-overs between threads that the thread sanitizer cannot see for itself. Qt's event queue
// and GLib's main context pass work from one thread to another under locks inside libraries
// built without the sanitizer, so what the sending thread wrote looks unordered with what the
// receiving thread reads. HandOff before the work leaves a thread and TakeOver where it arrives,
// on the same address, order the two for the sanitizer. In every other build they are nothing.
#if defined(__SANITIZE_THREAD__)
#define VELMAR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMAR_THREAD_SANITIZER 1
#endif
#endif

#ifdef VELMAR_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace velmar::platform {

inline void HandOff([[maybe_unused]] const void* token) {
#ifdef VELMAR_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void TakeOver([[maybe_unused]] const void* token) {
#ifdef VELMAR_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace velmar::platform
