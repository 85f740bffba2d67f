// WatchDevices of the device libraries: the thread behind it, its start, replacement and end.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "lowerdev_sim.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

void Ignore(void*, uint32_t, const char*) {}

// The real library watches udev without hardware: no event is needed to see its thread come
// and go. The library is loaded on its own here, so that closing it really unloads it.
TEST(UdevWatch, ThreadStartsIsReplacedStopsAndEndsWithTheLibrary) {
    const std::string path = (BinDir() / "libLowerdev.so").string();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto watch = reinterpret_cast<PFN_WatchDevices>(dlsym(lib, "WatchDevices"));
    ASSERT_NE(watch, nullptr);

    const int threads = ThreadCount();
    if (!watch(Ignore, nullptr)) {
        int err = errno;
        dlclose(lib);
        GTEST_SKIP() << "no udev monitor in this environment: " << std::strerror(err);
    }
    EXPECT_EQ(ThreadCount(), threads + 1);
    EXPECT_EQ(watch(Ignore, lib), 1);  // the new watch replaces the old one
    EXPECT_EQ(ThreadCountAfterJoins(threads + 1), threads + 1);
    EXPECT_EQ(watch(nullptr, nullptr), 1);
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
    EXPECT_EQ(watch(nullptr, nullptr), 1);  // stopping twice is harmless

    // Unloaded while watching: the thread must not outlive the library's code. The loader keeps
    // a library with unique symbols (debug builds have some) after dlclose; its code stays, and
    // so may the thread, until stopped.
    ASSERT_EQ(watch(Ignore, nullptr), 1);
    EXPECT_EQ(ThreadCount(), threads + 1);
    ASSERT_EQ(dlclose(lib), 0);
    if (void* kept = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        EXPECT_EQ(watch(nullptr, nullptr), 1);
        dlclose(kept);
    }
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
}

// A callback that tries to end its own watch would wait for itself: it is refused.
TEST(SimWatch, StoppingFromInsideTheCallbackIsRefused) {
    TempDir sim;
    setenv("VELMAR_SIM_DIR", sim.path().c_str(), 1);
    ASSERT_EQ(SimReset(), 1);
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        bool called = false;
        int32_t result = -1;
        int err = 0;
    } seen;
    auto callback = [](void* context, uint32_t, const char*) {
        auto* s = static_cast<Seen*>(context);
        int32_t result = WatchDevices(nullptr, nullptr);
        int err = errno;
        std::lock_guard lock(s->mutex);
        s->called = true;
        s->result = result;
        s->err = err;
        s->cv.notify_all();
    };
    ASSERT_EQ(WatchDevices(callback, &seen), 1);
    ASSERT_EQ(SimSetPlugged(0), 1);
    {
        std::unique_lock lock(seen.mutex);
        ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.called; }));
        EXPECT_EQ(seen.result, 0);
        EXPECT_EQ(seen.err, EDEADLK);
    }
    EXPECT_EQ(WatchDevices(nullptr, nullptr), 1);
    unsetenv("VELMAR_SIM_DIR");
}

}  // namespace
}  // namespace velmar::test
