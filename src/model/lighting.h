#pragma once
// The lighting as the lighting panel of the advanced page offers it: four modes (the panel's
// rows), each with some of the panel's nine options; every option takes the values of an option
// type. A mode and its options are stored into swRGB and nrRGB of a profile, and read back from
// them. The panel and velmarctl share these rules and names.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/profile.h"
#include "text/text_table.h"

namespace velmar {

constexpr int kLightingModes = 4;
constexpr int kLightingOptions = 9;

// The values an option type offers, in menu order; empty for a type that does not exist.
// Types: 1 brightness 5% ... 100%, 2 cycle 4 S ... 8 S, 3 cycle 0.5 S ... 7.5 S, 4 duration
// 0.5 S ... 5.0 S, 5 level 1 ... 10, 6 speed 1 Hz ... 10 Hz, 7 effect (2 pulse, 8 steady, 4 neon).
std::span<const uint32_t> LightingOptionValues(int type);
// The caption the panel shows for a value; empty for 0 and for values the type does not offer.
std::u16string LightingValueCaption(int type, uint32_t value);
// The word scripts write for a value ("85%", "4s", "0.5s", "3", "1hz", "pulse"); empty for a
// value the type does not offer.
std::string LightingValueWord(int type, uint32_t value);
// The value a word names in a type: its word, its caption, or its number without the unit
// ("85" for 85%). 0 for none.
uint32_t LightingValueOfWord(int type, std::string_view word);

// The effect parameter (options 6 and 9) follows the effect (options 5 and 8): its type (2 for
// pulse, 3 for neon, 1 for steady, 0 for no effect), the value it takes when the effect is
// chosen, and its label and word.
int EffectParameterType(uint32_t effect);
uint32_t EffectParameterDefault(uint32_t effect);
const std::u16string TextTableData::*EffectParameterLabel(uint32_t effect);  // null for none
const char* EffectParameterWord(uint32_t effect);                            // null for none

struct LightingRowOption {
    int option;  // 1 to 9
    int type;    // 0 for the effect parameter, whose type its effect gives
    std::u16string TextTableData::*label;  // null for the effect parameter
    const char* word;                      // null for the effect parameter
    uint32_t defaultValue;                 // set when the mode is chosen
};

struct LightingRow {
    int mode;  // 1 to 4
    std::u16string TextTableData::*label;
    const char* word;
    std::span<const LightingRowOption> options;
};

// The four modes in the panel's order.
std::span<const LightingRow> LightingRows();
const LightingRow* FindLightingRow(int mode);

// A chosen mode and the values of the nine options, as the panel holds them.
struct LightingOptions {
    int mode = 0;                                // 1 to 4; 0: none
    uint32_t value[kLightingOptions + 1] = {};   // by option number 1 to 9; 0: empty
    bool keepStored[kLightingOptions + 1] = {};  // shown from a value the type lacks
    // The type option n offers now (options 6 and 9 by their effect).
    int Type(int option) const;
};

// The mode and options that show a profile's lighting. A value the option's type does not offer
// shows as empty and is kept as stored (keepStored); lighting no mode shows gives mode 0.
LightingOptions LightingOfProfile(const ProfileData& profile);
// Writes the mode and its options into the profile; nothing without a mode. An option marked
// keepStored leaves its field as it is.
void StoreLighting(const LightingOptions& options, ProfileData& profile);
// What choosing a mode sets: that mode, its options' defaults, every other option empty.
LightingOptions LightingModeDefaults(int mode);

// The mode a word names: its word ("steady", "pulse", "neon", "fixed"), the label the panel shows
// (the first row of a shared label), or its number 1 to 4. Null for none.
const LightingRow* LightingRowOfWord(std::string_view word);
// The words of a mode's options, in the panel's order: (option, value) such as ("speed", "1hz").
// Empty when an option's value has no word (a stored value the panel does not offer).
std::vector<std::pair<std::string, std::string>> LightingOptionWords(
    const LightingOptions& options);
// Sets options of the chosen mode by their words, as choosing them on the panel does: the effect
// first, whose parameter then takes the effect's default unless it is given too. False with the
// reason in error (an option the mode lacks, one given twice, a value its type does not offer).
bool SetLightingWords(LightingOptions& options,
                      const std::vector<std::pair<std::string, std::string>>& settings,
                      std::string* error);

}  // namespace velmar
