#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/log.h"
#include "support/odd_files.h"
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

// A watcher of a file tells this process's own saves from another program's by their stamps.
TEST_F(AtomicFileTest, OwnSavesAreToldFromOtherWriters) {
    const std::string path = (dir.path() / "pro.dct").string();
    EXPECT_EQ(platform::StampOf(path).size, -1);  // nothing there
    ASSERT_TRUE(platform::WriteFileAtomic(path, "abc", 3));
    const platform::FileStamp ours = platform::StampOf(path);
    EXPECT_EQ(ours.size, 3);
    EXPECT_TRUE(platform::IsOwnSave(path, ours));

    // Another program replaces it, or writes into it, with the same size.
    {
        std::ofstream(dir.path() / "other", std::ios::binary) << "xyz";
        fs::rename(dir.path() / "other", path);
    }
    const platform::FileStamp replaced = platform::StampOf(path);
    EXPECT_NE(replaced, ours);
    EXPECT_FALSE(platform::IsOwnSave(path, replaced));
    ASSERT_TRUE(platform::WriteFileAtomic(path, "abc", 3));
    const platform::FileStamp again = platform::StampOf(path);
    EXPECT_TRUE(platform::IsOwnSave(path, again));
    usleep(20000);  // a later modification time than the save's
    { std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << "q"; }
    EXPECT_FALSE(platform::IsOwnSave(path, platform::StampOf(path)));
}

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

// A save through a symbolic link replaces the file the link leads to, with the temporary file
// beside that file: the link stays, with the same target, and so do the file's permissions.
TEST_F(AtomicFileTest, SavesThroughALinkReplaceTheFileItLeadsTo) {
    struct Case {
        const char* what;
        const char* link;     // the name saved to, in the test's folder
        const char* leadsTo;  // its link target (relative ones from the test's folder)
    };
    const Case cases[] = {
        {"an absolute link", "abs.dct", nullptr},  // to the file by its full path
        {"a relative link", "rel.dct", "kept/real.dct"},
        {"a link to a link", "chain.dct", "rel.dct"},
        {"a link through a linked folder", "folder.dct", "shelf/real.dct"},
    };
    fs::create_symlink("kept", dir.path() / "shelf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path real = dir.Write("kept/real.dct", "old");
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
        const fs::path link = dir.path() / c.link;
        if (!fs::is_symlink(fs::symlink_status(link)))
            fs::create_symlink(c.leadsTo ? fs::path(c.leadsTo) : real, link);
        const fs::path linkTarget = fs::read_symlink(link);
        const std::vector<std::string> topBefore = Names(dir.path());

        bool createFailed = true;
        ASSERT_TRUE(platform::WriteFileAtomic(link.string(), "new", 3, &createFailed))
            << strerror(errno);
        EXPECT_FALSE(createFailed);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_EQ(fs::read_symlink(link), linkTarget);
        EXPECT_EQ(dir.Read("kept/real.dct"), "new");
        EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(Names(dir.path() / "kept"), std::vector<std::string>{"real.dct"});
        EXPECT_EQ(Names(dir.path()), topBefore);
    }
}

// A link that leads nowhere, round in a loop or to something that is not a regular file, and
// such a thing at the path itself, fail with their reason before anything is written: no file
// appears, no link is replaced, nothing is written into a FIFO or a directory.
TEST_F(AtomicFileTest, SavesRefuseLinksToNothingLoopsAndWhatIsNoFile) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& folder);  // makes "target" in folder
        int error;
    };
    const Case cases[] = {
        {"a link to nothing",
         [](const fs::path& f) { fs::create_symlink(f / "gone", f / "target"); }, ENOENT},
        {"a link to a name in a missing folder",
         [](const fs::path& f) { fs::create_symlink(f / "no/such/file", f / "target"); }, ENOENT},
        {"a loop of links",
         [](const fs::path& f) {
             fs::create_symlink(f / "other", f / "target");
             fs::create_symlink(f / "target", f / "other");
         },
         ELOOP},
        {"a link to itself", [](const fs::path& f) { fs::create_symlink("target", f / "target"); },
         ELOOP},
        {"a link to a directory",
         [](const fs::path& f) {
             fs::create_directory(f / "folder");
             fs::create_symlink(f / "folder", f / "target");
         },
         EISDIR},
        {"a link to a FIFO",
         [](const fs::path& f) {
             ASSERT_EQ(mkfifo((f / "fifo").c_str(), 0600), 0);
             fs::create_symlink(f / "fifo", f / "target");
         },
         EINVAL},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo((f / "target").c_str(), 0600), 0); },
         EINVAL},
        {"a directory", [](const fs::path& f) { fs::create_directory(f / "target"); }, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        c.make(folder.path());
        std::vector<std::string> before;
        for (const std::string& name : Names(folder.path()))
            before.push_back(name + " " + DescribePath(folder.path() / name));

        bool createFailed = false;
        errno = 0;
        EXPECT_FALSE(platform::WriteFileAtomic((folder.path() / "target").string(), "new", 3,
                                               &createFailed));
        EXPECT_EQ(errno, c.error) << strerror(errno);
        EXPECT_TRUE(createFailed);
        std::vector<std::string> after;
        for (const std::string& name : Names(folder.path()))
            after.push_back(name + " " + DescribePath(folder.path() / name));
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace velmar::test
