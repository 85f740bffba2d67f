#pragma once
// The thread behind WatchDevices, shared by both device libraries: it waits with poll on the
// library's own source of device events (a udev monitor, the simulated mouse's state folder)
// and on an eventfd that stopping signals, and hands what the source reports to the caller's
// callback. Stopping joins the thread, so when Stop returns the callback can no longer run.
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "abi/lowerdev_abi.h"

namespace velmar::lowerdev {

// Where device events come from. Lives on the watch thread once the watch starts.
class WatchSource {
  public:
    using Emit = std::function<void(uint32_t event, const char* devicePath)>;

    virtual ~WatchSource() = default;
    // The descriptor that becomes readable when there is something to read.
    virtual int fd() const = 0;
    // Reads what is waiting and reports each device event through emit. False when the source
    // is gone for good (its folder was removed): the thread then only waits to be stopped.
    virtual bool Read(const Emit& emit) = 0;
    // Milliseconds until the source wants Timeout called though nothing is readable (events it
    // holds back until a device has settled); -1 for never.
    virtual int TimeoutMs() const { return -1; }
    virtual void Timeout(const Emit& /*emit*/) {}
};

class DeviceWatch {
  public:
    DeviceWatch() = default;
    // A library being unloaded must not leave its thread running in code that is gone.
    ~DeviceWatch() { Stop(); }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Stops the running watch, then runs source with the callback on a new thread. 1 on
    // success; 0 with errno set otherwise, and then nothing is watched.
    int32_t Start(std::unique_ptr<WatchSource> source, LowerdevDeviceCallback callback,
                  void* context) {
        std::lock_guard lock(mutex_);
        if (!StopLocked()) return 0;
        if (!source || !callback) {
            errno = EINVAL;
            return 0;
        }
        int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd < 0) return 0;
        try {
            thread_ = std::thread(Run, std::move(source), stopFd, callback, context);
        } catch (const std::system_error& e) {
            close(stopFd);
            errno = e.code().value();
            return 0;
        }
        stopFd_ = stopFd;
        return 1;
    }

    // Ends the watch and waits for its thread. 1 on success; 0 with EDEADLK when called from
    // the callback, which would wait for itself.
    int32_t Stop() {
        std::lock_guard lock(mutex_);
        return StopLocked() ? 1 : 0;
    }

  private:
    bool StopLocked() {
        if (!thread_.joinable()) return true;
        if (thread_.get_id() == std::this_thread::get_id()) {
            errno = EDEADLK;
            return false;
        }
        uint64_t one = 1;
        while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        close(stopFd_);
        stopFd_ = -1;
        return true;
    }

    static void Run(std::unique_ptr<WatchSource> source, int stopFd,
                    LowerdevDeviceCallback callback, void* context) {
        const WatchSource::Emit emit = [&](uint32_t event, const char* path) {
            callback(context, event, path ? path : "");
        };
        pollfd waits[2] = {{source->fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        for (;;) {
            int ready = poll(waits, 2, source->TimeoutMs());
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits[1].revents) return;
            if (ready == 0) {
                try {
                    source->Timeout(emit);
                } catch (...) {
                    // Out of memory: what was held back goes out at the next chance.
                }
                continue;
            }
            // An error (a socket that overflowed) is read as well: reading clears it.
            if (waits[0].revents & (POLLIN | POLLERR)) {
                bool alive = true;
                try {
                    alive = source->Read(emit);
                } catch (...) {
                    // Out of memory while reading: the next readable moment tries again.
                }
                if (!alive) waits[0].fd = -1;  // poll skips it from now on
            } else if (waits[0].revents) {
                waits[0].fd = -1;
            }
        }
    }

    std::mutex mutex_;
    std::thread thread_;
    int stopFd_ = -1;
};

}  // namespace velmar::lowerdev
