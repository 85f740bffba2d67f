// Saves killed at random moments: the file is always the old one or the new one, whole, and the
// next save leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "model/macro.h"
#include "model/profile.h"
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

TEST(SaveFaults, KilledSavesLeaveTheOldOrTheNewFile) {
    TempDir dir(FastFolder());
    LogReset();
    platform::SetDataFolder(dir.folder());
    const std::string oldImage = ImageOf(1);
    const std::string newImage = ImageOf(2);
    ASSERT_EQ(oldImage.size(), kProfileFileSize);

    // Kills fall within the first save and a half of the child: how long one takes depends on the
    // machine and its disk, so it is measured.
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
    int leftovers = 0, newSeen = 0, oldSeen = 0;
    for (int round = 0; round < kKills; ++round) {
        FillProfiles(1);
        ASSERT_TRUE(SaveProfiles());
        ASSERT_TRUE(Temporaries(dir.path()).empty()) << "round " << round;

        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the new list over and over until it is killed.
            FillProfiles(2);
            close(ready[0]);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            for (;;)
                SaveProfiles();
        }
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string file = dir.Read("pro.dct");
        ASSERT_TRUE(file == oldImage || file == newImage)
            << "round " << round << ": a torn file of " << file.size() << " bytes";
        (file == newImage ? newSeen : oldSeen)++;
        if (!Temporaries(dir.path()).empty()) ++leftovers;
    }
    // The next save removes what the killed ones left.
    FillProfiles(3);
    ASSERT_TRUE(SaveProfiles());
    EXPECT_TRUE(Temporaries(dir.path()).empty());
    EXPECT_EQ(dir.Read("pro.dct"), ImageOf(3));
    // The kills fell both before the first rename and after it, and some mid-write.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    EXPECT_GT(leftovers, 0);
    std::printf(
        "%d kills within %lld us of a save's start: %d old, %d new, %d left a temporary "
        "file\n",
        kKills, static_cast<long long>(3 * oneSave.count() / 2), oldSeen, newSeen, leftovers);
    ResetProfileState();
    platform::SetDataFolder(u"");
}

}  // namespace
}  // namespace velmar::test
