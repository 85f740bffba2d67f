// The apply button as the user meets it: the main window against the simulated mouse, the
// progress dialog, the worker. Reports, per apply:
//   beyond_waits_ms   time from the click to the progress dialog's close beyond the 720 ms of
//                     waits the flow prescribes (the worker's first look for the dialog, 100 ms;
//                     the sequence's 20, 100 and 500 ms)
//   ui_stall_max_ms   the longest the user-interface thread went without handling a 2 ms timer
//                     while the apply ran: how responsive (repainting) the window stays
//   dialog_shown_ms   from the click to the progress dialog on screen
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <string>

#include "config/options.h"
#include "gui/app/startup.h"
#include "gui/platform/window_registry.h"
#include "gui/windows/main_window.h"
#include "gui/windows/progress_dialog.h"
#include "model/profile.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/pointer_settings.h"
#include "platform/utf.h"

namespace velmar {
namespace {

constexpr double kPrescribedMs = 100 + 20 + 100 + 500;

void BM_ApplyButton(benchmark::State& state) {
    char pattern[] = "/tmp/velmar-apply-window-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("VELMAR_SIM_DIR", (dir + "/sim").c_str(), 1);
    setenv("VELMAR_DEVICE_LIB",
           (platform::ToUtf8(platform::ExeFolder()) + "libLowerdevSim.so").c_str(), 1);
    platform::SetDataFolder(platform::ToUtf16(dir + "/"));
    platform::RecordingPointerSettings pointer;  // leave the desktop's own settings alone
    platform::SetPointerSettings(&pointer);
    if (!LoadOptions()) {
        state.SkipWithError("cfg.ini");
        return;
    }
    AppOptions.Pop = 0;
    AppOptions.TrayIcon = 0;
    LogInit(0);
    BuildDefaultKeyTable();

    CVelmarDlg dlg;
    dlg.Init();
    if (!dlg.DeviceOpen()) {
        state.SkipWithError("no simulated mouse");
        return;
    }
    double beyond = 0, stallMax = 0, shown = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTick = 0, dialogAt = -1;
        double stall = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            stall = std::max(stall, double(now - lastTick));
            lastTick = now;
            if (dialogAt < 0 && platform::FindWindowByTitle(kProgressDialogTitle)) dialogAt = now;
        });
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.start(2);
        clock.start();
        dlg.ApplyButton().click();  // returns when the progress dialog has closed
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        ticker.stop();
        beyond += ms - kPrescribedMs;
        stallMax = std::max(stallMax, stall);
        shown += double(dialogAt);
        state.SetIterationTime(ms / 1000);
        dlg.Worker().Wait();
    }
    const double n = double(state.iterations());
    state.counters["beyond_waits_ms"] = beyond / n;
    state.counters["ui_stall_max_ms"] = stallMax;
    state.counters["dialog_shown_ms"] = shown / n;
    dlg.done(IDCANCEL);
    platform::SetPointerSettings(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ApplyButton)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velmar::SetUpApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
