#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/cli_run.h"
#include "platform/utf.h"
#include "support/odd_files.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar::test {
namespace {

using nlohmann::ordered_json;

// All 142 keys, in the table's order.
void ExpectEveryKeyInOrder(const ordered_json& texts) {
    ASSERT_EQ(texts.size(), TextKeys().size());
    size_t i = 0;
    for (const auto& [key, value] : texts.items()) {
        EXPECT_EQ(key, TextKeys()[i++].name);
        EXPECT_TRUE(value.is_string()) << key;
    }
}

TEST(TextsCommand, ShippedTextsAndAnotherLanguage) {
    CliResult r = RunVelmarctl({"texts", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ordered_json doc = ordered_json::parse(r.out);
    EXPECT_EQ(doc["status"].get<std::string>().rfind("UTF-8 length ", 0), 0u) << doc["status"];
    ExpectEveryKeyInOrder(doc["texts"]);
    EXPECT_EQ(doc["texts"]["tc_title"], "Velmar");
    EXPECT_EQ(doc["texts"]["tc_cancel"], "Cancel");
    EXPECT_EQ(doc["texts"]["tc_msg35"], "Profile ");

    // Replacing text.xml with the German file changes the language, not the program's names.
    TempDir dir;
    std::filesystem::copy_file(BinDir() / "text.de.xml", dir.path() / "text.xml");
    CliResult de = RunVelmarctl({"--dir", dir.path().string(), "texts", "--json"});
    ASSERT_EQ(de.exitCode, 0) << de.err;
    ordered_json german = ordered_json::parse(de.out);
    ExpectEveryKeyInOrder(german["texts"]);
    EXPECT_EQ(german["texts"]["tc_cancel"], "Abbrechen");
    EXPECT_EQ(german["texts"]["tc_apply"], "Anwenden");
    for (const char* same : {"tc_title", "tc_mutex", "tc_appdata"})
        EXPECT_EQ(german["texts"][same], doc["texts"][same]) << same;
}

TEST(TextsCommand, MissingOrBrokenFile) {
    TempDir dir;
    CliResult r = RunVelmarctl({"--dir", dir.path().string(), "texts", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    ordered_json doc = ordered_json::parse(r.out);
    EXPECT_EQ(doc["status"], "No such file or directory");
    ExpectEveryKeyInOrder(doc["texts"]);
    // The original texts are empty; the added ones stand in English.
    for (const TextKeyInfo& k : TextKeys())
        EXPECT_EQ(doc["texts"][k.name], k.english ? platform::ToUtf8(k.english) : "") << k.name;

    // A broken file is read as far as it goes; the status says what is wrong.
    dir.Write("text.xml",
              "<t><config><tc_ok>OK</tc_ok><tc_exit>line 1\nline 2</tc_exit>"
              "<tc_apply>x</tc_aply></config></t>");
    CliResult broken = RunVelmarctl({"--dir", dir.path().string(), "texts", "--json"});
    EXPECT_EQ(broken.exitCode, 0) << broken.err;
    ordered_json b = ordered_json::parse(broken.out);
    EXPECT_EQ(b["status"],
              "UTF-8 length 94 to 94 wide chars  No start tag for end tag "
              "'tc_aply' at offset 71");
    EXPECT_EQ(b["texts"]["tc_ok"], "OK");
    EXPECT_EQ(b["texts"]["tc_apply"], "");
    CliResult text = RunVelmarctl({"--dir", dir.path().string(), "texts"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("\n  tc_exit = line 1\\nline 2\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  tc_ok = OK\n"), std::string::npos) << text.out;

    // Control characters of a text never reach the terminal as they are; letters do.
    dir.Write("text.xml", "<t><config><tc_ok>\x1b[31mOK\x7f\xc2\x9b\xc3\xa9</tc_ok></config></t>");
    CliResult escaped = RunVelmarctl({"--dir", dir.path().string(), "texts"});
    EXPECT_EQ(escaped.exitCode, 0) << escaped.err;
    EXPECT_NE(escaped.out.find("\n  tc_ok = \\x1b[31mOK\\x7f\\x9b\xc3\xa9\n"), std::string::npos)
        << escaped.out;
    EXPECT_EQ(escaped.out.find('\x1b'), std::string::npos);
}

// A text.xml that is there but cannot be read: the reason, and no hang. The data commands, which
// take the data folder's name from it, say why they know none.
TEST(TextsCommand, UnreadableFile) {
    for (const OddFile& odd : OddFiles()) {
        TempDir dir;
        dir.Write("cfg.ini", "[OPT]\nSensor=13152\n");
        const std::filesystem::path at = dir.path() / "text.xml";
        odd.make(at);
        CliResult r = RunVelmarctl({"--dir", dir.path().string(), "texts", "--json"}, {}, 20);
        ASSERT_FALSE(r.timedOut) << odd.kind;
        EXPECT_EQ(r.exitCode, 1) << odd.kind;
        EXPECT_NE(r.err.find(at.string()), std::string::npos) << odd.kind << ": " << r.err;
        EXPECT_NE(r.err.find(odd.reason), std::string::npos) << odd.kind << ": " << r.err;

        CliResult data = RunVelmarctl({"--dir", dir.path().string(), "profiles"},
                                      {"XDG_DATA_HOME=" + dir.path().string()}, 20);
        ASSERT_FALSE(data.timedOut) << odd.kind;
        EXPECT_EQ(data.exitCode, 1) << odd.kind;
        EXPECT_NE(data.err.find("no data folder is known"), std::string::npos) << data.err;
        EXPECT_NE(data.err.find(odd.reason), std::string::npos) << odd.kind << ": " << data.err;
    }
}

}  // namespace
}  // namespace velmar::test
