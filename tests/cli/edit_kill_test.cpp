// velmarctl's editing commands stopped for good in the middle of their saves, at every moment
// the saves report (the new content written beside a file, then renamed over it): every file is
// the old one or the new one, whole, and pro.dct never names a macro that mac.dct lacks. The
// commands run in a child process of the test (the whole tool is a library), so that the save
// stops exactly where it is told to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "cli/cli_common.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

// The save step at which the child stops, counted from 1, and the pipe it says so on.
int stopAtStep = 0;
int stepsSeen = 0;
int stoppedFd = -1;

void StopAtTheChosenStep(platform::AtomicSaveStep) {
    if (++stepsSeen != stopAtStep) return;
    if (write(stoppedFd, "x", 1) != 1) _exit(1);
    for (;;)
        pause();
}

// Runs velmarctl with the arguments in a child that stops at save step `step` (0: never). True
// when it stopped there and was killed; false when it ended by itself (exit status in *status).
bool RunStoppedAt(const std::vector<std::string>& args, int step, int* status) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Identities are drawn from the time: a fixed clock makes every run draw the same.
        static platform::FakeClock clock({2026, 3, 2, 13, 45, 30, 290, 1});
        platform::SetClock(&clock);
        stopAtStep = step;
        stoppedFd = fds[1];
        platform::SetAtomicSaveObserver(StopAtTheChosenStep);
        std::vector<std::string> all = {"velmarctl"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        _exit(velmar::cli::Main(int(all.size()), argv.data()));
    }
    close(fds[1]);
    char x = 0;
    const bool stopped = read(fds[0], &x, 1) == 1;
    close(fds[0]);
    if (stopped) kill(child, SIGKILL);
    waitpid(child, status, 0);
    return stopped;
}

class KilledEdits : public ::testing::Test {
  protected:
    void SetUp() override {
        config.Write("cfg.ini", "[OPT]\nSensor=13152\n");
        ASSERT_EQ(Run({"profiles", "init"}), 0);
        ASSERT_EQ(Run({"macro", "new", "Dash", "a down, 20ms, a up, 20ms"}), 0);
        ASSERT_EQ(Run({"set", "button", "5", "macro", "Dash"}), 0);
        ASSERT_EQ(Run({"--profile", "2", "set", "button", "4", "--mode", "3", "macro", "Dash"}), 0);
    }
    std::vector<std::string> With(const std::vector<std::string>& args, const TempDir& folder) {
        std::vector<std::string> all = {"--dir", config.path().string(), "--data",
                                        folder.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    int Run(const std::vector<std::string>& args) {
        int status = 0;
        EXPECT_FALSE(RunStoppedAt(With(args, data), 0, &status));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::pair<std::string, std::string> Files(const TempDir& folder) const {
        return {folder.Read("pro.dct"), folder.Read("mac.dct")};
    }
    void Put(const TempDir& folder, const std::pair<std::string, std::string>& files) const {
        folder.Write("pro.dct", files.first);
        folder.Write("mac.dct", files.second);
    }
    // Every macro a stored profile's button names is in mac.dct.
    static void ExpectAgreeing(const std::pair<std::string, std::string>& files) {
        std::set<uint32_t> macros;
        for (size_t at = 0; at + sizeof(MacroRecord) <= files.second.size();
             at += sizeof(MacroRecord)) {
            MacroRecord m;
            std::memcpy(&m, files.second.data() + at, sizeof m);
            if (m.Id) macros.insert(m.Id);
        }
        for (size_t at = 0; at + sizeof(ProfileData) <= files.first.size();
             at += sizeof(ProfileData)) {
            ProfileData p;
            std::memcpy(&p, files.first.data() + at, sizeof p);
            for (const auto& mode : p.Key)
                for (const KeyAssignment& a : mode)
                    if (a.dwFunID >> 24 == 5) {
                        EXPECT_TRUE(macros.count(a.dwMacroID))
                            << "pro.dct names macro " << a.dwMacroID << " that mac.dct lacks";
                    }
        }
    }

    // Kills the command at each of its save steps, from the same files each time.
    void KillAtEveryStep(const std::vector<std::string>& args, int steps, const TempDir& folder) {
        const auto before = Files(folder);
        int status = 0;
        ASSERT_FALSE(RunStoppedAt(With(args, folder), 0, &status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const auto after = Files(folder);
        ASSERT_TRUE(after != before) << "the command changed nothing";
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE("killed at save step " + std::to_string(step));
            Put(folder, before);
            ASSERT_TRUE(RunStoppedAt(With(args, folder), step, &status));
            ASSERT_TRUE(WIFSIGNALED(status));
            const auto now = Files(folder);
            EXPECT_TRUE(now.first == before.first || now.first == after.first) << "pro.dct torn";
            EXPECT_TRUE(now.second == before.second || now.second == after.second)
                << "mac.dct torn";
            // Before the first rename nothing has changed.
            if (step == 1) {
                EXPECT_TRUE(now == before) << "a file changed before the first rename";
            }
            ExpectAgreeing(now);
        }
        // Past the last step the command ends by itself; its save left no temporary file behind.
        Put(folder, before);
        ASSERT_FALSE(RunStoppedAt(With(args, folder), steps + 1, &status));
        EXPECT_TRUE(Files(folder) == after) << "the command did not end as before";
        for (const auto& e : fs::directory_iterator(folder.path()))
            EXPECT_EQ(e.path().filename().string().find("velmar-tmp"), std::string::npos)
                << e.path();
    }

    TempDir config;
    TempDir data;
};

// The profiles stop naming the macro before mac.dct loses it.
TEST_F(KilledEdits, DeletingAMacro) {
    KillAtEveryStep({"macro", "delete", "dash"}, 4, data);
}

// An import adds the file's macros to mac.dct before pro.dct names them.
TEST_F(KilledEdits, ImportingAProfileWithANewMacro) {
    TempDir files;
    const std::string file = (files.path() / "dash.cjg").string();
    ASSERT_EQ(Run({"export", file}), 0);
    TempDir other;
    int status = 0;
    ASSERT_FALSE(RunStoppedAt(With({"profiles", "init"}, other), 0, &status));
    KillAtEveryStep({"import", file}, 4, other);
}

TEST_F(KilledEdits, ChangingASetting) {
    KillAtEveryStep({"set", "dpi", "2", "3200", "--profile", "3"}, 2, data);
}

}  // namespace
}  // namespace velmar::test
