// The simulated mouse through its device-access functions, its control interface and
// velmar-sim, which all share one state folder.
#include <errno.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lowerdev_sim.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;

class SimMouseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("VELMAR_SIM_DIR", sim_.path().c_str(), 1);
        ASSERT_EQ(SimReset(), 1);
    }
    void TearDown() override { unsetenv("VELMAR_SIM_DIR"); }

    // Runs velmar-sim with blank-separated arguments.
    static ProgramResult Tool(const std::string& args) {
        std::vector<std::string> split;
        std::istringstream words(args);
        for (std::string w; words >> w;)
            split.push_back(w);
        return RunVelmarSim(split);
    }
    static json Show() { return json::parse(Tool("show --json").out); }

    static intptr_t Open(LowerdevFilter filter, uint32_t* count = nullptr) {
        return OpenHidDevice(0xFF00, 1, u"VID_258A&PID_1007", filter, 0, 0, 0,
                             LOWERDEV_FLAG_OVERLAPPED, count);
    }
    static int32_t General(uint32_t, uint32_t, uint32_t, uint32_t feature) {
        return feature == 154;
    }
    static int32_t Key(uint32_t, uint32_t, uint32_t, uint32_t feature) { return feature == 1152; }
    static int32_t Any(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

    TempDir sim_;
};

TEST_F(SimMouseTest, OpensCollectionsByPredicateAndCountsMice) {
    uint32_t count = 99;
    intptr_t any = Open(Any, &count);
    EXPECT_GT(any, 2);
    EXPECT_EQ(count, 3u);  // the general, key and input collections
    close(int(any));
    SimSetCount(2);
    intptr_t general = Open(General, &count);
    EXPECT_EQ(count, 2u);
    close(int(general));
    // Another identity or usage finds nothing, and stores a count of 0.
    EXPECT_EQ(OpenHidDevice(0xFF00, 1, u"VID_258A&PID_1008", Any, 0, 0, 0, 0, &count),
              LOWERDEV_NO_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(OpenHidDevice(0xFF01, 1, u"VID_258A&PID_1007", Any, 0, 0, 0, 0, &count),
              LOWERDEV_NO_HANDLE);
    SimSetPlugged(0);
    EXPECT_EQ(Open(General, &count), LOWERDEV_NO_HANDLE);
    EXPECT_EQ(count, 0u);
}

TEST_F(SimMouseTest, TransfersKeepEveryReportAndRefuseWrongOnes) {
    intptr_t general = Open(General);
    intptr_t key = Open(Key);
    ASSERT_GT(general, 2);
    ASSERT_GT(key, 2);
    std::vector<uint8_t> report(1152, 0);
    report[0] = 4;
    ASSERT_EQ(GetFeature(general, report.data(), 154), 1);
    EXPECT_EQ(report[72], 0x60);  // byte 71 of the block: sensor type 6
    report[1 + 7] = 0x21;
    ASSERT_EQ(SetFeature(general, report.data(), 154), 1);

    struct Bad {
        intptr_t handle;
        uint8_t id;
        uint32_t length;
        bool set;
        int err;
    } bad[] = {
        {general, 4, 153, false, EINVAL}, {general, 4, 155, true, EINVAL},
        {general, 6, 154, true, EINVAL},  {key, 6, 154, true, EINVAL},
        {key, 6, 1152, false, EPIPE},     {0, 4, 154, false, EBADF},
        {1, 4, 154, true, EBADF},
    };
    for (const Bad& b : bad) {
        report[0] = b.id;
        errno = 0;
        uint8_t ok = b.set ? SetFeature(b.handle, report.data(), b.length)
                           : GetFeature(b.handle, report.data(), b.length);
        EXPECT_EQ(ok, 0) << int(b.id) << " " << b.length;
        EXPECT_EQ(errno, b.err) << int(b.id) << " " << b.length;
    }
    std::fill(report.begin(), report.end(), 0);
    report[0] = 6;
    report[1 + 1024] = 2;
    ASSERT_EQ(SetFeature(key, report.data(), 1152), 1);

    SimMouseState st{};
    ASSERT_EQ(SimGetState(&st), 1);
    EXPECT_EQ(st.general[7], 0x21);
    EXPECT_TRUE(st.hasKey);
    EXPECT_EQ(st.key[1024], 2);
    EXPECT_EQ(st.reads[4], 1u);
    EXPECT_EQ(st.writes[4], 1u);
    EXPECT_EQ(st.writes[6], 1u);

    SimSetPlugged(0);
    report[0] = 4;
    errno = 0;
    EXPECT_EQ(GetFeature(general, report.data(), 154), 0);
    EXPECT_EQ(errno, ENODEV);
    close(int(general));
    close(int(key));
}

TEST_F(SimMouseTest, ProductStringIsCutToTheBuffer) {
    SimSetProduct("Velmar \xC3\xA9 M1");
    intptr_t h = Open(General);
    char16_t buf[LOWERDEV_PRODUCT_CHARS];
    ASSERT_EQ(GetProductString(h, buf, LOWERDEV_PRODUCT_CHARS), 1);
    EXPECT_EQ(std::u16string(buf), u"Velmar \u00e9 M1");
    ASSERT_EQ(GetProductString(h, buf, 4), 1);
    EXPECT_EQ(std::u16string(buf), u"Vel");
    EXPECT_EQ(GetProductString(h, buf, 0), 0);
    // A surrogate pair is never cut in two.
    ASSERT_EQ(SimSetProduct("ab\xF0\x9F\x98\x80"), 1);
    ASSERT_EQ(GetProductString(h, buf, 4), 1);
    EXPECT_EQ(std::u16string(buf), u"ab");
    ASSERT_EQ(GetProductString(h, buf, 5), 1);
    EXPECT_EQ(std::u16string(buf), u"ab\U0001F600");
    close(int(h));
}

TEST_F(SimMouseTest, VelmarSimChangesTheMouseOthersSee) {
    EXPECT_EQ(Tool("set sensor-type 7").exitCode, 0);
    EXPECT_EQ(Tool("set password a1b2c3d4e5f6").exitCode, 0);
    EXPECT_EQ(Tool("set product Velmar").exitCode, 0);
    EXPECT_EQ(Tool("set count 2").exitCode, 0);
    EXPECT_EQ(Tool("fail-next 2 set --after 1").exitCode, 0);
    SimMouseState st{};
    ASSERT_EQ(SimGetState(&st), 1);
    EXPECT_EQ(st.general[71] >> 4, 7);
    EXPECT_EQ(st.general[147], 0xA1);
    EXPECT_EQ(st.general[152], 0xF6);
    EXPECT_EQ(std::string(st.product), "Velmar");
    EXPECT_EQ(st.count, 2);
    EXPECT_EQ(st.failSet, 2);
    EXPECT_EQ(st.failSetAfter, 1);
    EXPECT_EQ(st.failGet, 0);

    // One write succeeds, the next two fail, then they succeed again.
    intptr_t general = Open(General);
    std::vector<uint8_t> report(154, 0);
    report[0] = 4;
    ASSERT_EQ(GetFeature(general, report.data(), 154), 1);
    std::vector<int> results;
    for (int i = 0; i < 4; ++i)
        results.push_back(SetFeature(general, report.data(), 154));
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 1}));
    close(int(general));

    json shown = Show();
    EXPECT_EQ(shown["general"]["SensorType"], 7);
    EXPECT_EQ(shown["general"]["SensorCode"], 0x3610);
    EXPECT_EQ(shown["writes"], json({{"4", 2}}));
    EXPECT_EQ(shown["reads"], json({{"4", 1}}));
    EXPECT_TRUE(shown["key"].is_null());
    std::string text = Tool("show").out;
    std::string all = shown.dump() + text;
    EXPECT_EQ(all.find("a1"), std::string::npos);  // the password is never printed
    EXPECT_EQ(all.find("161"), std::string::npos);

    EXPECT_EQ(Tool("unplug").exitCode, 0);
    EXPECT_EQ(Show()["plugged"], false);
    EXPECT_EQ(Tool("plug").exitCode, 0);
    EXPECT_EQ(Tool("reset").exitCode, 0);
    shown = Show();
    EXPECT_EQ(shown["count"], 1);
    EXPECT_EQ(shown["general"]["SensorType"], 6);
    EXPECT_EQ(shown["writes"], json::object());
}

TEST_F(SimMouseTest, ShowDecodesTheLastKeyBlock) {
    const uint8_t password[6] = {1, 2, 3, 4, 5, 6};
    SimSetPassword(password);
    intptr_t key = Open(Key);
    std::vector<uint8_t> report(1152, 0);
    report[0] = 6;
    report[1] = 0x9A;  // macro slot 1
    report[1 + 1024] = 1;
    report[1 + 1025] = 0x11;
    report[1 + 1026] = 0xF0;
    std::copy(password, password + 6, report.begin() + 1 + 1145);
    ASSERT_EQ(SetFeature(key, report.data(), 1152), 1);
    close(int(key));
    json k = Show()["key"];
    EXPECT_EQ(k["KeyMode"], 1);
    EXPECT_EQ(k["Matrix"][0][0], 0xF011);
    EXPECT_EQ(k["Macros"][0].get<std::string>().substr(0, 3), "9a ");
    EXPECT_EQ(k["PasswordCopyMatches"], true);
    EXPECT_EQ(k["hex"].get<std::string>().substr(1145 * 3), "** ** ** ** ** **");
}

TEST_F(SimMouseTest, ToolRefusesBadInput) {
    for (const char* args :
         {"", "frobnicate", "set sensor-type 16", "set sensor-type x", "set password a1b2",
          "set password zz0000000000", "set count -1", "set count 17", "fail-next",
          "fail-next 2 sideways", "fail-next 2 --after", "event 0780310505ff", "event 0880310505",
          "show --yaml", "unplug now"})
        EXPECT_EQ(Tool(args).exitCode, 2) << args;
    // With nobody holding the input collection, an event has nowhere to go.
    EXPECT_EQ(Tool("event 07:80:31:05:05").exitCode, 1);
}

// What a sound library reports for a faulty answer: a failed read, and nothing written into the
// caller's buffer past the report number.
TEST_F(SimMouseTest, FaultyAnswersAreFailedReads) {
    struct Case {
        const char* fault;  // velmar-sim fault arguments
        int err;
    } cases[] = {
        {"short 10", EPROTO}, {"short 153", EPROTO},    {"short 1", EPROTO},
        {"wrong-id", EPROTO}, {"no-answer", ETIMEDOUT},
    };
    intptr_t general = Open(General);
    ASSERT_GT(general, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(Tool(std::string("fault ") + c.fault + " --count 2").exitCode, 0);
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> report(154, 0xAA);
            report[0] = 4;
            errno = 0;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(GetFeature(general, report.data(), 154), 0);
            EXPECT_EQ(errno, c.err);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            std::vector<uint8_t> untouched(154, 0xAA);
            untouched[0] = 4;
            EXPECT_EQ(report, untouched);
        }
        std::vector<uint8_t> report(154, 0);
        report[0] = 4;
        EXPECT_EQ(GetFeature(general, report.data(), 154), 1);  // two reads, then answered
        EXPECT_EQ(report[72], 0x60);
        // Writes are not reads: the fault never takes them.
        ASSERT_EQ(Tool(std::string("fault ") + c.fault).exitCode, 0);
        EXPECT_EQ(SetFeature(general, report.data(), 154), 1);
        EXPECT_EQ(GetFeature(general, report.data(), 154), 0);
        ASSERT_EQ(Tool("fault none").exitCode, 0);
    }
    SimMouseState st{};
    ASSERT_EQ(SimGetState(&st), 1);
    EXPECT_EQ(st.reads[4], 5u);  // only the whole, good answers count
    close(int(general));
}

TEST_F(SimMouseTest, FailNextComesBeforeTheReadFault) {
    ASSERT_EQ(Tool("fail-next 1 get").exitCode, 0);
    ASSERT_EQ(Tool("fault short 4 --count 1").exitCode, 0);
    intptr_t general = Open(General);
    std::vector<int> errors;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> report(154, 0);
        report[0] = 4;
        errno = 0;
        errors.push_back(GetFeature(general, report.data(), 154) ? 0 : errno);
    }
    EXPECT_EQ(errors, (std::vector<int>{EIO, EPROTO, 0}));
    close(int(general));
}

TEST_F(SimMouseTest, VanishAnswersThenUnplugs) {
    ASSERT_EQ(Tool("fault vanish").exitCode, 0);
    EXPECT_EQ(Show()["faults"]["read"],
              json({{"kind", "vanish"}, {"length", nullptr}, {"count", 1}}));
    intptr_t general = Open(General);
    std::vector<uint8_t> report(154, 0);
    report[0] = 4;
    ASSERT_EQ(GetFeature(general, report.data(), 154), 1);
    EXPECT_EQ(report[72], 0x60);
    json shown = Show();
    EXPECT_EQ(shown["plugged"], false);
    EXPECT_EQ(shown["faults"]["read"]["kind"], "none");  // taken by that one read
    EXPECT_EQ(shown["reads"], json({{"4", 1}}));
    errno = 0;
    EXPECT_EQ(GetFeature(general, report.data(), 154), 0);
    EXPECT_EQ(errno, ENODEV);
    close(int(general));
}

TEST_F(SimMouseTest, FaultCommandKeepsTheFaultInTheState) {
    struct Case {
        const char* args;
        json read;
        const char* text;  // what show says of it
    } cases[] = {
        {"fault short 10 --count 3",
         {{"kind", "short"}, {"length", 10}, {"count", 3}},
         "read short (10 bytes), the next 3 reads"},
        {"fault short --count 1 153",
         {{"kind", "short"}, {"length", 153}, {"count", 1}},
         "read short (153 bytes), the next 1 read"},
        {"fault wrong-id",
         {{"kind", "wrong-id"}, {"length", nullptr}, {"count", nullptr}},
         "read wrong-id, until cleared"},
        {"fault no-answer --count 2",
         {{"kind", "no-answer"}, {"length", nullptr}, {"count", 2}},
         "read no-answer, the next 2 reads"},
        {"fault vanish",
         {{"kind", "vanish"}, {"length", nullptr}, {"count", 1}},
         "read vanish, the next 1 read"},
        {"fault none", {{"kind", "none"}, {"length", nullptr}, {"count", nullptr}}, "read none"},
    };
    EXPECT_EQ(Show()["faults"]["read"], cases[5].read);  // a fresh mouse has none
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ProgramResult r = Tool(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        json faults = Show()["faults"];
        EXPECT_EQ(faults["read"], c.read);
        EXPECT_EQ(faults["get"], json({{"count", 0}, {"after", 0}}));  // fail-next apart
        EXPECT_NE(Tool("show").out.find(c.text), std::string::npos) << Tool("show").out;
    }
    ASSERT_EQ(Tool("fault wrong-id").exitCode, 0);
    ASSERT_EQ(Tool("reset").exitCode, 0);
    EXPECT_EQ(Show()["faults"]["read"]["kind"], "none");
    for (const char* args :
         {"fault", "fault sideways", "fault short", "fault short 0", "fault short 154",
          "fault short x", "fault short 10 11", "fault short 10 --count",
          "fault short 10 --count 0", "fault short 10 --count -1",
          "fault short 10 --count 2 --count 3", "fault wrong-id 3", "fault no-answer --count x",
          "fault vanish --count 2", "fault vanish now", "fault none 1", "fault none --count 1",
          "uhid now"})
        EXPECT_EQ(Tool(args).exitCode, 2) << args;
    EXPECT_EQ(Show()["faults"]["read"]["kind"], "none");  // nothing was set by a refused one
}

TEST_F(SimMouseTest, DamagedStateCountsAsAFreshMouse) {
    sim_.Write("state.json", "{ not json");
    sim_.Write("general.bin", "short");
    SimMouseState st{};
    ASSERT_EQ(SimGetState(&st), 1);
    EXPECT_EQ(st.count, 1);
    EXPECT_EQ(st.general[71], 0x60);
    EXPECT_EQ(Tool("show --json").exitCode, 0);
}

}  // namespace
}  // namespace velmar::test
