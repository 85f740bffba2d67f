/*
 * Turns language tags from a setting or the environment into the text file to load.
 * LanguagesFromEnvironment reduces locale names to tags. ChooseTextFile tries the setting, then
 * each environment tag. Forms expands each tag into its exact, script-less and base spellings, and
 * fileFor checks for text.<form>.xml in the folder. Subtags and Join split on '-' or '_' and
 * rejoin with '-'.
 */
#include "text/text_language.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/utf.h"

namespace velmar {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAlnum(char c) {
    return IsAlpha(c) || (c >= '0' && c <= '9');
}

// Empty parts are kept: "" gives one empty part, so parts[0] always exists for IsLanguageTag, and
// "de-" gives {"de", ""}.
std::vector<std::string> Subtags(std::string_view tag) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : tag) {
        if (c == '-' || c == '_') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string tag;
    for (const std::string& p : parts)
        tag += (tag.empty() ? "" : "-") + p;
    return tag;
}

// "de_DE.UTF-8@euro" → "de-DE"; empty for "C", "POSIX" or anything that is no tag.
std::string TagFromLocaleName(std::string_view name) {
    // find_first_of gives npos when neither '.' nor '@' occurs, and substr then keeps the whole
    // name.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX" || !IsLanguageTag(name)) return {};
    return Join(Subtags(name));
}

// The forms of one tag to look for, most exact first, in the usual case: "pt-BR", "zh-Hans".
std::vector<std::string> Forms(std::string_view tag) {
    std::vector<std::string> parts = Subtags(tag);
    for (size_t i = 0; i < parts.size(); ++i) {
        for (size_t j = 0; j < parts[i].size(); ++j) {
            char& c = parts[i][j];
            // The first subtag is lowercased, later two-letter ones uppercased, and later
            // four-letter ones capitalised. For "ZH_hans_cn" that gives "zh-Hans-CN".
            const bool upper = i > 0 && (parts[i].size() == 2 || (parts[i].size() == 4 && j == 0));
            if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
    }
    std::vector<std::string> forms{Join(parts)};
    // A four-letter second subtag is a script ("Hans"); the files are named without it.
    if (parts.size() > 2 && parts[1].size() == 4) {
        parts.erase(parts.begin() + 1);
        forms.push_back(Join(parts));
    }
    if (parts.size() > 1) forms.push_back(parts[0]);
    return forms;
}

bool SameTag(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool IsLanguageTag(std::string_view tag) {
    // Only letters and digits pass between separators, so '.', '/' and '\' can never reach a file
    // name.
    if (tag.empty() || tag.size() > 35) return false;
    const std::vector<std::string> parts = Subtags(tag);
    if (parts[0].size() < 2 || parts[0].size() > 8) return false;
    for (char c : parts[0])
        if (!IsAlpha(c)) return false;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i].size() > 8) return false;
        for (char c : parts[i])
            if (!IsAlnum(c)) return false;
    }
    return true;
}

std::vector<std::string> LanguagesFromEnvironment() {
    std::vector<std::string> tags;
    auto add = [&tags](std::string_view name) {
        std::string tag = TagFromLocaleName(name);
        if (!tag.empty()) tags.push_back(std::move(tag));
    };
    std::string_view locale;
    // The first of these variables that is set and non-empty wins; an empty one is skipped.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // LANGUAGE counts only where a locale other than C is set, as in gettext.
    const char* list = std::getenv("LANGUAGE");
    // When no variable is set, locale is empty, TagFromLocaleName gives "", and LANGUAGE is
    // ignored.
    if (list && *list && !TagFromLocaleName(locale).empty()) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            // Each entry goes through the same reduction, so "de_DE" becomes "de-DE". Empty or
            // invalid entries, as from "::", are dropped.
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // The locale's tag comes last even when LANGUAGE already named it; duplicates stay in the
    // list.
    add(locale);
    return tags;
}

TextFileChoice ChooseTextFile(const std::u16string& folder, std::string_view setting,
                              const std::vector<std::string>& languages) {
    // The default result, returned when nothing matches, is text.xml in English.
    TextFileChoice choice{folder + u"text.xml", std::string(kBaseTextLanguage), {}};
    auto fileFor = [&folder](const std::string& form) -> std::u16string {
        // The base language maps to text.xml without checking that the file exists.
        if (SameTag(form, kBaseTextLanguage)) return folder + u"text.xml";
        std::u16string path = folder + u"text." + platform::ToUtf16(form) + u".xml";
        return platform::PathExists(platform::ToUtf8(path)) ? path : std::u16string();
    };
    auto find = [&](std::string_view tag) {
        for (const std::string& form : Forms(tag)) {
            if (std::u16string path = fileFor(form); !path.empty()) {
                choice.path = std::move(path);
                choice.language =
                    SameTag(form, kBaseTextLanguage) ? std::string(kBaseTextLanguage) : form;
                return true;
            }
        }
        return false;
    };
    // A setting that is invalid or has no file records a problem and falls through to the
    // environment languages.
    if (!setting.empty()) {
        if (!IsLanguageTag(setting))
            choice.settingProblem = "the language \"" + std::string(setting) +
                                    "\" is no language tag (such as de, fr or pt-BR)";
        else if (find(setting))
            return choice;
        else
            choice.settingProblem = "no texts in \"" + std::string(setting) +
                                    "\" came with the program (text." + std::string(setting) +
                                    ".xml)";
    }
    // Each tag is validated here, so a caller's list cannot build a path from arbitrary text.
    for (const std::string& tag : languages)
        if (IsLanguageTag(tag) && find(tag)) return choice;
    return choice;
}

}  // namespace velmar
