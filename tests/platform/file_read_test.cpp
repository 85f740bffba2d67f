#include "platform/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

TEST(FileRead, RegularFilesAndLinksToThemAreRead) {
    TempDir dir;
    dir.Write("data", "0123456789");
    fs::create_symlink(dir.path() / "data", dir.path() / "link");
    for (const char* name : {"data", "link"}) {
        const std::string path = (dir.path() / name).string();
        platform::FileRead whole = platform::ReadFileHead(path, SIZE_MAX);
        ASSERT_TRUE(whole.ok()) << name << ": " << whole.reason;
        EXPECT_EQ(whole.bytes, "0123456789");
        EXPECT_EQ(whole.size, 10u);
        platform::FileRead head = platform::ReadFileHead(path, 4);
        EXPECT_EQ(head.bytes, "0123");
        EXPECT_EQ(head.size, 10u);  // the size of the file, not of what was read
        EXPECT_TRUE(platform::CheckFileReadable(path).ok());
    }
    // Files read in several pieces, with zero bytes, cut at the limit, empty.
    const std::string big(150000, 'b');
    dir.Write("big", big);
    dir.Write("short", std::string("ab\0c", 4));
    dir.Write("empty", "");
    struct Case {
        const char* name;
        size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"big", SIZE_MAX, big},
        {"big", 70000, big.substr(0, 70000)},
        {"short", SIZE_MAX, std::string("ab\0c", 4)},
        {"short", 2, "ab"},
        {"empty", SIZE_MAX, ""},
        {"empty", 0, ""},
    };
    for (const Case& c : cases) {
        const platform::FileRead r = platform::ReadFileHead((dir.path() / c.name).string(), c.max);
        EXPECT_TRUE(r.ok()) << c.name << " " << c.max;
        EXPECT_EQ(r.bytes, c.expected) << c.name << " " << c.max;
    }
}

TEST(FileRead, MissingFilesAreMissing) {
    TempDir dir;
    for (const std::string& path :
         {(dir.path() / "absent").string(), (dir.path() / "no/such/folder").string(), std::string(),
          (dir.path() / "a").string() + std::string(1, '\0') + "b"}) {
        platform::FileRead r = platform::ReadFileHead(path, SIZE_MAX);
        EXPECT_TRUE(r.missing()) << path << ": " << r.reason;
        EXPECT_EQ(r.error, ENOENT);
        EXPECT_TRUE(r.bytes.empty());
    }
}

// Whatever else stands at the path is unreadable, with its reason, at once.
TEST(FileRead, OddFilesAreUnreadableWithTheirReason) {
    for (const OddFile& odd : OddFiles()) {
        TempDir dir;
        const fs::path at = dir.path() / "file";
        odd.make(at);
        for (bool check : {false, true}) {
            const platform::FileRead r = check ? platform::CheckFileReadable(at.string())
                                               : platform::ReadFileHead(at.string(), SIZE_MAX);
            EXPECT_TRUE(r.unreadable()) << odd.kind;
            EXPECT_NE(r.error, 0) << odd.kind;
            EXPECT_NE(r.reason.find(odd.reason), std::string::npos) << odd.kind << ": " << r.reason;
            EXPECT_TRUE(r.bytes.empty()) << odd.kind;
            EXPECT_EQ(r.readFailed, std::string(odd.kind) == "a file whose reads fail") << odd.kind;
            EXPECT_EQ(platform::CannotReadMessage(at.string(), r),
                      "cannot read " + at.string() + ": " + r.reason);
        }
    }
    // A device node is not opened at all.
    platform::FileRead device = platform::ReadFileHead("/dev/zero", 16);
    EXPECT_TRUE(device.unreadable());
    EXPECT_EQ(device.reason, "it is a device, not a file");
}

// What this process has read so far, as the kernel counts it: every byte a read() gave, whatever
// the file system (holes of a sparse file included). Nothing when the kernel keeps no count.
std::optional<uint64_t> BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

// However large a file, a read takes no more than it was asked for and a check no more than its
// limit: a 16 GiB file of holes, read to its end, would show as 16 GiB here.
TEST(FileRead, AHugeFileIsReadOnlyAsFarAsAsked) {
    if (!BytesReadSoFar()) GTEST_SKIP() << "the kernel counts no bytes read (/proc/self/io)";
    TempDir dir;
    const fs::path huge = dir.Write("huge", "head");
    constexpr uint64_t kHuge = uint64_t(16) << 30;
    if (truncate(huge.c_str(), off_t(kHuge)) != 0)
        GTEST_SKIP() << "no sparse file of 16 GiB here: " << strerror(errno);
    const std::string path = huge.string();

    struct Case {
        const char* what;
        platform::FileRead (*read)(const std::string& path);
        uint64_t allowed;  // what it may read
        size_t kept;
    };
    const Case cases[] = {
        {"a head of 100000 bytes",
         [](const std::string& p) { return platform::ReadFileHead(p, 100000); }, 100000, 100000},
        {"a check", [](const std::string& p) { return platform::CheckFileReadable(p); },
         platform::kReadableCheckBytes, 0},
        {"a check of 5000 bytes",
         [](const std::string& p) { return platform::CheckFileReadable(p, 5000); }, 5000, 0},
    };
    // Reading /proc/self/io counts too; a few KiB leave room for it.
    constexpr uint64_t kCountingItself = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = *BytesReadSoFar();
        const platform::FileRead r = c.read(path);
        const uint64_t read = *BytesReadSoFar() - before;
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.size, kHuge);
        EXPECT_EQ(r.bytes.size(), c.kept);
        if (c.kept) {
            EXPECT_EQ(r.bytes.substr(0, 5), std::string("head\0", 5));
        }
        EXPECT_GE(read, c.allowed);
        EXPECT_LE(read, c.allowed + kCountingItself);
    }
}

// What was opened reads as blocking, whatever was used to open it without waiting.
TEST(FileRead, TheDescriptorBlocksAndClosesOnExec) {
    TempDir dir;
    dir.Write("data", "x");
    platform::FileRead r;
    const int fd = platform::OpenFileForReading((dir.path() / "data").string(), &r);
    ASSERT_GE(fd, 0) << r.reason;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
}

}  // namespace
}  // namespace velmar::test
