/*
 * Holds the shared steps of the editing commands. LoadForEdit prepares the data folder, checks the
 * password option only when the edit will be applied, and loads profiles and macros. A command
 * then finds its target with EditedProfile, ProfileAt or MacroNamed and checks its words with
 * Number, OnOff and the Check functions, which take their limits from pSensorCfg. It changes the
 * records in memory and calls FinishEdit, which saves the listed files in order, prints the notes,
 * applies one profile to the mouse if asked, and prints a JSON summary in JSON mode.
 */
#include "cli/edit_session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "cli/data_folder.h"
#include "config/sensors.h"
#include "model/lighting.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;
// ProfileNumberWord's message spells out "1 to 5", so the two must agree.
constexpr int kProfileCount = 5;  // the program keeps five profiles

// Writes one data file and, on failure, names the data folder and the file on stderr.
bool Save(Saved file) {
    const char* name = nullptr;
    bool ok = false;
    switch (file) {
        case Saved::Profiles:
            name = "pro.dct";
            ok = SaveProfiles();
            break;
        case Saved::Macros:
            name = "mac.dct";
            // A macro made here keeps its place before its events are given.
            ok = SaveMacros(MacroSave::AlsoEmpty);
            break;
        case Saved::CurrentId:
            name = "curid.dct";
            ok = SaveCurrentId();
            break;
    }
    if (!ok)
        std::fprintf(stderr, "velmarctl: cannot write %s%s\n",
                     Printable(platform::DataFolder()).c_str(), name);
    return ok;
}

// Gives the same names Save uses; FinishEdit lists them under "saved".
const char* FileName(Saved file) {
    switch (file) {
        case Saved::Profiles:
            return "pro.dct";
        case Saved::Macros:
            return "mac.dct";
        case Saved::CurrentId:
            return "curid.dct";
    }
    return "";
}
}  // namespace

bool LoadForEdit(const Context& ctx) {
    if (!PrepareDataCommand(ctx)) return false;
    // The password option matters only when the edit goes to the mouse.
    if (ctx.apply && !PasswordOptionUsable()) return false;
    return UsableLoad(LoadProfiles()) && UsableLoad(LoadMacros());
}

ProfileData* EditedProfile(const Context& ctx, int* position) {
    // Loads nothing itself and relies on LoadForEdit; profileNumber 0 picks the current profile.
    return PickProfile(ctx.profileNumber, position);
}

int ProfileNumberWord(const std::string& word, const char* command) {
    // Number gives -1 for "0", for non-digits and for anything below 1, so each one fails here; 0
    // is returned only to signal failure.
    const long n = Number(word, 1);
    if (n < 1 || n > kProfileCount) {
        UsageError(std::string(command) + " takes a profile number from 1 to 5");
        return 0;
    }
    return int(n);
}

ProfileData* ProfileAt(int position) {
    // Unlike PickProfile, 0 does not mean the current profile; it is refused.
    if (position < 1 || size_t(position) > ProfileList.size()) {
        if (ProfileList.empty())
            std::fprintf(stderr,
                         "velmarctl: no profiles are stored; create them with 'profiles init'\n");
        else
            std::fprintf(stderr, "velmarctl: there is no profile %d (%zu stored)\n", position,
                         ProfileList.size());
        return nullptr;
    }
    return ProfileList[size_t(position - 1)].get();
}

MacroRecord* MacroNamed(std::string_view name, std::string* error) {
    const std::u16string wanted = platform::ToUtf16(name);
    MacroRecord* found = nullptr;
    int count = 0;
    // Compares without case and counts every match, so duplicate names are refused instead of
    // taking the first; error must not be null.
    for (const auto& m : MacroList)
        if (platform::EqualsNoCase(FieldText(m->Name), wanted)) {
            found = m.get();
            ++count;
        }
    if (count == 1) return found;
    *error = count == 0 ? "there is no macro named " + std::string(name)
                        : std::to_string(count) + " macros are named " + std::string(name) +
                              "; give one of them another name in the window";
    return nullptr;
}

bool CheckStage(int stage) {
    // With no sensor config the count is 0, so every stage is refused.
    const int count = pSensorCfg ? UsableStageCount(*pSensorCfg) : 0;
    if (stage >= 1 && stage <= count) return true;
    std::fprintf(stderr, "velmarctl: the mouse has %d DPI stages; there is no stage %d\n", count,
                 stage);
    return false;
}

bool CheckButton(int button) {
    // KeyCount is held to 0..8, so a KeyCount of 12 allows buttons 1 to 8.
    const int count = pSensorCfg ? std::clamp(pSensorCfg->KeyCount, 0, 8) : 0;
    if (button >= 1 && button <= count) return true;
    std::fprintf(stderr, "velmarctl: the mouse has %d buttons; there is no button %d\n", count,
                 button);
    return false;
}

bool CheckKeyMode(int mode) {
    // ModeCount is held to 1..3, so key mode 1 is always accepted, even with no sensor config.
    const int count = pSensorCfg ? std::clamp(pSensorCfg->ModeCount, 1, 3) : 1;
    if (mode >= 1 && mode <= count) return true;
    std::fprintf(stderr, "velmarctl: the mouse has %d key mode%s; there is no key mode %d\n", count,
                 count == 1 ? "" : "s", mode);
    return false;
}

long Number(const std::string& word, long min) {
    long value = 0;
    // Only plain decimal digits pass: a sign or a space fails the first-character test, and at
    // most 9 digits keep the value within a long.
    if (word.empty() || word.size() > 9 || word[0] < '0' || word[0] > '9') return -1;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // A word with trailing characters such as "12x" stops early and fails; so does a value below
    // min.
    if (ec != std::errc() || end != word.data() + word.size() || value < min) return -1;
    return value;
}

int OnOff(const std::string& word) {
    // Case-insensitive, so "ON" and "Off" are accepted.
    if (platform::EqualsNoCase(word, std::string_view("on"))) return 1;
    if (platform::EqualsNoCase(word, std::string_view("off"))) return 0;
    return -1;
}

int FinishEdit(const Context& ctx, const std::vector<Saved>& files,
               const std::vector<std::string>& notes, ProfileData* apply) {
    std::vector<std::string> saved;
    // Saves run in the given order and stop at the first failure; files already written stay
    // written, and nothing is printed or applied.
    for (Saved file : files) {
        if (!Save(file)) {
            if (!saved.empty())
                std::fprintf(stderr, "velmarctl: %s %s saved before\n", saved.front().c_str(),
                             saved.size() > 1 ? "were" : "was");
            return kExitFailure;
        }
        saved.push_back(FileName(file));
    }
    json applied = nullptr;
    bool ok = true;
    // Notes are printed before the apply, so they show even if applying fails.
    if (!ctx.json) {
        for (const std::string& note : notes)
            std::printf("%s\n", Printable(note).c_str());
        std::fflush(stdout);
    }
    if (ctx.apply && apply) {
        int position = 0;
        // The label's position is found by pointer identity and stays 0 if apply is not in the
        // list.
        for (size_t i = 0; i < ProfileList.size(); ++i)
            if (ProfileList[i].get() == apply) position = int(i + 1);
        ok = ApplyToMouse(ctx, apply, "profile " + std::to_string(position),
                          ctx.json ? &applied : nullptr);
    }
    if (ctx.json) {
        json doc{{"changes", notes}, {"saved", saved}};
        // The "apply" key appears only with --apply, and stays null when no profile was given to
        // apply.
        if (ctx.apply) doc["apply"] = applied;
        PrintJson(doc);
    }
    // Once the saves succeed, only a failed apply gives a failure exit.
    return ok ? kExitOk : kExitFailure;
}

std::string WindowText(const std::u16string& text, const char* fallback) {
    // An empty text gives the fallback instead.
    return text.empty() ? std::string(fallback) : platform::ToUtf8(text);
}

std::string LightingWords(const ProfileData& profile) {
    const LightingOptions o = LightingOfProfile(profile);
    const LightingRow* row = FindLightingRow(o.mode);
    const auto options = LightingOptionWords(o);
    // Gives an empty string when the mode has no row or no option words.
    if (!row || options.empty()) return {};
    // A row word w with options a=1 and b=2 gives "w a=1 b=2".
    std::string words = row->word;
    for (const auto& [name, value] : options)
        words += " " + name + "=" + value;
    return words;
}

}  // namespace velmar::cli
