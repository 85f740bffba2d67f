// Start-up and shut-down of the configurator side by side with a bare Qt Widgets window of the
// same size, both started the same way as separate processes under Qt's offscreen platform
// (unless QT_QPA_PLATFORM says otherwise):
//  - start to first paint: from spawning the process to the byte it writes, through the socket
//    named in VELMAR_PAINTED_FD, once its window has painted for the first time;
//  - quit to exit: from sending SIGTERM (what a session sends when it ends) after the first paint
//    to the process having ended;
//  - the peak resident memory of the process (KiB) and its processor time over its whole life.
// The children's standard error is shown only when one fails.
// Each iteration runs one fresh process through both phases; the two figures are reported as
// separate benchmarks so that each stands next to its peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPaintTimeoutMs = 20000;
constexpr int kIterations = 20;

fs::path g_binDir;
fs::path g_childLog;  // the standard error of the last child, shown when it failed

struct ChildRun {
    bool ok = false;
    std::string error;
    double firstPaintSeconds = 0;
    double quitToExitSeconds = 0;
    long peakRssKiB = 0;
    double cpuSeconds = 0;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs one program from the build's bin folder through start, first paint, quit and exit.
ChildRun RunChild(const char* program) {
    ChildRun run;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
        run.error = "socketpair failed";
        return run;
    }
    fcntl(sockets[0], F_SETFD, FD_CLOEXEC);
    setenv("VELMAR_PAINTED_FD", std::to_string(sockets[1]).c_str(), 1);
    const std::string path = (g_binDir / program).string();
    char* args[] = {const_cast<char*>(path.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, g_childLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(sockets[1]);
    unsetenv("VELMAR_PAINTED_FD");
    if (spawned != 0) {
        close(sockets[0]);
        run.error = "cannot start " + path;
        return run;
    }

    pollfd wait{sockets[0], POLLIN, 0};
    char byte = 0;
    const bool painted = poll(&wait, 1, kPaintTimeoutMs) == 1 && read(sockets[0], &byte, 1) == 1;
    const Clock::time_point paint = Clock::now();
    close(sockets[0]);
    if (!painted) run.error = std::string(program) + " did not report a first paint";

    const Clock::time_point quit = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    const pid_t ended = wait4(pid, &status, 0, &usage);
    const Clock::time_point exited = Clock::now();
    if (painted && (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        run.error = std::string(program) + " did not end normally after SIGTERM";

    run.ok = run.error.empty();
    run.firstPaintSeconds = Seconds(paint - start);
    run.quitToExitSeconds = Seconds(exited - quit);
    run.peakRssKiB = usage.ru_maxrss;
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return run;
}

enum class Phase { FirstPaint, QuitToExit };

void Measure(benchmark::State& state, const char* program, Phase phase) {
    long peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        const ChildRun run = RunChild(program);
        if (!run.ok) {
            std::ifstream log(g_childLog);
            std::cerr << "--- standard error of " << program << ":\n" << log.rdbuf() << "---\n";
            state.SkipWithError(run.error.c_str());
            return;
        }
        state.SetIterationTime(phase == Phase::FirstPaint ? run.firstPaintSeconds
                                                          : run.quitToExitSeconds);
        peak = std::max(peak, run.peakRssKiB);
        cpu += run.cpuSeconds;
    }
    state.counters["peak_rss_kib"] = static_cast<double>(peak);
    state.counters["process_cpu_ms"] =
        benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void BM_StartToFirstPaint_Velmar(benchmark::State& state) {
    Measure(state, "velmar", Phase::FirstPaint);
}
void BM_StartToFirstPaint_BareQtWidgets(benchmark::State& state) {
    Measure(state, "bench_bare_window", Phase::FirstPaint);
}
void BM_QuitToExit_Velmar(benchmark::State& state) {
    Measure(state, "velmar", Phase::QuitToExit);
}
void BM_QuitToExit_BareQtWidgets(benchmark::State& state) {
    Measure(state, "bench_bare_window", Phase::QuitToExit);
}
BENCHMARK(BM_StartToFirstPaint_Velmar)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_StartToFirstPaint_BareQtWidgets)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_QuitToExit_Velmar)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_QuitToExit_BareQtWidgets)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    g_binDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // The children get a private runtime folder (so that a configurator the user has open does
    // not count as a first copy) and a data folder of their own. mkdtemp makes the folder with
    // mode 0700, as a runtime folder must be.
    std::string root = (fs::temp_directory_path() / "velmar-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) {
        perror("mkdtemp");
        return 1;
    }
    const fs::path runtime = fs::path(root) / "run", data = fs::path(root) / "data";
    if (mkdir(runtime.c_str(), 0700) != 0) {
        perror("mkdir");
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    g_childLog = fs::path(root) / "child-stderr.log";

    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        status = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(root, ec);
    return status;
}
