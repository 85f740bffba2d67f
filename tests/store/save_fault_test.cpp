// Saves killed just before and just after the rename, and at random moments: the file is always
// the old one or the new one, whole, and the next save leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "model/macro.h"
#include "model/profile.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "store/data_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

// A profile list whose file image is told apart by a generation number in every record.
void FillProfiles(uint32_t generation) {
    ResetProfileState();
    for (uint32_t i = 0; i < kProfileSlots; ++i) {
        auto p = std::make_unique<ProfileData>();
        p->Magic = kProfileMagic;
        p->Id = i + 1;
        p->DPI[0].X = int32_t(generation);
        p->DPI[5].Y = int32_t(generation);
        ProfileList.push_back(std::move(p));
    }
}

std::string ImageOf(uint32_t generation) {
    FillProfiles(generation);
    std::string image(kProfileFileSize, '\0');
    for (size_t i = 0; i < ProfileList.size(); ++i)
        std::memcpy(image.data() + i * sizeof(ProfileData), ProfileList[i].get(),
                    sizeof(ProfileData));
    return image;
}

std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "pro.dct") names.push_back(e.path().filename().string());
    return names;
}

// Memory-backed when the machine has such a folder: a killed process, unlike a power cut, loses
// nothing the kernel holds, so waiting for the disk would only slow the test down.
std::filesystem::path FastFolder() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

// The moment at which a child's save stops for good, and the pipe on which it says so.
platform::AtomicSaveStep stopAt = platform::AtomicSaveStep::Written;
int stoppedFd = -1;

void StopAtTheChosenStep(platform::AtomicSaveStep step) {
    if (step != stopAt) return;
    if (write(stoppedFd, "x", 1) != 1) _exit(1);
    for (;;)
        pause();
}

// Starts a child that saves the new list (generation 2) over and over, and gives the end of a pipe
// on which it tells the parent, with a moment, that its first save stopped there for good, or
// without one, that it has started. A child that never reaches the moment ends by itself.
pid_t StartSavingChild(std::optional<platform::AtomicSaveStep> moment, int* fromChild) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        FillProfiles(2);
        if (moment) {
            stopAt = *moment;
            stoppedFd = pipeFds[1];
            platform::SetAtomicSaveObserver(StopAtTheChosenStep);
            for (int i = 0; i < 100; ++i)
                SaveProfiles();
            _exit(1);
        }
        if (write(pipeFds[1], "x", 1) != 1) _exit(1);
        for (;;)
            SaveProfiles();
    }
    close(pipeFds[1]);
    *fromChild = pipeFds[0];
    return child;
}

TEST(SaveFaults, KilledSavesLeaveTheOldOrTheNewFile) {
    TempDir dir(FastFolder());
    LogReset();
    platform::SetDataFolder(dir.folder());
    const std::string oldImage = ImageOf(1);
    const std::string newImage = ImageOf(2);
    ASSERT_EQ(oldImage.size(), kProfileFileSize);
    int leftovers = 0, newSeen = 0, oldSeen = 0;
    // Kills, then a check of what the file holds. The child must have died of the kill.
    auto killAndLook = [&](pid_t child, const std::string& round) {
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << round;
        const std::string file = dir.Read("pro.dct");
        ASSERT_TRUE(file == oldImage || file == newImage)
            << round << ": a torn file of " << file.size() << " bytes";
        (file == newImage ? newSeen : oldSeen)++;
        if (!Temporaries(dir.path()).empty()) ++leftovers;
    };

    // Kills right before the rename (the new content whole in the temporary file) and right
    // after it: the child's save is stopped there, whatever the machine's speed.
    const struct {
        platform::AtomicSaveStep step;
        const char* what;
        bool newFile;
        bool leftover;
    } moments[] = {
        {platform::AtomicSaveStep::Written, "before the rename", false, true},
        {platform::AtomicSaveStep::Renamed, "after the rename", true, false},
    };
    for (const auto& moment : moments) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string("killed ") + moment.what + ", round " + std::to_string(round));
            FillProfiles(1);
            ASSERT_TRUE(SaveProfiles());
            ASSERT_TRUE(Temporaries(dir.path()).empty());
            int stopped = -1;
            const pid_t child = StartSavingChild(moment.step, &stopped);
            ASSERT_GE(child, 0);
            char x = 0;
            const ssize_t told = read(stopped, &x, 1);
            close(stopped);
            if (told != 1) kill(child, SIGKILL);
            ASSERT_EQ(told, 1) << "the child's save never reached the moment";
            ASSERT_NO_FATAL_FAILURE(killAndLook(child, moment.what));
            EXPECT_EQ(dir.Read("pro.dct"), moment.newFile ? newImage : oldImage);
            EXPECT_EQ(!Temporaries(dir.path()).empty(), moment.leftover);
        }
    }

    // Kills at random moments over the first save and a half of the child: how long one takes
    // depends on the machine and its disk, so it is measured. Where they fall is up to the
    // machine; what they leave is always a whole file.
    FillProfiles(1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SaveProfiles());
    const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - start) /
                         5;
    std::mt19937 random(20240607);  // seeded: a failure can be replayed
    std::uniform_int_distribution<long> delayUs(0, 3 * std::max<long>(oneSave.count(), 50) / 2);
    constexpr int kKills = 120;
    for (int round = 0; round < kKills; ++round) {
        FillProfiles(1);
        ASSERT_TRUE(SaveProfiles());
        ASSERT_TRUE(Temporaries(dir.path()).empty()) << "round " << round;
        int ready = -1;
        const pid_t child = StartSavingChild(std::nullopt, &ready);
        ASSERT_GE(child, 0);
        char go = 0;
        ASSERT_EQ(read(ready, &go, 1), 1);
        close(ready);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_NO_FATAL_FAILURE(killAndLook(child, "round " + std::to_string(round)));
    }
    // The next save removes what the killed ones left.
    FillProfiles(3);
    ASSERT_TRUE(SaveProfiles());
    EXPECT_TRUE(Temporaries(dir.path()).empty());
    EXPECT_EQ(dir.Read("pro.dct"), ImageOf(3));
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    EXPECT_GT(leftovers, 0);
    std::printf(
        "%d kills, %d of them within %lld us of a save's start: %d old, %d new, %d left "
        "a temporary file\n",
        int(std::size(moments)) * 3 + kKills, kKills,
        static_cast<long long>(3 * oneSave.count() / 2), oldSeen, newSeen, leftovers);
    ResetProfileState();
    platform::SetDataFolder(u"");
}

}  // namespace
}  // namespace velmar::test
