#include "text/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf.h"
#include "support/test_support.h"
#include "text/xml_reader.h"

namespace velmar::test {
namespace {

using platform::ToUtf16;
using platform::ToUtf8;

// text.xml and every translation beside the programs (text.<language>.xml), by name, sorted.
std::vector<std::string> ShippedTextFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(BinDir())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("text.") && name.ends_with(".xml")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The places a text is filled in at, sorted: FormatText's %1 ... %9, and printf's %s, %d and
// the like.
std::vector<std::u16string> Placeholders(std::u16string_view text) {
    constexpr std::u16string_view kPrintf = u"sdiuxXcfgp";
    std::vector<std::u16string> found;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char16_t next = text[i + 1];
        if (text[i] == u'%' &&
            ((next >= u'1' && next <= u'9') || kPrintf.find(next) != std::u16string_view::npos))
            found.emplace_back(text.substr(i, 2));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Whether a text starts and whether it ends with a blank: a caption such as "Profile " has the
// profile's number joined to it.
std::pair<bool, bool> EdgeBlanks(std::u16string_view text) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; };
    return {!text.empty() && blank(text.front()), !text.empty() && blank(text.back())};
}

size_t LineBreaks(std::u16string_view text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
}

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

// The shipped files: every key, well-formed, and the names the program relies on; each
// translation fills in what English fills in, where English has it.
TEST_F(TextTableTest, ShippedFilesHaveEveryKey) {
    const std::vector<std::string> files = ShippedTextFiles();
    // The build copies every translation beside the programs.
    for (const char* shipped : {"text.xml", "text.de.xml", "text.fr.xml", "text.es.xml",
                                "text.pt-BR.xml", "text.ru.xml", "text.zh-CN.xml", "text.ja.xml"})
        EXPECT_NE(std::find(files.begin(), files.end(), shipped), files.end()) << shipped;

    // English as text.xml itself has it, not an added key's built-in text.
    LoadTextTable(ToUtf16((BinDir() / "text.xml").string()));
    std::map<std::string, std::u16string> english;
    for (const TextKeyInfo& k : TextKeys())
        english[k.name] = LookupText(u"config", ToUtf16(k.name));

    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        LoadTextTable(ToUtf16((BinDir() / file).string()));
        const XmlDocument& doc = TextTableDocument();
        EXPECT_TRUE(doc.FileRead());
        EXPECT_EQ(ToUtf8(doc.Status()).find("wide chars  "), std::string::npos)
            << ToUtf8(doc.Status());
        for (const TextKeyInfo& k : TextKeys()) {
            // Each key from the file itself, not from an added key's English text: text.xml has
            // every one, a translation each one that English has.
            const std::u16string text = LookupText(u"config", ToUtf16(k.name));
            const std::u16string& en = english[k.name];
            if (file == "text.xml" || !en.empty()) {
                EXPECT_FALSE(text.empty()) << k.name;
            }
            if (text.empty()) continue;
            EXPECT_EQ(Placeholders(text), Placeholders(en)) << k.name << ": " << ToUtf8(text);
            EXPECT_EQ(EdgeBlanks(text), EdgeBlanks(en)) << k.name << ": \"" << ToUtf8(text) << '"';
            EXPECT_EQ(LineBreaks(text), LineBreaks(en)) << k.name << ": " << ToUtf8(text);
        }
        // The window, lock and data-folder names that other copies of the program and the saved
        // profiles are found by, and the version, are English's in every language.
        for (const char* name : {"tc_title", "tc_mutex", "tc_reg", "tc_appdata", "tc_version"})
            EXPECT_EQ(LookupText(u"config", ToUtf16(name)), english[name]) << name;
        EXPECT_EQ(TextTable.tc_title, u"Velmar");
        EXPECT_EQ(TextTable.tc_mutex, u"VELMAR_MUTEX");
        EXPECT_EQ(TextTable.tc_appdata, u"Velmar");
    }

    LoadTextTable(ToUtf16((BinDir() / "text.de.xml").string()));
    EXPECT_EQ(TextTable.tc_cancel, u"Abbrechen");
    EXPECT_EQ(TextTable.tc_state_absent, u"Keine Maus gefunden");
    // A line break written as a character reference stays one.
    EXPECT_NE(TextTable.tc_open_fix.find(u".\nOder "), std::u16string::npos);
}

}  // namespace
}  // namespace velmar::test
