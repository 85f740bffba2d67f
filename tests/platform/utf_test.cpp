#include "platform/utf.h"

#include <gtest/gtest.h>

#include <string>

#include "abi/utf16_writer.h"

namespace velmar::platform {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
    std::u16string text = u"A\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(ToUtf8(text), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(ToUtf16(ToUtf8(text)), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(ToUtf16("a\xC0\xAF"
                      "b"),
              u"a\uFFFD\uFFFDb");                               // overlong
    EXPECT_EQ(ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");            // cut short
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// The decoder copies runs of 16 ASCII bytes at a time: a character that is not ASCII, or a
// malformed byte, at every position around those runs still comes out in its place.
TEST(Utf, DecodingIsTheSameWhereverASequenceStands) {
    const std::string ascii(40, 'x');
    for (size_t at = 0; at <= ascii.size(); ++at) {
        const std::string head = ascii.substr(0, at);
        const std::string tail = ascii.substr(at);
        const std::u16string head16(head.begin(), head.end());
        const std::u16string tail16(tail.begin(), tail.end());
        EXPECT_EQ(ToUtf16(head + "\xC3\xA9" + tail), head16 + u"\u00e9" + tail16) << at;
        EXPECT_EQ(ToUtf16(head + "\xF0\x9F\x98\x80" + tail), head16 + u"\U0001F600" + tail16) << at;
        EXPECT_EQ(ToUtf16(head + "\xFF" + tail), head16 + u"\uFFFD" + tail16) << at;
        char16_t out[64];
        const std::string bad = head + "\x80" + tail;
        ASSERT_EQ(DecodeUtf8(bad, out, u'?'), bad.size());
        EXPECT_EQ(std::u16string(out, bad.size()), head16 + u"?" + tail16) << at;
    }
}

TEST(Utf, WellFormedUtf8) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"caf\xE9", false},           // Windows-1252
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE2\x82\xAC\xA9", false},  // a stray continuation byte
    };
    for (const auto& [text, wellFormed] : cases)
        EXPECT_EQ(IsUtf8(text), wellFormed) << text;
}

TEST(Utf, HeadsEndBetweenCharacters) {
    // UTF-8 heads counted in UTF-16 units: a 4-byte sequence is two units, a bad byte one.
    const std::string text =
        "ab\xC3\xA9\xF0\x9F\x98\x80\xFF"
        "c";
    const std::pair<size_t, size_t> bytesForUnits[] = {{0, 0}, {2, 2}, {3, 4},  {4, 4},
                                                       {5, 8}, {6, 9}, {7, 10}, {99, 10}};
    for (const auto& [units, bytes] : bytesForUnits)
        EXPECT_EQ(Utf8HeadForUnits(text, units), bytes) << units;

    const std::u16string wide = u"ab\U0001F600c";
    EXPECT_EQ(Utf16Head(wide, 2), u"ab");
    EXPECT_EQ(Utf16Head(wide, 3), u"ab");  // not half of the pair
    EXPECT_EQ(Utf16Head(wide, 4), u"ab\U0001F600");
    EXPECT_EQ(Utf16Head(wide, 9), wide);
    // A lone surrogate is no pair: it may be cut like any unit.
    const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
    EXPECT_EQ(Utf16Head(lone, 2), lone.substr(0, 2));
}

TEST(Utf, EqualsNoCaseFoldsAsciiOnly) {
    EXPECT_TRUE(EqualsNoCase(u"Sensor_3360", u"SENSOR_3360"));
    EXPECT_FALSE(EqualsNoCase(u"\u00e9", u"\u00c9"));
    EXPECT_FALSE(EqualsNoCase(u"ab", u"abc"));
    EXPECT_TRUE(EqualsNoCase(std::string_view("Shift_JIS"), std::string_view("SHIFT_jis")));
    EXPECT_FALSE(EqualsNoCase(std::string_view("\xE9"), std::string_view("\xC9")));
    EXPECT_TRUE(EqualsNoCase(u"Encoding", std::string_view("encoding")));
    EXPECT_FALSE(EqualsNoCase(u"encod\u0131ng", std::string_view("encoding")));
}

TEST(Utf16Writer, WritesOneOrTwoUnits) {
    const std::pair<char32_t, std::u16string> cases[] = {
        {U'A', u"A"},
        {0xFFFF, u"\uFFFF"},
        {0x10000, u"\U00010000"},
        {0x1F600, u"\U0001F600"},
        {0x10FFFF, u"\U0010FFFF"},
        // No characters: surrogate code points and values past U+10FFFF.
        {0xD800, u"\uFFFD"},
        {0xDFFF, u"\uFFFD"},
        {0x110000, u"\uFFFD"},
        {0xFFFFFFFF, u"\uFFFD"},
    };
    for (const auto& [cp, units] : cases) {
        std::u16string out;
        utf16::Append(out, cp);
        EXPECT_EQ(out, units) << uint32_t(cp);
        EXPECT_EQ(utf16::Length(cp), units.size()) << uint32_t(cp);
    }
}

TEST(Utf16Writer, CopiesWholeCharactersThatFit) {
    const char32_t text[] = {U'a', 0x1F600, U'b', 0xD800, 0};
    char16_t out[8];
    const std::pair<size_t, std::u16string> cases[] = {
        {1, u""},
        {2, u"a"},
        {3, u"a"},  // the pair does not fit beside the zero
        {4, u"a\U0001F600"},
        {8, u"a\U0001F600b\uFFFD"},
    };
    for (const auto& [room, expected] : cases) {
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(utf16::CopyTerminated(text, out, room), expected.size()) << room;
        EXPECT_EQ(std::u16string(out), expected) << room;
    }
    out[0] = u'#';
    EXPECT_EQ(utf16::CopyTerminated(text, out, 0), 0u);
    EXPECT_EQ(out[0], u'#');
    EXPECT_EQ(utf16::CopyTerminated<char32_t>(nullptr, out, 2), 0u);
    EXPECT_EQ(out[0], 0);
}

}  // namespace
}  // namespace velmar::platform
