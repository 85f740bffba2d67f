#include "text/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "support/test_support.h"
#include "text/xml_reader.h"

namespace velmar::test {
namespace {

using platform::ToUtf16;
using platform::ToUtf8;

class TextTableTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTextTable(); }
    void TearDown() override { ResetTextTable(); }

    void Load(const std::string& content) {
        dir_.Write("text.xml", content);
        LoadTextTable(dir_.folder() + u"text.xml");
    }

    TempDir dir_;
};

TEST_F(TextTableTest, WithoutTheFileEveryOriginalTextIsEmptyAndEveryAddedOneEnglish) {
    Load(
        "<texts><config><tc_ok>OK</tc_ok><tc_state_absent>Keine Maus</tc_state_absent>"
        "<tc_apply_busy></tc_apply_busy></config></texts>");
    EXPECT_EQ(TextTable.tc_ok, u"OK");
    EXPECT_EQ(TextTable.tc_state_absent, u"Keine Maus");
    // A file made before a key was added, or one that leaves it empty, gets the English text.
    EXPECT_EQ(TextTable.tc_apply_busy.substr(0, 13), u"The previous ");
    EXPECT_EQ(TextTable.tc_state_unapplied, u"Not applied yet");
    LoadTextTable(dir_.folder() + u"missing.xml");
    size_t added = 0;
    for (const TextKeyInfo& k : TextKeys()) {
        if (!k.english) {
            EXPECT_TRUE((TextTable.*k.text).empty()) << k.name;
            continue;
        }
        ++added;
        EXPECT_EQ(TextTable.*k.text, k.english) << k.name;
    }
    EXPECT_EQ(TextKeys().size(), 142 + added);
    EXPECT_EQ(ToUtf8(TextTableDocument().Status()), "No such file or directory");
}

TEST_F(TextTableTest, FormatTextFillsNumberedPlacesOnce) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string_view> args;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"at %1, %2.", {u"a", u"b"}, u"at a, b."},
        {u"%2 before %1", {u"a", u"b"}, u"b before a"},
        {u"%1 and %1th", {u"50"}, u"50 and 50th"},
        {u"%1", {u"%2 stays"}, u"%2 stays"},     // an argument is not filled in turn
        {u"%3 missing", {u"a"}, u"%3 missing"},  // nothing to fill it with
        {u"100% sure, %", {u"x"}, u"100% sure, %"},
        {u"%0 and %%1", {u"a"}, u"%0 and %a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(FormatText(c.text, std::span<const std::u16string_view>(c.args))),
                  ToUtf8(c.expected))
            << ToUtf8(c.text);
}

TEST_F(TextTableTest, WhereKeysAreFound) {
    const std::u16string* ok = &TextTable.tc_ok;
    Load(R"(<?xml version="1.0" encoding="UTF-8"?>
<texts>
  <tc_title>under the root</tc_title>
  <config>
    <tc_ok> OK </tc_ok>
    <tc_cancel>A &amp; B</tc_cancel>
    <tc_apply>first</tc_apply>
    <tc_apply>second</tc_apply>
    <tc_pl>wrong case</tc_pl>
    <tc_PL>Play</tc_PL>
    <config><tc_exit>nested</tc_exit><config><tc_mutex>deeper</tc_mutex></config></config>
  </config>
  <config><tc_version>beside the first</tc_version></config>
</texts>)");
    EXPECT_EQ(TextTable.tc_ok, u" OK ");
    EXPECT_EQ(&TextTable.tc_ok, ok);  // texts never move
    EXPECT_EQ(TextTable.tc_cancel, u"A & B");
    EXPECT_EQ(TextTable.tc_apply, u"first");
    EXPECT_EQ(TextTable.tc_PL, u"Play");
    EXPECT_EQ(TextTable.tc_exit, u"nested");
    EXPECT_EQ(TextTable.tc_mutex, u"deeper");
    EXPECT_EQ(TextTable.tc_title, u"");
    EXPECT_EQ(TextTable.tc_version, u"");
    EXPECT_EQ(LookupText(u"config", u"tc_ok"), u" OK ");
    EXPECT_EQ(LookupText(u"other", u"tc_ok"), u"");
}

TEST_F(TextTableTest, MalformedFileKeepsWhatCanBeFound) {
    // A misspelt end tag leaves tc_cancel open; config's end tag closes it implicitly and
    // tc_apply, read as its child, moves back up into config.
    Load(
        "<texts><config><tc_ok>OK</tc_ok><tc_cancel>Cancel</tc_cancl>"
        "<tc_apply>Apply</tc_apply></config></texts>");
    EXPECT_EQ(TextTable.tc_ok, u"OK");
    EXPECT_EQ(TextTable.tc_cancel, u"");
    EXPECT_EQ(TextTable.tc_apply, u"Apply");
    Load("\x01\x02 not xml at all");
    EXPECT_EQ(TextTable.tc_ok, u"");
}

TEST_F(TextTableTest, Utf16AndUtf8FilesGiveTheSameTexts) {
    const std::u16string doc =
        u"<t><config><tc_ok>\u00dcbernehmen \u20ac</tc_ok>"
        u"<tc_cancel><![CDATA[<x>]]></tc_cancel></config></t>";
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : doc) {
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    Load(utf16);
    const std::u16string ok16 = TextTable.tc_ok, cancel16 = TextTable.tc_cancel;
    Load(ToUtf8(doc));
    EXPECT_EQ(TextTable.tc_ok, ok16);
    EXPECT_EQ(TextTable.tc_cancel, cancel16);
    EXPECT_EQ(TextTable.tc_ok, u"\u00dcbernehmen \u20ac");
    EXPECT_EQ(TextTable.tc_cancel, u"<x>");
}

// The shipped files: every key, well-formed, and the names the program relies on.
TEST_F(TextTableTest, ShippedFilesHaveEveryKey) {
    for (const char* file : {"text.xml", "text.de.xml"}) {
        LoadTextTable(ToUtf16((BinDir() / file).string()));
        const XmlDocument& doc = TextTableDocument();
        EXPECT_TRUE(doc.FileRead()) << file;
        EXPECT_EQ(ToUtf8(doc.Status()).find("wide chars  "), std::string::npos)
            << file << ": " << ToUtf8(doc.Status());
        // Each key from the file itself, not from an added key's English text.
        for (const TextKeyInfo& k : TextKeys())
            EXPECT_FALSE(LookupText(u"config", ToUtf16(k.name)).empty()) << file << ": " << k.name;
        EXPECT_EQ(TextTable.tc_title, u"Velmar") << file;
        EXPECT_EQ(TextTable.tc_mutex, u"VELMAR_MUTEX") << file;
        EXPECT_EQ(TextTable.tc_appdata, u"Velmar") << file;
    }
    EXPECT_EQ(TextTable.tc_cancel, u"Abbrechen");
    EXPECT_EQ(TextTable.tc_state_absent, u"Keine Maus gefunden");
    // A line break written as a character reference stays one.
    EXPECT_NE(TextTable.tc_open_fix.find(u".\nOder "), std::u16string::npos);
}

}  // namespace
}  // namespace velmar::test
