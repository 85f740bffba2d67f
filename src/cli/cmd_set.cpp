// velmarctl set: one setting of a stored profile at a time, by the rules the window's pages edit
// it with: DPI values from the sensor's list (snapped to it, and said so), at least one DPI stage
// on, the left click on one button of the key mode at least, the report rates the sensor offers,
// the lighting panel's modes and options, the pointer panel's values.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/edit_session.h"
#include "config/options.h"
#include "config/sensors.h"
#include "model/function_menu.h"
#include "model/key_codes.h"
#include "model/key_names.h"
#include "model/lighting.h"
#include "platform/utf.h"
#include "text/text_table.h"

namespace velmar::cli {

namespace {

std::string ProfileName(int position) {
    return "profile " + std::to_string(position);
}

// The profile of the command after its words were read: loaded, or null after the reason.
ProfileData* Begin(const Context& ctx, int* position) {
    if (!LoadForEdit(ctx)) return nullptr;
    return EditedProfile(ctx, position);
}

// Saves pro.dct with a change of one profile, and applies it with --apply.
int SaveProfile(const Context& ctx, const std::string& note, ProfileData* profile) {
    return FinishEdit(ctx, {Saved::Profiles}, {note}, profile);
}

// Turns a 0x00BBGGRR value into "#rrggbb", red being the low byte. Example: 0x000080FF gives
// "#ff8000"; eight bytes hold the seven characters and the terminator.
std::string Colour(uint32_t colorref) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colorref & 0xFF, (colorref >> 8) & 0xFF,
                  (colorref >> 16) & 0xFF);
    return text;
}

// The value of a list nearest to a wanted one (the lower of two as near).
int Nearest(std::span<const int> values, long wanted) {
    // values must not be empty, since front() is read first. Only a strictly nearer value replaces
    // best, so of two equally near values the earlier in the list stays: with 400 and 800 listed,
    // 600 keeps 400.
    int best = values.front();
    for (int v : values)
        if (std::labs(v - wanted) < std::labs(best - wanted)) best = v;
    return best;
}

// A DPI value of the sensor's list for what was asked: the value itself, the value an alias
// stands for, or the nearest value; a note says which when it was not the value itself.
int SensorDpi(int sensor, long asked, std::vector<std::string>* notes) {
    // The only caller checks ProfileSensorKnown first, so the list is not empty by the time
    // Nearest is reached.
    const std::span<const int32_t> list = GetSensorDpiList(sensor);
    for (int32_t v : list)
        if (v == asked) return v;
    // Reached only when asked is no value of the list; the first value whose alias equals asked is
    // set, and the note names both numbers.
    for (int32_t v : list)
        if (DpiAliasOf(v) == asked) {
            notes->push_back(std::to_string(asked) + " DPI is shown for " + std::to_string(v) +
                             ", which is set");
            return v;
        }
    // Example: with 1600 and 2000 in the list, 1700 sets 1600, since it is 100 away against 300,
    // and the note says so.
    const int nearest = Nearest(list, asked);
    notes->push_back(std::to_string(asked) + " DPI is not one of the sensor's; " +
                     std::to_string(nearest) + " is set, the nearest");
    return nearest;
}

// The sensor whose DPI list the profile's stages are values of.
bool ProfileSensorKnown(const ProfileData& p) {
    // An empty DPI list marks a sensor code unknown to the sensor table; the message goes to
    // stderr and the caller fails.
    if (!GetSensorDpiList(p.Sensor).empty()) return true;
    std::fprintf(stderr, "velmarctl: the profile's sensor 0x%04x is none of the sensors\n",
                 unsigned(p.Sensor));
    return false;
}

int NoSplit(const ProfileData& p) {
    char text[80];
    std::snprintf(text, sizeof text, "the sensor 0x%04x has no separate X and Y resolutions",
                  unsigned(p.Sensor));
    return Failure(text);
}

// Separate X and Y on: every stage's Y starts at its X, as the window's check sets it.
void SplitOn(ProfileData& p) {
    // When the split is already on, the stages keep their Y values; only switching it on copies
    // each X into Y.
    if (p.XYSeparate) return;
    p.XYSeparate = 1;
    for (DpiStage& s : p.DPI)
        s.Y = s.X;
}

}  // namespace

// Takes a stage from 1 and either X or X:Y. The form of the words is checked before the profile
// loads; the stage, the sensor and, for X:Y, the sensor's split are checked after it.
int RunSetDpi(Context& ctx) {
    const long stage = Number(ctx.args[0], 1);
    const std::string& value = ctx.args[1];
    const size_t colon = value.find(':');
    const long x = Number(value.substr(0, colon), 1);
    // Without a colon, substr(0, npos) is the whole word and y stays 0, unused.
    const long y = colon == std::string::npos ? 0 : Number(value.substr(colon + 1), 1);
    if (stage < 1) return UsageError("set dpi takes a stage number from 1");
    if (x < 1 || y < 0) return UsageError("set dpi takes X, or X:Y, such as 1600 or 1600:800");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p || !CheckStage(int(stage)) || !ProfileSensorKnown(*p)) return kExitFailure;
    const bool withY = colon != std::string::npos;
    // An X:Y value needs a sensor with separate resolutions; a plain X never does.
    if (withY && !SensorHasXYSplit(p->Sensor)) return NoSplit(*p);
    std::vector<std::string> notes;
    const int dpiX = SensorDpi(p->Sensor, x, &notes);
    const int dpiY = withY ? SensorDpi(p->Sensor, y, &notes) : 0;
    DpiStage& s = p->DPI[stage - 1];
    if (withY) {
        // SplitOn must come before Y is stored: turning the split on copies each stage's X into
        // its Y, and run afterwards it would overwrite dpiY.
        SplitOn(*p);
        s.Y = dpiY;
    }
    // A plain X leaves Y as it was, so with the split already on the stage keeps its old Y.
    // Example: 1600:800 on a split sensor sets X to 1600 and Y to 800 and shows "1600:800".
    s.X = dpiX;
    std::string shown = std::to_string(s.X);
    if (p->XYSeparate) shown += ":" + std::to_string(s.Y);
    notes.push_back(ProfileName(position) + ": DPI stage " + std::to_string(stage) + " is " +
                    shown);
    // Notes about snapped or aliased values come before the line with the result.
    return FinishEdit(ctx, {Saved::Profiles}, notes, p);
}

int RunSetStages(Context& ctx) {
    const long count = Number(ctx.args[0], 1);
    if (count < 1) return UsageError("set stages takes a number of stages from 1");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    // count is checked as a stage number, so it cannot go past the stages CheckStage accepts.
    if (!p || !CheckStage(int(count))) return kExitFailure;
    // Every one of the kDpiStages entries is written, stages 1 to count on and the rest off: a
    // count of 3 turns on stages 1, 2 and 3 only.
    for (int i = 0; i < kDpiStages; ++i)
        p->DPI[i].bDisable = i < count ? 0 : 1;
    return SaveProfile(
        ctx, ProfileName(position) + ": DPI stages 1 to " + std::to_string(count) + " are on", p);
}

int RunSetStage(Context& ctx) {
    const long stage = Number(ctx.args[0], 1);
    const int on = OnOff(ctx.args[1]);
    if (stage < 1 || on < 0) return UsageError("set stage takes a stage number and on or off");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p || !CheckStage(int(stage))) return kExitFailure;
    // Turning a stage on needs no check.
    if (!on) {
        // The mouse needs one stage at least; the stages the mouse lacks count as off.
        bool anotherOn = false;
        // Only the sensor's usable stages are searched, and the stage being turned off is left
        // out.
        for (int i = 0; i < UsableStageCount(*pSensorCfg); ++i)
            anotherOn = anotherOn || (i != stage - 1 && p->DPI[i].bDisable == 0);
        if (!anotherOn)
            return Failure(WindowText(TextTable.tc_msg28, "At least one DPI stage must stay on."));
    }
    p->DPI[stage - 1].bDisable = on ? 0 : 1;
    return SaveProfile(ctx,
                       ProfileName(position) + ": DPI stage " + std::to_string(stage) +
                           (on ? " is on" : " is off"),
                       p);
}

int RunSetColour(Context& ctx) {
    const long stage = Number(ctx.args[0], 1);
    std::string hex = ctx.args[1];
    // A leading '#' is optional; exactly six hexadecimal digits must remain.
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    uint32_t rgb = 0;
    bool valid = hex.size() == 6;
    for (char c : hex) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        valid = valid && d >= 0;
        // An invalid character gives -1, and the mask keeps the shift going; valid is already
        // false then, so this rgb is never stored.
        rgb = rgb << 4 | uint32_t(d & 0xF);
    }
    if (stage < 1 || !valid)
        return UsageError("set colour takes a stage number and a colour RRGGBB, such as ff8000");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p || !CheckStage(int(stage))) return kExitFailure;
    // The stage keeps its colour as the window does: 0x00BBGGRR.
    const uint32_t colorref = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    p->DPI[stage - 1].Color = colorref;
    return SaveProfile(
        ctx,
        ProfileName(position) + ": DPI stage " + std::to_string(stage) + " is " + Colour(colorref),
        p);
}

int RunSetXYSplit(Context& ctx) {
    const int on = OnOff(ctx.args[0]);
    if (on < 0) return UsageError("set xy-split takes on or off");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p || !ProfileSensorKnown(*p)) return kExitFailure;
    // Both on and off need a sensor with separate resolutions.
    if (!SensorHasXYSplit(p->Sensor)) return NoSplit(*p);
    // Switched off, the stages keep their Y values, as the window keeps them.
    if (on)
        SplitOn(*p);
    else
        p->XYSeparate = 0;
    return SaveProfile(
        ctx, ProfileName(position) + ": separate X and Y resolutions " + (on ? "on" : "off"), p);
}

int RunSetButton(Context& ctx) {
    const long button = Number(ctx.args[0], 1);
    if (button < 1) return UsageError("set button takes a button number from 1");
    const std::vector<std::string> words(ctx.args.begin() + 1, ctx.args.end());
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p || !CheckButton(int(button))) return kExitFailure;
    if (ctx.mode && !CheckKeyMode(ctx.mode)) return kExitFailure;
    // --mode, counted from 1, wins; otherwise the profile's current key mode, or the first key
    // mode when the stored one is out of range.
    const int mode =
        ctx.mode ? ctx.mode - 1 : (p->KeyMode >= 0 && p->KeyMode < kKeyModes ? p->KeyMode : 0);

    AssignmentWordsRules rules;
    rules.keyModeSwitch = AppOptions.MDSW != 0;
    // The menu offers the macros that have events.
    rules.findMacro = [](std::string_view name, std::string* error) -> const MacroRecord* {
        // A missing macro keeps the error from MacroNamed; a macro without events gets this
        // message instead.
        MacroRecord* macro = MacroNamed(name, error);
        if (macro && MacroEventCount(*macro) == 0) {
            *error = "the macro " + std::string(name) +
                     " has no events yet; give them with: macro events NAME EVENTS";
            return nullptr;
        }
        return macro;
    };
    KeyAssignment a{};
    std::string error;
    if (!ParseAssignmentWords(words, rules, &a, &error)) return Failure(error);
    // AssignKey refuses a change that would leave no button with the left click, and then nothing
    // is saved.
    if (AssignKey(*p, mode, int(button - 1), a) == AssignResult::LastLeftClick)
        return Failure(
            WindowText(TextTable.tc_msg1, "At least one button must keep the left click."));
    // The note describes the button as stored after the assignment, not the words as typed.
    return SaveProfile(ctx,
                       ProfileName(position) + ", key mode " + std::to_string(mode + 1) +
                           ", button " + std::to_string(button) + ": " +
                           AssignmentWords(p->Key[mode][button - 1], MacroList),
                       p);
}

int RunSetKeyMode(Context& ctx) {
    const long mode = Number(ctx.args[0], 1);
    if (mode < 1 || mode > kKeyModes)
        return UsageError("set key-mode takes a key mode from 1 to 3");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p || !CheckKeyMode(int(mode))) return kExitFailure;
    // Stored from zero: key mode 1 is 0.
    p->KeyMode = int32_t(mode - 1);
    return SaveProfile(ctx, ProfileName(position) + ": key mode " + std::to_string(mode), p);
}

int RunSetRate(Context& ctx) {
    std::string word = ctx.args[0];
    // A trailing "Hz" in any case is dropped; "hz" alone is not stripped and then fails as a
    // number.
    if (word.size() > 2 && platform::EqualsNoCase(std::string_view(word).substr(word.size() - 2),
                                                  std::string_view("hz")))
        word.resize(word.size() - 2);
    const long hz = Number(word, 1);
    if (hz < 1) return UsageError("set rate takes a report rate in Hz, such as 1000");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p) return kExitFailure;
    const int count = OfferedRateCount(*pSensorCfg);
    // With fewer than two offered rates, the command fails without a change.
    if (count < 2) return Failure("Rate Num is wrong!");
    // Rates are held as their decimal digits read as hexadecimal: 1000 Hz is 0x1000.
    const int32_t coded = int32_t(std::stol(std::to_string(hz), nullptr, 16));
    std::string offered;
    for (int i = 0; i < count; ++i) {
        if (pSensorCfg->Rates[i] == coded) {
            p->ReportRate = coded;
            return SaveProfile(
                ctx, ProfileName(position) + ": report rate " + std::to_string(hz) + " Hz", p);
        }
        char text[16];
        // %x prints the stored code's hexadecimal digits, which are the rate's decimal digits
        // again: 0x500 prints 500.
        std::snprintf(text, sizeof text, "%x", unsigned(pSensorCfg->Rates[i]));
        // Joins the rates with commas and an "and" before the last: three rates read "125, 500 and
        // 1000".
        offered += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + std::string(text);
    }
    return Failure("the mouse offers report rates of " + offered + " Hz");
}

int RunSetLighting(Context& ctx) {
    const std::string& modeWord = ctx.args[0];
    std::vector<std::pair<std::string, std::string>> settings;
    // Options are split at their first '=' before the profile loads; a value may be empty, but a
    // name may not.
    for (size_t i = 1; i < ctx.args.size(); ++i) {
        const size_t eq = ctx.args[i].find('=');
        if (eq == std::string::npos || eq == 0)
            return UsageError(
                "set lighting takes its options as OPTION=VALUE, such as "
                "brightness=85%");
        settings.emplace_back(ctx.args[i].substr(0, eq), ctx.args[i].substr(eq + 1));
    }
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p) return kExitFailure;

    const LightingRow* row = LightingRowOfWord(modeWord);
    if (!row)
        return Failure("'" + modeWord + "' is no lighting mode: steady, pulse, neon or fixed");
    // The mode's options as they stand; another mode starts from its defaults, as its button
    // sets them.
    LightingOptions o = LightingOfProfile(*p);
    // The same mode keeps its current options, so only the options given change.
    if (o.mode != row->mode) o = LightingModeDefaults(row->mode);
    std::string error;
    if (!SetLightingWords(o, settings, &error)) return Failure(error);
    StoreLighting(o, *p);
    // When LightingWords gives nothing, the note names the mode word instead.
    const std::string words = LightingWords(*p);
    return SaveProfile(
        ctx, ProfileName(position) + ": lighting " + (words.empty() ? row->word : words), p);
}

int RunSetPointerSpeed(Context& ctx) {
    const long speed = Number(ctx.args[0], 0);
    if (speed < 0) return UsageError("set pointer-speed takes a number, such as 10");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p) return kExitFailure;
    std::vector<std::string> notes;
    // The offered value nearest to the one asked is set, and a differing value is noted before the
    // line with the result.
    const int value = Nearest(PointerSpeedValues(), speed);
    if (value != speed)
        notes.push_back("pointer speed " + std::to_string(speed) + " is not offered; " +
                        std::to_string(value) + " is set, the nearest");
    p->WinMouse.PointerSpeed = value;
    notes.push_back(ProfileName(position) + ": pointer speed " + std::to_string(value));
    return FinishEdit(ctx, {Saved::Profiles}, notes, p);
}

int RunSetScrollLines(Context& ctx) {
    const std::string& word = ctx.args[0];
    const bool screen = platform::EqualsNoCase(word, std::string_view("screen"));
    // "screen", in any case, stands for kWheelOneScreen and skips the range check.
    const long lines = screen ? kWheelOneScreen : Number(word, 0);
    if (!screen && lines < 0)
        return UsageError("set scroll-lines takes a number of lines or screen");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p) return kExitFailure;
    // The range is checked only after the profile loads, while the number's form was checked
    // before it.
    if (!screen && (lines < kMinWheelLines || lines > kMaxWheelLines))
        return Failure("scroll lines go from 1 to 10, or screen for one screen at a time");
    p->WinMouse.WheelLines = int32_t(lines);
    return SaveProfile(ctx,
                       ProfileName(position) + ": scroll " +
                           (screen ? std::string("one screen") : std::to_string(lines) + " lines") +
                           " at a time",
                       p);
}

int RunSetDoubleClick(Context& ctx) {
    std::string word = ctx.args[0];
    // A trailing "ms" in any case is dropped, so 550ms and 550 mean the same.
    if (word.size() > 2 && platform::EqualsNoCase(std::string_view(word).substr(word.size() - 2),
                                                  std::string_view("ms")))
        word.resize(word.size() - 2);
    const long ms = Number(word, 0);
    if (ms < 0) return UsageError("set double-click takes a time in milliseconds, such as 550");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p) return kExitFailure;
    std::vector<std::string> notes;
    // As with the pointer speed, the nearest offered time is set, and a differing one is noted
    // first.
    const int value = Nearest(DoubleClickTimeValues(), ms);
    if (value != ms)
        notes.push_back("a double-click time of " + std::to_string(ms) + " ms is not offered; " +
                        std::to_string(value) + " ms is set, the nearest");
    p->WinMouse.DoubleClickTime = value;
    notes.push_back(ProfileName(position) + ": double-click time " + std::to_string(value) + " ms");
    return FinishEdit(ctx, {Saved::Profiles}, notes, p);
}

int RunSetPrecision(Context& ctx) {
    const int on = OnOff(ctx.args[0]);
    if (on < 0) return UsageError("set precision takes on or off");
    int position = 0;
    ProfileData* p = Begin(ctx, &position);
    if (!p) return kExitFailure;
    // on is 0 or 1 here, since OnOff's negative result was refused above.
    p->WinMouse.EnhancePrecision = on;
    return SaveProfile(
        ctx, ProfileName(position) + ": enhanced pointer precision " + (on ? "on" : "off"), p);
}

}  // namespace velmar::cli
