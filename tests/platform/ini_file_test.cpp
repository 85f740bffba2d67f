#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "platform/utf.h"
#include "support/test_support.h"

namespace velmar::platform {
namespace {

IniFile Parse(const std::string& text) {
    IniFile ini;
    ini.Parse(text);
    return ini;
}

TEST(IniFile, IntegerReaderTakesSignAndLeadingDigits) {
    IniFile ini =
        Parse("[opt]\n a = 12\nb=-7\nc=+3\nd=42abc\ne=abc\nf=\ng=0x10\nh=  9 9\ni=4294967295\n");
    struct Case {
        const char16_t* key;
        int expected;
    } cases[] = {{u"a", 12}, {u"b", -7}, {u"c", 3}, {u"d", 42}, {u"e", 0},
                 {u"f", 0},  {u"g", 0},  {u"h", 9}, {u"i", -1}, {u"missing", 55}};
    for (const Case& c : cases)
        EXPECT_EQ(ini.GetInt(u"OPT", c.key, 55), c.expected) << ToUtf8(c.key);
}

TEST(IniFile, NamesIgnoreCaseAndFirstDefinitionWins) {
    IniFile ini = Parse("[Opt]\nDebug=1\ndebug=2\n[OPT]\nOther=3\n[sensor_3360]\nDM=4\n");
    EXPECT_EQ(ini.GetInt(u"OPT", u"DEBUG", 0), 1);
    // Only the first section of a name is searched.
    EXPECT_EQ(ini.GetInt(u"opt", u"Other", -1), -1);
    EXPECT_EQ(ini.GetInt(u"SENSOR_3360", u"dm", 0), 4);
}

TEST(IniFile, StringsAreTrimmedUnquotedAndCut) {
    IniFile ini = Parse("[OPT]\r\nA =  hello world  \r\nB=\"quoted \"\r\n; C=comment\r\nD=x=y\r\n");
    EXPECT_EQ(ini.GetString(u"OPT", u"A", u"", 260), u"hello world");
    EXPECT_EQ(ini.GetString(u"OPT", u"A", u"", 5), u"hello");
    EXPECT_EQ(ini.GetString(u"OPT", u"B", u"", 260), u"quoted ");
    EXPECT_EQ(ini.GetString(u"OPT", u"C", u"dflt", 2), u"df");
    EXPECT_EQ(ini.GetString(u"OPT", u"D", u"", 260), u"x=y");
    EXPECT_FALSE(ini.HasKey(u"OPT", u"; C"));
}

TEST(IniFile, ReadsUtf16AndUtf8ByteOrderMarks) {
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : std::u16string(u"[OPT]\nName=\u00e9t\u00e9\n")) {
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    EXPECT_EQ(Parse(utf16).GetString(u"OPT", u"Name", u"", 260), u"\u00e9t\u00e9");
    EXPECT_EQ(
        Parse("\xEF\xBB\xBF[OPT]\nName=\xC3\xA9t\xC3\xA9\n").GetString(u"OPT", u"Name", u"", 260),
        u"\u00e9t\u00e9");
}

TEST(IniFile, FilesWithoutAMarkAreUtf8OrElseTheLocalesSet) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"[OPT]\nName=\xC3\xA9t\xC3\xA9\n", u"\u00e9t\u00e9"},
        // Not UTF-8: Windows-1252, the 8-bit set of a UTF-8 locale.
        {"[OPT]\nName=\xE9t\xE9\n", u"\u00e9t\u00e9"},
        {"[OPT]\nName=Caf\xE9 \x80 \xC3\xA9\n", u"Caf\u00e9 \u20ac \u00c3\u00a9"},
        // With a UTF-8 mark a bad byte stays a bad byte.
        {"\xEF\xBB\xBF[OPT]\nName=\xE9t\xC3\xA9\n", u"\uFFFDt\u00e9"},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Parse(text).GetString(u"OPT", u"Name", u"", 260), value) << text;
    // UTF-16 with the big-endian mark.
    std::string utf16be = "\xFE\xFF";
    for (char16_t c : std::u16string(u"[OPT]\nName=\u00e9\u20ac\n")) {
        utf16be += char(c >> 8);
        utf16be += char(c & 0xFF);
    }
    EXPECT_EQ(Parse(utf16be).GetString(u"OPT", u"Name", u"", 260), u"\u00e9\u20ac");
}

TEST(IniFile, MissingFileGivesDefaults) {
    test::TempDir dir;
    IniFile ini;
    EXPECT_FALSE(ini.Load(dir.folder() + u"nope.ini"));
    EXPECT_EQ(ini.GetInt(u"OPT", u"Debug", 7), 7);
    dir.Write("cfg.ini", "[OPT]\nDebug=2\n");
    EXPECT_TRUE(ini.Load(dir.folder() + u"cfg.ini"));
    EXPECT_EQ(ini.GetInt(u"OPT", u"Debug", 7), 2);
}

// A user's file laid over the shipped one: key by key, names without regard to case, what a
// read of the top file sees (its first section and first key of a name) and nothing else.
TEST(IniFile, OverlayReplacesAndAddsKeyByKey) {
    IniFile base = Parse("[OPT]\nTrayIcon=3\nPop=1\n[SENSOR_3360]\nRATE1=293\n");
    const IniFile top =
        Parse("[opt]\ntrayicon=1\nTRAYICON=2\nDebug=2\n[Opt]\nPop=0\n[SENSOR_5050]\nDM=4\n");
    const std::vector<IniFile::KeyName> taken = base.Overlay(top);
    std::vector<std::string> names;
    for (const IniFile::KeyName& k : taken)
        names.push_back(ToUtf8(k.section + u"/" + k.key));
    EXPECT_EQ(names, (std::vector<std::string>{"opt/trayicon", "opt/Debug", "SENSOR_5050/DM"}));
    EXPECT_EQ(base.GetInt(u"OPT", u"TrayIcon", 0), 1);
    EXPECT_EQ(base.GetInt(u"OPT", u"Debug", 0), 2);
    EXPECT_EQ(base.GetInt(u"OPT", u"Pop", 0), 1);  // top's second [Opt] is never read
    EXPECT_EQ(base.GetInt(u"SENSOR_3360", u"RATE1", 0), 293);
    EXPECT_EQ(base.GetInt(u"SENSOR_5050", u"DM", 0), 4);
}

// Lines a read passes over are told: the first of them, numbered from 1 however lines end.
TEST(IniFile, FirstStrayLineIsTold) {
    struct Case {
        const char* text;
        int line;
        const char16_t* stray;
    } cases[] = {
        {"[OPT]\nA=1\n; comment\n\n", 0, u""},
        {"A=1\n[OPT]\n", 1, u"A=1"},  // a key before any section
        {"[OPT]\r\nA=1\r\n  just words  \r\nB\n", 3, u"just words"},
        {"[OPT]\rA=1\r\r\x01\x02\n", 4, u"\x01\x02"},
    };
    for (const Case& c : cases) {
        std::u16string text;
        EXPECT_EQ(Parse(c.text).FirstStrayLine(&text), c.line) << c.text;
        EXPECT_EQ(text, c.stray) << c.text;
    }
}

TEST(IniFile, GarbageNeverCrashes) {
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919) & 0xFF);
    IniFile ini = Parse(junk + "\n[\n]\n=\n[OPT\nx=1");
    EXPECT_EQ(ini.GetInt(u"OPT", u"x", 5), 1);  // an unclosed section name still counts
}

}  // namespace
}  // namespace velmar::platform
