#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar::platform {
namespace {

TEST(Charset, DecodesWhatTheCLibraryKnows) {
    std::u16string out = u"before";
    EXPECT_FALSE(DecodeCharset("abc", "NO-SUCH-SET", out));
    EXPECT_EQ(out, u"before");

    EXPECT_TRUE(DecodeCharset("caf\xe9", "ISO-8859-1", out));
    EXPECT_EQ(out, u"caf\u00e9");
    // A byte the set does not define, and a sequence cut short by the end, give U+FFFD.
    EXPECT_TRUE(DecodeCharset("a\x81z", "CP1252", out));
    EXPECT_EQ(out, u"a\uFFFDz");
    EXPECT_TRUE(DecodeCharset("\x93\xfa\x96", "SHIFT_JIS", out));
    EXPECT_EQ(out, u"\u65e5\uFFFD");
    // More units than bytes: GB18030's four-byte forms reach past U+FFFF.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "\x90\x30\x81\x30";  // U+10000
    EXPECT_TRUE(DecodeCharset(many, "GB18030", out));
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(out.substr(0, 2), u"\U00010000");
    EXPECT_TRUE(DecodeCharset("", "CP1252", out));
    EXPECT_EQ(out, u"");
}

TEST(Charset, LocaleTextInAUtf8LocaleIsWindows1252) {
    // The tests run in a UTF-8 (or plain C) locale, which has no 8-bit set of its own.
    EXPECT_EQ(LocaleCharset(), "CP1252");
    EXPECT_EQ(DecodeLocaleText("\x80 caf\xe9"), u"\u20ac caf\u00e9");
}

}  // namespace
}  // namespace velmar::platform
