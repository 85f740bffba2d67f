#include "device/event_thread.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/device_blocks.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace velmar {

std::atomic<intptr_t> g_hNotify{0};

namespace {
constexpr uint32_t kPassWaitMs = 300;
constexpr auto kStopWait = std::chrono::milliseconds(500);

// What one run of the thread owns: its stop flag, the stop event, the wake event (signalled
// when g_hNotify changes, so that a wait on the old descriptor ends) and its end. Shared with
// the thread, so a thread that outlives StopEventThread never waits on a closed descriptor.
struct ThreadState {
    std::atomic<int> stop{0};
    int stopFd = -1;
    int wakeFd = -1;
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;

    ~ThreadState() {
        if (stopFd >= 0) close(stopFd);
        if (wakeFd >= 0) close(wakeFd);
    }
};

// Guards the descriptor in g_hNotify against being closed while the thread duplicates it.
std::mutex g_notifyMutex;
std::atomic<platform::WindowHandle> g_receiver{0};

std::mutex g_threadMutex;  // serialises start and stop
std::thread g_thread;
std::mutex g_stateMutex;  // guards g_state
std::shared_ptr<ThreadState> g_state;

std::shared_ptr<ThreadState> CurrentState() {
    std::lock_guard lock(g_stateMutex);
    return g_state;
}

void Signal(int fd) {
    if (fd < 0) return;
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Drain(int fd) {
    uint64_t value = 0;
    while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// A private duplicate of g_hNotify for one pass, or -1 when there is none.
int DupNotify() {
    std::lock_guard lock(g_notifyMutex);
    intptr_t h = g_hNotify.load();
    if (h <= 0) return -1;
    return fcntl(int(h), F_DUPFD_CLOEXEC, 3);
}

enum class ReadResult { Report, Failed, Stopped };

// One read of an input report: at once when one is waiting, else waiting for the report, the
// stop event or a change of handle.
ReadResult ReadReport(const ThreadState& st, int fd, uint8_t* buffer, int* count, bool* atOnce) {
    pollfd now{fd, POLLIN, 0};
    int ready = poll(&now, 1, 0);
    if (ready < 0 || (now.revents & (POLLERR | POLLHUP | POLLNVAL))) return ReadResult::Failed;
    if (ready > 0 && (now.revents & POLLIN)) {
        ssize_t n = read(fd, buffer, kInputReportSize);
        if (n < 0) return ReadResult::Failed;
        *count = int(n);
        *atOnce = true;
        return ReadResult::Report;
    }
    pollfd waits[3] = {{fd, POLLIN, 0}, {st.stopFd, POLLIN, 0}, {st.wakeFd, POLLIN, 0}};
    if (poll(waits, 3, -1) < 0) {
        Log("GetLastError=%d\n", errno);
        return ReadResult::Failed;
    }
    if (waits[0].revents & POLLIN) {
        ssize_t n = read(fd, buffer, kInputReportSize);
        if (n < 0) return ReadResult::Failed;
        *count = int(n);
        *atOnce = false;
        return ReadResult::Report;
    }
    if (waits[1].revents & POLLIN) {
        Drain(st.stopFd);
        Log("hObject[1] is signal");
        return ReadResult::Stopped;
    }
    if (waits[2].revents & POLLIN) Drain(st.wakeFd);
    return ReadResult::Failed;  // the device went away or the handle changed
}

// Waits for a change of handle or the stop. A stop stays signalled, for the pause that follows.
void WaitForHandle(const ThreadState& st) {
    pollfd waits[2] = {{st.stopFd, POLLIN, 0}, {st.wakeFd, POLLIN, 0}};
    while (poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[1].revents & POLLIN) Drain(st.wakeFd);
}

// The thread procedure: passes until the stop flag is set. The driver is not used.
void EventThreadProc(CUSBDriver* /*driver*/, const ThreadState& st) {
    Log("Thread Start...");
    while (st.stop.load() == 0) {
        // The pause between passes; a stop ends it at once. The stop event stays signalled, so
        // the pass below sees it as it would have after the whole pause.
        platform::SleepUnlessSignalled(kPassWaitMs, st.stopFd);
        uint8_t buffer[kInputReportSize] = {kInputReportId, 0, 0, 0, 0};
        int count = 0;
        int fd = DupNotify();
        if (fd < 0) {
            // No handle: nothing to read until the mouse is opened, which wakes this wait, or
            // the stop. Waiting here instead of passing keeps an idle program asleep.
            WaitForHandle(st);
            continue;
        }
        bool atOnce = false;
        ReadResult result = ReadReport(st, fd, buffer, &count, &atOnce);
        close(fd);
        if (result != ReadResult::Report) continue;
        Log("%sBuffer= %x %x %x %x, NumberOfBytesRead=%d", atOnce ? "2 " : "", buffer[1], buffer[2],
            buffer[3], buffer[4], count);
        // The hidraw node carries every input report of the interface: only 7 is an event.
        if (buffer[0] != kInputReportId) continue;
        platform::WindowHandle receiver = g_receiver.load();
        if (platform::IsWindow(receiver))
            platform::PostMessage(receiver, kMsgDeviceEvent, InputReportWParam(buffer), 0);
    }
    Log("Thread exit!\n");
}

void RunEventThread(CUSBDriver* driver, std::shared_ptr<ThreadState> st) {
    EventThreadProc(driver, *st);
    {
        std::lock_guard lock(st->doneMutex);
        st->done = true;
    }
    st->doneCv.notify_all();
}
}  // namespace

void SetNotifyHandle(intptr_t handle) {
    {
        std::lock_guard lock(g_notifyMutex);
        intptr_t old = g_hNotify.exchange(handle);
        if (old > 0 && old != handle) close(int(old));
    }
    if (auto st = CurrentState()) Signal(st->wakeFd);
}

void CloseNotifyHandle() {
    SetNotifyHandle(0);
}

void SetEventReceiver(platform::WindowHandle window) {
    g_receiver = window;
}

bool StartEventThread(CUSBDriver* driver) {
    std::lock_guard lock(g_threadMutex);
    if (g_thread.joinable()) return true;
    auto st = std::make_shared<ThreadState>();
    st->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    st->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (st->stopFd < 0 || st->wakeFd < 0) {
        Log("CreateEvent failed, err=%d", errno);
        return false;
    }
    try {
        g_thread = std::thread(RunEventThread, driver, st);
    } catch (const std::system_error& e) {
        Log("CreateThread failed, err=%d", e.code().value());
        return false;
    }
    std::lock_guard stateLock(g_stateMutex);
    g_state = st;
    return true;
}

bool EventThreadRunning() {
    std::lock_guard lock(g_threadMutex);
    return g_thread.joinable();
}

bool StopEventThread() {
    std::lock_guard lock(g_threadMutex);
    std::shared_ptr<ThreadState> st = CurrentState();
    if (!st) return true;
    st->stop = 1;
    Signal(st->stopFd);
    bool ended = false;
    {
        std::unique_lock doneLock(st->doneMutex);
        ended = st->doneCv.wait_for(doneLock, kStopWait, [&] { return st->done; });
    }
    // A thread still inside a pass is left to end on its own; it holds its own events.
    if (ended)
        g_thread.join();
    else
        g_thread.detach();
    std::lock_guard stateLock(g_stateMutex);
    g_state.reset();
    return true;
}

}  // namespace velmar
