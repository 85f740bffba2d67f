#pragma once
// What the editing commands share. Each command reads the stored data, checks everything it was
// given against it and changes the lists in memory; only then are the files saved, each one
// atomically, in the order that keeps pro.dct and mac.dct agreeing: macros that buttons are about
// to name are saved before the profiles that name them, and profiles that stop naming a deleted
// macro are saved before the macros without it. A refusal changes nothing. With --apply the
// result is applied to the mouse in the same run.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "model/macro.h"
#include "model/profile.h"

namespace velmar::cli {

// The options and data folder as the data commands have them, and the stored profiles and macros
// loaded; with --apply also the password option checked (the mouse must not go unchecked). False
// after the reason on stderr.
bool LoadForEdit(const Context& ctx);

// The profile the command works on among those loaded: --profile N, else the current one (as
// StoredProfile chooses). Null after the reason on stderr.
ProfileData* EditedProfile(const Context& ctx, int* position);

// A profile number of use, reset and copy: 1 to 5, the profiles the program keeps. 0 after a
// usage error on stderr.
int ProfileNumberWord(const std::string& word, const char* command);

// The stored profile at a position (1-based); null after "there is no profile N" on stderr.
ProfileData* ProfileAt(int position);

// The macro a name stands for, without regard to case; null with the reason in error (no such
// macro, or several of that name).
MacroRecord* MacroNamed(std::string_view name, std::string* error);

// A key mode, DPI stage or button number the configured mouse has: 1 to its count. False after
// the reason on stderr.
bool CheckStage(int stage);
bool CheckButton(int button);
bool CheckKeyMode(int mode);

// A whole number of ASCII digits at least min; -1 for anything else.
long Number(const std::string& word, long min = 0);
// "on" or "off": 1 or 0; -1 for anything else.
int OnOff(const std::string& word);

// Which files an edit changed, in the order they are saved.
enum class Saved { Profiles, Macros, CurrentId };

// Saves the files in order, prints what was done (notes; with --json as {"changes": [...]}) and,
// with --apply, applies `apply` (a profile of the list) to the mouse. The exit status.
int FinishEdit(const Context& ctx, const std::vector<Saved>& files,
               const std::vector<std::string>& notes, ProfileData* apply);

// Applies a profile to the mouse as `velmarctl apply` does, with the macro list in memory. The
// result as apply prints it (doc: its JSON form), and whether it was applied; false also after a
// reason on stderr when the mouse could not be reached.
bool ApplyToMouse(const Context& ctx, ProfileData* profile, const std::string& source,
                  nlohmann::ordered_json* doc);

// A text of the text table as a refusal says it; fallback (the shipped English text) when the
// table has none.
std::string WindowText(const std::u16string& text, const char* fallback);

// How `velmarctl profiles` names a profile's settings: the words the set commands take.
std::string LightingWords(const ProfileData& profile);

}  // namespace velmar::cli
