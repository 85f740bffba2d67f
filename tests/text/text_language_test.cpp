// Which text table the program loads for a language setting and the desktop's languages.
#include "text/text_language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

class TextLanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"text.xml", "text.de.xml", "text.pt-BR.xml", "text.zh-CN.xml"})
            dir_.Write(name, "<texts/>");
    }
    // The file chosen, by name, and the language it is for.
    std::pair<std::string, std::string> Choose(const std::string& setting,
                                               const std::vector<std::string>& languages,
                                               std::string* problem = nullptr) {
        const TextFileChoice c = ChooseTextFile(dir_.folder(), setting, languages);
        if (problem) *problem = c.settingProblem;
        const std::string path = platform::ToUtf8(c.path);
        return {path.substr(path.rfind('/') + 1), c.language};
    }
    TempDir dir_;
};

TEST_F(TextLanguageTest, TheFirstDesktopLanguageThatShipsWins) {
    struct Case {
        std::vector<std::string> languages;
        std::string file, language;
    } cases[] = {
        {{"de-DE", "en-US"}, "text.de.xml", "de"},              // the base language's file
        {{"de_AT"}, "text.de.xml", "de"},                       // locale spelling
        {{"fr-FR", "pt-BR", "de"}, "text.pt-BR.xml", "pt-BR"},  // French does not ship
        {{"pt-PT"}, "text.xml", "en"},                          // no pt.xml: no Brazilian for it
        {{"zh-Hans-CN", "zh"}, "text.zh-CN.xml", "zh-CN"},      // the script is left out
        {{"en-GB", "de"}, "text.xml", "en"},                    // English is text.xml, and first
        {{"EN"}, "text.xml", "en"},
        {{"PT_br"}, "text.pt-BR.xml", "pt-BR"},  // in the files' own case
        {{}, "text.xml", "en"},
        {{"../../etc/passwd", "de"}, "text.de.xml", "de"},  // no tag, no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Choose("", c.languages), std::make_pair(c.file, c.language));
    }
}

TEST_F(TextLanguageTest, TheSettingOutranksTheDesktopAndIsToldWhenItCannotBeFollowed) {
    std::string problem;
    EXPECT_EQ(Choose("pt-BR", {"de"}, &problem),
              std::make_pair(std::string("text.pt-BR.xml"), std::string("pt-BR")));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(Choose("en", {"de"}, &problem).first, "text.xml");
    EXPECT_EQ(problem, "");

    // A language that does not ship, or no tag at all (a path must never name a file): the
    // desktop's language, and a sentence why.
    for (const char* setting : {"fr", "../text.de", "de/../../x", "d", "de-"}) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(Choose(setting, {"de-DE"}, &problem).first, "text.de.xml");
        EXPECT_NE(problem.find(setting), std::string::npos) << problem;
    }
}

TEST(TextLanguageEnvironment, LanguageListThenTheLocaleAsGettextReadsThem) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        std::vector<std::string> tags;
    } cases[] = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
        {nullptr, nullptr, "fr_FR.UTF-8@euro", "de_DE.UTF-8", {"fr-FR"}},
        {nullptr, "ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", {"ja-JP"}},
        {"pt_BR:ru", nullptr, nullptr, "de_DE.UTF-8", {"pt-BR", "ru", "de-DE"}},
        {"pt_BR:ru", nullptr, nullptr, "C.UTF-8", {}},  // LANGUAGE is ignored under C
        {nullptr, nullptr, nullptr, "POSIX", {}},
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"LANGUAGE", {}}, {"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", {}}};
    for (Saved& s : saved)
        if (const char* v = getenv(s.name)) s.value = v;
    for (const Case& c : cases) {
        const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
        for (size_t i = 0; i < 4; ++i) {
            if (values[i])
                setenv(saved[i].name, values[i], 1);
            else
                unsetenv(saved[i].name);
        }
        EXPECT_EQ(LanguagesFromEnvironment(), c.tags) << (c.lang ? c.lang : "-");
    }
    for (const Saved& s : saved) {
        if (s.value)
            setenv(s.name, s.value->c_str(), 1);
        else
            unsetenv(s.name);
    }
}

}  // namespace
}  // namespace velmar::test
