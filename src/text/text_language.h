#pragma once
// Which text table to load: text.<language>.xml beside the program for the first of the user's
// languages that ships, else text.xml (English).
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// The language text.xml itself is written in.
inline constexpr std::string_view kBaseTextLanguage = "en";

// A language tag as a setting or the desktop gives it ("de", "pt-BR", "zh-Hans-CN"; '_' is taken
// for '-'): letters, then subtags of letters and digits. Nothing else can name a text file, so a
// setting can never lead outside the program's folder.
bool IsLanguageTag(std::string_view tag);

// The user's languages from the environment, most wanted first, as gettext reads them: the
// LANGUAGE list, then the first of LC_ALL, LC_MESSAGES and LANG ("de_DE.UTF-8@euro" gives
// "de-DE"). "C" and "POSIX" name no language.
std::vector<std::string> LanguagesFromEnvironment();

struct TextFileChoice {
    std::u16string path;   // the file to load
    std::string language;  // the tag whose file it is ("en" for text.xml)
    // Set when a language setting was given but could not be followed: why, in a sentence.
    std::string settingProblem;
};

// The text file in folder (ending in '/') for setting (a language tag, or empty to follow the
// desktop) and the desktop's languages. Each tag is tried as it is, then without its script
// ("zh-Hans-CN" as "zh-CN"), then as its base language ("de-AT" as "de"); English is text.xml.
TextFileChoice ChooseTextFile(const std::u16string& folder, std::string_view setting,
                              const std::vector<std::string>& languages);

}  // namespace velmar
