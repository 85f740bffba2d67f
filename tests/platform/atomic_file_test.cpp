#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Saves content to path in a child process that the file-size limit kills part-way through its
// write, as a crash or a kill would: the temporary stays behind and its lock goes with the child.
void SaveKilledPartWay(const fs::path& path, const std::string& content) {
    ASSERT_TRUE(RunCutShortByFileSizeLimit(
        [&] { platform::WriteFileAtomic(path.string(), content.data(), content.size()); }, 16));
}

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override { LogInit(1); }
    void TearDown() override { LogReset(); }

    TempDir dir;
    LogRecorder log;
};

// Only a temporary file of our own making, left by a save of the same target that was cut short
// and that nobody holds any more, is removed; whatever else lies beside the target is the user's.
TEST_F(AtomicFileTest, OnlyOurOwnLeftoversOfTheSameTargetAreRemoved) {
    const fs::path target = dir.Write("pro.dct", "old");
    const std::string content(1000, 'n');

    // A real leftover: hidden, and marked as ours beside mkstemp's six letters or digits.
    SaveKilledPartWay(target, content);
    EXPECT_EQ(dir.Read("pro.dct"), "old");
    std::vector<std::string> names = Names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string leftover = names[0];
    const std::string marker = ".pro.dct.velmar-tmp-";
    ASSERT_EQ(leftover.size(), marker.size() + 6) << leftover;
    EXPECT_EQ(leftover.substr(0, marker.size()), marker);
    EXPECT_TRUE(std::all_of(leftover.begin() + long(marker.size()), leftover.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
    })) << leftover;
    EXPECT_EQ(dir.Read(leftover), content.substr(0, 16));

    // Files that are not ours, or not of this target, or not files.
    const char* users[] = {
        "pro.dct.backup",               // a user's copy
        "pro.dct.Busy01",               // named the way a bare mkstemp names
        "pro.dct.tmp",                  //
        "pro.dct.velmar-tmp-Ab3xZ9",    // the marker without the leading dot
        ".pro.dct.velmar-tmp-Ab3xZ",    // five characters
        ".pro.dct.velmar-tmp-Ab3xZ9~",  // an editor's copy of one
        ".mac.dct.velmar-tmp-Ab3xZ9",   // a leftover of another file
    };
    for (const char* name : users)
        dir.Write(name, name);
    fs::create_symlink("/nowhere", dir.path() / ".pro.dct.velmar-tmp-Link01");
    fs::create_directory(dir.path() / ".pro.dct.velmar-tmp-Dir001");
    // A temporary that another save still writes: it holds the lock.
    const fs::path inFlight = dir.Write(".pro.dct.velmar-tmp-Busy01", "being written");
    const int busy = open(inFlight.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);

    ASSERT_TRUE(platform::WriteFileAtomic(target.string(), "new", 3));
    EXPECT_EQ(dir.Read("pro.dct"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / leftover));
    EXPECT_TRUE(log.Contains(leftover + ", left by a save cut short"));
    for (const char* name : users)
        EXPECT_EQ(dir.Read(name), name);
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".pro.dct.velmar-tmp-Link01"));
    EXPECT_TRUE(fs::is_directory(dir.path() / ".pro.dct.velmar-tmp-Dir001"));
    EXPECT_EQ(dir.Read(".pro.dct.velmar-tmp-Busy01"), "being written");
    EXPECT_EQ(Names(dir.path()).size(), std::size(users) + 4);  // and no temporary of this save

    // That save ended without renaming: now it is a leftover too.
    close(busy);
    ASSERT_TRUE(platform::WriteFileAtomic(target.string(), "newer", 5));
    EXPECT_FALSE(fs::exists(inFlight));
    EXPECT_EQ(dir.Read("pro.dct"), "newer");
    for (const char* name : users)
        EXPECT_EQ(dir.Read(name), name);
}

}  // namespace
}  // namespace velmar::test
