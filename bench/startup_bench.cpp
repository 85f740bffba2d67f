// Start-up of the configurator: wall time from process start to the first painted main window,
// and the peak resident memory, side by side with a bare Qt Widgets window of the same size
// started the same way. Each iteration runs a fresh process (this program, in a child mode)
// under Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <string>

#include "gui/app/startup.h"
#include "gui/platform/message_event.h"
#include "gui/platform/window_registry.h"
#include "platform/paths.h"
#include "text/text_table.h"

extern char** environ;

namespace {

std::string g_self;

// Ends the process once a top-level window has been painted.
class FirstPaint : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() && !done_) {
            done_ = true;
            QTimer::singleShot(0, [] {
                // The configurator ends through its own message; a bare window through quit.
                if (!velmar::platform::PostToWindowByTitle(velmar::TextTable.tc_title,
                                                           velmar::WM_CLOSE, 0, 0))
                    QCoreApplication::quit();
            });
        }
        return false;
    }

  private:
    bool done_ = false;
};

int ChildVelmar(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    velmar::CVelmarApp theApp;
    return theApp.Run();
}

int ChildBare(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    QWidget window;
    window.resize(960, 700);
    window.show();
    return app.exec();
}

// Runs this program in a child mode; gives the child's peak resident memory in KiB.
long RunChild(const char* mode) {
    char* args[] = {g_self.data(), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, g_self.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void Measure(benchmark::State& state, const char* mode) {
    long peak = 0;
    for (auto _ : state) {
        const long rss = RunChild(mode);
        if (rss < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        peak = std::max(peak, rss);
    }
    state.counters["peak_rss_kib"] = static_cast<double>(peak);
}

void BM_StartupToFirstPaint_Velmar(benchmark::State& state) {
    Measure(state, "--child-velmar");
}
void BM_StartupToFirstPaint_BareQtWidgets(benchmark::State& state) {
    Measure(state, "--child-bare");
}
BENCHMARK(BM_StartupToFirstPaint_Velmar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupToFirstPaint_BareQtWidgets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && std::strcmp(argv[1], "--child-velmar") == 0) return ChildVelmar(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--child-bare") == 0) return ChildBare(argc, argv);

    std::error_code ec;
    g_self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // The children run against the build's folder with a private runtime folder, so that a
    // configurator the user has open does not count as a first copy.
    const auto runtime = std::filesystem::temp_directory_path() / "velmar-bench-run";
    std::filesystem::create_directories(runtime, ec);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const auto data = std::filesystem::temp_directory_path() / "velmar-bench-data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(runtime, ec);
    return 0;
}
