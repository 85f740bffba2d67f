/*
 * Converts between an exported profile image (a ProfileData followed by the macro slots) and a
 * JSON document of format "velmar-profile", version 1. ProfileFileJson writes settings as words
 * wherever reading those words back gives the same bytes, and otherwise adds raw numbers, hex
 * codes or hex bytes, so an image survives the round trip. ProfileFileFromJson reads the macro
 * list first, so that button functions naming macros are resolved among the file's own slots, and
 * only then the profile. A Reader carries the path of the first bad field
 * ("profile.dpiStages[2].x") into the error text.
 */
#include "cli/profile_json.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>

#include "config/sensors.h"
#include "model/function_menu.h"
#include "model/key_names.h"
#include "model/lighting.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/utf.h"
#include "store/profile_files.h"

namespace velmar::cli {

namespace {

using json = nlohmann::ordered_json;

// The reader requires "format" and "version" to equal these exactly; any other value is refused.
constexpr const char* kFormat = "velmar-profile";
constexpr int kVersion = 1;
// The top pixel of the first button's row in the built-in layout. Row k starts at kKeyTop + k *
// kKeyRowPitch, so button index 2 spans 202 to 232.
constexpr int kKeyTop = 116;
constexpr int kKeyRowPitch = 43;  // the built-in row gap of 13 and the row's 30 pixels

// Lowercase and zero-padded to digits, after "0x": Hex(0x500, 6) gives "0x000500". A value wider
// than digits keeps all its digits, and ParseHex reads up to eight back.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// Two lowercase digits per byte, high nibble first, in memory order; Reader::Bytes reads exactly
// this form back.
std::string HexBytes(const void* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Lets the writer leave out reserved areas and macro slots that are all zero, which is what the
// reader fills in when they are absent.
bool AllZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// A button's place in the key matrix and its row on the button page, as a profile usually holds
// them: the document names them only where a profile has others. The matrix position is the
// button's own; the row's rectangle is the built-in layout's where the button has its built-in
// default function (copied from the default key table), and empty where a function was chosen
// for it (a new assignment starts empty).
void CanonicalPlace(int button, KeyAssignment& a) {
    // The matrix position is always reset to the button's own, whichever branch follows.
    a.MatrixPos = button + 1;
    const uint32_t descriptor = uint32_t(BuiltInSensorCfg(0).KeyTable[button]);
    // Rebuilds the built-in function code from the key table entry: the low byte goes to the top
    // byte and the second byte to the low byte. For example, 0x0201 gives 0x01000002. Only an
    // assignment with exactly this code gets the built-in rectangle.
    const uint32_t builtIn = (descriptor & 0xFF) << 24 | ((descriptor >> 8) & 0xFF);
    if (a.dwFunID != builtIn) {
        std::fill(std::begin(a.rcKey), std::end(a.rcKey), 0);
        return;
    }
    // The built-in rectangle runs from x 90 to 224 and is 30 pixels tall. Button index 0 gets top
    // 116 and bottom 146.
    a.rcKey[0] = 90;
    a.rcKey[1] = kKeyTop + button * kKeyRowPitch;
    a.rcKey[2] = 224;
    a.rcKey[3] = a.rcKey[1] + 30;
}

// 0 and 1 become false and true, and any other value stays a number. Reader::Flag accepts both
// forms, so the stored value comes back unchanged.
json BoolOrInt(int32_t value) {
    if (value == 0 || value == 1) return json(value == 1);
    return json(value);
}

// "0x" and one to eight hexadecimal digits.
bool ParseHex(const std::string& text, uint32_t* value) {
    // A length of 3 to 10 means one to eight digits after "0x", so the value always fits in 32
    // bits. "0x" alone, a sign or spaces are refused.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    uint32_t v = 0;
    for (char c : text.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::tolower(c) - 'a' + 10);
    }
    *value = v;
    return true;
}

// Splits on spaces and tabs only. Runs of them, and leading or trailing ones, give no empty words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The macro of the file's slots a name stands for: one identity, whatever slots hold it.
const MacroRecord* FileMacroNamed(const MacroListType& macros, std::string_view name,
                                  std::string* error) {
    // Names are compared case-insensitively in UTF-16 against each slot's name field.
    const std::u16string wanted = platform::ToUtf16(name);
    const MacroRecord* found = nullptr;
    for (const auto& m : macros) {
        if (!platform::EqualsNoCase(FieldText(m->Name), wanted)) continue;
        // Several slots holding the same Id count as one macro. Only two different Ids under one
        // name make the name ambiguous.
        if (found && found->Id != m->Id) {
            *error = "two macros of the file are named " + std::string(name);
            return nullptr;
        }
        found = m.get();
    }
    // An empty list, or one with no such name, leaves found null and sets the message.
    if (!found) *error = "no macro of the file is named " + std::string(name);
    return found;
}

// The assignment a "function" text stands for: a raw function code as it is, else the words of
// `set button`, with macros named among the file's.
bool AssignmentOfFunction(const std::string& function, const MacroListType& macros,
                          KeyAssignment* out, std::string* error) {
    uint32_t raw = 0;
    // The hex form is tried first, so a text like "0x10" is always a raw code with every other
    // field zeroed, never the words of a command.
    if (ParseHex(function, &raw)) {
        *out = KeyAssignment{};
        out->dwFunID = raw;
        return true;
    }
    AssignmentWordsRules rules;
    rules.keyModeSwitch = true;  // a profile from elsewhere may hold it
    // Macros are looked up only in the file's own list, captured by reference. The list must stay
    // alive until ParseAssignmentWords returns.
    rules.findMacro = [&macros](std::string_view name, std::string* e) {
        return FileMacroNamed(macros, name, e);
    };
    return ParseAssignmentWords(Words(function), rules, out, error);
}

// ---- bytes to document ------------------------------------------------------------------------

json ButtonJson(const KeyAssignment& a, int button, const MacroListType& macros) {
    // Writes the function as words, then rebuilds the assignment from those words just as
    // ButtonFromJson will. Each extra key is written only where the rebuilt assignment differs
    // from the stored one, so reading the document back gives the same bytes.
    std::string function = AssignmentWords(a, macros);
    KeyAssignment built{};
    std::string error;
    // When the words do not parse back, the raw code is used. It always parses, giving an
    // assignment that has only dwFunID set, so every other field that differs is then written out.
    if (!AssignmentOfFunction(function, macros, &built, &error)) {
        function = Hex(a.dwFunID, 8);
        AssignmentOfFunction(function, macros, &built, &error);
    }
    // The reader applies CanonicalPlace after parsing, so the comparison must include it.
    // Otherwise matrixPos and rect would be written for every button.
    CanonicalPlace(button, built);
    json j{{"button", button + 1}, {"function", function}};
    // Raised only when the words parse back to a different code; the hex fallback always matches.
    if (built.dwFunID != a.dwFunID) j["functionCode"] = Hex(a.dwFunID, 8);
    if (built.dwMacroID != a.dwMacroID) j["macroId"] = Hex(a.dwMacroID, 6);
    if (std::memcmp(built.stCombo, a.stCombo, sizeof a.stCombo) != 0)
        j["comboBytes"] = HexBytes(a.stCombo, sizeof a.stCombo);
    if (std::memcmp(built.stFire, a.stFire, sizeof a.stFire) != 0)
        j["fireBytes"] = HexBytes(a.stFire, sizeof a.stFire);
    if (built.MatrixPos != a.MatrixPos) j["matrixPos"] = a.MatrixPos;
    if (std::memcmp(built.rcKey, a.rcKey, sizeof a.rcKey) != 0)
        j["rect"] = {{"left", a.rcKey[0]},
                     {"top", a.rcKey[1]},
                     {"right", a.rcKey[2]},
                     {"bottom", a.rcKey[3]}};
    return j;
}

// The lighting bytes (swRGB, nrRGB) that a mode and its option words give.
void LightingBytes(const LightingOptions& o, uint8_t (&bytes)[8]) {
    // Starts from a zeroed profile, so any byte StoreLighting does not set is zero.
    // LightingFromJson zeroes swRGB and nrRGB before StoreLighting for the same reason. The eight
    // bytes are the first four of swRGB and the first four of nrRGB.
    ProfileData p{};
    StoreLighting(o, p);
    std::memcpy(bytes, &p.swRGB, 4);
    std::memcpy(bytes + 4, &p.nrRGB, 4);
}

json LightingJson(const ProfileData& p) {
    // The words are kept only when the mode's defaults, with those words applied, give back the
    // stored eight bytes exactly. Otherwise the seven raw fields are written, which
    // LightingFromJson reads when "mode" is absent.
    const LightingOptions shown = LightingOfProfile(p);
    const auto words = LightingOptionWords(shown);
    // A mode with no table row, or one that yields no option words, goes straight to the raw form.
    if (const LightingRow* row = FindLightingRow(shown.mode); row && !words.empty()) {
        LightingOptions rebuilt = LightingModeDefaults(row->mode);
        std::string error;
        uint8_t built[8], stored[8];
        std::memcpy(stored, &p.swRGB, 4);
        std::memcpy(stored + 4, &p.nrRGB, 4);
        if (SetLightingWords(rebuilt, words, &error)) {
            LightingBytes(rebuilt, built);
            if (std::memcmp(built, stored, sizeof built) == 0) {
                json j{{"mode", row->word}};
                for (const auto& [name, value] : words)
                    j[name] = value;
                return j;
            }
        }
    }
    return json{{"effectMode", p.swRGB.Mode},
                {"effectParameter1", p.swRGB.Parameter1},
                {"effectParameter2", p.swRGB.Parameter2},
                {"effectReserved", p.swRGB.reserved},
                {"baseMode", p.nrRGB.Mode},
                {"baseFixed", p.nrRGB.Fixed},
                {"baseParameter", p.nrRGB.Parameter}};
}

// The name as text: at most the 19 characters a name holds (a field without its terminating zero
// gives the rest through its units).
std::string NameText(const char16_t (&field)[kNameChars]) {
    return platform::ToUtf8(platform::Utf16Head(FieldText(field), kNameChars - 1));
}

// Whether a name field is the name text gives back.
bool NameRoundTrips(const char16_t (&field)[kNameChars]) {
    // Compares all kNameChars units of the rebuilt field with the stored one. When they differ,
    // the writer adds nameUnits, which the reader applies after "name" so that the exact units
    // win.
    char16_t rebuilt[kNameChars];
    SetFieldText(rebuilt, platform::ToUtf16(NameText(field)));
    return std::memcmp(rebuilt, field, sizeof rebuilt) == 0;
}

// Every unit of the field, terminator and anything after it included, so the array always has
// kNameChars entries, as Reader::Units requires.
json NameUnits(const char16_t (&field)[kNameChars]) {
    json units = json::array();
    for (char16_t c : field)
        units.push_back(uint16_t(c));
    return units;
}

// A rate in hertz whose decimal digits are the stored value's hexadecimal ones (0x500: 500).
long RateHz(int32_t stored) {
    // The limit of seven hex digits matches the reader's highest rate, 9999999. Zero, negative
    // values or any digit a to f give -1, and the writer then stores rateValue instead.
    if (stored <= 0 || stored > 0x9999999) return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(stored));
    for (const char* c = text; *c; ++c)
        if (*c > '9') return -1;
    return std::stol(text);
}

json MacroJson(const MacroRecord& m, int slot) {
    json j{{"slot", slot}, {"id", Hex(m.Id, 6)}, {"name", NameText(m.Name)}};
    // Modes 1 and 2 are written as loop words, with loopCount only when it is not 1, because the
    // reader starts LoopCount at 1. Any other mode writes the count as "loop", and a mode outside
    // 0 to 2 is also written as "mode".
    if (m.Mode == 1)
        j["loop"] = "while-held";
    else if (m.Mode == 2)
        j["loop"] = "until-pressed";
    else
        j["loop"] = m.LoopCount;
    if ((m.Mode == 1 || m.Mode == 2) && m.LoopCount != 1) j["loopCount"] = m.LoopCount;
    if (m.Mode < 0 || m.Mode > 2) j["mode"] = m.Mode;
    j["autoDelay"] = BoolOrInt(m.bAutoDelay);
    const std::string text = MacroEventsText(m);
    MacroEvent events[kMacroEvents] = {};
    std::string error;
    // The event text is kept only when parsing it into a zeroed array gives back the stored events
    // exactly. Empty text stands for all-zero events, and the reader skips parsing it. Anything
    // else is written as raw bytes.
    const bool parsed = text.empty() || ParseMacroEvents(text, events, &error) >= 0;
    if (parsed && std::memcmp(events, m.Events, sizeof events) == 0)
        j["events"] = text;
    else
        j["eventBytes"] = HexBytes(m.Events, sizeof m.Events);
    // Fields equal to what MacroFromJson starts with (the standard magic, zero) are left out.
    if (m.Magic != kMacroMagic) j["magic"] = Hex(m.Magic, 8);
    if (m.BufferID != 0) j["bufferId"] = m.BufferID;
    if (!NameRoundTrips(m.Name)) j["nameUnits"] = NameUnits(m.Name);
    if (m.reserved != 0) j["reserved"] = m.reserved;
    return j;
}

// ---- document to bytes ------------------------------------------------------------------------

// Reads one document, remembering where it is for the messages.
class Reader {
  public:
    // error_ must outlive the Reader. Every check returns false through Fail after setting the
    // message, so callers stop at the first failure and chain checks with &&.
    explicit Reader(std::string* error) : error_(error) {}

    bool Fail(const std::string& at, const std::string& what) {
        *error_ = at + ": " + what;
        return false;
    }
    // An object with no key beyond those allowed, and every required one.
    bool Object(const json& j, const std::string& at, std::initializer_list<const char*> allowed,
                std::initializer_list<const char*> required = {}) {
        // Unknown keys are refused before missing ones. Callers index the const document with []
        // for keys they read without contains(), and nlohmann's const operator[] needs the key to
        // exist, so every such key must be listed as required.
        if (!j.is_object()) return Fail(at, "must be an object");
        for (const auto& item : j.items()) {
            const std::string& key = item.key();
            if (std::none_of(allowed.begin(), allowed.end(),
                             [&key](const char* a) { return key == a; }))
                return Fail(at, "has no field '" + key + "'");
        }
        for (const char* key : required)
            if (!j.contains(key)) return Fail(at, "needs the field '" + std::string(key) + "'");
        return true;
    }
    bool Integer(const json& j, const std::string& at, int64_t min, int64_t max, int64_t* out) {
        if (!j.is_number_integer()) return Fail(at, "must be a whole number");
        // Unsigned values above INT64_MAX are clamped so that they fail the range check instead of
        // wrapping to a negative number.
        const int64_t v = j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT64_MAX)
                              ? INT64_MAX
                              : j.get<int64_t>();
        if (v < min || v > max)
            return Fail(at, "must be from " + std::to_string(min) + " to " + std::to_string(max));
        *out = v;
        return true;
    }
    template <typename T>
    bool Field(const json& j, const std::string& at, T* out) {
        int64_t v = 0;
        // The range is T's own, so the narrowing cast below never changes the value: 70000 for an
        // int16_t field fails here.
        if (!Integer(j, at, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v))
            return false;
        *out = T(v);
        return true;
    }
    bool String(const json& j, const std::string& at, std::string* out) {
        if (!j.is_string()) return Fail(at, "must be a text");
        *out = j.get<std::string>();
        return true;
    }
    bool HexValue(const json& j, const std::string& at, uint32_t* out) {
        std::string text;
        if (!String(j, at, &text)) return false;
        if (!ParseHex(text, out)) return Fail(at, "must be 0x and one to eight hexadecimal digits");
        return true;
    }
    bool Bytes(const json& j, const std::string& at, void* out, size_t size) {
        std::string text;
        if (!String(j, at, &text)) return false;
        // The length must be exactly two digits per byte, so the stoul calls below always get two
        // valid hex digits and cannot throw.
        if (text.size() != 2 * size || !std::all_of(text.begin(), text.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            }))
            return Fail(at, "must be " + std::to_string(2 * size) + " hexadecimal digits");
        auto* bytes = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(std::stoul(text.substr(2 * i, 2), nullptr, 16));
        return true;
    }
    // true/false for 1/0, or the number itself.
    bool Flag(const json& j, const std::string& at, int32_t* out) {
        if (j.is_boolean()) {
            *out = j.get<bool>() ? 1 : 0;
            return true;
        }
        if (j.is_number_integer()) return Field(j, at, out);
        return Fail(at, "must be true, false or a whole number");
    }
    bool Name(const json& j, const std::string& at, char16_t (&field)[kNameChars]) {
        std::string text;
        if (!String(j, at, &text)) return false;
        const std::u16string name = platform::ToUtf16(text);
        // The length is counted in UTF-16 units; at most kNameChars - 1 leaves room for the
        // terminating zero.
        if (name.size() > size_t(kNameChars - 1))
            return Fail(at, "has more than " + std::to_string(kNameChars - 1) + " characters");
        SetFieldText(field, name);
        return true;
    }
    bool Units(const json& j, const std::string& at, char16_t (&field)[kNameChars]) {
        // The field is overwritten entirely, terminator included, with exactly kNameChars values
        // from 0 to 65535.
        if (!j.is_array() || j.size() != size_t(kNameChars))
            return Fail(at, "must hold " + std::to_string(kNameChars) + " numbers");
        for (size_t i = 0; i < j.size(); ++i) {
            uint16_t unit = 0;
            if (!Field(j[i], at + "[" + std::to_string(i) + "]", &unit)) return false;
            field[i] = char16_t(unit);
        }
        return true;
    }

  private:
    std::string* error_;
};

bool MacroFromJson(Reader& r, const json& j, const std::string& at, MacroRecord* m, int* slot) {
    if (!r.Object(j, at,
                  {"slot", "id", "name", "loop", "loopCount", "mode", "autoDelay", "events",
                   "eventBytes", "magic", "bufferId", "nameUnits", "reserved"},
                  {"slot", "id", "name", "loop", "autoDelay"}))
        return false;
    *m = MacroRecord{};
    m->Magic = kMacroMagic;
    int64_t n = 0;
    // The slot is 1 to kExportedMacroSlots, so slot - 1 indexes the slot arrays of
    // ProfileFileFromJson safely.
    if (!r.Integer(j["slot"], at + ".slot", 1, kExportedMacroSlots, &n)) return false;
    *slot = int(n);
    uint32_t id = 0;
    if (!r.HexValue(j["id"], at + ".id", &id)) return false;
    m->Id = id;
    if (!r.Name(j["name"], at + ".name", m->Name)) return false;
    const json& loop = j["loop"];
    // 1 is the count for the loop words. A numeric loop replaces it, and loopCount, when given,
    // replaces either.
    m->LoopCount = 1;
    if (loop.is_string()) {
        const std::string how = loop.get<std::string>();
        if (how == "while-held")
            m->Mode = 1;
        else if (how == "until-pressed")
            m->Mode = 2;
        else
            return r.Fail(at + ".loop", "must be until-pressed, while-held or a count");
    } else if (!r.Field(loop, at + ".loop", &m->LoopCount)) {
        return false;
    }
    if (j.contains("loopCount") && !r.Field(j["loopCount"], at + ".loopCount", &m->LoopCount))
        return false;
    // Read after loop, so an explicit mode overrides the one a loop word set.
    if (j.contains("mode") && !r.Field(j["mode"], at + ".mode", &m->Mode)) return false;
    if (!r.Flag(j["autoDelay"], at + ".autoDelay", &m->bAutoDelay)) return false;
    // Exactly one of the two must be present; both or neither is refused.
    if (j.contains("events") == j.contains("eventBytes"))
        return r.Fail(at, "needs either 'events' or 'eventBytes'");
    if (j.contains("events")) {
        std::string text, error;
        if (!r.String(j["events"], at + ".events", &text)) return false;
        // Empty text leaves the events zero, matching what MacroJson writes for all-zero events.
        if (!text.empty() && ParseMacroEvents(text, m->Events, &error) < 0)
            return r.Fail(at + ".events", error);
    } else if (!r.Bytes(j["eventBytes"], at + ".eventBytes", m->Events, sizeof m->Events)) {
        return false;
    }
    if (j.contains("magic") && !r.HexValue(j["magic"], at + ".magic", &m->Magic)) return false;
    if (j.contains("bufferId") && !r.Field(j["bufferId"], at + ".bufferId", &m->BufferID))
        return false;
    // Read after "name" so that the exact units replace the field built from the text.
    if (j.contains("nameUnits") && !r.Units(j["nameUnits"], at + ".nameUnits", m->Name))
        return false;
    if (j.contains("reserved") && !r.Field(j["reserved"], at + ".reserved", &m->reserved))
        return false;
    return true;
}

bool ButtonFromJson(Reader& r, const json& j, const std::string& at, int button,
                    const MacroListType& macros, KeyAssignment* a) {
    if (!r.Object(j, at,
                  {"button", "function", "functionCode", "macroId", "comboBytes", "fireBytes",
                   "matrixPos", "rect"},
                  {"button", "function"}))
        return false;
    int64_t n = 0;
    // The button number must equal its position in the list, so buttons cannot be reordered or
    // skipped.
    if (!r.Integer(j["button"], at + ".button", button + 1, button + 1, &n)) return false;
    std::string function, error;
    if (!r.String(j["function"], at + ".function", &function)) return false;
    if (!AssignmentOfFunction(function, macros, a, &error)) return r.Fail(at + ".function", error);
    // The same order as ButtonJson's comparison: parse the function, set the canonical place, then
    // let each explicit field override.
    CanonicalPlace(button, *a);
    if (j.contains("functionCode") &&
        !r.HexValue(j["functionCode"], at + ".functionCode", &a->dwFunID))
        return false;
    if (j.contains("macroId") && !r.HexValue(j["macroId"], at + ".macroId", &a->dwMacroID))
        return false;
    if (j.contains("comboBytes") &&
        !r.Bytes(j["comboBytes"], at + ".comboBytes", a->stCombo, sizeof a->stCombo))
        return false;
    if (j.contains("fireBytes") &&
        !r.Bytes(j["fireBytes"], at + ".fireBytes", a->stFire, sizeof a->stFire))
        return false;
    if (j.contains("matrixPos") && !r.Field(j["matrixPos"], at + ".matrixPos", &a->MatrixPos))
        return false;
    if (j.contains("rect")) {
        const json& rect = j["rect"];
        const std::string ra = at + ".rect";
        if (!r.Object(rect, ra, {"left", "top", "right", "bottom"},
                      {"left", "top", "right", "bottom"}) ||
            !r.Field(rect["left"], ra + ".left", &a->rcKey[0]) ||
            !r.Field(rect["top"], ra + ".top", &a->rcKey[1]) ||
            !r.Field(rect["right"], ra + ".right", &a->rcKey[2]) ||
            !r.Field(rect["bottom"], ra + ".bottom", &a->rcKey[3]))
            return false;
    }
    return true;
}

bool LightingFromJson(Reader& r, const json& j, const std::string& at, ProfileData* p) {
    if (!j.is_object()) return r.Fail(at, "must be an object");
    // Without "mode", the raw form applies, and all seven fields are then required.
    if (!j.contains("mode")) {
        if (!r.Object(j, at,
                      {"effectMode", "effectParameter1", "effectParameter2", "effectReserved",
                       "baseMode", "baseFixed", "baseParameter"},
                      {"effectMode", "effectParameter1", "effectParameter2", "effectReserved",
                       "baseMode", "baseFixed", "baseParameter"}))
            return false;
        return r.Field(j["effectMode"], at + ".effectMode", &p->swRGB.Mode) &&
               r.Field(j["effectParameter1"], at + ".effectParameter1", &p->swRGB.Parameter1) &&
               r.Field(j["effectParameter2"], at + ".effectParameter2", &p->swRGB.Parameter2) &&
               r.Field(j["effectReserved"], at + ".effectReserved", &p->swRGB.reserved) &&
               r.Field(j["baseMode"], at + ".baseMode", &p->nrRGB.Mode) &&
               r.Field(j["baseFixed"], at + ".baseFixed", &p->nrRGB.Fixed) &&
               r.Field(j["baseParameter"], at + ".baseParameter", &p->nrRGB.Parameter);
    }
    std::string mode;
    if (!r.String(j["mode"], at + ".mode", &mode)) return false;
    const LightingRow* row = LightingRowOfWord(mode);
    // A word that finds a row but is not the row's own word is refused too.
    if (!row || mode != row->word)
        return r.Fail(at + ".mode", "must be steady, pulse, neon or fixed");
    std::vector<std::pair<std::string, std::string>> settings;
    // Every key other than "mode" is passed on as an option word with a text value; which keys are
    // valid is left to SetLightingWords.
    for (const auto& [key, value] : j.items()) {
        if (key == "mode") continue;
        std::string text;
        if (!r.String(value, at + "." + key, &text)) return false;
        settings.emplace_back(key, text);
    }
    LightingOptions o = LightingModeDefaults(row->mode);
    std::string error;
    if (!SetLightingWords(o, settings, &error)) return r.Fail(at, error);
    // Zeroed before StoreLighting, as LightingBytes does, so the bytes match those the writer
    // compared.
    p->swRGB = {};
    p->nrRGB = {};
    StoreLighting(o, *p);
    return true;
}

bool StageFromJson(Reader& r, const json& j, const std::string& at, DpiStage* s) {
    if (!r.Object(j, at, {"x", "y", "colour", "colourValue", "on", "disabled"}, {"x", "y"}))
        return false;
    if (!r.Field(j["x"], at + ".x", &s->X) || !r.Field(j["y"], at + ".y", &s->Y)) return false;
    if (j.contains("colour") == j.contains("colourValue"))
        return r.Fail(at, "needs either 'colour' or 'colourValue'");
    if (j.contains("colour")) {
        std::string text;
        if (!r.String(j["colour"], at + ".colour", &text)) return false;
        if (text.size() != 7 || text[0] != '#' ||
            !std::all_of(text.begin() + 1, text.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return r.Fail(at + ".colour", "must be #rrggbb");
        // "#rrggbb" is stored with red in the low byte and blue in bits 16 to 23: "#102030" gives
        // 0x302010. The writer uses this form only when the top byte is zero.
        const uint32_t rgb = uint32_t(std::stoul(text.substr(1), nullptr, 16));
        s->Color = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    } else if (!r.Field(j["colourValue"], at + ".colourValue", &s->Color)) {
        return false;
    }
    if (j.contains("on") == j.contains("disabled"))
        return r.Fail(at, "needs either 'on' or 'disabled'");
    if (j.contains("on")) {
        if (!j["on"].is_boolean()) return r.Fail(at + ".on", "must be true or false");
        // "on": true is stored as bDisable 0, and false as 1.
        s->bDisable = j["on"].get<bool>() ? 0 : 1;
    } else if (!r.Field(j["disabled"], at + ".disabled", &s->bDisable)) {
        return false;
    }
    return true;
}

bool PointerFromJson(Reader& r, const json& j, const std::string& at, WinMouseSettings* w) {
    if (!r.Object(j, at, {"speed", "scrollLines", "doubleClick", "precision", "trails"},
                  {"speed", "scrollLines", "doubleClick", "precision", "trails"}))
        return false;
    // "screen" stands for kWheelOneScreen. The writer uses it whenever WheelLines has that value,
    // so that number never appears as a count.
    if (j["scrollLines"].is_string()) {
        if (j["scrollLines"].get<std::string>() != "screen")
            return r.Fail(at + ".scrollLines", "must be a number of lines or screen");
        w->WheelLines = kWheelOneScreen;
    } else if (!r.Field(j["scrollLines"], at + ".scrollLines", &w->WheelLines)) {
        return false;
    }
    return r.Field(j["speed"], at + ".speed", &w->PointerSpeed) &&
           r.Field(j["doubleClick"], at + ".doubleClick", &w->DoubleClickTime) &&
           r.Flag(j["precision"], at + ".precision", &w->EnhancePrecision) &&
           r.Field(j["trails"], at + ".trails", &w->Trails);
}

bool ProfileFromJson(Reader& r, const json& j, const MacroListType& macros, ProfileData* p) {
    const std::string at = "profile";
    if (!r.Object(
            j, at,
            {"id", "magic", "name", "nameUnits", "sensor", "keyMode", "keyModeValue", "rate",
             "rateValue", "xySplit", "dpiStages", "lighting", "pointer", "keyModes", "reserved1",
             "reserved2", "reserved3"},
            {"id", "name", "sensor", "xySplit", "dpiStages", "lighting", "pointer", "keyModes"}))
        return false;
    *p = ProfileData{};
    // The profile starts zeroed with the standard magic, and an explicit "magic" replaces it.
    p->Magic = kProfileMagic;
    if (!r.HexValue(j["id"], at + ".id", &p->Id)) return false;
    if (j.contains("magic") && !r.HexValue(j["magic"], at + ".magic", &p->Magic)) return false;
    if (!r.Name(j["name"], at + ".name", p->Name)) return false;
    if (j.contains("nameUnits") && !r.Units(j["nameUnits"], at + ".nameUnits", p->Name))
        return false;
    uint32_t sensor = 0;
    if (!r.HexValue(j["sensor"], at + ".sensor", &sensor)) return false;
    p->Sensor = int32_t(sensor);

    if (j.contains("keyMode") == j.contains("keyModeValue"))
        return r.Fail(at, "needs either 'keyMode' or 'keyModeValue'");
    int64_t n = 0;
    if (j.contains("keyMode")) {
        if (!r.Integer(j["keyMode"], at + ".keyMode", 1, kKeyModes, &n)) return false;
        // keyMode counts from 1 in the document and from 0 in the profile: keyMode 1 is stored as
        // 0.
        p->KeyMode = int32_t(n - 1);
    } else if (!r.Field(j["keyModeValue"], at + ".keyModeValue", &p->KeyMode)) {
        return false;
    }
    if (j.contains("rate") == j.contains("rateValue"))
        return r.Fail(at, "needs either 'rate' or 'rateValue'");
    if (j.contains("rate")) {
        if (!r.Integer(j["rate"], at + ".rate", 1, 9999999, &n)) return false;
        // The decimal digits are read as hexadecimal, the reverse of RateHz: rate 500 is stored as
        // 0x500 and 1000 as 0x1000.
        p->ReportRate = int32_t(std::stol(std::to_string(n), nullptr, 16));
    } else if (!r.Field(j["rateValue"], at + ".rateValue", &p->ReportRate)) {
        return false;
    }
    if (!r.Flag(j["xySplit"], at + ".xySplit", &p->XYSeparate)) return false;

    const json& stages = j["dpiStages"];
    // The counts must be exact; there is no default for a missing stage or button.
    if (!stages.is_array() || stages.size() != size_t(kDpiStages))
        return r.Fail(at + ".dpiStages", "must hold " + std::to_string(kDpiStages) + " stages");
    for (int i = 0; i < kDpiStages; ++i)
        if (!StageFromJson(r, stages[size_t(i)], at + ".dpiStages[" + std::to_string(i) + "]",
                           &p->DPI[i]))
            return false;
    if (!LightingFromJson(r, j["lighting"], at + ".lighting", p)) return false;
    if (!PointerFromJson(r, j["pointer"], at + ".pointer", &p->WinMouse)) return false;

    const json& modes = j["keyModes"];
    if (!modes.is_array() || modes.size() != size_t(kKeyModes))
        return r.Fail(at + ".keyModes", "must hold " + std::to_string(kKeyModes) + " key modes");
    for (int m = 0; m < kKeyModes; ++m) {
        const json& mode = modes[size_t(m)];
        const std::string ma = at + ".keyModes[" + std::to_string(m) + "]";
        // Each key mode's number must equal its position, as with buttons.
        if (!r.Object(mode, ma, {"keyMode", "buttons"}, {"keyMode", "buttons"}) ||
            !r.Integer(mode["keyMode"], ma + ".keyMode", m + 1, m + 1, &n))
            return false;
        const json& buttons = mode["buttons"];
        if (!buttons.is_array() || buttons.size() != size_t(kKeysPerMode))
            return r.Fail(ma + ".buttons",
                          "must hold " + std::to_string(kKeysPerMode) + " buttons");
        for (int k = 0; k < kKeysPerMode; ++k)
            if (!ButtonFromJson(r, buttons[size_t(k)], ma + ".buttons[" + std::to_string(k) + "]",
                                k, macros, &p->Key[m][k]))
                return false;
    }
    // A reserved area that is absent stays zero, which is what the writer leaves out.
    for (auto [key, field, size] :
         {std::tuple{"reserved1", static_cast<void*>(p->reserved1), sizeof p->reserved1},
          std::tuple{"reserved2", static_cast<void*>(p->reserved2), sizeof p->reserved2},
          std::tuple{"reserved3", static_cast<void*>(p->reserved3), sizeof p->reserved3}})
        if (j.contains(key) && !r.Bytes(j[key], at + "." + key, field, size)) return false;
    return true;
}

}  // namespace

json ProfileFileJson(std::span<const uint8_t> image) {
    // A shorter image is padded with zeros and a longer one cut to kExportedProfileSize, so the
    // copies below always read within the buffer.
    uint8_t bytes[kExportedProfileSize] = {};
    std::memcpy(bytes, image.data(), std::min(image.size(), sizeof bytes));
    ProfileData p;
    std::memcpy(&p, bytes, sizeof p);
    MacroRecord slots[kExportedMacroSlots];
    std::memcpy(slots, bytes + sizeof p, sizeof slots);
    MacroListType macros;
    // Only slots with a nonzero Id are offered for naming macros in button functions, as in
    // ProfileFileFromJson.
    for (const MacroRecord& m : slots)
        if (m.Id != 0) macros.push_back(std::make_unique<MacroRecord>(m));

    json profile{{"id", Hex(p.Id, 6)}};
    if (p.Magic != kProfileMagic) profile["magic"] = Hex(p.Magic, 8);
    profile["name"] = NameText(p.Name);
    if (!NameRoundTrips(p.Name)) profile["nameUnits"] = NameUnits(p.Name);
    profile["sensor"] = Hex(uint32_t(p.Sensor), 4);
    if (p.KeyMode >= 0 && p.KeyMode < kKeyModes)
        profile["keyMode"] = p.KeyMode + 1;
    else
        profile["keyModeValue"] = p.KeyMode;
    if (const long hz = RateHz(p.ReportRate); hz > 0)
        profile["rate"] = hz;
    else
        profile["rateValue"] = p.ReportRate;
    profile["xySplit"] = BoolOrInt(p.XYSeparate);
    json stages = json::array();
    for (const DpiStage& s : p.DPI) {
        json stage{{"x", s.X}, {"y", s.Y}};
        // A colour with anything in the top byte cannot be written as "#rrggbb" and is kept as a
        // number.
        if ((s.Color & 0xFF000000) == 0) {
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%02x%02x%02x", s.Color & 0xFF,
                          (s.Color >> 8) & 0xFF, (s.Color >> 16) & 0xFF);
            stage["colour"] = colour;
        } else {
            stage["colourValue"] = s.Color;
        }
        // Only 0 and 1 map to "on"; any other value is written as "disabled" so it survives.
        if (s.bDisable == 0 || s.bDisable == 1)
            stage["on"] = s.bDisable == 0;
        else
            stage["disabled"] = s.bDisable;
        stages.push_back(stage);
    }
    profile["dpiStages"] = stages;
    profile["lighting"] = LightingJson(p);
    const WinMouseSettings& w = p.WinMouse;
    profile["pointer"] = {
        {"speed", w.PointerSpeed},
        {"scrollLines", w.WheelLines == kWheelOneScreen ? json("screen") : json(w.WheelLines)},
        {"doubleClick", w.DoubleClickTime},
        {"precision", BoolOrInt(w.EnhancePrecision)},
        {"trails", w.Trails}};
    json modes = json::array();
    for (int m = 0; m < kKeyModes; ++m) {
        json buttons = json::array();
        for (int k = 0; k < kKeysPerMode; ++k)
            buttons.push_back(ButtonJson(p.Key[m][k], k, macros));
        modes.push_back({{"keyMode", m + 1}, {"buttons", buttons}});
    }
    profile["keyModes"] = modes;
    if (!AllZero(p.reserved1, sizeof p.reserved1))
        profile["reserved1"] = HexBytes(p.reserved1, sizeof p.reserved1);
    if (!AllZero(p.reserved2, sizeof p.reserved2))
        profile["reserved2"] = HexBytes(p.reserved2, sizeof p.reserved2);
    if (!AllZero(p.reserved3, sizeof p.reserved3))
        profile["reserved3"] = HexBytes(p.reserved3, sizeof p.reserved3);

    json macroSlots = json::array();
    // Slots that are entirely zero are left out. A slot keeps its 1-based number, so gaps survive
    // and are filled with zeros on reading.
    for (size_t i = 0; i < kExportedMacroSlots; ++i)
        if (!AllZero(&slots[i], sizeof slots[i]))
            macroSlots.push_back(MacroJson(slots[i], int(i + 1)));
    return json{
        {"format", kFormat}, {"version", kVersion}, {"profile", profile}, {"macros", macroSlots}};
}

bool ProfileFileFromJson(const json& doc, std::vector<uint8_t>* image, std::string* error) {
    Reader r(error);
    // "$schema" is allowed but ignored.
    if (!r.Object(doc, "the document", {"$schema", "format", "version", "profile", "macros"},
                  {"format", "version", "profile", "macros"}))
        return false;
    // Exact JSON equality, so a version given as 1.0 or "1" is refused.
    if (doc["format"] != kFormat) return r.Fail("format", std::string("must be ") + kFormat);
    if (doc["version"] != kVersion) return r.Fail("version", "must be " + std::to_string(kVersion));
    const json& list = doc["macros"];
    if (!list.is_array() || list.size() > kExportedMacroSlots)
        return r.Fail("macros", "must be a list of at most 8 macros");
    MacroRecord slots[kExportedMacroSlots] = {};
    // Marks the slots seen so far, so a slot given twice is refused instead of silently replaced.
    bool used[kExportedMacroSlots] = {};
    MacroListType macros;
    // The macros are read before the profile, so button functions can name them.
    for (size_t i = 0; i < list.size(); ++i) {
        MacroRecord m;
        int slot = 0;
        const std::string at = "macros[" + std::to_string(i) + "]";
        if (!MacroFromJson(r, list[i], at, &m, &slot)) return false;
        if (used[slot - 1]) return r.Fail(at + ".slot", "is given twice");
        used[slot - 1] = true;
        // Slots the list does not mention stay zero.
        slots[slot - 1] = m;
        if (m.Id != 0) macros.push_back(std::make_unique<MacroRecord>(m));
    }
    ProfileData p;
    if (!ProfileFromJson(r, doc["profile"], macros, &p)) return false;
    // The image is zero-filled to the full exported size before the profile and then the slots are
    // copied in, so any remaining bytes are zero.
    image->assign(kExportedProfileSize, 0);
    std::memcpy(image->data(), &p, sizeof p);
    std::memcpy(image->data() + sizeof p, slots, sizeof slots);
    return true;
}

}  // namespace velmar::cli
