// The main window over a long session, against the simulated mouse: memory before and after
//   BM_DpiEvents/host:1     DPI reports (message 2027) posted to the window, each a tray balloon
//   BM_DpiEvents/host:0     the same without a tray host: each a desktop notification
//   BM_SimulatedReports     reports the whole way: into the simulated mouse, read by the event
//                           thread (one a pass, at most one every 300 ms), posted to the window
//   BM_Applies              the apply button, each a full write of the mouse and a save
// and, side by side, the toolkit on its own:
//   BM_BareTrayBalloons     QSystemTrayIcon::showMessage on a bare icon (no window, no device),
//                           paced the same way
// Offscreen (the default) the toolkit shows tray balloons nowhere. On an X display
// (QT_QPA_PLATFORM=xcb) they take the way a desktop's tray gives them: through the
// StatusNotifierItem watcher this program serves, or, with VELMAR_SOAK_XEMBED=1 and an XEmbed
// tray on the display (trayer), as the toolkit's own balloon widgets. Run each benchmark in a
// process of its own (--benchmark_filter) when comparing them: the toolkit's caches are
// process-wide.
//
// Counters (bytes): rss_* is the resident set; heap_* is what the program holds in the heap
// (mallinfo2: arena bytes in use plus mmapped blocks); arena_free_* is what the allocator keeps
// without handing it back. *_start is after a warm-up and with the toolkit's pixmap cache
// emptied, *_end after the last event has been handled and the deferred deletions have run;
// *_per_1000 is (end - start) per 1000 events; heap_per_1000_uncached is the same once the
// pixmap cache (bounded by QPixmapCache::cacheLimit()) is emptied again. Growth in heap_* is held
// by someone; growth in rss_* alone is the allocator's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPixmapCache>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "config/options.h"
#include "device/event_thread.h"
#include "gui/app/startup.h"
#include "gui/platform/message_event.h"
#include "gui/windows/main_window.h"
#include "gui/windows/tray_icon.h"
#include "lowerdev_sim.h"
#include "model/profile.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "support/fake_session_bus.h"
#include "window_bench_setup.h"

namespace velmar {
namespace {

struct Memory {
    double rss = 0, heap = 0, arenaFree = 0;
};

Memory MeasureMemory() {
    Memory m;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        long size = 0, resident = 0;
        if (std::fscanf(f, "%ld %ld", &size, &resident) == 2)
            m.rss = double(resident) * double(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    const struct mallinfo2 info = mallinfo2();
    m.heap = double(info.uordblks + info.hblkhd);
    m.arenaFree = double(info.fordblks);
    return m;
}

// Runs the event loop as the program's own loop runs it, until done() holds: deferred deletions
// and timers are handled as they would be there.
void RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 300000) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the loop settle: deferred deletions of the last balloon's objects run.
void Settle() {
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ReportMemory(benchmark::State& state, const Memory& start, const Memory& end, int count) {
    const double per1000 = 1000.0 / count;
    state.counters["rss_start"] = start.rss;
    state.counters["rss_end"] = end.rss;
    state.counters["rss_per_1000"] = (end.rss - start.rss) * per1000;
    state.counters["heap_start"] = start.heap;
    state.counters["heap_end"] = end.heap;
    state.counters["heap_per_1000"] = (end.heap - start.heap) * per1000;
    state.counters["arena_free_start"] = start.arenaFree;
    state.counters["arena_free_end"] = end.arenaFree;
}

// A DPI report as the mouse sends it: 0x80, the sensor's kind in the high nibble of the second
// byte, and the X and Y stages. Stages 0 to 3 exist for every kind.
uintptr_t DpiReport(int i) {
    const uintptr_t kind = 1 + i % 5, x = i % 4, y = (i / 5) % 4;
    return 0x80 | kind << 12 | x << 16 | y << 24;
}

// The main window against the simulated mouse in a temporary folder (the window benchmarks'
// environment), with the event thread running and the icon in the tray.
class SoakWindow {
  public:
    SoakWindow() {
        if (!environment_.Error().empty()) return;
        AppOptions.Pop = 1;
        AppOptions.TrayIcon = 3;
        dlg_ = std::make_unique<CVelmarDlg>();
        dlg_->Init();
        if (!dlg_->DeviceOpen()) error_ = "no simulated mouse";
    }
    ~SoakWindow() {
        if (dlg_) {
            dlg_->done(IDCANCEL);
            dlg_.reset();
        }
    }
    SoakWindow(const SoakWindow&) = delete;
    SoakWindow& operator=(const SoakWindow&) = delete;

    // Null when the window stands with the simulated mouse open, else what failed.
    const char* error() const {
        return environment_.Error().empty() ? error_ : environment_.Error().c_str();
    }
    CVelmarDlg& dlg() { return *dlg_; }

  private:
    bench::WindowEnvironment environment_;  // first made, last gone
    const char* error_ = nullptr;
    std::unique_ptr<CVelmarDlg> dlg_;
};

// Notify calls the private notification service has taken (see main).
std::atomic<int> g_notifyCalls{0};

// Runs count events, post(i) for each, looking every millisecond: the next once shown() has
// counted the one before and, when byService, once the notification service has taken it. The
// mouse's reports come at most every 300 ms (the event thread's pause), long after a desktop's
// service has answered: events never pile up on the bus here either.
bool RunEvents(int count, const std::function<void(int)>& post, const std::function<int()>& shown,
               bool byService) {
    const int shownBase = shown();
    const int servedBase = g_notifyCalls.load();
    int posted = 0;
    auto caughtUp = [&] {
        return shown() - shownBase == posted &&
               (!byService || g_notifyCalls.load() - servedBase >= posted);
    };
    QTimer poster;
    QObject::connect(&poster, &QTimer::timeout, [&] {
        if (posted < count && caughtUp()) post(posted++);
    });
    poster.start(1);
    RunLoopUntil([&] { return posted == count && caughtUp(); });
    return posted == count && caughtUp();
}

constexpr int kWarmUp = 200;

// Warms up with kWarmUp events, then runs count more between two measurements. The warm-up
// tells whether each event reaches the notification service (the toolkit's tray on an X
// display, ours without a tray host), and so how to pace.
void Soak(benchmark::State& state, int count, const std::function<void(int)>& post,
          const std::function<int()>& shown) {
    const int servedBefore = g_notifyCalls.load();
    if (!RunEvents(kWarmUp, post, shown, false)) {
        state.SkipWithError("warm-up balloons missing");
        return;
    }
    Settle();
    const bool byService = g_notifyCalls.load() > servedBefore;
    // Every run starts with the toolkit's pixmap cache empty, whatever ran before it.
    QPixmapCache::clear();
    const Memory start = MeasureMemory();
    const bool all = RunEvents(
        count, [&](int i) { post(kWarmUp + i); }, shown, byService);
    Settle();
    const Memory end = MeasureMemory();
    if (!all) {
        state.SkipWithError("balloons missing");
        return;
    }
    ReportMemory(state, start, end, count);
    state.counters["paced_by_service"] = byService;
    // What the pixmap cache held of it (bounded by QPixmapCache::cacheLimit()): the heap that is
    // left once it is emptied is held elsewhere.
    QPixmapCache::clear();
    state.counters["heap_per_1000_uncached"] = (MeasureMemory().heap - start.heap) * 1000.0 / count;
}

void BM_DpiEvents(benchmark::State& state) {
    const bool host = state.range(0) != 0;
    const int count = int(state.range(1));
    TrayIcon::HostProbe previous = TrayIcon::SetHostProbe([host] { return host; });
    {
        SoakWindow window;
        if (window.error()) {
            state.SkipWithError(window.error());
        } else {
            CVelmarDlg& dlg = window.dlg();
            for (auto _ : state)
                Soak(
                    state, count,
                    [&](int i) { PostMessage(&dlg, kMsgDeviceEvent, DpiReport(i), 0); },
                    [&] { return dlg.Tray().BalloonCount(); });
        }
    }
    TrayIcon::SetHostProbe(std::move(previous));
}
BENCHMARK(BM_DpiEvents)
    ->ArgNames({"host", "events"})
    ->Args({1, 10000})
    ->Args({0, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The whole way from the mouse: each report goes into the simulated mouse's input, where the
// event thread reads it (one a pass: at most one every 300 ms) and posts it to the window.
void BM_SimulatedReports(benchmark::State& state) {
    const int count = int(state.range(0));
    TrayIcon::HostProbe previous = TrayIcon::SetHostProbe([] { return true; });
    {
        SoakWindow window;
        if (window.error()) {
            state.SkipWithError(window.error());
        } else {
            CVelmarDlg& dlg = window.dlg();
            auto inject = [&](int i) {
                const uintptr_t value = DpiReport(i);
                const uint8_t report[5] = {7, uint8_t(value), uint8_t(value >> 8),
                                           uint8_t(value >> 16), uint8_t(value >> 24)};
                if (!SimInjectInput(report, sizeof report)) state.SkipWithError("inject");
            };
            for (auto _ : state)
                Soak(state, count, inject, [&] { return dlg.Tray().BalloonCount(); });
        }
    }
    TrayIcon::SetHostProbe(std::move(previous));
}
BENCHMARK(BM_SimulatedReports)
    ->ArgNames({"reports"})
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_BareTrayBalloons(benchmark::State& state) {
    const int count = int(state.range(0));
    QSystemTrayIcon icon(BuiltInAppIcon());
    icon.show();
    int shown = 0;
    for (auto _ : state)
        Soak(
            state, count,
            [&](int i) {
                icon.showMessage(QStringLiteral("Info"),
                                 QStringLiteral("DPI  %1").arg(400 * (i % 4 + 1)),
                                 QSystemTrayIcon::Information, 10000);
                ++shown;
            },
            [&] { return shown; });
}
BENCHMARK(BM_BareTrayBalloons)
    ->ArgNames({"events"})
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Applies(benchmark::State& state) {
    const int count = int(state.range(0));
    TrayIcon::HostProbe previous = TrayIcon::SetHostProbe([] { return true; });
    {
        SoakWindow window;
        if (window.error()) {
            state.SkipWithError(window.error());
        } else {
            CVelmarDlg& dlg = window.dlg();
            auto apply = [&] {
                dlg.ApplyButton().click();  // returns when the progress dialog has closed
                dlg.Worker().Wait();
            };
            for (auto _ : state) {
                for (int i = 0; i < 5; ++i)
                    apply();
                Settle();
                const Memory start = MeasureMemory();
                for (int i = 0; i < count; ++i)
                    apply();
                Settle();
                ReportMemory(state, start, MeasureMemory(), count);
            }
        }
    }
    TrayIcon::SetHostProbe(std::move(previous));
}
BENCHMARK(BM_Applies)
    ->ArgNames({"applies"})
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The desktop's services on a private session bus, for the whole run: a notification service
    // that keeps nothing per call (so that only our side's memory is measured) and a
    // StatusNotifierItem watcher with a registered host. Offscreen, the toolkit shows tray
    // balloons nowhere; on an X display (xvfb-run -a with QT_QPA_PLATFORM=xcb) it sends them
    // through the watcher's tray as a desktop does.
    const QByteArray display = qgetenv("DISPLAY");
    velmar::test::FakeSessionBus bus;
    if (!display.isEmpty()) qputenv("DISPLAY", display);  // the test bus unsets it
    if (bus.ok()) {
        bus.Run([](GDBusConnection* connection) {
            velmar::test::ServeNotify(connection, [](velmar::test::NotifyCall) {
                return uint32_t(++velmar::g_notifyCalls);
            });
        });
        // VELMAR_SOAK_XEMBED=1 leaves the watcher out, for a run against an XEmbed tray on the
        // display (trayer, for one): the toolkit then shows its balloons as widgets of its own.
        const bool xembed = qEnvironmentVariableIntValue("VELMAR_SOAK_XEMBED") == 1;
        if (!xembed)
            bus.ServeBoolean("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                             "IsStatusNotifierHostRegistered", [] { return true; });
        if (!bus.Own("org.freedesktop.Notifications") ||
            (!xembed && !bus.Own("org.kde.StatusNotifierWatcher")))
            std::fputs("the private session bus refused a service name\n", stderr);
    } else {
        std::fputs("no private session bus (dbus-daemon missing): no notifications\n", stderr);
    }
    QApplication app(argc, argv);
    velmar::SetUpApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
