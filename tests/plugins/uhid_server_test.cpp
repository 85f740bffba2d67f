// velmar-sim uhid's server against a fake kernel: every device channel is one end of a
// socketpair(AF_UNIX, SOCK_SEQPACKET), each struct uhid_event one message, as /dev/uhid reads and
// writes them. The test plays the kernel on the other ends.
#include "uhid_server.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lowerdev_sim.h"
#include "report_descriptors.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using sim::UhidServer;
using Clock = std::chrono::steady_clock;

// One kernel message, zeroed.
struct Event {
    std::unique_ptr<uhid_event> e = std::make_unique<uhid_event>();
    Event() { std::memset(e.get(), 0, sizeof *e); }
    explicit Event(uint32_t type) : Event() { e->type = type; }
    uhid_event* operator->() const { return e.get(); }
};

Event GetReport(uint32_t id, uint8_t rnum, uint8_t rtype = UHID_FEATURE_REPORT) {
    Event ev(UHID_GET_REPORT);
    ev->u.get_report.id = id;
    ev->u.get_report.rnum = rnum;
    ev->u.get_report.rtype = rtype;
    return ev;
}

Event SetReport(uint32_t id, uint8_t rnum, const std::vector<uint8_t>& data,
                uint8_t rtype = UHID_FEATURE_REPORT) {
    Event ev(UHID_SET_REPORT);
    ev->u.set_report.id = id;
    ev->u.set_report.rnum = rnum;
    ev->u.set_report.rtype = rtype;
    ev->u.set_report.size = uint16_t(data.size());
    std::memcpy(ev->u.set_report.data, data.data(), data.size());
    return ev;
}

// A report of length bytes: the number first, then a pattern.
std::vector<uint8_t> Report(uint8_t id, size_t length) {
    std::vector<uint8_t> r(length);
    for (size_t i = 0; i < length; ++i)
        r[i] = uint8_t(i * 7 + 3);
    if (length) r[0] = id;
    return r;
}

std::string Text(const __u8* field) {
    return reinterpret_cast<const char*>(field);
}

SimMouseState State() {
    SimMouseState st{};
    EXPECT_EQ(SimGetState(&st), 1);
    return st;
}

class UhidServerTest : public ::testing::Test {
  protected:
    enum Channel { kPointerChannel = UhidServer::kPointer, kKeyboardChannel, kVendorChannel };

    void SetUp() override {
        setenv("VELMAR_SIM_DIR", sim_.path().c_str(), 1);
        ASSERT_EQ(SimReset(), 1);
    }
    void TearDown() override {
        server_.reset();
        for (int fd : kernel_)
            close(fd);
        unsetenv("VELMAR_SIM_DIR");
    }

    // The kernel's side of a new device channel.
    int OpenChannel() {
        if (failOpen_) {
            errno = ENOENT;
            return -1;
        }
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
        kernel_.push_back(ends[1]);
        return ends[0];
    }

    bool Start(int vanishDelayMs = 0) {
        sim::UhidServerOptions options;
        options.open = [this] { return OpenChannel(); };
        options.vanishDelayMs = vanishDelayMs;
        server_ = std::make_unique<UhidServer>(std::move(options));
        return server_->Start();
    }

    // The next message on a channel, the server stepping meanwhile; none after two seconds or
    // when the server closed the channel.
    std::optional<Event> Next(size_t channel) {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        Event ev;
        while (Clock::now() < deadline) {
            ssize_t n = recv(kernel_.at(channel), ev.e.get(), sizeof *ev.e, MSG_DONTWAIT);
            if (n > 0) {
                EXPECT_EQ(size_t(n), sizeof(uhid_event)) << "one whole event per message";
                return ev;
            }
            if (n == 0) return std::nullopt;  // closed
            server_->Step(10);
        }
        return std::nullopt;
    }

    // The next message, which must be of the type.
    Event Expect(size_t channel, uint32_t type) {
        std::optional<Event> ev = Next(channel);
        EXPECT_TRUE(ev.has_value()) << "channel " << channel << ": nothing came";
        if (!ev) return Event(0xFFFF);
        EXPECT_EQ((*ev)->type, type) << "channel " << channel;
        return std::move(*ev);
    }

    // Nothing comes on the channel while the server deals with everything waiting.
    bool Quiet(size_t channel) {
        for (int i = 0; i < 5; ++i)
            server_->Step(10);
        Event ev;
        ssize_t n = recv(kernel_.at(channel), ev.e.get(), sizeof *ev.e, MSG_DONTWAIT);
        return n < 0 && errno == EAGAIN;
    }

    // The server's end of the channel is closed: the device went with it.
    bool Closed(size_t channel) {
        Event ev;
        return recv(kernel_.at(channel), ev.e.get(), sizeof *ev.e, MSG_DONTWAIT) == 0;
    }

    void Send(size_t channel, const Event& ev) {
        ASSERT_EQ(send(kernel_.at(channel), ev.e.get(), sizeof *ev.e, 0),
                  ssize_t(sizeof(uhid_event)));
    }

    // Takes the creation messages of the mice created last, the server stepping until their
    // channels are there: mice of them (numbered from index0) from channel first on.
    void ExpectCreated(size_t first, size_t mice, const std::string& product, size_t index0 = 0) {
        const std::vector<uint8_t>* descriptors[] = {&kMouse, &kKeyboard, &kVendorInterface};
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (kernel_.size() < first + 3 * mice && Clock::now() < deadline)
            server_->Step(10);
        ASSERT_EQ(kernel_.size(), first + 3 * mice);
        for (size_t m = 0; m < mice; ++m) {
            for (size_t i = 0; i < 3; ++i) {
                SCOPED_TRACE("mouse " + std::to_string(m) + " interface " + std::to_string(i));
                Event ev = Expect(first + 3 * m + i, UHID_CREATE2);
                const uhid_create2_req& c = ev->u.create2;
                EXPECT_EQ(Text(c.name), product);
                EXPECT_EQ(Text(c.phys), "velmar-sim-" + std::to_string(index0 + m) + "/input" +
                                            std::to_string(i));
                EXPECT_EQ(Text(c.uniq), "velmar-sim-" + std::to_string(index0 + m));
                EXPECT_EQ(c.bus, BUS_USB);
                EXPECT_EQ(c.vendor, 0x258Au);
                EXPECT_EQ(c.product, 0x1007u);
                EXPECT_EQ(std::vector<uint8_t>(c.rd_data, c.rd_data + c.rd_size), *descriptors[i]);
            }
        }
    }

    TempDir sim_;
    std::vector<int> kernel_;  // the kernel's ends, in the order the channels were opened
    bool failOpen_ = false;
    std::unique_ptr<UhidServer> server_;
};

TEST_F(UhidServerTest, CreatesPointerKeyboardAndVendorDevices) {
    ASSERT_TRUE(Start()) << server_->error();
    EXPECT_EQ(server_->mice(), 1u);
    ExpectCreated(0, 1, "Gaming Mouse");
    for (size_t c = 0; c < 3; ++c)
        EXPECT_TRUE(Quiet(c));
    // Ready once the kernel has started every device.
    EXPECT_FALSE(server_->WaitStarted(50));
    Send(kPointerChannel, Event(UHID_START));
    Send(kKeyboardChannel, Event(UHID_START));
    EXPECT_FALSE(server_->WaitStarted(50));
    Send(kVendorChannel, Event(UHID_START));
    EXPECT_TRUE(server_->WaitStarted(2000));
    for (size_t c = 0; c < 3; ++c)
        EXPECT_TRUE(Quiet(c));
    server_.reset();  // destroys what it made
    for (size_t c = 0; c < 3; ++c) {
        Expect(c, UHID_DESTROY);
        EXPECT_TRUE(Closed(c));
    }
}

// Requests that differ only in what is asked and what the mouse holds.
TEST_F(UhidServerTest, AnswersRequestsFromTheSharedState) {
    constexpr int V = kVendorChannel, P = kPointerChannel, K = kKeyboardChannel;
    constexpr bool kGet = false, kSet = true;
    constexpr uint8_t kFeature = UHID_FEATURE_REPORT;
    struct Reply {
        uint16_t err;
        uint16_t size;  // of a read's answer
        uint8_t first;  // its byte 0
    };
    struct Counts {
        uint32_t reads4, writes4, writes6;
    };
    struct Case {
        const char* name;
        int channel;
        bool set;
        uint8_t rnum, rtype;
        std::vector<uint8_t> data;  // of a write
        Reply reply;
        Counts counts;  // afterwards
        std::function<void()> prepare = [] {};
    };
    const Reply kError{EIO, 0, 0};
    auto failGet = [] { SimFailNext(1, SIM_FAIL_GET, 0); };
    auto failSet = [] { SimFailNext(1, SIM_FAIL_SET, 0); };
    auto shortAnswer = [] { SimSetReadFault(SIM_READ_FAULT_SHORT, 10, 1); };
    auto wrongId = [] { SimSetReadFault(SIM_READ_FAULT_WRONG_ID, 0, 1); };
    auto unplug = [] { SimSetPlugged(0); };
    const Case cases[] = {
        {"read 4", V, kGet, 4, kFeature, {}, {0, 154, 4}, {1, 0, 0}},
        {"read 6", V, kGet, 6, kFeature, {}, kError, {}},
        {"read 5", V, kGet, 5, kFeature, {}, kError, {}},
        {"read 4 as input", V, kGet, 4, UHID_INPUT_REPORT, {}, kError, {}},
        {"read 4 of the pointer", P, kGet, 4, kFeature, {}, kError, {}},
        {"read 4 of the keyboard", K, kGet, 4, kFeature, {}, kError, {}},
        {"write 4", V, kSet, 4, kFeature, Report(4, 154), {}, {0, 1, 0}},
        {"write 6", V, kSet, 6, kFeature, Report(6, 1152), {}, {0, 0, 1}},
        {"write 4 short", V, kSet, 4, kFeature, Report(4, 153), kError, {}},
        {"write 4 long", V, kSet, 4, kFeature, Report(4, 155), kError, {}},
        {"write 6 as long as 4", V, kSet, 6, kFeature, Report(6, 154), kError, {}},
        {"write 4 numbered 6", V, kSet, 4, kFeature, Report(6, 154), kError, {}},
        {"write 4 as output", V, kSet, 4, UHID_OUTPUT_REPORT, Report(4, 154), kError, {}},
        {"write 4 to the pointer", P, kSet, 4, kFeature, Report(4, 154), kError, {}},
        {"read 4 failing", V, kGet, 4, kFeature, {}, kError, {}, failGet},
        {"write 4 failing", V, kSet, 4, kFeature, Report(4, 154), kError, {}, failSet},
        {"read 4 short", V, kGet, 4, kFeature, {}, {0, 10, 4}, {}, shortAnswer},
        {"read 4 wrong id", V, kGet, 4, kFeature, {}, {0, 154, 5}, {}, wrongId},
        {"read 4 unplugged", V, kGet, 4, kFeature, {}, kError, {}, unplug},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SimReset(), 1);
        kernel_.clear();
        ASSERT_TRUE(Start()) << server_->error();
        ExpectCreated(0, 1, "Gaming Mouse");
        // Prepared behind the server's back, as velmar-sim does it; an unplug is only seen once
        // the server looks again, so the request finds the devices still there.
        c.prepare();
        const uint32_t id = 0x100 + uint32_t(&c - cases);
        Send(c.channel,
             c.set ? SetReport(id, c.rnum, c.data, c.rtype) : GetReport(id, c.rnum, c.rtype));
        if (c.set) {
            Event reply = Expect(c.channel, UHID_SET_REPORT_REPLY);
            EXPECT_EQ(reply->u.set_report_reply.id, id);
            EXPECT_EQ(reply->u.set_report_reply.err, c.reply.err);
        } else {
            Event reply = Expect(c.channel, UHID_GET_REPORT_REPLY);
            const uhid_get_report_reply_req& r = reply->u.get_report_reply;
            EXPECT_EQ(r.id, id);
            EXPECT_EQ(r.err, c.reply.err);
            EXPECT_EQ(r.size, c.reply.size);
            if (r.size) {
                EXPECT_EQ(r.data[0], c.reply.first);
                EXPECT_EQ(r.data[8], 0x41);  // the block as the mouse holds it: report rate
            }
            if (r.size > 72) {
                EXPECT_EQ(r.data[72], 0x60);  // and sensor type 6
            }
        }
        const SimMouseState st = State();
        EXPECT_EQ(st.reads[4], c.counts.reads4);
        EXPECT_EQ(st.writes[4], c.counts.writes4);
        EXPECT_EQ(st.writes[6], c.counts.writes6);
        const std::vector<uint8_t> stored(c.data.empty() ? c.data.end() : c.data.begin() + 1,
                                          c.data.end());
        if (c.counts.writes4) {
            EXPECT_EQ(std::vector<uint8_t>(st.general, st.general + 153), stored);
        }
        if (c.counts.writes6) {
            EXPECT_TRUE(st.hasKey);
            EXPECT_EQ(std::vector<uint8_t>(st.key, st.key + 1151), stored);
        }
        EXPECT_EQ(st.failGet, 0);  // every fault was taken
        EXPECT_EQ(st.failSet, 0);
        EXPECT_EQ(st.readFault, SIM_READ_FAULT_NONE);
        server_.reset();
        for (int fd : kernel_)
            close(fd);
    }
    kernel_.clear();
}

TEST_F(UhidServerTest, ReadFaultsHoldForTheirCount) {
    ASSERT_TRUE(Start()) << server_->error();
    ExpectCreated(0, 1, "Gaming Mouse");
    ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_SHORT, 20, 2), 1);
    std::vector<uint16_t> sizes;
    for (uint32_t id = 1; id <= 3; ++id) {
        Send(kVendorChannel, GetReport(id, 4));
        sizes.push_back(Expect(kVendorChannel, UHID_GET_REPORT_REPLY)->u.get_report_reply.size);
    }
    EXPECT_EQ(sizes, (std::vector<uint16_t>{20, 20, 154}));
    // Without a count, until cleared.
    ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_WRONG_ID, 0, SIM_FAULT_UNLIMITED), 1);
    std::vector<uint8_t> firsts;
    for (uint32_t id = 4; id <= 6; ++id) {
        Send(kVendorChannel, GetReport(id, 4));
        firsts.push_back(Expect(kVendorChannel, UHID_GET_REPORT_REPLY)->u.get_report_reply.data[0]);
    }
    ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_NONE, 0, SIM_FAULT_UNLIMITED), 1);
    Send(kVendorChannel, GetReport(7, 4));
    firsts.push_back(Expect(kVendorChannel, UHID_GET_REPORT_REPLY)->u.get_report_reply.data[0]);
    EXPECT_EQ(firsts, (std::vector<uint8_t>{5, 5, 5, 4}));
    EXPECT_EQ(State().reads[4], 2u);  // only whole, good answers count
}

TEST_F(UhidServerTest, NoAnswerLeavesTheRequestOpenAndTheServerServing) {
    ASSERT_TRUE(Start()) << server_->error();
    ExpectCreated(0, 1, "Gaming Mouse");
    ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_NO_ANSWER, 0, 1), 1);
    Send(kVendorChannel, GetReport(41, 4));
    EXPECT_TRUE(Quiet(kVendorChannel));
    // The kernel gave up on 41 and asks again: answered.
    Send(kVendorChannel, GetReport(42, 4));
    Event reply = Expect(kVendorChannel, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(reply->u.get_report_reply.id, 42u);
    EXPECT_EQ(reply->u.get_report_reply.size, 154);

    // Held without a count: writes are still answered, and unplug and plug still work.
    ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_NO_ANSWER, 0, SIM_FAULT_UNLIMITED), 1);
    Send(kVendorChannel, GetReport(43, 4));
    Send(kVendorChannel, SetReport(44, 4, Report(4, 154)));
    reply = Expect(kVendorChannel, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(reply->u.set_report_reply.id, 44u);
    EXPECT_EQ(reply->u.set_report_reply.err, 0);
    ASSERT_EQ(SimSetPlugged(0), 1);
    for (size_t c = 0; c < 3; ++c)
        Expect(c, UHID_DESTROY);
    ASSERT_EQ(SimSetPlugged(1), 1);
    ExpectCreated(3, 1, "Gaming Mouse");
    ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_NONE, 0, SIM_FAULT_UNLIMITED), 1);
    Send(3 + kVendorChannel, GetReport(45, 4));
    EXPECT_EQ(Expect(3 + kVendorChannel, UHID_GET_REPORT_REPLY)->u.get_report_reply.size, 154);
}

TEST_F(UhidServerTest, VanishDestroysTheDevicesAfterTheReply) {
    for (int delay : {0, 100}) {
        SCOPED_TRACE(delay);
        ASSERT_EQ(SimReset(), 1);
        kernel_.clear();
        ASSERT_TRUE(Start(delay)) << server_->error();
        ExpectCreated(0, 1, "Gaming Mouse");
        ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_VANISH, 0, 1), 1);
        Send(kVendorChannel, GetReport(9, 4));
        const auto asked = Clock::now();
        Event reply = Expect(kVendorChannel, UHID_GET_REPORT_REPLY);
        EXPECT_EQ(reply->u.get_report_reply.err, 0);
        EXPECT_EQ(reply->u.get_report_reply.size, 154);
        EXPECT_EQ(State().plugged, 0);  // watchers see the removal at once
        for (size_t c = 0; c < 3; ++c) {
            Expect(c, UHID_DESTROY);
            EXPECT_TRUE(Closed(c));
        }
        EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(delay));
        EXPECT_EQ(server_->mice(), 0u);
        EXPECT_EQ(State().reads[4], 1u);
        // Plugged in again: new devices.
        ASSERT_EQ(SimSetPlugged(1), 1);
        ExpectCreated(3, 1, "Gaming Mouse");
        server_.reset();
        for (int fd : kernel_)
            close(fd);
    }
    kernel_.clear();
}

TEST_F(UhidServerTest, UnplugAndPlugDestroyAndCreate) {
    ASSERT_TRUE(Start()) << server_->error();
    ExpectCreated(0, 1, "Gaming Mouse");
    // The product string counts from the next plug.
    ASSERT_EQ(SimSetProduct("Velmar M1"), 1);
    EXPECT_TRUE(Quiet(kVendorChannel));
    EXPECT_EQ(kernel_.size(), 3u);
    ASSERT_EQ(SimSetPlugged(0), 1);
    for (size_t c = 0; c < 3; ++c) {
        Expect(c, UHID_DESTROY);
        EXPECT_TRUE(Closed(c));
    }
    EXPECT_EQ(server_->mice(), 0u);
    ASSERT_EQ(SimSetPlugged(1), 1);
    ExpectCreated(3, 1, "Velmar M1");
    // Out and in again before the server looks: it still goes and comes.
    ASSERT_EQ(SimSetPlugged(0), 1);
    ASSERT_EQ(SimSetPlugged(1), 1);
    for (size_t c = 3; c < 6; ++c)
        Expect(c, UHID_DESTROY);
    ExpectCreated(6, 1, "Velmar M1");
    EXPECT_EQ(server_->mice(), 1u);
}

TEST_F(UhidServerTest, CountGivesWholeMice) {
    ASSERT_EQ(SimSetCount(2), 1);
    ASSERT_TRUE(Start()) << server_->error();
    EXPECT_EQ(server_->mice(), 2u);
    ExpectCreated(0, 2, "Gaming Mouse");
    // Each mouse's vendor device answers.
    for (size_t m = 0; m < 2; ++m) {
        Send(3 * m + kVendorChannel, GetReport(uint32_t(m + 1), 4));
        EXPECT_EQ(Expect(3 * m + kVendorChannel, UHID_GET_REPORT_REPLY)->u.get_report_reply.size,
                  154);
    }
    ASSERT_EQ(SimSetCount(1), 1);
    for (size_t c = 3; c < 6; ++c)
        Expect(c, UHID_DESTROY);
    EXPECT_TRUE(Quiet(0));
    EXPECT_EQ(server_->mice(), 1u);
    ASSERT_EQ(SimSetCount(3), 1);
    ExpectCreated(6, 2, "Gaming Mouse", 1);
    ASSERT_EQ(SimSetCount(0), 1);
    for (size_t c : {0, 1, 2, 6, 7, 8, 9, 10, 11})
        Expect(c, UHID_DESTROY);
    EXPECT_EQ(server_->mice(), 0u);
}

TEST_F(UhidServerTest, InputReportsReachTheFirstMouse) {
    ASSERT_EQ(SimSetCount(2), 1);
    ASSERT_TRUE(Start()) << server_->error();
    ExpectCreated(0, 2, "Gaming Mouse");
    const uint8_t report[] = {0x07, 0x80, 0x31, 0x05, 0x05};
    ASSERT_EQ(SimInjectInput(report, sizeof report), 1);  // the server holds the FIFO
    ASSERT_EQ(RunVelmarSim({"event", "07", "81", "32", "06", "06"}).exitCode, 0);
    std::vector<std::vector<uint8_t>> got;
    for (int i = 0; i < 2; ++i) {
        Event ev = Expect(kVendorChannel, UHID_INPUT2);
        const uint8_t* data = ev->u.input2.data;
        got.emplace_back(data, data + ev->u.input2.size);
    }
    EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{0x07, 0x80, 0x31, 0x05, 0x05},
                                                      {0x07, 0x81, 0x32, 0x06, 0x06}}));
    for (size_t c : {0, 1, 3, 4, 5})
        EXPECT_TRUE(Quiet(c)) << c;
}

TEST_F(UhidServerTest, WhatNeedsNoAnswerGetsNone) {
    ASSERT_TRUE(Start()) << server_->error();
    ExpectCreated(0, 1, "Gaming Mouse");
    for (size_t c = 0; c < 3; ++c) {
        for (uint32_t type : {UHID_START, UHID_OPEN, UHID_OUTPUT, UHID_CLOSE, UHID_STOP}) {
            Event ev(type);
            if (type == UHID_OUTPUT) {
                ev->u.output.size = 2;
                ev->u.output.rtype = UHID_OUTPUT_REPORT;
            }
            Send(c, ev);
        }
        EXPECT_TRUE(Quiet(c)) << c;
    }
    // A channel the kernel side drops is let go; the others keep working.
    close(kernel_[kPointerChannel]);
    kernel_[kPointerChannel] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Send(kVendorChannel, GetReport(3, 4));
    EXPECT_EQ(Expect(kVendorChannel, UHID_GET_REPORT_REPLY)->u.get_report_reply.size, 154);
}

TEST_F(UhidServerTest, StartFailsHonestlyWithoutAChannel) {
    failOpen_ = true;
    EXPECT_FALSE(Start());
    EXPECT_NE(server_->error().find("cannot open a uhid channel"), std::string::npos)
        << server_->error();
    EXPECT_EQ(server_->mice(), 0u);
    // Unplugged, nothing is opened yet: the server starts and makes the mouse once plugged.
    ASSERT_EQ(SimSetPlugged(0), 1);
    failOpen_ = false;
    ASSERT_TRUE(Start()) << server_->error();
    EXPECT_TRUE(kernel_.empty());
    ASSERT_EQ(SimSetPlugged(1), 1);
    ExpectCreated(0, 1, "Gaming Mouse");
}

// velmar-sim uhid itself, on a path that takes writes: "ready" once started, and a clean end on
// SIGTERM and SIGINT.
TEST_F(UhidServerTest, CommandSaysReadyAndEndsOnSignals) {
    ASSERT_EQ(SimSetPlugged(0), 1);  // /dev/null cannot play the kernel: no device is made
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const std::string path = (BinDir() / "velmar-sim").string();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], 1);
            setenv("VELMAR_UHID_PATH", "/dev/null", 1);
            execl(path.c_str(), path.c_str(), "uhid", nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string said;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (said.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[64];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            said.append(buf, size_t(n));
        }
        EXPECT_EQ(said, "ready\n");
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        close(out[0]);
    }
}

TEST_F(UhidServerTest, CommandFailsWithoutUhid) {
    ProgramResult r = RunProgram((BinDir() / "velmar-sim").string(), {"uhid"},
                                 {"VELMAR_UHID_PATH=" + (sim_.path() / "no-uhid").string()}, 20);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open " + (sim_.path() / "no-uhid").string()), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(RunVelmarSim({"uhid", "now"}).exitCode, 2);
}

}  // namespace
}  // namespace velmar::test
