#pragma once
// Helpers for tests: a temporary folder, a recorder of message boxes and of the debug log, and
// a guard that resets the process-wide state around a test.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/message_box.h"

namespace velmar::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    // A fresh folder under base instead (which must exist).
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::u16string folder() const;  // with a final '/'
    std::filesystem::path Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

struct RecordedBox {
    std::string text;
    std::string title;
    bool operator==(const RecordedBox&) const = default;
};

// Records every message box while alive, instead of printing it.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    std::vector<RecordedBox> boxes() const;
    std::vector<std::string> texts() const;
    std::vector<platform::MessageIcon> icons() const;  // one for each box, in order

  private:
    struct State;
    std::shared_ptr<State> state_;
    platform::MessageBoxHandler previous_;
};

// Records the debugger output of the log while alive.
class LogRecorder {
  public:
    LogRecorder();
    ~LogRecorder();
    std::vector<std::string> entries() const;
    bool Contains(const std::string& fragment) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    LogSink previous_;
};

// Runs the test in a temporary working directory, with the log, options, sensor table and
// executable folder reset before and after.
class CoreStateGuard {
  public:
    CoreStateGuard();
    ~CoreStateGuard();
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::filesystem::path previousCwd_;
};

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false;  // killed after the time limit
};

// While alive, this process's file-size limit stands at limitBytes (a disk with that much room
// left) and SIGXFSZ is ignored, so that a write past it fails with EFBIG instead of ending the
// process. Both are put back when it goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(uint64_t limitBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Whether the limit was set.
    bool ok() const { return set_; }

  private:
    uint64_t previousSoft_ = 0, previousHard_ = 0;
    void (*previousHandler_)(int) = nullptr;
    bool changed_ = false;  // the handler (and perhaps the limit) were changed
    bool set_ = false;
};

// Runs work in a child process that the file-size limit kills once it has written limitBytes,
// as a crash or a kill part-way through a save would (no core file). True when the child ended
// that way.
bool RunCutShortByFileSizeLimit(const std::function<void()>& work, size_t limitBytes);

// Runs a program with the arguments (no shell involved), standard input empty, and collects
// what it printed; extra environment entries are "NAME=value". A program still running after
// the time limit is killed (exit code 128 + 9, timedOut set), so a hang fails the test instead
// of stopping the run.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, int timeLimitSeconds = 120);
// Runs the built velmar-sim (the simulated mouse's tool) the same way.
ProgramResult RunVelmarSim(const std::vector<std::string>& args);

// The build's bin folder (shipped data files lie there), from VELMAR_TEST_BIN_DIR.
std::filesystem::path BinDir();

// How many threads this process has now; counts taken at different times compare (a thread the
// sanitizer runtime starts is there before the first count).
int ThreadCount();

// The count once threads that were joined have left: the kernel wakes a joiner when the thread
// clears its id, a moment before it takes the thread out of the process's task list. Waits up
// to two seconds for the count to come down to `expected`, and gives the count then.
int ThreadCountAfterJoins(int expected);

}  // namespace velmar::test
