/*
 * Shared test fixtures: temporary folders, recorders that replace the message box and debug log
 * handlers and restore the previous ones, and a guard that resets global program state and moves
 * the working directory. Helpers run programs with a time limit or run work under a file size
 * limit. Recorders keep their data in a shared, mutex-guarded State that the installed handler
 * also holds. FileSizeLimit lowers RLIMIT_FSIZE in this process, and RunCutShortByFileSizeLimit
 * does so in a forked child.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/options.h"
#include "config/sensors.h"
#include "model/macro.h"
#include "platform/paths.h"
#include "platform/utf.h"

extern char** environ;

namespace velmar::test {

namespace {
// No test reads the settings of whoever runs it: a user's own cfg.ini is laid over the shipped one
// (config/options.h), so every test program starts with XDG_CONFIG_HOME where nothing is, and so
// do the programs it starts. A test that wants a user's file points the variable at one itself.
[[maybe_unused]] const bool g_noUserSettings = [] {
    setenv("XDG_CONFIG_HOME", "/nonexistent/velmar-test-user-config", 1);
    return true;
}();
}  // namespace

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    std::string pattern = (base / "velmar-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder with owner-only
    // access; failure aborts.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::folder() const {
    return platform::ToUtf16(path_.string() + "/");
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct MessageBoxRecorder::State {
    mutable std::mutex mutex;
    std::vector<RecordedBox> boxes;
    std::vector<platform::MessageIcon> icons;
};

MessageBoxRecorder::MessageBoxRecorder() : state_(std::make_shared<State>()) {
    // The handler holds its own reference to State, so what it records stays valid even if it
    // outlives this recorder. The previous handler is reinstated by the destructor, so nested
    // recorders restore correctly when they end in reverse order.
    previous_ = platform::SetMessageBoxHandler([s = state_](const std::u16string& text,
                                                            const std::u16string& title,
                                                            platform::MessageIcon icon) {
        std::lock_guard lock(s->mutex);
        s->boxes.push_back({platform::ToUtf8(text), platform::ToUtf8(title)});
        // Both lists grow under one lock, so entry i of boxes() and entry i of icons() belong to
        // the same box.
        s->icons.push_back(icon);
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    platform::SetMessageBoxHandler(previous_);
}

std::vector<RecordedBox> MessageBoxRecorder::boxes() const {
    std::lock_guard lock(state_->mutex);
    return state_->boxes;
}

std::vector<platform::MessageIcon> MessageBoxRecorder::icons() const {
    std::lock_guard lock(state_->mutex);
    return state_->icons;
}

std::vector<std::string> MessageBoxRecorder::texts() const {
    std::vector<std::string> out;
    for (const RecordedBox& b : boxes())
        out.push_back(b.text);
    return out;
}

struct LogRecorder::State {
    mutable std::mutex mutex;
    std::vector<std::string> entries;
};

LogRecorder::LogRecorder() : state_(std::make_shared<State>()) {
    previous_ = SetLogDebugSink([s = state_](const std::string& entry) {
        std::lock_guard lock(s->mutex);
        s->entries.push_back(entry);
    });
}

LogRecorder::~LogRecorder() {
    SetLogDebugSink(previous_);
}

std::vector<std::string> LogRecorder::entries() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries;
}

bool LogRecorder::Contains(const std::string& fragment) const {
    for (const std::string& e : entries())
        if (e.find(fragment) != std::string::npos) return true;
    return false;
}

namespace {
void ResetCoreState() {
    LogReset();
    AppOptions = OptionsRecord{};
    ResetSensorTable();
    platform::SetExeFolder(u"");
    ResetProfileState();
    ResetMacroList();
}
}  // namespace

// The working directory is captured in the initializer list, before the body resets state and
// moves it into dir_, so relative reads and writes land there.
CoreStateGuard::CoreStateGuard() : previousCwd_(std::filesystem::current_path()) {
    ResetCoreState();
    std::filesystem::current_path(dir_.path());
}

CoreStateGuard::~CoreStateGuard() {
    ResetCoreState();
    // The destructor body runs before members are destroyed, so the working directory has left
    // dir_ before dir_ itself goes.
    std::filesystem::current_path(previousCwd_);
}

namespace {
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, int timeLimitSeconds) {
    TempDir io;
    std::string outPath = (io.path() / "out").string();
    std::string errPath = (io.path() / "err").string();

    std::vector<std::string> argStore = {path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child inherits this process's whole environment, with the extra entries appended after
    // it.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.push_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a program that reads it sees end of input at once. Output
    // and errors go to files in io, which are read back after the child ends.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    ProgramResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
        // Polls every 5 ms without blocking; at the deadline the child is killed and then reaped.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A child ended by a signal reports 128 plus the signal number: killed at the time limit
        // by SIGKILL (9), that gives 137. If spawning fails, exitCode keeps its default and out
        // and err come back empty.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

ProgramResult RunVelmarSim(const std::vector<std::string>& args) {
    return RunProgram((BinDir() / "velmar-sim").string(), args);
}

// Resolved once and cached: the folder of the running test executable, read from /proc/self/exe.
std::filesystem::path BinDir() {
    // Test executables are built into the same folder as the programs and shipped files.
    static const std::filesystem::path dir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return dir;
}

int ThreadCount() {
    // ThreadSanitizer starts a thread of its own with the first one the program starts: that
    // happens here, before anything is counted.
    static const bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        // Each task entry is one thread; names starting with a dot are skipped. If the folder
        // cannot be opened, the count is 0.
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

int ThreadCountAfterJoins(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = ThreadCount();
    // Polls every 1 ms for up to 2 seconds and returns the first count not above expected, or the
    // last count seen when time runs out.
    while (n > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = ThreadCount();
    }
    return n;
}

FileSizeLimit::FileSizeLimit(uint64_t limitBytes) {
    rlimit previous{};
    if (getrlimit(RLIMIT_FSIZE, &previous) != 0) return;
    previousSoft_ = previous.rlim_cur;
    previousHard_ = previous.rlim_max;
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
    // changed_ is set before setrlimit, so the destructor restores the handler even when set_ ends
    // false. Only the soft limit is lowered.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    changed_ = true;
    rlimit limited = previous;
    limited.rlim_cur = limitBytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!changed_) return;
    const rlimit previous{previousSoft_, previousHard_};
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler_);
}

bool RunCutShortByFileSizeLimit(const std::function<void()>& work, size_t limitBytes) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        rlimit none{0, 0};
        // Core dumps are turned off because the default action of SIGXFSZ, restored below, dumps
        // core.
        setrlimit(RLIMIT_CORE, &none);
        rlimit size{};
        getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = limitBytes;
        setrlimit(RLIMIT_FSIZE, &size);
        signal(SIGXFSZ, SIG_DFL);
        work();
        // _exit skips exit handlers and static destructors in the forked copy. Work that ends
        // normally makes the parent return false: only death by SIGXFSZ counts.
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

}  // namespace velmar::test
