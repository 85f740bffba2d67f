#include "platform/utf.h"

#include <gtest/gtest.h>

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

TEST(Utf, EqualsNoCaseFoldsAsciiOnly) {
    EXPECT_TRUE(EqualsNoCase(u"Sensor_3360", u"SENSOR_3360"));
    EXPECT_FALSE(EqualsNoCase(u"\u00e9", u"\u00c9"));
    EXPECT_FALSE(EqualsNoCase(u"ab", u"abc"));
}

}  // namespace
}  // namespace velmar::platform
