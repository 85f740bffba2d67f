/*
 * Collects one readable text for each bad field or button of a profile record. The check covers
 * the sensor and DPI stages, then lighting, then buttons, and adds to a single vector in that
 * order. Lighting limits come from the same mode tables the lighting page uses, and each button's
 * kind comes from FunctionKindOf. JoinProblems turns the list into one message.
 */
#include "model/profile_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>

#include "config/sensors.h"
#include "model/key_codes.h"

namespace velmar {

namespace {
// The format attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts off longer text and always ends it with a zero, so a message keeps at most
    // 159 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// "1, 2, 4 and 8"
std::string ModeList(std::span<const LightingMode> modes) {
    // Tracing the software modes: i = 0 adds no separator, i = 1 and 2 add ", ", and the last adds
    // " and ". A single mode gives just its number, and an empty table gives empty text.
    std::string out;
    for (size_t i = 0; i < modes.size(); ++i) {
        if (i) out += i + 1 == modes.size() ? " and " : ", ";
        out += std::to_string(modes[i].mode);
    }
    return out;
}

// A parameter of a lighting mode: 1 to its maximum, or 0 for one the mode lacks.
void CheckParameter(std::vector<std::string>& problems, const char* field, int value, int max,
                    const char* setting, int mode) {
    // For example, neon (mode 4, maximum 10) with Parameter1 0 gives "takes 1 to 10". No effect
    // (maximum 0) with Parameter1 3 gives "has none (0)".
    if (max == 0 && value != 0)
        problems.push_back(Format("%s is %d; the %s %d has none (0)", field, value, setting, mode));
    else if (max != 0 && (value < 1 || value > max))
        problems.push_back(
            Format("%s is %d; the %s %d takes 1 to %d", field, value, setting, mode, max));
}

void CheckStages(const ProfileData& p, std::vector<std::string>& problems) {
    // Without a sensor of the table every DPI would be sent as code 0.
    if (GetSensorDpiList(p.Sensor).empty())
        problems.push_back(
            Format("sensor 0x%04x is none of the sensors", static_cast<unsigned>(p.Sensor)));
    // Any stage with bDisable 0 counts, whatever its DPI value.
    const bool anyEnabled = std::any_of(std::begin(p.DPI), std::end(p.DPI),
                                        [](const DpiStage& s) { return s.bDisable == 0; });
    if (!anyEnabled) problems.push_back("no DPI stage is enabled");
}

void CheckLighting(const ProfileData& p, std::vector<std::string>& problems) {
    // A mode the table lacks has no limits, so its parameters are not checked; only the mode is
    // reported.
    if (const LightingMode* sw = FindSwLightingMode(p.swRGB.Mode)) {
        CheckParameter(problems, "lighting parameter 1", p.swRGB.Parameter1, sw->maxParameter1,
                       "lighting mode", sw->mode);
        CheckParameter(problems, "lighting parameter 2", p.swRGB.Parameter2, sw->maxParameter2,
                       "lighting mode", sw->mode);
    } else {
        problems.push_back(Format("lighting mode %d is none of %s", p.swRGB.Mode,
                                  ModeList(SwLightingModes()).c_str()));
    }
    if (const LightingMode* nr = FindNrLightingMode(p.nrRGB.Mode)) {
        CheckParameter(problems, "second lighting parameter", p.nrRGB.Parameter, nr->maxParameter1,
                       "second lighting mode", nr->mode);
    } else {
        problems.push_back(Format("second lighting mode %d is none of %s", p.nrRGB.Mode,
                                  ModeList(NrLightingModes()).c_str()));
    }
    // Checked whatever the mode is.
    if (p.nrRGB.Fixed != kNrRgbFixed)
        problems.push_back(
            Format("second lighting fixed byte is %d, not %d", p.nrRGB.Fixed, kNrRgbFixed));
}

void CheckButtons(const ProfileData& p, std::vector<std::string>& problems) {
    for (int m = 0; m < kKeyModes; ++m)
        for (int k = 0; k < kKeysPerMode; ++k) {
            const uint32_t id = p.Key[m][k].dwFunID;
            // Button and key-mode numbers are reported counting from 1. For example, Key[1][0]
            // reads "button 1 of key mode 2".
            switch (FunctionKindOf(id)) {
                case FunctionKind::Known:
                    break;
                case FunctionKind::NoFunction:
                    problems.push_back(
                        Format("button %d of key mode %d: key code 0x%08x is no "
                               "function",
                               k + 1, m + 1, id));
                    break;
                case FunctionKind::NoDeviceCode:
                    problems.push_back(
                        Format("button %d of key mode %d: function 0x%08x has no "
                               "code the mouse knows",
                               k + 1, m + 1, id));
                    break;
            }
        }
}
}  // namespace

// An empty result means the profile may be used.
std::vector<std::string> ProfileProblems(const ProfileData& profile) {
    std::vector<std::string> problems;
    CheckStages(profile, problems);
    CheckLighting(profile, problems);
    CheckButtons(profile, problems);
    return problems;
}

// An empty list gives empty text, and a single problem is returned unchanged.
std::string JoinProblems(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& problem : problems) {
        if (!out.empty()) out += "; ";
        out += problem;
    }
    return out;
}

}  // namespace velmar
