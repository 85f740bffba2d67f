#include "report_descriptor.h"

#include <gtest/gtest.h>

#include "abi/hardware_id.h"
#include "report_descriptors.h"

namespace velmar::test {
namespace {

using lowerdev::CollectionInfo;
using lowerdev::ParsedDescriptor;
using lowerdev::ParseReportDescriptor;
using lowerdev::ReportKind;

ParsedDescriptor Parse(const std::vector<uint8_t>& d) {
    return ParseReportDescriptor(d.data(), d.size());
}

struct Caps {
    uint16_t page, usage;
    uint32_t input, output, feature;
};

void ExpectCaps(const ParsedDescriptor& p, const std::vector<Caps>& want) {
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.collections.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const CollectionInfo& c = p.collections[i];
        EXPECT_EQ(c.usagePage, want[i].page);
        EXPECT_EQ(c.usage, want[i].usage);
        EXPECT_EQ(c.inputLength, want[i].input);
        EXPECT_EQ(c.outputLength, want[i].output);
        EXPECT_EQ(c.featureLength, want[i].feature);
    }
}

TEST(ReportDescriptor, MouseVendorCollections) {
    ParsedDescriptor p = Parse(kVendorInterface);
    ExpectCaps(p, {{0xFF00, 1, 0, 0, 154}, {0xFF00, 1, 0, 0, 1152}, {0xFF00, 1, 5, 0, 0}});
    ASSERT_EQ(p.collections[2].reports.size(), 1u);
    EXPECT_EQ(p.collections[2].reports[0].kind, ReportKind::Input);
    EXPECT_EQ(p.collections[2].reports[0].id, 7);
    EXPECT_EQ(p.collections[2].reports[0].bytes, 5u);
}

TEST(ReportDescriptor, OrdinaryDevices) {
    // Unnumbered reports still count the report-number byte, as the transfer does.
    ExpectCaps(Parse(kMouse), {{0x0001, 0x0002, 5, 0, 0}});
    ExpectCaps(Parse(kKeyboard), {{0x0001, 0x0006, 9, 2, 0}});
    ExpectCaps(Parse(kKeyboardExtras), {{0x000C, 0x0001, 3, 0, 0}, {0x0001, 0x0080, 2, 0, 0}});
    // Push and pop, physical ranges and a unit inside the report; the hat and its padding nibble
    // complete the seventh data byte.
    ExpectCaps(Parse(kGamepad), {{0x0001, 0x0005, 8, 0, 9}});
}

TEST(ReportDescriptor, ExtendedUsageAndLongItems) {
    const std::vector<uint8_t> d = {
        0x0B, 0x01, 0x00, 0x00, 0xFF,  // Usage (page 0xFF00, usage 1) in four bytes
        0xFE, 0x02, 0x10, 0xAA, 0xBB,  // a long item, skipped
        0xA1, 0x01, 0x75, 0x08, 0x95, 0x03, 0xB1, 0x02, 0xC0,
    };
    ExpectCaps(Parse(d), {{0xFF00, 1, 0, 0, 4}});
}

TEST(ReportDescriptor, MalformedDescriptorsAreRefused) {
    std::vector<uint8_t> deepPush(17, 0xA4);
    std::vector<uint8_t> deepCollections;
    for (int i = 0; i < 70; ++i)
        deepCollections.insert(deepCollections.end(), {0xA1, 0x00});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut-off item", {0x06, 0x00}},
        {"cut-off four-byte item", {0x97, 0x01, 0x02}},
        {"cut-off long item", {0xFE, 0x05, 0x10, 0x01}},
        {"end without collection", {0xC0}},
        {"collection not closed", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x81, 0x02}},
        {"report number 0", {0xA1, 0x01, 0x85, 0x00, 0xC0}},
        {"pop without push", {0xB4}},
        {"push too deep", deepPush},
        {"collections too deep", deepCollections},
        {"huge report",
         {0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x02,
          0xC0}},
        {"mouse cut short", std::vector<uint8_t>(kMouse.begin(), kMouse.end() - 1)},
    };
    for (const Case& c : cases) {
        ParsedDescriptor p = Parse(c.bytes);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_FALSE(p.error.empty()) << c.name;
        EXPECT_TRUE(p.collections.empty()) << c.name;
    }
    EXPECT_TRUE(ParseReportDescriptor(nullptr, 0).ok);  // nothing: no collections
    EXPECT_FALSE(ParseReportDescriptor(nullptr, 3).ok);
}

TEST(HardwareId, VendorAndProductFromTheIdentity) {
    uint16_t vid = 0, pid = 0;
    EXPECT_TRUE(lowerdev::ParseHardwareId(u"VID_258A&PID_1007", &vid, &pid));
    EXPECT_EQ(vid, 0x258A);
    EXPECT_EQ(pid, 0x1007);
    EXPECT_TRUE(lowerdev::ParseHardwareId(u"hid#vid_046d&pid_c52b&mi_02", &vid, &pid));
    EXPECT_EQ(vid, 0x046D);
    EXPECT_EQ(pid, 0xC52B);
    for (const char16_t* bad :
         {u"", u"VID_258A", u"VID_25&PID_1007", u"258A:1007", u"VID_XYZW&PID_1007"})
        EXPECT_FALSE(lowerdev::ParseHardwareId(bad, &vid, &pid));
    EXPECT_FALSE(lowerdev::ParseHardwareId(nullptr, &vid, &pid));
}

}  // namespace
}  // namespace velmar::test
