/*
 * Tests the logging functions against a fake clock and a recorder of debug output. LogInit sets
 * the level, Log and LogDebugString write entries, LogHexDump splits bytes into lines, and
 * LogClose ends file output. Level 0 logs nothing. Level 1 sends unstamped entries, cut at 511
 * UTF-16 units, to debug output. Level 2 appends stamped entries to Log.txt, or to Log.log once
 * Log.txt has grown past its limit.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "support/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
  protected:
    test::CoreStateGuard guard;
    test::LogRecorder debug;
    // Log.txt stamps read this clock as minutes, seconds and milliseconds; the tests expect
    // 05:07.042 until it is advanced.
    platform::FakeClock clock{{2026, 12, 16, 11, 5, 7, 42, 3}};
    platform::ScopedClock scoped{clock};
};

// Neither a call before LogInit nor level 0 may reach debug output or create Log.txt, even through
// LogDebugString.
TEST_F(LogTest, NothingIsLoggedBeforeInitOrAtLevelZero) {
    Log("before init");
    LogInit(0);
    Log("level zero");
    LogDebugString("direct");
    EXPECT_TRUE(debug.entries().empty());
    EXPECT_FALSE(fs::exists("Log.txt"));
}

// The second LogInit shows a level can be changed without LogClose.
TEST_F(LogTest, LevelOneWritesDebugOutputWithoutStampsAndCutsAt511) {
    LogInit(1);
    Log("value=%d", 5);
    Log("%s", std::string(600, 'x').c_str());
    LogInit(7);  // any other non-zero level behaves as 1
    Log("seven");
    ASSERT_EQ(debug.entries().size(), 3u);
    EXPECT_EQ(debug.entries()[0], "value=5");
    EXPECT_EQ(debug.entries()[1], std::string(511, 'x'));
    EXPECT_EQ(debug.entries()[2], "seven");
    EXPECT_FALSE(fs::exists("Log.txt"));
}

// The limit counts UTF-16 units, not bytes. 600 two-byte characters keep 511 of them, 1022 bytes,
// and after 510 x's a four-byte character needs two units, so it is dropped whole.
TEST_F(LogTest, TheCutNeverSplitsACharacter) {
    LogInit(1);
    const std::string x510(510, 'x');
    std::string e600;
    for (int i = 0; i < 600; ++i)
        e600 += "\xC3\xA9";
    const std::pair<std::string, std::string> cases[] = {
        // 511 characters of 512 bytes stay whole.
        {x510 + "\xC3\xA9", x510 + "\xC3\xA9"},
        {x510 + "\xC3\xA9z", x510 + "\xC3\xA9"},
        {x510 + "\xE2\x82\xAC\xE2\x82\xAC", x510 + "\xE2\x82\xAC"},
        // A character past U+FFFF takes two units: it does not fit in the last one.
        {x510 + "\xF0\x9F\x98\x80", x510},
        {std::string(509, 'x') + "\xF0\x9F\x98\x80z", std::string(509, 'x') + "\xF0\x9F\x98\x80"},
        {e600, e600.substr(0, 2 * 511)},
        // Bytes that are no UTF-8 count one each.
        {std::string(600, '\xFF'), std::string(511, '\xFF')},
    };
    for (const auto& [entry, shown] : cases)
        LogDebugString("%s", entry.c_str());
    ASSERT_EQ(debug.entries().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(debug.entries()[i], cases[i].second) << i;
}

// A file entry is a newline, the stamp and three spaces before the text. All 600 y's stay, so the
// 511 cut applies only to debug output.
TEST_F(LogTest, LevelTwoAppendsStampedEntriesToLogTxt) {
    guard.dir().Write("Log.txt", "old");
    LogInit(2);
    Log("first %s", "entry");
    clock.Advance(1500);
    Log("%s", std::string(600, 'y').c_str());
    // At level 2 only LogDebugString reaches debug output, and after LogClose nothing more is
    // written.
    LogDebugString("only to the debugger");
    LogClose();
    Log("after close");
    EXPECT_EQ(guard.dir().Read("Log.txt"),
              "old\n05:07.042   first entry\n05:08.542   " + std::string(600, 'y'));
    EXPECT_EQ(debug.entries(), std::vector<std::string>{"only to the debugger"});
}

// The oversized Log.txt stays untouched, and this run's entries replace Log.log's old contents.
TEST_F(LogTest, LogTxtPast512000BytesRotatesIntoAFreshLogLog) {
    std::string big(512001, 'a');
    guard.dir().Write("Log.txt", big);
    guard.dir().Write("Log.log", "previous run");
    LogInit(2);
    Log("this run");
    LogClose();
    EXPECT_EQ(fs::file_size("Log.txt"), big.size());
    EXPECT_EQ(guard.dir().Read("Log.log"), "\n05:07.042   this run");

    // Exactly 512000 bytes does not rotate.
    guard.dir().Write("Log.txt", std::string(512000, 'a'));
    LogInit(2);
    Log("x");
    LogClose();
    // 14 bytes: one newline, nine of stamp, three spaces and the x.
    EXPECT_EQ(fs::file_size("Log.txt"), 512000u + 14u);
}

// The failed open is reported to debug output, and later entries go there instead.
TEST_F(LogTest, UnwritableLogTxtFallsBackToDebugOutput) {
    fs::create_directory("Log.txt");  // a folder cannot be opened for appending
    LogInit(2);
    Log("still here");
    EXPECT_EQ(debug.entries(), (std::vector<std::string>{"Open Log failed", "still here"}));
}

// 153 bytes at 32 a line give four full lines and one of 25; only the first starts with a newline.
TEST_F(LogTest, HexDumpLines) {
    LogInit(1);
    uint8_t bytes[153];
    for (int i = 0; i < 153; ++i)
        bytes[i] = uint8_t(i);

    LogHexDump(153, 32, "Get", bytes);
    auto e = debug.entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].substr(0, 14), "\nGet 00 01 02 ");
    EXPECT_EQ(e[1].substr(0, 7), "Get 20 ");
    EXPECT_EQ(e[4],
              "Get 80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 8e 8f 90 91 92 93 94 95 96 "
              "97 98 ");

    // 64 bytes at 32 a line: two full lines and one holding only the prefix.
    test::LogRecorder second;
    LogHexDump(64, 32, "P", bytes);
    ASSERT_EQ(second.entries().size(), 3u);
    EXPECT_EQ(second.entries()[2], "P ");

    // A null prefix adds no text at all.
    test::LogRecorder third;
    LogHexDump(2, 32, nullptr, bytes);
    EXPECT_EQ(third.entries(), std::vector<std::string>{"00 01 "});

    // Everything on one line until 512 characters would be passed; the next line has no prefix.
    test::LogRecorder fourth;
    std::vector<uint8_t> many(200, 0xAB);
    // With width 0, "M " plus 169 bytes of three characters each is 509; a 170th would reach 512,
    // so the last 31 bytes form a second line.
    LogHexDump(many.size(), 0, "M", many.data());
    ASSERT_EQ(fourth.entries().size(), 2u);
    EXPECT_EQ(fourth.entries()[0].size(), 2u + 3u * 169u);
    EXPECT_EQ(fourth.entries()[1], [] {
        std::string s;
        for (int i = 0; i < 31; ++i)
            s += "ab ";
        return s;
    }());

    test::LogRecorder none;
    LogHexDump(0, 32, "Z", bytes);
    EXPECT_TRUE(none.entries().empty());
}

// Four threads of 200 entries must give 800 whole stamped lines.
TEST_F(LogTest, ConcurrentEntriesStayWhole) {
    LogInit(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Log("thread %d entry %d %s", t, i, "payload");
        });
    for (auto& th : threads)
        th.join();
    LogClose();
    std::string text = guard.dir().Read("Log.txt");
    size_t lines = 0;
    for (size_t pos = 0; (pos = text.find("\n05:07.042   thread ", pos)) != std::string::npos;
         ++pos)
        ++lines;
    EXPECT_EQ(lines, 800u);
}

}  // namespace
}  // namespace velmar
