/*
 * Maps the four lighting modes and nine options between three views: the numbers in a profile's
 * swRGB and nrRGB, the captions the panel shows, and the words scripts write. LightingOfProfile
 * reads a profile into a LightingOptions, SetLightingWords or LightingModeDefaults change it, and
 * StoreLighting writes it back, each mode's case in one mirroring the other. The constant tables
 * tie each mode row to its options, each option to a type and default, and each type to its
 * offered values. Options 6 and 9 take their type from the effect held in the option just before
 * them, so that effect must be set first.
 */
#include "model/lighting.h"

#include <algorithm>
#include <type_traits>

#include "model/key_names.h"
#include "platform/utf.h"

namespace velmar {

namespace {

using T = TextTableData;

// Value lists of the option types; no list holds 0, which is how an empty option and an unmatched
// word are told apart.
constexpr uint32_t kOneToFive[] = {1, 2, 3, 4, 5};
constexpr uint32_t kOneToTen[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr uint32_t kOneToFifteen[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Pulse, steady, neon: the effects in the order the menu offers them.
constexpr uint32_t kEffects[] = {2, 8, 4};

// Each entry is option number, type, label, word and default; defaults are values of the type, so
// 9 of type 1 shows 85% and 1 of type 2 shows 4 S.
constexpr LightingRowOption kSteady[] = {{1, 1, &T::tc_adv_str7, "brightness", 9}};
constexpr LightingRowOption kPulse[] = {{2, 2, &T::tc_adv_str19, "cycle-time", 1}};
// Neon defaults to speed 1 Hz, level 3, effect pulse (2), and a parameter of 1 that pulse's type 2
// shows as 4 S; option 6 has no type, label or word of its own.
constexpr LightingRowOption kNeon[] = {{3, 6, &T::tc_adv_str14, "speed", 1},
                                       {4, 5, &T::tc_adv_str15, "level", 3},
                                       {5, 7, &T::tc_adv_str13, "effect", 2},
                                       {6, 0, nullptr, nullptr, 1}};
// Fixed defaults to a duration of 2, shown as 1.0 S, with its effect and parameter as in neon but
// at options 8 and 9.
constexpr LightingRowOption kFixed[] = {{7, 4, &T::tc_adv_str12, "duration", 2},
                                        {8, 7, &T::tc_adv_str13, "effect", 2},
                                        {9, 0, nullptr, nullptr, 1}};
// The fourth row shows the first row's label; its word follows the configuration dump's name of
// its effect mode (FixedOn).
constexpr LightingRow kRows[kLightingModes] = {
    {1, &T::tc_adv_str8, "steady", kSteady},
    {2, &T::tc_adv_str9, "pulse", kPulse},
    {3, &T::tc_adv_str10, "neon", kNeon},
    {4, &T::tc_adv_str8, "fixed", kFixed},
};

// The fixed type of each option; 0 where the effect before it decides (options 6 and 9).
constexpr int kOptionTypes[kLightingOptions + 1] = {0, 1, 2, 6, 5, 7, 0, 4, 7, 0};

// Linear search of the type's list; false for 0 and for any value of an unknown type, whose list
// is empty.
bool Offered(int type, uint32_t value) {
    for (uint32_t v : LightingOptionValues(type))
        if (v == value) return true;
    return false;
}

// Half-second steps: 0.5 S, 1.0 S, ...
std::string Seconds(uint32_t halves) {
    // Halves 3 gives "1" + ".5 S" = "1.5 S"; halves 4 gives "2.0 S".
    return std::to_string(halves / 2) + (halves % 2 ? ".5 S" : ".0 S");
}

// A word without its unit: "85%" and "85" are both "85", "1hz" and "1" both "1".
std::string WithoutUnit(std::string_view word) {
    std::string key = WordKey(word);
    // The first unit that ends the word is cut, and only when something is left before it, so a
    // lone "s" stays "s"; "1hz" loses "hz" before the "s" test is reached.
    for (std::string_view unit : {"%", "hz", "s"})
        if (key.size() > unit.size() && key.ends_with(unit)) {
            key.resize(key.size() - unit.size());
            break;
        }
    return key;
}

}  // namespace

// Types 1, 4, 5 and 6 share the values 1 to 10 and differ only in how their captions show them.
std::span<const uint32_t> LightingOptionValues(int type) {
    switch (type) {
        case 1:
        case 4:
        case 5:
        case 6:
            return kOneToTen;
        case 2:
            return kOneToFive;
        case 3:
            return kOneToFifteen;
        case 7:
            return kEffects;
        default:
            return {};
    }
}

std::u16string LightingValueCaption(int type, uint32_t value) {
    // The guard keeps the brightness index value - 1 within the ten entries below.
    if (!Offered(type, value)) return {};
    static const char* const kBrightness[] = {"5%",  "15%", "25%", "35%", "45%",
                                              "55%", "65%", "75%", "85%", "100%"};
    switch (type) {
        case 1:
            return platform::ToUtf16(kBrightness[value - 1]);
        case 2:
            // Value 1 shows "4 S", value 5 shows "8 S".
            return platform::ToUtf16(std::to_string(value + 3) + " S");
        case 3:
        case 4:
            // Halves of a second: value 1 is "0.5 S", value 15 is "7.5 S".
            return platform::ToUtf16(Seconds(value));
        case 5:
            return platform::ToUtf16(std::to_string(value));
        case 6:
            return platform::ToUtf16(std::to_string(value) + " Hz");
        case 7:
            // Effect captions come from the text table, so they follow the language, unlike the
            // words of LightingValueWord.
            return value == 2   ? TextTable.tc_adv_str16
                   : value == 8 ? TextTable.tc_adv_str17
                                : TextTable.tc_adv_str18;
        default:
            return {};
    }
}

std::string LightingValueWord(int type, uint32_t value) {
    if (!Offered(type, value)) return {};
    // Effect words are fixed here, since the captions of type 7 depend on the language.
    if (type == 7) return value == 2 ? "pulse" : value == 8 ? "steady" : "neon";
    // The caption in lower case without its blank: "4s", "0.5s", "1hz".
    std::string word;
    // Only ASCII capitals are folded, which covers the number captions of types 1 to 6: "0.5 S"
    // becomes "0.5s".
    for (char c : platform::ToUtf8(LightingValueCaption(type, value)))
        if (c != ' ') word += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return word;
}

uint32_t LightingValueOfWord(int type, std::string_view word) {
    // Values are tried in menu order and the first match wins; 0 never lies in a list, so it can
    // signal no match.
    for (uint32_t v : LightingOptionValues(type)) {
        const std::string own = LightingValueWord(type, v);
        const std::string caption = platform::ToUtf8(LightingValueCaption(type, v));
        // The caption test also lets the panel's own text, in whatever language it shows, name an
        // effect.
        if (SameWord(word, own) || (!caption.empty() && SameWord(word, caption))) return v;
        // For "5 Hz" in type 6, WordKey gives "5hz" and the unit is cut to "5"; the own word "5hz"
        // also cuts to "5", so value 5 is returned.
        if (type != 7 && WithoutUnit(word) == WithoutUnit(own)) return v;
    }
    return 0;
}

int EffectParameterType(uint32_t effect) {
    switch (effect) {
        case 2:
            return 2;
        case 4:
            return 3;
        case 8:
            return 1;
        default:
            return 0;
    }
}

uint32_t EffectParameterDefault(uint32_t effect) {
    switch (effect) {
        case 2:
            return 1;  // 4 S
        case 4:
            return 4;  // 2.0 S
        case 8:
            return 9;  // 85%
        default:
            return 0;
    }
}

// Pulse and neon share the cycle-time label; steady's parameter carries the label of brightness
// option 1.
const std::u16string TextTableData::*EffectParameterLabel(uint32_t effect) {
    switch (effect) {
        case 2:
        case 4:
            return &T::tc_adv_str19;
        case 8:
            return &T::tc_adv_str7;
        default:
            return nullptr;
    }
}

const char* EffectParameterWord(uint32_t effect) {
    switch (effect) {
        case 2:
        case 4:
            return "cycle-time";
        case 8:
            return "brightness";
        default:
            return nullptr;
    }
}

std::span<const LightingRow> LightingRows() {
    return kRows;
}

// Linear search; null for 0 or any number outside 1 to 4.
const LightingRow* FindLightingRow(int mode) {
    for (const LightingRow& row : kRows)
        if (row.mode == mode) return &row;
    return nullptr;
}

int LightingOptions::Type(int option) const {
    // Options 6 and 9 read the effect held one slot before them, so their type changes with that
    // effect, and is 0 while it is empty.
    if (option == 6) return EffectParameterType(value[5]);
    if (option == 9) return EffectParameterType(value[8]);
    // Numbers outside 1 to 9 give 0 instead of reading past the table.
    return option >= 1 && option <= kLightingOptions ? kOptionTypes[option] : 0;
}

LightingOptions LightingOfProfile(const ProfileData& profile) {
    LightingOptions o;
    // An option shows the profile's value where its type offers it, else it is empty and keeps
    // the stored value.
    auto show = [&o](int n, uint32_t stored) {
        // A stored 0 or an unoffered value leaves the option empty and marked keepStored, so
        // StoreLighting leaves that field as it was.
        o.value[n] = Offered(o.Type(n), stored) ? stored : 0;
        o.keepStored[n] = o.value[n] == 0;
    };
    const uint32_t effect = profile.nrRGB.Mode;
    // swRGB.Mode picks the mode; under swRGB mode 2 the nrRGB effect splits steady (8) from pulse
    // (2), and any other pairing leaves mode 0.
    switch (profile.swRGB.Mode) {
        case 2:
            if (effect == 8) {
                o.mode = 1;
                show(1, profile.nrRGB.Parameter);
            } else if (effect == 2) {
                o.mode = 2;
                show(2, profile.nrRGB.Parameter);
            }
            break;
        case 4:
            o.mode = 3;
            show(3, profile.swRGB.Parameter1);
            show(4, profile.swRGB.Parameter2);
            // The effect is shown before its parameter because Type(6) reads value[5]; an
            // unoffered effect leaves value[5] at 0, which makes option 6 type 0 and so empty as
            // well.
            show(5, effect);
            show(6, profile.nrRGB.Parameter);
            break;
        case 8:
            o.mode = 4;
            show(7, profile.swRGB.Parameter1);
            show(8, effect);
            show(9, profile.nrRGB.Parameter);
            break;
        default:
            break;
    }
    return o;
}

void StoreLighting(const LightingOptions& o, ProfileData& profile) {
    // The cast narrows the 32-bit option value to the width of whichever profile field it is
    // written into.
    auto put = [&o](int n, auto& field) {
        if (!o.keepStored[n])
            field = static_cast<std::remove_reference_t<decltype(field)>>(o.value[n]);
    };
    switch (o.mode) {
        case 1:
            // Each case mirrors a branch of LightingOfProfile, so reading back what is stored
            // gives the same mode; steady and pulse zero swRGB's parameters, which no option of
            // theirs sets.
            profile.nrRGB.Mode = 8;
            put(1, profile.nrRGB.Parameter);
            profile.swRGB.Mode = 2;
            profile.swRGB.Parameter1 = 0;
            profile.swRGB.Parameter2 = 0;
            break;
        case 2:
            profile.nrRGB.Mode = 2;
            put(2, profile.nrRGB.Parameter);
            profile.swRGB.Mode = 2;
            profile.swRGB.Parameter1 = 0;
            profile.swRGB.Parameter2 = 0;
            break;
        case 3:
            profile.swRGB.Mode = 4;
            put(3, profile.swRGB.Parameter1);
            put(4, profile.swRGB.Parameter2);
            // The effect goes into nrRGB.Mode, the field LightingOfProfile reads as the effect.
            put(5, profile.nrRGB.Mode);
            put(6, profile.nrRGB.Parameter);
            break;
        case 4:
            profile.swRGB.Mode = 8;
            put(7, profile.swRGB.Parameter1);
            profile.swRGB.Parameter2 = 0;
            put(8, profile.nrRGB.Mode);
            put(9, profile.nrRGB.Parameter);
            break;
        default:
            // Mode 0 or an unknown mode returns before touching the profile, Fixed included.
            return;
    }
    // Set for each of the four modes stored.
    profile.nrRGB.Fixed = kNrRgbFixed;
}

const LightingRow* LightingRowOfWord(std::string_view word) {
    for (const LightingRow& row : kRows)
        if (SameWord(word, row.word) || word == std::to_string(row.mode) ||
            SameWord(word, platform::ToUtf8(TextTable.*row.label)))
            return &row;
    return nullptr;
}

namespace {
// The word and the label that name option n of a row now (the effect parameter's follow its
// effect); null where the option has none.
const char* OptionWord(const LightingRowOption& option, const LightingOptions& o) {
    // option.option - 1 is the effect slot just before the parameter (5 for option 6, 8 for option
    // 9); an empty effect yields null.
    return option.word ? option.word : EffectParameterWord(o.value[option.option - 1]);
}
const std::u16string TextTableData::*OptionLabel(const LightingRowOption& option,
                                                 const LightingOptions& o) {
    return option.label ? option.label : EffectParameterLabel(o.value[option.option - 1]);
}
}  // namespace

std::vector<std::pair<std::string, std::string>> LightingOptionWords(const LightingOptions& o) {
    std::vector<std::pair<std::string, std::string>> words;
    const LightingRow* row = FindLightingRow(o.mode);
    if (!row) return words;
    for (const LightingRowOption& option : row->options) {
        const char* name = OptionWord(option, o);
        std::string value = LightingValueWord(o.Type(option.option), o.value[option.option]);
        // One option without a word empties the whole list rather than leaving it partial, as for
        // a neon mode whose stored effect was kept as stored.
        if (!name || value.empty()) return {};
        words.emplace_back(name, std::move(value));
    }
    return words;
}

bool SetLightingWords(LightingOptions& o,
                      const std::vector<std::pair<std::string, std::string>>& settings,
                      std::string* error) {
    // o.mode must already be chosen; the settings are looked up among its row's options.
    const LightingRow* row = FindLightingRow(o.mode);
    if (!row) {
        *error = "no lighting mode is chosen";
        return false;
    }
    // Matches the option's current word and label, which for options 6 and 9 depend on the effect
    // already held in o.
    auto optionNamed = [&](const std::string& name) -> int {
        for (const LightingRowOption& option : row->options) {
            const char* word = OptionWord(option, o);
            const auto label = OptionLabel(option, o);
            if ((word && SameWord(name, word)) ||
                (label && SameWord(name, platform::ToUtf8(TextTable.*label))))
                return option.option;
        }
        return 0;
    };
    // Words for the error message; the effect parameter is listed only while an effect is set.
    auto names = [&] {
        std::string list;
        for (const LightingRowOption& option : row->options)
            if (const char* word = OptionWord(option, o))
                list += (list.empty() ? "" : ", ") + std::string(word);
        return list;
    };
    // Decides the pass of a setting; an unknown name is not an effect, so it reaches the second
    // pass and is reported there.
    auto isEffect = [&](const std::string& name) {
        const int n = optionNamed(name);
        return n == 5 || n == 8;
    };
    std::vector<bool> done(settings.size(), false);
    std::vector<int> seen;
    // The effect first: the option after it follows it.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < settings.size(); ++i) {
            const auto& [name, valueWord] = settings[i];
            if (done[i] || (pass == 0) != isEffect(name)) continue;
            done[i] = true;
            const int n = optionNamed(name);
            if (n == 0) {
                *error = "the lighting mode " + std::string(row->word) + " has no option '" + name +
                         "'; it has " + names();
                return false;
            }
            // Duplicates are found by option number, so naming one option by its word and by its
            // label also counts as twice.
            if (std::find(seen.begin(), seen.end(), n) != seen.end()) {
                *error = "the option " + name + " is given twice";
                return false;
            }
            seen.push_back(n);
            const int type = o.Type(n);
            const uint32_t value = LightingValueOfWord(type, valueWord);
            // On any failure the settings applied before it stay in o.
            if (value == 0) {
                std::string offered;
                for (uint32_t v : LightingOptionValues(type))
                    offered += (offered.empty() ? "" : ", ") + LightingValueWord(type, v);
                *error = "'" + valueWord + "' is no value of " + name + "; it takes " + offered;
                return false;
            }
            o.value[n] = value;
            o.keepStored[n] = false;
            // A new effect resets its parameter to that effect's default, which a parameter
            // setting in the second pass then overwrites; effect steady sets option 6 to 9, shown
            // as 85%.
            if (n == 5 || n == 8) {
                o.value[n + 1] = EffectParameterDefault(value);
                o.keepStored[n + 1] = false;
            }
        }
    return true;
}

LightingOptions LightingModeDefaults(int mode) {
    LightingOptions o;
    const LightingRow* row = FindLightingRow(mode);
    // An unknown mode gives mode 0 with every option empty.
    if (!row) return o;
    o.mode = mode;
    // keepStored stays all false and options outside the row stay 0; mode 3 gives speed 1, level
    // 3, effect 2 and parameter 1, shown as 1 Hz, 3, pulse and 4 S.
    for (const LightingRowOption& option : row->options)
        o.value[option.option] = option.defaultValue;
    return o;
}

}  // namespace velmar
