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

TEST(Files, ReadFileBytes) {
    test::TempDir dir;
    const std::string big(40000, 'b');  // more than one read
    dir.Write("big", big);
    dir.Write("empty", "");
    dir.Write("short", std::string("ab\0c", 4));
    fs::create_directory(dir.path() / "folder");
    struct Case {
        const char* name;
        size_t max;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"big", std::string::npos, big},
        {"big", 520, big.substr(0, 520)},
        {"short", std::string::npos, std::string("ab\0c", 4)},
        {"short", 2, "ab"},
        {"empty", std::string::npos, ""},
        {"missing", std::string::npos, std::nullopt},
        {"folder", std::string::npos, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFileBytes((dir.path() / c.name).string(), c.max), c.expected)
            << c.name << " " << c.max;
}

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

TEST(Files, ReadSymlink) {
    test::TempDir dir;
    const fs::path link = dir.path() / "link";
    fs::create_symlink("some/where", link);
    EXPECT_EQ(ReadSymlink(link.string()), "some/where");
    dir.Write("plain", "x");
    EXPECT_EQ(ReadSymlink((dir.path() / "plain").string()), std::nullopt);
    EXPECT_EQ(ReadSymlink((dir.path() / "missing").string()), std::nullopt);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(ReadSymlink("/proc/self/exe"), std::string(self));
}

}  // namespace
}  // namespace velmar::platform
