// velmarctl profiles: the stored profiles, with the key matrices their key modes give, and the
// functions of their buttons in the words `set button` takes; creating the default profiles.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "cli/edit_session.h"
#include "model/function_menu.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;
// Used only when creating the default profiles. Listing shows however many profiles are stored.
constexpr int kProfileCount = 5;  // the program keeps five profiles

// N is deduced from the array's declared size, so each element becomes one JSON value in order,
// for example a uint32_t[4] becomes a four-element array.
template <typename T, size_t N>
json Array(const T (&values)[N]) {
    json a = json::array();
    for (const T& v : values)
        a.push_back(v);
    return a;
}

json AssignmentJson(const KeyAssignment& k) {
    return json{{"dwFunID", k.dwFunID},        {"rcKey", Array(k.rcKey)},
                {"MatrixPos", k.MatrixPos},    {"dwMacroID", k.dwMacroID},
                {"stCombo", Array(k.stCombo)}, {"stFire", Array(k.stFire)}};
}

// Key and Matrix are built in the same loop, so Key[i] and Matrix[i] always describe the same key
// mode: the stored assignments and the codes ConvertKeyMode derives from them.
json ProfileJson(const ProfileData& p) {
    json keys = json::array();
    json matrices = json::array();
    for (const auto& mode : p.Key) {
        json entries = json::array();
        for (const KeyAssignment& k : mode)
            entries.push_back(AssignmentJson(k));
        keys.push_back(entries);
        uint32_t matrix[kKeysPerMode];
        ConvertKeyMode(mode, matrix);
        matrices.push_back(Array(matrix));
    }
    json stages = json::array();
    for (const DpiStage& s : p.DPI)
        stages.push_back(
            json{{"X", s.X}, {"Y", s.Y}, {"Color", s.Color}, {"bDisable", s.bDisable}});
    const WinMouseSettings& w = p.WinMouse;
    return json{
        {"Magic", p.Magic},
        {"Id", p.Id},
        {"Name", platform::ToUtf8(FieldText(p.Name))},
        {"KeyMode", p.KeyMode},
        {"Key", keys},
        {"ReportRate", p.ReportRate},
        {"WinMouse",
         {{"WheelLines", w.WheelLines},
          {"DoubleClickTime", w.DoubleClickTime},
          {"PointerSpeed", w.PointerSpeed},
          {"EnhancePrecision", w.EnhancePrecision},
          {"Trails", w.Trails}}},
        {"XYSeparate", p.XYSeparate},
        {"DPI", stages},
        {"swRGB",
         {{"Mode", p.swRGB.Mode},
          {"Parameter1", p.swRGB.Parameter1},
          {"Parameter2", p.swRGB.Parameter2}}},
        {"nrRGB",
         {{"Mode", p.nrRGB.Mode}, {"Fixed", p.nrRGB.Fixed}, {"Parameter", p.nrRGB.Parameter}}},
        {"Sensor", p.Sensor},
        {"Matrix", matrices},
    };
}

// Reads red from the low byte, then green, then blue. So 0x00FF8000 gives "#0080ff". Each part is
// masked to one byte, so the text always fits its eight characters with the terminator.
std::string Colour(uint32_t colorref) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colorref & 0xFF, (colorref >> 8) & 0xFF,
                  (colorref >> 16) & 0xFF);
    return text;
}

// Every setting in the words the set commands take, with the stored numbers beside them.
void PrintProfileText(int index, const ProfileData& p, uint32_t current) {
    // KeyMode is stored from 0 but shown from 1. "(current)" marks the profile whose Id equals the
    // one read from curid.dct.
    std::printf("profile %d: Id 0x%06x%s, name \"%s\", sensor 0x%04x, key mode %d\n", index, p.Id,
                p.Id == current ? " (current)" : "", Printable(FieldText(p.Name)).c_str(),
                unsigned(p.Sensor), p.KeyMode + 1);
    std::printf("  rate %x Hz, xy-split %s\n", unsigned(p.ReportRate), p.XYSeparate ? "on" : "off");
    for (int i = 0; i < kDpiStages; ++i) {
        const DpiStage& s = p.DPI[i];
        std::printf("  dpi %d: %d", i + 1, s.X);
        // Y appears only when the axes are split. Otherwise X stands for both.
        if (p.XYSeparate) std::printf(":%d", s.Y);
        std::printf(", colour %s, %s\n", Colour(s.Color).c_str(), s.bDisable ? "off" : "on");
    }
    const std::string lighting = LightingWords(p);
    // When LightingWords gives nothing, only the raw sw and nr numbers appear in the brackets.
    std::printf("  lighting %s(sw mode %d (%d, %d), nr mode %d (%d))\n",
                lighting.empty() ? "" : (lighting + " ").c_str(), p.swRGB.Mode, p.swRGB.Parameter1,
                p.swRGB.Parameter2, p.nrRGB.Mode, p.nrRGB.Parameter);
    const WinMouseSettings& w = p.WinMouse;
    // The kWheelOneScreen value is shown as "screen" rather than as a line count.
    const std::string lines =
        w.WheelLines == kWheelOneScreen ? std::string("screen") : std::to_string(w.WheelLines);
    std::printf("  pointer-speed %d, scroll-lines %s, double-click %d, precision %s, trails %d\n",
                w.PointerSpeed, lines.c_str(), w.DoubleClickTime, w.EnhancePrecision ? "on" : "off",
                w.Trails);
    // Each key mode prints its converted matrix on one line, then one line per button numbered
    // from 1. Each button line shows the `set button` words followed by the raw function ID and
    // its label.
    for (int m = 0; m < kKeyModes; ++m) {
        uint32_t matrix[kKeysPerMode];
        ConvertKeyMode(p.Key[m], matrix);
        std::printf("  key mode %d:", m + 1);
        for (uint32_t code : matrix)
            std::printf(" %08x", code);
        std::printf("\n");
        for (int k = 0; k < kKeysPerMode; ++k) {
            const KeyAssignment& a = p.Key[m][k];
            const std::string words = Printable(AssignmentWords(a, MacroList));
            const std::string label = Printable(AssignmentText(a));
            std::printf("    button %2d: %-24s (0x%08x %s)\n", k + 1, words.c_str(), a.dwFunID,
                        label.c_str());
        }
    }
}

// Macros are loaded so that macro assignments can be named, and the current Id so the current
// profile can be marked. Any failed load fails the whole listing.
int List(const Context& ctx) {
    // The macros name the assignments that run them; curid.dct marks the current profile.
    if (!UsableLoad(LoadProfiles()) || !UsableLoad(LoadMacros())) return kExitFailure;
    uint32_t current = 0;
    if (!UsableLoad(LoadCurrentId(&current))) return kExitFailure;
    if (ctx.json) {
        json profiles = json::array();
        for (const auto& p : ProfileList)
            profiles.push_back(ProfileJson(*p));
        PrintJson(json{{"current", current}, {"profiles", profiles}});
        return kExitOk;
    }
    std::printf("data folder: %s\n", Printable(platform::DataFolder()).c_str());
    if (ProfileList.empty()) std::printf("no profiles stored\n");
    int index = 1;
    for (const auto& p : ProfileList)
        PrintProfileText(index++, *p, current);
    std::fflush(stdout);
    return kExitOk;
}

// Creates the defaults only when no profiles are stored, so existing profiles are never
// overwritten.
int Init() {
    if (!UsableLoad(LoadProfiles())) return kExitFailure;
    // Stored profiles count as success with no change, so running the command again does no harm.
    if (!ProfileList.empty()) {
        std::printf("%zu profiles are stored; nothing changed\n", ProfileList.size());
        return kExitOk;
    }
    for (int i = 0; i < kProfileCount; ++i) {
        auto profile = std::make_unique<ProfileData>();
        NewProfile(profile.get());
        ProfileList.push_back(std::move(profile));
    }
    // When the save fails, the new profiles exist only in memory and the command reports failure.
    if (!SaveProfiles()) {
        std::fprintf(stderr, "velmarctl: cannot write %spro.dct\n",
                     platform::ToUtf8(platform::DataFolder()).c_str());
        return kExitFailure;
    }
    std::printf("created %d profiles\n", kProfileCount);
    return kExitOk;
}

}  // namespace

// PrepareDataCommand must succeed before any data file is read.
int RunProfiles(Context& ctx) {
    if (!PrepareDataCommand(ctx)) return kExitFailure;
    return List(ctx);
}

// Runs the same preparation as listing before Init touches ProfileList.
int RunProfilesInit(Context& ctx) {
    if (!PrepareDataCommand(ctx)) return kExitFailure;
    return Init();
}

}  // namespace velmar::cli
