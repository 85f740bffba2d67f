// The small file operations on plain system calls.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace velmar::platform {
namespace {

namespace fs = std::filesystem;

// CreateFolders succeeds when the whole path ends up as a folder, even one that is already there.
// It fails when a file stands at any level, and it fails on an empty path.
TEST(Files, CreateFoldersMakesEveryMissingLevelOnce) {
    test::TempDir dir;
    const std::string deep = (dir.path() / "a/b/c").string();
    EXPECT_TRUE(CreateFolders(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CreateFolders(deep + "/"));  // already there
    dir.Write("file", "x");
    EXPECT_FALSE(CreateFolders((dir.path() / "file").string()));
    EXPECT_FALSE(CreateFolders((dir.path() / "file/below").string()));
    EXPECT_FALSE(CreateFolders(""));
    EXPECT_TRUE(PathExists(deep));
    EXPECT_FALSE(PathExists((dir.path() / "a/none").string()));
}

// ReadSymlink gives a link's target text exactly as stored, without resolving it, and gives
// nullopt for a plain file or a missing path.
TEST(Files, ReadSymlink) {
    test::TempDir dir;
    const fs::path link = dir.path() / "link";
    fs::create_symlink("some/where", link);
    EXPECT_EQ(ReadSymlink(link.string()), "some/where");
    dir.Write("plain", "x");
    EXPECT_EQ(ReadSymlink((dir.path() / "plain").string()), std::nullopt);
    EXPECT_EQ(ReadSymlink((dir.path() / "missing").string()), std::nullopt);
    char self[4096] = {};
    // The zeroed buffer, with one byte held back, keeps the result terminated, so it can be
    // compared as a C string.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(ReadSymlink("/proc/self/exe"), std::string(self));
}

}  // namespace
}  // namespace velmar::platform
