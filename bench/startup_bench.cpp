// Start-up and shut-down of the configurator side by side with a bare Qt Widgets window of the
// same size, both started the same way as separate processes under Qt's offscreen platform
// (unless QT_QPA_PLATFORM says otherwise):
//  - start to first paint: from spawning the process to the byte it writes, through the socket
//    named in VELMAR_PAINTED_FD, once its window has painted for the first time;
//  - quit to exit: from sending SIGTERM (what a session sends when it ends) after the first paint
//    to the process having ended;
//  - the peak resident memory of the process (KiB) and its processor time over its whole life;
//  - idle wake-ups: after the first paint and two seconds of rest, the context switches of all
//    the process's threads over five seconds, per second (every wake-up of a sleeping thread is
//    one), with the simulated mouse present and with no mouse (no device library); and the
//    same for the window hidden in the tray from its start (TrayIcon=1) on an X display with a
//    tray host (Xvfb and trayer, when both are installed), counted after three seconds.
// The children's standard error is shown only when one fails.
// Each iteration runs one fresh process through both phases; the two figures are reported as
// separate benchmarks so that each stands next to its peer.
//
// The configurator starts in two ways: the usual start, with the profiles, macros and current
// choice a user's earlier runs stored (made once by `velmarctl profiles init` and a first run,
// then read by every child), and the first start of a new user, with an empty data folder for
// every child, which makes five new profiles (each identity drawn 10 ms after the one before).
// At the end a table gives the ratios to the bare window and whether each keeps its target, and
// for context the ratios to the same bare window showing one line of text (bench_bare_window
// --text), which has the font set-up every window with words has.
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPaintTimeoutMs = 20000;
constexpr int kIterations = 20;
constexpr int kHiddenRestMs = 3000;

fs::path g_binDir;
fs::path g_childLog;                 // the standard error of the last child, shown when it failed
fs::path g_storedData, g_firstData;  // the data homes of the two kinds of start

struct ChildRun {
    bool ok = false;
    std::string error;
    double firstPaintSeconds = 0;
    double quitToExitSeconds = 0;
    long peakRssKiB = 0;
    double cpuSeconds = 0;
    double wakeupsPerSecond = 0;
};

// The context switches, voluntary or not, of every thread of a process so far.
long ContextSwitches(pid_t pid) {
    long switches = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    return switches;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs one program from the build's bin folder through start, first paint, quit and exit.
// With idleSeconds, the window rests after its first paint and its wake-ups are counted.
// A window hidden in the tray never paints: it rests three seconds from its start instead.
ChildRun RunChild(const char* program, const char* argument = nullptr, double idleSeconds = 0,
                  bool hidden = false) {
    ChildRun run;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
        run.error = "socketpair failed";
        return run;
    }
    fcntl(sockets[0], F_SETFD, FD_CLOEXEC);
    setenv("VELMAR_PAINTED_FD", std::to_string(sockets[1]).c_str(), 1);
    const std::string path = (g_binDir / program).string();
    char* args[] = {const_cast<char*>(path.c_str()), const_cast<char*>(argument), nullptr};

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
    const bool painted = poll(&wait, 1, hidden ? kHiddenRestMs : kPaintTimeoutMs) == 1 &&
                         read(sockets[0], &byte, 1) == 1;
    const Clock::time_point paint = Clock::now();
    close(sockets[0]);
    if (hidden && painted)
        run.error = std::string(program) + " showed its window: no tray host took its icon";
    else if (!hidden && !painted)
        run.error = std::string(program) + " did not report a first paint";
    const bool started = painted != hidden;
    if (started && idleSeconds > 0) {
        if (!hidden) std::this_thread::sleep_for(std::chrono::seconds(2));
        const long before = ContextSwitches(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        run.wakeupsPerSecond = double(ContextSwitches(pid) - before) / idleSeconds;
    }

    const Clock::time_point quit = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    const pid_t ended = wait4(pid, &status, 0, &usage);
    const Clock::time_point exited = Clock::now();
    if (started && (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        run.error = std::string(program) + " did not end normally after SIGTERM (status " +
                    std::to_string(status) + ")";

    run.ok = run.error.empty();
    run.firstPaintSeconds = Seconds(paint - start);
    run.quitToExitSeconds = Seconds(exited - quit);
    run.peakRssKiB = usage.ru_maxrss;
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return run;
}

enum class Phase { FirstPaint, QuitToExit };
enum class Data { Stored, Empty };

// Mean wall time, mean processor time and peak resident memory of each benchmark, by a key of
// its own.
struct Figures {
    double wallMs = 0, cpuMs = 0, peakKiB = 0;
};
std::map<std::string, Figures> g_figures;
std::map<std::string, double> g_wakeups;  // the most wake-ups a second of any iteration, by key

// Starts a program (a path, or a name looked up on the PATH) with the arguments, its output and
// errors going nowhere; its process id, or 0 when it could not be started.
pid_t StartQuietly(std::vector<std::string> words) {
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Runs a program that way to its end; true when it ended with 0.
bool RunToEnd(std::vector<std::string> words) {
    const pid_t pid = StartQuietly(std::move(words));
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Runs a tool of the build (velmarctl) to its end with the given arguments.
bool RunTool(const char* program, std::vector<std::string> words) {
    words.insert(words.begin(), (g_binDir / program).string());
    return RunToEnd(std::move(words));
}

void Measure(benchmark::State& state, const char* key, const char* program, Phase phase,
             Data data = Data::Stored, const char* argument = nullptr) {
    long peak = 0;
    double cpu = 0, wall = 0;
    setenv("XDG_DATA_HOME", (data == Data::Stored ? g_storedData : g_firstData).c_str(), 1);
    for (auto _ : state) {
        if (data == Data::Empty) {
            std::error_code ec;
            fs::remove_all(g_firstData, ec);
        }
        const ChildRun run = RunChild(program, argument);
        if (!run.ok) {
            std::ifstream log(g_childLog);
            std::cerr << "--- standard error of " << program << ":\n" << log.rdbuf() << "---\n";
            state.SkipWithError(run.error.c_str());
            return;
        }
        const double seconds =
            phase == Phase::FirstPaint ? run.firstPaintSeconds : run.quitToExitSeconds;
        state.SetIterationTime(seconds);
        peak = std::max(peak, run.peakRssKiB);
        cpu += run.cpuSeconds;
        wall += seconds;
    }
    state.counters["peak_rss_kib"] = static_cast<double>(peak);
    state.counters["process_cpu_ms"] =
        benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    const double n = double(state.iterations());
    if (n > 0) g_figures[key] = {wall * 1000 / n, cpu * 1000 / n, double(peak)};
}

// The table of ratios to the bare window, for the benchmarks that ran.
void PrintSummary() {
    auto find = [](const char* key) -> const Figures* {
        const auto it = g_figures.find(key);
        return it == g_figures.end() ? nullptr : &it->second;
    };
    const Figures* bare = find("paint bare");
    const Figures* bareText = find("paint bare text");
    const Figures* bareQuit = find("quit bare");
    auto verdict = [](bool ok) { return ok ? "ok" : "over"; };
    if (bare) {
        std::printf("\nRatios to the bare Qt window (means of the iterations; memory: peaks)\n");
        std::printf("%-26s %14s %14s %14s\n", "start", "first paint", "processor", "peak memory");
    }
    for (const auto& [label, prefix] : {std::pair{"usual (profiles stored)", "paint usual"},
                                        std::pair{"first (empty data folder)", "paint first"}}) {
        const Figures* ours = find(prefix);
        if (!ours || !bare) continue;
        const double wall = ours->wallMs / bare->wallMs, cpu = ours->cpuMs / bare->cpuMs,
                     memory = ours->peakKiB / bare->peakKiB;
        std::printf("%-26s %6.2fx %-6s %6.2fx %-6s %6.2fx %-6s\n", label, wall,
                    verdict(wall <= 1.3), cpu, verdict(cpu <= 1.5), memory, verdict(memory <= 1.3));
        if (bareText)
            std::printf("%-26s %6.2fx        %6.2fx        %6.2fx   (to the window with text)\n",
                        "", ours->wallMs / bareText->wallMs, ours->cpuMs / bareText->cpuMs,
                        ours->peakKiB / bareText->peakKiB);
    }
    if (const Figures* quit = find("quit usual"); quit && bareQuit)
        std::printf("quit to exit: %.1f ms, the bare window's %.1f ms + %.1f ms (target +10) %s\n",
                    quit->wallMs, bareQuit->wallMs, quit->wallMs - bareQuit->wallMs,
                    verdict(quit->wallMs <= bareQuit->wallMs + 10));
    for (const auto& [key, wakeups] : g_wakeups)
        std::printf("idle wake-ups, %s: %.1f a second (target 0) %s\n", key.c_str(), wakeups,
                    key.rfind("velmar", 0) == 0 ? verdict(wakeups == 0) : "");
    std::printf("targets: first paint 1.3x, processor 1.5x, memory 1.3x\n");
}

// Sets an environment variable until it goes, then brings back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// An X display (Xvfb) with an XEmbed tray host (trayer) on it, for a window that hides in the
// tray; started at its first use, ended with the benchmark.
class TrayDisplay {
  public:
    ~TrayDisplay() {
        for (pid_t pid : {tray_, server_})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }
    // The display's name (":N"), or empty with why it could not be had.
    const std::string& Display(std::string* why) {
        if (!tried_) {
            tried_ = true;
            Start();
        }
        *why = why_;
        return display_;
    }

  private:
    void Start() {
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        server_ = StartQuietly(
            {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (server_ == 0) {
            why_ = "needs Xvfb";
            close(fds[0]);
            close(fds[1]);
            return;
        }
        close(fds[1]);
        pollfd wait{fds[0], POLLIN, 0};
        char number[16] = {};
        const bool told = poll(&wait, 1, 10000) == 1 && read(fds[0], number, 15) > 0;
        close(fds[0]);
        if (!told) {
            why_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + std::to_string(std::atoi(number));
        const ScopedEnv onDisplay("DISPLAY", display_);
        tray_ = StartQuietly({"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                              "request", "--height", "24"});
        bool trayUp = false;
        for (int i = 0; tray_ > 0 && !trayUp && i < 100; ++i) {
            trayUp = RunToEnd({"xdotool", "search", "--class", "trayer"});
            if (!trayUp) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!trayUp) {
            why_ = "needs trayer and xdotool";
            display_.clear();
        }
    }

    bool tried_ = false;
    pid_t server_ = 0, tray_ = 0;
    std::string display_, why_;
};
TrayDisplay* g_trayDisplay = nullptr;

fs::path g_hiddenConfig;  // an XDG_CONFIG_HOME whose user settings say TrayIcon=1

enum class Shown { Shown, HiddenInTray };

// The wake-ups of a window at rest; the iteration's time is the rest that was counted.
void MeasureIdle(benchmark::State& state, const char* key, const char* program, bool noMouse,
                 Shown shown = Shown::Shown) {
    constexpr double kSeconds = 5;
    const bool hidden = shown == Shown::HiddenInTray;
    std::vector<std::unique_ptr<ScopedEnv>> session;
    if (hidden) {
        std::string why;
        const std::string display = g_trayDisplay->Display(&why);
        if (display.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        session.push_back(std::make_unique<ScopedEnv>("DISPLAY", display));
        session.push_back(std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
        session.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", g_hiddenConfig.string()));
    }
    setenv("XDG_DATA_HOME", g_storedData.c_str(), 1);
    if (noMouse) setenv("VELMAR_DEVICE_LIB", "/nonexistent/libLowerdev.so", 1);
    double wakeups = 0;
    bool failed = false;
    for (auto _ : state) {
        const ChildRun run = RunChild(program, nullptr, kSeconds, hidden);
        if (!run.ok) {
            std::ifstream log(g_childLog);
            std::cerr << "--- standard error of " << program << ":\n" << log.rdbuf() << "---\n";
            state.SkipWithError(run.error.c_str());
            failed = true;
            break;
        }
        state.SetIterationTime(kSeconds);
        wakeups = std::max(wakeups, run.wakeupsPerSecond);
    }
    unsetenv("VELMAR_DEVICE_LIB");
    if (failed) return;
    state.counters["wakeups_per_s"] = wakeups;
    g_wakeups[key] = wakeups;
}

void BM_IdleWakeups_VelmarMousePresent(benchmark::State& state) {
    MeasureIdle(state, "velmar, mouse present", "velmar", false);
}
void BM_IdleWakeups_VelmarHiddenMousePresent(benchmark::State& state) {
    MeasureIdle(state, "velmar hidden in the tray, mouse present", "velmar", false,
                Shown::HiddenInTray);
}
void BM_IdleWakeups_VelmarHiddenNoMouse(benchmark::State& state) {
    MeasureIdle(state, "velmar hidden in the tray, no mouse", "velmar", true, Shown::HiddenInTray);
}
void BM_IdleWakeups_VelmarNoMouse(benchmark::State& state) {
    MeasureIdle(state, "velmar, no mouse", "velmar", true);
}
void BM_IdleWakeups_BareQtWidgets(benchmark::State& state) {
    MeasureIdle(state, "bare window", "bench_bare_window", false);
}

void BM_StartToFirstPaint_Velmar(benchmark::State& state) {
    Measure(state, "paint usual", "velmar", Phase::FirstPaint);
}
void BM_StartToFirstPaint_VelmarFirstStart(benchmark::State& state) {
    Measure(state, "paint first", "velmar", Phase::FirstPaint, Data::Empty);
}
void BM_StartToFirstPaint_BareQtWidgets(benchmark::State& state) {
    Measure(state, "paint bare", "bench_bare_window", Phase::FirstPaint);
}
void BM_StartToFirstPaint_BareQtWidgetsWithText(benchmark::State& state) {
    Measure(state, "paint bare text", "bench_bare_window", Phase::FirstPaint, Data::Stored,
            "--text");
}
void BM_QuitToExit_Velmar(benchmark::State& state) {
    Measure(state, "quit usual", "velmar", Phase::QuitToExit);
}
void BM_QuitToExit_BareQtWidgets(benchmark::State& state) {
    Measure(state, "quit bare", "bench_bare_window", Phase::QuitToExit);
}
BENCHMARK(BM_StartToFirstPaint_Velmar)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_StartToFirstPaint_VelmarFirstStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_StartToFirstPaint_BareQtWidgets)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_StartToFirstPaint_BareQtWidgetsWithText)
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
BENCHMARK(BM_IdleWakeups_VelmarMousePresent)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_IdleWakeups_VelmarNoMouse)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_IdleWakeups_BareQtWidgets)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_IdleWakeups_VelmarHiddenMousePresent)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_IdleWakeups_VelmarHiddenNoMouse)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);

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
    g_childLog = fs::path(root) / "child-stderr.log";
    g_storedData = data / "stored";
    g_firstData = data / "first";
    g_hiddenConfig = fs::path(root) / "config";
    fs::create_directories(g_hiddenConfig / "velmar", ec);
    std::ofstream(g_hiddenConfig / "velmar" / "cfg.ini") << "[OPT]\nTrayIcon=1\n";
    TrayDisplay trayDisplay;
    g_trayDisplay = &trayDisplay;

    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        status = 1;
    } else {
        // What a user's earlier runs leave: the five profiles, then a run's exit saves.
        setenv("XDG_DATA_HOME", g_storedData.c_str(), 1);
        const ChildRun seed = RunChild("velmar");
        if (!RunTool("velmarctl", {"profiles", "init"}) || !seed.ok) {
            std::cerr << "cannot store the profiles of the usual start\n";
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            PrintSummary();
        }
    }
    benchmark::Shutdown();
    fs::remove_all(root, ec);
    return status;
}
