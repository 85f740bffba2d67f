// velmarctl devices, info and watch: the mouse as the device link sees it.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>

#include "cli/commands.h"
#include "cli/device_session.h"
#include "config/options.h"
#include "device/device_advice.h"
#include "device/device_blocks.h"
#include "device/event_thread.h"
#include "device/usb_driver.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "platform/window_message.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;

std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
    g_interrupted = true;
}

// Prints one message of the watch, as the main window would take it: the mouse's own events,
// and the mouse coming and going (a new mouse is opened as the program opens it, so that its
// events follow). False for what is not printed.
bool PrintWatched(const Context& ctx, CUSBDriver& driver, const platform::PostedMessage& m) {
    if (m.message == kMsgDeviceEvent) {
        if (ctx.json)
            std::cout << json{{"wParam", m.wParam}}.dump() << std::endl;
        else
            std::printf("%u wParam=0x%08lx lParam=%ld\n", unsigned(m.message),
                        static_cast<unsigned long>(m.wParam), long(m.lParam));
        std::fflush(stdout);
        return true;
    }
    if (m.message != WM_DEVICECHANGE) return false;
    std::u16string path = driver.TakeDevicePath(m.lParam);
    if (!IsOurDevicePath(path)) return false;
    const bool arrival = m.wParam == DBT_DEVICEARRIVAL;
    const char* kind = arrival ? "arrival" : "removal";
    if (ctx.json)
        std::cout << json{{"kind", kind}, {"path", platform::ToUtf8(path)}}.dump() << std::endl;
    else
        std::printf("%s %s\n", kind, platform::ToUtf8(path).c_str());
    std::fflush(stdout);
    if (!arrival) {
        driver.ClearHandle();
        return true;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::Sleep(100);
        if (driver.FindDev()) break;
    }
    return true;
}
}  // namespace

int RunDevices(Context& ctx) {
    CUSBDriver driver;
    if (!Prepare(ctx, driver, false, 0)) return kExitFailure;
    int count = driver.CountDevices();
    bool found = driver.FindDev();
    const CUSBDriver::OpenFailure& failure = driver.LastOpenFailure();
    if (ctx.json) {
        json doc{{"count", count}, {"found", found}};
        if (failure.error != 0)
            doc["cannotOpen"] = {{"node", failure.node}, {"reason", std::strerror(failure.error)}};
        PrintJson(doc);
    } else {
        std::printf("attached: %d\nfound:    %s\n", count, found ? "yes" : "no");
    }
    // A mouse that is there but out of reach is a failure, with its remedy.
    return TellOpenFailure(driver) ? kExitFailure : kExitOk;
}

int RunInfo(Context& ctx) {
    CUSBDriver driver;
    if (!Prepare(ctx, driver, false, 0)) return kExitFailure;
    bool found = driver.FindDev();
    if (!found) TellOpenFailure(driver);
    json general = nullptr;
    if (found) {
        uint8_t block[kGeneralBlockSize] = {};
        if (driver.GetCommand(block, kGeneralBlockSize, driver.m_hGeneral))
            general = GeneralBlockJson(GeneralBlock(block),
                                       AppOptions.HasPassword() ? AppOptions.PSD : nullptr);
    }
    if (ctx.json) {
        PrintJson(json{{"found", found}, {"general", general}});
    } else {
        std::printf("found:            %s\n", found ? "yes" : "no");
        if (!general.is_null()) std::fputs(GeneralBlockText(general).c_str(), stdout);
    }
    return found && !general.is_null() ? kExitOk : kExitFailure;
}

int RunWatch(Context& ctx) {
    const long limit = ctx.count;  // 0: until interrupted

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<platform::PostedMessage> queue;
    platform::WindowHandle window = platform::RegisterWindow(
        [&](uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
            {
                std::lock_guard lock(mutex);
                queue.push_back({message, wParam, lParam});
            }
            arrived.notify_one();
        });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    int status = kExitOk;
    {
        CUSBDriver driver;
        if (!Prepare(ctx, driver, true, window)) {
            status = kExitFailure;
        } else if (!driver.FindDev()) {
            TellNoMouse(driver);
            status = kExitFailure;
        } else {
            // Without the watch a removal or arrival would pass unseen: say so, once.
            if (driver.DeviceWatchError() != 0)
                std::fprintf(stderr, "velmarctl: %s\n",
                             WatchFailureAdvice(driver.DeviceWatchError()).c_str());
            long seen = 0;
            while (!g_interrupted && (limit == 0 || seen < limit)) {
                std::deque<platform::PostedMessage> batch;
                {
                    std::unique_lock lock(mutex);
                    arrived.wait_for(lock, std::chrono::milliseconds(100),
                                     [&] { return !queue.empty(); });
                    batch.swap(queue);
                }
                // Outside the lock: opening a mouse that arrived takes a while, and the threads
                // that post must not wait for it.
                for (const platform::PostedMessage& m : batch) {
                    if (limit != 0 && seen >= limit) break;
                    if (PrintWatched(ctx, driver, m)) ++seen;
                }
            }
        }
        driver.UnregisterDeviceNotification();
        driver.StopEventThread();
    }
    platform::UnregisterWindow(window);
    return status;
}

}  // namespace velmar::cli
