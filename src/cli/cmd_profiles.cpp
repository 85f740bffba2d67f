// velmarctl profiles: the stored profiles, with the key matrices their key modes give; creating
// the default profiles and resetting one.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"

namespace velmar::cli {

namespace {
using json = nlohmann::ordered_json;
constexpr int kProfileCount = 5;  // the program keeps five profiles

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

void PrintProfileText(int index, const ProfileData& p, uint32_t current) {
    std::printf("profile %d: Id 0x%06x%s, name \"%s\", sensor 0x%04x, key mode %d\n", index, p.Id,
                p.Id == current ? " (current)" : "", Printable(FieldText(p.Name)).c_str(),
                unsigned(p.Sensor), p.KeyMode + 1);
    std::printf("  report rate %x Hz, XY separate %d\n", unsigned(p.ReportRate), p.XYSeparate);
    for (int i = 0; i < kDpiStages; ++i) {
        const DpiStage& s = p.DPI[i];
        std::printf("  DPI %d: %d", i + 1, s.X);
        if (p.XYSeparate) std::printf("/%d", s.Y);
        std::printf(", colour 0x%06x%s\n", unsigned(s.Color), s.bDisable ? ", off" : "");
    }
    std::printf("  lighting: sw mode %d (%d, %d), nr mode %d (%d)\n", p.swRGB.Mode,
                p.swRGB.Parameter1, p.swRGB.Parameter2, p.nrRGB.Mode, p.nrRGB.Parameter);
    const WinMouseSettings& w = p.WinMouse;
    std::printf("  pointer: wheel %d, double-click %d ms, speed %d, precision %d, trails %d\n",
                w.WheelLines, w.DoubleClickTime, w.PointerSpeed, w.EnhancePrecision, w.Trails);
    for (int m = 0; m < kKeyModes; ++m) {
        uint32_t matrix[kKeysPerMode];
        ConvertKeyMode(p.Key[m], matrix);
        std::printf("  key mode %d:", m + 1);
        for (uint32_t code : matrix)
            std::printf(" %08x", code);
        std::printf("\n");
        for (int k = 0; k < kKeysPerMode; ++k) {
            const KeyAssignment& a = p.Key[m][k];
            std::string label = Printable(AssignmentText(a));
            std::printf("    button %2d: 0x%08x %s\n", k + 1, a.dwFunID, label.c_str());
        }
    }
}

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

int Init() {
    if (!UsableLoad(LoadProfiles())) return kExitFailure;
    if (!ProfileList.empty()) {
        std::printf("%zu profiles are stored; nothing changed\n", ProfileList.size());
        return kExitOk;
    }
    for (int i = 0; i < kProfileCount; ++i) {
        auto profile = std::make_unique<ProfileData>();
        NewProfile(profile.get());
        ProfileList.push_back(std::move(profile));
    }
    if (!SaveProfiles()) {
        std::fprintf(stderr, "velmarctl: cannot write %spro.dct\n",
                     platform::ToUtf8(platform::DataFolder()).c_str());
        return kExitFailure;
    }
    std::printf("created %d profiles\n", kProfileCount);
    return kExitOk;
}

int Reset(const std::string& which) {
    int n = 0;
    if (which.size() == 1 && which[0] >= '1' && which[0] <= '0' + kProfileCount) n = which[0] - '0';
    if (n == 0) return UsageError("profiles reset takes a profile number from 1 to 5");
    if (!UsableLoad(LoadProfiles())) return kExitFailure;
    if (size_t(n) > ProfileList.size()) {
        std::fprintf(stderr, "velmarctl: there is no profile %d (%zu stored)\n", n,
                     ProfileList.size());
        return kExitFailure;
    }
    ResetProfile(*ProfileList[size_t(n - 1)]);
    if (!SaveProfiles()) {
        std::fprintf(stderr, "velmarctl: cannot write %spro.dct\n",
                     platform::ToUtf8(platform::DataFolder()).c_str());
        return kExitFailure;
    }
    std::printf("profile %d reset\n", n);
    return kExitOk;
}
}  // namespace

int RunProfiles(Context& ctx) {
    const std::vector<std::string>& a = ctx.args;
    const bool list = a.empty();
    const bool init = a.size() == 1 && a[0] == "init";
    const bool reset = a.size() == 2 && a[0] == "reset";
    if (!list && !init && !reset)
        return UsageError("usage: profiles [--json] | profiles init | profiles reset N");
    if (reset && !(a[1].size() == 1 && a[1][0] >= '1' && a[1][0] <= '5'))
        return UsageError("profiles reset takes a profile number from 1 to 5");
    if (!PrepareDataCommand(ctx)) return kExitFailure;
    if (init) return Init();
    if (reset) return Reset(a[1]);
    return List(ctx);
}

}  // namespace velmar::cli
