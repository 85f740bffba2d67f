#include "text/code_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"

namespace velmar::test {
namespace {

using platform::ToUtf8;

TEST(CodePages, NamesAndAliases) {
    const std::pair<const char*, int> cases[] = {
        {"UTF-8", kCodePageUtf8}, {"utf8", kCodePageUtf8},
        {"Shift_JIS", 932},       {"LATIN1", 28591},
        {"koi8-r", 20866},        {"UTF-32LE", 65005},
        {"utf-32", 65005},        {"utf-3", 0},
        {"no-such-set", 0},       {"", 0},
    };
    for (const auto& [name, codePage] : cases)
        EXPECT_EQ(CodePageForName(name), codePage) << name;
}

TEST(CodePages, LooseUtf8Check) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"caf\xE9", false},
        {"caf\xE9 au lait", false},
        // Only the high bits are looked at: an overlong form passes, a bad lead does not.
        {"\xC0\xAF", true},
        {"\xF8\x88\x80\x80\x80", false},
        // A zero byte ends the check.
        {std::string("ok\0\xE9", 4), true},
    };
    for (const auto& [bytes, looks] : cases)
        EXPECT_EQ(LooksLikeUtf8(bytes), looks) << bytes;
}

TEST(CodePages, DecodesNamedSets) {
    const std::pair<const char*, std::string> cases[] = {
        {"windows-1251", "\xcf\xf0\xe8"},
        {"KOI8-R", "\xf0\xd2\xc9"},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(ToUtf8(DecodeCodePage(bytes, name)), "\u041f\u0440\u0438") << name;
    EXPECT_EQ(DecodeCodePage("a\xC3\xA9\xFF", "utf-8"), u"a\u00e9\uFFFD");
    // A name the table lacks reaches iconv when it is plain; with conversion options it does
    // not, and the text is read in the locale's set (Windows-1252 here).
    EXPECT_EQ(DecodeCodePage("\xa1", "ISO_8859-16"), u"\u0104");
    EXPECT_EQ(DecodeCodePage("\xa1", "ISO_8859-16//"), u"\u00a1");
    EXPECT_EQ(DecodeCodePage("\x80", "no-such-set"), u"\u20ac");
    EXPECT_EQ(DecodeCodePage("\x80", ""), u"\u20ac");
    // Wide sets cannot be read from 8-bit text.
    for (const char* wide : {"UTF-16", "unicodeFFFE", "UTF-32BE"})
        EXPECT_EQ(DecodeCodePage("<\0r\0/\0>\0", wide), u"") << wide;
}

// Sets the C library lacks or names differently: read as their superset, through the nearest
// set it has for the same script, or else in the locale's set; never as another script's set.
TEST(CodePages, SetsTheLibraryLacks) {
    const std::pair<const char*, std::string> cases[] = {
        // Hangul outside the basic set of EUC-KR (U+AC02), beside one inside it (U+AC00).
        {"euc-kr", "\xB0\xA1\x81\x41"},
        {"csEUCKR", "\xB0\xA1\x81\x41"},
        {"ks_c_5601-1987", "\xB0\xA1\x81\x41"},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(DecodeCodePage(bytes, name), u"\uAC00\uAC02") << name;

    EXPECT_EQ(DecodeCodePage("a~{VPND~}b~~c~\nd", "hz-gb-2312"), u"a\u4e2d\u6587b~cd");
    // A run of pairs left open ends with its line.
    EXPECT_EQ(DecodeCodePage("~{VP\nND", "HZ-GB-2312"), u"\u4e2d\nND");
    EXPECT_EQ(DecodeCodePage("\xC7", "asmo-708"), u"\u0627");
    EXPECT_EQ(DecodeCodePage("\x8A", "x-mac-turkish"), u"\u00e4");
    // DOS Arabic and Mac Greek have no near set in the library: the locale's set reads them.
    for (const char* name : {"dos-720", "x-mac-greek"})
        EXPECT_EQ(DecodeCodePage("a\x98\xC7", name), DecodeCodePage("a\x98\xC7", "")) << name;
}

}  // namespace
}  // namespace velmar::test
