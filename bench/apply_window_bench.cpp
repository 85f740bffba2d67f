// The apply button as the user meets it: the main window against the simulated mouse, the
// progress dialog, the worker. Reports, per apply:
//   beyond_waits_ms   time from the click to the progress dialog's close beyond the 720 ms of
//                     waits the flow prescribes (the worker's first look for the dialog, 100 ms;
//                     the sequence's 20, 100 and 500 ms)
//   ui_stall_max_ms   the longest the user-interface thread went without handling a 2 ms timer
//                     while the apply ran: how responsive (repainting) the window stays
//   ui_stall_cpu_ms   the processor time the UI thread used in that longest stall (work, as
//                     opposed to waiting)
//   dialog_shown_ms   from the click to the progress dialog on screen
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <memory>
#include <string>

#include "gui/app/startup.h"
#include "gui/windows/main_window.h"
#include "window_bench_setup.h"

namespace velmar {
namespace {

constexpr double kPrescribedMs = 100 + 20 + 100 + 500;

void BM_ApplyButton(benchmark::State& state) {
    bench::WindowEnvironment environment;
    if (!environment.Error().empty()) {
        state.SkipWithError(environment.Error().c_str());
        return;
    }
    bench::StrayMessageCloser strayMessages;
    std::string why;
    std::unique_ptr<CVelmarDlg> dlg = bench::OpenMainWindow(why);
    if (!dlg) {
        state.SkipWithError(why.c_str());
        return;
    }
    double beyond = 0, stallMax = 0, stallCpu = 0, shown = 0;
    for (auto _ : state) {
        const bench::ApplyTimes times = bench::TimeApply(*dlg);
        beyond += times.totalMs - kPrescribedMs;
        if (times.stallMaxMs > stallMax) stallCpu = times.stallCpuMs;
        stallMax = std::max(stallMax, times.stallMaxMs);
        shown += times.dialogShownMs;
        state.SetIterationTime(times.totalMs / 1000);
    }
    const double n = double(state.iterations());
    state.counters["beyond_waits_ms"] = beyond / n;
    state.counters["ui_stall_max_ms"] = stallMax;
    state.counters["ui_stall_cpu_ms"] = stallCpu;
    state.counters["dialog_shown_ms"] = shown / n;
    state.counters["stray_messages"] = strayMessages.Closed();
    bench::CloseMainWindow(dlg);
}
BENCHMARK(BM_ApplyButton)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
    velmar::bench::PreferOffscreenPlatform();
    QApplication app(argc, argv);
    velmar::SetUpApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
