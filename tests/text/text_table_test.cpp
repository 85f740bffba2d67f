#include "text/text_table.h"

#include <gtest/gtest.h>

#include <string>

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

TEST_F(TextTableTest, WithoutTheFileEveryTextIsEmpty) {
    Load("<texts><config><tc_ok>OK</tc_ok></config></texts>");
    EXPECT_EQ(TextTable.tc_ok, u"OK");
    LoadTextTable(dir_.folder() + u"missing.xml");
    for (const TextKeyInfo& k : TextKeys())
        EXPECT_TRUE((TextTable.*k.text).empty()) << k.name;
    EXPECT_EQ(ToUtf8(TextTableDocument().Status()), "No such file or directory");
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
        for (const TextKeyInfo& k : TextKeys())
            EXPECT_FALSE((TextTable.*k.text).empty()) << file << ": " << k.name;
        EXPECT_EQ(TextTable.tc_title, u"Velmar") << file;
        EXPECT_EQ(TextTable.tc_mutex, u"VELMAR_MUTEX") << file;
        EXPECT_EQ(TextTable.tc_appdata, u"Velmar") << file;
    }
    EXPECT_EQ(TextTable.tc_cancel, u"Abbrechen");
}

}  // namespace
}  // namespace velmar::test
